// Packets built by the BNEP codec, carried on an L2CAP channel of PSM
// 0x0F in a btsnoop capture, read by tshark as a black box: every packet
// decodes as BNEP with the expected type and inner Ethernet, ARP or IP,
// and none is malformed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/bnep/bnep_codec.h"
#include "trace/testing/capture_agreement_util.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using namespace kvl::bnep;
using Bytes = std::vector<uint8_t>;

const Addr kPeer = {0x00, 0x1b, 0xdc, 0x01, 0x02, 0x03};
const Addr kLocal = {0x00, 0x1b, 0xdc, 0x0a, 0x0b, 0x0c};
const Addr kBridged = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
constexpr uint16_t kLocalCid = 0x0040, kPeerCid = 0x0041;

// One ACL record: direction (true = received) and the L2CAP frame.
struct Record {
  bool rx;
  Bytes l2cap;
};

Bytes l2cap_frame(uint16_t cid, const Bytes& payload) {
  Bytes f(4 + payload.size());
  kvl::ByteWriter w(f);
  w.u16le(uint16_t(payload.size())).u16le(cid);
  for (uint8_t b : payload) w.u8(b);
  return f;
}

void write_capture(const std::string& path, const std::vector<Record>& recs) {
  std::ofstream f(path, std::ios::binary);
  Bytes hdr(16);
  kvl::ByteWriter hw(hdr);
  for (char c : std::string("btsnoop\0", 8)) hw.u8(uint8_t(c));
  hw.u32be(1).u32be(1002);
  f.write(reinterpret_cast<const char*>(hdr.data()), std::streamsize(hdr.size()));
  uint64_t ts = 0x00E03AB44A676000ULL;
  for (const Record& r : recs) {
    Bytes rec(24 + 5 + r.l2cap.size());
    kvl::ByteWriter w(rec);
    uint32_t len = uint32_t(5 + r.l2cap.size());
    ts += 1000;
    w.u32be(len).u32be(len).u32be(r.rx ? 1 : 0).u32be(0).u64be(ts);
    w.u8(2).u16le(0x2001).u16le(uint16_t(r.l2cap.size()));  // H4 ACL, handle 1, first packet
    for (uint8_t b : r.l2cap) w.u8(b);
    f.write(reinterpret_cast<const char*>(rec.data()), std::streamsize(rec.size()));
  }
}

Bytes ethernet(uint8_t type, bool ext, const Addr& dst, const Addr& src, uint16_t proto, const Bytes& body) {
  Bytes out(16 + body.size());
  kvl::ByteWriter w(out);
  bnepu_write_hdr(w, type, ext, dst, src, proto);
  for (uint8_t b : body) w.u8(b);
  out.resize(w.size());
  return out;
}

Bytes built(size_t (*fn)(std::span<uint8_t>, uint8_t, uint16_t), uint8_t t, uint16_t code) {
  Bytes out(8);
  out.resize(fn(out, t, code));
  return out;
}

const Bytes kIcmpEcho = {0x45, 0x00, 0x00, 0x20, 0x00, 0x01, 0x40, 0x00, 0x40, 0x01, 0x00, 0x00, 0xc0, 0xa8,
                         0x2c, 0x01, 0xc0, 0xa8, 0x2c, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                         0x61, 0x62, 0x63, 0x64};
const Bytes kArpRequest = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x00, 0x1b, 0xdc, 0x0a, 0x0b, 0x0c,
                           0xc0, 0xa8, 0x2c, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xa8, 0x2c, 0x02};

TEST(BnepCodecTshark, EveryBuiltPacketDecodesWithItsInnerProtocolAndNoneMalformed) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  std::vector<Record> recs;
  // The channel's set-up: connection request for PSM 0x0F and its response.
  recs.push_back({false, l2cap_frame(1, {0x02, 0x01, 0x04, 0x00, 0x0f, 0x00, 0x40, 0x00})});
  recs.push_back({true, l2cap_frame(1, {0x03, 0x01, 0x08, 0x00, 0x41, 0x00, 0x40, 0x00, 0, 0, 0, 0})});

  // BNEP packets, with the packet type tshark must see.
  std::vector<std::pair<Bytes, int>> pkts;
  Bytes req(64);
  req.resize(bnep_build_conn_req(req, 2, Bytes{0x11, 0x16}, Bytes{0x11, 0x15}));
  pkts.push_back({req, 1});
  Bytes req32(64);
  req32.resize(bnep_build_conn_req(req32, 4, Bytes{0, 0, 0x11, 0x17}, Bytes{0, 0, 0x11, 0x15}));
  pkts.push_back({req32, 1});
  Bytes u128a = {0x00, 0x00, 0x11, 0x16, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
  Bytes u128b = u128a;
  u128b[3] = 0x15;
  Bytes req128(64);
  req128.resize(bnep_build_conn_req(req128, 16, u128a, u128b));
  pkts.push_back({req128, 1});
  pkts.push_back({built(bnep_build_code_msg, BNEP_SETUP_CONNECTION_RESPONSE_MSG, 0), 1});
  tBNEP_PROT_FILTERS pf{};
  pf.count = 2;
  pf.start = {0x0800, 0x86DD};
  pf.end = {0x0806, 0x86DD};
  Bytes fset(64);
  fset.resize(bnep_build_prot_filters(fset, pf));
  pkts.push_back({fset, 1});
  pkts.push_back({built(bnep_build_code_msg, BNEP_FILTER_NET_TYPE_RESPONSE_MSG, 3), 1});
  tBNEP_MULTI_FILTERS mf{};
  mf.count = 1;
  mf.start[0] = {0x01, 0x00, 0x5e, 0, 0, 0};
  mf.end[0] = {0x01, 0x00, 0x5e, 0x7f, 0xff, 0xff};
  Bytes mset(64);
  mset.resize(bnep_build_multi_filters(mset, mf));
  pkts.push_back({mset, 1});
  pkts.push_back({built(bnep_build_code_msg, BNEP_FILTER_MULTI_ADDR_RESPONSE_MSG, 0), 1});
  Bytes nu(8);
  nu.resize(bnep_build_not_understood(nu, 0x07));
  pkts.push_back({nu, 1});
  const Addr bcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  pkts.push_back({ethernet(bnepu_hdr_type(false, false), false, bcast, kBridged, 0x0806, kArpRequest), 0});
  pkts.push_back({ethernet(bnepu_hdr_type(true, true), false, kPeer, kLocal, 0x0800, kIcmpEcho), 2});
  pkts.push_back({ethernet(bnepu_hdr_type(false, true), false, kPeer, kBridged, 0x0800, kIcmpEcho), 3});
  pkts.push_back({ethernet(bnepu_hdr_type(true, false), false, kBridged, kLocal, 0x0800, kIcmpEcho), 4});
  // A control extension (an empty protocol filter set) in front of the body.
  Bytes ext_body = {0x00, 0x03, 0x03, 0x00, 0x00};
  ext_body.insert(ext_body.end(), kIcmpEcho.begin(), kIcmpEcho.end());
  pkts.push_back({ethernet(BNEP_FRAME_COMPRESSED_ETHERNET, true, kPeer, kLocal, 0x0800, ext_body), 2});
  // An 802.1Q tag (VLAN 5) around IPv4.
  Bytes tagged = {0x00, 0x05, 0x08, 0x00};
  tagged.insert(tagged.end(), kIcmpEcho.begin(), kIcmpEcho.end());
  pkts.push_back({ethernet(BNEP_FRAME_COMPRESSED_ETHERNET, false, kPeer, kLocal, 0x8100, tagged), 2});

  std::string want_types;
  bool rx = false;
  for (const auto& [p, type] : pkts) {
    ASSERT_FALSE(p.empty());
    recs.push_back({rx, l2cap_frame(rx ? kLocalCid : kPeerCid, p)});
    rx = !rx;
    want_types += "0x" + std::string(type < 16 ? "0" : "") + std::to_string(type) + "\n";
  }
  kvl_test::TempDeviceRoot dir;
  const std::string cap = dir.path() + "/bnep.btsnoop";
  write_capture(cap, recs);
  const std::string q = "tshark -r '" + cap + "' ";
  EXPECT_EQ(want_types, kvl::test::run(q + "-Y btbnep -T fields -e btbnep.bnep_type 2>/dev/null"));
  EXPECT_EQ("", kvl::test::run(q + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"));
  // The inner protocols: one ARP request, five ICMP echoes (one tagged).
  EXPECT_EQ("1\n", kvl::test::run(q + "-Y arp -T fields -e arp.opcode 2>/dev/null"));
  EXPECT_EQ("8\n8\n8\n8\n8\n", kvl::test::run(q + "-Y icmp -T fields -e icmp.type 2>/dev/null"));
  EXPECT_EQ("5\n", kvl::test::run(q + "-Y vlan -T fields -e vlan.id 2>/dev/null"));
  // The command-not-understood packet names type 0x07. Only control
  // packets are asked: tshark 4.0 shows the filter set carried in the
  // extension header above as control type 0x00.
  EXPECT_EQ("0x07\n", kvl::test::run(q + "-Y 'btbnep.bnep_type == 1 && btbnep.control_type == 0' -T fields "
                                           "-e btbnep.unknown_control_type 2>/dev/null"));
  // The trace decoder agrees with tshark on every packet's type, control
  // type and protocol.
  EXPECT_EQ(pkts.size(), kvl::test::expect_capture_agrees(cap).bnep);
}

}  // namespace
