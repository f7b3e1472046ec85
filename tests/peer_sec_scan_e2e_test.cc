// No secret in any log line or capture. Two whole daemons at the highest
// trace level, with the HCI protocol trace and the btsnoop capture on,
// pair every way the stack can: a legacy PIN (with a device the simulator
// plays), numeric comparison, passkey entry typed on either side, out of
// band data, a reconnection on the stored key, and numeric comparison
// answered by the application layer's device manager. The secrets of those
// pairings (the six digits both users compare among them) are read from
// the first simulated controller's own capture, told to keep them (the
// controller side of the line, where they must be); then every line of
// both daemons' logs and standard error, and every byte of both daemons'
// captures and of the second controller's (an ordinary simulator
// capture), is searched for each of them in every form a reader could
// find: hex in either byte order, packed or with separators, upper or
// lower case, across two lines, as decimal numbers (a number also zero
// padded to six digits and in hex), as text, and each text form in UTF-16
// of either byte order. A second scan pairs with every layer's trace at
// its highest level and every decoder on, then finds a record by SDP and
// carries data on an RFCOMM channel, so that the decoders above HCI (and,
// at protocol trace 1, HCI's data decoder) print what the scan searches;
// each must have printed. tshark must decode the daemons' captures with
// none malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;
using Bytes = std::vector<UINT8>;

const std::string kAddrR = "02:4B:56:00:00:0C";  // a legacy device the simulator plays
const std::string kPin = "Zq7Wx3Lp9Kd2Vb";      // its PIN (long: found by chance nowhere)

std::string field(const std::string& evt, size_t n) { return kvl_peer::word(evt, n); }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Secret {
  std::string kind;
  Bytes bytes;  // as on the HCI wire
  bool operator<(const Secret& o) const { return std::tie(kind, bytes) < std::tie(o.kind, o.bytes); }
};

// The secrets the host and controller exchanged, from a controller-side
// capture of the line.
void collect_secrets(const std::string& capture, std::set<Secret>* out) {
  auto f = kvl::test::parse_snoop(kvl::test::read_file(capture));
  auto sub = [](const Bytes& d, size_t at, size_t n) {
    return at + n <= d.size() ? Bytes(d.begin() + long(at), d.begin() + long(at + n)) : Bytes();
  };
  auto add = [&](const char* kind, Bytes b) {
    if (!b.empty()) out->insert({kind, std::move(b)});
  };
  for (const auto& r : f.records) {
    const Bytes& d = r.data;
    if (d.size() < 4) continue;
    if (d[0] == 1) {  // command: opcode, length, parameters from 4
      unsigned op = unsigned(d[1] | d[2] << 8);
      if (op == 0x040D && d.size() > 10) add("PIN", sub(d, 11, d[10]));
      if (op == 0x040B) add("link key", sub(d, 10, 16));
      if (op == 0x042E) add("passkey", sub(d, 10, 4));
      if (op == 0x0430) {
        add("OOB hash", sub(d, 10, 16));
        add("OOB randomizer", sub(d, 26, 16));
      }
    } else if (d[0] == 4) {  // event: code, length, parameters from 3
      if (d[1] == 0x18) add("link key", sub(d, 9, 16));
      if (d[1] == 0x3B) add("passkey", sub(d, 9, 4));
      if (d[1] == 0x33) add("numeric value", sub(d, 9, 4));
      if (d[1] == 0x0E && d.size() >= 39 && d[4] == 0x57 && d[5] == 0x0C && d[6] == 0) {
        add("OOB hash", sub(d, 7, 16));
        add("OOB randomizer", sub(d, 23, 16));
      }
    }
  }
}

std::string hex_of(const Bytes& b) {
  std::string s;
  char h[3];
  for (UINT8 v : b) {
    std::snprintf(h, sizeof h, "%02x", v);
    s += h;
  }
  return s;
}

// "a1 b2 c3", as a dump prints bytes.
std::string spaced(const Bytes& b) {
  std::string s;
  for (UINT8 v : b) s += (s.empty() ? "" : " ") + hex_of({v});
  return s;
}

// The message of a log line: its time stamp, priority and pid cut, so that
// two lines can be joined where a value was split.
std::string message(const std::string& line) {
  static const std::regex prefix("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [A-Z] +\\d+ (\\d\\d:\\d\\d:\\d\\d\\.\\d{3} )?");
  return std::regex_replace(line, prefix, "", std::regex_constants::format_first_only);
}

// Lower case, separators (blanks, ':', '-', ',', '.') removed.
std::string packed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != ':' && c != '-' && c != ',' && c != '.')
      out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `needle`, a decimal number (a lower-case hex one when hex), in `text`
// with no digit of its base right before or after it; hex in either case.
bool has_number(const std::string& text, const std::string& needle, bool hex) {
  std::string low(text);
  if (hex)
    for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto digit = [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return hex ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
  };
  for (size_t at = low.find(needle); at != std::string::npos; at = low.find(needle, at + 1)) {
    bool before = at > 0 && digit(low[at - 1]);
    bool after = at + needle.size() < low.size() && digit(low[at + needle.size()]);
    if (!before && !after) return true;
  }
  return false;
}

struct Finding {
  std::string where, secret, form;
};

bool contains(const Bytes& hay, const Bytes& b) { return std::search(hay.begin(), hay.end(), b.begin(), b.end()) != hay.end(); }

// Text as UTF-16 code units, little or big endian.
Bytes utf16(const std::string& text, bool little) {
  Bytes b;
  for (char c : text) {
    const UINT8 v = UINT8(c);
    if (little) b.insert(b.end(), {v, 0});
    else b.insert(b.end(), {0, v});
  }
  return b;
}

bool is_number(const Secret& s) { return (s.kind == "passkey" || s.kind == "numeric value") && s.bytes.size() == 4; }

// A passkey's or compared number's value as text: decimal (bare and zero
// padded to six digits) and hex (bare, six and eight digits, and its
// three and four bytes reversed).
std::vector<std::pair<std::string, std::string>> number_forms(const Secret& s) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!is_number(s)) return out;
  unsigned v = unsigned(s.bytes[0] | s.bytes[1] << 8 | s.bytes[2] << 16 | unsigned(s.bytes[3]) << 24);
  char b[16];
  auto add = [&](const char* fmt, unsigned x, const char* form) {
    std::snprintf(b, sizeof b, fmt, x);
    out.push_back({b, form});
  };
  add("%u", v, "decimal");
  add("%06u", v, "decimal, six digits");
  add("%x", v, "hex number");
  add("%06x", v, "hex, six digits");
  add("%08x", v, "hex, eight digits");
  add("%06x", (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF), "hex, three bytes reversed");
  add("%08x", __builtin_bswap32(v), "hex, four bytes reversed");
  return out;
}

// A number's raw bytes: its four little-endian bytes and the three that
// carry six digits, in either order.
std::vector<std::pair<Bytes, std::string>> number_bytes(const Secret& s) {
  std::vector<std::pair<Bytes, std::string>> out;
  if (!is_number(s)) return out;
  Bytes three(s.bytes.begin(), s.bytes.begin() + 3);
  out.push_back({three, "three bytes, little endian"});
  out.push_back({Bytes(three.rbegin(), three.rend()), "three bytes, big endian"});
  return out;
}

// The text forms of a secret (hex both ways in either case, a number's
// forms, a PIN's text), each in UTF-16 of either byte order, in bytes.
void scan_utf16(const std::string& name, const Bytes& hay, const Secret& s, std::vector<Finding>* found) {
  Bytes rev(s.bytes.rbegin(), s.bytes.rend());
  std::vector<std::pair<std::string, std::string>> texts = number_forms(s);
  texts.push_back({hex_of(s.bytes), "hex, wire order"});
  texts.push_back({hex_of(rev), "hex, reversed"});
  if (s.kind == "PIN") texts.push_back({std::string(s.bytes.begin(), s.bytes.end()), "text"});
  for (const auto& [text, form] : std::vector(texts)) {
    std::string upper(text);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper != text) texts.push_back({upper, form + ", capitals"});
  }
  for (const auto& [text, form] : texts)
    for (bool little : {true, false})
      if (text.size() >= 6 && contains(hay, utf16(text, little)))  // a shorter number has a six-digit form too
        found->push_back({name, s.kind, form + " in UTF-16" + (little ? "LE" : "BE")});
}

// A log read once for every secret's scan: its lines' messages, the
// tokens of two hex digits of the whole log in order (a dump split over
// any number of lines) and those of each line.
struct LogText {
  std::string name, text;
  std::vector<std::string> msgs;
  Bytes tokens;
  std::vector<Bytes> line_tokens;
  LogText(std::string n, std::string t) : name(std::move(n)), text(std::move(t)) {
    static const std::regex hex2("(^|[^0-9A-Fa-f])([0-9A-Fa-f]{2})(?=$|[^0-9A-Fa-f])");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      msgs.push_back(message(line));
      const std::string& m = msgs.back();
      Bytes& mine = line_tokens.emplace_back();
      for (auto it = std::sregex_iterator(m.begin(), m.end(), hex2); it != std::sregex_iterator(); ++it)
        mine.push_back(UINT8(std::stoul((*it)[2].str(), nullptr, 16)));
      tokens.insert(tokens.end(), mine.begin(), mine.end());
    }
  }
};

// Every form of one secret that a reader of a log could find.
void scan_log(const LogText& log, const Secret& s, std::vector<Finding>* found) {
  const std::string& name = log.name;
  const std::vector<std::string>& msgs = log.msgs;
  Bytes rev(s.bytes.rbegin(), s.bytes.rend());
  const std::string hex_fwd = hex_of(s.bytes), hex_rev = hex_of(rev);
  const auto numbers = number_forms(s);
  std::string dec_fwd, dec_rev;  // "161 178 ..." byte by byte
  for (size_t i = 0; i < s.bytes.size(); ++i) {
    dec_fwd += (i ? " " : "") + std::to_string(s.bytes[i]);
    dec_rev += (i ? " " : "") + std::to_string(rev[i]);
  }
  scan_utf16(name, Bytes(log.text.begin(), log.text.end()), s, found);
  if (s.bytes.size() >= 4) {
    if (contains(log.tokens, s.bytes)) found->push_back({name, s.kind, "hex bytes in wire order"});
    if (contains(log.tokens, rev)) found->push_back({name, s.kind, "hex bytes reversed"});
  }
  // Three bytes are too short to search a whole log's dump for: they are
  // looked for within a line and the next.
  const auto raw = number_bytes(s);
  for (size_t i = 0; i < msgs.size(); ++i) {
    const std::string one = msgs[i];
    const std::string two = i + 1 < msgs.size() ? msgs[i] + msgs[i + 1] : msgs[i];
    const std::string where = name + ":" + std::to_string(i + 1);
    const std::string p = packed(two);
    if (p.find(hex_fwd) != std::string::npos) found->push_back({where, s.kind, "hex, wire order"});
    if (p.find(hex_rev) != std::string::npos) found->push_back({where, s.kind, "hex, reversed"});
    for (const auto& [n, form] : numbers) {
      const bool hex = form.compare(0, 3, "hex") == 0;
      if (has_number(one, n, hex) || has_number(p, n, hex))
        found->push_back({where, s.kind, form});
    }
    if (!raw.empty()) {
      Bytes near = log.line_tokens[i];
      if (i + 1 < msgs.size()) near.insert(near.end(), log.line_tokens[i + 1].begin(), log.line_tokens[i + 1].end());
      for (const auto& [b, form] : raw)
        if (contains(near, b)) found->push_back({where, s.kind, "hex tokens, " + form});
    }
    if (s.bytes.size() >= 4) {
      if (one.find(dec_fwd) != std::string::npos) found->push_back({where, s.kind, "decimal bytes"});
      if (one.find(dec_rev) != std::string::npos) found->push_back({where, s.kind, "decimal bytes reversed"});
    }
    if (s.kind == "PIN") {
      std::string pin(s.bytes.begin(), s.bytes.end());
      std::string joined;
      for (char c : two)
        if (!std::isspace(static_cast<unsigned char>(c))) joined += c;
      if (joined.find(pin) != std::string::npos) found->push_back({where, s.kind, "text"});
    }
  }
}

// Every byte of a capture: the secret's bytes in either order, and a
// number's text forms; a number's three bytes in either order in the
// packets (the records' time stamps left out: too many chance matches).
void scan_capture(const std::string& name, const Bytes& file, const Secret& s, std::vector<Finding>* found) {
  Bytes rev(s.bytes.rbegin(), s.bytes.rend());
  if (contains(file, s.bytes)) found->push_back({name, s.kind, "bytes in wire order"});
  if (contains(file, rev)) found->push_back({name, s.kind, "bytes reversed"});
  for (const auto& [text, form] : number_forms(s))
    if (contains(file, Bytes(text.begin(), text.end()))) found->push_back({name, s.kind, form + " as text"});
  scan_utf16(name, file, s, found);
  const auto raw = number_bytes(s);
  if (raw.empty()) return;
  for (const auto& r : kvl::test::parse_snoop(file).records)
    for (const auto& [b, form] : raw)
      if (contains(r.data, b)) found->push_back({name, s.kind, form});
}

std::vector<std::string> captures_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".cfa") out.push_back(e.path().string());
  return out;
}

class PeerSecScanE2e : public kvl_peer::TwoPeers {
 protected:
  // As on a handset configured for a capture and the protocol trace.
  static constexpr const char* kUsualTraces =
      "bt.trace=TRC_PROTOCOL:1\nbt.trace=TRC_HCI:5\nbt.trace=TRC_BTM:5\nbt.trace=TRC_L2CAP:5\nbt.trace=TRC_BTAPP:5\n";
  // Every layer's trace at its highest level, and the protocol trace at
  // the level given: above 2 every decoder above HCI's data (L2CAP, SDP,
  // RFCOMM, ...), at 1 or 2 HCI's commands, events and data alone.
  static std::string every_trace(int protocol_level = 5) {
    std::string t;
    for (const char* layer : {"HCI", "L2CAP", "RFCOMM", "OBEX", "AVCT", "AVDT", "AVRC", "AVDT_SCB", "A2D", "BIP",
                              "BNEP", "BPP", "BTM", "DUN", "GAP", "GOEP", "PAN", "SAP", "SDP", "AMP", "BTAPP"})
      t += std::string("bt.trace=TRC_") + layer + ":5\n";
    return t + "bt.trace=TRC_PROTOCOL:" + std::to_string(protocol_level) + "\n";
  }
  void Start(const std::string& traces = kUsualTraces) {
    const std::string conf = "bt.btsnoop=enable\n" + traces;
    for (const char* d : {"a", "b"}) {
      root_.write(std::string(d) + "/etc/bluetooth/ztv_cust.conf", conf);
      std::filesystem::create_directories(root_.path() + "/" + d + "/mnt/sdcard");
    }
    peer_trace_level_ = 5;  // debug, the highest
    sim_options_ = [this](kvlsim::SimOptions& o) {
      o.controllers[0].btsnoop = root_.path() + "/controller_a.cfa";
      o.controllers[1].btsnoop = root_.path() + "/controller_b.cfa";
      // a's controller's capture is the scan's ground truth: it keeps what
      // passes (a takes part in every pairing). b's is scanned as any
      // simulator capture.
      o.controllers[0].settings.push_back("btsnoop_secrets=keep");
    };
    ASSERT_NO_FATAL_FAILURE(
        StartPeers({}, {}, "[remote]\naddress = " + kAddrR + "\nssp = 0\npin = " + kPin + "\n"));
    for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
    ASSERT_TRUE(WaitScan(0, 2) && WaitScan(1, 2)) << diag();
  }
  // a bonds with b; the test types a displayed passkey where one is asked.
  void BondAB() {
    ASSERT_TRUE(a_->Ok("bond " + kAddrB)) << diag();
    for (;;) {
      std::string ea = a_->WaitEvent("passkey_req ", std::chrono::milliseconds(300));
      std::string eb = b_->WaitEvent("passkey_req ", std::chrono::milliseconds(300));
      if (!ea.empty()) {
        std::string shown = b_->WaitEvent("passkey_notif ");
        ASSERT_FALSE(shown.empty()) << diag();
        ASSERT_TRUE(a_->Ok("passkey_reply " + kAddrB + " " + field(shown, 2))) << diag();
      }
      if (!eb.empty()) {
        std::string shown = a_->WaitEvent("passkey_notif ");
        ASSERT_FALSE(shown.empty()) << diag();
        ASSERT_TRUE(b_->Ok("passkey_reply " + kAddrA + " " + field(shown, 2))) << diag();
      }
      std::string done = a_->WaitEvent("auth_cmpl " + kAddrB, std::chrono::milliseconds(200));
      if (!done.empty()) {
        ASSERT_EQ("auth_cmpl " + kAddrB + " 0x00", done) << diag();
        break;
      }
    }
    // b's end of the pairing, taken with it: a later bonding that b starts
    // waits for its own.
    EXPECT_EQ("auth_cmpl " + kAddrA + " 0x00", b_->WaitEvent("auth_cmpl " + kAddrA)) << diag();
    ASSERT_FALSE(a_->WaitEvent("link_key " + kAddrB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent("link_key " + kAddrA).empty()) << diag();
    Down();
  }
  // a bonds with b by numeric comparison, then by a passkey typed on a,
  // then on b.
  void BondByComparisonAndPasskeys() {
    for (auto [a_io, b_io] : {std::pair{"1", "1"}, std::pair{"2", "0"}, std::pair{"0", "2"}}) {
      SCOPED_TRACE(std::string(a_io) + "x" + b_io);
      ASSERT_TRUE(a_->Ok(std::string("sec_io_cap ") + a_io));
      ASSERT_TRUE(b_->Ok(std::string("sec_io_cap ") + b_io));
      ASSERT_NO_FATAL_FAILURE(BondAB());
    }
  }
  // The link the bonding used (both sides saw it come up) ends.
  void Down(bool up_seen = false) {
    if (!up_seen) {
      ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
      ASSERT_FALSE(b_->WaitEvent("acl_up " + kAddrA).empty()) << diag();
    }
    a_->Do("disconnect " + kAddrB);
    ASSERT_FALSE(a_->WaitEvent("acl_down " + kAddrB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent("acl_down " + kAddrA).empty()) << diag();
  }
  // Traffic above the pairings, on the stored key: b's serial-port
  // record found by a's SDP search, then an RFCOMM channel to it with
  // authentication and encryption, data both ways, and its close.
  void SdpAndRfcomm() {
    std::string rec, hs, hc;
    ASSERT_TRUE(b_->Ok("sdp_add_record 0x1101 3 20", &rec)) << diag();
    ASSERT_TRUE(a_->Ok("sdp_search " + kAddrB + " 0x1101")) << diag();
    EXPECT_EQ(0u, a_->WaitEvent("sdp_done ", std::chrono::seconds(60)).rfind("sdp_done 0x0000 1 scn=3 ", 0)) << diag();
    ASSERT_TRUE(b_->Ok("rfc_server 3 0x1101 auth", &hs)) << diag();
    ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 3 0x1101 auth", &hc)) << diag();
    ASSERT_EQ("rfc " + hc + " conn 0", a_->WaitEvent("rfc " + hc + " conn", std::chrono::seconds(60))) << diag();
    ASSERT_EQ("rfc " + hs + " conn 0", b_->WaitEvent("rfc " + hs + " conn", std::chrono::seconds(60))) << diag();
    const std::string n = "65536";  // the console reports each 64 KiB received
    ASSERT_TRUE(a_->Ok("rfc_write " + hc + " " + n)) << diag();
    ASSERT_TRUE(b_->Ok("rfc_write " + hs + " " + n)) << diag();
    for (auto [p, h] : {std::pair{b_.get(), hs}, std::pair{a_.get(), hc}}) {
      std::string got;
      while (kvl_peer::word(got, 2) != n) {
        got = p->WaitEvent("rfc_data " + h + " ", std::chrono::seconds(60));
        ASSERT_FALSE(got.empty()) << diag();
      }
    }
    ASSERT_TRUE(a_->Ok("rfc_close " + hc)) << diag();
    EXPECT_EQ("rfc " + hs + " conn 19", b_->WaitEvent("rfc " + hs + " conn", std::chrono::seconds(30))) << diag();
    ASSERT_TRUE(b_->Ok("sdp_del_record " + rec)) << diag();
  }
  // Stops everything; then reads the pairings' secrets from a's
  // controller capture, checks that the scan finds each where it is, and
  // scans every log line and capture byte of both daemons and b's
  // controller for them. decoded: lines the protocol trace must have
  // written in both daemons' logs, each at least once before the logs
  // count as clean. The secrets' kinds with their counts.
  std::map<std::string, int> StopAndScan(const std::vector<std::string>& decoded) {
    for (size_t i : {0u, 1u}) {
      auto st = sim_->Status(i);
      EXPECT_EQ("0", st["credit_violations"]) << i;
      EXPECT_EQ("0", st["garbled_in"]) << i;
      EXPECT_EQ("0", st["garbled_out"]) << i;
    }
    // Everything written and closed.
    EXPECT_TRUE(a_->Stop());
    EXPECT_TRUE(b_->Stop());
    sim_->Stop();

    std::set<Secret> secrets;
    collect_secrets(root_.path() + "/controller_a.cfa", &secrets);
    std::map<std::string, int> kinds;
    for (const auto& s : secrets) ++kinds[s.kind];

    // The scan finds what is there: the keeping capture holds every secret,
    // and a log line that prints one (as text or split over two lines of a
    // dump, a number in each of its forms) is found.
    Bytes controller_caps = kvl::test::read_file(root_.path() + "/controller_a.cfa");
    for (const auto& s : secrets) {
      std::vector<Finding> control;
      scan_capture("controller a", controller_caps, s, &control);
      EXPECT_FALSE(control.empty()) << s.kind << " " << hex_of(s.bytes);
      control.clear();
      std::string h;
      for (size_t i = 0; i < s.bytes.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", s.bytes[i]);
        h += b;
        if (i == s.bytes.size() / 2) h += "\n12-26 10:00:00.000 D  4321 0010: ";
      }
      scan_log(LogText("control", "12-26 10:00:00.000 D  4321 0000: " + h + "\n"), s, &control);
      EXPECT_FALSE(control.empty()) << s.kind << " " << hex_of(s.bytes);
      for (const auto& [text, form] : number_forms(s)) {
        // A hex form is printed in capitals too.
        std::string upper(text);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& printed : {text, upper}) {
          control.clear();
          scan_log(LogText("control", "12-26 10:00:00.000 I  4321 Numeric Value : " + printed + " (x)\n"), s, &control);
          EXPECT_FALSE(control.empty()) << s.kind << " " << form << " " << printed;
        }
      }
      for (const auto& [b, form] : number_bytes(s)) {
        control.clear();
        scan_log(LogText("control", "12-26 10:00:00.000 I  4321 Value : 00 " + spaced(b) + " ff\n"), s, &control);
        EXPECT_FALSE(control.empty()) << s.kind << " " << form;
      }
      // Its hex text in UTF-16 of either byte order, as a name's bytes
      // might be written.
      for (bool little : {true, false}) {
        control.clear();
        const Bytes u = utf16(hex_of(s.bytes), little);
        scan_log(LogText("control", "12-26 10:00:00.000 I  4321 Name : " + std::string(u.begin(), u.end()) + "\n"), s,
                 &control);
        EXPECT_FALSE(control.empty()) << s.kind << " in UTF-16" << (little ? "LE" : "BE");
      }
    }

    std::vector<Finding> found;
    size_t log_lines = 0, capture_bytes = 0, capture_records = 0;
    // The simulator's own capture of b's side, without the secrets.
    {
      Bytes bytes = kvl::test::read_file(root_.path() + "/controller_b.cfa");
      auto parsed = kvl::test::parse_snoop(bytes);
      EXPECT_TRUE(parsed.well_formed);
      EXPECT_GT(parsed.records.size(), 100u);
      capture_bytes += bytes.size();
      for (const auto& s : secrets) scan_capture("controller_b.cfa", bytes, s, &found);
    }
    for (const char* d : {"a", "b"}) {
      const std::string dir = root_.path() + "/" + d;
      for (const std::string& file : {dir + "/" + d + ".log", dir + "/" + d + ".err"}) {
        std::string text = read_text(file);
        log_lines += size_t(std::count(text.begin(), text.end(), '\n'));
        const LogText log(file, text);
        for (const auto& s : secrets) scan_log(log, s, &found);
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".log") == 0) {
          // The protocol trace decoded what the scan counts clean.
          std::string counts;
          for (const std::string& line : decoded) {
            const size_t n = kvl_test::count_of(text, line);
            EXPECT_GT(n, 0u) << file << ": no line \"" << line << "\"";
            counts += " \"" + line + "\" " + std::to_string(n);
          }
          std::printf("decoded in %s:%s\n", file.c_str(), counts.c_str());
        }
      }
      std::vector<std::string> caps = captures_in(dir + "/mnt/sdcard");
      EXPECT_EQ(1u, caps.size()) << dir;
      for (const std::string& cap : caps) {
        Bytes bytes = kvl::test::read_file(cap);
        capture_bytes += bytes.size();
        auto parsed = kvl::test::parse_snoop(bytes);
        EXPECT_TRUE(parsed.well_formed) << cap;
        capture_records += parsed.records.size();
        for (const auto& s : secrets) scan_capture(cap, bytes, s, &found);
        if (kvl::test::have_tshark()) {
          std::string out;
          auto rows = kvl::test::tshark_rows(cap, &out);
          EXPECT_EQ(parsed.records.size(), rows.size()) << cap;
          size_t malformed = 0;
          for (const auto& r : rows) malformed += r.malformed.empty() ? 0 : 1;
          EXPECT_EQ(0u, malformed) << cap << "\n" << out.substr(0, 4000);
        }
      }
    }
    EXPECT_GT(log_lines, 1000u);
    EXPECT_GT(capture_records, 100u);
    std::string report;
    for (const auto& f : found) report += f.where + ": " + f.secret + " as " + f.form + "\n";
    std::printf("secret scan: %zu secrets (%d PIN, %d link keys, %d passkeys, %d compared numbers, %d OOB values), "
                "%zu log lines, %zu capture records (%zu bytes): %zu occurrences\n",
                secrets.size(), kinds["PIN"], kinds["link key"], kinds["passkey"], kinds["numeric value"],
                kinds["OOB hash"] + kinds["OOB randomizer"], log_lines, capture_records, capture_bytes, found.size());
    EXPECT_EQ(0u, found.size()) << report;
    return kinds;
  }
};

TEST_F(PeerSecScanE2e, NoSecretInAnyLogLineOrCaptureByte) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (StackPeer* p : {a_.get(), b_.get()}) {
    ASSERT_TRUE(p->Ok("sec_confirm accept"));
    ASSERT_TRUE(p->Ok("sec_passkey ask"));
  }
  // Legacy PIN with the simulator's device.
  ASSERT_TRUE(a_->Ok("sec_pin " + kPin));
  ASSERT_TRUE(a_->Ok("bond " + kAddrR)) << diag();
  ASSERT_FALSE(a_->WaitEvent("pin_req " + kAddrR).empty()) << diag();
  EXPECT_EQ("auth_cmpl " + kAddrR + " 0x00", a_->WaitEvent("auth_cmpl " + kAddrR)) << diag();
  ASSERT_FALSE(a_->WaitEvent("link_key " + kAddrR).empty()) << diag();
  ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrR).empty()) << diag();
  a_->Do("disconnect " + kAddrR);
  ASSERT_FALSE(a_->WaitEvent("acl_down " + kAddrR).empty()) << diag();
  ASSERT_NO_FATAL_FAILURE(BondByComparisonAndPasskeys());
  // Out of band: b's local data reaches a by the test, as by NFC.
  ASSERT_TRUE(a_->Ok("sec_io_cap 1"));
  ASSERT_TRUE(b_->Ok("sec_io_cap 1"));
  ASSERT_TRUE(b_->Ok("oob_local")) << diag();
  std::string oob = b_->WaitEvent("oob_local ");
  ASSERT_EQ("0x00", field(oob, 1)) << oob;
  ASSERT_TRUE(a_->Ok("sec_oob " + kAddrB + " " + field(oob, 2) + " " + field(oob, 3))) << diag();
  ASSERT_NO_FATAL_FAILURE(BondAB());
  EXPECT_FALSE(a_->WaitEvent("oob_req " + kAddrB).empty()) << diag();
  ASSERT_TRUE(a_->Ok("sec_oob " + kAddrB + " none"));
  // A reconnection on the stored key.
  ASSERT_TRUE(a_->Ok("create_acl " + kAddrB)) << diag();
  ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
  ASSERT_FALSE(b_->WaitEvent("acl_up " + kAddrA).empty()) << diag();
  ASSERT_EQ(0u, a_->Do("encrypt " + kAddrB).rfind("OK encrypt", 0)) << diag();
  EXPECT_EQ("encrypt " + kAddrB + " 0x00", a_->WaitEvent("encrypt ")) << diag();
  ASSERT_NO_FATAL_FAILURE(Down(true));
  // The application layer's device manager as a's security client: b
  // bonds afresh and that client confirms.
  a_->Do("sec_delete " + kAddrB);
  b_->Do("sec_delete " + kAddrA);
  ASSERT_TRUE(a_->Ok("dm_sec_client " + kPin + " accept perm")) << diag();
  ASSERT_TRUE(b_->Ok("bond " + kAddrA)) << diag();
  ASSERT_FALSE(a_->WaitEvent("dm_sec cfm_req " + kAddrB).empty()) << diag();
  EXPECT_EQ("dm_sec auth_cmpl " + kAddrB + " 1 1 5 0", a_->WaitEvent("dm_sec auth_cmpl " + kAddrB)) << diag();
  EXPECT_EQ("auth_cmpl " + kAddrA + " 0x00", b_->WaitEvent("auth_cmpl " + kAddrA)) << diag();
  ASSERT_NO_FATAL_FAILURE(Down());

  std::map<std::string, int> kinds = StopAndScan({"HCI_Link_Key_Notification", "HCI_Link_Key_Request_Reply"});
  // The scan looks for real values: each pairing's secrets were seen.
  EXPECT_EQ(1, kinds["PIN"]);
  // PIN, numeric comparison, passkey (the simulator derives one key and
  // one passkey for both directions of a pair), OOB, the application
  // layer's numeric comparison.
  EXPECT_GE(kinds["link key"], 5);
  EXPECT_GE(kinds["passkey"], 1);
  EXPECT_GE(kinds["numeric value"], 2);
  EXPECT_GE(kinds["OOB hash"], 1);
  EXPECT_GE(kinds["OOB randomizer"], 1);
}

// The same scan with every layer's trace at its highest level and every
// decoder on: the layers above HCI print what they decode too. Numeric
// comparison, then a passkey typed on a and on b, then SDP and RFCOMM on
// the stored key. The protocol trace decodes either the layers above HCI
// (above level 2) or HCI's data (level 1), so the scan runs at both.
struct DecoderCase {
  const char* name;
  int protocol_level;
  std::vector<std::string> decoded;  // lines each daemon's log must hold
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name << " (protocol trace " << c.protocol_level << ")"; }

class PeerSecScanEveryDecoder : public PeerSecScanE2e, public ::testing::WithParamInterface<DecoderCase> {};

TEST_P(PeerSecScanEveryDecoder, NoSecretWithEveryTraceAndDecoderOn) {
  ASSERT_NO_FATAL_FAILURE(Start(every_trace(GetParam().protocol_level)));
  for (StackPeer* p : {a_.get(), b_.get()}) {
    ASSERT_TRUE(p->Ok("sec_confirm accept"));
    ASSERT_TRUE(p->Ok("sec_passkey ask"));
  }
  ASSERT_NO_FATAL_FAILURE(BondByComparisonAndPasskeys());
  ASSERT_NO_FATAL_FAILURE(SdpAndRfcomm());
  std::vector<std::string> decoded = {"HCI_Link_Key_Notification", "HCI_User_Confirmation_Request",
                                      "HCI_User_Passkey_Notification", "HCI_User_Passkey_Request_Reply",
                                      "HCI_Link_Key_Request_Reply"};
  decoded.insert(decoded.end(), GetParam().decoded.begin(), GetParam().decoded.end());
  std::map<std::string, int> kinds = StopAndScan(decoded);
  EXPECT_GE(kinds["link key"], 2);
  EXPECT_GE(kinds["passkey"], 1);
  EXPECT_GE(kinds["numeric value"], 1);
}

INSTANTIATE_TEST_SUITE_P(
    , PeerSecScanEveryDecoder,
    ::testing::Values(DecoderCase{"AboveHci", 5,
                                  {"L2CAP SENT Command.", "L2CAP RECV Command.",
                                   "SDP message.  PDU Id: SERVICE_SEARCH_RSP", "SDP message.  PDU Id: SERVICE_ATTR_RSP",
                                   "SERVCLASS_SERIAL_PORT", "RFCOMM SENT    -    UIH dlci: 6",
                                   "RFCOMM RECV    -    UIH dlci: 6"}},
                      DecoderCase{"HciData", 1, {"SENT ACL Data to HCI.", "RCVD ACL Data from HCI."}}),
    [](const ::testing::TestParamInfo<DecoderCase>& i) { return std::string(i.param.name); });

}  // namespace
