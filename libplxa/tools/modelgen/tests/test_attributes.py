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
            ("alnum", "e", 1, 0), ("alnum", "-", 1, at.A0),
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
