/*
 * Builds decoder log lines in a bounded buffer and keeps blocks of them whole across threads. A
 * decoder takes the lock, appends parts to a line and emits it, which passes the text to ScrLog
 * and empties the buffer for reuse.
 */
#include "trace/trace_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/log/kvl_trace.h"

UINT32 ScrProtocolTraceFlag = 0x17F;

namespace {
std::recursive_mutex& log_lock() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

void BTDISP_LOCK_LOG() { log_lock().lock(); }
void BTDISP_UNLOCK_LOG() { log_lock().unlock(); }

void TraceLine::add(const char* fmt, ...) {
  if (n_ + 1 >= sizeof buf_) return;
  va_list ap;
  va_start(ap, fmt);
  int w = std::vsnprintf(buf_ + n_, sizeof buf_ - n_, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, not what it wrote, hence the cap: 10 characters added
  // at 1020 leave n_ at 1023, not 1030.
  if (w > 0) n_ = std::min(sizeof buf_ - 1, n_ + size_t(w));
}

void TraceLine::add_str(const char* s) {
  size_t len = std::strlen(s);
  size_t room = sizeof buf_ - 1 - n_;
  if (len > room) len = room;
  std::memcpy(buf_ + n_, s, len);
  n_ += len;
  buf_[n_] = 0;
}

void TraceLine::add_char(char c) {
  if (n_ + 1 >= sizeof buf_) return;
  buf_[n_++] = c;
  buf_[n_] = 0;
}

void TraceLine::add_hex(UINT8 b, bool blank, bool upper) {
  // Room for the blank and the terminator is required even when no blank is asked for.
  if (n_ + 3 >= sizeof buf_) return;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  buf_[n_++] = digits[b >> 4];
  buf_[n_++] = digits[b & 15];
  if (blank) buf_[n_++] = ' ';
  buf_[n_] = 0;
}

void TraceLine::emit(UINT32 trace_word) {
  ScrLog(trace_word, "%s", buf_);
  clear();
}

void trace_byte_lines(UINT32 trace_word, const char* label, const UINT8* d, size_t n, bool masked) {
  for (size_t i = 0; i < n; i += 16) {
    TraceLine line;
    line.add("%40s : ", i == 0 ? label : "0");
    for (size_t j = i; j < n && j < i + 16; ++j) {
      if (masked)
        line.add_str("** ");
      else
        line.add_hex(d[j]);
    }
    line.emit(trace_word);
  }
}
