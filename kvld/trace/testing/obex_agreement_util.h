// Agreement of the OBEX decoder with tshark on a whole capture: the OBEX
// packets of one channel (an RFCOMM DLCI or an L2CAP PSM in enhanced
// retransmission mode) are joined from their frames as tshark joins them,
// decoded with the engine event a daemon would give them (a response gets
// the event of the request it answers), and the opcode or response code,
// the packet length and the header ids we print are compared with
// tshark's, on the frame where each packet ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "trace/testing/capture_agreement_util.h"

namespace kvl::test {

// packets: joined and matched with tshark's on code and length; decoded:
// those our decoder was run on (every kind of packet, a sample of the bulk).
struct ObexAgreementCounts {
  size_t packets = 0, decoded = 0, headers = 0;
};

namespace obex_agreement {

using agreement::Values;

// The header ids our decoder's lines name, in order: a header's name gives
// its id, and for TIME the way its value shows gives the encoding. Text
// and byte-sequence headers are counted on their "length" line (a text
// header's value follows on a second line), a permission on its first line.
// A line without its leading spaces.
inline std::string_view trimmed(const std::string& l) {
  std::string_view v(l);
  v.remove_prefix(std::min(v.find_first_not_of(' '), v.size()));
  return v;
}

// A header line "NAME : value" (NAME upper case letters, '_' and inner
// spaces) or "id: 0xHH : value" for a header the decoder does not name.
inline bool header_line(const std::string& l, std::string_view& name, std::string_view& value) {
  const std::string_view v = trimmed(l);
  const size_t sep = v.find(" : ");
  if (sep == std::string_view::npos || sep < 2) return false;
  name = v.substr(0, sep);
  value = v.substr(sep + 3);
  if (name.substr(0, 6) == "id: 0x") {
    const std::string_view digits = name.substr(6);
    return !digits.empty() && digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
  }
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!upper(name.front()) || !upper(name.back())) return false;
  for (char c : name)
    if (!upper(c) && c != '_' && c != ' ') return false;
  return true;
}

// The header ids our decoder's lines name, in order: a header's name gives
// its id, and for TIME the way its value shows gives the encoding. Text
// and byte-sequence headers are counted on their "length" line (a text
// header's value follows on a second line), a permission on its first line.
inline Values header_ids(const Lines& lines) {
  static const std::map<std::string_view, unsigned> kIds = {
      {"COUNT", 0xC0},       {"NAME", 0x01},         {"TYPE", 0x42},           {"LENGTH", 0xC3},
      {"TIME", 0x44},        {"DESCRIPTION", 0x05},  {"TARGET", 0x46},         {"HTTP", 0x47},
      {"BODY", 0x48},        {"END BODY", 0x49},     {"WHO", 0x4A},            {"CONNECTION ID", 0xCB},
      {"APP PARAMS", 0x4C},  {"AUTH CHALLENGE", 0x4D}, {"AUTH RESPONSE", 0x4E}, {"CREATOR_ID", 0xCF},
      {"WAN_UUID", 0x50},    {"OBJECT CLASS", 0x51}, {"SESS_PARAM", 0x52},     {"SESS_SN", 0x93},
      {"ACTION_ID", 0x94},   {"DEST_NAME", 0x15},    {"PERMISSION", 0xD6},     {"SRM", 0x97},
      {"SRM_PARAM", 0x98}};
  Values out;
  bool in_headers = false;
  std::string_view name, value;
  for (const std::string& l : lines) {
    if (l.find("--- Headers ---") != std::string::npos) in_headers = true;
    if (!in_headers || !header_line(l, name, value)) continue;
    const bool length = value.substr(0, 7) == "length ";
    if (name.substr(0, 6) == "id: 0x") {
      out.push_back(std::strtoul(std::string(name.substr(4)).c_str(), nullptr, 16));
      continue;
    }
    auto it = kIds.find(name);
    if (it == kIds.end()) continue;
    const unsigned id = it->second;
    if (id == 0x44) {
      out.push_back(length ? 0x44 : 0xC4);
    } else if ((id >> 6) < 2) {
      if (length) out.push_back(id);
    } else if (id != 0xD6 || value.substr(0, 3) == "(0x") {
      out.push_back(id);
    }
  }
  return out;
}

// The code our decoder's first line ends with: "OBX SEND|RECV ... (0xhh)".
inline Values code_of(const Lines& lines) {
  Values out;
  for (const std::string& l : lines) {
    const std::string_view v(l);
    if ((v.substr(0, 9) != "OBX SEND " && v.substr(0, 9) != "OBX RECV ") || v.size() < 16) continue;
    const std::string_view tail = v.substr(v.size() - 6);
    if (tail.substr(0, 3) != "(0x" || tail.back() != ')' || v[v.size() - 7] != ' ' ||
        tail.substr(3, 2).find_first_not_of("0123456789abcdef") != std::string_view::npos)
      continue;
    out.push_back(std::strtoul(std::string(tail.substr(3, 2)).c_str(), nullptr, 16));
  }
  return out;
}

// The packet length lines: "Connect pkt length", "Connect Response pkt
// length" or "Packet length", then " : " and the decimal length.
inline Values length_of(const Lines& lines) {
  Values out;
  for (const std::string& l : lines) {
    std::string_view v = trimmed(l);
    bool named = false;
    for (std::string_view label : {"Connect pkt length : ", "Connect Response pkt length : ", "Packet length : "})
      if (v.substr(0, label.size()) == label) {
        v.remove_prefix(label.size());
        named = true;
        break;
      }
    const size_t digits = v.find_first_not_of("0123456789");
    if (!named || digits == 0 || digits == std::string_view::npos || v[digits] != ' ') continue;
    out.push_back(std::strtoul(std::string(v.substr(0, digits)).c_str(), nullptr, 10));
  }
  return out;
}

// The engine event of a request by its code (0 for a response); a
// response's event is its request's plus 8.
inline unsigned request_event(unsigned code) {
  switch (code) {
    case 0x80: return 1;
    case 0x87: return 2;
    case 0x81: return 3;
    case 0x02: case 0x82: return 4;
    case 0x03: case 0x83: return 5;
    case 0x85: return 6;
    case 0xFF: return 7;
    case 0x06: case 0x86: return 8;
    default: return 0;
  }
}

struct TsharkPacket {
  Values code, final_flag, length, headers;
  std::string text;
};

inline std::map<size_t, TsharkPacket> tshark_packets(const std::string& file, const std::string& decode_as) {
  std::map<size_t, TsharkPacket> out;
  const std::string cmd = "tshark -r '" + file + "' " + decode_as +
                          " -Y 'obex.opcode || obex.resp_code' -T fields -E separator='|' -E occurrence=a"
                          " -E aggregator=, -e frame.number -e obex.opcode -e obex.resp_code -e obex.final_flag"
                          " -e obex.pkt_len -e obex.header.id -e _ws.col.Info 2>/dev/null";
  for (const std::string& line : split(run(cmd), '\n')) {
    std::vector<std::string> f = split(line, '|');
    if (f.size() < 7) continue;
    TsharkPacket p;
    p.code = agreement::numbers(f[1] + "," + f[2]);
    p.final_flag = agreement::numbers(f[3]);
    p.length = agreement::numbers(f[4]);
    p.headers = agreement::numbers(f[5]);
    p.text = line;
    out[std::strtoul(f[0].c_str(), nullptr, 10)] = p;
  }
  return out;
}

// The OBEX bytes a frame of the channel carries; false for a frame that
// carries none.
inline bool obex_bytes(const L2capFrame& f, unsigned dlci, unsigned psm, const CaptureChannels& channels,
                       std::vector<UINT8>& out) {
  const UINT8* p = f.payload;
  const size_t n = f.len;
  if (dlci != 0) {
    if (channels.psm(f) != kPsmRfcomm || n < 4 || unsigned(p[0] >> 2) != dlci || (p[1] & 0xEF) != 0xEF) return false;
    size_t hdr = 3, len = p[2] >> 1;
    if (!(p[2] & 1)) hdr = 4, len |= size_t(p[3]) << 7;
    if (p[1] & 0x10) ++hdr;  // a credit byte
    if (hdr + len + 1 != n || len == 0) return false;
    out.assign(p + hdr, p + hdr + len);
    return true;
  }
  // An unsegmented I-frame, with its frame check sequence.
  if (channels.psm(f) != psm || n < 5 || (p[0] & 1) || (p[1] >> 6) != 0) return false;
  out.assign(p + 2, p + n - 2);
  return true;
}

}  // namespace obex_agreement

// dlcis: the OBEX channels' RFCOMM DLCIs, or {0} with psm the L2CAP PSM;
// decode_as: the tshark options that make those channels OBEX.
inline ObexAgreementCounts expect_obex_agrees(const std::string& file, const std::string& decode_as,
                                              const std::vector<unsigned>& dlcis, unsigned psm = 0) {
  using namespace obex_agreement;
  ObexAgreementCounts counts;
  SnoopFile snoop = parse_snoop(read_file(file));
  EXPECT_TRUE(snoop.well_formed) << file;
  const std::map<size_t, TsharkPacket> theirs = tshark_packets(file, decode_as);
  EXPECT_FALSE(theirs.empty()) << "tshark shows no OBEX packet in " << file;
  CaptureChannels channels;
  using Key = std::tuple<unsigned, bool, unsigned>;  // handle, received, DLCI
  std::map<std::tuple<unsigned, bool>, std::vector<UINT8>> acl_pending;
  std::map<Key, std::vector<UINT8>> pending;
  std::map<Key, unsigned> request;  // the last request's event, by the direction it went
  std::set<size_t> ours;
  std::map<std::tuple<bool, unsigned, UINT8, size_t, Values>, size_t> kinds;
  for (size_t i = 0; i < snoop.records.size(); ++i) {
    const std::vector<UINT8>& d = snoop.records[i].data;
    if (d.empty() || d[0] != 0x02) continue;
    // ACL fragments joined into whole L2CAP frames (big RFCOMM frames span several).
    if (d.size() < 5) continue;
    const bool rx = snoop.records[i].flags & 1;
    const unsigned hw = unsigned(d[1] | d[2] << 8);
    std::vector<UINT8>& l2 = acl_pending[{hw & 0xFFF, rx}];
    if (((hw >> 12) & 3) != 1) l2.clear();
    l2.insert(l2.end(), d.begin() + 5, d.end());
    if (l2.size() < 4 || l2.size() < size_t(l2[0] | l2[1] << 8) + 4) continue;
    std::vector<UINT8> acl = {UINT8(hw), UINT8((hw >> 8 & 0x0F) | 0x20), UINT8(l2.size()), UINT8(l2.size() >> 8)};
    acl.insert(acl.end(), l2.begin(), l2.end());
    l2.clear();
    L2capFrame f;
    std::vector<UINT8> bytes;
    if (!channels.frame(acl.data(), acl.size(), rx, f)) continue;
    unsigned dlci = ~0u;
    for (unsigned d : dlcis)
      if (obex_bytes(f, d, psm, channels, bytes)) {
        dlci = d;
        break;
      }
    if (dlci == ~0u) continue;
    const Key key{f.handle, f.received, dlci};
    std::vector<UINT8>& buf = pending[key];
    buf.insert(buf.end(), bytes.begin(), bytes.end());
    if (buf.size() < 3 || buf.size() < size_t(buf[1] << 8 | buf[2])) continue;
    const std::vector<UINT8> packet = std::move(buf);
    buf.clear();
    const size_t frame = i + 1;
    ours.insert(frame);
    unsigned event = request_event(packet[0]);
    if (event != 0) {
      request[key] = event;
    } else {
      auto it = request.find({f.handle, !f.received, dlci});
      event = it == request.end() ? 12 : it->second + 8;
    }
    auto row = theirs.find(frame);
    if (row == theirs.end()) {
      ADD_FAILURE() << "frame " << frame << ": our OBEX packet is not one in tshark's output";
      continue;
    }
    const TsharkPacket& t = row->second;
    SCOPED_TRACE("frame " + std::to_string(frame) + ": " + t.text);
    if (t.code.size() != 1 || t.final_flag.size() != 1) {
      ADD_FAILURE() << "not one OBEX code in the frame";
      continue;
    }
    // Every packet: its code and length bytes are tshark's.
    EXPECT_EQ(packet[0], t.code[0] | t.final_flag[0] << 7);
    EXPECT_EQ(Values{size_t(packet[1] << 8 | packet[2])}, t.length);
    ++counts.packets;
    // The decoder runs on the first packets of each kind (direction, event,
    // code, length and tshark's header ids) and on every 64th of a kind
    // repeated in bulk (the body packets of a long Put or Get).
    const size_t seen = kinds[{f.received, event, packet[0], packet.size(), t.headers}]++;
    if (seen >= 2 && seen % 64 != 0) continue;
    const UINT8 type = UINT8(event | (f.received ? 0x80 : 0));
    const Lines lines = lines_of_decode(packet, [&](BT_HDR* h) { RPC_DispObxMsg(h, type); }, 0);
    EXPECT_EQ(code_of(lines), Values{t.code[0] | t.final_flag[0] << 7});
    EXPECT_EQ(length_of(lines), t.length);
    const Values ids = header_ids(lines);
    EXPECT_EQ(ids, t.headers);
    counts.headers += ids.size();
    ++counts.decoded;
  }
  for (const auto& [frame, t] : theirs)
    EXPECT_TRUE(ours.count(frame)) << "tshark's OBEX packet in frame " << frame << " not joined: " << t.text;
  std::printf("OBEX decoder agrees with tshark on %s: %zu packets, %zu decoded, %zu headers\n", file.c_str(),
              counts.packets, counts.decoded, counts.headers);
  return counts;
}

inline ObexAgreementCounts expect_obex_agrees(const std::string& file, const std::string& decode_as, unsigned dlci,
                                              unsigned psm = 0) {
  return expect_obex_agrees(file, decode_as, std::vector<unsigned>{dlci}, psm);
}

}  // namespace kvl::test
