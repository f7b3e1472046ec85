import unittest

from modelgen import attributes as at
from modelgen import codesets


class AttributeBits(unittest.TestCase):
    def test_tables_name_only_model_codes(self):
        for model, table in (("latinexa", at._LATIN_EXA), ("greek", at._GREEK), ("cyrillic", at._CYRILLIC)):
            with self.subTest(model=model):
                self.assertTrue(set(table) <= set(codesets.MODELS[model].codes))
        alnum = set(codesets.MODELS["alnum"].codes)
        self.assertTrue({at._c(k) for k in at._ALNUM} <= alnum)
        for model, shared in at._SHARED.items():
            self.assertTrue(shared <= set(codesets.MODELS[model].codes))

    def test_dispatch_rows_are_all_there(self):
        """Every code that a dispatch table gives a model-selected test has a
        row: each digit, the letters with rows, the Cyrillic and Greek rows."""
        have = {at._c(k) for k in at._ALNUM}
        self.assertTrue(set(map(ord, "0123456789ABCDEFGHIKMNPRSTUWYabcdfghijklnoqrstuvwyz")) <= have)
        greek_rows = {0x0386, 0x0389, 0x0394, 0x0397, 0x0399, 0x039A, 0x039B, 0x039C, 0x039F, 0x03A0,
                      0x03A3, 0x03A5, 0x03A6, 0x03AC, 0x03AE, 0x03AF, 0x03B1, 0x03B4, 0x03B5, 0x03B6,
                      0x03B7, 0x03B8, 0x03B9, 0x03BA, 0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C3, 0x03C4,
                      0x03C5, 0x03CC, 0x03CD, 0x03CE}
        self.assertEqual(set(at._GREEK), greek_rows)
        self.assertTrue({0x0427, 0x0447, 0x0426, 0x0421, 0x0418, 0x0417, 0x0434, 0x04D8} <= set(at._CYRILLIC))
        self.assertTrue(all(at.attribute("alnum", ord(d), 1) for d in "01345789"))

    def test_words_fit_their_models(self):
        for model, spec in codesets.MODELS.items():
            for c in spec.codes:
                for n in range(1, 7):
                    a = at.attribute(model, c, n)
                    self.assertLessEqual(a, 0xFF)

    def test_selected_rows(self):
        cases = [
            ("alnum", "a", 1, 0x3F), ("alnum", "a", 2, 0), ("alnum", "1", 2, at.A5 | at.SHARED),
            ("alnum", "o", 1, at.A0 | at.A1 | at.SHARED), ("alnum", "0", 2, at.A0 | at.SHARED),
            ("alnum", 0xE4, 3, at.A0 | at.A1),          # ä: a body under two dots
            ("alnum", 0xE0, 2, at.A0 | at.A1),          # à: a body under one accent
            ("alnum", 0xE4, 2, 0),                      # ä in two strokes leaves no body
            ("alnum", "e", 1, 0), ("alnum", "-", 1, at.A0), ("alnum", "9", 2, at.A2),
            ("alnum", "W", 1, at.A0 | at.A1 | at.SHARED), ("alnum", "i", 2, at.A0),
            ("latinexa", 0x0105, 2, at.A1 | at.A2), ("latinexa", 0x0151, 2, at.A0 | at.A2 | at.A3),
            ("greek", 0x03CE, 2, at.A1), ("greek", 0x03BF, 3, at.A0 | at.A1 | at.A2 | at.SHARED),
            ("cyrillic", 0x0427, 1, 0x1F), ("cyrillic", 0x0402, 2, 0), ("cyrillic", 0x0402, 3, at.A1),
            ("gesture", 13, 1, at.A0), ("gesture", 8, 1, 0),
        ]
        for model, ch, n, want in cases:
            code = ord(ch) if isinstance(ch, str) else ch
            with self.subTest(model=model, code=hex(code), n=n):
                self.assertEqual(at.attribute(model, code, n), want)


if __name__ == "__main__":
    unittest.main()
