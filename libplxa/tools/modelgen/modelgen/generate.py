"""Sample generation: fonts x writers x codes x writing variants."""

import random

from . import codesets, fonts, gestures, sets, strokeorder, unipen, writer
from .inkfmt import Sample

MAX_STROKES = 6


def _cap_units(font):
    for ch in (0x48, 0x0397, 0x041D, 0x45, 0x0395):
        g = font.get(ch)
        if g:
            b = fonts.glyph_box(g)
            if b and b[3] - b[1] > 0:
                return b[3] - b[1]
    hs = sorted(b[3] - b[1] for b in (fonts.glyph_box(g) for g in font.values() if g) if b)
    return hs[len(hs) * 3 // 4] if hs else 1.0


def _fit(strokes):
    """Joins the closest neighbouring strokes until at most six remain."""
    strokes = [s for s in strokes if s]
    while len(strokes) > MAX_STROKES:
        k = min(range(len(strokes) - 1),
                key=lambda i: (strokes[i][-1][0] - strokes[i + 1][0][0]) ** 2 +
                              (strokes[i][-1][1] - strokes[i + 1][0][1]) ** 2)
        strokes[k:k + 2] = [strokes[k] + strokes[k + 1]]
    return strokes


def font_samples(which, spec, model, reps, codes=None, writers=None):
    """Samples of one font for one letter model."""
    font = fonts.load_font(spec)
    cap = _cap_units(font)
    mspec = codesets.MODELS[model]
    nw = writers if writers is not None else sets.WRITERS[which]
    for k in range(nw):
        style = writer.draw_style(random.Random(f"{which}:{spec.name}:{k}"), sets.STYLES[which])
        for code in (codes if codes is not None else mspec.codes):
            ch = codesets.written_char(model, code)
            glyph = strokeorder.compose(font, ch)
            if not glyph:
                continue
            seen = []
            for vi, var in enumerate(strokeorder.variants_for(ch, train=which == "train")):
                try:
                    strokes = _fit(strokeorder.apply_variant(glyph, var))
                except strokeorder.VariantError:
                    continue
                if not strokes or strokes in seen:      # a variant that changes nothing here
                    continue
                seen.append(strokes)
                for r in range(reps):
                    rng = random.Random(f"{which}:{spec.name}:{k}:{model}:{code}:{vi}:{r}")
                    ink = writer.render_limited(strokes, style, rng, cap,
                                                origin=(rng.randint(10, 400), rng.randint(10, 300)))
                    if ink:
                        yield Sample(f"{which}.{spec.name}.w{k}.{code:x}.v{vi}.{r}", model, code, ink)


def gesture_samples(which, reps, writers=None):
    nw = writers if writers is not None else 8 * sets.WRITERS[which]
    for k in range(nw):
        style = writer.draw_style(random.Random(f"{which}:gesture:{k}"), sets.STYLES[which])
        for code, (_, shapes) in sorted(gestures.GESTURES.items()):
            for vi, shape in enumerate(shapes):
                for r in range(reps):
                    rng = random.Random(f"{which}:gesture:{k}:{code}:{vi}:{r}")
                    ink = writer.render_limited([shape], style, rng, 1.0,
                                                origin=(rng.randint(10, 400), rng.randint(10, 300)))
                    if ink:
                        yield Sample(f"{which}.gesture.w{k}.{code:x}.v{vi}.{r}", "gesture", code, ink)


def real_samples(which, data=None):
    """The real pen samples of one side (train: under the model's codes;
    eval: under the written character, as the library must answer)."""
    data, held = data or unipen.read_all()
    for s in unipen.split(data, held, which):
        yield unipen.to_sample(s, model_codes=which in ("train", "fit"))


# The font-made samples of the real data's fitting and validation sets.
FONT_SET = {"fit": "train", "val": "eval"}


def samples(which, model, reps=2, codes=None, writers=None):
    """All samples of a set (train or eval) for a model, in a fixed order.
    The alphanumeric model's whole set takes the characters of the real pen
    data from there (training or held-out writers) and the rest from the
    fonts; asked for some codes or writers, it gives font samples only."""
    if model == "gesture":
        yield from gesture_samples(which, reps, writers)
        return
    real = model == "alnum" and codes is None and writers is None
    if real:
        if not unipen.have_data():
            raise FileNotFoundError(f"real pen data not found in {unipen.data_dir()}")
        codes = [c for c in codesets.MODELS[model].codes if c not in unipen.MODEL_CODES]
    fonts = FONT_SET.get(which, which)
    for spec in sets.fonts_for(fonts, sets.MODEL_SCRIPT[model]):
        yield from font_samples(fonts, spec, model, reps, codes, writers)
    if real:
        yield from real_samples(which)
