/*
 * Turns text in several character sets into terminated UTF-8 for the trace, replacing what cannot
 * be decoded with U+FFFD. The input is read one code point at a time and each is handed to Out,
 * which encodes it and refuses it once the buffer is full. Decoding ends at a zero character, at
 * the end of the input or at the first refusal, and each of these paths goes through finish() to
 * terminate the output.
 */
#include "trace/trace_text.h"

namespace {

constexpr UINT32 kReplacement = 0xFFFD;

class Out {
 public:
  Out(char* out, size_t size) : out_(out), size_(size) {}
  // Appends one code point; false when it does not fit.
  bool put(UINT32 cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    char b[4];
    size_t k;
    if (cp < 0x80) {
      b[0] = char(cp);
      k = 1;
    } else if (cp < 0x800) {
      b[0] = char(0xC0 | cp >> 6);
      b[1] = char(0x80 | (cp & 0x3F));
      k = 2;
    } else if (cp < 0x10000) {
      b[0] = char(0xE0 | cp >> 12);
      b[1] = char(0x80 | ((cp >> 6) & 0x3F));
      b[2] = char(0x80 | (cp & 0x3F));
      k = 3;
    } else {
      b[0] = char(0xF0 | cp >> 18);
      b[1] = char(0x80 | ((cp >> 12) & 0x3F));
      b[2] = char(0x80 | ((cp >> 6) & 0x3F));
      b[3] = char(0x80 | (cp & 0x3F));
      k = 4;
    }
    // The extra 1 keeps a byte for the terminator, and a code point is written whole or not at
    // all: with 1 byte used of 4, a 3-byte sequence is refused.
    if (n_ + k + 1 > size_) return false;
    for (size_t i = 0; i < k; ++i) out_[n_++] = b[i];
    return true;
  }
  size_t finish() {
    // A zero-sized buffer is left untouched, as it has no room even for the terminator.
    if (size_) out_[n_ < size_ ? n_ : size_ - 1] = 0;
    return n_;
  }

 private:
  char* out_;
  size_t size_;
  size_t n_ = 0;
};

// One UTF-8 sequence at s[i] (i < n); the code point, or U+FFFD for an
// invalid, overlong or cut sequence (then only its first byte is used).
UINT32 utf8_at(const UINT8* s, size_t n, size_t& i) {
  const UINT8 c = s[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  const size_t k = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  // k counts continuation bytes, so k + 1 bytes must remain; this also keeps the loop below within
  // n.
  if (k == 0 || k >= n - i) {
    ++i;
    return kReplacement;
  }
  // Keeps the payload bits of the lead byte: E2 82 AC has k 2, giving 0x2, then 0x82, then 0x20AC.
  UINT32 cp = c & (0x3F >> k);
  for (size_t j = 1; j <= k; ++j) {
    if ((s[i + j] & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = cp << 6 | (s[i + j] & 0x3F);
  }
  // Smallest code point that needs k continuation bytes; C0 80 decodes to 0, below 0x80, and is
  // rejected as overlong.
  static const UINT32 kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[k]) {
    ++i;
    return kReplacement;
  }
  i += k + 1;
  return cp;
}

}  // namespace

size_t trace_text_utf8(const UINT8* s, size_t n, unsigned charset, char* out, size_t out_size) {
  Out o(out, out_size);
  if (!s) n = 0;
  size_t i = 0;
  if (charset == kCharsetUtf16 || charset == kCharsetUtf16Be || charset == kCharsetUtf16Le) {
    // Big-endian unless the charset or a byte order mark says otherwise; a mark is consumed only
    // for kCharsetUtf16.
    bool le = charset == kCharsetUtf16Le;
    if (charset == kCharsetUtf16 && n >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
      le = true;
      i = 2;
    } else if (charset == kCharsetUtf16 && n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
      i = 2;
    }
    auto unit = [&](size_t at) { return le ? UINT32(s[at] | s[at + 1] << 8) : UINT32(s[at] << 8 | s[at + 1]); };
    for (; i + 2 <= n; i += 2) {
      UINT32 u = unit(i);
      if (u == 0) return o.finish();
      if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= n && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step skips the low
        // surrogate.
        u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
        i += 2;
      }
      if (!o.put(u)) return o.finish();  // (a lone surrogate becomes U+FFFD there)
    }
    if (i < n) o.put(kReplacement);  // a cut last unit
    return o.finish();
  }
  if (charset == kCharsetUtf32) {
    bool le = false;
    if (n >= 4 && s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0) {
      le = true;
      i = 4;
    } else if (n >= 4 && s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF) {
      i = 4;
    }
    for (; i + 4 <= n; i += 4) {
      const UINT32 u = le ? UINT32(s[i] | s[i + 1] << 8 | s[i + 2] << 16 | UINT32(s[i + 3]) << 24)
                          : UINT32(UINT32(s[i]) << 24 | s[i + 1] << 16 | s[i + 2] << 8 | s[i + 3]);
      if (u == 0) return o.finish();
      if (!o.put(u)) return o.finish();
    }
    if (i < n) o.put(kReplacement);
    return o.finish();
  }
  const bool utf8 = charset == kCharsetUtf8;
  while (i < n && s[i]) {
    UINT32 cp = kReplacement;
    if (utf8) {
      cp = utf8_at(s, n, i);
    } else {
      if (s[i] < 0x80) cp = s[i];
      // Outside UTF-8 each byte from 0x80 up becomes one U+FFFD.
      ++i;
    }
    if (!o.put(cp)) break;
  }
  return o.finish();
}
