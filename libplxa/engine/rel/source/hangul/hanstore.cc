// Consistency of a jamo model store: header offsets and byte counts,
// record and point limits, serial numbers, codes, and each record's class
// recomputed from its own points.
#include <cstdio>

#include "hangul/hancode.h"
#include "hangul/hanrec.h"

namespace {

bool ValidVowelField(int v) { return v >= 2 && v <= 28 && v != 8 && v != 9 && v != 16 && v != 17 && v != 24 && v != 25; }

}  // namespace

int HAN_ValidateStore(const JAMOSTORE *st, char *why, int whyLen) {
  auto fail = [&](const char *fmt, int a, int b) {
    if (why != nullptr && whyLen > 0) std::snprintf(why, static_cast<size_t>(whyLen), fmt, a, b);
    return 0;
  };
  if (st == nullptr || st->header == nullptr || st->models == nullptr) return fail("no store%d%d", 0, 0);
  u32 offset = 0;
  int serial = 0;
  for (int c = 0; c < HAN_CLASSES; ++c) {
    const CLASSHEADER &h = st->header[c];
    if (h.offset != offset) return fail("class %d starts at %d, not after the class before", c, static_cast<int>(h.offset));
    if (h.count < 0 || (h.count == 0) != (h.bytes == 0)) return fail("class %d: count and byte count disagree (%d)", c, h.count);
    if (offset + h.bytes > st->size) return fail("class %d runs past the store (%d bytes)", c, h.bytes);
    int strokes = c < 384 ? c / 48 + 1 : (c - 381) / 3;
    int vowelType = c < 384 ? -1 : (c - 381) % 3;
    const unsigned char *m = st->models + offset;
    u32 used = 0;
    for (int r = 0; r < h.count; ++r) {
      if (used + 8 > h.bytes) return fail("class %d: record %d runs past the class", c, r);
      const unsigned char *p = m + used;
      int len = p[0];
      if (len > 64 || used + static_cast<u32>(len) > h.bytes) return fail("class %d: record %d has length %d", c, len);
      u16 info = static_cast<u16>(p[1] | p[2] << 8), code = static_cast<u16>(p[3] | p[4] << 8);
      int ser = p[5] | p[6] << 8;
      if (ser != serial) return fail("class %d: serial %d out of order", c, ser);
      ++serial;
      if (info & ~0x7003u) return fail("class %d: model info 0x%x", c, info);
      const unsigned char *b = p + 7;
      if (b[0] != 0) return fail("class %d: record %d does not start at point 0", c, r);
      for (int k = 1; k <= strokes; ++k)
        if (b[k] <= b[k - 1]) return fail("class %d: record %d has an empty stroke", c, r);
      int pts = b[strokes];
      if (pts > 25) return fail("class %d: %d points", c, pts);
      if (len != 8 + strokes + 2 * pts) return fail("class %d: record %d length disagrees with its points", c, r);
      int l = code >> 10 & 31, v = code >> 5 & 31, t = code & 31;
      if (code & 0x8000) return fail("class %d: code 0x%x has bit 15", c, code);
      if (vowelType < 0) {
        if (l < 1 || l > 30 || v != 0 || t != 0) return fail("class %d: code 0x%x is not a consonant", c, code);
        unsigned char xy[50];
        for (int i = 0; i < 2 * pts; ++i) xy[i] = b[strokes + 1 + i];
        int again = CLAS_ClassOfPoints(KIND_INITIAL, strokes, xy, pts);
        if (again != c) return fail("record in class %d classes as %d from its points", c, again);
      } else {
        if (l != 0 || t != 0 || !ValidVowelField(v)) return fail("class %d: code 0x%x is not a vowel", c, code);
        if (CLAS_GetJungsungType(code) != vowelType) return fail("class %d: vowel 0x%x of another type", c, code);
      }
      used += static_cast<u32>(len);
    }
    if (used != h.bytes) return fail("class %d: %d bytes of records, header says otherwise", c, static_cast<int>(used));
    offset += h.bytes;
  }
  if (offset != st->size) return fail("the classes hold %d of %d bytes", static_cast<int>(offset), static_cast<int>(st->size));
  return 1;
}
