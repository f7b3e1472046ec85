"""Real-ink words: held-out writers' small letters of the pen data written
one after another along a base line, and the word list of the dictionary
they are drawn from.

    python3 -m modelgen.words wordlist [--count N] [--out FILE]
    python3 -m modelgen.words inks --words FILE [--count N] [--seed S]
                                   [--style small|capitalized|digits] [--out FILE]
    python3 -m modelgen.words real --data train-words-7.txt.xz [--side held|val|fit|train]
                                   [--printed] [--stride K] [--count N] [--out FILE]

`real` takes words of real word ink (letters only) of the writers of one
side of the characters' split by writer, scaled by each writer's reference
height like the characters; --printed keeps the words written with at
least as many strokes as letters (separately written letters).

The word list is a fixed sample (by a salted hash, so it does not follow
the alphabet) of the lower-case words of 2 to 8 letters of Debian's
wamerican list (/usr/share/dict/american-english, or $PLXA_WORDS).

A word ink is written by one held-out writer: for each letter one of that
writer's samples of it (in pad units, `unipen.pad_strokes`), placed on the
writer's line. The corpus keeps no base line (every sample is moved to
0, 0), so the line is rebuilt from the letter's shape: letters with a
descender (g, p, q, y) hang their body from the x-height line, j its
descender below the base line, all others stand on the base line. The
x-height and the descender depth are the writer's medians over his own
samples. Letters follow one another with a gap of 0.12 to 0.40 x-heights
and a base line that wanders by up to 0.06 x-heights. The word is thinned
to fit the API's ink buffer.

Styles: small letters (the default), capitalized words (the first letter
from the writer's capitals) and numbers of 2 to 6 digits (from the digits;
the word list is not used). Capitals and digits stand on the base line.

Samples: `ink <id> word 0 <n>` in the sample format (inkfmt), the id
being `w<k>-<word>`."""

import argparse
import hashlib
import os
import random
import re
import statistics
import sys

from . import inkfmt, unipen

WORDS_PATH = "/usr/share/dict/american-english"
SALT = "plxa-words-1"
MAX_POINTS = 2000       # the word's points, well inside the 2600-entry buffer
ASCENDERS = set("bdfhklt")
DESCENDERS = set("gpqy")
XLETTERS = set("acemnorsuvwxz")


def _key(text):
    return hashlib.sha256(f"{SALT}:{text}".encode()).hexdigest()


def word_list(count, path=None):
    path = path or os.environ.get("PLXA_WORDS", WORDS_PATH)
    with open(path, encoding="utf-8") as f:
        words = {w.strip() for w in f if re.fullmatch(r"[a-z]{2,8}", w.strip())}
    return sorted(sorted(words, key=_key)[:count])


def _box(strokes):
    xs = [p[0] for s in strokes for p in s]
    ys = [p[1] for s in strokes for p in s]
    return min(xs), min(ys), max(xs), max(ys)


class Writer:
    def __init__(self, name, samples):
        self.name = name
        self.letters = {}
        for s in samples:
            self.letters.setdefault(chr(s.label), []).append(unipen.pad_strokes(s))
        heights = lambda cs: [_box(st)[3] - _box(st)[1] for c in cs for st in self.letters.get(c, [])]
        xh = heights(XLETTERS)
        # A writer of digits only: half his characters' height.
        self.xheight = statistics.median(xh) if xh else statistics.median(heights(self.letters)) / 2
        deep = [h - self.xheight for h in heights(DESCENDERS)]
        self.descent = max(10, statistics.median(deep)) if deep else self.xheight * 0.6

    def can_write(self, word):
        return all(c in self.letters for c in word)


def held_out_writers(kinds=("small",)):
    data, held = unipen.read_all()
    by = {}
    for kind in kinds:
        for s in data[kind]:
            if s.writer in held and unipen.in_unit(s) and chr(s.label).isalnum():
                by.setdefault(s.writer, []).append(s)
    return [Writer(w, by[w]) for w in sorted(by)]


def _thin(strokes, budget):
    while sum(len(s) for s in strokes) > budget:
        strokes = [s if len(s) <= 2 else s[:-1:2] + [s[-1]] for s in strokes]
    return strokes


def write_word(writer, word, rng):
    """The word's strokes in pad units, base line at y = 2 x-heights."""
    base = int(2 * writer.xheight)
    x = 0
    out = []
    budget = MAX_POINTS // len(word)
    for c in word:
        st = _thin(rng.choice(writer.letters[c]), budget)
        left, top, right, bottom = _box(st)
        h = bottom - top
        line = base + int(rng.uniform(-0.06, 0.06) * writer.xheight)
        if c in DESCENDERS:
            y_bottom = line - writer.xheight + h
        elif c == "j":
            y_bottom = line + writer.descent
        else:
            y_bottom = line
        dy = int(y_bottom - bottom)
        dx = x - left
        out += [[(px + dx, py + dy) for px, py in s] for s in st]
        x = x + (right - left) + int(rng.uniform(0.12, 0.40) * writer.xheight)
    # The pad takes no negative coordinates.
    left, top, _, _ = _box(out)
    return [[(px - left, py - top) for px, py in s] for s in out]


STYLES = {"small": ("small",), "capitalized": ("small", "capitals"), "digits": ("digits",)}


def _text(style, words, rng):
    """What is written: a word of the list (capitalized: its first letter
    a capital), or for digits a number of 2 to 6 digits."""
    if style == "digits":
        return "".join(rng.choice("0123456789") for _ in range(rng.randint(2, 6)))
    word = rng.choice(words)
    return word[0].upper() + word[1:] if style == "capitalized" else word


def word_samples(words, count, seed, style="small"):
    writers = held_out_writers(STYLES[style])
    rng = random.Random(seed)
    out = []
    k = 0
    while len(out) < count and k < 50 * count:
        word = _text(style, words, rng)
        writer = writers[k % len(writers)]
        k += 1
        if not writer.can_write(word):
            continue
        out.append(inkfmt.Sample(f"w{len(out)}-{word}", "word", 0, write_word(writer, word, rng)))
    return out


def reference_heights(data):
    """{writer: median reference height} over the writer's characters."""
    hs = {}
    for v in data.values():
        for s in v:
            if s.height:
                hs.setdefault(s.writer, []).append(s.height)
    return {w: statistics.median(v) for w, v in hs.items()}


def side_writers(data, held, word_writers, side):
    """The word writers of one side: held (held out of everything: the
    characters' held-out writers, and every fourth by site, by the same
    salt, of the writers the characters do not have), val (validation:
    every fourth of the others by the validation salt), fit (the rest) or
    train (fit and val). No word writer who trained the models is held."""
    samples = [s for v in data.values() for s in v]
    chars = {s.writer for s in samples}
    out = (word_writers & held) | unipen._every_fourth(word_writers - chars, unipen.SALT)
    if side == "held":
        return out
    train = word_writers - out
    val = unipen._every_fourth(train, unipen.VAL_SALT)
    return {"train": train, "val": val, "fit": train - val}[side]


def parse_word_line(line, sid):
    """`<word> <site/writer> <source> <n> | x,y .. | ..` -> (word, writer,
    strokes), None for comments and blank lines."""
    line = line.strip()
    if not line or line.startswith("#"):
        return None
    parts = line.split(" | ")
    head = parts[0].split()
    if len(head) != 4 or not head[3].isdigit():
        raise unipen.DataError(f"{sid}: expected '<word> <writer> <source> <strokes> | strokes'")
    strokes = [[tuple(int(v) for v in p.split(",")) for p in st.split()] for st in parts[1:]]
    strokes = [st for st in strokes if st]
    if len(strokes) != int(head[3]):
        raise unipen.DataError(f"{sid}: {head[3]} strokes announced, {len(strokes)} given")
    return head[0], head[1], strokes


def _read_words(path):
    import lzma
    opener = lzma.open if path.endswith(".xz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            got = parse_word_line(line, f"{os.path.basename(path)}:{no}")
            if got is not None:
                yield got


def word_heights(lines, heights):
    """{writer: reference height} for every word writer: the characters'
    where the writer has them, else the median height of the writer's
    words over the median ratio of word height to reference height of the
    writers who have both."""
    by = {}
    for _, writer, strokes in lines:
        ys = [y for st in strokes for _, y in st]
        by.setdefault(writer, []).append(max(ys) - min(ys) + 1)
    med = {w: statistics.median(v) for w, v in by.items()}
    ratios = [med[w] / heights[w] for w in med if w in heights]
    ratio = statistics.median(ratios) if ratios else 1.5
    return {w: heights.get(w) or max(1, med[w] / ratio) for w in med}


def real_words(path, side, printed, stride=1, count=None):
    """Words of real word ink (letters only) written by the writers of one
    side, scaled by each writer's reference height as the characters are;
    printed: only words of at least as many strokes as letters. Every
    stride-th such word, at most count."""
    data, held = unipen.read_all()
    lines = [g for g in _read_words(path) if re.fullmatch(r"[A-Za-z]+", g[0])]
    heights = word_heights(lines, reference_heights(data))
    writers = side_writers(data, held, {w for _, w, _ in lines}, side)
    out = []
    k = 0
    for word, writer, strokes in lines:
        if writer not in writers or (printed and len(strokes) < len(word)):
            continue
        k += 1
        if (k - 1) % stride:
            continue
        scale = unipen.REF_HEIGHT / heights[writer]
        ink = [[(round(x * scale), round(y * scale)) for x, y in st] for st in strokes]
        out.append(inkfmt.Sample(f"w{len(out)}-{word}", "word", 0, _thin(ink, MAX_POINTS)))
        if count and len(out) >= count:
            break
    return out


def main(argv=None):
    p = argparse.ArgumentParser(prog="modelgen.words")
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("wordlist")
    s.add_argument("--count", type=int, default=3000)
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this file instead of writing")
    s = sub.add_parser("inks")
    s.add_argument("--words", required=True, help="the word list the words are drawn from")
    s.add_argument("--count", type=int, default=1000)
    s.add_argument("--seed", type=int, default=1)
    s.add_argument("--style", choices=sorted(STYLES), default="small")
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this file instead of writing")
    s = sub.add_parser("real")
    s.add_argument("--data", required=True, help="the word ink (train-words-7.txt.xz)")
    s.add_argument("--side", choices=("held", "val", "fit", "train"), default="held")
    s.add_argument("--printed", action="store_true", help="only words of as many strokes as letters")
    s.add_argument("--stride", type=int, default=1)
    s.add_argument("--count", type=int)
    s.add_argument("--out")
    s.add_argument("--check", help="compare with this file instead of writing")
    a = p.parse_args(argv)
    if a.cmd == "wordlist":
        text = "".join(w + "\n" for w in word_list(a.count))
    elif a.cmd == "real":
        import io
        buf = io.StringIO()
        opts = f"--side {a.side}{' --printed' if a.printed else ''} --stride {a.stride}"
        opts += f" --count {a.count}" if a.count else ""
        buf.write("# plxa ink samples: real word ink of the UNIPEN train_r01_v07 corpus (category 7),\n"
                  "# CC BY 4.0, doi:10.5281/zenodo.1195803 (Guyon, Schomaker, Plamondon, Liberman,\n"
                  "# Janet, Proc. 12th ICPR, 1994), scaled by each writer's reference height; made by\n"
                  f"# python3 -m modelgen.words real --data train-words-7.txt.xz {opts}; do not edit\n")
        inkfmt.write_samples(buf, real_words(a.data, a.side, a.printed, a.stride, a.count))
        text = buf.getvalue()
    else:
        import io
        with open(a.words, encoding="utf-8") as f:
            words = [w.strip() for w in f if w.strip()]
        buf = io.StringIO()
        style = "" if a.style == "small" else f" --style {a.style}"
        buf.write(f"# plxa ink samples: {a.count} words of held-out writers' letters, made by\n"
                  f"# python3 -m modelgen.words inks --count {a.count} --seed {a.seed}{style}; do not edit\n")
        inkfmt.write_samples(buf, word_samples(words, a.count, a.seed, a.style))
        text = buf.getvalue()
    if a.check:
        with open(a.check, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{a.check} differs from what the generator makes")
        return
    if a.out:
        with open(a.out, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
