// The Hangul syllable and jamo recognizer: vowel hypotheses, jamo
// matching of each part, syllable scores and the ranked result.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "classifier/tavclass.h"
#include "driver/tavpen.h"
#include "hangul/hancode.h"
#include "hangul/hangul.h"
#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"
#include "wrapper/plxa_velka.h"

// Working list of one consonant match. TakeConsonants fills it, the pair rules and the double
// consonant check adjust it, and StoreTwo copies the first two entries into the hypothesis before
// the next consonant overwrites it.
JASOCAND _udConCand[4];
// Unsorted syllables, of which the first _cHangulCount are in use. MAIN_GetBestCandidate uses the
// list up while ranking, so it must be built again for each result.
JASOCAND _udHangulCand[20];
int _cHangulCount;

namespace {

INKC _udHanInk;  // the syllable's ink, normalised in place
// Borrowed from the caller by each entry point before any matching; the recognition steps read the
// modes through it.
const RCMODE *g_rc;
// Points into _udJungCand, which the next tavRecognizeHangul clears, so a caller that wants the
// hypothesis gets a copy.
JUNGCAND *g_best;

// One row per vowel type, as least horizontal, least vertical, greatest horizontal and greatest
// vertical overlap of initial and final. In the first row a vertical overlap of 20 exceeds 15 by
// 5; in the second a horizontal overlap of -14 falls short of -10 by 4.
const signed char _cChoJongMinMaxOverlap[3][4] = {{-127, -127, 127, 15}, {-10, -127, 127, 0}, {-127, -127, 127, 0}};

// Indexed by the vowel field, code >> 5. tavRecognizeJasoVowel compares the entry with the number
// of strokes written.
const signed char _cJUNGStrokes[32] = {0, 0, 2, 3, 3, 4, 2, 3, 0, 0, 3, 4, 2, 4, 5, 3,
                                       0, 0, 3, 2, 4, 5, 3, 3, 0, 0, 1, 2, 1, 0, 0, 0};

// Expected sizes of an initial: for each of the three vowel types, width and height without a
// final, then width and height with one. Field 2 with type 1 reads 52 by 37 alone and 54 by 25
// above a final.
struct ChoRow {
  int field;
  signed char v[12];
};
const ChoRow kChoSize[] = {
    {1, {33, 44, 32, 31, 40, 39, 38, 22, 32, 28, 31, 22}}, {2, {43, 43, 43, 30, 52, 37, 54, 25, 44, 29, 43, 24}},
    {4, {45, 39, 42, 26, 47, 30, 43, 19, 39, 24, 35, 18}}, {7, {45, 42, 42, 29, 47, 31, 45, 22, 40, 25, 38, 21}},
    {8, {52, 40, 51, 29, 59, 35, 58, 25, 50, 28, 49, 24}}, {9, {43, 49, 42, 36, 47, 38, 46, 28, 42, 33, 39, 28}},
    {17, {37, 43, 36, 31, 44, 33, 43, 24, 37, 27, 32, 24}}, {18, {35, 48, 34, 34, 40, 37, 39, 28, 34, 35, 34, 28}},
    {19, {47, 46, 47, 34, 54, 36, 55, 29, 53, 36, 55, 28}}, {21, {39, 45, 38, 32, 46, 36, 44, 25, 38, 30, 36, 24}},
    {22, {49, 44, 48, 32, 55, 38, 56, 27, 47, 31, 47, 26}}, {23, {34, 36, 32, 25, 37, 28, 34, 19, 32, 23, 28, 18}},
    {24, {43, 44, 41, 32, 49, 37, 48, 26, 43, 31, 41, 26}}, {25, {51, 43, 51, 32, 58, 35, 61, 27, 52, 30, 52, 27}},
    {26, {43, 52, 42, 39, 49, 42, 48, 32, 42, 37, 38, 30}}, {27, {37, 46, 36, 34, 41, 37, 42, 26, 35, 31, 34, 25}},
    {28, {42, 45, 40, 34, 47, 36, 45, 27, 41, 32, 38, 27}}, {29, {46, 47, 45, 35, 54, 37, 54, 28, 50, 33, 54, 28}},
    {30, {40, 53, 39, 40, 46, 40, 44, 30, 40, 37, 37, 30}},
};
// Expected width and height of a vowel without a final, then with one; field is the vowel code
// shifted right by 5.
struct JungRow {
  int field;
  signed char v[4];
};
const JungRow kJungSize[] = {
    {2, {23, 69, 20, 37}}, {3, {23, 69, 20, 38}}, {4, {26, 69, 24, 40}}, {5, {28, 70, 24, 43}},
    {6, {32, 68, 29, 37}}, {7, {38, 69, 36, 38}}, {10, {33, 68, 30, 38}}, {11, {40, 69, 40, 39}},
    {12, {66, 33, 64, 20}}, {13, {66, 68, 66, 41}}, {14, {66, 67, 64, 42}}, {15, {65, 68, 60, 43}},
    {18, {66, 35, 66, 24}}, {19, {69, 37, 65, 20}}, {20, {69, 63, 61, 43}}, {21, {70, 64, 66, 43}},
    {22, {69, 67, 62, 46}}, {23, {69, 39, 65, 23}}, {26, {68, 9, 66, 9}}, {27, {68, 68, 62, 43}},
    {28, {6, 69, 5, 37}},
};
// Expected width and height of a final, one pair for each vowel type.
struct JongRow {
  int field;
  signed char v[6];
};
const JongRow kJongSize[] = {
    {1, {41, 26, 44, 24, 35, 24}}, {2, {55, 27, 58, 25, 57, 23}}, {3, {66, 29, 62, 26, 62, 25}},
    {4, {43, 21, 48, 20, 39, 18}}, {5, {63, 29, 53, 29, 53, 29}}, {6, {56, 31, 55, 30, 53, 29}},
    {7, {51, 27, 54, 25, 50, 24}}, {9, {48, 30, 50, 27, 43, 27}}, {10, {62, 32, 59, 30, 59, 29}},
    {11, {63, 29, 63, 29, 62, 28}}, {12, {62, 31, 62, 28, 62, 28}}, {13, {61, 31, 65, 29, 61, 28}},
    {14, {63, 28, 63, 25, 62, 25}}, {15, {61, 32, 62, 32, 61, 32}}, {16, {65, 33, 62, 32, 61, 31}},
    {17, {42, 26, 45, 24, 38, 23}}, {18, {37, 30, 39, 29, 34, 28}}, {20, {62, 31, 60, 29, 60, 29}},
    {21, {49, 28, 54, 27, 47, 25}}, {22, {57, 28, 50, 24, 52, 25}}, {23, {35, 22, 39, 20, 31, 19}},
    {24, {54, 28, 54, 28, 53, 27}}, {26, {53, 33, 51, 31, 51, 30}}, {27, {50, 29, 43, 30, 41, 29}},
    {28, {48, 30, 50, 27, 47, 29}}, {29, {60, 31, 58, 29, 57, 28}}, {30, {42, 34, 44, 32, 41, 32}},
};

// Consonant fields of a UTF-8 string of compatibility jamo.
void Mark(signed char (*t)[32], std::initializer_list<int> vowels, const char *jamo) {
  for (int v : vowels) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(jamo); *p;) {
      // Compatibility jamo take three bytes beginning with E3, so this file's strings must reach
      // the compiler as UTF-8. Testing p[1] and p[2] keeps a cut sequence from being read past the
      // terminator.
      if (p[0] == 0xE3 && p[1] && p[2]) {
        int cp = (p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        // The jamo order matches the consonant fields: E3 84 B1 decodes to 3131 hex, which is
        // field 1. The vowel picks the row and the consonant the column.
        t[v >> 5][cp - 0x3130] = 1;
        p += 3;
      } else {
        ++p;
      }
    }
  }
}

}  // namespace

// Indexed by consonant field, vowel type, then width and height without and with a final.
signed char _cChoSize[32][3][4];
// Nonzero where this vowel (row) may be joined to this initial (column) without a pen lift;
// MAIN_MakeResultListing drops joined pairs that are not marked.
signed char _cCJConnectInfo[32][32];
// The same for a vowel (row) running into a final (column).
signed char _cJJConnectInfo[32][32];
signed char _cJungSize[32][4];
signed char _cJongSize[32][3][2];

// Fills the tables once. Every recognizer entry point calls it first, because the scores read the
// tables without a check of their own.
void HAN_InitTables() {
  static bool done = false;
  if (done) return;
  done = true;
  // Fields that have no size row keep 127, which makes them costly instead of undefined: a part of
  // 40 by 40 then gets a size term of (87 + 87) / 2 = 87.
  for (auto &r : _cChoSize)
    for (auto &t : r)
      for (auto &v : t) v = 127;
  for (auto &r : _cJungSize)
    for (auto &v : r) v = 127;
  for (auto &r : _cJongSize)
    for (auto &t : r)
      for (auto &v : t) v = 127;
  for (const auto &r : kChoSize)
    for (int t = 0; t < 3; ++t)
      for (int k = 0; k < 4; ++k) _cChoSize[r.field][t][k] = r.v[4 * t + k];
  for (const auto &r : kJungSize)
    for (int k = 0; k < 4; ++k) _cJungSize[r.field][k] = r.v[k];
  for (const auto &r : kJongSize)
    for (int t = 0; t < 3; ++t)
      for (int k = 0; k < 2; ++k) _cJongSize[r.field][t][k] = r.v[2 * t + k];
  const char *asA = "ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅂㅇㅈㅉㅌㅍ";
  const char *asO = "ㄱㄲㄳㄴㄵㄶㄹㄺㄻㄼㄽㄾㄿㅀㅁㅇㅈㅉ";
  signed char (*cj)[32] = _cCJConnectInfo;
  signed char (*jj)[32] = _cJJConnectInfo;
  // The connection tables start at zero as static data and Mark writes ones alone, so a pair left
  // out of these lists stays forbidden when joined.
  Mark(cj, {V_AA, V_AE, V_YA, V_YAE, V_II}, "ㄴㄷㄸㄹㅌ");
  Mark(cj, {V_EO, V_E}, "ㄱㄲㅂㅃㅅㅆㅈㅉㅊㅋㅍ");
  Mark(cj, {V_YEO, V_YE}, "ㄱㄲㅁㅂㅃㅅㅆㅈㅉㅊㅋㅍ");
  Mark(cj, {V_OO, V_WA, V_WAE, V_OE}, "ㄴㄷㄸㄹㅁㅂㅃㅇㅈㅉㅊㅌㅍㅎ");
  Mark(cj, {V_YO}, "ㄴㄷㄹㅁㅂㅃㅇㅈㅉㅊㅌㅍㅎ");
  Mark(cj, {V_UU}, "ㄱㄲㄴㅅㅆㅇㅈㅉㅊㅎ");
  Mark(cj, {V_WEO}, "ㄱㄲㄴㅇㅈㅉㅊㅎ");
  Mark(cj, {V_WE}, "ㄱㄲㅇㅈㅉㅊㅎ");
  Mark(cj, {V_WI}, "ㄱㄲㅆㅇㅈㅉㅊㅎ");
  Mark(cj, {V_YU}, "ㄱㄲㄴㅆㅇㅈㅉㅊㅎ");
  Mark(cj, {V_EU}, "ㄱㄲㅇㅊ");
  Mark(cj, {V_EUI}, "ㄲㅇㅊ");
  Mark(jj, {V_AA, V_AE, V_YA, V_YAE, V_II, V_EO, V_E, V_YEO, V_YE, V_WA, V_WAE, V_OE, V_WE, V_WI, V_EUI}, asA);
  Mark(jj, {V_OO, V_YO}, asO);
  Mark(jj, {V_UU}, "ㄱㄲㄳㄹㄺㄻㄼㄽㄾㄿㅀㅁㅇㅈㅉㅊㅋㅍㅎ");
  Mark(jj, {V_WEO}, "ㄱㄲㄳㄴㄵㄶㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅇㅈㅉㅊㅋㅍㅎ");
  Mark(jj, {V_YU}, "ㄱㄲㄳㄷㄸㄹㄺㄻㄼㄽㄾㄿㅀㅁㅇㅈㅉㅊㅋㅍㅎ");
  Mark(jj, {V_EU}, "ㄴㄵㄶㅇㅈ");
}

namespace {

int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return a < b ? a : b; }

bool IsComposite(u16 v) { return CLAS_GetJungsungType(v) == KIND_COMP_VOWEL; }

// Up to four best matches into the consonant list, shifted so that the
// best is not below 31; the count kept.
int TakeConsonants() {
  // Unfilled slots must read as code 0 with HAN_NOMATCH, since later steps look at all four
  // entries or at the second one without asking for the count.
  for (auto &c : _udConCand) c = JASOCAND{0, 0, HAN_NOMATCH};
  int n = 0;
  while (n < 4 && MATCH_GetBestMatch(&_udConCand[n], 0)) ++n;
  if (n == 0) return 0;
  if (_udConCand[0].dist <= 30) {
    // All distances move by the same amount, which keeps the gaps: 12 and 40 become 31 and 59. The
    // first entry lands on exactly 31, so the cut at 299 below can remove later entries but never
    // the first.
    int shift = 31 - _udConCand[0].dist;
    for (int i = 0; i < n; ++i) {
      int d = _udConCand[i].dist + shift;
      if (d > 299) {
        _udConCand[i].dist = HAN_NOMATCH;
        for (int k = i + 1; k < 4; ++k) _udConCand[k] = JASOCAND{0, 0, HAN_NOMATCH};
        n = i;
        break;
      }
      _udConCand[i].dist = static_cast<i16>(d);
    }
  }
  return n;
}

bool IsPartialCode(u16 whole, u16 half) {
  switch (whole) {
    case C_GG: return half == C_GIYUK;
    case C_DD: return half == C_DIGUT;
    case C_BB: return half == C_BIUP;
    case C_SS: return half == C_SIOT;
    case C_JJ: return half == C_JIUT;
    default: return false;
  }
}

}  // namespace

int MATCH_IsPartialCode(u16 whole, u16 half) { return IsPartialCode(whole, half) ? 1 : 0; }

// The result is also used as an index into tables with three rows, so it has to stay within 0 to
// 2.
int MAIN_WhatTypeVowel(u16 vowel) { return CLAS_GetJungsungType(vowel); }

// Scales one axis of the box by the aspect percentage. At 50, a top of 40 becomes 20 and the sides
// stay; at 200, a left of 40 becomes 20 and the heights stay. 100 changes nothing, and an aspect
// of zero or less leaves the box as it is.
void MAIN_DeNormalizeRect(RCRECT *b, int aspect) {
  if (aspect <= 0) return;
  if (aspect <= 100) {
    b->top = static_cast<i16>(b->top * aspect / 100);
    b->bottom = static_cast<i16>(b->bottom * aspect / 100);
  } else {
    b->left = static_cast<i16>(b->left * 100 / aspect);
    b->right = static_cast<i16>(b->right * 100 / aspect);
  }
}

namespace {

// A half of a double consonant: strokes [first, end) of the record.
bool MATCH_PartialChosungReco(const JASOINK *rec, int first, int end, u16 whole) {
  JASOFEATURE f;
  int cls = CLAS_PreClassification(rec, first, end, KIND_INITIAL, 0, &f);
  if (cls < 0) return false;
  MATCH_ModelMatching(g_rc, cls, &f, 0);
  JASOCAND c;
  for (int i = 0; i < 4 && MATCH_GetBestMatch(&c, 0); ++i) {
    // A match worse than 73 ends the search, so the half counts as unconfirmed even if a later
    // entry would fit.
    if (c.dist > 73) return false;
    if (IsPartialCode(whole, c.code)) return true;
  }
  return false;
}

// Checks a double consonant by matching its two halves separately. Each half that is not
// recognized as the single consonant adds 20 to every live candidate, so their order stays but the
// initial as a whole costs more.
void MATCH_ConfirmCompositeJaso(const JASOINK *rec, const JUNGCAND &h) {
  const JASOCAND &b = _udConCand[0];
  // The single form is one step of the consonant field, 0x400, below its double, except that C_GG
  // names its half directly. For any code that is not a double, IsPartialCode fails and nothing is
  // changed.
  if (!(b.info & 0x4000) || !IsPartialCode(b.code, static_cast<u16>(b.code == C_GG ? C_GIYUK : b.code - 0x400)))
    return;
  // Bits 12 and 13 hold the stroke count of the first half less one: info 0x5000 gives n = 2, so
  // the halves are strokes [0, 2) and [2, recFirstStroke).
  int n = ((b.info >> 12) & 3) + 1;
  u16 whole = b.code;
  JASOCAND saved[4];
  std::memcpy(saved, _udConCand, sizeof saved);
  int add = 0;
  if (!MATCH_PartialChosungReco(rec, 0, n, whole)) add += 20;
  if (!MATCH_PartialChosungReco(rec, n, h.recFirstStroke, whole)) add += 20;
  std::memcpy(_udConCand, saved, sizeof saved);
  for (auto &c : _udConCand)
    if (c.dist < HAN_NOMATCH) c.dist = static_cast<i16>(c.dist + add);
}

void StoreTwo(JASOCAND *two) {
  two[0] = _udConCand[0];
  two[1] = _udConCand[1];
  // An empty second slot must carry HAN_NOMATCH, because the listing loops stop at it.
  if (two[1].code == 0) two[1].dist = HAN_NOMATCH;
}

int MAIN_ChosungRecognition(const JASOINK *rec, JUNGCAND &h) {
  // Written first so that each early return leaves the hypothesis without an initial, which keeps
  // it out of the result listing.
  h.cho[0].dist = HAN_NOMATCH;
  JASOFEATURE f;
  int cls = CLAS_PreClassification(rec, 0, h.recFirstStroke, KIND_INITIAL, 0, &f);
  if (cls < 0) return 0;
  // The classifier hands over size and box through globals, so they are copied before any other
  // call is made.
  unsigned char w = _cJasoWidth, ht = _cJasoHeight;
  RCRECT box = _udJasoRect;
  MATCH_ModelMatching(g_rc, cls, &f, h.jungCode);
  if (TakeConsonants() == 0) return 0;
  JASOFEATURE f2;
  if (PREP_CopyChosungSameInterval(&_udSampling, h.choLast + 1, &f2))
    PAIR_ConsonantRules(_pudNormal, rec, &f2, _udConCand, 0);
  // Set on success alone: a nonzero choW tells MAIN_JasoRecognition that this hypothesis already
  // has its initial.
  h.choW = w;
  h.choH = ht;
  MAIN_DeNormalizeRect(&box, _udPrepData.aspect);
  h.choRect = box;
  if (g_rc->mixMode & 0x3f8) MATCH_ConfirmCompositeJaso(rec, h);
  StoreTwo(h.cho);
  return 1;
}

int MAIN_JungsungRecognition(const JASOINK *rec, JUNGCAND &h) {
  u16 vowel = static_cast<u16>(h.jungCode & ~0xFu);
  JASOFEATURE f;
  int cls = CLAS_PreClassification(rec, h.recFirstStroke, h.recEndStroke, KIND_VOWEL, vowel, &f);
  if (cls < 0) return 0;
  MATCH_ModelMatching(g_rc, cls, &f, vowel);
  JASOCAND c;
  if (!MATCH_GetBestMatch(&c, 0)) {
    h.jungDist = HAN_NOMATCH;
    return 0;
  }
  h.jungW = _cJasoWidth;
  h.jungH = _cJasoHeight;
  // Added to what the vowel search left in jungDist. A match closer than 26 counts as 26, so a
  // distance of 12 also adds 26.
  h.jungDist = static_cast<i16>(h.jungDist + Max(c.dist, 26));
  h.jungInfo = c.info;
  h.jung1Rect = h.jung2Rect = RCRECT{0, 0, 0, 0};
  if ((c.info & 0x4000) && IsComposite(vowel)) {
    // For a vowel in two parts, bits 12 and 13 give the strokes of the first part less one. Both
    // boxes stay zero if no stroke would remain for the second part.
    int n1 = ((c.info >> 12) & 3) + 1;
    int mid = h.recFirstStroke + n1;
    if (mid < h.recEndStroke) {
      RCRECT a, b;
      PREP_GetBoundingRectangleB(rec->points, rec->strokeStart[h.recFirstStroke], rec->strokeStart[mid], &a);
      PREP_GetBoundingRectangleB(rec->points, rec->strokeStart[mid], rec->strokeStart[h.recEndStroke], &b);
      MAIN_DeNormalizeRect(&a, _udPrepData.aspect);
      MAIN_DeNormalizeRect(&b, _udPrepData.aspect);
      h.jung1Rect = a;
      h.jung2Rect = b;
      int aw = a.right - a.left, ah = a.bottom - a.top, bw = b.right - b.left, bh = b.bottom - b.top;
      // With a first part 60 wide, a second part 25 high adds 20, since 50 is less than 60. A
      // second part wider than it is tall, and wider than the first, adds another 15.
      if (bh * 2 < aw) h.jungDist = static_cast<i16>(h.jungDist + 20);
      if (bw > aw && bw > ah) h.jungDist = static_cast<i16>(h.jungDist + 15);
    }
  }
  return 1;
}

int MAIN_JongsungRecognition(const INKC *ink, const JASOINK *rec, JUNGCAND &h) {
  h.jong[0].dist = HAN_NOMATCH;
  JASOFEATURE f;
  int cls = CLAS_PreClassification(rec, h.recEndStroke, rec->nStrokes, KIND_FINAL, 0, &f);
  if (cls < 0) return 0;
  unsigned char w = _cJasoWidth, ht = _cJasoHeight;
  RCRECT box = _udJasoRect;
  // Unlike the initial, the final is matched with the vowel as a filter, which is why finals are
  // not shared freely between hypotheses.
  MATCH_ModelMatching(g_rc, cls, &f, static_cast<u16>(h.jungCode & ~0xFu));
  if (TakeConsonants() == 0) return 0;
  JASOFEATURE f2;
  if (PREP_SameIntervalJasoSampling(ink, rec, h.recEndStroke, rec->nStrokes, &f2))
    PAIR_ConsonantRules(_pudNormal, rec, &f2, _udConCand, h.recEndStroke);
  StoreTwo(h.jong);
  h.jongW = w;
  h.jongH = ht;
  MAIN_DeNormalizeRect(&box, _udPrepData.aspect);
  h.jongRect = box;
  return 1;
}

// Works in two passes. The first moves all joined cut points; the second matches vowel, initial
// and final of each hypothesis. They must stay apart, because the second pass shares results by
// comparing choLast and jongFirst with later hypotheses, whose cuts must be settled by then.
int MAIN_JasoRecognition(const INKC *ink) {
  const JASOINK &S = _udSampling;
  bool aligned[MAX_JUNGCAND];
  for (int i = 0; i < _cJungCand; ++i) {
    JUNGCAND &h = _udJungCand[i];
    // Aligned means that the vowel consists of whole strokes. The preprocessed strokes then serve
    // as they are; otherwise the strokes are rebuilt around the moved cut points in _udRetouched.
    aligned[i] = h.firstPoint == S.strokeStart[h.firstStroke] && h.lastPoint == S.strokeStart[h.lastStroke + 1] - 1;
    if (!aligned[i]) LIGAT_RemoveLigarture(&h);
  }
  for (int i = 0; i < _cJungCand; ++i) {
    JUNGCAND &h = _udJungCand[i];
    const JASOINK *rec = &_udPrepData;
    if (aligned[i]) {
      h.recFirstStroke = h.firstStroke;
      h.recEndStroke = static_cast<signed char>(h.lastStroke + 1);
    } else {
      std::memset(&_udRetouched, 0, sizeof _udRetouched);
      if (!MAIN_RetouchPreprocessedData(&h, &_udPrepData, &_udSampling, &_udRetouched)) {
        h.jungDist = HAN_NOMATCH;
        continue;
      }
      rec = &_udRetouched;
    }
    if (!MAIN_JungsungRecognition(rec, h)) {
      h.jungCode = static_cast<u16>(h.jungCode & ~0xFu);
      h.jungDist = HAN_NOMATCH;
      continue;
    }
    // Zero unless an earlier hypothesis with the same cut has already passed its initial on.
    if (h.choW == 0) {
      MAIN_ChosungRecognition(rec, h);
      if (!(h.jungCode & 0xF) && h.choW != 0) {
        for (int k = i + 1; k < _cJungCand; ++k) {
          JUNGCAND &o = _udJungCand[k];
          // Sharing needs the low four bits of jungCode clear on both sides. The copies are made
          // before PAIR_ConfirmJungAccordCho gets this hypothesis, so nothing it changes here
          // reaches the others.
          if (o.choLast == h.choLast && o.choW == 0 && !(o.jungCode & 0xF)) {
            o.cho[0] = h.cho[0];
            o.cho[1] = h.cho[1];
            o.choW = h.choW;
            o.choH = h.choH;
            o.choRect = h.choRect;
          }
        }
      }
    }
    // The low bits have served the sharing test above; from here on the code is compared and
    // scored as a plain vowel.
    h.jungCode = static_cast<u16>(h.jungCode & ~0xFu);
    PAIR_ConfirmJungAccordCho(rec, &h);
    if (h.recEndStroke < rec->nStrokes) {
      if (h.cho[0].dist != HAN_NOMATCH) {
        if (h.jongW == 0) {
          MAIN_JongsungRecognition(ink, rec, h);
          for (int k = i + 1; k < _cJungCand; ++k) {
            JUNGCAND &o = _udJungCand[k];
            // The finals allowed depend on the vowel: share them only
            // between hypotheses of the same vowel, or when every
            // syllable is admitted.
            bool sameFilter = (g_rc->recogMode & 0x10) || (o.jungCode & 0x3E0) == (h.jungCode & 0x3E0);
            if (o.jongFirst == h.jongFirst && o.jongW == 0 && h.jongW != 0 && sameFilter) {
              o.jong[0] = h.jong[0];
              o.jong[1] = h.jong[1];
              o.jongW = h.jongW;
              o.jongH = h.jongH;
              o.jongRect = h.jongRect;
            }
          }
        }
        if (h.jong[0].dist != HAN_NOMATCH) PAIR_ConfirmJongAccordJung(rec, &h);
      } else {
        h.jong[0].dist = HAN_NOMATCH;
      }
    } else {
      // No strokes after the vowel means a syllable without a final. Distance 0 keeps it in the
      // listing, where HAN_NOMATCH would drop it, and jongW = 0 selects the score of two parts.
      h.jong[0] = JASOCAND{0, 0, 0};
      h.jongW = 0;
    }
  }
  return 1;
}

// Keeps the 20 lowest scores. Once the list is full, a newcomer replaces the worst entry if it is
// strictly better. The same code may enter several times; MAIN_GetBestCandidate skips the repeats.
void MAIN_InsertJohapResult(u16 code, int score) {
  if (_cHangulCount < 20) {
    _udHangulCand[_cHangulCount++] = JASOCAND{code, 0, static_cast<i16>(score)};
    return;
  }
  int worst = 0;
  for (int i = 1; i < 20; ++i)
    if (_udHangulCand[i].dist > _udHangulCand[worst].dist) worst = i;
  if (score < _udHangulCand[worst].dist) _udHangulCand[worst] = JASOCAND{code, 0, static_cast<i16>(score)};
}

// Half the summed difference between expected and measured size: 45 by 39 against 51 by 35 gives
// (6 + 4) / 2 = 5.
int SizeTerm(int ew, int eh, int w, int h) { return (std::abs(ew - w) + std::abs(eh - h)) / 2; }

// Scores each surviving hypothesis with up to two initials and two finals. P collects the layout
// penalties that depend on the hypothesis alone, so it is worked out once and added to every
// combination.
void MAIN_MakeResultListing() {
  const JASOINK &S = _udSampling;
  _cHangulCount = 0;
  int bestScore = 1 << 30;
  g_best = nullptr;
  for (int i = 0; i < _cJungCand; ++i) {
    JUNGCAND &h = _udJungCand[i];
    if (h.jungDist == HAN_NOMATCH || h.cho[0].dist == HAN_NOMATCH || h.jong[0].dist == HAN_NOMATCH) continue;
    u16 vowel = static_cast<u16>(h.jungCode & 0x3E0);
    int t = MAIN_WhatTypeVowel(vowel);
    int P = 0;
    const RCRECT &I = h.choRect;
    if (h.jongW != 0) {
      const RCRECT &F = h.jongRect;
      int hh = I.right - F.left, vv = I.bottom - F.top;
      const signed char *row = _cChoJongMinMaxOverlap[t];
      int s = Max(0, row[0] - hh) + Max(0, hh - row[2]) + Max(0, row[1] - vv) + Max(0, vv - row[3]);
      // A final that ends above the bottom of the initial costs 4 for each unit, at most 30. The
      // sum is then weighted by 5 / 2, so s = 6 becomes a penalty of 15.
      if (F.bottom < I.bottom) s += Min(4 * (I.bottom - F.bottom), 30);
      P = 5 * s / 2;
    }
    if (h.jungInfo & 0x4000) {
      if (t == KIND_COMP_VOWEL) {
        const RCRECT &B = h.jung2Rect, &A = h.jung1Rect;
        int g = B.left - Max(I.right, A.right);
        // Horizontal gap before the second part of the vowel: 20 costs 5, 34 costs 19, and
        // anything wider costs 20.
        if (g > 15) P += g <= 34 ? g - 15 : 20;
        int k = A.top - B.bottom;
        // Second part lying wholly above the first: a distance of 9 costs 6, 22 costs 19, and more
        // costs 20.
        if (k > 8) P += k <= 22 ? k - 3 : 20;
      }
    }
    int vs = h.recFirstStroke;
    (void)vs;
    int nvs = h.lastStroke - h.firstStroke + 1;
    if (t == KIND_HORZ_VOWEL && nvs == 2) {
      int a0 = S.strokeStart[h.firstStroke], a1 = S.strokeStart[h.firstStroke + 1] - 1;
      int b0 = S.strokeStart[h.lastStroke], b1 = S.strokeStart[h.lastStroke + 1] - 1;
      int ext1 = std::abs(S.points[a1].x - S.points[a0].x), ext2 = std::abs(S.points[b1].x - S.points[b0].x);
      // The longer stroke is taken as the bar of the vowel, the first one on a tie. If its higher
      // end lies in the upper half of the initial's box, the horizontal vowel sits too high.
      int p0 = ext2 > ext1 ? b0 : a0, p1 = ext2 > ext1 ? b1 : a1;
      int y = Min(S.points[p0].y, S.points[p1].y);
      if (y < I.top + (I.bottom - I.top) / 2) P += 40;
    } else if (t == KIND_VERT_VOWEL && nvs == 2 && h.firstPoint == S.strokeStart[h.firstStroke] &&
               h.lastPoint == S.strokeStart[h.lastStroke + 1] - 1) {
      int a0 = S.strokeStart[h.firstStroke], a1 = S.strokeStart[h.firstStroke + 1] - 1;
      int b0 = S.strokeStart[h.lastStroke], b1 = S.strokeStart[h.lastStroke + 1] - 1;
      int e1 = std::abs(S.points[a1].y - S.points[a0].y), e2 = std::abs(S.points[b1].y - S.points[b0].y);
      // With equal heights neither stroke can be taken as the main one, so the penalty applies
      // without a crossing test.
      if (e1 == e2) {
        P += 20;
      } else {
        int s0 = e1 < e2 ? a0 : b0, s1 = e1 < e2 ? a1 : b1;
        int ref = e1 < e2 ? S.points[b0].x : S.points[a0].x;
        int L = Min(S.points[s0].x, S.points[s1].x), R = Max(S.points[s0].x, S.points[s1].x);
        // Penalises a short stroke that crosses the tall one near its middle. With ends at x 30
        // and 50 the margin is 8, so the tall stroke must start strictly between 38 and 42.
        int m = 2 * (R - L) / 5;
        if (L + m < ref && ref < R - m) P += 20;
      }
    }
    int j = vowel >> 5;
    bool vowelStartsStroke = h.firstPoint == S.strokeStart[h.firstStroke];
    bool vowelEndsStroke = h.lastPoint == S.strokeStart[h.lastStroke + 1] - 1;
    for (int ci = 0; ci < 2; ++ci) {
      const JASOCAND &c = h.cho[ci];
      if (c.dist == HAN_NOMATCH || c.code == 0) break;
      int k = c.code >> 10 & 31;
      // The connection table matters only when the vowel begins inside a stroke; after a pen lift
      // any initial may stand before it.
      if (!vowelStartsStroke && !_cCJConnectInfo[j][k]) continue;
      if (h.jongW == 0) {
        u16 code = static_cast<u16>(c.code | vowel | 0x8000);
        // Syllables with no KSC code under the current mode are dropped before they can take a
        // place in the list.
        if (CODE_Ksa2Ksc(code, g_rc->recogMode) == KSC_NONE) continue;
        // The sum is halved here and divided by three when there is a final, so that both kinds of
        // syllable can be ranked together. Distances 31 and 26 with size terms 5 and 4 and no
        // penalty give 66 / 2 = 33.
        int score = (c.dist + h.jungDist + SizeTerm(_cChoSize[k][t][0], _cChoSize[k][t][1], h.choW, h.choH) +
                     SizeTerm(_cJungSize[j][0], _cJungSize[j][1], h.jungW, h.jungH) + P) /
                    2;
        MAIN_InsertJohapResult(code, score);
        if (score < bestScore) {
          bestScore = score;
          g_best = &h;
        }
      } else {
        for (int fi = 0; fi < 2; ++fi) {
          const JASOCAND &fc = h.jong[fi];
          if (fc.dist == HAN_NOMATCH || fc.code == 0) break;
          // Finals are matched as ordinary consonants and carry their field in bits 10 to 14; the
          // syllable code below needs it in the lowest five bits.
          int f = fc.code >> 10 & 31;
          if (!vowelEndsStroke && !_cJJConnectInfo[j][f]) continue;
          u16 code = static_cast<u16>(f | vowel | c.code | 0x8000);
          if (CODE_Ksa2Ksc(code, g_rc->recogMode) == KSC_NONE) continue;
          if (_nKSA2Seq[2][f] == 0) continue;
          int score = (c.dist + h.jungDist + fc.dist +
                       SizeTerm(_cChoSize[k][t][2], _cChoSize[k][t][3], h.choW, h.choH) +
                       SizeTerm(_cJungSize[j][2], _cJungSize[j][3], h.jungW, h.jungH) +
                       SizeTerm(_cJongSize[f][t][0], _cJongSize[f][t][1], h.jongW, h.jongH) + P) /
                      3;
          MAIN_InsertJohapResult(code, score);
          // Strictly lower, so on a tie the earlier hypothesis stays the best.
          if (score < bestScore) {
            bestScore = score;
            g_best = &h;
          }
        }
      }
    }
  }
}

// Picks the lowest distance in each round and marks it used with HAN_NOMATCH. A repeated code
// takes up its round without being added, so fewer than wanted may come back even from a longer
// list.
void MAIN_GetBestCandidate(RCRESULT *res, int wanted) {
  res->count = 0;
  int n = Min(_cHangulCount, wanted);
  for (int r = 0; r < n; ++r) {
    int best = -1;
    for (int i = 0; i < _cHangulCount; ++i)
      if (_udHangulCand[i].dist < HAN_NOMATCH && (best < 0 || _udHangulCand[i].dist < _udHangulCand[best].dist))
        best = i;
    if (best < 0) break;
    u16 code = _udHangulCand[best].code;
    bool present = false;
    for (int k = 0; k < res->count; ++k) present = present || res->cand[k].code == code;
    if (!present) {
      RCCAND &c = res->cand[res->count++];
      c.code = code;
      c.dist = _udHangulCand[best].dist;
    }
    _udHangulCand[best].dist = HAN_NOMATCH;
  }
}

RCRECT InkBox(const RCPOINT *pts, int from, int to) {
  RCRECT b;
  PREP_GetBoundingRectangle(pts, from, to, &b);
  return b;
}

}  // namespace

// Runs the whole syllable path: normalise and resample the ink, search vowel hypotheses, match
// their parts, score the syllables and rank them. Each stage hands its result on through globals,
// so the order is fixed and one call must finish before the next begins.
int tavRecognizeHangul(RCMODE *rc, const INKC *ink, RCRESULT *res, void *extra) {
  HAN_InitTables();
  // The clearing matters for more than tidiness: choW and jongW at zero mean not yet recognized in
  // MAIN_JasoRecognition.
  std::memset(_udJungCand, 0, sizeof _udJungCand);
  _cJungCand = 0;
  MATCH_ClearList();
  _cHangulCount = 0;
  if (rc == nullptr || ink == nullptr || res == nullptr) return 0;
  // Written back to the caller's mode; the syllable list holds no more than 20 entries.
  if (rc->nCand > 20) rc->nCand = 20;
  res->count = 0;
  if (ink->nStrokes <= 0 || ink->nStrokes > INKC_MAX_STROKES || ink->nPoints <= 0 ||
      ink->nPoints > INKC_MAX_POINTS)
    return 0;
  g_rc = rc;
  // Preprocessing normalises in place, so it works on a copy. The caller's ink keeps its
  // coordinates, and the result box is measured from it further down.
  _udHanInk = *ink;
  if (!PREP_Preprocessing(rc, &_udHanInk)) return 0;
  if (!PREP_SameIntervalSampling(&_udHanInk, &_udPrepData, &_udSampling)) return 0;
  if (!SRCH_SearchVowel(rc, &_udSampling)) return 0;
  if (!MAIN_JasoRecognition(&_udHanInk)) return 0;
  MAIN_MakeResultListing();
  auto *detail = static_cast<HANGULDETAIL *>(extra);
  if (detail != nullptr && g_best != nullptr) detail->best = *g_best;
  u16 flags[RC_MAX_CANDS];
  // The flags found in the result on entry are kept and put back on the entries that get filled.
  for (int i = 0; i < RC_MAX_CANDS; ++i) flags[i] = res->cand[i].flags;
  MAIN_GetBestCandidate(res, rc->nCand > 0 ? rc->nCand : 1);
  RCRECT box = InkBox(ink->points, 0, ink->nPoints);
  if (res->count == 0) return 0;
  for (int i = 0; i < res->count; ++i) {
    res->cand[i].code = CODE_KsaCodeChange(res->cand[i].code, rc->recogMode);
    res->cand[i].box = box;
    res->cand[i].flags = flags[i];
  }
  for (int i = res->count; i < RC_MAX_CANDS; ++i) {
    res->cand[i].code = RC_EMPTY_CODE;
    res->cand[i].dist = RC_WORST_DIST;
  }
  // Points at the global sampling, so it describes this ink only until the next recognition.
  if (detail != nullptr) detail->sampling = &_udSampling;
  return 1;
}

// Adds a candidate to a sorted list without repeating a code. A known code keeps the better of the
// two entries and returns 1 even when nothing changed; 0 means that the list was full and the
// candidate no better than its last entry.
int tavAddCandToResult(RCRESULT *res, const RCCAND *cand, int capacity) {
  if (capacity > RC_MAX_CANDS) capacity = RC_MAX_CANDS;
  for (int i = 0; i < res->count; ++i) {
    if (res->cand[i].code == cand->code) {
      if (cand->dist < res->cand[i].dist) res->cand[i] = *cand;
      tavSortCandidate(res->cand, res->count);
      return 1;
    }
  }
  if (res->count < capacity) {
    res->cand[res->count++] = *cand;
  } else if (res->count > 0 && cand->dist < res->cand[res->count - 1].dist) {
    res->cand[res->count - 1] = *cand;
  } else {
    return 0;
  }
  tavSortCandidate(res->cand, res->count);
  return 1;
}

// Closes the gaps in place and keeps the order: 5, 0, 7 becomes 5, 7, 0 with a count of 2. The
// tail is cleared up to the old count, so the new one is stored last.
int RecResFilter(u16 *codes, int *count) {
  if (codes == nullptr || count == nullptr || *count <= 0) return 0;
  int n = 0;
  for (int i = 0; i < *count; ++i)
    if (codes[i] != 0) codes[n++] = codes[i];
  for (int i = n; i < *count; ++i) codes[i] = 0;
  *count = n;
  return 1;
}

namespace {

bool ConfirmJungsungJaso(const RCMODE *rc, const JASOCAND &m, const JASOINK &rec) {
  if (rc->recogMode & 0x30) {
    int n = 0;
    const u16 *set = MGetUserVowelCharSet(&n);
    // A missing or empty user set places no restriction. Otherwise the code is converted to the
    // caller's form first, as the set is compared in that form.
    if (set != nullptr && n > 0) {
      u16 code = CODE_KsaCodeChange(static_cast<u16>(m.code | 0x8000), rc->recogMode);
      bool found = false;
      for (int i = 0; i < n; ++i) found = found || set[i] == code;
      if (!found) return false;
    }
  }
  int v = m.code & 0x3E0;
  if (v == V_AA && rec.nStrokes == 2) {
    PT8 a = rec.points[rec.strokeStart[1] - 1], b = rec.points[rec.strokeStart[1]];
    // Rejects V_AA when the second stroke starts more than 5 to the left of the first stroke's end
    // and below height 60; with the end at x 50 that means a start left of 45.
    if (b.x + 5 < a.x && b.y > 60) return false;
  }
  if (v == V_EO && rec.nStrokes == 2 && rec.points[0].y > 47) return false;
  return true;
}

void FinishJaso(RCRESULT *res) {
  for (int i = res->count; i < RC_MAX_CANDS; ++i) {
    res->cand[i].code = RC_EMPTY_CODE;
    res->cand[i].dist = RC_WORST_DIST;
  }
}

// The box of strokes [first, end) of the engine ink.
RCRECT StrokesBox(const RCINK *ink, int first, int end) {
  // Starts inside out so that the first stroke sets the top and left edges; an empty range would
  // return it in this state.
  RCRECT box{32767, 32767, 0, 0};
  for (int s = first; s < end; ++s) {
    int a = ink->strokeStart[s], b = s + 1 < ink->nStrokes ? ink->strokeStart[s + 1] : ink->nPoints;
    RCRECT sb = InkBox(ink->points, a, b);
    box.top = static_cast<i16>(Min(box.top, sb.top));
    box.left = static_cast<i16>(Min(box.left, sb.left));
    box.right = static_cast<i16>(Max(box.right, sb.right));
    box.bottom = static_cast<i16>(Max(box.bottom, sb.bottom));
  }
  return box;
}

// Checks that every stroke has points inside the ink, copies the range to work and normalises a
// second copy in _udHanInk. On success _udPrepData and _udSampling describe just these strokes,
// while work keeps the form that Ink2InkC2 gave it.
bool PrepareJasoInk(RCMODE *rc, const RCINK *ink, int first, int end, INKC *work) {
  if (ink == nullptr || work == nullptr || first < 0 || end > ink->nStrokes || first >= end) return false;
  for (int s = first; s < end; ++s) {
    int a = ink->strokeStart[s], b = s + 1 < ink->nStrokes ? ink->strokeStart[s + 1] : ink->nPoints;
    if (a < 0 || b <= a || b > ink->nPoints) return false;
  }
  if (!Ink2InkC2(ink, first, end, work)) return false;
  if (work->nStrokes <= 0 || work->nPoints <= 0) return false;
  _udHanInk = *work;
  if (!PREP_Preprocessing(rc, &_udHanInk)) return false;
  return PREP_SameIntervalSampling(&_udHanInk, &_udPrepData, &_udSampling) != 0;
}

}  // namespace

int tavRecognizeJasoConsonant(RCMODE *rc, const RCINK *ink, int first, int end, INKC *work, RCRESULT *res) {
  HAN_InitTables();
  g_rc = rc;
  res->count = 0;
  if (end - first < 1 || end - first > 8) return 0;
  if (!PrepareJasoInk(rc, ink, first, end, work)) return 0;
  JASOFEATURE f;
  int cls = CLAS_PreClassification(&_udPrepData, 0, _udPrepData.nStrokes, KIND_INITIAL, 0, &f);
  if (cls < 0) return 0;
  MATCH_ModelMatching(rc, cls, &f, 0);
  JASOCAND c;
  while (res->count < 4 && MATCH_GetBestMatch(&c, 0)) {
    RCCAND &o = res->cand[res->count++];
    // Bit 15 marks a full code, as in the syllables; the jamo stays in its own field with the
    // others empty.
    o.code = static_cast<u16>(c.code | 0x8000);
    o.dist = c.dist;
    o.flags = c.info;
  }
  // The rules read the consonants in the initial field: the KSSM forms
  // are made after them.
  if (res->count > 0) PAIR_JasoConsonantRules(rc, res, &_udHanInk, StrokesBox(ink, first, end));
  if (rc->recogMode & 0x4)
    for (int i = 0; i < res->count; ++i) res->cand[i].code = ConvertKSA_Consonant_ForKSSM(res->cand[i].code);
  FinishJaso(res);
  return res->count > 0 ? 1 : 0;
}

int tavRecognizeJasoVowel(RCMODE *rc, const RCINK *ink, int first, int end, INKC *work, RCRESULT *res) {
  HAN_InitTables();
  g_rc = rc;
  res->count = 0;
  if (end - first < 1 || end - first > 5) return 0;
  // The vowel bit is set on a copy, so the caller's mode is not altered.
  RCMODE vr = *rc;
  vr.recogMode |= 0x10000000;
  if (!PrepareJasoInk(&vr, ink, first, end, work)) return 0;
  if (!SRCH_SearchVowel(&vr, &_udSampling)) return 0;
  int wanted = rc->nCand > 0 && rc->nCand <= RC_MAX_CANDS ? rc->nCand : RC_MAX_CANDS;
  for (int i = 0; i < _cJungCand; ++i) {
    u16 vowel = static_cast<u16>(_udJungCand[i].jungCode & 0x3E0);
    JASOFEATURE f;
    // All strokes are matched against each hypothesis's vowel; its cut points play no part,
    // because the ink is expected to hold a single jamo.
    int cls = CLAS_PreClassification(&_udPrepData, 0, _udPrepData.nStrokes, KIND_VOWEL, vowel, &f);
    if (cls < 0) continue;
    MATCH_ModelMatching(&vr, cls, &f, vowel);
    JASOCAND c;
    for (int k = 0; k < 4 && MATCH_GetBestMatch(&c, 0); ++k) {
      if (!ConfirmJungsungJaso(rc, c, _udPrepData)) continue;
      int d = c.dist;
      // With mode bit 0x20, writing a vowel in a number of strokes other than the expected one
      // costs 20.
      if ((rc->recogMode & 0x20) && _udPrepData.nStrokes != _cJUNGStrokes[vowel >> 5]) d += 20;
      RCCAND o{static_cast<u16>(c.code | 0x8000), static_cast<i16>(d), c.info, RCRECT{0, 0, 0, 0}};
      // Different hypotheses can yield the same vowel; adding through this call keeps one entry
      // for each, with its lowest distance.
      tavAddCandToResult(res, &o, wanted);
    }
  }
  if (res->count > 0) PAIR_JasoVowelRules(&vr, res, &_udHanInk, StrokesBox(ink, first, end));
  FinishJaso(res);
  return res->count > 0 ? 1 : 0;
}

int tavRecognizeHangulJasoIn(RCMODE *rc, const RCINK *ink, int first, int end, INKC *work, RCRESULT *res) {
  if (rc == nullptr || ink == nullptr || work == nullptr || res == nullptr) return 0;
  tavInitResult(res);
  if (first >= end) return 0;
  RCMODE copy = *rc;
  // The steps work with room for 20 candidates, and the caller's own limit is applied after
  // merging, so that a good vowel is not lost behind consonants.
  copy.nCand = 20;
  u16 consonant = 0, vowel = 0;
  int consonantDist = 5000;
  if ((copy.recogMode & 0x1) && tavRecognizeJasoConsonant(&copy, ink, first, end, work, res)) {
    // Read before the vowels are merged in, while the first entry is still the best consonant.
    consonant = res->cand[0].code;
    consonantDist = res->cand[0].dist;
  }
  if (copy.recogMode & 0x10000000) {
    // Vowels need a result of their own, because tavRecognizeJasoVowel resets the count and would
    // wipe out the consonants.
    RCRESULT v;
    tavInitResult(&v);
    if (tavRecognizeJasoVowel(&copy, ink, first, end, work, &v)) {
      vowel = v.cand[0].code;
      mergeTavResult(res, &v);
    }
  }
  if (res->count <= 0) return 0;
  RCRECT box = StrokesBox(ink, first, end);
  if (consonant != 0 && vowel != 0)
    PAIR_JasoConsonantVowelRules(&copy, res, consonant, vowel, consonantDist, &_udHanInk, box);
  // A limit below 1 still returns one candidate.
  int wanted = rc->nCand < 1 ? 1 : (rc->nCand > 20 ? 20 : rc->nCand);
  if (res->count > wanted) res->count = static_cast<i16>(wanted);
  for (int i = 0; i < res->count; ++i) {
    res->cand[i].code = CODE_KsaCodeChange(res->cand[i].code, rc->recogMode);
    res->cand[i].box = box;
  }
  FinishJaso(res);
  return 1;
}
