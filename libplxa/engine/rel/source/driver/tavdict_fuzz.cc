/*
 * Drives the dictionary reader with arbitrary bytes, first through a local TDFDICT and then
 * through the shared _systemDict. It checks no answers: a run passes by coming back.
 * tavCloseAllDict ends each run, so nothing loaded reaches the next one.
 */
#include "driver/tavdict_fuzz.h"

#include "driver/tavdict.h"
#include "driver/wordrev.h"

void TDF_FuzzOne(const uint8_t *data, size_t size) {
  // The cap also keeps the cast to int exact.
  if (size > 1 << 20) return;
  int len = static_cast<int>(size);
  // Words of 1 to 10 codes made of the buffer's own bytes, so that some
  // lookups meet real records.
  u16 words[3][TDF_MAX_WORD + 2] = {};
  for (int w = 0; w < 3; ++w) {
    // Gives lengths 1, 5 and 9, still bounded by TDF_MAX_WORD below.
    int n = 1 + w * 4;
    for (int i = 0; i < n && i < TDF_MAX_WORD; ++i) {
      size_t at = size > 0 ? (static_cast<size_t>(w) * 7 + i) % size : 0;
      u16 c = size > 0 ? data[at] : 'a';
      words[w][i] = c == 0 ? 'a' : c;
    }
  }
  TDFDICT dict;
  TDF_SetMemory(&dict, nullptr, 0, 0, 0);
  if (TDF_ReadDict(&dict, data, len) == 0 && TDF_IsValidDict(&dict)) {
    TDF_GetCurMaxWordLen(&dict);
    u16 out[TDF_MAX_WORD + 1];
    for (const u16 *word : words) {
      TDF_SearchData(&dict, word);
      TDF_SearchDataApprox(&dict, word, out, TDF_MAX_WORD + 1);
    }
  }
  if (tavLoadMainDict(data, len)) TDF_SearchData(&_systemDict, words[0]);
  tavCloseAllDict();
}

#ifdef PLXA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TDF_FuzzOne(data, size);
  return 0;
}
#endif
