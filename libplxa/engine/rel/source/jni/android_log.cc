#include "jni/android_log.h"

#include <cstdio>
#include <cstring>

extern "C" int __android_log_write(int prio, const char *tag, const char *text) {
  static const char kLetters[] = "??VDIWEF";
  char letter = prio >= 0 && prio < 8 ? kLetters[prio] : '?';
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  // One record is one line: a trailing line end of the text is dropped.
  size_t len = std::strlen(text);
  if (len > 0 && text[len - 1] == '\n') --len;
  int n = std::fprintf(stderr, "%c/%s: %.*s\n", letter, tag, static_cast<int>(len), text);
  return n < 0 ? -1 : n;
}
