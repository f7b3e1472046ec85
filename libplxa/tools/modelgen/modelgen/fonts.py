"""Readers for single-stroke vector fonts.

A glyph is a list of polylines, each a list of (x, y) floats with y growing
downward (as on the writing surface). LibreCAD fonts (.lff) are keyed by
Unicode; Hershey fonts (.jhf) hold 96 glyphs in the ASCII slots 32..127 and
need a mapping table where they carry Greek or Cyrillic letters.
"""

import math
import os
import re
from dataclasses import dataclass, field

LIBRECAD_DIR = "/usr/share/librecad/fonts"
HERSHEY_DIR = "/usr/share/hershey-fonts"


class FontError(Exception):
    pass


def _arc_points(p1, p2, bulge, steps=None):
    """Points after p1 up to p2 along the arc of the given bulge
    (tan of a quarter of the included angle, positive counter-clockwise in
    the font's y-up coordinates)."""
    (x1, y1), (x2, y2) = p1, p2
    c = math.hypot(x2 - x1, y2 - y1)
    if c == 0 or bulge == 0:
        return [p2]
    theta = 4.0 * math.atan(bulge)
    ux, uy = (x2 - x1) / c, (y2 - y1) / c
    nx, ny = -uy, ux
    off = c * (1 - bulge * bulge) / (4 * bulge)
    cx, cy = (x1 + x2) / 2 + nx * off, (y1 + y2) / 2 + ny * off
    r = math.hypot(x1 - cx, y1 - cy)
    a0 = math.atan2(y1 - cy, x1 - cx)
    if steps is None:
        steps = max(2, int(abs(theta) / (math.pi / 12)) + 1)
    pts = [(cx + r * math.cos(a0 + theta * k / steps), cy + r * math.sin(a0 + theta * k / steps))
           for k in range(1, steps)]
    return pts + [p2]


def parse_lff(text, strict=True):
    """Parses LibreCAD font text into {code: [polyline, ...]} (y down).
    Glyph references ("C0041") are resolved. A malformed line raises
    FontError, or with strict=False drops its glyph (a few shipped fonts
    hold such lines)."""
    raw = {}
    refs = {}
    bad = set()
    code = None
    for lineno, line in enumerate(text.splitlines(), 1):
        try:
            code = _lff_line(raw, refs, code, lineno, line)
        except FontError:
            if strict or code is None:
                raise
            bad.add(code)
    for c in bad:
        raw.pop(c, None)
        refs.pop(c, None)
    return _lff_resolve(raw, refs)


def _lff_line(raw, refs, code, lineno, line):
    """Reads one line into raw/refs; returns the glyph code now open."""
    line = line.strip()
    if not line or line.startswith("#"):
        return code
    m = re.match(r"\[#?([0-9A-Fa-f]{1,6})\]", line)
    if m:
        code = int(m.group(1), 16)
        raw[code] = []
        refs[code] = []
        return code
    if code is None:
        raise FontError(f"line {lineno}: data before the first glyph")
    if line[0] == "C":
        try:
            refs[code].append(int(line[1:], 16))
        except ValueError:
            raise FontError(f"line {lineno}: bad glyph reference {line!r}")
        return code
    poly = []
    for item in line.split(";"):
        # some fonts drop the comma before an arc's bulge ("1.5A.41")
        parts = re.sub(r"(\d)A", r"\1,A", item).split(",")
        if len(parts) < 2:
            raise FontError(f"line {lineno}: bad point {item!r}")
        try:
            x, y = float(parts[0]), float(parts[1])
            bulge = None
            if len(parts) > 2 and parts[2].startswith("A"):
                bulge = float(parts[2][1:])
        except ValueError:
            raise FontError(f"line {lineno}: bad number in {item!r}")
        if bulge is not None and poly:
            poly.extend(_arc_points(poly[-1], (x, y), bulge))
        else:
            poly.append((x, y))
    raw[code].append(poly)
    return code


def _lff_resolve(raw, refs):
    def resolve(c, depth=0):
        if depth > 8:
            raise FontError(f"glyph {c:04X}: reference loop")
        out = []
        for r in refs.get(c, []):
            if r in raw:
                out.extend(resolve(r, depth + 1))
        return out + raw[c]

    glyphs = {}
    for c in raw:
        glyphs[c] = [[(x, -y) for x, y in p] for p in resolve(c) if p]
    return glyphs


def parse_jhf(text):
    """Parses Hershey font text into a list of glyphs in file order (the
    ASCII slots 32, 33, ...), each a list of polylines (y down)."""
    glyphs = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.strip():
            continue
        if len(line) < 10:
            raise FontError(f"glyph {len(glyphs)}: short line")
        try:
            n = int(line[5:8])
        except ValueError:
            raise FontError(f"glyph {len(glyphs)}: bad vertex count {line[5:8]!r}")
        body = line[8:]
        while len(body) < 2 * n and i < len(lines):   # wrapped glyph lines
            body += lines[i]
            i += 1
        if len(body) < 2 * n:
            raise FontError(f"glyph {len(glyphs)}: {len(body) // 2} of {n} vertices")
        strokes, cur = [], []
        for k in range(1, n):
            a, b = body[2 * k], body[2 * k + 1]
            if a == " " and b == "R":
                if cur:
                    strokes.append(cur)
                cur = []
            else:
                cur.append((float(ord(a) - 82), float(ord(b) - 82)))
        if cur:
            strokes.append(cur)
        glyphs.append(strokes)
    return glyphs


# Hershey Greek faces put the letters in the Latin slots the way the
# classic Symbol encoding does. Slots J, V, j and v hold no Greek letter.
HERSHEY_GREEK = {
    "A": 0x0391, "B": 0x0392, "C": 0x03A7, "D": 0x0394, "E": 0x0395, "F": 0x03A6,
    "G": 0x0393, "H": 0x0397, "I": 0x0399, "K": 0x039A, "L": 0x039B, "M": 0x039C,
    "N": 0x039D, "O": 0x039F, "P": 0x03A0, "Q": 0x0398, "R": 0x03A1, "S": 0x03A3,
    "T": 0x03A4, "U": 0x03A5, "W": 0x03A9, "X": 0x039E, "Y": 0x03A8, "Z": 0x0396,
    "a": 0x03B1, "b": 0x03B2, "c": 0x03C7, "d": 0x03B4, "e": 0x03B5, "f": 0x03C6,
    "g": 0x03B3, "h": 0x03B7, "i": 0x03B9, "k": 0x03BA, "l": 0x03BB, "m": 0x03BC,
    "n": 0x03BD, "o": 0x03BF, "p": 0x03C0, "q": 0x03B8, "r": 0x03C1, "s": 0x03C3,
    "t": 0x03C4, "u": 0x03C5, "w": 0x03C9, "x": 0x03BE, "y": 0x03C8, "z": 0x03B6,
}

# The Hershey Cyrillic face keeps the capitals in the Latin capital slots and
# a few brackets (read off the glyphs; the remaining slots are not mapped).
HERSHEY_CYRILLIC = {
    "A": 0x0410, "B": 0x0411, "C": 0x042D, "D": 0x0414, "E": 0x0415, "F": 0x0424,
    "G": 0x0413, "H": 0x0416, "I": 0x0418, "J": 0x0427, "K": 0x041A, "L": 0x041B,
    "M": 0x041C, "N": 0x041D, "O": 0x041E, "P": 0x041F, "Q": 0x0428, "R": 0x0420,
    "S": 0x0421, "T": 0x0422, "U": 0x042E, "V": 0x0412, "W": 0x0429, "X": 0x0425,
    "Y": 0x0423, "Z": 0x0417, "]": 0x042A, "^": 0x042F,
}

HERSHEY_MAPS = {"ascii": None, "greek": HERSHEY_GREEK, "cyrillic": HERSHEY_CYRILLIC}


def map_hershey(glyphs, mapping):
    """{code: glyph} from a Hershey glyph list. Without a mapping table the
    slots are ASCII; with one, only the mapped slots are kept."""
    out = {}
    for i, g in enumerate(glyphs):
        ch = chr(32 + i)
        if mapping is None:
            out[32 + i] = g
        elif ch in mapping:
            out[mapping[ch]] = g
    return out


@dataclass(frozen=True)
class FontSpec:
    name: str          # identifier used in sample ids
    file: str          # file name in its package folder
    kind: str          # "lff" or "jhf"
    slots: str         # "unicode", or a Hershey map: "ascii", "greek", "cyrillic"
    family: str        # design family: fonts of one family stay on one side of the split
    licence: str
    scripts: tuple = field(default=("latin",))

    @property
    def path(self):
        return os.path.join(LIBRECAD_DIR if self.kind == "lff" else HERSHEY_DIR, self.file)


def load_font(spec):
    """{code: glyph} of a font, with Hershey slots mapped."""
    try:
        with open(spec.path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError as e:
        raise FontError(f"{spec.name}: {e}")
    if spec.kind == "lff":
        glyphs = parse_lff(text, strict=False)
        if spec.slots != "unicode":
            glyphs = {c: g for c, g in glyphs.items() if 32 <= c < 128}
            ordered = [glyphs.get(32 + i, []) for i in range(96)]
            return map_hershey(ordered, HERSHEY_MAPS[spec.slots])
        return glyphs
    return map_hershey(parse_jhf(text), HERSHEY_MAPS[spec.slots])


def glyph_box(glyph):
    xs = [p[0] for s in glyph for p in s]
    ys = [p[1] for s in glyph for p in s]
    if not xs:
        return None
    return min(xs), min(ys), max(xs), max(ys)
