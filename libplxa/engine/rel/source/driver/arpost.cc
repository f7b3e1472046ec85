// Base-line post-processing: where a path's characters put the word's
// base line and how tall its letters are, and which same-shape codes of
// each character agree with that line.
#include <algorithm>
#include <cstdlib>

#include "classifier/aoffset.h"
#include "classifier/tavclass.h"
#include "driver/memtool.h"
#include "driver/tlibc.h"
#include "driver/wordpath.h"
#include "wrapper/plxa_main.h"

namespace {

// Each character of a path gets a table row of variants: its chosen code, then same-shape codes of
// other offset classes. ARPOST_BaseLinePostProcess tries combinations of one variant per
// character, and Fit scores each by how straight and level the base positions lie and how equal
// the heights are. The lowest score gives the line and letter height; when the runner-up is nearly
// as good, the ambiguity tests decide whether values from the writing area replace them. A second
// walk over the path then holds the same-shape codes against that line and changes the candidate
// lists in place.
constexpr int kMaxChars = 20;
constexpr int kMaxSameShape = 19;
constexpr int kMaxCombinations = 32767;

// The line is A*x + B*y + C = 0 in ink coordinates, H is the letter height, and a lower score is a
// better fit.
struct FIT {
  i32 A, B, C;
  i32 score;
  i32 H;
};

int Abs(int v) { return v < 0 ? -v : v; }

RCRECT CharBox(const CFORM *form, const BSEGMENT *s) {
  RCRECT r;
  GetBoundRect(&r, form, s->startBlock, s->endBlock);
  return r;
}

// An index outside the list falls back to place 0. The result must not be null; the main pass
// checks that first.
u16 ChosenCode(const BSEGMENT *s) {
  int k = s->candidate >= 0 && s->candidate < RC_MAX_CANDS ? s->candidate : 0;
  return s->result->cand[k].code;
}

// The same-shape codes of code, at most max; their number.
int SameShapeCodes(const RCMODE *mode, u16 code, const RCRESULT *res, u16 *out, int max) {
  int n = 0;
  for (u16 s = AOFFSET_GetFirstSameShapeCode(mode, code, res); s != 0 && n < max;
       s = AOFFSET_GetNextSameShapeCode(mode, code, res))
    out[n++] = s;
  return n;
}

// The variants of one character into row[0..V-1]; false when a base
// position cannot be worked out.
bool Variants(const RCMODE *mode, const BSEGMENT *s, const CFORM *form, BASEPOS *row, int V) {
  const RCRECT box = CharBox(form, s);
  const u16 code = ChosenCode(s);
  if (!AOFFSET_GetBasePosition(code, &box, &row[0])) return false;
  u16 same[kMaxSameShape];
  int n = SameShapeCodes(mode, code, s->result, same, kMaxSameShape);
  // Place 0 holds the chosen code, so same-shape codes start at 1. One whose offset class is
  // already in the row is skipped, which keeps down the combinations to score.
  int used = 1;
  for (int i = 0; i < n && used < V; ++i) {
    int cls = AOFFSET_GetOffsetOfCode(same[i]);
    bool seen = false;
    for (int k = 0; k < used; ++k) seen = seen || row[k].offsetClass == cls;
    if (seen) continue;
    if (!AOFFSET_GetBasePosition(same[i], &box, &row[used])) return false;
    ++used;
  }
  return true;
}

// Rows start zeroed, so the first height of 0 ends the row.
int VariantCount(const BASEPOS *row, int V) {
  int n = 0;
  while (n < V && row[n].height != 0) ++n;
  return n;
}

// 1 when no character settles the reading: each has two or more variants
// and not all of them alike (position or size, by `same`).
template <typename Same>
int Ambiguity(int n, const BASEPOS *table, int V, Same same) {
  for (int c = 0; c < n; ++c) {
    const BASEPOS *row = table + c * V;
    int count = VariantCount(row, V);
    if (count == 1) return 0;
    // Only a row filled to all V places is compared; a shorter one with two or more variants
    // leaves the reading open, and an empty one has no say.
    if (count == V) {
      bool alike = true;
      for (int k = 1; k < V && alike; ++k) alike = same(row[0], row[k]);
      if (alike) return 0;
    }
  }
  return 1;
}

FIT Fit(const BASEPOS *const *chosen, int n, const RCRECT &word) {
  // Starts as the level line y = word.bottom, which stays when fewer than two characters have a
  // position.
  FIT f{0, 1, -word.bottom, 0, 0};
  int m = 0;
  long left = 32767, top = 32767, right = -32768, bottom = -32768;
  for (int c = 0; c < n; ++c) {
    if (chosen[c] == nullptr) continue;
    ++m;
    left = std::min<long>(left, chosen[c]->centerX);
    right = std::max<long>(right, chosen[c]->centerX);
    top = std::min<long>(top, chosen[c]->baseY);
    bottom = std::max<long>(bottom, chosen[c]->baseY);
  }
  int lineScore;
  if (m < 2) {
    lineScore = 10;
  } else {
    long w = right - left + 1, h = bottom - top + 1;
    // Large extents are scaled to about 0..200 before squaring, to keep the sums small; smaller
    // ones are used as they are.
    long S = (w <= 200 && h <= 200) ? 100 : std::max(w, h) / 2;
    long SX = 0, SY = 0, SXX = 0, SXY = 0;
    const BASEPOS *pts[kMaxChars];
    int k = 0;
    for (int c = 0; c < n; ++c) {
      if (chosen[c] == nullptr) continue;
      pts[k++] = chosen[c];
      long X = (chosen[c]->centerX - left) * 100 / S, Y = (chosen[c]->baseY - top) * 100 / S;
      SX += X;
      SY += Y;
      SXX += X * X;
      SXY += X * Y;
    }
    long mx = SX / m, my = SY / m;
    // Least squares with the means multiplied out. Points (10,50) and (110,60) give A = 500, B =
    // -5000, C = 245000, so x = 110 yields y = 60.
    long A = SXY - my * m * mx;
    long B = mx * m * mx - SXX;
    long C = (my * SXX - mx * SXY) * S / 100 - left * A - top * B;
    f.A = static_cast<i32>(A);
    f.B = static_cast<i32>(B);
    f.C = static_cast<i32>(C);
    long dev;
    if (m == 2) {
      // A line through two points leaves no residual, so half their difference in y is used
      // instead: 5 for y = 50 and 60.
      dev = Abs(pts[0]->baseY - pts[1]->baseY) / 2;
    } else {
      long sum = 0;
      for (int i = 0; i < m; ++i)
        if (B != 0) sum += std::labs((-A * pts[i]->centerX - C) / B - pts[i]->baseY);
      dev = sum / m;
    }
    if (dev > 32767) dev = 32767;
    // Slope costs ten times its value, so a tilt of 1 in 10 adds 1. B is 0 when the points share
    // one scaled x; that costs a flat 20.
    lineScore = static_cast<int>(B == 0 ? dev + 20 : dev + std::labs(10 * A / B));
  }
  int count = 0;
  long sumH = 0, maxH = 0;
  for (int c = 0; c < n; ++c) {
    if (chosen[c] == nullptr || chosen[c]->height <= 1) continue;
    ++count;
    sumH += chosen[c]->height;
    maxH = std::max<long>(maxH, chosen[c]->height);
  }
  // Stays 10 when fewer than two heights are usable. Otherwise it grows with the spread: heights
  // 38 and 40 give 10, 20 and 40 give 100, equal ones 0.
  int heightTerm = 10;
  if (count == 0) {
    f.H = word.bottom - word.top;
  } else {
    long Hm = sumH / count;
    f.H = static_cast<i32>(Hm);
    if (count > 1 && maxH != 0) {
      long sum = 0;
      for (int c = 0; c < n; ++c)
        if (chosen[c] != nullptr && chosen[c]->height > 1) sum += Abs(chosen[c]->height - Hm) * 200 / maxH;
      heightTerm = static_cast<int>(2 * sum / count);
    }
  }
  long score = static_cast<long>(lineScore) + heightTerm;
  f.score = static_cast<i32>(score > 32767 ? 32767 : score);
  return f;
}

// Moves code to place 0 of list, as the one code that fits the line.
void PutFirst(RCRESULT *list, u16 code, int nCand) {
  int count = list->count < 0 ? 0 : list->count > RC_MAX_CANDS ? RC_MAX_CANDS : list->count;
  if (count == 0) {
    tavInitResult(list);
    list->count = 1;
    list->cand[0].code = code;
    list->cand[0].dist = 100;
    return;
  }
  int at = -1;
  for (int i = 0; i < count && at < 0; ++i)
    if (list->cand[i].code == code) at = i;
  const RCCAND first = list->cand[0];
  if (at >= 0) {
    const u16 flags = list->cand[at].flags;
    // Distances stay in their places while codes, flags and boxes move down, so the order by
    // distance holds: a, b, c at 100, 120, 150 becomes c, a, b at 100, 120, 150.
    for (int i = at; i > 0; --i) {
      list->cand[i].code = list->cand[i - 1].code;
      list->cand[i].flags = list->cand[i - 1].flags;
      list->cand[i].box = list->cand[i - 1].box;
    }
    list->cand[0] = RCCAND{code, first.dist, flags, first.box};
    return;
  }
  int limit = nCand < RC_MAX_CANDS ? nCand : RC_MAX_CANDS;
  // The list grows by one while below the limit; once there, the last candidate drops out. The new
  // code shares the old first distance.
  int newCount = count < limit ? count + 1 : count;
  for (int i = newCount - 1; i > 0; --i) list->cand[i] = list->cand[i - 1];
  list->cand[0] = RCCAND{code, first.dist, first.flags, first.box};
  list->count = static_cast<i16>(newCount);
}

// The sum is made in int and capped before it is narrowed to i16.
void Raise(RCRESULT *list, int i, int by) {
  int d = list->cand[i].dist + by;
  list->cand[i].dist = static_cast<i16>(d > RC_WORST_DIST ? RC_WORST_DIST : d);
}

}  // namespace

int ARPOST_HasPosAmbiguity(const PATHCAND *p, const BASEPOS *variants, int V) {
  if (p == nullptr) return 1;
  return Ambiguity(p->length, variants, V, [](const BASEPOS &a, const BASEPOS &b) {
    return a.centerX == b.centerX && a.baseY == b.baseY;
  });
}

int ARPOST_HasSizeAmbiguity(const PATHCAND *p, const BASEPOS *variants, int V) {
  if (p == nullptr) return 1;
  return Ambiguity(p->length, variants, V, [](const BASEPOS &a, const BASEPOS &b) { return a.height == b.height; });
}

// Returns 0 when the path exceeds kMaxChars, the table cannot be allocated or a base position
// fails, all before any candidate changes. A 1 does not mean that something was changed.
int ARPOST_BaseLinePostProcess(RCMODE *mode, PATHCAND *p, CFORM *form) {
  if (p == nullptr || mode == nullptr || form == nullptr) return 1;
  const int n = p->length;
  if (n > kMaxChars) return 0;
  if (n < 1 || p->path == nullptr || p->path->result == nullptr) return 1;

  int K = 0;
  {
    const BSEGMENT *s = p->path;
    for (int c = 0; c < n; ++c, s = s->next) {
      if (s == nullptr || s->result == nullptr) return 1;
      K = std::max(K, AOFFSET_GetNumSameShapeCode(mode, ChosenCode(s), s->result));
    }
  }
  if (K == 0) return 1;
  // One place more than the largest same-shape count, for the chosen code itself.
  const int V = K + 1;
  BASEPOS *table = static_cast<BASEPOS *>(tavExtMalloc(sizeof(BASEPOS) * n * V));
  if (table == nullptr) return 0;
  TLIB_memset(table, 0, sizeof(BASEPOS) * n * V);
  const BSEGMENT *s = p->path;
  for (int c = 0; c < n; ++c, s = s->next) {
    if (s == nullptr || s->result == nullptr || !Variants(mode, s, form, table + c * V, V)) {
      tavExtFree(table);
      return 0;
    }
  }

  RCRECT word;
  GetBoundRect(&word, form, 0, form->count - 1);
  int counts[kMaxChars];
  long combinations = 1;
  for (int c = 0; c < n; ++c) {
    counts[c] = VariantCount(table + c * V, V);
    // Capped at each step. Twenty characters with two variants each would make 1048576
    // combinations; only the first 32767 are scored, in which the first five characters keep their
    // chosen code.
    if (counts[c] > 0) combinations = std::min<long>(combinations * counts[c], kMaxCombinations);
  }
  FIT best[2] = {{0, 1, -word.bottom, 32767, 0}, {0, 1, -word.bottom, 32767, 0}};
  int digits[kMaxChars] = {};
  int scored = 0;
  for (long k = 0; k < combinations; ++k) {
    const BASEPOS *chosen[kMaxChars];
    for (int c = 0; c < n; ++c) chosen[c] = counts[c] > 0 ? &table[c * V + digits[c]] : nullptr;
    FIT f = Fit(chosen, n, word);
    // The first combination is taken whatever its score. Later ones must beat the runner-up
    // strictly, so ties keep the earlier one.
    if (scored == 0) {
      best[0] = f;
    } else if (f.score < best[1].score) {
      best[1] = f;
      if (best[1].score < best[0].score) std::swap(best[0], best[1]);
    }
    ++scored;
    // Counts up like an odometer, the last character turning fastest.
    for (int c = n - 1; c >= 0; --c) {
      if (counts[c] == 0) continue;
      if (++digits[c] < counts[c]) break;
      digits[c] = 0;
    }
  }
  FIT line = best[0];
  // Scores within 4 count as undecided, for example 12 and 15. Height and position are then tested
  // apart, so one may be replaced and the other kept.
  if (scored >= 2 && best[1].score - best[0].score <= 4) {
    const RCRECT &area = _rtWritingArea;
    if (ARPOST_HasSizeAmbiguity(p, table, V)) line.H = (_sizeRate * (area.bottom - area.top) / 100) * 6 / 5;
    // A level line two thirds down the writing area: top 100 and bottom 400 give y = 300.
    if (ARPOST_HasPosAmbiguity(p, table, V)) line = FIT{0, 1, -((area.top + 2 * area.bottom) / 3), line.score, line.H};
  }
  // The ambiguity tests above still read the table, so it is freed only here.
  tavExtFree(table);

  u16 *codes = static_cast<u16 *>(tavExtMalloc(sizeof(u16) * 40));
  if (codes == nullptr) return 1;
  s = p->path;
  for (int c = 0; c < n && s != nullptr && s->result != nullptr; ++c, s = s->next) {
    BSEGMENT *seg = const_cast<BSEGMENT *>(s);
    RCRESULT *list = seg->result;
    const RCRECT box = CharBox(form, s);
    const int cx = (box.left + box.right) / 2;
    // The line's y at the middle of the character; without a usable B the bottom of its own box
    // stands in.
    const int y0 = line.B != 0 ? static_cast<int>((-static_cast<long>(line.A) * cx - line.C) / line.B) : box.bottom;
    const u16 code = ChosenCode(s);
    u16 same[kMaxSameShape];
    int ns = SameShapeCodes(mode, code, list, same, kMaxSameShape);
    int fitting = 0;
    bool marked[32] = {};
    bool anyMarked = false;
    for (int i = 0; i < ns; ++i) {
      int r = AOFFSET_GetShiftMethod(mode, list, code, same[i], line.H, y0, &box);
      if (r == 0 && fitting < 20) codes[fitting++] = same[i];
      if (r == 1) {
        int cls = AOFFSET_GetOffsetOfCode(same[i]);
        if (cls >= 0 && cls < 32) marked[cls] = anyMarked = true;
      }
    }
    if (fitting == 1) {
      seg->candidate = 0;
      PutFirst(list, codes[0], mode->nCand);
    } else if (fitting >= 2) {
      // Candidates outside the fitting set are pushed back by 25, not removed, so a much closer
      // one can still come first.
      for (int i = 0; i < list->count && i < RC_MAX_CANDS; ++i) {
        bool in = false;
        for (int k = 0; k < fitting; ++k) in = in || codes[k] == list->cand[i].code;
        if (!in) Raise(list, i, 25);
      }
      tavSortCandidate(list->cand, list->count);
      seg->candidate = 0;
    }
    // Runs after the step above, so a candidate can be raised twice, by 50 in all, and even a code
    // just put first is raised if its class is not marked.
    if (anyMarked) {
      for (int i = 0; i < list->count && i < RC_MAX_CANDS; ++i) {
        int cls = AOFFSET_GetOffsetOfCode(list->cand[i].code);
        if (!(cls >= 0 && cls < 32 && marked[cls])) Raise(list, i, 25);
      }
      tavSortCandidate(list->cand, list->count);
      // Sorting may have moved the entries, so the choice is set to the new first place.
      seg->candidate = 0;
    }
  }
  tavExtFree(codes);
  return 1;
}
