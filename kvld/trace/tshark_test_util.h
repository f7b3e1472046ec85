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

namespace kvl::test {

inline bool have_tshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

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
inline std::string capture_faults(const std::string& file, const std::vector<std::string>& decode_as = {}) {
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

}  // namespace kvl::test
