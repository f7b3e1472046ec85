"""Real pen data: isolated characters of the UNIPEN train_r01_v07 corpus,
as converted to text and kept xz-compressed in this tool's `data/unipen/`
(`train-1a.txt.xz` digits, `-1b` capitals, `-1c` small letters, `-1d`
symbols), read as they are, without unpacking them on disk.

A line: `<label 0xHHHH> <site/writer> <source> h=<height> | x,y x,y .. | ..`
(y down, each sample moved so its smallest x and y are 0; resolutions
differ between sites). Samples are scaled by their writer's reference
height so that a full-height character is `REF_HEIGHT` units high, as on a
handwriting pad, and thinned where they carry more points than the
classifier's ink record takes.

Writers are split into training and held-out writers by a fixed salt: per
site, the writers sorted by a hash of salt and name, every `HOLD_EVERY`-th
is held out (so at least a quarter of each site's writers). A writer is on
one side for every file. The training writers are split once more, by
another salt, into fitting and validation writers (`fit`, `val`): a
generator setting is tuned on a model fitted without the validation
writers and scored on them, never on the held-out writers."""

import hashlib
import lzma
import os
from dataclasses import dataclass

from .inkfmt import Sample

FILES = {"digits": "train-1a.txt", "capitals": "train-1b.txt", "small": "train-1c.txt",
         "symbols": "train-1d.txt"}
REF_HEIGHT = 150          # a writer's full-height character, in pad units
MAX_POINTS = 480          # what the ink format and the feature tool take
SALT = "plxa-unipen-holdout-1"
HOLD_EVERY = 4
VAL_SALT = "plxa-unipen-validation-1"
# A sample whose box's longer side exceeds this many reference heights of
# its writer was recorded in another unit (some sites' writers have about a
# quarter of their samples some 30 to 90 times too large, coarsely
# quantised): it is left out of both sides, training and held-out alike.
MAX_SPAN = 8

# Codes the alphanumeric model stores for written characters it has no
# record of its own for: V is written like v (the case comes from the mode
# and the size), the low line like a hyphen (its place decides).
MODEL_CODE = {0x56: 0x76, 0x5F: 0x2D}
# The written characters of the four files, and the model codes they train.
LABELS = tuple(list(range(0x30, 0x3A)) + list(range(0x41, 0x5B)) + list(range(0x61, 0x7B)) +
               [c for c in range(0x21, 0x7F) if not chr(c).isalnum()])
MODEL_CODES = frozenset(MODEL_CODE.get(c, c) for c in LABELS)


def data_dir():
    """The corpus folder: $PLXA_UNIPEN_DIR, else the copy kept in this
    tool's folder (data/unipen)."""
    env = os.environ.get("PLXA_UNIPEN_DIR")
    if env:
        return env
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "data", "unipen"))


def _path(directory, name):
    """The file as found: plain text, else its xz-compressed form (None
    when neither is there)."""
    for cand in (os.path.join(directory, name), os.path.join(directory, name + ".xz")):
        if os.path.isfile(cand):
            return cand
    return None


def have_data():
    d = data_dir()
    return all(_path(d, f) for f in FILES.values())


@dataclass
class RealSample:
    id: str
    label: int            # the written character (Unicode)
    writer: str           # site/writer
    height: int           # the writer's reference height, 0 when unknown
    strokes: list         # [[(x, y), ...], ...] as recorded


class DataError(Exception):
    pass


def parse_line(line, sid):
    """One corpus line -> RealSample (None for comments and blank lines)."""
    line = line.strip()
    if not line or line.startswith("#"):
        return None
    parts = line.split(" | ")
    head = parts[0].split()
    if len(head) < 3 or not head[0].startswith("0x") or len(parts) < 2:
        raise DataError(f"{sid}: expected '<label> <writer> <source> [h=N] | strokes'")
    height = 0
    for h in head[3:]:
        if h.startswith("h="):
            height = int(h[2:])
    strokes = []
    for st in parts[1:]:
        pts = []
        for p in st.split():
            x, y = p.split(",")
            pts.append((int(x), int(y)))
        if pts:
            strokes.append(pts)
    if not strokes:
        raise DataError(f"{sid}: no stroke")
    return RealSample(sid, int(head[0], 16), head[1], height, strokes)


def read_file(kind, directory=None):
    d = directory or data_dir()
    path = _path(d, FILES[kind])
    if path is None:
        raise FileNotFoundError(f"real pen data not found: {os.path.join(d, FILES[kind])}[.xz]")
    out = []
    opener = lzma.open if path.endswith(".xz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            s = parse_line(line, f"u{FILES[kind][6:8]}.{no}")
            if s:
                out.append(s)
    return out


def _key(writer, salt=SALT):
    return hashlib.sha256(f"{salt}:{writer}".encode()).hexdigest()


def _every_fourth(writers, salt):
    by_site = {}
    for w in writers:
        by_site.setdefault(w.split("/")[0], set()).add(w)
    out = set()
    for site in sorted(by_site):
        ws = sorted(by_site[site], key=lambda w: _key(w, salt))
        out.update(ws[i] for i in range(0, len(ws), HOLD_EVERY))
    return out


def held_out_writers(samples):
    """The held-out writers among those of the samples (any files)."""
    return _every_fourth({s.writer for s in samples}, SALT)


def validation_writers(samples, held):
    """The validation writers: every fourth training writer of each site,
    by VAL_SALT (sites with a single training writer keep it for fitting)."""
    train = {s.writer for s in samples if s.writer not in held}
    return {w for w in _every_fourth(train, VAL_SALT)
            if sum(1 for v in train if v.split("/")[0] == w.split("/")[0]) > 1}


def read_all(directory=None):
    """{kind: [RealSample]} for the four files and the held-out writers."""
    data = {k: read_file(k, directory) for k in FILES}
    return data, held_out_writers([s for v in data.values() for s in v])


def _thin(strokes):
    """Every other point dropped (stroke ends kept) until the ink fits."""
    while sum(len(s) for s in strokes) > MAX_POINTS:
        strokes = [s if len(s) <= 2 else s[:-1:2] + [s[-1]] for s in strokes]
    return strokes


def pad_strokes(s):
    """The sample in pad units: scaled so the writer's full height is
    REF_HEIGHT (a sample without a reference height gets its own height
    taken as full), origin 0, repeats of a point dropped, thinned to fit."""
    ys = [p[1] for st in s.strokes for p in st]
    xs = [p[0] for st in s.strokes for p in st]
    ref = s.height if s.height > 0 else max(1, max(ys) - min(ys), max(xs) - min(xs))
    k = REF_HEIGHT / ref
    out = []
    for st in s.strokes:
        pts = []
        for x, y in st:
            p = (int(round(x * k)), int(round(y * k)))
            if not pts or pts[-1] != p:
                pts.append(p)
        out.append(pts)
    return _thin(out)


def to_sample(s, model_codes=True):
    code = MODEL_CODE.get(s.label, s.label) if model_codes else s.label
    return Sample(s.id, "alnum", code, pad_strokes(s))


def in_unit(s):
    """False for a sample recorded in another unit than its writer's
    reference height (box longer than MAX_SPAN reference heights)."""
    if s.height <= 0:
        return True
    span = max(max(p[i] for st in s.strokes for p in st) for i in (0, 1))
    return span <= MAX_SPAN * s.height


# A sample at least this many times as wide as high, of strokes that each
# stand right of the one before, is a row of characters (below).
ROW_RATIO = 1.8
# The stroke counts a row is looked for in.
ROW_STROKES = range(3, 6)


def one_character(s):
    """False for a sample that holds a row of characters written one per
    stroke ("000", "ggggg"): three to five strokes, each beginning right of
    where the one before ends, each at least half as high as the sample and
    a third of its height wide, the whole at least ROW_RATIO times as wide
    as high. One writer of the corpus wrote such rows under the label of
    one character; as records they read any run of separate letters as
    that character. Two shapes side by side are how some write w (v v) or
    the double quote, so two strokes are not looked at; the one row of six
    strokes stays, as the only record of six strokes a small-letter mode
    can answer with (S, read s as well), and every ink gets an answer."""
    if len(s.strokes) not in ROW_STROKES:
        return True
    boxes = [(min(x for x, _ in st), max(x for x, _ in st), min(y for _, y in st), max(y for _, y in st))
             for st in s.strokes]
    if any(b[0] <= a[1] for a, b in zip(boxes, boxes[1:])):
        return True
    width = max(b[1] for b in boxes) - min(b[0] for b in boxes) + 1
    height = max(b[3] for b in boxes) - min(b[2] for b in boxes) + 1
    shapes = all(b[3] - b[2] + 1 >= height / 2 and b[1] - b[0] + 1 >= height / 3 for b in boxes)
    return not (shapes and width >= ROW_RATIO * height)


def split(data, held, which):
    """The RealSamples of one side, file by file, without the samples
    recorded in another unit: 'train' (all training writers), 'eval' (the
    held-out writers), 'fit' and 'val' (the training writers without and
    with only the validation writers). The training sides leave out rows
    of characters too (one_character); the held-out samples stay as
    written."""
    if which in ("fit", "val"):
        val = validation_writers([s for v in data.values() for s in v], held)
        keep = (lambda w: w not in held and (w in val) == (which == "val"))
    else:
        keep = (lambda w: (w in held) == (which == "eval"))
    return [s for kind in FILES for s in data[kind] if keep(s.writer) and in_unit(s)
            and (which == "eval" or one_character(s))]
