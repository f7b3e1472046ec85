#include "classifier/models.h"

#include <initializer_list>

#include "driver/tlibc.h"

namespace {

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

bool Fail(char *why, int size, const char *store, const char *what, int at) {
  if (why != nullptr) TLIB_snprintf(why, size, "%s model: %s (at %d)", store, what, at);
  return false;
}

}  // namespace

const MODELSTORE &GetModelStore(int type) {
  if (type < 0 || type > MODEL_GESTURE) type = MODEL_ALNUM;
  return kStores[type];
}

int GetCurModelInfo(int type, const RCMODE *rc, const unsigned char **model, int *offset,
                    int *count, int n) {
  (void)rc;
  if (type < MODEL_ALNUM || type > MODEL_CYRILLIC || n < 1 || n > 6) return 1;
  const MODELSTORE &s = kStores[type];
  *model = s.data;
  *offset = (s.base[n - 1] + 1) * 2;
  *count = s.counts[n - 1];
  return 1;
}

bool ModelCodeAllowed(int type, u16 c) {
  switch (type) {
    case MODEL_ALNUM:
      if (In(c, '0', '9') || In(c, 'a', 'z') || (In(c, 'A', 'Z') && c != 'V')) return true;
      if ((In(c, 33, 47) || In(c, 58, 64) || In(c, 91, 96) || In(c, 123, 126)) && c != '_')
        return true;
      return c == 10 || c == 26 || In(c, 128, 159) || In(c, 161, 255);
    case MODEL_LATINEXA:
      return In(c, 0x100, 0x17E) || c == 0x1A0 || c == 0x1A1 || c == 0x1AF || c == 0x1B0;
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
  size_t at = 0;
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
  return true;
}
