// SDP decoder: the PDU heading, the fixed parameters of each PDU and a
// walk over data-element sequences that names attribute ids and UUIDs.
// Every read stays inside the PDU (or the list) that was passed in; a
// field that the data does not hold ends the decode with an error line.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/log/kvl_trace.h"
#include "trace/sdp_names.h"
#include "trace/sdp_printers.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"

namespace {

constexpr UINT8 kSdpTraceLayer = 10;
constexpr UINT32 kTraceSdp = 0x010;

// Chosen anew by the two RPC_ entry points (6 for received, 5 for sent) before their first log
// line, because tw() reads it on each call.
UINT8 sdp_trace_type = 5;
UINT8 current_pdu = 0;
// Armed when attribute id 0x0001 is named and dropped by the next two-byte UUID, which then
// becomes the service class.
bool SdpDisp_ServiceClassIdAttr = false;
// Class of the record being decoded, used to pick attribute names. The value 8 stands for the
// whole obex table in the walk, and 0 means no class has been seen yet in this PDU.
UINT16 SdpDisp_ServiceClassId = 0;
// Covers a single value: the next two-byte number that SDPDisp2 prints is shown as a version.
// VerNumList instead covers a span of values and acts in disp_u16_attr_desc.
bool VerNumItem = false;
bool VerNumList = false;
bool BrowseGroupList = false;
bool SdpDisp_HidReportDescAttr = false;

// A function rather than a constant, since the trace type changes with the direction of the
// message. Error lines use type 0 in both directions.
UINT32 tw() { return kvl_trace_word(kSdpTraceLayer, sdp_trace_type); }
UINT32 tw_err() { return kvl_trace_word(kSdpTraceLayer, 0); }

// Indexed by PDU id. Slot 0 keeps the ids aligned with their names; RPC_DispSdp turns away ids
// outside 1 to 7 before it indexes here.
const char* const sdp_pdu_descr[8] = {" ???",
                                      "ERROR_RESPONSE",
                                      "SERVICE_SEARCH_REQ",
                                      "SERVICE_SEARCH_RSP",
                                      "SERVICE_ATTR_REQ",
                                      "SERVICE_ATTR_RSP",
                                      "SERVICE_SEARCH_ATTR_REQ",
                                      "SERVICE_SEARCH_ATTR_RSP"};
// Indexed by the five-bit type of an element header, which can reach 31, so the index has to be
// checked against 8 first. The size table below needs no check, as its three-bit index cannot pass
// 7.
const char* const sdp_data_type_descr[9] = {"Null",    "Uint",         "Two_Comp_Int", "UUID", "Text_Str",
                                            "Boolean", "Data_Ele_Seq", "Data_Ele_Alt", "Url"};
const char* const sdp_size_type_descr[8] = {"1 byte",  "2 bytes",      "4 bytes",      "8 bytes",
                                            "16 bytes", "In next byte", "In next word", "In next double"};

// The bytes being decoded; positions are offsets into them. A read that
// does not fit prints one error line and marks the data as cut.
struct Data {
  const UINT8* d = nullptr;
  size_t n = 0;
  bool cut = false;
  // The order of the two tests matters: n - pos is unsigned and would wrap to a huge number if pos
  // lay past the end. With n = 7 and pos = 9 the first test already gives false.
  bool fits(size_t pos, size_t k) const { return pos <= n && k <= n - pos; }
  // Once cut is set, further misses stay silent, so a decode logs this error once. A later read
  // that does fit still succeeds, so loops and multi-field decoders have to test cut themselves to
  // stop.
  bool need(size_t pos, size_t k) {
    if (fits(pos, k)) return true;
    if (!cut) ScrLog(tw_err(), "ERROR - the PDU ends inside a field");
    cut = true;
    return false;
  }
  // These readers check nothing: call need() or fits() for the full width first. Values are
  // big-endian, so the bytes 01 a1 read as 0x01a1.
  unsigned u8(size_t p) const { return d[p]; }
  unsigned u16(size_t p) const { return unsigned(d[p]) << 8 | d[p + 1]; }
  UINT32 u32(size_t p) const { return UINT32(u16(p)) << 16 | u16(p + 2); }
};
// Shared by all printers here and replaced by sdp_disp_data(). It borrows the caller's buffer,
// which must stay alive until the decode is over.
Data g;

// Has an effect only while the current PDU is 2. The last UUID of the pattern decides, since a
// different one clears the flag again. The flag outlives the PDU, so how later responses are shown
// depends on it too.
void check_browse_group_list(unsigned uuid) {
  if (current_pdu == 2) BrowseGroupList = uuid == 0x1001;
}

// More than a lookup: naming an id also arms the flags that steer how the following values are
// printed. The name itself depends on the service class, so the class list has to be decoded
// before class-specific ids such as 0x0200.
const char* SDPGetAttrDescr(unsigned id) {
  bool version = false;
  const char* name = sdp_attr_name(UINT16(id), SdpDisp_ServiceClassId, version);
  if (version) VerNumItem = true;
  if (id == 0x0001) SdpDisp_ServiceClassIdAttr = true;
  if (id == 0x0206) SdpDisp_HidReportDescAttr = true;
  return name;
}

// Like the other single-value printers, returns p unmoved when the value does not fit. The walk
// would then loop on the same spot, were it not that need() has set cut.
size_t SDPDisp1(const char* label, size_t p) {
  if (!g.need(p, 1)) return p;
  ScrLog(tw(), "%40s : %u (0x%02x)", label, g.u8(p), g.u8(p));
  return p + 1;
}
size_t SDPDisp2(const char* label, size_t p) {
  if (!g.need(p, 2)) return p;
  // The flag is used up here, so one value alone is affected. Bytes 10 05 then print as "(10.05)"
  // in place of the label and number.
  if (VerNumItem) {
    VerNumItem = false;
    ScrLog(tw(), "%40s : (%02x.%02x) ", "Version", g.u8(p), g.u8(p + 1));
  } else {
    ScrLog(tw(), "%40s : %u (0x%04x)", label, g.u16(p), g.u16(p));
  }
  return p + 2;
}
size_t SDPDisp4(const char* label, size_t p) {
  if (!g.need(p, 4)) return p;
  UINT32 v = g.u32(p);
  // Every four-byte value passes through here, not just UUIDs. The low half carries the short
  // form, so 0x00001001 counts as 0x1001.
  check_browse_group_list(v & 0xFFFF);
  ScrLog(tw(), "%40s : %u (0x%08x)", label, unsigned(v), unsigned(v));
  return p + 4;
}
size_t SDPDispString(const char* label, size_t p, size_t len) {
  size_t n = std::min<size_t>(len, 999);
  if (!g.need(p, n)) return p;
  // Text in a PDU has no terminating zero, so it is copied before it goes to %s. The line shows at
  // most 999 characters, while "len" reports the full length asked for.
  std::string s(reinterpret_cast<const char*>(g.d + p), n);
  ScrLog(tw(), "%40s : %s  (len: %d)", label, s.c_str(), int(len));
  return p + n;
}
size_t SDPDispArray1(const char* label, size_t p, size_t len) {
  // Shows what the data holds of the bytes asked for.
  size_t n = std::min<size_t>(len, 20);
  // Shortens the dump without marking the data as cut, which lets it run after an error has been
  // logged. The test of p keeps the subtraction from wrapping when p is past the end; only the
  // label is printed then.
  if (!g.fits(p, n)) n = p < g.n ? g.n - p : 0;
  TraceLine line;
  line.add("%40s : ", label);
  for (size_t i = 0; i < n; ++i) line.add("%02x ", g.d[p + i]);
  line.emit(tw());
  return p + n;
}
// Prints nothing unless all len bytes are there, unlike SDPDispArray1. Rows hold 20 bytes and the
// label stands on the first, so 25 bytes give a row of 20 and an unlabelled row of 5.
size_t SDPDispArray1All(const char* label, size_t p, size_t len) {
  if (!g.need(p, len)) return p;
  for (size_t i = 0; i < len; i += 20) {
    TraceLine line;
    line.add("%40s : ", i == 0 ? label : "");
    for (size_t j = i; j < len && j < i + 20; ++j) line.add("%02x ", g.d[p + j]);
    line.emit(tw());
  }
  return p + len;
}

// Element header at p: prints it, stores type and value size, returns
// the value's position (p itself when the header is cut).
size_t SDPDispDataElemDescr(size_t p, unsigned& type, size_t& size) {
  // Cleared first so that callers never see old values after a cut header. If only the length
  // field is missing, the type is set but size stays 0.
  type = 0;
  size = 0;
  if (!g.need(p, 1)) return p;
  // The upper five bits are the type, the lower three the size index: 0x35 gives type 6 and index
  // 5, a sequence whose length is in the next byte.
  unsigned h = g.u8(p), t = h >> 3, s = h & 7;
  type = t;
  ScrLog(tw(), "%40s : 0x%02x [%s (0x%02x)/%s (0x%02x)]", "Data Descriptor(Type/Size)", h,
         t <= 8 ? sdp_data_type_descr[t] : "Invalid", t, sdp_size_type_descr[s], s);
  ++p;
  // Indexes 0 to 4 state the size themselves; 5, 6 and 7 mean that a length field of 1, 2 or 4
  // bytes follows the header byte.
  static const size_t fixed[5] = {1, 2, 4, 8, 16};
  if (s < 5) {
    size = fixed[s];
  } else if (s == 5) {
    if (!g.need(p, 1)) return p;
    size = g.u8(p);
    ScrLog(tw(), "%40s : %u (0x%02x)", "Length", unsigned(size), unsigned(size));
    p += 1;
  } else if (s == 6) {
    if (!g.need(p, 2)) return p;
    size = g.u16(p);
    ScrLog(tw(), "%40s : %u (0x%04x)", "Length", unsigned(size), unsigned(size));
    p += 2;
  } else {
    if (!g.need(p, 4)) return p;
    UINT32 v = g.u32(p);
    size = v & 0xFFFF;
    ScrLog(tw(), "%40s : %u (0x%08x)", "Length", unsigned(v), unsigned(v));
    p += 4;
  }
  return p;
}

// Decides whether a two-byte number is an attribute id or a version. Inside a version list 0x0101
// prints as "(01.01)", but a browse group list takes precedence and has the number named as an id.
// Only the naming path arms the flags in SDPGetAttrDescr.
void disp_u16_attr_desc(unsigned v) {
  if (!VerNumList || BrowseGroupList) {
    const char* name = SDPGetAttrDescr(v);
    ScrLog(tw(), "%40s : %u (0x%04x) %s", "UINT value", v, v, name);
  } else {
    ScrLog(tw(), "%40s : (%02x.%02x) ", "Version", v >> 8, v & 0xFF);
  }
}

size_t SDPDispDataElemSeq(size_t p, size_t length, unsigned level, bool id_mode);

void entry_line(unsigned level, unsigned e) { ScrLog(tw(), "%20s : %u.%u", "Sequence entry", level, e); }

// The language base triplets of a value of n bytes at p.
size_t language_base(size_t p, size_t n, unsigned level) {
  // A triplet is three elements of one header byte and two value bytes, hence 9. Any other length
  // cannot be split this way, so the whole value is stepped over and the caller goes on behind it.
  if (n % 9) {
    ScrLog(tw_err(), "Bad sequence length");
    return p + n;
  }
  for (size_t k = 0; k < n / 9 && !g.cut; ++k) {
    // Numbers run on across triplets: the first has entries 1 to 3, the second 4 to 6.
    unsigned t = unsigned(3 * k + 1);
    // Covers the direct reads below, whose offsets are fixed: values at p+1, p+4 and p+7. The
    // headers are printed but the positions they return are not used.
    if (!g.need(p, 9)) break;
    unsigned type;
    size_t size;
    entry_line(level + 1, t);
    SDPDispDataElemDescr(p, type, size);
    ScrLog(tw(), "%40s : %c%c", "Language", g.d[p + 1], g.d[p + 2]);
    entry_line(level + 1, t + 1);
    SDPDispDataElemDescr(p + 3, type, size);
    unsigned enc = g.u16(p + 4);
    if (enc == 106)
      ScrLog(tw(), "%40s : UTF-8", "Character encoding");
    else
      ScrLog(tw(), "%40s : MIBenum %d", "Character encoding", int(enc));
    entry_line(level + 1, t + 2);
    SDPDispDataElemDescr(p + 6, type, size);
    if (g.u16(p + 7) == 0x0100)
      ScrLog(tw(), "%40s : %u (0x%04x) %s", "UINT value", 256u, 256u, "PRIMARY_LANGUAGE_BASE_ID");
    else
      ScrLog(tw(), "Bad language base attribute ID");
    p += 9;
  }
  return p;
}

// An integer of 4, 8 or 16 bytes; any other size is skipped.
size_t wide_int(const char* label, const char* invalid, size_t p, size_t s) {
  if (s == 4) return SDPDisp4(label, p);
  // SDPDispArray1 alone would quietly show fewer bytes, so need() is asked first in order that a
  // value cut short ends the walk.
  if (s == 8 || s == 16) return g.need(p, s) ? SDPDispArray1(label, p, s) : p;
  ScrLog(tw_err(), "%s", invalid);
  return p + s;
}

size_t SDPDispDataElemSeq(size_t p, size_t length, unsigned level, bool id_mode) {
  // Taken from the stated length, which may exceed the data. The walk relies on need() at each
  // element, not on end, to stay inside the buffer.
  const size_t end = p + length;
  // Counts elements from 1. In an attribute list ids and values alternate, so odd entries are ids
  // and even ones values; every element taken must be counted or the two swap roles.
  unsigned e = 0;
  const char* entry_name = nullptr;
  while (p < end && !g.cut) {
    ++e;
    entry_line(level, e);
    unsigned type;
    size_t s;
    size_t v = SDPDispDataElemDescr(p, type, s);
    if (g.cut) break;
    p = v;
    switch (type) {
      case 1:
        if (s == 1) {
          if (!g.need(p, 1)) break;
          unsigned b = g.u8(p);
          if (SdpDisp_HidReportDescAttr && b == 0x22) entry_name = "Report";
          if (SdpDisp_HidReportDescAttr && b == 0x23) entry_name = "Physical";
          if (entry_name)
            ScrLog(tw(), "%40s : %u (0x%02x) (%s)", "UINT value", b, b, entry_name);
          else
            SDPDisp1("UINT value", p);
          p += 1;
        } else if (s == 2) {
          if (!g.need(p, 2)) break;
          unsigned val = g.u16(p);
          // In a list of requested ids each two-byte integer is an id, whatever its position, so
          // parity is not looked at.
          if (id_mode) {
            disp_u16_attr_desc(val);
            p += 2;
          } else if (e % 2 == 0) {
            p = SDPDisp2("UINT value", p);
          } else {
            disp_u16_attr_desc(val);
            p += 2;
            // Attribute ids whose value is taken up at once.
            bool lang = val == 0x0006, browse = val == 0x0005, profile = val == 0x0009;
            // For class 8, attribute 0x0200 holds a plain number, so 0x1005 should print as 4101;
            // for other classes it is a version and prints as "(10.05)".
            bool ver = (val == 0x0203 || (val == 0x0200 && SdpDisp_ServiceClassId != 8)) && !BrowseGroupList;
            // Values of other ids need no special care: the next turn of the loop prints them as
            // even entries. The same holds when the id is the last element.
            if (!(lang || browse || profile || ver) || p >= end) break;
            if (!g.need(p, 1)) break;
            // Only a peek, p is not moved. A break at the next line therefore leaves the value,
            // header included, to the next turn of the loop.
            unsigned vtype = g.u8(p) >> 3, vsize_idx = g.u8(p) & 7;
            if (ver && vtype != 6 && vsize_idx != 1) break;
            // The value is consumed in the same turn as its id, so it is counted here. With the id
            // at entry 3 and the value at 4, the next id lands on 5 and stays odd.
            ++e;
            entry_line(level, e);
            size_t vs;
            size_t q = SDPDispDataElemDescr(p, vtype, vs);
            if (g.cut) break;
            if (browse) {
              BrowseGroupList = true;
              p = SDPDispDataElemSeq(q, vs, level + 1, id_mode);
              BrowseGroupList = false;
            } else if (profile) {
              VerNumList = true;
              // id_mode is passed as true so that the version, the second element of its inner
              // list, reaches disp_u16_attr_desc. By parity it would go to SDPDisp2 and print as a
              // plain number.
              p = SDPDispDataElemSeq(q, vs, level + 1, true);
              VerNumList = false;
            } else if (lang) {
              p = language_base(q, vs, level);
            } else if (vtype == 6) {
              VerNumList = true;
              p = SDPDispDataElemSeq(q, vs, level + 1, false);
              VerNumList = false;
            } else {
              if (!g.need(q, 2)) break;
              VerNumList = true;
              disp_u16_attr_desc(g.u16(q));
              VerNumList = false;
              p = q + 2;
            }
          }
        } else {
          p = wide_int("UINT value", "Invalid length for UINT_TYPE", p, s);
        }
        break;
      case 2:
        if (s == 1) {
          p = SDPDisp1("~UINT value", p);
        } else if (s == 2) {
          p = SDPDisp2("~UINT value", p);
        } else {
          p = wide_int("~UINT value", "Invalid length for ~UINT_TYPE", p, s);
        }
        break;
      case 3:
        if (s == 2) {
          if (!g.need(p, 2)) break;
          unsigned u = g.u16(p);
          if (SdpDisp_ServiceClassIdAttr) {
            // Cleared at once so that the first two-byte UUID after id 0x0001 sets the class and
            // later ones in the list do not. For example 0x1105 is in the table and becomes 8,
            // while 0x1124 is kept as it is.
            SdpDisp_ServiceClassIdAttr = false;
            static const UINT16 obex[] = {0x1104, 0x1105, 0x1106, 0x1107, 0x1118, 0x1119, 0x111A, 0x111B,
                                          0x111C, 0x111D, 0x1120, 0x1121, 0x1122, 0x1123, 0x112E, 0x112F,
                                          0x1130, 0x1132, 0x1133, 0x1134, 0x1400, 0x1401, 0x1402};
            SdpDisp_ServiceClassId =
                std::find(std::begin(obex), std::end(obex), u) != std::end(obex) ? 8 : UINT16(u);
          }
          check_browse_group_list(u);
          ScrLog(tw(), "%40s : %u (0x%04x) %s", "UUID value", u, u, SDPGetUUID16Descr(UINT16(u)));
          p += 2;
        } else if (s == 4) {
          p = SDPDisp4("UUID value", p);
        } else if (s == 16) {
          if (!g.need(p, 16)) break;
          // In the 128-bit form of a short UUID, bytes 2 and 3 hold the 16-bit value.
          check_browse_group_list(g.u16(p + 2));
          p = SDPDispArray1("UUID value", p, 16);
        } else {
          ScrLog(tw_err(), "Invalid length for UUID_TYPE");
          p += s;
        }
        break;
      case 4:
        // A report descriptor is binary data carried in a text element, so it is dumped as hex in
        // full. Clearing the flag returns later text to normal printing.
        if (SdpDisp_HidReportDescAttr) {
          SdpDisp_HidReportDescAttr = false;
          p = SDPDispArray1All("Report Desc", p, s);
          break;
        }
        // An unprintable first byte is taken as a prefix of up to two bytes and left out of the
        // text. The min() keeps s from wrapping for a one-byte string, and s > 0 keeps an empty
        // one from testing the next element's header.
        if (s > 0 && g.need(p, 1) && (g.u8(p) < 0x20 || g.u8(p) > 0x7E)) {
          size_t skip = std::min<size_t>(s, 2);
          p += skip;
          s -= skip;
        }
        p = SDPDispString("Text_String value", p, s);
        break;
      case 5:
        if (s == 1) {
          p = SDPDisp1("Boolean value", p);
        } else {
          ScrLog(tw_err(), "Invalid length for BOOLEAN");
          p += s;
        }
        break;
      case 6:
      case 7: p = SDPDispDataElemSeq(p, s, level + 1, id_mode); break;
      case 8: p = SDPDispString("URL value", p, s); break;
      // Null has no value bytes, so p already stands on the next header. The header byte has been
      // consumed, so the walk still moves forward.
      default: break;
    }
  }
  VerNumList = false;
  return p;
}

// The expected sequence's header at p; false (after the error lines and
// the dump of the next bytes) when it is not one the walk can take.
bool sequence_check(size_t& p, size_t& len, size_t limit, size_t dump) {
  unsigned type;
  size_t v = SDPDispDataElemDescr(p, type, len);
  // need() has already logged the error, so no second line or dump is added.
  if (g.cut) return false;
  const char* err = type != 6 ? "Wrong descriptor type" : len > limit ? "Bad sequence length" : nullptr;
  if (!err) {
    p = v;
    return true;
  }
  ScrLog(tw_err(), "%s", err);
  SDPDispArray1("Next few bytes", v, dump);
  return false;
}

size_t continuation(size_t p, size_t max_shown) {
  if (!g.need(p, 1)) return p;
  unsigned n = g.u8(p);
  p = SDPDisp1("Continuation State Len", p);
  // Limits what is shown, not what is stated: the length line above carries the full count. A
  // length of 0 prints no data line.
  if (n) p = SDPDispArray1("Cont. State Data", p, std::min<size_t>(n, max_shown));
  return p;
}

// Attribute list of a response (PDUs 5 and 7) after its byte count.
void attribute_list(size_t p, size_t param_len, bool partial, bool lists) {
  if (!g.need(p, 2)) return;
  size_t count = g.u16(p);
  p = SDPDisp2(lists ? "Attribute Lists Byte Count" : "Attribute List Byte Count", p);
  // Where the continuation state's length byte should be. Zero there means that the list ends in
  // this PDU and can be walked; otherwise its elements may break off anywhere and only the start
  // is dumped.
  const size_t cont = p + count;
  // A fragment, or a list whose continuation state lies outside the PDU.
  if (partial || cont >= g.n || g.u8(cont) != 0) {
    SDPDispArray1("List Data ...", p, std::min<size_t>(count, 16));
    continuation(cont, 16);
    return;
  }
  if (lists) ScrLog(tw(), "Attribute Lists:");
  size_t len;
  if (!sequence_check(p, len, param_len, 10)) return;
  p = SDPDispDataElemSeq(p, len, 1, false);
  continuation(p, 16);
}

void params(UINT8 pdu, size_t param_len, bool partial) {
  // The parameters start after the five-byte heading: one byte of id, two of transaction, two of
  // length.
  size_t p = 5, len;
  switch (pdu) {
    case 1:
      p = SDPDisp2("Error code", p);
      // The text is whatever follows the two-byte code. The test also keeps param_len - 2 from
      // wrapping.
      if (param_len > 2) SDPDispArray1("Error text", p, param_len - 2);
      return;
    case 2:
      ScrLog(tw(), "Service Search Pattern:");
      if (!sequence_check(p, len, param_len, 10)) return;
      p = SDPDispDataElemSeq(p, len, 1, false);
      p = SDPDisp2("Max Service Record Count", p);
      continuation(p, 16);
      return;
    case 3: {
      p = SDPDisp2("Total Service Record Count", p);
      if (!g.need(p, 2)) return;
      size_t n = g.u16(p);
      p = SDPDisp2("Current Service Record Count", p);
      // At most 12 handles are listed, but the state is looked for after all n. With n = 15 and p
      // = 9 it is at 9 + 60 = 69.
      for (size_t i = 0; i < std::min<size_t>(n, 12) && !g.cut; ++i) {
        char label[24];
        snprintf(label, sizeof label, "Handle: %d", int(i));
        SDPDisp4(label, p + 4 * i);
      }
      if (g.cut) return;
      continuation(p + 4 * n, 10);
      return;
    }
    case 4:
      p = SDPDisp4("Service Record Handle", p);
      p = SDPDisp2("Max Attribute Len", p);
      // cut is tested first because a missing field leaves p unmoved, and a header read from there
      // would be taken from the wrong bytes.
      if (g.cut || !sequence_check(p, len, param_len, 10)) return;
      ScrLog(tw(), "Requested Attribute ID List:");
      p = SDPDispDataElemSeq(p, len, 1, true);
      continuation(p, 16);
      return;
    case 5: attribute_list(p, param_len, partial, false); return;
    case 6: {
      if (!sequence_check(p, len, param_len, 10)) return;
      ScrLog(tw(), "Service Search Pattern:");
      p = SDPDispDataElemSeq(p, len, 1, false);
      p = SDPDisp2("Max Attribute Byte Count", p);
      if (g.cut) return;
      ScrLog(tw(), "Requested Attribute ID List:");
      unsigned type;
      p = SDPDispDataElemDescr(p, type, len);
      if (g.cut) return;
      p = SDPDispDataElemSeq(p, len, 1, true);
      continuation(p, 16);
      return;
    }
    // Only PDU 7 gets here, as RPC_DispSdp passes on ids 1 to 7 alone.
    default: attribute_list(p, param_len, partial, true); return;
  }
}

}  // namespace

// Must run before any printer. Building a new Data also clears cut, so an error in one message
// does not silence the next.
void sdp_disp_data(const UINT8* d, size_t n) { g = Data{d, n}; }

// The count is in words but positions are in bytes. From p = 2 in 7 bytes, two whole words are
// held, so the result is 6 and the odd last byte is not shown.
size_t SDPDispArray2(const char* label, size_t p, size_t count) {
  // Shows the whole words the data holds of those asked for.
  size_t n = std::min<size_t>(count, 20);
  size_t held = p < g.n ? (g.n - p) / 2 : 0;
  n = std::min(n, held);
  TraceLine line;
  line.add("%40s : ", label);
  for (size_t i = 0; i < n; ++i) line.add("%04x ", g.u16(p + 2 * i));
  line.emit(tw());
  return p + 2 * n;
}

void RPC_DispSdp(const BT_HDR* p_buf, BOOLEAN received, BOOLEAN partial) {
  if (!(ScrProtocolTraceFlag & kTraceSdp) || !p_buf) return;
  // Taken before the shared state is touched and held until return, since g and the flags serve
  // both entry points.
  BtDispLogLock lock;
  sdp_disp_data(reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset, p_buf->len);
  sdp_trace_type = received ? 6 : 5;
  // Class-specific names depend on the class found in the same PDU, so one from an earlier message
  // must not carry over.
  SdpDisp_ServiceClassId = 0;
  ScrLog(tw(), "--");
  const char* dir = received ? "Rcvd" : "Sent";
  // The heading is read below without further checks, so its five bytes must be known to exist
  // here.
  if (g.n < 5) {
    ScrLog(tw_err(), "%s SDP message shorter than its header (%d bytes)", dir, int(g.n));
    ScrLog(tw(), "--");
    return;
  }
  UINT8 pdu = g.d[0];
  unsigned trans = g.u16(1), param_len = g.u16(3);
  if (pdu < 1 || pdu > 7) {
    ScrLog(tw_err(), "%s SDP message.  INVALID PDU Id: %d  Trans: %d Param Len: %d", dir, pdu, int(trans),
           int(param_len));
    return;
  }
  ScrLog(tw(), "%s SDP message.  PDU Id: %s  (Hex: 0x%02x) Trans: %d Param Len: %d", dir, sdp_pdu_descr[pdu],
         pdu, int(trans), int(param_len));
  // A response over 253 bytes is valid: it is decoded as far as the
  // packet goes.
  current_pdu = pdu;
  // param_len is the sender's figure and serves only as a limit on stated lengths. Reads are
  // bounded by the packet's own size in g.n.
  params(pdu, param_len, partial);
  ScrLog(tw(), "--");
}

// Takes a bare attribute list with no PDU heading, so decoding starts at offset 0 and the list's
// own length is the limit for its outer sequence.
void RPC_DispSdpFullList(const UINT8* p_list, UINT16 len, BOOLEAN received) {
  if (!(ScrProtocolTraceFlag & kTraceSdp) || !p_list) return;
  BtDispLogLock lock;
  sdp_disp_data(p_list, len);
  sdp_trace_type = received ? 6 : 5;
  ScrLog(tw(), "--");
  ScrLog(tw(), "Full Attribute List:");
  size_t p = 0, n;
  if (sequence_check(p, n, len, 16)) SDPDispDataElemSeq(p, n, 1, false);
  ScrLog(tw(), "--");
}
