import unittest

from modelgen import codesets


class ModelLayout(unittest.TestCase):
    def test_sizes_counts_and_code_sets(self):
        expect = {"alnum": 210, "latinexa": 88, "greek": 69, "cyrillic": 108, "gesture": 16}
        for name, spec in codesets.MODELS.items():
            with self.subTest(model=name):
                self.assertEqual(codesets.model_bytes(spec), spec.size)
                self.assertEqual(list(spec.codes), sorted(set(spec.codes)))
                self.assertEqual(len(spec.codes), expect[name])
                if not spec.wide:
                    self.assertLess(max(spec.codes), 256)

    def test_named_codes(self):
        alnum = set(codesets.MODELS["alnum"].codes)
        self.assertNotIn(ord("V"), alnum)
        self.assertNotIn(ord("_"), alnum)
        self.assertTrue({10, 26, 128, ord("v"), 0xE9, 0xFF} <= alnum)
        self.assertEqual(set(codesets.MODELS["gesture"].codes), {1, *range(3, 16), 31, 32})
        cyr = set(codesets.MODELS["cyrillic"].codes)
        self.assertFalse({0x040D, 0x0450, 0x045D} & cyr)
        self.assertIn(0x04E8, cyr)
        greek = set(codesets.MODELS["greek"].codes)
        self.assertFalse({0x0387, 0x038B, 0x038D, 0x03A2} & greek)

    def test_written_char(self):
        self.assertEqual(codesets.written_char("alnum", 128), 0x20AC)
        self.assertEqual(codesets.written_char("alnum", 10), 0x20A9)
        self.assertEqual(codesets.written_char("alnum", 26), 0x221A)
        self.assertEqual(codesets.written_char("greek", 0x03B1), 0x03B1)


if __name__ == "__main__":
    unittest.main()
