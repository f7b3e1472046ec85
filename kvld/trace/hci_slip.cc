// Raw transport frames and Three-wire UART (SLIP) packets. Their trace
// gates are empty, so nothing reaches these decoders in the running
// daemon; they are offered as operations. Neither dump shows a key, PIN,
// passkey or OOB value: those bytes are printed as zeros.
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "platform/log/kvl_trace.h"
#include "trace/hci_printers.h"
#include "trace/hci_secrets.h"
#include "trace/trace_api.h"

namespace {

const char* const slip_str_packet_type[16] = {
    "Acknowledgement", "HCI Command", "HCI ACL Data", "HCI Synchronous Data",
    "HCI Event",       "Reserve",     "Reserve",      "Reserve",
    "Reserve",         "Reserve",     "Reserve",      "Reserve",
    "Reserve",         "Reserve",     "Reserve",      "Link Control"};

constexpr UINT8 kSlipEnd = 0xC0;
constexpr UINT8 kSlipEsc = 0xDB;
constexpr size_t kSlipHeader = 4;
constexpr unsigned kLinkControl = 15;

UINT32 tw() { return hci_trace_word(); }

// The payload as unescaped (`got` of `len` bytes; `failed` when a bad
// escape or a delimiter stopped it), 16 bytes a line; false when it ended
// early or failed (*bad set then).
bool dump_slip_data(const UINT8* row_bytes, size_t got, bool failed, size_t len, bool* bad) {
  ScrLog(tw(), "%s:", "  Payload   ");
  for (size_t off = 0; off < len; off += 16) {
    size_t want = std::min<size_t>(16, len - off);
    size_t have = got > off ? std::min(want, got - off) : 0;
    if (failed && have < want) {
      *bad = true;
      return false;
    }
    const UINT8* row = row_bytes + off;
    TraceLine hex, chars;
    for (size_t i = 0; i < 16; ++i) {
      if (i < have) {
        hex.add_hex(row[i]);
        chars.add_char((row[i] >= 0x20 && row[i] <= 0x7E) ? char(row[i]) : '.');
      } else {
        hex.add_str("   ");
      }
    }
    ScrLog(tw(), "   %04x : %s : %s", unsigned(off), hex.c_str(), chars.c_str());
    if (have < want) {
      ScrLog(tw(), "Payload is shorter than payload length");
      return false;
    }
  }
  return true;
}

// The H4 type of a Three-wire packet type whose payload is an HCI command
// or event (the packets that can carry keys), else 0.
UINT8 h4_of(unsigned slip_type) {
  if (slip_type == 1) return HCI_H4_CMD;
  if (slip_type == 4) return HCI_H4_EVT;
  return 0;
}

// The frame as its failure dump shows it: the raw bytes of every secret
// byte of a command or event payload are zeros (an escaped byte's two).
std::vector<UINT8> masked_slip_frame(const UINT8* data, size_t length, BOOLEAN flow) {
  std::vector<UINT8> out(data, data + length);
  std::vector<UINT8> plain;
  std::vector<std::pair<size_t, size_t>> raw;  // where each plain byte sits in the frame
  size_t i = (length && data[0] == kSlipEnd) ? 1 : 0;
  while (i < length) {
    const UINT8* src = data + i;
    size_t rem = length - i, count = 0;
    UINT8 b = 0;
    if (decode_slip_bytes(src, rem, &b, count, 1, flow) || count == 0) break;
    size_t used = (length - i) - rem;
    plain.push_back(b);
    raw.emplace_back(i, used);
    i += used;
  }
  if (plain.size() <= kSlipHeader) return out;
  UINT8 h4 = h4_of(plain[1] & 0x0F);
  size_t payload_len = size_t(plain[1] >> 4) | (size_t(plain[2]) << 4);
  size_t n = std::min(payload_len, plain.size() - kSlipHeader);
  if (!h4 || n == 0) return out;
  std::vector<UINT8> zeroed(plain.begin() + kSlipHeader, plain.begin() + kSlipHeader + n);
  if (!kvl_hci_zero_secrets(h4, zeroed.data(), n)) return out;
  for (size_t k = 0; k < n; ++k)
    if (zeroed[k] != plain[kSlipHeader + k])
      std::fill_n(out.begin() + raw[kSlipHeader + k].first, raw[kSlipHeader + k].second, 0);
  return out;
}

const char* link_message(unsigned code) {
  switch (code) {
    case 0x017E: return "SYNC";
    case 0x027D: return "SYNC RESPONSE";
    case 0x03FC: return "CONFIG";
    case 0x047B: return "CONFIG RESPONSE";
    case 0x05FA: return "WAKEUP";
    case 0x06F9: return "WOKEN";
    case 0x0778: return "SLEEP";
    default: return "UNKNOWN";
  }
}

// Decodes the unescaped frame; false on an unescaping failure.
bool slip_fields(const UINT8* src, size_t remaining, size_t frame_len, BOOLEAN flow) {
  UINT8 h[kSlipHeader];
  size_t got = 0;
  if (decode_slip_bytes(src, remaining, h, got, kSlipHeader, flow)) return false;
  if (got < kSlipHeader) {
    ScrLog(tw(), "SLIP packet(%d bytes) is too short for header(4 bytes)", int(frame_len));
    return true;
  }
  unsigned type = h[1] & 0x0F;
  unsigned len = unsigned(h[1] >> 4) | (unsigned(h[2]) << 4);
  bool integrity = (h[0] >> 6) & 1;
  ScrLog(tw(), "  Seq Number: %d", h[0] & 7);
  ScrLog(tw(), "  Ack Number: %d", (h[0] >> 3) & 7);
  ScrLog(tw(), "  Integrity : %d", int(integrity));
  ScrLog(tw(), "  Reliable  : %d", h[0] >> 7);
  ScrLog(tw(), "  PacketType: %d(%s)", int(type), slip_str_packet_type[type]);
  ScrLog(tw(), "  PayloadLen: %d(0x%03X)", int(len), len);
  ScrLog(tw(), "  Hdr Chksum: 0x%02X", h[3]);

  if (type == kLinkControl && len >= 2) {
    UINT8 msg[3];
    got = 0;
    size_t want = len >= 3 ? 3 : 2;
    if (decode_slip_bytes(src, remaining, msg, got, want, flow)) return false;
    if (got < 2) {
      ScrLog(tw(), "Payload is shorter than payload length");
      return true;
    }
    unsigned code = unsigned(msg[0] << 8) | msg[1];
    ScrLog(tw(), "  Payload   : 0x%04X(%s)", code, link_message(code));
    if (got == 3 && (code == 0x03FC || code == 0x047B)) {
      ScrLog(tw(), "  Extra byte:");
      ScrLog(tw(), "            : Window Size  : %d", msg[2] & 7);
      ScrLog(tw(), "            : OOF Flow Ctrl: %d", (msg[2] >> 3) & 1);
      ScrLog(tw(), "            : Integrity    : %d", (msg[2] >> 4) & 1);
      ScrLog(tw(), "            : Version      : %d", msg[2] >> 5);
    }
  } else if (len > 0) {
    // Unescaped whole first, so that the keys of a command or event are
    // zeroed before any of it is printed.
    std::array<UINT8, 4096> payload;
    size_t n = 0;
    bool failed = decode_slip_bytes(src, remaining, payload.data(), n, len, flow) != 0;
    if (UINT8 h4 = h4_of(type)) kvl_hci_zero_secrets(h4, payload.data(), n);
    bool bad = false;
    if (!dump_slip_data(payload.data(), n, failed, len, &bad)) return !bad;
  }
  if (integrity) {
    UINT8 crc[2];
    got = 0;
    if (decode_slip_bytes(src, remaining, crc, got, 2, flow)) return false;
    if (got < 2)
      ScrLog(tw(), "SLIP packet(%d bytes) is too short for data integrity(2 bytes)",
             int(frame_len));
    else
      ScrLog(tw(), "  Data CRC  : 0x%04X", unsigned(crc[0] << 8) | crc[1]);
  }
  return true;
}

}  // namespace

int decode_slip_bytes(const UINT8*& src, size_t& remaining, UINT8* dst, size_t& count,
                      size_t wanted, BOOLEAN flow_control) {
  while (count < wanted && remaining > 0) {
    UINT8 b = *src++;
    --remaining;
    if (b == kSlipEnd) return 1;
    if (flow_control && (b == 0x11 || b == 0x13)) return 1;
    if (b == kSlipEsc) {
      if (remaining == 0) return 1;
      UINT8 e = *src++;
      --remaining;
      if (e == 0xDC)
        b = 0xC0;
      else if (e == 0xDD)
        b = 0xDB;
      else if (flow_control && e == 0xDE)
        b = 0x11;
      else if (flow_control && e == 0xDF)
        b = 0x13;
      else
        return 1;
    }
    dst[count++] = b;
  }
  return 0;
}

void RPC_DispRawFrame(const UINT8* data, UINT16 length, BOOLEAN received) {
  if (!(ScrProtocolTraceFlag & SCR_PROTO_TRACE_HCI)) return;
  BtDispLogLock lock;
  hci_trace_type = received ? HCI_TRACE_ACL_RCVD : HCI_TRACE_ACL_SENT;
  ScrLog(tw(), "--");
  ScrLog(tw(), "%s", received ? "RCVD Data" : "SENT Data");
  if ((ScrProtocolTraceFlag & 0x002) && data && length) {
    // A frame starts with its H4 packet type; the keys of a command or
    // event are dumped as zeros, the caller's frame stays as it is.
    std::vector<UINT8> shown(data, data + length);
    if (length > 1) kvl_hci_zero_secrets(shown[0], shown.data() + 1, length - 1u);
    scru_dump_hex(shown.data(), "Data", length);
  }
  ScrLog(tw(), "--");
}

void RPC_DispSlipPacket(const UINT8* data, UINT16 length, BOOLEAN received,
                        BOOLEAN flow_control) {
  if (!(ScrProtocolTraceFlag & SCR_PROTO_TRACE_HCI)) return;
  BtDispLogLock lock;
  hci_trace_type = received ? HCI_TRACE_ACL_RCVD : HCI_TRACE_ACL_SENT;
  ScrLog(tw(), "--");
  ScrLog(tw(), "%s", received ? "RCVD SLIP" : "SENT SLIP");
  const UINT8* src = data;
  size_t remaining = data ? length : 0;
  if (remaining && src[0] == kSlipEnd) {
    ++src;
    --remaining;
  }
  if (remaining && src[remaining - 1] == kSlipEnd) --remaining;
  if (remaining == 0 || !slip_fields(src, remaining, length, flow_control)) {
    ScrLog(tw(), "SLIP packet decode fail (length=%d)", int(length));
    if (data) scru_dump_hex(masked_slip_frame(data, length, flow_control).data(), "Raw SLIP Packet", length);
  }
  ScrLog(tw(), "--");
}
