#include "platform/log/kvl_trace.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/android/android_log.h"

UINT8 qse_target_mode = 1;
UINT32 qse_proto_trace_mask = 0;

namespace {
int priority_for(UINT32 mask) {
  switch (mask & 0xFF) {
    case 0: return ANDROID_LOG_ERROR;
    case 1: return ANDROID_LOG_WARN;
    case 2:
    case 3: return ANDROID_LOG_INFO;
    case 4: return ANDROID_LOG_DEBUG;
    default: return ANDROID_LOG_ERROR;
  }
}
}  // namespace

void LogMsg(UINT32 trace_set_mask, const char* fmt_str, ...) {
  char buf[1012];
  va_list ap;
  va_start(ap, fmt_str);
  std::vsnprintf(buf, sizeof buf, fmt_str, ap);
  va_end(ap);
  __android_log_write(priority_for(trace_set_mask), "", buf);
}

void ScrLog(UINT32, const char* fmt_str, ...) {
  char line[1024];
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localtime_r(&tv.tv_sec, &tm);
  int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d ", tm.tm_hour,
                        tm.tm_min, tm.tm_sec, int(tv.tv_usec / 1000));
  char msg[1012];
  va_list ap;
  va_start(ap, fmt_str);
  std::vsnprintf(msg, sizeof msg, fmt_str, ap);
  va_end(ap);
  std::snprintf(line + n, sizeof line - size_t(n), "%s", msg);
  __android_log_write(ANDROID_LOG_INFO, "", line);
}

const UINT8* scru_dump_hex(const UINT8* p, const char* p_title, int len) {
  if (p_title && *p_title) __android_log_write(ANDROID_LOG_DEBUG, "", p_title);
  if (len < 1) return p;
  char line[128];
  int n = std::snprintf(line, sizeof line, "      ");
  for (int i = 0; i < 16; ++i) n += std::snprintf(line + n, sizeof line - size_t(n), "%02x ", i);
  __android_log_write(ANDROID_LOG_DEBUG, "", line);
  for (int off = 0; off < len; off += 16) {
    n = std::snprintf(line, sizeof line, "%04x: ", off);
    for (int i = 0; i < 16; ++i) {
      if (off + i < len)
        n += std::snprintf(line + n, sizeof line - size_t(n), "%02x ", p[off + i]);
      else
        n += std::snprintf(line + n, sizeof line - size_t(n), "   ");
    }
    for (int i = 0; i < 16 && off + i < len; ++i) {
      UINT8 c = p[off + i];
      line[n++] = (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
    }
    line[n] = 0;
    __android_log_write(ANDROID_LOG_DEBUG, "", line);
  }
  return p;
}
