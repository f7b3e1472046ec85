import math
import os
import unittest

from modelgen import codesets, fonts, sets


def _has_fonts():
    return os.path.isdir(fonts.LIBRECAD_DIR) and os.path.isdir(fonts.HERSHEY_DIR)


class LffParsing(unittest.TestCase):
    def test_polylines_references_and_arcs(self):
        text = ("# Name: test\n"
                "[0041] A\n0,0;1,2;2,0\n0.5,1;1.5,1\n\n"
                "[00C1] \u00c1\nC0041\n1,3;1.5,3.5\n\n"
                "[006F] o\n0,0;2,0,A1\n")
        g = fonts.parse_lff(text)
        self.assertEqual(g[0x41][0], [(0.0, 0.0), (1.0, -2.0), (2.0, 0.0)])   # y turned down
        self.assertEqual(len(g[0xC1]), 3)                                     # A's two and the accent
        self.assertEqual(g[0xC1][:2], g[0x41])
        arc = g[0x6F][0]
        self.assertAlmostEqual(arc[-1][0], 2.0)
        # bulge 1 is a half circle of radius 1 around (1, 0), below the chord in font y
        for x, y in arc:
            self.assertAlmostEqual(math.hypot(x - 1, y), 1.0, places=6)
        self.assertTrue(any(y > 0.9 for _, y in arc))

    def test_comma_missing_before_bulge(self):
        g = fonts.parse_lff("[0030] 0\n0,0;2,0A1\n")
        self.assertGreater(len(g[0x30][0]), 3)

    def test_bad_lines(self):
        for text in ("0,0;1,1\n", "[0041] A\n0,0;x,1\n", "[0041] A\n0;1,1\n", "[0041] A\nCzz\n"):
            with self.subTest(text=text):
                with self.assertRaises(fonts.FontError):
                    fonts.parse_lff(text)
        g = fonts.parse_lff("[0041] A\n0,0;x,1\n[0042] B\n0,0;0,1\n", strict=False)
        self.assertNotIn(0x41, g)
        self.assertIn(0x42, g)


class JhfParsing(unittest.TestCase):
    def test_pen_up_and_coordinates(self):
        # glyph 0 (space): margins only; glyph 1: two strokes split by " R"
        text = "12345  1JZ\n12345  6MWRFRT RRYQZ\n"
        g = fonts.parse_jhf(text)
        self.assertEqual(g[0], [])
        self.assertEqual(g[1], [[(0.0, -12.0), (0.0, 2.0)], [(0.0, 7.0), (-1.0, 8.0)]])

    def test_wrapped_line_and_errors(self):
        g = fonts.parse_jhf("12345  4MWRFRT\nRU\n")
        self.assertEqual(g[0], [[(0.0, -12.0), (0.0, 2.0), (0.0, 3.0)]])
        for text in ("12345 xxMW\n", "12345  9MWRFRT\n", "12"):
            with self.subTest(text=text):
                with self.assertRaises(fonts.FontError):
                    fonts.parse_jhf(text)

    def test_mapping_keeps_only_mapped_slots(self):
        glyphs = [[[(0.0, 0.0), (1.0, 1.0)]] for _ in range(96)]
        m = fonts.map_hershey(glyphs, fonts.HERSHEY_GREEK)
        self.assertEqual(set(m), set(fonts.HERSHEY_GREEK.values()))
        self.assertEqual(set(fonts.map_hershey(glyphs, None)), set(range(32, 128)))


class MappingTables(unittest.TestCase):
    def test_tables_are_one_to_one_into_the_code_sets(self):
        for name, table, model in (("greek", fonts.HERSHEY_GREEK, "greek"),
                                   ("cyrillic", fonts.HERSHEY_CYRILLIC, "cyrillic")):
            with self.subTest(table=name):
                self.assertEqual(len(set(table.values())), len(table))
                self.assertTrue(set(table.values()) <= set(codesets.MODELS[model].codes))
                self.assertTrue(all(32 <= ord(k) < 128 for k in table))

    @unittest.skipUnless(_has_fonts(), "font packages not installed")
    def test_hershey_greek_matches_unicode_greek(self):
        """Each mapped Hershey glyph lies close (by chamfer distance of its
        outline points) to the same letter drawn by a Unicode-keyed font.
        A shifted or scrambled table would land near chance (a few percent)."""
        hershey = fonts.load_font(fonts.FontSpec("g", "greek.jhf", "jhf", "greek", "-", "-"))
        ref = fonts.load_font(fonts.FontSpec("r", "iso3098.lff", "lff", "unicode", "-", "-"))
        letters = sorted(c for c in fonts.HERSHEY_GREEK.values() if c in ref)
        self.assertGreater(len(letters), 40)
        outlines = {c: _outline(ref[c]) for c in letters}
        top1 = top3 = 0
        for c in letters:
            q = _outline(hershey[c])
            ranked = sorted(letters, key=lambda k: _chamfer(q, outlines[k]))
            top1 += ranked[0] == c
            top3 += c in ranked[:3]
        self.assertGreaterEqual(top1 / len(letters), 0.5)
        self.assertGreaterEqual(top3 / len(letters), 0.85)

    @unittest.skipUnless(_has_fonts(), "font packages not installed")
    def test_mapped_hershey_slots_hold_glyphs(self):
        for spec in sets.FONTS:
            if spec.slots in ("greek", "cyrillic"):
                with self.subTest(font=spec.name):
                    g = fonts.load_font(spec)
                    table = fonts.HERSHEY_MAPS[spec.slots]
                    self.assertEqual(set(g), set(table.values()))
                    # a few glyphs of one conversion are malformed and dropped
                    self.assertGreaterEqual(sum(1 for c in g if g[c]), 0.9 * len(table))


@unittest.skipUnless(_has_fonts(), "font packages not installed")
class InstalledFonts(unittest.TestCase):
    def test_every_listed_font_loads(self):
        for spec in sets.FONTS:
            with self.subTest(font=spec.name):
                g = fonts.load_font(spec)
                self.assertGreater(len(g), 40)
                self.assertTrue(spec.licence)


def _outline(glyph):
    """Points along a glyph's strokes, its box scaled to the unit square."""
    x0, y0, x1, y1 = fonts.glyph_box(glyph)
    s = max(x1 - x0, y1 - y0, 1e-6)
    out = []
    for st in glyph:
        for (a, b), (c, d) in zip(st, st[1:] or st):
            k = max(1, int(math.hypot(c - a, d - b) / s * 20))
            out += [((a + (c - a) * t / k - x0) / s, (b + (d - b) * t / k - y0) / s) for t in range(k + 1)]
    return out


def _chamfer(p, q):
    def one(a, b):
        return sum(min((u[0] - v[0]) ** 2 + (u[1] - v[1]) ** 2 for v in b) for u in a) / len(a)
    return one(p, q) + one(q, p)


if __name__ == "__main__":
    unittest.main()
