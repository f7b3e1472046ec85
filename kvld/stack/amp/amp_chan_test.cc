// Channels on the AMP controller in the one-stack rig: the peer's L2CAP
// signalling is played by hand on A's link. An AMP-only channel waits for
// the peer's assoc, security and the physical link, is created on the link
// when it comes up and configures in lockstep (pending, logical link,
// final); a second best-effort channel takes the shared logical link at
// once; releasing them disconnects the shared link only with the last and
// starts the link's short inactivity timer. Waiting channels that time out,
// the peer's answer to our create-channel request (success, refusal, none
// in time), a null buffer while configuring on AMP, the peer's
// create-channel requests held or refused, the peer's move
// requests refused by table or taken to BR/EDR, and guaranteed flow-spec
// identifiers.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "stack/amp/amp_pl_rig.h"

using namespace l2c_test;
using namespace amp_test;

namespace {

constexpr UINT16 kPsm = 0x1001;
constexpr UINT16 kPeerCid = 0x0050;
const tL2CAP_ERTM_PARAMS kErtm = {L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, 0xFF, 0xFF, 0xFF, 0xFF};
const tL2CAP_FCR_SETTINGS kFcr = {L2CAP_FCR_ERTM_MODE, 10, 20, 0, 2000, 12000, 1000};
const Bytes kBeSpec = {1, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

std::vector<std::string> g_ev;
// Run by the user's connect confirmation after it is recorded.
std::function<void(UINT16 cid, UINT16 result)> g_on_cfm;
void on_cfm(UINT16 cid, UINT16 r) {
  g_ev.push_back("cfm " + std::to_string(cid) + " " + std::to_string(r));
  if (g_on_cfm) g_on_cfm(cid, r);
}
void on_ind(const BD_ADDR, UINT16 cid, UINT16, UINT8 id) {
  g_ev.push_back("ind " + std::to_string(cid) + " " + std::to_string(id));
}
void on_cfg_ind(UINT16 cid, tL2CAP_CHNL_CFG* c) {
  g_ev.push_back("cfg_ind " + std::to_string(cid) + " fs " + std::to_string(c->ext_flow_spec_present));
  tL2CAP_CHNL_CFG rsp{};
  AMP_ConfigRsp(cid, &rsp);
}
void on_cfg_cfm(UINT16 cid, tL2CAP_CHNL_CFG* c) {
  g_ev.push_back("cfg_cfm " + std::to_string(cid) + " " + std::to_string(c->result));
}
void on_disc_ind(UINT16 cid, BOOLEAN) { g_ev.push_back("disc_ind " + std::to_string(cid)); }
void on_disc_cfm(UINT16 cid, UINT16) { g_ev.push_back("disc_cfm " + std::to_string(cid)); }
void on_data(UINT16, BT_HDR* p) { GKI_freebuf(p); }

class AmpChanTest : public AmpPlTest {
 protected:
  void SetUp() override {
    AmpPlTest::SetUp();
    g_ev.clear();
    g_on_cfm = nullptr;
    tAMP_APPL_INFO u{};
    u.Connect_Ind_Cb = on_ind;
    u.Connect_Cfm_Cb = on_cfm;
    u.Config_Ind_Cb = on_cfg_ind;
    u.Config_Cfm_Cb = on_cfg_cfm;
    u.Disconnect_Ind_Cb = on_disc_ind;
    u.Disconnect_Cfm_Cb = on_disc_cfm;
    u.Data_Ind_Cb = on_data;
    ASSERT_EQ(kPsm, AMP_Register(kPsm, &u, AMP_USE_AMP_ONLY));
    // A's L2CAP signalling is read off the air here and answered by hand.
    air_filter = [this](const AclOut& a, size_t) {
      cap_.push_back({a.handle != kHA, a.bytes});
      if (a.handle != kHA) return kDeliver;
      if (Bytes m = a2mp_of(a.bytes); !m.empty()) to_peer_.push_back(hexs(m));
      const UINT16 cid = a.bytes.size() >= 8 ? UINT16(a.bytes[6] | (a.bytes[7] << 8)) : 0;
      if (cid != 1) return kDeliver;
      sig_.push_back(Bytes(a.bytes.begin() + 8, a.bytes.end()));
      return kDrop;
    };
  }
  // A's signalling command handed in.
  void peer_sig(UINT8 code, UINT8 id, const Bytes& data) {
    Bytes s = sig(code, id, data);
    feed(acl(kHA, 1, s));
    cap_.push_back({true, acl(kHA, 1, s)});
    settle();
  }
  std::vector<Bytes> take() {
    settle();
    std::vector<Bytes> r;
    r.swap(sig_);
    return r;
  }
  // The link to A brought up from above, the channel's wait over.
  void bring_link_up() {
    std::vector<Cmd> c = cmds();
    ASSERT_EQ(1u, c.size());
    ASSERT_EQ(0x0435, c[0].opcode);
    EXPECT_TRUE(amp_hcic_create_phys_link_status(0, 1));
    write_assoc(assoc(249, 7), 1);
    UINT8 sel[1] = {1};
    EXPECT_TRUE(amp_hcic_channel_select_event(sel, 1));
    read_local(assoc(40, 100), 1);
    sent();
    rx(msg(AMP_CREATE_PHYS_LINK_RSP, pl().create_req.msg_id, {1, 1, 0}));
    EXPECT_TRUE(complete(0, 1));
  }
  // The peer's assoc answered to the channel's Get AMP Assoc Request.
  void answer_assoc() {
    tAMP_RCCB& rc = amp_cb.rh[i_rh_].rc[0];
    ASSERT_NE(0, rc.assoc_req.msg_id);
    Bytes d = {1, 0};
    Bytes a = assoc(249, 7);
    d.insert(d.end(), a.begin(), a.end());
    rx(msg(AMP_GET_AMP_ASSOC_RSP, rc.assoc_req.msg_id, d));
  }
  static Bytes ertm_opt() { return {4, 9, 3, 10, 20, 0xd0, 0x07, 0xe0, 0x2e, 0xe8, 0x03}; }
  static Bytes ext_opt(const Bytes& spec) {
    Bytes o = {6, 16};
    o.insert(o.end(), spec.begin(), spec.end());
    return o;
  }
  static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  }
  tAMP_LLCB& llcb(UINT16 cid) { return amp_cb.llcb[cid - AMP_FIRST_CID]; }
  std::string where(UINT16 cid) { return std::to_string(llcb(cid).state) + "/" + std::to_string(llcb(cid).subst); }
  // Configuration of a channel the stack opened, up to the peer's pending
  // response: the stack's request and its pending answer to the peer's.
  void configure_to_pending(UINT16 cid, UINT8 peer_req_id, UINT16 peer_cid = kPeerCid) {
    tL2CAP_CHNL_CFG c{};
    c.fcr_present = TRUE;
    c.fcr = kFcr;
    ASSERT_TRUE(AMP_ConfigReq(cid, &c));
    std::vector<Bytes> s = take();
    ASSERT_EQ(1u, s.size());
    // Our request carries the best-effort flow spec (identifier 1).
    EXPECT_EQ(0x04, s[0][0]);
    EXPECT_NE(std::string::npos, hexs(s[0]).find(hexs(ext_opt(kBeSpec))));
    our_req_id_ = s[0][1];
    peer_sig(0x04, peer_req_id, cat({le16(cid), le16(0), ertm_opt(), ext_opt(kBeSpec)}));
    s = take();
    ASSERT_EQ(1u, s.size());
    // The pending answer: result 4, the mode, no flow spec.
    EXPECT_EQ(0x05, s[0][0]);
    EXPECT_EQ(hexs(cat({le16(peer_cid), le16(0), le16(4)})), hexs(Bytes(s[0].begin() + 4, s[0].begin() + 10)));
    EXPECT_EQ(std::string::npos, hexs(s[0]).find(hexs(ext_opt(kBeSpec))));
    peer_sig(0x05, our_req_id_, cat({le16(cid), le16(0), le16(4), ext_opt(kBeSpec)}));
  }
  // A channel of this side up to its Create Channel Request on the link
  // (brought up for it when there is none): its CID, 0 on failure; the
  // request's identifier in create_id_.
  UINT16 request_create() {
    const bool up = pl().in_use && pl().state == AMP_PL_OPERATING;
    const UINT16 cid = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
    if (cid == 0) return 0;
    if (!up) {
      sent();
      answer_assoc();
      bring_link_up();
    }
    std::vector<Bytes> c = take();
    if (c.size() != 1 || c[0][0] != 0x0c) return 0;
    create_id_ = c[0][1];
    return cid;
  }
  // A channel of this side on AMP, configured: its CID, 0 on failure.
  UINT16 open_on_amp() {
    const UINT16 cid = request_create();
    if (cid == 0) return 0;
    peer_sig(0x0d, create_id_, cat({le16(kPeerCid), le16(cid), le16(0), le16(0)}));
    configure_to_pending(cid, 0x21);
    cmds();
    UINT8 ll[5] = {0, 0x05, 0x01, 1, 1};
    EXPECT_TRUE(amp_hcic_logical_link_complete(ll, 1));
    take();
    peer_sig(0x05, our_req_id_, cat({le16(cid), le16(0), le16(0)}));
    EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
    return cid;
  }
  std::vector<Bytes> sig_;
  UINT8 our_req_id_ = 0;
  UINT8 create_id_ = 0;
};

TEST_F(AmpChanTest, AmpOnlyChannelWaitsForTheLinkThenConfiguresInLockstepAndSharesTheBestEffortLink) {
  const UINT16 cid = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
  ASSERT_NE(0, cid);
  // Waiting under a reserved CID for the peer's assoc.
  EXPECT_EQ(std::to_string(AMP_LOG_LINK_WAITING) + "/4", where(cid));
  std::vector<std::string> s = sent();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("08", s[0].substr(0, 2));  // Get AMP Assoc Request
  answer_assoc();
  // Security passed at once: the channel pushed the link's creation.
  EXPECT_EQ(std::to_string(AMP_LOG_LINK_WAITING) + "/6", where(cid));
  EXPECT_TRUE(take().empty());
  bring_link_up();
  // Up: Create Channel Request for A's controller 1 with the reserved CID.
  std::vector<Bytes> c = take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(hexs(cat({{0x0c, c[0][1], 5, 0}, le16(kPsm), le16(cid), {1}})), hexs(c[0]));
  EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/1", where(cid));
  EXPECT_EQ(1, pl().num_llcbs);
  // The reservation's pools (0xFF: the default) became real pools.
  ASSERT_NE(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
  EXPECT_NE(0xFF, l2cu_find_ccb_by_cid(nullptr, cid)->ertm_info.fcr_tx_pool_id);
  peer_sig(0x0d, c[0][1], cat({le16(kPeerCid), le16(cid), le16(0), le16(0)}));
  EXPECT_EQ(std::vector<std::string>{"cfm " + std::to_string(cid) + " 0"}, g_ev);

  configure_to_pending(cid, 0x21);
  // Both pending: the logical link is created with both flow specs.
  std::vector<Cmd> cmd = cmds();
  ASSERT_EQ(1u, cmd.size());
  EXPECT_EQ(0x0438, cmd[0].opcode);
  EXPECT_EQ(hexs(cat({{1}, kBeSpec, kBeSpec})), hexs(cmd[0].params));
  EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/6", where(cid));
  EXPECT_TRUE(amp_hcic_create_logical_link_status(0, 1));
  UINT8 ll[5] = {0, 0x05, 0x01, 1, 1};
  EXPECT_TRUE(amp_hcic_logical_link_complete(ll, 1));
  // Link up: our final answer (success, no flow spec), then the peer's.
  std::vector<Bytes> f = take();
  ASSERT_EQ(1u, f.size());
  EXPECT_EQ(hexs(cat({{0x05, 0x21}})), hexs(Bytes(f[0].begin(), f[0].begin() + 2)));
  EXPECT_EQ(hexs(cat({le16(kPeerCid), le16(0), le16(0)})), hexs(Bytes(f[0].begin() + 4, f[0].begin() + 10)));
  EXPECT_EQ(std::string::npos, hexs(f[0]).find(hexs(ext_opt(kBeSpec))));
  EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/7", where(cid));
  peer_sig(0x05, our_req_id_, cat({le16(cid), le16(0), le16(0)}));
  EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
  EXPECT_EQ(0x0105, llcb(cid).ll_handle);
  EXPECT_EQ(1, pl().be_ll_valid);
  EXPECT_EQ(0x0105, pl().be_ll_handle);

  // A second channel starts on the operating link at once and takes the
  // shared link without a command.
  g_ev.clear();
  const UINT16 cid2 = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
  ASSERT_NE(0, cid2);
  c = take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0c, c[0][0]);
  peer_sig(0x0d, c[0][1], cat({le16(kPeerCid + 1), le16(cid2), le16(0), le16(0)}));
  configure_to_pending(cid2, 0x22, kPeerCid + 1);
  EXPECT_TRUE(cmds().empty());
  f = take();
  ASSERT_EQ(1u, f.size());  // the final answer at once
  EXPECT_EQ(0x05, f[0][0]);
  peer_sig(0x05, our_req_id_, cat({le16(cid2), le16(0), le16(0)}));
  EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid2));
  EXPECT_EQ(0x0105, llcb(cid2).ll_handle);
  EXPECT_EQ(2, pl().num_be_chans);
  EXPECT_EQ(2, pl().num_llcbs);

  // Releasing the first leaves the shared link; the last disconnects it
  // and the link's 20 s inactivity timer ends the link.
  for (UINT16 ch : {cid, cid2}) {
    ASSERT_TRUE(AMP_DisconnectReq(ch));
    std::vector<Bytes> d = take();
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(0x06, d[0][0]);
    peer_sig(0x07, d[0][1], cat({le16(ch == cid ? kPeerCid : kPeerCid + 1), le16(ch)}));
    std::vector<Cmd> dc = cmds();
    if (ch == cid) {
      EXPECT_TRUE(dc.empty());
      EXPECT_EQ(1, pl().num_be_chans);
    } else {
      ASSERT_EQ(1u, dc.size());
      EXPECT_EQ(0x043A, dc[0].opcode);
      EXPECT_EQ((Bytes{0x05, 0x01}), dc[0].params);
    }
  }
  EXPECT_EQ(0, pl().num_llcbs);
  advance_seconds(19);
  EXPECT_EQ("OPERATING", state());
  advance_seconds(2);
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_OPERAT", state());
  check_capture(3);
  check_no_key_logged();
}

// A waiting channel's time-outs: on BR/EDR with the same CID, or (AMP only)
// given up with 0xFE; a failed security check with 5.
TEST_F(AmpChanTest, WaitingChannelTimeouts) {
  struct Case {
    tAMP_CRITERIA criteria;
    bool secure;  // the device manager answers the check
    int secs;
    const char* want;  // "br" or the user's connect result
  };
  const Case cases[] = {
      {3, true, 16, "br"},
      {AMP_USE_AMP_ONLY, true, 16, "254"},
      {3, false, 61, "5"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.criteria);
    g_ev.clear();
    const tAMP_PAIR_IDX none{AMP_NO_INDEX, AMP_NO_INDEX, AMP_NO_INDEX};
    const UINT16 cid = amp_set_conn_descr_in_llcb(1, kPsm, k.criteria, kA, &kErtm, amp_default_uuid(), none);
    ASSERT_NE(0, cid);
    tAMP_PAIR_IDX pair{0, i_rh_, 0};
    amp_ll_sm_exec(&llcb(cid), UL__SEND_AMP_INFO_ASSOC_REQ, &pair);
    sent();
    if (k.secure) {
      answer_assoc();
      EXPECT_EQ(std::to_string(AMP_LOG_LINK_WAITING) + "/6", where(cid));
      cmds();
    } else {
      // The check outstanding in the device manager.
      llcb(cid).subst = AMP_WAIT_SECURITY_VERIFICATION;
      btu_start_timer(&llcb(cid).ll_timer, BTU_TTYPE_AMP_LL, 60);
    }
    advance_seconds(k.secs);
    if (std::string(k.want) == "br") {
      EXPECT_EQ(std::to_string(AMP_BR_EDR_CONFIG) + "/1", where(cid));
      std::vector<Bytes> c = take();
      ASSERT_EQ(1u, c.size());
      EXPECT_EQ(hexs(cat({{0x02, c[0][1], 4, 0}, le16(kPsm), le16(cid)})), hexs(c[0]));
      peer_sig(0x03, c[0][1], cat({le16(kPeerCid), le16(cid), le16(4), le16(0)}));  // refused
    } else {
      EXPECT_EQ(std::vector<std::string>{"cfm " + std::to_string(cid) + " " + k.want}, g_ev);
      EXPECT_TRUE(take().empty());
    }
    EXPECT_FALSE(llcb(cid).in_use);
    EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
    // The link the first case started goes.
    if (pl().in_use) amp_deallocate_plcb(&pl(), TRUE);
    cmds();
  }
}

// The peer's Create Channel Request: refused for an unknown controller,
// held without a link and passed up when the link comes up.
TEST_F(AmpChanTest, PeersCreateChannelRequestHeldUntilTheLinkOrRefused) {
  peer_sig(0x0c, 0x31, cat({le16(kPsm), le16(kPeerCid), {7}}));
  std::vector<Bytes> r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(0x0d, r[0][0]);
  // Refused: controller id not supported.
  EXPECT_EQ(hexs(cat({le16(kPeerCid), le16(5), le16(0)})), hexs(Bytes(r[0].begin() + 6, r[0].end())));

  peer_sig(0x0c, 0x32, cat({le16(kPsm), le16(kPeerCid + 1), {amp_lc.lc_id}}));
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(g_ev.empty());
  ASSERT_NE(nullptr, amp_lc.held_connect);
  const UINT16 cid = amp_lc.held_connect->cid;
  // A channel of this side brings the link up.
  ASSERT_NE(0, AMP_ConnectReq(kPsm, kA, &kErtm, nullptr));
  answer_assoc();
  bring_link_up();
  EXPECT_EQ(std::vector<std::string>{"ind " + std::to_string(cid) + " 50"}, g_ev);
  EXPECT_EQ(nullptr, amp_lc.held_connect);
  EXPECT_EQ(&pl(), llcb(cid).p_pl);
}

// The peer's answer to our Create Channel Request, or none in 60 s.
// Success leaves the channel configuring on the link. A refusal or the
// time-out takes the channel off the link (its last channel starts the
// link's 20 s inactivity timer, also when a channel already configured on
// it went first) and releases it before the user hears of it, so the user
// may open a new channel from its callback. A channel the link no longer
// counts is warned about and the count stays at 0.
struct CreateAnswerCase {
  const char* name;
  bool after_other;  // a channel configured on the link went before the answer
  int answer;        // the peer's result; -1: none
  bool reopen;       // the user opens a new channel from its callback
  bool uncounted;    // the link no longer counts the channel
};

class AmpCreateAnswerTest : public AmpChanTest, public ::testing::WithParamInterface<CreateAnswerCase> {};

TEST_P(AmpCreateAnswerTest, AnswerReachesTheUserAndLeavesTheLinkRight) {
  const CreateAnswerCase& k = GetParam();
  UINT16 other = 0;
  if (k.after_other) {
    other = open_on_amp();
    ASSERT_NE(0, other);
  }
  const UINT16 cid = request_create();
  ASSERT_NE(0, cid);
  EXPECT_EQ(k.after_other ? 2 : 1, pl().num_llcbs);
  if (k.after_other) {
    ASSERT_TRUE(AMP_DisconnectReq(other));
    std::vector<Bytes> d = take();
    ASSERT_EQ(1u, d.size());
    peer_sig(0x07, d[0][1], cat({le16(kPeerCid), le16(other)}));
    EXPECT_FALSE(llcb(other).in_use);
    EXPECT_EQ(1, pl().num_llcbs);
  }
  cmds();
  if (k.uncounted) pl().num_llcbs = 0;
  g_ev.clear();
  std::vector<std::string> at_cfm;  // the channel and the link as the callback finds them
  UINT16 reopened = 0;
  g_on_cfm = [&](UINT16 c, UINT16) {
    at_cfm.push_back(llcb(c).in_use ? "in use" : "released");
    at_cfm.push_back(l2cu_find_ccb_by_cid(nullptr, c) ? "ccb" : "no ccb");
    at_cfm.push_back(std::to_string(pl().num_llcbs));
    if (k.reopen) reopened = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
  };
  log.clear();
  if (k.answer >= 0)
    peer_sig(0x0d, create_id_, cat({le16(kPeerCid + 1), le16(cid), le16(UINT16(k.answer)), le16(0)}));
  else
    for (int t = 0; t <= 60 && g_ev.empty(); ++t) advance_seconds(1);  // till the request times out
  const UINT16 result = k.answer >= 0 ? UINT16(k.answer) : L2CAP_CONN_TIMEOUT;
  EXPECT_EQ(std::vector<std::string>{"cfm " + std::to_string(cid) + " " + std::to_string(result)}, g_ev);
  EXPECT_EQ(k.uncounted, log.contains("AMP - no PhL for CID: " + std::to_string(cid) + " in amp_chan_create_cfm()"));
  if (result == L2CAP_CONN_OK) {
    EXPECT_EQ((std::vector<std::string>{"in use", "ccb", "1"}), at_cfm);
    EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/1", where(cid));
    EXPECT_EQ(1, pl().num_llcbs);
    return;
  }
  EXPECT_EQ((std::vector<std::string>{"released", "no ccb", "0"}), at_cfm);
  std::vector<Bytes> c = take();
  if (k.reopen) {
    // The new channel is created on the operating link at once.
    ASSERT_NE(0, reopened);
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(hexs(cat({{0x0c, c[0][1], 5, 0}, le16(kPsm), le16(reopened), {1}})), hexs(c[0]));
    EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/1", where(reopened));
    EXPECT_EQ(1, pl().num_llcbs);
    return;
  }
  EXPECT_TRUE(c.empty());
  EXPECT_FALSE(llcb(cid).in_use);
  EXPECT_EQ(0, pl().num_llcbs);
  // The link's last channel is gone: it ends after 20 s.
  advance_seconds(19);
  EXPECT_EQ("OPERATING", state());
  advance_seconds(2);
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_OPERAT", state());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AmpCreateAnswerTest,
    ::testing::Values(CreateAnswerCase{"Success", false, 0, false, false},
                      CreateAnswerCase{"Refused", false, 4, false, false},
                      CreateAnswerCase{"RefusedAfterTheOtherChannelWent", true, 3, false, false},
                      CreateAnswerCase{"TimedOutAfterTheOtherChannelWent", true, -1, false, false},
                      CreateAnswerCase{"RefusedAndReopenedFromTheCallback", false, 4, true, false},
                      CreateAnswerCase{"RefusedUncounted", false, 4, false, true}),
    [](const ::testing::TestParamInfo<CreateAnswerCase>& i) { return std::string(i.param.name); });

// A null buffer from L2CAP while the channel configures on AMP is dropped:
// nothing is queued for the user and the configuration goes on.
TEST_F(AmpChanTest, NullBufferInTheAmpConfigurationIsDropped) {
  const UINT16 cid = request_create();
  ASSERT_NE(0, cid);
  peer_sig(0x0d, create_id_, cat({le16(kPeerCid), le16(cid), le16(0), le16(0)}));
  ASSERT_EQ(std::to_string(AMP_AMP_CONFIG) + "/1", where(cid));
  amp_cb.l2c_appl.pL2CA_DataInd_Cb(cid, nullptr);
  EXPECT_TRUE(log.contains("AMP    amp_ll_config_on_amp() p_data == NULL"));
  EXPECT_TRUE(GKI_queue_is_empty(&llcb(cid).tx_queue));
  EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/1", where(cid));
  configure_to_pending(cid, 0x21);
  EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/6", where(cid));
}

// The peer asks to move a channel on AMP: to an unknown controller (2) or
// the same one (3) it is refused and stays; an AMP-only channel refuses
// BR/EDR (6); otherwise it moves to BR/EDR: L2CAP is told, the logical
// link goes and the link's short inactivity timer starts.
TEST_F(AmpChanTest, PeersMoveRequestsRefusedByTableOrTakenToBrEdr) {
  const UINT16 cid = open_on_amp();
  ASSERT_NE(0, cid);
  const UINT16 br_before = amp_cb.num_br_edr_chans;

  struct Case {
    UINT8 dest;
    tAMP_CRITERIA criteria;
    UINT16 result;  // of our Move Channel Response
  };
  const Case cases[] = {{7, AMP_USE_AMP_ONLY, 2}, {amp_lc.lc_id, AMP_USE_AMP_ONLY, 3}, {0, AMP_USE_AMP_ONLY, 6},
                        {0, 3, 0}};
  UINT8 id = 0x40;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.result);
    llcb(cid).criteria = k.criteria;
    peer_sig(0x0e, id, cat({le16(kPeerCid), {k.dest}}));
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(k.result)})), hexs(r[0]));
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/6", where(cid));
    // The peer confirms (unconfirmed after a refusal); L2CAP answers it.
    peer_sig(0x10, UINT8(id + 1), cat({le16(kPeerCid), le16(k.result == 0 ? 0 : 1)}));
    r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x11, UINT8(id + 1), 2, 0}, le16(kPeerCid)})), hexs(r[0]));
    id = UINT8(id + 2);
    if (k.result != 0) {
      EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
      EXPECT_EQ(&pl(), llcb(cid).p_pl);
      EXPECT_EQ(br_before, amp_cb.num_br_edr_chans);
      EXPECT_TRUE(cmds().empty());
    }
  }
  // On BR/EDR: counted there, off the logical link, which goes.
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  EXPECT_EQ(nullptr, llcb(cid).p_pl);
  EXPECT_EQ(br_before + 1, amp_cb.num_br_edr_chans);
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
  std::vector<Cmd> dc = cmds();
  ASSERT_EQ(1u, dc.size());
  EXPECT_EQ(0x043A, dc[0].opcode);
  EXPECT_EQ((Bytes{0x05, 0x01}), dc[0].params);
  EXPECT_EQ(0, pl().num_llcbs);
  EXPECT_EQ(0, pl().num_be_chans);
  advance_seconds(21);
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_OPERAT", state());
  check_capture(3);
}

// Criteria 0 for a channel on AMP: this side asks to move it to BR/EDR. A
// refusal is confirmed negatively and the channel stays; success is
// confirmed, L2CAP takes the channel off the logical link, which goes.
TEST_F(AmpChanTest, CriteriaZeroMovesTheChannelToBrEdr) {
  const UINT16 cid = open_on_amp();
  ASSERT_NE(0, cid);
  for (UINT16 result : {6, 0}) {
    SCOPED_TRACE(result);
    llcb(cid).criteria = AMP_USE_AMP_ONLY;
    ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 0x80000000u));  // taken as 0
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x0e, r[0][1], 3, 0}, le16(cid), {0}})), hexs(r[0]));
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
    peer_sig(0x0f, r[0][1], cat({le16(cid), le16(result)}));
    r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(result == 0 ? 0 : 1)})), hexs(r[0]));
    peer_sig(0x11, r[0][1], cat({le16(cid)}));
    take();
    if (result != 0) {
      EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
      EXPECT_TRUE(cmds().empty());
    }
  }
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
  EXPECT_EQ(CST_OPEN, l2cu_find_ccb_by_cid(nullptr, cid)->chnl_state);
  std::vector<Cmd> dc = cmds();
  ASSERT_EQ(1u, dc.size());
  EXPECT_EQ(0x043A, dc[0].opcode);
  EXPECT_EQ(0, pl().num_llcbs);
  check_capture(3);
}

// What ends a channel's logical link stops L2CAP sending on it at once:
// the controller's Disconnection Logical Link Complete (the channel then
// moves to BR/EDR, its frames waiting), and this side's own Disconnect
// Physical Link.
class AmpEndedTest : public AmpChanTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AmpEndedTest, AnEndedLogicalLinkCarriesNothingMore) {
  const bool by_controller = GetParam();
  const UINT16 cid = open_on_amp();
  ASSERT_NE(0, cid);
  tL2C_CCB* ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  ASSERT_NE(nullptr, ccb->p_llcb);
  EXPECT_FALSE(ccb->p_llcb->gone);
  llcb(cid).criteria = 3;  // not AMP only: it moves rather than being dropped
  if (by_controller) {
    UINT8 e[4] = {0, 0x05, 0x01, 0x13};
    EXPECT_TRUE(amp_hcic_disconnect_logical_link_complete(e, amp_lc.amp_idx));
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
  } else {
    amp_pl_sm_exec(&pl(), AMP_PL_UL_DISCON_REQ, nullptr);
  }
  ASSERT_NE(nullptr, ccb->p_llcb);
  EXPECT_TRUE(ccb->p_llcb->gone);
  if (!by_controller) {
    UINT8 e[3] = {0, 1, 0x16};
    amp_hcic_disconnect_physical_link_complete(e, amp_lc.amp_idx);
  }
  cmds();
  take();
  sent();
}

INSTANTIATE_TEST_SUITE_P(By, AmpEndedTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "TheController" : "OwnPhysicalLinkDisconnect");
                         });

// AMP_ChangeConnCriteria by the state the channel is in: a waiting
// channel starts on BR/EDR at once; a channel being configured on AMP
// given 0 is dropped (the user hears it, L2CAP disconnects it, its link
// counts it no more once freed); a move onto AMP still preparing is given
// up at once by 0, 1, 2, a switch by throughput, or 4 towards a
// powered-down controller, and goes on with 3, 5, 6 or 4 towards a
// powered one. A channel asked as enhanced retransmission whose peer
// settles it in basic mode gets criteria 0 and stays on BR/EDR.
class AmpCriteriaTest : public AmpChanTest {
 protected:
  // A channel of this side opened and configured on BR/EDR with criteria
  // (no physical link): its CID, 0 on failure. peer_basic: L2CAP settles
  // the channel in basic mode though enhanced retransmission was asked
  // for (set on its channel before the last answer, as its negotiation
  // leaves it).
  UINT16 open_on_br_edr(tAMP_CRITERIA criteria, bool peer_basic = false) {
    if (!AMP_SetNextConnCriteria(kA, nullptr, criteria)) return 0;
    const UINT16 cid = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
    std::vector<Bytes> c = take();
    if (cid == 0 || c.size() != 1 || c[0][0] != 0x02) return 0;
    peer_sig(0x03, c[0][1], cat({le16(kPeerCid), le16(cid), le16(0), le16(0)}));
    tL2CAP_CHNL_CFG cfg{};
    cfg.fcr_present = TRUE;
    cfg.fcr = kFcr;
    if (!AMP_ConfigReq(cid, &cfg)) return 0;
    std::vector<Bytes> r = take();
    if (r.size() != 1 || r[0][0] != 0x04) return 0;
    peer_sig(0x04, 0x31, cat({le16(cid), le16(0), ertm_opt()}));
    take();  // our answer
    if (peer_basic) {
      tL2C_CCB* ccb = l2cu_find_ccb_by_cid(nullptr, cid);
      ccb->peer_cfg.fcr.mode = ccb->our_cfg.fcr.mode = L2CAP_FCR_BASIC_MODE;
    }
    peer_sig(0x05, r[0][1], cat({le16(cid), le16(0), le16(0)}));
    take();
    if (llcb(cid).state != BR_EDR) ADD_FAILURE() << "opened to " << where(cid);
    return llcb(cid).state == BR_EDR ? cid : 0;
  }
};

TEST_F(AmpCriteriaTest, WaitingChannelStartsOnBrEdrAtOnce) {
  const UINT16 cid = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
  ASSERT_NE(0, cid);
  sent();
  ASSERT_EQ(std::to_string(AMP_LOG_LINK_WAITING) + "/4", where(cid));
  ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
  EXPECT_EQ(std::to_string(AMP_BR_EDR_CONFIG) + "/1", where(cid));
  EXPECT_EQ(3u, llcb(cid).criteria);
  std::vector<Bytes> c = take();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(hexs(cat({{0x02, c[0][1], 4, 0}, le16(kPsm), le16(cid)})), hexs(c[0]));
  EXPECT_FALSE(llcb(cid).ll_timer.in_use);
  peer_sig(0x03, c[0][1], cat({le16(kPeerCid), le16(cid), le16(0), le16(0)}));
  EXPECT_EQ(std::vector<std::string>{"cfm " + std::to_string(cid) + " 0"}, g_ev);
}

TEST_F(AmpCriteriaTest, ChannelConfiguringOnAmpIsDroppedByZero) {
  const UINT16 cid = request_create();
  ASSERT_NE(0, cid);
  peer_sig(0x0d, create_id_, cat({le16(kPeerCid), le16(cid), le16(0), le16(0)}));
  ASSERT_EQ(std::to_string(AMP_AMP_CONFIG) + "/1", where(cid));
  ASSERT_EQ(1, pl().num_llcbs);
  g_ev.clear();
  // 6 (what it has) changes nothing; 0 drops it.
  EXPECT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 0x80000006u));
  EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/1", where(cid));
  ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 0));
  EXPECT_EQ(std::vector<std::string>{"disc_ind " + std::to_string(cid)}, g_ev);
  EXPECT_EQ(std::to_string(LOG_LINK_DISCONNECTING) + "/2", where(cid));
  std::vector<Bytes> d = take();
  ASSERT_EQ(1u, d.size());
  EXPECT_EQ(hexs(cat({{0x06, d[0][1], 4, 0}, le16(kPeerCid), le16(cid)})), hexs(d[0]));
  peer_sig(0x07, d[0][1], cat({le16(kPeerCid), le16(cid)}));
  EXPECT_FALSE(llcb(cid).in_use);
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
  EXPECT_EQ(0, pl().num_llcbs);
}

TEST_F(AmpCriteriaTest, MoveOntoAmpStillPreparingByNewCriteria) {
  struct Row {
    tAMP_CRITERIA criteria;
    UINT8 rc_status;  // the peer's controller's AMP status (0 powered down)
    bool goes_on;
  };
  const Row rows[] = {{0, 6, false}, {1, 6, false},          {2, 6, false}, {0x80000003u, 6, false},
                      {4, 0, false}, {4, 6, true},           {3, 6, true},  {5, 6, true},
                      {AMP_USE_AMP_ONLY, 6, true}, {0x80000005u, 6, false}};
  const UINT16 cid = open_on_br_edr(2);
  ASSERT_NE(0, cid);
  tAMP_RCCB& rc = amp_cb.rh[i_rh_].rc[0];
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.criteria) + " status " + std::to_string(r.rc_status));
    // 3 starts the move: the peer's assoc asked for, sub-state 2.
    llcb(cid).criteria = 2;
    rc.status = 6;
    ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
    sent();
    ASSERT_EQ(std::to_string(LOG_LINK_MOVING) + "/2", where(cid));
    ASSERT_TRUE(llcb(cid).ll_timer.in_use);
    rc.status = r.rc_status;
    ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, r.criteria));
    if (r.goes_on) {
      EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/2", where(cid));
      EXPECT_TRUE(llcb(cid).ll_timer.in_use);
      advance_seconds(10);  // the move's time-out ends it
    } else {
      EXPECT_FALSE(llcb(cid).ll_timer.in_use);
      EXPECT_EQ(AMP_NO_INDEX, llcb(cid).i_rh);
    }
    EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
    EXPECT_TRUE(take().empty());
    rc.state = 2;  // the assoc request answered by nobody
    rc.assoc_req.msg_id = 0;
    btu_stop_timer(&rc.assoc_req.tle);
  }
}

TEST_F(AmpCriteriaTest, ChannelSettledInBasicModeGetsCriteriaZero) {
  for (bool basic : {false, true}) {
    SCOPED_TRACE(basic);
    const UINT16 cid = open_on_br_edr(2, basic);
    ASSERT_NE(0, cid);
    EXPECT_EQ(basic ? L2CAP_FCR_BASIC_MODE : L2CAP_FCR_ERTM_MODE, L2CA_GetChnlFcrMode(cid));
    EXPECT_EQ(basic ? 0u : 2u, llcb(cid).criteria);
    EXPECT_EQ(basic ? L2CAP_FCR_BASIC_MODE : L2CAP_FCR_ERTM_MODE, llcb(cid).own_cfg.fcr.mode);
    // Such a channel never moves: 3 is taken as 0.
    ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
    EXPECT_EQ(basic ? 0u : 3u, llcb(cid).criteria);
    EXPECT_EQ(std::to_string(basic ? BR_EDR : LOG_LINK_MOVING) + "/" + (basic ? "0" : "2"), where(cid));
    sent();
    advance_seconds(10);
    ASSERT_TRUE(AMP_DisconnectReq(cid));
    std::vector<Bytes> d = take();
    ASSERT_EQ(1u, d.size());
    peer_sig(0x07, d[0][1], cat({le16(kPeerCid), le16(cid)}));
    EXPECT_FALSE(llcb(cid).in_use);
    tAMP_RCCB& rc = amp_cb.rh[i_rh_].rc[0];
    rc.state = 2;
    rc.assoc_req.msg_id = 0;
    btu_stop_timer(&rc.assoc_req.tle);
  }
}

// A service type of the peer that does not match ours (guaranteed
// against our best effort), in its configuration request or in its
// pending answer to ours, drops the channel: the user hears the
// disconnection, L2CAP disconnects it, and it is freed on the answer.
class AmpStypeTest : public AmpChanTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AmpStypeTest, MismatchedServiceTypeDropsTheChannel) {
  const bool in_request = GetParam();
  const Bytes guaranteed = {2, 2, 0x00, 0x04, 0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0};
  const UINT16 cid = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
  ASSERT_NE(0, cid);
  sent();
  answer_assoc();
  bring_link_up();
  std::vector<Bytes> c = take();
  ASSERT_EQ(1u, c.size());
  peer_sig(0x0d, c[0][1], cat({le16(kPeerCid), le16(cid), le16(0), le16(0)}));
  tL2CAP_CHNL_CFG cfg{};
  cfg.fcr_present = TRUE;
  cfg.fcr = kFcr;
  ASSERT_TRUE(AMP_ConfigReq(cid, &cfg));
  std::vector<Bytes> s = take();
  ASSERT_EQ(1u, s.size());
  const UINT8 our_id = s[0][1];
  g_ev.clear();
  if (in_request) {
    peer_sig(0x04, 0x21, cat({le16(cid), le16(0), ertm_opt(), ext_opt(guaranteed)}));
  } else {
    peer_sig(0x05, our_id, cat({le16(cid), le16(0), le16(4), ext_opt(guaranteed)}));
  }
  s = take();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(hexs(cat({{0x06, s[0][1], 4, 0}, le16(kPeerCid), le16(cid)})), hexs(s[0]));
  EXPECT_EQ(std::vector<std::string>{"disc_ind " + std::to_string(cid)}, g_ev);
  EXPECT_EQ(std::to_string(LOG_LINK_DISCONNECTING) + "/2", where(cid));
  EXPECT_TRUE(cmds().empty());  // no logical link was asked for
  peer_sig(0x07, s[0][1], cat({le16(kPeerCid), le16(cid)}));
  EXPECT_FALSE(llcb(cid).in_use);
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
  EXPECT_EQ(0, pl().num_llcbs);
}

INSTANTIATE_TEST_SUITE_P(Where, AmpStypeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "PeersRequest" : "PeersPendingAnswer");
                         });

// Moves onto the AMP controller start from a configured channel on AMP
// taken to BR/EDR by criteria 0, the link kept up.
class AmpMoveTest : public AmpChanTest {
 protected:
  UINT16 on_br_edr() {
    const UINT16 cid = open_on_amp();
    return cid && back_to_br_edr(cid) ? cid : 0;
  }
  // Criteria 0 takes a channel on AMP back to BR/EDR.
  bool back_to_br_edr(UINT16 cid) {
    AMP_ChangeConnCriteria(kA, nullptr, 0x80000000u);
    std::vector<Bytes> r = take();
    if (r.size() != 1) return false;
    peer_sig(0x0f, r[0][1], cat({le16(cid), le16(0)}));
    r = take();
    if (r.size() != 1) return false;
    peer_sig(0x11, r[0][1], cat({le16(cid)}));
    take();
    cmds();
    return llcb(cid).state == BR_EDR && l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb == nullptr;
  }
  void ll_up(UINT8 status, UINT8 handle_lo) {
    UINT8 ll[5] = {status, handle_lo, 0x01, 1, 1};
    EXPECT_TRUE(amp_hcic_logical_link_complete(ll, 1));
  }
};

// The peer moves a channel on BR/EDR onto this side's AMP controller: the
// pending answer, the new leg's logical link created on the link, then the
// final answer; the peer's confirmation puts the channel on the logical
// link in L2CAP. A failed logical link is answered 4 and leaves the
// channel on BR/EDR.
TEST_F(AmpMoveTest, PeersMoveOntoAmpCreatesTheNewLegsLogicalLink) {
  const UINT16 cid = on_br_edr();
  ASSERT_NE(0, cid);
  const UINT16 br = amp_cb.num_br_edr_chans;
  UINT8 id = 0x50;
  for (UINT8 status : {0x0c, 0x00}) {
    SCOPED_TRACE(status);
    llcb(cid).criteria = 3;
    peer_sig(0x0e, id, cat({le16(kPeerCid), {amp_lc.lc_id}}));
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(1)})), hexs(r[0]));
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/5", where(cid));
    std::vector<Cmd> c = cmds();
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(0x0438, c[0].opcode);  // Create Logical Link on physical handle 1
    EXPECT_EQ(hexs(cat({{1}, kBeSpec, kBeSpec})), hexs(c[0].params));
    EXPECT_EQ(1, pl().num_llcbs);
    EXPECT_TRUE(amp_hcic_create_logical_link_status(0, 1));
    ll_up(status, 0x06);
    r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(status == 0 ? 0 : 4)})), hexs(r[0]));
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/6", where(cid));
    peer_sig(0x10, UINT8(id + 1), cat({le16(kPeerCid), le16(status == 0 ? 0 : 1)}));
    EXPECT_EQ(1u, take().size());  // confirmation answered
    id = UINT8(id + 2);
    if (status != 0) {
      EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
      EXPECT_EQ(0, pl().num_llcbs);
      EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
    }
  }
  EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
  EXPECT_EQ(&pl(), llcb(cid).p_pl);
  EXPECT_EQ(0x0106, llcb(cid).ll_handle);
  EXPECT_EQ(br - 1, amp_cb.num_br_edr_chans);
  ASSERT_NE(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
  EXPECT_EQ(0x0106, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb->ll_handle);
  EXPECT_TRUE(cmds().empty());
  // And back again.
  EXPECT_TRUE(back_to_br_edr(cid));
  EXPECT_EQ(0, pl().num_llcbs);
  EXPECT_EQ(0, pl().num_be_chans);
  check_capture(3);  check_no_key_logged();
}

// This side moves a channel on BR/EDR onto the operating link when its
// criteria allow AMP: the move request names the peer's controller, the
// peer's pending answer makes this side accept the new leg's logical
// link, and the confirmation follows both the link and the final answer,
// whichever comes last. A failed link or a refusal is confirmed negatively.
TEST_F(AmpMoveTest, OwnMoveOntoAmpAcceptsTheLogicalLinkAndConfirms) {
  const UINT16 cid = on_br_edr();
  ASSERT_NE(0, cid);
  struct Case {
    bool ll_first;   // the logical link completes before the final answer
    UINT8 ll_status;
    UINT16 final_result;
    bool moves;
  };
  const Case cases[] = {{true, 0x0c, 0, false}, {false, 0, 4, false}, {false, 0, 0, true}};
  UINT8 handle = 0x07;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.ll_first) + " " + std::to_string(k.ll_status) + " " +
                 std::to_string(k.final_result));
    llcb(cid).criteria = 0;
    ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x0e, r[0][1], 3, 0}, le16(cid), {1}})), hexs(r[0]));
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
    const UINT8 req_id = r[0][1];
    peer_sig(0x0f, req_id, cat({le16(cid), le16(1)}));
    std::vector<Cmd> c = cmds();
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(0x0439, c[0].opcode);  // Accept Logical Link
    EXPECT_TRUE(amp_hcic_accept_logical_link_status(0, 1));
    if (k.ll_first) ll_up(k.ll_status, handle);
    EXPECT_TRUE(take().empty());
    peer_sig(0x0f, req_id, cat({le16(cid), le16(k.final_result)}));
    if (!k.ll_first) {
      EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/7", where(cid));
      EXPECT_TRUE(take().empty());
      ll_up(k.ll_status, handle);
    }
    r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(k.moves ? 0 : 1)})), hexs(r[0]));
    peer_sig(0x11, r[0][1], cat({le16(cid)}));
    if (!k.moves) {
      EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
      EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
      EXPECT_EQ(0, pl().num_llcbs);
      // A logical link that came up for nothing goes.
      std::vector<Cmd> d = cmds();
      if (k.ll_status == 0) {
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ(0x043A, d[0].opcode);
      } else {
        EXPECT_TRUE(d.empty());
      }
    }
    handle = UINT8(handle + 1);
  }
  EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
  EXPECT_EQ(0x0109, llcb(cid).ll_handle);
  ASSERT_NE(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
  EXPECT_EQ(CST_OPEN, l2cu_find_ccb_by_cid(nullptr, cid)->chnl_state);
  EXPECT_EQ(1, pl().num_llcbs);
  EXPECT_TRUE(back_to_br_edr(cid));
  EXPECT_EQ(0, pl().num_llcbs);
  EXPECT_EQ(0, pl().num_be_chans);
  check_capture(3);  check_no_key_logged();
}

// The application moves its channel with AMP_MoveReq: to BR/EDR with the
// criteria it gives, and straight back, by AMP_MoveReq with the criteria
// kept or by new criteria. The second move is held while L2CAP still
// waits for the peer's answer to the first move's confirmation (a move
// request sent then would be lost) and goes out with that answer, towards
// the peer's controller.
class AmpMoveBackTest : public AmpMoveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AmpMoveBackTest, MoveWaitsForTheAnswerToTheLastConfirmation) {
  const bool by_move_req = GetParam();
  const UINT16 cid = open_on_amp();
  ASSERT_NE(0, cid);
  EXPECT_EQ(1, AMP_MoveReq(cid, 2));
  EXPECT_EQ(2u, llcb(cid).criteria);
  std::vector<Bytes> r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(hexs(cat({{0x0e, r[0][1], 3, 0}, le16(cid), {0}})), hexs(r[0]));
  peer_sig(0x0f, r[0][1], cat({le16(cid), le16(0)}));
  r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(0)})), hexs(r[0]));
  const UINT8 cfm_id = r[0][1];
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  // Back at once: held until the confirmation is answered.
  if (by_move_req)
    EXPECT_EQ(1, AMP_MoveReq(cid, AMP_KEEP_CRITERIA));
  else
    EXPECT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  peer_sig(0x11, cfm_id, cat({le16(cid)}));
  r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(hexs(cat({{0x0e, r[0][1], 3, 0}, le16(cid), {1}})), hexs(r[0]));
  EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
  EXPECT_EQ(by_move_req ? 2u : 3u, llcb(cid).criteria);
  // The peer refuses: confirmed negatively, the channel stays on BR/EDR.
  peer_sig(0x0f, r[0][1], cat({le16(cid), le16(6)}));
  r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(1)})), hexs(r[0]));
  peer_sig(0x11, r[0][1], cat({le16(cid)}));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  EXPECT_EQ(CST_OPEN, l2cu_find_ccb_by_cid(nullptr, cid)->chnl_state);
  check_capture(3);
}

INSTANTIATE_TEST_SUITE_P(How, AmpMoveBackTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "MoveRequest" : "NewCriteria");
                         });

// Move answers the application hands in act as the peer's: a move
// response ends this side's move (a refusal: the negative confirmation,
// the channel stays on AMP), a confirmation ends the peer's move to
// BR/EDR and reaches the user's move-confirmation callback as one from
// the peer would.
TEST_F(AmpMoveTest, MoveAnswersHandedInActAsThePeers) {
  const UINT16 cid = open_on_amp();
  ASSERT_NE(0, cid);
  tAMP_APPL_INFO u = amp_find_rcb_by_psm(kPsm)->cb_info;
  u.Move_Cfm_Cb = [](UINT16 c, UINT8 res) {
    g_ev.push_back("move_cfm " + std::to_string(c) + " " + std::to_string(res));
  };
  ASSERT_EQ(kPsm, AMP_Register(kPsm, &u, AMP_USE_AMP_ONLY));
  llcb(cid).criteria = 3;
  EXPECT_EQ(1, AMP_MoveReq(cid, AMP_KEEP_CRITERIA));
  std::vector<Bytes> r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
  AMP_MoveRsp(cid, 6);
  r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(1)})), hexs(r[0]));
  EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
  peer_sig(0x11, r[0][1], cat({le16(cid)}));
  // The peer moves the channel to BR/EDR; the application confirms it.
  g_ev.clear();
  peer_sig(0x0e, 0x61, cat({le16(kPeerCid), {0}}));
  r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(hexs(cat({{0x0f, 0x61, 4, 0}, le16(kPeerCid), le16(0)})), hexs(r[0]));
  EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/6", where(cid));
  AMP_MoveCfm(cid, 0);
  EXPECT_EQ(std::vector<std::string>{"move_cfm " + std::to_string(cid) + " 0"}, g_ev);
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  EXPECT_TRUE(take().empty());
  // The peer's own confirmation then only finishes the move in L2CAP.
  peer_sig(0x10, 0x62, cat({le16(kPeerCid), le16(0)}));
  EXPECT_EQ(1u, take().size());
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  EXPECT_EQ(CST_OPEN, l2cu_find_ccb_by_cid(nullptr, cid)->chnl_state);
  // For a CID without channel nothing goes to the peer.
  AMP_MoveRsp(0x0049, 0);
  AMP_MoveCfm(0x0049, 0);
  EXPECT_TRUE(take().empty());
  check_capture(3);
}

// A move onto AMP whose logical link never comes is abandoned after 9 s:
// the creation is cancelled, the peer's move is answered 2, and the
// channel stays on BR/EDR with nothing left counted on the link.
TEST_F(AmpMoveTest, MoveOntoAmpTimesOutWhileTheLogicalLinkIsMade) {
  const UINT16 cid = on_br_edr();
  ASSERT_NE(0, cid);
  UINT8 id = 0x60;
  for (bool peers : {true, false}) {
    SCOPED_TRACE(peers);
    llcb(cid).criteria = 0;
    if (peers) {
      llcb(cid).criteria = 3;
      peer_sig(0x0e, id, cat({le16(kPeerCid), {amp_lc.lc_id}}));
      EXPECT_EQ(1u, take().size());  // pending
    } else {
      ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
      std::vector<Bytes> r = take();
      ASSERT_EQ(1u, r.size());
      peer_sig(0x0f, r[0][1], cat({le16(cid), le16(1)}));
    }
    EXPECT_EQ(1u, cmds().size());  // create or accept
    advance_seconds(10);
    std::vector<Cmd> c = cmds();
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(0x043B, c[0].opcode);  // Logical Link Cancel
    std::vector<Bytes> r = take();
    if (peers) {
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(2)})), hexs(r[0]));
    }
    EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
    EXPECT_EQ(0, pl().num_llcbs);
    EXPECT_EQ(0, pl().num_be_chans);
    EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
    id = UINT8(id + 2);
  }
}

// A channel that goes while it moves onto AMP (the peer's move or ours,
// its new leg's logical link still being made or already up) leaves
// nothing counted on the physical link: a new best-effort channel created
// on the link then makes its own logical link and configures to the end.
// (A best-effort channel counted for a creation that nobody finishes
// would wait for it until the peer gave up the configuration.)
struct GoneInMoveCase {
  const char* name;
  bool peers_move;  // the peer's move (we create the link), else ours (we accept it)
  bool ll_up;       // the new leg's logical link came up before the channel went
  bool peer_discs;  // the peer disconnects, else we do
};

class AmpGoneInMoveTest : public AmpMoveTest, public ::testing::WithParamInterface<GoneInMoveCase> {};

TEST_P(AmpGoneInMoveTest, ChannelGoneInAMoveLeavesTheLinkFreeForTheNext) {
  const GoneInMoveCase& k = GetParam();
  const UINT16 cid = on_br_edr();
  ASSERT_NE(0, cid);
  if (k.peers_move) {
    llcb(cid).criteria = 3;
    peer_sig(0x0e, 0x51, cat({le16(kPeerCid), {amp_lc.lc_id}}));
    ASSERT_EQ(1u, take().size());  // pending
  } else {
    ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    peer_sig(0x0f, r[0][1], cat({le16(cid), le16(1)}));  // pending
  }
  std::vector<Cmd> c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(k.peers_move ? 0x0438 : 0x0439, c[0].opcode);
  EXPECT_EQ(1, pl().num_be_chans);
  if (k.ll_up) {
    ll_up(0, 0x0c);
    take();
  }
  ASSERT_EQ(LOG_LINK_MOVING, llcb(cid).state);
  if (k.peer_discs) {
    peer_sig(0x06, 0x71, cat({le16(cid), le16(kPeerCid)}));
    ASSERT_TRUE(AMP_DisconnectRsp(cid));
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x07, 0x71, 4, 0}, le16(cid), le16(kPeerCid)})), hexs(r[0]));
  } else {
    ASSERT_TRUE(AMP_DisconnectReq(cid));
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x06, r[0][1], 4, 0}, le16(kPeerCid), le16(cid)})), hexs(r[0]));
    peer_sig(0x07, r[0][1], cat({le16(kPeerCid), le16(cid)}));
  }
  EXPECT_FALSE(llcb(cid).in_use);
  EXPECT_EQ(0, pl().num_llcbs);
  EXPECT_EQ(0, pl().num_be_chans);
  c = cmds();
  if (k.ll_up) {
    // The logical link made for nothing goes.
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(0x043A, c[0].opcode);
    EXPECT_EQ(hexs(le16(0x010c)), hexs(c[0].params));
  } else {
    EXPECT_TRUE(c.empty());
    UINT8 ll[5] = {0, 0x0c, 0x01, 1, 1};
    amp_hcic_logical_link_complete(ll, 1);  // the creation finishes for no one
  }

  // A new channel straight onto the link (still up).
  ASSERT_EQ(AMP_PL_OPERATING, pl().state);
  const UINT16 cid2 = AMP_ConnectReq(kPsm, kA, &kErtm, nullptr);
  ASSERT_NE(0, cid2);
  sent();
  std::vector<Bytes> r = take();
  ASSERT_EQ(1u, r.size());
  ASSERT_EQ(0x0c, r[0][0]);  // Create Channel Request
  peer_sig(0x0d, r[0][1], cat({le16(kPeerCid + 1), le16(cid2), le16(0), le16(0)}));
  configure_to_pending(cid2, 0x22, kPeerCid + 1);
  c = cmds();
  ASSERT_EQ(1u, c.size()) << "no logical link asked for the new channel";
  EXPECT_EQ(0x0438, c[0].opcode);
  ll_up(0, 0x0d);
  r = take();
  ASSERT_EQ(1u, r.size());
  // The final answer: result 0.
  EXPECT_EQ(hexs(cat({{0x05, 0x22}})), hexs(Bytes(r[0].begin(), r[0].begin() + 2)));
  EXPECT_EQ(hexs(cat({le16(kPeerCid + 1), le16(0), le16(0)})), hexs(Bytes(r[0].begin() + 4, r[0].begin() + 10)));
  peer_sig(0x05, our_req_id_, cat({le16(cid2), le16(0), le16(0)}));
  EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid2));
  EXPECT_EQ(UINT16(0x010d), llcb(cid2).ll_handle);
  EXPECT_EQ(1, pl().num_be_chans);
  // Its release takes the link it made.
  ASSERT_TRUE(AMP_DisconnectReq(cid2));
  r = take();
  ASSERT_EQ(1u, r.size());
  peer_sig(0x07, r[0][1], cat({le16(kPeerCid + 1), le16(cid2)}));
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x043A, c[0].opcode);
  EXPECT_EQ(hexs(le16(0x010d)), hexs(c[0].params));
  EXPECT_EQ(0, pl().num_be_chans);
  check_capture(3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmpGoneInMoveTest,
    ::testing::Values(GoneInMoveCase{"PeersMoveLinkBeingMadePeerDisconnects", true, false, true},
                      GoneInMoveCase{"OwnMoveLinkBeingMadeWeDisconnect", false, false, false},
                      GoneInMoveCase{"PeersMoveLinkUpWeDisconnect", true, true, false}),
    [](const ::testing::TestParamInfo<GoneInMoveCase>& i) { return std::string(i.param.name); });

// A reconfiguration of a channel on AMP runs the standard procedure: the
// peer's request is answered (L2CAP sends our request with it), ours goes
// out without a flow spec, and the channel stays on its logical link with
// its flow specs kept.
TEST_F(AmpMoveTest, ReconfigurationOnAmpIsAnswered) {
  const UINT16 cid = open_on_amp();
  ASSERT_NE(0, cid);
  for (bool peers : {true, false}) {
    SCOPED_TRACE(peers);
    g_ev.clear();
    if (peers) {
      peer_sig(0x04, 0x71, cat({le16(cid), le16(0), {1, 2, 0x00, 0x04}, ertm_opt()}));
    } else {
      tL2CAP_CHNL_CFG c{};
      c.mtu_present = TRUE;
      c.mtu = 1024;
      c.fcr_present = TRUE;
      c.fcr = kFcr;
      ASSERT_TRUE(AMP_ConfigReq(cid, &c));
      EXPECT_EQ(std::to_string(AMP_AMP_CONFIG) + "/3", where(cid));
      peer_sig(0x04, 0x71, cat({le16(cid), le16(0), ertm_opt()}));
    }
    std::vector<Bytes> r = take();
    ASSERT_EQ(2u, r.size());
    const Bytes& req = r[0][0] == 0x04 ? r[0] : r[1];
    const Bytes& rsp = r[0][0] == 0x04 ? r[1] : r[0];
    ASSERT_EQ(0x05, rsp[0]);
    ASSERT_GE(rsp.size(), 10u);
    EXPECT_EQ(0x71, rsp[1]);
    EXPECT_EQ(hexs(cat({le16(kPeerCid), le16(0), le16(0)})), hexs(Bytes(rsp.begin() + 4, rsp.begin() + 10)));
    EXPECT_EQ(std::string::npos, hexs(req).find(hexs(ext_opt(kBeSpec))));
    EXPECT_EQ(std::vector<std::string>{"cfg_ind " + std::to_string(cid) + " fs 0"}, g_ev);
    peer_sig(0x05, req[1], cat({le16(cid), le16(0), le16(0)}));
    EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
    if (!peers) {
      EXPECT_EQ(1024, llcb(cid).own_cfg.mtu);
    }
    EXPECT_TRUE(llcb(cid).own_cfg.ext_flow_spec_present);
    EXPECT_EQ(1, llcb(cid).own_cfg.ext_flow_spec.stype);
    ASSERT_NE(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
    EXPECT_EQ(CST_OPEN, l2cu_find_ccb_by_cid(nullptr, cid)->chnl_state);
  }
  EXPECT_TRUE(cmds().empty());
  EXPECT_TRUE(back_to_br_edr(cid));
  check_capture(3);
}

// The peer asks to move a channel onto AMP before the link is up: the
// move is held unanswered; the link coming up answers it pending and
// creates the new leg's logical link, or 9 s later it is refused with 2.
TEST_F(AmpMoveTest, PeersMoveOntoAmpHeldUntilTheLinkComesUp) {
  const UINT16 cid = on_br_edr();
  ASSERT_NE(0, cid);
  UINT8 id = 0x80;
  for (bool link_comes : {false, true}) {
    SCOPED_TRACE(link_comes);
    llcb(cid).criteria = 3;
    pl().state = AMP_PL_CREATING;  // the link is not up yet
    peer_sig(0x0e, id, cat({le16(kPeerCid), {amp_lc.lc_id}}));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(cmds().empty());
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/5", where(cid));
    EXPECT_EQ(&llcb(cid), amp_lc.held_move);
    std::vector<Bytes> r;
    if (link_comes) {
      pl().state = AMP_PL_OPERATING;
      amp_sm_moves_on_link_up(&pl());
      r = take();
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(1)})), hexs(r[0]));
      std::vector<Cmd> c = cmds();
      ASSERT_EQ(1u, c.size());
      EXPECT_EQ(0x0438, c[0].opcode);
      ll_up(0, 0x0a);
      r = take();
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(0)})), hexs(r[0]));
      peer_sig(0x10, UINT8(id + 1), cat({le16(kPeerCid), le16(0)}));
      EXPECT_EQ(1u, take().size());
      EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
      EXPECT_EQ(0x010a, llcb(cid).ll_handle);
    } else {
      advance_seconds(10);
      r = take();
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(2)})), hexs(r[0]));
      peer_sig(0x10, UINT8(id + 1), cat({le16(kPeerCid), le16(1)}));
      take();
      EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
      EXPECT_EQ(0, pl().num_llcbs);
      EXPECT_TRUE(cmds().empty());
    }
    EXPECT_EQ(nullptr, amp_lc.held_move);
    id = UINT8(id + 2);
  }
  EXPECT_TRUE(back_to_br_edr(cid));
  check_capture(3);
}

// Both sides ask to move the same channel at once. The side with the
// greater address refuses the peer's request with 5 and its own move goes
// on; the other drops its own (counted once, nothing started) and takes
// the peer's, ignoring the peer's refusal of its request. Onto AMP and
// back to BR/EDR, winning and losing.
std::vector<std::string> g_move_ind;
void on_move_ind(UINT16 cid, UINT8 ctrl) {
  g_move_ind.push_back(std::to_string(cid) + " " + std::to_string(ctrl));
}

TEST_F(AmpMoveTest, MoveCollisionTheGreaterAddressKeepsItsMove) {
  const UINT16 cid = on_br_edr();
  ASSERT_NE(0, cid);
  amp_find_rcb_by_psm(kPsm)->cb_info.Move_Ind_Cb = on_move_ind;
  const BD_ADDR kLow = {0x10, 0, 0, 0, 0, 3};  // less than A's
  struct Case {
    bool wins;
    bool to_amp;
  };
  const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  const UINT16 br = amp_cb.num_br_edr_chans;  // with the channel on BR/EDR
  UINT8 id = 0x90;
  UINT8 handle = 0x0b;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.wins) + " " + std::to_string(k.to_amp));
    std::memcpy(btm_cb.devcb.local_addr, k.wins ? kB : kLow, BD_ADDR_LEN);
    g_move_ind.clear();
    const UINT8 dest = k.to_amp ? amp_lc.lc_id : 0;
    // Our request goes out first.
    llcb(cid).criteria = k.to_amp ? 0 : AMP_USE_AMP_ONLY;
    ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, k.to_amp ? 3 : 0x80000000u));
    std::vector<Bytes> r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x0e, r[0][1], 3, 0}, le16(cid), {k.to_amp ? UINT8(1) : UINT8(0)}})), hexs(r[0]));
    const UINT8 our_id = r[0][1];
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
    // The peer's crosses it.
    peer_sig(0x0e, id, cat({le16(kPeerCid), {dest}}));
    EXPECT_EQ(std::vector<std::string>{std::to_string(cid) + " " + std::to_string(dest)}, g_move_ind);
    r = take();
    ASSERT_EQ(1u, r.size());
    if (k.wins) {
      EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(5)})), hexs(r[0]));
      EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
      EXPECT_TRUE(cmds().empty());
      // The peer gives way and answers ours.
      if (k.to_amp) {
        peer_sig(0x0f, our_id, cat({le16(cid), le16(1)}));
        std::vector<Cmd> c = cmds();
        ASSERT_EQ(1u, c.size());
        EXPECT_EQ(0x0439, c[0].opcode);  // Accept Logical Link
        ll_up(0, handle);
      }
      peer_sig(0x0f, our_id, cat({le16(cid), le16(0)}));
      r = take();
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(0)})), hexs(r[0]));
      peer_sig(0x11, r[0][1], cat({le16(cid)}));
    } else {
      // We answer the peer's as its acceptor: pending and the new leg's
      // logical link onto AMP, the final answer at once to BR/EDR.
      EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(k.to_amp ? 1 : 0)})), hexs(r[0]));
      EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + (k.to_amp ? "/5" : "/6"), where(cid));
      EXPECT_EQ(1, pl().num_llcbs);  // the channel counted once on the link
      // The peer refuses ours: nothing changes.
      peer_sig(0x0f, our_id, cat({le16(cid), le16(5)}));
      EXPECT_TRUE(take().empty());
      if (k.to_amp) {
        std::vector<Cmd> c = cmds();
        ASSERT_EQ(1u, c.size());
        EXPECT_EQ(0x0438, c[0].opcode);  // Create Logical Link
        ll_up(0, handle);
        r = take();
        ASSERT_EQ(1u, r.size());
        EXPECT_EQ(hexs(cat({{0x0f, id, 4, 0}, le16(kPeerCid), le16(0)})), hexs(r[0]));
      }
      EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/6", where(cid));
      peer_sig(0x10, UINT8(id + 1), cat({le16(kPeerCid), le16(0)}));
      r = take();
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(0x11, r[0][0]);
    }
    // On the target leg, counted once there.
    const tL2C_CCB* ccb = l2cu_find_ccb_by_cid(nullptr, cid);
    ASSERT_NE(nullptr, ccb);
    EXPECT_EQ(CST_OPEN, ccb->chnl_state);
    if (k.to_amp) {
      EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
      EXPECT_EQ(UINT16(0x0100 | handle), llcb(cid).ll_handle);
      ASSERT_NE(nullptr, ccb->p_llcb);
      EXPECT_EQ(UINT16(0x0100 | handle), ccb->p_llcb->ll_handle);
      EXPECT_EQ(1, pl().num_llcbs);
      EXPECT_EQ(br - 1, amp_cb.num_br_edr_chans);
    } else {
      EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
      EXPECT_EQ(nullptr, ccb->p_llcb);
      EXPECT_EQ(0, pl().num_llcbs);
      EXPECT_EQ(br, amp_cb.num_br_edr_chans);
      std::vector<Cmd> d = cmds();
      ASSERT_EQ(1u, d.size());
      EXPECT_EQ(0x043A, d[0].opcode);  // the AMP leg's logical link goes
    }
    EXPECT_TRUE(cmds().empty());
    id = UINT8(id + 2);
    handle = UINT8(handle + 1);
  }
  check_capture(3);
  check_no_key_logged();
}

// A move that makes no progress for 9 s is abandoned in each sub-state:
// the channel stays on the leg it is on, and what went out for the new
// leg is taken back (a logical link disconnected or its creation
// cancelled, an unconfirmed confirmation). A channel moved off AMP that
// the peer never confirms is dropped.
struct MoveToutCase {
  const char* name;
  UINT8 subst;       // reached before the time-out
  bool from_amp;     // the channel runs on AMP (else on BR/EDR)
  UINT8 want_state;  // after the time-out
  std::vector<UINT16> want_cmds;
  UINT8 want_sig;  // the signalling command sent at the time-out, 0 none
};

class AmpMoveToutTest : public AmpMoveTest, public ::testing::WithParamInterface<MoveToutCase> {};

TEST_P(AmpMoveToutTest, MoveAbandonedAfterNineSeconds) {
  const MoveToutCase& k = GetParam();
  const UINT16 cid = k.from_amp ? open_on_amp() : on_br_edr();
  ASSERT_NE(0, cid);
  switch (k.subst) {
    case 1:
    case 2:
    case 3:
      // No link: the peer's controller is asked for first.
      amp_deallocate_plcb(&pl(), TRUE);
      if (k.subst == 1) amp_cb.rh[i_rh_].rc[0].info_valid = 0;
      ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
      ASSERT_EQ(1u, sent().size());
      if (k.subst == 3) answer_assoc();
      break;
    case 4:
      ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
      ASSERT_EQ(1u, take().size());
      break;
    case 6:
      // We answered the peer's move finally; its confirmation never comes.
      llcb(cid).criteria = 3;
      peer_sig(0x0e, 0x51, cat({le16(kPeerCid), {k.from_amp ? UINT8(0) : amp_lc.lc_id}}));
      if (!k.from_amp) {
        ASSERT_EQ(1u, cmds().size());
        ll_up(0, 0x0c);
      }
      ASSERT_EQ(k.from_amp ? 1u : 2u, take().size());
      break;
    case 7: {
      // The peer answered ours finally; the new leg's logical link never comes.
      ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
      std::vector<Bytes> r = take();
      ASSERT_EQ(1u, r.size());
      peer_sig(0x0f, r[0][1], cat({le16(cid), le16(1)}));
      ASSERT_EQ(1u, cmds().size());  // Accept Logical Link
      peer_sig(0x0f, r[0][1], cat({le16(cid), le16(0)}));
      break;
    }
  }
  EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/" + std::to_string(k.subst), where(cid));
  cmds();
  take();
  advance_seconds(8);
  EXPECT_EQ(LOG_LINK_MOVING, llcb(cid).state);
  advance_seconds(2);
  EXPECT_EQ(k.want_state, llcb(cid).state);
  EXPECT_EQ(k.want_state == LOG_LINK_DISCONNECTING ? 2 : 0, llcb(cid).subst);
  EXPECT_EQ(nullptr, llcb(cid).p_pl_move);
  EXPECT_EQ(k.want_cmds, opcodes());
  std::vector<Bytes> r = take();
  if (k.want_sig == 0) {
    EXPECT_TRUE(r.empty());
  } else {
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(k.want_sig, r[0][0]);
    // An unconfirmed confirmation, or the disconnection of the channel.
    const Bytes data = k.want_sig == 0x10 ? cat({le16(cid), le16(1)}) : cat({le16(kPeerCid), le16(cid)});
    EXPECT_EQ(hexs(data), hexs(Bytes(r[0].begin() + 4, r[0].end())));
  }
  if (k.want_state == LOG_LINK_DISCONNECTING) {
    // Released once L2CAP's disconnection is answered: its logical link
    // goes with it.
    peer_sig(0x07, r[0][1], cat({le16(kPeerCid), le16(cid)}));
    EXPECT_FALSE(llcb(cid).in_use);
    EXPECT_EQ(std::vector<UINT16>{0x043A}, opcodes());
  }
  // Nothing is left counted on the link for the abandoned leg.
  if (pl().in_use) {
    EXPECT_EQ(0, pl().num_llcbs);
    EXPECT_EQ(0, pl().num_be_chans);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Substates, AmpMoveToutTest,
    ::testing::Values(MoveToutCase{"GetInfo", 1, false, BR_EDR, {}, 0},
                      MoveToutCase{"GetAssoc", 2, false, BR_EDR, {}, 0},
                      MoveToutCase{"CreatePhy", 3, false, BR_EDR, {0x0437}, 0},
                      MoveToutCase{"SentReq", 4, false, BR_EDR, {}, 0},
                      MoveToutCase{"FinalRspSentOntoAmp", 6, false, BR_EDR, {0x043A}, 0},
                      MoveToutCase{"FinalRspSentOffAmp", 6, true, LOG_LINK_DISCONNECTING, {}, 0x06},
                      MoveToutCase{"FinalRspRcvd", 7, false, BR_EDR, {0x043B}, 0x10}),
    [](const ::testing::TestParamInfo<MoveToutCase>& i) { return std::string(i.param.name); });

// A channel on AMP whose logical or physical link goes moves to BR/EDR;
// on the controller's hint (reason 0xFF) it moves back once there, at
// once on a link still up, else by asking for the peer's assoc again. An
// AMP-only channel cannot move and is disconnected.
struct LinkLostCase {
  const char* name;
  bool physical;  // the physical link goes (else only the logical link)
  UINT8 reason;
  tAMP_CRITERIA criteria;
  const char* after;  // "br", "back" (a move request onto AMP), "assoc" (Get AMP Assoc), "dropped",
                      // "refused" (the peer refuses the move: dropped)
};

class AmpLinkLostTest : public AmpMoveTest, public ::testing::WithParamInterface<LinkLostCase> {};

TEST_P(AmpLinkLostTest, ChannelMovesToBrEdrAndBackOnTheHint) {
  const LinkLostCase& k = GetParam();
  const UINT16 cid = open_on_amp();
  ASSERT_NE(0, cid);
  llcb(cid).criteria = k.criteria;
  sent();
  if (k.physical) {
    UINT8 e[3] = {0, 1, k.reason};
    EXPECT_TRUE(amp_hcic_disconnect_physical_link_complete(e, 1));
    EXPECT_FALSE(pl().in_use);
    std::vector<std::string> a = sent();
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ("0c", a[0].substr(0, 2));  // Disconnect Physical Link Request
  } else {
    UINT8 e[4] = {0, 0x05, 0x01, k.reason};
    EXPECT_TRUE(amp_hcic_disconnect_logical_link_complete(e, 1));
    EXPECT_TRUE(pl().in_use);
  }
  std::vector<Bytes> r = take();
  ASSERT_EQ(1u, r.size());
  if (std::string(k.after) == "dropped") {
    EXPECT_EQ(hexs(cat({{0x06, r[0][1], 4, 0}, le16(kPeerCid), le16(cid)})), hexs(r[0]));
    EXPECT_EQ(LOG_LINK_DISCONNECTING, llcb(cid).state);
    peer_sig(0x07, r[0][1], cat({le16(kPeerCid), le16(cid)}));
    EXPECT_FALSE(llcb(cid).in_use);
    EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid));
    return;
  }
  EXPECT_EQ(hexs(cat({{0x0e, r[0][1], 3, 0}, le16(cid), {0}})), hexs(r[0]));
  EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
  if (std::string(k.after) == "refused") {
    // The peer refuses: the channel, on a link that is gone, is dropped.
    peer_sig(0x0f, r[0][1], cat({le16(cid), le16(6)}));
    r = take();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(1)})), hexs(r[0]));
    EXPECT_EQ(hexs(cat({{0x06, r[1][1], 4, 0}, le16(kPeerCid), le16(cid)})), hexs(r[1]));
    EXPECT_EQ(LOG_LINK_DISCONNECTING, llcb(cid).state);
    return;
  }
  peer_sig(0x0f, r[0][1], cat({le16(cid), le16(0)}));
  r = take();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(0)})), hexs(r[0]));
  peer_sig(0x11, r[0][1], cat({le16(cid)}));
  // The lost logical link is not disconnected again.
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, cid)->p_llcb);
  EXPECT_EQ(0, llcb(cid).move_back_hint);
  if (pl().in_use) {
    EXPECT_EQ(0, pl().num_be_chans);
    EXPECT_FALSE(pl().be_ll_valid);
  }
  const std::string after = k.after;
  r = take();
  std::vector<std::string> a = sent();
  if (after == "br") {
    EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(a.empty());
  } else if (after == "back") {
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x0e, r[0][1], 3, 0}, le16(cid), {1}})), hexs(r[0]));
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
    // Sent once the first move was over in L2CAP, so the answer reaches us.
    EXPECT_EQ(CST_AMP_MOVING, l2cu_find_ccb_by_cid(nullptr, cid)->chnl_state);
  } else {
    EXPECT_TRUE(r.empty());
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ("08", a[0].substr(0, 2));  // Get AMP Assoc Request
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/2", where(cid));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, AmpLinkLostTest,
    ::testing::Values(LinkLostCase{"LogicalHint", false, 0xFF, 3, "back"},
                      LinkLostCase{"LogicalGone", false, 0x16, 3, "br"},
                      LinkLostCase{"PhysicalHint", true, 0xFF, 3, "assoc"},
                      LinkLostCase{"PhysicalGone", true, 0x08, 3, "br"},
                      LinkLostCase{"PhysicalAmpOnly", true, 0xFF, AMP_USE_AMP_ONLY, "dropped"},
                      LinkLostCase{"LogicalMoveRefused", false, 0x16, 3, "refused"}),
    [](const ::testing::TestParamInfo<LinkLostCase>& i) { return std::string(i.param.name); });

// The new leg of a move onto AMP loses its physical or logical link: the
// move ends without waiting for its 9 s time-out, as when that logical
// link fails. The acceptor answers 4 at once, the initiator confirms
// unconfirmed (at once when the peer has answered finally, else on its
// answer), and a positive answer already sent is confirmed with the
// channel left on BR/EDR. Nothing is left counted, nothing is disconnected
// or cancelled on the gone leg, and nothing more goes out later.
struct LegLostCase {
  const char* name;
  UINT8 subst;     // reached before the leg goes
  bool physical;   // the physical link goes (else the new leg's logical link)
  bool ll_up;      // in sub-state 4: the new leg's logical link came up first
  UINT8 at_once;   // signalling code sent when the leg goes (0 none)
  UINT16 at_once_result;
};

class AmpLegLostTest : public AmpMoveTest, public ::testing::WithParamInterface<LegLostCase> {};

TEST_P(AmpLegLostTest, MoveEndsWhenTheNewLegGoes) {
  const LegLostCase& k = GetParam();
  const UINT16 cid = on_br_edr();
  ASSERT_NE(0, cid);
  const UINT16 br = amp_cb.num_br_edr_chans;
  UINT8 id = 0;  // of our move request, for the peer's answers
  switch (k.subst) {
    case 4:
    case 7: {
      ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
      std::vector<Bytes> r = take();
      ASSERT_EQ(1u, r.size());
      id = r[0][1];
      peer_sig(0x0f, id, cat({le16(cid), le16(1)}));
      ASSERT_EQ(1u, cmds().size());  // Accept Logical Link
      if (k.ll_up) ll_up(0, 0x0c);
      if (k.subst == 7) peer_sig(0x0f, id, cat({le16(cid), le16(0)}));
      break;
    }
    case 5:
    case 6:
      llcb(cid).criteria = 3;
      peer_sig(0x0e, 0x51, cat({le16(kPeerCid), {amp_lc.lc_id}}));
      ASSERT_EQ(1u, cmds().size());  // Create Logical Link
      if (k.subst == 6) ll_up(0, 0x0c);
      ASSERT_EQ(k.subst == 6 ? 2u : 1u, take().size());
      break;
  }
  ASSERT_EQ(std::to_string(LOG_LINK_MOVING) + "/" + std::to_string(k.subst), where(cid));
  sent();
  if (k.physical) {
    UINT8 e[3] = {0, 1, 0x08};
    EXPECT_TRUE(amp_hcic_disconnect_physical_link_complete(e, 1));
    EXPECT_FALSE(pl().in_use);
    sent();  // the Disconnect Physical Link Request
  } else {
    UINT8 e[4] = {0, 0x0c, 0x01, 0x16};
    EXPECT_TRUE(amp_hcic_disconnect_logical_link_complete(e, 1));
    EXPECT_TRUE(pl().in_use);
  }
  if (k.physical) {
    EXPECT_EQ(nullptr, llcb(cid).p_pl_move);
  }
  std::vector<Bytes> r = take();
  if (k.at_once == 0) {
    EXPECT_TRUE(r.empty());
  } else {
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(k.at_once, r[0][0]);
    const UINT16 c = k.at_once == 0x0f ? kPeerCid : cid;
    EXPECT_EQ(hexs(cat({le16(c), le16(k.at_once_result)})), hexs(Bytes(r[0].begin() + 4, r[0].end())));
    if (k.at_once == 0x10) peer_sig(0x11, r[0][1], cat({le16(cid)}));
  }
  if (k.subst == 4) {
    // Still waiting for the peer's final answer, which ends it.
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/4", where(cid));
    peer_sig(0x0f, id, cat({le16(cid), le16(0)}));
    r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(1)})), hexs(r[0]));
    peer_sig(0x11, r[0][1], cat({le16(cid)}));
  } else if (k.subst == 5 || k.subst == 6) {
    // Even a confirmed move leaves the channel where it was.
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/6", where(cid));
    peer_sig(0x10, 0x52, cat({le16(kPeerCid), le16(0)}));
    r = take();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(0x11, r[0][0]);
  }
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  const tL2C_CCB* ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  ASSERT_NE(nullptr, ccb);
  EXPECT_EQ(CST_OPEN, ccb->chnl_state);
  EXPECT_EQ(nullptr, ccb->p_llcb);
  EXPECT_EQ(nullptr, llcb(cid).p_pl_move);
  EXPECT_EQ(0, llcb(cid).move_pl_lost);
  EXPECT_EQ(br, amp_cb.num_br_edr_chans);
  if (pl().in_use) {
    EXPECT_EQ(0, pl().num_llcbs);
    EXPECT_EQ(0, pl().num_be_chans);
  }
  EXPECT_TRUE(opcodes().empty());
  advance_seconds(10);
  EXPECT_EQ(std::to_string(BR_EDR) + "/0", where(cid));
  EXPECT_TRUE(take().empty());
  if (pl().in_use) {
    // The idle link's 20 s timer is what remains.
    EXPECT_TRUE(opcodes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Legs, AmpLegLostTest,
    ::testing::Values(LegLostCase{"SentReqPhysical", 4, true, false, 0, 0},
                      LegLostCase{"SentReqLogical", 4, false, true, 0, 0},
                      LegLostCase{"RcvdIndPhysical", 5, true, false, 0x0f, 4},
                      LegLostCase{"FinalRspSentPhysical", 6, true, false, 0, 0},
                      LegLostCase{"FinalRspSentLogical", 6, false, false, 0, 0},
                      LegLostCase{"FinalRspRcvdPhysical", 7, true, false, 0x10, 1}),
    [](const ::testing::TestParamInfo<LegLostCase>& i) { return std::string(i.param.name); });

// A peer's Move Channel Request late in a move onto AMP (sub-state 5, our
// final answer still owed; 6 and 7, after the final answer) is not taken:
// nothing goes out for it, the owed answer keeps the identifier of the
// request it answers, and the move it met then completes onto the AMP
// controller.
class AmpLateMoveReqTest : public AmpMoveTest, public ::testing::WithParamInterface<int> {};

TEST_P(AmpLateMoveReqTest, PeersMoveRequestLateInAMoveIsIgnored) {
  {
    const UINT8 sub = UINT8(GetParam());
    const UINT16 cid = on_br_edr();
    ASSERT_NE(0, cid);
    UINT8 id = 0;
    if (sub == 7) {
      ASSERT_TRUE(AMP_ChangeConnCriteria(kA, nullptr, 3));
      std::vector<Bytes> r = take();
      ASSERT_EQ(1u, r.size());
      id = r[0][1];
      peer_sig(0x0f, id, cat({le16(cid), le16(1)}));
      ASSERT_EQ(1u, cmds().size());  // Accept Logical Link
      peer_sig(0x0f, id, cat({le16(cid), le16(0)}));
    } else {
      llcb(cid).criteria = 3;
      peer_sig(0x0e, 0x51, cat({le16(kPeerCid), {amp_lc.lc_id}}));
      ASSERT_EQ(1u, cmds().size());  // Create Logical Link
      if (sub == 5) {
        ASSERT_EQ(1u, take().size());  // pending
      } else {
        ll_up(0, 0x0c);
        ASSERT_EQ(2u, take().size());
      }
    }
    ASSERT_EQ(std::to_string(LOG_LINK_MOVING) + "/" + std::to_string(sub), where(cid));
    peer_sig(0x0e, 0x61, cat({le16(kPeerCid), {0}}));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(cmds().empty());
    EXPECT_EQ(std::to_string(LOG_LINK_MOVING) + "/" + std::to_string(sub), where(cid));
    // The move goes on to the end.
    if (sub == 7) {
      ll_up(0, 0x0c);
      std::vector<Bytes> r = take();
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(hexs(cat({{0x10, r[0][1], 4, 0}, le16(cid), le16(0)})), hexs(r[0]));
      peer_sig(0x11, r[0][1], cat({le16(cid)}));
    } else {
      if (sub == 5) {
        ll_up(0, 0x0c);
        std::vector<Bytes> r = take();
        ASSERT_EQ(1u, r.size());
        EXPECT_EQ(hexs(cat({{0x0f, 0x51, 4, 0}, le16(kPeerCid), le16(0)})), hexs(r[0]));
      }
      peer_sig(0x10, 0x52, cat({le16(kPeerCid), le16(0)}));
      ASSERT_EQ(1u, take().size());
    }
    EXPECT_EQ(std::to_string(LOG_LINK_OPERATIONAL) + "/0", where(cid));
    EXPECT_EQ(UINT16(0x010c), llcb(cid).ll_handle);
    EXPECT_EQ(1, pl().num_llcbs);
    const tL2C_CCB* ccb = l2cu_find_ccb_by_cid(nullptr, cid);
    ASSERT_NE(nullptr, ccb);
    EXPECT_EQ(CST_OPEN, ccb->chnl_state);
    EXPECT_NE(nullptr, ccb->p_llcb);
    EXPECT_TRUE(back_to_br_edr(cid));
  }
}

INSTANTIATE_TEST_SUITE_P(Substates, AmpLateMoveReqTest, ::testing::Values(5, 6, 7));

TEST(AmpConfigSubst, EverySubstateHasItsLogName) {
  const struct {
    UINT8 subst;
    const char* name;
  } cases[] = {
      {0, "???? UNKNOWN SUBST"},
      {1, "AMP_WAIT_CONFIG"},
      {2, "AMP_WAIT_SEND_CONFIG"},
      {3, "AMP_WAIT_CONFIG_REQ_RSP"},
      {4, "AMP_WAIT_CONFIG_RSP"},
      {5, "AMP_WAIT_CONFIG_REQ"},
      {6, "AMP_WAIT_CONFIG_IND_FIN_RSP"},
      {7, "AMP_WAIT_CONFIG_FINAL_RESP"},
      {8, "AMP_WAIT_CONFIG_CONTROL_IND"},
      {9, "???? UNKNOWN SUBST"},
      {255, "???? UNKNOWN SUBST"},
  };
  for (const auto& c : cases) EXPECT_STREQ(amp_ll_configuration_subst(c.subst), c.name) << int(c.subst);
}

TEST(AmpFlowSpecIds, GuaranteedIdentifiersWrapTo2) {
  amp_cb.next_flow_spec_id = 1;
  std::vector<int> ids;
  for (int i = 0; i < 254; ++i) ids.push_back(amp_next_flow_spec_id());
  EXPECT_EQ(2, ids.front());
  EXPECT_EQ(254, ids[252]);
  EXPECT_EQ(2, ids[253]);
}

}  // namespace
