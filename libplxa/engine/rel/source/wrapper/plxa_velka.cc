// The velka front between the API and the recognition driver.
#include "wrapper/plxa_velka.h"

#include "classifier/latin1sym.h"
#include "driver/memtool.h"
#include "driver/tavpen.h"
#include "driver/tlibc.h"
#include "driver/tlog.h"
#include "driver/wordrev.h"
#include "wrapper/plxa_main.h"

TLOG_SOURCE("wrapper/plxa_velka");

RCMODE _tavRC;
u32 _recomode;
RCINK _tavInk;
RCRESULT _tavRes;

namespace {

// Owns its array, which comes from tavExtMalloc. An empty set is a null pointer together with a
// count of 0, and FreeSet and StoreSet keep the two in step.
struct USERSET {
  u16 *codes;
  int count;
};

USERSET _userCharSet;
USERSET _userVowelSet;
int _unistrokeState;

struct EUROLANG {
  u32 language;
  u32 mask;
};

// Language k: bit k - 1 for 1..15, bit k for 16..30 (0x8000 belongs to
// no language), every bit but the top one for 31.
constexpr struct EuroLang1 {
  EUROLANG rows[31];
  constexpr EuroLang1() : rows() {
    // The shift changes after language 15: 15 gives 1 << 14 = 0x4000, while 16 gives 1 << 16 =
    // 0x10000.
    for (u32 k = 1; k <= 30; ++k) rows[k - 1] = {k, k <= 15 ? 1u << (k - 1) : 1u << k};
    rows[30] = {31, 0x7fffffff};
  }
} _EuroLang1Tbl;

// Language k: bit k - 32 for 32..53, every bit but the top one for 54.
constexpr struct EuroLang2 {
  EUROLANG rows[23];
  constexpr EuroLang2() : rows() {
    for (u32 k = 32; k <= 53; ++k) rows[k - 32] = {k, 1u << (k - 32)};
    rows[22] = {54, 0x7fffffff};
  }
} _EuroLang2Tbl;

// Resetting both fields lets a set be freed repeatedly. MCreateHWR also calls this on sets never
// filled, so tavExtFree is then handed a null pointer.
void FreeSet(USERSET *set) {
  tavExtFree(set->codes);
  set->codes = nullptr;
  set->count = 0;
}

// Both argument checks come before FreeSet, so a refused call leaves the previous set in force. A
// failed allocation comes after it and leaves the set empty. The codes are copied, so the caller's
// array may go away afterwards.
int StoreSet(USERSET *set, const u16 *codes, int n, bool mapSymbols) {
  if (n < 1 || n > USER_SET_MAX) return TLOG_CODE(4);
  if (codes == nullptr) return TLOG_CODE(2);
  FreeSet(set);
  u16 *copy = static_cast<u16 *>(tavExtMalloc(sizeof(u16) * n));
  if (copy == nullptr) return TLOG_CODE(3);
  for (int i = 0; i < n; ++i) {
    u16 code = codes[i];
    // A code found in _latin1Symbol is stored as its index plus LATIN1_SYMBOL_FIRST; 0x20AC, for
    // example, is stored as 128. Other codes are kept as given.
    if (mapSymbols) {
      for (int k = 0; k < LATIN1_SYMBOL_COUNT; ++k) {
        if (_latin1Symbol[k] == code) {
          code = static_cast<u16>(LATIN1_SYMBOL_FIRST + k);
          break;
        }
      }
    }
    copy[i] = code;
  }
  set->codes = copy;
  set->count = n;
  return 0;
}

// Translates type bits of language 101 into recogMode bits. Types add up, and 0x200 and 0x80000
// share the result bit 0x10: type 0x300 gives 0x20 | 0x10 = 0x30.
u32 Lang101Bits(u32 type) {
  u32 bits = 0;
  if (type & 0x100) bits |= 0x20;
  if (type & 0x200) bits |= 0x10;
  if (type & 0x80000) bits |= 0x20000000 | 0x10;
  if (type & 0x400) bits |= 0x1;
  if (type & 0x1000) bits |= 0x10000000;
  if (type & 0x800) bits |= 0x1000000;
  if (type & 0x10) bits |= 0x400000;
  if (type & 0x20) bits |= 0x800000;
  return bits;
}

u32 CaseBits(u32 type) {
  u32 bits = 0;
  if (type & 0x4) bits |= RC_MODE_UPPER;
  if (type & 0x8) bits |= RC_MODE_LOWER;
  return bits;
}

// On entry count is the number of candidates the buffer has room for, on success the number
// delivered. Each candidate takes two u16, the code and a 0. Without a result, buffer and count
// stay as they were.
int RecognizeChar(u16 *buffer, int *count) {
  if (!tavRecognizeOneChar(&_tavRC, &_tavInk, &_tavRes)) return RC_ERR_NO_RESULT;
  if (_tavRes.count > RC_MAX_CANDS) _tavRes.count = RC_MAX_CANDS;
  if (_tavRes.count < 0) _tavRes.count = 0;
  // Must come before the copy loop, which takes its codes from _tavRes.
  if ((_tavRC.recogMode & RC_MODE_GESTURE) && _tavRes.cand[0].code == RC_GESTURE_FIRST)
    _tavRes.cand[0].code = RC_GESTURE_DELIVERED;
  int n = *count < _tavRes.count ? *count : _tavRes.count;
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) {
    buffer[2 * i] = _tavRes.cand[i].code;
    buffer[2 * i + 1] = 0;
  }
  *count = n;
  return 0;
}

int RecognizeSentence(u16 *buffer, int *count) {
  int wanted = *count;
  if (wanted == 0) return RC_ERR_NO_RESULT;
  if (wanted < 0) return TLOG_CODE_IN("RecognizeSentence", RC_ERR_RANGE);
  if (wanted > RC_MAX_CANDS) {
    wanted = RC_MAX_CANDS;
    *count = wanted;
  }
  // In the table above these are the bits of language 22 (1 << 22) and language 21 (1 << 21), so a
  // sentence reads the first as the second. The change stays in _tavRC until ConvertVelkaMode
  // rebuilds it.
  if (_tavRC.euroLang1 & 0x400000) _tavRC.euroLang1 = (_tavRC.euroLang1 & ~0x400000u) | 0x200000;
  const int kPositions = 20;
  RCRESULT *pos = static_cast<RCRESULT *>(tavExtMalloc(sizeof(RCRESULT) * kPositions));
  if (pos == nullptr) return TLOG_CODE_IN("RecognizeSentence", RC_ERR_MEMORY);
  TLIB_memset(pos, 0, sizeof(RCRESULT) * kPositions);
  int n = tavRecognizeSentence(&_tavRC, &_tavInk, pos, kPositions);
  if (n > kPositions) n = kPositions;
  // Leaving a single candidate here limits the answer to one string, because MakeSentenceStrings
  // goes by the position with the fewest candidates.
  if (n > 0 && (_tavRC.recogMode & RC_MODE_GESTURE) && pos[0].cand[0].code == RC_GESTURE_FIRST) {
    tavInitResult(&pos[0]);
    pos[0].count = 1;
    pos[0].cand[0].code = RC_GESTURE_DELIVERED;
    pos[0].cand[0].dist = 0;
  }
  int result = 0;
  if (n <= 0) {
    *count = 0;
    result = RC_ERR_NO_RESULT;
  } else {
    *count = MakeSentenceStrings(pos, n, wanted, buffer);
  }
  tavExtFree(pos);
  return result;
}

}  // namespace

// The modes are combined by OR, so their order does not matter: {0, 0xC} with {130, 0} allows
// capitals, small letters and digits. The language, mode and mix fields are rebuilt from nothing
// on each call; nCand is left for MRecognize to set.
void ConvertVelkaMode(const PLXAMODE *modes, u32 *out, int n, RCMODE *rc) {
  rc->euroLang1 = 0;
  rc->euroLang2 = 0;
  u32 mode = 0;
  u32 mix = 0;
  for (int i = 0; i < n; ++i) {
    u32 lang = modes[i].lang;
    u32 type = modes[i].type;
    mode |= RC_MODE_UNICODE;
    switch (lang) {
      case 0:
      case 150: mode |= CaseBits(type); break;
      case 101: mode |= Lang101Bits(type); break;
      case 112: mode |= 0x4000000; break;
      case 113: mode |= 0x80000000; break;
      case 115: mode |= 0x40000; break;
      case 116: mode |= 0x200000; break;
      case 117: mode |= 0x80000; break;
      case 118: mode |= 0x4000; break;
      case 119: mode |= 0x8000; break;
      case 122: mix |= 0x4; break;
      case 127: mode |= RC_MODE_GESTURE; break;
      case 129: mode |= 0x20000; break;
      case 130: mode |= RC_MODE_DIGIT; break;
      case 131:
        if (type & 0x40000) mix |= 0x2;
        else mode |= 0x2000000;
        break;
      case 132: mode |= RC_MODE_SYMBOL; break;
      case 133: mode |= 0x800; break;
      case 134: mix |= 0x1; break;
      case 136: mode |= 0x4000 | RC_MODE_SYMBOL | RC_MODE_DIGIT; break;
      case 137: mode |= 0x100000; break;
      case 138: mode |= 0x10000; break;
      case 151: mix |= 0x400; break;
      default:
        // Any other language is looked up in both tables. Language 5 sets 0x10 in euroLang1, and a
        // number in neither table adds only its case bits.
        mode |= CaseBits(type);
        for (const EUROLANG &row : _EuroLang1Tbl.rows) {
          if (row.language == lang) rc->euroLang1 |= row.mask;
        }
        for (const EUROLANG &row : _EuroLang2Tbl.rows) {
          if (row.language == lang) rc->euroLang2 |= row.mask;
        }
        break;
    }
  }
  rc->recogMode = mode;
  if (out != nullptr) *out = mode;
  rc->mixMode = mix;
  rc->reserved1 = 0;
  rc->reserved2 = 0;
}

// Stroke k covers the points from strokeStart[k] up to strokeStart[k + 1]. Only the counts are
// reset here, so strokeStart[0] must already be 0. Entries A, B, (-1, 0), C, (-1, -1) give one
// stroke with strokeStart[1] = 2, and C is dropped.
int ConvertInkToTavInk(const RCPOINT *api, int entries, RCINK *ink) {
  if (api == nullptr || ink == nullptr) return 2;
  ink->nStrokes = 0;
  ink->nPoints = 0;
  for (int i = 0; i < entries; ++i) {
    const RCPOINT e = api[i];
    if (e.x == -1 && e.y == -1) break;
    if (e.x == -1 && e.y == 0) {
      // A stroke end as the very first entry is ignored. Two in a row later on add an empty
      // stroke. Once RC_FRONT_STROKES strokes are closed, further ends count for nothing, and the
      // points after the last counted one are cut below.
      if (ink->nStrokes < RC_FRONT_STROKES && i != 0) {
        ink->strokeStart[ink->nStrokes + 1] = ink->nPoints;
        ++ink->nStrokes;
      }
      continue;
    }
    // Surplus points are skipped without leaving the loop, so the stroke end behind them still
    // closes the stroke.
    if (ink->nPoints < RC_MAX_POINTS) ink->points[ink->nPoints++] = e;
  }
  // Points after the last stroke end are not part of the ink.
  ink->nPoints = ink->strokeStart[ink->nStrokes];
  for (int k = ink->nPoints; k < RC_MAX_POINTS; ++k) ink->points[k] = RCPOINT{0, 0};
  return 0;
}

// String i joins candidate i of every position, so the shortest candidate list limits the number:
// counts 5, 3, 4 with 10 wanted give 3 strings. They are packed one after another, "ab" and "c" as
// a, b, 0, c, 0, and the buffer needs up to wanted * (nPos + 1) codes.
int MakeSentenceStrings(const RCRESULT *pos, int nPos, int wanted, u16 *buffer) {
  int strings = wanted;
  for (int p = 0; p < nPos; ++p) {
    int c = pos[p].count;
    if (c > RC_MAX_CANDS) c = RC_MAX_CANDS;
    if (c < strings) strings = c;
  }
  if (strings < 0) strings = 0;
  // A code 0 ends a string; a position whose candidate is a control code
  // (the empty slot 5 of a position the recognizer left unfilled) is
  // passed over, so no string carries one.
  int w = 0;
  for (int i = 0; i < strings; ++i) {
    for (int p = 0; p < nPos; ++p) {
      u16 code = pos[p].cand[i].code;
      if (code == 0) break;
      if (code < 0x20) continue;
      buffer[w++] = code;
    }
    buffer[w++] = 0;
  }
  return strings;
}

int MCreateHWR() {
  FreeSet(&_userCharSet);
  FreeSet(&_userVowelSet);
  return 0;
}

int MCloseHWR() { return tavCloseAllDict(); }

// A refused call leaves the earlier modes in force. The mode word is kept twice, in _tavRC and in
// _recomode, which MRecognize passes to tavSetRecogMode.
int MSetRecogMode(const PLXAMODE *modes, int n) {
  if (modes == nullptr) return TLOG_CODE(RC_ERR_NULL);
  if (n <= 0) return RC_ERR_NO_MODES;
  ConvertVelkaMode(modes, &_recomode, n, &_tavRC);
  return 0;
}

int MSetUserCharSet(const u16 *codes, int n) { return StoreSet(&_userCharSet, codes, n, true); }

int MSetUserVowelCharSet(const u16 *codes, int n) {
  return StoreSet(&_userVowelSet, codes, n, false);
}

int MFreeUserCharSet() {
  FreeSet(&_userCharSet);
  return 0;
}

int MFreeUserVowelCharSet() {
  FreeSet(&_userVowelSet);
  return 0;
}

// Hands out the stored array itself, not a copy; the pointer is good only until the set is
// replaced or freed.
const u16 *MGetUserCharSet(int *count) {
  if (count != nullptr) *count = _userCharSet.count;
  return _userCharSet.codes;
}

const u16 *MGetUserVowelCharSet(int *count) {
  if (count != nullptr) *count = _userVowelSet.count;
  return _userVowelSet.codes;
}

int MSetUnistrokeState(const int *p) {
  if (p == nullptr) return TLOG_CODE(RC_ERR_NULL);
  _unistrokeState = *p;
  return 0;
}

int MGetUnistrokeState(int *p) {
  if (p == nullptr) return TLOG_CODE(RC_ERR_NULL);
  *p = _unistrokeState;
  return 0;
}

int MRecognize(u16 *buffer, const int *ptype, int *count) {
  if (buffer == nullptr || ptype == nullptr || count == nullptr) return TLOG_CODE(RC_ERR_NULL);
  if (_pInkBuff == nullptr || _nInkCount <= 0) return RC_ERR_NO_POINTS;
  // The API keeps one entry free for the ink end.
  if (_nInkCount >= PLXA_INK_ENTRIES) return TLOG_CODE(RC_ERR_RANGE);
  // The end mark goes one past the counted entries and _nInkCount is not raised, so the ink itself
  // does not grow. The conversion below is given one entry more to see it.
  _pInkBuff[_nInkCount] = RCPOINT{-1, -1};
  _tavRC.nCand = static_cast<i16>(*count & 0xffff);
  // Also sets strokeStart[0] to 0, which ConvertInkToTavInk relies on.
  TLIB_memset(&_tavInk, 0, sizeof(_tavInk));
  ConvertInkToTavInk(_pInkBuff, _nInkCount + 1, &_tavInk);
  tavSetRecogMode(_recomode);
  if (*ptype == 0) return RecognizeChar(buffer, count);
  if (*ptype == 1) return RecognizeSentence(buffer, count);
  return 0;
}

// Clears the last character result only; the ink buffer and its count are not touched here.
int MInkClear() {
  TLIB_memset(&_tavRes, 0, sizeof(_tavRes));
  return 0;
}

int MCheckWordInDict(const u16 *word) {
  return tavCheckWordInDict(&_tavRC, word) ? 0 : RC_ERR_NO_RESULT;
}

int MLoadLangModel(int slot, const unsigned char *data) {
  (void)slot;
  (void)data;
  return 0;
}

int MGetParam() { return 0; }
int MSetParam() { return 0; }

int MAddPoint(int x, int y) {
  (void)x;
  (void)y;
  return 0;
}

int MEndStroke() { return 0; }
RCPOINT *MGetInkBuff() { return _pInkBuff; }
int MGetInkPoints() { return _nInkCount; }

// Works on a local result, leaving _tavRes alone. It returns 0 even when nothing is delivered, and
// in that case buffer and n are unchanged.
int PostSingleRecoByVelka(u16 *buffer, int reserved, int *n, int mode, RCINK *ink) {
  (void)reserved;
  if (buffer == nullptr || n == nullptr) return TLOG_CODE(RC_ERR_NULL);
  RCRESULT res;
  tavInitResult(&res);
  if (ink == nullptr || !tavRecognizeOneChar(&_tavRC, ink, &res)) return 0;
  int count = res.count > RC_MAX_CANDS ? RC_MAX_CANDS : res.count;
  if (count <= 0) return 0;
  // Mode 1 takes any answer, and a lone full stop (46) passes in every mode. Modes 2 and 3 need a
  // first distance below 400, so 399 passes and 400 does not, and a first code other than 109, the
  // letter m.
  bool trusted = mode == 1 || (count == 1 && res.cand[0].code == 46) ||
                 ((mode == 2 || mode == 3) && res.cand[0].dist < 400 && res.cand[0].code != 109);
  if (!trusted) return 0;
  int want = *n > 0 ? *n : 0;
  // Clears the whole room asked for, so slots past the delivered ones read 0: with 5 wanted and 2
  // found, 10 codes are cleared and the first 4 written.
  TLIB_memset(buffer, 0, sizeof(u16) * 2 * want);
  int deliver = want < count ? want : count;
  for (int i = 0; i < deliver; ++i) {
    buffer[2 * i] = res.cand[i].code;
    buffer[2 * i + 1] = 0;
  }
  *n = deliver;
  return 0;
}
