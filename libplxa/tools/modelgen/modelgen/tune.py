"""Scoring a generator setting on the validation writers over several seeds.

  python3 -m modelgen tune --features-cmd CMD --bench-tree DIR [--seeds 1 2 3]
                           [--setting MODULE.NAME=VALUE ...] [--bench-arg ARG ...]
                           [--save F.json] [--against F.json]

For each seed the alphanumeric model is built from the `fit` writers (the
validation writers left out), written to the model source that the CMake
tree DIR compiles in place of the committed one (configured with
`-DPLXA_ALNUM_MODEL=FILE`), `plxa_bench` is rebuilt there and scores the
`val` writers. The held-out writers are never read. Printed: each seed's
top-1 per set, the mean and the spread (highest minus lowest). With
`--against` the mean gain over a saved run is printed beside the larger of
the two runs' spreads (a gain no larger than that is not told from the
seeds' noise) and the gain seed by seed.

A setting overrides a module constant of the generator for the run only
(`--setting cluster.LVQ_WINDOW=0.2`, the value a Python literal) or an
entry of a table (`--setting 'attributes._ALNUM["1"]={1: 0x3B, 2: 0x20}'`);
the worker processes are forked, so they see it too.
"""

import ast
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from . import generate, inkfmt

SETS = ("digits", "capitals", "small", "symbols", "both-cases", "letters-digits", "latin1-accented")
_ROW = re.compile(r"^(\S+)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+(\d+)\s")


def parse_bench(text):
    """{set: (samples, top-1, top-5, none)} of plxa_bench's table."""
    got = {}
    for line in text.splitlines():
        m = _ROW.match(line)
        if m and m.group(1) in SETS:
            got[m.group(1)] = (int(m.group(2)), float(m.group(3)), float(m.group(4)), int(m.group(5)))
    return got


def summarise(runs):
    """Per set: the mean, lowest and highest top-1 over the runs."""
    out = {}
    for name in SETS:
        xs = [r[name][1] for r in runs if name in r]
        if xs:
            out[name] = (sum(xs) / len(xs), min(xs), max(xs))
    return out


_SETTING = re.compile(r"^(\w+)\.(\w+)(?:\[(.+)\])?=(.+)$")


def apply_setting(text):
    """MODULE.NAME=VALUE, or MODULE.NAME[KEY]=VALUE for one entry of a
    table (KEY and VALUE Python literals)."""
    from importlib import import_module
    m = _SETTING.match(text)
    if not m:
        sys.exit(f"setting not MODULE.NAME=VALUE or MODULE.NAME[KEY]=VALUE: {text}")
    mod, attr, key, value = m.groups()
    module = import_module(f"modelgen.{mod}")
    if not hasattr(module, attr):
        sys.exit(f"no such setting: {mod}.{attr}")
    if key is None:
        setattr(module, attr, ast.literal_eval(value))
    else:
        getattr(module, attr)[ast.literal_eval(key)] = ast.literal_eval(value)


def model_path(tree):
    with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("PLXA_ALNUM_MODEL:"):
                path = line.split("=", 1)[1].strip()
                if path:
                    return path
    sys.exit(f"{tree} is not configured with -DPLXA_ALNUM_MODEL=FILE")


def cmd_tune(a):
    from . import __main__ as cli
    for s in a.setting:
        apply_setting(s)
    target = model_path(a.bench_tree)
    bench = os.path.join(a.bench_tree, "libplxa", "engine", "plxa_bench")
    samples = list(generate.samples("fit", "alnum", 2))
    feats = cli.run_features(a.features_cmd, samples, cli._jobs(a))
    with tempfile.NamedTemporaryFile("w", suffix=".ink", encoding="utf-8", delete=False) as val:
        inkfmt.write_samples(val, generate.samples("val", "alnum", 2))
    runs = []
    try:
        for seed in a.seeds:
            cli._emit("alnum", cli.build_records("alnum", samples, feats, seed, cli._jobs(a)), target)
            subprocess.run(["cmake", "--build", a.bench_tree, "-j4", "--target", "plxa_bench"],
                           check=True, stdout=subprocess.DEVNULL)
            res = subprocess.run([bench, "--confusions", "8", *a.bench_arg, val.name],
                                 check=True, capture_output=True, text=True).stdout
            if a.keep:
                with open(f"{a.keep}.seed{seed}.txt", "w", encoding="utf-8") as f:
                    f.write(res)
                shutil.copy2(bench, f"{a.keep}.seed{seed}.bench")
                shutil.copy2(target, f"{a.keep}.seed{seed}.cc")
            runs.append(parse_bench(res))
            print(f"seed {seed}: " + "  ".join(f"{n} {runs[-1][n][1]:.2f}" for n in SETS if n in runs[-1]),
                  flush=True)
    finally:
        os.unlink(val.name)
    summary = summarise(runs)
    print("set              mean    low   high  spread")
    for name, (mean, lo, hi) in summary.items():
        print(f"{name:15s} {mean:6.2f} {lo:6.2f} {hi:6.2f} {hi - lo:6.2f}")
    if a.save:
        with open(a.save, "w", encoding="utf-8") as f:
            json.dump({"settings": a.setting, "bench_args": a.bench_arg, "seeds": a.seeds,
                       "runs": runs}, f, indent=1)
    if a.against:
        with open(a.against, encoding="utf-8") as f:
            saved = json.load(f)
        base = summarise(saved["runs"])
        paired = dict(zip(saved["seeds"], saved["runs"]))
        print("set              gain  noise  told  per seed")
        for name, (mean, lo, hi) in summary.items():
            if name in base:
                b = base[name]
                noise = max(hi - lo, b[2] - b[1])
                gain = mean - b[0]
                told = "gain" if gain > noise else "loss" if -gain > noise else "-"
                each = " ".join(f"{r[name][1] - paired[s][name][1]:+.2f}" for s, r in zip(a.seeds, runs)
                                if s in paired and name in paired[s])
                print(f"{name:15s} {gain:+6.2f} {noise:6.2f}  {told:4s}  {each}")


def add_parser(sub):
    s = sub.add_parser("tune", help="score a setting on the validation writers over several seeds")
    s.add_argument("--features-cmd", nargs="+", required=True)
    s.add_argument("--bench-tree", required=True, help="CMake tree configured with -DPLXA_ALNUM_MODEL=FILE")
    s.add_argument("--seeds", type=int, nargs="+", default=[1, 2, 3])
    s.add_argument("--setting", action="append", default=[], help="MODULE.NAME=VALUE")
    s.add_argument("--bench-arg", action="append", default=[], help="passed on to plxa_bench")
    s.add_argument("--jobs", type=int, default=4, help="processes to use (at most 6)")
    s.add_argument("--save", help="write the runs as JSON")
    s.add_argument("--against", help="compare with runs saved by --save")
    s.add_argument("--keep", help="keep each seed's bench output, program and model as PREFIX.seedN.txt, .bench, .cc")
    s.set_defaults(fn=cmd_tune)
