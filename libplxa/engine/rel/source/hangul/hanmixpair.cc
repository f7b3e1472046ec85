// Look-alike tests between Hangul syllables and Latin letters: a few
// geometric tests on the classifier ink decide which reading leads when
// the syllable and the letter came out close.
#include "hangul/hanmixpair.h"

#include "classifier/geometry.h"
#include "hangul/hancode.h"
#include "hangul/hangul.h"

namespace {

constexpr u16 kNi = 0xB2C8, kDi = 0xB514, kGeu = 0xADF8, kOh = 0xC624;

int Abs(int v) { return v < 0 ? -v : v; }

int Count(const RCRESULT *res) {
  if (res->count <= 0) return 0;
  return res->count < RC_MAX_CANDS ? res->count : RC_MAX_CANDS;
}

bool IsLatin(u16 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
u16 Fold(u16 c) { return c >= 'A' && c <= 'Z' ? static_cast<u16>(c + 32) : c; }

// A syllable as the list holds it: its Unicode value with bit 0x8 of the
// mode, otherwise the engine's internal code.
u16 Syllable(const RCMODE *rc, u16 unicode) {
  return (rc->recogMode & 0x8) ? unicode : CODE_Unicode2Ksa(unicode);
}

// An internal code in the output encoding of the mode.
u16 ToOutput(const RCMODE *rc, u16 ksa) {
  const u32 m = rc->recogMode;
  if (m & 0x4) return CODE_Ksa2Kssm(ConvertKSA_Consonant_ForKSSM(ksa));
  if (m & 0x8) return CODE_Ksa2Unicode(ksa);
  return CODE_Ksa2Ksc(ksa, m);
}

// The points of stroke s: [*first, *end).
bool Stroke(const INKC *ink, int s, int *first, int *end) {
  if (s < 0 || s >= ink->nStrokes) return false;
  *first = ink->strokeStart[s];
  *end = ink->strokeStart[s + 1];
  if (*end > ink->nPoints) *end = ink->nPoints;
  return *first >= 0 && *first < *end;
}

struct Range {
  int minX = 0x7fff, maxX = -0x8000, minY = 0x7fff, maxY = -0x8000;
};

Range Extent(const RCPOINT *p, int n) {
  Range r;
  for (int i = 0; i < n; ++i) {
    if (p[i].x < r.minX) r.minX = p[i].x;
    if (p[i].x > r.maxX) r.maxX = p[i].x;
    if (p[i].y < r.minY) r.minY = p[i].y;
    if (p[i].y > r.maxY) r.maxY = p[i].y;
  }
  return r;
}

// The sums of the positive (*right) and negative (*left, taken positive)
// x distances of points from .. to of p from the line through p[from] and
// p[to].
void SideSums(const RCPOINT *p, int from, int to, int *right, int *left) {
  *right = *left = 0;
  const int slope = get_10slope_in_2points(p[from], p[to]);
  for (int i = from; i <= to; ++i) {
    const int d = get_xdiff_from_line(slope, p[from], p[i]);
    if (d > 0) *right += d;
    else *left -= d;
  }
}

// 니, 'n', 'u' or 'a' by a vote of the stroke's valley, peak and ends.
u16 confirm_han_ni_eng_nua(const RCRESULT *res, const RCPOINT *p, int n) {
  int X = 0, N = 0, U = 0, A = 0;
  if (Count(res) >= 2 && res->cand[1].dist - res->cand[0].dist < 15) {
    X = 5;
    const u16 second = Fold(res->cand[1].code);
    if (second == 'n') N = 5;
    if (second == 'u') U = 5;
    if (second == 'a') A = 5;
  }
  const Range r = Extent(p, n);
  const int H = r.maxY - r.minY;
  int v = -1, k = -1;
  for (int i = 0; i + 1 < n; ++i) {
    if (p[i + 1].y < p[i].y && p[i].y - r.minY > H / 2) {
      v = i;
      break;
    }
  }
  for (int i = v + 1; v >= 0 && i + 1 < n; ++i) {
    if (p[i + 1].y > p[i].y && p[v].y - p[i].y > H / 2) {
      k = i;
      break;
    }
  }
  const RCPOINT none{0, 0};
  const int vi = v < 0 ? 0 : v, pi = k < 0 ? 0 : k;
  const RCPOINT V = v < 0 ? none : p[v], P = k < 0 ? none : p[k], E = p[n - 1];
  if (V.x == r.minX) N += 5, X += 3;
  if (E.y <= V.y) U += 5, N += 3, A += 5;
  if (Abs(p[0].x - P.x) < Abs(r.minX - P.x) / 2) A += 10;
  if (P.x != V.x) {
    if (vi < pi) {
      int right = 0, left = 0;
      SideSums(p, vi, pi, &right, &left);
      if (left < right / 10) U += 10, X += 2;
      else if (right < left / 10) N += 10;
      else A += 2;
    } else {
      A += 2;
    }
  }
  if (E.x == P.x) {
    if (p[(pi + n - 1) / 2].x != P.x) U += 5, N += 5;
  } else {
    int right = 0, left = 0;
    SideSums(p, pi, n - 1, &right, &left);
    const int small = right < left ? right : left, large = right < left ? left : right;
    if (small > large / 10) X += 5;
    else N += 1, U += 3, A += 5;
  }
  const int scores[4] = {X, N, U, A};
  const u16 readings[4] = {CODE_Unicode2Ksa(kNi), 'n', 'u', 'a'};
  int best = 0;
  bool tie = false;
  for (int i = 1; i < 4; ++i) {
    if (scores[i] > scores[best]) best = i, tie = false;
    else if (scores[i] == scores[best]) tie = true;
  }
  return tie ? 0 : readings[best];
}

// 디 when the stroke comes back left to its start's height after its
// first leftward turn; otherwise the best reading that is no syllable.
u16 confirm_han_di_eng_a(const RCRESULT *res, const RCPOINT *p, int n) {
  int turn = -1;
  for (int i = 2; i + 1 < n; ++i) {
    if (p[i + 1].x < p[i].x) {
      turn = i;
      break;
    }
  }
  for (int j = turn + 1; turn >= 0 && j < n; ++j) {
    if (p[j].x <= p[0].x) {
      if (Abs(p[j].y - p[0].y) <= 4) return CODE_Unicode2Ksa(kDi);
      break;
    }
  }
  for (int i = 1; i < Count(res); ++i)
    if (res->cand[i].code < 0x8000) return res->cand[i].code;
  return 0;
}

// 'e' or 그: after a leftward run, the first rightward turn; the points
// after it against the line from the first point to the turn.
u16 confirm_han_g_eng_e(const RCPOINT *p, int n) {
  int i = 0;
  while (i + 1 < n && p[i + 1].x >= p[i].x) ++i;  // up to the leftward run
  while (i + 1 < n && p[i + 1].x <= p[i].x) ++i;  // through it
  if (i + 1 >= n || i == 0) return 0;
  const int slope = get_10slope_in_2points(p[0], p[i]);
  int right = 0, left = 0;
  for (int k = i + 1; k < n; ++k) {
    const int d = get_xdiff_from_line(slope, p[0], p[k]);
    if (d > 0) right += d;
    else left -= d;
  }
  return right < left ? 'e' : CODE_Unicode2Ksa(kGeu);
}

// 그 or 'z': the turn at the last leftward step, between the points a tenth
// of the stroke's width before and after it.
u16 confirm_han_g_eng_z(const RCPOINT *p, int n) {
  int at = -1;
  for (int i = n - 2; i >= 0; --i) {
    if (p[i + 1].x < p[i].x) {
      at = i + 1;
      break;
    }
  }
  if (at < 0) return 0;
  const Range r = Extent(p, n);
  const int reach = (r.maxX - r.minX) / 10;
  int a = at, b = at;
  while (a > 0 && newGetPointDist(p[a], p[at]) < reach) --a;
  while (b + 1 < n && newGetPointDist(p[b], p[at]) < reach) ++b;
  if (a == at || b == at) return 0;
  return Abs(newGetThreePtAngle(p[a], p[at], p[b])) <= 9 ? CODE_Unicode2Ksa(kGeu) : 'z';
}

// Look-alikes among Latin letters and digits that these tests leave to
// the classifier.
u16 confirm_g_q_8() { return 0; }
u16 confirm_y_7_9() { return 0; }

// 오 when the second stroke starts in the lower third of the first
// stroke's height, else 'Q'.
u16 confirm_han_oh_eng_Q(const INKC *ink) {
  int a1 = 0, e1 = 0, a2 = 0, e2 = 0;
  if (!Stroke(ink, 0, &a1, &e1) || !Stroke(ink, 1, &a2, &e2)) return 0;
  const Range all = Extent(ink->points, ink->nPoints);
  const Range first = Extent(ink->points + a1, e1 - a1);
  const int y = ink->points[a2].y - all.minY;
  return 3 * y >= 2 * (first.maxY - all.minY) ? CODE_Unicode2Ksa(kOh) : 'Q';
}

// 'x' unless the second stroke starts well right of the first and the two
// differ in width.
u16 confirm_eng_x_from_han(const INKC *ink) {
  int a1 = 0, e1 = 0, a2 = 0, e2 = 0;
  if (!Stroke(ink, 0, &a1, &e1) || !Stroke(ink, 1, &a2, &e2)) return 0;
  const Range s1 = Extent(ink->points + a1, e1 - a1), s2 = Extent(ink->points + a2, e2 - a2);
  if (s1.maxX + 2 < s2.minX && Abs((s1.maxX - s1.minX) - (s2.maxX - s2.minX)) > 4) return 0;
  return 'x';
}

// The test's reading w put first: w (0 for the first code, an internal
// code converted) is looked for from the second candidate on, and taken
// when the first two readings lie at most 14 apart.
void ApplyDecision(const RCMODE *rc, RCRESULT *res, u16 w, bool fold) {
  const u16 first = res->cand[0].code;
  if (w == 0) w = first;
  else if (w & 0x8000) w = ToOutput(rc, w);
  if (w == first) return;
  if (fold) w = Fold(w);
  for (int i = 1; i < Count(res); ++i) {
    if (Fold(res->cand[i].code) != w) continue;
    if (res->cand[1].dist - res->cand[0].dist <= 14) {
      res->cand[0].code = res->cand[i].code;
      res->cand[i].code = first;
    }
    return;
  }
}

}  // namespace

int is_include_code(const RCRESULT *res, u16 code) {
  for (int i = 0; i < Count(res); ++i)
    if (res->cand[i].code == code) return 1;
  return 0;
}

int is_include_confuse(const RCRESULT *res, u16 code, u16 letter) {
  if (!is_include_code(res, code)) return 0;
  const u16 lower = Fold(letter), upper = lower >= 'a' && lower <= 'z' ? static_cast<u16>(lower - 32) : lower;
  return is_include_code(res, lower) || is_include_code(res, upper) ? 1 : 0;
}

int get_10slope_in_2points(RCPOINT p, RCPOINT q) {
  const int dx = q.x - p.x;
  if (dx == 0) return 32767;
  return 10 * (q.y - p.y) / dx;
}

int get_xdiff_from_line(int slope10, RCPOINT p, RCPOINT q) {
  if (slope10 == 0) return q.y;
  if (slope10 == 32767) return q.x - p.x;
  return q.x - (p.x + (q.y - p.y) * 10 / slope10);
}

int FindSimialMixed(const RCMODE *rc, const RCRESULT *res) {
  if (rc == nullptr || res == nullptr || Count(res) == 0) return 0;
  if (res->cand[0].dist < 41 || res->cand[0].dist > 70 || res->cand[0].code == 0) return 0;
  bool syllable = false, letter = false;
  const int wanted = rc->nCand < Count(res) ? rc->nCand : Count(res);
  for (int i = 0; i < wanted && res->cand[i].code != 0; ++i) {
    syllable = syllable || res->cand[i].code >= 0x8000;
    letter = letter || IsLatin(res->cand[i].code);
  }
  return syllable && letter ? 1 : 0;
}

void MixedPairOneStroke(const RCMODE *rc, const INKC *ink, RCRESULT *res) {
  int first = 0, end = 0;
  if (!Stroke(ink, 0, &first, &end)) return;
  const RCPOINT *p = ink->points + first;
  const int n = end - first;
  const u16 c = res->cand[0].code;
  u16 w = 0;
  if (c == Syllable(rc, kNi)) w = confirm_han_ni_eng_nua(res, p, n);
  else if (c == Syllable(rc, kDi)) w = confirm_han_di_eng_a(res, p, n);
  else if (c == Syllable(rc, kGeu) && is_include_confuse(res, c, 'z')) w = confirm_han_g_eng_z(p, n);
  else if (c == Syllable(rc, kGeu) && is_include_confuse(res, c, 'e')) w = confirm_han_g_eng_e(p, n);
  else if (c == 'q' || c == 'g' || c == '8') w = confirm_g_q_8();
  else if (c == '7' || c == 'y' || c == '9') w = confirm_y_7_9();
  ApplyDecision(rc, res, w, false);
}

void MixedPairTwoStroke(const RCMODE *rc, const INKC *ink, RCRESULT *res) {
  const u16 w = res->cand[0].code == Syllable(rc, kOh) ? confirm_han_oh_eng_Q(ink) : confirm_eng_x_from_han(ink);
  ApplyDecision(rc, res, w, true);
}

void MixedPairwise(const RCMODE *rc, const INKC *ink, RCRESULT *res) {
  if (ink->nStrokes == 1) MixedPairOneStroke(rc, ink, res);
  else if (ink->nStrokes == 2) MixedPairTwoStroke(rc, ink, res);
}

void SimiarMixPairwise(RCMODE *rc, const INKC *ink, RCRESULT *res) {
  if (rc == nullptr || ink == nullptr || res == nullptr) return;
  if (FindSimialMixed(rc, res)) MixedPairwise(rc, ink, res);
}
