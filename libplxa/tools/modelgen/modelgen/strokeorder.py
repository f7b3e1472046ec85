"""How people write each character: stroke order and direction.

A font glyph gives the shape, not the writing. `derive` turns a glyph into
written strokes in a default order and direction (paths that the font split
at a plain joint are merged, loops start at the top and run anticlockwise,
open strokes start at their upper-left end, marks above come last), and a
variant string from the table `VARIANTS` then rewrites that default the way
some writers do (joining strokes, reversing or moving one, not merging).

Variant tokens work on the letter body; the marks above it (dots, accents)
stay separate strokes after it. Stroke numbers are 1-based, in the order
reached so far:
  split      lift the pen at every corner where the font's lines meet
             (no merging at joints unless the line runs on smoothly)
  jK         join stroke K with stroke K+1 (the pen stays down between)
  all        join every stroke into one
  rK         reverse stroke K
  mK>J       move stroke K to place J
  cw         loops run clockwise
  bY         add a horizontal bar at relative height Y (0 top, 1 bottom)
  dK         drop stroke K (a serif or a part some writers leave out)
"""

import math
import unicodedata

from . import fonts

Point = tuple


def _dist(p, q):
    return math.hypot(p[0] - q[0], p[1] - q[1])


def _length(s):
    return sum(_dist(a, b) for a, b in zip(s, s[1:]))


def _clean(poly, eps):
    out = []
    for p in poly:
        if not out or _dist(out[-1], p) > eps:
            out.append(p)
    return out


def _heading(a, b):
    return math.atan2(b[1] - a[1], b[0] - a[0])


def _smooth(a, b, max_turn):
    """Whether path b continues path a (a's end on b's start) without a
    corner sharper than max_turn degrees."""
    if max_turn is None:
        return True
    if len(a) < 2 or len(b) < 2:
        return False
    d = abs(_heading(a[-2], a[-1]) - _heading(b[0], b[1]))
    d = min(d, 2 * math.pi - d)
    return math.degrees(d) <= max_turn


def _same_line(p, q, eps):
    if len(p) != len(q):
        return False
    return (all(_dist(a, b) <= eps for a, b in zip(p, q)) or
            all(_dist(a, b) <= eps for a, b in zip(p, q[::-1])))


def merge_paths(polys, eps, max_turn=None):
    """Joins polylines whose ends meet at a point where exactly two ends
    meet (a joint the font made only to split a line); with max_turn, only
    where the line goes on without a corner sharper than that (degrees)."""
    paths = []
    for p in polys:              # a line drawn twice is written once
        p = list(p)
        if p and not any(_same_line(p, q, eps) for q in paths):
            paths.append(p)
    # a lone point on another line (a zero-length piece) is no part of its own
    paths = [p for i, p in enumerate(paths)
             if len(p) > 1 or not any(_dist(p[0], q) <= eps for j, o in enumerate(paths) if j != i for q in o)]
    changed = True
    while changed:
        changed = False
        for i in range(len(paths)):
            for end_i in (0, -1):
                p = paths[i][end_i]
                meets = [(j, e) for j in range(len(paths)) for e in (0, -1)
                         if (j, e) != (i, end_i) and _dist(paths[j][e], p) <= eps]
                # a point that a third path passes through is a junction, not a joint
                inner = any(_dist(q, p) <= eps for j in range(len(paths))
                            for q in paths[j][1:-1])
                if len(meets) != 1 or inner:
                    continue
                j, end_j = meets[0]
                if j == i:
                    continue
                a = paths[i] if end_i == -1 else paths[i][::-1]
                b = paths[j] if end_j == 0 else paths[j][::-1]
                if not _smooth(a, b, max_turn):
                    continue
                merged = a + b[1:]
                paths = [q for k, q in enumerate(paths) if k not in (i, j)] + [merged]
                changed = True
                break
            if changed:
                break
    return paths


def _is_closed(s, size):
    return len(s) > 3 and _dist(s[0], s[-1]) <= 0.08 * size


def _signed_area(s):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(s, s[1:] + s[:1])) / 2


def _orient_loop(s, clockwise=False):
    """A closed path restarted at its topmost point; anticlockwise as the
    writer sees it (y down: negative area in these coordinates)."""
    ring = s[:-1] if _dist(s[0], s[-1]) < 1e-9 else s[:]
    if not ring:
        return s
    k = min(range(len(ring)), key=lambda i: (ring[i][1], ring[i][0]))
    ring = ring[k:] + ring[:k]
    ring.append(ring[0])
    area = _signed_area(ring)
    # y down: a positive shoelace area is clockwise on the screen
    if (area > 0) != clockwise:
        ring = ring[::-1]
    return ring


def _orient_open(s, box):
    x0, y0, x1, y1 = box
    size = max(x1 - x0, y1 - y0, 1e-6)

    def key(p):
        return (p[1] - y0) / size + 0.35 * (p[0] - x0) / size
    return s if key(s[0]) <= key(s[-1]) + 1e-9 else s[::-1]


# With "split", pieces are still joined where the line runs on smoothly:
# fonts cut curves into many pieces, a writer does not.
SPLIT_TURN = 60


# With "cut", a line is also lifted where another line ends on it (the
# middle of a Y, the stem of a B) and at corners sharper than this (degrees):
# the way a writer draws a character one straight piece at a time.
CUT_TURN = 75


def cut_paths(paths, eps):
    """Paths cut at junctions (an inner point where another path ends, or
    where the path's own end comes back onto it, as the loop of a 6) and at
    sharp corners."""
    ends = [(i, p[e]) for i, p in enumerate(paths) for e in (0, -1)]
    out = []
    for i, p in enumerate(paths):
        piece = [p[0]]
        closed = _dist(p[0], p[-1]) <= eps
        for k in range(1, len(p) - 1):
            piece.append(p[k])
            a, b, c = p[k - 1], p[k], p[k + 1]
            own = not closed and ((k >= 2 and _dist(p[0], b) <= eps) or
                                  (k <= len(p) - 3 and _dist(p[-1], b) <= eps))
            junction = own or any(j != i and _dist(q, b) <= eps for j, q in ends)
            if junction or not _smooth([a, b], [b, c], CUT_TURN):
                out.append(piece)
                piece = [b]
        piece.append(p[-1])
        out.append(piece)
    return [q for q in out if len(q) > 1 and _length(q) > 2 * eps]


def default_strokes(glyph, split=False, clockwise=False, with_marks=False, cut=False):
    """Written strokes of a glyph in the default order and direction: the
    letter body, then the marks above it (with with_marks, the two lists)."""
    box = fonts.glyph_box(glyph)
    if box is None:
        return ([], []) if with_marks else []
    x0, y0, x1, y1 = box
    size = max(x1 - x0, y1 - y0, 1e-6)
    eps = 0.02 * size
    polys = [_clean(p, eps * 0.25) for p in glyph]
    polys = [p for p in polys if p]
    paths = merge_paths(polys, eps, max_turn=SPLIT_TURN if split or cut else None)
    if cut:
        paths = cut_paths(paths, eps) or paths
    out = []
    for s in paths:
        if _is_closed(s, size):
            s = _orient_loop(s, clockwise)
        else:
            s = _orient_open(s, box)
        out.append(s)
    big = [s for s in out if max(p[1] for p in s) - min(p[1] for p in s) > 0.3 * size]
    body_top = min(p[1] for s in big for p in s) if big else None

    def is_mark(s):
        # a small stroke wholly above the letter body: a dot or an accent
        if body_top is None or s in big:
            return False
        ys = [p[1] for p in s]
        return max(ys) < body_top - 0.02 * size and max(ys) - min(ys) <= 0.35 * size

    def order_key(s):
        sx = (s[0][0] - x0) / size
        sy = (s[0][1] - y0) / size
        xs = [p[0] for p in s]
        ys = [p[1] for p in s]
        vertical = (max(ys) - min(ys)) >= (max(xs) - min(xs))
        return (round(0.5 * sx + 0.5 * sy, 3), 0 if vertical else 1, -_length(s))
    body = sorted((s for s in out if not is_mark(s)), key=order_key)
    marks = sorted((s for s in out if is_mark(s)), key=order_key)
    return (body, marks) if with_marks else body + marks


def _extent(s):
    xs = [p[0] for p in s]
    ys = [p[1] for p in s]
    return max(max(xs) - min(xs), max(ys) - min(ys))


def _join(a, b):
    return a + b


class VariantError(Exception):
    pass


def apply_variant(glyph, variant):
    """Written strokes of a glyph under a variant string; VariantError when
    the variant does not fit the glyph (a stroke number beyond the count)."""
    tokens = variant.split()
    strokes, marks = default_strokes(glyph, split="split" in tokens, clockwise="cw" in tokens,
                                     with_marks=True, cut="cut" in tokens)
    box = fonts.glyph_box([p for s in strokes for p in s] and strokes or glyph)
    for t in tokens:
        if t in ("split", "cw", "cut"):
            continue
        if t == "all":
            strokes = [sum(strokes, [])] if strokes else strokes
            continue
        try:
            if t[0] == "j":
                k = int(t[1:]) - 1
                _need(strokes, k + 1)
                strokes[k:k + 2] = [_join(strokes[k], strokes[k + 1])]
            elif t[0] == "r":
                k = int(t[1:]) - 1
                _need(strokes, k)
                strokes[k] = strokes[k][::-1]
            elif t[0] == "d":
                k = int(t[1:]) - 1
                _need(strokes, k)
                del strokes[k]
            elif t[0] == "m":
                a, b = t[1:].split(">")
                k, j = int(a) - 1, int(b) - 1
                _need(strokes, max(k, j))
                strokes.insert(j, strokes.pop(k))
            elif t[0] == "b":
                y = float(t[1:])
                x0, y0, x1, y1 = box
                w = x1 - x0
                yy = y0 + y * (y1 - y0)
                strokes.append([(x0 + 0.1 * w, yy), (x1 - 0.1 * w, yy)])
            else:
                raise VariantError(f"unknown token {t!r}")
        except ValueError:
            raise VariantError(f"bad token {t!r}")
    return strokes + marks


def _need(strokes, k):
    if k >= len(strokes) or k < 0:
        raise VariantError(f"stroke {k + 1} of {len(strokes)}")


# ---------------------------------------------------------------------------
# Accents: marks drawn over or under a base glyph, in a unit frame where the
# base's box spans x 0..1 and y 0 (top) .. 1 (bottom). Each mark is a list of
# strokes in the order and direction people write them.
MARKS = {
    0x0300: [[(0.35, -0.42), (0.6, -0.15)]],                                # grave
    0x0301: [[(0.65, -0.42), (0.4, -0.15)]],                                # acute
    0x0302: [[(0.25, -0.15), (0.5, -0.4), (0.75, -0.15)]],                  # circumflex
    0x0303: [[(0.2, -0.2), (0.35, -0.32), (0.5, -0.24), (0.65, -0.16), (0.8, -0.28)]],  # tilde
    0x0304: [[(0.2, -0.25), (0.8, -0.25)]],                                 # macron
    0x0306: [[(0.25, -0.38), (0.35, -0.2), (0.5, -0.15), (0.65, -0.2), (0.75, -0.38)]],  # breve
    0x0307: [[(0.5, -0.27), (0.52, -0.25)]],                                # dot above
    0x0308: [[(0.3, -0.27), (0.32, -0.25)], [(0.7, -0.27), (0.72, -0.25)]],  # dieresis
    0x030A: [[(0.5, -0.4), (0.4, -0.3), (0.5, -0.18), (0.6, -0.3), (0.5, -0.4)]],  # ring
    0x030B: [[(0.45, -0.42), (0.3, -0.15)], [(0.75, -0.42), (0.6, -0.15)]],  # double acute
    0x030C: [[(0.25, -0.4), (0.5, -0.15), (0.75, -0.4)]],                   # caron
    0x0327: [[(0.5, 1.0), (0.5, 1.1), (0.65, 1.17), (0.55, 1.3), (0.35, 1.3)]],  # cedilla
    0x0328: [[(0.75, 1.0), (0.6, 1.15), (0.68, 1.3), (0.85, 1.3)]],         # ogonek
    0x0326: [[(0.52, 1.1), (0.52, 1.2), (0.42, 1.35)]],                     # comma below
    0x031B: [[(0.85, 0.05), (1.05, -0.05), (1.0, -0.25)]],                  # horn
}

# Letters without a canonical decomposition: a base and extra strokes.
_BAR = [[(-0.1, 0.55), (0.55, 0.45)]]
SPECIAL = {
    0x0141: ("L", [[(-0.15, 0.6), (0.45, 0.35)]]),          # Ł
    0x0142: ("l", [[(-0.6, 0.6), (0.9, 0.35)]]),            # ł
    0x0110: ("D", [[(-0.15, 0.5), (0.4, 0.5)]]),            # Đ
    0x0111: ("d", [[(0.5, 0.15), (1.15, 0.15)]]),           # đ
    0x00D8: ("O", [[(0.95, -0.05), (0.05, 1.05)]]),         # Ø
    0x00F8: ("o", [[(0.95, -0.05), (0.05, 1.05)]]),         # ø
    0x0131: ("i", "dotless"),                               # ı
}

# Shapes borrowed from another letter when a font lacks the glyph.
SAME_SHAPE = {
    0x0391: "A", 0x0392: "B", 0x0395: "E", 0x0396: "Z", 0x0397: "H", 0x0399: "I",
    0x039A: "K", 0x039C: "M", 0x039D: "N", 0x039F: "O", 0x03A1: "P", 0x03A4: "T",
    0x03A5: "Y", 0x03A7: "X", 0x03BF: "o", 0x00B5: "\u03bc",
    0x0405: "S", 0x0406: "I", 0x0408: "J", 0x0410: "A", 0x0412: "B", 0x0415: "E",
    0x041A: "K", 0x041C: "M", 0x041D: "H", 0x041E: "O", 0x0420: "P", 0x0421: "C",
    0x0422: "T", 0x0425: "X", 0x0430: "a", 0x0435: "e", 0x043E: "o", 0x0440: "p",
    0x0441: "c", 0x0443: "y", 0x0445: "x", 0x0455: "s", 0x0456: "i", 0x0458: "j",
}


def _place(glyph_box, mark):
    x0, y0, x1, y1 = glyph_box
    w = max(x1 - x0, 0.35 * (y1 - y0))
    cx = (x0 + x1) / 2
    h = y1 - y0
    return [[(cx + (u - 0.5) * w, y0 + v * h) for u, v in s] for s in mark]


def _in_box(box, strokes):
    x0, y0, x1, y1 = box
    w, h = max(x1 - x0, 1e-6), max(y1 - y0, 1e-6)
    return [[(x0 + u * w, y0 + v * h) for u, v in st] for st in strokes]


def _shift(glyph, dx):
    return [[(x + dx, y) for x, y in st] for st in glyph]


# Characters that few fonts carry, built from letters they do carry:
#   ("add", base, strokes)  the base and strokes in its box (0..1, y down)
#   ("cat", a, b)           a and b side by side (one letter of two parts)
#   ("rot", base)           the base turned half round
#   ("mark", mark)          an accent drawn on its own, in a box of "x"
#   ("like", base)          the shape of another character
SYNTH = {
    0x20A9: ("add", "W", [[(-0.05, 0.4), (1.05, 0.4)], [(-0.05, 0.6), (1.05, 0.6)]]),  # won
    0x20AC: ("add", "C", [[(-0.2, 0.42), (0.6, 0.42)], [(-0.2, 0.6), (0.55, 0.6)]]),   # euro
    0x20B4: ("add", "S", [[(-0.1, 0.4), (1.1, 0.4)], [(-0.1, 0.6), (1.1, 0.6)]]),      # hryvnia
    0x0192: ("like", "f"), 0x201E: ("cat", ",", ","), 0x02C6: ("mark", 0x0302),
    0x02DC: ("mark", 0x0303), 0x2039: ("like", "<"), 0x203A: ("like", ">"),
    0x0152: ("cat", "O", "E"), 0x0153: ("cat", "o", "e"), 0x2116: ("cat", "N", "o"),
    0x201B: ("like", "`"), 0x2022: ("like", "."), 0x2013: ("like", "-"),
    0x2014: ("add", "-", [[(-0.4, 0.5), (1.4, 0.5)]]), 0x2122: ("cat", "T", "M"),
    0x203B: ("add", "x", [[(0.5, -0.1), (0.52, -0.08)], [(-0.1, 0.5), (-0.08, 0.52)],
                          [(1.1, 0.5), (1.12, 0.52)], [(0.5, 1.1), (0.52, 1.12)]]),
    0x2020: ("add", "|", [[(-1.5, 0.3), (2.5, 0.3)]]),
    0x2021: ("add", "|", [[(-1.5, 0.25), (2.5, 0.25)], [(-1.5, 0.7), (2.5, 0.7)]]),
    0x00DE: ("add", "I", [[(0.5, 0.2), (2.5, 0.2), (3.2, 0.35), (3.2, 0.55), (2.5, 0.7), (0.5, 0.7)]]),
    0x00F0: ("add", "o", [[(0.3, -0.6), (0.8, -0.1), (1.0, 0.4)], [(0.3, -0.2), (0.9, -0.45)]]),
    # Cyrillic letters of other languages
    0x0492: ("add", "\u0413", [[(-0.2, 0.5), (0.5, 0.5)]]),
    0x0493: ("add", "\u0433", [[(-0.2, 0.5), (0.6, 0.5)]]),
    0x0497: ("add", "\u0436", [[(1.0, 1.0), (1.05, 1.25)]]),
    0x049A: ("add", "\u041a", [[(1.0, 1.0), (1.05, 1.25)]]),
    0x049B: ("add", "\u043a", [[(1.0, 1.0), (1.05, 1.25)]]),
    0x04A2: ("add", "\u041d", [[(1.0, 1.0), (1.1, 1.0), (1.1, 1.25)]]),
    0x04A3: ("add", "\u043d", [[(1.0, 1.0), (1.1, 1.0), (1.1, 1.25)]]),
    0x04AE: ("like", "Y"), 0x04AF: ("like", "v"),
    0x04B0: ("add", "Y", [[(0.15, 0.62), (0.85, 0.62)]]),
    0x04B1: ("add", "v", [[(0.15, 0.8), (0.85, 0.8)]]),
    0x04BA: ("like", "h"), 0x04BB: ("like", "h"), 0x04D8: ("rot", "e"), 0x04E8: ("add", "O", [[(0.05, 0.5), (0.95, 0.5)]]),
    0x0402: ("add", "h", [[(-0.3, 0.05), (0.6, 0.05)]]), 0x040B: ("add", "h", [[(-0.3, 0.05), (0.6, 0.05)]]),
    0x0452: ("add", "h", [[(-0.3, 0.2), (0.5, 0.2)]]), 0x045B: ("add", "h", [[(-0.3, 0.2), (0.5, 0.2)]]),
    0x0409: ("cat", "\u041b", "\u042c"), 0x040A: ("cat", "\u041d", "\u042c"),
    0x0459: ("cat", "\u043b", "\u044c"), 0x045A: ("cat", "\u043d", "\u044c"),
    0x040F: ("add", "\u041f", [[(0.5, 1.0), (0.5, 1.25)]]),
    0x045F: ("add", "\u043f", [[(0.5, 1.0), (0.5, 1.25)]]),
    0x03C2: ("add", "c", [[(0.1, 0.7), (0.5, 0.95), (0.7, 1.15), (0.5, 1.35)]]),
}


def _synth(font, code, depth):
    kind, *args = SYNTH[code]
    if kind == "mark":
        x = compose(font, ord("x"), depth + 1)
        return _place(fonts.glyph_box(x), MARKS[args[0]]) if x else None
    parts = [compose(font, ord(a), depth + 1) for a in args if isinstance(a, str)]
    if not all(parts):
        return None
    if kind == "like":
        return parts[0]
    if kind == "add":
        return parts[0] + _in_box(fonts.glyph_box(parts[0]), args[1])
    if kind == "rot":
        x0, y0, x1, y1 = fonts.glyph_box(parts[0])
        return [[(x0 + x1 - x, y0 + y1 - y) for x, y in st][::-1] for st in parts[0]]
    if kind == "cat":
        a, b = parts
        ba, bb = fonts.glyph_box(a), fonts.glyph_box(b)
        gap = 0.1 * (ba[3] - ba[1])
        return a + _shift(b, ba[2] + gap - bb[0])
    return None


def compose(font, code, depth=0):
    """The glyph of a code from the font, or built from its base letter and
    marks (or a same-shape letter) when the font lacks it. None when the
    font cannot give it."""
    if code in font and font[code]:
        return font[code]
    if depth > 3:
        return None
    if code in SYNTH:
        return _synth(font, code, depth)
    if code in SAME_SHAPE:
        g = font.get(ord(SAME_SHAPE[code]))
        if g:
            return g
    if code in SPECIAL:
        base, extra = SPECIAL[code]
        g = compose(font, ord(base), depth + 1)
        if not g:
            return None
        if extra == "dotless":
            big = max(g, key=_length)
            return [big]
        return g + _place(fonts.glyph_box(g), extra)
    d = unicodedata.decomposition(chr(code))
    if not d or d.startswith("<"):
        return None
    parts = [int(x, 16) for x in d.split()]
    base = compose(font, parts[0], depth + 1)
    if not base:
        return None
    if parts[0] in (0x69, 0x6A) and any(m in MARKS for m in parts[1:]) and parts[1:] != [0x0328]:
        # i and j lose their dot under an accent
        big = max(base, key=_length)
        base = [s for s in base if s is big or _extent(s) > 0.2 * _extent(big)]
    box = fonts.glyph_box(base)
    out = list(base)
    for m in parts[1:]:
        if m not in MARKS:
            return None
        out += _place(box, MARKS[m])
    return out


# ---------------------------------------------------------------------------
# The variant table: for a character, the ways of writing it besides the
# default (""). Keys are characters; codes not listed are written the
# default way only. Accented letters take the variants of their base
# letter (the marks come after the body).
VARIANTS = {
    # digits
    "0": ["", "cw"], "1": ["", "split"], "2": [""], "3": ["", "split"],
    "4": ["", "split", "j1", "split j1"], "5": ["", "split", "split j1"],
    "6": [""], "7": ["", "b0.55", "split"], "8": ["", "split"], "9": ["", "split"],
    # small letters
    "a": ["", "split", "j1"], "b": ["", "split", "j1"], "d": ["", "split", "j1"],
    "e": [""], "f": ["", "split"], "g": ["", "split", "j1"], "h": ["", "split", "j1"],
    "i": [""], "j": [""], "k": ["", "split", "j1", "all"], "m": ["", "split", "all"],
    "n": ["", "split", "j1"], "p": ["", "split", "j1"], "q": ["", "split", "j1"],
    "r": ["", "split", "j1"], "t": ["", "m2>1", "split"], "u": ["", "split", "j1"],
    "x": ["", "r2", "j1"], "y": ["", "split", "j1"], "z": ["", "b0.5"],
    # capitals
    "A": ["", "split", "j1", "all"], "B": ["", "split", "j1", "all"],
    "D": ["", "split", "j1"], "E": ["", "split", "split j1", "split j1 j1", "all"],
    "F": ["", "split", "split j1"], "G": ["", "split", "j1"], "H": ["", "split", "j1"],
    "K": ["", "split", "j1", "all"], "M": ["", "split", "j1", "all"],
    "N": ["", "split", "all"], "P": ["", "split", "j1"], "R": ["", "split", "j1", "all"],
    "T": ["", "m2>1"], "W": ["", "split", "all"], "X": ["", "r2"], "Y": ["", "split", "j1"],
    "Z": ["", "b0.5"], "Q": ["", "j1"],
    # symbols
    "+": ["", "m2>1"], "#": [""], "$": ["", "m2>1"],
    # Greek
    "\u03b1": ["", "j1"], "\u03b4": ["", "split"], "\u03bb": ["", "split", "j1"],
    "\u03bc": ["", "split", "j1"], "\u03c0": ["", "split", "all"],
    "\u03a0": ["", "split", "all"], "\u0394": ["", "split", "all"],
    # Cyrillic
    "\u0434": ["", "split", "j1", "all"], "\u0414": ["", "split", "j1", "all"],
    "\u0436": ["", "split", "j1"], "\u0416": ["", "split", "j1"],
    "\u0438": ["", "split", "all"], "\u0418": ["", "split", "all"],
    "\u043b": ["", "split", "j1"], "\u041b": ["", "split", "j1"],
    "\u0448": ["", "split", "all"], "\u0428": ["", "split", "all"],
    "\u0449": ["", "split", "j1"], "\u0429": ["", "split", "j1"],
    "\u0446": ["", "split", "j1"], "\u0426": ["", "split", "j1"],
    "\u044f": ["", "split", "j1"], "\u042f": ["", "split", "j1"],
    "\u0431": ["", "split"], "\u0411": ["", "split", "j1"],
    "\u0432": ["", "split", "j1"], "\u0412": ["", "split", "j1"],
    "\u0433": ["", "split"], "\u0413": ["", "split"],
    "\u043a": ["", "split", "j1"], "\u041a": ["", "split", "j1"],
    "\u043f": ["", "split", "all"], "\u041f": ["", "split", "all"],
    "\u0447": ["", "split", "j1"], "\u0427": ["", "split", "j1"],
    "\u044b": ["", "split", "j1"], "\u042b": ["", "split", "j1"],
}


def base_char(code):
    """The letter whose variants an accented letter takes."""
    d = unicodedata.decomposition(chr(code))
    if d and not d.startswith("<"):
        return base_char(int(d.split()[0], 16))
    if code in SPECIAL:
        return ord(SPECIAL[code][0])
    return code


# Tried for every character besides its own variants: fonts split lines at
# different places, and writers join what a font keeps apart.
GENERIC = ["split", "j1"]
# Tried for the training samples only, so the held-out evaluation keeps its
# own fixed writing ways: the character drawn one straight piece at a time.
TRAIN_GENERIC = ["cut"]


def variants_for(code, train=False):
    """Variant strings for a written character (always begins with "");
    with train, those of the training samples."""
    c = chr(code)
    own = VARIANTS.get(c) or VARIANTS.get(chr(base_char(code)), [""])
    extra = GENERIC + (TRAIN_GENERIC if train else [])
    return own + [v for v in extra if v not in own]
