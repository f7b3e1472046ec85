// Hangul stroke preprocessing: the 72 x 72 frame, turning points, hook
// removal, equal-interval sampling, segment types and jamo normalisation.
#include <cstdlib>
#include <cstring>

#include "hangul/hangul.h"
#include "hangul/hanrec.h"

// Turns raw pen ink into compact point records for jamo matching. PREP_Preprocessing scales the
// ink in place into a 72 x 72 frame, reduces each stroke to its turning points and trims end
// hooks, leaving the result in _udPrepData. The sampling functions then walk that record and the
// same scaled ink together, since the record's ink indexes point back into it, to get points
// roughly 9 units apart with a type for each segment. PREP_NormalizeJaso stretches a run of
// strokes to the size for its kind. Results pass through globals, so calls must run in that order
// and not overlap.
JASOINK _udPrepData, _udSampling, _udRetouched;
unsigned char _cJasoWidth, _cJasoHeight;
RCRECT _udJasoRect;
// Smallest x and y extents that count as real movement. PREP_NormalizeCharacter resets both for
// each character, so it has to run before turn detection and segmentation.
signed char _cMinWLength = 4, _cMinHLength = 4;
// Borrowed pointer to the caller's ink, whose points are already scaled by the time preprocessing
// succeeds; the ink must outlive its use.
INKC *_pudNormal;
// Ink indexes of the current stroke's turns. Each PREP_CheckXYTurn call overwrites them, so they
// must be consumed before the next stroke.
i16 _nTurn[100];
int _nTurnCount;
// Runs parallel to _nTurn: 0 for a stroke end, 1 for an x reversal, 2 for a y reversal.
static signed char _cTurnKind[100];

// {width, height} by kind: vertical, horizontal, composite vowel, initial,
// (unused), final.
const unsigned char cJasoNormalSize[6][2] = {{21, 42}, {65, 20}, {62, 50}, {42, 29}, {42, 29}, {42, 29}};

namespace {

int Dist2(PT8 a, PT8 b) {
  int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

int CityBlock(PT8 a, PT8 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

// Clamps each coordinate to 0..255, so an out-of-range value sticks at the edge instead of
// wrapping.
PT8 ToPT8(RCPOINT p) {
  auto clip = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return PT8{clip(p.x), clip(p.y)};
}

int Sign(int v) { return (v > 0) - (v < 0); }

// A zero step has no direction, so it is opposite to nothing.
bool Opposite(int a, int b) { return Sign(a) * Sign(b) < 0; }

}  // namespace

// Covers the half-open range [start, end). An empty range leaves the inverted box 32767, 32767, 0,
// 0, which callers must rule out. Because right and bottom start at 0, coordinates are expected to
// be non-negative.
void PREP_GetBoundingRectangle(const RCPOINT *points, int start, int end, RCRECT *out) {
  *out = RCRECT{32767, 32767, 0, 0};
  for (int i = start; i < end; ++i) {
    if (points[i].y < out->top) out->top = points[i].y;
    if (points[i].x < out->left) out->left = points[i].x;
    if (points[i].x > out->right) out->right = points[i].x;
    if (points[i].y > out->bottom) out->bottom = points[i].y;
  }
}

void PREP_GetBoundingRectangleB(const PT8 *points, int start, int end, RCRECT *out) {
  *out = RCRECT{32767, 32767, 0, 0};
  for (int i = start; i < end; ++i) {
    if (points[i].y < out->top) out->top = points[i].y;
    if (points[i].x < out->left) out->left = points[i].x;
    if (points[i].x > out->right) out->right = points[i].x;
    if (points[i].y > out->bottom) out->bottom = points[i].y;
  }
}

// Rewrites the points in place and returns the height as a percentage of the width, or 0 for an
// empty range or a stroke scaled uniformly. Widths count both edges, so scaled values stay within
// 0..71: with w = 100, the last offset 99 gives 99 * 72 / 100 = 71.
int PREP_NormalizeCharacter(const RCMODE *rc, RCPOINT *points, int strokes, int start, int end) {
  RCRECT b;
  PREP_GetBoundingRectangle(points, start, end, &b);
  if (start >= end) return 0;
  int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  int aspect;
  int big = w > h ? w : h, small = w < h ? w : h;
  // A long thin single stroke keeps its proportions when the mode bit is set; stretching both axes
  // separately would blow its slight wobble up to full height or width. The integer division means
  // the ratio must be at least 4.
  if (strokes == 1 && rc != nullptr && (rc->recogMode & 0x10000000) && big / small > 3) {
    // The divisor is at least 72, so a small stroke is moved to the origin but not enlarged.
    int e = big > 72 ? big : 72;
    for (int i = start; i < end; ++i) {
      points[i].x = static_cast<i16>((points[i].x - b.left) * 72 / e);
      points[i].y = static_cast<i16>((points[i].y - b.top) * 72 / e);
    }
    aspect = 0;
  } else {
    for (int i = start; i < end; ++i) {
      points[i].x = static_cast<i16>((points[i].x - b.left) * 72 / w);
      points[i].y = static_cast<i16>((points[i].y - b.top) * 72 / h);
    }
    int a = h * 100 / w;
    aspect = a > 32767 ? 32767 : a;
  }
  // 288 / w is 4 original units expressed in the 72-unit frame, held within 4..7. Small writing is
  // magnified along with its jitter, so it gets a larger tolerance: w = 48 gives 6, and w = 30
  // would give 9 but is capped at 7.
  _cMinWLength = static_cast<signed char>(w > 57 ? 4 : (288 / w < 7 ? 288 / w : 7));
  _cMinHLength = static_cast<signed char>(h > 57 ? 4 : (288 / h < 7 ? 288 / h : 7));
  return aspect;
}

// Fills _nTurn with the first point, the reversals and the last point, both ends inclusive, and
// returns the count. Returns 0 when the table of 100 is full; a one-point stroke returns 1.
int PREP_CheckXYTurn(const RCPOINT *p, int first, int last) {
  _nTurnCount = 0;
  _nTurn[_nTurnCount] = static_cast<i16>(first);
  _cTurnKind[_nTurnCount++] = 0;
  if (last <= first) return _nTurnCount;
  bool xinc = p[first].x < p[first + 1].x;
  bool yinc = p[first].y < p[first + 1].y;
  for (int i = first + 1; i <= last - 1; ++i) {
    // A repeated point has no direction and must not disturb the running flags.
    if (p[i].x == p[i + 1].x && p[i].y == p[i + 1].y) continue;
    // A reversal in one coordinate: a turn of that kind (1 x, 2 y) when
    // the last turn is of the other kind or lies more than 4 away; a
    // small back-and-forth of the same kind cancels the last turn.
    auto reverse = [&](int kind, int v, int lastV) {
      int lt = _nTurn[_nTurnCount - 1];
      if (_cTurnKind[_nTurnCount - 1] == 3 - kind || std::abs(v - lastV) > 4) {
        // When x and y reverse at the same point, the x turn is stored first and this test keeps
        // the y turn from storing the index twice.
        if (lt != i) {
          _nTurn[_nTurnCount] = static_cast<i16>(i);
          _cTurnKind[_nTurnCount++] = static_cast<signed char>(kind);
        }
      } else if (_cTurnKind[_nTurnCount - 1] == kind) {
        // The first entry has kind 0, so it can't be popped and the count stays at least 1.
        --_nTurnCount;
      }
    };
    if (xinc ? p[i + 1].x < p[i].x : p[i].x < p[i + 1].x) {
      reverse(1, p[i].x, p[_nTurn[_nTurnCount - 1]].x);
      // The direction flips even if no turn was stored, so the next reversal is judged against the
      // actual movement.
      xinc = !xinc;
      if (_nTurnCount >= 100) return 0;
    }
    if (yinc ? p[i + 1].y < p[i].y : p[i].y < p[i + 1].y) {
      reverse(2, p[i].y, p[_nTurn[_nTurnCount - 1]].y);
      yinc = !yinc;
      if (_nTurnCount >= 100) return 0;
    }
  }
  // A turn within both tolerances of the pen-up point is dropped so that the true end takes its
  // place.
  if (_nTurnCount > 1) {
    int lt = _nTurn[_nTurnCount - 1];
    if (std::abs(p[lt].x - p[last].x) <= _cMinWLength && std::abs(p[lt].y - p[last].y) <= _cMinHLength)
      --_nTurnCount;
  }
  if (_nTurn[_nTurnCount - 1] != last) {
    if (_nTurnCount >= 100) return 0;
    _nTurn[_nTurnCount] = static_cast<i16>(last);
    _cTurnKind[_nTurnCount++] = 0;
  }
  return _nTurnCount;
}

// Finds the point between a and b farthest from their chord. The cross product is chord length
// times distance, so the test asks for a distance of at least 17% of the chord: on a chord of 40,
// a bulge of 7 passes (28000 >= 27200) and one of 6 fails. Returning 0 for "none" is unambiguous
// because a candidate index is at least a + 1. Coinciding ends also give 0.
int PREP_GetMiddlePoint(const RCPOINT *p, int a, int b) {
  int cx = p[b].x - p[a].x, cy = p[b].y - p[a].y;
  int best = -1, bestVal = 0;
  for (int i = a + 1; i < b; ++i) {
    int c = std::abs(cx * (p[i].y - p[a].y) - cy * (p[i].x - p[a].x));
    if (c > bestVal) {
      bestVal = c;
      best = i;
    }
  }
  if (best < 0) return 0;
  if (100 * bestVal >= 17 * (cx * cx + cy * cy)) return best;
  return 0;
}

namespace {

bool Append(JASOINK *r, const RCPOINT *p, int i) {
  if (r->nPoints >= JASO_MAX_POINTS - 1) return false;
  r->points[r->nPoints] = ToPT8(p[i]);
  r->inkIndex[r->nPoints] = static_cast<i16>(i);
  ++r->nPoints;
  return true;
}

bool Farther(RCPOINT a, RCPOINT b) {
  return std::abs(a.x - b.x) > _cMinWLength || std::abs(a.y - b.y) > _cMinHLength;
}

}  // namespace

// Appends one stroke's significant turns to the record and sets its start and the following
// boundary, so strokes must be added in order. Returns 0 if there are no turns or the record is
// full, possibly after a partial append.
int PREP_GetSegmentationResult(const RCPOINT *p, int stroke, JASOINK *r, const i16 *t, int n) {
  int first = r->nPoints;
  r->strokeStart[stroke] = static_cast<signed char>(first);
  if (n <= 0) return 0;
  if (!Append(r, p, t[0])) return 0;
  int pidx = t[0];
  bool middle = false;
  for (int v = 1; v < n; ++v) {
    RCPOINT P = p[pidx], T = p[t[v]];
    int ux = T.x - P.x, uy = T.y - P.y;
    if (v < n - 1) {
      int wx = p[t[v + 1]].x - T.x, wy = p[t[v + 1]].y - T.y;
      bool yo = Opposite(uy, wy), xo = Opposite(ux, wx);
      // An inner turn is ignored when it barely bends the path: neither axis reverses and both
      // legs are short in the same axis, or one axis keeps its direction while both legs move at
      // most 4 in the other. Legs start from the last kept point, so skipped turns merge into the
      // next leg.
      bool skip = (!yo && !xo &&
                   ((std::abs(ux) <= _cMinWLength && std::abs(wx) <= _cMinWLength) ||
                    (std::abs(uy) <= _cMinHLength && std::abs(wy) <= _cMinHLength))) ||
                  (!yo && std::abs(ux) <= 4 && std::abs(wx) <= 4) ||
                  (!xo && std::abs(uy) <= 4 && std::abs(wy) <= 4);
      if (skip) continue;
    }
    if (Farther(T, P)) {
      if (!middle && t[v] > pidx + 2) {
        int m = PREP_GetMiddlePoint(p, pidx, t[v]);
        if (m > 0 && Farther(p[m], P)) {
          if (!Append(r, p, m)) return 0;
          pidx = m;
          middle = true;
          // Repeats the same turn, now measured from the inserted bulge point. The middle flag
          // prevents a second insertion before a turn is stored.
          --v;
          continue;
        }
      }
      if (!Append(r, p, t[v])) return 0;
      pidx = t[v];
      middle = false;
    }
  }
  int last = t[n - 1];
  // The stroke must end at its real last point. If only the start was kept, the end is added,
  // however close; otherwise the last kept point is overwritten when it is not already the end.
  if (r->nPoints - first == 1) {
    if (last != t[0] && !Append(r, p, last)) return 0;
  } else if (r->inkIndex[r->nPoints - 1] != last) {
    r->points[r->nPoints - 1] = ToPT8(p[last]);
    r->inkIndex[r->nPoints - 1] = static_cast<i16>(last);
  }
  r->strokeStart[stroke + 1] = r->nPoints;
  return 1;
}

// Judges whether the first of three points is a pen-down hook. The hook may be at most two fifths
// of the next leg: 20 against 50 can pass, 21 cannot. The bend needed then depends on the
// direction of the main leg.
int PREP_RemoveStartHook(const PT8 *q) {
  int hook = CityBlock(q[0], q[1]), body = CityBlock(q[1], q[2]);
  if (2 * hook > body) return 0;
  int a = PAIR_TwoPtAngleB(q[1], q[2]), d = PAIR_TwoPtAngleB(q[0], q[1]);
  int t = PAIR_ThreePtAngleB(q[0], q[1], q[2]);
  bool sh = 5 * hook <= 2 * body;
  if (!sh) return 0;
  if (a >= 46 && a <= 190) return (a > 89 && (t > 160 || t < -145)) || (a <= 89 && t > 175);
  if (a >= 191 && a <= 314) {
    if (a - d >= 1 && a - d <= 180) return t > 140;
    return (8 * hook < body && std::abs(t) > 150) || std::abs(t) > 170;
  }
  if (a >= 11 && a <= 45) return t < -140 || t > 175;
  return t > 170;
}

// Mirror test for the last three points of a stroke. For main directions 191 to 314, a strong
// negative bend is enough with a hook of up to half the body; the other bend tests there also need
// the two-fifths limit. n is the full point count of the stroke before trimming.
int PREP_RemoveEndHook(const PT8 *q, int n) {
  int body = CityBlock(q[0], q[1]), hook = CityBlock(q[1], q[2]);
  if (2 * hook > body) return 0;
  int a = PAIR_TwoPtAngleB(q[0], q[1]);
  int t = PAIR_ThreePtAngleB(q[0], q[1], q[2]);
  bool sh = 5 * hook <= 2 * body;
  if (a >= 46 && a <= 190) return sh && (t > 155 || t < -140);
  if (a >= 191 && a <= 239) return t < -155 || (sh && t > 165);
  if (a >= 240 && a <= 314) return t < -135 || (sh && t > 170);
  return (body > 7 * hook && t > 150) || (sh && ((t > 165 && n == 3) || std::abs(t) > 170));
}

// Rebuilds the record without hooks, closing the gaps and recomputing stroke starts. Segment types
// are not moved along, so they have to be assigned afterwards.
void PREP_RemoveHook(JASOINK *r) {
  JASOINK out = *r;
  int o = 0;
  for (int s = 0; s < r->nStrokes; ++s) {
    int a = r->strokeStart[s], b = r->strokeStart[s + 1];
    int n = b - a;
    int from = a, to = b;
    if (n >= 3) {
      bool start = PREP_RemoveStartHook(&r->points[a]) != 0;
      if (start) from = a + 1;
      // A three-point stroke that lost its start has only two points left, so its end is not
      // tested. Any stroke of three or more points therefore keeps at least two.
      if (!(start && n == 3) && PREP_RemoveEndHook(&r->points[b - 3], n)) to = b - 1;
    }
    out.strokeStart[s] = static_cast<signed char>(o);
    for (int i = from; i < to; ++i) {
      out.points[o] = r->points[i];
      out.inkIndex[o] = r->inkIndex[i];
      ++o;
    }
  }
  out.strokeStart[r->nStrokes] = static_cast<signed char>(o);
  out.nPoints = static_cast<signed char>(o);
  *r = out;
}

// types[k] describes the segment from point k to k + 1, which is why the last point of a stroke
// gets 0. Differences are signed, so direction matters: in a stroke of three or more points, 10 to
// the right gives 1 but 10 to the left gives 0.
void PREP_SetSegmentType(const PT8 *p, const signed char *starts, int strokes, signed char *types) {
  for (int s = 0; s < strokes; ++s) {
    int a = starts[s], b = starts[s + 1];
    int n = b - a;
    for (int k = a; k < b - 1; ++k) {
      int dx = p[k + 1].x - p[k].x, dy = p[k + 1].y - p[k].y;
      signed char t;
      if (n > 2) {
        if (dy + 1 < dx + 1 && dx > 2) {
          t = 1;
        } else if (dy + 1 < dx + 1 || dy < 3) {
          t = 0;
        } else {
          t = 2;
        }
      } else if (dx + 1 >= 3 * (dy + 1)) {
        t = 1;
      } else if (dy + 1 >= 2 * (dx + 1)) {
        t = 2;
      } else if (p[k + 1].x < 66 || p[k + 1].y > 47) {
        t = 3;
      } else {
        t = 1;
      }
      types[k] = t;
    }
    if (b > a) types[b - 1] = 0;
  }
}

// Returns 1 on success and 0 for rejected ink or a full table, when _udPrepData may be partly
// filled. The ink's points are overwritten with frame coordinates, while its stroke boundaries
// stay valid.
int PREP_Preprocessing(const RCMODE *rc, INKC *ink) {
  std::memset(&_udPrepData, 0, sizeof _udPrepData);
  _nTurnCount = 0;
  if (ink == nullptr || ink->nStrokes <= 0 || ink->nStrokes > JASO_MAX_STROKES || ink->nPoints <= 0 ||
      ink->nPoints > INKC_MAX_POINTS)
    return 0;
  // Every stroke must hold at least one point and end inside the ink, because the later steps
  // index by these bounds unchecked.
  for (int s = 0; s < ink->nStrokes; ++s) {
    if (ink->strokeStart[s] < 0 || ink->strokeStart[s] >= ink->strokeStart[s + 1] ||
        ink->strokeStart[s + 1] > ink->nPoints)
      return 0;
  }
  _pudNormal = ink;
  _udPrepData.aspect =
      static_cast<i16>(PREP_NormalizeCharacter(rc, ink->points, ink->nStrokes, 0, ink->nPoints));
  _udPrepData.nStrokes = static_cast<signed char>(ink->nStrokes);
  for (int s = 0; s < ink->nStrokes; ++s) {
    int n = PREP_CheckXYTurn(ink->points, ink->strokeStart[s], ink->strokeStart[s + 1] - 1);
    if (n == 0) return 0;
    if (!PREP_GetSegmentationResult(ink->points, s, &_udPrepData, _nTurn, n)) return 0;
  }
  PREP_RemoveHook(&_udPrepData);
  return 1;
}

namespace {

// Equal-interval resampling of strokes [first, end) of a turning-point
// record; points go to out (limit points), with ink indexes.
int SampleStrokes(const INKC *ink, const JASOINK *prep, int first, int end, PT8 *out, i16 *index,
                  signed char *starts, int limit) {
  int n = 0;
  auto put = [&](PT8 p, int idx) {
    if (n >= limit - 1) return false;
    out[n] = p;
    index[n] = static_cast<i16>(idx);
    ++n;
    return true;
  };
  for (int s = first; s < end; ++s) {
    starts[s - first] = static_cast<signed char>(n);
    int a = prep->strokeStart[s], b = prep->strokeStart[s + 1];
    if (b <= a) continue;
    int strokeFirst = n;
    if (!put(prep->points[a], prep->inkIndex[a])) return -1;
    // r is the turning point from which the next distance is measured; it can lag behind the last
    // point written.
    int r = a;
    bool skipped = false;
    for (int k = a + 1; k < b; ++k) {
      PT8 pk = prep->points[k];
      int w = Dist2(prep->points[r], pk);
      // Distances are squared, so 81 means 9 units. A longer gap is filled from the original ink,
      // which follows the curve instead of cutting straight across.
      if (w > 81) {
        for (int i = prep->inkIndex[r] + 1; i < prep->inkIndex[k]; ++i) {
          PT8 q = ToPT8(ink->points[i]);
          if (Dist2(q, out[n - 1]) > 80 && !put(q, i)) return -1;
        }
        // A filler point too close to the turning point gives way to it, but the stroke's first
        // point is never replaced.
        if (n - 1 > strokeFirst && Dist2(out[n - 1], pk) <= 61) {
          out[n - 1] = pk;
          index[n - 1] = prep->inkIndex[k];
        } else if (!put(pk, prep->inkIndex[k])) {
          return -1;
        }
        r = k;
        skipped = false;
      } else if (w == 81) {
        if (!put(pk, prep->inkIndex[k])) return -1;
        r = k;
        skipped = false;
      } else if (k == b - 1) {
        // A nearby end point is added if the stroke has only its start so far or the gap is wide
        // enough; otherwise it replaces the last point written.
        if ((skipped && w > 40) || n - 1 == strokeFirst || w > 61 || Dist2(out[n - 1], pk) > 61) {
          if (!put(pk, prep->inkIndex[k])) return -1;
        } else {
          out[n - 1] = pk;
          index[n - 1] = prep->inkIndex[k];
        }
      } else if ((skipped && w > 40) || Dist2(out[n - 1], pk) > 61) {
        if (!put(pk, prep->inkIndex[k])) return -1;
        r = k;
        skipped = false;
      } else {
        skipped = true;
        // Measuring from the turning point before the skipped one makes the next distance span the
        // skipped point.
        r = k - 1;
      }
    }
  }
  starts[end - first] = static_cast<signed char>(n);
  return n;
}

}  // namespace

// Samples the whole character. The output is cleared first, so it must not be the same record as
// prep; on failure its counts stay 0.
int PREP_SameIntervalSampling(const INKC *ink, const JASOINK *prep, JASOINK *sampled) {
  std::memset(sampled, 0, sizeof *sampled);
  int n = SampleStrokes(ink, prep, 0, prep->nStrokes, sampled->points, sampled->inkIndex,
                        sampled->strokeStart, JASO_MAX_POINTS);
  if (n < 0) return 0;
  sampled->nStrokes = prep->nStrokes;
  sampled->nPoints = static_cast<signed char>(n);
  sampled->aspect = prep->aspect;
  PREP_SetSegmentType(sampled->points, sampled->strokeStart, sampled->nStrokes, sampled->segType);
  return 1;
}

// Samples strokes [first, end) straight into a feature, keeping frame coordinates and leaving
// f->kind alone. Stroke starts are relative to the first sampled stroke.
int PREP_SameIntervalJasoSampling(const INKC *ink, const JASOINK *record, int first, int end,
                                  JASOFEATURE *f) {
  if (first < 0 || end > record->nStrokes || first >= end || end - first > FEAT_MAX_STROKES) return 0;
  PT8 pts[FEAT_MAX_POINTS];
  signed char starts[FEAT_MAX_STROKES + 1];
  // The sampler fills at most limit - 1 entries, so the extra one lets the feature use its full
  // capacity.
  int n = SampleStrokes(ink, record, first, end, pts, f->inkIndex, starts, FEAT_MAX_POINTS + 1);
  if (n < 0 || n > FEAT_MAX_POINTS) return 0;
  f->nStrokes = static_cast<signed char>(end - first);
  f->nPoints = static_cast<signed char>(n);
  std::memcpy(f->strokeStart, starts, sizeof starts);
  for (int i = 0; i < n; ++i) {
    f->points[i][0] = static_cast<signed char>(pts[i].x);
    f->points[i][1] = static_cast<signed char>(pts[i].y);
  }
  PREP_SetSegmentType(pts, f->strokeStart, f->nStrokes, f->segType);
  return 1;
}

// Takes the first n sampled points as an initial, without rescaling. n may fall inside a stroke:
// with starts 0, 6, 10 and n = 8, the feature gets two strokes, the second holding points 6 and 7.
int PREP_CopyChosungSameInterval(const JASOINK *sampled, int n, JASOFEATURE *f) {
  if (n < 1 || n > FEAT_MAX_POINTS || n > sampled->nPoints) return 0;
  f->kind = KIND_INITIAL;
  int s = 0;
  while (s < sampled->nStrokes && sampled->strokeStart[s] < n && s < FEAT_MAX_STROKES) {
    f->strokeStart[s] = sampled->strokeStart[s];
    ++s;
  }
  f->nStrokes = static_cast<signed char>(s);
  f->strokeStart[s] = static_cast<signed char>(n);
  f->nPoints = static_cast<signed char>(n);
  for (int i = 0; i < n; ++i) {
    f->points[i][0] = static_cast<signed char>(sampled->points[i].x);
    f->points[i][1] = static_cast<signed char>(sampled->points[i].y);
    f->inkIndex[i] = sampled->inkIndex[i];
    f->segType[i] = sampled->segType[i];
  }
  // The cut may have removed the following point, so the last one no longer begins a segment.
  if (n > 0) f->segType[n - 1] = 0;
  return 1;
}

// f->kind must be set beforehand, as it selects the target size; a value outside 0..5 uses the
// initial's size but is not corrected in f. Also publishes the box and its size in the globals.
// Segment types are carried over from the record, not recomputed from the stretched shape.
int PREP_NormalizeJaso(const JASOINK *r, int first, int end, JASOFEATURE *f) {
  if (first < 0 || end > r->nStrokes || first >= end || end - first > FEAT_MAX_STROKES) return 0;
  int a = r->strokeStart[first], b = r->strokeStart[end];
  int n = b - a;
  if (n <= 0 || n > FEAT_MAX_POINTS) return 0;
  RCRECT box;
  PREP_GetBoundingRectangleB(r->points, a, b, &box);
  int w = box.right - box.left + 1, h = box.bottom - box.top + 1;
  _cJasoWidth = static_cast<unsigned char>(w);
  _cJasoHeight = static_cast<unsigned char>(h);
  _udJasoRect = box;
  int kind = f->kind < 0 || f->kind > 5 ? KIND_INITIAL : f->kind;
  int W = cJasoNormalSize[kind][0], H = cJasoNormalSize[kind][1];
  f->nStrokes = static_cast<signed char>(end - first);
  f->nPoints = static_cast<signed char>(n);
  for (int s = first; s <= end; ++s) f->strokeStart[s - first] = static_cast<signed char>(r->strokeStart[s] - a);
  int mx = W, dx = w, my = H, dy = h;
  // A very thin vertical or flat horizontal vowel is scaled by its long side in both axes, so
  // slight wobble is not stretched to full width. For a 5 by 60 vertical, x offset 4 becomes 4 *
  // 42 / 60 = 2 instead of 4 * 21 / 5 = 16.
  if (kind == KIND_VERT_VOWEL && w < W && 7 * w < h) {
    mx = H;
    dx = h;
  } else if (kind == KIND_HORZ_VOWEL && h < H && 5 * h < 2 * w) {
    my = W;
    dy = w;
  }
  for (int i = 0; i < n; ++i) {
    f->points[i][0] = static_cast<signed char>((r->points[a + i].x - box.left) * mx / dx);
    f->points[i][1] = static_cast<signed char>((r->points[a + i].y - box.top) * my / dy);
    f->inkIndex[i] = r->inkIndex[a + i];
    f->segType[i] = r->segType[a + i];
  }
  return 1;
}

// Looks only at y: returns 1 if no single step goes against the net y direction by more than tol.
// With tol = 2, y values 0, 5, 3, 9 pass and 0, 5, 2, 9 fail. Small contrary steps are not summed,
// and two points or fewer always pass.
int IsStraightLineX_Normal(const RCPOINT *p, int n, int tol) {
  if (n <= 2) return 1;
  int dir = p[n - 1].y - p[0].y;
  int count = 0;
  for (int i = 1; i < n; ++i) {
    int d = p[i].y - p[i - 1].y;
    if ((dir >= 0 && d < -tol) || (dir < 0 && d > tol)) {
      ++count;
      dir = d;
    }
  }
  return count == 0;
}

// Same test on x steps, against the net x direction.
int IsStraightLineY_Normal(const RCPOINT *p, int n, int tol) {
  if (n <= 2) return 1;
  int dir = p[n - 1].x - p[0].x;
  int count = 0;
  for (int i = 1; i < n; ++i) {
    int d = p[i].x - p[i - 1].x;
    if ((dir >= 0 && d < -tol) || (dir < 0 && d > tol)) {
      ++count;
      dir = d;
    }
  }
  return count == 0;
}
