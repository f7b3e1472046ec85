// A2MP decoder: the AMP manager's signalling frames, a header line with
// the peer's address, a line per field, the length check and a closing
// line. Fields are printed as far as their layout goes and the buffer
// holds; a field the buffer cuts ends the frame with an error line.
#include <cstdio>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"

namespace {

constexpr UINT8 kAmpTraceLayer = 0x23;
constexpr UINT32 kTraceAmp = 0x100;
// Holds 6 for a received frame and 5 for a sent one. RPC_DispAMPFrame writes it before decode
// runs, and tw() reads it for each line, so setting it later would print lines under the previous
// frame's direction.
UINT8 amp_trace_type = 5;

UINT32 tw() { return kvl_trace_word(kAmpTraceLayer, amp_trace_type); }

// The index is the command code; decode tests code < 14 before it reads the table, so that bound
// and the array size must change together.
const char* const amp_cmd_name[14] = {"????",
                                      "AMP Command Reject",
                                      "AMP Discover request",
                                      "AMP Discover response",
                                      "AMP Change notify",
                                      "AMP Change response",
                                      "AMP Get Info request",
                                      "AMP Get Info response",
                                      "AMP Get AMP Assoc request",
                                      "AMP Get AMP Assoc response",
                                      "AMP Create Physical Link request",
                                      "AMP Create Physical Link response",
                                      "AMP Disconnect Physical Link request",
                                      "AMP Disconnect Physical Link response"};

const char* amp_controller_type(unsigned t) {
  switch (t) {
    case 0: return "BR/EDR";
    case 1: return "802.11";
    case 2: return "ECMA-368";
    case 255: return "fake AMP PAL";
    default: return "????";
  }
}

const char* const kInfoStatus[2] = {"Success", "Invalid Controller ID"};
const char* const kCreateStatus[7] = {"Success",          "Invalid Controller ID",
                                      "Can't Start Link Creation", "Create Collision",
                                      "Create Cancelled", "Link Already Exists",
                                      "Security Violation"};
const char* const kDiscStatus[3] = {"Success", "Invalid Controller ID", "Create not in progress"};

template <size_t N>
const char* status_name(const char* const (&names)[N], unsigned s) {
  return s < N ? names[s] : "????";
}

// The frame's fields; pos is an offset from the start of the command.
struct Frame {
  TraceBytes b;
  size_t pos = 4;
  bool cut = false;

  bool need(size_t k) {
    // Once a field has been cut, later calls fail without logging, so the fields decode still asks
    // for print nothing and the frame gets one error line for the cut.
    if (cut) return false;
    if (b.fits(pos, k)) return true;
    ScrLog(tw(), "ERROR - command runs past the end of the packet");
    cut = true;
    return false;
  }
  void num(const char* label, size_t width) {
    if (!need(width)) return;
    // A width other than 1 or 2 is read as 4 bytes. Values are little-endian: 9e 02 gives 0x029e,
    // printed as 670.
    UINT32 v = width == 1 ? b.u8(pos) : width == 2 ? b.le16(pos) : b.le32(pos);
    ScrLog(tw(), "%40s : %u", label, unsigned(v));
    pos += width;
  }
  template <size_t N>
  void status(const char* const (&names)[N]) {
    if (!need(1)) return;
    ScrLog(tw(), "%40s : %s (%d)", "Status", status_name(names, b.u8(pos)), int(b.u8(pos)));
    pos += 1;
  }
  // AMPDispArray1: count bytes, 16 a line.
  void array(const char* label, int count) {
    // Callers pass len - 2, which is negative for a stated length of 0 or 1; the test keeps that
    // from becoming a huge size_t.
    if (count <= 0 || cut) return;
    const size_t shown = b.avail(pos, size_t(count));
    trace_byte_lines(tw(), label, b.d + pos, shown);
    if (shown < size_t(count)) {
      pos += shown;
      // Called for its effect: pos now stands at the buffer's end, so this logs the error and sets
      // cut. In a Get AMP Assoc response with a stated length of 40 and one assoc byte held, count
      // is 38, shown is 1 and the error follows that byte.
      need(1);
      return;
    }
    pos += size_t(count);
  }
  // AMPDispControllerList: length / 3 entries of id, type and status.
  void controllers(int length) {
    if (length < 3) return;
    // The division drops a partial entry: a change notify of length 4 prints one controller and
    // leaves pos at 7, and the length check in decode then finds 7 against 8.
    for (int i = 0; i < length / 3; ++i) {
      if (!need(3)) return;
      char label[24];
      std::snprintf(label, sizeof label, "Controller %d", i);
      unsigned type = b.u8(pos + 1);
      ScrLog(tw(), "%40s : ID:%d Type:%s (%d) Status:%d", label, int(b.u8(pos)),
             amp_controller_type(type), int(type), int(b.u8(pos + 2)));
      pos += 3;
    }
  }
};

void decode(const UINT8* d, size_t n, bool received, const UINT8* bda) {
  const char* dir = received ? "AMP RECV" : "AMP SENT";
  if (n < 4) {
    ScrLog(tw(), "%s    - frame of %d bytes is shorter than its header", dir, int(n));
    ScrLog(tw(), "--");
    return;
  }
  Frame f{{d, n}};
  const unsigned code = d[0], id = d[1];
  const int len = int(d[2] | d[3] << 8);
  static const UINT8 kNoAddress[6] = {};
  if (!bda) bda = kNoAddress;
  ScrLog(tw(), "%s    - %30s ID:%d len:%d %s BDA %02x-%02x-%02x-%02x-%02x-%02x", dir,
         code < 14 ? amp_cmd_name[code] : "????", int(id), len, received ? "from" : "to", bda[0],
         bda[1], bda[2], bda[3], bda[4], bda[5]);
  switch (code) {
    case 1:
      // Not read through num, because the label and the format depend on the value; pos is still 4
      // here.
      if (f.need(2)) {
        unsigned reason = f.b.le16(4);
        if (reason == 0)
          ScrLog(tw(), "%40s : %s (0x%04x)", "Reason", "Command Not Recognized", reason);
        else
          ScrLog(tw(), "%40s : ?? Unknown ?? (%02x)", "reason", reason);
        f.pos += 2;
      }
      if (len >= 3) f.array("Reason Data", len - 2);
      break;
    case 2:
    case 3:
      // These two fields are read whatever the stated length is. A stated 2 with four bytes held
      // prints both, ends at pos 8 and fails the check against 6.
      f.num("MTU/MPS", 2);
      f.num("Extended features mask", 2);
      if (code == 3 && len >= 4) f.controllers(len - 4);
      break;
    case 4: f.controllers(len); break;
    case 5: break;
    case 6:
    case 8: f.num("Controller ID", 1); break;
    case 7:
      f.num("Controller ID", 1);
      f.status(kInfoStatus);
      f.num("Total Bandwidth", 4);
      f.num("Max Guaranteed Bandwidth", 4);
      f.num("Min Latency", 4);
      if (f.need(2)) {
        ScrLog(tw(), "%40s : 0x%04x", "PAL Capabilities", f.b.le16(f.pos));
        f.pos += 2;
      }
      f.num("AMP Assoc Size", 2);
      break;
    case 9:
      f.num("Controller ID", 1);
      f.status(kInfoStatus);
      f.array("AMP ASSOC", len - 2);
      break;
    case 10:
      f.num("Local Controller ID", 1);
      f.num("Remote Controller ID", 1);
      f.array("AMP ASSOC", len - 2);
      break;
    case 11:
      f.num("Local Controller ID", 1);
      f.num("Remote Controller ID", 1);
      f.status(kCreateStatus);
      break;
    case 12:
      f.num("Local Controller ID", 1);
      f.num("Remote Controller ID", 1);
      break;
    case 13:
      f.num("Local Controller ID", 1);
      f.num("Remote Controller ID", 1);
      f.status(kDiscStatus);
      break;
    default:
      // Without a known layout pos stays at 4, so this branch closes the block itself and skips
      // the length check.
      ScrLog(tw(), "Error - Unknown AMP protocol command: %u [0x%02x] Length: %d", code, code, len);
      ScrLog(tw(), "--");
      return;
  }
  // Compares with the stated length, not the buffer size. A cut frame already has its error line,
  // so it is left out.
  if (!f.cut && f.pos != size_t(4 + len))
    ScrLog(tw(), "ERROR - parameter length wrong for the command op_code");
  ScrLog(tw(), "--");
}

}  // namespace

void RPC_DispAMPFrame(const BT_HDR* p_buf, BOOLEAN received, const UINT8* peer_addr, UINT32) {
  if (!(ScrProtocolTraceFlag & kTraceAmp) || !p_buf) return;
  BtDispLogLock lock;
  amp_trace_type = received ? 6 : 5;
  // The payload begins offset bytes after the BT_HDR, which p_buf + 1 steps over.
  decode(reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset, p_buf->len, received,
         peer_addr);
}
