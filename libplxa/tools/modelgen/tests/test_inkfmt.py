import io
import unittest

from modelgen import inkfmt


class Formats(unittest.TestCase):
    def test_round_trips(self):
        s = [inkfmt.Sample("a.1", "alnum", 65, [[(1, 2), (3, 4)], [(5, 6)]])]
        out = io.StringIO()
        inkfmt.write_samples(out, s)
        self.assertEqual(out.getvalue(), "ink a.1 alnum 65 2\n1 2 3 4\n5 6\n")
        self.assertEqual(list(inkfmt.read_samples(("# c\n\n" + out.getvalue()).splitlines())), s)
        f = [inkfmt.Feature("a.1", [(0x1818, [(i, 100 - i) for i in range(12)])]), inkfmt.Feature("b", None)]
        out = io.StringIO()
        inkfmt.write_features(out, f)
        self.assertEqual(list(inkfmt.read_features(out.getvalue().splitlines())), f)

    def test_bad_input(self):
        bad_inks = ["ink a alnum 65\n", "ink a alnum 65 2\n1 2\n", "ink a alnum x 1\n1 2\n",
                    "ink a alnum 65 1\n1 2 3\n", "ink a alnum 65 1\n\n", "ink a alnum 65 0\n"]
        for t in bad_inks:
            with self.subTest(ink=t):
                with self.assertRaises(inkfmt.FormatError):
                    list(inkfmt.read_samples(t.splitlines()))
        pts = " ".join(["1"] * 24)
        bad_feats = ["fet a 1 0x10 " + " ".join(["1"] * 23), "fet a 7 " + pts, "fet a 1 0x10 " + pts.replace("1", "256", 1),
                     "fet a 1 0x10000 " + pts, "feat a 1", "fet a 1 zz " + pts]
        for t in bad_feats:
            with self.subTest(feature=t):
                with self.assertRaises(inkfmt.FormatError):
                    list(inkfmt.read_features([t]))


if __name__ == "__main__":
    unittest.main()
