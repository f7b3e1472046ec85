/*
 * Recognises single-stroke gestures in two stages. newTestGesture compares the stroke with model
 * records and returns the code of the nearest one if it is close enough, falling back to a zigzag
 * test for code 12. GestureConfirm then takes a code and its attribute and checks the stroke's
 * shape, returning 0 to reject it. The best two matches are kept in shared arrays that each
 * newTestGesture call overwrites.
 */
#include "classifier/gesture.h"

#include "classifier/codeclass.h"
#include "classifier/models.h"
#include "classifier/pairgeom.h"
#include "classifier/tavclass.h"
#include "wrapper/plxa_velka.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }
u16 Word(const unsigned char *p) { return static_cast<u16>(p[0] | p[1] << 8); }

// The arc is open along y (direction 1 or 3) or along x (0 or 2).
bool OpenArc(FETREC *f, int direction) {
  // Fills the minimum and maximum fields read below. With an extent of 70 the end points must lie
  // more than 50 apart.
  GetMinMaxValue4OneStroke(f, 0);
  if (direction == 1 || direction == 3)
    return Abs(f->pts[0].y - f->pts[11].y) > (f->maxY - f->minY) * 5 / 7;
  return Abs(f->pts[0].x - f->pts[11].x) > (f->maxX - f->minX) * 5 / 7;
}

bool InUserSet(u16 code) {
  int n = 0;
  const u16 *set = MGetUserCharSet(&n);
  for (int i = 0; set != nullptr && i < n; ++i)
    if (set[i] == code) return true;
  return false;
}

}  // namespace

int newEvalMatchingG(const FETREC *features, int n, const unsigned char *modelPoints,
                     int modelLength) {
  return newEvalMatching(features, n, modelPoints, modelLength);
}

u16 newTestGesture(const RCMODE *rc, const FETREC *features, const unsigned char *first, int count,
                   u16 *attribute) {
  _unMinDist[0] = _unMinDist[1] = RC_WORST_DIST;
  _ucMinModels[0] = _ucMinModels[1] = 0;
  _cModelInfo[0] = _cModelInfo[1] = 0;
  const int recSize = ModelRecordSize(false, 1);
  for (int r = 0; r < count; ++r) {
    const unsigned char *rec = first + static_cast<size_t>(r) * recSize;
    u16 code = rec[2], attr = rec[3];
    if (code == 11 || !IsSameMode(rc, code)) continue;
    u16 pre = Word(rec + 6);
    // The model's word must contain every bit of the stroke's word, so a model can accept several
    // directions or quadrants. This check comes before the costlier point matching.
    if ((features[0].preClass & pre) != features[0].preClass) continue;
    int d = newEvalMatchingG(features, 1, rec + 8, Word(rec + 4));
    if (d >= _unMinDist[1] || d >= 1370) continue;
    if (d < _unMinDist[0]) {
      // The two slots hold different codes. After A at 400 and B at 300 they are B, A; a later B
      // at 250 just replaces the first, so A at 400 stays second.
      if (_ucMinModels[0] != code) {
        _ucMinModels[1] = _ucMinModels[0];
        _unMinDist[1] = _unMinDist[0];
        _cModelInfo[1] = _cModelInfo[0];
      }
      _ucMinModels[0] = code;
      _unMinDist[0] = static_cast<u16>(d);
      _cModelInfo[0] = attr;
    } else if (code != _ucMinModels[0]) {
      _ucMinModels[1] = code;
      _unMinDist[1] = static_cast<u16>(d);
      _cModelInfo[1] = attr;
    }
  }
  int d0 = _unMinDist[0];
  if (attribute != nullptr)
    *attribute = (rc->nCand > 0 && d0 >= 1 && d0 <= 749) ? _cModelInfo[0] : 0;
  u16 b = _ucMinModels[0];
  // Below 500 the best code stands, except that code 4 must also pass isGestureUser1. From 500 to
  // 750 it is accepted only if the user set lists it; otherwise the zigzag test decides.
  if (d0 < 500) {
    if (b == 4 && !isGestureUser1(const_cast<FETREC *>(features))) return 0;
    return b;
  }
  if (d0 <= 750 && b != 0 && InUserSet(b)) return b;
  if (isGestureDelete(features)) return 12;
  return 0;
}

int IsRightAng(const FETREC *f) {
  int a[12] = {};
  // Inner angle at each point: 180 on a straight run, 90 at a square corner. A single sharp corner
  // is usually counted twice below, on entering and on leaving it, hence the accepted count of 1
  // or 2.
  for (int k = 2; k <= 9; ++k) a[k] = 180 - Abs(newGetThreePtAngleB(f->pts[k - 1], f->pts[k], f->pts[k + 1]));
  int counted = 0;
  for (int k = 3; k <= 9; ++k)
    if (Abs(a[k] - a[k - 1]) > 45 || (a[k] >= 71 && a[k] <= 135)) ++counted;
  return counted == 1 || counted == 2;
}

int IsVerticalEnter(const FETREC *f) {
  // The corner: the point farthest from the chord, on either side.
  int left = 0, right = 0, li = 0, ri = 0;
  bool hasLeft = tavGetMaxCurvePointB(f->pts, 0, 11, 1, &li, &left);
  bool hasRight = tavGetMaxCurvePointB(f->pts, 0, 11, 0, &ri, &right);
  if (!hasLeft && !hasRight) return 0;
  int corner = (hasLeft && (!hasRight || left >= right)) ? li : ri;
  int d1 = newGetPointDistB(f->pts[0], f->pts[corner]);
  int d2 = newGetPointDistB(f->pts[corner], f->pts[11]);
  if (d1 == 0 || d2 == 0) return 0;
  auto sideDev = [f](int i, int j) {
    int best = 0, at = 0, d = 0;
    if (tavGetMaxCurvePointB(f->pts, i, j, 1, &at, &d) && d > best) best = d;
    if (tavGetMaxCurvePointB(f->pts, i, j, 0, &at, &d) && d > best) best = d;
    return best;
  };
  // The bulge of each leg as a percentage of its length. A first leg of 60 may bulge by 9 (15
  // percent) but not by 10 (16 percent).
  int r1 = sideDev(0, corner) * 100 / d1;
  int r2 = sideDev(corner, 11) * 100 / d2;
  if (r2 > 20 || r1 > 15) return 0;
  int A = Abs(newGetThreePtAngleB(f->pts[0], f->pts[corner], f->pts[11]));
  // The turn is a multiple of 5, so 110 and 115 are the values that need the straighter second
  // leg.
  return A >= 70 && A <= 115 && (A <= 104 || r2 <= 10);
}

int isGestureDelete(const FETREC *f) {
  int changes = 0;
  // Steps p1->p2 .. p9->p10, each against the one before.
  for (int k = 2; k <= 9; ++k) {
    int px = f->pts[k].x - f->pts[k - 1].x, nx = f->pts[k + 1].x - f->pts[k].x;
    int py = f->pts[k].y - f->pts[k - 1].y, ny = f->pts[k + 1].y - f->pts[k].y;
    // Both axes count separately, so a diagonal turn back adds two and two such turns are enough.
    // A step with no movement on an axis gives a zero product and hides a turn there.
    if (px * nx < 0) ++changes;
    if (py * ny < 0) ++changes;
  }
  return changes > 3;
}

// Writes to the record through GetMinMaxValue, so the features handed to newTestGesture must be
// writable despite their const type. At most one leftward step is allowed in the stretch up to
// just past topIndex.
int isGestureUser1(FETREC *f) {
  GetMinMaxValue(f, 1);
  int t = f->topIndex;
  if (t == 0) return 1;
  int n = 0;
  for (int k = 2; k <= t + 1 && k < 11; ++k)
    if (f->pts[k].x > f->pts[k + 1].x) ++n;
  return n <= 1;
}

u16 GestureConfirm(u16 code, u16 attribute, FETREC *features) {
  FETREC *f = &features[0];
  const PT8 *p = f->pts;
  switch (code) {
    case 0:
      return 0;
    case 8:
    case 32: {
      // Must run before maxY and minY are read. A height of at most 6 excuses vertical wobble, but
      // no step may run back horizontally.
      GetMinMaxValue4OneStroke(features, 0);
      bool flat = (IsStraightLineX(p, 7) || f->maxY - f->minY <= 6) && IsStraightLineY(p, 0);
      return flat ? code : 0;
    }
    case 13:
      if (!IsRightAng(f)) return 0;
      // Bit 0 of the attribute asks for the stricter corner test on top of the angle count.
      if ((attribute & 0x1) && !IsVerticalEnter(f)) return 0;
      return code;
    case 0x2006: case 0x2009: case 0x200E:
      return IsStraightLineY(p, 2) ? 0 : code;
    case 0x2007: case 0x2008: case 0x200B: case 0x200C: case 0x200D:
      return IsStraightLineX(p, 2) ? 0 : code;
    case 0x2190: case 0x2192:
      return IsStraightLineX(p, 5) ? code : 0;
    case 0x2191: case 0x2193:
      return IsStraightLineY(p, 5) ? code : 0;
    case 0x207D: case 0x208D:
      // Directions 1 and 3 share one test, so which way the arc opens rests on the matched code.
      return !IsStraightLineY(p, 2) && OpenArc(f, 3) ? code : 0;
    case 0x207E: case 0x208E:
      return !IsStraightLineY(p, 2) && OpenArc(f, 1) ? code : 0;
    case 0x25DA: case 0x25E0:
      return !IsStraightLineX(p, 2) && OpenArc(f, 0) ? code : 0;
    case 0x25DB: case 0x25E1:
      return !IsStraightLineX(p, 2) && OpenArc(f, 2) ? code : 0;
    default:
      return code;
  }
}
