// Jamo classes and elastic matching against the compiled-in jamo models.
#include <cstdlib>
#include <cstring>

#include "hangul/hancode.h"
#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"

// Sorts a jamo's ink into a class by stroke count and turns, then scores it against the
// compiled-in models of that class by elastic matching. CLAS_PreClassification fills the feature
// and returns the class, MATCH_ModelMatching ranks that class's models, and repeated
// MATCH_GetBestMatch calls take the results out in rising distance. The result list, its count,
// the stroke count and the scratch tables are shared globals, so two matches must not overlap, and
// results have to be fetched before the next matching run clears them.
const i16 _nAngPenalty[13] = {0, 1, 2, 3, 4, 5, 7, 9, 11, 14, 17, 20, 23};
const i16 _nCurvePenalty[13] = {0, 0, 4, 8, 16, 32, 48, 64, 80, 96, 112, 128, 144};
// Score corrections: the row is the feature's kind, the column half the summed point count of
// model and input. Unlisted columns are zero, so the empty row changes nothing.
const signed char _cSmoothVal[6][30] = {
    {0, 0, 25, 12, 17, 8, 12, 7, 7, 4, 2, 2, 2, 0, -4, 1, 3},
    {0, 0, 25, 16, 16, 9, 9, 5, 3, 1, -1, -1, -2, -4},
    {0, 0, 0, 0, 8, 1, 0, -3, -2, -5, -6, -7, -11, -13, -13, -13, -13, -18, -12, -22},
    {0, 0, 0, 24, 15, 10, 4, 1, -1, -1, 1, -1, -4, -4, 0, -2, -1, 2, -5, -5, -4, -4, -3, -3, -2, -2, 0, -3, 1, 0},
    {},
    {0, 0, 0, 25, 15, 8, 3, -1, -4, -4, -3, -3, -7, -8, -4, -5, -3, -2, -1, -1, -2, -2, -3, 2, 2, 1, 2, -3, 1, 5},
};

JAMOSTORE _udJamoStore = {_udClassHeader, _ucModels, _ucModelsSize};

namespace {

// The model pointer refers into the jamo store and is not owned.
struct MATCHITEM {
  i16 dist;
  const unsigned char *model;
};
MATCHITEM _udMatchList[40];

constexpr int kMaxMerged = 40;

// Scratch of one stroke-pair match.
struct MatchScratch {
  int mx[kMaxMerged], my[kMaxMerged], jx[kMaxMerged], jy[kMaxMerged];
  int mdir[kMaxMerged], mcurv[kMaxMerged], jdir[kMaxMerged], jcurv[kMaxMerged];
  // Maps from an original point index to its merged point. D and G are indexed by original points
  // and reach directions and curvatures through these maps.
  int mmap[kMaxMerged], jmap[kMaxMerged];
  int D[kMaxMerged][kMaxMerged];
  int G[kMaxMerged][kMaxMerged];
};
MatchScratch _scratch;

// Smallest difference between two directions, 0 to 180: 350 gives 10. Divided by 15 it gives 0 to
// 12, exactly the range of the 13-entry penalty tables.
int Fold(int a) {
  a = std::abs(a) % 360;
  return a < 360 - a ? a : 360 - a;
}

u16 Le16(const unsigned char *p) { return static_cast<u16>(p[0] | p[1] << 8); }

// Inverse of CLAS_ClassOfPoints for the stroke count. Consonant classes take 48 numbers per count,
// so class 100 gives 100 / 48 + 1 = 3.
int StrokesOfClass(int cls) {
  if (cls < 384) return cls / 48 + 1;
  return (cls - 381) / 3;
}

// Merges near points of one stroke; coordinates in xs/ys (count n).
int MergeNear(const int *xs, const int *ys, int n, int *ox, int *oy, int *map) {
  int L = 0;
  for (int i = 0; i + 1 < n; ++i) L += std::abs(xs[i + 1] - xs[i]) + std::abs(ys[i + 1] - ys[i]);
  int m = 0;
  int i = 0;
  while (i < n) {
    int j = i;
    while (j + 1 < n - 1 && 4 * n * (std::abs(xs[j + 1] - xs[j]) + std::abs(ys[j + 1] - ys[j])) < L) ++j;
    int sx = 0, sy = 0;
    for (int k = i; k <= j; ++k) {
      sx += xs[k];
      sy += ys[k];
      map[k] = m;
    }
    ox[m] = sx / (j - i + 1);
    oy[m] = sy / (j - i + 1);
    ++m;
    i = j + 1;
  }
  return m;
}

// Direction k is that of the segment leaving point k; the last point repeats the one before it.
// Curvature is the signed turn at inner points and stays 0 at both ends.
void MATCH_CalcCurvatureAngPt(const int *x, const int *y, int n, int *dir, int *curv) {
  for (int k = 0; k + 1 < n; ++k) dir[k] = HMATCH_FowlerAngle(x[k], y[k], x[k + 1], y[k + 1], 360);
  if (n >= 2) {
    dir[n - 1] = dir[n - 2];
  } else if (n == 1) {
    dir[0] = 0;
  }
  for (int k = 0; k < n; ++k) curv[k] = 0;
  for (int k = 1; k + 1 < n; ++k) {
    // Wraps the turn into -180 < d <= 180: from 350 to 10 is -340, which becomes 20.
    int d = dir[k] - dir[k - 1];
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    if (d == -180) d = 180;
    curv[k] = d;
  }
}

}  // namespace

// Integer square root rounded down, found bit by bit without floating point: 10 gives 3.
u32 MATCH_Sqrt(u32 n) {
  if (n < 2) return n;
  u32 res = 0, bit = 1u << 30;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= res + bit) {
      n -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
    bit >>= 2;
  }
  return res;
}

// Approximate angle without trigonometry, with s units to a full turn. Each octant is filled
// linearly by the ratio of the shorter to the longer side: for (10, 5) and s = 360, r = 180 and
// the result is 22. Equal points give 0.
int HMATCH_FowlerAngle(int x1, int y1, int x2, int y2, int s) {
  int dx = x2 - x1, dy = y2 - y1;
  int ax = std::abs(dx), ay = std::abs(dy);
  int v;
  if (ax >= ay) {
    int r = ax == 0 ? 0 : s * ay / ax;
    if (dx >= 0 && dy >= 0) v = r / 8;
    else if (dx < 0 && dy >= 0) v = (4 * s - r) / 8;
    else if (dx >= 0) v = (8 * s - r) / 8;
    else v = (4 * s + r) / 8;
  } else {
    int r = s * ax / ay;
    if (dx >= 0 && dy >= 0) v = (2 * s - r) / 8;
    else if (dx < 0 && dy >= 0) v = (2 * s + r) / 8;
    else if (dx >= 0) v = (6 * s + r) / 8;
    else v = (6 * s - r) / 8;
  }
  if (ax == 0 && ay == 0) return 0;
  // A tiny negative dy can truncate r to 0 and yield a full turn; this keeps the result below s.
  return v == s ? s - 1 : v;
}

// Compares the pen-up jump between two strokes in model and input, each given as x, y, x, y. Jumps
// of 12 and 15 in the same direction cost 3 / 3 = 1, in opposite directions 2 * 27 / 3 = 18. Jumps
// of length 4 or less are too short for their direction to count.
int MATCH_LigarturePenalty(const int *m, const int *j) {
  int mdx = m[2] - m[0], mdy = m[3] - m[1], jdx = j[2] - j[0], jdy = j[3] - j[1];
  int lm = static_cast<int>(MATCH_Sqrt(static_cast<u32>(mdx * mdx + mdy * mdy)));
  int lj = static_cast<int>(MATCH_Sqrt(static_cast<u32>(jdx * jdx + jdy * jdy)));
  int am = HMATCH_FowlerAngle(m[0], m[1], m[2], m[3], 360);
  int aj = HMATCH_FowlerAngle(j[0], j[1], j[2], j[3], 360);
  int v = (lm > 4 && lj > 4 && Fold(am - aj) > 40) ? 2 * (lm + lj) : std::abs(lm - lj);
  return v / 3;
}

int CLAS_GetJungsungType(u16 code) {
  switch (code & ~0x801Fu & 0x3E0u) {
    case V_AA: case V_AE: case V_YA: case V_YAE: case V_EO: case V_E: case V_YEO: case V_YE: case V_II:
      return KIND_VERT_VOWEL;
    case V_OO: case V_YO: case V_UU: case V_YU: case V_EU:
      return KIND_HORZ_VOWEL;
    default:
      return KIND_COMP_VOWEL;
  }
}

// Counts reversals along one coordinate of interleaved x, y bytes; passing v + 1 selects y. For 0,
// 20, 10, 30 it returns 2. Fewer than three points give 0.
int CLAS_GetTurnCount(const unsigned char *v, int start, int count) {
  if (start + 1 >= count - 1) return 0;
  int a = v[2 * start], cur = v[2 * (start + 1)];
  bool up = a < cur;
  int turns = 0;
  for (int i = start + 2; i < count; ++i) {
    int w = v[2 * i];
    bool against = up ? w < cur : w > cur;
    if (against) {
      // A step back of at most 4 leaves cur at the extreme, so slow drift still adds up: after 20,
      // the value 18 is ignored but 15 counts as a reversal.
      if (std::abs(w - cur) <= 4) continue;
      up = !up;
      if (std::abs(cur - a) > 4) ++turns;
      a = cur;
    }
    cur = w;
  }
  return turns;
}

// Consonant classes combine strokes, x turns capped at 7 and y turns capped at 5: two strokes with
// 3 and 1 turns give 48 + 18 + 1 = 67. Vowels use only strokes and kind. Returns -1 for an
// unsupported kind or stroke count.
int CLAS_ClassOfPoints(int kind, int strokes, const unsigned char *xy, int points) {
  if (kind == KIND_INITIAL || kind == KIND_FINAL) {
    if (strokes < 1 || strokes > FEAT_MAX_STROKES) return -1;
    // All strokes are read as one point sequence, so jumps between strokes can add turns too.
    int tx = CLAS_GetTurnCount(xy, 0, points), ty = CLAS_GetTurnCount(xy + 1, 0, points);
    return (strokes - 1) * 48 + (tx < 7 ? tx : 7) * 6 + (ty < 5 ? ty : 5);
  }
  if (kind >= KIND_VERT_VOWEL && kind <= KIND_COMP_VOWEL) {
    if (strokes < 1 || strokes > 5) return -1;
    return 381 + 3 * strokes + kind;
  }
  return -1;
}

int CLAS_PreClassification(const JASOINK *record, int first, int end, int kind, u16 vowelCode,
                           JASOFEATURE *f) {
  if (kind == KIND_INITIAL || kind == KIND_FINAL) {
    f->kind = static_cast<signed char>(kind);
  } else if (kind == KIND_VOWEL) {
    f->kind = static_cast<signed char>(CLAS_GetJungsungType(vowelCode));
  } else {
    return -1;
  }
  if (!PREP_NormalizeJaso(record, first, end, f)) return -1;
  unsigned char xy[2 * FEAT_MAX_POINTS];
  for (int i = 0; i < f->nPoints; ++i) {
    xy[2 * i] = static_cast<unsigned char>(f->points[i][0]);
    xy[2 * i + 1] = static_cast<unsigned char>(f->points[i][1]);
  }
  return CLAS_ClassOfPoints(f->kind, f->nStrokes, xy, f->nPoints);
}

int _nMatchNum;

void MATCH_ClearList() {
  _nMatchNum = 0;
  std::memset(_udMatchList, 0, sizeof _udMatchList);
}

namespace {

int ModelPoints(const unsigned char *m, int strokes) { return m[7 + strokes]; }

}  // namespace

// Keeps one entry per code, the nearest model, with ties going to the one with more points.
// Returns 0 once the list holds 39 entries, which tells the caller to stop; the entry that fills
// it is still stored.
int MATCH_PutMatchResult(const unsigned char *model, int dist, int strokes) {
  u16 code = Le16(model + 3);
  for (int i = 0; i < _nMatchNum; ++i) {
    MATCHITEM &it = _udMatchList[i];
    if (Le16(it.model + 3) != code) continue;
    if (dist < it.dist || (dist == it.dist && ModelPoints(model, strokes) > ModelPoints(it.model, strokes))) {
      it.dist = static_cast<i16>(dist);
      it.model = model;
    }
    return 1;
  }
  if (_nMatchNum >= 39) return 0;
  _udMatchList[_nMatchNum++] = MATCHITEM{static_cast<i16>(dist), model};
  return _nMatchNum < 39 ? 1 : 0;
}

namespace {

// Needed to find a model's point count, whose position in the record depends on the number of
// strokes.
int g_matchStrokes;

}  // namespace

// Returns nonzero when the model's code cannot apply. Initials are filtered by the low four hint
// bits, finals by a table indexed with the hint's bits 5 to 9 and the consonant, and vowels must
// equal the hint's vowel bits exactly.
int MATCH_SkipModel(const RCMODE *rc, int kind, u16 hint, u16 code) {
  int cons = code >> 10 & 31;
  if (kind == KIND_INITIAL) {
    if (hint & 0xF) return !(code == C_BIUP || code == C_KIUK || code == C_BB);
    switch (cons) {
      case 3: case 5: case 6: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 20:
        return 1;
      default:
        return 0;
    }
  }
  if (kind == KIND_FINAL) {
    if (rc != nullptr && (rc->recogMode & 0x10)) return 0;
    return _cJJMatrix[hint >> 5 & 31][cons] == 0;
  }
  return code != (hint & 0x3E0);
}

// Dynamic time warping of one model stroke against one input stroke. Returns the cheapest path
// cost, capped at 600, which also stands for no path, an empty stroke or one too long for the
// scratch tables.
int MATCH_Elastic_Ang_P05(const unsigned char *mp, int ms, int me, const signed char (*jp)[2], int js,
                          int je, int kind) {
  MatchScratch &w = _scratch;
  int M = me - ms, N = je - js;
  if (M <= 0 || N <= 0 || M > kMaxMerged || N > kMaxMerged) return 600;
  int xs[kMaxMerged], ys[kMaxMerged];
  int mx[kMaxMerged], my[kMaxMerged], jx[kMaxMerged], jy[kMaxMerged];
  for (int i = 0; i < M; ++i) {
    mx[i] = mp[2 * (ms + i)];
    my[i] = mp[2 * (ms + i) + 1];
  }
  for (int j = 0; j < N; ++j) {
    jx[j] = jp[js + j][0];
    jy[j] = jp[js + j][1];
  }
  int mc = MergeNear(mx, my, M, xs, ys, w.mmap);
  std::memcpy(w.mx, xs, sizeof xs);
  std::memcpy(w.my, ys, sizeof ys);
  MATCH_CalcCurvatureAngPt(w.mx, w.my, mc, w.mdir, w.mcurv);
  int jc = MergeNear(jx, jy, N, xs, ys, w.jmap);
  std::memcpy(w.jx, xs, sizeof xs);
  std::memcpy(w.jy, ys, sizeof ys);
  MATCH_CalcCurvatureAngPt(w.jx, w.jy, jc, w.jdir, w.jcurv);
  for (int i = 0; i < M; ++i) {
    for (int j = 0; j < N; ++j) {
      int p = w.mmap[i], q = w.jmap[j];
      int d = std::abs(mx[i] - jx[j]) + 9 * std::abs(my[i] - jy[j]) / 10;
      int ang = _nAngPenalty[Fold(w.mdir[p] - w.jdir[q]) / 15];
      // End points have no curvature, so the full direction penalty applies there. Inner points
      // use curvature plus half the direction penalty: differences of 60 and 45 degrees add 16 + 3
      // / 2 = 17.
      if (p == 0 || p == mc - 1 || q == 0 || q == jc - 1) {
        d += ang;
      } else {
        d += _nCurvePenalty[Fold(w.mcurv[p] - w.jcurv[q]) / 15] + ang / 2;
      }
      w.D[i][j] = d;
    }
  }
  if (kind == KIND_INITIAL || kind == KIND_FINAL) {
    w.D[0][0] *= 2;
    w.D[M - 1][N - 1] *= 2;
  }
  // Window of input points reachable from the start and still able to reach the end when one side
  // advances at most 3 per step of the other. For M = 5, N = 7, i = 2 it is 1 to 5.
  auto lo = [&](int i) {
    int a = (i + 2) / 3, b = N + 2 - 3 * (M - i);
    return a > b ? a : b;
  };
  auto hi = [&](int i) {
    int a = 3 * i, b = N - 1 - (M + 1 - i) / 3;
    return a < b ? a : b;
  };
  auto in = [&](int i, int j) { return i >= 0 && j >= 0 && j >= lo(i) && j <= hi(i); };
  const int BIG = 600;
  // The table is reused between calls, so old costs must be overwritten before the recurrence
  // reads neighbours.
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < N; ++j) w.G[i][j] = BIG;
  if (M == 1 && N == 1) return 2 * w.D[0][0] < BIG ? 2 * w.D[0][0] : BIG;
  w.G[0][0] = 2 * w.D[0][0];
  auto &D = w.D;
  auto &G = w.G;
  for (int i = 1; i < M; ++i) {
    for (int j = lo(i) < 0 ? 0 : lo(i); j <= hi(i) && j < N; ++j) {
      int best = BIG;
      auto take = [&](int v) {
        if (v < best) best = v;
      };
      // In every move the weights add up to the points advanced on both sides, so with the start's
      // weight of 2 each full path weighs M + N. Changing one weight would favour some path shapes
      // and upset the later division by the point count.
      if (j >= 1 && in(i - 1, j - 1)) take(G[i - 1][j - 1] + 2 * D[i][j]);
      if (i >= 2 && j >= 1 && in(i - 2, j - 1)) {
        take(G[i - 2][j - 1] + 2 * D[i - 1][j] + D[i][j]);
        take(G[i - 2][j - 1] + D[i - 1][j - 1] + 2 * D[i][j]);
      }
      if (i >= 3 && j >= 1 && in(i - 3, j - 1)) {
        take(G[i - 3][j - 1] + 2 * D[i - 2][j] + D[i - 1][j] + D[i][j]);
        take(G[i - 3][j - 1] + D[i - 2][j - 1] + 2 * D[i - 1][j] + D[i][j]);
        take(G[i - 3][j - 1] + D[i - 2][j - 1] + D[i - 1][j - 1] + 2 * D[i][j]);
      }
      if (j >= 2 && in(i - 1, j - 2)) {
        take(G[i - 1][j - 2] + 2 * D[i][j - 1] + D[i][j]);
        take(G[i - 1][j - 2] + D[i - 1][j - 1] + 2 * D[i][j]);
      }
      if (j >= 3 && in(i - 1, j - 3)) {
        take(G[i - 1][j - 3] + 2 * D[i][j - 2] + D[i][j - 1] + D[i][j]);
        take(G[i - 1][j - 3] + D[i - 1][j - 2] + 2 * D[i][j - 1] + D[i][j]);
        take(G[i - 1][j - 3] + D[i - 1][j - 2] + D[i - 1][j - 1] + 2 * D[i][j]);
      }
      G[i][j] = best > BIG ? BIG : best;
    }
  }
  return G[M - 1][N - 1];
}

// Clears the list first, so an early return leaves no results. Expects the feature and class from
// the same CLAS_PreClassification call.
void MATCH_ModelMatching(const RCMODE *rc, int cls, const JASOFEATURE *f, u16 hint) {
  MATCH_ClearList();
  if (cls < 0 || cls >= HAN_CLASSES || f == nullptr) return;
  const CLASSHEADER &h = _udJamoStore.header[cls];
  int strokes = StrokesOfClass(cls);
  if (strokes != f->nStrokes) return;
  g_matchStrokes = strokes;
  if (h.offset + h.bytes > _udJamoStore.size) return;
  const unsigned char *m = _udJamoStore.models + h.offset;
  const unsigned char *end = m + h.bytes;
  int kind = f->kind;
  for (int r = 0; r < h.count && m < end; ++r, m += m[0]) {
    int len = m[0];
    // A record length below 8 or past the block ends the walk; a zero length would otherwise never
    // advance. Matches already stored remain.
    if (len < 8 || m + len > end) return;
    u16 code = Le16(m + 3);
    int kindForSkip = kind <= KIND_COMP_VOWEL ? KIND_VOWEL : kind;
    if (MATCH_SkipModel(rc, kindForSkip, hint, code)) continue;
    const unsigned char *bnd = m + 7;
    const unsigned char *pts = bnd + strokes + 1;
    int mpts = bnd[strokes];
    // Seven leading bytes, strokes + 1 stroke bounds, then x, y pairs: 2 strokes and 12 points
    // take 34 bytes.
    if (len != 8 + strokes + 2 * mpts) return;
    bool skip = false;
    for (int k = 0; k < strokes; ++k) {
      int lm = bnd[k + 1] - bnd[k], lj = f->strokeStart[k + 1] - f->strokeStart[k];
      int mx = lm > lj ? lm : lj, mn = lm < lj ? lm : lj;
      // The same 3:1 limit as the warping window, checked before the costly match: 4 points can
      // match 10 but not 11.
      if (mx > 3 * mn - 2) {
        skip = true;
        break;
      }
    }
    if (skip) continue;
    int sum = 0;
    for (int k = 0; k < strokes && !skip; ++k) {
      int lm = bnd[k + 1] - bnd[k], lj = f->strokeStart[k + 1] - f->strokeStart[k];
      int d = MATCH_Elastic_Ang_P05(pts, bnd[k], bnd[k + 1], f->points, f->strokeStart[k],
                                    f->strokeStart[k + 1], kind);
      sum = static_cast<i16>(sum + d);
      // Gives up on a model early when the running total passes 599 or one stroke averages more
      // than 35 per point.
      if (sum > 599 || d > 35 * (lm + lj)) skip = true;
    }
    if (skip) continue;
    for (int k = 0; k + 1 < strokes; ++k) {
      int a = bnd[k + 1] - 1, b = bnd[k + 1];
      int mm[4] = {pts[2 * a], pts[2 * a + 1], pts[2 * b], pts[2 * b + 1]};
      int ja = f->strokeStart[k + 1] - 1, jb = f->strokeStart[k + 1];
      int jj[4] = {f->points[ja][0], f->points[ja][1], f->points[jb][0], f->points[jb][1]};
      sum += MATCH_LigarturePenalty(mm, jj);
    }
    int mtot = mpts + f->nPoints;
    // Five times the mean cost per point, so long and short jamo compare: 240 over 40 points gives
    // 30. The correction then applies only below 60 points, which keeps its column under 30; row
    // 3, column 20 would make it 26.
    int score = 5 * sum / mtot;
    if (mtot < 60) score += _cSmoothVal[kind][mtot / 2];
    if (score < 300 && !MATCH_PutMatchResult(m, score, strokes)) break;
  }
}

// Takes the best remaining match. Returns 0 when none is left, with only out->dist set, to
// HAN_NOMATCH.
int MATCH_GetBestMatch(JASOCAND *out, int strokes) {
  if (strokes > 0) g_matchStrokes = strokes;
  out->dist = HAN_NOMATCH;
  if (_nMatchNum > 40) return 0;
  int best = -1;
  for (int i = 0; i < _nMatchNum; ++i) {
    const MATCHITEM &it = _udMatchList[i];
    if (it.dist >= HAN_NOMATCH) continue;
    if (best < 0 || it.dist < _udMatchList[best].dist ||
        (it.dist == _udMatchList[best].dist &&
         ModelPoints(it.model, g_matchStrokes) > ModelPoints(_udMatchList[best].model, g_matchStrokes)))
      best = i;
  }
  if (best < 0) return 0;
  const unsigned char *m = _udMatchList[best].model;
  out->code = Le16(m + 3);
  out->info = Le16(m + 1);
  out->dist = _udMatchList[best].dist;
  // Marks the entry as used, so the next call returns the next best one.
  _udMatchList[best].dist = HAN_NOMATCH;
  return 1;
}
