/*
 * Gives access to the built-in model stores and checks their bytes. Lookups index one table by
 * store type and turn a block's base into the place of its first record. The validator walks the
 * same blocks record by record and holds them against a second table of fixed counts and sizes and
 * against the codes each store may contain. Both tables must keep the order of the type constants.
 */
#include "classifier/models.h"

#include <initializer_list>

#include "driver/tlibc.h"

namespace {

// The last two fields are the record format, where true means a two-byte code, and the number of
// blocks.
const MODELSTORE kStores[] = {
    {"alphanumeric", _ucAlnumModel, _ulAlnumModelSize, _unAlnumModels, _unAlnumModelbase, false, 6},
    {"Latin Extended-A", _ucLatinExAModel, _ulLatinExAModelSize, _unLatinExAModels,
     _unLatinExAModelbase, true, 6},
    {"Greek", _ucGreekModel, _ulGreekModelSize, _unGreekModels, _unGreekModelbase, true, 6},
    {"Cyrillic", _ucCyrillicModel, _ulCyrillicModelSize, _unCyrillicModels,
     _unCyrillicModelbase, true, 6},
    {"gesture", _ucGestureModel, _ulGestureModelSize, _unGestureModels, _unGestureModelbase,
     false, 2},
};

u16 Word(const unsigned char *p) { return static_cast<u16>(p[0] | p[1] << 8); }

bool In(u16 c, u16 lo, u16 hi) { return c >= lo && c <= hi; }

// The result is false in every case, so a check can report and return in one statement. why may be
// null.
bool Fail(char *why, int size, const char *store, const char *what, int at) {
  if (why != nullptr) TLIB_snprintf(why, size, "%s model: %s (at %d)", store, what, at);
  return false;
}

}  // namespace

// A type out of range gets the alphanumeric store, so there is always an entry to refer to.
const MODELSTORE &GetModelStore(int type) {
  if (type < 0 || type > MODEL_GESTURE) type = MODEL_ALNUM;
  return kStores[type];
}

int GetCurModelInfo(int type, const RCMODE *rc, const unsigned char **model, int *offset,
                    int *count, int n) {
  (void)rc;
  // The result is 1 here too, with the outputs left as the caller set them.
  if (type < MODEL_ALNUM || type > MODEL_CYRILLIC || n < 1 || n > 6) return 1;
  // base counts 16-bit words, and the added 1 skips the count word. The first alphanumeric block
  // takes 2 + 647 * 32 = 20706 bytes, so the second has base 10353 and its records begin at byte
  // 20708.
  const MODELSTORE &s = kStores[type];
  *model = s.data;
  *offset = (s.base[n - 1] + 1) * 2;
  *count = s.counts[n - 1];
  return 1;
}

namespace {

// The Latin Extended-A letters the language tables list, as ranges.
constexpr u16 kLatinExA[][2] = {
    {0x100, 0x107}, {0x10C, 0x113}, {0x116, 0x11F}, {0x121, 0x123}, {0x12A, 0x12B},
    {0x12E, 0x131}, {0x136, 0x137}, {0x139, 0x13E}, {0x141, 0x148}, {0x150, 0x151},
    {0x154, 0x15B}, {0x15E, 0x165}, {0x16A, 0x16B}, {0x16E, 0x173}, {0x178, 0x17E},
    {0x1A0, 0x1A1}, {0x1AF, 0x1B0}};

// Fixed layout of each store: records for 1 to 6 strokes and byte size.
struct STORELAYOUT {
  u16 counts[6];
  size_t size;
};
// The gesture size, for example, is 2 + 63 * 32 + 2 = 2020: a count word, 63 records and the
// closing count word.
constexpr STORELAYOUT kLayout[] = {
    {{647, 730, 405, 199, 36, 26}, 132896},
    {{29, 854, 366, 186, 31, 0}, 113360},
    {{403, 473, 345, 275, 72, 0}, 117052},
    {{661, 587, 443, 142, 45, 3}, 122598},
    {{63, 0, 0, 0, 0, 0}, 2020},
};

// Codes above this have no place in any store.
constexpr u16 kHighestCode = 0x4FF;

}  // namespace

// The validator uses this in both directions: a record's code must be allowed, and an allowed code
// must have a record. A code added here therefore needs a model in the store as well.
bool ModelCodeAllowed(int type, u16 c) {
  switch (type) {
    case MODEL_ALNUM:
      if (In(c, '0', '9') || In(c, 'a', 'z') || (In(c, 'A', 'Z') && c != 'V')) return true;
      if ((In(c, 33, 47) || In(c, 58, 64) || In(c, 91, 96) || In(c, 123, 126)) && c != '_')
        return true;
      // Four symbol slots stand for a space; the soft hyphen, the spacing
      // accents and the ordinal indicators are not written on their own.
      if (In(c, 128, 159)) return c != 143 && c != 144 && c != 157 && c != 158;
      if (In(c, 161, 255))
        return c != 168 && c != 170 && c != 173 && c != 175 && c != 180 && c != 184 && c != 186;
      return c == 10 || c == 26;
    case MODEL_LATINEXA:
      for (const auto &r : kLatinExA)
        if (In(c, r[0], r[1])) return true;
      return false;
    case MODEL_GREEK:
      return c == 0x386 || In(c, 0x388, 0x38A) || c == 0x38C || In(c, 0x38E, 0x3A1) ||
             In(c, 0x3A3, 0x3CE);
    case MODEL_CYRILLIC:
      if (In(c, 0x401, 0x45F)) return c != 0x40D && c != 0x450 && c != 0x45D;
      for (u16 x : {0x490, 0x491, 0x492, 0x493, 0x497, 0x49A, 0x49B, 0x4A2, 0x4A3, 0x4AE, 0x4B0,
                    0x4B1, 0x4BA, 0x4BB, 0x4D8, 0x4E8})
        if (c == x) return true;
      return false;
    case MODEL_GESTURE:
      return c == 1 || In(c, 3, 15) || c == 31 || c == 32;
    default:
      return false;
  }
}

bool ValidateModelStore(const MODELSTORE &s, int type, char *why, int whySize) {
  if (type < MODEL_ALNUM || type > MODEL_GESTURE)
    return Fail(why, whySize, s.name, "no such store type", type);
  const STORELAYOUT &layout = kLayout[type];
  if (s.size != layout.size)
    return Fail(why, whySize, s.name, "byte size not that of the layout", static_cast<int>(s.size));
  for (int n = 1; n <= 6; ++n)
    if (s.counts[n - 1] != layout.counts[n - 1])
      return Fail(why, whySize, s.name, "record count not that of the layout", n);
  // One place for each code up to kHighestCode. The code check in the loop comes before the write,
  // which keeps the index in range.
  bool seen[kHighestCode + 1] = {};
  size_t at = 0;
  // Serials run on from block to block: the first two-stroke alphanumeric record has serial 647.
  u16 serial = 0;
  for (int n = 1; n <= s.blocks; ++n) {
    if (static_cast<size_t>(s.base[n - 1]) * 2 != at)
      return Fail(why, whySize, s.name, "block not where its base says", n);
    if (at + 2 > s.size) return Fail(why, whySize, s.name, "block past the end", n);
    u16 count = Word(s.data + at);
    if (count != s.counts[n - 1]) return Fail(why, whySize, s.name, "record count differs", n);
    at += 2;
    // The gesture store keeps only the count word of its last block.
    if (type == MODEL_GESTURE && n == s.blocks) {
      // Leaving the loop here keeps at just behind the count word, where the end-of-store check
      // expects it.
      if (count != 0) return Fail(why, whySize, s.name, "records after the first block", n);
      break;
    }
    size_t recSize = static_cast<size_t>(ModelRecordSize(s.wide, n));
    for (u16 r = 0; r < count; ++r) {
      if (at + recSize > s.size) return Fail(why, whySize, s.name, "record past the end", serial);
      const unsigned char *rec = s.data + at;
      if (Word(rec) != serial) return Fail(why, whySize, s.name, "serial number out of step", serial);
      u16 code = s.wide ? Word(rec + 2) : rec[2];
      if (!ModelCodeAllowed(type, code)) return Fail(why, whySize, s.name, "code outside the set", code);
      seen[code] = true;
      // The head is two bytes longer in wide stores because of the code. A stroke takes 28 bytes:
      // the length word, two bytes not checked here and twelve x, y pairs.
      const unsigned char *stroke = rec + (s.wide ? 6 : 4);
      for (int k = 0; k < n; ++k, stroke += 28) {
        if (Word(stroke) != 24) return Fail(why, whySize, s.name, "length word not 24", serial);
        for (int b = 4; b < 28; ++b)
          if (stroke[b] > 100) return Fail(why, whySize, s.name, "point outside 0..100", serial);
      }
      ++serial;
      at += recSize;
    }
  }
  if (at != s.size) return Fail(why, whySize, s.name, "bytes after the last block", static_cast<int>(at));
  // Every code of the set has a record.
  for (u16 c = 0; c <= kHighestCode; ++c)
    if (ModelCodeAllowed(type, c) && !seen[c])
      return Fail(why, whySize, s.name, "code of the set without a record", c);
  return true;
}
