#include "driver/wordrev.h"

#include "driver/tlibc.h"
#include "wrapper/plxa_main.h"

TDFDICT _systemDict;

namespace {

// The application's main dictionary as it is now.
int LoadCurrent() { return tavLoadMainDict(_pMainDict, _nMainDictSize); }

}  // namespace

int tavLoadMainDict(const unsigned char *buffer, int len) {
  if (buffer == nullptr) return 0;
  TDFDICT scratch;
  if (TDF_SetMemory(&scratch, nullptr, 0, 0, 0) != 0) return 0;
  if (TDF_ReadDict(&scratch, buffer, len) != 0 || !TDF_IsValidDict(&scratch)) return 0;
  TDF_SetMemory(&_systemDict, nullptr, 0, 0, 0);
  if (TDF_ReadDict(&_systemDict, buffer, len) != 0) return 0;
  return 1;
}

int tavCloseAllDict() {
  TLIB_memset(&_systemDict, 0, sizeof(_systemDict));
  return 0;
}

int tavCheckWordInDict(RCMODE *rc, const u16 *word) {
  (void)rc;
  if (word == nullptr || !LoadCurrent()) return 0;
  return TDF_SearchData(&_systemDict, word);
}

int tavCheckWordInDictApprox(RCMODE *rc, u16 *word, int n) {
  if (rc == nullptr || word == nullptr || rc->euroLang1 == 0) return 0;
  if (n < 1 || n > TDF_MAX_WORD || !LoadCurrent()) return 0;
  u16 key[TDF_MAX_WORD + 1];
  TLIB_memcpy(key, word, sizeof(u16) * n);
  key[n] = 0;
  u16 found[TDF_MAX_WORD + 1];
  if (!TDF_SearchDataApprox(&_systemDict, key, found, TDF_MAX_WORD + 1)) return 0;
  TLIB_memcpy(word, found, sizeof(u16) * n);
  return 1;
}

int GetDictMaxWordLen() {
  if (!LoadCurrent()) return 0;
  return TDF_GetCurMaxWordLen(&_systemDict);
}

void WORDREV_GetNextMixCase(int *digits, const int *limits, int len) {
  if (digits == nullptr || limits == nullptr) return;
  for (int i = len - 1; i >= 0; --i) {
    if (digits[i] < limits[i]) {
      ++digits[i];
      for (int k = i + 1; k < len; ++k) digits[k] = 0;
      return;
    }
  }
  for (int k = 0; k < len; ++k) digits[k] = 0;
}
