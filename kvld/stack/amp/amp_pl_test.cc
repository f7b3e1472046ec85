// Physical links on one stack joined to a peer by a simulated air: the
// peer's A2MP messages are handed in, what the stack sends it is read off
// the air, the AMP controller's commands are read off its queue and its
// events handed in. Creation with a 249-byte assoc written as 248 + 1,
// acceptance, both sides creating at once, disconnection from either side,
// the timers, the refusals of the peer's requests; tshark on the capture and
// no key in any log line.
#include <gtest/gtest.h>

#include "stack/amp/amp_pl_rig.h"

using namespace l2c_test;
using namespace amp_test;

namespace {

// Created from above: the peer's 249-byte assoc written as 248 + 1, the
// local one read likewise and sent in the request; the link up with the
// dedicated key stored; 30 s idle ends it.
TEST_F(AmpPlTest, CreatedWrittenInFragmentsAndEndedWhenIdle) {
  const Bytes peer = assoc(249, 7), local = assoc(249, 100);
  peer_assoc(peer);
  ASSERT_EQ(peer, amp_cb.rh[i_rh_].rc[0].assoc_buf);
  // A channel moving to the peer's controller starts the link.
  tAMP_LLCB& l = amp_cb.llcb[0];
  l.in_use = 1;
  l.cid = 0x0040;
  l.state = LOG_LINK_MOVING;
  l.subst = 2;
  l.criteria = 3;
  l.i_rh = i_rh_;
  l.i_rc = 0;
  std::memcpy(l.bd_addr, kA, BD_ADDR_LEN);
  ASSERT_TRUE(amp_start_phys_link_creation(i_rh_, 0));
  EXPECT_EQ(&pl(), l.p_pl_move);
  EXPECT_EQ(3, l.subst);
  std::vector<Cmd> c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0435, c[0].opcode);
  // Handle 1, an 802.11 key of 32 bytes from a BR/EDR key of type 4: the
  // dedicated key derived from the generic one.
  ASSERT_EQ(35u, c[0].params.size());
  EXPECT_EQ(1, c[0].params[0]);
  EXPECT_EQ(32, c[0].params[1]);
  EXPECT_EQ(4, c[0].params[2]);
  UINT8 gamp[AMP_KEY_LEN], t = 0, ded[AMP_KEY_LEN], kl = 0;
  ASSERT_NE(nullptr, btm_sec_get_amp_key(kA, AMP_KEY_TYPE_GAMP, &t, gamp));
  ASSERT_TRUE(amp_sec_dedicated_key(1, gamp, ded, &t, &kl));
  // (the command carries it in the reverse order)
  EXPECT_EQ(Bytes(ded, ded + 32), Bytes(c[0].params.rbegin(), c[0].params.rend() - 3));
  EXPECT_EQ("CREATING/WAIT_CR_PHYS_L_STAT", state());
  EXPECT_EQ(1, amp_lc.cur_num_phs_lnks);

  EXPECT_TRUE(amp_hcic_create_phys_link_status(0, 1));
  EXPECT_EQ((std::vector<size_t>{248, 1}), write_assoc(peer, 1));
  EXPECT_EQ("CREATING/WAIT_CHANN_SELECT_EVT", state());
  EXPECT_TRUE(amp_cb.rh[i_rh_].rc[0].assoc_buf.empty());
  UINT8 sel[1] = {1};
  EXPECT_TRUE(amp_hcic_channel_select_event(sel, 1));
  read_local(local, 1);
  // The request: local controller 1 to the peer's 1, the local assoc.
  std::vector<std::string> s = sent();
  ASSERT_EQ(1u, s.size());
  const UINT8 id = pl().create_req.msg_id;
  EXPECT_EQ(hexs(msg(AMP_CREATE_PHYS_LINK_REQ, id, [&] {
              Bytes d = {1, 1};
              d.insert(d.end(), local.begin(), local.end());
              return d;
            }())),
            s[0]);
  EXPECT_EQ("CREATING/WAIT_CREATE_PHYS_L_COMPL", state());
  rx(msg(AMP_CREATE_PHYS_LINK_RSP, id, {1, 1, 0}));
  EXPECT_EQ(0, pl().create_req.msg_id);
  EXPECT_TRUE(complete(0, 1));
  EXPECT_EQ("OPERATING", state());
  EXPECT_EQ(AMP_LC_IN_USE, amp_lc.state);
  l.in_use = 0;  // the channel's own move is not followed here
  EXPECT_EQ(std::vector<std::string>{"0:1A"}, notes_);
  UINT8 stored[AMP_KEY_LEN];
  ASSERT_NE(nullptr, btm_sec_get_amp_key(kA, AMP_KEY_TYPE_802_11, &t, stored));
  EXPECT_EQ(Bytes(ded, ded + 32), Bytes(stored, stored + 32));
  // The generic key moved on: HMAC of "gamp" under the old one.
  UINT8 refreshed[AMP_KEY_LEN], want[AMP_KEY_LEN];
  amp_sec_hmac("gamp", gamp, want);
  ASSERT_NE(nullptr, btm_sec_get_amp_key(kA, AMP_KEY_TYPE_GAMP, &t, refreshed));
  EXPECT_EQ(Bytes(want, want + 32), Bytes(refreshed, refreshed + 32));

  // Idle 30 s: HCI disconnect (reason 0x1F) and the A2MP request.
  advance_seconds(29);
  EXPECT_EQ("OPERATING", state());
  advance_seconds(2);
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_OPERAT", state());
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0437, c[0].opcode);
  EXPECT_EQ((Bytes{1, 0x1F}), c[0].params);
  s = sent();
  const UINT8 did = pl().disc_req.msg_id;
  EXPECT_EQ(std::vector<std::string>{hexs(msg(AMP_DISCONN_PHYS_LINK_REQ, did, {1, 1}))}, s);
  rx(msg(AMP_DISCONN_PHYS_LINK_RSP, did, {1, 1, 0}));
  EXPECT_EQ(0, pl().disc_req.msg_id);
  EXPECT_TRUE(amp_hcic_disconnect_physical_link_status(0, 1));
  EXPECT_TRUE(disc_complete(0, 1, 0x16));
  EXPECT_FALSE(pl().in_use);
  EXPECT_EQ(0, amp_lc.cur_num_phs_lnks);
  EXPECT_EQ((std::vector<std::string>{"0:1A", "0:0A"}), notes_);
  EXPECT_FALSE(complete(0, 1));  // no link any more
  check_no_key_logged();
  check_capture(6);
}

// Accepted on the peer's request: answered 0, the 249-byte assoc written
// as 248 + 1; the peer's disconnect request answered (again 0 while
// disconnecting, nothing more done).
TEST_F(AmpPlTest, AcceptedThenDisconnectedByThePeer) {
  const Bytes peer = assoc(249, 9);
  Bytes d = {1, 1};
  d.insert(d.end(), peer.begin(), peer.end());
  rx(msg(AMP_CREATE_PHYS_LINK_REQ, 0x21, d));
  EXPECT_EQ(std::vector<std::string>{"0b210300010100"}, sent());
  EXPECT_EQ("ACCEPTING/WAIT_ACCEPT_PHYS_L_STAT", state());
  std::vector<Cmd> c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0436, c[0].opcode);
  EXPECT_EQ(1, c[0].params[0]);
  EXPECT_TRUE(amp_hcic_accept_phys_link_status(0, 1));
  EXPECT_EQ((std::vector<size_t>{248, 1}), write_assoc(peer, 1));
  EXPECT_EQ("ACCEPTING/WAIT_ACCEPT_PHYS_L_COMPL", state());
  EXPECT_TRUE(complete(0, 1));
  EXPECT_EQ("OPERATING", state());
  EXPECT_EQ(4, amp_cb.rh[i_rh_].rc[0].state);
  EXPECT_EQ(std::vector<std::string>{"0:1A"}, notes_);

  rx(msg(AMP_DISCONN_PHYS_LINK_REQ, 0x22, {1, 1}));
  EXPECT_EQ(std::vector<std::string>{"0d220300010100"}, sent());  // no request of our own
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_OPERAT", state());
  EXPECT_EQ(std::vector<UINT16>{0x0437}, opcodes());
  rx(msg(AMP_DISCONN_PHYS_LINK_REQ, 0x23, {1, 1}));
  EXPECT_EQ(std::vector<std::string>{"0d230300010100"}, sent());
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_OPERAT", state());
  EXPECT_TRUE(cmds().empty());
  // The controller never answers: 2 s later the record goes.
  advance_seconds(3);
  EXPECT_FALSE(pl().in_use);
  EXPECT_EQ((std::vector<std::string>{"0:1A", "0:0A"}), notes_);
  check_no_key_logged();
  check_capture(4);
}

// Both sides create at once: the greater address answers 3 and carries on;
// the smaller answers 0, ends its own attempt and, when the controller
// reports it gone (status 2), accepts the peer's link with a new handle.
TEST_F(AmpPlTest, SimultaneousCreationGreaterAddressWins) {
  struct Case {
    const char* name;
    UINT8 local_first;  // first byte of the local address (A's is 0xA0)
    const char* answer;
  };
  for (const Case& k : {Case{"local greater", 0xB0, "0b310300010103"}, Case{"local smaller", 0x90, "0b310300010100"}}) {
    SCOPED_TRACE(k.name);
    btm_cb.devcb.local_addr[0] = k.local_first;
    create_to_request(assoc(40, 1), assoc(30, 2));
    const UINT8 first_handle = pl().handle;
    Bytes d = {1, 1};
    const Bytes theirs = assoc(249, 5);
    d.insert(d.end(), theirs.begin(), theirs.end());
    rx(msg(AMP_CREATE_PHYS_LINK_REQ, 0x31, d));
    EXPECT_EQ(std::vector<std::string>{k.answer}, sent());
    if (k.local_first > 0xA0) {
      EXPECT_EQ("CREATING/WAIT_CREATE_PHYS_L_COMPL", state());
      EXPECT_TRUE(cmds().empty());
      EXPECT_TRUE(complete(0, first_handle));
      EXPECT_EQ("OPERATING", state());
    } else {
      EXPECT_EQ("DISCONNECTING/DISCONN_TO_ACCEPT", state());
      EXPECT_EQ(std::vector<UINT16>{0x0437}, opcodes());
      EXPECT_TRUE(cmds().empty());
      EXPECT_TRUE(sent().empty());  // the peer asked: no A2MP cancel
      EXPECT_TRUE(disc_complete(0, first_handle, 0x16));
      EXPECT_EQ("DISCONNECTING/DISCONN_TO_ACCEPT", state());
      EXPECT_TRUE(complete(2, first_handle));
      EXPECT_EQ("ACCEPTING/WAIT_ACCEPT_PHYS_L_STAT", state());
      EXPECT_EQ(first_handle + 1, pl().handle);
      std::vector<Cmd> c = cmds();
      ASSERT_EQ(1u, c.size());
      EXPECT_EQ(0x0436, c[0].opcode);
      EXPECT_EQ(first_handle + 1, c[0].params[0]);
      EXPECT_TRUE(amp_hcic_accept_phys_link_status(0, 1));
      EXPECT_EQ((std::vector<size_t>{248, 1}), write_assoc(theirs, pl().handle));
      EXPECT_TRUE(complete(0, pl().handle));
      EXPECT_EQ("OPERATING", state());
      EXPECT_EQ(1, amp_lc.cur_num_phs_lnks);
    }
    amp_deallocate_plcb(&pl(), TRUE);
    EXPECT_EQ(0, amp_lc.cur_num_phs_lnks);
    sent();
  }
  check_capture(6);
}

// Failures while creating: each ends with the record released and, where
// the controller holds a link, an HCI disconnect first.
TEST_F(AmpPlTest, CreationFailures) {
  // No BR/EDR link key: no key for the link, so no command; the only
  // record is not left taken and the channel that asked stays on BR/EDR.
  btm_find_dev(kA)->sec_flags &= UINT8(~BTM_SEC_LINK_KEY_KNOWN);
  peer_assoc(assoc(20, 1));
  tAMP_LLCB& l = amp_cb.llcb[0];
  l.in_use = 1;
  l.cid = 0x0040;
  l.state = LOG_LINK_MOVING;
  l.subst = 2;
  l.criteria = 4;
  l.i_rh = i_rh_;
  l.i_rc = 0;
  std::memcpy(l.bd_addr, kA, BD_ADDR_LEN);
  EXPECT_FALSE(amp_start_phys_link_creation(i_rh_, 0));
  EXPECT_FALSE(pl().in_use);
  EXPECT_EQ(nullptr, l.p_pl_move);
  EXPECT_EQ(BR_EDR, l.state);
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(0, amp_lc.cur_num_phs_lnks);
  EXPECT_TRUE(log_.contains("Missing BR/EDR Link Key"));
  l.in_use = 0;
  btm_find_dev(kA)->sec_flags |= BTM_SEC_LINK_KEY_KNOWN;

  // The controller refuses the create command: released at once.
  tAMP_PLCB* p = amp_allocate_plcb();
  ASSERT_NE(nullptr, p);
  tAMP_PL_DESCR d{0, 1, i_rh_};
  amp_pl_sm_exec(p, AMP_PL_UL_CREATE_REQ, &d);
  cmds();
  EXPECT_TRUE(amp_hcic_create_phys_link_status(0x0C, 1));
  EXPECT_FALSE(pl().in_use);
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(0, amp_lc.cur_num_phs_lnks);

  // The peer rejects the request (status 2): HCI disconnect, no cancel;
  // the controller's answer ends it.
  const UINT8 id = create_to_request(assoc(20, 1), assoc(10, 2));
  rx(msg(AMP_CREATE_PHYS_LINK_RSP, id, {1, 1, 2}));
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_CONN", state());
  EXPECT_EQ(std::vector<UINT16>{0x0437}, opcodes());
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(disc_complete(0, pl().handle, 0x16));
  EXPECT_TRUE(complete(0x16, pl().handle));
  EXPECT_FALSE(pl().in_use);

  // No answer from the controller within 8 s: disconnect, A2MP cancel
  // (the request was out), then 2 s for the disconnection.
  create_to_request(assoc(20, 1), assoc(10, 2));
  int secs = 0;
  while (pl().state == AMP_PL_CREATING && secs < 12) {
    advance_seconds(1);
    ++secs;
  }
  EXPECT_GE(secs, 7);
  EXPECT_LE(secs, 8);
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_CONN", state());
  EXPECT_EQ(std::vector<UINT16>{0x0437}, opcodes());
  std::vector<std::string> s = sent();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("0c", s[0].substr(0, 2));
  advance_seconds(3);
  EXPECT_FALSE(pl().in_use);
  EXPECT_EQ(0, amp_lc.cur_num_phs_lnks);
  // Only the release after the disconnection timed out is reported.
  EXPECT_EQ(std::vector<std::string>{"0:0A"}, notes_);
  check_capture(4);
}

// The peer's requests refused by table, and the 20 s short idle timer
// once the last channel has gone.
TEST_F(AmpPlTest, PeerRequestsRefusedAndShortIdleTimer) {
  struct Case {
    const char* name;
    Bytes m;
    const char* answer;  // "" nothing
  };
  const Bytes a10 = assoc(10, 3);
  auto req = [&](UINT8 sender, UINT8 receiver, const Bytes& a) {
    Bytes d = {sender, receiver};
    d.insert(d.end(), a.begin(), a.end());
    return msg(AMP_CREATE_PHYS_LINK_REQ, 0x41, d);
  };
  const Case cases[] = {
      {"create: unknown local controller", req(1, 2, a10), "0b410300020101"},
      {"create: unknown remote controller", req(3, 1, a10), "0b410300010301"},
      {"create: assoc longer than the controller takes", req(1, 1, assoc(301, 1)), "0b410300010102"},
      {"create: one byte", msg(AMP_CREATE_PHYS_LINK_REQ, 0x41, {1}), "01410200" "0000"},
      {"disconnect: wrong size", msg(AMP_DISCONN_PHYS_LINK_REQ, 0x42, {1, 1, 0}), "01420200" "0000"},
      {"disconnect: unknown local controller", msg(AMP_DISCONN_PHYS_LINK_REQ, 0x42, {1, 2}), "0d420300020101"},
      {"disconnect: unknown remote controller", msg(AMP_DISCONN_PHYS_LINK_REQ, 0x42, {3, 1}), "0d420300010302"},
      {"disconnect: no link", msg(AMP_DISCONN_PHYS_LINK_REQ, 0x42, {1, 1}), "0d420300010102"},
      {"create response: unknown identifier", msg(AMP_CREATE_PHYS_LINK_RSP, 0x43, {1, 1, 0}), ""},
      {"disconnect response: unknown identifier", msg(AMP_DISCONN_PHYS_LINK_RSP, 0x44, {1, 1, 0}), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rx(k.m);
    std::vector<std::string> s = sent();
    if (*k.answer)
      EXPECT_EQ(std::vector<std::string>{k.answer}, s);
    else
      EXPECT_TRUE(s.empty());
    EXPECT_FALSE(pl().in_use);
    EXPECT_TRUE(cmds().empty());
  }
  // A peer whose link key was not made by simple pairing: status 6.
  btm_find_dev(kA)->link_key_type = 0;
  rx(req(1, 1, a10));
  EXPECT_EQ(std::vector<std::string>{"0b410300010106"}, sent());
  EXPECT_FALSE(pl().in_use);
  btm_find_dev(kA)->link_key_type = 4;

  // A link up: a second request is answered 5.
  rx(req(1, 1, a10));
  sent();
  const UINT8 h = pl().handle;
  EXPECT_EQ(std::vector<UINT16>{0x0436}, opcodes());
  EXPECT_TRUE(amp_hcic_accept_phys_link_status(0, 1));
  EXPECT_EQ(std::vector<size_t>{10}, write_assoc(a10, h));
  pl().num_llcbs = 1;  // a channel already waits on it
  EXPECT_TRUE(complete(0, h));
  EXPECT_EQ("OPERATING", state());
  rx(req(1, 1, a10));
  EXPECT_EQ(std::vector<std::string>{"0b410300010105"}, sent());
  // With a channel on it no idle timer runs; its release starts the 20 s
  // one, and nothing else ends the link before.
  advance_seconds(40);
  EXPECT_EQ("OPERATING", state());
  pl().num_llcbs = 0;
  amp_pl_last_chan_released(&pl());
  advance_seconds(19);
  EXPECT_EQ("OPERATING", state());
  advance_seconds(2);
  EXPECT_EQ("DISCONNECTING/DISCONN_FROM_OPERAT", state());
  EXPECT_EQ(std::vector<UINT16>{0x0437}, opcodes());
  // The controller drops it: gone, told.
  EXPECT_TRUE(disc_complete(0, h, 0x13));
  EXPECT_FALSE(pl().in_use);
  EXPECT_EQ((std::vector<std::string>{"0:1A", "0:0A"}), notes_);
  check_capture(10);
}

}  // namespace
