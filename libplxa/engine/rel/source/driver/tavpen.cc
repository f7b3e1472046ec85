/*
 * Reads one character from an ink. The ink is checked and converted into the shared _udInkC, then
 * tried as a gesture, a full stop, a letter or digit and last as Hangul, and the lists that come
 * back are merged into the caller's result. Each stage narrows rc->recogMode, and later ones go
 * back to the copy in _nOrgRecMode. The list helpers below keep candidates in order of distance,
 * and the sentence driver uses the ink check and the mixed-mode step too.
 */
#include "driver/tavpen.h"

#include "classifier/inkc.h"
#include "classifier/latin1sym.h"
#include "classifier/tavclass.h"
#include "driver/charpost.h"
#include "driver/tlibc.h"
#include "hangul/hangul.h"
#include "wrapper/plxa_velka.h"

u32 _nOrgRecMode = 0;

namespace {

// Scratch list for both Hangul readings; each is merged into the caller's list before the next one
// overwrites it.
RCRESULT _udHanResult;

constexpr u16 kFullStop = 46;

int CHAR_InitVar(RCMODE *rc, RCINK *ink, RCRESULT *res) {
  if (rc == nullptr || ink == nullptr || res == nullptr) return 0;
  // Done before the mode is saved, so that the restored mode still asks for the final symbol
  // conversion.
  if ((rc->recogMode & 0x10) && (rc->recogMode & 0xc)) rc->recogMode |= RC_MODE_UNICODE;
  _nOrgRecMode = rc->recogMode;
  if (!tavCheckInk(rc, ink)) return 0;
  res->count = 0;
  if (rc->euroLang1 & 0x400000) rc->euroLang1 = (rc->euroLang1 & ~0x400000u) | 0x200000;
  _pcvtData = &_cvtData;
  return Ink2InkC(&_udInkC, ink);
}

// An empty or absent user set restricts nothing.
bool UserSetAllows(u16 code) {
  int n = 0;
  const u16 *set = MGetUserCharSet(&n);
  if (n == 0 || set == nullptr) return true;
  for (int i = 0; i < n; ++i)
    if (set[i] == code) return true;
  return false;
}

// True when classes from two different groups are asked for. 0x40 with 0x100 is mixed, while 0x40
// with 0x80, the two letter cases, is not.
bool MixedClasses(u32 m) {
  return ((m & 0xc0) && (m & 0x2000300)) || ((m & 0x20003c0) && (m & 0x10000031)) ||
         ((m & 0x100) && (m & 0x2000200)) || ((m & 0x84000000) && (m & 0x100003f1));
}

}  // namespace

int tavCheckInk(RCMODE *rc, RCINK *ink) {
  if (ink->nStrokes <= 0 || ink->nPoints <= 0 || ink->nStrokes >= RC_MAX_STROKES ||
      ink->nPoints > RC_MAX_POINTS)
    return 0;
  if (rc->nCand > RC_MAX_CANDS) rc->nCand = RC_MAX_CANDS;
  if (rc->nCand < 0) rc->nCand = 1;
  ink->strokeStart[0] = 0;
  // A wrong closing mark is repaired if the last stroke still has points: with 10 points and a
  // last stroke starting at 6 the mark becomes 10, but a start at 10 refuses the ink.
  if (ink->strokeStart[ink->nStrokes] != ink->nPoints) {
    if (ink->strokeStart[ink->nStrokes - 1] >= ink->nPoints) return 0;
    ink->strokeStart[ink->nStrokes] = ink->nPoints;
  }
  return 1;
}

// Maps a distance linearly to a level from 1 (best) to 100 (worst); scale picks the distance
// range. At scale 32 a distance of 65 gives 100 - 35 * 100 / 70 = 50, and at scale 448 a distance
// of 560 gives 50 as well.
int tavGetConfidenceLevel(int dist, int scale) {
  int level;
  if (scale == 32) {
    if (dist <= 30) return 1;
    if (dist >= 100) return 100;
    level = 100 - (100 - dist) * 100 / 70;
  } else if (scale == 448) {
    if (dist <= 20) return 1;
    if (dist >= 1100) return 100;
    level = 100 - (1100 - dist) * 100 / 1080;
  } else {
    if (dist <= 5174) return 1;
    if (dist >= 30000) return 100;
    level = 100 - (30000 - dist) * 100 / 24826;
  }
  return static_cast<i16>(level);
}

int tavGetDotSizeCode() { return kFullStop; }

void MakeFirstCand(RCRESULT *list, u16 code, int n) {
  if (list == nullptr) return;
  if (n > RC_MAX_CANDS) n = RC_MAX_CANDS;
  int count = list->count > RC_MAX_CANDS ? RC_MAX_CANDS : list->count;
  if (count <= 0) {
    list->count = 1;
    list->cand[0] = RCCAND{code, 100, 0, RCRECT{0, 0, 0, 0}};
    return;
  }
  int at = -1;
  for (int i = 0; i < count; ++i)
    if (list->cand[i].code == code) {
      at = i;
      break;
    }
  // Distances belong to positions here, not to codes, so the list stays in order after the move.
  // A, B, C at 10, 20, 30 with C made first becomes C, A, B at 10, 20, 30.
  i16 dists[RC_MAX_CANDS];
  for (int i = 0; i < RC_MAX_CANDS; ++i) dists[i] = list->cand[i].dist;
  if (at >= 0) {
    RCCAND moved = list->cand[at];
    for (int i = at; i > 0; --i) list->cand[i] = list->cand[i - 1];
    list->cand[0] = moved;
    for (int i = 0; i <= at; ++i) list->cand[i].dist = dists[i];
    return;
  }
  // A new code lengthens the list only while it is shorter than n; otherwise the last candidate
  // drops out.
  bool grows = count < n && count < RC_MAX_CANDS;
  int newCount = grows ? count + 1 : count;
  for (int i = newCount - 1; i > 0; --i) list->cand[i] = list->cand[i - 1];
  // Only the code is replaced, so the new first candidate keeps the box of the old one.
  list->cand[0].code = code;
  for (int i = 0; i < count; ++i) list->cand[i].dist = dists[i];
  if (grows) list->cand[newCount - 1].dist = static_cast<i16>(dists[count - 1] + 50);
  list->count = static_cast<i16>(newCount);
}

// Unlike MakeFirstCand, the distances move up together with their candidates. An index outside the
// list is ignored.
void RemoveOneCand(RCRESULT *list, int i) {
  if (list == nullptr || i < 0 || i >= list->count) return;
  for (int k = i; k + 1 < list->count && k + 1 < RC_MAX_CANDS; ++k) list->cand[k] = list->cand[k + 1];
  --list->count;
}

int RemoveDupCands(RCRESULT *list) {
  for (int p = 0; p < list->count; ++p) {
    // After a removal the candidate that moved into j is compared too, so a
    // run of equal codes leaves only its first.
    for (int j = p + 1; j < list->count;) {
      if (list->cand[j].code == list->cand[p].code) RemoveOneCand(list, j);
      else ++j;
    }
  }
  return list->count;
}

// Adds to mixMode and leaves recogMode alone, because tavRecognizeOneChar still tests the class
// bits after this call.
int SetOneCharMixedMode(RCMODE *rc) {
  u32 m = rc->recogMode;
  if (!MixedClasses(m)) return 0;
  if (m & 0x40) rc->mixMode |= 0x10;
  if (m & 0x80) rc->mixMode |= 0x8;
  if (m & 0x100) rc->mixMode |= 0x20;
  if (m & 0x2000000) rc->mixMode |= 0x40;
  if (m & 0x200) rc->mixMode |= 0x80;
  if (m & 0x4000000) rc->mixMode |= 0x100;
  if (m & 0x80000000) rc->mixMode |= 0x200;
  return 1;
}

int tavRecognizeOneChar(RCMODE *rc, RCINK *ink, RCRESULT *res) {
  if (!CHAR_InitVar(rc, ink, res)) return 0;
  bool dot = IsDotSize(&_udInkC, 7) != 0;

  if ((rc->recogMode & RC_MODE_GESTURE) && IsTooShort(&_udInkC, rc))
    rc->recogMode &= ~RC_MODE_GESTURE;
  if (rc->recogMode & RC_MODE_GESTURE) {
    u16 gesture = tavRecognizeGesture(rc, &_udInkC, nullptr);
    if (CHAR_GesPostProcessing(rc, ink, res, 0, &_udInkC, gesture)) return 1;
  }
  rc->recogMode &= ~(RC_MODE_GESTURE | 0x20000u);

  u32 m = rc->recogMode;
  // In digit mode, any of the bits 0x284000 keeps a dot from being settled here as a full stop.
  if (FullStopInMode(m) && !((m & RC_MODE_DIGIT) && (m & 0x284000)) && dot) {
    // If the user set excludes the full stop, the list stays as CHAR_InitVar emptied it, and the
    // call still returns 1.
    if (UserSetAllows(kFullStop)) {
      tavInitResult(res);
      res->count = 1;
      res->cand[0].code = kFullStop;
      res->cand[0].dist = 99;
      ConfirmSymbolByLocation(rc, res, ink);
      rc->recogMode = _nOrgRecMode;
    }
    CRANGE_ConvertAlnumDistance(res, 1);
    rc->recogMode = _nOrgRecMode;
    return 1;
  }
  if (rc->recogMode == 0 && rc->reserved1 == 0) {
    rc->recogMode = _nOrgRecMode;
    return 0;
  }
  SetOneCharMixedMode(rc);

  if (rc->recogMode & 0x3c0) {
    rc->recogMode &= ~0x30u;
    RCMODE copy = *rc;
    // One letter case alone turns on both for the classifier. This happens in the copy, so the
    // post-processing still sees the case that was asked for.
    u32 cases = copy.recogMode & 0xc0;
    if (cases == 0x40) copy.recogMode |= 0x80;
    if (cases == 0x80) copy.recogMode |= 0x40;
    RCRESULT local;
    tavRecognizeAlnum(&copy, &_udInkC, &local);
    // A character always gets an answer: a flat letter, or ink that
    // matches no record well enough (it gets the nearest codes).
    if (local.count <= 0) tavRecognizeAlnumNearest(&copy, &_udInkC, &local);
    CRANGE_ConvertAlnumDistance(&local, ink->nStrokes);
    mergeTavResult(res, &local);
    // A nonzero answer settles the character and skips the digit and Hangul stages.
    if (CHAR_EngPostProcessing(rc, ink, res, 0, &_udInkC, nullptr)) {
      rc->recogMode = _nOrgRecMode;
      return 1;
    }
    CHAR_NumPostProcessing(rc, &_udInkC, ink, res);
  }

  // Tests the saved mode, since the stage above cleared 0x30 from rc. Dot-sized ink is never read
  // as Hangul.
  if (!dot && (_nOrgRecMode & 0x10000031)) {
    rc->recogMode = _nOrgRecMode;
    if (rc->recogMode & 0x30) {
      rc->recogMode &= ~0x10000001u;
      if (tavRecognizeHangul(rc, &_udInkC, &_udHanResult, nullptr)) {
        mergeTavResult(res, &_udHanResult);
        SimiarMixPairwise(rc, &_udInkC, res);
      }
      CHAR_HanPostProcessing(rc, ink, res, &_udInkC);
    }
    if (_nOrgRecMode & 0x10000001) {
      rc->recogMode = _nOrgRecMode & ~0x30u;
      if (tavRecognizeHangulJasoIn(rc, ink, 0, ink->nStrokes, &_udInkC, &_udHanResult)) {
        CRANGE_ConvertDistance(&_udHanResult, 0);
        mergeTavResult(res, &_udHanResult);
        CHAR_HanPostProcessing(rc, ink, res, &_udInkC);
      }
    }
  }

  rc->recogMode = _nOrgRecMode;
  if (!(rc->recogMode & RC_MODE_UNICODE)) return res->count > 0 ? 1 : 0;
  if (res->count <= 0) return 0;
  for (int i = 0; i < res->count && i < RC_MAX_CANDS; ++i) {
    u16 c = res->cand[i].code;
    if (c >= LATIN1_SYMBOL_FIRST && c < LATIN1_SYMBOL_FIRST + LATIN1_SYMBOL_COUNT)
      res->cand[i].code = _latin1Symbol[c - LATIN1_SYMBOL_FIRST];
  }
  return 1;
}

int tavRecognizeAlnumSup(RCMODE *rc, const INKC *inkc, RCRESULT *res) {
  tavRecognizeAlnum(rc, inkc, res);
  return res != nullptr && res->count > 0 ? 1 : 0;
}

int tavRecognizeHangulJaso(RCMODE *rc, RCINK *ink, RCRESULT *res) {
  if (ink == nullptr || ink->nStrokes > 8) return 0;
  return tavRecognizeHangulJasoIn(rc, ink, 0, ink->nStrokes, &_udInkC, res);
}

int tavSetDBFile() { return 1; }

int tavSetRamBuff(void *buffer, int size) {
  (void)buffer;
  (void)size;
  return 1;
}

// Turns both lists into levels in place, so src changes too, then inserts src into dst by level. A
// nonzero flag means that dst already holds levels.
void MergeRecogResults(int max, RCRESULT *dst, RCRESULT *src, int flag) {
  if (dst == nullptr || src == nullptr) return;
  if (max > RC_MAX_CANDS) max = RC_MAX_CANDS;
  int dn = dst->count < 0 ? 0 : dst->count > RC_MAX_CANDS ? RC_MAX_CANDS : dst->count;
  int sn = src->count < 0 ? 0 : src->count > RC_MAX_CANDS ? RC_MAX_CANDS : src->count;
  if (flag == 0) {
    int scale = dn > 0 && dst->cand[0].code >= 0x8000 ? 32 : 448;
    for (int i = 0; i < dn; ++i) dst->cand[i].dist = static_cast<i16>(tavGetConfidenceLevel(dst->cand[i].dist, scale));
  }
  for (int i = 0; i < sn; ++i) src->cand[i].dist = static_cast<i16>(tavGetConfidenceLevel(src->cand[i].dist, 32));
  int i = 0;
  // Stops at the first source candidate worse than the end of dst; the loop below appends the rest
  // while there is room. With dst at 10, 40, src at 20, 60 and max 3, the result is 10, 20, 40.
  for (; i < sn; ++i) {
    int level = src->cand[i].dist;
    if (dn == 0 || level == 0 || level > dst->cand[dn - 1].dist) break;
    int j = 0;
    while (j < dn && dst->cand[j].dist <= level) ++j;
    if (j >= max) continue;
    int end = dn < max ? dn : max - 1;
    for (int k = end; k > j; --k) dst->cand[k] = dst->cand[k - 1];
    dst->cand[j] = src->cand[i];
    if (dn < max) ++dn;
  }
  for (; i < sn && dn < max; ++i) dst->cand[dn++] = src->cand[i];
  dst->count = static_cast<i16>(dn);
}
