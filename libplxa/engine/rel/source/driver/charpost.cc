/*
 * Adjusts a classifier's candidate list by measuring the ink box against the shared writing area,
 * _rtWritingArea. The CHAR_ functions are the entry points, one for each kind of recognition, and
 * they rewrite the list in place. A return of 1 from the English or gesture one means the list was
 * replaced by a single fixed answer, while 0 means it was at most reordered or recoded. The
 * English path tries the lone dot first, then the position of symbols and last the letter case,
 * since each later step works on the first candidate the earlier one left. The functions at the
 * end apply similar rules to an array of lists, one for each position of a sentence.
 */
#include "driver/charpost.h"

#include <initializer_list>

#include "classifier/codeclass.h"
#include "driver/tavpen.h"
#include "hangul/hangul.h"
#include "wrapper/plxa_main.h"
#include "wrapper/plxa_velka.h"

namespace {

// Both edges count, so top 0 and bottom 99 give 100; the widths and ranges taken elsewhere are
// plain differences without the extra 1.
int Height(const RCRECT &r) { return r.bottom - r.top + 1; }

// x and y ranges of the only stroke; false unless the ink is one stroke.
bool OneStrokeRanges(const INKC *ink, int *points, int *dx, int *dy) {
  if (ink == nullptr || ink->nStrokes != 1) return false;
  int a = ink->strokeStart[0], b = ink->strokeStart[1];
  *points = b - a;
  // An empty or one-point stroke still answers true but leaves dx and dy unset, so callers must
  // look at the point count before the ranges.
  if (*points < 2) return true;
  RCRECT box;
  PREP_GetBoundingRectangle(ink->points, a, b, &box);
  *dx = box.right - box.left;
  *dy = box.bottom - box.top;
  return true;
}

RCRECT InkBox(const INKC *ink) {
  RCRECT box;
  PREP_GetBoundingRectangle(ink->points, 0, ink->nPoints, &box);
  return box;
}

// Index 0 means the code already leads and -1 that it is absent; callers act only above 0, which
// covers both cases.
int InList(const RCRESULT *res, u16 code) {
  for (int i = 0; i < res->count && i < RC_MAX_CANDS; ++i)
    if (res->cand[i].code == code) return i;
  return -1;
}

void SwapCands(RCRESULT *res, int i, int j) {
  RCCAND t = res->cand[i];
  res->cand[i] = res->cand[j];
  res->cand[j] = t;
}

bool OneOf(u16 c, std::initializer_list<u16> codes) {
  for (u16 x : codes)
    if (x == c) return true;
  return false;
}

}  // namespace

// sizeRate is the percentage of the area height from which a letter counts as a capital: with an
// area of 100 and rate 40, a box of 40 is tall and one of 39 is not.
int tavIsUpperSize(u16 code, const RCRECT *area, const RCRECT *box, int sizeRate) {
  int bh = Height(*box), ah = Height(*area);
  // Above 327 the rate is divided by ten in whole numbers, so its last digit is dropped and 45
  // acts as 40.
  bool tall = bh > 327 ? bh * 10 >= sizeRate / 10 * ah : bh * 100 >= sizeRate * ah;
  // For thorn the test is turned round, because its small form, with strokes reaching up and down,
  // is the taller one.
  if (code == 0xFE || code == 0xDE) tall = !tall;
  return tall ? 1 : 0;
}

int IsDotSize(const INKC *ink, int side) {
  int n = 0, dx = 0, dy = 0;
  if (!OneStrokeRanges(ink, &n, &dx, &dy)) return 0;
  if (n < 2) return 1;
  return dx < side && dy < side;
}

int FullStopInMode(u32 recogMode) {
  return !(recogMode & 0x110000) && (recogMode & kFullStopModes) ? 1 : 0;
}

int IsTooShort(const INKC *ink, const RCMODE *rc) {
  (void)rc;
  int n = 0, dx = 0, dy = 0;
  if (!OneStrokeRanges(ink, &n, &dx, &dy)) return 0;
  if (n < 2) return 1;
  return dx <= 14 && dy <= 14;
}

// A single point is a dot at any distance. A larger mark must also have matched badly, with a
// distance above 100, so a small shape the classifier recognised well keeps its reading.
int IsDotPostConfirm(const INKC *ink, int dist) {
  int n = 0, dx = 0, dy = 0;
  if (!OneStrokeRanges(ink, &n, &dx, &dy)) return 0;
  if (n == 1) return 1;
  if (n == 0) return dist > 100;
  return dx < 20 && dy < 20 && dist > 100;
}

// The code is lowered first, so either case may be passed and only small letters need listing.
int HasSameShapeUpper(u16 code) {
  u16 c = ToLower(code);
  if (OneOf(c, {'c', 'o', 'p', 's', 'u', 'v', 'w', 'x', 'z', 0xE7, 0xFE, 0x107, 0x10D, 0x151,
                0x15B, 0x15F, 0x161, 0x16B, 0x16F, 0x171, 0x173, 0x17A, 0x17C, 0x17E, 0x1A1,
                0x1B0, 0x3BA, 0x3BF, 0x3C1, 0x3C7, 0x3C8, 0x432, 0x454, 0x455, 0x459, 0x45A,
                0x45C, 0x45E, 0x45F, 0x491, 0x49B, 0x4A3, 0x4AF, 0x4B1, 0x4BB, 0x4D9, 0x4E9}))
    return 1;
  return (c >= 0xF2 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFC) || (c >= 0x436 && c <= 0x441) ||
         (c >= 0x443 && c <= 0x44F);
}

u16 tavSymbolOfLocation(const RCMODE *rc, u16 code, const RCRECT *box, const RCRECT *area) {
  int ah = Height(*area);
  if (ah <= 14) return 0;
  int bh = Height(*box);
  bool small = 4 * bh < ah;
  // True when the bottom edge of the ink lies above the middle of the area.
  bool upper = 2 * (box->bottom - area->top) < ah;
  switch (code) {
    case 0x2D:
      // A dash starting in the bottom third is an underscore: in an area from 0 to 99, top 80
      // gives 240 > 200, while top 50 gives 150.
      return 3 * (box->top - area->top) > 2 * ah ? 0x5F : 0;
    case 0x60:
      return 8 * bh > 5 * ah ? 0x5C : 0;
    case 0x5C:
      return small && upper ? 0x60 : 0;
    case 0x28:
    case 0x3C:
    case 0x7B:
      return small && upper ? 0x27 : 0;
    case 0x27: case 0x29: case 0x2C: case 0x2F: case 0x31: case 0x3E: case 0x5D: case 0x6C:
    case 0x7C: case 0x7D:
      if (small) {
        if ((rc->recogMode & 0x2000200) || (rc->mixMode & 0x3)) return upper ? 0x27 : 0x2C;
        return 0;
      }
      // A comma or apostrophe at least a quarter of the area high is doubtful, so 5 hands the
      // choice to the runner-up.
      return (code == 0x27 || code == 0x2C) ? 5 : 0;
    case 0x2E:
      return IsSameMode(rc, 0xB7) && 5 * (box->bottom - area->top) < 3 * ah ? 0xB7 : 0;
    default:
      return 0;
  }
}

void ConfirmSymbolByLocation(RCMODE *rc, RCRESULT *res, const RCINK *ink) {
  if (res->count <= 0 || ink == nullptr) return;
  RCRECT box;
  PREP_GetBoundingRectangle(ink->points, 0, ink->nPoints, &box);
  // The symbol bit is added to a copy, so the caller's mode does not change.
  RCMODE asked = *rc;
  if (asked.recogMode & 0x8000) asked.recogMode |= RC_MODE_SYMBOL;
  u16 answer = tavSymbolOfLocation(&asked, res->cand[0].code, &box, &_rtWritingArea);
  if (answer == 0) return;
  u16 code = answer;
  if (answer == 5) {
    if (res->count < 2) return;
    code = res->cand[1].code;
  }
  // A code found by position still has to belong to the requested mode, otherwise the list stays
  // as it was.
  if (IsSameMode(&asked, code)) MakeFirstCand(res, code, rc->nCand);
}

void ConfirmCharBySize(RCMODE *rc, const INKC *inkc, RCRESULT *res) {
  if (Height(_rtWritingArea) <= 14 || _sizeRate < 0 || _sizeRate > 100) return;
  if (res->count <= 0) return;
  RCRECT box = InkBox(inkc);
  u16 first = res->cand[0].code;
  if (((_nOrgRecMode & 0xc0) == 0xc0 || (_nOrgRecMode & RC_MODE_SYMBOL)) && HasSameShapeUpper(first)) {
    bool tall = tavIsUpperSize(first, &_rtWritingArea, &box, _sizeRate) != 0;
    u16 code = first;
    if (tall && IsLowerMode(first)) code = ToUpper(first);
    if (!tall && IsUpperMode(first)) code = ToLower(first);
    // The classifier kept only what the user's character set admits; a
    // case turned by size must not bring in a code the set leaves out.
    if (code != first && tavIsValidEuroAlpha(rc, code) && IsUserSetAdmitted(rc, code))
      MakeFirstCand(res, code, rc->nCand);
  }
  // Read again, since the block above may have put another code first.
  first = res->cand[0].code;
  // In Turkish a bare bar can be l or dotless i, and only its height tells them apart.
  if ((rc->euroLang1 & 0x10000000) && (rc->recogMode & RC_MODE_LOWER) &&
      (first == 'l' || first == 0x131)) {
    bool tall = tavIsUpperSize(first, &_rtWritingArea, &box, _sizeRate) != 0;
    u16 code = tall ? 'l' : 0x131;
    if (IsUserSetAdmitted(rc, code)) MakeFirstCand(res, code, rc->nCand);
  }
}

void ChangeCodeByRecogMode(RCRESULT *res, const RCMODE *rc) {
  u32 m = rc->recogMode;
  // Symbols requested without either letter case: there is no case to turn to.
  if ((m & 0x2c0) == 0x200) return;
  bool turkish = (rc->euroLang1 & 0x10000000) != 0;
  for (int i = 0; i < res->count && i < RC_MAX_CANDS; ++i) {
    u16 c = res->cand[i].code;
    // Capitals win if both case bits are set, so the caller passes a copy narrowed to one case.
    if (m & RC_MODE_UPPER) {
      if (!IsLowerMode(c)) continue;
      if (c == 'i') res->cand[i].code = turkish ? 0x130 : 'I';
      else if (c == 0x131 && turkish) res->cand[i].code = 'I';
      else res->cand[i].code = ToUpper(c);
    } else if (IsUpperMode(c)) {
      res->cand[i].code = ToLower(c);
    }
  }
}

void ReadBarInCase(RCRESULT *res, u32 cases, const INKC *inkc) {
  if (res == nullptr || inkc == nullptr || inkc->nStrokes != 1) return;
  for (int i = 0; i < res->count && i < RC_MAX_CANDS; ++i) {
    u16 &c = res->cand[i].code;
    if (cases == 0x40 && c == 'l') c = 'I';
    else if (cases == 0x80 && c == 'I') c = 'l';
  }
}

// Size settles the first candidate before anything else. With both cases or neither requested, the
// capital is then offered as second choice; with exactly one, the whole list is turned to that
// case.
int ConfirmUpperLowerCode(RCMODE *rc, const INKC *inkc, RCRESULT *res, int *out) {
  ConfirmCharBySize(rc, inkc, res);
  if (res->count <= 0 && out != nullptr) *out = 0;
  u32 cases = _nOrgRecMode & 0xc0;
  if ((cases == 0xc0 || cases == 0) && res->count > 0) {
    u16 first = res->cand[0].code;
    // In the codes listed below, the capital lies exactly 32 under its small letter, as with 0xE7
    // and 0xC7.
    u16 upper = static_cast<u16>(first - 32);
    if (OneOf(first, {'c', 'o', 's', 'u', 'v', 'w', 'z', 0xE7, 0xED, 0xF2, 0xF3, 0xF4, 0xF5,
                      0xF6, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD}) &&
        tavIsValidEuroAlpha(rc, upper) && IsUserSetAdmitted(rc, upper)) {
      int n = res->count;
      for (int k = 1; k < res->count; ++k)
        if (res->cand[k].code == upper) {
          n = k;
          break;
        }
      // Keeps the shift inside the array; when the list is full and lacks the capital, its last
      // candidate drops out.
      if (n > RC_MAX_CANDS - 1) n = RC_MAX_CANDS - 1;
      // Opens slot 1 by moving entries down over the capital's old place: s, x, S becomes s, S, x,
      // and the count grows only if the capital was new.
      for (int k = n; k > 1; --k) res->cand[k] = res->cand[k - 1];
      res->cand[1] = res->cand[0];
      res->cand[1].code = upper;
      if (n == res->count && res->count < RC_MAX_CANDS) ++res->count;
    }
  } else if (cases == 0x40 || cases == 0x80) {
    RCMODE asked = *rc;
    asked.recogMode = (asked.recogMode & ~0xc0u) | cases;
    ReadBarInCase(res, cases, inkc);
    ChangeCodeByRecogMode(res, &asked);
    // Turned into the asked case, a candidate the classifier took from
    // the other case may be one the user's character set leaves out.
    int limit = rc->nCand;
    for (int i = 0; i < res->count && i < limit;) {
      // After a removal i stays put, so that the candidate now standing there is tested too.
      if (!MatchingEuroLang(rc, res->cand[i].code) || !IsUserSetAdmitted(rc, res->cand[i].code)) {
        RemoveOneCand(res, i);
        --limit;
      } else {
        ++i;
      }
    }
    RemoveDupCands(res);
  }
  return RemoveDupCands(res);
}

int CHAR_EngPostProcessing(RCMODE *rc, const RCINK *ink, RCRESULT *res, int reserved,
                           const INKC *inkc, int *out) {
  (void)reserved;
  u32 m = rc->recogMode;
  if (FullStopInMode(m) && IsDotPostConfirm(inkc, res->cand[0].dist)) {
    tavInitResult(res);
    res->count = 1;
    res->cand[0].code = 46;
    res->cand[0].dist = 35;
    // The full stop just set may still become a middle dot if it sits high enough and the mode
    // admits that code.
    ConfirmSymbolByLocation(rc, res, ink);
    rc->recogMode = _nOrgRecMode;
    return 1;
  }
  if (_rtWritingArea.bottom - _rtWritingArea.top > 15) ConfirmSymbolByLocation(rc, res, ink);
  ConfirmUpperLowerCode(rc, inkc, res, out);
  return 0;
}

// Column 0 of the table holds the plain digit and column 1 its raised form. In an area from 0 to
// 99 the middle is 49, so ink ending at 30 prefers the raised form and ink ending at 90 the plain
// one. Only a form already in the list is swapped in, and ink ending exactly on the middle changes
// nothing.
void VerifySquareNumber(const INKC *inkc, RCRESULT *res) {
  if (res->count <= 0) return;
  RCRECT box = InkBox(inkc);
  int middle = (_rtWritingArea.top + _rtWritingArea.bottom) / 2;
  int digit = GetIndexOfSquareNum(res->cand[0].code);
  if (digit < 10 && box.bottom < middle) {
    int at = InList(res, _SquareNumTbl[digit][1]);
    if (at > 0) SwapCands(res, 0, at);
  }
  int sup = GetIndexOfNumber(res->cand[0].code);
  if (sup < 10 && box.bottom > middle) {
    int at = InList(res, _SquareNumTbl[sup][0]);
    if (at > 0) SwapCands(res, 0, at);
  }
}

int CHAR_NumPostProcessing(RCMODE *rc, const INKC *inkc, const RCINK *ink, RCRESULT *res) {
  (void)ink;
  if ((rc->recogMode & 0x300) == 0x300) VerifySquareNumber(inkc, res);
  RemoveDupCands(res);
  return 0;
}

int CHAR_HanPostProcessing(RCMODE *rc, const RCINK *ink, RCRESULT *res, const INKC *inkc) {
  (void)ink;
  if (!(rc->recogMode & 0x10000000) || !(rc->recogMode & RC_MODE_SYMBOL) || res->count <= 0 ||
      inkc == nullptr || inkc->nStrokes < 1)
    return 0;
  u16 first = res->cand[0].code;
  int at = InList(res, 0x3161);
  if ((first != '_' && first != '-') || at <= 0) return 0;
  RCRECT box;
  PREP_GetBoundingRectangle(inkc->points, inkc->strokeStart[0], inkc->strokeStart[1], &box);
  // A bar wider than a third of the area is read as the Hangul vowel 0x3161: with an area width of
  // 99, a stroke 40 wide passes and one 33 wide does not. Only the codes trade places, so the
  // distances keep their order.
  if (_rtWritingArea.right - _rtWritingArea.left < 3 * (box.right - box.left)) {
    res->cand[at].code = first;
    res->cand[0].code = 0x3161;
  }
  return 0;
}

int CHAR_GesPostProcessing(RCMODE *rc, const RCINK *ink, RCRESULT *res, int reserved,
                           const INKC *inkc, u16 code) {
  (void)ink;
  (void)reserved;
  (void)inkc;
  if (code != 0) {
    tavInitResult(res);
    res->count = 1;
    res->cand[0].code = code;
    res->cand[0].dist = 0;
    return 1;
  }
  // With no gesture found, the gesture bits are cleared in the caller's mode, so whatever uses rc
  // next no longer sees them.
  rc->recogMode &= ~(RC_MODE_GESTURE | 0x20000u);
  return 0;
}

void RUNON_ChangeCodeByRecMode(const RCMODE *rc, RCRESULT *results, int n) {
  if (rc == nullptr || results == nullptr) return;
  u32 cases = rc->recogMode & 0xc0;
  if (cases != 0x40 && cases != 0x80) return;
  for (int p = 0; p < n; ++p)
    for (int i = 0; i < results[p].count && i < RC_MAX_CANDS; ++i) {
      u16 c = results[p].cand[i].code;
      results[p].cand[i].code = cases == 0x40 ? (IsLowerMode(c) ? ToUpper(c) : c)
                                               : (IsUpperMode(c) ? ToLower(c) : c);
    }
}

namespace {

// Removes position p of n, moving the later ones up; the freed last one
// becomes an empty list.
void RemovePosition(RCRESULT *results, int p, int n) {
  // Needs n of at least 1, as the last position is always reset.
  for (int k = p; k + 1 < n; ++k) results[k] = results[k + 1];
  tavInitResult(&results[n - 1]);
}

}  // namespace

int RemoveMismatchCandidateInUserSet(const RCMODE *rc, RCRESULT *results, int n) {
  if (rc == nullptr || results == nullptr || n <= 0) return n;
  int setCount = 0;
  MGetUserCharSet(&setCount);
  if (setCount == 0) return n;
  for (int p = 0; p < n;) {
    // Positions with an empty list are kept, having no first code to check. After a removal p
    // stays, because the next position has moved into its place.
    if (results[p].count > 0 && !IsUserCharSet(results[p].cand[0].code)) {
      RemovePosition(results, p, n);
      --n;
    } else {
      ++p;
    }
  }
  return n;
}

void RemoveDotsFromResult(void *p, RCRESULT *results, int *n) {
  (void)p;
  if (results == nullptr || n == nullptr) return;
  int count = *n;
  for (int k = 0; k < count;) {
    if (results[k].count > 0 && results[k].cand[0].code == 46) {
      RemovePosition(results, k, count);
      --count;
    } else {
      ++k;
    }
  }
  *n = count;
}
