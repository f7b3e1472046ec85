// Signalling: the writers' bytes, the reader's answers to good and bad
// commands, and the receive path's checks of what arrives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "trace/testing/tshark_test_util.h"

using namespace l2c_test;
using Strs = std::vector<std::string>;

namespace {

const BD_ADDR kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const UINT16 kH = 0x0041;

class SigTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    rec_psm = L2CA_Register(0x0011, &(cb = upper_cbacks(0)));
    ASSERT_EQ(0x0011, rec_psm);
    p_lcb = connected_link(kPeer, kH);
    ASSERT_NE(nullptr, p_lcb);
    take_acl();
  }
  // The signalling payload of one packet to this link.
  void sigin(const Bytes& cmds) { feed(acl(kH, 1, cmds)); }
  tL2CAP_APPL_INFO cb;
  UINT16 rec_psm = 0;
  tL2C_LCB* p_lcb = nullptr;
};

// Each writer lays out its command as the peer must see it.
TEST_F(SigTest, WritersProduceTheCommandBytes) {
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
  ASSERT_NE(nullptr, p_ccb);
  p_ccb->p_rcb = l2cu_find_rcb_by_psm(0x0011);
  p_ccb->remote_cid = 0x0077;
  p_ccb->remote_id = 0x21;
  p_ccb->move_rsp_id = 0x22;
  p_lcb->id = 4;
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = 0x0300;
  cfg.flush_to_present = TRUE;
  cfg.flush_to = 0x1234;
  cfg.fcr_present = TRUE;
  cfg.fcr = {3, 10, 5, 0, 2000, 12000, 1000};
  cfg.fcs_present = TRUE;
  cfg.fcs = 0;
  p_ccb->our_cfg.fcr.rtrans_tout = 0x07D0;
  p_ccb->our_cfg.fcr.mon_tout = 0x2EE0;
  struct Case {
    std::function<void()> write;
    const char* bytes;
  };
  const Case cases[] = {
      {[&] { l2cu_send_peer_cmd_reject(p_lcb, 0, 7, 0, 0); }, "01 07 02 00 00 00"},
      {[&] { l2cu_send_peer_cmd_reject(p_lcb, 1, 7, 0x02A0, 0); }, "01 07 04 00 01 00 a0 02"},
      {[&] { l2cu_send_peer_cmd_reject(p_lcb, 2, 7, 0x40, 0x41); }, "01 07 06 00 02 00 40 00 41 00"},
      {[&] { l2cu_send_peer_connect_req(p_ccb); }, "02 05 04 00 11 00 40 00"},
      {[&] { l2cu_send_peer_connect_rsp(p_ccb, 0, 0); }, "03 21 08 00 40 00 77 00 00 00 00 00"},
      {[&] { l2cu_reject_connection(p_lcb, 0x55, 9, 2, L2CAP_CMD_CONN_REQ); }, "03 09 08 00 00 00 55 00 02 00 00 00"},
      {[&] { l2cu_reject_connection(p_lcb, 0x55, 9, 2, L2CAP_CMD_AMP_CONN_REQ); },
       "0d 09 08 00 00 00 55 00 02 00 00 00"},
      {[&] { l2cu_send_peer_config_req(p_ccb, &cfg); },
       "04 06 1a 00 77 00 00 00 01 02 00 03 02 02 34 12 04 09 03 0a 05 d0 07 e0 2e e8 03 05 01 00"},
      // A response never carries the FCS option; the timeouts are ours.
      {[&] {
         tL2CAP_CHNL_CFG r = cfg;
         r.result = 0;
         r.fcr.rtrans_tout = 1;
         l2cu_send_peer_config_rsp(p_ccb, &r);
       },
       "05 21 19 00 77 00 00 00 00 00 01 02 00 03 02 02 34 12 04 09 03 0a 05 d0 07 e0 2e e8 03"},
      {[&] { l2cu_send_peer_disc_req(p_ccb); }, "06 07 04 00 77 00 40 00"},
      {[&] { l2cu_send_peer_disc_rsp(p_lcb, 3, 0x40, 0x77); }, "07 03 04 00 40 00 77 00"},
      {[&] {
         const UINT8 d[] = {1, 2};
         l2cu_send_peer_echo_req(p_lcb, d, 2);
       },
       "08 08 02 00 01 02"},
      {[&] { l2cu_send_peer_echo_rsp(p_lcb, 3, nullptr, 0); }, "09 03 00 00"},
      {[&] { l2cu_send_peer_info_req(p_lcb, 2); }, "0a 09 02 00 02 00"},
      {[&] { l2cu_send_peer_info_rsp(p_lcb, 3, 1); }, "0b 03 06 00 01 00 00 00 9b 06"},
      {[&] { l2cu_send_peer_info_rsp(p_lcb, 3, 2); }, "0b 03 08 00 02 00 00 00 b8 00 00 00"},
      // Fixed channels: signalling and A2MP, which the AMP manager registers.
      {[&] { l2cu_send_peer_info_rsp(p_lcb, 3, 3); },
       "0b 03 0c 00 03 00 00 00 0a 00 00 00 00 00 00 00"},
      {[&] { l2cu_send_peer_info_rsp(p_lcb, 3, 4); }, "0b 03 04 00 04 00 01 00"},
      {[&] { l2cu_send_peer_move_req(p_ccb, 1); }, "0e 0a 03 00 40 00 01"},
      {[&] { l2cu_send_peer_move_rsp(p_ccb, 0); }, "0f 22 04 00 77 00 00 00"},
      {[&] { l2cu_send_peer_move_cfm(p_ccb, 0); }, "10 0b 04 00 40 00 00 00"},
      {[&] { l2cu_send_peer_move_cfm_rsp(p_ccb, 0x33); }, "11 33 02 00 77 00"},
      {[&] {
         p_ccb->rem_ctrlr_id = 1;
         l2cu_send_peer_connect_req(p_ccb);
         p_ccb->rem_ctrlr_id = 0;
       },
       "0c 0c 05 00 11 00 40 00 01"},
  };
  for (const auto& c : cases) {
    c.write();
    EXPECT_EQ(Strs{c.bytes}, take_sig(kH)) << c.bytes;
  }
  EXPECT_TRUE(take_acl().empty());
  l2cu_release_ccb(p_ccb);
}

// A Move Channel Response answers the request it was owed to: a request
// crossing that answer (passed up, and the AMP manager's to ignore) does
// not change its identifier; once the final answer is out the next request
// is answered with its own.
TEST_F(SigTest, MoveResponseKeepsTheIdentifierOfTheRequestItAnswers) {
  static std::vector<UINT8> inds;
  inds.clear();
  tL2CAP_AMP_CBACKS amp{};
  amp.pL2CA_AmpMoveInd_Cb = [](UINT16, UINT8 dest) { inds.push_back(dest); };
  l2cb.amp_cbacks = amp;
  l2cb.amp_registered = TRUE;
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
  ASSERT_NE(nullptr, p_ccb);
  p_ccb->p_rcb = l2cu_find_rcb_by_psm(0x0011);
  p_ccb->remote_cid = 0x0077;
  p_ccb->chnl_state = CST_OPEN;
  const UINT16 lcid = p_ccb->local_cid;
  sigin(sig(0x0E, 0x51, Bytes{0x77, 0x00, 1}));
  EXPECT_TRUE(L2CA_AmpMoveChanRsp(lcid, 1));  // pending
  sigin(sig(0x0E, 0x61, Bytes{0x77, 0x00, 0}));
  EXPECT_TRUE(L2CA_AmpMoveChanRsp(lcid, 0));
  sigin(sig(0x0E, 0x71, Bytes{0x77, 0x00, 1}));
  EXPECT_TRUE(L2CA_AmpMoveChanRsp(lcid, 5));
  EXPECT_EQ((std::vector<UINT8>{1, 0, 1}), inds);
  EXPECT_EQ((Strs{"0f 51 04 00 77 00 01 00", "0f 51 04 00 77 00 00 00", "0f 71 04 00 77 00 05 00"}), take_sig(kH));
  l2cu_release_ccb(p_ccb);
  l2cb.amp_registered = FALSE;
  l2cb.amp_cbacks = {};
}

// A peer's Move Channel Request for a channel that is not open (still
// connecting or configuring, or going down) is refused at once with result
// 6, its identifier and the initiator's CID, and the AMP manager is not
// asked; an open channel's request goes to the AMP manager, which answers
// it. A request for a CID we do not have stays unanswered.
TEST_F(SigTest, MoveRequestForAChannelThatCannotMoveIsRefusedAtOnce) {
  static std::vector<UINT16> inds;
  inds.clear();
  tL2CAP_AMP_CBACKS amp{};
  amp.pL2CA_AmpMoveInd_Cb = [](UINT16 lcid, UINT8) { inds.push_back(lcid); };
  l2cb.amp_cbacks = amp;
  l2cb.amp_registered = TRUE;
  struct Case {
    UINT8 state;
    Strs out;
  };
  const std::vector<Case> cases = {
      {CST_CLOSED, {"0f 31 04 00 77 00 06 00"}},
      {CST_ORIG_W4_SEC_COMP, {"0f 31 04 00 77 00 06 00"}},
      {CST_TERM_W4_SEC_COMP, {"0f 31 04 00 77 00 06 00"}},
      {CST_W4_L2CAP_CONNECT_RSP, {"0f 31 04 00 77 00 06 00"}},
      {CST_W4_L2CA_CONNECT_RSP, {"0f 31 04 00 77 00 06 00"}},
      {CST_CONFIG, {"0f 31 04 00 77 00 06 00"}},
      {CST_W4_L2CAP_DISCONNECT_RSP, {"0f 31 04 00 77 00 06 00"}},
      {CST_W4_L2CA_DISCONNECT_RSP, {"0f 31 04 00 77 00 06 00"}},
      {CST_OPEN, {}},  // the AMP manager's to answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(l2c_csm_get_state_name(c.state));
    inds.clear();
    tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
    ASSERT_NE(nullptr, p_ccb);
    p_ccb->p_rcb = l2cu_find_rcb_by_psm(0x0011);
    p_ccb->remote_cid = 0x0077;
    p_ccb->chnl_state = c.state;
    p_ccb->move_rsp_id = 0x22;
    const UINT16 lcid = p_ccb->local_cid;
    sigin(sig(0x0E, 0x31, Bytes{0x77, 0x00, 1}));
    EXPECT_EQ(c.out, take_sig(kH));
    if (c.state == CST_OPEN) {
      EXPECT_EQ(std::vector<UINT16>{lcid}, inds);
      EXPECT_EQ(CST_AMP_MOVING, p_ccb->chnl_state);
      EXPECT_TRUE(L2CA_AmpMoveChanRsp(lcid, 2));
      EXPECT_EQ(Strs{"0f 31 04 00 77 00 02 00"}, take_sig(kH));
    } else {
      EXPECT_TRUE(inds.empty());
      EXPECT_EQ(c.state, p_ccb->chnl_state);
      EXPECT_EQ(0x22, p_ccb->move_rsp_id) << "no answer is owed";
      EXPECT_FALSE(p_ccb->move_rsp_owed);
      EXPECT_FALSE(L2CA_AmpMoveChanRsp(lcid, 0));
      EXPECT_TRUE(take_sig(kH).empty());
    }
    l2cu_release_ccb(p_ccb);
    take_acl();
  }
  // tshark reads the refusal of a configuring channel as the peer would.
  if (kvl::test::have_tshark()) {
    tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
    ASSERT_NE(nullptr, p_ccb);
    p_ccb->p_rcb = l2cu_find_rcb_by_psm(0x0011);
    p_ccb->remote_cid = 0x0077;
    p_ccb->chnl_state = CST_CONFIG;
    const Bytes req = acl(kH, 1, sig(0x0E, 0x31, Bytes{0x77, 0x00, 1}));
    feed(req);
    std::vector<std::pair<bool, Bytes>> cap = {{true, req}};
    for (const AclOut& a : take_acl()) cap.push_back({false, a.bytes});
    ASSERT_EQ(2u, cap.size());
    // Named by the process: the two targets' runs of this test may share the folder.
    const std::string f = ::testing::TempDir() + "l2c_move_refusal_" + std::to_string(getpid()) + ".btsnoop";
    write_acl_btsnoop(f, cap, kH);
    EXPECT_EQ("", kvl::test::capture_faults(f));
    EXPECT_EQ("0x31\t0x0077\t0x0006\n",
              kvl::test::run("tshark -r '" + f + "' -Y 'btl2cap.cmd_code == 0x0f' -T fields -e btl2cap.cmd_ident "
                             "-e btl2cap.icid -e btl2cap.move_result 2>/dev/null"));
    std::remove(f.c_str());
    l2cu_release_ccb(p_ccb);
    take_acl();
  }
  log.clear();
  inds.clear();
  sigin(sig(0x0E, 0x32, Bytes{0x78, 0x00, 1}));
  EXPECT_TRUE(take_sig(kH).empty());
  EXPECT_TRUE(log.contains("L2CAP - rcvd AMP move req for unknown CID: 0x0078  Ctrlr: 1"));
  EXPECT_TRUE(inds.empty());
  l2cb.amp_registered = FALSE;
  l2cb.amp_cbacks = {};
}

// The peer's answer to a channel being created on its AMP controller (or
// its absence) goes to the AMP manager's create confirmation; one to a
// Connection Request, or any while the AMP manager takes none, goes to the
// registration. A refusal or time-out has released the channel first.
TEST_F(SigTest, AnswerToCreateChannelGoesToTheAmpManager) {
  static Strs amp_cfms;
  tL2CAP_AMP_CBACKS amp{};
  amp.pL2CA_AmpCreateCfm_Cb = [](UINT16 lcid, UINT16 result) {
    amp_cfms.push_back(std::to_string(lcid) + " " + std::to_string(result) +
                       (l2cu_find_ccb_by_cid(nullptr, lcid) ? " kept" : " released"));
  };
  p_lcb->peer_chnl_mask[0] |= 1 << L2CAP_A2MP_CID;
  struct Case {
    const char* name;
    UINT8 rem_ctrlr;
    bool amp_takes;
    int answer;  // the peer's result; -1: none, the request times out
    const char* to_amp;
    const char* to_rcb;
  };
  const Case cases[] = {
      {"create, success", 1, true, 0, " 0 kept", ""},
      {"create, refused", 1, true, 4, " 4 released", ""},
      {"create, timed out", 1, true, -1, " 61166 released", ""},
      {"create, no AMP manager", 1, false, 4, "", " 4"},
      {"connect, refused", 0, true, 4, "", " 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    amp_cfms.clear();
    upper(0).events.clear();
    l2cb.amp_cbacks = c.amp_takes ? amp : tL2CAP_AMP_CBACKS{};
    const UINT16 lcid = L2CA_AmpCreateChannel(rec_psm, kPeer, c.rem_ctrlr, 0, nullptr);
    ASSERT_NE(0, lcid);
    Strs req = take_sig(kH);
    ASSERT_EQ(1u, req.size());
    EXPECT_EQ(c.rem_ctrlr ? "0c" : "02", req[0].substr(0, 2));
    if (c.answer >= 0) {
      const UINT8 id = UINT8(std::stoi(req[0].substr(3, 2), nullptr, 16));
      sigin(sig(c.rem_ctrlr ? 0x0D : 0x03, id,
                Bytes{0x77, 0x00, UINT8(lcid), UINT8(lcid >> 8), UINT8(c.answer), 0x00, 0x00, 0x00}));
    } else {
      advance_seconds(L2CAP_CHNL_CONNECT_TOUT + 1);
    }
    const std::string cid = std::to_string(lcid);
    EXPECT_EQ(*c.to_amp ? Strs{cid + c.to_amp} : Strs{}, amp_cfms);
    EXPECT_EQ(*c.to_rcb ? Strs{"connect_cfm " + cid + c.to_rcb} : Strs{}, upper(0).events);
    if (tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, lcid)) l2cu_release_ccb(p_ccb);
    take_acl();
  }
  l2cb.amp_cbacks = {};
}

TEST_F(SigTest, IdentifiersSkipZero) {
  p_lcb->id = 0xFF;
  l2cu_send_peer_info_req(p_lcb, 1);
  l2cu_send_peer_info_req(p_lcb, 1);
  EXPECT_EQ((Strs{"0a 01 02 00 01 00", "0a 02 02 00 01 00"}), take_sig(kH));
}

// Fixed channels with connect callbacks appear in our mask.
TEST_F(SigTest, FixedChannelMaskFollowsRegistrations) {
  tL2CAP_FIXED_CHNL_REG reg{};
  reg.pL2CA_FixedConn_Cb = [](const BD_ADDR, BOOLEAN, UINT16) {};
  reg.pL2CA_FixedData_Cb = [](const BD_ADDR, BT_HDR* p) { GKI_freebuf(p); };
  ASSERT_TRUE(L2CA_RegisterFixedChannel(3, &reg));
  ASSERT_TRUE(L2CA_RegisterFixedChannel(4, &reg));
  EXPECT_FALSE(L2CA_RegisterFixedChannel(7, &reg));
  sigin(sig(0x0A, 5, le16(3)));
  EXPECT_EQ((Strs{"0b 05 0c 00 03 00 00 00 1a 00 00 00 00 00 00 00"}), take_sig(kH));
}

// A fixed channel's block takes a pool slot, but the dynamic CID of that
// slot is no channel: commands naming it are answered as for any unknown CID.
TEST_F(SigTest, FixedChannelSlotIsNotADynamicChannel) {
  tL2CAP_FIXED_CHNL_REG reg{};
  reg.pL2CA_FixedConn_Cb = [](const BD_ADDR, BOOLEAN, UINT16) {};
  reg.pL2CA_FixedData_Cb = [](const BD_ADDR, BT_HDR* p) { GKI_freebuf(p); };
  ASSERT_TRUE(L2CA_RegisterFixedChannel(3, &reg));
  ASSERT_TRUE(l2cu_initialize_fixed_ccb(p_lcb, 3, nullptr));
  tL2C_CCB* p_fixed = p_lcb->p_fixed_ccbs[3 - L2CAP_FIRST_FIXED_CHNL];
  ASSERT_NE(nullptr, p_fixed);
  const UINT16 slot_cid = UINT16(L2CAP_BASE_APPL_CID + (p_fixed - l2cb.ccb_pool));
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(p_lcb, slot_cid));
  EXPECT_EQ(nullptr, l2cu_find_ccb_by_cid(nullptr, slot_cid));
  const Bytes cid = le16(slot_cid);
  sigin(sig(4, 8, {cid[0], cid[1], 0x3F, 0x01}));
  EXPECT_EQ(Strs{"01 08 06 00 02 00 00 00 00 00"}, take_sig(kH));
  sigin(sig(6, 9, {cid[0], cid[1], 0x99, 0x00}));
  char disc[64];
  std::snprintf(disc, sizeof disc, "07 09 04 00 %02x %02x 99 00", cid[0], cid[1]);
  EXPECT_EQ(Strs{disc}, take_sig(kH));
  EXPECT_EQ(p_fixed, p_lcb->p_fixed_ccbs[3 - L2CAP_FIRST_FIXED_CHNL]);
  EXPECT_EQ(CST_OPEN, p_fixed->chnl_state);
}

struct ReadCase {
  const char* name;
  Bytes in;            // signalling payload
  Strs out;            // commands we answer with
  const char* log;     // a line that must be logged, or null
};

// Good and bad commands alike are answered as the Core specification
// says, and nothing is read beyond what arrived.
TEST_F(SigTest, ReaderAnswersEachCommand) {
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  const std::vector<ReadCase> cases = {
      {"echo with data gets an empty answer", sig(8, 3, Bytes(40, 0x61)), {"09 03 00 00"}, nullptr},
      {"info type 1", sig(10, 4, le16(1)), {"0b 04 06 00 01 00 00 00 9b 06"}, nullptr},
      {"info type 2", sig(10, 4, le16(2)), {"0b 04 08 00 02 00 00 00 b8 00 00 00"}, nullptr},
      {"info type 4 not supported", sig(10, 4, le16(4)), {"0b 04 04 00 04 00 01 00"}, nullptr},
      {"code 0", sig(0, 9, {}), {"01 09 02 00 00 00"}, "L2CAP - bad cmd code: 0"},
      {"code 18 ends the packet", cat({sig(18, 9, {1}), sig(8, 1, {})}), {"01 09 02 00 00 00"},
       "L2CAP - bad cmd code: 18"},
      {"command past the packet keeps the first", cat({sig(8, 1, {}), {0x08, 0x02, 0x10, 0x00, 0x01}}),
       {"09 01 00 00"}, "Command len bad  pkt_len: 9  cmd_len: 16  code: 8"},
      {"header shorter than 4 bytes is not read", {0x08, 0x01, 0x00}, {}, nullptr},
      {"short connection request", sig(2, 6, {0x11, 0x00, 0x40}), {"01 06 02 00 00 00"}, "cmd too short"},
      {"short info request", sig(10, 6, {0x02}), {"01 06 02 00 00 00"}, "cmd too short"},
      {"short configuration request", sig(4, 6, {0x40, 0x00, 0x00}), {"01 06 02 00 00 00"}, "cmd too short"},
      {"short disconnection request", sig(6, 6, {0x40}), {"01 06 02 00 00 00"}, "cmd too short"},
      {"short create channel request", sig(12, 6, {0x11, 0, 0x40, 0}), {"01 06 02 00 00 00"}, "cmd too short"},
      {"short move request", sig(14, 6, {0x40, 0}), {"01 06 02 00 00 00"}, "cmd too short"},
      {"short responses are dropped", cat({sig(3, 6, {0x40, 0, 0x40}), sig(5, 6, {0x40, 0}), sig(7, 6, {0x40}),
                                           sig(11, 6, {2, 0}), sig(1, 6, {0}), sig(15, 6, {0x40}),
                                           sig(17, 6, {0x40})}),
       {}, "cmd too short"},
      {"reject of invalid CID without its CIDs", sig(1, 6, {2, 0, 0x40, 0}), {}, nullptr},
      {"info response type 3 with a short mask", sig(11, 6, {3, 0, 0, 0, 0x0E}), {}, nullptr},
      {"info response type 2 without the mask", sig(11, 6, {2, 0, 0, 0}), {}, nullptr},
      {"connection request for an unknown PSM", sig(2, 7, cat({le16(0x0013), le16(0x0050)})),
       {"03 07 08 00 00 00 50 00 02 00 00 00"}, "L2CAP - rcvd conn req for unknown PSM: 19"},
      {"create channel for an unknown PSM", sig(12, 7, cat({le16(0x0013), le16(0x0050), {1}})),
       {"0d 07 08 00 00 00 50 00 02 00 00 00"}, "L2CAP - rcvd AMP conn req for unknown PSM: 19"},
      {"configuration request for an unknown CID", sig(4, 8, cat({le16(0x0045), le16(0)})),
       {"01 08 06 00 02 00 00 00 00 00"}, nullptr},
      {"disconnection request for an unknown CID", sig(6, 8, cat({le16(0x0045), le16(0x0099)})),
       {"07 08 04 00 45 00 99 00"}, nullptr},
      {"move request before the AMP manager", sig(14, 8, cat({le16(0x0099), {1}})), {},
       "L2CAP - rcvd AMP move req for unknown CID: 0x0099  Ctrlr: 1"},
      {"responses for unknown channels are dropped",
       cat({sig(3, 2, cat({le16(0x99), le16(0x45), le16(0), le16(0)})), sig(5, 2, cat({le16(0x45), le16(0), le16(0)})),
            sig(7, 2, cat({le16(0x99), le16(0x45)}))}),
       {}, "L2CAP - no CCB for conn rsp, LCID: 69 RCID: 153"},
      {"connection request and echo answered in order",
       cat({sig(2, 1, cat({le16(0x0011), le16(0x0070)})), sig(8, 2, {})}),
       {"03 01 08 00 40 00 70 00 00 00 00 00", "09 02 00 00"}, nullptr},
  };
  for (const auto& c : cases) {
    log.clear();
    sigin(c.in);
    EXPECT_EQ(c.out, take_sig(kH)) << c.name;
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << c.name << ": " << c.log;
    }
    take_acl();
  }
}

// Configuration requests: unknown options with and without the hint bit,
// known options with wrong lengths, options running past the command.
TEST_F(SigTest, ConfigurationOptionsAreCheckedAgainstTheirLengths) {
  // An open-to-configure channel the peer asked for.
  sigin(sig(2, 1, {0x11, 0x00, 0x70, 0x00}));
  ASSERT_EQ((Strs{"03 01 08 00 40 00 70 00 00 00 00 00"}), take_sig(kH));
  struct Case {
    const char* name;
    Bytes opts;
    const char* answer;  // configuration response, or null for a normal indication
  };
  const Case cases[] = {
      {"unknown option without hint", {0x07, 0x02, 0xAA, 0xBB}, "05 09 0a 00 70 00 00 00 03 00 07 02 aa bb"},
      {"unknown options among known ones", {0x01, 0x02, 0xA0, 0x02, 0x07, 0x01, 0x01, 0x88, 0x00, 0x09, 0x00},
       "05 09 0b 00 70 00 00 00 03 00 07 01 01 09 00"},
      {"unknown option running past the end", {0x07, 0x05, 0x01}, "05 09 06 00 70 00 00 00 02 00"},
      {"MTU with three bytes", {0x01, 0x03, 0xA0, 0x02, 0x00}, "05 09 06 00 70 00 00 00 02 00"},
      {"MTU with one byte", {0x01, 0x01, 0xA0}, "05 09 06 00 70 00 00 00 02 00"},
      {"FCR option short", {0x04, 0x08, 3, 10, 5, 0, 0, 0, 0, 0}, "05 09 06 00 70 00 00 00 02 00"},
      {"QoS option past the end", {0x03, 0x16, 0, 1}, "05 09 06 00 70 00 00 00 02 00"},
      {"a lone option type", {0x01}, "05 09 06 00 70 00 00 00 02 00"},
      {"unknown option with hint is skipped", {0x87, 0x02, 0xAA, 0xBB, 0x01, 0x02, 0xA0, 0x02}, nullptr},
  };
  for (const auto& c : cases) {
    upper(0).events.clear();
    Bytes data = {0x40, 0x00, 0x00, 0x00};
    data.insert(data.end(), c.opts.begin(), c.opts.end());
    sigin(sig(4, 9, data));
    auto got = take_sig(kH);
    if (c.answer) {
      EXPECT_EQ(Strs{c.answer}, got) << c.name;
      EXPECT_TRUE(upper(0).events.empty()) << c.name;
    } else {
      EXPECT_EQ((Strs{"05 09 0a 00 70 00 00 00 00 00 01 02 a0 02"}), got) << c.name;
      EXPECT_EQ((Strs{"config_ind 64 mtu 672"}), upper(0).events) << c.name;
    }
  }
}

// ---- the receive path ----

TEST_F(SigTest, ReceivePathDropsWhatDoesNotAddUp) {
  struct Case {
    const char* name;
    Bytes pkt;
    const char* log;
  };
  Bytes echo = sig(8, 1, {});
  Bytes bad_len = acl(kH, 1, echo);
  bad_len[4] = UINT8(bad_len[4] - 1);  // L2CAP length one short of the ACL data
  Bytes long_len = acl(kH, 1, echo);
  long_len[2] = UINT8(long_len[2] + 4);  // ACL length beyond what arrived
  const Case cases[] = {
      {"L2CAP length not matching the ACL data", bad_len, "L2CAP - bad length in pkt. Exp: 3  Act: 4"},
      {"ACL length beyond the buffer", long_len, "L2CAP - got incorrect hci header"},
      {"ACL header only", {0x41, 0x20, 0x00, 0x00}, "L2CAP - got incorrect hci header"},
      {"unknown dynamic CID", acl(kH, 0x45, {1, 2, 3}), "L2CAP - unknown CID: 0x0045"},
      {"continuation reaching the receive path", acl(kH, 1, echo, 1), "L2CAP - expected pkt start or complete, got: 1"},
      {"unknown handle", acl(0x0055, 0x40, {1}), "L2CAP - rcvd ACL for unknown handle:85 ls:0 cid:64"},
      {"fixed channel without registration", acl(kH, 4, {1, 2}), nullptr},
      {"connectionless data", acl(kH, 2, {0x01, 0x00, 9}), nullptr},
  };
  for (const auto& c : cases) {
    log.clear();
    feed(c.pkt);
    EXPECT_TRUE(take_acl().empty()) << c.name;
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << c.name;
    }
  }
}

// A connection request that arrives before the controller's connection
// complete is held, then served; an echo request is not held.
TEST_F(SigTest, ConnectionRequestBeforeConnectionCompleteIsHeldThenServed) {
  const BD_ADDR other = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ASSERT_TRUE(l2c_link_hci_conn_req(other));
  feed(acl(0x0042, 1, sig(8, 1, {})));
  feed(acl(0x0042, 1, sig(2, 3, {0x11, 0x00, 0x71, 0x00})));
  EXPECT_EQ(1, l2cb.rcv_hold_q.count);
  EXPECT_TRUE(log.contains("L2CAP - holding ACL for unknown handle:66 ls:0 cid:1 opcode:2 cur count:0"));
  l2c_link_hci_conn_comp(0, 0x0042, other);
  EXPECT_EQ(0, l2cb.rcv_hold_q.count);
  auto s = take_sig(0x0042);
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ("0a 02 02 00 02 00", s[0]);  // our information request first
  // Pending while the new link's information exchange runs.
  EXPECT_EQ("03 03 08 00 40 00 71 00 01 00 00 00", s[1]);
}

TEST_F(SigTest, HeldPacketsWithoutConnectionAreDroppedAfterTwoPeriods) {
  feed(acl(0x0043, 1, sig(10, 3, le16(2))));
  ASSERT_EQ(1, l2cb.rcv_hold_q.count);
  advance_seconds(2);
  EXPECT_EQ(1, l2cb.rcv_hold_q.count);
  advance_seconds(2);
  EXPECT_EQ(0, l2cb.rcv_hold_q.count);
  EXPECT_TRUE(log.contains("L2CAP - rcvd ACL for unknown handle:67 ls:65535 cid:1 opcode:10"));
}

// A peer cannot take every channel block: a source CID it already uses is
// refused with "no resources", as is a request past its link's share or
// one that would take the last free block, so a local connect still finds
// one; a registration without incoming channels refuses create-channel
// requests as it refuses connection requests.
TEST_F(SigTest, APeerCannotExhaustTheChannelBlocks) {
  auto conn_req = [](UINT8 id, UINT16 scid) {
    Bytes d = le16(0x0011);
    Bytes c = le16(scid);
    d.insert(d.end(), c.begin(), c.end());
    return sig(2, id, d);
  };
  auto hex = [](UINT8 v) { return hci_test::to_hex(Bytes{v}); };
  sigin(conn_req(1, 0x0070));
  ASSERT_EQ((Strs{"03 01 08 00 40 00 70 00 00 00 00 00"}), take_sig(kH));
  // The same source CID again, then again with another PSM's request form.
  sigin(conn_req(2, 0x0070));
  EXPECT_EQ((Strs{"03 02 08 00 00 00 70 00 04 00 00 00"}), take_sig(kH));
  EXPECT_TRUE(log.contains("L2CAP - rcvd conn req for a source CID in use: 0x0070"));
  // Seven more fill the link's share of eight; the ninth is refused.
  for (UINT8 i = 1; i <= 8; ++i) {
    sigin(conn_req(UINT8(2 + i), UINT16(0x0070 + i)));
    std::string id = hex(UINT8(2 + i)), scid = hex(UINT8(0x70 + i));
    if (i < 8) {
      EXPECT_EQ((Strs{"03 " + id + " 08 00 " + hex(UINT8(0x40 + i)) + " 00 " + scid + " 00 00 00 00 00"}),
                take_sig(kH))
          << int(i);
    } else {
      EXPECT_EQ((Strs{"03 " + id + " 08 00 00 00 " + scid + " 00 04 00 00 00"}), take_sig(kH));
    }
  }
  // Another peer may take one of the two blocks left, never the last.
  const BD_ADDR other = {0x21, 0x22, 0x33, 0x44, 0x55, 0x66};
  ASSERT_NE(nullptr, connected_link(other, 0x0042));
  take_acl();
  feed(acl(0x0042, 1, conn_req(1, 0x0090)));
  EXPECT_EQ((Strs{"03 01 08 00 48 00 90 00 00 00 00 00"}), take_sig(0x0042));
  feed(acl(0x0042, 1, conn_req(2, 0x0091)));
  EXPECT_EQ((Strs{"03 02 08 00 00 00 91 00 04 00 00 00"}), take_sig(0x0042));
  // Our own connect still gets a block.
  EXPECT_NE(0, L2CA_ConnectReq(0x0011, kPeer));

  // Outgoing only: refused with "PSM not supported" in either form.
  tL2CAP_APPL_INFO out_only = upper_cbacks(1);
  out_only.pL2CA_ConnectInd_Cb = nullptr;
  ASSERT_EQ(0x0019, L2CA_Register(0x0019, &out_only));
  for (UINT8 code : {UINT8(2), UINT8(12)}) {
    log.clear();
    Bytes d = le16(0x0019);
    Bytes c = le16(0x00A0);
    d.insert(d.end(), c.begin(), c.end());
    if (code == 12) d.push_back(1);
    feed(acl(0x0042, 1, sig(code, 7, d)));
    EXPECT_EQ((Strs{hex(UINT8(code + 1)) + " 07 08 00 00 00 a0 00 02 00 00 00"}), take_sig(0x0042)) << int(code);
    EXPECT_TRUE(log.contains("L2CAP - rcvd conn req for outgoing-only connection PSM: 25")) << int(code);
  }
}

// An information response that comes after its 3 s time-out starts
// nothing: the connection request the time-out sent is not sent again.
TEST_F(SigTest, LateInformationResponseStartsNothing) {
  const BD_ADDR other = {0x31, 0x22, 0x33, 0x44, 0x55, 0x66};
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(other);
  p_dev->sec_flags |= BTM_SEC_NAME_KNOWN;
  p_dev->sm4 = BTM_SM4_KNOWN;
  ASSERT_TRUE(l2c_link_hci_conn_req(other));
  l2c_link_hci_conn_comp(0, 0x0043, other);
  tL2C_LCB* p_other = l2cu_find_lcb_by_handle(0x0043);
  ASSERT_NE(nullptr, p_other);
  auto s = take_sig(0x0043);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("0a", s[0].substr(0, 2));
  UINT8 info_id = p_other->id;
  UINT16 cid = L2CA_ConnectReq(0x0011, other);
  ASSERT_NE(0, cid);
  EXPECT_TRUE(take_sig(0x0043).empty());  // waits for the information exchange
  for (int i = 0; i < 4; ++i) btu_process_one_sec_tick();  // the exchange times out
  s = take_sig(0x0043);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("02", s[0].substr(0, 2));
  // The answer to our information request, late.
  Bytes data = le16(2);
  for (UINT8 b : {0, 0, 0xB8, 0, 0, 0}) data.push_back(b);
  feed(acl(0x0043, 1, sig(0x0B, info_id, data)));
  EXPECT_TRUE(take_sig(0x0043).empty());
  EXPECT_TRUE(log.contains("L2CAP - info rsp with none outstanding, type: 2"));
  EXPECT_EQ(CST_W4_L2CAP_CONNECT_RSP, l2cu_find_ccb_by_cid(nullptr, cid)->chnl_state);
}

// Unknown options too many for one command buffer: the reject carries the
// whole options that fit.
TEST_F(SigTest, ConfigurationRejectIsCutToFitItsBuffer) {
  sigin(sig(2, 1, {0x11, 0x00, 0x70, 0x00}));
  ASSERT_EQ((Strs{"03 01 08 00 40 00 70 00 00 00 00 00"}), take_sig(kH));
  Bytes data = {0x40, 0x00, 0x00, 0x00};
  for (int i = 0; i < 100; ++i) data.insert(data.end(), {0x07, 0x08, UINT8(i), 1, 2, 3, 4, 5, 6, 7});
  upper(0).events.clear();
  sigin(sig(4, 9, data));
  auto got = take_sig(kH);
  ASSERT_EQ(1u, got.size());
  const size_t room = GKI_get_pool_bufsize(L2CAP_CMD_POOL_ID) - BT_HDR_SIZE - 12 - 1 - 6;
  const size_t n = room / 10;  // whole options
  ASSERT_GT(n, 10u);
  ASSERT_LT(n, 100u);
  std::string want = "05 09 " + hci_test::to_hex(le16(UINT16(6 + n * 10))) + " 70 00 00 00 03 00";
  for (size_t i = 0; i < n; ++i) want += " 07 08 " + hci_test::to_hex(Bytes{UINT8(i)}) + " 01 02 03 04 05 06 07";
  EXPECT_EQ(want, got[0]);
  EXPECT_TRUE(upper(0).events.empty());
}

}  // namespace
