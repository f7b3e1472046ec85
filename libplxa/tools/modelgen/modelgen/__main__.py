"""Command line of the model generator.

  python3 -m modelgen samples  --set train|eval --model M [--reps R] [--out F]
  python3 -m modelgen attributes --model M
  python3 -m modelgen variants
  python3 -m modelgen records  --model M --samples F --features F [--out model.cc]
  python3 -m modelgen build    --model M --features-cmd CMD [--reps R] [--out model.cc | --check model.cc]
  python3 -m modelgen subset   --per-set K [--out F | --check F]

`build` writes the training samples to the feature tool's standard input
and reads its feature records back (the contract is in README.md).
"""

import argparse
import subprocess
import sys
import tempfile

from . import attributes, cluster, codesets, generate, inkfmt, modelfile, strokeorder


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


def build_records(model, samples, feats, seed=1):
    spec = codesets.MODELS[model]
    code_of = {s.id: s.code for s in samples}
    by_n = [dict() for _ in range(6)]
    for f in feats:
        if f.strokes is None or f.id not in code_of:
            continue
        n = len(f.strokes)
        by_n[n - 1].setdefault(code_of[f.id], []).append(f)
    blocks = []
    for n in range(1, 7):
        blocks.append(cluster.make_records(by_n[n - 1], n, spec.counts[n - 1],
                                           lambda c, k: attributes.attribute(model, c, k), seed,
                                           filler_code=spec.codes[0]))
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
    _emit(a.model, build_records(a.model, samples, feats, a.seed), a.out, a.check)


def cmd_build(a):
    samples = list(generate.samples("train", a.model, a.reps))
    with tempfile.TemporaryFile("w+", encoding="utf-8") as tmp:
        inkfmt.write_samples(tmp, samples)
        tmp.seek(0)
        proc = subprocess.run(a.features_cmd, stdin=tmp, capture_output=True, text=True, shell=False)
    if proc.returncode != 0:
        sys.exit(f"feature tool failed ({proc.returncode}): {proc.stderr.strip()}")
    feats = list(inkfmt.read_features(proc.stdout.splitlines()))
    if len(feats) != len(samples) or any(f.id != s.id for f, s in zip(feats, samples)):
        sys.exit("feature tool output does not answer the samples one line each, in order")
    _emit(a.model, build_records(a.model, samples, feats, a.seed), a.out, a.check)


def bench_set(sample):
    """The benchmark set of an evaluation sample (as plxa_bench sorts them),
    or None for codes no set holds (symbols)."""
    c = sample.code
    if sample.model == "alnum":
        if 0x30 <= c <= 0x39:
            return "digits"
        if 0x61 <= c <= 0x7A:
            return "latin-small"
        if 0x41 <= c <= 0x5A:
            return "latin-capital"
        if 0xC0 <= c <= 0xFF and c not in (0xD7, 0xF7):
            return "latin1-accented"
        return None
    if sample.model == "gesture" and c == 11:
        return None             # the gesture matcher passes over code 11
    return {"latinexa": "latin-ext-a", "greek": "greek", "cyrillic": "cyrillic",
            "gesture": "gestures"}[sample.model]


def subset_samples(per_set):
    """K evaluation samples per benchmark set, evenly spread over the set."""
    sets = {}
    for model in ("alnum", "latinexa", "greek", "cyrillic", "gesture"):
        for s in generate.samples("eval", model, 2):
            name = bench_set(s)
            if name:
                sets.setdefault(name, []).append(s)
    out = []
    for name in sorted(sets):
        got = sets[name]
        step = max(1, len(got) / per_set)
        out += [got[int(i * step)] for i in range(min(per_set, len(got)))]
    return out


def cmd_subset(a):
    import io
    buf = io.StringIO()
    buf.write(f"# plxa ink samples: frozen benchmark subset, {a.per_set} held-out samples per set\n")
    buf.write("# made by python3 -m modelgen subset --per-set {}; do not edit\n".format(a.per_set))
    inkfmt.write_samples(buf, subset_samples(a.per_set))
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
    s.add_argument("--set", choices=("train", "eval"), default="train")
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
    s.set_defaults(fn=cmd_records)
    s = sub.add_parser("build")
    s.add_argument("--model", choices=sorted(codesets.MODELS), required=True)
    s.add_argument("--features-cmd", nargs="+", required=True)
    s.add_argument("--reps", type=int, default=2)
    s.add_argument("--seed", type=int, default=1)
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this model source instead of writing")
    s.set_defaults(fn=cmd_build)
    s = sub.add_parser("subset")
    s.add_argument("--per-set", type=int, default=40)
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this file instead of writing")
    s.set_defaults(fn=cmd_subset)
    a = p.parse_args(argv)
    a.fn(a)


if __name__ == "__main__":
    main()
