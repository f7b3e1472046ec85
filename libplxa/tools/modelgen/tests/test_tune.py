import unittest

from modelgen import attributes, cluster, tune

TABLE = """set              samples  top-1%  top-5%   none median-ms    p90-ms
digits              3203   95.19   99.97      0    0.0253    0.0296
capitals            3359   90.41   99.37      2    0.0435    0.0533
digits, worst confusions (written -> first answer, count): 1 U+0031 -> 6 U+0036 15
miss digits u1a.1 n=1 1 U+0031: 6 U+0036
"""


class Tune(unittest.TestCase):
    def test_bench_table_and_its_summary(self):
        got = tune.parse_bench(TABLE)
        self.assertEqual(got, {"digits": (3203, 95.19, 99.97, 0), "capitals": (3359, 90.41, 99.37, 2)})
        other = dict(got, digits=(3203, 94.19, 99.0, 0))
        mean, lo, hi = tune.summarise([got, other])["digits"]
        self.assertAlmostEqual(mean, 94.69)
        self.assertEqual((lo, hi), (94.19, 95.19))
        self.assertNotIn("symbols", tune.summarise([got, other]))

    def test_settings_reach_constants_and_table_entries(self):
        old_boost, old_one = cluster.CONFUSION_BOOST, dict(attributes._ALNUM["1"])
        try:
            tune.apply_setting("cluster.CONFUSION_BOOST=2.5")
            tune.apply_setting('attributes._ALNUM["1"]={1: 0x3B}')
            self.assertEqual(cluster.CONFUSION_BOOST, 2.5)
            self.assertEqual(attributes.attribute("alnum", 0x31, 1) & 0x7F, 0x3B)
            for bad in ("cluster.NO_SUCH=1", "CONFUSION_BOOST=1", "cluster.CONFUSION_BOOST"):
                with self.assertRaises(SystemExit):
                    tune.apply_setting(bad)
        finally:
            cluster.CONFUSION_BOOST = old_boost
            attributes._ALNUM["1"] = old_one


if __name__ == "__main__":
    unittest.main()
