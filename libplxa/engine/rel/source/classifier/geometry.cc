#include "classifier/geometry.h"

const u16 _nTan[18] = {4, 12, 21, 31, 41, 51, 63, 76, 91, 109, 130, 157, 193, 244, 323, 470, 855, 1143};
const signed char _cCos[18] = {100, 99, 98, 96, 93, 90, 86, 81, 76, 70, 64, 57, 49, 42, 34, 25, 17, 8};

namespace {

int Abs(int v) { return v < 0 ? -v : v; }

int Distance(int dx, int dy) {
  dx = Abs(dx);
  dy = Abs(dy);
  if (dx == 0) return dy;
  if (dy == 0) return dx;
  int a = newGetTanAng(dy * 100 / dx);
  int i = a / 5;
  if (a <= 45) return dx * 100 / _cCos[i];
  return dy * 100 / _cCos[18 - i];
}

int Direction(int dx, int dy) {
  if (dx == 0) {
    if (dy == 0) return 0;
    return dy > 0 ? 90 : 270;
  }
  int t = newGetTanAng(Abs(dy * 100 / dx));
  if (dx > 0 && dy >= 0) return t;
  if (dx < 0 && dy >= 0) return 180 - t;
  if (dx < 0) return 180 + t;
  return 360 - t;
}

int Turn(int first, int second) {
  int d = second - first;
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

}  // namespace

int newGetTanAng(int ratio) {
  for (int i = 0; i < 18; ++i)
    if (ratio < _nTan[i]) return 5 * i;
  return 90;
}

int newGetPointDist(RCPOINT p, RCPOINT q) { return Distance(q.x - p.x, q.y - p.y); }
int newGetPointDistB(PT8 p, PT8 q) { return Distance(q.x - p.x, q.y - p.y); }
int newGetTwoPtAngle(RCPOINT p, RCPOINT q) { return Direction(q.x - p.x, p.y - q.y); }
int newGetTwoPtAngleB(PT8 p, PT8 q) { return Direction(q.x - p.x, p.y - q.y); }

int newGetThreePtAngle(RCPOINT p, RCPOINT q, RCPOINT r) {
  if ((p.x == q.x && p.y == q.y) || (q.x == r.x && q.y == r.y)) return 0;
  return Turn(newGetTwoPtAngle(p, q), newGetTwoPtAngle(q, r));
}

int newGetThreePtAngleB(PT8 p, PT8 q, PT8 r) {
  if ((p.x == q.x && p.y == q.y) || (q.x == r.x && q.y == r.y)) return 0;
  return Turn(newGetTwoPtAngleB(p, q), newGetTwoPtAngleB(q, r));
}

void newFindInnerPoint(RCPOINT p, RCPOINT q, RCPOINT *out, int t) {
  int d = newGetPointDist(p, q);
  if (d == 0) {
    *out = q;
    return;
  }
  out->x = static_cast<i16>((t * p.x + (d - t) * q.x + d / 2) / d);
  out->y = static_cast<i16>((t * p.y + (d - t) * q.y + d / 2) / d);
}

int newGetMaxAngle(int from, int to, const RCPOINT *pts, int *dist, int *index) {
  int best = 0;
  int at = from + 1;
  for (int i = from + 1; i <= to - 1; ++i) {
    int a = Abs(newGetThreePtAngle(pts[i - 1], pts[i], pts[i + 1]));
    if (a > 75 && a > best) {
      best = a;
      at = i;
    }
  }
  if (index != nullptr) *index = at;
  if (dist != nullptr) *dist = newGetPointDist(pts[from], pts[at]);
  return best;
}
