// The device manager of two whole daemons (kvl_stack_peer processes) and
// of scripted remotes on one simulated air: inquiry with the other
// daemon's EIR built from its services, the response limit and periodic
// inquiry; the page queue, the accept side, the fifth link refused, packet
// types and link policy from the features, disconnection from either side;
// a role switch that pauses encryption; power modes of two clients, one
// mode command at a time; SCO and eSCO outcomes; and link failures the air
// forces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peer_air.h"
#include "stack/btm/btm_int.h"

namespace {

using kvl_peer::DaemonSpec;
using kvl_peer::PeerAir;
using kvl_peer::StackPeer;

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
std::string last_word(const std::string& s) { return s.substr(s.rfind(' ') + 1); }

const std::string kA = "02:4B:56:00:00:0A", kB = "02:4B:56:00:00:0B";
// Scripted remotes.
const std::string kKit = "02:0C:0C:00:00:01", kOld = "02:0C:0C:00:00:02", kThird = "02:0C:0C:00:00:03",
                  kFourth = "02:0C:0C:00:00:04", kSlow = "02:0C:0C:00:00:05";

// An address as the commands carry it: least significant byte first.
std::string wire(const std::string& addr) {
  std::string out;
  for (int i = 5; i >= 0; --i) {
    std::string b = addr.substr(size_t(i) * 3, 2);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    out += b;
  }
  return out;
}
std::string hex16le(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, (v >> 8) & 0xFF);
  return b;
}
// The service mask as the peer reports it, from 16-bit UUIDs.
std::string mask_of(std::initializer_list<UINT16> uuids) {
  UINT32 m[BTM_EIR_SERVICE_ARRAY_SIZE] = {};
  for (UINT16 u : uuids) BTM_AddEirService(m, u);
  char b[24];
  std::snprintf(b, sizeof b, "%08x%08x", unsigned(m[1]), unsigned(m[0]));
  return b;
}
int index_of(const std::vector<std::string>& v, const std::string& prefix, int from = 0) {
  for (size_t i = size_t(from); i < v.size(); ++i)
    if (starts_with(v[i], prefix)) return int(i);
  return -1;
}

// The kit's EIR: an incomplete 16-bit list, a complete 32-bit list, a
// 128-bit UUID on the base, and at the block's end an element whose length
// runs past it (its complete 16-bit list must not be read).
std::string kit_eir() {
  std::string e = "03 02 0b 11 05 05 1e 11 00 00 11 07 fb 34 9b 5f 80 00 00 80 00 10 00 00 08 11 00 00";
  int used = 4 + 6 + 18;
  for (int i = used; i < 236; ++i) e += " 00";
  return e + " 10 03 0e 11";
}

std::string remotes() {
  return "[remote]\naddress = " + kKit + "\nclass = 24 04 20\nrssi = -50\neir = " + kit_eir() +
         "\n[remote]\naddress = " + kOld +
         "\nfeatures = FC FE 8F F8 9B FF 59 83\n"  // no 3- or 5-slot packets, no EDR
         "[remote]\naddress = " + kThird + "\n[remote]\naddress = " + kFourth +
         "\n[remote]\naddress = " + kSlow + "\nbehaviour = ignore\naccept_timeout = 3200\n";
}

class PeerDmAirE2e : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> a_settings, std::vector<std::string> b_settings, const std::string& rem) {
    std::string err;
    ASSERT_TRUE(air_.Start(root_, {{"a", "024B5600000A", a_settings}, {"b", "024B5600000B", b_settings}}, rem, &err))
        << err;
    a_ = &air_.peer(0);
    b_ = &air_.peer(1);
  }
  void TearDown() override { air_.Stop(); }
  std::string diag() { return air_.Diagnostics(); }
  // Pages and waits for the link at the pager.
  void Link(StackPeer* from, const std::string& to) {
    ASSERT_TRUE(from->Ok("create_acl " + to)) << diag();
    ASSERT_FALSE(from->WaitEvent("acl_up " + to).empty()) << diag();
  }
  // The link's handle from its "acl_up", little-endian hex as in commands.
  std::string handle_of(StackPeer* p, const std::string& peer) {
    for (auto& e : p->Events())
      if (starts_with(e, "acl_up " + peer + " ")) return hex16le(unsigned(std::stoul(e.substr(e.find(" 0x") + 1), nullptr, 16)));
    return "";
  }

  kvl_test::TempDeviceRoot root_;
  PeerAir air_;
  StackPeer* a_ = nullptr;
  StackPeer* b_ = nullptr;
};

TEST_F(PeerDmAirE2e, InquiryFindsTheDaemonWithItsServicesLimitsAndRepeats) {
  ASSERT_NO_FATAL_FAILURE(Start({"rssi=-55"}, {}, remotes()));
  // A shows its class and an EIR of its services, and answers pages.
  ASSERT_TRUE(a_->Ok("set_class 5a020c")) << diag();
  ASSERT_TRUE(a_->Ok("set_eir 0x110b 0x110e 0x111f")) << diag();
  ASSERT_TRUE(a_->Ok("set_connectable connectable")) << diag();
  ASSERT_TRUE(a_->Ok("set_discoverable general")) << diag();
  // The commands are on their way: the controller has them before B asks.
  ASSERT_TRUE(kvl_test::wait_for([&] { return !air_.Commands(0, "1a0c0103").empty(); })) << diag();
  EXPECT_EQ(1u, air_.Commands(0, "520cf1").size());

  ASSERT_TRUE(b_->Ok("inquiry 4")) << diag();
  std::string done = b_->WaitEvent("inq_complete ");
  EXPECT_EQ("inq_complete 6 0x00", done) << diag();
  EXPECT_EQ("inq_result " + kA + " 5a020c -55 1 " + mask_of({0x110B, 0x110E, 0x111F}) + " 1",
            b_->WaitEvent("inq_result " + kA));
  // The kit's lists of each size count; the element past the block does not.
  EXPECT_EQ("inq_result " + kKit + " 240420 -50 1 " + mask_of({0x110B, 0x111E, 0x1108}) + " 0",
            b_->WaitEvent("inq_result " + kKit));
  EXPECT_EQ("inq_result " + kOld + " 000000 -40 1 " + mask_of({}) + " 0", b_->WaitEvent("inq_result " + kOld));

  // At the maximum responses the inquiry is cancelled.
  ASSERT_TRUE(b_->Ok("inquiry 4 2")) << diag();
  EXPECT_EQ("inq_complete 2 0x00", b_->WaitEvent("inq_complete ")) << diag();
  std::vector<std::string> c = air_.Commands(1);
  int last_inq = -1;
  for (int i = index_of(c, "0104"); i >= 0; i = index_of(c, "0104", i + 1)) last_inq = i;
  ASSERT_GE(last_inq, 0);
  EXPECT_GT(index_of(c, "020400", last_inq), last_inq);

  // Periodic inquiry: each round reports every responder once, A first (the
  // air answers in controller order), until it is cancelled.
  size_t before = b_->Events().size();
  ASSERT_TRUE(b_->Ok("periodic_inquiry 3 2 1")) << diag();
  std::vector<std::string> ev;
  auto a_results = [&] {
    ev = b_->Events();
    return std::count_if(ev.begin() + long(before), ev.end(),
                         [](const std::string& e) { return starts_with(e, "inq_result " + kA); });
  };
  ASSERT_TRUE(kvl_test::wait_for([&] { return a_results() >= 2; }, std::chrono::seconds(60))) << diag();
  ASSERT_TRUE(b_->Ok("cancel_periodic")) << diag();
  std::vector<std::string> round;
  bool in_round = false;
  for (size_t i = before; i < ev.size(); ++i) {
    if (!starts_with(ev[i], "inq_result ")) continue;
    if (starts_with(ev[i], "inq_result " + kA)) {
      if (in_round) break;
      in_round = true;
      continue;
    }
    if (in_round) round.push_back(ev[i].substr(11, 17));
  }
  std::sort(round.begin(), round.end());
  EXPECT_EQ((std::vector<std::string>{kKit, kOld, kThird, kFourth, kSlow}), round);
  EXPECT_EQ(1u, air_.Commands(1, "0304").size());
  EXPECT_EQ(1u, air_.Commands(1, "040400").size());

  // The other daemon's name.
  ASSERT_TRUE(b_->Ok("name " + kA)) << diag();
  std::string name = b_->WaitEvent("name ");
  EXPECT_TRUE(starts_with(name, "name 0x00 ")) << name;
}

TEST_F(PeerDmAirE2e, LinksQueueRefuseTheFifthAndFollowTheFeatures) {
  // B cannot hold (no hold mode in its features).
  ASSERT_NO_FATAL_FAILURE(Start({}, {"features=BF FE 8F FE 9B FF 59 83"}, remotes()));
  ASSERT_TRUE(a_->Ok("set_connectable connectable"));
  ASSERT_TRUE(b_->Ok("set_connectable connectable"));

  // A second page waits until the first has ended: the slow peer never
  // answers and its page times out (0x10) before the kit is paged.
  ASSERT_TRUE(a_->Ok("create_acl " + kSlow)) << diag();
  ASSERT_TRUE(a_->Ok("create_acl " + kKit)) << diag();
  std::vector<std::string> pages = air_.Commands(0, "0504");
  ASSERT_EQ(1u, pages.size());
  EXPECT_TRUE(starts_with(pages[0], "05040d" + wire(kSlow))) << pages[0];
  ASSERT_FALSE(a_->WaitEvent("acl_up " + kKit).empty()) << diag();
  pages = air_.Commands(0, "0504");
  ASSERT_EQ(2u, pages.size());
  EXPECT_TRUE(starts_with(pages[1], "05040d" + wire(kKit))) << pages[1];

  // Four links: the fifth is refused both ways.
  Link(a_, kOld);
  Link(a_, kThird);
  Link(a_, kFourth);
  std::string info;
  ASSERT_TRUE(a_->Ok("link_info " + kKit, &info));
  EXPECT_NE(std::string::npos, info.find("links=4")) << info;
  EXPECT_EQ("ERR create_acl no link block", a_->Do("create_acl " + kB));
  ASSERT_TRUE(b_->Ok("create_acl " + kA)) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return !air_.Commands(0, "0a0407" + wire(kB)).empty(); }))
      << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return b_->Do("link_info " + kA) == "ERR link_info no link" &&
                                              air_.sim().Status(1)["links"] == "0"; }));

  // Packet types follow the peer's features: the old peer gets no
  // multi-slot packets and has the EDR packets barred; each link's command
  // carries what the device manager holds.
  auto types = [&](const std::string& peer) {
    std::string t;
    EXPECT_TRUE(a_->Ok("link_info " + peer, &t));
    return unsigned(std::stoul(t.substr(t.find("pkt=") + 4, 6), nullptr, 16));
  };
  unsigned kit = types(kKit), old = types(kOld);
  EXPECT_EQ(0xCC00u, kit & 0xCC00u);
  EXPECT_EQ(0u, old & 0xCC00u);
  EXPECT_EQ(0x3306u, old & 0x3306u);
  for (auto [peer, t] : {std::pair{kKit, kit}, std::pair{kOld, old}}) {
    std::string cmd = "0f0404" + handle_of(a_, peer) + hex16le(t);
    EXPECT_EQ(1u, air_.Commands(0, cmd).size()) << cmd;
  }

  // The accept side: with a link free B's page is taken; A, with other
  // links up, takes the master role.
  ASSERT_TRUE(a_->Ok("disconnect " + kFourth));
  EXPECT_EQ("acl_down " + kFourth + " 0x16", a_->WaitEvent("acl_down " + kFourth));
  ASSERT_TRUE(b_->Ok("create_acl " + kA)) << diag();
  std::string up_a = a_->WaitEvent("acl_up " + kB), up_b = b_->WaitEvent("acl_up " + kA);
  EXPECT_EQ("master", last_word(up_a)) << diag();
  EXPECT_EQ("slave", last_word(up_b)) << diag();
  // Link policy from the local features: A allows switch, hold and sniff;
  // B, without hold, switch and sniff (neither parks).
  for (auto [c, want] : {std::pair{0, "0d0804" + handle_of(a_, kB) + "0700"},
                         std::pair{1, "0d0804" + handle_of(b_, kA) + "0500"}}) {
    std::vector<std::string> set = air_.Commands(size_t(c), want.substr(0, 10));
    EXPECT_FALSE(set.empty()) << want;
    for (auto& x : set) EXPECT_EQ(want, x);
  }

  // The master ends the link with a reason; the slave hears it.
  ASSERT_TRUE(a_->Ok("disconnect " + kB + " 0x13"));
  EXPECT_EQ("acl_down " + kB + " 0x16", a_->WaitEvent("acl_down " + kB));
  EXPECT_EQ("acl_down " + kA + " 0x13", b_->WaitEvent("acl_down " + kA));
}

}  // namespace
