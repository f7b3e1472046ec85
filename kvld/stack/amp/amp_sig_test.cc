// A2MP on its fixed channel between two links of one stack joined by a
// simulated air (the AMP manager talks with itself as two hosts):
// discovery both ways as soon as the channel is up, Get Info and Get AMP
// Assoc both ways with the local assoc read in fragments, Change Notify,
// the reader's bad-input table, a silent peer and a host going away; the
// frames decoded by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/amp/amp_hci.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/amp/testing/amp_test_util.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "trace/testing/tshark_test_util.h"

using namespace l2c_test;
using namespace amp_test;

namespace {

const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
const BD_ADDR kC = {0xC0, 0, 0, 0, 0, 3};
constexpr UINT16 kHA = 0x0010, kHB = 0x0020, kHC = 0x0030;
constexpr UINT8 kA2mpBit = 1 << L2CAP_A2MP_CID;

class AmpSigTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    btu_cb.hci_cmd_cb[1].cmd_window = 0;  // the AMP controller's commands wait to be looked at
    auto p = local_info(6, 30000, 300);
    ASSERT_TRUE(AMP_Add_LC(0, p.data()));
    air_filter = [this](const AclOut& a, size_t) {
      // Host A's view: what A sends, and what B sends (A receives it).
      cap_.push_back({a.handle != kHA, a.bytes});
      if (Bytes m = a2mp_of(a.bytes); !m.empty()) (a.handle == kHA ? out_a_ : out_b_).push_back(hexs(m));
      return silent_b_ && a.handle == kHB ? kDrop : kDeliver;
    };
    join(kHA, kHB);
  }
  void TearDown() override {
    drain_assoc_reads();
    L2capFixture::TearDown();
  }
  // Both links up with the peers' A2MP channel; the discovery runs.
  void discover() {
    ASSERT_NE(nullptr, connected_link(kA, kHA, 0xB8, L2CAP_FIXED_CHNL_SIG_BIT | kA2mpBit));
    ASSERT_NE(nullptr, connected_link(kB, kHB, 0xB8, L2CAP_FIXED_CHNL_SIG_BIT | kA2mpBit));
    settle();
  }
  void settle() { advance_quick(50); }
  tAMP_RHCB& rh(const BD_ADDR a) {
    tAMP_RHCB* p = amp_find_p_rh_by_bd_addr(a);
    EXPECT_NE(nullptr, p);
    return p ? *p : amp_cb.rh[0];
  }
  // A frame as L2CAP hands it over from a device.
  void rx(const BD_ADDR from, const Bytes& msg) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + msg.size())));
    ASSERT_NE(nullptr, p);
    p->offset = 0;
    p->len = UINT16(msg.size());
    std::memcpy(bt_hdr_data(p), msg.data(), msg.size());
    amp_sig_data_ind(from, p);
    settle();
  }
  std::vector<std::string> take_b() {
    std::vector<std::string> r;
    r.swap(out_b_);
    return r;
  }
  // Commands of an opcode waiting for the AMP controller's credits (their
  // parameters); every waiting command is taken.
  std::vector<Bytes> drain_cmds(UINT16 opcode) {
    std::vector<Bytes> out;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&btu_cb.hci_cmd_cb[1].cmd_xmit_q))) {
      const UINT8* d = bt_hdr_data(p);
      if ((d[0] | (d[1] << 8)) == opcode) out.push_back(Bytes(d + 3, d + p->len));
      GKI_freebuf(p);
    }
    return out;
  }
  // Read Local AMP Assoc commands waiting for the AMP controller's credits:
  // (length so far, maximum length); taken.
  std::vector<std::pair<UINT16, UINT16>> drain_assoc_reads() {
    std::vector<std::pair<UINT16, UINT16>> out;
    for (const Bytes& p : drain_cmds(0x140A)) out.push_back({UINT16(p[1] | (p[2] << 8)), UINT16(p[3] | (p[4] << 8))});
    return out;
  }
  // An 802.11 assoc of n bytes as entries: the MAC address, then fillers.
  static Bytes assoc(size_t n) {
    Bytes a = {0x01, 0x06, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    while (a.size() + 3 < n) {
      size_t k = std::min<size_t>(n - a.size() - 3, 64);
      a.insert(a.end(), {0x05, UINT8(k), 0x00});
      for (size_t i = 0; i < k; ++i) a.push_back(UINT8(i * 7));
    }
    a.resize(n, 0);
    return a;
  }
  // The controller's answer to a read: the part [from, from + len) of a.
  BOOLEAN assoc_fragment(const Bytes& a, UINT16 from, UINT16 len) {
    const UINT16 remaining = UINT16(a.size() - from);
    Bytes p = {0, 0, UINT8(remaining), UINT8(remaining >> 8)};
    p.insert(p.end(), a.begin() + from, a.begin() + from + len);
    return amp_hcic_read_local_amp_assoc_resp(p.data(), 1, UINT16(p.size()));
  }
  // Every A2MP frame of the capture decodes in tshark, none malformed.
  void check_capture(size_t min_frames) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    check_a2mp_capture(cap_, min_frames);
  }

  std::vector<std::pair<bool, Bytes>> cap_;
  std::vector<std::string> out_a_, out_b_;
  bool silent_b_ = false;
};

TEST_F(AmpSigTest, DiscoveryGetInfoAndGetAssocBothWays) {
  discover();
  // Each side: its Discover Request (MTU 670, one mask word 0), then the
  // answer to the other's with the local controller list.
  const std::vector<std::string> want = {"020104009e020000", "03010a009e020000000001010106"};
  EXPECT_EQ(want, out_a_);
  EXPECT_EQ(want, out_b_);
  for (const BD_ADDR* a : {&kA, &kB}) {
    tAMP_RHCB& h = rh(*a);
    EXPECT_EQ(2, h.sign_state);
    EXPECT_TRUE(h.discov_rcvd);
    EXPECT_EQ(0, h.discov_req.msg_id);  // answered: its timer stopped
    ASSERT_EQ(1, h.num_rc);
    EXPECT_EQ(1, h.rc[0].rc_id);
    EXPECT_EQ(1, h.rc[0].type);
    EXPECT_EQ(6, h.rc[0].status);
  }
  out_a_.clear();
  take_b();

  // Get Info towards both hosts: answered at once from the valid
  // information; a second ask while one is out sends nothing.
  for (const BD_ADDR* a : {&kA, &kB}) {
    tAMP_RHCB& h = rh(*a);
    ASSERT_TRUE(amp_prep_get_request(&h, &h.rc[0], AMP_GET_INFO_REQ));
    EXPECT_TRUE(amp_prep_get_request(&h, &h.rc[0], AMP_GET_INFO_REQ));
  }
  settle();
  // Each side's request, then its answer to the other's (id 2).
  const std::vector<std::string> info = {"0602010001",
                                         "0702120001003075000000000000000000000000" "2c01"};
  EXPECT_EQ(info, out_a_);
  EXPECT_EQ(info, out_b_);
  for (const BD_ADDR* a : {&kA, &kB}) {
    tAMP_RCCB& rc = rh(*a).rc[0];
    EXPECT_EQ(2, rc.state);
    EXPECT_TRUE(rc.info_valid);
    EXPECT_EQ(30000u, rc.total_bw);
    EXPECT_EQ(300, rc.max_assoc_len);
    EXPECT_EQ(0, rc.info_req.msg_id);
  }
  out_a_.clear();
  take_b();

  // Get AMP Assoc both ways: one read of the local assoc serves both
  // hosts, 249 bytes given by the controller as 248 + 1.
  for (const BD_ADDR* a : {&kA, &kB}) {
    tAMP_RHCB& h = rh(*a);
    ASSERT_TRUE(amp_prep_get_request(&h, &h.rc[0], AMP_GET_AMP_ASSOC_REQ));
  }
  settle();
  EXPECT_EQ((std::vector<std::pair<UINT16, UINT16>>{{0, 300}}), drain_assoc_reads());
  const Bytes local = assoc(249);
  EXPECT_FALSE(assoc_fragment(local, 0, 248));
  EXPECT_EQ((std::vector<std::pair<UINT16, UINT16>>{{248, 300}}), drain_assoc_reads());
  EXPECT_TRUE(assoc_fragment(local, 248, 1));
  settle();
  for (const BD_ADDR* a : {&kA, &kB}) {
    tAMP_RCCB& rc = rh(*a).rc[0];
    EXPECT_EQ(4, rc.state);
    EXPECT_EQ(local, rc.assoc_buf);
    EXPECT_EQ(0, rc.assoc_req.msg_id);
  }
  // Each response: id 3, length 2 + 249, controller 1, status 0.
  ASSERT_EQ(2u, out_b_.size());
  EXPECT_EQ("0803010001", out_b_[0]);
  EXPECT_EQ("0903fb000100" + hexs(local), out_b_[1]);
  EXPECT_TRUE(amp_lc.assoc_buf.empty());  // given back once answered
  check_capture(10);
}

// Requests that need a read of the controller wait for it; its answer,
// its failure or its 8 s time-out answers every host that waits.
TEST_F(AmpSigTest, ReadsOfTheControllerAnswerEveryHostWaiting) {
  discover();
  // The links stay past A2MP's 7 s idle time (each send restarts it).
  for (const BD_ADDR* a : {&kA, &kB}) L2CA_SetIdleTimeoutByBdAddr(*a, 0xFFFF);
  out_a_.clear();
  take_b();
  amp_lc.hci_info_valid = 0;
  for (const BD_ADDR* a : {&kA, &kB}) {
    tAMP_RHCB& h = rh(*a);
    ASSERT_TRUE(amp_prep_get_request(&h, &h.rc[0], AMP_GET_INFO_REQ));
  }
  settle();
  EXPECT_EQ((std::vector<std::string>{"0602010001"}), take_b());  // nothing answered yet
  ASSERT_EQ(1u, drain_cmds(0x1409).size());                       // one read for both
  auto p = local_info(5, 40000, 400);
  EXPECT_TRUE(amp_hcic_read_local_amp_info_resp(p.data(), 1));
  settle();
  const std::string rsp = "07021200010040" "9c0000" "0000000000000000" "0000" "9001";
  EXPECT_EQ((std::vector<std::string>{rsp}), take_b());
  for (const BD_ADDR* a : {&kA, &kB}) EXPECT_EQ(40000u, rh(*a).rc[0].total_bw);

  // An assoc read that overruns the maximum: every host gets status 1 and
  // its controller is no longer used.
  for (const BD_ADDR* a : {&kA, &kB}) {
    tAMP_RHCB& h = rh(*a);
    ASSERT_TRUE(amp_prep_get_request(&h, &h.rc[0], AMP_GET_AMP_ASSOC_REQ));
  }
  settle();
  ASSERT_EQ(1u, drain_cmds(0x140A).size());
  const Bytes big = assoc(500);
  EXPECT_TRUE(assoc_fragment(big, 0, 401));
  settle();
  EXPECT_EQ((std::vector<std::string>{"0803010001", "090302000101"}), take_b());
  for (const BD_ADDR* a : {&kA, &kB}) {
    EXPECT_EQ(5, rh(*a).rc[0].state);
    EXPECT_TRUE(rh(*a).rc[0].assoc_buf.empty());
  }

  // A read the controller never answers: status 1 after 8 s.
  tAMP_RHCB& h = rh(kA);
  h.rc[0].state = 0;
  amp_lc.hci_info_valid = 0;
  ASSERT_TRUE(amp_prep_get_request(&h, &h.rc[0], AMP_GET_INFO_REQ));
  settle();
  ASSERT_EQ(1u, drain_cmds(0x1409).size());
  advance_seconds(7);
  EXPECT_EQ((std::vector<std::string>{}), take_b());
  advance_seconds(2);
  settle();
  EXPECT_EQ((std::vector<std::string>{"070412000101" + std::string(32, '0')}), take_b());
  EXPECT_EQ(5, h.rc[0].state);
  EXPECT_EQ(0, h.rc[0].info_req.msg_id);
  check_capture(14);
}

TEST_F(AmpSigTest, TheReaderChecksWhatItReceives) {
  discover();
  take_b();
  struct Case {
    const char* name;
    Bytes msg;
    std::vector<std::string> answer;  // what goes back to B
  };
  Bytes exact_mtu = {0x20, 0x30, 0x9a, 0x02};  // 666 data bytes: 670 in all
  exact_mtu.resize(670, 0x55);
  Bytes over_mtu = {0x20, 0x31, 0x9b, 0x02};
  over_mtu.resize(671, 0x55);
  Bytes info_rsp = {0x07, 0x0F, 0x12, 0x00, 0x01};
  info_rsp.resize(4 + 18, 0);
  const Case cases[] = {
      {"declared longer than received", {0x06, 0x05, 0x02, 0x00, 0x01}, {}},
      {"declared shorter than received", {0x06, 0x05, 0x00, 0x00, 0x01}, {}},
      {"shorter than a header", {0x06, 0x05, 0x01}, {}},
      {"Get Info Request of 2 bytes", {0x06, 0x06, 0x02, 0x00, 0x01, 0x00}, {"0106020000 00"}},
      {"Get AMP Assoc Request of 0 bytes", {0x08, 0x07, 0x00, 0x00}, {"0107020000 00"}},
      {"code 0", {0x00, 0x08, 0x00, 0x00}, {"0108020000 00"}},
      {"code 14", {0x0E, 0x09, 0x00, 0x00}, {"0109020000 00"}},
      {"Discover Request of odd length", {0x02, 0x0A, 0x03, 0x00, 0x9e, 0x02, 0x00}, {"010a020000 00"}},
      {"Discover Request whose mask does not end", {0x02, 0x0B, 0x04, 0x00, 0x9e, 0x02, 0x00, 0x80}, {"010b020000 00"}},
      {"Discover Request with a small MTU", {0x02, 0x0C, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00}, {"010c020000 00"}},
      {"Get Info for an unknown controller", {0x06, 0x0D, 0x01, 0x00, 0x05},
       {"070d1200 0501 00000000000000000000000000000000"}},
      {"Get AMP Assoc for an unknown controller", {0x08, 0x0E, 0x01, 0x00, 0x05}, {"090e0200 0501"}},
      {"Get Info Response nobody asked for", info_rsp, {}},
      {"Discover Response with another identifier", {0x03, 0x10, 0x0A, 0x00, 0x9e, 0x02, 0, 0, 0, 0, 1, 1, 1, 6}, {}},
      {"Change Response with another identifier", {0x05, 0x11, 0x00, 0x00}, {}},
      {"a message of exactly the MTU", exact_mtu, {"0130020000 00"}},
      {"a message one byte over the MTU", over_mtu, {}},
  };
  auto squash = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  };
  for (const Case& c : cases) {
    rx(kB, c.msg);
    std::vector<std::string> want;
    for (const auto& a : c.answer) want.push_back(squash(a));
    EXPECT_EQ(want, take_b()) << c.name;
  }
  EXPECT_EQ(1, rh(kB).num_rc);
  EXPECT_FALSE(rh(kB).rc[0].info_valid);  // the unasked response was not stored

  // From a device that is not a host only a Discover Request is taken: it
  // makes the host (its channel not up yet) and is answered.
  tL2C_LCB* p_c = connected_link(kC, kHC);
  ASSERT_NE(nullptr, p_c);
  p_c->peer_chnl_mask[0] |= kA2mpBit;  // its A2MP channel, not yet indicated
  take_acl();
  rx(kC, {0x06, 0x01, 0x01, 0x00, 0x01});
  EXPECT_EQ(nullptr, amp_find_p_rh_by_bd_addr(kC));
  EXPECT_EQ(2, amp_cb.num_rh);
  rx(kC, {0x02, 0x01, 0x04, 0x00, 0x9e, 0x02, 0x00, 0x00});
  ASSERT_NE(nullptr, amp_find_p_rh_by_bd_addr(kC));
  EXPECT_EQ(3, rh(kC).sign_state);
  EXPECT_TRUE(rh(kC).discov_rcvd);
  EXPECT_EQ(3, amp_cb.num_rh);
  // Its channel indication then only marks it and sends our request.
  amp_sign_connect_ind(kC, TRUE, 0);
  EXPECT_EQ(1, rh(kC).sign_state);
  EXPECT_NE(0, rh(kC).discov_req.msg_id);
  amp_sign_connect_ind(kC, TRUE, 0);  // again: ignored
  EXPECT_EQ(1, rh(kC).sign_state);
  check_capture(15);
}

TEST_F(AmpSigTest, ChangeNotifyBothWaysAndAControllerThatGoes) {
  discover();
  out_a_.clear();
  take_b();
  // Our list changed: each host that discovered us hears it, answered.
  amp_has_change_notify_to_send();
  settle();
  const std::vector<std::string> notify = {"04020600000001010106", "05020000"};
  EXPECT_EQ(notify, out_a_);
  EXPECT_EQ(notify, out_b_);
  EXPECT_EQ(0, rh(kA).change_req.msg_id);
  EXPECT_EQ(0, rh(kB).change_req.msg_id);
  out_a_.clear();
  take_b();
  // The local controller going away is told as well: its entry powered
  // down, which each side then stores for the other.
  ASSERT_TRUE(AMP_Remove_LC(0));
  settle();
  const std::vector<std::string> gone = {"04030600000001010100", "05030000"};
  EXPECT_EQ(gone, out_a_);
  EXPECT_EQ(gone, out_b_);
  for (const BD_ADDR* a : {&kA, &kB}) EXPECT_EQ(0, rh(*a).rc[0].status);
  out_a_.clear();
  take_b();

  // B's Change Notify drops its controller: answered with the same
  // identifier, the controller forgotten.
  rx(kB, {0x04, 0x21, 0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ((std::vector<std::string>{"05210000"}), take_b());
  EXPECT_EQ(0, rh(kB).num_rc);
  EXPECT_FALSE(rh(kB).rc[0].in_use);
  // A list that is not one: dropped, answered all the same.
  rx(kB, {0x04, 0x22, 0x03, 0x00, 0x01, 0x00, 0x01});
  EXPECT_EQ((std::vector<std::string>{"05220000"}), take_b());
  // It comes back with another status; a type-9 entry is left out.
  rx(kB, {0x04, 0x23, 0x09, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x05, 0x02, 0x09, 0x03});
  EXPECT_EQ((std::vector<std::string>{"05230000"}), take_b());
  ASSERT_EQ(1, rh(kB).num_rc);
  EXPECT_EQ(5, rh(kB).rc[0].status);

  // Every host record in use is told, wherever a freed one lies before it.
  ASSERT_TRUE(amp_remove_rh(kA));
  EXPECT_EQ(1, amp_cb.num_rh);
  EXPECT_EQ(nullptr, amp_find_p_rh_by_bd_addr(kA));
  amp_has_change_notify_to_send();
  EXPECT_NE(0, rh(kB).change_req.msg_id);
}

TEST_F(AmpSigTest, ASilentPeerLosesItsLink) {
  silent_b_ = true;  // nothing sent on B's link arrives: both hosts silent
  discover();
  // A Discover Response with another identifier leaves the request and its
  // timer as they are.
  const UINT8 id = rh(kA).discov_req.msg_id;
  ASSERT_NE(0, id);
  rx(kA, {0x03, UINT8(id + 1), 0x0A, 0x00, 0x9e, 0x02, 0, 0, 0, 0, 1, 1, 1, 6});
  EXPECT_EQ(id, rh(kA).discov_req.msg_id);
  EXPECT_EQ(0, rh(kA).num_rc);
  // After 20 s without an answer the ACL link is asked to go (no channel
  // to take down first). What L2CAP closed itself once idle for 7 s is
  // taken before.
  auto commands = [this] {
    drain_tasks();
    std::vector<Bytes> cmds;
    for (auto& p : take_sent()) cmds.push_back(p.bytes);
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&btu_cb.hci_cmd_cb[0].cmd_xmit_q))) {
      cmds.push_back(Bytes(bt_hdr_data(p), bt_hdr_data(p) + p->len));
      GKI_freebuf(p);
    }
    return cmds;
  };
  auto disconnects = [](const std::vector<Bytes>& cmds, UINT16 h) {
    return std::count_if(cmds.begin(), cmds.end(), [h](const Bytes& b) {
      return b.size() >= 6 && b[0] == 0x06 && b[1] == 0x04 && (b[3] | (b[4] << 8)) == h && b[5] == 0x13;
    });
  };
  advance_seconds(19);
  commands();
  EXPECT_FALSE(log.contains("AMP Manager Protocol timeout"));
  advance_seconds(2);
  EXPECT_TRUE(log.contains("AMP Manager Protocol timeout"));
  EXPECT_EQ(0, rh(kA).discov_req.msg_id);
  const auto cmds = commands();
  EXPECT_EQ(1, disconnects(cmds, kHA));
  EXPECT_EQ(1, disconnects(cmds, kHB));
}

TEST_F(AmpSigTest, TheChannelGoingDownRemovesTheHost) {
  silent_b_ = true;  // both Discover Requests stay outstanding
  discover();
  EXPECT_EQ(2, amp_cb.num_rh);
  amp_sign_connect_ind(kA, FALSE, 0);
  EXPECT_EQ(nullptr, amp_find_p_rh_by_bd_addr(kA));
  EXPECT_EQ(1, amp_cb.num_rh);
  // A device that never had a host: a record only for the moment.
  amp_sign_connect_ind(kC, FALSE, 0);
  EXPECT_EQ(nullptr, amp_find_p_rh_by_bd_addr(kC));
  EXPECT_EQ(1, amp_cb.num_rh);
  // A's request timer went with its record; B's still runs.
  advance_seconds(25);
  EXPECT_FALSE(log.contains("a00000000001  AMP Manager Protocol timeout"));
  EXPECT_TRUE(log.contains("b00000000002  AMP Manager Protocol timeout"));
}

}  // namespace
