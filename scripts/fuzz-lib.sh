# What the fuzz scripts share: where the fuzz build lives, how it is set
# up and built, and how one target runs. Sourced by scripts/fuzz-* and
# scripts/test, never run by itself.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/fuzz"

# fuzz_configure: the clang build with libFuzzer, ASan and UBSan.
fuzz_configure() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVL_SANITIZE=ON -DKVL_FUZZ=ON \
    -DKVL_BUILD_TESTS=OFF -DKVL_BENCH=OFF >/dev/null
}

# fuzz_build TARGET...: builds the targets named, unless the test command
# has built every target already and set KVL_FUZZ_PREBUILT, so that its
# fuzz runs share one build and go in parallel.
fuzz_build() {
  [ -z "${KVL_FUZZ_PREBUILT:-}" ] || return 0
  fuzz_configure
  cmake --build "$build" -j "$(nproc)" --target "$@"
}

# fuzz_run PATH SECONDS ARG...: runs the fuzz target at PATH (below the
# build folder) for SECONDS with the libFuzzer arguments given (the corpus
# last); fails on a crash, a leak, an out-of-bounds access or undefined
# behaviour. KVL_FUZZ_SEED, when set, fixes the random seed so a run repeats.
fuzz_run() {
  local bin=$1 seconds=$2
  shift 2
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$bin" -max_total_time="$seconds" ${KVL_FUZZ_SEED:+-seed="$KVL_FUZZ_SEED"} "$@"
}
