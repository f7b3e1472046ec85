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

// A byte string as field lines: the label right-aligned in 40 columns,
// then up to 16 bytes as "%02x "; each further line is labelled "0".
// Masked prints "** " per byte. Nothing is printed for n 0.
void trace_byte_lines(UINT32 trace_word, const char* label, const UINT8* d, size_t n,
                      bool masked = false);

// The packet bytes a decoder walks; every read is checked against n.
struct TraceBytes {
  const UINT8* d;
  size_t n;
  bool fits(size_t pos, size_t k) const { return pos <= n && k <= n - pos; }
  // Bytes from pos to the end, at most k.
  size_t avail(size_t pos, size_t k) const { return pos >= n ? 0 : (n - pos < k ? n - pos : k); }
  unsigned u8(size_t pos) const { return d[pos]; }
  unsigned be16(size_t pos) const { return unsigned(d[pos]) << 8 | d[pos + 1]; }
  unsigned le16(size_t pos) const { return unsigned(d[pos]) | unsigned(d[pos + 1]) << 8; }
  UINT32 be32(size_t pos) const { return UINT32(be16(pos)) << 16 | be16(pos + 2); }
  UINT32 le32(size_t pos) const { return UINT32(le16(pos)) | UINT32(le16(pos + 2)) << 16; }
};
