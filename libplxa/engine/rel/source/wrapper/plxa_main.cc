// The handwriting API: the one engine, its ink buffer, attributes and
// result buffer.
#include "wrapper/plxa_api.h"

#include <cstdint>

#include "driver/memtool.h"
#include "driver/tlibc.h"
#include "driver/tlog.h"
#include "driver/wordrev.h"
#include "wrapper/extramodule.h"
#include "wrapper/plxa_main.h"
#include "wrapper/plxa_velka.h"

TLOG_SOURCE("wrapper/plxa_main");

// Null except between PLXACreate and PLXAClose; PLXACreate uses it to tell whether the engine
// already exists.
RCPOINT *_pInkBuff = nullptr;
int _nInkCount = 0;
RCRECT _rtWritingArea = {0, 0, 100, 100};
int _sizeRate = 40;
const unsigned char *_pMainDict = nullptr;
i16 _bIsTDF = 0;
int _nMainDictSize = -1;
i16 _bIsRotate = 0;

namespace {

const char kRevision[] = "PLXA ver3.31.2058";
const char kDictMagic[] = "QOXF";
const char kLangMagic[] = "PLXA";

// A pen point's coordinates must fit the ink's 16-bit entries.
constexpr int kMaxCoordinate = 32767;
// Entries in use below which a point or a stroke end still fits, leaving
// room for the ink end.
constexpr int kMaxEntriesForPoint = PLXA_INK_ENTRIES - 3;
// A point is taken at a count up to 2597 and a stroke end up to 2598, so the last point can still
// be closed. That leaves the count at 2599 and one entry free for the ink end.
constexpr int kMaxEntriesForStrokeEnd = PLXA_INK_ENTRIES - 2;
constexpr int kMaxInkCopy = PLXA_INK_ENTRIES - 1;
constexpr int kMaxWanted = 0x7fff;

i16 _bCreated = 0;
// 0 until PLXASetAttribute chooses a type. Calls that test for PLXA_ENGINE_VELKA do nothing and
// return 0 until then.
int _engineType = 0;
// Holds the caller's own pointers, not copies. PLXARecognize reads ptype and pCands through them
// and writes the count back to pCands, so they must stay valid until replaced or closed.
PLXAATTRIBUTE _attribute;
// Owned here: freed by the next PLXARecognize that gets past its first two checks, or by
// PLXAClose.
u16 *_pResult = nullptr;

bool HasMagic(const unsigned char *data, const char *magic) {
  return TLIB_strncmp(reinterpret_cast<const char *>(data), magic, 4) == 0;
}

int InitInternalVariable() {
  _nInkCount = 0;
  _pInkBuff = static_cast<RCPOINT *>(tavExtMalloc(sizeof(RCPOINT) * PLXA_INK_ENTRIES));
  if (_pInkBuff == nullptr) return TLOG_CODE(PLXA_ERR_MEMORY);
  TLIB_memset(_pInkBuff, 0, sizeof(RCPOINT) * PLXA_INK_ENTRIES);
  _sizeRate = 40;
  _rtWritingArea = RCRECT{0, 0, 100, 100};
  TLIB_memset(&_attribute, 0, sizeof(_attribute));
  return 0;
}

// Reads the {address, int size} pair that ids 10 and 11 point at.
void ReadBufferParam(const int *param, void **address, int *size) {
  // The size follows directly after the machine word, at byte 8 on a 64-bit build and byte 4 on a
  // 32-bit one. Copying bytes avoids any alignment demand on param.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(param);
  TLIB_memcpy(address, p, sizeof(void *));
  TLIB_memcpy(size, p + sizeof(void *), sizeof(int));
}

void LogResult(u16 *result, int count) {
  const u16 *s = result;
  for (int i = 0; i < count; ++i) {
    TLOG_I("pResult[%d]: %p\n", i, static_cast<const void *>(s));
    TLogPrintf("\t");
    int n = 0;
    while (s[n] != 0 && n <= 20) {
      TLogPrintf("0x%04x, ", s[n]);
      ++n;
    }
    TLogPrintf("\n");
    // Printing stops after 21 codes. The terminator has not been found by then, so the start of
    // the next string is unknown and the listing ends; a string of 20 codes still leads on to the
    // next.
    if (n > 20) break;
    s += n + 1;
  }
}

}  // namespace

// Only the four magic bytes are read. The pointer itself is kept, so the caller's buffer must
// outlive its use, until another dictionary replaces it or PLXAClose drops it.
int KeepMainDict(const unsigned char *pMain, int len) {
  _bIsTDF = HasMagic(pMain, kDictMagic) ? 1 : 0;
  TLOG_I("Is velka dict = %d", _bIsTDF);
  _pMainDict = pMain;
  _nMainDictSize = len;
  return 0;
}

extern "C" {

int PLXACreate(void) {
  TLOG_I("Create, Version:%s\n", kRevision);
  // A repeated call succeeds without resetting ink, attributes or engine type.
  if (_pInkBuff != nullptr) return 0;
  int rc = InitInternalVariable();
  if (rc != 0) return rc;
  _engineType = 0;
  MCreateHWR();
  _bCreated = 1;
  return 0;
}

int PLXASetAttribute(int *ptype, PLXAMODE *pMode, int nMode, int *pCands) {
  TLOG_I("SetAttribute\n");
  if (nMode <= 0) {
    // Clearing the stored count makes a later PLXARecognize fail with PLXA_ERR_ARGS even if
    // earlier pointers are still held. The null check below, by contrast, leaves the earlier
    // attributes working.
    _attribute.nMode = 0;
    return TLOG_CODE(PLXA_ERR_ARGS);
  }
  if (ptype == nullptr || pMode == nullptr || pCands == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  TLOG_I("ptype: %d, pMode:%p, nMode:%d, pCands:%d\n", *ptype, static_cast<void *>(pMode), nMode,
         *pCands);
  for (int i = 0; i < nMode; ++i) {
    TLOG_I("pMode[%d] lang:%d, type:0x%08x\n", i, static_cast<int>(pMode[i].lang), pMode[i].type);
  }
  _attribute.ptype = ptype;
  _attribute.pMode = pMode;
  _attribute.nMode = nMode;
  _attribute.pCands = pCands;
  _engineType = GetEngineType(ptype, pMode, nMode);
  // With PLXA_ENGINE_OTHER the modes are stored but not passed on, and PLXARecognize does not call
  // MRecognize.
  if (_engineType == PLXA_ENGINE_VELKA) MSetRecogMode(pMode, nMode);
  return 0;
}

int PLXASetWritingArea(int left, int top, int right, int bottom, int sizeRate) {
  TLOG_I("left:%d, top:%d, right:%d, bottom:%d, sizeRate:%d\n", left, top, right, bottom, sizeRate);
  _rtWritingArea.top = static_cast<i16>(top);
  _rtWritingArea.left = static_cast<i16>(left);
  _rtWritingArea.right = static_cast<i16>(right);
  _rtWritingArea.bottom = static_cast<i16>(bottom);
  // The area is already stored here, so a rate outside 1..99 returns an error with the new area in
  // place and the old rate kept.
  if (sizeRate < 1 || sizeRate >= 100) return TLOG_CODE(PLXA_ERR_RANGE);
  _sizeRate = sizeRate;
  return 0;
}

int PLXALoadDict(const unsigned char *pMain, const unsigned char *pUser) {
  TLOG_I("pMain:%p, pUser:%p\n", static_cast<const void *>(pMain),
         static_cast<const void *>(pUser));
  if (pMain == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  // Nothing tells how long the buffer is, so the header's own record size
  // is all there is to bound the lookups by: a dictionary whose offsets
  // contradict it is refused here, and the one loaded before stays.
  if (HasMagic(pMain, kDictMagic) && !tavLoadMainDict(pMain, -1)) {
    TLOG_E("dictionary header does not hold together");
    return TLOG_CODE(PLXA_ERR_RANGE);
  }
  // A buffer without the dictionary magic also gets here, unchecked. It is kept with _bIsTDF at 0,
  // which makes PLXACheckWordInDict return 0 for every word. pUser is only logged.
  return KeepMainDict(pMain, -1);
}


int PLXASetUserCharSet(const uint16_t *pwCodeSet, int nCodeCount) {
  TLOG_I("pwCodeSet:%p, nCodeCount:%d\n", static_cast<const void *>(pwCodeSet), nCodeCount);
  // PLXASetAttribute must have chosen the engine first; otherwise the set is dropped and 0
  // returned. The vowel set below has no such condition.
  if (_engineType != PLXA_ENGINE_VELKA) return 0;
  return MSetUserCharSet(pwCodeSet, nCodeCount);
}

int PLXASetUserVowelCharSet(const uint16_t *pwCodeSet, int nCodeCount) {
  TLOG_I("pwCodeSet:%p, nCodeCount:%d\n", static_cast<const void *>(pwCodeSet), nCodeCount);
  return MSetUserVowelCharSet(pwCodeSet, nCodeCount);
}

int PLXAFreeUserCharSet(void) {
  TLOG_I("FreeUserCharSet\n");
  if (_engineType != PLXA_ENGINE_VELKA) return 0;
  return MFreeUserCharSet();
}

int PLXAFreeUserVowelCharSet(void) {
  TLOG_I("FreeUserVowelCharSet\n");
  return MFreeUserVowelCharSet();
}

int PLXASetParam(int id, int *param) {
  TLOG_I("type:%d, pParam:%p\n", id, static_cast<void *>(param));
  // Handled before the switch, so no case below has to deal with null.
  if (param == nullptr) return 0;
  switch (id) {
    case PLXA_PARAM_ROTATE: {
      i16 flag;
      // Only two bytes are read, so param may point at a 16-bit value.
      TLIB_memcpy(&flag, param, sizeof(flag));
      _bIsRotate = flag;
      return 0;
    }
    case PLXA_PARAM_LOG_LEVEL:
      TLogSetLevel(*param);
      TLOG_I("log:%d\n", *param);
      return 0;
    case PLXA_PARAM_LOG_CALLBACK:
      // Here param is the function's address itself, not a pointer to it, so it must not be
      // dereferenced.
      TLogSetCallback(reinterpret_cast<TLOG_CALLBACK>(param));
      return 0;
    case PLXA_PARAM_LOG_BUFFER: {
      void *buffer;
      int size;
      ReadBufferParam(param, &buffer, &size);
      TLogSetBuffer(buffer, size);
      return 0;
    }
    case PLXA_PARAM_LOG_BUFFER2: {
      void *buffer;
      int size;
      ReadBufferParam(param, &buffer, &size);
      TLOG_I("pBuffer:%p, size:%d\n", buffer, size);
      return 0;
    }
    case PLXA_PARAM_UNISTROKE:
      if (_engineType == PLXA_ENGINE_VELKA) return MSetUnistrokeState(param);
      return 0;
    default:
      return 0;
  }
}

int PLXAGetParam(int id, int *param) {
  TLOG_I("type:%d, pParam:%p\n", id, static_cast<void *>(param));
  // For any other id or engine type the call returns 0 and leaves *param unwritten.
  if (id == PLXA_PARAM_UNISTROKE && _engineType == PLXA_ENGINE_VELKA)
    return MGetUnistrokeState(param);
  return 0;
}

int PLXAAddPoint(int x, int y) {
  TLOG_I("%d, %d\n", x, y);
  if (_pInkBuff == nullptr) return TLOG_CODE(PLXA_ERR_MEMORY);
  // Refusing negative coordinates keeps pen points distinct from the (-1, 0) and (-1, -1) markers;
  // the upper limit keeps the narrowing below from changing a value.
  if (_nInkCount > kMaxEntriesForPoint || x < 0 || y < 0 || x > kMaxCoordinate ||
      y > kMaxCoordinate)
    return TLOG_CODE(PLXA_ERR_RANGE);
  _pInkBuff[_nInkCount++] = RCPOINT{static_cast<i16>(x), static_cast<i16>(y)};
  return 0;
}

int PLXAEndStroke(void) {
  TLOG_I("-1, 0\n");
  if (_nInkCount > kMaxEntriesForStrokeEnd) return TLOG_CODE(PLXA_ERR_RANGE);
  // Only an ink with no entries at all is refused; a second stroke end in a row is stored. Without
  // a created engine the count is 0, so this is the error returned then too.
  if (_nInkCount == 0) return PLXA_ERR_EMPTY_STROKE;
  if (_pInkBuff == nullptr) return TLOG_CODE(PLXA_ERR_MEMORY);
  _pInkBuff[_nInkCount++] = RCPOINT{-1, 0};
  return 0;
}

// Frees the previous result, checks the attributes, allocates a zeroed buffer sized by type and
// wanted count, and lets MRecognize fill it. The old buffer goes before the attributes are
// checked, so a call failing there has already invalidated the earlier result.
int PLXARecognize(uint16_t **pwResult) {
  if (!_bCreated) {
    TLOG_E("not Initiallized\n");
    return PLXA_ERR_NOT_CREATED;
  }
  TLOG_I("pwResult:%p\n", static_cast<void *>(pwResult));
  if (pwResult == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  if (_pResult != nullptr) {
    // *pwResult is read here, so the caller must initialize it. If it still holds the old buffer
    // it is set to null, so that an error return below does not leave it pointing at freed memory.
    if (*pwResult == _pResult) *pwResult = nullptr;
    tavExtFree(_pResult);
    _pResult = nullptr;
  }
  if (_attribute.ptype == nullptr || _attribute.pMode == nullptr || _attribute.pCands == nullptr)
    return TLOG_CODE(PLXA_ERR_NULL);
  if (_attribute.nMode <= 0) return TLOG_CODE(PLXA_ERR_ARGS);
  // Bytes per wanted string, terminator included: two 16-bit codes for type 0, 21 for type 1. Ten
  // strings of type 1 take 420 bytes; a wanted count of 0 with type 0 takes 4.
  int bytesPer;
  if (*_attribute.ptype == 0) bytesPer = 4;
  else if (*_attribute.ptype == 1) bytesPer = 42;
  else return TLOG_CODE(PLXA_ERR_ARGS);

  // The wanted count is a 16-bit number in the engine; a count of 0 or
  // less still gets one zeroed string's worth.
  int wanted = *_attribute.pCands;
  if (wanted > kMaxWanted) return TLOG_CODE(PLXA_ERR_RANGE);
  size_t bytes = static_cast<size_t>(wanted > 0 ? wanted : 1) * bytesPer;
  u16 *buffer = static_cast<u16 *>(tavExtMalloc(bytes));
  if (buffer == nullptr) return TLOG_CODE(PLXA_ERR_MEMORY);
  TLIB_memset(buffer, 0, bytes);
  // Recorded before recognition, so the buffer is freed later even if MRecognize fails.
  _pResult = buffer;

  MInkClear();
  int count = wanted;
  int result = 0;
  // count goes in as the wanted number and may come back changed. Without this engine it stays as
  // wanted, and the caller gets zeroed strings with result 0. On failure the buffer and count are
  // handed out all the same.
  if (_engineType == PLXA_ENGINE_VELKA) result = MRecognize(buffer, _attribute.ptype, &count);

  *_attribute.pCands = count;
  *pwResult = buffer;
  TLOG_I("result: %p, _attribute.pCands:%d\n", static_cast<void *>(buffer), count);
  if (result == 0) LogResult(buffer, count);
  return result;
}

int PLXAInkClear(void) {
  TLOG_I("Clear\n");
  _nInkCount = 0;
  if (_pInkBuff == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  TLIB_memset(_pInkBuff, 0, sizeof(RCPOINT) * PLXA_INK_ENTRIES);
  MInkClear();
  return 0;
}

int PLXAGetInkCount(int *inkcount) {
  TLOG_I("inkcount:%p\n", static_cast<void *>(inkcount));
  if (inkcount == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  *inkcount = _nInkCount;
  return 0;
}

int PLXAGetInkPoint(int *x, int *y, int index) {
  TLOG_I("x:%p, y:%p, index:%d\n", static_cast<void *>(x), static_cast<void *>(y), index);
  if (x == nullptr || y == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  // The index counts stroke ends as well as pen points, so (-1, 0) can come back with success.
  if (index < 0 || index >= _nInkCount || _pInkBuff == nullptr) return TLOG_CODE(PLXA_ERR_RANGE);
  *x = _pInkBuff[index].x;
  *y = _pInkBuff[index].y;
  return 0;
}

int PLXASetInkBuff(const int16_t *buff, int nPoints) {
  TLOG_I("pInkBuff:%p, nPoints:%d\n", static_cast<const void *>(buff), nPoints);
  if (buff == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  // The new ink replaces the old one, and its entries are copied unchecked, so buff must bring its
  // own stroke ends: {10, 20, -1, 0} with nPoints 2 is one point and its end. A full copy of 2599
  // leaves no room for PLXAAddPoint or PLXAEndStroke.
  if (nPoints < 0 || nPoints > kMaxInkCopy) return TLOG_CODE(PLXA_ERR_RANGE);
  if (_pInkBuff == nullptr) return TLOG_CODE(PLXA_ERR_MEMORY);
  TLIB_memset(_pInkBuff, 0, sizeof(RCPOINT) * PLXA_INK_ENTRIES);
  for (int i = 0; i < nPoints; ++i) _pInkBuff[i] = RCPOINT{buff[2 * i], buff[2 * i + 1]};
  _nInkCount = nPoints;
  return 0;
}

int PLXACheckWordInDict(const uint16_t *word) {
  TLOG_I("word:%p\n", static_cast<const void *>(word));
  TLOG_I("Is current velka dict = %d", _bIsTDF);
  // Tested before word, so a null word is an error only while a dictionary with the magic is
  // loaded.
  if (!_bIsTDF) return 0;
  if (word == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  return MCheckWordInDict(word);
}

int PLXACheckLangModel(const unsigned char *data, int *slot) {
  if (data == nullptr || slot == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  unsigned char header[PLXA_LANG_HEADER_SIZE];
  // data must have all 26 header bytes readable. The slot is little-endian in bytes 22 and 23, so
  // 0x05, 0x01 gives 261, and it is written even when the magic does not match.
  TLIB_memcpy(header, data, sizeof(header));
  *slot = header[22] | (header[23] << 8);
  return HasMagic(header, kLangMagic) ? 0 : PLXA_ERR_LANG_MODEL;
}

int PLXALoadLangModel(const unsigned char *model) {
  TLOG_I("pModel:%p\n", static_cast<const void *>(model));
  if (model == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  int slot;
  if (PLXACheckLangModel(model, &slot) != 0) return PLXA_ERR_LANG_MODEL;
  // The engine receives the address just past the header, inside the caller's buffer.
  return MLoadLangModel(slot, model + PLXA_LANG_HEADER_SIZE);
}

int PLXAGetRevision(const char **out) {
  if (out == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  *out = kRevision;
  return 0;
}

int PLXAGetResInfo(int info, const uint16_t *values, int *out) {
  if (info != 0) return 0;
  if (values == nullptr || out == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  int count = 0;
  // Counts from index 2 to the first 0, at most 18 values: {7, 3, 5, 6, 0} gives 2. Without a 0,
  // values must hold 20 entries.
  for (int i = 2; i < 20 && values[i] != 0; ++i) ++count;
  *out = count;
  return 0;
}

// Releases the result, the character sets, the engine and the ink, then forgets the dictionary and
// attributes. Pointers from PLXARecognize are dead afterwards, and after a new PLXACreate both the
// dictionary and the attributes must be set again.
int PLXAClose(void) {
  TLOG_I("Close\n");
  tavExtFree(_pResult);
  _pResult = nullptr;
  MFreeUserCharSet();
  MFreeUserVowelCharSet();
  TLOG_I("Close Velka\n");
  MCloseHWR();
  _pMainDict = nullptr;
  _nMainDictSize = -1;
  _bIsTDF = 0;
  TLOG_I("Close Ink\n");
  if (_pInkBuff != nullptr) {
    tavExtFree(_pInkBuff);
    _pInkBuff = nullptr;
  }
  _nInkCount = 0;
  TLIB_memset(&_attribute, 0, sizeof(_attribute));
  TLOG_I("End of Close\n");
  _bCreated = 0;
  return 0;
}

// 0 after PLXACreate, then 1 or 4 once attributes are accepted. PLXAClose leaves the last value in
// place.
int PLXAEngineType(void) { return _engineType; }

int PLXALoadLM(void) { return 0; }
int PLXAClearUserModel(void) { return 0; }

int PLXARegisterUserModel(uint16_t *code) {
  (void)code;
  return 0;
}

// Fails for every id, in keeping with PLXARegisterUserModel, which stores nothing.
int PLXAUnregisterUserModel(uint16_t id) {
  (void)id;
  return PLXA_ERR_ARGS;
}

int PLXALoadUserModel(const unsigned char *model, int n) {
  (void)model;
  (void)n;
  return 0;
}

int PLXAGetUserModelSize(uint16_t *out) {
  if (out != nullptr) *out = 0;
  return 0;
}

// out is not written, so a caller that reads it must set it beforehand.
int PLXAGetUserModelInkPointSize(int id, int *out) {
  (void)id;
  (void)out;
  return 0;
}

int PLXAGetUserModelInkBuff(int id, int *nPoints, uint16_t *buff) {
  (void)id;
  (void)nPoints;
  (void)buff;
  return 0;
}

int PLXAGetResultInfo(void) { return 0; }

// Zeroing both outputs tells the caller there is nothing to store.
int PLXAStoreUserModel(int *data, int *len) {
  if (data == nullptr || len == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  *data = 0;
  *len = 0;
  return 0;
}

int PLXASaveUADB(int *data, int *len) {
  if (data == nullptr || len == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  TLOG_I("PLXASaveUADB");
  *data = 0;
  *len = 0;
  return 0;
}

// db is logged but not read; a non-null one yields 1 rather than PLXA_OK, as PLXAConfirmCand does
// for any index.
int PLXALoadUADB(const unsigned char *db) {
  if (db == nullptr) return TLOG_CODE(PLXA_ERR_NULL);
  TLOG_I("pDb:%p\n", static_cast<const void *>(db));
  return 1;
}

int PLXAClearUAInfo(void) {
  TLOG_I("cleared");
  return 0;
}

int PLXAConfirmCand(int candIndex) {
  TLOG_I("candIndex:%d\n", candIndex);
  return 1;
}

int PLXAAdd3DPoint(int a, int b, int c, int d) {
  TLOG_I("%d, %d, %d, %d\n", a, b, c, d);
  return 0;
}

// Succeeds without writing answ, so 0 does not mean that it holds a suggestion.
int PLXASpellCheckWord(const uint16_t *word, uint16_t *answ, int buf_len, int flags) {
  TLOG_I("word:%p, answ:%p, buf_len:%d, flags:%d\n", static_cast<const void *>(word),
         static_cast<void *>(answ), buf_len, flags);
  return 0;
}

// plen is read only for the log; neither it nor pstore is written.
int PLXASaveUserDict(unsigned char *pstore, int *plen) {
  TLOG_I("Is current velka dict = %d", _bIsTDF);
  if (plen != nullptr)
    TLOG_I("pstore:%p, plen:%d\n", static_cast<void *>(pstore), *plen);
  else
    TLOG_I("pstore:%p\n", static_cast<void *>(pstore));
  return 0;
}

int PLXAAddWordToUserDict(const uint16_t *word) {
  TLOG_I("word:%p\n", static_cast<const void *>(word));
  TLOG_I("Is current velka dict = %d", _bIsTDF);
  return 0;
}

// A non-null callbacks must hold at least two ints, which are logged but neither kept nor called.
int PLXARegisterCallback(int *callbacks) {
  if (callbacks != nullptr)
    TLOG_I("pCallback:%p, alloc:%x, free:%x\n", static_cast<void *>(callbacks), callbacks[0],
           callbacks[1]);
  else
    TLOG_I("pCallback:%p\n", static_cast<void *>(callbacks));
  return 0;
}

}  // extern "C"
