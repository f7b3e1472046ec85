// What every protocol decoder shares: the decoders' own enable word, the
// log lock that keeps one packet's block of lines together, the trace
// word and a fixed-size line builder.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/gki/bt_types.h"

// The decoders' enable word: 0x001 HCI commands and events, 0x004 L2CAP
// signalling, 0x008 RFCOMM, 0x010 SDP, 0x020 TCS, 0x100 A2MP.
extern UINT32 ScrProtocolTraceFlag;
#define SCR_PROTO_TRACE_HCI 0x001u

// Process-wide recursive lock held for a packet's whole block of lines.
void BTDISP_LOCK_LOG();
void BTDISP_UNLOCK_LOG();

class BtDispLogLock {
 public:
  BtDispLogLock() { BTDISP_LOCK_LOG(); }
  ~BtDispLogLock() { BTDISP_UNLOCK_LOG(); }
  BtDispLogLock(const BtDispLogLock&) = delete;
  BtDispLogLock& operator=(const BtDispLogLock&) = delete;
};

// Trace word of a decoder line: layer in bits 16-23, 2 in bits 8-15 and
// the decoder's trace type in bits 0-7.
constexpr UINT32 kvl_trace_word(UINT8 layer, UINT8 trace_type) {
  return (UINT32(layer) << 16) | 0x200u | trace_type;
}

// One log line built up in a fixed buffer, a part at a time; text that does
// not fit is cut, never overrun.
class TraceLine {
 public:
  TraceLine() { buf_[0] = 0; }
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void add_str(const char* s);
  void add_char(char c);
  // Two hex digits (lower or upper case), then a blank when asked.
  void add_hex(UINT8 b, bool blank = true, bool upper = false);
  const char* c_str() const { return buf_; }
  size_t size() const { return n_; }
  // Writes the line through ScrLog and starts an empty one.
  void emit(UINT32 trace_word);
  void clear() {
    n_ = 0;
    buf_[0] = 0;
  }

 private:
  char buf_[1024];
  size_t n_ = 0;
};
