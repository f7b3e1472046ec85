"""Training and held-out evaluation sets: which fonts and writer styles
each uses. A design family (fonts drawn from one source) stays on one side,
and the held-out writers draw their styles from other ranges and seeds, so
an evaluation writer never took part in training."""

from .fonts import FontSpec

_PD_GPL = "public domain glyphs (Hershey), LibreCAD format GPL-2+"
FONTS = [
    # Hershey Roman Simplex, in three conversions
    FontSpec("romans", "romans.lff", "lff", "unicode", "hershey-simplex", _PD_GPL),
    FontSpec("simplex", "simplex.lff", "lff", "unicode", "hershey-simplex", _PD_GPL),
    FontSpec("futural", "futural.jhf", "jhf", "ascii", "hershey-simplex", "Hershey font licence"),
    FontSpec("rowmans", "rowmans.jhf", "jhf", "ascii", "hershey-simplex", "Hershey font licence"),
    FontSpec("scripts", "scripts.jhf", "jhf", "ascii", "hershey-script", "Hershey font licence"),
    # Hershey Greek Simplex
    FontSpec("greek", "greek.jhf", "jhf", "greek", "hershey-greek", "Hershey font licence", ("greek",)),
    FontSpec("greeks", "greeks.lff", "lff", "greek", "hershey-greek", _PD_GPL, ("greek",)),
    # Hershey Greek Plain: a coarser drawing of its own
    FontSpec("greekp", "greekp.lff", "lff", "greek", "hershey-greek-plain", _PD_GPL, ("greek",)),
    # ISO 3098 drawings by Rallaz, with Cyrillic
    FontSpec("iso", "iso.lff", "lff", "unicode", "rallaz-iso", "GPL-2+"),
    FontSpec("standard", "standard.lff", "lff", "unicode", "rallaz-iso", "GPL-2+"),
    FontSpec("cyrillic_ii", "cyrillic_ii.lff", "lff", "unicode", "rallaz-iso",
             "GPL-2+ (Cyrillic part: unknown, marked so in the font)", ("latin", "cyrillic")),
    FontSpec("unicode", "unicode.lff", "lff", "unicode", "librecad-unicode",
             "GPL-2+ (parts unknown, marked so in the font)", ("latin", "cyrillic")),
    # held out
    FontSpec("iso3098", "iso3098.lff", "lff", "unicode", "azo-iso3098", "GPL-2+", ("latin", "greek")),
    FontSpec("iso3098_i", "iso3098_i.lff", "lff", "unicode", "azo-iso3098", "GPL-2+", ("latin", "greek")),
    FontSpec("opengost_a", "lc_opengost-ar.lff", "lff", "unicode", "opengost", "SIL OFL 1.1",
             ("latin", "greek", "cyrillic")),
    FontSpec("opengost_b", "lc_opengost-br.lff", "lff", "unicode", "opengost", "SIL OFL 1.1",
             ("latin", "greek", "cyrillic")),
    FontSpec("romansi", "romansi.lff", "lff", "unicode", "vagula-italic",
             "unknown (marked so in the font)"),
]

# Per script, the design families that train its models and those held out
# to evaluate them. A family is wholly on one side for a script; the Greek and
# Cyrillic faces are few, so a family may train one script and be held out
# for another (its glyphs of the held-out script are never trained on). Latin
# faces give a Greek or Cyrillic model the letters that look Latin.
SPLITS = {
    "latin": ({"hershey-simplex", "hershey-script", "rallaz-iso", "librecad-unicode", "opengost"},
              {"azo-iso3098", "vagula-italic"}),
    "greek": ({"hershey-greek", "hershey-greek-plain", "opengost", "hershey-simplex", "rallaz-iso"},
              {"azo-iso3098"}),
    "cyrillic": ({"rallaz-iso", "opengost", "hershey-simplex", "hershey-script"},
                 {"librecad-unicode"}),
}

MODEL_SCRIPT = {"alnum": "latin", "latinexa": "latin", "greek": "greek", "cyrillic": "cyrillic",
                "gesture": None}


def fonts_for(which, script="latin"):
    """The fonts of a set (train or eval) for a script's models."""
    train, held = SPLITS[script]
    fams = train if which == "train" else held
    return [f for f in FONTS if f.family in fams]


TRAIN_STYLE = {
    "slant": (-10.0, 16.0), "aspect": (0.82, 1.18), "rotation": (-3.0, 3.0),
    "cap_px": (70.0, 170.0), "jitter": (0.3, 1.0), "wobble": (0.0, 0.012),
    "uneven": (0.1, 0.35), "spacing": (0.03, 0.07), "hook": (0.0, 0.35),
    "tail": (0.0, 0.35), "offset": (0.0, 0.03), "sample_spread": (0.5, 1.0),
}

EVAL_STYLE = {
    "slant": (-14.0, 20.0), "aspect": (0.78, 1.22), "rotation": (-4.5, 4.5),
    "cap_px": (55.0, 190.0), "jitter": (0.2, 1.3), "wobble": (0.0, 0.015),
    "uneven": (0.05, 0.45), "spacing": (0.025, 0.08), "hook": (0.0, 0.45),
    "tail": (0.0, 0.45), "offset": (0.0, 0.04), "sample_spread": (0.6, 1.2),
}

STYLES = {"train": TRAIN_STYLE, "eval": EVAL_STYLE}
WRITERS = {"train": 9, "eval": 3}     # writers per font
