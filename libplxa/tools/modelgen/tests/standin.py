"""A stand-in for the library's feature tool, for the tests only: 12 points
per stroke by arc length, the ink's box scaled into 0..100, and the
pre-class word (chord direction, start and end quadrant, downward turns).
It is not the library's feature code; it only gives records of the right
form and roughly the right behaviour."""

import math

from modelgen.inkfmt import Feature


def _resample(st, n=12):
    if len(st) == 1:
        return [st[0]] * n
    seg = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(st, st[1:])]
    total = sum(seg) or 1.0
    out = []
    for k in range(n):
        t = total * k / (n - 1)
        i = 0
        while i < len(seg) - 1 and t > seg[i]:
            t -= seg[i]
            i += 1
        f = t / seg[i] if seg[i] else 0
        a, b = st[i], st[i + 1]
        out.append((a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f))
    return out


def _pre(pts):
    dx = pts[-1][0] - pts[0][0]
    dy = pts[0][1] - pts[-1][1]
    ang = math.degrees(math.atan2(dy, dx)) % 360
    d = 0 if ang < 90 else 1 if ang < 180 else 2 if ang < 270 else 3

    def quad(p):
        return (0 if p[1] < 50 else 1) if p[0] < 50 else (2 if p[1] < 50 else 3)
    downs = sum(1 for i in range(1, 11) if pts[i - 1][1] < pts[i][1] >= pts[i + 1][1])
    downs += 1 if pts[10][1] < pts[11][1] else 0
    nc = 0 if downs <= 1 else 1 if downs == 2 else 2 if downs == 3 else 3
    return (0x8000 >> d) | (0x0800 >> quad(pts[0])) | (0x0080 >> quad(pts[-1])) | (0x0008 >> nc)


def features(sample):
    if len(sample.strokes) > 6 or sum(len(s) for s in sample.strokes) > 498:
        return Feature(sample.id, None)
    res = [_resample(s) for s in sample.strokes]
    xs = [p[0] for s in res for p in s]
    ys = [p[1] for s in res for p in s]
    size = max(max(xs) - min(xs), max(ys) - min(ys), 1)
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    strokes = []
    for s in res:
        pts = [(min(100, max(0, int((x - cx) * 100 / size + 50))),
                min(100, max(0, int((y - cy) * 100 / size + 50)))) for x, y in s]
        strokes.append((_pre(pts), pts))
    return Feature(sample.id, strokes)
