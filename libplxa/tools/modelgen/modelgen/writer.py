"""Writer variation: turns written strokes (font units, y down) into an ink
of integer points as a pen digitiser would report it."""

import math
import random
from dataclasses import dataclass

MAX_POINTS = 480        # the library refuses inks of more than 498 points


@dataclass(frozen=True)
class Style:
    """How one writer writes; every sample varies a little around it."""
    slant: float          # degrees, positive leans right
    aspect: float         # width factor
    rotation: float       # degrees, anticlockwise
    cap_px: float         # height of a capital in ink units
    jitter: float         # point noise, ink units
    wobble: float         # slow waviness, fraction of cap height
    uneven: float         # spread of the pen speed
    spacing: float        # mean distance between reported points, fraction of cap
    hook: float           # chance of a pen-down hook at a stroke start
    tail: float           # chance of a pen-up tail at a stroke end
    offset: float         # spread of each stroke's position, fraction of cap
    sample_spread: float  # how much one sample strays from the style


def draw_style(rng, ranges):
    """A writer style drawn from {field: (low, high)} ranges."""
    vals = {k: rng.uniform(*ranges[k]) for k in Style.__dataclass_fields__}
    return Style(**vals)


def _turn(a, b, c):
    d1 = math.atan2(b[1] - a[1], b[0] - a[0])
    d2 = math.atan2(c[1] - b[1], c[0] - b[0])
    d = abs(d2 - d1)
    return min(d, 2 * math.pi - d)


def _sample_stroke(pts, rng, spacing, uneven):
    """Points along a polyline at an uneven pen speed: slower at the ends
    and at corners, corners themselves reported."""
    if len(pts) == 1:
        return list(pts)
    seg = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(pts, pts[1:])]
    total = sum(seg)
    if total <= 0:
        return [pts[0]]
    corners = {i for i in range(1, len(pts) - 1) if _turn(pts[i - 1], pts[i], pts[i + 1]) > math.radians(50)}
    out = [pts[0]]
    s = 0.0
    i = 0
    pos_in = 0.0   # distance along segment i
    while True:
        frac = s / total
        bell = 0.35 + 0.65 * math.sin(math.pi * min(max(frac, 0.0), 1.0)) ** 0.7
        step = spacing * bell * math.exp(rng.gauss(0, uneven))
        step = max(step, spacing * 0.15)
        remaining = step
        while i < len(seg) and pos_in + remaining >= seg[i]:
            remaining -= seg[i] - pos_in
            s += seg[i] - pos_in
            i += 1
            pos_in = 0.0
            if i in corners:
                out.append(pts[i])
                remaining = min(remaining, step * 0.3)
        if i >= len(seg):
            break
        pos_in += remaining
        s += remaining
        a, b = pts[i], pts[i + 1]
        t = pos_in / seg[i] if seg[i] else 0
        out.append((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
    if out[-1] != pts[-1]:
        out.append(pts[-1])
    return out


def render(strokes, style, rng, cap_units, origin=(0, 0)):
    """An ink (list of strokes of integer (x, y)) for written strokes given
    in font units whose capital height is cap_units."""
    sp = style.sample_spread
    slant = math.radians(style.slant + rng.gauss(0, 3 * sp))
    rot = math.radians(style.rotation + rng.gauss(0, 1.5 * sp))
    aspect = style.aspect * math.exp(rng.gauss(0, 0.05 * sp))
    cap = style.cap_px * math.exp(rng.gauss(0, 0.08 * sp))
    k = cap / max(cap_units, 1e-6)
    all_pts = [p for s in strokes for p in s]
    if not all_pts:
        return []
    x0 = min(p[0] for p in all_pts)
    y1 = max(p[1] for p in all_pts)
    cos_r, sin_r = math.cos(rot), math.sin(rot)

    def xf(p):
        x = (p[0] - x0) * k * aspect
        y = (p[1] - y1) * k          # baseline-ish at 0, y up is negative
        x = x - y * math.tan(slant)
        return (x * cos_r + y * sin_r, -x * sin_r + y * cos_r)

    ink = []
    phase = [rng.uniform(0, 2 * math.pi) for _ in range(4)]
    for s in strokes:
        pts = [xf(p) for p in s]
        dx = rng.gauss(0, style.offset * cap)
        dy = rng.gauss(0, style.offset * cap)
        pts = [(x + dx, y + dy) for x, y in pts]
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        ext = max(max(xs) - min(xs), max(ys) - min(ys))
        if ext < 0.12 * cap:
            # a dot: the pen touches down and barely moves
            cx, cy = sum(xs) / len(xs), sum(ys) / len(ys)
            n = rng.choice((1, 2, 2, 3))
            ink.append([(cx + rng.gauss(0, 0.6), cy + rng.gauss(0, 0.6)) for _ in range(n)])
            continue
        if rng.random() < style.hook:
            ang = rng.uniform(0, 2 * math.pi)
            ln = rng.uniform(0.02, 0.06) * cap
            pts = [(pts[0][0] + ln * math.cos(ang), pts[0][1] + ln * math.sin(ang))] + pts
        if rng.random() < style.tail:
            ang = rng.uniform(0, 2 * math.pi)
            ln = rng.uniform(0.02, 0.07) * cap
            pts = pts + [(pts[-1][0] + ln * math.cos(ang), pts[-1][1] + ln * math.sin(ang))]
        pts = _sample_stroke(pts, rng, style.spacing * cap, style.uneven)
        acc = 0.0
        out = []
        prev = pts[0]
        for x, y in pts:
            acc += math.hypot(x - prev[0], y - prev[1])
            prev = (x, y)
            w = style.wobble * cap * (math.sin(acc / cap * 5 + phase[0]) * 0.6 + math.sin(acc / cap * 11 + phase[1]) * 0.4)
            v = style.wobble * cap * (math.sin(acc / cap * 7 + phase[2]) * 0.6 + math.sin(acc / cap * 13 + phase[3]) * 0.4)
            out.append((x + w + rng.gauss(0, style.jitter), y + v + rng.gauss(0, style.jitter)))
        ink.append(out)
    # to integer points at the origin of the writing area
    minx = min(p[0] for s in ink for p in s)
    miny = min(p[1] for s in ink for p in s)
    result = []
    for s in ink:
        q = []
        for x, y in s:
            p = (int(round(x - minx + origin[0])), int(round(y - miny + origin[1])))
            if not q or q[-1] != p:
                q.append(p)
        result.append(q)
    return result


def render_limited(strokes, style, rng, cap_units, origin=(0, 0)):
    """render, with the pen sampled more sparsely until the ink fits the
    library's point limit."""
    st = style
    for _ in range(6):
        ink = render(strokes, st, rng, cap_units, origin)
        if sum(len(s) for s in ink) <= MAX_POINTS:
            return ink
        st = Style(**{**st.__dict__, "spacing": st.spacing * 1.6})
    return None
