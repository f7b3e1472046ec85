#include "platform/android/android_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<kvl_log_sink_fn> g_sink{nullptr};
}

void kvl_log_set_sink(kvl_log_sink_fn sink) { g_sink.store(sink); }

int __android_log_write(int prio, const char* tag, const char* text) {
  if (!tag) tag = "";
  if (!text) text = "";
  if (auto s = g_sink.load()) s(prio, tag, text);
  std::fprintf(stderr, "%d %s: %s\n", prio, tag, text);
  return 1;
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return __android_log_write(prio, tag, buf);
}
