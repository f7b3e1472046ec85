// AVCTP and AVRCP decoder: the AVCTP heading and profile id; on the
// control channel the AV/C frame (unit and subunit info, pass-through,
// vendor-dependent metadata PDUs), on the browsing channel the browsing
// PDUs with their folder items. Nothing is reassembled. Every read is
// bounded by the packet; a fixed field it cuts ends that part of the
// decode with a bad-length line. Texts are converted to UTF-8 from the
// character set they name.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"
#include "trace/trace_text.h"

namespace {

constexpr UINT8 kAvctTraceLayer = 0x20;
constexpr size_t kTextMax = 500;  // bytes of a text that are shown
// Shared by the converted texts: text_of overwrites it and returns a pointer to it, so a result
// must be logged before the next text is converted, and two texts cannot go in one ScrLog call. It
// is written while the log lock of RPC_DispAvct is in scope.
char avct_disp_buff[trace_text_room(kTextMax)];

// Header bytes by packet type: a single packet has the first byte and a 2-byte profile id, a start
// packet an extra byte between them, and continue and end packets the first byte alone.
const UINT8 avctdisp_pkt_type_len[4] = {3, 4, 1, 1};
const char* const avctdisp_cr[2] = {"COMMAND", "RESPONSE"};
const char* const avctdisp_pkt_type[4] = {"SINGLE", "START", "CONT", "END"};
const char* const avctdisp_avrc_pass_state[2] = {"PRESS", "RELEASE"};
// Indexed by the 4-bit code of an AV/C frame, so all 16 values have an entry. 0 to 7 are command
// types and 8 to 15 responses, the split that decode and avctdisp_vendor test with code <= 7.
const char* const avctdisp_avrc_cmd_type[16] = {
    "CONTROL",         "STATUS",   "SPECIFIC INQUIRY", "NOTIFY",        "GENERAL INQUIRY", "RESERVED",
    "RESERVED",        "RESERVED", "NOT IMPLEMENTED",  "ACCEPTED",      "REJECTED",        "IN TRANSITION",
    "IMPLEMENTED/STABLE", "CHANGED", "RESERVED",       "INTERIM"};
const char* const kBadLength = "           Bad length!";
const char* const kBadLength3 = "           !!! Bad length !!!";

// Null marks an opcode without a layout here; decode then leaves out the AVRCP heading lines and
// dumps the whole body.
const char* opcode_name(unsigned op) {
  switch (op) {
    case 0x00: return "VENDOR DEPENDENT";
    case 0x30: return "UNIT INFO";
    case 0x31: return "SUBUNIT INFO";
    case 0x7C: return "PASS THROUGH";
    default: return nullptr;
  }
}

const char* pass_op_name(unsigned id) {
  static const char* const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // The ten digit codes are contiguous, so the offset is the digit: 0x25 gives "5".
  if (id >= 0x20 && id <= 0x29) return digits[id - 0x20];
  switch (id) {
    case 0x00: return "SELECT";
    case 0x01: return "UP";
    case 0x02: return "DOWN";
    case 0x03: return "LEFT";
    case 0x04: return "RIGHT";
    case 0x05: return "RIGHT-UP";
    case 0x06: return "RIGHT-DOWN";
    case 0x07: return "LEFT-UP";
    case 0x08: return "LEFT-DOWN";
    case 0x09: return "ROOT MENU";
    case 0x0A: return "SETUP MENU";
    case 0x0B: return "CONTENTS MENU";
    case 0x0C: return "FAVORITE MENU";
    case 0x0D: return "EXIT";
    case 0x2A: return "DOT";
    case 0x2B: return "ENTER";
    case 0x2C: return "CLEAR";
    case 0x30: return "CHANNEL UP";
    case 0x31: return "CHANNEL DOWN";
    case 0x32: return "PREVIOUS CHANNEL";
    case 0x33: return "SOUND SELECT";
    case 0x34: return "INPUT SELECT";
    case 0x35: return "DISPLAY INFORMATION";
    case 0x36: return "HELP";
    case 0x37: return "PAGE UP";
    case 0x38: return "PAGE DOWN";
    case 0x40: return "POWER";
    case 0x41: return "VOLUME UP";
    case 0x42: return "VOLUME DOWN";
    case 0x43: return "MUTE";
    case 0x44: return "PLAY";
    case 0x45: return "STOP";
    case 0x46: return "PAUSE";
    case 0x47: return "RECORD";
    case 0x48: return "REWIND";
    case 0x49: return "FAST FORWARD";
    case 0x4A: return "EJECT";
    case 0x4B: return "FORWARD";
    case 0x4C: return "BACKWARD";
    case 0x50: return "ANGLE";
    case 0x51: return "SUBPICTURE";
    case 0x71: return "F1";
    case 0x72: return "F2";
    case 0x73: return "F3";
    case 0x74: return "F4";
    case 0x75: return "F5";
    case 0x7E: return "VENDOR UNIQUE";
    default: return "?UNKNOWN?";
  }
}

const char* pdu_name(unsigned pdu) {
  switch (pdu) {
    case 0x10: return "GET_CAPABILITIES";
    case 0x11: return "LIST_PLAYER_APP_ATTR";
    case 0x12: return "LIST_PLAYER_APP_VALUES";
    case 0x13: return "GET_CUR_PLAYER_APP_VALUE";
    case 0x14: return "SET_PLAYER_APP_VALUE";
    case 0x15: return "GET_PLAYER_APP_ATTR_TEXT";
    case 0x16: return "GET_PLAYER_APP_VALUE_TEXT";
    case 0x17: return "INFORM_DISPLAY_CHARSET";
    case 0x18: return "INFORM_BATTERY_STATUS";
    case 0x20: return "GET_ELEMENT_ATTR";
    case 0x30: return "GET_PLAY_STATUS";
    case 0x31: return "REGISTER_NOTIFICATION";
    case 0x40: return "REQUEST_CONTINUATION_RSP";
    case 0x41: return "ABORT_CONTINUATION_RSP";
    case 0x50: return "SET_ABSOLUTE_VOLUME";
    case 0x60: return "SET_ADDRESSED_PLAYER";
    case 0x70: return "SET_BROWSED_PLAYER";
    case 0x71: return "GET_FOLDER_ITEMS";
    case 0x72: return "CHANGE_PATH";
    case 0x73: return "GET_ITEM_ATTRIBUTES";
    case 0x74: return "PLAY_ITEM";
    case 0x80: return "SEARCH";
    case 0x90: return "ADD_TO_NOW_PLAYING";
    case 0xA0: return "GENERAL_REJECT";
    default: return "?????";
  }
}

template <size_t N>
const char* in_table(const char* const (&names)[N], unsigned i) {
  // The table's size is deduced and i is unsigned, so a value straight from the packet can be
  // passed in without a check by the caller.
  return i < N ? names[i] : "?????";
}

const char* const MetaPktTypes[4] = {"Non-fragmented", "Start Fragment", "Continue Fragment", "End Fragment"};
// Event numbers start at 1; the first entry fills the place of 0 so that the number is the index.
const char* const kEvents[14] = {"?????",
                                 "PLAY_STATUS_CHANGE",
                                 "TRACK_CHANGE",
                                 "TRACK_REACHED_END",
                                 "TRACK_REACHED_START",
                                 "PLAY_POS_CHANGED",
                                 "BATTERY_STATUS_CHANGE",
                                 "SYSTEM_STATUS_CHANGE",
                                 "APP_SETTING_CHANGE",
                                 "NOW_PLAYING_CHANGE",
                                 "AVAL_PLAYERS_CHANGE",
                                 "ADDR_PLAYER_CHANGE",
                                 "UIDS_CHANGE",
                                 "VOLUME_CHANGE"};
// The position is the status code, so the placeholder at 6 has to stay: without it 7 would no
// longer give BAD_DIR and the later codes would shift.
const char* const kStatus[23] = {"BAD_CMD",        "BAD_PARAM",      "NOT_FOUND",     "INTERNAL_ERR",   "NO_ERROR",
                                 "UID_CHANGED",    "?????",          "BAD_DIR",       "NOT_DIR",        "NOT_EXIST",
                                 "BAD_SCOPE",      "BAD_RANGE",      "UID_IS_DIR",    "IN_USE",         "NOW_LIST_FULL",
                                 "SEARCH_NOT_SUP", "SEARCH_BUSY",    "BAD_PLAYER_ID", "PLAYER_N_BR",    "PLAYER_N_ADDR",
                                 "BAD_SEARCH_RES", "NO_AVAL_PLAYER", "ADDR_PLAYER_CHG"};
const char* GetMetaEventDescr(unsigned e) { return in_table(kEvents, e); }
const char* GetStatusCode(unsigned s) { return in_table(kStatus, s); }

const char* setting_attr_name(unsigned a) {
  static const char* const names[5] = {"?????", "PLAYER_SETTING_EQUALIZER", "PLAYER_SETTING_REPEAT",
                                       "PLAYER_SETTING_SHUFFLE", "PLAYER_SETTING_SCAN"};
  return a >= 0x80 ? "PLAYER_SETTING_MENU_EXTENSIONS" : in_table(names, a);
}
// The meaning of a value depends on its attribute: 3 is all-track repeat for attribute 2 but group
// shuffle for attribute 3. Named values start at 1, so entry 0 of each table is a placeholder.
const char* setting_value_name(unsigned attr, unsigned v) {
  static const char* const eq[3] = {"?????", "Equalizer - OFF", "Equalizer - ON"};
  static const char* const rep[5] = {"?????", "Repeat Mode - OFF", "Repeat Mode - Sing track repeat",
                                     "Repeat Mode - All track repeat", "Repeat Mode - Group repeat"};
  static const char* const shuf[4] = {"?????", "Shuffle - OFF", "Shuffle - All track shuffle",
                                      "Shuffle - Group Shuffle"};
  static const char* const scan[4] = {"?????", "Scan - OFF", "Scan - All track scan", "Scan - Group Scan"};
  switch (attr) {
    case 1: return in_table(eq, v);
    case 2: return in_table(rep, v);
    case 3: return in_table(shuf, v);
    case 4: return in_table(scan, v);
    default: return "?????";
  }
}
const char* charset_name(unsigned cs) {
  // The numbers are the IANA character set identifiers (MIBenum).
  switch (cs) {
    case 3: return "ASCII";
    case 106: return "UTF-8";
    case 1015: return "UTF-16";
    case 1017: return "UTF-32";
    default: return "?????";
  }
}
const char* element_attr_name(UINT32 a) {
  static const char* const names[8] = {"?????",          "ATTR_ID_TITLE", "ATTR_ID_ARTIST",
                                       "ATTR_ID_ALBUM",  "ATTR_ID_TRACK_NUM", "ATTR_ID_NUM_TRACKS",
                                       "ATTR_ID_GENRE",  "ATTR_ID_PLAYING_TIME"};
  return a < 8 ? names[a] : "?????";
}
const char* play_state_name(unsigned s) {
  static const char* const names[5] = {"PLAYSTATE_STOPPED", "PLAYSTATE_PLAYING", "PLAYSTATE_PAUSED",
                                       "PLAYSTATE_FWD_SEEK", "PLAYSTATE_REV_SEEK"};
  return s == 0xFF ? "PLAYSTATE_ERROR" : in_table(names, s);
}
const char* const kBattery[5] = {"NORMAL", "WARNING", "CRITICAL", "EXTERNAL", "FULLY CHARGED"};
const char* const kSystem[3] = {"Power On", "Power Off", "Unplugged"};
const char* const kScopes[4] = {"PLAYER_LIST", "FILE_SYSTEM", "SEARCH", "NOW_PLAYING"};

// Bytes still to decode; every read is checked against them.
struct Cur {
  // p points at the next unread byte and n counts the bytes left; the two move together in take.
  // The getters do not check n, so a caller first asks has or more for the total it is about to
  // read. cut, once set, stays set and makes both of those refuse, which ends the rest of the
  // decode.
  const UINT8* p;
  size_t n;
  UINT32 tw;
  bool cut = false;

  // For fields the layout requires. The first shortage logs a bad-length line; later calls return
  // false in silence, so a run of fields after a cut adds no further lines. A shortage leaves the
  // remaining bytes unread.
  bool has(size_t k) {
    if (cut) return false;
    if (k <= n) return true;
    ScrLog(tw, "%s", kBadLength3);
    cut = true;
    return false;
  }
  // Whether a list element of k bytes is left (a list just stops).
  bool more(size_t k) const { return !cut && k <= n; }
  unsigned u8() { return take(1)[0]; }
  unsigned be16() {
    const UINT8* q = take(2);
    // The fields are big-endian: 00 6a gives 106.
    return unsigned(q[0] << 8 | q[1]);
  }
  UINT32 be24() {
    const UINT8* q = take(3);
    return UINT32(q[0]) << 16 | UINT32(q[1]) << 8 | q[2];
  }
  UINT32 be32() {
    const UINT8* q = take(4);
    // The cast comes before the shift because a UINT8 promotes to int, and a top byte of 0x80 or
    // more shifted by 24 would not fit.
    return UINT32(q[0]) << 24 | UINT32(q[1]) << 16 | UINT32(q[2]) << 8 | q[3];
  }
  const UINT8* take(size_t k) {
    const UINT8* q = p;
    p += k;
    // With k above n the unsigned count would wrap and later checks would pass, so callers bound k
    // first; text_of and the skip in folder_item do it with std::min.
    n -= k;
    return q;
  }
};

void Disp32(Cur& c, const char* label) {
  // Returns without output after a cut, so callers may chain these without testing in between.
  if (!c.has(4)) return;
  const UINT32 v = c.be32();
  ScrLog(c.tw, "%s0x%08x hex - %u dec", label, unsigned(v), unsigned(v));
}

void avct_disp_uid(Cur& c, const char* label) {
  if (!c.has(8)) return;
  const UINT8* u = c.take(8);
  ScrLog(c.tw, "                       %8s : %02x%02x%02x%02x-%02x%02x%02x%02x", label, u[0], u[1], u[2], u[3],
         u[4], u[5], u[6], u[7]);
}

// The text of len bytes at the cursor (at most kTextMax of them shown) in
// UTF-8; the cursor moves past what the packet holds of it.
const char* text_of(Cur& c, size_t len, unsigned charset) {
  // Limits the text to the bytes held, so a length of 10 with 4 bytes left shows 4 and leaves n at
  // 0. This does not set cut; the caller's next has or more finds the end.
  const size_t held = std::min(len, c.n);
  trace_text_utf8(c.p, std::min(held, kTextMax), charset, avct_disp_buff, sizeof avct_disp_buff);
  // Moves past the whole text, not just the part shown: of 600 bytes held, 500 are converted and
  // 600 skipped, which keeps the next field aligned.
  c.take(held);
  return avct_disp_buff;
}

// The attribute/value pairs of player application settings: every whole
// pair, up to the count.
void avctdisp_trace_player_setting(Cur& c, unsigned count) {
  // A short list ends without an error line: a count of 5 with 3 bytes left prints one pair and
  // leaves a byte.
  for (unsigned i = 0; i < count && c.more(2); ++i) {
    // The two initialisers run left to right, so attr gets the first byte. As arguments of a
    // single call the reads would have no fixed order.
    const unsigned attr = c.u8(), value = c.u8();
    if (attr >= 1 && attr <= 4) {
      ScrLog(c.tw, "                    Attr ID[%2d] : 0x%02x - %s", int(i), attr, setting_attr_name(attr));
      ScrLog(c.tw, "                 Attr Value[%2d] : 0x%02x - %s", int(i), value, setting_value_name(attr, value));
    } else if (attr >= 5 && attr <= 0x7F) {
      // The value byte of this range has been consumed above but is not printed, so the next pair
      // still starts in the right place.
      ScrLog(c.tw, "                    Attr ID[%2d] : 0x%02x - Unsupported Attribute ID!", int(i), attr);
    } else {
      ScrLog(c.tw, "                    Attr ID[%2d] : 0x%02x - %s", int(i), attr, setting_attr_name(attr));
      ScrLog(c.tw, "                 Attr Value[%2d] : 0x%02x", int(i), value);
    }
  }
}

void status_line(Cur& c) {
  if (!c.has(1)) return;
  const unsigned s = c.u8();
  ScrLog(c.tw, "                     Status     : %u  %s", s, GetStatusCode(s));
}

void attr_ids(Cur& c, unsigned count) {
  for (unsigned i = 0; i < count && c.more(1); ++i) {
    const unsigned a = c.u8();
    ScrLog(c.tw, "                    Attr ID[%2d] : 0x%02x - %s", int(i), a, setting_attr_name(a));
  }
}

// Character set, length (of len_width bytes) and text of one entry.
void charset_len_text(Cur& c, int i, size_t len_width) {
  // Checks the character set and the length in one go; the text is not part of the check because
  // text_of shortens it to what is left. If it fails, cut is set and the calling loop stops at its
  // next more.
  if (!c.has(2 + len_width)) return;
  const unsigned cs = c.be16();
  ScrLog(c.tw, "              Character Set[%2d] : %s", i, charset_name(cs));
  const unsigned len = len_width == 1 ? c.u8() : c.be16();
  ScrLog(c.tw, "              String Length[%2d] : %u", i, len);
  ScrLog(c.tw, "                 Text Value[%2d] : %s", i, text_of(c, len, cs));
}

// Decodes the parameters of one PDU from a cursor placed after the 7 bytes of company id and PDU
// header. Command and response of a PDU can have different layouts, so the cases pick by command,
// and a case with nothing to print for one direction returns early. Count bytes are just upper
// limits: the lists also stop where the packet does.
void metadata(Cur& c, unsigned pdu, unsigned meta_type, bool command) {
  switch (pdu) {
    case 0x10: {
      if (!c.has(1)) return;
      const unsigned cap = c.u8();
      if (cap == 2)
        ScrLog(c.tw, "                  Capability ID : [0x02] COMPANY_ID");
      else if (cap == 3)
        ScrLog(c.tw, "                  Capability ID : [0x03] EVENTS_SUPPORTED");
      else
        ScrLog(c.tw, "                  Capability ID : [0x%x] ???", cap);
      // A command carries the capability id alone; the count and the list belong to the response.
      if (command || !c.has(1)) return;
      const unsigned count = c.u8();
      ScrLog(c.tw, "                     Num Values : %u", count);
      // The capability decides the element size, 3 bytes for a company id and 1 for an event.
      // Having cap in the loop conditions means an unknown capability prints its count and no
      // elements.
      for (unsigned i = 0; cap == 2 && i < count && c.more(3); ++i)
        ScrLog(c.tw, "                           [%d] : 0x%06x", int(i), unsigned(c.be24()));
      for (unsigned i = 0; cap == 3 && i < count && c.more(1); ++i) {
        const unsigned e = c.u8();
        ScrLog(c.tw, "                           [%d] : 0x%02x - %s", int(i), e, GetMetaEventDescr(e));
      }
      return;
    }
    case 0x11: {
      if (command || !c.has(1)) return;
      const unsigned count = c.u8();
      ScrLog(c.tw, "                     Num Values : %u", count);
      for (unsigned i = 0; i < count && c.more(1); ++i) {
        const unsigned a = c.u8();
        ScrLog(c.tw, "                  Attr ID[%2d] : 0x%02x - %s", int(i), a, setting_attr_name(a));
      }
      return;
    }
    case 0x12: {
      if (!c.has(1)) return;
      if (command) {
        const unsigned a = c.u8();
        ScrLog(c.tw, "                        Attr ID : 0x%02x - %s", a, setting_attr_name(a));
        return;
      }
      const unsigned count = c.u8();
      ScrLog(c.tw, "                     Num Values : %u", count);
      for (unsigned i = 0; i < count && c.more(1); ++i) {
        const unsigned v = c.u8();
        ScrLog(c.tw, "     Supported Attr Value[%2d] : 0x%02x - %u", int(i), v, v);
      }
      return;
    }
    case 0x13:
    case 0x14: {
      if (pdu == 0x14 && !command) return;
      if (!c.has(1)) return;
      const unsigned count = c.u8();
      ScrLog(c.tw, "                       Num Attr : %u", count);
      // The 0x13 command asks by id, one byte an entry; the 0x13 response and the 0x14 command
      // carry id and value pairs.
      if (pdu == 0x13 && command)
        attr_ids(c, count);
      else
        avctdisp_trace_player_setting(c, count);
      return;
    }
    case 0x15: {
      if (!c.has(1)) return;
      const unsigned count = c.u8();
      ScrLog(c.tw, "                       Num Attr : %u", count);
      if (command) return attr_ids(c, count);
      for (unsigned i = 0; i < count && c.more(1); ++i) {
        const unsigned a = c.u8();
        ScrLog(c.tw, "                    Attr ID[%2d] : 0x%02x - %s", int(i), a, setting_attr_name(a));
        charset_len_text(c, int(i), 1);
      }
      return;
    }
    case 0x16: {
      if (!c.has(command ? 2 : 1)) return;
      if (command) {
        const unsigned a = c.u8();
        ScrLog(c.tw, "                        Attr ID : 0x%02x - %s ", a, setting_attr_name(a));
        const unsigned count = c.u8();
        ScrLog(c.tw, "                     Num Values : %u", count);
        for (unsigned i = 0; i < count && c.more(1); ++i)
          ScrLog(c.tw, "                 Value [%2d] : 0x%02x ", int(i), c.u8());
        return;
      }
      const unsigned count = c.u8();
      ScrLog(c.tw, "                     Num Values : %u", count);
      for (unsigned i = 0; i < count && c.more(1); ++i) {
        ScrLog(c.tw, "              Element Value[%2d] : 0x%08x ", int(i), c.u8());
        charset_len_text(c, int(i), 1);
      }
      return;
    }
    case 0x17: {
      if (!command || !c.has(1)) return;
      const unsigned count = c.u8();
      ScrLog(c.tw, "                     Num Values : %u", count);
      for (unsigned i = 0; i < count && c.more(2); ++i)
        ScrLog(c.tw, "             Character Set [%d] : %s", int(i), charset_name(c.be16()));
      return;
    }
    case 0x18: {
      if (!command || !c.has(1)) return;
      const unsigned s = c.u8();
      ScrLog(c.tw, "                         Status : %u - %s", s, in_table(kBattery, s));
      return;
    }
    case 0x20: {
      if (command) {
        // No test is needed between these: if either field is cut, the has(1) below fails without
        // a second error line.
        Disp32(c, "                        ID High : ");
        Disp32(c, "                        ID Low  : ");
        if (!c.has(1)) return;
        const unsigned count = c.u8();
        ScrLog(c.tw, "                     Num Values : %u", count);
        for (unsigned i = 0; i < count && c.more(4); ++i) {
          const UINT32 a = c.be32();
          ScrLog(c.tw, "                   Element Attr : 0x%08x - %s", unsigned(a), element_attr_name(a));
        }
        return;
      }
      // Fragments are not put back together, so the list is parsed just for a non-fragmented
      // response; in a continue or end fragment the first byte would not be a count.
      if (meta_type != 0 || !c.has(1)) return;
      const unsigned count = c.u8();
      ScrLog(c.tw, "                     Num Values : %u", count);
      for (unsigned i = 0; i < count && c.more(4); ++i) {
        const UINT32 a = c.be32();
        ScrLog(c.tw, "               Element Attr[%2d] : 0x%08x - %s", int(i), unsigned(a), element_attr_name(a));
        charset_len_text(c, int(i), 2);
      }
      return;
    }
    case 0x30: {
      if (command) return;
      Disp32(c, "                    Song Length : ");
      Disp32(c, "                  Song Position : ");
      if (!c.has(1)) return;
      const unsigned s = c.u8();
      ScrLog(c.tw, "                    Play Status : 0x%02x - %s", s, play_state_name(s));
      return;
    }
    case 0x31: {
      if (!c.has(1)) return;
      const unsigned e = c.u8();
      ScrLog(c.tw, "                       Event ID : 0x%02x - %s", e, GetMetaEventDescr(e));
      // The command has the interval for whichever event it names; the per-event layouts below
      // belong to the response.
      if (command) return Disp32(c, "                  Time Interval : ");
      switch (e) {
        case 1:
          if (c.has(1)) {
            const unsigned s = c.u8();
            ScrLog(c.tw, "                    Play Status : 0x%02x - %s", s, play_state_name(s));
          }
          return;
        case 2: return avct_disp_uid(c, "Track ID");
        case 5: return Disp32(c, "                   New Position : ");
        case 6:
        case 7:
          if (c.has(1)) {
            const unsigned s = c.u8();
            if (e == 6)
              ScrLog(c.tw, "                 Battery Status : 0x%02x - %s", s, in_table(kBattery, s));
            else
              ScrLog(c.tw, "                  System Status : 0x%02x - %s", s, in_table(kSystem, s));
          }
          return;
        case 8:
          if (c.has(1)) {
            const unsigned count = c.u8();
            ScrLog(c.tw, "                     Num Values : %u", count);
            avctdisp_trace_player_setting(c, count);
          }
          return;
        case 11:
          if (c.has(4)) {
            ScrLog(c.tw, "                     Player ID  : %u", c.be16());
            ScrLog(c.tw, "                    UID Counter : %u", c.be16());
          }
          return;
        case 12:
          if (c.has(2)) ScrLog(c.tw, "                    UID Counter : %u", c.be16());
          return;
        case 13:
          if (c.has(1)) ScrLog(c.tw, "                         Volume : %u", c.u8());
          return;
        default: return;
      }
    }
    case 0x40:
    case 0x41:
      // has comes second so that a response, for which nothing is decoded, cannot log a bad
      // length.
      if (command && c.has(1)) {
        const unsigned t = c.u8();
        ScrLog(c.tw, "                  Target PDU ID : [0x%02x] %s", t, pdu_name(t));
      }
      return;
    case 0x50:
      if (c.has(1)) ScrLog(c.tw, "                         Volume : %u", c.u8());
      return;
    case 0x60:
      if (!command) return status_line(c);
      if (c.has(2)) ScrLog(c.tw, "                     Player ID  : %u", c.be16());
      return;
    case 0x74:
    case 0x90: {
      if (!command) return status_line(c);
      if (!c.has(1)) return;
      const unsigned s = c.u8();
      ScrLog(c.tw, "                          Scope : %u  %s", s, in_table(kScopes, s));
      avct_disp_uid(c, "     UID");
      if (c.has(2)) ScrLog(c.tw, "                    UID Counter : %u", c.be16());
      return;
    }
    default: return;
  }
}

void avctdisp_vendor(const UINT8* ops, size_t len, unsigned code, UINT32 tw, unsigned avctp_type) {
  // The company id needs three bytes. ops starts after the command type, subunit and opcode bytes,
  // which decode has read.
  if (len <= 2) {
    ScrLog(tw, "%s", kBadLength3);
    return;
  }
  const UINT32 company = UINT32(ops[0]) << 16 | UINT32(ops[1]) << 8 | ops[2];
  if (company == 0x001958)
    ScrLog(tw, "                      CompanyID : METADATA COMPANY_ID");
  else
    ScrLog(tw, "                      CompanyID : 0x%06x", unsigned(company));
  if (len == 3) return;
  scru_dump_hex(ops + 3, "Raw Vendor Data", int(len - 3));
  // The PDU header takes 4 bytes, so 1 to 3 bytes after the company id are dumped above but not
  // parsed.
  if (len - 3 < 4) return;
  ScrLog(tw, "Parsed Vendor Data:");
  const unsigned pdu = ops[3], meta_type = ops[4] & 3, plen = unsigned(ops[5] << 8 | ops[6]);
  // Seven bytes are the company id and the PDU header. The cursor is bounded by what is present,
  // not by plen, so a wrong length field cannot lead it past the packet.
  const size_t present = len - 7;
  ScrLog(tw, "                     PDU ID     : [0x%02x] %s", pdu, pdu_name(pdu));
  ScrLog(tw, "                     Pkt Type   : [0x%02x] %s", meta_type, MetaPktTypes[meta_type]);
  // In an AVCTP start packet the rest of the PDU follows in later packets, so the mismatch note is
  // replaced: plen 20 with 12 bytes present is a mismatch in a single packet, but is marked as
  // fragmented in a start packet.
  ScrLog(tw, "                     PDU Len    : %u  %s", plen,
         avctp_type != 0 ? " AVCT Fragmented " : plen == present ? "" : " !! LEN MISMATCH !!");
  Cur c{ops + 7, present, tw};
  // Response 8, NOT IMPLEMENTED, gets no parameter output, and 10, REJECTED, has an error code in
  // place of the PDU's own layout, so both must be handled before metadata is called.
  if (code == 8) return;
  if (code == 10) {
    if (c.has(1)) {
      const unsigned e = c.u8();
      ScrLog(tw, "                     Error Code : [0x%02x] %s", e, GetStatusCode(e));
    }
    return;
  }
  metadata(c, pdu, meta_type, code <= 7);
}

// The string printer: a 2-byte length, then the text; returns false when
// the packet cuts it.
bool avct_disp_str(Cur& c, const char* label, unsigned charset) {
  // False means the 2-byte length itself did not fit. A text shorter than its length prints what
  // is left, returns true and leaves n at 0, so a following list element fails its own check.
  if (!c.has(2)) return false;
  const unsigned len = c.be16();
  ScrLog(c.tw, "%24s Length : %d", label, int(len));
  ScrLog(c.tw, "%31s : %s", label, text_of(c, len, charset));
  return true;
}

void charset_line(Cur& c, const char* fmt_label, int index, unsigned& cs) {
  // Reads without a check: callers count these 2 bytes in their own has or more. The value goes
  // back through cs because the text after it is converted by it.
  cs = c.be16();
  ScrLog(c.tw, "%s [%4d] : %u %s", fmt_label, index, cs, charset_name(cs));
}

void attribute_list(Cur& c, unsigned count, int index) {
  // Six bytes are the attribute id and character set; avct_disp_str checks the length field
  // itself. index is the number of the folder item and is the same for all its attributes.
  for (unsigned i = 0; i < count && c.more(6); ++i) {
    const UINT32 a = c.be32();
    ScrLog(c.tw, "              Attribute ID [%4d] : 0x%08x - %s", index, unsigned(a), element_attr_name(a));
    unsigned cs;
    charset_line(c, "             Character Set", index, cs);
    if (!avct_disp_str(c, "Attribute Value", cs)) return;
  }
}

// The index is the bit number in the player's feature mask, counted from the low bit of the first
// byte: byte 5, bit 0 is 40, "Play ". The size matches the 67 bits folder_item walks, and the
// trailing blanks separate names joined on a line.
const char* const avct_disp_feature_str[67] = {
    "Select ",        "Up ",          "Down ",          "Left ",        "Right ",           "RightUp ",
    "RightDown ",     "LeftUp ",      "LeftDown ",      "RootMenu ",    "SetupMenu ",       "ContentsMenu ",
    "FavoriteMenu ",  "Exit ",        "0 ",             "1 ",           "2 ",               "3 ",
    "4 ",             "5 ",           "6 ",             "7 ",           "8 ",               "9 ",
    "Dot ",           "Enter ",       "Clear ",         "ChannelUp ",   "ChannelDown ",     "PreviousChannel ",
    "SoundSelect ",   "InputSelect ", "DisplayInformation ", "Help ",   "PageUp ",          "PageDown ",
    "Power ",         "VolumeUp ",    "VolumeDown ",    "Mute ",        "Play ",            "Stop ",
    "Pause ",         "Record ",      "Rewind ",        "FastForward ", "Eject ",           "Forward ",
    "Backward ",      "Angle ",       "Subpicture ",    "F1 ",          "F2 ",              "F3 ",
    "F4 ",            "F5 ",          "VendorUnique ",  "BasicGroupNavigation ", "AdvancedControlPlayer ",
    "Browsing ",      "Searching ",   "AddToNowPlaying ", "UIDsUniqueInPlayerTree ", "OnlyBrowsableWhenAddressed ",
    "OnlySearchableWhenAddressed ", "NowPlaying ", "UIDPersistency "};

// Prints one item of a folder listing and moves the cursor through it. Known types advance field
// by field along their own layout, where item_len is printed but not used; for an unknown type
// item_len is the way to find the next item. A fixed field cut in here sets cut, which stops the
// caller's loop.
void folder_item(Cur& c, int n) {
  if (!c.has(3)) return;
  const unsigned type = c.u8(), item_len = c.be16();
  static const char* const kItemTypes[4] = {"?????", "PLAYER", "FOLDER", "MEDIA"};
  ScrLog(c.tw, "             Item Type/Len [%4d] : %u  %s / %u", n, type, in_table(kItemTypes, type), item_len);
  unsigned cs = 0;
  switch (type) {
    case 1: {
      // 26 is the fixed part up to the name: id 2, major type 1, subtype 4, play state 1, features
      // 16 and character set 2. The unchecked reads below, charset_line included, depend on it.
      if (!c.has(26)) return;
      ScrLog(c.tw, "                 Player ID [%4d] : %u", n, c.be16());
      const unsigned major = c.u8();
      const UINT32 sub = c.be32();
      std::string majors, subs;
      static const char* const kMajor[4] = {"AUDIO ", "VIDEO ", "BC_AUDIO ", "BC_VIDEO "};
      // Bit flags, so several names can appear: 5 gives "AUDIO BC_AUDIO ".
      for (unsigned b = 0; b < 4; ++b)
        if (major & (1u << b)) majors += kMajor[b];
      if (sub & 1) subs += "AUDIO_BOOK ";
      if (sub & 2) subs += "PODCAST ";
      ScrLog(c.tw, "            Type Major/Sub [%4d] : %u  %s/ %u  %s", n, major, majors.c_str(), unsigned(sub),
             subs.c_str());
      const unsigned state = c.u8();
      ScrLog(c.tw, "                Play State [%4d] : %u  %s", n, state, play_state_name(state));
      const UINT8* f = c.take(16);
      ScrLog(c.tw,
             " Player Features Mask : %02x%02x%02x%02x-%02x%02x%02x%02x-%02x%02x%02x%02x-%02x%02x%02x%02x",
             f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14], f[15]);
      std::string names;
      for (unsigned b = 0; b < 67; ++b) {
        // b / 8 picks the byte and b % 8 the bit from the low end; the top value 66 falls in byte
        // 8, so bytes 9 to 15 are shown in hex alone.
        if (!(f[b / 8] & (1u << (b % 8)))) continue;
        names += avct_disp_feature_str[b];
        // Tested after a name is added, so a line breaks between names and may run past 70 by part
        // of a name; the rest goes out after the loop.
        if (names.size() > 70) {
          ScrLog(c.tw, "                      : %s", names.c_str());
          names.clear();
        }
      }
      if (!names.empty()) ScrLog(c.tw, "                      : %s", names.c_str());
      charset_line(c, "             Character Set", n, cs);
      avct_disp_str(c, "Displayable Name", cs);
      return;
    }
    case 2: {
      avct_disp_uid(c, "     UID");
      if (!c.has(4)) return;
      static const char* const kFolderTypes[7] = {"MIXED",   "TITLES",    "ALNUMS", "ARTISTS",
                                                  "GENRES",  "PLAYLISTS", "YEARS"};
      const unsigned ft = c.u8(), playable = c.u8();
      ScrLog(c.tw, "               Folder Type [%4d] : %u  %s", n, ft, in_table(kFolderTypes, ft));
      ScrLog(c.tw, "               Is Playable [%4d] : %u  %s", n, playable, playable ? "yes" : "no");
      charset_line(c, "             Character Set", n, cs);
      avct_disp_str(c, "Displayable Name", cs);
      return;
    }
    case 3: {
      avct_disp_uid(c, "     UID");
      if (!c.has(3)) return;
      const unsigned mt = c.u8();
      ScrLog(c.tw, "                Media Type [%4d] : %u  %s", n, mt, mt ? "Video" : "Audio");
      charset_line(c, "             Character Set", n, cs);
      // The name must come first, since it moves the cursor to the attribute count; has then
      // covers the u8 below.
      if (!avct_disp_str(c, "Displayable Name", cs) || !c.has(1)) return;
      attribute_list(c, c.u8(), n);
      return;
    }
    default:
      // Not decoded: skipped by its stated length.
      c.take(std::min<size_t>(item_len, c.n));
      return;
  }
}

// Takes the whole browsing body: PDU id, 2-byte length and parameters. Commands are handled in the
// first switch, where each branch returns, so the code after it sees responses, in which a general
// reject is told apart before a status byte is read.
void avctdisp_browse(const UINT8* data, size_t count, unsigned cr, UINT32 tw) {
  if (count <= 3) {
    ScrLog(tw, "%s", kBadLength3);
    return;
  }
  scru_dump_hex(data, "Raw Browsing Data", int(count));
  const unsigned pdu = data[0], plen = unsigned(data[1] << 8 | data[2]);
  const size_t present = count - 3;
  ScrLog(tw, "                     PDU ID     : [0x%02x] %s", pdu, pdu_name(pdu));
  if (plen == present) {
    ScrLog(tw, "                     PDU Len    : %u  %s", plen, "");
  } else {
    // Decoding goes on after a mismatch, over the bytes present; the extra line sets the stated
    // length beside them.
    ScrLog(tw, "                     PDU Len    : %u  %s", plen, " !! LEN MISMATCH !!");
    ScrLog(tw, "                                : %u  %u", plen, unsigned(present));
  }
  Cur c{data + 3, present, tw};
  unsigned cs = 0;
  if (cr == 0) {
    switch (pdu) {
      case 0x70:
        if (c.has(2)) ScrLog(tw, "                     Player ID  : %u", c.be16());
        return;
      case 0x71:
      case 0x73: {
        if (!c.has(1)) return;
        const unsigned scope = c.u8();
        ScrLog(tw, "                          Scope : %u  %s", scope, in_table(kScopes, scope));
        unsigned n = 0;
        if (pdu == 0x71) {
          if (!c.has(9)) return;
          const UINT32 start = c.be32(), end = c.be32();
          ScrLog(tw, "            Range (Start - End) : %u - %u", unsigned(start), unsigned(end));
          n = c.u8();
          ScrLog(tw, "                Attribute Count : %u", n);
        } else {
          avct_disp_uid(c, "     UID");
          if (!c.has(3)) return;
          ScrLog(tw, "                    UID Counter : %u", c.be16());
          n = c.u8();
          ScrLog(tw, "                Number of Attrs : %u", n);
        }
        for (unsigned i = 0; i < n && c.more(4); ++i) {
          const UINT32 a = c.be32();
          ScrLog(tw, "                   Attribute ID : 0x%08x - %s", unsigned(a), element_attr_name(a));
        }
        return;
      }
      case 0x72: {
        if (!c.has(3)) return;
        ScrLog(tw, "                    UID Counter : %u", c.be16());
        const unsigned dir = c.u8();
        ScrLog(tw, "                      Direction : %u  %s", dir, dir ? "Down" : "Up");
        avct_disp_uid(c, "     UID");
        return;
      }
      case 0x80:
        if (!c.has(2)) return;
        cs = c.be16();
        ScrLog(tw, "                  Character Set : %u %s", cs, charset_name(cs));
        avct_disp_str(c, "Search String", cs);
        return;
      default: return;
    }
  }
  if (pdu == 0xA0) {
    if (c.has(1)) {
      const unsigned e = c.u8();
      ScrLog(tw, "                     Error Code : %u  %s", e, GetStatusCode(e));
    }
    return;
  }
  if (pdu != 0x70 && pdu != 0x71 && pdu != 0x72 && pdu != 0x73 && pdu != 0x80) return;
  status_line(c);
  // A response may end after its status, so an empty rest is not reported as an error. The test
  // also guarantees a byte for case 0x73, which reads its count without has.
  if (c.cut || c.n == 0) return;
  switch (pdu) {
    case 0x70: {
      // UID counter 2, item count 4, character set 2 and depth 1; the one character set applies to
      // all the folder names after it.
      if (!c.has(9)) return;
      ScrLog(tw, "                    UID Counter : %u", c.be16());
      ScrLog(tw, "                Number of Items : %u", unsigned(c.be32()));
      cs = c.be16();
      ScrLog(tw, "                  Character Set : %u %s", cs, charset_name(cs));
      const unsigned depth = c.u8();
      ScrLog(tw, "                   Folder Depth : %u", depth);
      for (unsigned i = 0; i < depth && c.more(2); ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "Folder [%d] Name", int(i));
        avct_disp_str(c, label, cs);
      }
      return;
    }
    case 0x71: {
      if (!c.has(4)) return;
      ScrLog(tw, "                    UID Counter : %u", c.be16());
      const unsigned items = c.be16();
      ScrLog(tw, "                Number of Items : %u", items);
      // more(3) matches the type and length that folder_item reads first, so running out between
      // items is silent, while a fixed field cut inside one logs a bad length.
      for (unsigned i = 0; i < items && c.more(3); ++i) folder_item(c, int(i));
      return;
    }
    case 0x72:
    case 0x80:
      // The search response has a UID counter ahead of the item count; the path change has just
      // the count.
      if (pdu == 0x80) {
        if (!c.has(2)) return;
        ScrLog(tw, "                    UID Counter : %u", c.be16());
      }
      if (c.has(4)) ScrLog(tw, "                Number of Items : %u", unsigned(c.be32()));
      return;
    case 0x73: {
      const unsigned n = c.u8();
      ScrLog(tw, "                Number of Attrs : %u", n);
      for (unsigned i = 0; i < n && c.more(6); ++i) {
        const UINT32 a = c.be32();
        ScrLog(tw, "              Attribute ID [%2d] : 0x%08x - %s", int(i), unsigned(a), element_attr_name(a));
        cs = c.be16();
        ScrLog(tw, "             Character Set [%2d] : %u %s", int(i), cs, charset_name(cs));
        if (!avct_disp_str(c, "Attribute Value", cs)) return;
      }
      return;
    }
    default: return;
  }
}

void avctdisp_passthrough(const UINT8* ops, size_t len, UINT32 tw) {
  if (len <= 1) {
    ScrLog(tw, "%s", kBadLength);
    return;
  }
  // The top bit is the key state and the low seven the operation: 0xC4 is 0x44, PLAY, released.
  const unsigned id = ops[0] & 0x7F, state = ops[0] >> 7, dlen = ops[1];
  ScrLog(tw, "                   operation_id : 0x%02x (%s)", id, pass_op_name(id));
  ScrLog(tw, "                 keypress state : %d (%s)", int(state), avctdisp_avrc_pass_state[state]);
  ScrLog(tw, "                         length : %d", int(dlen));
  // The operand bytes are dumped just when the stated length equals what follows the two header
  // bytes, so the dump stays inside the packet.
  if (dlen != len - 2)
    ScrLog(tw, "           Length mismatch!");
  else if (dlen)
    scru_dump_hex(ops + 2, "", int(dlen));
  if (id != 0x7E) return;
  if (len < 7) {
    ScrLog(tw, "%s", kBadLength);
    return;
  }
  const unsigned vu = unsigned(ops[5] << 8 | ops[6]);
  ScrLog(tw, "                     Company ID : 0x%06x", unsigned(ops[2] << 16 | ops[3] << 8 | ops[4]));
  ScrLog(tw, "            Navigation direction: [0x%x] - %s", vu,
         vu == 0 ? "Next Group" : vu == 1 ? "Previous Group" : "?????");
}

// Callers pass the top five bits of a byte, so t runs from 0 to 31; the table covers 0 to 11 and
// the switch three single values above.
const char* subunit_name(unsigned t) {
  static const char* const names[12] = {"MONITOR", "AUDIO",  "PRINTER", "DISC",           "TAPE RECORDER/PLAYER",
                                        "TUNER",   "CA",     "CAMERA",  "?UNKNOWN?",      "PANEL",
                                        "BULLETIN BOARD", "CAMERA STORAGE"};
  if (t < 12) return names[t];
  switch (t) {
    case 28: return "VENDOR UNIQUE";
    case 30: return "SUBUNIT TYPE EXT.";
    case 31: return "UNIT";
    default: return "?UNKNOWN?";
  }
}

// Splits the AVCTP header and routes the rest. Continue and end packets are dumped raw, channel 2
// goes to avctdisp_browse, and what remains is taken as an AV/C frame of code, subunit byte,
// opcode and operands. The length tests stand before the reads they cover, so the order of these
// steps matters.
void decode(const UINT8* d, size_t n, bool received, UINT16 channel) {
  const UINT32 tw = kvl_trace_word(kAvctTraceLayer, received ? 6 : 5);
  const char* dir = received ? "RECV" : "SEND";
  if (n == 0) {
    ScrLog(tw, "AVCTP %s - Bad length!", dir);
    return;
  }
  // 0x12, for example, is label 1, type 0 (SINGLE), c/r 1 (RESPONSE) and ipid 0. Being 2 bits and
  // 1 bit wide, type and cr stay within their tables.
  const unsigned label = d[0] >> 4, type = (d[0] >> 2) & 3, cr = (d[0] >> 1) & 1, bit0 = d[0] & 1;
  ScrLog(tw, type < 2 ? "AVCTP %s - %s %s label:%d type:%d c/r:%d ipid:%d"
                      : "AVCTP %s - %s %s label:%d type:%d c/r:%d rfa:%d",
         dir, avctdisp_cr[cr], avctdisp_pkt_type[type], int(label), int(type), int(cr), int(bit0));
  const size_t hdr = avctdisp_pkt_type_len[type];
  if (n < hdr) {
    ScrLog(tw, "AVCTP %s - Bad length!", dir);
    return;
  }
  const size_t rest = n - hdr;
  // These carry no profile id and no AV/C header, so their bytes cannot be parsed without the
  // packets before them.
  if (type >= 2) {
    scru_dump_hex(d + 1, "Fragment data", int(rest));
    return;
  }
  if (type == 1) {
    ScrLog(tw, "                            nop : 0x%02x", d[1]);
    ScrLog(tw, "                            pid : 0x%04x", unsigned(d[2] << 8 | d[3]));
  } else {
    ScrLog(tw, "                            pid : 0x%04x", unsigned(d[1] << 8 | d[2]));
  }
  const UINT8* body = d + hdr;
  // An AV/C frame needs code, subunit and opcode; the reads of body[0] to body[2] and the
  // subtraction for olen below depend on this.
  if (rest <= 2) return;
  if (channel == 2) return avctdisp_browse(body, rest, cr, tw);
  const unsigned code = body[0] & 0x0F, op = body[2];
  const char* op_name = opcode_name(op);
  const UINT8* ops = body + 3;
  const size_t olen = rest - 3;
  if (op_name) {
    ScrLog(tw, "AVRCP %s -             opcode : 0x%02x (%s)", dir, op, op_name);
    if (code <= 7)
      ScrLog(tw, "                          ctype : 0x%02x (%s)", code, avctdisp_avrc_cmd_type[code]);
    else
      ScrLog(tw, "                       response : 0x%02x (%s)", code, avctdisp_avrc_cmd_type[code]);
    ScrLog(tw, "                   subunit_type : 0x%02x (%s)", body[1] >> 3, subunit_name(body[1] >> 3));
    ScrLog(tw, "                     subunit_id : 0x%02x", body[1] & 7);
  }
  switch (op) {
    case 0x00: avctdisp_vendor(ops, olen, code, tw, type); break;
    case 0x30:
      // The info response reads ops[0] to ops[4]. With ops[1] at 0x48 the unit type is 9, PANEL,
      // and the unit is 0.
      if (olen <= 4) {
        ScrLog(tw, "%s", kBadLength);
      } else if (code == 0x0C) {
        ScrLog(tw, "                     operand[0] : 0x%02x", ops[0]);
        ScrLog(tw, "                      unit_type : 0x%02x (%s)", ops[1] >> 3, subunit_name(ops[1] >> 3));
        ScrLog(tw, "                           unit : %d", ops[1] & 7);
        ScrLog(tw, "                     company_id : 0x%06x", unsigned(ops[2] << 16 | ops[3] << 8 | ops[4]));
      } else {
        scru_dump_hex(ops, "", int(olen));
      }
      break;
    case 0x31:
      if (olen <= 4) {
        ScrLog(tw, "%s", kBadLength);
        break;
      }
      ScrLog(tw, "                           page : %d", (ops[0] >> 4) & 7);
      ScrLog(tw, "                 extension_code : %d", ops[0] & 7);
      // Code 0x0C, IMPLEMENTED/STABLE, is the response whose operands are split into fields; in
      // other frames they are dumped as they are.
      if (code == 0x0C) {
        ScrLog(tw, "                   subunit_type : 0x%02x (%s)", ops[1] >> 3, subunit_name(ops[1] >> 3));
        ScrLog(tw, "                 max_subunit_id : %d", ops[1] & 7);
        scru_dump_hex(ops + 2, "", int(olen - 2));
      } else {
        scru_dump_hex(ops + 1, "", int(olen - 1));
      }
      break;
    case 0x7C: avctdisp_passthrough(ops, olen, tw); break;
    // Dumps from body, not ops, because no heading lines were printed for this opcode and the
    // three leading bytes would otherwise not appear.
    default: scru_dump_hex(body, "AVRCP Command/Response Message Info:", int(rest)); break;
  }
  ScrLog(tw, "--");
}

}  // namespace

void RPC_DispAvct(const BT_HDR* p_buf, BOOLEAN received) {
  if (!p_buf) return;
  BtDispLogLock lock;
  // layer_specific is passed on as the channel, where 2 selects the browsing decoder.
  decode(reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset, p_buf->len, received, p_buf->layer_specific);
}
