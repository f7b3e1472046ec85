// Checks of a btsnoop capture against tshark (Wireshark's command-line
// reader): tshark's view of every record, and the same fields taken from
// the decoder's own lines, so a test can compare them packet by packet.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "trace/testing/btsnoop_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace kvl::test {

inline bool have_tshark() { return kvl::test::have_tool("tshark"); }

// The command's output. A tshark that refuses its filter or its file
// prints nothing on stdout, which would read as "nothing matched": its
// failure is added to the output, so a check on it cannot pass by mistake.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run: " + cmd + "\n";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (cmd.rfind("tshark ", 0) == 0 && status != 0)
    out += "tshark failed (status " + std::to_string(status) + "): " + cmd + "\n";
  return out;
}

inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  if (!s.empty() && s.back() == sep) out.push_back("");
  return out;
}

// The fields both sides name, in tshark's notation ("0x0c03"); empty when
// the packet has none.
struct HciFields {
  std::string opcode, code, status, cmd_opcode, handle;
};

inline std::string first_match(const std::vector<std::string>& lines, const std::regex& re) {
  std::smatch m;
  for (const std::string& l : lines)
    if (std::regex_search(l, m, re)) return m[1].str();
  return "";
}

inline std::string hex_value(const std::string& digits, int width) {
  if (digits.empty()) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*lx", width, std::strtoul(digits.c_str(), nullptr, 16));
  return buf;
}

// What the decoder's lines of one packet (kind C command, E event, A ACL,
// S SCO) say of it.
inline HciFields decoded_fields(char kind, const std::vector<std::string>& lines) {
  HciFields s;
  if (kind == 'C') s.opcode = hex_value(first_match(lines, std::regex("Hex Code: 0x([0-9a-f]{4})")), 4);
  if (kind == 'E') {
    s.code = hex_value(first_match(lines, std::regex("Hex Code: 0x([0-9a-f]{2})")), 2);
    s.status = hex_value(first_match(lines, std::regex("^ *Status : .*\\(0x([0-9a-f]{2})\\)$")), 2);
    s.cmd_opcode = hex_value(first_match(lines, std::regex("Cmd Code : 0x([0-9a-f]{4})")), 4);
  }
  if (kind == 'A' || kind == 'S')
    s.handle = hex_value(first_match(lines, std::regex("Handle: 0x([0-9a-f]{3})")), 4);
  else
    s.handle = hex_value(
        first_match(lines,
                    std::regex("^ *(?:Connection Handle|Handle \\[1\\]) : \\d+ \\(0x([0-9a-f]{4})\\)")),
        4);
  return s;
}

// tshark's view of one record.
struct TsharkRow {
  std::string text;  // the whole row, for messages
  std::string h4_type, direction;
  std::string cmd_opcode, evt_code, evt_status, evt_opcode;
  std::string cmd_handle, evt_handle, acl_handle, sco_handle;
  std::string malformed, expert_severity;

  // The packet kind of the H4 type: C, E, A, S, or '?'.
  char kind() const {
    return h4_type == "0x01" ? 'C' : h4_type == "0x04" ? 'E' : h4_type == "0x02" ? 'A' : h4_type == "0x03" ? 'S' : '?';
  }
  bool received() const { return direction == "0x01"; }
  HciFields fields() const {
    HciFields f;
    char k = kind();
    if (k == 'C') f.opcode = cmd_opcode;
    if (k == 'E') {
      f.code = evt_code;
      f.status = evt_status;
      f.cmd_opcode = evt_opcode;
    }
    f.handle = k == 'C' ? cmd_handle : k == 'E' ? evt_handle : k == 'A' ? acl_handle : sco_handle;
    return f;
  }
};

// Every record of the capture as tshark reads it; *out gets tshark's
// whole output for messages.
inline std::vector<TsharkRow> tshark_rows(const std::string& file, std::string* out) {
  *out = run("tshark -r '" + file +
             "' -T fields -E separator='|' -E occurrence=a -E aggregator=, -e frame.number -e hci_h4.type "
             "-e hci_h4.direction -e bthci_cmd.opcode -e bthci_evt.code -e bthci_evt.status "
             "-e bthci_evt.opcode -e bthci_cmd.connection_handle -e bthci_evt.connection_handle "
             "-e bthci_acl.chandle -e bthci_sco.chandle -e _ws.malformed -e _ws.expert.severity "
             "-e _ws.col.Info 2>/dev/null");
  std::vector<TsharkRow> rows;
  for (const std::string& line : split(*out, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = split(line, '|');
    TsharkRow r;
    r.text = line;
    if (f.size() != 14) {  // kept, so that the caller's checks fail on it
      rows.push_back(r);
      continue;
    }
    // A field that occurs more than once counts by its first value; the
    // expert severity by its highest.
    auto first = [&](size_t i) {
      std::vector<std::string> v = split(f[i], ',');
      return v.empty() ? std::string() : v[0];
    };
    r.h4_type = first(1);
    r.direction = first(2);
    r.cmd_opcode = first(3);
    r.evt_code = first(4);
    r.evt_status = first(5);
    r.evt_opcode = first(6);
    r.cmd_handle = first(7);
    r.evt_handle = first(8);
    r.acl_handle = first(9);
    r.sco_handle = first(10);
    r.malformed = f[11];
    unsigned long worst = 0;
    for (const std::string& v : split(f[12], ','))
      if (!v.empty()) worst = std::max(worst, std::strtoul(v.c_str(), nullptr, 0));
    if (worst) r.expert_severity = std::to_string(worst);
    rows.push_back(r);
  }
  return rows;
}

// tshark decoded the record cleanly (expert notes and chats are fine;
// warnings and errors are not), as the packet kind and direction given,
// and its fields are the decoder's.
inline void expect_agrees(const TsharkRow& row, char kind, bool received, const HciFields& ours) {
  SCOPED_TRACE("tshark: " + row.text);
  EXPECT_EQ(row.kind(), kind);
  EXPECT_EQ(row.received(), received);
  EXPECT_TRUE(row.malformed.empty()) << "malformed";
  if (!row.expert_severity.empty()) {
    EXPECT_LT(std::strtoul(row.expert_severity.c_str(), nullptr, 10), 0x00600000ul) << "expert warning";
  }
  HciFields theirs = row.fields();
  EXPECT_EQ(theirs.opcode, ours.opcode);
  EXPECT_EQ(theirs.code, ours.code);
  EXPECT_EQ(theirs.status, ours.status);
  EXPECT_EQ(theirs.cmd_opcode, ours.cmd_opcode);
  EXPECT_EQ(theirs.handle, ours.handle);
}

// tshark's options for the "decode as" rules given, each as
// "btrfcomm.dlci==14,obex"; empty for none.
inline std::string decode_as_options(const std::vector<std::string>& rules) {
  std::string out;
  for (const std::string& r : rules) out += " -d '" + r + "'";
  return out;
}

// tshark 4.0's false alarm on A2MP, as a display-filter term: the assoc of a
// Get AMP Assoc Response or Create Physical Link Request in an
// enhanced-retransmission frame is read on into the FCS and called
// malformed. It matches only a message that fills its frame exactly, so a
// filter with "&& !" this term excuses nothing else.
inline constexpr char kA2mpAssocFalseAlarm[] =
    "((btamp.cmd_code == 9 || btamp.cmd_code == 10) && btl2cap.length == btamp.cmd_length + 8)";

// Frames of a capture tshark finds malformed or marks with an error, as
// "number<TAB>info" lines; empty when there are none. Three things are let
// through, all tshark's view rather than a fault of the capture: the ERTM
// Start-SDU I-frame whose SDU length exceeds the frame (tshark 4.0 calls it
// malformed), its A2MP assoc false alarm above, and a frame sent on a link
// shortly after the controller
// reported the link gone. The second is the host's ordinary race: the stack
// answered a packet that arrived just before the Disconnection Complete,
// while the capture had already taken the event. Such a frame is excused
// only when that is its sole complaint and it follows the event on its own
// handle within a second; a send later than that is still reported.
// decode_as gives tshark's "decode as" rules, such as
// "btrfcomm.dlci==14,obex" for an OBEX channel tshark cannot find itself.
inline std::string capture_faults_in_one_pass(const std::string& file, const std::vector<std::string>& decode_as) {
  static const char kOutOfSession[] = "Frame is out of any \"connection handle\" session";
  std::string out = run("tshark -r '" + file + "'" + decode_as_options(decode_as) +
                        " -Y '((_ws.malformed || _ws.expert.severity >= error) && "
                        "!(btl2cap.sdulength > btl2cap.length) && !" + kA2mpAssocFalseAlarm +
                        ") || bthci_evt.code == 0x05' -T fields -E occurrence=a "
                        "-E aggregator='|' -e frame.number -e frame.time_relative -e hci_h4.direction "
                        "-e bthci_acl.chandle -e bthci_evt.code -e bthci_evt.connection_handle "
                        "-e _ws.expert.message -e _ws.malformed -e _ws.col.Info 2>/dev/null");
  std::vector<std::pair<std::string, double>> gone;  // handle, time of its Disconnection Complete
  std::string faults;
  for (const std::string& line : split(out, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = split(line, '\t');
    if (f.size() < 9) {
      faults += line + "\n";
      continue;
    }
    double t = std::strtod(f[1].c_str(), nullptr);
    if (f[4] == "0x05" && f[6].empty() && f[7].empty()) {
      gone.emplace_back(f[5], t);
      continue;
    }
    bool excused = false;
    if (f[2] == "0x00" && f[7].empty() && !f[3].empty()) {
      bool only_session = true;
      for (const std::string& m : split(f[6], '|')) only_session = only_session && m == kOutOfSession;
      for (const auto& [h, when] : gone)
        excused = excused || (only_session && h == f[3] && t >= when && t - when <= 1.0);
    }
    if (!excused) faults += f[0] + "\t" + f[8] + "\n";
  }
  return faults;
}

// tshark 4.0 pairs an OBEX response with its request by the CID in the
// frame's header, which for an L2CAP channel is the receiver's: the two
// match only on a channel that has the same CID at both ends. On any other
// (as when both sides open a channel at the same moment, ours 0x43 to the
// peer's 0x44 and theirs the other way) it reads a Connect response without
// its request, takes the version, flags and maximum length for headers and
// calls the frame malformed. capture_faults lets such a frame through only
// when tshark itself finds it whole once it knows what it answers: the
// frame is an OBEX response on an L2CAP channel whose two CIDs differ, the
// request before it on the channel was a Connect, and the same OBEX packet,
// put in a small capture after a Connect on a channel with one CID at both
// ends, decodes with no fault.
namespace obex_connect {

struct Row {
  unsigned number = 0;
  bool received = false;
  std::string handle, protocol, opcode, sar;
  std::vector<unsigned> cid, code, scid, dcid, result;
};

inline std::vector<unsigned> numbers(const std::string& field) {
  std::vector<unsigned> out;
  for (const std::string& v : split(field, ','))
    if (!v.empty()) out.push_back(unsigned(std::strtoul(v.c_str(), nullptr, 0)));
  return out;
}

struct Channel {
  unsigned opened = 0;  // frame number of its response
  std::string handle;
  unsigned local = 0, remote = 0;
};

inline std::vector<Row> rows(const std::string& file, const std::vector<std::string>& decode_as) {
  std::vector<Row> out;
  const std::string text = run("tshark -r '" + file + "'" + decode_as_options(decode_as) +
                               " -Y btl2cap -T fields -E occurrence=a -E aggregator=',' -e frame.number "
                               "-e hci_h4.direction -e bthci_acl.chandle -e btl2cap.cid -e btl2cap.cmd_code "
                               "-e btl2cap.scid -e btl2cap.dcid -e btl2cap.result -e btl2cap.control_sar "
                               "-e obex.opcode -e _ws.col.Protocol 2>/dev/null");
  for (const std::string& line : split(text, '\n')) {
    std::vector<std::string> f = split(line, '\t');
    if (f.size() < 11) continue;
    Row r;
    r.number = unsigned(std::strtoul(f[0].c_str(), nullptr, 10));
    r.received = f[1] == "0x01";
    r.handle = f[2];
    r.cid = numbers(f[3]);
    r.code = numbers(f[4]);
    r.scid = numbers(f[5]);
    r.dcid = numbers(f[6]);
    r.result = numbers(f[7]);
    r.sar = f[8];
    r.opcode = f[9];
    r.protocol = f[10];
    out.push_back(r);
  }
  return out;
}

// The frame check sequence of an L2CAP frame (CRC-16, x^16 + x^15 + x^2 + 1,
// low bit first, from 0) over its header, control field and payload.
inline UINT16 l2cap_fcs(const UINT8* p, size_t n) {
  UINT16 crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = UINT16(crc ^ p[i]);
    for (int b = 0; b < 8; ++b) crc = UINT16((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// The OBEX packet of a whole L2CAP frame: after the control field (and the
// SDU length of a first segment) of a channel that has one, before a check
// sequence when the frame ends with a right one; empty when the record is
// not a whole frame.
inline std::vector<UINT8> obex_packet(const SnoopRecord& rec, const Row& r) {
  kvl::ByteReader in(rec.data.data(), rec.data.size());
  const unsigned type = in.u8(), hw = in.u16le(), acl_len = in.u16le(), l2_len = in.u16le();
  in.u16le();
  if (!in.ok() || type != 2 || ((hw >> 12) & 3) == 1 || acl_len + 5 != rec.data.size() || l2_len + 4 != acl_len)
    return {};
  const UINT8* frame = in.cur() - 4;  // the L2CAP header
  size_t from = 0, to = l2_len;
  if (!r.sar.empty()) {
    const unsigned control = in.u16le();
    from = ((control >> 14) & 3) == 1 ? 4 : 2;
  }
  if (to >= from + 5) {
    const size_t said = size_t(frame[4 + from + 1] << 8 | frame[4 + from + 2]);
    if (said + 2 == to - from && l2cap_fcs(frame, 4 + to - 2) == UINT16(frame[4 + to - 2] | frame[4 + to - 1] << 8))
      to -= 2;
  }
  if (from >= to) return {};
  return std::vector<UINT8>(frame + 4 + from, frame + 4 + to);
}

// tshark's reading of the packet as the answer to a Connect, on a channel
// with one CID at both ends: true when it finds no fault.
inline bool whole_as_connect_response(const std::string& path, const std::vector<UINT8>& packet, bool received) {
  auto l2 = [](UINT16 cid, const std::vector<UINT8>& body) {
    std::vector<UINT8> b(9 + body.size());
    kvl::ByteWriter(b.data(), b.size())
        .u8(2).u16le(0x2001).u16le(UINT16(4 + body.size())).u16le(UINT16(body.size())).u16le(cid)
        .bytes(body.data(), body.size());
    return b;
  };
  const std::vector<UINT8> complete = {4, 0x03, 11, 0, 1, 0, 1, 2, 3, 4, 5, 6, 1, 0};
  const std::vector<UINT8> request = {0x02, 1, 4, 0, 0x01, 0x10, 0x40, 0x00};  // PSM 0x1001, CID 0x40
  const std::vector<UINT8> response = {0x03, 1, 8, 0, 0x40, 0x00, 0x40, 0x00, 0, 0, 0, 0};
  const std::vector<UINT8> connect = {0x80, 0x00, 0x07, 0x10, 0x00, 0xFF, 0xFF};
  write_snoop(path, {snoop_record(complete, false, 0), snoop_record(l2(1, request), true, 1),
                     snoop_record(l2(1, response), false, 2), snoop_record(l2(0x40, connect), received, 3),
                     snoop_record(l2(0x40, packet), !received, 4)});
  const std::string seen = run("tshark -r '" + path + "' -d 'btl2cap.psm==0x1001,obex' -Y 'frame.number == 5 && obex && "
                               "!(_ws.malformed || _ws.expert.severity >= error)' -T fields -e frame.number 2>/dev/null");
  std::remove(path.c_str());
  return seen == "5\n";
}

}  // namespace obex_connect

inline std::string capture_faults(const std::string& file, const std::vector<std::string>& decode_as = {}) {
  using obex_connect::Row;
  const std::string faults = capture_faults_in_one_pass(file, decode_as);
  if (faults.empty()) return faults;
  const std::vector<Row> rows = obex_connect::rows(file, decode_as);
  std::vector<obex_connect::Channel> channels;
  for (const Row& r : rows) {
    if (r.cid.size() != 1 || r.cid[0] != 1 || r.code.size() != 1 || (r.code[0] != 0x03 && r.code[0] != 0x0D) ||
        r.scid.size() != 1 || r.dcid.size() != 1 || r.result.size() != 1 || r.result[0] != 0)
      continue;
    // The responder's CID is the DCID, the initiator's the SCID.
    channels.push_back({r.number, r.handle, r.received ? r.scid[0] : r.dcid[0], r.received ? r.dcid[0] : r.scid[0]});
  }
  // The channel a data frame travels on: the last one opened before it.
  auto channel_of = [&](const Row& r) -> const obex_connect::Channel* {
    const obex_connect::Channel* found = nullptr;
    if (r.cid.size() != 1) return found;
    for (const auto& c : channels)
      if (c.opened < r.number && c.handle == r.handle && (r.received ? c.local : c.remote) == r.cid[0]) found = &c;
    return found;
  };
  const SnoopFile snoop = parse_snoop(read_file(file));
  std::string left;
  for (const std::string& line : split(faults, '\n')) {
    if (line.empty()) continue;
    const unsigned n = unsigned(std::strtoul(line.c_str(), nullptr, 10));
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.number == n; });
    const obex_connect::Channel* c = it == rows.end() ? nullptr : channel_of(*it);
    bool excused = false;
    if (c != nullptr && c->local != c->remote && it->protocol == "OBEX" && n <= snoop.records.size()) {
      // The request this frame answers: the last OBEX frame the other way on the
      // channel (tshark gives the opcode without its final bit: 0x00 is Connect).
      std::string asked;
      for (auto r = rows.begin(); r != it; ++r)
        if (r->received != it->received && r->protocol == "OBEX" && channel_of(*r) == c) asked = r->opcode;
      const std::vector<UINT8> packet = obex_connect::obex_packet(snoop.records[n - 1], *it);
      const bool response = packet.size() >= 7 && packet[0] >= 0x90 && (packet[1] << 8 | packet[2]) == int(packet.size());
      excused = asked == "0x00" && response &&
                obex_connect::whole_as_connect_response(file + ".connect" + std::to_string(n), packet, it->received);
    }
    if (!excused) left += line + "\n";
  }
  return left;
}

}  // namespace kvl::test
