// capture_faults: what it excuses and what it still reports, on small
// hand-made captures.
#include "trace/testing/tshark_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rec {
  Bytes h4;
  bool sent;
  int ms;
};

Bytes write(std::initializer_list<std::pair<void (*)(kvl::ByteWriter&), int>>) = delete;

Bytes acl(uint16_t handle, const Bytes& l2) {
  Bytes b(5 + l2.size());
  kvl::ByteWriter w(b);
  w.u8(2).u16le(uint16_t(handle | 0x2000)).u16le(uint16_t(l2.size())).bytes(l2.data(), l2.size());
  return b;
}

// One signalling command on channel 1.
Bytes sig(uint8_t code, uint8_t id, std::initializer_list<uint16_t> words) {
  Bytes b(8 + 2 * words.size());
  kvl::ByteWriter w(b);
  uint16_t n = uint16_t(2 * words.size());
  w.u16le(uint16_t(4 + n)).u16le(1).u8(code).u8(id).u16le(n);
  for (uint16_t v : words) w.u16le(v);
  return b;
}

Bytes evt(uint8_t code, const Bytes& p) {
  Bytes b(3 + p.size());
  kvl::ByteWriter(b).u8(4).u8(code).u8(uint8_t(p.size())).bytes(p.data(), p.size());
  return b;
}

std::string capture(const std::string& path, const std::vector<Rec>& recs) {
  std::vector<kvl::test::SnoopRecord> out;
  for (const Rec& r : recs) out.push_back(kvl::test::snoop_record(r.h4, r.sent, unsigned(r.ms)));
  kvl::test::write_snoop(path, out);
  return path;
}

TEST(CaptureFaults, ExcusesOnlyASendRacingTheLinksEnd) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  kvl_test::TempDeviceRoot root;
  const Bytes connected = evt(0x03, {0, 1, 0, 1, 2, 3, 4, 5, 6, 1, 0});
  const Bytes gone = evt(0x05, {0, 1, 0, 0x13});
  const Bytes disc_req = acl(1, sig(6, 9, {0x43, 0x43}));
  const Bytes disc_rsp = acl(1, sig(7, 9, {0x43, 0x43}));
  const std::vector<Rec> opening = {{connected, false, 0},
                                    {acl(1, sig(2, 1, {3, 0x43})), true, 1},
                                    {acl(1, sig(3, 1, {0x43, 0x43, 0, 0})), false, 2},
                                    {disc_req, false, 3}};
  struct Case {
    const char* what;
    std::vector<Rec> tail;
    std::string faults;  // frame numbers reported, one per line
  };
  const std::vector<Case> cases = {
      {"answer queued before the link's end was seen", {{gone, false, 4}, {disc_rsp, true, 5}}, ""},
      {"answer sent 2 s after the link's end", {{gone, false, 4}, {disc_rsp, true, 2004}}, "6"},
      {"a frame received after the link's end", {{gone, false, 4}, {disc_rsp, false, 5}}, "6"},
      {"a send on a handle that never came up", {{acl(2, sig(7, 9, {0x43, 0x43})), true, 5}}, "5"},
      {"a send long after its own handle's end, just after another's",
       {{evt(0x03, {0, 2, 0, 6, 5, 4, 3, 2, 1, 1, 0}), false, 3},
        {gone, false, 4},
        {evt(0x05, {0, 2, 0, 0x13}), false, 1500},
        {disc_rsp, true, 2004}},
       "8"},
      {"a command cut short", {{acl(1, sig(7, 9, {0x43})), true, 5}}, "5"},
      {"a clean close", {{disc_rsp, true, 4}, {gone, false, 5}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Rec> recs = opening;
    recs.insert(recs.end(), c.tail.begin(), c.tail.end());
    std::string file = capture(root.path() + "/c" + std::to_string(n++) + ".btsnoop", recs);
    std::string numbers;
    for (const std::string& line : kvl::test::split(kvl::test::capture_faults(file), '\n'))
      if (!line.empty()) numbers += (numbers.empty() ? "" : ",") + line.substr(0, line.find('\t'));
    EXPECT_EQ(c.faults, numbers);
  }
}

// A channel tshark reads as plain data unless told it carries OBEX: an
// OBEX Connect whose 4-byte header is cut short is a fault only under
// that rule.
TEST(CaptureFaults, DecodeAsRulesReachTshark) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  kvl_test::TempDeviceRoot root;
  const Bytes obex_cut = {10, 0, 0x43, 0, 0x80, 0, 0x0A, 0x10, 0, 0x10, 0, 0xC3, 0, 0};
  const Bytes obex_whole = {9, 0, 0x43, 0, 0x80, 0, 0x07, 0x10, 0, 0x10, 0};
  const std::vector<Rec> opening = {{evt(0x03, {0, 1, 0, 1, 2, 3, 4, 5, 6, 1, 0}), false, 0},
                                    {acl(1, sig(2, 1, {0x1001, 0x43})), true, 1},
                                    {acl(1, sig(3, 1, {0x43, 0x43, 0, 0})), false, 2}};
  struct Case {
    const char* what;
    Bytes frame;
    std::vector<std::string> decode_as;
    bool fault;
  };
  const std::vector<Case> cases = {
      {"header cut short, read as data", obex_cut, {}, false},
      {"header cut short, read as OBEX", obex_cut, {"btl2cap.psm==0x1001,obex"}, true},
      {"whole, read as OBEX", obex_whole, {"btl2cap.psm==0x1001,obex"}, false},
      {"a rule tshark refuses", obex_whole, {"btl2cap.psm==0x1001,no_such_protocol"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Rec> recs = opening;
    recs.push_back({acl(1, c.frame), true, 3});
    std::string file = capture(root.path() + "/d" + std::to_string(n++) + ".btsnoop", recs);
    EXPECT_EQ(c.fault, !kvl::test::capture_faults(file, c.decode_as).empty());
  }
}

// OBEX on L2CAP channels whose two CIDs differ, as when both sides open a
// channel to the other at the same moment (ours 0x43 to the peer's 0x44,
// ours 0x44 to the peer's 0x43): tshark alone pairs a response with its
// request by the frame's CID, so it reads each Connect response without its
// Connect and calls it malformed. Those are let through; a Connect response
// that is truly cut short, or a malformed answer to another request, is
// still reported.
TEST(CaptureFaults, ConnectResponsesOnChannelsWithTwoCidsAreReadWithTheirConnect) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  kvl_test::TempDeviceRoot root;
  auto obex = [](uint16_t cid, const Bytes& packet) {
    Bytes l2(4 + packet.size());
    kvl::ByteWriter(l2).u16le(uint16_t(packet.size())).u16le(cid).bytes(packet.data(), packet.size());
    return acl(1, l2);
  };
  const Bytes connect = {0x80, 0x00, 0x07, 0x10, 0x00, 0x10, 0x00};
  const Bytes put = {0x82, 0x00, 0x03};
  const Bytes success = {0xA0, 0x00, 0x07, 0x10, 0x00, 0x10, 0x00};
  const Bytes cut = {0xA0, 0x00, 0x0A, 0x10, 0x00, 0x10, 0x00, 0xC3, 0x00, 0x00};
  const std::vector<std::string> rule = {"btl2cap.psm==0x1005,obex"};
  // Our channel (0x43 to the peer's 0x44) and, when both, the peer's to us
  // (its 0x43 to our 0x44), each asking the other end one thing.
  auto frames = [&](bool both, const Bytes& ask, const Bytes& answer, const Bytes& peers_answer) {
    std::vector<Rec> r = {{evt(0x03, {0, 1, 0, 1, 2, 3, 4, 5, 6, 1, 0}), false, 0},
                          {acl(1, sig(2, 1, {0x1005, 0x43})), true, 1}};
    if (both) r.push_back({acl(1, sig(2, 1, {0x1005, 0x43})), false, 2});
    if (both) r.push_back({acl(1, sig(3, 1, {0x44, 0x43, 0, 0})), true, 3});
    r.push_back({acl(1, sig(3, 1, {0x44, 0x43, 0, 0})), false, 4});
    r.push_back({obex(0x44, ask), true, 5});
    if (both) r.push_back({obex(0x44, connect), false, 6});
    r.push_back({obex(0x43, answer), false, 7});
    if (both) r.push_back({obex(0x43, peers_answer), true, 8});
    return r;
  };
  struct Case {
    const char* what;
    bool both;
    Bytes ask, answer, peers_answer;
    std::string faults;  // frame numbers reported
  };
  const std::vector<Case> cases = {
      {"our Connect answered", false, connect, success, {}, ""},
      {"both Connects crossing, both answered", true, connect, success, success, ""},
      {"the answer to our Connect cut short", true, connect, cut, success, "8"},
      {"our answer to the peer's Connect cut short", true, connect, success, cut, "9"},
      {"a Put answered as if it were a Connect", false, put, success, {}, "5"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = capture(root.path() + "/m" + std::to_string(n++) + ".btsnoop",
                               frames(c.both, c.ask, c.answer, c.peers_answer));
    // tshark on its own calls every one of them malformed.
    EXPECT_NE("", kvl::test::capture_faults_in_one_pass(file, rule));
    std::string numbers;
    for (const std::string& line : kvl::test::split(kvl::test::capture_faults(file, rule), '\n'))
      if (!line.empty()) numbers += (numbers.empty() ? "" : ",") + line.substr(0, line.find('\t'));
    EXPECT_EQ(c.faults, numbers);
  }
}

}  // namespace
