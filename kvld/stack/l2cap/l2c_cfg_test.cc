// Configuration negotiation: judging the peer's request, adjusting ours,
// and the values taken from and given in the answers.
#include <gtest/gtest.h>

#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"

using namespace l2c_test;

namespace {

// Write Automatic Flush Timeout commands sent so far, as hex.
std::vector<std::string> flush_cmds(std::vector<hci_test::SentPacket> sent) {
  std::vector<std::string> out;
  for (auto& p : sent)
    if (p.bytes.size() >= 2 && p.bytes[0] == 0x28 && p.bytes[1] == 0x0c) out.push_back(hci_test::to_hex(p.bytes));
  return out;
}

const BD_ADDR kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

class CfgTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    p_lcb = connected_link(kPeer, 0x41);
    ASSERT_NE(nullptr, p_lcb);
    p_ccb = l2cu_allocate_ccb(p_lcb, 0);
    ASSERT_NE(nullptr, p_ccb);
    take_acl();
  }
  void TearDown() override {
    l2cu_release_ccb(p_ccb);
    L2capFixture::TearDown();
  }
  tL2C_LCB* p_lcb = nullptr;
  tL2C_CCB* p_ccb = nullptr;
};

struct PeerReqCase {
  const char* name;
  std::function<void(tL2CAP_CHNL_CFG&)> req;
  UINT8 verdict;  // 1 accept, 0 refuse with values, 2 disconnect
  std::function<void(const tL2CAP_CHNL_CFG&, const tL2C_CCB&)> check;
};

TEST_F(CfgTest, PeerRequestsAreJudged) {
  const std::vector<PeerReqCase> cases = {
      {"MTU below the minimum", [](auto& c) { c.mtu_present = TRUE, c.mtu = 47; }, 0,
       [](auto& c, auto&) {
         EXPECT_EQ(L2CAP_CFG_UNACCEPTABLE_PARAMS, c.result);
         EXPECT_TRUE(c.mtu_present);
         EXPECT_EQ(48, c.mtu);
       }},
      {"MTU above basic mode's limit is lowered", [](auto& c) { c.mtu_present = TRUE, c.mtu = 2000; }, 1,
       [](auto& c, auto& ccb) {
         EXPECT_EQ(1691, c.mtu);
         EXPECT_EQ(1691, ccb.peer_cfg.mtu);
         EXPECT_TRUE(ccb.peer_cfg_bits & L2CAP_CH_CFG_MASK_MTU);
       }},
      {"flush timeout 0", [](auto& c) { c.flush_to_present = TRUE, c.flush_to = 0; }, 0,
       [](auto& c, auto&) {
         EXPECT_TRUE(c.flush_to_present);
         EXPECT_EQ(0xFFFF, c.flush_to);
       }},
      {"QoS service type 3 with a good MTU", [](auto& c) {
         c.qos_present = TRUE, c.qos.service_type = 3;
         c.mtu_present = TRUE, c.mtu = 500;
       },
       0,
       [](auto& c, auto&) {
         EXPECT_EQ(L2CAP_CFG_UNACCEPTABLE_PARAMS, c.result);
         EXPECT_EQ(1, c.qos.service_type);
         EXPECT_FALSE(c.mtu_present);  // acceptable options are left out of the answer
       }},
      {"acceptable flush timeout and QoS", [](auto& c) {
         c.flush_to_present = TRUE, c.flush_to = 100;
         c.qos_present = TRUE, c.qos.service_type = 2;
       },
       1,
       [](auto&, auto& ccb) {
         EXPECT_EQ(100, ccb.peer_cfg.flush_to);
         EXPECT_EQ(2, ccb.peer_cfg.qos.service_type);
         EXPECT_EQ(L2CAP_CH_CFG_MASK_QOS | L2CAP_CH_CFG_MASK_FLUSH_TO, ccb.peer_cfg_bits);
       }},
      {"ERTM asked while we want basic", [](auto& c) {
         c.fcr_present = TRUE;
         c.fcr = {3, 10, 3, 0, 2000, 12000, 1000};
       },
       0,
       [](auto& c, auto&) {
         EXPECT_TRUE(c.fcr_present);
         EXPECT_EQ(0, c.fcr.mode);
         EXPECT_EQ(0, c.fcr.mps);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p_ccb->peer_cfg_bits = 0;
    p_ccb->peer_cfg.mtu_present = p_ccb->peer_cfg.flush_to_present = p_ccb->peer_cfg.qos_present = FALSE;
    p_ccb->fcr_cfg_rejected_once = FALSE;
    tL2CAP_CHNL_CFG cfg{};
    c.req(cfg);
    EXPECT_EQ(c.verdict, l2cu_process_peer_cfg_req(p_ccb, &cfg));
    c.check(cfg, *p_ccb);
  }
}

// A value accepted earlier is echoed when the peer's next request leaves
// it out; a mode refused twice ends the channel.
TEST_F(CfgTest, EarlierValuesAreEchoedAndASecondModeRefusalDisconnects) {
  tL2CAP_CHNL_CFG first{};
  first.mtu_present = TRUE;
  first.mtu = 1000;
  first.flush_to_present = TRUE;
  first.flush_to = 0;
  EXPECT_EQ(0, l2cu_process_peer_cfg_req(p_ccb, &first));
  tL2CAP_CHNL_CFG second{};
  EXPECT_EQ(1, l2cu_process_peer_cfg_req(p_ccb, &second));
  EXPECT_TRUE(second.mtu_present);
  EXPECT_EQ(1000, second.mtu);

  tL2CAP_CHNL_CFG ertm{};
  ertm.fcr_present = TRUE;
  ertm.fcr.mode = L2CAP_FCR_ERTM_MODE;
  EXPECT_EQ(0, l2cu_process_peer_cfg_req(p_ccb, &ertm));
  ertm = tL2CAP_CHNL_CFG{};
  ertm.fcr_present = TRUE;
  ertm.fcr.mode = L2CAP_FCR_ERTM_MODE;
  EXPECT_EQ(2, l2cu_process_peer_cfg_req(p_ccb, &ertm));
  EXPECT_EQ(L2CAP_CFG_FAILED_NO_REASON, ertm.result);
}

TEST_F(CfgTest, OurRequestIsAdjusted) {
  // Flush timeout: 1279 ms is written to the controller as 2047 slots;
  // 1280 ms is kept without a command; 0 and 0xFFFF are left out.
  take_sent();
  tL2CAP_CHNL_CFG c{};
  c.flush_to_present = TRUE;
  c.flush_to = 1279;
  l2cu_process_our_cfg_req(p_ccb, &c);
  EXPECT_EQ(1279, p_lcb->link_flush_tout);
  std::vector<std::string> cmds;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    auto more = flush_cmds(take_sent());
    cmds.insert(cmds.end(), more.begin(), more.end());
    return !cmds.empty();
  }));
  EXPECT_EQ((std::vector<std::string>{"28 0c 04 41 00 ff 07"}), cmds);
  p_lcb->link_flush_tout = 0xFFFF;
  c.flush_to = 1280;
  l2cu_process_our_cfg_req(p_ccb, &c);
  EXPECT_EQ(1280, p_lcb->link_flush_tout);
  for (UINT16 v : {UINT16(0), UINT16(0xFFFF)}) {
    c.flush_to_present = TRUE;
    c.flush_to = v;
    l2cu_process_our_cfg_req(p_ccb, &c);
    EXPECT_FALSE(c.flush_to_present) << v;
  }
  drain_tasks();  // a command still on its way to the controller counts too
  EXPECT_TRUE(flush_cmds(take_sent()).empty());

  // ERTM on BR/EDR asks for timeouts 0; streaming also zeroes window and tries.
  tL2CAP_CHNL_CFG e{};
  e.fcr_present = TRUE;
  e.fcr = {L2CAP_FCR_ERTM_MODE, 9, 3, 0, 1, 1, 1000};
  l2cu_process_our_cfg_req(p_ccb, &e);
  EXPECT_EQ(0, e.fcr.rtrans_tout);
  EXPECT_EQ(0, e.fcr.mon_tout);
  EXPECT_EQ(3, p_ccb->fcrb.max_held_acks);
  tL2CAP_CHNL_CFG s{};
  s.fcr_present = TRUE;
  s.fcr = {L2CAP_FCR_STREAM_MODE, 9, 3, 0, 1, 1, 1000};
  l2cu_process_our_cfg_req(p_ccb, &s);
  EXPECT_EQ(0, s.fcr.tx_win_sz);
  EXPECT_EQ(0, s.fcr.max_transmit);

  // Without the peer's FCS option feature the FCS option is dropped.
  p_lcb->peer_ext_fea = L2CAP_EXTFEA_ENH_RETRANS;
  tL2CAP_CHNL_CFG f{};
  f.fcs_present = TRUE;
  l2cu_process_our_cfg_req(p_ccb, &f);
  EXPECT_FALSE(f.fcs_present);
}

TEST_F(CfgTest, OutgoingMpsFollowsThePacketSize) {
  btu_cb.hcit_acl_data_size = 1010;
  p_ccb->peer_cfg.fcr.mps = 2500;
  l2cu_adjust_out_mps(p_ccb);
  EXPECT_EQ(2000, p_ccb->tx_mps);
  p_ccb->peer_cfg.fcr.mps = 900;
  l2cu_adjust_out_mps(p_ccb);
  EXPECT_EQ(900, p_ccb->tx_mps);
}

TEST_F(CfgTest, BasicModeRequestKeepsTheMtuWithinItsLimit) {
  tL2C_RCB* p_rcb = l2cu_allocate_rcb(0x0019);
  p_ccb->p_rcb = p_rcb;
  p_ccb->chnl_state = CST_CONFIG;
  p_ccb->remote_cid = 0x77;
  tL2CAP_CHNL_CFG c{};
  c.mtu_present = TRUE;
  c.mtu = 4000;
  ASSERT_TRUE(L2CA_ConfigReq(p_ccb->local_cid, &c));
  EXPECT_TRUE(log.contains("L2CAP - adjust MTU: 4000 too large"));
  auto s = take_sig(0x41);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("04 " + s[0].substr(3, 2) + " 08 00 77 00 00 00 01 02 9b 06", s[0]);
  btu_stop_timer(&p_ccb->timer_entry);
  p_ccb->p_rcb = nullptr;
  l2cu_release_rcb(p_rcb);
}

// ---- registrations ----

TEST_F(CfgTest, RegistrationsAndDynamicPsms) {
  tL2CAP_APPL_INFO cb = upper_cbacks(1);
  EXPECT_EQ(0x0001, L2CA_Register(0x0001, &cb));
  EXPECT_EQ(0, L2CA_Register(0x0002, &cb));
  EXPECT_EQ(0, L2CA_Register(0x0101, &cb));
  EXPECT_TRUE(log.contains("L2CAP - invalid PSM value, PSM: 0x0101"));
  tL2CAP_APPL_INFO out = cb;
  out.pL2CA_ConnectInd_Cb = nullptr;
  EXPECT_EQ(0x1002, L2CA_Register(0x1003, &out));
  EXPECT_EQ(0x1004, L2CA_Register(0x1005, &out));
  EXPECT_EQ(0x0019, L2CA_Register(0x0019, &out));
  tL2CAP_APPL_INFO none = cb;
  none.pL2CA_DataInd_Cb = nullptr;
  EXPECT_EQ(0, L2CA_Register(0x0021, &none));
  for (UINT16 psm = 0x0031; psm < 0x0031 + 2 * 7; psm = UINT16(psm + 2)) EXPECT_EQ(psm, L2CA_Register(psm, &cb));
  EXPECT_EQ(0, L2CA_Register(0x0061, &cb));  // the twelfth
  EXPECT_TRUE(log.contains("L2CAP - no RCB available, PSM: 0x0061  vPSM: 0x0061"));

  EXPECT_EQ(0x1001, L2CA_AllocatePSM());
  EXPECT_EQ(0x1003, L2CA_AllocatePSM());
  l2cb.last_dyn_psm = 0x10FD;
  EXPECT_EQ(0x10FF, L2CA_AllocatePSM());
  EXPECT_EQ(0x1201, L2CA_AllocatePSM());
  l2cb.last_dyn_psm = 0x5ADD;
  EXPECT_EQ(0x5ADF, L2CA_AllocatePSM());
  EXPECT_EQ(0x5C01, L2CA_AllocatePSM());
  l2cb.last_dyn_psm = 0xFEFD;
  EXPECT_EQ(0xFEFF, L2CA_AllocatePSM());
  EXPECT_EQ(0x1001, L2CA_AllocatePSM());
}

TEST_F(CfgTest, LinkSettings) {
  // Role: 0xC1 changes nothing, 0x41 only forbids switching.
  EXPECT_EQ(1, L2CA_SetDesireRole(0xC1));
  EXPECT_FALSE(l2cb.disallow_switch);
  EXPECT_EQ(1, L2CA_SetDesireRole(0x41));
  EXPECT_TRUE(l2cb.disallow_switch);
  EXPECT_EQ(0, L2CA_SetDesireRole(0x80));
  EXPECT_FALSE(l2cb.disallow_switch);

  // Flush timeout: 1279 ms is 2047 slots, 1280 ms is out of range, 0 is none.
  take_sent();
  EXPECT_TRUE(L2CA_SetFlushTimeout(kPeer, 1279));
  EXPECT_FALSE(L2CA_SetFlushTimeout(kPeer, 1280));
  EXPECT_TRUE(L2CA_SetFlushTimeout(kPeer, 0));
  EXPECT_TRUE(L2CA_SetFlushTimeout(kPeer, 0xFFFF));  // unchanged: no command
  std::vector<std::string> cmds;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    auto more = flush_cmds(take_sent());
    cmds.insert(cmds.end(), more.begin(), more.end());
    return cmds.size() >= 2;
  }));
  drain_tasks();
  auto late = flush_cmds(take_sent());
  cmds.insert(cmds.end(), late.begin(), late.end());
  EXPECT_EQ((std::vector<std::string>{"28 0c 04 41 00 ff 07", "28 0c 04 41 00 00 00"}), cmds);

  const BD_ADDR unknown = {9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(L2CA_SetIdleTimeoutByBdAddr(unknown, 5));
  EXPECT_TRUE(L2CA_SetIdleTimeoutByBdAddr(kPeer, 7));
  EXPECT_EQ(7, p_lcb->idle_timeout);
  UINT32 fea = 0;
  UINT8 mask[8] = {};
  EXPECT_TRUE(L2CA_GetPeerFeatures(kPeer, &fea, mask));
  EXPECT_EQ(0xB8u, fea);
  EXPECT_EQ(0x02, mask[0]);
}

// Enhanced retransmission needs a transmit window of 1 to 63: a peer
// asking for another is refused with ours, and a second time ends the
// channel.
TEST_F(CfgTest, TransmitWindowOutsideItsRangeIsRefused) {
  struct Case {
    UINT8 tx_win;
    UINT8 verdict;
  };
  const Case cases[] = {{0, 0}, {64, 0}, {255, 0}, {1, 1}, {63, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.tx_win));
    p_ccb->fcr_cfg_rejected_once = FALSE;
    p_ccb->ertm_info = {L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 3, 3, 3, 3};
    p_ccb->our_cfg.fcr = {L2CAP_FCR_ERTM_MODE, 10, 3, 0, 0, 0, 1000};
    tL2CAP_CHNL_CFG cfg{};
    cfg.fcr_present = TRUE;
    cfg.fcr = {L2CAP_FCR_ERTM_MODE, c.tx_win, 3, 0, 0, 0, 600};
    ASSERT_EQ(c.verdict, l2cu_process_peer_cfg_req(p_ccb, &cfg));
    if (c.verdict == 1) {
      EXPECT_EQ(c.tx_win, p_ccb->peer_cfg.fcr.tx_win_sz);
      continue;
    }
    EXPECT_EQ(L2CAP_CFG_UNACCEPTABLE_PARAMS, cfg.result);
    EXPECT_TRUE(cfg.fcr_present);
    EXPECT_EQ(L2CAP_FCR_ERTM_MODE, cfg.fcr.mode);
    EXPECT_EQ(10, cfg.fcr.tx_win_sz);
    EXPECT_TRUE(log.contains("outside 1..63"));
    cfg = tL2CAP_CHNL_CFG{};
    cfg.fcr_present = TRUE;
    cfg.fcr = {L2CAP_FCR_ERTM_MODE, c.tx_win, 3, 0, 0, 0, 600};
    EXPECT_EQ(2, l2cu_process_peer_cfg_req(p_ccb, &cfg));
  }
}

// ---- the mode, negotiated with a peer played by hand ----

namespace mode {

const UINT16 kH = 0x0041;
const UINT16 kPsm = 0x1001;
const UINT16 kPeerCid = 0x0070;
const UINT8 E = L2CAP_FCR_ERTM_MODE, B = L2CAP_FCR_BASIC_MODE;
const UINT8 oE = L2CAP_FCR_CHAN_OPT_ERTM, oB = L2CAP_FCR_CHAN_OPT_BASIC;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// A retransmission and flow control option with only its mode set.
Bytes rfc(UINT8 m) { return {0x04, 0x09, m, 0, 0, 0, 0, 0, 0, 0, 0}; }

Bytes from_hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 3) b.push_back(UINT8(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}
// The mode an option list asks, or -1 when it has no RFC option.
int rfc_mode(const Bytes& c, size_t at) {
  while (at + 2 <= c.size()) {
    if ((c[at] & 0x7F) == 0x04 && at + 3 <= c.size()) return c[at + 2];
    at += 2 + c[at + 1];
  }
  return -1;
}

// What the peer does next.
enum Step {
  kAsksBasic,         // configuration request without an RFC option
  kAsksBasicRfc,      // configuration request with an RFC option of mode 0
  kAsksErtm,          // configuration request with an RFC option of mode 3
  kRefusesForBasic,   // answers our request: unacceptable, mode 0 proposed
  kRefusesForErtm,    // answers our request: unacceptable, mode 3 proposed
  kAccepts,           // answers our request: success
};

struct Move {
  Step step;
  const char* we;  // what we send in answer: "rsp <result> [mode <m>]", "req [mode <m>]", "disc", joined by ", "
};

struct ModeCase {
  const char* name;
  bool incoming;  // the peer opens the channel
  UINT8 preferred, allowed;
  std::vector<Move> moves;
  int opens_in;  // the working mode, or -1: the channel is gone
};

class ModeTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    cb = upper_cbacks(0);
    ASSERT_EQ(kPsm, L2CA_Register(kPsm, &cb));
    ASSERT_NE(nullptr, connected_link(kPeer, kH));
    take_acl();
  }
  void sigin(const Bytes& cmds) { feed(acl(kH, 1, cmds)); }

  // Our commands since the last call, each summed up; the identifier of
  // our last configuration request is kept for the peer's answer.
  std::string we_sent() {
    std::string out;
    for (const std::string& h : take_sig(kH)) {
      Bytes c = from_hex(h);
      std::string s;
      if (c[0] == 0x04) {
        our_req_id = c[1];
        int m = rfc_mode(c, 8);
        s = "req" + (m < 0 ? std::string() : " mode " + std::to_string(m));
      } else if (c[0] == 0x05) {
        int m = rfc_mode(c, 10);
        s = "rsp " + std::to_string(c[8] | (c[9] << 8)) + (m < 0 ? std::string() : " mode " + std::to_string(m));
      } else if (c[0] == 0x06) {
        our_disc_id = c[1];
        s = "disc";
      } else if (c[0] == 0x02 || c[0] == 0x03) {
        our_conn_id = c[1];
        continue;  // the connection itself
      } else {
        s = "code " + std::to_string(c[0]);
      }
      out += (out.empty() ? "" : ", ") + s;
    }
    return out;
  }

  void play(Step s, UINT16 lcid) {
    const Bytes head = cat({le16(lcid), le16(0)});
    switch (s) {
      case kAsksBasic: sigin(sig(4, ++peer_id, cat({head, {0x01, 0x02, 0xA0, 0x02}}))); break;
      case kAsksBasicRfc: sigin(sig(4, ++peer_id, cat({head, rfc(B)}))); break;
      case kAsksErtm: {
        Bytes o = {0x04, 0x09, E, 10, 20, 0, 0, 0, 0, 0xE8, 0x03};
        sigin(sig(4, ++peer_id, cat({head, o})));
        break;
      }
      case kRefusesForBasic: sigin(sig(5, our_req_id, cat({head, le16(1), rfc(B)}))); break;
      case kRefusesForErtm: sigin(sig(5, our_req_id, cat({head, le16(1), rfc(E)}))); break;
      case kAccepts: sigin(sig(5, our_req_id, cat({head, le16(0)}))); break;
    }
  }

  tL2CAP_APPL_INFO cb;
  UINT8 peer_id = 0x20;
  UINT8 our_req_id = 0;
  UINT8 our_conn_id = 0;
  UINT8 our_disc_id = 0;
};

// Whichever order the peer answers our request and sends its own, a
// channel that prefers enhanced retransmission but allows basic mode
// settles on basic with a peer that insists on it: asked basic once more
// after our refusal, or refusing ours in favour of basic. A channel that
// does not allow basic mode still ends; one that allows only basic mode
// asks it again once when the peer proposes another.
TEST_F(ModeTest, BasicModeIsSettledWhenAllowed) {
  const ModeCase cases[] = {
      {"the peer asks basic again before it answers ours", false, E, UINT8(oE | oB),
       {{kAsksBasic, "rsp 1 mode 3"}, {kAsksBasic, "rsp 0"}, {kRefusesForBasic, "req mode 0"}, {kAccepts, ""}}, B},
      {"the same with RFC options of mode 0", false, E, UINT8(oE | oB),
       {{kAsksBasicRfc, "rsp 1 mode 3"}, {kAsksBasicRfc, "rsp 0"}, {kRefusesForBasic, "req mode 0"}, {kAccepts, ""}},
       B},
      {"the peer refuses ours for basic, then asks basic", false, E, UINT8(oE | oB),
       {{kRefusesForBasic, "req mode 0"}, {kAsksBasic, "rsp 0"}, {kAccepts, ""}}, B},
      {"the peer asks basic, refuses ours for basic, asks basic again", false, E, UINT8(oE | oB),
       {{kAsksBasic, "rsp 1 mode 3"}, {kRefusesForBasic, "req mode 0"}, {kAsksBasic, "rsp 0"}, {kAccepts, ""}}, B},
      {"incoming: the peer asks basic again, then refuses ours", true, E, UINT8(oE | oB),
       {{kAsksBasic, "rsp 1 mode 3"}, {kAsksBasicRfc, "rsp 0"}, {kRefusesForBasic, "req mode 0"}, {kAccepts, ""}}, B},
      {"a peer that takes our refusal asks ERTM", false, E, UINT8(oE | oB),
       {{kAsksBasic, "rsp 1 mode 3"}, {kAsksErtm, "rsp 0 mode 3"}, {kAccepts, ""}}, E},
      {"basic not allowed: the peer's basic request ends the channel", false, E, oE, {{kAsksBasic, "disc"}}, -1},
      {"basic not allowed: the peer's refusal for basic ends the channel", false, E, oE,
       {{kRefusesForBasic, "disc"}}, -1},
      {"basic only: a refusal for ERTM is answered with basic again", false, B, oB,
       {{kRefusesForErtm, "req mode 0"}, {kAccepts, ""}, {kAsksBasic, "rsp 0"}}, B},
      {"basic only: a second refusal for ERTM ends the channel", false, B, oB,
       {{kRefusesForErtm, "req mode 0"}, {kRefusesForErtm, "disc"}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_uppers();
    UpperRecorder& u = upper(0);
    u.auto_cfg_req = TRUE;
    u.cfg_req = tL2CAP_CHNL_CFG{};
    if (c.preferred != B) {
      u.cfg_req.fcr_present = TRUE;
      u.cfg_req.fcr = {c.preferred, 10, 20, 0, 0, 0, 1000};
    }
    u.use_ertm = TRUE;
    u.ertm = {c.preferred, c.allowed, 0xFF, 0xFF, 0xFF, 0xFF};
    UINT16 lcid = 0;
    if (c.incoming) {
      sigin(sig(2, ++peer_id, cat({le16(kPsm), le16(kPeerCid)})));
      lcid = u.last_cid;
    } else {
      lcid = L2CA_ErtmConnectReq(kPsm, kPeer, &u.ertm);
      ASSERT_NE(0, lcid);
      ASSERT_EQ("", we_sent());
      sigin(sig(3, our_conn_id, cat({le16(kPeerCid), le16(lcid), le16(0), le16(0)})));
    }
    ASSERT_NE(0, lcid);
    EXPECT_EQ(c.preferred == B ? "req" : "req mode 3", we_sent());
    for (const Move& m : c.moves) {
      play(m.step, lcid);
      EXPECT_EQ(m.we, we_sent()) << "after step " << int(m.step);
    }
    tL2C_CCB* p = l2cu_find_ccb_by_cid(nullptr, lcid);
    if (c.opens_in < 0) {
      EXPECT_TRUE(p == nullptr || p->chnl_state != CST_OPEN);
    } else if (p == nullptr) {
      ADD_FAILURE() << "the channel is gone";
    } else {
      EXPECT_EQ(CST_OPEN, p->chnl_state);
      EXPECT_EQ(c.opens_in, L2CA_GetChnlFcrMode(lcid));
      EXPECT_EQ(c.opens_in, p->our_cfg.fcr.mode);
      EXPECT_TRUE(L2CA_DisconnectReq(lcid));
    }
    we_sent();
    if (l2cu_find_ccb_by_cid(nullptr, lcid)) sigin(sig(7, our_disc_id, cat({le16(kPeerCid), le16(lcid)})));
    EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, lcid));
    if (tL2C_CCB* left = l2cu_find_ccb_by_cid(nullptr, lcid)) l2cu_release_ccb(left);
    take_sig(kH);
  }
}

}  // namespace mode

}  // namespace
