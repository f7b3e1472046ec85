import os
import unicodedata
import unittest

from modelgen import codesets, fonts, generate, sets, strokeorder

HAVE_FONTS = os.path.isdir(fonts.LIBRECAD_DIR) and os.path.isdir(fonts.HERSHEY_DIR)


class DefaultWriting(unittest.TestCase):
    def test_directions(self):
        # a vertical line drawn upward in the font is written downward,
        # a horizontal line drawn leftward is written rightward
        s = strokeorder.default_strokes([[(0.0, 10.0), (0.0, 0.0)], [(8.0, 5.0), (0.0, 5.0)]])
        self.assertEqual(s[0][0], (0.0, 0.0))
        self.assertEqual(s[1][0], (0.0, 5.0))

    def test_loop_starts_at_top_and_runs_anticlockwise(self):
        ring = [(10.0, 5.0), (5.0, 10.0), (0.0, 5.0), (5.0, 0.0), (10.0, 5.0)]   # clockwise on screen
        s = strokeorder.default_strokes([ring])[0]
        self.assertEqual(s[0], (5.0, 0.0))
        self.assertEqual(s[1], (0.0, 5.0))            # goes left first
        cw = strokeorder.default_strokes([ring], clockwise=True)[0]
        self.assertEqual(cw[1], (10.0, 5.0))

    def test_merging_at_joints_only(self):
        # two polylines meeting end to end are one stroke; at a point where
        # three ends meet nothing is merged
        self.assertEqual(len(strokeorder.default_strokes([[(0.0, 0.0), (0.0, 9.0)], [(0.0, 9.0), (6.0, 9.0)]])), 1)
        three = [[(5.0, 0.0), (5.0, 5.0)], [(5.0, 5.0), (0.0, 10.0)], [(5.0, 5.0), (10.0, 10.0)]]
        self.assertEqual(len(strokeorder.default_strokes(three)), 3)
        corner = [[(5.0, 0.0), (5.0, 5.0)], [(5.0, 5.0), (10.0, 5.0)]]
        self.assertEqual(len(strokeorder.default_strokes(corner, split=True)), 2)
        curve = [[(0.0, 0.0), (4.0, 1.0)], [(4.0, 1.0), (8.0, 3.0)]]       # a curve cut in two
        self.assertEqual(len(strokeorder.default_strokes(curve, split=True)), 1)
        twice = [[(0.0, 0.0), (0.0, 9.0)], [(0.0, 9.0), (0.0, 0.0)], [(0.0, 9.0), (6.0, 9.0)]]
        self.assertEqual(len(strokeorder.default_strokes(twice)), 1)      # a line drawn twice

    def test_marks_come_last(self):
        dot = [(5.0, -4.0), (5.2, -4.0)]
        stem = [(5.0, 0.0), (5.0, 10.0)]
        s = strokeorder.default_strokes([dot, stem])
        self.assertEqual(s[0][0], (5.0, 0.0))

    def test_variants_leave_the_accent_alone(self):
        body = [[(0.0, 2.0), (0.0, 10.0)], [(0.0, 2.0), (6.0, 2.0)], [(0.0, 6.0), (5.0, 6.0)]]
        acute = [(4.0, -2.0), (2.5, 0.5)]
        for variant in ("all", "j1", "split j1"):
            with self.subTest(variant=variant):
                s = strokeorder.apply_variant(body + [acute], variant)
                self.assertEqual(s[-1], acute)
                self.assertTrue(all(acute[0] not in st for st in s[:-1]))

    def test_variant_tokens(self):
        g = [[(0.0, 0.0), (0.0, 10.0)], [(5.0, 0.0), (5.0, 10.0)], [(10.0, 0.0), (10.0, 10.0)]]
        self.assertEqual(len(strokeorder.apply_variant(g, "")), 3)
        self.assertEqual(len(strokeorder.apply_variant(g, "j1")), 2)
        self.assertEqual(len(strokeorder.apply_variant(g, "all")), 1)
        self.assertEqual(strokeorder.apply_variant(g, "r2")[1][0], (5.0, 10.0))
        self.assertEqual(strokeorder.apply_variant(g, "m3>1")[0][0], (10.0, 0.0))
        self.assertEqual(len(strokeorder.apply_variant(g, "b0.5")), 4)
        self.assertEqual(len(strokeorder.apply_variant(g, "d2")), 2)
        for bad in ("j3", "r9", "q", "mx>1"):
            with self.subTest(variant=bad):
                with self.assertRaises(strokeorder.VariantError):
                    strokeorder.apply_variant(g, bad)

    def test_composed_letters(self):
        font = {ord("e"): [[(0.0, 5.0), (4.0, 5.0), (2.0, 2.0), (0.0, 5.0), (2.0, 8.0), (4.0, 7.0)]],
                ord("i"): [[(1.0, 2.0), (1.0, 8.0)], [(1.0, 0.0), (1.1, 0.0)]]}
        e_acute = strokeorder.compose(font, 0xE9)
        self.assertEqual(len(e_acute), 2)
        self.assertLess(max(y for _, y in e_acute[1]), 2.0)         # the accent sits above
        i_grave = strokeorder.compose(font, 0xEC)
        self.assertEqual(len(i_grave), 2)                            # the dot gave way to the accent
        self.assertIsNone(strokeorder.compose(font, 0xF1))           # no n in the font
        self.assertEqual(len(strokeorder.compose(font, 0x0131)), 1)  # dotless i

    def test_variant_table_is_well_formed(self):
        for ch, variants in strokeorder.VARIANTS.items():
            with self.subTest(ch=ch):
                self.assertEqual(len(ch), 1)
                self.assertEqual(variants[0], "")
                self.assertEqual(len(set(variants)), len(variants))


@unittest.skipUnless(HAVE_FONTS, "font packages not installed")
class Completeness(unittest.TestCase):
    def test_every_code_is_written_by_training_and_held_out_fonts(self):
        """Every code of the four letter models can be written (1 to 6
        strokes) from the training fonts, and every letter and digit from
        the held-out fonts (they lack some symbols)."""
        for which in ("train", "eval"):
            for model, spec in codesets.MODELS.items():
                if model == "gesture":
                    continue
                loaded = [fonts.load_font(f) for f in sets.fonts_for(which, sets.MODEL_SCRIPT[model])]
                missing = []
                for c in spec.codes:
                    ch = codesets.written_char(model, c)
                    if which == "eval" and unicodedata.category(chr(ch)) not in ("Lu", "Ll", "Nd"):
                        continue
                    if not any(self._writable(font, ch) for font in loaded):
                        missing.append(hex(c))
                with self.subTest(set=which, model=model):
                    self.assertEqual(missing, [])

    @staticmethod
    def _writable(font, ch):
        g = strokeorder.compose(font, ch)
        if not g:
            return False
        for v in strokeorder.variants_for(ch):
            try:
                if 1 <= len(generate._fit(strokeorder.apply_variant(g, v))) <= 6:
                    return True
            except strokeorder.VariantError:
                pass
        return False

    def test_people_differ_on_these(self):
        for ch in "47EA\u0434":
            with self.subTest(ch=ch):
                self.assertGreaterEqual(len(strokeorder.variants_for(ord(ch))), 3)


if __name__ == "__main__":
    unittest.main()
