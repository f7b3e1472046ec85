// Reader of TDF word dictionaries: a byte buffer parsed again at every
// lookup, its word lists binary-searched in place.
//
// Layout (little-endian): "QOXF", version 1, code width W (1 or 2),
// longest length N (0..10), extra bytes E per record (0 or 1), offsets
// O[0..N] (u32, from the start of the records), then the records. Words
// of length L lie from O[L-1] up to O[L], each L codes of W bytes and E
// bytes not read, sorted by their base letters, then by their codes.
#pragma once

#include "driver/rcdef.h"

inline constexpr int TDF_MAX_WORD = 10;
inline constexpr int TDF_HEADER_FIXED = 8;

struct TDFDICT {
  i32 total;  // O[N]
  i32 size;   // bytes after the header (known length), else the total
  i32 offsets[TDF_MAX_WORD + 1];
  const unsigned char *records;
  unsigned char width;
  unsigned char extra;
  unsigned char ready;
};

// The base letter of a code (U+00C0..U+017E through the base table).
u16 tavGetLatinBaseCode(u16 code);

// Status routines: 0 success, 1 failure.
int TDF_SetMemory(TDFDICT *dict, const unsigned char *data, int size, int width, int extra);
// len -1 when the buffer's length is not known; with a known length no
// offset or record may lie outside it.
int TDF_ReadDict(TDFDICT *dict, const unsigned char *buffer, int len);

int TDF_IsValidDict(const TDFDICT *dict);
int TDF_GetRecordNum(const TDFDICT *dict, int len);
int TDF_GetCurMaxWordLen(const TDFDICT *dict);
void TDF_DictStrCopy(u16 *out, const unsigned char *record, int width, int len);
// 1 when the 0-terminated word (1..10 codes) is in the dictionary.
int TDF_SearchData(const TDFDICT *dict, const u16 *word);
// Looks the word up by base letters; the first record whose base letters
// agree is copied with a terminator to out (size codes at least len + 1).
int TDF_SearchDataApprox(const TDFDICT *dict, const u16 *word, u16 *out, int size);
