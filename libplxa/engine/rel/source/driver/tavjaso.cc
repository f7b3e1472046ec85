// Single jamo against syllables in the Hangul sentence recognizer.
//
// A run of blocks may be one syllable, one jamo, or a jamo that is only a
// piece of a syllable written over several blocks. FindBestCand decides
// per run between the syllable reading and the jamo reading from the two
// lists and the run's geometry; WORD_MixJasoEmoProcess then compares every
// run of two to five blocks with the readings of its parts. All codes are
// Unicode (compatibility jamo U+3131 to U+3163, syllables U+AC00 to U+D7A3).
#include "driver/tavjaso.h"

#include <initializer_list>

namespace {

// Upper end of the distance scale: Cap cuts at it, and a missing list counts as this far away.
constexpr int kEmpty = WORD_EMPTY_CELL;

// Syllable code of initial, vowel and final indexes.
constexpr u16 Syl(int i, int v, int f) { return static_cast<u16>(0xAC00 + (i * 21 + v) * 28 + f); }

// Compatibility jamo.
enum : u16 {
  GIYEOK = 0x3131, SSANGGIYEOK = 0x3132, GIYEOK_SIOS = 0x3133, NIEUN = 0x3134, DIGEUT = 0x3137,
  RIEUL = 0x3139, MIEUM = 0x3141, BIEUP = 0x3142, BIEUP_SIOS = 0x3144, SIOS = 0x3145, JIEUJ = 0x3148,
  CHIEUCH = 0x314A, KIEUK = 0x314B, TIEUT = 0x314C, HIEUH = 0x314E, A = 0x314F, AE = 0x3150,
  YA = 0x3151, EO = 0x3153, YEO = 0x3155, YE = 0x3156, O = 0x3157, U = 0x315C, WI = 0x315F,
  YU = 0x3160, EU = 0x3161, I = 0x3163,
};

bool IsSyllable(u16 c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool IsConsonant(u16 c) { return c >= 0x3131 && c <= 0x314E; }
bool IsJamo(u16 c) { return c >= 0x3131 && c <= 0x3163; }
// The three indexes undo Syl, with 588 = 21 * 28, and mean something only for syllables. For
// U+AC71 the offset is 113, which gives initial 0, vowel 4 and final 1. NoFinal therefore tests
// IsSyllable first.
int Initial(u16 c) { return (c - 0xAC00) / 588; }
int Vowel(u16 c) { return (c - 0xAC00) / 28 % 21; }
int Final(u16 c) { return (c - 0xAC00) % 28; }
bool NoFinal(u16 c) { return IsSyllable(c) && Final(c) == 0; }

int Abs(int v) { return v < 0 ? -v : v; }
int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return a < b ? a : b; }
int Width(const RCRECT &b) { return b.right - b.left; }
int Height(const RCRECT &b) { return b.bottom - b.top; }
i16 Cap(int d) { return static_cast<i16>(d > kEmpty ? kEmpty : d); }
int Count(const RCRESULT *r) { return r == nullptr ? 0 : WORD_CandCount(r); }

bool OneOf(u16 c, std::initializer_list<u16> set) {
  for (u16 s : set)
    if (s == c) return true;
  return false;
}

// ---- The run's strokes, numbered from 1 in drawing order.

struct Run {
  // strokeStart holds one entry more than there are strokes, and stroke k covers the points from
  // entry k - 1 up to entry k. Begin and End do not check k. The other accessors go through Has
  // and answer zero for a missing or empty stroke, so the rules may ask for a stroke without
  // testing for it.
  const INKC *ink;
  int n() const { return ink->nStrokes; }
  int Begin(int k) const { return ink->strokeStart[k - 1]; }
  int End(int k) const { return ink->strokeStart[k]; }
  bool Has(int k) const { return k >= 1 && k <= n() && End(k) > Begin(k); }
  RCPOINT First(int k) const { return Has(k) ? ink->points[Begin(k)] : RCPOINT{0, 0}; }
  RCPOINT Last(int k) const { return Has(k) ? ink->points[End(k) - 1] : RCPOINT{0, 0}; }
  int Points(int k) const { return Has(k) ? End(k) - Begin(k) : 0; }
  // Box of the points [a, b) of the ink; an empty range is a zero box.
  RCRECT Span(int a, int b) const {
    if (a >= b) return RCRECT{0, 0, 0, 0};
    RCRECT r{32767, 32767, -32767, -32767};
    for (int i = a; i < b; ++i) {
      const RCPOINT &p = ink->points[i];
      r.top = Min(r.top, p.y);
      r.left = Min(r.left, p.x);
      r.right = Max(r.right, p.x);
      r.bottom = Max(r.bottom, p.y);
    }
    return r;
  }
  RCRECT Box(int k) const { return Has(k) ? Span(Begin(k), End(k)) : RCRECT{0, 0, 0, 0}; }
  int W(int k) const { return Width(Box(k)); }
  int H(int k) const { return Height(Box(k)); }
  int Dy(int k) const { return Last(k).y - First(k).y; }
  // Height of the points [from, to) of stroke k, counted from its start.
  int PartHeight(int k, int from, int to) const { return Has(k) ? Height(Span(Begin(k) + from, Begin(k) + to)) : 0; }
};

// The first candidate at position 1 or later with the code, when its
// distance is below 2 x d0; -1 when none.
int Qualify(const RCRESULT &r, u16 code, int d0) {
  // The first match decides: with d0 = 40 a candidate at 79 is returned, while one at 80 ends the
  // search with -1.
  for (int k = 1; k < WORD_CandCount(&r); ++k)
    if (r.cand[k].code == code) return r.cand[k].dist < 2 * d0 ? k : -1;
  return -1;
}
bool Holds(const RCRESULT &r, u16 code) {
  for (int k = 1; k < WORD_CandCount(&r); ++k)
    if (r.cand[k].code == code) return true;
  return false;
}
// Whether code is among the candidates (first included) below the limit.
bool HoldsBelow(const RCRESULT &r, u16 code, int limit) {
  for (int k = 0; k < WORD_CandCount(&r); ++k)
    if (r.cand[k].code == code) return r.cand[k].dist < limit;
  return false;
}
void Exchange(RCRESULT *r, int k) {
  // Accepts the -1 of Qualify, so callers can pass its answer on untested.
  if (k <= 0) return;
  const RCCAND t = r->cand[0];
  r->cand[0] = r->cand[k];
  r->cand[k] = t;
}

// The first code of the single block b's cell, 0 when it has none.
u16 SingleCode(const JASORUN &run, int b, const RCRESULT **res = nullptr) {
  // The range test lets callers ask for the block before the first one. res is written only when a
  // code is returned, so the code has to be tested before res is read.
  if (b < 0 || b >= run.N) return 0;
  const RCRESULT *r = run.matrix[b * run.N + b].result;
  if (Count(r) == 0) return 0;
  if (res != nullptr) *res = r;
  return r->cand[0].code;
}

}  // namespace

int GetValidDistByRank(const RCMODE *mode, u16 code, int rank) {
  // The wider limits hold for syllables, and for all codes when one of the two low mixMode bits is
  // set. A rank other than 70 or 96 gets the limit 0.
  const bool wide = (mode->mixMode & 0x3) || code > 0xABFF;
  if (rank == 70) return wide ? 50 : 44;
  if (rank == 96) return wide ? 65 : 64;
  return 0;
}

// Holds for doubled letters and clusters alike: U+3132 (ㄲ) and U+3133 (ㄳ) give 1, the plain U+3131
// gives 0.
int IsDoubleConsonant(u16 c) {
  return OneOf(c, {0x3132, 0x3133, 0x3135, 0x3136, 0x3138, 0x3143, 0x3144, 0x3146, 0x3149}) ||
                 (c >= 0x313A && c <= 0x3140)
             ? 1
             : 0;
}

// Works in stages: look-alikes may move to the front of each list, the jamo reading is accepted or
// refused, the run's shape sets P, certain pairs of readings get limits of their own, and stage 7
// writes the answer. That answer is one of the two lists with a recomputed first distance, or an
// empty list when neither reading can stand.
void FindBestCand(const RCRESULT *Sp, const RCRESULT *Jp, const JASORUN &run, RCRESULT *out) {
  // Copies, because the exchanges below reorder the candidates. An exchange does not refresh s0,
  // j0, dS or dJ: rules on them go on seeing the former first code, and the promoted candidate
  // leaves with the distance of the one it replaced, as scaled later.
  RCRESULT S = *Sp, J = *Jp;
  const int nS = WORD_CandCount(&S), nJ = WORD_CandCount(&J);
  const u16 s0 = nS ? S.cand[0].code : 0, j0 = nJ ? J.cand[0].code : 0;
  int dS = nS ? S.cand[0].dist : kEmpty, dJ = nJ ? J.cand[0].dist : kEmpty;
  const RCRECT &box = run.box;
  const int W = Width(box), Hh = Height(box), N = run.N, Q = run.Q;
  const int s = run.s, e = run.e;
  const Run k{run.ink};
  const int n = k.n();
  const RCPOINT end = k.Last(n);
  auto take = [&](const RCRESULT &r, int d) {
    *out = r;
    if (WORD_CandCount(out) > 0) out->cand[0].dist = Cap(d);
  };

  // 1. A syllable list that holds no syllable first.
  if (nS && !IsSyllable(s0)) {
    // The jamo list has to be better than half the distance: against 100 it needs 49 or less.
    if (nJ && 2 * dJ < dS) take(J, dJ);
    else take(S, dS);
    return;
  }

  // Once set, this stays set. Refusing the jamo does not by itself choose the syllable, since
  // stage 7 can still answer with an empty list.
  bool rejected = false;
  // 2. Look-alike jamo.
  if (nJ >= 2) {
    // y grows downwards, so this asks whether the last stroke ends in the lowest third of the run;
    // if so ㅅ may take the place of ㅏ.
    if (j0 == A && n == 2 && 3 * (end.y - box.top) > 2 * Hh) {
      Exchange(&J, Qualify(J, SIOS, dJ));
    } else if (j0 == TIEUT && 2 * (end.x - k.First(n).x) < W) {
      // When ㅕ is listed but too far away, Qualify gives -1 and ㅌ stays first. Only a list without
      // ㅕ refuses the jamo.
      if (Holds(J, YEO)) Exchange(&J, Qualify(J, YEO, dJ));
      else rejected = true;
    } else if (j0 == WI && n == 3) {
      // ㅠ may replace ㅟ when the third stroke is as high as the whole run, but less than one and a
      // half times as high as the box of the first two.
      const int q = Qualify(J, YU, dJ);
      RCRECT b12 = k.Box(1);
      WORD_UniteRect(&b12, k.Box(2));
      if (q > 0 && k.H(3) == Hh && 2 * k.H(3) < 3 * Height(b12)) Exchange(&J, q);
    } else if (j0 == O && n == 2) {
      if (3 * Abs(k.W(1) - k.W(2)) < W) Exchange(&J, Qualify(J, KIEUK, dJ));
    } else if (j0 == GIYEOK && n == 1 && s == e) {
      int q = -1;
      for (int i = 1; i < nJ && q < 0; ++i)
        if (J.cand[i].code == SSANGGIYEOK || J.cand[i].code == AE) q = i;
      if (q > 0 && J.cand[q].dist < 2 * dJ) {
        const int np = k.Points(1), b = k.Begin(1);
        // c becomes the number of points before the stroke reaches the right half, or all of them
        // if it never does. The reading ㄱ is doubted when these are about a fifth of the points or
        // more and reach below 26/56 of the height: in a run 56 high, at least 27 under the top.
        int c = np;
        for (int i = 1; i < np; ++i)
          if (2 * (k.ink->points[b + i].x - box.left) >= W) {
            c = i;
            break;
          }
        const int ymax = c > 0 ? k.Span(b, b + c).bottom : box.top;
        if (5 * (c + 1) >= np + 1 && 26 * Hh < 56 * (ymax - box.top)) {
          if (J.cand[q].code == AE) Exchange(&J, q);
          else rejected = true;
        }
      }
    }
  }

  // 3. Look-alike syllables.
  if (nS >= 2) {
    // Two blocks of which the first reads ㄹ speak for 리 rather than 라 or 니.
    if ((s0 == Syl(5, 0, 0) || s0 == Syl(2, 20, 0)) && e == s + 1 && SingleCode(run, s) == RIEUL) {
      Exchange(&S, Qualify(S, Syl(5, 20, 0), dS));
    } else if ((s0 == Syl(0, 20, 0) || s0 == Syl(1, 20, 0)) && n == 2) {
      // Counts the opening points that never move right. When they are more than a seventh of the
      // first stroke, 에 may replace 기 or 끼: with 3 of them a stroke of 20 points qualifies (20 <
      // 21), one of 21 does not.
      const int np = k.Points(1), b = k.Begin(1);
      int runLength = np > 0 ? 1 : 0;
      while (runLength < np && k.ink->points[b + runLength].x <= k.ink->points[b + runLength - 1].x) ++runLength;
      if (np < 7 * runLength) Exchange(&S, Qualify(S, Syl(11, 5, 0), dS));
    } else if ((s0 == Syl(1, 20, 17) || s0 == Syl(0, 4, 17)) && n == 7) {
      const int h1 = k.H(1), w1 = k.W(1), h2 = k.H(2), w2 = k.W(2);
      const bool ok = s0 == Syl(0, 4, 17) ? h1 < 4 * h2 : (2 * h2 < h1 || 2 * w2 < w1);
      if (ok) Exchange(&S, Qualify(S, Syl(12, 20, 17), dS));
    } else if (s0 == Syl(2, 18, 4) && S.cand[1].code == Syl(2, 18, 8) && 2 * S.cand[1].dist < 3 * dS && n == 3) {
      // 늘 wins over 는 when the first quarter of the last stroke covers at most a fifth of its
      // height.
      if (k.H(3) >= 5 * k.PartHeight(3, 0, k.Points(3) / 4)) Exchange(&S, 1);
    }
  }

  // 4. Acceptance of the jamo reading.
  int P = 0;
  bool preferJamo = false;
  if (!rejected) {
    // An empty jamo list is refused here, so the later take(J, dJ) calls have a candidate to copy.
    // Consonants must also be less than 3.1 times as high as wide, and at least a fifth of Q wide;
    // vowels may be long and thin and skip this test.
    rejected = !(nJ && dJ <= 118 && (!IsConsonant(j0) || (10 * Hh < 31 * W && 5 * W >= Q)));
  }
  if (!rejected) {
    if (j0 != EU) {
      // An upright vowel that covers all the blocks may have any proportions. For the others the
      // bounds include equality, so a run of zero width and height fails on 0 >= 0.
      const bool shapeFree = (j0 == I || (j0 >= A && j0 <= YE)) && e - s + 1 >= N;
      if (!shapeFree && (2 * Hh >= 7 * W || 100 * W < Q || 223 * Q < 100 * W || 5 * W >= 12 * Hh ||
                         (j0 == O && 21 * Hh >= 50 * W)))
        rejected = true;
      if (j0 == EO && n == 2 && 7 * (k.First(2).x - k.Last(1).x) >= 2 * W) rejected = true;
    } else if (12 * Hh >= 5 * W) {
      rejected = true;
    }
    // With ㅏ as runner-up, the last stroke of ㅈ has to end more than 5 units below its start. With
    // another runner-up, a two-stroke ㅈ needs a first stroke half as wide as the run or a second
    // one a quarter as high.
    if (j0 == JIEUJ && nJ >= 2) {
      if (J.cand[1].code == A) {
        if (!(k.Dy(n) > 5)) rejected = true;
      } else if (n == 2 && !(2 * k.W(1) >= W || 4 * k.H(2) >= Hh)) {
        rejected = true;
      }
    }
    if (j0 == AE && n == 3) {
      // The first stroke has to come down at least half as far as the third. With ㅂ as runner-up,
      // two strokes wider than half the run also speak against ㅐ.
      if (2 * k.Dy(1) < k.Dy(3)) rejected = true;
      if (nJ >= 2 && J.cand[1].code == BIEUP) {
        int wide = 0;
        for (int i = 1; i <= 3; ++i) wide += 2 * k.W(i) > W;
        if (wide >= 2) rejected = true;
      }
    }
  }
  if (!rejected) {
    // Where the jamo is doubtful but possible, dJ grows instead of the reading being refused,
    // which weakens it in stages 6 and 7. The limit of 118 was tested earlier, on the unscaled
    // distance. Multiplying comes before dividing, so 60 becomes 60 * 127 / 100 = 76.
    const bool vowel = j0 >= A && j0 <= I;
    if (j0 == 0x3135 || j0 == 0x3136 || j0 == 0x313A || (j0 >= 0x313B && j0 <= 0x3140) ||
        (j0 >= 0x3165 && j0 <= 0x3182) || (vowel && !OneOf(j0, {O, U, YU, EU}))) {
      dJ = dJ * 127 / 100;
    } else if (j0 == SSANGGIYEOK) {
      bool ok = k.H(n) < 3 * k.W(n);
      if (ok && n == 2) {
        const RCRECT b1 = k.Box(1), b2 = k.Box(2);
        ok = 100 * k.H(1) < 331 * k.W(1) && 10 * (b2.left - b1.right) < 3 * (b2.right - b1.left) &&
             100 * k.Last(1).y >= 56 * k.Last(2).y;
      }
      if (!ok) rejected = true;
    } else {
      const RCRESULT *single = nullptr;
      if (j0 == GIYEOK_SIOS && e == s + 1 && SingleCode(run, s, &single) != 0 && single->cand[0].code != GIYEOK)
        rejected = true;
      if (s == e) {
        if (j0 == EU && 2 * Hh >= W) {
          if (nS) rejected = true;
          else dJ = dJ * 37 / 20, preferJamo = true;
        } else if ((j0 == RIEUL || j0 == NIEUN) && (9 * Hh < 5 * W || 9 * W < 5 * Hh)) {
          // The run is more than 1.8 times as long one way as the other. ㄴ is refused if there is
          // a syllable to fall back on and otherwise stays at 1.9 times its distance; ㄹ stays at
          // five times.
          if (j0 == NIEUN) {
            if (nS) rejected = true;
            else dJ = dJ * 19 / 10, preferJamo = true;
          } else {
            dJ = dJ * 5;
          }
        } else if (j0 == RIEUL) {
          // Measures how far the pen moves right in the middle third of the points, with 30 points
          // from number 10 to number 20. A tenth of the whole way from first to last point, or
          // more, is unlike ㄹ and makes the distance 2.24 times as large.
          const int np = k.ink->nPoints;
          const RCPOINT *p = k.ink->points;
          const RCRESULT *left = nullptr;
          if (np > 0 && 10 * (p[2 * np / 3].x - p[np / 3].x) >= p[np - 1].x - p[0].x) dJ = dJ * 56 / 25;
          else if (s >= 1 && SingleCode(run, s - 1, &left) == RIEUL && 5 * W < 3 * Width(left->cand[0].box))
            dJ = dJ * 5;
        } else if (j0 == DIGEUT) {
          if (2 * (end.x - box.left) < W) dJ = dJ * 37 / 20;
        } else if (j0 == CHIEUCH && n == 2) {
          if (3 * Hh < 5 * (k.First(2).y - k.Last(1).y)) rejected = true;
        }
      }
    }
  }

  // 5. Geometry: whether the run is rather a jamo.
  if (nS == 0 || preferJamo) {
    // P = 1 leaves stage 7 only the jamo or nothing, while P = 0 lets the distances compete. An
    // empty syllable list has to be caught first, because the tests below take s0 apart, which
    // means nothing for code 0.
    P = 1;
  } else if (32 * W <= 13 * Q && 32 * Hh <= 7 * Q) {
    // Small in both directions: with Q = 96 the run is at most 39 wide and 21 high.
    P = 1;
  } else if (12 * Q < 5 * W || 1000 * W < 217 * Q || 5 * W >= 12 * Hh ||
             (s0 == Syl(0, 20, 0) && N > 1 && 50 * Hh >= 209 * W) ||
             ((s0 == Syl(5, 0, 0) || s0 == Syl(2, 20, 0)) && N >= 2 && 100 * Hh >= 269 * W) ||
             (s0 == Syl(9, 20, 0) && N > 1 && 100 * Hh >= 261 * W) || (Final(s0) != 0 && 56 * W >= 93 * Hh) ||
             (s0 == Syl(0, 20, 0) && N > 1 && n == 2 && 5 * k.Dy(1) < k.Dy(2))) {
    P = 1;
  } else {
    auto ruleD = [&] {
      // Initials 1, 4, 8, 10 and 13 are the doubled consonants, which make a syllable wide. Only
      // with the others does a height under 43/90 of the width speak for a jamo.
      const int i = Initial(s0);
      return (i == 1 || i == 4 || i == 8 || i == 10 || i == 13 || 90 * Hh >= 43 * W) ? 0 : 1;
    };
    if (s0 == Syl(3, 20, 0) && n == 3 && N > 1) {
      P = 3 * Hh < 20 * k.H(2) ? 0 : 1;
    } else if (e - s + 1 <= 2) {
      if (Final(s0) != 0) {
        P = ruleD();
      } else {
        P = 0;
        // The last stroke of an open ㅗ syllable is normally its long bar. If it spans less than 63
        // percent of the run, the syllable gets a tenth worse.
        if (Vowel(s0) == 8 && 100 * k.W(n) < 63 * W) dS = dS * 11 / 10;
      }
    } else if (Final(s0) != 0 || Vowel(s0) != 2 || S.cand[0].dist > 47) {
      P = ruleD();
    } else {
      P = 116 * Hh >= 53 * W ? 0 : 1;
    }
  }

  // 6. Pairs of readings.
  if (nS && nJ) {
    if (j0 == SSANGGIYEOK && s0 == Syl(0, 4, 0) && n == 2 && (P == 0 || !rejected)) {
      // 거 against ㄲ: a second stroke that starts in the lower half of its own box refuses the
      // jamo, and one that ends above the bottom of the first sets P for it.
      const RCRECT b1 = k.Box(1), b2 = k.Box(2);
      if (2 * (k.First(2).y - b2.top) >= Height(b2)) rejected = true;
      else if (b2.bottom < b1.bottom) P = 1;
    }
    if (!rejected) {
      // Says where to enter the general tests below; kDone skips them, because the pair has just
      // been judged by its own rule. The ratios tell how much worse the syllable may be and still
      // refuse the jamo: for 국 against ㄹ it is 1.34, so with dJ = 50 a dS up to 66 does (3300 <
      // 3350).
      enum { kYeo, kGiyeok, kDone } from = kYeo;
      if (s0 == Syl(0, 13, 1) && j0 == RIEUL) {
        if (50 * dS < 67 * dJ) rejected = true;
        else from = kYeo;
      } else if (s0 == Syl(2, 0, 0) && j0 == RIEUL) {
        if (100 * dS < 137 * dJ) rejected = true;
        else from = kGiyeok;
      } else if (s0 == Syl(2, 18, 4) && (j0 == TIEUT || j0 == RIEUL)) {
        if (100 * dS < 129 * dJ) rejected = true;
        from = kDone;
      } else if (s0 == Syl(0, 8, 0) && j0 == O && n == 2) {
        const int wider = k.W(1) > k.W(2) ? 1 : 2;
        if (Hh < 3 * k.H(wider)) rejected = true;
        from = kDone;
      } else if (s0 == Syl(11, 18, 0) && j0 == O && n == 2) {
        if (Hh > k.H(1) + k.H(2) && 4 * Min(k.W(1), k.W(2)) >= W) rejected = true;
        from = kDone;
      }
      if (!rejected && from != kDone) {
        if (from == kYeo && j0 == YEO && n == 3) {
          const int w = k.W(1);
          if (HoldsBelow(S, Syl(11, 19, 0), 2 * J.cand[0].dist) && w < W && 2 * w < W) rejected = true;
        } else if (j0 == GIYEOK && s0 == Syl(11, 4, 0)) {
          if (n == 1 && Hh < 4 * k.PartHeight(1, 0, k.Points(1) / 3)) rejected = true;
        } else if (j0 == RIEUL && ((s0 == Syl(0, 18, 0) && 50 * dS < 69 * dJ) ||
                                   ((s0 == Syl(5, 20, 0) || s0 == Syl(5, 1, 0)) && 20 * dS < 21 * dJ))) {
          rejected = true;
        } else if (j0 == DIGEUT && (s0 == Syl(0, 8, 0) || s0 == Syl(3, 8, 0))) {
          if (20 * dS < 27 * dJ) rejected = true;
        } else if (j0 == CHIEUCH && n == 1) {
          const int np = k.Points(1);
          // A one-stroke ㅊ gives way when 오 is listed at less than twice its distance and the last
          // quarter of the stroke is nearly level, under a fifth of the run's height.
          if (HoldsBelow(S, Syl(11, 8, 0), 2 * dJ) && 5 * k.PartHeight(1, np - np / 4, np) < Hh) rejected = true;
        } else if (j0 == O && OneOf(s0, {Syl(5, 8, 0), Syl(6, 8, 0), Syl(11, 8, 0)})) {
          if (100 * dS < 117 * dJ) rejected = true;
        } else if (j0 == RIEUL && s0 == Syl(5, 8, 0)) {
          if (100 * dS < 129 * dJ) rejected = true;
        } else if (j0 == TIEUT && s0 == Syl(0, 18, 4)) {
          if (125 * dS < 128 * dJ) rejected = true;
        } else if (j0 == RIEUL && s0 == Syl(0, 8, 0)) {
          if (23 * dS < 31 * dJ) rejected = true;
        }
      }
    }
  }

  // 7. Decision.
  RCRESULT none;
  tavInitResult(&none);
  const bool both = nS && nJ;
  if (P == 1 || (both && 20 * dJ < 23 * dS &&
                 (((s0 == Syl(0, 18, 21) || s0 == Syl(2, 18, 21)) && j0 == HIEUH) ||
                  ((s0 == Syl(0, 18, 19) || s0 == Syl(2, 18, 19)) && j0 == CHIEUCH)))) {
    // Also reached for 긍 or 능 against ㅎ and 긋 or 늣 against ㅊ, where the jamo may be almost 15
    // percent worse and still win. A refused jamo gives an empty list here, not the syllable.
    if (rejected) *out = none;
    else take(J, dJ);
  } else if (!rejected && 609 * dJ < 500 * dS) {
    // The jamo has to be clearly better: against dS = 100 a dJ of 82 passes (49938 < 50000) and 83
    // does not. The stroke checks that follow can still hand the run to 너, 가 or 바.
    bool jamo = true;
    if (j0 == MIEUM && s0 == Syl(2, 4, 0) && n >= 2 && k.First(2).y >= k.First(1).y + 11) jamo = false;
    if ((j0 == GIYEOK_SIOS && s0 == Syl(0, 0, 0)) || (j0 == BIEUP_SIOS && s0 == Syl(7, 0, 0)))
      jamo = k.Dy(n) > 4;
    if (jamo) take(J, dJ);
    else take(S, dS);
  } else if (rejected && both && 64 * dS >= 120 * dJ) {
    *out = none;
  } else {
    // A syllable exists here, since an empty syllable list set P to 1. The branch above keeps out
    // weak ones whose jamo was refused: at dJ = 40 a dS of 75 or more gives an empty list.
    take(S, dS);
  }
}

namespace {

// A view of N x N cells in which (r, c) stands for the run from block r to block c, so the
// diagonal holds the single blocks and cells with c < r are not used. It owns nothing, and changes
// go straight into the caller's cells.
struct Matrix {
  const RCMODE *mode;
  MCELL *m;
  int N;
  MCELL &At(int r, int c) const { return m[r * N + c]; }
  // The cell's result when it has a candidate.
  RCRESULT *Res(int r, int c) const {
    // r >= N needs no test of its own, because c is then either below r or not below N.
    if (r < 0 || c < r || c >= N) return nullptr;
    RCRESULT *res = At(r, c).result;
    return Count(res) > 0 ? res : nullptr;
  }
  bool Has(int r, int c) const { return Res(r, c) != nullptr; }
  void Set(int r, int c, int d) const {
    // The cell and its first candidate are kept at the same distance. There must be a candidate,
    // which the callers establish through Res or Has.
    At(r, c).distance = Cap(d);
    At(r, c).result->cand[0].dist = Cap(d);
  }
  void Double(int r, int c) const {
    const int d = At(r, c).result->cand[0].dist;
    // 15000 is the last value that is doubled, to 30000, which still fits 16 bits.
    Set(r, c, d > 15000 ? kEmpty : 2 * d);
  }
  // Rank 70 excludes its limit and rank 96 includes it: a jamo outside the emoticon modes passes
  // Valid70 up to 43 and Valid96 up to 64.
  bool Valid70(const RCCAND &c) const { return c.dist < GetValidDistByRank(mode, c.code, 70); }
  bool Valid96(const RCCAND &c) const { return c.dist <= GetValidDistByRank(mode, c.code, 96); }
  bool Emoticon() const { return (mode->mixMode & 0x3) != 0; }
};

// A run and the two parts it splits into: cells (r0, c0) and (r1, c1).
struct Split {
  int r0, c0, r1, c1;
};

struct Parts {
  // The candidates are references into the matrix, but D, S and the measures are taken once, so
  // doubling a cell later leaves them as they were. A negative gap means that the two boxes
  // overlap.
  const RCCAND &t, &p1, &p2;
  int D, S, W, Hh, gap;
  u16 c1, c2;
  Parts(const RCCAND &T, const RCCAND &P1, const RCCAND &P2)
      : t(T), p1(P1), p2(P2), D(T.dist), S(P1.dist + P2.dist), W(Width(T.box)), Hh(Height(T.box)),
        gap(P2.box.left - P1.box.right), c1(P1.code), c2(P2.code) {}
};

// Returns the old distance's keeper: S when D sits between S / 2 and S.
int HalfRule(int D, int S) { return D >= S / 2 && D < S ? S : D; }

// Weighs the joined reading D of blocks i and i + 1 against the sum S of the two single readings;
// all three cells need a candidate. Returning S makes the joined reading as dear as its parts,
// while a value of 2 S / 5 or less lets it win. The left block's cell may be doubled on the way.
int CalcTwoBlock(const Matrix &mx, int i) {
  const RCCAND &T = mx.Res(i, i + 1)->cand[0];
  const Parts p(T, mx.Res(i, i)->cand[0], mx.Res(i + 1, i + 1)->cand[0]);
  const u16 t = T.code;
  const int D = p.D, S = p.S, W = p.W, Hh = p.Hh, gap = p.gap;
  const bool syllable = IsSyllable(t);
  const int v = syllable ? Vowel(t) : -1;
  int R = D;
  // A gap of more than 55 percent of the width: the blocks are priced as separate characters.
  if (gap * 20 > W * 11) return S;
  enum { kStep7, kStep8 } next = kStep8;
  if (!(IsDoubleConsonant(t) || NoFinal(t) || t == 0xAC71)) {
    if (OneOf(t, {SIOS, JIEUJ, CHIEUCH})) {
      // This amounts to D < S / 5, a joined reading so much better than its parts that it is kept
      // as it is. With S = 100, 19 passes (57 < 62) and 20 does not (60 < 60).
      if (3 * D < 2 * Abs(D - S / 2)) return HalfRule(D, S);
      if (gap * 1000 >= W * 10 || Hh * 91 <= W * 50) {
        R = Max(D, S);
      } else {
        R = Min(D, 2 * S / 5);
        next = kStep7;
      }
    }
  } else {
    // True for D below about 5 S / 19 or above 5 S, where HalfRule leaves D alone. With S = 100
    // that is up to 26 and from 501.
    if (10 * Abs(D - S / 2) > 9 * D) return HalfRule(D, S);
    int F;
    bool B = false;
    const RCRECT &b1 = p.p1.box, &b2 = p.p2.box;
    if (!syllable) {
      const bool sameFirm = p.c1 == p.c2 && OneOf(p.c1, {BIEUP, SIOS, JIEUJ});
      const bool pieces = (p.c1 != p.c2 || p.c1 == GIYEOK || p.c1 == DIGEUT) && (p.c1 < 0xAC00 || p.c2 < 0xAC00);
      if (!(sameFirm || pieces)) return Max(D, S);
      if (!mx.Emoticon() && !(IsConsonant(p.c1) && IsConsonant(p.c2))) return D;
      // F is the gap from which the parts count as apart, in thousandths of the width. Two equal
      // consonants outside the emoticon modes are apart from 15 percent on, so from a gap of 30
      // when W = 200.
      F = (p.c1 == p.c2 && !mx.Emoticon() ? 150 : 250) * W;
    } else {
      // ㅣ has to be a stem more than twice as high as wide; any other right part keeps the joined
      // reading at S or above.
      if (v == 20 && Height(b2) <= 2 * Width(b2)) return Max(D, S);
      const bool noB = OneOf(t, {0xCEE4, 0xC800, 0xAC71, 0xB760, 0xB07C, 0xC090, 0xC528, 0xCC0C}) ||
                       v == 8 || v == 12 || v == 13 || v == 18 || OneOf(p.c2, {',', '.', EU, '~'});
      // B marks a right part less than 29/27 as high as the left one, short for an upright vowel.
      // Unless the parts are apart or too flat, the pair then keeps D and gets no bonus.
      B = !noB && 27 * Height(b2) < 29 * Height(b1);
      if (p.c1 == p.c2 && (p.c1 == HIEUH || p.c1 == KIEUK)) return Max(D, S);
      // ㅗ, ㅛ, ㅜ, ㅝ, ㅠ and ㅡ have a bar under the initial, so with F = 0 even the smallest positive
      // gap counts as apart. Overlapping parts stay exempt through gap > 0.
      if (OneOf(static_cast<u16>(v), {8, 12, 13, 14, 17, 18})) F = 0;
      else if (v == 20) F = 471 * W;
      else if (OneOf(static_cast<u16>(v), {9, 10, 11, 15, 16, 19})) F = 182 * W;
      else if (v == 0) F = 237 * W;
      else if (IsConsonant(p.c1) && (IsJamo(p.c2) || OneOf(t, {0xC800, 0xB07C, 0xB760, 0xC090, 0xC528, 0xCC0C})))
        F = 226 * W;
      else F = 286 * W;
    }
    // 6. Apart, or too flat to be one character.
    const bool flat = syllable ? Hh * 13 <= W * 8 : Hh * 57 <= W * 34;
    if ((gap * 1000 >= F || flat) && gap > 0) {
      R = Max(D, S);
    } else if ((syllable && v == 20) || B) {
      R = D;
    } else {
      // The bonus puts the joined reading well below its parts: blocks at 50 and 60 allow at most
      // 2 * 110 / 5 = 44.
      if (syllable || (mx.Valid96(p.p1) && mx.Valid96(p.p2))) R = Min(D, 2 * S / 5);
      if (t < 0xAC00 || p.c1 < 0xAC00 || p.c2 < 0xAC00) next = kStep7;
    }
  }
  // 7. The left part alone loses when the run is a good reading.
  if (next == kStep7 && mx.Valid70(T)) mx.Double(i, i);
  // 8. Commas and split finals.
  if (syllable && p.c2 == ',' && (Final(t) == 9 || Final(t) == 1) && 3 * Height(p.p2.box) <= Hh)
    return gap > 0 ? Max(2 * R, S) : R;
  // The left part ends in ㄹ and the right one is ㄱ, which together would be the final ㄺ. A ㄱ that
  // starts in the upper half of the run is not a final below, so the parts are preferred.
  if (syllable && Final(t) == 9 && IsSyllable(p.c1) && Final(p.c1) == 8 && p.c2 == GIYEOK &&
      2 * (p.p2.box.top - T.box.top) < Hh)
    return S;
  return R;
}

// The gaps between the neighbouring single blocks j .. j + pairs of a
// run W wide, where both have results: a gap with gap x a > W x b counts
// as apart and doubles R, one below 1 as overlapping; kept is the last
// positive gap.
struct Gaps {
  int overlapping = 0, kept = 0;
  bool apart = false;
};
Gaps NeighbourGaps(const Matrix &mx, int j, int pairs, int W, int a, int b, int *R) {
  // *R is doubled once for each gap that is apart, so two of them make it four times as large.
  // Pairs with an empty block are passed over.
  Gaps g;
  for (int k = j; k < j + pairs; ++k) {
    const RCRESULT *l = mx.Res(k, k), *r = mx.Res(k + 1, k + 1);
    if (l == nullptr || r == nullptr) continue;
    const int gap = r->cand[0].box.left - l->cand[0].box.right;
    if (gap * a > W * b) *R *= 2, g.apart = true;
    else if (gap < 1) ++g.overlapping;
    if (gap > 0) g.kept = gap;
  }
  return g;
}

// Weighs the run j to j + 2 against the split sp, which the caller has found complete. It may also
// double cells of shorter runs, and those changes stay whatever the caller does with the returned
// distance.
int CalcThreeBlock(const Matrix &mx, int j, const Split &sp) {
  const RCCAND &T = mx.Res(j, j + 2)->cand[0];
  const Parts p(T, mx.Res(sp.r0, sp.c0)->cand[0], mx.Res(sp.r1, sp.c1)->cand[0]);
  const u16 t = T.code;
  const int S = p.S, W = p.W, Hh = p.Hh;
  int R = p.D;
  if (IsSyllable(t)) {
    const Gaps g = NeighbourGaps(mx, j, 2, W, 29, 14, &R);
    if (g.apart) return Max(R, S);
    if (g.overlapping == 2) R = R * 46 / 47;
  } else if (IsDoubleConsonant(t)) {
    if (3 * R < 2 * Abs(R - S / 2)) return R < S / 2 ? R : Max(R, S);
    int factor = 150;
    if (!mx.Emoticon()) {
      if (!(IsConsonant(p.c1) && IsConsonant(p.c2))) return R;
      factor = p.c1 == p.c2 ? 150 : 250;
    }
    if ((W * factor <= p.gap * 1000 || Hh * 51 <= W * 21) && p.gap > 0) return Max(R, S);
    if (!mx.Valid96(p.p1) || !mx.Valid96(p.p2)) return R;
    // The ceiling for a double consonant falls with the number of blocks: 2 S / 5 for two, 2 S / 7
    // here and 2 S / 9 for four. With S = 140 it is 40.
    return 7 * R <= 2 * S ? R : 2 * S / 7;
  } else {
    if (t == YA && mx.Valid96(T)) {
      const RCRESULT *a = mx.Res(j + 1, j + 1), *b = mx.Res(j + 2, j + 2);
      if (a != nullptr && b != nullptr && a->cand[0].code == EU && b->cand[0].code == EU &&
          3 * (a->cand[0].box.right - b->cand[0].box.left) > W) {
        // The two short bars of ㅑ, each read as ㅡ, lie over one another by more than a third of
        // the width. The run keeps its distance and the bars become dearer as letters of their
        // own.
        mx.Double(j + 1, j + 1);
        mx.Double(j + 2, j + 2);
      }
    }
    return R;
  }
  // A syllable.
  const int f = Final(t);
  if (f == 9)
    return IsSyllable(p.c1) && Final(p.c1) == 8 && p.c2 == GIYEOK && 2 * (p.p2.box.top - T.box.top) < Hh ? S : R;
  const RCRESULT *last = mx.Res(j + 2, j + 2);
  const RCRESULT *front = mx.Res(j, j + 1);
  if (f == 1) {
    if (last != nullptr && last->cand[0].code == ',' && 3 * Height(last->cand[0].box) <= Hh && front != nullptr &&
        last->cand[0].box.left - front->cand[0].box.right > 0)
      return Max(2 * R, S);
    return R;
  }
  if (f != 0) return R;
  // 최 can fall apart into 누 and an overlapping 디; if the joined reading is below 61, it gets the
  // bonus.
  if (t == 0xCD5C && p.D < 61 && p.c1 == 0xB204 && p.c2 == 0xB514 && p.p2.box.left < p.p1.box.right)
    return Min(R, 2 * S / 7);
  const int v = Vowel(t);
  // A dot that does not clear the first two blocks is taken for the arm of ㅏ or ㅘ, so the reading
  // of those two blocks without it is doubled.
  if (last != nullptr && (last->cand[0].code == '.' || last->cand[0].code == ',') && (v == 0 || v == 9) &&
      front != nullptr && last->cand[0].box.left <= front->cand[0].box.right)
    mx.Double(j, j + 1);
  if (v == 20 && Height(p.p2.box) <= 2 * Width(p.p2.box)) return Max(R, S);
  if (10 * Abs(R - S / 2) > 9 * R) return HalfRule(R, S);
  int factor;
  if (v == 0) factor = 206;
  else if (v == 1 && IsSyllable(p.c1) && Vowel(p.c1) == 20) factor = 95;
  else return R;
  // ㅏ needs a gap under 20.6 percent of the width, ㅐ after a part in ㅣ one under 9.5 percent, and
  // the run must be less than 30/19 as wide as high. Failing that, ㅐ is set to S and ㅏ keeps its
  // distance.
  if (p.gap * 1000 < W * factor && W * 19 < Hh * 30) R = Min(R, 2 * S / 7);
  else if (v == 1) R = S;
  return R;
}

// Weighs the run j to j + 3 against the split sp. Besides returning a distance it can turn the
// last block into a comma and double the reading of the first two blocks.
int CalcFourBlock(const Matrix &mx, int j, const Split &sp) {
  const RCCAND &T = mx.Res(j, j + 3)->cand[0];
  const Parts p(T, mx.Res(sp.r0, sp.c0)->cand[0], mx.Res(sp.r1, sp.c1)->cand[0]);
  const u16 t = T.code;
  const int S = p.S, W = p.W, Hh = p.Hh;
  int R = p.D;
  if (IsSyllable(t)) {
    const Gaps g = NeighbourGaps(mx, j, 3, W, 11, 36, &R);
    if (g.apart) return Max(R, S);
    if (g.overlapping >= 2 && Vowel(t) == 0 && g.kept * 1000 < W * 267 && W * 50 < Hh * 91) R = Min(R, 2 * S / 5);
  }
  if ((mx.mode->mixMode & 0x2) && j + 3 == mx.N - 1) {
    RCRESULT *end = mx.Res(j + 3, j + 3);
    if (end != nullptr && (end->cand[0].code == GIYEOK || end->cand[0].code == ')') &&
        10 * Height(end->cand[0].box) <= 4 * Hh) {
      int q = -1;
      for (int i = 1; i < WORD_CandCount(end) && q < 0; ++i)
        if (end->cand[i].code == ',') q = i;
      // If the list has no comma, the first candidate is renamed and keeps its distance. This must
      // precede the dot test below, which then sees the comma.
      if (q > 0 && WORD_CandCount(end) > 1) Exchange(end, q);
      else end->cand[0].code = ',';
      mx.At(j + 3, j + 3).distance = end->cand[0].dist;
    }
  }
  if (IsDoubleConsonant(t)) {
    if (3 * R < 2 * Abs(R - S / 2)) {
      if (R >= S / 2 && R < S) R = S;
    } else if (mx.Emoticon() || (p.c1 == BIEUP && p.c2 == SIOS) || (p.c1 == p.c2 && p.c1 == t - 1)) {
      // Reached in the emoticon modes, for ㅂ with ㅅ, or for two equal letters whose code is t - 1,
      // as U+3142 is for its double U+3143. Close or overlapping parts earn the bonus, others cost
      // at least S.
      if ((p.gap * 1000 < W * 150 && W * 18 < Hh * 38) || p.gap < 1) R = Min(R, 2 * S / 9);
      else R = Max(R, S);
    }
  } else if (IsSyllable(t)) {
    const int f = Final(t);
    const RCRESULT *dot = mx.Res(j + 3, j + 3);
    // A final dot normally makes the run pay: R = 40 with S = 70 gives 80. Without a final
    // consonant, a dot that does not clear the first two blocks leaves R alone. ㅏ and ㅘ keep R in
    // either case, and there such a dot doubles the first two blocks instead.
    if ((f == 0 || f == 1 || f == 21) && dot != nullptr && (dot->cand[0].code == '.' || dot->cand[0].code == ',')) {
      if (f == 0) {
        const RCRESULT *front = mx.Res(j, j + 1);
        if (front == nullptr) return R;
        const int v = Vowel(t);
        if (v == 0 || v == 9) {
          if (dot->cand[0].box.left <= front->cand[0].box.right) mx.Double(j, j + 1);
          return R;
        }
        if (dot->cand[0].box.left <= front->cand[0].box.right) return R;
      }
      R = Max(2 * R, S);
    }
  }
  return R;
}

// The sum of the first distances of a split's two cells; -1 when either
// has no candidate.
int SplitSum(const Matrix &mx, const Split &sp) {
  const RCRESULT *a = mx.Res(sp.r0, sp.c0), *b = mx.Res(sp.r1, sp.c1);
  if (a == nullptr || b == nullptr) return -1;
  return a->cand[0].dist + b->cand[0].dist;
}
// Of the splits, the complete one of lowest sum (the first on ties); -1
// when none is complete.
int Lowest(const Matrix &mx, const Split *splits, int n) {
  int best = -1, sum = 0;
  for (int i = 0; i < n; ++i) {
    const int s = SplitSum(mx, splits[i]);
    if (s >= 0 && (best < 0 || s < sum)) best = i, sum = s;
  }
  return best;
}

bool IYowel(const Matrix &mx, const RCCAND &c) { return NoFinal(c.code) && Vowel(c.code) == 20 && mx.Valid70(c); }

}  // namespace

// The passes go from short runs to long ones and write in place, so a longer run is weighed
// against the corrected distances of its parts; another order would give other results. A single
// block has no parts to compare.
void WORD_MixJasoEmoProcess(const RCMODE *mode, MCELL *matrix, int N) {
  if (mode == nullptr || matrix == nullptr || N <= 1) return;
  const Matrix mx{mode, matrix, N};
  for (int i = 0; i + 1 < N; ++i) {
    if (!mx.Has(i, i + 1) || !mx.Has(i, i) || !mx.Has(i + 1, i + 1)) continue;
    const int old = mx.Res(i, i + 1)->cand[0].dist;
    const int d = CalcTwoBlock(mx, i);
    // A reading worse than 70 may get worse but not better: from 80 a result of 40 is dropped and
    // 120 is stored, while from 70 the 40 is stored.
    if (!(d < old && old > 70)) mx.Set(i, i + 1, d);
  }
  for (int j = 0; j + 2 < N; ++j) {
    if (!mx.Has(j, j + 2)) continue;
    const RCCAND &T = mx.Res(j, j + 2)->cand[0];
    const Split splits[2] = {{j, j, j + 1, j + 2}, {j, j + 1, j + 2, j + 2}};
    int pick = Lowest(mx, splits, 2);
    // A good open syllable in ㅣ ends in an upright stem, taken to be the last block, so the split
    // before that block is used even if it is dearer. It may be incomplete, hence the check that
    // follows.
    if (IYowel(mx, T)) pick = 1;
    if (pick < 0 || SplitSum(mx, splits[pick]) < 0) continue;
    const int old = T.dist;
    const bool oldValid = mx.Valid96(T);
    int v = CalcThreeBlock(mx, j, splits[pick]);
    // The same guard with the rank 96 limit in place of 70: a reading beyond it never drops below
    // its old distance.
    if (!oldValid && v < old) v = old;
    mx.Set(j, j + 2, v);
  }
  for (int j = 0; j + 3 < N; ++j) {
    if (!mx.Has(j, j + 3)) continue;
    const RCCAND &T = mx.Res(j, j + 3)->cand[0];
    const Split splits[3] = {{j, j, j + 1, j + 3}, {j, j + 1, j + 2, j + 3}, {j, j + 2, j + 3, j + 3}};
    int pick;
    // The emoticon modes take the cheapest split. Otherwise the split is fixed at two blocks and
    // two, or three and one before an ㅣ stem.
    if (mx.Emoticon()) pick = Lowest(mx, splits, 3);
    else pick = IYowel(mx, T) ? 2 : 1;
    if (pick < 0 || SplitSum(mx, splits[pick]) < 0) continue;
    const int old = T.dist;
    const int l = CalcFourBlock(mx, j, splits[pick]);
    if (!(l < old && old > 70)) mx.Set(j, j + 3, l);
  }
  for (int j = 0; j + 4 < N; ++j) {
    const RCRESULT *five = mx.Res(j, j + 4);
    if (five == nullptr || !IsSyllable(five->cand[0].code) || !mx.Valid70(five->cand[0])) continue;
    Split splits[4];
    for (int k = 0; k < 4; ++k) splits[k] = Split{j, j + k, j + k + 1, j + 4};
    const int pick = Lowest(mx, splits, 4);
    if (pick < 0) continue;
    // The run of five keeps its own distance. Only the left part of its cheapest split can be
    // doubled, when both parts are good syllables but the left one is less than a third as high as
    // the run.
    RCRESULT *left = mx.Res(splits[pick].r0, splits[pick].c0);
    const RCRESULT *right = mx.Res(splits[pick].r1, splits[pick].c1);
    const RCCAND &l = left->cand[0], &r = right->cand[0];
    if (IsSyllable(l.code) && mx.Valid70(l) && IsSyllable(r.code) && mx.Valid70(r) &&
        3 * Height(l.box) < Height(five->cand[0].box))
      left->cand[0].dist = l.dist > 15000 ? kEmpty : static_cast<i16>(2 * l.dist);
  }
}

int CheckValidEmoBlock(const RCMODE *mode, u16 code, int type, int flag) {
  const bool first = (mode->mixMode & 0x1) != 0, second = (mode->mixMode & 0x2) != 0;
  // The order matters: type 4 refuses everything, and flag refuses > and ( under bit 0x1 even for
  // type 1, which otherwise accepts any code.
  if (type == 4) return 0;
  if ((code == '>' || code == '(') && first && flag) return 0;
  if (type == 1) return 1;
  if (first && ((type == 3 && code == '*') || (type == 2 && code == ';'))) return 1;
  if (second && type == 2 && (code == '!' || code == '?' || code == ':')) return 1;
  return 0;
}

int ChooseEmoHangulJaso(const RCMODE *mode, const RCRESULT *emo, const RCRESULT *jamo, int type, int flag,
                        RCRESULT *out) {
  RCRESULT symbols;
  tavInitResult(&symbols);
  for (int k = 0; k < Count(emo); ++k)
    if (CheckValidEmoBlock(mode, emo->cand[k].code, type, flag)) symbols.cand[symbols.count++] = emo->cand[k];
  const int nJ = Count(jamo);
  // out is left as it was when 0 is returned.
  if (symbols.count == 0 && nJ == 0) return 0;
  // Only the first distances are compared, with the symbols already filtered, and a tie such as 40
  // against 40 goes to the jamo.
  if (nJ == 0 || (symbols.count > 0 && symbols.cand[0].dist < jamo->cand[0].dist)) *out = symbols;
  else *out = *jamo;
  return 1;
}
