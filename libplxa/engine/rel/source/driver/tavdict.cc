/*
 * Parses a dictionary buffer into a TDFDICT and finds words in it by binary search, without
 * copying the records. TDF_SetMemory has to come first, since TDF_ReadDict refuses a dictionary
 * whose ready flag is not set. The records pointer leads into the caller's buffer, which must
 * therefore outlive the lookups. Both lookups go through Search and differ in whether the codes
 * must match or just the base letters. TDF_IsValidDict is a separate check of the offsets that the
 * lookups do not run themselves.
 */
#include "driver/tavdict.h"

#include "classifier/latinbase.h"
#include "driver/tlibc.h"

namespace {

const unsigned char kMagic[4] = {'Q', 'O', 'X', 'F'};

// Built byte by byte, so neither the alignment of the buffer nor the byte order of the machine
// matters: 2C 01 00 00 gives 300.
u32 ReadLe32(const unsigned char *p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

u16 RecordCode(const unsigned char *record, int width, int i) {
  if (width == 1) return record[i];
  return static_cast<u16>(record[2 * i] | record[2 * i + 1] << 8);
}

// Three codes of width 2 with one extra byte take 7 bytes.
int RecordSize(const TDFDICT *dict, int len) { return dict->extra + len * dict->width; }

// The word's length, 0 when it is empty or longer than the longest length.
int WordLength(const u16 *word) {
  // Reads at most 11 codes; reaching 11 means no terminator came in time, and the word is treated
  // like an empty one.
  int n = 0;
  while (n <= TDF_MAX_WORD && word[n] != 0) ++n;
  return n > TDF_MAX_WORD ? 0 : n;
}

// Base letters first, then the codes; word minus record.
int CompareBase(const u16 *word, const unsigned char *record, int width, int len) {
  for (int i = 0; i < len; ++i) {
    int d = tavGetLatinBaseCode(word[i]) - tavGetLatinBaseCode(RecordCode(record, width, i));
    if (d != 0) return d;
  }
  return 0;
}

// Breaks ties once CompareBase has returned 0. The two together must follow the sort order of the
// records, or the binary search goes astray.
int CompareCodes(const u16 *word, const unsigned char *record, int width, int len) {
  for (int i = 0; i < len; ++i) {
    int d = word[i] - RecordCode(record, width, i);
    if (d != 0) return d;
  }
  return 0;
}

// Binary search over the records of the word's length; exact compares the
// codes too once the base letters agree. Returns the record or null.
const unsigned char *Search(const TDFDICT *dict, const u16 *word, bool exact) {
  if (dict == nullptr || word == nullptr || !dict->ready || dict->records == nullptr) return nullptr;
  int len = WordLength(word);
  if (len == 0) return nullptr;
  int count = TDF_GetRecordNum(dict, len);
  if (count <= 0) return nullptr;
  // Records of one length are contiguous and of equal size, so the record at mid is found by
  // multiplication alone.
  const unsigned char *first = dict->records + dict->offsets[len - 1];
  int recSize = RecordSize(dict, len);
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    const unsigned char *rec = first + static_cast<size_t>(mid) * recSize;
    int d = CompareBase(word, rec, dict->width, len);
    if (d == 0) {
      // Among several records with the same base letters, the one the halving meets first is
      // returned: of three such records alone in their list, the middle one.
      if (!exact) return rec;
      d = CompareCodes(word, rec, dict->width, len);
      if (d == 0) return rec;
    }
    if (d > 0) low = mid + 1;
    else high = mid - 1;
  }
  return nullptr;
}

}  // namespace

u16 tavGetLatinBaseCode(u16 code) {
  if (code < LATIN_BASE_FIRST || code > LATIN_BASE_LAST) return code;
  // A zero in the table means that the code has no base letter and stands for itself.
  unsigned char base = _latinBaseCodeTbl[code - LATIN_BASE_FIRST];
  return base != 0 ? base : code;
}

int TDF_SetMemory(TDFDICT *dict, const unsigned char *data, int size, int width, int extra) {
  if (dict == nullptr || width > 2 || size < 0) return 1;
  // Clears the offsets too, so every length counts 0 records and lookups fail until TDF_ReadDict
  // has filled them.
  TLIB_memset(dict, 0, sizeof(*dict));
  dict->ready = 1;
  dict->records = data;
  dict->size = size;
  dict->width = static_cast<unsigned char>(width);
  dict->extra = static_cast<unsigned char>(extra);
  return 0;
}

// Works on locals and writes to the dictionary only after the last check, so a failed read leaves
// its earlier content in place.
int TDF_ReadDict(TDFDICT *dict, const unsigned char *buffer, int len) {
  if (dict == nullptr || buffer == nullptr || !dict->ready) return 1;
  if (len != -1 && len < TDF_HEADER_FIXED) return 1;
  if (TLIB_strncmp(reinterpret_cast<const char *>(buffer), reinterpret_cast<const char *>(kMagic),
                   4) != 0)
    return 1;
  int version = buffer[4], width = buffer[5], n = buffer[6], extra = buffer[7];
  if (version != 1 || width > 2 || n > TDF_MAX_WORD || extra > 1) return 1;
  // N + 1 offsets follow the fixed part: N = 3 gives 8 + 16 = 24 bytes.
  int header = TDF_HEADER_FIXED + 4 * (n + 1);
  if (len != -1 && header > len) return 1;
  i32 offsets[TDF_MAX_WORD + 1];
  for (int k = 0; k <= n; ++k)
    offsets[k] = static_cast<i32>(ReadLe32(buffer + TDF_HEADER_FIXED + 4 * k));
  // Lengths above N get the end offset, which makes their ranges empty and their record count 0.
  for (int k = n + 1; k <= TDF_MAX_WORD; ++k) offsets[k] = offsets[n];
  i32 total = offsets[n];
  i32 size = total;
  if (len != -1) {
    // A buffer of 100 bytes with a header of 24 leaves 76 for records, and the total must fit in
    // them. With len -1 the total itself is taken as the size.
    size = len - header;
    if (total < 0 || total > size) return 1;
  }
  TLIB_memcpy(dict->offsets, offsets, sizeof(offsets));
  dict->total = total;
  dict->size = size;
  dict->records = buffer + header;
  dict->width = static_cast<unsigned char>(width);
  dict->extra = static_cast<unsigned char>(extra);
  dict->ready = 1;
  return 0;
}

int TDF_IsValidDict(const TDFDICT *dict) {
  if (dict == nullptr || dict->records == nullptr) return 0;
  // A width of 0 leaves no codes to compare (and with no extra byte a
  // record size of 0).
  if (dict->width < 1 || dict->width > 2 || dict->extra >= 2) return 0;
  if (dict->total < 0 || dict->size < 0 || dict->size < dict->total) return 0;
  for (int len = 1; len <= TDF_MAX_WORD; ++len) {
    i32 lo = dict->offsets[len - 1], hi = dict->offsets[len];
    if (lo < 0 || hi < 0 || hi < lo || hi > dict->total) return 0;
    // Each range must hold whole records: at record size 7, 14 bytes pass and 15 do not.
    if ((hi - lo) % RecordSize(dict, len) != 0) return 0;
  }
  return 1;
}

int TDF_GetRecordNum(const TDFDICT *dict, int len) {
  if (dict == nullptr || len < 1 || len > TDF_MAX_WORD) return 0;
  int recSize = RecordSize(dict, len);
  // Keeps the division below from dividing by 0 when width and extra are both 0.
  if (recSize <= 0) return 0;
  return (dict->offsets[len] - dict->offsets[len - 1]) / recSize;
}

int TDF_GetCurMaxWordLen(const TDFDICT *dict) {
  for (int len = TDF_MAX_WORD; len >= 1; --len) {
    if (TDF_GetRecordNum(dict, len) > 0) return len;
  }
  return 0;
}

// Writes len + 1 codes, terminator included; the caller provides the room.
void TDF_DictStrCopy(u16 *out, const unsigned char *record, int width, int len) {
  for (int i = 0; i < len; ++i) out[i] = RecordCode(record, width, i);
  out[len] = 0;
}

int TDF_SearchData(const TDFDICT *dict, const u16 *word) {
  return Search(dict, word, true) != nullptr ? 1 : 0;
}

int TDF_SearchDataApprox(const TDFDICT *dict, const u16 *word, u16 *out, int size) {
  if (out == nullptr || word == nullptr) return 0;
  int len = WordLength(word);
  // The room is checked before the search, and out is written only on a hit, so it stays untouched
  // whenever 0 is returned.
  if (len == 0 || size < len + 1) return 0;
  const unsigned char *rec = Search(dict, word, false);
  if (rec == nullptr) return 0;
  // Copies the dictionary's spelling, not the one asked for, so accents can differ from the input.
  TDF_DictStrCopy(out, rec, dict->width, len);
  return 1;
}
