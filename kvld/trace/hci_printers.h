// Field printers of the HCI decoders. Each prints one field of the packet
// at the context's position (one line, or a few for masks and lists) and
// moves the position past it. A packet is read only within its buffer:
// a field that does not fit is not printed, and the context remembers
// that the packet ended early so the decoder reports it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gki/bt_types.h"
#include "platform/util/byte_stream.h"
#include "trace/trace_frame.h"

// HCI decoder layer number and trace types.
#define HCI_TRACE_LAYER 7
#define HCI_TRACE_CMD 11
#define HCI_TRACE_ACL_SENT 13
#define HCI_TRACE_EVT 15
#define HCI_TRACE_ACL_RCVD 16
#define HCI_TRACE_SCO_SENT 18
#define HCI_TRACE_SCO_RCVD 19

// Trace type of the packet being printed; written only under the log lock.
extern UINT8 hci_trace_type;

inline UINT32 hci_trace_word() { return kvl_trace_word(HCI_TRACE_LAYER, hci_trace_type); }

struct HciCtx {
  HciCtx(const UINT8* p, size_t len) : r(p, len) {}
  kvl::ByteReader r;
  bool truncated = false;  // the packet ended before a field
  UINT32 count = 0;        // the last value printed as a count
  UINT8 page = 0;          // the last feature page number printed
  size_t end = SIZE_MAX;   // where the stated parameters end
  bool groups_cut = false; // a count named more groups than the length holds

  // True when n more bytes are there; else marks the packet short.
  bool need(size_t n) {
    if (truncated || !r.has(n)) {
      truncated = true;
      return false;
    }
    return true;
  }
};

// Name tables (a value outside a table has no name: nullptr).
const char* hcidisp_status_name(unsigned code);
const char* hcidisp_mfr_name(unsigned id);
const char* uuid_service_name(unsigned uuid);  // "" when unknown
const char* eir_type_name(unsigned type);
// page kLmpFeaturesPlain names the supported-features mask, 0 and up the
// pages of the extended features.
constexpr int kLmpFeaturesPlain = -1;
const char* hci_lmp_feature_name(unsigned byte, unsigned bit, int page);
const char* hci_supported_command_name(unsigned byte, unsigned bit);
const char* HCIGetCmdDescr(UINT16 opcode);
const char* HCIGetVendorSpecDesc(UINT16 opcode);
const char* hcidisp_evt_name(unsigned code);  // codes 0x00 to 0x4E
// Name a header or Cmd Code line shows for an opcode (never nullptr).
const char* hci_cmd_display_name(UINT16 opcode);
inline bool hci_is_vendor_opcode(UINT16 opcode) { return (opcode >> 10) == 0x3F; }

// Opens a packet's block under the log lock: sets the trace type and
// prints the opening line. When the packet is shorter than its header
// of `header` bytes it says so, closes the block and returns false.
bool hci_open_block(UINT8 trace_type, const BT_HDR* p_buf, size_t header, const char* what);

// Continuation line: 41 blanks, ": " and the text.
void hci_cont_line(const char* text);

void HCIDisp1(HciCtx& c, const char* label);
void HCIDispI1(HciCtx& c, const char* label);
void HCIDisp2(HciCtx& c, const char* label);
void HCIDisp4(HciCtx& c, const char* label);
void HCIDispBdAddr(HciCtx& c, const char* label);
void HCIDispDevClass(HciCtx& c, const char* label);
void HCIDispLap(HciCtx& c, const char* label);
void HCIDispStatus(HciCtx& c);
void HCIDispMode(HciCtx& c, const char* label);
void HCIDispIOCap(HciCtx& c, const char* label);
void HCIDispMitm(HciCtx& c, const char* label);
void HCIDispKeypress(HciCtx& c, const char* label);
void HCIDispEarlyLossReason(HciCtx& c, const char* label);
void HCIDispAMPStatus(HciCtx& c);
void HCIDispAMPCtrlType(HciCtx& c);
void HCIDispMfr(HciCtx& c, const char* label);
// Fixed-width byte arrays printed last byte first; masked prints "** ".
void HCIDispArrayRev(HciCtx& c, const char* label, size_t width, bool masked);
void HCIDispArray8(HciCtx& c, const char* label);
void HCIDispArray10(HciCtx& c, const char* label);
void HCIDispArray16(HciCtx& c, const char* label, bool masked);
void HCIDispArray32(HciCtx& c, const char* label);
void HCIDispArray1(HciCtx& c, const char* label, int count, bool masked = false);
// count 16-bit values on one line.
void HCIDispArray2(HciCtx& c, const char* label, int count);
void HCIDispPinCode(HciCtx& c, const char* label, unsigned length);
void HCIDispName(HciCtx& c, const char* label);
// A zero-terminated string; consumes the string and its zero byte.
void HCIDispString(HciCtx& c, const char* label);
void HCIDispPktType(HciCtx& c, const char* label);
void HCIDispEscoPktType(HciCtx& c, const char* label);
void HCIDispLinkPolicySetting(HciCtx& c, const char* label);
void HCIDispLmpFeature(HciCtx& c, const char* label);
void HCIDispExtLmpFeature(HciCtx& c, const char* label, unsigned page);
void HCIDispLocalSuppCommands(HciCtx& c, const char* label);
void HCIDispExtFlowSpec(HciCtx& c, int direction);
void HCIDispEvtFilter(HciCtx& c);
void HCIDispEIR(HciCtx& c, int length);
void HCIDispLinkKeyType(HciCtx& c);

// Hooks on the ACL data path; they change nothing.
UINT16 thru_acl_data(UINT16 length);
const UINT8* thru_acl_change(const UINT8* p, BOOLEAN flag);
