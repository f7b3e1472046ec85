import os
import tempfile
import unittest
from unittest import mock

from modelgen import unipen

LINE = "0x0034 apb/Bill apb/x.dat#0-1 h=100 | 10,0 10,50 0,50 | 20,10 20,100"


class Reading(unittest.TestCase):
    def test_a_line_and_its_pad_ink(self):
        s = unipen.parse_line(LINE, "u1a.7")
        self.assertEqual((s.label, s.writer, s.height), (0x34, "apb/Bill", 100))
        self.assertEqual(s.strokes, [[(10, 0), (10, 50), (0, 50)], [(20, 10), (20, 100)]])
        got = unipen.to_sample(s)
        self.assertEqual((got.id, got.model, got.code), ("u1a.7", "alnum", 0x34))
        # Full height (100 recorded units) becomes REF_HEIGHT pad units.
        k = unipen.REF_HEIGHT / 100
        self.assertEqual(got.strokes[1], [(round(20 * k), round(10 * k)), (round(20 * k), round(100 * k))])
        self.assertIsNone(unipen.parse_line("# comment", "x"))
        with self.assertRaises(unipen.DataError):
            unipen.parse_line("0x0034 apb/Bill src h=3 |", "x")

    def test_model_codes_and_thinning(self):
        v = unipen.parse_line("0x0056 a/b s h=10 | 0,0 5,10 10,0", "v")
        self.assertEqual(unipen.to_sample(v).code, ord("v"))           # no record of V of its own
        self.assertEqual(unipen.to_sample(v, model_codes=False).code, ord("V"))
        self.assertEqual(unipen.to_sample(unipen.parse_line("0x005F a/b s | 0,0 9,0", "u")).code, ord("-"))
        long = unipen.RealSample("l", 0x31, "a/b", 0, [[(0, y) for y in range(700)], [(5, 5), (6, 9)]])
        strokes = unipen.pad_strokes(long)
        self.assertLessEqual(sum(len(st) for st in strokes), unipen.MAX_POINTS)
        self.assertEqual(strokes[0][0], (0, 0))
        self.assertEqual(strokes[0][-1], (0, unipen.REF_HEIGHT))    # its own height taken as full
        self.assertEqual(len(strokes[1]), 2)
        self.assertEqual(len(unipen.MODEL_CODES), 92)

    def test_samples_in_another_unit_are_left_out_of_both_sides(self):
        ok = unipen.parse_line("0x002D a/w s h=100 | 0,0 800,0", "ok")          # 8 heights: a long dash
        big = unipen.parse_line("0x0034 a/w s h=100 | 0,0 0,5000 900,5000", "big")
        none = unipen.parse_line("0x0034 a/w s | 0,0 0,5000", "none")         # no reference to check by
        self.assertEqual([unipen.in_unit(s) for s in (ok, big, none)], [True, False, True])
        data = {k: [] for k in unipen.FILES}
        data["digits"] = [ok, big, none]
        for held in (set(), {"a/w"}):
            side = "eval" if held else "train"
            self.assertEqual([s.id for s in unipen.split(data, held, side)], ["ok", "none"])

    def test_rows_of_characters_are_left_out_of_training(self):
        # (id, ink, one character?): a row is three to five strokes, each a
        # shape of its own standing right of the one before, the whole 1.8
        # times as wide as high or more.
        o = " | {0},0 {1},0 {1},10 {0},10 {0},0"
        row = lambda n, step=12, w=10: "".join(o.format(k * step, k * step + w) for k in range(n))
        head = "0x006F a/w s h=10"
        cases = [
            ("ooo", head + row(3), False),
            ("ooooo", head + row(5), False),
            ("oo", head + row(2), True),                  # w as v v, a double quote
            ("oooooo", head + row(6), True),
            ("touching", head + row(3, step=10), True),
            ("narrow", head + row(3, step=6, w=4), True),  # 17 wide, 11 high
            ("stem and bowls", "0x0061 a/w s h=10 | 0,0 0,10" + o.format(2, 12) + o.format(14, 24), True),
            ("dot over i", "0x0069 a/w s h=10 | 0,4 0,10 | 2,0", True),
            ("one stroke", "0x006D a/w s h=10 | 0,10 0,0 10,10 20,0 30,10", True),
        ]
        lines = {sid: unipen.parse_line(line, sid) for sid, line, _ in cases}
        self.assertEqual({sid: unipen.one_character(lines[sid]) for sid, _, _ in cases},
                         {sid: want for sid, _, want in cases})
        data = {k: [] for k in unipen.FILES}
        data["small"] = list(lines.values())
        kept = [sid for sid, _, want in cases if want]
        self.assertEqual([s.id for s in unipen.split(data, set(), "train")], kept)
        # The held-out samples are scored as written.
        self.assertEqual([s.id for s in unipen.split(data, {"a/w"}, "eval")], list(lines))


class Split(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data, cls.held = unipen.read_all()

    def test_the_data_is_the_repository_copy(self):
        # Nothing outside the repository is read: the four files are the
        # compressed copies kept beside the generator, read whole.
        repo = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
        with mock.patch.dict(os.environ):
            os.environ.pop("PLXA_UNIPEN_DIR", None)
            d = unipen.data_dir()
            self.assertTrue(unipen.have_data())
        self.assertTrue(d.startswith(repo + os.sep), d)
        counts = {k: len(v) for k, v in self.data.items()}
        self.assertEqual(counts, {"digits": 13949, "capitals": 22316, "small": 46481, "symbols": 10766})
        with tempfile.TemporaryDirectory() as empty:
            self.assertRaisesRegex(FileNotFoundError, "real pen data not found", unipen.read_file, "digits", empty)

    def test_writers_are_held_out_whole_and_in_every_file(self):
        for kind, samples in self.data.items():
            with self.subTest(kind=kind):
                writers = {s.writer for s in samples}
                held = writers & self.held
                self.assertGreaterEqual(len(held), 0.2 * len(writers))
                train = {s.writer for s in unipen.split(self.data, self.held, "train")}
                evals = {s.writer for s in unipen.split(self.data, self.held, "eval")}
                self.assertFalse(train & evals)
        # Every site keeps training writers and gives held-out ones.
        sites = {}
        for s in (s for v in self.data.values() for s in v):
            sites.setdefault(s.writer.split("/")[0], set()).add(s.writer)
        for site, ws in sites.items():
            self.assertTrue(ws & self.held, site)
            if len(ws) > 1:
                self.assertTrue(ws - self.held, site)
        self.assertEqual(self.held, unipen.held_out_writers([s for v in self.data.values() for s in v]))

    def test_validation_writers_are_training_writers_apart(self):
        side = {w: {s.writer for s in unipen.split(self.data, self.held, w)}
                for w in ("train", "eval", "fit", "val")}
        self.assertFalse(side["fit"] & side["val"])
        self.assertEqual(side["fit"] | side["val"], side["train"])
        self.assertFalse(side["val"] & self.held)
        self.assertGreaterEqual(len(side["val"]), 0.2 * len(side["train"]))

    def test_every_sample_fits_the_feature_tool(self):
        for s in unipen.split(self.data, self.held, "eval")[::37]:
            ink = unipen.pad_strokes(s)
            self.assertTrue(1 <= len(ink) <= 6, s.id)
            self.assertLessEqual(sum(len(st) for st in ink), unipen.MAX_POINTS)
            self.assertTrue(all(st for st in ink))


if __name__ == "__main__":
    unittest.main()
