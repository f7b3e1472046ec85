#include "platform/android/android_log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {
std::atomic<kvl_log_sink_fn> g_sink{nullptr};

char prio_letter(int prio) {
  switch (prio) {
    case ANDROID_LOG_VERBOSE: return 'V';
    case ANDROID_LOG_DEBUG: return 'D';
    case ANDROID_LOG_INFO: return 'I';
    case ANDROID_LOG_WARN: return 'W';
    case ANDROID_LOG_ERROR: return 'E';
    case ANDROID_LOG_FATAL: return 'F';
    case ANDROID_LOG_SILENT: return 'S';
    default: return '?';
  }
}

// The log file named by KVL_LOG_FILE, opened once for appending.
int log_file_fd() {
  static std::once_flag once;
  static int fd = -1;
  std::call_once(once, [] {
    const char* path = std::getenv("KVL_LOG_FILE");
    if (path && *path)
      fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  });
  return fd;
}

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= size_t(w);
  }
}
}  // namespace

void kvl_log_set_sink(kvl_log_sink_fn sink) { g_sink.store(sink); }

int __android_log_write(int prio, const char* tag, const char* text) {
  if (!tag) tag = "";
  if (!text) text = "";
  if (auto s = g_sink.load()) s(prio, tag, text);

  // One logcat-style line: time, priority letter, tag, pid, message.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localtime_r(&tv.tv_sec, &tm);
  size_t len = std::strlen(text);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
  char line[1200];
  int n = std::snprintf(line, sizeof line, "%02d-%02d %02d:%02d:%02d.%03d %c %s %d %.*s\n",
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                        int(tv.tv_usec / 1000), prio_letter(prio), tag, int(::getpid()),
                        int(len), text);
  if (n < 0) return -1;
  size_t out = size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
  if (size_t(n) >= sizeof line) line[sizeof line - 2] = '\n';
  // One write per line, so lines of different threads never mix.
  write_all(STDERR_FILENO, line, out);
  int fd = log_file_fd();
  if (fd >= 0) write_all(fd, line, out);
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
