"""Command line of the model generator.

  python3 -m modelgen samples  --set train|eval|fit|val --model M [--reps R] [--out F]
  python3 -m modelgen attributes --model M
  python3 -m modelgen variants
  python3 -m modelgen records  --model M --samples F --features F [--out model.cc]
  python3 -m modelgen build    --model M --features-cmd CMD [--set train|fit] [--reps R] [--out model.cc | --check model.cc]
  python3 -m modelgen subset   --per-set K [--out F | --check F]
  python3 -m modelgen tune     --features-cmd CMD --bench-tree DIR [--seeds S ...] [--setting M.NAME=V ...]

`build` writes the training samples to the feature tool's standard input
and reads its feature records back (the contract is in README.md).
"""

import argparse
import functools
import multiprocessing
import subprocess
import sys
import tempfile

from . import attributes, cluster, codesets, generate, inkfmt, modelfile, strokeorder, unipen


def _open_out(path):
    return open(path, "w", encoding="utf-8") if path and path != "-" else sys.stdout


def cmd_samples(a):
    with _open_out(a.out) as out:
        out.write(f"# plxa ink samples: set {a.set}, model {a.model}\n")
        inkfmt.write_samples(out, generate.samples(a.set, a.model, a.reps))


def cmd_attributes(a):
    spec = codesets.MODELS[a.model]
    for c, bits in attributes.table(a.model, spec.codes).items():
        print(f"{c:5d} U+{codesets.written_char(a.model, c):04X} " + " ".join(f"0x{b:02x}" for b in bits))


def cmd_variants(a):
    seen = set()
    for spec in codesets.MODELS.values():
        if spec.name == "gesture":
            continue
        for c in spec.codes:
            ch = codesets.written_char(spec.name, c)
            if ch in seen:
                continue
            seen.add(ch)
            print(f"U+{ch:04X} {chr(ch)} " + " | ".join(repr(v) for v in strokeorder.variants_for(ch)))


# Samples of one code and stroke count that the clustering looks at (the
# pre-class words take them all).
MAX_PER_CODE = 500


# The classes a user can ask for alone; each gets, per stroke count, one
# record that accepts any ink, so no ink goes unanswered.
CATCH_ALL_CLASSES = (
    lambda c: 0x30 <= c <= 0x39,
    lambda c: 0x41 <= c <= 0x5A or 0x61 <= c <= 0x7A,
    lambda c: 0x21 <= c <= 0x7E and not chr(c).isalnum(),
)


# Stroke counts whose records the learning vector quantisation refines.
LVQ_STROKES = 3
# Letters whose capital is the small letter written larger: one class.
SAME_SHAPE = frozenset("cosuvwxzp")


def lvq_class(code):
    if 0x41 <= code <= 0x5A and chr(code + 0x20) in SAME_SHAPE:
        return code + 0x20
    return code


def real_code(code):
    """Whether the alphanumeric model's code trains on real pen data."""
    return code in unipen.MODEL_CODES


def font_sign(code):
    """A font-made code that is no letter: its records may go to a class of
    real ink that reaches them first (cluster.reassign_stolen)."""
    return not real_code(code) and not chr(codesets.written_char("alnum", code)).isalpha()


def real_sign(code):
    """A code of the real pen data that is no letter or digit: the ink a
    font-made sign competes with in the modes that hold it (the symbol
    modes; the letter and digit modes leave the signs out)."""
    return real_code(code) and not chr(code).isalnum()


# Stroke counts whose vector quantisation weighs only the records that
# accept a sample's pre-class words (cluster.lvq_refine's gate); none, as
# chosen on the validation writers (README.md).
LVQ_GATED = ()


def _lvq_block(args):
    block, feats_by_code, seed, n = args
    return cluster.lvq_refine(block, feats_by_code, lvq_class, seed, gate=n in LVQ_GATED)


def _reassign_block(args):
    model, block, feats_by_code = args
    return cluster.reassign_stolen(block, feats_by_code, font_sign, real_sign, lvq_class,
                                   functools.partial(attributes.attribute, model))


def _jobs(a):
    return max(1, min(getattr(a, "jobs", 1) or 1, 6))


def build_records(model, samples, feats, seed=1, jobs=1):
    spec = codesets.MODELS[model]
    code_of = {s.id: s.code for s in samples}
    by_n = [dict() for _ in range(6)]
    for f in feats:
        if f.strokes is None or f.id not in code_of:
            continue
        n = len(f.strokes)
        by_n[n - 1].setdefault(code_of[f.id], []).append(f)
    blocks = []
    pool = multiprocessing.Pool(jobs) if jobs > 1 else None
    run = pool.map if pool else (lambda f, xs, chunksize=1: list(map(f, xs)))
    try:
        for n in range(1, 7):
            blocks.append(cluster.make_records(by_n[n - 1], n, spec.counts[n - 1],
                                               lambda c, k: attributes.attribute(model, c, k), seed,
                                               filler_code=spec.codes[0], pool=pool,
                                               max_per_code=MAX_PER_CODE, class_of=lvq_class))
        if model == "alnum":
            # Each stroke count's block is refined on its own (with its own
            # seeded order), so the blocks run in parallel with one result.
            blocks = run(_lvq_block, [(blocks[i], by_n[i], seed, i + 1) for i in range(LVQ_STROKES)],
                         chunksize=1) + blocks[LVQ_STROKES:]
            blocks = run(_reassign_block, [(model, blocks[i], by_n[i]) for i in range(6)], chunksize=1)
            blocks = [cluster.open_catch_alls(b, CATCH_ALL_CLASSES, by_n[i]) for i, b in enumerate(blocks)]
    finally:
        if pool:
            pool.close()
            pool.join()
    return blocks


def _emit(model, blocks, out_path, check=None):
    spec = codesets.MODELS[model]
    data, counts, base = modelfile.encode(spec, blocks)
    text = modelfile.cxx_source(spec, data, counts, base, f"model {model}")
    if check:
        try:
            with open(check, encoding="utf-8") as f:
                same = f.read() == text
        except OSError as e:
            sys.exit(f"cannot read {check}: {e}")
        if not same:
            sys.exit(f"{check} differs from the regenerated {model} model")
        return
    with _open_out(out_path) as out:
        out.write(text)


def cmd_records(a):
    with open(a.samples, encoding="utf-8") as f:
        samples = list(inkfmt.read_samples(f))
    with open(a.features, encoding="utf-8") as f:
        feats = list(inkfmt.read_features(f))
    _emit(a.model, build_records(a.model, samples, feats, a.seed, _jobs(a)), a.out, a.check)


def run_features(cmd, samples, jobs=1):
    """The feature tool's records of the samples, in order; the samples are
    cut into `jobs` parts, each through its own run of the tool."""
    parts = [samples[i * len(samples) // jobs:(i + 1) * len(samples) // jobs] for i in range(jobs)]
    procs = []
    for part in parts:
        tmp = tempfile.TemporaryFile("w+", encoding="utf-8")
        inkfmt.write_samples(tmp, part)
        tmp.seek(0)
        procs.append((tmp, subprocess.Popen(cmd, stdin=tmp, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True, shell=False)))
    feats = []
    failed = None
    for tmp, proc in procs:
        out, err = proc.communicate()
        tmp.close()
        if proc.returncode != 0 and failed is None:
            failed = f"feature tool failed ({proc.returncode}): {err.strip()}"
        feats += list(inkfmt.read_features(out.splitlines()))
    if failed:
        sys.exit(failed)
    if len(feats) != len(samples) or any(f.id != s.id for f, s in zip(feats, samples)):
        sys.exit("feature tool output does not answer the samples one line each, in order")
    return feats


def cmd_build(a):
    samples = list(generate.samples(a.set, a.model, a.reps))
    feats = run_features(a.features_cmd, samples, _jobs(a))
    _emit(a.model, build_records(a.model, samples, feats, a.seed, _jobs(a)), a.out, a.check)


def bench_set(sample):
    """The benchmark set a held-out sample is drawn for in the subset (the
    benchmark scores it in every mode that holds it), or None."""
    c = sample.code
    if sample.model == "alnum":
        if 0x30 <= c <= 0x39:
            return "digits"
        if 0x61 <= c <= 0x7A:
            return "small"
        if 0x41 <= c <= 0x5A:
            return "capitals"
        if 0x21 <= c <= 0x7E:
            return "symbols"
        if 0xC0 <= c <= 0xFF and c not in (0xD7, 0xF7):
            return "latin1-accented"
        return None
    if sample.model == "gesture" and c == 11:
        return None             # the gesture matcher passes over code 11
    return {"latinexa": "latin-ext-a", "greek": "greek", "cyrillic": "cyrillic",
            "gesture": "gestures"}[sample.model]


REAL_SETS = ("digits", "capitals", "small", "symbols")


def subset_samples(per_set, per_real_set):
    """Held-out samples per benchmark set, evenly spread over the set:
    per_real_set of each set of the real pen data (held-out writers),
    per_set of each font-made set."""
    sets = {}
    for model in ("alnum", "latinexa", "greek", "cyrillic", "gesture"):
        for s in generate.samples("eval", model, 2):
            name = bench_set(s)
            if name:
                sets.setdefault(name, []).append(s)
    out = []
    for name in sorted(sets):
        got = sets[name]
        k = per_real_set if name in REAL_SETS else per_set
        step = max(1, len(got) / k)
        out += [got[int(i * step)] for i in range(min(k, len(got)))]
    return out


def cmd_subset(a):
    import io
    buf = io.StringIO()
    buf.write(f"# plxa ink samples: frozen benchmark subset, {a.per_real_set} held-out real samples per "
              f"set of the pen data, {a.per_set} per font-made set\n")
    buf.write("# made by python3 -m modelgen subset --per-set {} --per-real-set {}; do not edit\n"
              .format(a.per_set, a.per_real_set))
    inkfmt.write_samples(buf, subset_samples(a.per_set, a.per_real_set))
    text = buf.getvalue()
    if a.check:
        with open(a.check, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{a.check} differs from the regenerated subset")
        return
    with _open_out(a.out) as out:
        out.write(text)


def main(argv=None):
    p = argparse.ArgumentParser(prog="modelgen")
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("samples")
    s.add_argument("--set", choices=("train", "eval", "fit", "val"), default="train")
    s.add_argument("--model", choices=sorted(codesets.MODELS), required=True)
    s.add_argument("--reps", type=int, default=2)
    s.add_argument("--out")
    s.set_defaults(fn=cmd_samples)
    s = sub.add_parser("attributes")
    s.add_argument("--model", choices=sorted(codesets.MODELS), required=True)
    s.set_defaults(fn=cmd_attributes)
    s = sub.add_parser("variants")
    s.set_defaults(fn=cmd_variants)
    s = sub.add_parser("records")
    s.add_argument("--model", choices=sorted(codesets.MODELS), required=True)
    s.add_argument("--samples", required=True)
    s.add_argument("--features", required=True)
    s.add_argument("--seed", type=int, default=1)
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this model source instead of writing")
    s.add_argument("--jobs", type=int, default=6, help="processes to use (at most 6)")
    s.set_defaults(fn=cmd_records)
    s = sub.add_parser("build")
    s.add_argument("--model", choices=sorted(codesets.MODELS), required=True)
    s.add_argument("--features-cmd", nargs="+", required=True)
    s.add_argument("--set", choices=("train", "fit"), default="train",
                   help="fit: without the validation writers, for tuning")
    s.add_argument("--reps", type=int, default=2)
    s.add_argument("--seed", type=int, default=1)
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this model source instead of writing")
    s.add_argument("--jobs", type=int, default=6, help="processes to use (at most 6)")
    s.set_defaults(fn=cmd_build)
    s = sub.add_parser("subset")
    s.add_argument("--per-set", type=int, default=40)
    s.add_argument("--per-real-set", type=int, default=300)
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this file instead of writing")
    s.set_defaults(fn=cmd_subset)
    from . import tune
    tune.add_parser(sub)
    a = p.parse_args(argv)
    a.fn(a)


if __name__ == "__main__":
    main()
