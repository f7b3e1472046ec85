/*
 * Copies the strings in one pass, holding pos at or below len - 2 so both closing zeros fit; a
 * count below 1 still copies one.
 */
#include "jni/plxa_result.h"

void PLXAWriteResultStrings(uint16_t *out, int len, const uint16_t *result, int count) {
  int pos = 0;
  const uint16_t *s = result;
  int written = 0;
  for (;;) {
    const uint16_t *p = s;
    while (*p != 0 && pos < len - 2) out[pos++] = *p++;
    while (*p != 0) ++p;
    out[pos] = 0;
    ++written;
    const uint16_t *next = p + 1;
    if (pos == len - 2 || written >= count || pos + 1 >= len - 1 || *next == 0) break;
    ++pos;
    s = next;
  }
  out[pos + 1] = 0;
}
