// The audio gateway in the module rig: records, the service-level
// connection, the AT interpreter as a case table, results and ringing in
// virtual time, the outgoing open with its fallbacks.
#include "bta/ag/testing/bta_ag_rig.h"

using namespace ag_test;

namespace {

std::string hex(const UINT8* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

std::string record_hex(UINT32 handle) {
  UINT8 buf[600];
  INT32 len = sizeof buf;
  if (SDP_ReadRecord(handle, buf, &len) != 1) return "none";
  return hex(buf + 1, size_t(len));
}

std::string text_hex(const std::string& s) { return hex(reinterpret_cast<const UINT8*>(s.data()), s.size()); }

constexpr UINT32 kBoth = BTA_HSP_SERVICE_MASK | BTA_HFP_SERVICE_MASK;

TEST_F(AgRig, RecordsAreCreatedOnceWithTheirBytesAndKeptWhileABlockNeedsThem) {
  enable();
  // Reject (0x20) sets the network attribute, codec (0x200) bit 5 of the features.
  const UINT32 feat = BTA_AG_FEAT_3WAY | BTA_AG_FEAT_ECNR | BTA_AG_FEAT_REJECT | BTA_AG_FEAT_CODEC | 0x80;
  register_ag(kBoth, feat);
  register_ag(kBoth, feat, nullptr, "");
  EXPECT_EQ((Strings{"0", "1 h1", "1 h2"}), take_ev());
  const tBTA_AG_PROFILE hs = bta_ag_cb.profile[BTA_AG_HSP], hf = bta_ag_cb.profile[BTA_AG_HFP];
  EXPECT_EQ(1, hf.scn);
  EXPECT_NE(0u, hs.sdp_handle);
  auto handle_attr = [](UINT32 h) {
    char b[20];
    std::snprintf(b, sizeof b, "0900000a%08x", unsigned(h));
    return std::string(b);
  };
  EXPECT_EQ("355b" + handle_attr(hf.sdp_handle) +
            "0900013506" "19111f" "191203"
            "090004350c" "3503190100" "35051900030801"
            "0900053503191002"
            "0900093508" "3506" "19111e" "090105"
            "0901002512" + text_hex(std::string("Handsfree Gateway", 18)) +
            "0903010801"
            "090311090023",
            record_hex(hf.sdp_handle));
  char scn[3];
  std::snprintf(scn, sizeof scn, "%02x", hs.scn);
  EXPECT_EQ("354e" + handle_attr(hs.sdp_handle) +
            "0900013506" "191112" "191203"
            "090004350c" "3503190100" "35051900030" "8" + std::string(scn) +
            "0900053503191002"
            "0900093508" "3506" "191108" "090102"
            "0901002510" + text_hex(std::string("Headset Gateway", 16)),
            record_hex(hs.sdp_handle));
  // Both blocks listen on both channels.
  EXPECT_NE(0, bta_ag_cb.scb[0].serv_handle[BTA_AG_HFP]);
  EXPECT_NE(0, bta_ag_cb.scb[1].serv_handle[BTA_AG_HSP]);
  run([] { BTA_AgDeregister(1); });
  EXPECT_FALSE(bta_ag_cb.scb[0].in_use);
  EXPECT_EQ(hf.sdp_handle, bta_ag_cb.profile[BTA_AG_HFP].sdp_handle);
  EXPECT_NE("none", record_hex(hf.sdp_handle));
  run([] { BTA_AgDeregister(2); });
  EXPECT_EQ("none", record_hex(hf.sdp_handle));
  EXPECT_EQ("none", record_hex(hs.sdp_handle));
  EXPECT_EQ(0u, bta_ag_cb.profile[BTA_AG_HFP].sdp_handle);
  // A third register with both blocks in use is dropped.
  register_ag(kBoth, 0);
  register_ag(kBoth, 0);
  register_ag(kBoth, 0);
  EXPECT_EQ((Strings{"1 h1", "1 h2"}), take_ev());
}

TEST_F(AgRig, HandsFreeDialogueCompletesTheServiceLevelConnection) {
  enable();
  peer_record(0x111E, 0x111E, 0x0106, 9, 0x1F);
  register_ag(kBoth, BTA_AG_FEAT_3WAY | BTA_AG_FEAT_ECC | BTA_AG_FEAT_EXTERR);
  take_ev();
  peer_connect(1);
  EXPECT_EQ((Strings{"2 h1 s6 st0"}), take_ev());
  const tBTA_AG_SCB& s = bta_ag_cb.scb[0];
  EXPECT_EQ(0x0106, s.peer_version);  // from the acceptor discovery
  EXPECT_EQ(0, s.serv_handle[BTA_AG_HSP]);  // the other service's server is closed
  EXPECT_EQ(r("+BRSF: 385") + r("OK"), say("AT+BRSF=127\r"));
  EXPECT_EQ(r(std::string("+CIND: ") + p_bta_ag_cfg->cind_info) + r("OK"), say("AT+CIND=?\r"));
  EXPECT_EQ("", say("AT+CIND?\r"));
  EXPECT_EQ((Strings{"14 h1 '?' n0 i0"}), take_ev());
  result(1, BTA_AG_RESULT_CIND, res("0,0,1,4,0,5,0,0"));
  EXPECT_EQ(r("+CIND: 0,0,1,4,0,5,0,0") + r("OK"), take_rx());
  // Three-way calling on both sides: the connection waits for +CHLD=?.
  EXPECT_EQ(r("OK"), say("AT+CMER=3,0,0,1\r"));
  EXPECT_TRUE(take_ev().empty());
  EXPECT_TRUE(s.cmer_enabled);
  EXPECT_EQ(r("+CHLD: (0,1,1x,2,2x,3,4)") + r("OK"), say("AT+CHLD=?\r"));
  EXPECT_EQ((Strings{"4 h1 f127"}), take_ev());
  // Once per connection.
  say("AT+CHLD=?\r");
  seconds(6);
  EXPECT_TRUE(take_ev().empty());
  // The peer leaves: the block goes back to listening on both channels.
  run([] { RFCOMM_RemoveConnection(g_raw); });
  EXPECT_EQ((Strings{"3 h1"}), take_ev());
  EXPECT_NE(0, s.serv_handle[BTA_AG_HSP]);
  EXPECT_NE(0, s.serv_handle[BTA_AG_HFP]);
  EXPECT_EQ(0, s.conn_handle);
}

TEST_F(AgRig, ServiceLevelConnectionCompletesOnTheTimerAndOnTheReadyCallIn) {
  enable();
  register_ag(BTA_HFP_SERVICE_MASK, 0);
  take_ev();
  peer_connect(1);
  take_ev();
  seconds(4);
  EXPECT_TRUE(take_ev().empty());
  seconds(2);
  EXPECT_EQ((Strings{"4 h1 f0"}), take_ev());
}

TEST_F(AgRig, PassThroughHandsTheBytesToTheClientWhichAnswersAndCompletes) {
  enable(BTA_AG_PASS_THROUGH);
  register_ag(BTA_HFP_SERVICE_MASK, 0);
  take_ev();
  peer_connect(1);
  take_ev();
  g_co.clear();
  EXPECT_EQ("", say("AT+BRSF=3\r"));
  EXPECT_EQ((Strings{"tx 1 AT+BRSF=3\r"}), g_co);
  run([] { bta_ag_ci_rx_write(1, "\r\n+BRSF: 0\r\n\r\nOK\r\n", 19); });
  EXPECT_EQ(r("+BRSF: 0") + r("OK"), take_rx());
  // More than one message's worth of text arrives whole and in order.
  std::string big(4104, 'x');
  big[4102] = 'y';
  big[4103] = 'z';
  run([&] { bta_ag_ci_rx_write(1, big.data(), UINT16(big.size())); });
  EXPECT_EQ(big, take_rx());
  run([] { bta_ag_ci_slc_ready(1); });
  EXPECT_EQ((Strings{"4 h1 f0"}), take_ev());
}

struct AtCase {
  std::string line;
  std::string answer;
  Strings events;
};

TEST_F(AgRig, AtInterpreterCaseTable) {
  enable();
  peer_record(0x111E, 0x111E, 0x0106, 9, 0x1F);
  register_ag(BTA_HFP_SERVICE_MASK, BTA_AG_FEAT_ECC | BTA_AG_FEAT_EXTERR | BTA_AG_FEAT_ECS);
  take_ev();
  peer_connect(1);
  take_ev();
  const std::string err = r("ERROR");
  auto cme = [](int n) { return r("+CME ERROR: " + std::to_string(n)); };
  std::string overlong = "AT+VGS=1" + std::string(503, 'X');  // 511 characters, then a new line
  const std::vector<AtCase> cases = {
      {"AT+BRSF=127\r", r("+BRSF: 448") + r("OK"), {}},
      {"at+vgs=7\r", r("OK"), {"7 h1 '7' n7 i0"}},
      {"AT+VG", "", {}},
      {"S=3\r", r("OK"), {"7 h1 '3' n3 i0"}},
      {"AT+VGS=16\r", err, {}},
      {"AT+VGS?\r", err, {}},
      {"AT+VGS=x\r", err, {}},
      {"AT+FOO=1\r", err, {}},
      {"AT+BCC\r", err, {}},  // codec connection: not supported, refused
      {"AT\r", r("OK"), {}},
      {"AT+CMEE=1\r", r("OK"), {}},
      {"AT+VGS=16\r", cme(4), {}},
      {"AT+FOO=1\r", cme(4), {}},
      {"AT\r\n", r("OK"), {}},  // a bare AT, then an empty line
      {"at\r", r("OK"), {}},
      {"A\r\n", "", {}},
      {"XY+VGS=3\r", "", {}},
      {std::string("AT\0X\r", 5), r("OK"), {}},  // nothing after AT but a NUL
      {std::string("\0\0AT+VGM=4\n", 11), r("OK"), {"8 h1 '4' n4 i0"}},
      {"AT+CMER=3,0,0\r", cme(25), {}},
      {"AT+CMER=,0,0,1\r", cme(25), {}},
      {"AT+CMER=3,0,0,0\r", r("OK"), {"4 h1 f127"}},
      {"AT+BIA=0,,1\r", r("OK"), {}},
      {"AT+BIA=01\r", cme(21), {}},
      {"AT+BIA=0,2\r", cme(21), {}},
      {"AT+BIA=,,,,,,,,,,,,,,,,,,,,1\r", cme(21), {}},
      {"ATD>12;\r", "", {"11 h1 '>12;' n0 i0"}},
      {"ATD>1a\r", cme(27), {}},
      {"ATD+4930123#*;\r", "", {"11 h1 '+4930123#*;' n0 i0"}},
      {"ATD12x;\r", cme(27), {}},
      {"ATDV1\r", cme(4), {}},
      {"ATA\r", r("OK"), {"10 h1 '' n0 i0"}},
      {"AT+CHUP\r", r("OK"), {"13 h1 '' n0 i0"}},
      {"AT+CHLD=2\r", "", {"12 h1 '2' n0 i0"}},
      {"AT+CHLD=12\r", "", {"12 h1 '12' n0 i2"}},
      {"AT+VTS=5\r", r("OK"), {"15 h1 '5' n0 i0"}},
      {"AT+VTS=55\r", cme(25), {}},
      {"AT+BTRH?\r", cme(4), {}},
      {"AT+BVRA=1\r", cme(4), {}},
      {"AT+CLCC\r", "", {"22 h1 '' n0 i0"}},
      {"AT+COPS=3,0\r", r("OK"), {}},
      {"AT+COPS?\r", "", {"23 h1 '?' n0 i0"}},
      {"AT+CBC=50\r", r("OK"), {"25 h1 '50' n50 i0"}},
      {"AT+BCS=1\r", cme(4), {}},
      {"AT+BAC=1,2\r", cme(4), {}},
      {"AT+BCC\r", cme(4), {}},
      {"hello\x1A", cme(4), {}},
      {overlong, "", {}},
      {"AT+VGM=2\r", r("OK"), {"8 h1 '2' n2 i0"}},
  };
  for (const AtCase& c : cases) {
    EXPECT_EQ(c.answer, say(c.line)) << c.line;
    EXPECT_EQ(c.events, take_ev()) << c.line;
  }
  EXPECT_EQ((UINT32{1} << 1), bta_ag_cb.scb[0].bia_masked_out);
  // 600 bytes with no line end: nothing answered; what follows the 511th
  // character starts a new line.
  EXPECT_EQ("", say("AT+VGS=2" + std::string(592, 'Y')));
  EXPECT_EQ("", say("\r"));
  EXPECT_EQ(r("OK"), say(std::string(511, 'Z') + "AT+VGS=9\r"));
  EXPECT_EQ((Strings{"7 h1 '9' n9 i0"}), take_ev());
}
}  // namespace

namespace {

class AgCalls : public AgRig {
 protected:
  // An open hands-free connection with caller id and indicators on.
  void open_hf(UINT32 features = BTA_AG_FEAT_ECC | BTA_AG_FEAT_NOSCO) {
    enable();
    peer_record(0x111E, 0x111E, 0x0106, 9, 0x1F);
    register_ag(BTA_HFP_SERVICE_MASK, features);
    peer_connect(1);
    slc(0x7F);
    EXPECT_EQ(r("OK"), say("AT+CLIP=1\r"));
    take_rx();
    take_ev();
  }
};

TEST_F(AgCalls, IncomingCallRingsWithCallerIdEveryFourSecondsUntilAnswered) {
  open_hf();
  result(1, BTA_AG_RESULT_IN_CALL, res("5551234", 145));
  const std::string ring = r("RING") + r("+CLIP: 5551234,145");
  EXPECT_EQ(r("+CIEV: 2,1") + ring, take_rx());
  seconds(3);
  EXPECT_EQ("", take_rx());
  seconds(1);
  EXPECT_EQ(ring, take_rx());
  seconds(4);
  EXPECT_EQ(ring, take_rx());
  result(1, BTA_AG_RESULT_CALL_CONN);
  EXPECT_EQ(r("+CIEV: 1,1") + r("+CIEV: 2,0"), take_rx());
  seconds(8);
  EXPECT_EQ("", take_rx());
  // The same value twice sends its indicator once.
  result(1, BTA_AG_RESULT_CALL_ACTIVE);
  EXPECT_EQ("", take_rx());
  result(1, BTA_AG_RESULT_END_CALL);
  EXPECT_EQ(r("+CIEV: 1,0"), take_rx());
  // A number type outside the table becomes 129; ending stops the ring.
  result(1, BTA_AG_RESULT_IN_CALL, res("777", 300));
  EXPECT_EQ(r("+CIEV: 2,1") + r("RING") + r("+CLIP: 777,129"), take_rx());
  result(1, BTA_AG_RESULT_END_CALL);
  EXPECT_EQ(r("+CIEV: 2,0"), take_rx());
  seconds(5);
  EXPECT_EQ("", take_rx());
}

TEST_F(AgCalls, IndicatorsRespectTheActivationMaskAndResultsBecomeText) {
  open_hf(BTA_AG_FEAT_NOSCO | BTA_AG_FEAT_EXTERR);
  EXPECT_EQ(r("OK"), say("AT+BIA=,,,0\r"));
  tBTA_AG_RES_DATA d{};
  d.ind = {4, 3};
  result(1, BTA_AG_RESULT_IND, d);
  EXPECT_EQ("", take_rx());
  d.ind = {2, 1};
  result(1, BTA_AG_RESULT_IND, d);
  result(1, BTA_AG_RESULT_IND, d);  // on demand: sent again
  EXPECT_EQ(r("+CIEV: 2,1") + r("+CIEV: 2,1"), take_rx());
  d.ind = {5, 1};
  result(1, BTA_AG_RESULT_IND, d);
  EXPECT_EQ(r("+CIEV: 5,1"), take_rx());
  // Text results: only OK for an empty text, the error code instead.
  result(1, BTA_AG_RESULT_TEXT, res("", 0, BTA_AG_OK_CONTINUE));
  EXPECT_EQ(r("OK"), take_rx());
  result(1, BTA_AG_RESULT_CNUM, res(",\"5551234\",129,,4", 0, BTA_AG_OK_CONTINUE));
  EXPECT_EQ(r("+CNUM: ,\"5551234\",129,,4") + r("OK"), take_rx());
  EXPECT_EQ(r("OK"), say("AT+CMEE=1\r"));
  tBTA_AG_RES_DATA e = res("x", 0, BTA_AG_OK_ERROR);
  e.errcode = 30;
  result(1, BTA_AG_RESULT_COPS, e);
  EXPECT_EQ(r("+CME ERROR: 30"), take_rx());
  result(1, BTA_AG_RESULT_SPK, res("", 9));
  result(1, BTA_AG_RESULT_INBAND_RING, [] { tBTA_AG_RES_DATA x{}; x.state = 1; return x; }());
  EXPECT_EQ(r("+VGS: 9") + r("+BSIR: 1"), take_rx());
  result(1, 21);  // beyond the codes: ignored
  EXPECT_EQ("", take_rx());
  // Results for every block (0xFFFF) reach the one in use.
  result(BTA_AG_HANDLE_ALL, BTA_AG_RESULT_MIC, res("", 4));
  EXPECT_EQ(r("+VGM: 4"), take_rx());
}

TEST_F(AgCalls, ShortIndicatorTextIsReadOnlyWithinTheString) {
  open_hf();
  // "1" followed by stale bytes after its terminator: the call-setup value
  // must not be taken from beyond the string.
  tBTA_AG_RES_DATA d = res("1");
  d.str[2] = '1';
  result(1, BTA_AG_RESULT_CIND, d);
  EXPECT_EQ(r("+CIND: 1") + r("OK"), take_rx());
  EXPECT_EQ(1, bta_ag_cb.scb[0].call_ind);
  EXPECT_EQ(0, bta_ag_cb.scb[0].callsetup_ind);
  result(1, BTA_AG_RESULT_CIND, res(""));
  EXPECT_EQ(1, bta_ag_cb.scb[0].call_ind);
}

TEST_F(AgRig, HeadsetConnectionAnswersTheHeadsetTable) {
  enable();
  register_ag(BTA_HSP_SERVICE_MASK, 0);
  take_ev();
  peer_connect(bta_ag_cb.profile[BTA_AG_HSP].scn, 0x1112);
  EXPECT_EQ((Strings{"2 h1 s5 st0", "4 h1 f0"}), take_ev());
  EXPECT_EQ(r("OK"), say("AT+CKPD=200\r"));
  EXPECT_EQ((Strings{"9 h1 '200' n200 i0"}), take_ev());
  EXPECT_EQ(r("ERROR"), say("ATA\r"));
  EXPECT_EQ(r("ERROR"), say("AT+CKPD=199\r"));
  EXPECT_EQ(r("ERROR"), say("AT+BCS=1\r"));
  EXPECT_EQ(r("OK"), say("AT\r"));
  EXPECT_EQ(r("OK"), say("AT+VGS=3\r"));
  EXPECT_EQ((Strings{"7 h1 '3' n3 i0"}), take_ev());
  result(1, BTA_AG_RESULT_SPK, res("", 5));
  EXPECT_EQ(r("+VGS= 5"), take_rx());
  result(1, BTA_AG_RESULT_TEXT, res("+XYZ", 0, BTA_AG_OK_CONTINUE));
  EXPECT_EQ(r("+XYZ") + r("OK"), take_rx());
}

TEST_F(AgRig, UnknownCommandsAndTextBlocksGoToTheClientWhenAsked) {
  enable();
  register_ag(BTA_HFP_SERVICE_MASK, BTA_AG_FEAT_UNAT);
  take_ev();
  peer_connect(1);
  take_ev();
  EXPECT_EQ(r("OK"), say("AT\r"));  // a bare AT is the module's own to answer
  EXPECT_EQ(Strings{}, take_ev());
  EXPECT_EQ("", say("AT+CMGS=\"123\"\rhello\x1A"));
  EXPECT_EQ((Strings{"24 h1 '+CMGS=\"123\"' n0 i0", "24 h1 'hello\x1A' n0 i0"}), take_ev());
  result(1, BTA_AG_RESULT_TEXT, res("+CMGS: 5", 0, BTA_AG_OK_CONTINUE));
  EXPECT_EQ(r("+CMGS: 5") + r("OK"), take_rx());
}

TEST_F(AgRig, OutgoingOpenFallsBackFromHandsFreeToTheOldHeadsetRecord) {
  enable();
  // A headset of the oldest kind: only the 0x1108 class.
  peer_record(0x1108, 0x1108, 0x0100, 7);
  peer_listen(7, 0x1108);
  register_ag(0, 0);
  take_ev();
  run([] { BTA_AgOpen(1, kB, 0, kBoth); });
  EXPECT_EQ((Strings{"2 h1 s5 st0", "4 h1 f0"}), take_ev());
  EXPECT_EQ(0x0100, bta_ag_cb.scb[0].hsp_version);
  EXPECT_EQ(7, bta_ag_cb.scb[0].peer_scn);
  EXPECT_EQ(BTA_AG_ROLE_INT, bta_ag_cb.scb[0].role);
  EXPECT_EQ(r("OK"), say("AT+VGM=8\r"));
  run([] { BTA_AgClose(1); });
  EXPECT_EQ((Strings{"8 h1 '8' n8 i0", "3 h1"}), take_ev());
}

TEST_F(AgRig, OutgoingOpenFailuresReportTheirStatus) {
  enable();
  register_ag(0, 0);
  take_ev();
  // No record at all: discovery fails after the fallbacks.
  run([] { BTA_AgOpen(1, kB, 0, kBoth); });
  EXPECT_EQ((Strings{"2 h1 s5 st1"}), take_ev());
  // A record but nobody listening: the RFCOMM connection fails.
  peer_record(0x111E, 0x111E, 0x0105, 6, 0);
  run([] { BTA_AgOpen(1, kB, 0, BTA_HFP_SERVICE_MASK); });
  EXPECT_EQ((Strings{"2 h1 s5 st2"}), take_ev());
  EXPECT_EQ(BTA_AG_INIT_ST, bta_ag_cb.scb[0].state);
  // A result in any state but open is ignored; a deregistered handle is gone.
  result(1, BTA_AG_RESULT_SPK, res("", 1));
  run([] { BTA_AgDeregister(1); });
  EXPECT_FALSE(bta_ag_cb.scb[0].in_use);
}

TEST_F(AgRig, DeregisteringAnOpenConnectionClosesAndFreesTheBlock) {
  enable();
  register_ag(BTA_HFP_SERVICE_MASK, 0);
  take_ev();
  peer_connect(1);
  take_ev();
  run([] { BTA_AgDeregister(1); });
  EXPECT_EQ((Strings{"3 h1"}), take_ev());
  EXPECT_FALSE(bta_ag_cb.scb[0].in_use);
  EXPECT_EQ(0u, bta_ag_cb.profile[BTA_AG_HFP].sdp_handle);
}

}  // namespace

namespace {

// HCI commands of the synchronous links as "opcode: params" hex.
class AgSco : public AgCalls {
 protected:
  void SetUp() override {
    AgCalls::SetUp();
    in_stack_task([] {
      btm_sco_set_esco_supported(TRUE);
      btm_cb.devcb.local_version.hci_version = 4;
      btu_cb.hci_cmd_cb[0].cmd_window = 250;
    });
  }
  Strings sco_cmds() {
    drain_tasks();
    Strings out;
    for (auto& p : take_sent()) {
      if ((p.event & 0xFF00) != 0x2000 || p.bytes.size() < 3) continue;
      UINT16 op = UINT16(p.bytes[0] | (p.bytes[1] << 8));
      if (op != 0x0428 && op != 0x0429 && op != 0x042A && op != 0x0406 && op != 0x0407) continue;
      char b[8];
      std::snprintf(b, sizeof b, "%04x", op);
      std::string s = b;
      if (op == 0x042A || op == 0x0406) s += " " + hex(&p.bytes.back(), 1);  // the reason
      out.push_back(s);
    }
    return out;
  }
  UINT8 mode() { return btm_cb.sco_cb.desired_sco_mode; }
  void connected(UINT8 status, UINT16 handle = 0x0101) {
    run([&] { btm_sco_connected(status, kA, handle, nullptr); });
  }
  void removed(UINT16 handle = 0x0101) {
    run([&] { btm_sco_removed(handle, 0x13); });
  }
  const tBTA_AG_SCO_CB& sco() { return bta_ag_cb.sco; }
};

TEST_F(AgSco, NewerHandsFreeGetsEscoFirstThenAnScoRetryBeforeAnyReport) {
  open_hf(BTA_AG_FEAT_ECC);
  EXPECT_EQ(BTA_AG_SCO_LISTEN_ST, sco().state);
  sco_cmds();
  g_co.clear();
  run([] { BTA_AgAudioOpen(1); });
  EXPECT_EQ(BTA_AG_SCO_OPENING_ST, sco().state);
  EXPECT_EQ(BTM_LINK_TYPE_ESCO, mode());
  EXPECT_TRUE(bta_ag_cb.scb[0].retry_with_sco_only);
  EXPECT_EQ((Strings{"0428"}), sco_cmds());
  // The eSCO attempt fails: plain SCO follows, nothing is reported.
  connected(0x1F);
  EXPECT_TRUE(take_ev().empty());
  EXPECT_EQ(BTM_LINK_TYPE_SCO, mode());
  EXPECT_FALSE(bta_ag_cb.scb[0].retry_with_sco_only);
  EXPECT_EQ((Strings{"0428"}), sco_cmds());
  connected(0);
  EXPECT_EQ((Strings{"5 h1"}), take_ev());
  EXPECT_EQ((Strings{"audio 1 3", "audio 1 3", "audio 1 2"}), g_co);
  EXPECT_EQ(BTA_AG_SCO_OPEN_ST, sco().state);
  // An index of some other link is ignored.
  run([] { bta_ag_sco_disc_cback(1); });
  EXPECT_EQ(BTA_AG_SCO_OPEN_ST, sco().state);
  run([] { BTA_AgAudioClose(1); });
  EXPECT_EQ((Strings{"0406 13"}), sco_cmds());
  removed();
  EXPECT_EQ((Strings{"6 h1"}), take_ev());
  EXPECT_EQ(BTA_AG_SCO_LISTEN_ST, sco().state);
}

TEST_F(AgSco, EndingACallWithAudioOpenSendsTheIndicatorsAfterTheLinkCloses) {
  open_hf(BTA_AG_FEAT_ECC);
  run([] { BTA_AgAudioOpen(1); });
  connected(0x1F);
  connected(0);
  take_ev();
  tBTA_AG_RES_DATA d{};
  d.audio_handle = 1;
  result(1, BTA_AG_RESULT_CALL_CONN, d);  // audio already there: indicators at once
  EXPECT_EQ(r("+CIEV: 1,1"), take_rx());
  sco_cmds();
  result(1, BTA_AG_RESULT_END_CALL);
  EXPECT_EQ("", take_rx());
  EXPECT_EQ((Strings{"0406 13"}), sco_cmds());
  EXPECT_EQ(BTA_AG_POST_SCO_CALL_END, bta_ag_cb.scb[0].post_sco);
  // An incoming call during the release is held and announced after it.
  result(1, BTA_AG_RESULT_IN_CALL, res("5551234", 129));
  EXPECT_EQ("", take_rx());
  removed();
  EXPECT_EQ(r("+CIEV: 1,0") + r("+CIEV: 2,1") + r("RING") + r("+CLIP: 5551234,129"), take_rx());
  EXPECT_EQ((Strings{"6 h1"}), take_ev());
}

TEST_F(AgSco, PeerRequestsAreAcceptedOnlyWithAServiceLevelConnection) {
  enable();
  peer_record(0x111E, 0x111E, 0x0106, 9, 0x1F);
  register_ag(BTA_HFP_SERVICE_MASK, 0);
  peer_connect(1);
  take_ev();
  sco_cmds();
  const DEV_CLASS cod = {0x20, 0x04, 0x08};
  // Before the connection is complete: rejected with 0x0D.
  run([&] { btm_sco_conn_req(kA, cod, BTM_LINK_TYPE_ESCO); });
  EXPECT_EQ((Strings{"042a 0d"}), sco_cmds());
  connected(0x0D);  // the controller reports the refused link
  seconds(6);  // the connection completes on the timer
  EXPECT_EQ((Strings{"4 h1 f31"}), take_ev());
  EXPECT_EQ(BTA_AG_SCO_LISTEN_ST, sco().state);
  // The peer's eSCO request is accepted and opens the audio.
  run([&] { btm_sco_conn_req(kA, cod, BTM_LINK_TYPE_ESCO); });
  EXPECT_EQ((Strings{"0429"}), sco_cmds());
  EXPECT_EQ(BTA_AG_SCO_OPENING_ST, sco().state);
  connected(0);
  EXPECT_EQ((Strings{"5 h1"}), take_ev());
  EXPECT_EQ(BTA_AG_SCO_OPEN_ST, sco().state);
  removed();
  EXPECT_EQ((Strings{"6 h1"}), take_ev());
  // A request crossing our own set-up (reported on the link being set
  // up) is refused with 0x0F.
  run([] { BTA_AgAudioOpen(1); });
  EXPECT_EQ(BTA_AG_SCO_OPENING_ST, sco().state);
  sco_cmds();
  run([&] {
    BTM_RegForEScoEvts(bta_ag_cb.sco.cur_idx, bta_ag_esco_connreq_cback);
    btm_sco_conn_req(kA, cod, BTM_LINK_TYPE_ESCO);
  });
  EXPECT_EQ((Strings{"042a 0f"}), sco_cmds());
}

TEST_F(AgSco, HeadsetGetsPlainScoFromTheFirstAttempt) {
  enable();
  register_ag(BTA_HSP_SERVICE_MASK, 0);
  peer_connect(bta_ag_cb.profile[BTA_AG_HSP].scn, 0x1112);
  take_ev();
  run([] { BTA_AgAudioOpen(1); });
  EXPECT_EQ(BTM_LINK_TYPE_SCO, mode());
  EXPECT_FALSE(bta_ag_cb.scb[0].retry_with_sco_only);
  connected(0);
  EXPECT_EQ((Strings{"5 h1"}), take_ev());
}

}  // namespace

namespace {

TEST_F(AgCalls, TsharkDecodesEveryFrameOfTheDialogueAndTheCall) {
  open_hf();
  result(1, BTA_AG_RESULT_IN_CALL, res("5551234", 145));
  seconds(4);
  result(1, BTA_AG_RESULT_CALL_CONN);
  say("AT+VGS=9\r");
  say("ATD>12;\r");
  result(1, BTA_AG_RESULT_END_CALL);
  std::string lines = check_capture(1, 10);
  if (lines.empty()) GTEST_SKIP() << "no tshark";
  for (const char* want : {"AT+BRSF=127\\r", "+CIND: 0,0,1,4,0,5,0,0", "AT+CMER=3,0,0,1", "+CHLD: (0,1,1x,2,2x,3,4)",
                           "+CLIP: 5551234,145", "RING", "+CIEV: 1,1", "+CIEV: 2,0", "AT+VGS=9", "ATD>12;"})
    EXPECT_NE(std::string::npos, lines.find(want)) << want << " in\n" << lines;
}

}  // namespace

namespace {

TEST_F(AgSco, AudioMovesFromOneBlockToTheOtherAsATransfer) {
  enable();
  peer_record(0x111E, 0x111E, 0x0106, 9, 0x1F);
  register_ag(BTA_HFP_SERVICE_MASK, 0);
  register_ag(BTA_HSP_SERVICE_MASK, 0);
  peer_connect(1);
  g_raw_conn.clear();
  peer_connect(bta_ag_cb.profile[BTA_AG_HSP].scn, 0x1112);
  take_ev();
  seconds(6);  // block 1's connection completes on the timer
  take_ev();
  g_co.clear();
  run([] { BTA_AgAudioOpen(1); });
  connected(0x1F);  // eSCO refused, the SCO retry succeeds
  connected(0);
  EXPECT_EQ((Strings{"5 h1"}), take_ev());
  ASSERT_EQ(bta_ag_cb.sco.p_curr_scb, &bta_ag_cb.scb[0]);
  sco_cmds();
  g_co.clear();
  // Block 2 asks for the audio: block 1's link goes first.
  run([] { BTA_AgAudioOpen(2); });
  EXPECT_EQ(BTA_AG_SCO_CLOSE_XFER_ST, sco().state);
  EXPECT_EQ((Strings{"0406 13"}), sco_cmds());
  removed();
  EXPECT_EQ(BTA_AG_SCO_OPENING_ST, sco().state);
  EXPECT_EQ(bta_ag_cb.sco.p_curr_scb, &bta_ag_cb.scb[1]);
  EXPECT_EQ(BTM_LINK_TYPE_SCO, mode());  // a headset: plain SCO
  // Both blocks' peers share one address in this rig, so the device
  // manager refuses block 2's link while block 1 listens again for the
  // same address; the module has done its part: block 1 was told its audio
  // closed for a transfer, block 2 that its audio is being set up.
  EXPECT_EQ((Strings{"6 h1"}), take_ev());
  EXPECT_EQ((Strings{"audio 1 1", "audio 2 3"}), g_co);
}

}  // namespace
