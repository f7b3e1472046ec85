// Remote-host records: taking them up to the fourth, the lookups by address
// and controller id, request identifiers 1-255 and the matching of a
// response's identifier to the request it answers; storing what responses
// carry, the best controller pair and the channels a new pair takes up.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sig_pdu.h"

namespace {

class AmpRh : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    amp_init();
  }
  // Hosts a_ and b_, and channels 0x40-0x42 on BR/EDR with the criteria
  // given: the first two to a_, the third to b_; a_'s record.
  tAMP_RHCB& hosts_and_channels(const tAMP_CRITERIA (&crit)[3]) {
    addr(a_, 1);
    addr(b_, 2);
    UINT16 i = amp_add_rh(a_);
    amp_add_rh(b_);
    for (int k = 0; k < 3; ++k) {
      tAMP_LLCB& l = amp_cb.llcb[k];
      l.in_use = 1;
      l.cid = UINT16(AMP_FIRST_CID + k);
      l.state = BR_EDR;
      l.criteria = crit[k];
      std::memcpy(l.bd_addr, k == 2 ? b_ : a_, BD_ADDR_LEN);
    }
    return amp_cb.rh[i];
  }
  BD_ADDR a_, b_;
  static void addr(BD_ADDR a, UINT8 last) {
    const BD_ADDR base = {0x00, 0x1B, 0xDC, 0x01, 0x02, 0x00};
    for (int i = 0; i < 6; ++i) a[i] = base[i];
    a[5] = last;
  }
};

TEST_F(AmpRh, FourHostsThenNone) {
  BD_ADDR a;
  for (UINT8 i = 0; i < AMP_MAX_REMOTE_HOSTS; ++i) {
    addr(a, i);
    EXPECT_EQ(amp_add_rh(a), i);
  }
  EXPECT_EQ(amp_cb.num_rh, 4);
  addr(a, 9);
  EXPECT_EQ(amp_find_rhcb_free(), AMP_NO_RH);
  EXPECT_EQ(amp_add_rh(a), AMP_NO_RH);
  EXPECT_EQ(amp_cb.num_rh, 4);
  EXPECT_EQ(amp_find_i_rh_by_bd_addr(a), AMP_NO_RH);
  EXPECT_EQ(amp_find_p_rh_by_bd_addr(a), nullptr);

  addr(a, 2);
  EXPECT_EQ(amp_find_i_rh_by_bd_addr(a), 2);
  tAMP_RHCB* p = amp_find_p_rh_by_bd_addr(a);
  ASSERT_EQ(p, &amp_cb.rh[2]);
  EXPECT_EQ(p->peer_mtu, AMP_A2MP_MTU);
  EXPECT_EQ(p->peer_ext_feat, 0);
  EXPECT_EQ(p->sign_state, 0);

  // A freed record is taken again, cleared.
  p->rc[0].in_use = TRUE;
  p->in_use = FALSE;
  --amp_cb.num_rh;
  addr(a, 7);
  EXPECT_EQ(amp_add_rh(a), 2);
  EXPECT_FALSE(amp_cb.rh[2].rc[0].in_use);
  EXPECT_EQ(amp_find_i_rh_by_bd_addr(a), 2);
}

TEST_F(AmpRh, RecordIndicesInTheirTablesAndNoneOutside) {
  tAMP_LCCB other_lc{};
  tAMP_RHCB other_rh{};
  tAMP_LLCB other_llcb{};
  const tAMP_LLCB* past_llcb = amp_cb.llcb.data() + AMP_MAX_LLCB;
  struct Case {
    const char* what;
    UINT16 got, want;
  };
  const Case cases[] = {
      {"the local controller", amp_get_lc_ind(&amp_lc), 0},
      {"another controller", amp_get_lc_ind(&other_lc), 0xFFFF},
      {"no controller", amp_get_lc_ind(nullptr), 0xFFFF},
      {"the controller's link", amp_get_pl_ind(&amp_lc, &amp_lc.pl), 0},
      {"another controller's link", amp_get_pl_ind(&amp_lc, &other_lc.pl), 0xFFFF},
      {"a link asked of no controller", amp_get_pl_ind(nullptr, &amp_lc.pl), 0xFFFF},
      {"first host", amp_get_rh_ind(&amp_cb.rh[0]), 0},
      {"last host", amp_get_rh_ind(&amp_cb.rh[AMP_MAX_REMOTE_HOSTS - 1]), AMP_MAX_REMOTE_HOSTS - 1},
      {"a host outside the table", amp_get_rh_ind(&other_rh), 0xFFFF},
      {"no host", amp_get_rh_ind(nullptr), 0xFFFF},
      {"host 2's first controller", amp_get_rc_ind(&amp_cb.rh[2], &amp_cb.rh[2].rc[0]), 0},
      {"host 2's last controller", amp_get_rc_ind(&amp_cb.rh[2], &amp_cb.rh[2].rc[AMP_MAX_REMOTE_CTRLRS - 1]),
       AMP_MAX_REMOTE_CTRLRS - 1},
      {"host 1's controller asked of host 2", amp_get_rc_ind(&amp_cb.rh[2], &amp_cb.rh[1].rc[1]), 0xFFFF},
      {"a controller asked of no host", amp_get_rc_ind(nullptr, &amp_cb.rh[0].rc[0]), 0xFFFF},
      {"first channel", amp_get_llcb_ind(&amp_cb.llcb[0]), 0},
      {"channel of CID 0x45", amp_get_llcb_ind(&amp_cb.llcb[0x45 - AMP_FIRST_CID]), 5},
      {"last channel", amp_get_llcb_ind(&amp_cb.llcb[AMP_MAX_LLCB - 1]), AMP_MAX_LLCB - 1},
      {"one past the channels", amp_get_llcb_ind(past_llcb), 0xFFFF},
      {"a channel outside the table", amp_get_llcb_ind(&other_llcb), 0xFFFF},
      {"no channel", amp_get_llcb_ind(nullptr), 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(AmpRh, IdentifiersRunOneTo255ThenOne) {
  tAMP_RHCB& rh = amp_cb.rh[0];
  EXPECT_EQ(amp_next_msg_id(&rh), 1);
  EXPECT_EQ(amp_next_msg_id(&rh), 2);
  rh.next_id = 254;
  EXPECT_EQ(amp_next_msg_id(&rh), 255);
  EXPECT_EQ(amp_next_msg_id(&rh), 1);
  EXPECT_EQ(amp_next_msg_id(nullptr), 0);
}

TEST_F(AmpRh, ResponsesMatchTheirRequestsOnly) {
  BD_ADDR a;
  addr(a, 1);
  UINT16 i_rh = amp_add_rh(a);
  ASSERT_EQ(i_rh, 0);
  tAMP_RHCB& rh = amp_cb.rh[i_rh];
  rh.rc[0] = {};
  rh.rc[0].in_use = TRUE;
  rh.rc[0].rc_id = 5;
  rh.rc[1] = {};
  rh.rc[1].in_use = TRUE;
  rh.rc[1].rc_id = 6;
  rh.rc[0].info_req.msg_id = 3;
  rh.rc[1].info_req.msg_id = 4;
  rh.rc[1].assoc_req.msg_id = 3;

  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 3), 0);
  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 4), 1);
  EXPECT_EQ(amp_match_get_amp_assoc_msg_id(i_rh, 3), 1);
  EXPECT_EQ(amp_match_get_amp_assoc_msg_id(i_rh, 4), AMP_NO_INDEX);
  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 0), AMP_NO_INDEX);  // 0: nothing outstanding
  EXPECT_EQ(amp_match_get_info_msg_id(1, 3), AMP_NO_INDEX);     // host not in use
  EXPECT_EQ(amp_match_get_info_msg_id(AMP_NO_RH, 3), AMP_NO_INDEX);
  rh.rc[0].in_use = FALSE;  // a freed controller answers nothing
  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 3), AMP_NO_INDEX);

  EXPECT_EQ(amp_find_rc_by_rh_rc_id(i_rh, 6), &rh.rc[1]);
  EXPECT_EQ(amp_find_rc_by_rh_rc_id(i_rh, 5), nullptr);
  EXPECT_EQ(amp_find_rc_by_rh_rc_id(7, 6), nullptr);
}

// What Discover, Get Info and Get AMP Assoc Responses leave in the records.
TEST_F(AmpRh, ResponsesAreStoredOnlyWhenWhole) {
  BD_ADDR a;
  addr(a, 1);
  UINT16 i = amp_add_rh(a);
  tAMP_RHCB& rh = amp_cb.rh[i];
  // A type-9 controller is left out of the list; the rest is stored.
  const std::vector<UINT8> dscv = {0x9e, 0x02, 0x00, 0x00, 0, 0, 1, 1, 1, 6, 2, 9, 3};
  EXPECT_TRUE(amp_save_discover_response(dscv.data(), UINT16(dscv.size()), i, 1));
  EXPECT_EQ(2, rh.sign_state);
  ASSERT_EQ(1, rh.num_rc);
  EXPECT_EQ(1, rh.rc[0].rc_id);
  // Only the BR/EDR controller, a small MTU, a mask that does not end: no
  // controller stored.
  const std::vector<std::vector<UINT8>> refused = {
      {0x9e, 0x02, 0x00, 0x00, 0, 0, 1},
      {0x00, 0x02, 0x00, 0x00, 0, 0, 1, 1, 1, 6},
      {0x9e, 0x02, 0x00, 0x80, 0x00, 0x80},
      {0x9e, 0x02, 0x00, 0x00, 1, 0, 1, 1, 1, 6},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(amp_save_discover_response(r.data(), UINT16(r.size()), i, 1));
    EXPECT_EQ(0, rh.num_rc);
  }
  EXPECT_TRUE(amp_save_discover_response(dscv.data(), UINT16(dscv.size()), i, 1));
  tAMP_RCCB& rc = rh.rc[0];

  // Get Info: 17 bytes are stored but fail; another controller's id fails;
  // a failed status stores nothing; unasked (state not 1) is refused.
  std::vector<UINT8> info = {1, 0, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF9, 0x00};
  rc.state = 1;
  info[17] = 0x01;  // beyond the 17 bytes received: never read
  EXPECT_FALSE(amp_save_get_info_response(i, 0, 17, info.data()));
  EXPECT_EQ(10000u, rc.total_bw);
  EXPECT_EQ(0x00F9, rc.max_assoc_len);  // the byte it lacks reads as 0
  info[17] = 0x00;
  rc.state = 1;
  info[0] = 2;
  EXPECT_FALSE(amp_save_get_info_response(i, 0, 18, info.data()));
  info[0] = 1;
  info[1] = 1;
  rc.state = 1;
  rc.max_assoc_len = 0;
  EXPECT_FALSE(amp_save_get_info_response(i, 0, 18, info.data()));
  EXPECT_EQ(0, rc.max_assoc_len);
  info[1] = 0;
  rc.state = 2;
  EXPECT_FALSE(amp_save_get_info_response(i, 0, 18, info.data()));
  rc.state = 1;
  EXPECT_TRUE(amp_save_get_info_response(i, 0, 18, info.data()));
  EXPECT_EQ(2, rc.state);
  EXPECT_EQ(249, rc.max_assoc_len);

  // Get AMP Assoc: longer than the maximum, another id, a failed status or
  // unasked are refused; 249 bytes are stored.
  std::vector<UINT8> assoc(2 + 250, 0x5A);
  assoc[0] = 1;
  assoc[1] = 0;
  for (auto [len, id, status, state] : std::vector<std::array<UINT8, 4>>{{250, 1, 0, 3}, {249, 2, 0, 3},
                                                                          {249, 1, 1, 3}, {249, 1, 0, 2}}) {
    assoc[0] = id;
    assoc[1] = status;
    rc.state = state;
    EXPECT_FALSE(amp_save_get_assoc_response(&rc, UINT16(2 + len), assoc.data())) << int(len) << int(id);
    EXPECT_TRUE(rc.assoc_buf.empty());
  }
  assoc[0] = 1;
  assoc[1] = 0;
  rc.state = 3;
  EXPECT_TRUE(amp_save_get_assoc_response(&rc, 2 + 249, assoc.data()));
  EXPECT_EQ(4, rc.state);
  EXPECT_EQ(249u, rc.assoc_buf.size());
}

// The best pair towards a host, and the channels a new pair takes up:
// only the host's own.
TEST_F(AmpRh, BestPairAndTheChannelsItTakesUp) {
  // Two channels to this host (one BR/EDR only), one to the other.
  tAMP_RHCB& rh = hosts_and_channels({3, AMP_USE_AMP_NEVER, 3});
  amp_cb.lcs_num = 1;
  amp_lc.info.ctrlr_type = 1;
  amp_lc.info.amp_status = 6;
  amp_lc.info.total_bw = 1000;
  amp_lc.lc_id = 1;
  struct Rc {
    UINT8 type, status, state;
    UINT32 bw;
  };
  struct Case {
    const char* name;
    Rc rc[2];
    UINT8 exclude;
    UINT8 want;  // rc_id, 0 for none
  } const cases[] = {
      {"the one 802.11 controller", {{1, 6, 2, 500}, {0, 0, 0, 0}}, 0, 1},
      {"more usable bandwidth wins", {{1, 3, 2, 1000}, {1, 6, 2, 200}}, 0, 2},
      {"no capacity is replaced", {{1, 2, 2, 900}, {1, 0, 2, 0}}, 0, 2},
      {"an unusable controller is skipped", {{1, 6, 5, 900}, {1, 6, 2, 10}}, 0, 2},
      {"an excluded controller is skipped", {{1, 6, 2, 900}, {1, 6, 2, 10}}, 1, 2},
      {"no pair with an ECMA controller only", {{2, 6, 2, 900}, {0, 0, 0, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    rh.num_rc = 0;
    for (int k = 0; k < 2; ++k) {
      tAMP_RCCB& rc = rh.rc[k];
      rc = tAMP_RCCB{};
      rc.in_use = c.rc[k].type != 0;
      rc.rc_id = UINT8(k + 1);
      rc.type = c.rc[k].type;
      rc.status = c.rc[k].status;
      rc.state = c.rc[k].state;
      rc.total_bw = c.rc[k].bw;
      rc.info_valid = TRUE;
      rh.num_rc = UINT8(rh.num_rc + rc.in_use);
    }
    tAMP_LCCB* p_lc = nullptr;
    tAMP_RCCB* p_rc = nullptr;
    BOOLEAN found = amp_find_best_amp_ctrlr_pair(&rh, c.exclude, &p_lc, &p_rc);
    EXPECT_EQ(c.want != 0, bool(found)) << c.name;
    if (found) {
      EXPECT_EQ(&amp_lc, p_lc) << c.name;
      EXPECT_EQ(c.want, p_rc->rc_id) << c.name;
    }
  }
  // Of the channels on BR/EDR only this host's usable one is offered.
  EXPECT_EQ(1, amp_new_best_pair(&amp_lc, &rh, &rh.rc[0]));
  EXPECT_EQ(1, amp_new_best_pair(&amp_lc, &amp_cb.rh[1], &amp_cb.rh[1].rc[0]));
  EXPECT_EQ(0, amp_new_best_pair(nullptr, &rh, &rh.rc[0]));
}

// BR/EDR traffic of auto-switch channels, summed over the last 7 seconds:
// at the threshold every such channel of the host is offered a move once a
// second; a second of no traffic in all 7 slots stops the counting.
TEST_F(AmpRh, BrEdrTrafficOffersAutoSwitchChannelsAMove) {
  kvl_test::LogCapture log;
  amp_cb.trace_level = 5;
  tAMP_RHCB& rh = hosts_and_channels({AMP_AUTO_SWITCH_BIT | 3, 3, AMP_AUTO_SWITCH_BIT | 3});
  amp_cb.threshold_on_br_edr = 1000;
  auto moves = [&](UINT16 cid) {
    size_t n = 0;
    char want[80];
    snprintf(want, sizeof want, "Move CID 0x%04x BR/EDR->AMP", cid);
    for (const auto& l : log.lines()) n += l.text.find(want) != std::string::npos;
    return n;
  };
  // A channel without the bit does not start the count.
  amp_incr_br_edr_auto_sw_cnt(&amp_cb.llcb[1], 5000);
  EXPECT_FALSE(rh.br_as_run);
  amp_incr_br_edr_auto_sw_cnt(&amp_cb.llcb[0], 600);
  EXPECT_TRUE(rh.br_as_run);
  amp_incr_br_edr_auto_sw_cnt(&amp_cb.llcb[1], 100);  // counted once it runs
  btu_process_one_sec_tick();
  EXPECT_EQ(0, rh.br_as_timer.msg_id);  // 700 below 1000
  EXPECT_EQ(0u, moves(0x40));
  amp_incr_br_edr_auto_sw_cnt(&amp_cb.llcb[0], 300);
  btu_process_one_sec_tick();
  EXPECT_EQ(1, rh.br_as_timer.msg_id);
  EXPECT_EQ(1u, moves(0x40));
  EXPECT_EQ(0u, moves(0x41));  // no auto-switch bit
  EXPECT_EQ(0u, moves(0x42));  // another host
  // Still 1000 in the window: offered again each second until it drops.
  for (int t = 0; t < 5; ++t) btu_process_one_sec_tick();
  EXPECT_EQ(6u, moves(0x40));
  EXPECT_TRUE(rh.br_as_run);
  btu_process_one_sec_tick();  // the 700 leaves the window
  EXPECT_EQ(0, rh.br_as_timer.msg_id);
  EXPECT_EQ(6u, moves(0x40));
  btu_process_one_sec_tick();  // nothing left: counting stops
  EXPECT_FALSE(rh.br_as_run);
  for (int t = 0; t < 3; ++t) btu_process_one_sec_tick();
  EXPECT_EQ(6u, moves(0x40));
}

// A host a_ whose controller 1 carries channels 0x40 and 0x41 (the first
// with the auto-switch bit) on the local controller's physical link, and
// 0x42 (with the bit) on BR/EDR to the same host; the remote controller's
// record.
class AmpRhAmp : public AmpRh {
 protected:
  tAMP_RCCB& channels_on_amp() {
    tAMP_RHCB& rh = hosts_and_channels({AMP_AUTO_SWITCH_BIT | 3, 3, AMP_AUTO_SWITCH_BIT | 3});
    tAMP_RCCB& rc = rh.rc[0];
    rc.in_use = TRUE;
    rc.state = 4;
    rc.rc_id = 1;
    rc.type = 1;
    rc.status = 6;
    rc.info_valid = TRUE;
    rc.total_bw = 1000;
    rh.num_rc = 1;
    rh.sign_state = 2;
    amp_cb.lcs_num = 1;
    amp_lc.in_use = 1;
    amp_lc.lc_id = 1;
    amp_lc.info.ctrlr_type = 1;
    amp_lc.info.amp_status = 6;
    amp_lc.info.total_bw = 1000;
    tAMP_PLCB& pl = amp_lc.pl;
    pl.in_use = 1;
    pl.state = AMP_PL_OPERATING;
    pl.i_rh = 0;
    pl.i_rc = 0;
    pl.rc_id = 1;
    std::memcpy(pl.bd_addr, a_, BD_ADDR_LEN);
    std::memcpy(amp_cb.llcb[2].bd_addr, a_, BD_ADDR_LEN);  // all three to a_
    for (int k = 0; k < 2; ++k) {
      amp_cb.llcb[k].state = LOG_LINK_OPERATIONAL;
      amp_cb.llcb[k].p_pl = &pl;
      amp_cb.llcb[k].ctrl_id = 1;
      ++pl.num_llcbs;
    }
    return rc;
  }
  // A move of the channel that was started is taken back, as if the peer
  // had refused it: the channel is on AMP again with no move timer.
  static void refused(tAMP_LLCB& l) {
    btu_stop_timer(&l.ll_timer);
    l.state = LOG_LINK_OPERATIONAL;
    l.subst = 0;
    if (amp_cb.num_br_edr_chans) --amp_cb.num_br_edr_chans;
  }
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) btu_process_one_sec_tick();
  }
};

// What an auto-switch channel receives counts as what it sends, on the
// controller it runs on: while configuring on BR/EDR, open on BR/EDR and
// open on AMP; not while it moves or is taken down.
TEST_F(AmpRhAmp, ReceivedDataCountsByTheChannelsState) {
  tAMP_RCCB& rc = channels_on_amp();
  tAMP_RHCB& rh = amp_cb.rh[0];
  tAMP_LLCB& on_br = amp_cb.llcb[2];
  tAMP_LLCB& on_amp = amp_cb.llcb[0];
  struct Row {
    tAMP_LLCB* l;
    UINT8 state;
    bool counted;
  } const rows[] = {{&on_br, AMP_BR_EDR_CONFIG, true},       {&on_br, BR_EDR, true},
                    {&on_br, LOG_LINK_MOVING, false},        {&on_br, LOG_LINK_DISCONNECTING, false},
                    {&on_amp, LOG_LINK_OPERATIONAL, true},   {&on_amp, LOG_LINK_MOVING, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.l->cid) + " in " + std::to_string(r.state));
    rh.br_as_run = 0;
    rc.as_run = 0;
    rc.as_timer.msg_id = 0;
    rh.br_as_count.fill(0);
    rc.as_count.fill(0);
    r.l->state = r.state;
    r.l->subst = r.state == LOG_LINK_MOVING ? 4 : 0;
    BT_HDR* b = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
    ASSERT_NE(nullptr, b);
    b->offset = 0;
    b->len = 300;
    amp_ll_sm_exec(r.l, PEER_DATA_IND, b);
    const UINT32 got = r.l->p_pl ? rc.as_count[rc.as_ind] : rh.br_as_count[rh.br_as_ind];
    EXPECT_EQ(r.counted ? 300u : 0u, got);
    EXPECT_EQ(r.counted, (r.l->p_pl ? rc.as_run : rh.br_as_run) != 0);
  }
  btu_stop_timer(&rh.br_as_timer.tle);
  btu_stop_timer(&rc.as_timer.tle);
}

// AMP traffic of auto-switch channels, summed over the last 10 seconds: a
// channel without the bit does not start the count but is counted while
// it runs; no move before more than 8 seconds were counted; below the
// threshold the controller's auto-switch channels on AMP move to BR/EDR
// (the others stay) and switching pauses 4 seconds, bytes of that time set
// aside; at the threshold nothing moves until the bytes leave the window;
// with no channel left on the controller the count stops.
TEST_F(AmpRhAmp, LowAmpTrafficMovesAutoSwitchChannelsBackAndPauses) {
  amp_cb.trace_level = 5;
  tAMP_RCCB& rc = channels_on_amp();
  amp_cb.threshold_on_amp = 1000;
  tAMP_LLCB& sw = amp_cb.llcb[0];
  tAMP_LLCB& plain = amp_cb.llcb[1];
  tAMP_LLCB& on_br = amp_cb.llcb[2];
  amp_incr_amp_ctrl_auto_sw_cnt(&plain, 5000);
  EXPECT_FALSE(rc.as_run);
  amp_incr_amp_ctrl_auto_sw_cnt(&on_br, 5000);  // not on the link: nothing
  EXPECT_FALSE(rc.as_run);
  amp_incr_amp_ctrl_auto_sw_cnt(&sw, 600);
  EXPECT_TRUE(rc.as_run);
  amp_incr_amp_ctrl_auto_sw_cnt(&plain, 100);
  EXPECT_EQ(700u, rc.as_count[0]);
  // Nine seconds: too early to look at the sum.
  ticks(9);
  EXPECT_EQ(LOG_LINK_OPERATIONAL, sw.state);
  EXPECT_EQ(9u, rc.as_secs);
  ticks(1);  // 700 < 1000: the auto-switch channel moves
  EXPECT_EQ(LOG_LINK_MOVING, sw.state);
  EXPECT_EQ(LOG_LINK_OPERATIONAL, plain.state);
  EXPECT_EQ(BR_EDR, on_br.state);
  EXPECT_FALSE(rc.as_run);
  EXPECT_EQ(1, rc.as_timer.msg_id);
  refused(sw);
  // The pause: auto-switch bytes set aside, others not counted, no move.
  amp_incr_amp_ctrl_auto_sw_cnt(&sw, 250);
  amp_incr_amp_ctrl_auto_sw_cnt(&plain, 250);
  EXPECT_EQ(250u, rc.as_pause_bytes);
  EXPECT_FALSE(rc.as_run);
  ticks(3);
  EXPECT_EQ(1, rc.as_timer.msg_id);
  ticks(1);
  EXPECT_EQ(0, rc.as_timer.msg_id);
  EXPECT_FALSE(rc.as_timer.tle.in_use);  // no timer after the pause
  // Counting again, at the threshold: the channel stays until the bytes
  // leave the ten-second window.
  amp_incr_amp_ctrl_auto_sw_cnt(&sw, 1000);
  EXPECT_TRUE(rc.as_run);
  EXPECT_EQ(0u, rc.as_secs);
  ticks(10);
  EXPECT_EQ(LOG_LINK_OPERATIONAL, sw.state);
  ticks(1);
  EXPECT_EQ(LOG_LINK_MOVING, sw.state);
  refused(sw);
  ticks(4);  // the pause ends
  // No channel operational on the controller: the count stops.
  amp_incr_amp_ctrl_auto_sw_cnt(&sw, 10);
  EXPECT_TRUE(rc.as_run);
  sw.state = BR_EDR;
  plain.state = BR_EDR;
  ticks(1);
  EXPECT_FALSE(rc.as_run);
  EXPECT_FALSE(rc.as_timer.tle.in_use);
}

// New criteria with the switch bit for channels on AMP start the remote
// controller's count at once, before any byte.
TEST_F(AmpRhAmp, SwitchBitGivenToChannelsOnAmpStartsTheCount) {
  tAMP_RCCB& rc = channels_on_amp();
  for (int k = 0; k < 2; ++k) {
    amp_cb.llcb[k].criteria = 3;
    amp_cb.llcb[k].uuid = amp_default_uuid();
    amp_cb.llcb[k].own_cfg.fcr_present = TRUE;
    amp_cb.llcb[k].own_cfg.fcr.mode = L2CAP_FCR_ERTM_MODE;
  }
  amp_cb.llcb[2].uuid = {2, {0x1105}};  // another service: untouched
  EXPECT_TRUE(AMP_ChangeConnCriteria(a_, nullptr, AMP_AUTO_SWITCH_BIT | 3));
  EXPECT_EQ(AMP_AUTO_SWITCH_BIT | 3, amp_cb.llcb[1].criteria);
  EXPECT_TRUE(rc.as_run);
  EXPECT_EQ(0u, rc.as_count[0]);
  EXPECT_TRUE(rc.as_timer.tle.in_use);
  EXPECT_EQ(BR_EDR, amp_cb.llcb[2].state);
}

// The move request of a channel, by its state and criteria: moving
// already (1), on AMP to BR/EDR unless AMP only, on BR/EDR to the host's
// pair unless BR/EDR only; no channel, a channel being configured, or one
// with nowhere to go fails (0). AMP_MoveReq takes the criteria first
// (0xFFFFFFFF keeps them).
TEST_F(AmpRhAmp, MoveRequestResultsByStateAndCriteria) {
  channels_on_amp();
  struct Case {
    const char* name;
    UINT8 state;
    bool on_amp;
    tAMP_CRITERIA stored, asked;
    UINT8 want;
    UINT8 state_after;
  } cases[] = {
      {"on AMP to BR/EDR", LOG_LINK_OPERATIONAL, true, 3, AMP_KEEP_CRITERIA, 1, LOG_LINK_MOVING},
      {"on AMP, AMP only", LOG_LINK_OPERATIONAL, true, 3, AMP_USE_AMP_ONLY, 0, LOG_LINK_OPERATIONAL},
      {"on AMP, AMP only kept", LOG_LINK_OPERATIONAL, true, AMP_USE_AMP_ONLY, AMP_KEEP_CRITERIA, 0,
       LOG_LINK_OPERATIONAL},
      {"on BR/EDR to AMP", BR_EDR, false, 2, AMP_KEEP_CRITERIA, 1, LOG_LINK_MOVING},
      {"on BR/EDR, BR/EDR only", BR_EDR, false, 2, AMP_USE_AMP_NEVER, 0, BR_EDR},
      {"on BR/EDR, switch bit alone", BR_EDR, false, 2, AMP_AUTO_SWITCH_BIT, 0, BR_EDR},
      {"already moving", LOG_LINK_MOVING, false, 3, AMP_KEEP_CRITERIA, 1, LOG_LINK_MOVING},
      {"being configured", AMP_BR_EDR_CONFIG, false, 3, AMP_KEEP_CRITERIA, 0, AMP_BR_EDR_CONFIG},
  };
  tAMP_LLCB& l = amp_cb.llcb[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    l.state = c.state;
    l.subst = 0;
    l.p_pl = c.on_amp ? &amp_lc.pl : nullptr;
    l.criteria = c.stored;
    EXPECT_EQ(c.want, AMP_MoveReq(l.cid, c.asked));
    EXPECT_EQ(c.asked == AMP_KEEP_CRITERIA ? c.stored : c.asked, l.criteria);
    EXPECT_EQ(c.state_after, l.state);
    btu_stop_timer(&l.ll_timer);
    btu_stop_timer(&amp_cb.rh[0].rc[0].info_req.tle);
    btu_stop_timer(&amp_cb.rh[0].rc[0].assoc_req.tle);
  }
  // No such channel, or a host with no controller to go to.
  EXPECT_EQ(0, AMP_MoveReq(0x0049, AMP_KEEP_CRITERIA));
  EXPECT_EQ(0, AMP_MoveReq(0x0001, AMP_KEEP_CRITERIA));
  tAMP_LLCB& other = amp_cb.llcb[2];  // to a_, now without a controller
  amp_cb.rh[0].rc[0].in_use = FALSE;
  amp_cb.rh[0].num_rc = 0;
  other.state = BR_EDR;
  EXPECT_EQ(0, AMP_MoveReq(other.cid, AMP_KEEP_CRITERIA));
  EXPECT_EQ(BR_EDR, other.state);
}

}  // namespace
