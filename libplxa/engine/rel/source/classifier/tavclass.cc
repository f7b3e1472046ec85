/*
 * Ranks character codes for pen ink by the squared distance between its sampled points and stored
 * model records. RecognizeAlnum converts the ink, extracts features into _pFet, and runs one
 * TestLetter pass per active script. Each pass ranks codes in three parallel global arrays and
 * copies them to an RCRESULT, and mergeTavResult joins the passes and rebuilds the arrays to
 * match. PairWiseRecognizer then reads the arrays' first entry to correct the winner, so arrays
 * and result must agree when it starts. This state is global, so one recognition must finish
 * before the next begins, gestures included.
 */
#include "classifier/tavclass.h"

#include <initializer_list>

#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/gesture.h"
#include "classifier/latin1sym.h"
#include "classifier/models.h"
#include "driver/tavpen.h"
#include "driver/tlibc.h"
#include "wrapper/plxa_velka.h"

// Rank i is spread over the three arrays _ucMinModels, _unMinDist and _cModelInfo, so any move
// must shift all three. Distances ascend, and an unused slot has the distance kWorst.
u16 _ucMinModels[RC_MAX_CANDS];
u16 _unMinDist[RC_MAX_CANDS];
u16 _cModelInfo[RC_MAX_CANDS];
// Borrowed pointer to the ink of the latest recognition, set once its conversion succeeds; the
// caller keeps ownership.
const INKC *_pOrgInkData = nullptr;
RCRESULT _udEngResult;

namespace {

// Serves both as the "no match" distance and as the exclusive upper limit for a listed candidate.
constexpr int kWorst = RC_WORST_DIST;

// Scratch lists of the secondary passes.
RCRESULT _udAlnumScratch;
RCRESULT _udLatinExAScratch;
RCRESULT _udCyrillicScratch;

// Reads a little-endian word byte by byte, so p may be odd: bytes 0x34, 0x12 give 0x1234.
u16 Word(const unsigned char *p) { return static_cast<u16>(p[0] | p[1] << 8); }

void ResetRanked() {
  for (int i = 0; i < RC_MAX_CANDS; ++i) {
    _ucMinModels[i] = RC_EMPTY_CODE;
    _unMinDist[i] = kWorst;
    _cModelInfo[i] = 0;
  }
}

// Moves entry i up past every entry above it with a strictly greater
// distance.
void MoveUp(int i) {
  // The comparison is strict, so among equal distances the entry ranked earlier stays in front.
  while (i > 0 && _unMinDist[i - 1] > _unMinDist[i]) {
    u16 c = _ucMinModels[i - 1], d = _unMinDist[i - 1], a = _cModelInfo[i - 1];
    _ucMinModels[i - 1] = _ucMinModels[i];
    _unMinDist[i - 1] = _unMinDist[i];
    _cModelInfo[i - 1] = _cModelInfo[i];
    _ucMinModels[i] = c;
    _unMinDist[i] = d;
    _cModelInfo[i] = a;
    --i;
  }
}

// Keeps each code once, with its smallest distance. If a code is listed at 300, a new 250 replaces
// it and moves up, while 350 is ignored. The first test also turns away kWorst, since no slot
// holds more than that.
void InsertRanked(u16 code, int d, u16 attr) {
  if (d >= _unMinDist[RC_MAX_CANDS - 1]) return;
  for (int p = 0; p < RC_MAX_CANDS; ++p) {
    if (_ucMinModels[p] != code) continue;
    if (d < _unMinDist[p]) {
      _unMinDist[p] = static_cast<u16>(d);
      _cModelInfo[p] = attr;
      MoveUp(p);
    }
    return;
  }
  // The new code overwrites the last slot, which holds the greatest distance, and climbs from
  // there.
  _ucMinModels[RC_MAX_CANDS - 1] = code;
  _unMinDist[RC_MAX_CANDS - 1] = static_cast<u16>(d);
  _cModelInfo[RC_MAX_CANDS - 1] = attr;
  MoveUp(RC_MAX_CANDS - 1);
}

// A stroke takes 28 bytes in a record: a length word, a class mask word and 24 bytes of x, y
// pairs. The record header before the strokes is 6 bytes when wide, otherwise 4.
bool TestPreClass(const u16 *input, const unsigned char *record, int n, bool wide) {
  const unsigned char *stroke = record + (wide ? 6 : 4);
  for (int s = 0; s < n; ++s, stroke += 28) {
    u16 model = Word(stroke + 2);
    // Every class bit of the input must be set in the model's mask: input 0x05 passes against 0x0D
    // but fails against 0x09.
    if ((input[s] & model) != input[s]) return false;
  }
  return true;
}

u16 ConvertSymbol(u16 code) {
  if (code >= LATIN1_SYMBOL_FIRST && code < LATIN1_SYMBOL_FIRST + LATIN1_SYMBOL_COUNT)
    return _latin1Symbol[code - LATIN1_SYMBOL_FIRST];
  if (code == 10) return 0x20A9;
  return code;
}

// The fallback list: distances of the nearest records beyond the no-match
// distance are given from kFallbackDist up, 10 apart in their order, so
// that they stay admitted through the look-alike penalties and still rank
// behind every real match.
constexpr int kFallbackDist = 4000;
constexpr int kFallbackStep = 10;

// The ink's distance from a record (n of 1 to 6 strokes) without the
// no-match limit; -1 when the stroke lengths differ.
long RawDistance(const FETREC *features, int n, const unsigned char *modelPoints,
                 int modelLength) {
  int len = features[0].length;
  // One length is checked for all strokes: the record's first stroke must equal the ink's first,
  // and the ink's later strokes must equal that too.
  if (modelLength != len) return -1;
  long sum = 0;
  for (int s = 0; s < n; ++s) {
    if (s >= 1 && features[s].length != len) return -1;
    // modelPoints points past the first stroke's 4-byte head, so a stride of 28 lands on the
    // points of each later stroke as well.
    const unsigned char *m = modelPoints + 28 * s;
    long total = 0;
    for (int k = 0; k < CVT_SAMPLES; ++k) {
      int dx = features[s].pts[k].x - m[2 * k];
      int dy = features[s].pts[k].y - m[2 * k + 1];
      total += dx * dx + dy * dy;
    }
    // Each stroke is rounded to nearest before summing: a total of 30 gives 3, 29 gives 2. The sum
    // grows with the stroke count, so distances compare fairly only between records with equally
    // many strokes.
    sum += (total + 6) / 12;
  }
  return sum;
}

// The nearest codes by raw distance, for an ink that no record matches.
struct FallbackList {
  // Entries below count are sorted by ascending distance and hold distinct codes; those from count
  // on are uninitialised.
  int count = 0;
  u16 code[RC_MAX_CANDS];
  long dist[RC_MAX_CANDS];
  u16 attr[RC_MAX_CANDS];

  void Insert(u16 c, long d, u16 a) {
    for (int p = 0; p < count; ++p) {
      if (code[p] != c) continue;
      if (d >= dist[p]) return;
      // The farther duplicate is taken out first, so the search for the new position sees a list
      // without it.
      for (int k = p; k + 1 < count; ++k) code[k] = code[k + 1], dist[k] = dist[k + 1], attr[k] = attr[k + 1];
      --count;
      break;
    }
    int at = count;
    while (at > 0 && dist[at - 1] > d) --at;
    if (at >= RC_MAX_CANDS) return;
    // In a full list the shift starts at the last slot and so drops the farthest entry.
    int last = count < RC_MAX_CANDS ? count : RC_MAX_CANDS - 1;
    for (int k = last; k > at; --k) code[k] = code[k - 1], dist[k] = dist[k - 1], attr[k] = attr[k - 1];
    code[at] = c;
    dist[at] = d;
    attr[at] = a;
    if (count < RC_MAX_CANDS) ++count;
  }
};

// The code under which the language filter keeps a letter, or 0 when it
// removes it (the same rule as EuroCharFilteringByLang).
u16 LanguageCode(const RCMODE *rc, u16 c, u16 attr) {
  if (MatchingEuroLang(rc, c)) return c;
  if ((attr & MODEL_SHARED_SHAPE) && (IsUpperMode(c) || IsLowerMode(c))) {
    // A shared shape stands for both cases, so a letter the language lacks in one case may survive
    // in the other.
    u16 other = IsUpperMode(c) ? ToLower(c) : ToUpper(c);
    if (MatchingEuroLang(rc, other)) return other;
  }
  return 0;
}

int TestLetter(const RCMODE *rc, const FETREC *features, int n, const unsigned char *first,
               int count, RCRESULT *res, int wide, bool fallback);

// Finds the records of one model type for n strokes and matches against them. MODEL_ALNUM records
// are narrow, with one byte each for code and attribute; the other types use words.
void ModelPass(RCMODE *rc, int type, const FETREC *features, int n, RCRESULT *into,
               bool fallback) {
  const unsigned char *model = nullptr;
  int offset = 0, count = 0;
  GetCurModelInfo(type, rc, &model, &offset, &count, n);
  TestLetter(rc, features, n, model + offset, count, into, type == MODEL_ALNUM ? 0 : 1, fallback);
}

// The model passes of the active scripts into res.
void RunModelPasses(RCMODE *rc, int n, RCRESULT *res, bool fallback) {
  // The passes below see a temporarily altered mode, and the caller's settings must be back in rc
  // afterwards.
  const u32 savedMode = rc->recogMode;
  const u32 savedLang2 = rc->euroLang2;
  bool letters = (rc->recogMode & 0xc0) != 0;
  if ((rc->euroLang2 & 0x4) && letters) {
    ModelPass(rc, MODEL_GREEK, _pFet, n, res, fallback);
    if (rc->recogMode & RC_MODE_SYMBOL) {
      ModelPass(rc, MODEL_ALNUM, _pFet, n, &_udAlnumScratch, fallback);
      mergeTavResult(res, &_udAlnumScratch);
    }
  } else {
    u32 cyr = rc->euroLang2 & 0x3fb;
    if (cyr && letters) {
      // With a Cyrillic language active, the alphanumeric pass runs without letter bits, leaving
      // letters to the Cyrillic pass. The cleared 0xc0 bits also make the extended Latin condition
      // below fail.
      rc->euroLang2 &= ~0x3fbu;
      rc->recogMode &= ~0xc0u;
    }
    ModelPass(rc, MODEL_ALNUM, _pFet, n, res, fallback);
    if (((rc->euroLang2 & 0x3ffc00) || (rc->euroLang1 & 0x77962131)) && (rc->recogMode & 0xc0)) {
      ModelPass(rc, MODEL_LATINEXA, _pFet, n, &_udLatinExAScratch, fallback);
      mergeTavResult(res, &_udLatinExAScratch);
    }
    // The Cyrillic pass needs the letter and language bits again, so they return before it rather
    // than only at the end.
    rc->recogMode = savedMode;
    rc->euroLang2 = savedLang2;
    if (cyr && letters) {
      ModelPass(rc, MODEL_CYRILLIC, _pFet, n, &_udCyrillicScratch, fallback);
      // Partners are added before the merge so that they compete with the other scripts'
      // candidates at their own distances.
      InsertCyrillicPartners(&_udCyrillicScratch, rc->nCand);
      mergeTavResult(res, &_udCyrillicScratch);
    }
  }
  rc->recogMode = savedMode;
  rc->euroLang2 = savedLang2;
}

}  // namespace

// Tells whether y swings by more than 20 in both directions between points 1 and 10; the result is
// 0 or 1, not a count. Heights 50, 20, 60 give runs of +30 and -40, hence 1.
int GetYTurnCount(const FETREC *f) {
  int up = 0, down = 0, run = 0;
  auto close = [&](int r) {
    if (r < up) up = r;
    if (r > down) down = r;
  };
  for (int k = 1; k <= 9; ++k) {
    int d = f->pts[k].y - f->pts[k + 1].y;
    // A zero step continues the current run, so a level stretch does not split a movement.
    if (run == 0 || d == 0 || (d > 0) == (run > 0)) {
      run += d;
    } else {
      close(run);
      run = d;
    }
  }
  // The loop closes a run only when the direction changes, so the final one is still open here.
  close(run);
  return (-up > 20 && down > 20) ? 1 : 0;
}

// Turns both a length mismatch and a sum above the limit into kWorst, so callers need to test for
// one value only.
int newEvalMatching(const FETREC *features, int n, const unsigned char *modelPoints,
                    int modelLength) {
  if (n == 0) return 0;
  // Limiting each stroke to the no-match distance before summing gives the
  // same result: the sum reaches it either way.
  long d = RawDistance(features, n, modelPoints, modelLength);
  return d < 0 || d > kWorst ? kWorst : static_cast<int>(d);
}

// Tried when a record's code is outside the active mode: it looks for the code the same shape has
// within that mode. *code changes only when 1 is returned, and a user character set disables the
// substitution.
int GetSharedModel(const RCMODE *rc, u16 *code, u16 attribute) {
  int n = 0;
  MGetUserCharSet(&n);
  if (n != 0 || !(attribute & MODEL_SHARED_SHAPE)) return 0;
  u16 c = *code;
  auto oneOf = [c](const u16 *set, int k) {
    for (int i = 0; i < k; ++i)
      if (set[i] == c) return true;
    return false;
  };
  static const u16 kSmall[] = {'c', 'k', 'o', 'p', 's', 'v', 'w', 'x', 'z', 0xE7,
                               0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF9, 0xFA, 0xFB, 0xFC};
  // Both tables list letters whose two cases lie 32 apart, so 'c' (99) maps to 'C' (67) and back.
  static const u16 kCapital[] = {'C', 'K', 'O', 'P', 'S', 'V', 'W', 'X', 'Z', 0xC7,
                                 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xDB, 0xDC};
  u16 out = 0;
  // 0x40 asks for capitals, 0x80 for small letters, 0x100 for digits and 0xc0 for both letter
  // cases. Other combinations, such as 0x140, substitute nothing.
  switch (rc->recogMode & 0x1c0) {
    case 0x40:
      if (c == '0') out = 'O';
      else if (c == '1') out = 'I';
      else if (oneOf(kSmall, 19)) out = static_cast<u16>(c - 32);
      break;
    case 0x80:
      if (c == '0') out = 'o';
      else if (c == '1') out = 'l';
      else if (oneOf(kCapital, 19)) out = static_cast<u16>(c + 32);
      break;
    case 0x100:
      if (c == 'O' || c == 'o') out = '0';
      else if (c == 'I' || c == 'l') out = '1';
      break;
    case 0xc0:
      if (c == '0') out = 'o';
      break;
    default:
      break;
  }
  if (out == 0) return 0;
  *code = out;
  return 1;
}

void EuroCharFilteringByLang(const RCMODE *rc, u16 *codes, u16 *dist, u16 *attr) {
  int k = 0;
  while (k <= RC_MAX_CANDS - 1) {
    u16 c = codes[k];
    if (c == RC_EMPTY_CODE || c == 0) break;
    if (MatchingEuroLang(rc, c)) {
      ++k;
      continue;
    }
    if ((attr[k] & MODEL_SHARED_SHAPE) && (IsUpperMode(c) || IsLowerMode(c))) {
      u16 other = IsUpperMode(c) ? ToLower(c) : ToUpper(c);
      if (MatchingEuroLang(rc, other)) {
        codes[k] = other;
        ++k;
        continue;
      }
    }
    // Closes the gap and leaves k in place, because the next entry has just moved into slot k and
    // is still untested.
    for (int i = k; i < RC_MAX_CANDS - 1; ++i) {
      codes[i] = codes[i + 1];
      dist[i] = dist[i + 1];
      attr[i] = attr[i + 1];
    }
    // The freed slot gets code 0, which ends the outer loop when k reaches it.
    codes[RC_MAX_CANDS - 1] = 0;
    dist[RC_MAX_CANDS - 1] = kWorst;
    attr[RC_MAX_CANDS - 1] = 0;
  }
}

int newTestLetter(const RCMODE *rc, int type, const FETREC *features, int n,
                  const unsigned char *first, int count, RCRESULT *res, int wide) {
  (void)type;
  return TestLetter(rc, features, n, first, count, res, wide, false);
}

namespace {

// The matcher. With fallback set, the records are ranked by their raw
// distance and the nearest (in the languages asked for) are given the
// fallback distances: for an ink that no record matches.
int TestLetter(const RCMODE *rc, const FETREC *features, int n, const unsigned char *first,
               int count, RCRESULT *res, int wide, bool fallback) {
  // Every pass wipes the shared arrays, so an earlier pass survives only in its RCRESULT until
  // mergeTavResult restores it.
  ResetRanked();
  for (RCCAND &c : res->cand) {
    c.code = RC_EMPTY_CODE;
    c.dist = kWorst;
  }
  if (n < 1 || n > CVT_MAX_STROKES) return 0;
  u16 pre[CVT_MAX_STROKES];
  for (int s = 0; s < n; ++s) pre[s] = features[s].preClass;
  // Ink of several strokes counts as turning, so the flat penalty can only hit a single stroke.
  bool turn = n > 1 || GetYTurnCount(&features[0]);
  int recSize = ModelRecordSize(wide != 0, n);
  const bool letters = (rc->recogMode & 0xc0) != 0;
  FallbackList near;
  for (int r = 0; r < count; ++r) {
    const unsigned char *rec = first + static_cast<size_t>(r) * recSize;
    u16 code = wide ? Word(rec + 2) : rec[2];
    u16 attr = wide ? Word(rec + 4) : rec[3];
    // GetSharedModel may rewrite code here, and the penalty test and ranking below use the
    // rewritten one.
    if (!IsSameMode(rc, code) && !GetSharedModel(rc, &code, attr)) continue;
    if (code == 26) code = 0x221A;
    // This cheap bit test discards records before the point-by-point distance is computed.
    if (!TestPreClass(pre, rec, n, wide != 0)) continue;
    const unsigned char *stroke = rec + (wide ? 6 : 4);
    const bool flatPenalty =
        !turn && (code == 'v' || code == 'm' || code == 'n' || code == 'r' || code == 0xDF);
    if (fallback) {
      long raw = RawDistance(features, n, stroke + 4, Word(stroke));
      if (raw < 0) continue;
      // Languages are checked before insertion so that letters due for removal do not crowd
      // allowed ones out of the list.
      if (letters && (code = LanguageCode(rc, code, attr)) == 0) continue;
      near.Insert(code, flatPenalty ? raw + 200 : raw, attr);
      continue;
    }
    int d = newEvalMatching(features, n, stroke + 4, Word(stroke));
    // A non-match stays at kWorst. A real match that the penalty lifts to kWorst or beyond is then
    // refused by InsertRanked.
    if (d < kWorst && flatPenalty) d += 200;
    InsertRanked(code, d, attr);
  }
  // Only the order of the raw distances is kept: the nearest three codes get 4000, 4010 and 4020.
  for (int i = 0; fallback && i < near.count; ++i) {
    _ucMinModels[i] = near.code[i];
    _unMinDist[i] = static_cast<u16>(kFallbackDist + kFallbackStep * i);
    _cModelInfo[i] = near.attr[i];
  }
  int wanted = rc->nCand;
  res->count = static_cast<i16>(wanted);
  if (rc->recogMode & 0xc0) EuroCharFilteringByLang(rc, _ucMinModels, _unMinDist, _cModelInfo);
  int copied = 0;
  // The list is sorted, so the first kWorst ends the candidates; the count is lowered below if
  // fewer than wanted were found.
  while (copied < wanted && copied < RC_MAX_CANDS && _unMinDist[copied] < kWorst) {
    res->cand[copied].code = _ucMinModels[copied];
    res->cand[copied].dist = static_cast<i16>(_unMinDist[copied]);
    res->cand[copied].flags = _cModelInfo[copied];
    ++copied;
  }
  if (copied < wanted) res->count = static_cast<i16>(copied);
  // Conversion comes after language filtering, which needs the model codes. Both lists are
  // converted, or PairWiseRecognizer would take the difference for a changed winner.
  if ((rc->recogMode & RC_MODE_UNICODE) && (rc->recogMode & 0x2000200)) {
    for (int i = 0; i < RC_MAX_CANDS; ++i) {
      res->cand[i].code = ConvertSymbol(res->cand[i].code);
      _ucMinModels[i] = ConvertSymbol(_ucMinModels[i]);
    }
  }
  return 1;
}

}  // namespace

// Bubble sort with a strict comparison, so equal distances keep their order; mergeTavResult
// thereby prefers entries of its first list on ties.
void tavSortCandidate(RCCAND *cands, int n) {
  for (int pass = 0; pass < n - 1; ++pass) {
    for (int i = 0; i + 1 < n; ++i) {
      if (cands[i + 1].dist < cands[i].dist) {
        RCCAND t = cands[i];
        cands[i] = cands[i + 1];
        cands[i + 1] = t;
      }
    }
  }
}

// Joins two lists into the first and drops repeated codes. With a 100, b 300 in one and b 200, c
// 250 in the other, the result is a 100, b 200, c 250.
int mergeTavResult(RCRESULT *into, const RCRESULT *from) {
  RCCAND all[2 * RC_MAX_CANDS];
  int n = 0;
  for (const RCRESULT *list : {static_cast<const RCRESULT *>(into), from}) {
    int count = list->count < 0 ? 0 : list->count > RC_MAX_CANDS ? RC_MAX_CANDS : list->count;
    for (int i = 0; i < count; ++i)
      if (list->cand[i].code != 0) all[n++] = list->cand[i];
  }
  tavSortCandidate(all, n);
  // The cut comes before duplicates are dropped, so repeats among these entries shorten the
  // result.
  int take = n < RC_MAX_CANDS ? n : RC_MAX_CANDS;
  TLIB_memset(into->cand, 0, sizeof(into->cand));
  int written = 0;
  for (int i = 0; i < take; ++i) {
    bool seen = false;
    // After sorting, the first occurrence of a code is its nearest, so later ones can be skipped.
    for (int k = 0; k < written; ++k) seen = seen || into->cand[k].code == all[i].code;
    if (seen) continue;
    into->cand[written] = all[i];
    // The global ranking is rewritten along with the result, since it still holds just the latest
    // pass.
    _ucMinModels[written] = all[i].code;
    _unMinDist[written] = static_cast<u16>(all[i].dist);
    _cModelInfo[written] = all[i].flags;
    ++written;
  }
  into->count = static_cast<i16>(written);
  for (int k = written; k < RC_MAX_CANDS; ++k) {
    _ucMinModels[k] = RC_EMPTY_CODE;
    _unMinDist[k] = kWorst;
    _cModelInfo[k] = 0;
  }
  return 1;
}

// Adds one penalty to all candidates; a negative one improves them, down to 0. Equal shifts
// preserve order, so in a sorted list the emptied entries form the tail and the reduced count
// covers the rest.
void tavAddResScore(RCRESULT *res, int penalty) {
  int count = res->count > RC_MAX_CANDS ? RC_MAX_CANDS : res->count;
  int removed = 0;
  for (int i = 0; i < count; ++i) {
    int d = res->cand[i].dist + penalty;
    if (d > kWorst) {
      res->cand[i].code = RC_EMPTY_CODE;
      res->cand[i].dist = kWorst;
      ++removed;
    } else {
      res->cand[i].dist = static_cast<i16>(d < 0 ? 0 : d);
    }
  }
  res->count = static_cast<i16>(res->count - removed);
}

// All candidates get the box of the whole ink. This must follow the model passes, because
// mergeTavResult clears complete entries, boxes included.
void SetBoundRect(RCRESULT *res, const CVTDATA *cvt) {
  for (int i = 0; i < res->count && i < RC_MAX_CANDS; ++i)
    res->cand[i].box = RCRECT{cvt->box.minY, cvt->box.minX, cvt->box.maxX, cvt->box.maxY};
}

// The pair routines are not given res; their verdict is read from rank 0 of the global arrays and
// compared with the winner and distance saved here. An empty first candidate returns 0 at once.
int PairWiseRecognizer(RCRESULT *res, const INKC *ink, FETREC *features, RCMODE *rc) {
  u16 c0 = res->cand[0].code;
  int d0 = res->cand[0].dist;
  if (c0 == RC_EMPTY_CODE || c0 == 0) return 0;
  if ((rc->euroLang1 & 0x7fbf7fff) || (rc->euroLang2 & 0x3ffc00))
    Eng_Latin1_EX_PairWiseRecognition(ink, features, rc);
  if ((rc->euroLang2 & 0x3fb) && (rc->recogMode & 0xc0) && FindEuroCodeRange(c0) == 4)
    CyrillicPairWiseRecognition(rc, ink, features);
  else if (rc->euroLang2 & 0x4)
    GreekPairWiseRecognition(ink, features);
  else if (rc->recogMode & 0x3c0)
    AlnumPairWiseRecognition(rc, ink, features);
  u16 b = _ucMinModels[0];
  int db = _unMinDist[0];
  if (b != res->cand[0].code && b != RC_EMPTY_CODE) MakeFirstCand(res, b, rc->nCand);
  // A winner with a larger distance raises the whole list, which keeps its order: with d0 100 and
  // db 160, distances 100 and 150 become 160 and 210. A smaller distance can be given to the first
  // entry alone.
  if (d0 < db) {
    for (int i = 0; i < res->count && i < RC_MAX_CANDS; ++i) {
      int d = res->cand[i].dist + (db - d0);
      res->cand[i].dist = static_cast<i16>(d < 0 ? 0 : d > kWorst ? kWorst : d);
    }
  } else if (d0 > db) {
    res->cand[0].dist = static_cast<i16>(db);
  }
  if (rc->mixMode & 0x3f8) MIXPAIR_AddShapePenalty(rc, ink, _pcvtData, features, res);
  return 1;
}

// When digits and letters are both allowed, a one-stroke '5' yields to an s. It must be the sole
// candidate or be followed directly by 'S' or 's'.
void ChangeOrderDevPriority(const RCMODE *rc, RCRESULT *res, int strokes) {
  if (res->count <= 0 || !(rc->recogMode & RC_MODE_DIGIT) || !(rc->recogMode & 0xc0) ||
      strokes != 1 || res->cand[0].code != '5')
    return;
  if (res->count == 1) {
    res->cand[0].code = 's';
  } else if (res->cand[1].code == 'S' || res->cand[1].code == 's') {
    // Only the codes trade places, so distances stay ascending: '5' 120, 'S' 180 becomes 'S' 120,
    // '5' 180.
    u16 t = res->cand[0].code;
    res->cand[0].code = res->cand[1].code;
    res->cand[1].code = t;
  }
}

// Maps a letter to its other case in either direction, for example 0x402 to 0x452 and 0x416 to
// 0x436. Codes outside the ranges, such as 0x410 or 0x414, give 0 and receive no partner.
u16 CyrillicCasePartner(u16 g) {
  auto in = [g](u16 lo, u16 hi) { return g >= lo && g <= hi; };
  if ((in(0x402, 0x405) || g == 0x407 || in(0x409, 0x40F))) return static_cast<u16>(g + 0x50);
  if ((in(0x452, 0x455) || g == 0x457 || in(0x459, 0x45F))) return static_cast<u16>(g - 0x50);
  if (in(0x412, 0x413) || in(0x416, 0x42F)) return static_cast<u16>(g + 0x20);
  if (in(0x432, 0x433) || in(0x436, 0x44F)) return static_cast<u16>(g - 0x20);
  // In these ranges the cases are neighbours, so flipping the lowest bit switches between 0x490
  // and 0x491.
  if (in(0x490, 0x4BF) || in(0x4D0, 0x4FF)) return static_cast<u16>(g ^ 1);
  return 0;
}

// Puts each letter's case partner directly behind it at the same distance. From 0x416 at 100,
// 0x42D at 120, 0x436 at 150 comes 0x416 at 100, 0x436 at 100, 0x42D at 120.
void InsertCyrillicPartners(RCRESULT *res, int wanted) {
  if (wanted > RC_MAX_CANDS) wanted = RC_MAX_CANDS;
  for (int i = 0; i < res->count - 1 && i < wanted - 1; ++i) {
    u16 p = CyrillicCasePartner(res->cand[i].code);
    if (p == 0) continue;
    int j = -1;
    for (int k = i + 1; k < res->count; ++k)
      if (res->cand[k].code == p) {
        j = k;
        break;
      }
    int last;  // the entry that the shift overwrites
    // A partner already listed is overwritten at its old place; otherwise the list grows by one,
    // or loses its last entry when there is no room.
    if (j >= 0) {
      last = j;
    } else if (res->count < wanted) {
      ++res->count;
      last = res->count - 1;
    } else {
      last = res->count - 1;
    }
    // The shift leaves a copy of entry i in slot i + 1, so changing the code there is enough to
    // give the partner its distance and flags.
    for (int k = last; k > i; --k) res->cand[k] = res->cand[k - 1];
    res->cand[i + 1].code = p;
    // Without this skip the partner would be handled next, and as entry i is not behind it, that
    // letter would be inserted a second time.
    ++i;  // the partner
  }
}

namespace {

// The classification. With nearest set (for an ink that it left without
// candidates) a flat ink that is not a straight line is matched, and an
// ink that no record matches gets the nearest codes.
int RecognizeAlnum(RCMODE *rc, const INKC *ink, RCRESULT *res, bool nearest) {
  if (res == nullptr) return 0;
  // The result is reset before the other checks, so a failed call does not leave old candidates
  // behind.
  tavInitResult(res);
  if (rc == nullptr || ink == nullptr || _pcvtData == nullptr) return 0;
  if (!(nearest ? Ink2engDataAll(rc, ink, _pcvtData) : Ink2engData(rc, ink, _pcvtData))) return 0;
  _pOrgInkData = ink;
  GetFeature(_pcvtData, _pFet);
  const CVTBOX &box = _pcvtData->box;
  const bool flat = box.width / box.height > 5;
  // A flat ink is no letter; the nearest reading answers it all the same.
  if (flat && !(rc->recogMode & 0x2008200) && !nearest) return 0;
  if (rc->recogMode == 0) return 0;
  int n = _pcvtData->nStrokes;
  // In nearest mode a flat ink still gets ordinary matching, which the normal mode may have
  // refused above; any other ink goes straight to the fallback.
  if (!nearest || flat) RunModelPasses(rc, n, res, false);
  if (nearest && res->count == 0) RunModelPasses(rc, n, res, true);
  if (res->count > RC_MAX_CANDS) return 0;
  // Remembers the winner before the pair routines run, as the fallback for a user character set.
  u16 best = _ucMinModels[0];
  SetBoundRect(res, _pcvtData);
  PairWiseRecognizer(res, ink, _pFet, rc);
  ChangeOrderDevPriority(rc, res, ink->nStrokes);
  int setCount = 0;
  MGetUserCharSet(&setCount);
  if (setCount != 0 && res->cand[0].code != best) {
    if (res->cand[0].code == RC_EMPTY_CODE) return 0;
    // Refinement may pick a code outside the user's set; then the earlier winner's code returns,
    // while the refined distance stays.
    if (!IsSameMode(rc, res->cand[0].code)) res->cand[0].code = best;
  }
  return res->cand[0].code != RC_EMPTY_CODE ? 1 : 0;
}

}  // namespace

int tavRecognizeAlnum(RCMODE *rc, const INKC *ink, RCRESULT *res) {
  return RecognizeAlnum(rc, ink, res, false);
}

int tavRecognizeAlnumNearest(RCMODE *rc, const INKC *ink, RCRESULT *res) {
  return RecognizeAlnum(rc, ink, res, true);
}

// Accepts exactly one stroke and overwrites the shared conversion and feature buffers. Without the
// gesture mode no model is consulted, and GestureConfirm receives code 0.
u16 tavRecognizeGesture(RCMODE *rc, const INKC *ink, short *spare) {
  (void)spare;
  if (rc == nullptr || ink == nullptr || _pcvtData == nullptr || ink->nStrokes != 1) return 0;
  if (!Ink2engData(rc, ink, _pcvtData)) return 0;
  GetFeature(_pcvtData, _pFet);
  u16 code = 0, attribute = 0;
  if (rc->recogMode & RC_MODE_GESTURE) {
    const MODELSTORE &store = GetModelStore(MODEL_GESTURE);
    // The base counts 2-byte units and one more unit is skipped, so a base of 10 starts at byte
    // 22. Index 0 selects the single-stroke records.
    code = newTestGesture(rc, _pFet, store.data + (store.base[0] + 1) * 2, store.counts[0],
                          &attribute);
  }
  return GestureConfirm(code, attribute, _pFet);
}
