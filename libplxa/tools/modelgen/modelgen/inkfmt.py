"""The sample ink format and the feature record format.

Ink samples (text, UTF-8, one sample after another; '#' lines and blank
lines are ignored):

    ink <id> <model> <code> <n>
    <x> <y> <x> <y> ...          one line per stroke, n lines

<id> is a token without blanks, <model> one of alnum, latinexa, greek,
cyrillic, gesture, <code> the model code (decimal), <n> the stroke count;
points are integers in writing-area units, y growing downward.

Feature records (what the feature tool prints, one line per sample):

    fet <id> <n> <pre> <x0> <y0> ... <x11> <y11>  (repeated for each stroke)
    refused <id>

<pre> is the stroke's pre-class word (decimal or 0x-hex), the 24 numbers the
12 normalised points as the library stores them: 0..100, a little more for
the far side of a very small ink (the normalisation truncates), so 0..255
are read; records clamp their points to 0..100.
"""

from dataclasses import dataclass


class FormatError(Exception):
    pass


@dataclass
class Sample:
    id: str
    model: str
    code: int
    strokes: list          # list of list of (x, y) ints


@dataclass
class Feature:
    id: str
    strokes: list          # list of (pre, [(x, y) * 12])


def write_samples(out, samples):
    for s in samples:
        out.write(f"ink {s.id} {s.model} {s.code} {len(s.strokes)}\n")
        for st in s.strokes:
            out.write(" ".join(f"{x} {y}" for x, y in st) + "\n")


def read_samples(lines):
    it = iter(enumerate(lines, 1))
    for no, line in it:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split()
        if len(parts) != 5 or parts[0] != "ink":
            raise FormatError(f"line {no}: expected 'ink <id> <model> <code> <n>'")
        try:
            code, n = int(parts[3]), int(parts[4])
        except ValueError:
            raise FormatError(f"line {no}: bad code or stroke count")
        if n < 1:
            raise FormatError(f"line {no}: no stroke")
        strokes = []
        for _ in range(n):
            try:
                no2, l2 = next(it)
            except StopIteration:
                raise FormatError(f"sample {parts[1]}: {len(strokes)} of {n} strokes")
            try:
                v = [int(t) for t in l2.split()]
            except ValueError:
                raise FormatError(f"line {no2}: bad point")
            if not v or len(v) % 2:
                raise FormatError(f"line {no2}: odd or empty point list")
            strokes.append(list(zip(v[0::2], v[1::2])))
        yield Sample(parts[1], parts[2], code, strokes)


def write_features(out, feats):
    for f in feats:
        if f.strokes is None:
            out.write(f"refused {f.id}\n")
            continue
        parts = ["fet", f.id, str(len(f.strokes))]
        for pre, pts in f.strokes:
            parts.append(f"0x{pre:04x}")
            parts += [str(v) for p in pts for v in p]
        out.write(" ".join(parts) + "\n")


def read_features(lines):
    for no, line in enumerate(lines, 1):
        parts = line.split()
        if not parts or parts[0].startswith("#"):
            continue
        if parts[0] == "refused" and len(parts) == 2:
            yield Feature(parts[1], None)
            continue
        if parts[0] != "fet" or len(parts) < 3:
            raise FormatError(f"line {no}: expected 'fet' or 'refused'")
        try:
            n = int(parts[2])
            vals = [int(t, 0) for t in parts[3:]]
        except ValueError:
            raise FormatError(f"line {no}: bad number")
        if n < 1 or n > 6 or len(vals) != 25 * n:
            raise FormatError(f"line {no}: {len(vals)} numbers for {n} strokes")
        strokes = []
        for k in range(n):
            blk = vals[25 * k:25 * k + 25]
            pts = list(zip(blk[1::2], blk[2::2]))
            if not 0 <= blk[0] <= 0xFFFF or any(not 0 <= v <= 255 for v in blk[1:]):
                raise FormatError(f"line {no}: value out of range")
            strokes.append((blk[0], pts))
        yield Feature(parts[1], strokes)
