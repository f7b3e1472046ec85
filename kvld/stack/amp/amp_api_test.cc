// The AMP manager's channel interface without an AMP controller: users
// registered through it open, accept, configure, use and close channels
// with exactly the callbacks they get on L2CAP directly (one table of
// scenarios, each run both ways on two links of one L2CAP joined by a
// simulated air); criteria normalisation and the criteria map; the 11 s
// disconnection time-outs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/amp/amp_int.h"
#include "stack/l2cap/testing/l2c_test_util.h"

using namespace l2c_test;

namespace {

const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
const UINT16 kHA = 0x0010, kHB = 0x0020;
const UINT16 kPsm = 0x1003;
const tL2CAP_ERTM_PARAMS kBasic = {L2CAP_FCR_BASIC_MODE, 1, 0xFF, 0xFF, 0xFF, 0xFF};
const tL2CAP_ERTM_PARAMS kErtm = {L2CAP_FCR_ERTM_MODE, 0x19, 0xFF, 0xFF, 0xFF, 0xFF};

// The calls a user makes: the AMP manager's or L2CAP's.
struct Api {
  const char* name;
  UINT16 (*reg)(UINT16 psm, const tAMP_APPL_INFO* info, tAMP_CRITERIA c);
  UINT16 (*connect)(UINT16 psm, const BD_ADDR bd, const tL2CAP_ERTM_PARAMS* e);
  BOOLEAN (*accept)(const BD_ADDR bd, UINT8 id, UINT16 cid, UINT16 result, const tL2CAP_ERTM_PARAMS* e);
  BOOLEAN (*cfg_req)(UINT16 cid, tL2CAP_CHNL_CFG* c);
  BOOLEAN (*cfg_rsp)(UINT16 cid, tL2CAP_CHNL_CFG* c);
  UINT8 (*write)(UINT16 cid, BT_HDR* p);
  BOOLEAN (*disc_req)(UINT16 cid);
  BOOLEAN (*disc_rsp)(UINT16 cid);
};

const Api kAmp = {
    "amp",
    AMP_Register,
    [](UINT16 psm, const BD_ADDR bd, const tL2CAP_ERTM_PARAMS* e) {
      tSDP_UUID_VALUE u{2, {0x1101}};
      return AMP_ConnectReq(psm, bd, e, &u);
    },
    [](const BD_ADDR bd, UINT8 id, UINT16 cid, UINT16 r, const tL2CAP_ERTM_PARAMS* e) {
      return AMP_ConnectRsp(bd, id, cid, r, 0, e, nullptr);
    },
    AMP_ConfigReq, AMP_ConfigRsp, AMP_DataWrite, AMP_DisconnectReq, AMP_DisconnectRsp};

const Api kL2cap = {
    "l2cap",
    [](UINT16 psm, const tAMP_APPL_INFO* p, tAMP_CRITERIA) {
      tL2CAP_APPL_INFO l{p->Connect_Ind_Cb, p->Connect_Cfm_Cb,   p->Connect_Pnd_Cb,
                         p->Config_Ind_Cb,  p->Config_Cfm_Cb,    p->Disconnect_Ind_Cb,
                         p->Disconnect_Cfm_Cb, p->QoS_Violation_Ind_Cb, p->Data_Ind_Cb,
                         p->Congestion_Ind_Cb, p->Tx_Complete_Cb};
      return L2CA_Register(psm, &l);
    },
    [](UINT16 psm, const BD_ADDR bd, const tL2CAP_ERTM_PARAMS* e) { return L2CA_ErtmConnectReq(psm, bd, e); },
    [](const BD_ADDR bd, UINT8 id, UINT16 cid, UINT16 r, const tL2CAP_ERTM_PARAMS* e) {
      return L2CA_ErtmConnectRsp(bd, id, cid, r, 0, e);
    },
    L2CA_ConfigReq, L2CA_ConfigRsp, L2CA_DataWrite, L2CA_DisconnectReq, L2CA_DisconnectRsp};

// One user on both links: what it is told, in order, and how it answers.
struct User {
  const Api* api = &kAmp;
  std::vector<std::string> trace;
  UINT16 accept_result = L2CAP_CONN_OK;
  bool answer_disc = true;
  const tL2CAP_ERTM_PARAMS* ertm = &kBasic;
  tL2CAP_CHNL_CFG cfg{};
  UINT16 server_cid = 0;
  void log(const std::string& s) { trace.push_back(s); }
} g;

std::string n(unsigned v) { return std::to_string(v); }

void on_connect_ind(const BD_ADDR bd, UINT16 cid, UINT16 psm, UINT8 id) {
  g.log("connect_ind " + n(cid) + " " + n(psm));
  g.server_cid = cid;
  g.log("accept -> " + n(g.api->accept(bd, id, cid, g.accept_result, g.ertm)));
  if (g.accept_result == L2CAP_CONN_OK) g.log("cfg_req -> " + n(g.api->cfg_req(cid, &g.cfg)));
}
void on_connect_cfm(UINT16 cid, UINT16 result) {
  g.log("connect_cfm " + n(cid) + " " + n(result));
  if (result == L2CAP_CONN_OK) g.log("cfg_req -> " + n(g.api->cfg_req(cid, &g.cfg)));
}
void on_connect_pnd(UINT16 cid) { g.log("connect_pnd " + n(cid)); }
void on_config_ind(UINT16 cid, tL2CAP_CHNL_CFG* c) {
  g.log("config_ind " + n(cid) + " mtu " + (c->mtu_present ? n(c->mtu) : "-") + " fcr " +
        (c->fcr_present ? n(c->fcr.mode) : "-"));
  tL2CAP_CHNL_CFG r = *c;
  r.result = L2CAP_CFG_OK;
  g.log("cfg_rsp -> " + n(g.api->cfg_rsp(cid, &r)));
}
void on_config_cfm(UINT16 cid, tL2CAP_CHNL_CFG* c) { g.log("config_cfm " + n(cid) + " " + n(c->result)); }
void on_disc_ind(UINT16 cid, BOOLEAN ack) {
  g.log("disc_ind " + n(cid) + " " + n(ack));
  if (ack && g.answer_disc) g.log("disc_rsp -> " + n(g.api->disc_rsp(cid)));
}
void on_disc_cfm(UINT16 cid, UINT16 result) { g.log("disc_cfm " + n(cid) + " " + n(result)); }
void on_data(UINT16 cid, BT_HDR* p) {
  g.log("data " + n(cid) + " " + n(p->len) + " " + n(bt_hdr_data(p)[0]));
  GKI_freebuf(p);
}
void on_cong(UINT16 cid, BOOLEAN c) { g.log("congested " + n(cid) + " " + n(c)); }

const tAMP_APPL_INFO kInfo = {on_connect_ind, on_connect_cfm, on_connect_pnd, on_config_ind, on_config_cfm,
                              on_disc_ind,    on_disc_cfm,    nullptr,        nullptr,       nullptr,
                              nullptr,        nullptr,        on_data,        on_cong,       nullptr};

BT_HDR* sdu(UINT16 len, UINT8 first) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + L2CAP_MIN_OFFSET + len)));
  p->offset = L2CAP_MIN_OFFSET;
  p->len = len;
  std::memset(bt_hdr_data(p), first, len);
  return p;
}

struct Scenario {
  const char* name;
  bool ertm;
  UINT16 accept_result;
  bool server_closes;
  UINT16 psm = kPsm;
};

class AmpApiTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    g = User{};
    air_filter = nullptr;
    air_index_ = 0;
    held_.clear();
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
  }
  void restart() {
    L2capFixture::TearDown();
    SetUp();
  }
  void settle() { advance_quick(50); }
  // Opens a channel from B's side towards A, sends two SDUs each way and
  // closes it; returns the user's trace.
  std::vector<std::string> run(const Scenario& s, const Api& api) {
    g.api = &api;
    g.accept_result = s.accept_result;
    g.ertm = s.ertm ? &kErtm : &kBasic;
    g.cfg.mtu_present = TRUE;
    g.cfg.mtu = 600;
    if (s.ertm) {
      g.cfg.fcr_present = TRUE;
      g.cfg.fcr = {L2CAP_FCR_ERTM_MODE, 10, 3, 0, 2000, 12000, 500};
    }
    UINT16 psm = api.reg(s.psm, &kInfo, 1);
    g.log("register -> " + n(psm));
    UINT16 cid = api.connect(psm, kB, g.ertm);
    g.log("connect -> " + n(cid));
    settle();
    if (s.accept_result == L2CAP_CONN_OK && cid != 0 && g.server_cid != 0) {
      for (UINT8 i = 1; i <= 2; ++i) {
        g.log("write -> " + n(api.write(cid, sdu(UINT16(100 * i), i))));
        g.log("write -> " + n(api.write(g.server_cid, sdu(UINT16(50 * i), UINT8(0x10 + i)))));
        settle();
      }
      g.log("disc_req -> " + n(api.disc_req(s.server_closes ? g.server_cid : cid)));
      settle();
    }
    return g.trace;
  }

  static unsigned free_buffers() {
    unsigned k = 0;
    for (UINT8 id = 0; id < GKI_NUM_TOTAL_BUF_POOLS; ++id) k += GKI_poolfreecount(id);
    return k;
  }
  size_t llcbs_in_use() {
    size_t k = 0;
    for (auto& l : amp_cb.llcb) k += l.in_use;
    return k;
  }
};


}  // namespace

TEST_F(AmpApiTest, WithoutAnAmpControllerUsersSeeWhatTheyWouldSeeOnL2cap) {
  const Scenario cases[] = {
      {"basic, client closes", false, L2CAP_CONN_OK, false},
      {"basic, server closes", false, L2CAP_CONN_OK, true},
      {"enhanced retransmission, client closes", true, L2CAP_CONN_OK, false},
      {"server refuses", false, L2CAP_CONN_NO_RESOURCES, false},
      // A PSM without a security record: refused inside the connect request.
      {"refused at once", false, L2CAP_CONN_OK, false, 0x1007},
  };
  for (const auto& c : cases) {
    restart();
    std::vector<std::string> direct = run(c, kL2cap);
    restart();
    std::vector<std::string> amp = run(c, kAmp);
    EXPECT_EQ(direct, amp) << c.name;
    EXPECT_GE(direct.size(), c.accept_result == L2CAP_CONN_OK && c.psm == kPsm ? 14u : 3u) << c.name;
    EXPECT_EQ(0u, llcbs_in_use()) << c.name;  // every channel block given back
    EXPECT_EQ(0, amp_cb.num_br_edr_chans) << c.name;
  }
}

// The criteria a new channel gets from its registration's default, after
// normalisation; AMP only cannot open without an AMP controller, and
// basic mode always stays on BR/EDR.
TEST_F(AmpApiTest, CriteriaAreNormalisedAndAmpOnlyCannotOpenWithoutAController) {
  struct Case {
    tAMP_CRITERIA registered;
    const tL2CAP_ERTM_PARAMS* ertm;
    bool opens;
    tAMP_CRITERIA used;
  };
  const Case cases[] = {
      {0x80000007, &kErtm, true, 2}, {0x80000005, &kErtm, true, 0x80000005}, {0x80000000, &kErtm, true, 0},
      {0x80000006, &kErtm, false, 0}, {7, &kErtm, true, 2},                 {6, &kErtm, false, 0},
      {6, &kBasic, true, 0},          {3, &kErtm, true, 3},                 {3, nullptr, true, 0},
  };
  for (const auto& c : cases) {
    restart();
    UINT16 psm = AMP_Register(kPsm, &kInfo, c.registered);
    ASSERT_EQ(kPsm, psm);
    UINT16 cid = AMP_ConnectReq(psm, kB, c.ertm, nullptr);
    EXPECT_EQ(c.opens, cid != 0) << std::hex << c.registered;
    if (cid != 0) {
      EXPECT_EQ(c.used, amp_cb.llcb[cid - AMP_FIRST_CID].criteria) << std::hex << c.registered;
    }
  }
}

// An entry of the criteria map serves the next channel to its device and
// service once; a second entry for the pair replaces the first.
TEST_F(AmpApiTest, NextConnectionCriteriaAreUsedOnceAndReplacedByTheLatest) {
  const tSDP_UUID_VALUE spp{2, {0x1101}};
  UINT16 psm = AMP_Register(kPsm, &kInfo, 1);
  ASSERT_TRUE(AMP_SetNextConnCriteria(kB, &spp, 4));
  ASSERT_TRUE(AMP_SetNextConnCriteria(kB, &spp, 0x80000003));
  tSDP_UUID_VALUE other{2, {0x1102}};
  UINT16 c1 = AMP_ConnectReq(psm, kB, &kErtm, &other);  // another service: the default
  UINT16 c2 = AMP_ConnectReq(psm, kB, &kErtm, &spp);
  UINT16 c3 = AMP_ConnectReq(psm, kB, &kErtm, &spp);
  EXPECT_EQ(1u, amp_cb.llcb[c1 - AMP_FIRST_CID].criteria);
  EXPECT_EQ(0x80000003u, amp_cb.llcb[c2 - AMP_FIRST_CID].criteria);
  EXPECT_EQ(1u, amp_cb.llcb[c3 - AMP_FIRST_CID].criteria);
  // A full map refuses, and a null address is refused.
  for (int i = 0; i < AMP_MAX_CRIT_MAP; ++i) {
    tSDP_UUID_VALUE u{2, {UINT16(0x2000 + i)}};
    EXPECT_TRUE(AMP_SetNextConnCriteria(kA, &u, 2));
  }
  EXPECT_FALSE(AMP_SetNextConnCriteria(kA, &spp, 2));
  EXPECT_FALSE(AMP_SetNextConnCriteria(nullptr, &spp, 2));
  // Criteria changes: TRUE when a channel matched, even to its own value.
  EXPECT_TRUE(AMP_ChangeConnCriteria(kB, &other, 1));
  EXPECT_FALSE(AMP_ChangeConnCriteria(kA, &other, 1));
}

// Calls the interface refuses: registrations without a mandatory
// callback, unknown CIDs (a written buffer is freed), the status callback.
TEST_F(AmpApiTest, BadCallsAreRefusedWithoutLeaks) {
  tAMP_APPL_INFO no_data = kInfo;
  no_data.Data_Ind_Cb = nullptr;
  EXPECT_EQ(0, AMP_Register(kPsm, &no_data, 1));
  EXPECT_EQ(0, AMP_Register(kPsm, nullptr, 1));
  EXPECT_EQ(0, AMP_ConnectReq(kPsm, kB, &kErtm, nullptr));  // no registration
  drain_tasks();  // commands the set-up sent are freed by the HCI task meanwhile
  unsigned free_before = free_buffers();
  EXPECT_EQ(L2CAP_DW_FAILED, AMP_DataWrite(0x0045, sdu(10, 1)));
  EXPECT_EQ(L2CAP_DW_FAILED, AMP_DataWrite(0x0100, sdu(10, 1)));
  EXPECT_EQ(free_before, free_buffers());
  tL2CAP_CHNL_CFG cfg{};
  EXPECT_FALSE(AMP_ConfigReq(0x0045, &cfg));
  EXPECT_FALSE(AMP_ConfigRsp(0x0045, nullptr));
  EXPECT_FALSE(AMP_DisconnectReq(0x0045));

  auto cb = [](UINT8, tAMP_STATUS_DATA*) {};
  EXPECT_EQ(5, AMP_RegisterForStatusNotif(cb, TRUE, 0));
  EXPECT_EQ(0, AMP_RegisterForStatusNotif(cb, TRUE, AMP_STATUS_MASK_PHYS_LINK));
  EXPECT_EQ(3, AMP_RegisterForStatusNotif(cb, TRUE, 0));
  EXPECT_EQ(0, AMP_RegisterForStatusNotif(nullptr, FALSE, 0));
  EXPECT_EQ(0, AMP_RegisterForStatusNotif(nullptr, FALSE, 0));
}

// A disconnection that L2CAP never confirms ends after 11 s with 0xEEEE;
// a peer's disconnection the user never answers ends after 11 s too, and
// L2CAP still gets its response. L2CAP's own shorter waits are held on
// both sides so that the AMP manager's timers are the ones that run out.
TEST_F(AmpApiTest, DisconnectionsThatHangEndAfterElevenSeconds) {
  struct Case {
    const char* name;
    bool peer_hears;  // the disconnect request reaches the peer
    std::vector<std::string> want;  // {client cid, server cid} substituted
  };
  const Case cases[] = {
      {"confirmation lost", false, {"disc_cfm C 61166"}},
      {"user never answers", true, {"disc_ind S 1", "disc_cfm C 61166"}},
  };
  for (const auto& c : cases) {
    restart();
    g.answer_disc = false;
    g.cfg.mtu_present = TRUE;
    g.cfg.mtu = 600;
    UINT16 cid = AMP_ConnectReq(AMP_Register(kPsm, &kInfo, 1), kB, &kBasic, nullptr);
    settle();
    ASSERT_EQ(BR_EDR, amp_cb.llcb[cid - AMP_FIRST_CID].state) << c.name;
    ASSERT_EQ(BR_EDR, amp_cb.llcb[g.server_cid - AMP_FIRST_CID].state) << c.name;
    size_t disc_rsps = 0;
    air_filter = [&](const AclOut& a, size_t) {
      if (a.handle == kHA && a.bytes.size() > 8 && a.bytes[6] == 1 && a.bytes[8] == 0x07) {
        ++disc_rsps;
        return kDrop;
      }
      return c.peer_hears ? kDeliver : kDrop;
    };
    g.trace.clear();
    ASSERT_TRUE(AMP_DisconnectReq(cid));
    settle();
    for (UINT16 id : {cid, g.server_cid})
      if (tL2C_CCB* ccb = l2cu_find_ccb_by_cid(nullptr, id)) btu_stop_timer(&ccb->timer_entry);
    advance_seconds(10);
    EXPECT_EQ(0u, disc_rsps) << c.name;
    EXPECT_EQ(2u, llcbs_in_use()) << c.name;
    advance_seconds(1);
    EXPECT_EQ(c.peer_hears ? 1u : 0u, disc_rsps) << c.name;
    EXPECT_EQ(c.peer_hears ? 0u : 1u, llcbs_in_use()) << c.name;  // a peer that never heard stays open
    std::vector<std::string> want;
    for (std::string w : c.want) {
      size_t at = w.find_first_of("CS", 5);
      w.replace(at, 1, n(w[at] == 'C' ? cid : g.server_cid));
      want.push_back(w);
    }
    EXPECT_EQ(want, g.trace) << c.name;
  }
}

// Deregistering a PSM takes its open channels down without calling the
// user that left; the PSM opens nothing afterwards.
TEST_F(AmpApiTest, DeregisteringEndsTheChannelsQuietly) {
  g.cfg.mtu_present = TRUE;
  g.cfg.mtu = 600;
  UINT16 psm = AMP_Register(kPsm, &kInfo, 1);
  UINT16 cid = AMP_ConnectReq(psm, kB, &kBasic, nullptr);
  settle();
  ASSERT_EQ(BR_EDR, amp_cb.llcb[cid - AMP_FIRST_CID].state);
  g.trace.clear();
  AMP_Deregister(psm);
  EXPECT_EQ(LOG_LINK_DISCONNECTING, amp_cb.llcb[cid - AMP_FIRST_CID].state);
  advance_seconds(AMP_LL_DISC_TOUT);
  EXPECT_EQ(0u, llcbs_in_use());
  EXPECT_TRUE(g.trace.empty()) << g.trace.front();
  EXPECT_EQ(0, AMP_ConnectReq(psm, kB, &kBasic, nullptr));
  AMP_Deregister(psm);  // unknown now: only logged
}
