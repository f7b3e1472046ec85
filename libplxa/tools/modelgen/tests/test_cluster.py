import os
import random
import subprocess
import sys
import tempfile
import unittest

from modelgen import __main__ as cli
from modelgen import cluster, codesets, fonts, generate, inkfmt, modelfile
from tests import standin

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HAVE_FONTS = os.path.isdir(fonts.LIBRECAD_DIR) and os.path.isdir(fonts.HERSHEY_DIR)


def _feat(i, pts, pre=0x1818):
    return inkfmt.Feature(f"s{i}", [(pre, pts)])


def _blob(rng, cx, cy, spread=2):
    return [(min(100, max(0, cx + k + rng.randint(-spread, spread))),
             min(100, max(0, cy + rng.randint(-spread, spread)))) for k in range(12)]


class Allocation(unittest.TestCase):
    def test_records_go_to_the_codes_that_need_them(self):
        rng = random.Random(5)
        # code 1: one tight shape; code 2: two far-apart shapes; code 3: one shape
        feats = {1: [_feat(i, _blob(rng, 10, 10)) for i in range(30)],
                 2: [_feat(i, _blob(rng, 10, 10 if i % 2 else 80)) for i in range(30)],
                 3: [_feat(i, _blob(rng, 50, 50), pre=0x1828 if i % 3 else 0x1818) for i in range(30)]}
        recs = cluster.make_records(feats, 1, 4, lambda c, n: 0x10 + c, seed=2)
        self.assertEqual(len(recs), 4)
        per = {c: sum(1 for r in recs if r.code == c) for c in (1, 2, 3)}
        self.assertEqual(per, {1: 1, 2: 2, 3: 1})
        two = sorted(r.strokes[0][1][0][1] for r in recs if r.code == 2)
        self.assertLess(two[0], 20)
        self.assertGreater(two[1], 70)
        r3 = [r for r in recs if r.code == 3][0]
        for pre in (0x1828, 0x1818):                              # every member's pre-class is accepted
            self.assertEqual(r3.strokes[0][0] & pre, pre)
        self.assertEqual(r3.attribute, 0x13)
        self.assertEqual(recs, cluster.make_records(feats, 1, 4, lambda c, n: 0x10 + c, seed=2))

    def test_budget_smaller_or_larger_than_the_codes(self):
        rng = random.Random(1)
        feats = {c: [_feat(i, _blob(rng, 30, 30)) for i in range(3 + c)] for c in range(5)}
        few = cluster.make_records(feats, 1, 3, lambda c, n: 0)
        self.assertEqual(sorted(r.code for r in few), [2, 3, 4])            # the best supported codes
        many = cluster.make_records(feats, 1, 40, lambda c, n: 0)
        self.assertEqual(len(many), 40)
        self.assertEqual({r.code for r in many}, set(range(5)))
        empty = cluster.make_records({}, 2, 3, lambda c, n: 0, filler_code=7)
        self.assertEqual([(r.code, r.strokes[0][0]) for r in empty], [(7, 0)] * 3)
        with self.assertRaises(ValueError):
            cluster.make_records({}, 2, 3, lambda c, n: 0)


    def test_confusion_boost_gives_records_to_codes_that_overlap(self):
        rng = random.Random(3)
        # codes 1 and 2 overlap in one spread shape; code 3 has three shapes
        # far apart and more samples: the summed error favours code 3
        feats = {1: [_feat(i, _blob(rng, 30, 30, 8)) for i in range(20)],
                 2: [_feat(i, _blob(rng, 30, 30, 8)) for i in range(20)],
                 3: [_feat(i, _blob(rng, 10, (10, 45, 80)[i % 3])) for i in range(60)]}

        def per(**settings):
            old = {k: getattr(cluster, k) for k in settings}
            try:
                for k, v in settings.items():
                    setattr(cluster, k, v)
                recs = cluster.make_records(feats, 1, 5, lambda c, n: 0, seed=2)
            finally:
                for k, v in old.items():
                    setattr(cluster, k, v)
            return {c: sum(1 for r in recs if r.code == c) for c in (1, 2, 3)}
        plain = per()
        self.assertEqual(plain, {1: 1, 2: 1, 3: 3})
        confused = per(CONFUSION_BOOST=1000.0)
        self.assertGreater(confused[1] + confused[2], plain[1] + plain[2])
        self.assertEqual(sum(confused.values()), 5)


class Refinement(unittest.TestCase):
    def test_lvq_moves_records_apart_where_codes_overlap(self):
        rng = random.Random(3)
        # Two codes whose samples overlap in the middle; the means sit close.
        feats = {1: [_feat(i, _blob(rng, 30 + rng.randint(0, 30), 40, 3)) for i in range(60)],
                 2: [_feat(i, _blob(rng, 50 + rng.randint(0, 30), 40, 3)) for i in range(60)]}
        recs = cluster.make_records(feats, 1, 2, lambda c, n: 0)

        def errors(rs):
            wrong = 0
            for c, fs in feats.items():
                for f in fs:
                    v = cluster._vec(f)
                    near = min(rs, key=lambda r: cluster._d2(v, [q for p in r.strokes[0][1] for q in p]))
                    wrong += near.code != c
            return wrong
        tuned = cluster.lvq_refine(recs, feats, lambda c: c, seed=1, epochs=3, alpha=0.05)
        self.assertLessEqual(errors(tuned), errors(recs))
        self.assertEqual([(r.code, r.strokes[0][0]) for r in tuned], [(r.code, r.strokes[0][0]) for r in recs])
        self.assertTrue(all(0 <= v <= 100 for r in tuned for p in r.strokes[0][1] for v in p))
        self.assertEqual(tuned, cluster.lvq_refine(recs, feats, lambda c: c, seed=1, epochs=3, alpha=0.05))

    def test_gated_lvq_moves_only_the_records_an_ink_can_reach(self):
        rng = random.Random(5)
        feats = {1: [_feat(i, _blob(rng, 40, 40, 3)) for i in range(40)]}

        def rec(code, x, pre):
            return cluster.Record(code, 0, [(pre, [(x + k, 40) for k in range(12)])], 5)
        # Code 2's record lies on code 1's ink but accepts none of its
        # pre-class words, so the matcher never weighs it against code 1.
        recs = [rec(1, 44, 0x1818), rec(2, 40, 0)]
        gated = cluster.lvq_refine(recs, feats, lambda c: c, seed=1, epochs=3, gate=True)
        self.assertEqual(gated[1], recs[1])
        self.assertLess(abs(gated[0].strokes[0][1][0][0] - 40), abs(44 - 40))
        plain = cluster.lvq_refine(recs, feats, lambda c: c, seed=1, epochs=3, gate=False)
        self.assertNotEqual(plain[1], recs[1])

    def test_catch_alls_accept_any_ink_of_their_class(self):
        rng = random.Random(4)
        feats = {c: [_feat(i, _blob(rng, 10 * c, 20), pre=0x1818) for i in range(5 + c)] for c in (1, 2, 7)}
        recs = cluster.make_records(feats, 1, 6, lambda c, n: 0)
        out = cluster.open_catch_alls(recs, (lambda c: c < 5, lambda c: c == 9), feats)
        opened = [r for r in out if r.strokes[0][0] == cluster.ACCEPT_ALL]
        self.assertEqual(len(opened), 1)                       # no code of the second class
        self.assertIn(opened[0].code, (1, 2))
        mean_x = sum(10 * c * len(feats[c]) for c in (1, 2)) / (len(feats[1]) + len(feats[2]))
        self.assertLess(abs(opened[0].strokes[0][1][0][0] - mean_x), 4)
        self.assertEqual(len(out), len(recs))


class Reassignment(unittest.TestCase):
    def test_a_font_record_that_real_ink_reaches_first_goes_to_that_ink(self):
        rng = random.Random(6)
        # Real codes 1 and 2; font-made code 9 sits on part of code 1's ink,
        # font-made code 8 on nothing real, font-made code 7 as 9 but kept.
        feats = {1: [_feat(i, _blob(rng, 20 if i % 3 else 60, 20)) for i in range(30)],
                 2: [_feat(i, _blob(rng, 20, 80)) for i in range(20)],
                 7: [_feat(i, _blob(rng, 61, 20)) for i in range(5)],
                 8: [_feat(i, _blob(rng, 80, 80)) for i in range(5)],
                 9: [_feat(i, _blob(rng, 60, 20)) for i in range(5)]}

        def rec(code, x, y, pre=0x1818):
            return cluster.Record(code, 0, [(pre, [(x + k, y) for k in range(12)])], 5)
        recs = [rec(1, 20, 20), rec(2, 20, 80), rec(8, 80, 80), rec(9, 60, 20), rec(7, 62, 20, pre=0),
                rec(9, 95, 50)]
        out = cluster.reassign_stolen(recs, feats, lambda c: c in (8, 9), lambda c: c < 5, lambda c: c,
                                      lambda c, n: 0x40 + c, least=5)
        self.assertEqual([r.code for r in out], [1, 2, 8, 1, 7, 9])
        moved = out[3]
        self.assertEqual((moved.attribute, moved.members), (0x41, 10))
        self.assertLess(abs(moved.strokes[0][1][0][0] - 60), 3)           # the mean of the ink it took
        self.assertEqual(moved.strokes[0][0] & 0x1818, 0x1818)
        self.assertEqual(out[:3] + out[4:], recs[:3] + recs[4:])
        # A code's only record of the stroke count is never taken.
        alone = recs[:5]
        self.assertEqual(cluster.reassign_stolen(alone, feats, lambda c: c in (8, 9), lambda c: c < 5,
                                                 lambda c: c, lambda c, n: 0, least=5), alone)
        # Fewer stolen samples than the least asked for: nothing moves.
        self.assertEqual(cluster.reassign_stolen(recs, feats, lambda c: c in (8, 9), lambda c: c < 5,
                                                 lambda c: c, lambda c, n: 0, least=11), recs)
        # A font code that may not be given up keeps its record.
        self.assertEqual(cluster.reassign_stolen(recs, feats, lambda c: c == 8, lambda c: c < 5,
                                                 lambda c: c, lambda c, n: 0, least=5), recs)


class Acceptance(unittest.TestCase):
    def test_own_class_and_the_class_across_a_near_boundary(self):
        # top-left to bottom-right, far from every boundary, no turn at the bottom
        diag = [(5 + 8 * k, 5 + 8 * k) for k in range(12)]
        self.assertEqual(cluster.accepted(0x1818, diag), 0x1818)
        # the same chord ending near x = 50: the end quadrant to its left is accepted too
        short = [(5 + 4 * k, 5 + 8 * k) for k in range(12)]
        self.assertEqual(cluster.accepted(0x1818, short) & 0x00F0, 0x0050)
        # a chord at 268 degrees (just below 270): both direction classes
        down = [(50 + (k if k < 6 else 6), 5 + 8 * k) for k in range(12)]
        self.assertEqual(cluster.accepted(0x2000, down) & 0xF000, 0x3000)
        # a shallow wiggle at the bottom counts as one or two downward turns
        wig = [(8 * k, y) for k, y in enumerate((10, 30, 50, 70, 90, 92, 91, 93, 60, 40, 20, 10))]
        self.assertEqual(cluster.accepted(0, wig) & 0x000F, 0x000C)


class Layout(unittest.TestCase):
    def _blocks(self, spec):
        blocks = []
        for n in range(1, 7):
            blocks.append([cluster.Record(spec.codes[i % len(spec.codes)], (i * 7) & 0x7F,
                                          [(0x8888, [(i % 101, (i * 3) % 101)] * 12)] * n)
                           for i in range(spec.counts[n - 1])])
        return blocks

    def test_encode_decode_every_model(self):
        for name, spec in codesets.MODELS.items():
            with self.subTest(model=name):
                blocks = self._blocks(spec)
                data, counts, base = modelfile.encode(spec, blocks)
                self.assertEqual(len(data), spec.size)
                self.assertEqual(tuple(counts), spec.counts)
                recs = modelfile.decode(spec, data, counts, base)
                self.assertEqual([r[1] for r in recs], list(range(len(recs))))      # running serials
                flat = [r for b in blocks for r in b]
                self.assertEqual([(r[2], r[3]) for r in recs], [(r.code, r.attribute) for r in flat])
                self.assertTrue(all(ln == 24 for r in recs for ln, _, _ in r[4]))
                src = modelfile.cxx_source(spec, data, counts, base)
                self.assertIn(f"{spec.symbol}[{spec.size}]", src)

    def test_layout_errors(self):
        spec = codesets.MODELS["alnum"]
        blocks = self._blocks(spec)
        short = [b[:] for b in blocks]
        short[0].pop()
        with self.assertRaises(modelfile.LayoutError):
            modelfile.encode(spec, short)
        wide_code = [b[:] for b in blocks]
        wide_code[0][0] = cluster.Record(0x100, 0, [(0, [(0, 0)] * 12)])
        with self.assertRaises(modelfile.LayoutError):
            modelfile.encode(spec, wide_code)


@unittest.skipUnless(HAVE_FONTS, "font packages not installed")
class Pipeline(unittest.TestCase):
    def test_gesture_model_through_a_feature_tool(self):
        """The whole road through the command line, with the stand-in
        feature tool run as a separate program: samples, features, records,
        model source; regenerating gives the same bytes, and --check tells
        a changed source."""
        tool = [sys.executable, os.path.join(HERE, "tests", "standin_tool.py")]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "gesture_model.cc")
            base = [sys.executable, "-B", "-m", "modelgen", "build", "--model", "gesture", "--reps", "1",
                    "--features-cmd", *tool]
            subprocess.run(base + ["--out", out], cwd=HERE, check=True, capture_output=True)
            with open(out, encoding="utf-8") as f:
                text = f.read()
            self.assertIn("_ucGestureModel[2020]", text)
            same = subprocess.run(base + ["--check", out], cwd=HERE, capture_output=True, text=True)
            self.assertEqual(same.returncode, 0, same.stderr)
            with open(out, "w", encoding="utf-8") as f:
                f.write(text.replace("63,0,0,0", "63,0,0,1", 1))
            changed = subprocess.run(base + ["--check", out], cwd=HERE, capture_output=True, text=True)
            self.assertNotEqual(changed.returncode, 0)
            self.assertIn("differs", changed.stderr)

    def test_records_cover_every_gesture(self):
        samples = list(generate.samples("train", "gesture", reps=1, writers=3))
        feats = [standin.features(s) for s in samples]
        blocks = cli.build_records("gesture", samples, feats)
        spec = codesets.MODELS["gesture"]
        self.assertEqual({r.code for r in blocks[0]}, set(spec.codes))
        data, counts, base = modelfile.encode(spec, blocks)
        self.assertEqual(len(data), spec.size)

    def test_every_training_sample_is_near_a_record_of_its_code(self):
        samples = list(generate.samples("train", "alnum", reps=1, writers=1,
                                        codes=[ord(c) for c in "0123456789"]))
        feats = [standin.features(s) for s in samples]
        spec = codesets.MODELS["alnum"]
        by_code = {}
        for s, f in zip(samples, feats):
            if len(f.strokes) == 1:
                by_code.setdefault(s.code, []).append(f)
        recs = cluster.make_records(by_code, 1, 30, lambda c, n: 0)
        right = 0
        for c, fs in by_code.items():
            for f in fs:
                best = min(recs, key=lambda r: _dist(f, r))
                right += best.code == c
        total = sum(len(v) for v in by_code.values())
        self.assertGreater(right / total, 0.9)
        self.assertEqual(spec.counts[0], 647)


def _dist(f, r):
    return sum(((a - c) ** 2 + (b - d) ** 2) for (_, p), (_, q) in zip(f.strokes, r.strokes)
               for (a, b), (c, d) in zip(p, q))


if __name__ == "__main__":
    unittest.main()
