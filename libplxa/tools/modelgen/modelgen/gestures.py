"""Hand-designed single-stroke shapes of the editing gestures.

Each gesture is a list of shapes (one stroke each, unit frame, y down),
several where people draw it differently. The codes are the gesture model's
code set; the names say what the shape is meant for."""

import math


def _arc(cx, cy, r, a0, a1, n=16):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * k / n)),
             cy - r * math.sin(math.radians(a0 + (a1 - a0) * k / n))) for k in range(n + 1)]


def _zigzag(n, w=1.0, h=0.35):
    return [(w * k / n, (0 if k % 2 == 0 else h)) for k in range(n + 1)]


GESTURES = {
    1: ("line up", [[(0.5, 1.0), (0.5, 0.0)]]),
    3: ("circle clockwise", [_arc(0.5, 0.5, 0.5, 90, -270)]),
    4: ("check mark", [[(0.0, 0.55), (0.3, 1.0), (1.0, 0.0)],
                       [(0.0, 0.6), (0.25, 0.9), (0.35, 1.0), (1.0, 0.1)]]),
    5: ("line down", [[(0.5, 0.0), (0.5, 1.0)]]),
    6: ("caret up", [[(0.0, 1.0), (0.5, 0.0), (1.0, 1.0)]]),
    7: ("caret down", [[(0.0, 0.0), (0.5, 1.0), (1.0, 0.0)]]),
    8: ("backspace: line right to left", [[(1.0, 0.0), (0.0, 0.0)]]),
    9: ("tab: right then down", [[(0.0, 0.0), (1.0, 0.0), (1.0, 0.7)]]),
    10: ("line feed: down then right", [[(0.0, 0.0), (0.0, 0.7), (1.0, 0.7)]]),
    11: ("left then down", [[(1.0, 0.0), (0.0, 0.0), (0.0, 0.7)]]),
    12: ("delete: scribble", [_zigzag(5), _zigzag(6, h=0.45), _zigzag(7, h=0.3)]),
    13: ("enter: down then left", [[(1.0, 0.0), (1.0, 0.7), (0.0, 0.7)],
                                   [(1.0, 0.0), (1.0, 0.6), (0.95, 0.7), (0.0, 0.7)]]),
    14: ("up then right", [[(0.0, 0.7), (0.0, 0.0), (1.0, 0.0)]]),
    15: ("up then left", [[(1.0, 0.7), (1.0, 0.0), (0.0, 0.0)]]),
    31: ("loop", [[(0.0, 1.0), (0.55, 0.35), (0.6, 0.1), (0.45, 0.0), (0.3, 0.15),
                   (0.45, 0.55), (1.0, 1.0)]]),
    32: ("space: line left to right", [[(0.0, 0.0), (1.0, 0.0)]]),
}
