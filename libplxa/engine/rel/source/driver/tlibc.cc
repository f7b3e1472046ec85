// Byte, formatting and sorting routines of the library's own run-time.
#include "driver/tlibc.h"

#include <cstdint>

// Formats text, sorts records and works on raw bytes and strings with plain loops. Formatting runs
// from TLIB_snprintf into TLIB_vsnprintf, which walks the format once, turns numbers into digits
// in a small local array and hands every piece to Out. Out decides whether a piece still fits, and
// its full flag ends the walk. The sort works in place on opaque records, known only by their size
// and the caller's compare.
void *TLIB_memset(void *buffer, int value, size_t n) {
  unsigned char *p = static_cast<unsigned char *>(buffer);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(value);
  return buffer;
}

void *TLIB_memcpy(void *dst, const void *src, size_t n) {
  unsigned char *d = static_cast<unsigned char *>(dst);
  const unsigned char *s = static_cast<const unsigned char *>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return dst;
}

int TLIB_strlen(const char *text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

int TLIB_wcslen(const u16 *codes) {
  if (codes == nullptr) return 0;
  int n = 0;
  while (codes[n] != 0) ++n;
  return n;
}

namespace {

// Output under construction: pieces go in whole or end the output.
struct Out {
  char *buffer;
  int size;
  int used;
  bool full;

  // The + 1 keeps room for the terminator: with size 8 and 5 used, 2 more characters fit and 3 do
  // not. Once full is set, shorter pieces are dropped too, so the output has no gap.
  void Piece(const char *text, int len) {
    if (full) return;
    if (used + len + 1 > size) {
      full = true;
      return;
    }
    for (int i = 0; i < len; ++i) buffer[used + i] = text[i];
    used += len;
  }
};

// Signed decimal, leading "-" for negative values.
int FormatDecimal(char *digits, int value) {
  char tmp[16];
  int n = 0;
  // Widened so that negating the lowest int, -2147483648, does not overflow.
  long long v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int len = 0;
  if (negative) digits[len++] = '-';
  while (n > 0) digits[len++] = tmp[--n];
  return len;
}

// Hexadecimal digits from the lowest until the value shifted with its
// sign is 0 or -1: negative values lose their leading f digits.
int FormatHexSigned(char *digits, int value, bool upper) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[16];
  int n = 0;
  int32_t v = value;
  // Runs at least once, so 0 gives one digit. 0xfffff123 yields 3, 2, 1 and then reaches -1,
  // giving "123".
  do {
    tmp[n++] = set[v & 0xf];
    v >>= 4;  // arithmetic shift keeps the sign
  } while (v != 0 && v != -1);
  int len = 0;
  while (n > 0) digits[len++] = tmp[--n];
  return len;
}

int FormatAddress(char *digits, uintptr_t value) {
  char tmp[2 * sizeof(uintptr_t)];
  int n = 0;
  do {
    tmp[n++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  int len = 0;
  digits[len++] = '0';
  digits[len++] = 'x';
  while (n > 0) digits[len++] = tmp[--n];
  return len;
}

}  // namespace

int TLIB_vsnprintf(char *buffer, int size, const char *format, va_list args) {
  if (buffer == nullptr || format == nullptr || size <= 0) return 0;
  Out out{buffer, size, 0, false};
  const char *p = format;
  while (*p != '\0' && !out.full) {
    if (*p != '%') {
      const char *run = p;
      while (*p != '\0' && *p != '%') ++p;
      out.Piece(run, static_cast<int>(p - run));
      continue;
    }
    // start stays on the '%', so an unknown conversion is copied with its digits: "%5c" comes out
    // unchanged, and "%ld" as "%l" followed by a literal d.
    const char *start = p++;
    while ((*p >= '0' && *p <= '9') || *p == ' ') ++p;
    char digits[2 + 2 * sizeof(uintptr_t) + 2];
    switch (*p) {
      case 'd':
      case 'i':
        out.Piece(digits, FormatDecimal(digits, va_arg(args, int)));
        break;
      case 'x':
      case 'X':
        out.Piece(digits,
                  FormatHexSigned(digits, static_cast<int>(va_arg(args, unsigned)),
                                  *p == 'X'));
        break;
      case 's': {
        const char *s = va_arg(args, const char *);
        if (s == nullptr) s = "(null)";
        out.Piece(s, TLIB_strlen(s));
        break;
      }
      case 'p':
        out.Piece(digits, FormatAddress(digits, reinterpret_cast<uintptr_t>(
                                                    va_arg(args, void *))));
        break;
      case '\0':
        // A lone '%' at the end is copied as it stands.
        out.Piece(start, static_cast<int>(p - start));
        // Bypasses the ++p below, which would step past the terminator.
        continue;
      default:
        // Other conversions are copied as they stand, taking no argument.
        out.Piece(start, static_cast<int>(p - start) + 1);
        break;
    }
    ++p;
  }
  // Piece has left room for this byte. With nothing written the buffer stays untouched, so callers
  // must see a result above 0 before reading it.
  if (out.used > 0) buffer[out.used] = '\0';
  return out.used;
}

int TLIB_snprintf(char *buffer, int size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = TLIB_vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

namespace {

void SwapRecords(unsigned char *a, unsigned char *b, int size) {
  if (a == b) return;
  for (int i = 0; i < size; ++i) {
    unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace

// Quicksort that recurses into the records below the pivot and loops over the rest. Records equal
// to the pivot go to its right, and equal records may change their order. 3 1 4 1 5 takes 4 as
// pivot and becomes 1 1 3 4 5 with low = 3; the loop then ends on the single 5.
void TLIB_qsort(void *base, int n, int size,
                int (*compare)(const void *, const void *)) {
  if (base == nullptr || compare == nullptr || size <= 0) return;
  unsigned char *first = static_cast<unsigned char *>(base);
  while (n > 1) {
    // The middle record goes to the front as pivot.
    SwapRecords(first, first + static_cast<size_t>((n - 1) / 2) * size, size);
    int low = 0;  // records below the pivot, after it
    for (int i = 1; i < n; ++i) {
      unsigned char *rec = first + static_cast<size_t>(i) * size;
      // Swaps in this loop touch index 1 and up, so the pivot stays at first.
      if (compare(rec, first) < 0) {
        ++low;
        SwapRecords(first + static_cast<size_t>(low) * size, rec, size);
      }
    }
    SwapRecords(first, first + static_cast<size_t>(low) * size, size);
    TLIB_qsort(first, low, size, compare);
    first += static_cast<size_t>(low + 1) * size;
    n -= low + 1;
  }
}

int TLIB_strncmp(const char *a, const char *b, int n) {
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  int i = 0;
  for (;;) {
    int diff = x[i] - y[i];
    if (diff != 0 || i + 1 >= n) return diff;
    ++i;
  }
}

// Bytes compare as unsigned, so 0x80 and above sort after ASCII. Testing only x[i] for 0 is
// enough: if b ends first, the bytes differ there.
int TLIB_strcmp(const char *a, const char *b) {
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  int i = 0;
  while (x[i] != 0 && x[i] == y[i]) ++i;
  return x[i] - y[i];
}
