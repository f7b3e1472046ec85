"""The five models: their code sets, record counts per stroke count and
record widths. These are fixed by the model layout the library reads."""

from dataclasses import dataclass


@dataclass(frozen=True)
class ModelSpec:
    name: str            # short name used on the command line
    symbol: str          # byte array name in the generated source
    counts_symbol: str   # per-stroke-count record counts
    base_symbol: str     # per-stroke-count block offsets (16-bit words)
    size: int            # byte size of the whole array
    counts: tuple        # records for 1 to 6 strokes
    wide: bool           # 16-bit code and attribute (else one byte each)
    codes: tuple         # the code set, ascending


def _r(a, b):
    return list(range(a, b + 1))


def _alnum_codes():
    codes = _r(0x30, 0x39) + _r(0x61, 0x7A)
    codes += [c for c in _r(0x41, 0x5A) if c != 0x56]           # no V
    codes += _r(33, 47) + _r(58, 64) + [c for c in _r(91, 96) if c != 95] + _r(123, 126)
    codes += [10, 26]                                              # won sign, square root
    # 128..159 are symbols translated on output; four of the slots stand for
    # a space and have no written shape.
    codes += [c for c in _r(128, 159) if c not in (143, 144, 157, 158)]
    # Latin-1 signs and letters that people write by hand: the soft hyphen,
    # the spacing accents and the ordinal indicators are left out.
    codes += [c for c in _r(161, 255) if c not in (168, 170, 173, 175, 180, 184, 186)]
    return tuple(sorted(set(codes)))


# The Latin Extended-A letters the language tables list, by range.
_LATIN_EXA_RANGES = [
    (0x0100, 0x0101), (0x0102, 0x0103), (0x0104, 0x0105), (0x0106, 0x0107),
    (0x010C, 0x010D), (0x010E, 0x010F), (0x0110, 0x0111), (0x0112, 0x0113),
    (0x0116, 0x0117), (0x0118, 0x0119), (0x011A, 0x011B), (0x011C, 0x011D),
    (0x011E, 0x011F), (0x0121, 0x0121), (0x0122, 0x0123), (0x012A, 0x012B),
    (0x012E, 0x012F), (0x0130, 0x0131), (0x0136, 0x0137), (0x0139, 0x013A),
    (0x013B, 0x013C), (0x013D, 0x013E), (0x0141, 0x0142), (0x0143, 0x0144),
    (0x0145, 0x0146), (0x0147, 0x0148), (0x0150, 0x0151), (0x0154, 0x0155),
    (0x0156, 0x0157), (0x0158, 0x0159), (0x015A, 0x015B), (0x015E, 0x015F),
    (0x0160, 0x0161), (0x0162, 0x0163), (0x0164, 0x0165), (0x016A, 0x016B),
    (0x016E, 0x0171), (0x0172, 0x0173), (0x0178, 0x0178), (0x0179, 0x017A),
    (0x017B, 0x017C), (0x017D, 0x017E),
]


def _latin_exa_codes():
    codes = []
    for a, b in _LATIN_EXA_RANGES:
        codes += _r(a, b)
    codes += [0x01A0, 0x01A1, 0x01AF, 0x01B0]
    return tuple(sorted(codes))


def _greek_codes():
    return tuple([0x0386] + _r(0x0388, 0x038A) + [0x038C] + _r(0x038E, 0x03A1) + _r(0x03A3, 0x03CE))


def _cyrillic_codes():
    codes = [c for c in _r(0x0401, 0x045F) if c not in (0x040D, 0x0450, 0x045D)]
    codes += [0x0490, 0x0491, 0x0492, 0x0493, 0x0497, 0x049A, 0x049B, 0x04A2,
              0x04A3, 0x04AE, 0x04B0, 0x04B1, 0x04BA, 0x04BB, 0x04D8, 0x04E8]
    return tuple(sorted(codes))


GESTURE_CODES = tuple([1] + _r(3, 15) + [31, 32])

MODELS = {
    "alnum": ModelSpec("alnum", "_ucAlnumModel", "_unAlnumModels", "_unAlnumModelbase",
                       132896, (647, 730, 405, 199, 36, 26), False, _alnum_codes()),
    "latinexa": ModelSpec("latinexa", "_ucLatinExAModel", "_unLatinExAModels",
                          "_unLatinExAModelbase", 113360, (29, 854, 366, 186, 31, 0),
                          True, _latin_exa_codes()),
    "greek": ModelSpec("greek", "_ucGreekModel", "_unGreekModels", "_unGreekModelbase",
                       117052, (403, 473, 345, 275, 72, 0), True, _greek_codes()),
    "cyrillic": ModelSpec("cyrillic", "_ucCyrillicModel", "_unCyrillicModels",
                          "_unCyrillicModelbase", 122598, (661, 587, 443, 142, 45, 3),
                          True, _cyrillic_codes()),
    "gesture": ModelSpec("gesture", "_ucGestureModel", "_unGestureModels",
                         "_unGestureModelbase", 2020, (63, 0, 0, 0, 0, 0), False,
                         GESTURE_CODES),
}

# Symbols stored under internal codes 128..159: the written character each
# slot stands for (its output code).
LATIN1_SYMBOL = (
    0x20AC, 0x203B, 0x00B8, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x20B4, 0x2116, 0x0020,
    0x0020, 0x201B, 0x2032, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x0020, 0x0178,
)


def written_char(model, code):
    """The Unicode character whose shape a model code stands for."""
    if model == "alnum":
        if code == 10:
            return 0x20A9
        if code == 26:
            return 0x221A
        if 128 <= code <= 159:
            return LATIN1_SYMBOL[code - 128]
    return code


def record_bytes(spec, n):
    return (6 if spec.wide else 4) + 28 * n


def model_bytes(spec):
    return sum(2 + c * record_bytes(spec, n + 1) for n, c in enumerate(spec.counts)
               if spec.name != "gesture" or n < 2)
