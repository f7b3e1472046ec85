// Helpers of the decoder tests: the log lines a block of code writes,
// and packets in heap buffers of exactly their size.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/android_log.h"
#include "platform/gki/bt_types.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/trace_api.h"

namespace kvl::test {

using LogLine = kvl_test::LogLine;

// The platform's log capture, with the time stamps of decoder lines
// ("hh:mm:ss.mmm ") cut off so lines compare as text.
class LogCapture : public kvl_test::LogCapture {
 public:
  std::vector<LogLine> all() const {
    std::vector<LogLine> out = lines();
    for (LogLine& l : out)
      if (l.prio == ANDROID_LOG_INFO && l.tag.empty() && is_stamp(l.text)) l.text.erase(0, 13);
    return out;
  }
  // Texts of all lines, decoder lines without their time stamp.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const LogLine& l : all()) out.push_back(l.text);
    return out;
  }

 private:
  static bool is_stamp(const std::string& t) {
    if (t.size() < 13) return false;
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 11})
      if (t[size_t(i)] < '0' || t[size_t(i)] > '9') return false;
    return t[2] == ':' && t[5] == ':' && t[8] == '.' && t[12] == ' ';
  }
};

// A BT_HDR buffer holding exactly the packet: a read past its end is a
// heap overflow that the address sanitizer reports.
class Packet {
 public:
  explicit Packet(const std::vector<UINT8>& bytes, UINT16 event = 0)
      : size_(sizeof(BT_HDR) + bytes.size()), mem_(new UINT8[size_]) {
    BT_HDR* h = hdr();
    h->event = event;
    h->len = UINT16(bytes.size());
    h->offset = 0;
    h->layer_specific = 0;
    if (!bytes.empty()) std::memcpy(mem_.get() + sizeof(BT_HDR), bytes.data(), bytes.size());
  }
  BT_HDR* hdr() { return reinterpret_cast<BT_HDR*>(mem_.get()); }
  const UINT8* data() const { return mem_.get() + sizeof(BT_HDR); }

 private:
  size_t size_;
  std::unique_ptr<UINT8[]> mem_;
};

// "01 0c 00" style hex to bytes; anything but hex digits separates.
inline std::vector<UINT8> hex(const std::string& s) {
  std::vector<UINT8> out;
  int nib = -1;
  for (char ch : s) {
    int v = (ch >= '0' && ch <= '9')   ? ch - '0'
            : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
            : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                       : -1;
    if (v < 0) {
      nib = -1;
      continue;
    }
    if (nib < 0) {
      nib = v;
    } else {
      out.push_back(UINT8(nib * 16 + v));
      nib = -1;
    }
  }
  return out;
}

// A right-aligned field line as the decoders print it.
inline std::string field(const std::string& label, const std::string& value) {
  std::string l = label.size() < 40 ? std::string(40 - label.size(), ' ') + label : label;
  return l + " : " + value;
}
inline std::string cont(const std::string& value) { return field("", value); }

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

using Lines = std::vector<std::string>;

// The packet kinds of the HCI gates: C command, E event, A ACL, S SCO.
inline void snoop_packet(char kind, const std::vector<UINT8>& p, bool received) {
  const UINT16 n = UINT16(p.size());
  switch (kind) {
    case 'C': DispBtSnoopCmd(p.data(), n); break;
    case 'E': DispBtSnoopEvt(p.data(), n); break;
    case 'A': DispBtSnoopAclData(p.data(), n, received); break;
    default: DispBtSnoopScoData(p.data(), n, received); break;
  }
}
inline void decode_packet(char kind, const BT_HDR* h, bool received) {
  switch (kind) {
    case 'C': RPC_DispHciCmd(h); break;
    case 'E': RPC_DispHciEvt(h); break;
    case 'A': RPC_DispHciAclData(h, received); break;
    default: RPC_DispHciScoData(h, received); break;
  }
}

// The lines one packet decodes to.
inline Lines decoded_lines(char kind, const std::vector<UINT8>& bytes, UINT16 event = 0,
                           bool received = true) {
  LogCapture log;
  Packet p(bytes, event);
  decode_packet(kind, p.hdr(), received);
  return log.texts();
}
inline Lines decode_cmd(const std::vector<UINT8>& bytes, UINT16 event = 0) {
  return decoded_lines('C', bytes, event);
}
inline Lines decode_evt(const std::vector<UINT8>& bytes, UINT16 event = 0) {
  return decoded_lines('E', bytes, event);
}

// Header lines of the command and event decoders.
inline std::string cmd_header(const char* name, unsigned opcode, int len, int ctrl = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "SENT Command to HCI. Name: %s  (Hex Code: 0x%04x  Param Len: %d) Ctrl(%d)", name,
                opcode, len, ctrl);
  return buf;
}
inline std::string evt_header(const char* name, unsigned code, int len, int ctrl = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "RCVD Event from HCI. Name: %s  (Hex Code: 0x%02x  Param Len: %d) Ctrl(%d)", name,
                code, len, ctrl);
  return buf;
}

// A golden block: a packet in hex and the lines it must decode to.
struct Golden {
  const char* what;
  std::string packet;
  Lines lines;
};

// The last lines of a block, for checks of its end.
inline Lines last_lines(const Lines& lines, size_t n) {
  return n > lines.size() ? lines : Lines(lines.end() - long(n), lines.end());
}


// Decoded lines with each hex dump folded: its title as "title: T" and
// its bytes as one "hex: aa bb ..." line (the column header dropped).
inline Lines folded_texts(const LogCapture& log) {
  Lines out;
  for (const LogLine& l : log.all()) {
    if (l.prio != ANDROID_LOG_DEBUG) {
      out.push_back(l.text);
    } else if (l.text.rfind("      00 01 02", 0) == 0) {
      out.push_back("hex:");
    } else if (l.text.size() > 6 && l.text[4] == ':' && l.text[5] == ' ' && !out.empty() &&
               out.back().rfind("hex:", 0) == 0) {
      for (size_t i = 6; i + 2 <= l.text.size() && i < 6 + 48; i += 3)
        if (l.text[i] != ' ') out.back() += " " + l.text.substr(i, 2);
    } else {
      out.push_back("title: " + l.text);
    }
  }
  return out;
}


// The lines one call of a decoder writes for a packet held in an
// exact-size buffer (with the layer_specific word given); dumps folded
// as folded_texts does when asked.
template <typename Decode>
Lines lines_of_decode(const std::vector<UINT8>& bytes, Decode decode, UINT16 layer_specific = 0,
                      bool fold_dumps = false) {
  LogCapture log;
  Packet p(bytes);
  p.hdr()->layer_specific = layer_specific;
  decode(p.hdr());
  return fold_dumps ? folded_texts(log) : log.texts();
}

}  // namespace kvl::test
