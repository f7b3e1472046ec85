import random
import unittest

from modelgen import unipen, words


def sample(label, strokes):
    return unipen.RealSample(f"s{label}", ord(label), "site/w", unipen.REF_HEIGHT, strokes)


class Placement(unittest.TestCase):
    def setUp(self):
        # Heights: x-letters 60, ascenders 120, descenders 110 (60 + 50).
        self.writer = words.Writer("site/w", [
            sample("o", [[(0, 0), (40, 0), (40, 60), (0, 60), (0, 0)]]),
            sample("a", [[(0, 0), (40, 60)]]),
            sample("l", [[(0, 0), (0, 120)]]),
            sample("p", [[(0, 0), (0, 110)], [(0, 0), (30, 30), (0, 60)]]),
        ])

    def test_writer_measures(self):
        self.assertEqual(self.writer.xheight, 60)
        self.assertEqual(self.writer.descent, 50)
        self.assertTrue(self.writer.can_write("pool"))
        self.assertFalse(self.writer.can_write("pox"))

    def test_letters_stand_on_one_line_with_gaps(self):
        strokes = words.write_word(self.writer, "plop", random.Random(3))
        self.assertEqual(len(strokes), 2 + 1 + 1 + 2)
        boxes = [words._box(s) for s in (strokes[0:2], strokes[2:3], strokes[3:4], strokes[4:6])]
        p, l, o, p2 = boxes
        # l and o stand on the line, p hangs its body from the x-height
        # line: its top lies about an x-height above the line, its stem
        # below it.
        xh = self.writer.xheight
        self.assertLessEqual(abs(l[3] - o[3]), 2 * 0.06 * xh + 1)
        self.assertGreater(p[3], o[3] + 0.5 * xh)
        self.assertLessEqual(abs((o[3] - p[1]) - xh), 2 * 0.06 * xh + 1)
        # Gaps of 0.12 to 0.40 x-heights, left to right.
        for a, b in ((p, l), (l, o), (o, p2)):
            self.assertGreaterEqual(b[0] - a[2], int(0.12 * xh) - 1)
            self.assertLessEqual(b[0] - a[2], int(0.40 * xh) + 1)
        self.assertEqual(min(x for s in strokes for x, _ in s), 0)
        self.assertEqual(min(y for s in strokes for _, y in s), 0)

    def test_long_words_are_thinned_to_fit(self):
        dense = words.Writer("site/w", [sample("o", [[(i % 40, i // 40) for i in range(480)]])])
        strokes = words.write_word(dense, "oooooooo", random.Random(1))
        self.assertLessEqual(sum(len(s) for s in strokes), words.MAX_POINTS)


class Texts(unittest.TestCase):
    def test_styles(self):
        rng = random.Random(5)
        for _ in range(50):
            n = words._text("digits", [], rng)
            self.assertTrue(n.isdigit() and 2 <= len(n) <= 6, n)
        self.assertEqual(words._text("capitalized", ["veil"], rng), "Veil")
        self.assertEqual(words._text("small", ["veil"], rng), "veil")


class RealWords(unittest.TestCase):
    def test_lines_and_their_faults(self):
        self.assertEqual(words.parse_word_line("in a/w src 2 | 0,0 0,9 | 1,2", "t"),
                         ("in", "a/w", [[(0, 0), (0, 9)], [(1, 2)]]))
        self.assertIsNone(words.parse_word_line("# comment", "t"))
        for bad in ("in a/w src | 0,0", "in a/w src 3 | 0,0 | 1,1", "in a/w 2 | 0,0 | 1,1"):
            with self.assertRaises(unipen.DataError):
                words.parse_word_line(bad, "t")

    def test_heights_of_writers_without_characters(self):
        # b has characters of height 50 and words of 100: twice. c has words
        # only, of 60: its height is taken as 30.
        lines = [("ab", "s/b", [[(0, 0), (0, 99)]]), ("cd", "s/c", [[(0, 0), (0, 59)]])]
        self.assertEqual(words.word_heights(lines, {"s/b": 50}), {"s/b": 50, "s/c": 30})

    def test_sides_keep_writers_apart(self):
        data, held = unipen.read_all()
        chars = {s.writer for v in data.values() for s in v}
        ws = {f"x{i % 3}/w{i}" for i in range(40)} | set(sorted(chars)[:20])
        side = {k: words.side_writers(data, held, ws, k) for k in ("held", "val", "fit", "train")}
        self.assertFalse(side["held"] & side["train"])
        self.assertEqual(side["held"] | side["train"], ws)
        self.assertEqual(side["fit"] | side["val"], side["train"])
        self.assertFalse(side["fit"] & side["val"])
        # No writer who trained the character models is held out.
        self.assertFalse(side["held"] & (chars - held))
        self.assertTrue(side["held"] - chars)


if __name__ == "__main__":
    unittest.main()
