#include "platform/android/android_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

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

// The process id, read once; a forked child reads its own again.
std::atomic<int> g_pid{0};
int log_pid() {
  int pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = int(::getpid());
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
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

// Longest line written, its newline included; longer ones are cut and end
// in a newline all the same.
constexpr size_t kMaxLine = 1199;
// Lines that may wait are kept until this many bytes are waiting, or
// kFlushPeriod has passed.
constexpr size_t kBatchBytes = 64 * 1024;
constexpr auto kFlushPeriod = std::chrono::milliseconds(20);

// Where the lines go: standard error and the log file named by
// KVL_LOG_FILE. Every line reaches both whole and in order: under one
// mutex a line is either written at once (after the lines waiting before
// it) or appended whole to the waiting batch, which a flusher thread
// writes out every kFlushPeriod, and exit at the latest.
struct LogOutput {
  std::mutex m;
  int file_fd = -1;
  bool flusher_running = false;
  size_t used = 0;
  char batch[kBatchBytes];

  void flush_locked() {
    if (used == 0) return;
    write_all(STDERR_FILENO, batch, used);
    if (file_fd >= 0) write_all(file_fd, batch, used);
    used = 0;
  }
  void write_locked(const char* line, size_t n) {
    flush_locked();
    write_all(STDERR_FILENO, line, n);
    if (file_fd >= 0) write_all(file_fd, line, n);
  }
  void append_locked(const char* line, size_t n);
};

LogOutput& log_output();

void flush_at_exit() {
  LogOutput& out = log_output();
  std::lock_guard<std::mutex> lock(out.m);
  out.flush_locked();
}

void LogOutput::append_locked(const char* line, size_t n) {
  if (used + n > sizeof batch) flush_locked();
  std::memcpy(batch + used, line, n);
  used += n;
  if (flusher_running) return;
  flusher_running = true;
  // The flusher takes no signal: they stay with the threads that wait
  // for them. It is started with every signal blocked.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread([] {
    LogOutput& out = log_output();
    for (;;) {
      std::this_thread::sleep_for(kFlushPeriod);
      std::lock_guard<std::mutex> lock(out.m);
      if (!out.flusher_running) return;  // a forked child's copy of the flag
      out.flush_locked();
    }
  }).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Never destroyed, so that lines logged while the process exits still
// find it.
LogOutput& log_output() {
  static LogOutput* out = [] {
    auto* o = new LogOutput;
    const char* path = std::getenv("KVL_LOG_FILE");
    if (path && *path) o->file_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::atexit(flush_at_exit);
    // A child keeps no lines of its parent's (the parent writes them) and
    // starts its own flusher when it needs one.
    pthread_atfork([] { log_output().m.lock(); }, [] { log_output().m.unlock(); },
                   [] {
                     LogOutput& o = log_output();
                     o.used = 0;
                     o.flusher_running = false;
                     g_pid.store(0, std::memory_order_relaxed);
                     o.m.unlock();
                   });
    return o;
  }();
  return *out;
}

// Writes digits of v (at most 10) at p; returns the end.
char* put_uint(char* p, unsigned v) {
  char tmp[10];
  int n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = tmp[--n];
  return p;
}

char* put2(char* p, int v) {
  *p++ = char('0' + v / 10 % 10);
  *p++ = char('0' + v % 10);
  return p;
}

int emit(int prio, const char* tag, const char* text, bool may_wait) {
  if (!tag) tag = "";
  if (!text) text = "";
  if (auto s = g_sink.load()) s(prio, tag, text);

  // One logcat-style line: time, priority letter, tag, pid, message.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const struct tm& tm = kvl_log_local_time(tv.tv_sec);
  size_t len = std::strlen(text);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
  size_t tag_len = std::strlen(tag);

  char line[kMaxLine + 64];
  char* p = line;
  p = put2(p, tm.tm_mon + 1);
  *p++ = '-';
  p = put2(p, tm.tm_mday);
  *p++ = ' ';
  p = put2(p, tm.tm_hour);
  *p++ = ':';
  p = put2(p, tm.tm_min);
  *p++ = ':';
  p = put2(p, tm.tm_sec);
  *p++ = '.';
  const int ms = int(tv.tv_usec / 1000);
  *p++ = char('0' + ms / 100);
  p = put2(p, ms % 100);
  *p++ = ' ';
  *p++ = prio_letter(prio);
  *p++ = ' ';
  size_t used = size_t(p - line);
  auto add = [&](const char* s, size_t n) {
    n = std::min(n, kMaxLine - 1 - used);
    std::memcpy(line + used, s, n);
    used += n;
  };
  add(tag, tag_len);
  char num[16];
  num[0] = ' ';
  char* e = put_uint(num + 1, unsigned(log_pid()));
  *e++ = ' ';
  add(num, size_t(e - num));
  add(text, len);
  line[used++] = '\n';

  LogOutput& out = log_output();
  std::lock_guard<std::mutex> lock(out.m);
  if (may_wait)
    out.append_locked(line, used);
  else
    out.write_locked(line, used);
  return 1;
}

struct LocalTimeCache {
  time_t sec = -1;
  struct tm tm {};
};
thread_local LocalTimeCache t_local_time;

}  // namespace

const struct tm& kvl_log_local_time(time_t sec) {
  LocalTimeCache& c = t_local_time;
  if (c.sec != sec) {
    localtime_r(&sec, &c.tm);
    c.sec = sec;
  }
  return c.tm;
}

void kvl_log_set_sink(kvl_log_sink_fn sink) { g_sink.store(sink); }

int __android_log_write(int prio, const char* tag, const char* text) {
  return emit(prio, tag, text, false);
}

int kvl_log_write_batched(int prio, const char* tag, const char* text) {
  return emit(prio, tag, text, true);
}

void kvl_log_flush() {
  LogOutput& out = log_output();
  std::lock_guard<std::mutex> lock(out.m);
  out.flush_locked();
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return __android_log_write(prio, tag, buf);
}
