"""Attribute bits of model records.

The look-alike passes read the best record's attribute word: bits 0x01 to
0x40 (A0..A6) switch on the pair tests that the passes name for its code
and stroke count, and 0x80 marks a shape shared with a look-alike code.
`TABLE` holds, per model and code, {stroke count (0 = any): bits}; where a
pass offers tests that exclude each other (an "otherwise" branch), the bits
of the commoner confusion are chosen. `attribute(model, code, n)` gives the
word a record carries.
"""

import unicodedata

A0, A1, A2, A3, A4, A5, A6 = 1, 2, 4, 8, 16, 32, 64
SHARED = 0x80


def _c(ch):
    return ord(ch) if isinstance(ch, str) else ch


# Alphanumeric model: case pairs, capitals, small letters, digits, symbols.
_ALNUM = {
    # "6": the 0 test rather than the 1 test (one excludes the other);
    # "8": the 0/4 chain rather than the 0 test of A2;
    # "U": exactly A0, the U/V test (V is written with the v records);
    # "h": the n, k and r/b tests, not the a test (which stops when alone);
    # "n": u (then r and a) rather than h; "s": g and c (the y test needs a y listed).
    "0": {1: A0 | A1, 0: A0}, "1": {1: 0x3F, 2: A5}, "2": {0: A0 | A1}, "3": {1: A0 | A1},
    "4": {1: A0 | A1, 2: A2}, "5": {1: A0 | A1, 2: A0}, "6": {1: A0},
    "7": {1: A0 | A1 | A2 | A3 | A4}, "8": {1: A1}, "9": {1: A0 | A1 | A2, 2: A2},
    "A": {1: A0}, "B": {1: A1}, "C": {1: A0}, "D": {1: A0 | A1 | A2, 2: A0}, "E": {1: A0 | A1},
    "F": {3: A0}, "G": {1: A1 | A2}, "H": {3: A0 | A1}, "I": {1: A0}, "K": {2: A0},
    "M": {2: A0, 3: A0}, "N": {1: A0 | A1}, "P": {2: A0}, "R": {1: A0, 2: A0}, "S": {1: A0},
    "T": {1: A0, 2: A0}, "U": {1: A0}, "W": {1: A0 | A1}, "Y": {2: A0},
    "a": {1: A0 | A1 | A2 | A3 | A4 | A5}, "b": {1: A0}, "c": {0: A1}, "d": {1: A0 | A1},
    "f": {1: A0, 2: A0 | A1 | A2}, "g": {1: A0}, "h": {1: A1 | A2 | A3}, "i": {2: A0},
    "j": {2: A0}, "k": {1: A0, 2: A1}, "l": {1: A0 | A1 | A2}, "n": {1: A0 | A2 | A3, 2: A0},
    "o": {0: A0 | A1}, "q": {1: A0 | A1 | A2}, "r": {1: A0 | A1}, "s": {1: A1 | A3},
    "t": {2: A0 | A1 | A2}, "u": {1: A0 | A1 | A2}, "v": {1: A1}, "w": {0: A1},
    "y": {1: A0 | A1, 2: A0}, "z": {1: A0 | A1, 2: A0},
    "!": {2: A0}, "(": {1: A1 | A2 | A3}, ")": {1: A1 | A2 | A3}, "-": {0: A0},
    ":": {2: A0}, ";": {2: A0 | A1}, "<": {1: A3}, "[": {1: A2}, "]": {1: A2 | A3},
    "}": {1: A2 | A3}, "{": {1: A2}, 161: {2: A0 | A1 | A2}, 166: {2: A0},
    0xDE: {1: A0 | A1 | A2, 2: A0}, 0xFE: {1: A0 | A1 | A2, 2: A0}, 0xE6: {1: A0},
    0xC7: {2: A0}, 0xE7: {2: A0},
}

# Letter bodies under an accent: the bits of the body tests by base letter,
# {body stroke count (0 = any): bits}.
_BODY = {
    "a": {1: A0 | A1}, "C": {0: A0 | A1}, "c": {0: A0 | A1}, "E": {1: A0}, "e": {0: A0},
    "G": {1: A0}, "g": {2: A0}, "i": {1: A0}, "L": {0: A0 | A1 | A2}, "l": {0: A0},
    "n": {1: A0 | A1 | A2, 2: A1}, "O": {1: A0 | A2 | A3}, "o": {1: A0 | A2 | A3},
    "R": {1: A0, 2: A0}, "r": {1: A0 | A1}, "S": {0: A0}, "s": {0: A0}, "T": {2: A0},
    "U": {1: A0 | A2}, "u": {1: A0 | A2}, "y": {1: A0 | A1}, "Z": {1: A0 | A1}, "z": {1: A0 | A1},
}

# Tail letters (cedilla, ogonek) and other Latin Extended-A rows.
_LATIN_EXA = {
    0x0104: {1: A0 | A1, 2: A1 | A2}, 0x0105: {1: A0 | A1, 2: A1 | A2},
    0x0122: {2: A0}, 0x012E: {1: A0, 2: A1 | A2 | A3}, 0x012F: {2: A0},
    0x0136: {3: A1}, 0x0137: {3: A1}, 0x013B: {2: A0}, 0x013C: {1: A0 | A1, 2: A0 | A1},
    0x0146: {2: A0 | A1, 3: A0}, 0x0156: {2: A0, 3: A0}, 0x0157: {2: A0},
    0x0162: {2: A0}, 0x0163: {2: A0}, 0x0172: {1: A0 | A1, 2: A0}, 0x0173: {1: A0 | A1, 2: A0},
    0x0141: {2: A0}, 0x0142: {2: A0},
}

_GREEK = {
    0x0386: {0: A0, 3: A0 | A1}, 0x0389: {0: A0, 4: A0 | A1}, 0x0394: {1: A0},
    0x0397: {2: A0, 3: A0}, 0x0399: {1: A0}, 0x039A: {2: A0}, 0x03BA: {2: A0},
    0x039B: {1: A0 | A1 | A2}, 0x039C: {1: A0 | A1, 4: A0}, 0x039F: {0: A0 | A1 | A2},
    0x03BF: {0: A0 | A1 | A2}, 0x03A0: {1: A0 | A1}, 0x03A3: {1: A0 | A1},
    0x03A5: {1: A0, 2: A0}, 0x03A6: {3: A0}, 0x03AC: {2: A0}, 0x03AE: {2: A0},
    0x03AF: {2: A0 | A1}, 0x03B1: {1: A0, 2: A0}, 0x03B4: {0: A0},
    0x03B5: {1: A0 | A1 | A2 | A3}, 0x03B6: {1: A0 | A1}, 0x03B7: {1: A0 | A1 | A2 | A3},
    # ν: the first (left-to-right) direction set; ώ: the ύ test rather than
    # the straightness penalty.
    0x03B8: {1: A0}, 0x03B9: {0: A0 | A1 | A2 | A3}, 0x03BD: {1: A0, 2: A0},
    0x03BE: {1: A0},
    0x03C0: {3: A0}, 0x03C3: {0: A0 | A1}, 0x03C4: {1: A0, 2: A0}, 0x03C5: {1: A0 | A2},
    0x03CC: {2: A0}, 0x03CD: {2: A0 | A1 | A2}, 0x03CE: {2: A1},
}

_CYRILLIC = {
    0x0401: {0: A0}, 0x0407: {0: A0}, 0x0451: {0: A0}, 0x0457: {0: A0},
    0x0402: {3: A1}, 0x040B: {3: A1}, 0x0411: {3: A1}, 0x0452: {3: A1}, 0x045B: {3: A1},
    # І: the Ј test only.
    0x0406: {0: A1}, 0x0456: {0: A1}, 0x0408: {0: A0 | A1}, 0x0458: {0: A0 | A1},
    0x0409: {2: A0, 3: A0}, 0x0459: {2: A0, 3: A0},
    0x040A: {2: A0, 3: A0, 4: A0}, 0x045A: {2: A0, 3: A0, 4: A0},
    0x0410: {3: A0 | A1}, 0x0413: {1: A0}, 0x0433: {1: A0}, 0x0415: {1: A0 | A1, 2: A0},
    0x0404: {0: A0}, 0x0454: {0: A0}, 0x0416: {1: A0 | A1}, 0x0436: {1: A0 | A1},
    0x0417: {1: A0 | A1 | A2}, 0x0437: {1: A0 | A1 | A2}, 0x0418: {1: A0 | A1 | A2},
    0x0438: {1: A0 | A1 | A2}, 0x041A: {1: A0, 2: A0}, 0x043A: {1: A0, 2: A0},
    0x041C: {2: A0 | A1}, 0x043C: {2: A0 | A1}, 0x041D: {3: A0 | A1}, 0x043D: {3: A0 | A1},
    0x041F: {2: A0}, 0x043F: {2: A0}, 0x0420: {1: A0, 2: A0}, 0x0440: {1: A0, 2: A0},
    0x0421: {1: A0 | A1 | A2 | A3}, 0x0441: {1: A0 | A1 | A2 | A3},
    0x0422: {1: A0 | A1 | A2, 2: A0}, 0x0442: {1: A0 | A1 | A2, 2: A0},
    0x0423: {1: A0 | A1 | A2, 2: A0}, 0x0443: {1: A0 | A1 | A2, 2: A0},
    0x0425: {2: A0}, 0x0445: {2: A0}, 0x0426: {1: A0 | A1 | A2 | A3},
    0x0446: {1: A0 | A1 | A2 | A3}, 0x0427: {1: 0x1F}, 0x0447: {1: 0x1F},
    0x0428: {1: A0 | A1, 2: A0 | A1, 3: A0}, 0x0448: {1: A0 | A1, 2: A0 | A1, 3: A0},
    0x042C: {1: A0, 2: A0}, 0x044A: {1: A0, 2: A0}, 0x0430: {1: A0, 2: A0},
    0x0434: {1: A0 | A1}, 0x0435: {1: A0}, 0x0455: {1: A0}, 0x0490: {1: A0}, 0x0491: {1: A0},
    0x049A: {2: A0}, 0x049B: {2: A0}, 0x04A2: {3: A0}, 0x04A3: {3: A0}, 0x04AE: {0: A0},
    0x04D8: {1: A0},
}

# Shapes that stand for a look-alike code too (digit and letter, or the
# other case of a letter written the same way).
_SHARED = {
    "alnum": set(map(ord, "01OoIlckopsvwxzCKOPSWXZ")) | {0xC7, 0xE7} |
    set(range(0xD2, 0xD7)) | set(range(0xF2, 0xF7)) | set(range(0xD9, 0xDD)) | set(range(0xF9, 0xFD)),
    "cyrillic": {0x0421, 0x0441, 0x041E, 0x043E, 0x0425, 0x0445},
    "greek": {0x039F, 0x03BF},
}

_ACCENT_CHARS = []
for _a, _b in ((0xC0, 0xC5), (0xC8, 0xCF), (0xD1, 0xD6), (0xD9, 0xDD), (0xE0, 0xE5), (0xE8, 0xEF),
               (0xF1, 0xF6), (0xF9, 0xFD), (0xFF, 0x103), (0x106, 0x10F), (0x112, 0x117),
               (0x11A, 0x121), (0x123, 0x12B), (0x139, 0x13A), (0x13D, 0x13E), (0x143, 0x144),
               (0x147, 0x155), (0x158, 0x15B), (0x160, 0x161), (0x164, 0x171), (0x178, 0x17E)):
    _ACCENT_CHARS += range(_a, _b + 1)
ACCENT_CHARS = frozenset(_ACCENT_CHARS)


def _lookup(row, n):
    if row is None:
        return 0
    return row.get(n, 0) | row.get(0, 0)


def _base_and_marks(code):
    d = unicodedata.decomposition(chr(code))
    if not d or d.startswith("<"):
        return code, []
    parts = [int(x, 16) for x in d.split()]
    b, m = _base_and_marks(parts[0])
    return b, m + parts[1:]


def _body_bits(code, n):
    """Bits of the body tests of an accented Latin letter written in n strokes."""
    if code not in ACCENT_CHARS:
        return 0
    base, marks = _base_and_marks(code)
    m = n - 2 if 0x0308 in marks else n - 1
    if m < 1:
        return 0
    return _lookup(_BODY.get(chr(base)), m)


def attribute(model, code, n):
    """The attribute word of a record of `model` for `code` with n strokes."""
    bits = 0
    if model == "alnum":
        bits = _lookup({_c(k): v for k, v in _ALNUM.items()}.get(code), n) | _body_bits(code, n)
    elif model == "latinexa":
        bits = _lookup(_LATIN_EXA.get(code), n) | _body_bits(code, n)
    elif model == "greek":
        bits = _lookup(_GREEK.get(code), n)
    elif model == "cyrillic":
        bits = _lookup(_CYRILLIC.get(code), n)
    elif model == "gesture":
        bits = A0 if code == 13 else 0       # the enter gesture's corner check
    if code in _SHARED.get(model, ()):
        bits |= SHARED
    return bits


def table(model, codes):
    """{code: [bits for 1..6 strokes]}: the table the generator emits."""
    return {c: [attribute(model, c, n) for n in range(1, 7)] for c in codes}
