/*
 * Turns a line of handwriting into words by trying each short run of neighbouring strokes as one
 * character and scoring it against its surroundings. ARUNON_WordRecognition drives it: strokes
 * become a block list, gaps cut the list into words, and each word gets a matrix whose cell (i, j)
 * holds the reading of blocks i to j. While the matrix fills row by row, the regulation rules
 * compare a new reading with cells of earlier rows, so that order matters. Composition and mark
 * rules follow once the cells are in, and the path search then reads _udMList. Words, block list
 * and classifier data are globals, so one line is handled at a time.
 */
#include "driver/arunon.h"

#include "classifier/codeclass.h"
#include "classifier/tavclass.h"
#include "driver/memtool.h"
#include "driver/runon.h"
#include "driver/runonink.h"
#include "driver/tavpen.h"
#include "driver/tlibc.h"
#include "driver/wordpath.h"

// Indexed by stroke number. ARUNON_SegmentWords hands it to WORD_CharSizeEstimation before
// ARUNON_BlockSegment reads it. Its 99 entries match the largest stroke count that
// ARUNON_BlockSegment accepts.
RCRECT _udRectBound[99];
// Set by ARUNON_SegmentWords and released through WORD_FreeLine after the path search; it is null
// when segmentation failed.
BLOCK *_pudBasicBlock = nullptr;

namespace {

// Longer runs keep an empty cell, which bounds the classifier calls in each row.
constexpr int kMaxSpanStrokes = 6;
constexpr u16 kFullStop = 46;

// One table row. Each table ends with a row of code 0, which is what stops Lookup, so a new row
// has to go before it.
struct ATTRIB {
  u16 code;
  u32 attr;
};

// What a character can be as a part of a composed letter: 0x2000000 first
// part, 0x1000000 second part, the low bits its shape classes.
constexpr ATTRIB _partAttribTbl[] = {
    {'I', 0x3000001}, {'l', 0x3000001}, {'L', 0x3000022}, {'Z', 0x3000102}, {'z', 0x3000102},
    {'J', 0x3000012}, {'T', 0x3000002}, {'o', 0x3000004}, {'O', 0x3000004}, {'c', 0x3000008},
    {'C', 0x3000008}, {'v', 0x3000040}, {'V', 0x3000040}, {'u', 0x3000080}, {'U', 0x3000080},
    {'k', 0x3000080}, {'H', 0x3000080}, {'y', 0x3000200}, {'b', 0x2000000}, {'n', 0x1000000},
    {'N', 0x1000000}, {'t', 0x1000000}, {0x131, 0x3000001}, {'s', 0x1000008}, {'E', 0x2100000},
    {'i', 0x1008000}, {0, 0}};
// For a composed letter, the combinations of part classes it allows.
constexpr ATTRIB _mergedAttribTbl[] = {
    {'b', 0x1000}, {'D', 0x1000}, {'p', 0x1020}, {'P', 0x1020}, {'i', 0x20}, {'a', 0xf},
    {'d', 0x7}, {'g', 0x13}, {'q', 0x3}, {'Q', 0x1}, {'k', 0x3c0}, {'K', 0x3c0}, {'v', 0x80},
    {'V', 0x80}, {'x', 0x80}, {'X', 0x80}, {'y', 0x80}, {'Y', 0x80}, {'u', 0x2000},
    {'m', 0x40000400}, {'B', 0x40000400}, {'r', 0x400}, {'w', 0xc000}, {'W', 0xc000},
    {'N', 0x800}, {'G', 0x10000}, {'A', 0x200}, {'H', 0x200}, {'M', 0x40000400},
    {0x11E, 0x80000000}, {0, 0}};
// The first-part and second-part bits mean the same as in the Latin table, but the lower bits are
// read by the Cyrillic rule alone and can't be carried over. For example 0x440 may only come first
// and 0x415 only second.
constexpr ATTRIB _partAttrib_Cyrillic_Tbl[] = {
    {0x433, 0x3002112}, {0x413, 0x3002112}, {0x437, 0x3001010}, {0x417, 0x3001010},
    {0x406, 0x3000001}, {0x441, 0x3000008}, {0x421, 0x3000008}, {0x43E, 0x3000004},
    {0x41E, 0x3000004}, {0x447, 0x3000200}, {0x427, 0x3000200}, {0x443, 0x3000200},
    {0x423, 0x3000200}, {0x43F, 0x3000800}, {0x41F, 0x3000800}, {0x43B, 0x3000800},
    {0x41B, 0x3000800}, {0x440, 0x2000400}, {0x420, 0x2000400}, {0x44F, 0x2000400},
    {0x42F, 0x2000400}, {0x415, 0x1000008}, {0x408, 0x3000010}, {0, 0}};
// These bits are numbered separately from the part classes: 0x40 here is tested against M, never
// against P or K.
constexpr ATTRIB _mergedAttrib_Cyrillic_Tbl[] = {
    {0x430, 0x14000f}, {0x440, 0x10a1020}, {0x420, 0x10a1020}, {0x43A, 0x2000040},
    {0x41A, 0x2000040}, {0x43D, 0x4000000}, {0x41D, 0x4000000}, {0x445, 0x200080},
    {0x425, 0x200080}, {0x442, 0x400000}, {0x434, 0x10}, {0x44F, 0x800000}, {0x42F, 0x800000},
    {0x43F, 0x20000}, {0x41F, 0x20000}, {0x432, 0x1000000}, {0x412, 0x1000000}, {0x43B, 0x10c0},
    {0x41B, 0x10c0}, {0x438, 0x2100001}, {0x418, 0x2100001}, {0, 0}};
// Low bits belong to the Greek rule. 0x3AF and 0x38A carry just the second-part bit, so they never
// match as the left part.
constexpr ATTRIB _partAttrib_Greek_Tbl[] = {
    {0x3B9, 0x3000001}, {0x399, 0x3000001}, {0x3B6, 0x3000002}, {0x3BF, 0x3000004},
    {0x39F, 0x3000004}, {0x3AF, 0x1008000}, {0x38A, 0x1008000}, {0x393, 0x3002000},
    {0x3C4, 0x3010000}, {0x3A4, 0x3010000}, {0x3B5, 0x1000008}, {0x3B1, 0x1000008},
    {0x3B7, 0x1000008}, {0, 0}};
// A merged code without a row here makes the Greek rule stop before it picks a case.
constexpr ATTRIB _mergedAttrib_Greek_Tbl[] = {
    {0x3B1, 0x40000}, {0x3A6, 0x40000}, {0x3AC, 0x8000000}, {0x3C0, 0x2000000},
    {0x3A0, 0x2000000}, {0x3BA, 0xc0}, {0x39A, 0xc0}, {0x3C1, 0x40000}, {0x3A1, 0x40000}, {0, 0}};

// A composed letter and the parts it is written with.
struct COMPINFO {
  // The composed letter's code; 0 ends the table.
  u16 code;
  // Tells apart ways of writing the same code: 0x448 as variant 1 starts with 0x421, as variant 2
  // with 0x418.
  unsigned char variant;  // bits 8-11 of the candidate's flags
  // Stroke counts of the left and right part. Their sum must equal the strokes of the cell for the
  // row to apply.
  unsigned char firstStrokes, secondStrokes;
  // When nonzero, a part must be read well and as a listed code; when zero, only a good reading as
  // something else counts against the letter.
  unsigned char strict;
  // Codes accepted for the left part, filled from the front. A leading 0 means the left part isn't
  // checked.
  u16 first[3];
  // The same for the right part.
  u16 second[3];
};

// The longest row has 1 + 3 strokes, so ComposeRule is run on spans of up to four blocks. A longer
// row would need that loop widened.
constexpr COMPINFO _compInfo[] = {
    {0x428, 1, 1, 1, 0, {0x421, 0x441, 0x433}, {0x418, 0x438, 0}},
    {0x428, 2, 1, 1, 0, {0x418, 0x438, 0}, {0x421, 0x441, 0}},
    {0x430, 1, 1, 1, 0, {0x421, 0x441, 0}, {0x421, 0x441, 0x433}},
    {0x448, 1, 1, 1, 0, {0x421, 0x441, 0}, {0x418, 0x438, 0}},
    {0x448, 2, 1, 1, 0, {0x418, 0x438, 0}, {0x421, 0x441, 0}},
    {0x389, 1, 1, 3, 1, {0, 0, 0}, {0x397, 0, 0}},
    {0x38A, 1, 1, 1, 1, {0, 0, 0}, {0x399, 0x3B9, 0}},
    {0x38E, 1, 1, 2, 1, {0, 0, 0}, {0x3A5, 0, 0}},
    {0x3B1, 1, 1, 1, 0, {0x3BF, 0x39F, 0x3C5}, {0, 0, 0}},
    {0, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}},
};

// Linear search up to the row of code 0, so looking up code 0 itself fails.
bool Lookup(const ATTRIB *table, u16 code, u32 *attr) {
  for (const ATTRIB *a = table; a->code != 0; ++a) {
    if (a->code == code) {
      *attr = a->attr;
      return true;
    }
  }
  *attr = 0;
  // The classes are cleared on a miss, so callers that ignore the answer see a character that fits
  // no class.
  return false;
}

// Row is the first block of a span and column the last, so the cells with r <= c are the ones in
// use.
MCELL &Cell(MCELL *m, int r, int c, int W) { return m[r * W + c]; }

// bounds[i] is the first stroke of block i and bounds[j + 1] the one after block j. With bounds 0,
// 1, 2, 3 blocks 1 to 2 hold 3 - 1 = 2 strokes.
int Strokes(const CFORM *form, int i, int j) { return form->bounds[j + 1] - form->bounds[i]; }

RCRECT BoxOf(const CFORM *form, int a, int b) {
  RCRECT r;
  GetBoundRect(&r, form, a, b);
  return r;
}

// Answers 0 for a missing or empty result; as no table lists code 0, the rules then drop out by
// themselves.
u16 FirstCode(const MCELL &c) { return c.result != nullptr && c.result->count > 0 ? c.result->cand[0].code : 0; }

// P holds the classes of the left character, K those of the character being judged, and M the
// combinations allowed by the reading of both together.
struct RULE3 {
  u32 P, K, M;
  // Nonzero when the left character is of the vertical bar class.
  int p1;
};

// The requirements every three-code rule shares; false when the rule
// does not apply.
bool Rule3Attributes(const ATTRIB *part, const ATTRIB *merged, u16 prev, u16 code, const MCELL *q,
                     RULE3 *out) {
  Lookup(part, prev, &out->P);
  Lookup(part, code, &out->K);
  // The found flag is kept because a merged code must be listed, whereas the part codes are
  // checked through their class bits.
  bool mFound = Lookup(merged, FirstCode(*q), &out->M);
  out->p1 = static_cast<int>(out->P & 1);
  return (out->P & 0x2000000) && mFound && (out->K & 0x1000000);
}

// The Cyrillic and Greek rules first pull a stroke read as a vertical bar
// towards its neighbour, then share the requirements.
bool Rule3Prelude(const ATTRIB *part, const ATTRIB *merged, u16 prev, u16 code, const MCELL *q,
                  const RCRECT *A, const RCRECT *B, RCRESULT *res, RULE3 *out) {
  u32 P0, K0;
  Lookup(part, prev, &P0);
  Lookup(part, code, &K0);
  // This comes before the requirements are checked, so res can change even when the answer is
  // false and no case of the rule applies.
  if ((P0 & 1) || (K0 & 1)) WORD_AttachBlk(A, B, res, 1, 600);
  return Rule3Attributes(part, merged, prev, code, q, out);
}

// Checks a composed letter against the separate readings of its parts and puts it 1000 back when
// they contradict it. At most one such penalty is given, even if both parts disagree.
void ComposeRule(MCELL *matrix, const CFORM *form, int N, int i, int o) {
  const int j = i + o;
  MCELL &cell = Cell(matrix, i, j, N);
  RCRESULT *r = cell.result;
  if (r == nullptr || r->count <= 0) return;
  const u16 code = r->cand[0].code;
  // The variant sits in bits 8 to 11 of the flags of the first candidate, so flags 0x200 select
  // variant 2.
  const int variant = (r->cand[0].flags >> 8) & 0xf;
  const int strokes = Strokes(form, i, j);
  const COMPINFO *rec = nullptr;
  for (const COMPINFO *c = _compInfo; c->code != 0; ++c) {
    if (c->code == code && c->variant == variant && c->firstStrokes + c->secondStrokes == strokes) {
      rec = c;
      break;
    }
  }
  if (rec == nullptr) return;
  auto listed = [](const u16 *codes, u16 c) { return ARUNON_IsContainCh(codes, 3, c) != 0; };
  // A missing part never contradicts. Otherwise, in a lenient row, a part at 650 read as an
  // unlisted code does, while at 750 it is too uncertain to count. In a strict row a listed code
  // at 1000 or more fails as well.
  auto violates = [&](const MCELL &part, const u16 *codes) {
    if (part.result == nullptr) return false;
    const u16 c = FirstCode(part);
    if (!rec->strict) return part.distance <= 700 && !listed(codes, c);
    return part.distance >= 1000 || !listed(codes, c);
  };
  // Stroke counts serve as block offsets here because each block is one stroke. For 0x389 (1 + 3
  // strokes) at blocks 2 to 5, the left part is cell (2, 2) and the right part cell (3, 5).
  const int firstEnd = i + rec->firstStrokes - 1;
  const int secondStart = j - rec->secondStrokes + 1;
  if (rec->first[0] != 0 && firstEnd <= j && violates(Cell(matrix, i, firstEnd, N), rec->first)) {
    tavAddResScore(r, 1000);
    return;
  }
  if (rec->second[0] != 0 && secondStart >= i &&
      violates(Cell(matrix, secondStart, j, N), rec->second))
    tavAddResScore(r, 1000);
}

bool IsLetter(u16 c) { return IsUpperAlpha(c) || IsLowerAlpha(c) || IsEuropeanAlphabet(c); }

// The best character next to a one-stroke cell: the one ending just
// before it, else the one starting just after; false when none.
bool Neighbour(MCELL *matrix, int N, int i, int j, int *from, int *to) {
  // best holds a row here and a column in the second search. On equal distances the first one
  // found stays: the longest span before the stroke, the shortest one after it.
  int best = -1, bestDist = 0;
  if (i > 0) {
    for (int r = 0; r <= i - 1; ++r) {
      const MCELL &c = Cell(matrix, r, i - 1, N);
      if (c.result == nullptr || c.result->count <= 0) continue;
      if (best < 0 || c.distance < bestDist) {
        best = r;
        bestDist = c.distance;
      }
    }
    // A best reading of code 0 is not accepted, and the search goes on to the right side.
    if (best >= 0 && FirstCode(Cell(matrix, best, i - 1, N)) != 0) {
      *from = best;
      *to = i - 1;
      return true;
    }
  }
  best = -1;
  for (int c = j + 1; c < N; ++c) {
    const MCELL &m = Cell(matrix, j + 1, c, N);
    if (m.result == nullptr || m.result->count <= 0) continue;
    if (best < 0 || m.distance < bestDist) {
      best = c;
      bestDist = m.distance;
    }
  }
  if (best < 0) return false;
  *from = j + 1;
  *to = best;
  return true;
}

// Goes over cells of exactly one stroke read as a letter and compares their box with the best
// neighbour. Digits and other signs are left alone.
void MarkRule(RCMODE *mode, MCELL *matrix, const CFORM *form, int N) {
  for (int i = 0; i < N; ++i) {
    for (int j = i; j < N; ++j) {
      MCELL &cell = Cell(matrix, i, j, N);
      if (cell.result == nullptr || cell.result->count <= 0 || Strokes(form, i, j) != 1) continue;
      if (!IsLetter(cell.result->cand[0].code)) continue;
      int a, b;
      if (!Neighbour(matrix, N, i, j, &a, &b)) continue;
      const RCRECT R = BoxOf(form, a, b);
      const RCRECT S = BoxOf(form, i, j);
      // Horizontal distance between the boxes, negative when they overlap: columns 100 to 160
      // against 120 to 140 give 120 - 140 = -20.
      const int gap = (R.left > S.left ? R.left : S.left) - (R.right < S.right ? R.right : S.right);
      const int height = R.bottom - R.top + 1;
      // A stroke under a letter that takes a cedilla or ogonek in the
      // selected languages, or above its neighbour's upper part, reads as
      // a mark.
      const u16 c = FirstCode(Cell(matrix, a, b, N));
      // Larger y is lower. For a neighbour from 100 to 160 (height 61), the cedilla case needs the
      // stroke's top below 140 and the second case below 145, with overlapping columns. The case
      // that needs no language wants the stroke's bottom above 120 and gap - 1 under a third of
      // the height, so 20 passes and 21 doesn't.
      const bool mark =
          ((mode->euroLang1 & 0x7fffffff) && RUNON_HasLatinCedilla(mode, c) &&
           3 * S.top > R.top + 2 * R.bottom && 5 * (gap - 1) < height) ||
          ((mode->euroLang2 & 0x3fb) && R.top + 3 * R.bottom < 4 * S.top && gap - 1 < 0) ||
          (3 * S.bottom < R.bottom + 2 * R.top && 3 * (gap - 1) < height);
      if (!mark) continue;
      tavAddResScore(cell.result, 600);
      // Neighbour compares cell distances, so the raised score has to be copied before later
      // strokes are examined.
      cell.distance = cell.result->count > 0 ? cell.result->cand[0].dist : WORD_EMPTY_CELL;
    }
  }
}

}  // namespace

// A 0 ends the list early, so in {'a', 0, 'b'} the 'b' isn't found, and asking for code 0 answers
// 0.
int ARUNON_IsContainCh(const u16 *codes, int count, u16 code) {
  for (int i = 0; i < count && codes[i] != 0; ++i)
    if (codes[i] == code) return 1;
  return 0;
}

// Judges res as the right part of a letter whose left part is prev and whose whole is read in q. A
// is the box of the right part, B of the left. The chain picks t for WORD_AttachBlk and its first
// match wins, so the order of the cases matters. For 'c' then 'l' with 'a' in q, P has 8, K has 1
// and M has 1, which gives t = -4.
int ARUNON_Apply3Code_Latin_Rule(u16 prev, u16 code, MCELL *q, const RCRECT *A, const RCRECT *B,
                                 RCRESULT *res) {
  RULE3 a;
  if (!Rule3Attributes(_partAttribTbl, _mergedAttribTbl, prev, code, q, &a)) return 0;
  const u32 P = a.P, K = a.K, M = a.M;
  const int p1 = a.p1;
  int t;
  if (p1 && (K & 4) && (M & 0x20)) t = -4;
  else if ((P & 3) && (K & 8) && (M & 2)) {
    // Reached for example by 'l' then 'c' read together as 'd'. If the 'd' is under 700 the lone
    // 'c' gets the worst distance wherever the boxes lie; at 700 or more it keeps its score. Just
    // the first candidate is changed.
    if (q->distance >= 700) return 0;
    res->cand[0].dist = RC_WORST_DIST;
    return 1;
  } else if (p1 && (K & 8) && (M & 0x40)) t = -6;
  else if (((P & 0xc) && (K & 1) && (M & 1)) || (p1 && (K & 1) && (M & 0x80)) ||
           ((prev == 'b' || (P & 0xe0)) && (K & 0x21) && (M & 0x2000)) ||
           ((P & 0xc) && (K & 0x10) && (M & 0x10)) || (p1 && (K & 0x10) && (M & 0x1000)))
    t = -4;
  else if (p1 && code == 'n' && (M & 0x400)) t = -8;
  else if (((P & 0x40) && (K & 0x40) && (M & 0x4000)) || (p1 && (K & 0x40) && (M & 0x800)) ||
           ((P & 4) && (((K & 0x20) && (M & 4)) || ((K & 0x100) && (M & 8)))) ||
           (p1 && (K & 0x20) && (M & 0x100)))
    t = -4;
  else if (p1 && code == 'N' && (M & 0x8000)) t = -4;
  else if ((P & 8) && code == 'T' && (M & 0x10000)) t = -4;
  else if (p1 && (code == 'T' || code == 't') && (M & 0x200)) t = 0;
  else if (p1 && (K & 0x280) && (M & 0x40000000)) t = -6;
  else if (((P & 0x100000) || (P & 8)) && (M & 0x80000000) && (K & 0x8000)) t = -6;
  else return 0;
  return WORD_AttachBlk(A, B, res, t, RC_WORST_DIST);
}

// Answers 0 in every case; its effect is on the scores in res, which the prelude may already have
// changed.
int ARUNON_Apply3Code_Cyrillic_Rule(u16 prev, u16 code, MCELL *q, const RCRECT *A, const RCRECT *B,
                                    RCRESULT *res) {
  RULE3 a;
  if (!Rule3Prelude(_partAttrib_Cyrillic_Tbl, _mergedAttrib_Cyrillic_Tbl, prev, code, q, A, B, res, &a))
    return 0;
  const u32 P = a.P, K = a.K, M = a.M;
  const int p1 = a.p1;
  int t;
  if ((P & 3) && (K & 8) && (M & 2)) {
    // 0x406 then 0x441 with 0x430 in q lands here. Unlike the Latin rule, this moves the result
    // back by 1000 instead of setting the worst distance.
    if (q->distance < 700) tavAddResScore(res, 1000);
    return 0;
  }
  if ((P & 4) && (((K & 9) && (M & 0x40000)) || ((K & 0x100) && (M & 8)))) t = -2;
  else if (((P & 8) && (((K & 8) && (M & 0x100000)) || ((K & 1) && (M & 1)))) ||
           (p1 && (((K & 0x100) && (M & 0x20000)) || ((K & 4) && (M & 0x20)))) ||
           ((P & 0x10) && (K & 8) && (M & 0x200000)))
    t = -4;
  else if (p1 && (K & 8) && (M & 0x40)) t = -6;
  else if (((P & 8) && (K & 8) && (M & 0x40)) || ((P & 0xc) && (K & 0x10) && (M & 0x10))) t = 0;
  else if ((P & 0x400) && (K & 8) && (M & 0x800000)) {
    // This case is judged by width overlap instead of attachment, and only while the merged
    // reading is under 800.
    if (q->distance < 800) WORD_WidthOverlapPenalty(A, B, res, 10, RC_WORST_DIST);
    return 0;
  } else if ((P & 0x800) && (K & 0x100) && (M & 0x400000)) t = -4;
  else if (p1 && ((M & 0x80000) || ((K & 0x1000) && (M & 0x1000000)))) t = -4;
  else if (p1 && (K & 1) && (M & 0x80)) t = -2;
  else if (((P & 0x2000) && (K & 1) && (M & 0x2000000)) || ((P & 0x10) && (K & 0x10) && (M & 0x1000)))
    t = -4;
  else return 0;
  WORD_AttachBlk(A, B, res, t, RC_WORST_DIST);
  return 0;
}

// Works like the Cyrillic rule, prelude included, and likewise answers 0 throughout.
int ARUNON_Apply3Code_Greek_Rule(u16 prev, u16 code, MCELL *q, const RCRECT *A, const RCRECT *B,
                                 RCRESULT *res) {
  RULE3 a;
  if (!Rule3Prelude(_partAttrib_Greek_Tbl, _mergedAttrib_Greek_Tbl, prev, code, q, A, B, res, &a))
    return 0;
  const u32 P = a.P, K = a.K, M = a.M;
  const u16 merged = FirstCode(*q);
  int t;
  if ((P & 4) && (K & 3) && (M & 0x40000)) {
    // 0x3B1 and 0x3A6 share the class 0x40000 with these two codes, so the code itself must
    // decide. Here a merged reading under 700 costs the right part 1000; for the other two, t = -4
    // goes to WORD_AttachBlk.
    if (merged == 0x3A1 || merged == 0x3C1) {
      if (q->distance < 700) tavAddResScore(res, 1000);
      return 0;
    }
    t = -4;
  } else if ((P & 4) && (K & 0x8000) && (M & 0x8000000)) t = 0;
  else if ((P & 0x12000) && (K & 3) && (M & 0x2000000)) t = 0;
  else if (a.p1 && (K & 1) && (M & 0x80)) t = -6;
  else if ((K & 8) && (M & 0x40)) t = -4;
  else return 0;
  WORD_AttachBlk(A, B, res, t, RC_WORST_DIST);
  return 0;
}

namespace {

using Rule3 = int (*)(u16, u16, MCELL *, const RCRECT *, const RCRECT *, RCRESULT *);

// The three-code rule of blocks i to j against the character of blocks
// from to i - 1 (cells (from, i - 1) and (from, j)); its answer.
int Rule3Step(Rule3 rule, const CFORM *form, int from, int i, int j, RCRESULT *res, MCELL *matrix) {
  const int N = form->count;
  MCELL &p = Cell(matrix, from, i - 1, N);
  MCELL &q = Cell(matrix, from, j, N);
  if (p.result == nullptr || q.result == nullptr || res->count <= 0) return 0;
  const RCRECT A = BoxOf(form, i, j);
  const RCRECT B = BoxOf(form, from, i - 1);
  return rule(FirstCode(p), res->cand[0].code, &q, &A, &B, res);
}

}  // namespace

// Tries three checks in turn and stops at the first that penalises: the rule with the single block
// before, the width overlap for narrow second parts, and the rule with the two blocks before. The
// thresholds compare distances in q that have already been regulated.
int ARUNON_CodeAnalysis(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix) {
  if (i < 1 || j < 1 || res->count <= 0) return 0;
  const int N = form->count;
  const u16 C = res->cand[0].code;
  const RCRECT A = BoxOf(form, i, j);
  const RCRECT B = BoxOf(form, i - 1, i - 1);
  MCELL &p = Cell(matrix, i - 1, i - 1, N);
  MCELL &q = Cell(matrix, i - 1, j, N);
  if (p.result != nullptr && q.result != nullptr) {
    const u16 prev = FirstCode(p);
    if (ARUNON_Apply3Code_Latin_Rule(prev, C, &q, &A, &B, res)) {
      // Changes a cell of the previous row: when 'l' with 'k' or 'n' was penalised and the pair
      // reads 'B', the pair becomes 'M' and keeps its distance.
      if (prev == 'l' && (C == 'k' || C == 'n') && q.result->count > 0 && q.result->cand[0].code == 'B')
        q.result->cand[0].code = 'M';
      return 1;
    }
  }
  u32 K;
  Lookup(_partAttribTbl, C, &K);
  if ((K & 0x1000000) && (K & 0x21) && WORD_WidthOverlapPenalty(&A, &B, res, 10, RC_WORST_DIST))
    return 1;
  return i >= 2 && Rule3Step(ARUNON_Apply3Code_Latin_Rule, form, i - 2, i, j, res, matrix) ? 1 : 0;
}

// Looks one block back, where the Latin and Greek analyses also try two.
int ARUNON_Cyrillic_CodeAnalysis(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix) {
  if (i < 1 || j < 1) return 0;
  Rule3Step(ARUNON_Apply3Code_Cyrillic_Rule, form, i - 1, i, j, res, matrix);
  return 0;
}

int ARUNON_Greek_CodeAnalysis(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix) {
  if (i < 1 || j < 1) return 0;
  Rule3Step(ARUNON_Apply3Code_Greek_Rule, form, i - 1, i, j, res, matrix);
  // Runs even if the first step already raised the scores, so both can add up.
  if (i >= 2) Rule3Step(ARUNON_Apply3Code_Greek_Rule, form, i - 2, i, j, res, matrix);
  return 0;
}

int ARUNON_LatinDistRegulation(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix) {
  return ARUNON_CodeAnalysis(form, i, j, res, matrix);
}

int ARUNON_CyrillicDistRegulation(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix) {
  return ARUNON_Cyrillic_CodeAnalysis(form, i, j, res, matrix);
}

int ARUNON_GreekDistRegulation(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix) {
  return ARUNON_Greek_CodeAnalysis(form, i, j, res, matrix);
}

// Raises digits made of one stroke that stand too close to a neighbour to be a digit of their own.
// A negative limit asks for an overlap, a positive one allows a gap.
void ARUNON_NumSymDistRegulation(const CFORM *form, int size, int i, int j, RCRESULT *res) {
  if (res->count <= 0 || Strokes(form, i, j) != 1) return;
  switch (res->cand[0].code) {
    case '0':
      // The stronger test goes first. At size 50 the limits are 25 and 10, so an overlap of 31
      // adds 600 and one of 11 adds 300.
      if (WORD_IsConnectedBlk(form, i, j, -(size / 2), 0, 6)) tavAddResScore(res, 600);
      else if (WORD_IsConnectedBlk(form, i, j, -(size / 5), 0, 6)) tavAddResScore(res, 300);
      break;
    case '1':
      // At size 50 the limit is a gap of 5: a neighbour 4 away counts, one 6 away doesn't.
      if (WORD_IsConnectedBlk(form, i, j, size / 10, 0, 6)) tavAddResScore(res, 300);
      break;
    case '2':
      // The argument 1 restricts the test to the right neighbour; the 2 used for '7' restricts it
      // to the left one.
      if (WORD_IsConnectedBlk(form, i, j, -(size / 5), 1, 6)) tavAddResScore(res, 150);
      break;
    case '7':
      if (WORD_IsConnectedBlk(form, i, j, size / 7, 2, 6)) tavAddResScore(res, 300);
      break;
    default: break;
  }
}

// Adjusts a fresh reading before it is stored in its cell: first a floor for bar shapes, then the
// division by strokes, then the neighbour rules of the selected script and of digits.
void ARUNON_DistRegulation(RCMODE *mode, const INKC *inkC, const CFORM *form, int size, int i, int j,
                           RCRESULT *res, MCELL *matrix) {
  (void)inkC;
  if (res->count <= 0) return;
  const int d = res->cand[0].dist;
  switch (res->cand[0].code) {
    case '1': case 'l': case 0x12E: case 0x131: case 0x13C: case 0x399: case 0x3B9: case 0x3BE:
    case 0x406:
      // A plain bar matches too easily, so its distance is lifted to at least 80: at 30 the result
      // moves by 50. This precedes the division, so a bar of two strokes can still end below 80.
      if (d < 80) tavAddResScore(res, 80 - d);
      break;
    default: break;
  }
  const int strokes = Strokes(form, i, j);
  if (strokes > 1) WORD_DivideDistance(res, strokes);
  // One script is chosen, Latin first. Latin also applies when no language is set, and a mix of
  // Latin with Greek or Cyrillic uses the Latin rules alone.
  if (mode->recogMode & 0xc0) {
    if ((mode->euroLang1 & 0x7fbf7fff) || (mode->euroLang2 & 0x3ffc00) ||
        (mode->euroLang1 == 0 && mode->euroLang2 == 0))
      ARUNON_LatinDistRegulation(form, i, j, res, matrix);
    else if (mode->euroLang2 & 0x4)
      ARUNON_GreekDistRegulation(form, i, j, res, matrix);
    else if (mode->euroLang2 & 0x3fb)
      ARUNON_CyrillicDistRegulation(form, i, j, res, matrix);
  }
  if (mode->recogMode & 0x300) ARUNON_NumSymDistRegulation(form, size, i, j, res);
}

// Makes one block per stroke in writing order. The caller owns the list; null with a count of 0
// means no strokes, too many strokes or no memory.
BLOCK *ARUNON_BlockSegment(const RCMODE *mode, const RCINK *ink, int *count) {
  (void)mode;
  *count = 0;
  if (ink->nStrokes >= RC_MAX_STROKES || ink->nStrokes <= 0) return nullptr;
  // A stack node that just anchors the chain. It must not be freed, so both the cleanup and the
  // result start at head.next.
  BLOCK head{};
  BLOCK *last = &head;
  for (int k = 0; k < ink->nStrokes; ++k) {
    const RCRECT &b = _udRectBound[k];
    // The corner arrays differ in order: top and left here, right and bottom in the next one.
    const i16 tl[2] = {b.top, b.left};
    const i16 rb[2] = {b.right, b.bottom};
    BLOCK *node = WORD_InsertBlock(last, tl, rb, 0, k, k + 1);
    if (node == nullptr) {
      WORD_FreeBlock(head.next);
      *count = 0;
      return nullptr;
    }
    last = node;
    ++*count;
  }
  return head.next;
}

// Builds the matrix for one word, or answers null when memory runs out. Spans that can't be read
// stay empty and are no error. size is the estimated character size that the closeness tests scale
// with.
MCELL *ARUNON_CharacterSegmentation(RCMODE *mode, RCINK *ink, CFORM *form, int size) {
  RCMODE copy = *mode;
  // Done on a copy, so the cells keep as many candidates as possible while the caller's setting
  // stays as it was.
  if (copy.nCand < RC_MAX_CANDS) copy.nCand = RC_MAX_CANDS;
  const int N = form->count;
  const size_t cells = static_cast<size_t>(N) * N + N;
  MCELL *matrix = static_cast<MCELL *>(tavExtMalloc(sizeof(MCELL) * cells));
  if (matrix == nullptr) return nullptr;
  // Null results are what let release run at any moment and let rules pass over rows that are
  // never filled.
  TLIB_memset(matrix, 0, sizeof(MCELL) * cells);
  _pcvtData = &_cvtData;
  TLIB_memset(&_udInkC, 0, sizeof(_udInkC));
  TLIB_memset(&_cvtData, 0, sizeof(_cvtData));
  auto release = [&]() {
    // The form is left null here because it still belongs to the caller.
    MATRIXLST word{static_cast<i16>(N), nullptr, matrix};
    WORD_FreeMATRIXLST(&word, 1);
  };

  for (int i = 0; i < N; ++i) {
    for (int j = i; j < N; ++j) {
      MCELL &cell = Cell(matrix, i, j, N);
      cell.result = nullptr;
      cell.distance = WORD_EMPTY_CELL;
      const int first = form->bounds[i], end = form->bounds[j + 1];
      if (end - first > kMaxSpanStrokes || !WORD_CopyInkToRecdata(ink, &_udInkC, first, end)) continue;
      RCRESULT *res = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT)));
      if (res == nullptr) {
        release();
        return nullptr;
      }
      TLIB_memset(res, 0, sizeof(RCRESULT));
      // A dot skips the classifier and becomes a full stop at 200. At size 60 the limit is a gap
      // of 6, so one nearly touching its neighbour gets 500 and is less likely to win.
      if (IsDot(&copy, &_udInkC, ink, first, end)) {
        tavInitResult(res);
        res->count = 1;
        res->cand[0].code = kFullStop;
        res->cand[0].dist = 200;
        res->cand[0].box = RUNON_InkBox(&_udInkC);
        RUNON_SetCurrentBound(&res->cand[0].box, &_cvtData);
        if (WORD_IsConnectedBlk(form, i, j, size / 10, 0, 6)) res->cand[0].dist += 300;
      } else if (!tavRecognizeAlnumSup(&copy, &_udInkC, res)) {
        tavExtFree(res);
        continue;
      }
      ARUNON_DistRegulation(&copy, &_udInkC, form, size, i, j, res, matrix);
      if (res->count > 0) {
        cell.result = res;
        cell.distance = res->cand[0].dist;
      } else {
        tavExtFree(res);
      }
    }
    // A true answer steps over row i + 1, which then keeps the zeros from the memset.
    if (WORD_SkipUnreachedRow(matrix, i, N)) ++i;
  }

  // These rules need the cells of the parts to the right as well, so they wait until every row is
  // done.
  for (int o = 1; o <= 3; ++o)
    for (int i = 0; i + o < N; ++i) ComposeRule(matrix, form, N, i, o);
  if (mode->recogMode & 0xc0) MarkRule(mode, matrix, form, N);
  // Comes last, so it works on the matrix as the rules left it.
  WORD_CalcCharAccDist(matrix, N);
  return matrix;
}

int ARUNON_SegmentWords(RCMODE *mode, RCINK *ink) {
  // Cleared before anything can fail, so a failed call leaves no words of an earlier line behind.
  _nWordCount = 0;
  i16 W = 0, H = 0;
  WORD_CharSizeEstimation(_udRectBound, ink, &W, &H);
  int blocks = 0;
  _pudBasicBlock = ARUNON_BlockSegment(mode, ink, &blocks);
  if (_pudBasicBlock == nullptr) return 0;
  const int h = WORD_AverageHeight(_pudBasicBlock, H);
  const int w = WORD_AverageWidth(_pudBasicBlock, W);
  const int hi = h > w ? h : w, lo = h > w ? w : h;
  // The larger side counts twice: an average height of 90 and width of 60 give (180 + 60) / 3 =
  // 80.
  const int b = (2 * hi + lo) / 3;
  // Without the splitting bit in the mode, no gap separates words and the whole line becomes one.
  const int gap = (mode->recogMode & 0x400000) ? WORD_AverageHorizontalGap(_pudBasicBlock, b) : WORD_NO_GAP;

  // Blocks left over once WORD_MAX_WORDS is reached are dropped, and the call still succeeds.
  for (BLOCK *block = _pudBasicBlock; block != nullptr && _nWordCount < WORD_MAX_WORDS;) {
    int n = 0;
    BLOCK *next = WORD_GetNextBlockSegment(mode, block, &n, gap, b);
    CFORM *form = WORD_Blklist2cForm(block, n);
    // Words finished before this point are kept, and the call still answers 1.
    if (form == nullptr) break;
    MATRIXLST &word = _udMList[_nWordCount++];
    word.count = static_cast<i16>(n);
    word.form = form;
    // A word counts even if its matrix couldn't be allocated, so readers of _udMList have to
    // expect null here.
    word.matrix = ARUNON_CharacterSegmentation(mode, ink, form, b);
    block = next;
  }
  return 1;
}

int ARUNON_WordRecognition(RCMODE *mode, RCMODE *searchMode, RCINK *ink, RCRESULT *out, int maxOut) {
  // Raised for the whole recognition and lowered on both ways out; a new early return has to lower
  // it too.
  _bAlnumWordRec = 1;
  if (!ARUNON_SegmentWords(mode, ink)) {
    _bAlnumWordRec = 0;
    return 0;
  }
  // The search reads the words, so the line may be freed only afterwards. It takes its own mode,
  // separate from the one used for classifying.
  const int count = WORD_MATRIX2RCRESULT(searchMode, _udMList, _nWordCount, out, maxOut);
  WORD_FreeLine(&_pudBasicBlock);
  _bAlnumWordRec = 0;
  return count;
}
