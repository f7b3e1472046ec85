import io
import os
import random
import unittest

from modelgen import codesets, fonts, generate, gestures, inkfmt, sets, writer

HAVE_FONTS = os.path.isdir(fonts.LIBRECAD_DIR) and os.path.isdir(fonts.HERSHEY_DIR)
SOME = [ord(c) for c in "4AEgq"] + [0xE9, 0xC5]


def _text(samples):
    out = io.StringIO()
    inkfmt.write_samples(out, samples)
    return out.getvalue()


@unittest.skipUnless(HAVE_FONTS, "font packages not installed")
class Samples(unittest.TestCase):
    def test_same_seed_same_inks(self):
        a = _text(generate.samples("train", "alnum", reps=2, codes=SOME, writers=2))
        b = _text(generate.samples("train", "alnum", reps=2, codes=SOME, writers=2))
        self.assertEqual(a, b)
        self.assertGreater(len(a), 1000)
        c = _text(generate.samples("eval", "alnum", reps=2, codes=SOME, writers=2))
        self.assertNotEqual(a, c)

    def test_inks_fit_the_library(self):
        for model, codes in (("alnum", SOME), ("cyrillic", [0x0434, 0x0416, 0x0419]),
                             ("greek", [0x03AC, 0x03A8]), ("gesture", None)):
            with self.subTest(model=model):
                got = list(generate.samples("train", model, reps=1, codes=codes, writers=2))
                self.assertTrue(got)
                for s in got:
                    self.assertTrue(1 <= len(s.strokes) <= 6, s.id)
                    self.assertLessEqual(sum(len(st) for st in s.strokes), writer.MAX_POINTS)
                    self.assertTrue(all(isinstance(v, int) and v >= 0 for st in s.strokes for p in st for v in p))

    def test_writing_variants_differ_in_strokes(self):
        counts = {len(s.strokes) for s in generate.samples("train", "alnum", reps=1, codes=[ord("E")], writers=1)}
        self.assertGreaterEqual(len(counts), 3)


class Split(unittest.TestCase):
    def test_held_out_fonts_share_no_family_with_training(self):
        for script, (train, held) in sets.SPLITS.items():
            with self.subTest(script=script):
                self.assertFalse(train & held)
                tf, hf = sets.fonts_for("train", script), sets.fonts_for("eval", script)
                self.assertTrue(tf and hf)
                self.assertFalse({f.name for f in tf} & {f.name for f in hf})
                if script != "latin":
                    # a held-out face of the script exists and carries it (or maps it)
                    self.assertTrue(any(script in f.scripts for f in hf))
                    self.assertTrue(any(script in f.scripts for f in tf))
        families = {f.family for f in sets.FONTS}
        for train, held in sets.SPLITS.values():
            self.assertTrue((train | held) <= families)
        names = [f.name for f in sets.FONTS]
        self.assertEqual(len(names), len(set(names)))
        self.assertEqual(set(sets.TRAIN_STYLE), set(sets.EVAL_STYLE))
        self.assertEqual(set(sets.TRAIN_STYLE), set(writer.Style.__dataclass_fields__))
        self.assertEqual(set(sets.MODEL_SCRIPT), set(codesets.MODELS))


class Rendering(unittest.TestCase):
    def test_variation_stays_close_to_the_shape(self):
        style = writer.draw_style(random.Random(3), sets.TRAIN_STYLE)
        line = [[(0.0, 0.0), (0.0, 10.0)]]
        ink = writer.render(line, style, random.Random(1), cap_units=10.0)
        self.assertEqual(len(ink), 1)
        xs = [p[0] for p in ink[0]]
        ys = [p[1] for p in ink[0]]
        h = max(ys) - min(ys)
        self.assertGreater(h, 0.6 * style.cap_px)
        self.assertLess(max(xs) - min(xs), 0.45 * h)        # slant and noise, still a stem
        self.assertLess(ink[0][0][1], ink[0][-1][1])           # written downward

    def test_dot_is_a_tap(self):
        style = writer.draw_style(random.Random(4), sets.TRAIN_STYLE)
        ink = writer.render([[(0.0, 0.0), (0.0, 10.0)], [(0.0, -3.0), (0.2, -3.0)]], style,
                            random.Random(2), cap_units=10.0)
        self.assertLessEqual(len(ink[1]), 3)

    def test_gesture_shapes_are_single_strokes_for_every_code(self):
        self.assertEqual(set(gestures.GESTURES), set(codesets.GESTURE_CODES))
        for code, (name, shapes) in gestures.GESTURES.items():
            self.assertTrue(name and shapes)
            for sh in shapes:
                self.assertGreaterEqual(len(sh), 2)


if __name__ == "__main__":
    unittest.main()
