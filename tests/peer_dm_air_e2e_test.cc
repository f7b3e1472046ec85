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

#include "platform/testing/kvl_test_util.h"
#include "two_peers.h"
#include "stack/btm/btm_int.h"

namespace {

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

class PeerDmAirE2e : public kvl_peer::TwoPeers {
 protected:
  void Start(std::vector<std::string> a_settings, std::vector<std::string> b_settings, const std::string& rem) {
    ASSERT_NO_FATAL_FAILURE(StartPeers(std::move(b_settings), std::move(a_settings), rem));
  }
  // A answers pages: its controller page-scans before anyone pages it (the
  // console answers before the controller has the command, and a page
  // that comes first ends in page timeout).
  void AConnectable() {
    ASSERT_TRUE(a_->Ok("set_connectable connectable")) << diag();
    ASSERT_TRUE(WaitScan(0, 2)) << diag();
  }
  // B pages A and both see the link up.
  void BPagesA() {
    ASSERT_TRUE(b_->Ok("create_acl " + kA)) << diag();
    ASSERT_FALSE(a_->WaitEvent("acl_up " + kB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent("acl_up " + kA).empty()) << diag();
  }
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
};

TEST_F(PeerDmAirE2e, InquiryFindsTheDaemonWithItsServicesLimitsAndRepeats) {
  ASSERT_NO_FATAL_FAILURE(Start({"rssi=-55"}, {}, remotes()));
  // A shows its class and an EIR of its services, and answers pages.
  ASSERT_TRUE(a_->Ok("set_class 5a020c")) << diag();
  ASSERT_TRUE(a_->Ok("set_eir 0x110b 0x110e 0x111f")) << diag();
  ASSERT_TRUE(a_->Ok("set_connectable connectable")) << diag();
  ASSERT_TRUE(a_->Ok("set_discoverable general")) << diag();
  // The commands are on their way: the controller has them before B asks.
  ASSERT_TRUE(kvl_test::wait_for([&] { return !Commands(0, "1a0c0103").empty(); })) << diag();
  EXPECT_EQ(1u, Commands(0, "520cf1").size());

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
  // (The air's Inquiry Complete may reach B before its Inquiry Cancel
  // reaches the controller.)
  EXPECT_TRUE(kvl_test::wait_for([&] {
    std::vector<std::string> c = Commands(1);
    int last_inq = -1;
    for (int i = index_of(c, "0104"); i >= 0; i = index_of(c, "0104", i + 1)) last_inq = i;
    return last_inq >= 0 && index_of(c, "020400", last_inq) > last_inq;
  })) << diag();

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
  // The console answers once the stack task has sent the command; the
  // controller may read it a moment later (qemu-arm).
  EXPECT_TRUE(kvl_test::wait_for([&] { return !Commands(1, "040400").empty(); })) << diag();
  EXPECT_EQ(1u, Commands(1, "0304").size());
  EXPECT_EQ(1u, Commands(1, "040400").size());

  // The other daemon's name.
  ASSERT_TRUE(b_->Ok("name " + kA)) << diag();
  std::string name = b_->WaitEvent("name ");
  EXPECT_TRUE(starts_with(name, "name 0x00 ")) << name;

  // An inquiry the controller refuses ends at once with the failure.
  ASSERT_TRUE(sim_->Ok("fault status 0401 0x0c", 1));
  ASSERT_TRUE(b_->Ok("inquiry 4")) << diag();
  EXPECT_EQ("inq_complete 0 0x0a", b_->WaitEvent("inq_complete ")) << diag();
}

TEST_F(PeerDmAirE2e, LinksQueueRefuseTheFifthAndFollowTheFeatures) {
  // B cannot hold (no hold mode in its features).
  ASSERT_NO_FATAL_FAILURE(Start({}, {"features=BF FE 8F FE 9B FF 59 83"}, remotes()));
  ASSERT_NO_FATAL_FAILURE(AConnectable());
  ASSERT_TRUE(b_->Ok("set_connectable connectable"));

  // A second page waits until the first has ended: the slow peer never
  // answers and its page times out (0x10) before the kit is paged.
  ASSERT_TRUE(a_->Ok("create_acl " + kSlow)) << diag();
  ASSERT_TRUE(a_->Ok("create_acl " + kKit)) << diag();
  // The console answers once the command is sent; the controller may read
  // it a moment later.
  ASSERT_TRUE(kvl_test::wait_for([&] { return !Commands(0, "0504").empty(); })) << diag();
  std::vector<std::string> pages = Commands(0, "0504");
  ASSERT_EQ(1u, pages.size());
  EXPECT_TRUE(starts_with(pages[0], "05040d" + wire(kSlow))) << pages[0];
  ASSERT_FALSE(a_->WaitEvent("acl_up " + kKit).empty()) << diag();
  pages = Commands(0, "0504");
  ASSERT_EQ(2u, pages.size());
  EXPECT_TRUE(starts_with(pages[1], "05040d" + wire(kKit))) << pages[1];

  // Four links: the fifth is refused both ways.
  Link(a_.get(), kOld);
  Link(a_.get(), kThird);
  Link(a_.get(), kFourth);
  std::string info;
  ASSERT_TRUE(a_->Ok("link_info " + kKit, &info));
  EXPECT_NE(std::string::npos, info.find("links=4")) << info;
  EXPECT_EQ("ERR create_acl no link block", a_->Do("create_acl " + kB));
  ASSERT_TRUE(b_->Ok("create_acl " + kA)) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return !Commands(0, "0a0407" + wire(kB)).empty(); }))
      << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return b_->Do("link_info " + kA) == "ERR link_info no link" &&
                                              sim_->Status(1)["links"] == "0"; }));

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
    std::string cmd = "0f0404" + handle_of(a_.get(), peer) + hex16le(t);
    EXPECT_EQ(1u, Commands(0, cmd).size()) << cmd;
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
  for (const auto& cw : {std::pair{0, "0d0804" + handle_of(a_.get(), kB) + "0700"},
                         std::pair{1, "0d0804" + handle_of(b_.get(), kA) + "0500"}}) {
    // Named copies: clang 14 lambdas cannot capture structured bindings.
    const int c = cw.first;
    const std::string& want = cw.second;
    EXPECT_TRUE(kvl_test::wait_for([&] { return !Commands(size_t(c), want.substr(0, 10)).empty(); })) << want;
    std::vector<std::string> set = Commands(size_t(c), want.substr(0, 10));
    for (auto& x : set) EXPECT_EQ(want, x);
  }

  // The master ends the link with a reason; the slave hears it.
  ASSERT_TRUE(a_->Ok("disconnect " + kB + " 0x13"));
  EXPECT_EQ("acl_down " + kB + " 0x16", a_->WaitEvent("acl_down " + kB));
  EXPECT_EQ("acl_down " + kA + " 0x13", b_->WaitEvent("acl_down " + kA));
}


// Both daemons can park; B cannot pause encryption, so its role switch on
// an encrypted link turns encryption off and on around it.
const std::vector<std::string> kParkA = {"features=FF FF 8F FE 9B FF 59 83"};
const std::vector<std::string> kParkNoPauseB = {"features=FF FF 8F FE 9B FB 59 83"};
const char kKey[] = "00112233445566778899aabbccddeeff";

TEST_F(PeerDmAirE2e, RoleSwitchPausesEncryptionAndPowerModesAreArbitrated) {
  ASSERT_NO_FATAL_FAILURE(Start(kParkA, kParkNoPauseB, "[remote]\naddress = " + kKit + "\n"));
  ASSERT_NO_FATAL_FAILURE(AConnectable());
  ASSERT_NO_FATAL_FAILURE(BPagesA());
  Link(a_.get(), kKit);

  // One mode command at a time: while the first waits for its status the
  // second link's request is stored, and sent once that status is in.
  // Nothing else may come for A while the answer is held: the links'
  // first ACL packets (L2CAP's information requests) have crossed the air
  // and their completions are out.
  ASSERT_TRUE(kvl_test::wait_for([&] {
    auto s0 = sim_->Status(0), s1 = sim_->Status(1);
    return s0["acl_in_use"] == "0" && s0["completions_pending"] == "0" && s1["acl_in_use"] == "0" &&
           s1["completions_pending"] == "0";
  })) << diag();
  ASSERT_TRUE(sim_->Ok("fault stall 0803", 0));
  std::string st;
  ASSERT_TRUE(a_->Ok("set_power_mode " + kB + " sniff", &st)) << diag();
  EXPECT_EQ("status 0x01", st);
  ASSERT_TRUE(a_->Ok("set_power_mode " + kKit + " sniff", &st)) << diag();
  EXPECT_EQ("status 0x0d", st);
  ASSERT_TRUE(kvl_test::wait_for([&] { return !Commands(0, "0308").empty(); })) << diag();
  EXPECT_EQ(1u, Commands(0, "0308").size());
  // Held: the status, then the Mode Change, and no answer of a second
  // mode command. Data of the links and its completions may come between.
  const std::string held = sim_->Command("held", 0);
  auto count = [&](const std::string& what) { return kvl_test::count_of(held, what); };
  EXPECT_EQ(1u, count(" 040f")) << held;
  EXPECT_EQ(1u, count(" 0414")) << held;
  EXPECT_EQ(0u, count(" 040e")) << held;
  EXPECT_LT(held.find(" 040f"), held.find(" 0414")) << held;
  EXPECT_EQ(0u, sim_->Command("release", 0).rfind("ok ", 0));
  EXPECT_EQ("pm " + kKit + " 2 800 0x00", a_->WaitEvent("pm " + kKit + " 2 ")) << diag();
  std::vector<std::string> sniffs = Commands(0, "0308");
  ASSERT_EQ(2u, sniffs.size());
  EXPECT_TRUE(starts_with(sniffs[1], "03080a" + handle_of(a_.get(), kKit))) << sniffs[1];
  for (const std::string& peer : {kB, kKit}) {
    ASSERT_TRUE(a_->Ok("set_power_mode " + peer + " active")) << diag();
    EXPECT_EQ("pm " + peer + " 0 0 0x00", a_->WaitEvent("pm " + peer + " 0 ")) << diag();
  }
  // B heard of both mode changes of its link.
  EXPECT_FALSE(b_->WaitEvent("pm " + kA + " 2 800 ").empty()) << diag();
  EXPECT_FALSE(b_->WaitEvent("pm " + kA + " 0 0 ").empty()) << diag();

  // Encrypted with a stored key on both sides.
  ASSERT_TRUE(a_->Ok("add_device " + kB + " " + kKey)) << diag();
  ASSERT_TRUE(b_->Ok("add_device " + kA + " " + kKey)) << diag();
  ASSERT_TRUE(a_->Ok("encrypt " + kB)) << diag();
  ASSERT_EQ("encrypt " + kB + " 0x00", a_->WaitEvent("encrypt ")) << diag();
  ASSERT_NE(std::string::npos, sim_->Command("links", 0).find("encrypted=1"))
      << sim_->Command("links", 0);
  // B's stack learns of the encryption from its own event, which may come
  // after A's under load: its switch below depends on it.
  ASSERT_TRUE(WaitSecFlags(b_.get(), kA, BTM_SEC_ENCRYPTED)) << diag();

  // A took the master role before paging the kit. B takes it back: B's
  // controller cannot pause encryption, so B turns it off, switches and
  // turns it on again.
  std::string role;
  ASSERT_TRUE(b_->Ok("role " + kA, &role));
  ASSERT_EQ("slave", role);
  ASSERT_TRUE(sim_->Ok("commands clear", 1));
  ASSERT_TRUE(b_->Ok("switch_role " + kA + " master")) << diag();
  EXPECT_EQ("switch_role " + kA + " master 0x00", b_->WaitEvent("switch_role ")) << diag();
  EXPECT_FALSE(b_->WaitEvent("role " + kA + " master 0x00").empty()) << diag();
  EXPECT_FALSE(a_->WaitEvent("role " + kB + " slave 0x00").empty()) << diag();
  std::string h = handle_of(b_.get(), kA);
  std::vector<std::string> c = Commands(1);
  int off = index_of(c, "130403" + h + "00"), sw = index_of(c, "0b0807" + wire(kA) + "00"),
      on = index_of(c, "130403" + h + "01");
  EXPECT_GE(off, 0);
  EXPECT_GT(sw, off);
  EXPECT_GT(on, sw);
  EXPECT_NE(std::string::npos, sim_->Command("links", 1).find("encrypted=1"));

  // B's two clients on the link: sniff against park gives sniff (nothing
  // to do), any client asking for active keeps it active, both park parks.
  const std::string pm = "pm " + kA + " ";
  ASSERT_TRUE(b_->Ok("set_power_mode " + kA + " sniff 800 400")) << diag();
  EXPECT_EQ(pm + "2 800 0x00", b_->WaitEvent(pm + "2 ")) << diag();
  ASSERT_TRUE(b_->Ok("pm_client " + kA + " park 800 400", &st)) << diag();
  EXPECT_EQ("status 0x0d", st);
  ASSERT_TRUE(b_->Ok("pm_client " + kA + " active")) << diag();
  EXPECT_EQ(pm + "0 0 0x00", b_->WaitEvent(pm + "0 ")) << diag();
  ASSERT_TRUE(b_->Ok("set_power_mode " + kA + " park 800 400", &st)) << diag();
  EXPECT_EQ("status 0x0d", st);
  EXPECT_TRUE(Commands(1, "0508").empty());
  ASSERT_TRUE(b_->Ok("pm_client " + kA + " park 800 400")) << diag();
  EXPECT_EQ(pm + "3 800 0x00", b_->WaitEvent(pm + "3 ")) << diag();
  EXPECT_EQ("pm " + kB + " 3 800 0x00", a_->WaitEvent("pm " + kB + " 3 ")) << diag();
  // Back to active, then hold asked by both: held, and active again when
  // the hold interval (0x20 slots) is over.
  ASSERT_TRUE(b_->Ok("set_power_mode " + kA + " active")) << diag();
  EXPECT_EQ(pm + "0 0 0x00", b_->WaitEvent(pm + "0 ")) << diag();
  ASSERT_TRUE(b_->Ok("pm_client " + kA + " hold 160 32", &st)) << diag();
  EXPECT_EQ("status 0x0d", st);
  ASSERT_TRUE(b_->Ok("set_power_mode " + kA + " hold 160 32", &st)) << diag();
  EXPECT_EQ("status 0x01", st);
  EXPECT_EQ(pm + "1 32 0x00", b_->WaitEvent(pm + "1 ")) << diag();
  EXPECT_EQ(pm + "0 0 0x00", b_->WaitEvent(pm + "0 ")) << diag();
  EXPECT_EQ(1u, Commands(1, "0108").size());
}

// A frame to send takes a parked link out of park, with nobody asking for
// it, and goes once the link is active: here a request of b's AMP manager
// on its fixed channel, while the link has no channel of its own. The
// link stays up, and the answer comes.
TEST_F(PeerDmAirE2e, AFrameToSendTakesAParkedLinkOutOfPark) {
  ASSERT_NO_FATAL_FAILURE(Start(kParkA, kParkA, ""));
  ASSERT_NO_FATAL_FAILURE(AConnectable());
  ASSERT_NO_FATAL_FAILURE(BPagesA());
  ASSERT_TRUE(WaitLinkQuiet()) << diag();
  std::string rc;
  ASSERT_TRUE(b_->Ok("amp_rc " + kA, &rc));
  ASSERT_EQ('0', rc[0]) << rc;  // nothing asked of a's controller yet

  ASSERT_TRUE(a_->Ok("set_power_mode " + kB + " park")) << diag();
  ASSERT_FALSE(a_->WaitEvent("pm " + kB + " 3 ").empty()) << diag();
  ASSERT_FALSE(b_->WaitEvent("pm " + kA + " 3 ").empty()) << diag();
  // b's controller holds back what it answers to the unpark: until the
  // link is active the request waits at b, and nothing reaches the
  // controller.
  ASSERT_TRUE(sim_->Ok("fault stall 0806", 1));
  const std::string acl_in = sim_->Status(1)["acl_in"];
  ASSERT_TRUE(b_->Ok("amp_get " + kA + " info")) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return kvl_test::count_of(sim_->Command("held", 1), " 0414") == 1; }))
      << sim_->Command("held", 1) << diag();
  EXPECT_EQ(acl_in, sim_->Status(1)["acl_in"]);
  EXPECT_EQ(0u, sim_->Command("release", 1).rfind("ok ", 0));
  EXPECT_FALSE(b_->WaitEvent("pm " + kA + " 0 0 0x00").empty()) << diag();
  EXPECT_FALSE(a_->WaitEvent("pm " + kB + " 0 0 0x00").empty()) << diag();
  EXPECT_EQ(1u, Commands(1, "0608").size());
  EXPECT_TRUE(Commands(0, "0608").empty());
  EXPECT_TRUE(kvl_test::wait_for([&] { return b_->Ok("amp_rc " + kA, &rc) && rc[0] == '2'; })) << rc << diag();
  EXPECT_TRUE(WaitLinkQuiet()) << diag();
  for (StackPeer* p : {a_.get(), b_.get()}) {
    std::vector<std::string> ev = p->Events();
    EXPECT_EQ(0, std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return starts_with(e, "acl_down "); }));
  }
}

// SCO and eSCO between the daemons, then the link failures the air forces,
// a table of one fault, one request and the report each.
TEST_F(PeerDmAirE2e, ScoOutcomesAndForcedLinkFailures) {
  // Both can park: B's link manager accepts A's park only so.
  ASSERT_NO_FATAL_FAILURE(Start(kParkA, kParkA, ""));
  ASSERT_NO_FATAL_FAILURE(AConnectable());
  ASSERT_NO_FATAL_FAILURE(BPagesA());

  // Rejected: the originator hears the reason; A's listener stays.
  std::string inx;
  ASSERT_TRUE(a_->Ok("sco_listen " + kB, &inx));
  ASSERT_TRUE(b_->Ok("sco_create " + kA)) << diag();
  ASSERT_TRUE(starts_with(a_->WaitEvent("sco_conn_req "), "sco_conn_req " + inx + " " + kB)) << diag();
  ASSERT_TRUE(a_->Ok("sco_reject 0x0d"));
  EXPECT_EQ("sco_down 0 0x0d", b_->WaitEvent("sco_down ")) << diag();
  // Accepted, by the packet types asked: the default types give eSCO, HV3
  // alone an SCO link; both sides read the same link type.
  struct Sco {
    const char* types;
    const char* link_type;
  } const kScos[] = {{"", "type=2"}, {"0x0004", "type=0"}};
  for (const Sco& k : kScos) {
    SCOPED_TRACE(k.types);
    ASSERT_TRUE(b_->Ok(std::string("sco_create ") + kA + " " + k.types)) << diag();
    ASSERT_FALSE(a_->WaitEvent("sco_conn_req " + inx).empty()) << diag();
    ASSERT_TRUE(a_->Ok("sco_accept"));
    ASSERT_FALSE(b_->WaitEvent("sco_up 0 ").empty()) << diag();
    ASSERT_FALSE(a_->WaitEvent("sco_up " + inx).empty()) << diag();
    std::string ib, ia;
    ASSERT_TRUE(b_->Ok("sco_info 0", &ib));
    ASSERT_TRUE(a_->Ok("sco_info " + inx, &ia));
    EXPECT_TRUE(starts_with(ib, k.link_type)) << ib;
    EXPECT_TRUE(starts_with(ia, k.link_type)) << ia;
    // The originator's setup carried the packet types it holds.
    std::vector<std::string> setups = Commands(1, "2804");
    ASSERT_FALSE(setups.empty());
    unsigned t = unsigned(std::stoul(ib.substr(ib.find("pkt=") + 4), nullptr, 16));
    EXPECT_EQ(hex16le(t), setups.back().substr(setups.back().size() - 4)) << setups.back();
    ASSERT_TRUE(b_->Ok("sco_remove 0")) << diag();
    EXPECT_FALSE(b_->WaitEvent("sco_down 0 ").empty()) << diag();
    EXPECT_FALSE(a_->WaitEvent("sco_down " + inx).empty()) << diag();
    ASSERT_TRUE(a_->Ok("sco_listen " + kB, &inx));
  }

  // Failures at A's controller (B paged, so A is the slave). The AMP
  // managers' discovery, begun with the link, may still be under way on a
  // loaded machine; a frame it sends while parked would take the link out
  // of park before the faulted request.
  ASSERT_TRUE(WaitLinkQuiet()) << diag();
  struct Failure {
    const char* what;
    const char* setup;     // a command at A first, with the event it waits for
    const char* setup_event;
    const char* fault;     // link-fault OPCODE STATUS at A's controller
    const char* request;   // then this at A
    const char* report;    // and this event at A
  } const kFailures[] = {
      {"role change collides", "", "", "080b 23", "switch_role %B master", "role %B slave 0x23"},
      {"unpark fails", "set_power_mode %B park", "pm %B 3 ", "0806 0c", "set_power_mode %B active",
       "pm %B 3 0 0x0c"},
  };
  auto with_b = [&](std::string t) {
    for (size_t at; (at = t.find("%B")) != std::string::npos;) t.replace(at, 2, kB);
    return t;
  };
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.what);
    if (*f.setup) {
      ASSERT_TRUE(a_->Ok(with_b(f.setup))) << diag();
      ASSERT_FALSE(a_->WaitEvent(with_b(f.setup_event)).empty()) << diag();
    }
    ASSERT_TRUE(sim_->Ok(std::string("link-fault ") + f.fault, 0));
    ASSERT_TRUE(a_->Ok(with_b(f.request))) << diag();
    std::string want = with_b(f.report);
    EXPECT_EQ(want, a_->WaitEvent(want.substr(0, want.rfind(' ') + 1))) << diag();
  }
  // Leave park for good.
  ASSERT_TRUE(a_->Ok("set_power_mode " + kB + " active")) << diag();
  EXPECT_EQ("pm " + kB + " 0 0 0x00", a_->WaitEvent("pm " + kB + " 0 ")) << diag();

  // An eSCO setup that completes with 0x32 (role switch pending) waits for
  // the switch and is sent again after it.
  ASSERT_TRUE(a_->Ok("sco_remove " + inx));
  ASSERT_TRUE(sim_->Ok("link-fault 0428 32", 0));
  ASSERT_TRUE(b_->Ok("sco_listen " + kA));
  size_t mark = a_->Events().size();
  std::string mine;
  ASSERT_TRUE(a_->Ok("sco_create " + kB, &mine)) << mine;
  ASSERT_TRUE(kvl_test::wait_for([&] { return Commands(0, "2804").size() == 1; })) << diag();
  ASSERT_TRUE(a_->Ok("switch_role " + kB + " master")) << diag();
  EXPECT_EQ("role " + kB + " master 0x00", a_->WaitEvent("role " + kB + " master")) << diag();
  ASSERT_FALSE(b_->WaitEvent("sco_conn_req ").empty()) << diag();
  ASSERT_TRUE(b_->Ok("sco_accept"));
  EXPECT_FALSE(a_->WaitEvent("sco_up " + mine).empty()) << diag();
  EXPECT_EQ(2u, Commands(0, "2804").size());
  std::vector<std::string> ev = a_->Events();
  for (size_t i = mark; i < ev.size(); ++i) EXPECT_FALSE(starts_with(ev[i], "sco_down " + mine)) << ev[i];
}

}  // namespace
