/*
 * Picks the recognition engine type from the attribute modes, rotates points by quarter turns in
 * integer arithmetic, and supplies small string helpers. The tokenizer keeps its place in one
 * file-wide pointer, so only one text can be split at a time.
 */
#include "wrapper/extramodule.h"

#include "driver/tlibc.h"

int GetEngineType(const int *ptype, const PLXAMODE *modes, int n) {
  if (n <= 0 || ptype == nullptr || modes == nullptr) return PLXA_ENGINE_VELKA;
  if (*ptype != 1) return PLXA_ENGINE_VELKA;
  for (int i = 0; i < n; ++i) {
    if (modes[i].type & 0x80) return PLXA_ENGINE_OTHER;
  }
  return PLXA_ENGINE_VELKA;
}

// The point is turned about the origin first and shifted after. With q = 1, b = 100 and point (10,
// 20), the turn gives (-20, 10) and the shift (80, 10). Any other q returns 0 and leaves the point
// as it was.
int RotatePoint(int q, int a, int b, short *x, short *y) {
  static const int kCos[4] = {1, 0, -1, 0};
  static const int kSin[4] = {0, 1, 0, -1};
  if (q < 1 || q > 3 || x == nullptr || y == nullptr) return 0;
  int ox = *x, oy = *y;
  int nx = kCos[q] * ox - kSin[q] * oy;
  int ny = kSin[q] * ox + kCos[q] * oy;
  if (q == 1) nx += b;
  if (q == 2) {
    nx += a;
    ny += b;
  }
  if (q == 3) ny += a;
  *x = static_cast<short>(nx);
  *y = static_cast<short>(ny);
  return 1;
}

char *TLIB_strcat(char *dst, const char *src) {
  if (dst == nullptr || src == nullptr || dst[0] == '\0') return dst;
  char *p = dst + TLIB_strlen(dst);
  while (*src != '\0') *p++ = *src++;
  return dst;
}

char *TLIB_strcpy(char *dst, const char *src) {
  if (dst == nullptr || src == nullptr || dst[0] == '\0' || src[0] == '\0') return dst;
  char *p = dst;
  while (*src != '\0') *p++ = *src++;
  return dst;
}

namespace {
char *g_strtokNext = nullptr;

bool IsDelimiter(char c, const char *delimiters) {
  for (const char *d = delimiters; *d != '\0'; ++d) {
    if (*d == c) return true;
  }
  return false;
}
}  // namespace

// Cuts text in place; pass null to go on with the same text. Splitting "a,b,," at "," yields "a",
// "b", then an empty string, then null.
char *TLIB_strtok(char *text, const char *delimiters) {
  if (text != nullptr) g_strtokNext = text;
  if (g_strtokNext == nullptr || delimiters == nullptr) return nullptr;
  char *p = g_strtokNext;
  if (*p == '\0') {
    g_strtokNext = nullptr;
    return nullptr;
  }
  while (*p != '\0' && IsDelimiter(*p, delimiters)) ++p;
  if (*p == '\0') {
    // Only delimiters were left: the empty string at the end.
    g_strtokNext = nullptr;
    return p;
  }
  char *token = p;
  while (*p != '\0' && !IsDelimiter(*p, delimiters)) ++p;
  if (*p != '\0') {
    *p = '\0';
    g_strtokNext = p + 1;
  } else {
    g_strtokNext = p;
  }
  return token;
}
