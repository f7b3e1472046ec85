// The one-stack rig of the AMP tests on the simulated air: one stack with
// a local AMP controller, a discovered peer A whose controller information
// is stored, a BR/EDR key for A; the peer's A2MP messages are handed in,
// what the stack sends it is read off the air, the AMP controller's
// commands are read off its queue and its events handed in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/amp/amp_hci.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sec.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/amp/testing/amp_test_util.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace amp_test {

using namespace l2c_test;

inline const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};  // the peer
inline const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};  // the far end of the air, forgotten by the AMP manager
inline constexpr UINT16 kHA = 0x0010, kHB = 0x0020;
inline constexpr UINT8 kA2mpBit = 1 << L2CAP_A2MP_CID;
inline constexpr UINT8 kLinkKey[LINK_KEY_LEN] = {0x5a, 0x13, 0x77, 0x2e, 0x91, 0x04, 0xc8, 0x6b,
                                           0x3f, 0xd2, 0x48, 0xa6, 0x1e, 0x85, 0xf0, 0x39};

inline Bytes msg(UINT8 code, UINT8 id, const Bytes& data) {
  Bytes m = {code, id, UINT8(data.size()), UINT8(data.size() >> 8)};
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

inline Bytes assoc(size_t n, UINT8 seed) {
  Bytes a(n);
  for (size_t i = 0; i < n; ++i) a[i] = UINT8(seed + i * 3);
  return a;
}

struct Cmd {
  UINT16 opcode;
  Bytes params;
};

class AmpPlTest : public L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    amp_cb.trace_level = 5;
    btu_cb.hci_cmd_cb[1].cmd_window = 0;
    auto p = local_info(6, 0, 300);
    ASSERT_TRUE(AMP_Add_LC(0, p.data()));
    air_filter = [this](const AclOut& a, size_t) {
      cap_.push_back({a.handle != kHA, a.bytes});
      if (Bytes m = a2mp_of(a.bytes); !m.empty() && a.handle == kHA) to_peer_.push_back(hexs(m));
      return kDeliver;
    };
    join(kHA, kHB);
    ASSERT_NE(nullptr, connected_link(kA, kHA, 0xB8, L2CAP_FIXED_CHNL_SIG_BIT | kA2mpBit));
    ASSERT_NE(nullptr, connected_link(kB, kHB, 0xB8, L2CAP_FIXED_CHNL_SIG_BIT | kA2mpBit));
    settle();
    // What the stack sends to A reaches it as from B: B is forgotten, so
    // those frames are dropped, and A's answers are handed in by the test.
    amp_remove_rh(kB);
    for (const BD_ADDR* a : {&kA, &kB}) L2CA_SetIdleTimeoutByBdAddr(*a, 0xFFFF);
    i_rh_ = amp_find_i_rh_by_bd_addr(kA);
    ASSERT_NE(AMP_NO_RH, i_rh_);
    ASSERT_EQ(1, amp_cb.rh[i_rh_].num_rc);
    // The peer's controller information: assocs of up to 300 bytes.
    tAMP_RHCB& rh = amp_cb.rh[i_rh_];
    ASSERT_TRUE(amp_prep_get_request(&rh, &rh.rc[0], AMP_GET_INFO_REQ));
    rx(msg(AMP_GET_INFO_RSP, rh.rc[0].info_req.msg_id,
           {1, 0, 0x30, 0x75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2c, 0x01}));
    ASSERT_TRUE(rh.rc[0].info_valid);
    ASSERT_TRUE(BTM_SecAddDevice(kA, nullptr, nullptr, nullptr, nullptr, kLinkKey, 4, 0));
    std::memcpy(btm_cb.devcb.local_addr, kB, BD_ADDR_LEN);  // greater than A's
    AMP_RegisterForStatusNotif(&AmpPlTest::status_cb, TRUE, AMP_STATUS_MASK_PHYS_LINK);
    notes_.clear();
    to_peer_.clear();
    cmds();
  }
  void TearDown() override {
    cmds();
    L2capFixture::TearDown();
  }
  void settle() { advance_quick(50); }
  static void status_cb(UINT8 event, tAMP_STATUS_DATA* d) {
    notes_.push_back(std::to_string(event) + ":" + std::to_string(d->active) +
                     (std::memcmp(d->bd_addr, kA, BD_ADDR_LEN) == 0 ? "A" : "?"));
  }
  void rx(const Bytes& m) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + m.size())));
    ASSERT_NE(nullptr, p);
    p->offset = 0;
    p->len = UINT16(m.size());
    std::memcpy(bt_hdr_data(p), m.data(), m.size());
    amp_sig_data_ind(kA, p);
    settle();
  }
  std::vector<std::string> sent() {
    settle();
    std::vector<std::string> r;
    r.swap(to_peer_);
    return r;
  }
  // The AMP controller's commands (opcode, parameters), all taken.
  std::vector<Cmd> cmds() {
    std::vector<Cmd> out;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&btu_cb.hci_cmd_cb[1].cmd_xmit_q))) {
      const UINT8* d = bt_hdr_data(p);
      out.push_back({UINT16(d[0] | (d[1] << 8)), Bytes(d + 3, d + p->len)});
      GKI_freebuf(p);
    }
    return out;
  }
  std::vector<UINT16> opcodes() {
    std::vector<UINT16> o;
    for (const Cmd& c : cmds()) o.push_back(c.opcode);
    return o;
  }
  // The peer's assoc stored as its Get AMP Assoc answer.
  void peer_assoc(const Bytes& a) {
    tAMP_RHCB& rh = amp_cb.rh[i_rh_];
    ASSERT_TRUE(amp_prep_get_request(&rh, &rh.rc[0], AMP_GET_AMP_ASSOC_REQ));
    const UINT8 id = rh.rc[0].assoc_req.msg_id;
    sent();
    Bytes d = {1, 0};
    d.insert(d.end(), a.begin(), a.end());
    rx(msg(AMP_GET_AMP_ASSOC_RSP, id, d));
  }
  // Writes of the remote assoc checked fragment by fragment against a,
  // each answered; the fragments' lengths.
  std::vector<size_t> write_assoc(const Bytes& a, UINT8 handle) {
    std::vector<size_t> frags;
    for (int guard = 0; guard < 8; ++guard) {
      std::vector<Cmd> c = cmds();
      if (c.empty()) break;
      EXPECT_EQ(1u, c.size());
      if (c[0].opcode != 0x140B || c[0].params.size() < 5) {
        ADD_FAILURE() << "command 0x" << std::hex << c[0].opcode << " in place of a write of the assoc";
        break;
      }
      const Bytes& p = c[0].params;
      const UINT16 off = UINT16(p[1] | (p[2] << 8)), rest = UINT16(p[3] | (p[4] << 8));
      EXPECT_EQ(handle, p[0]);
      EXPECT_EQ(a.size() - off, rest);
      EXPECT_EQ(Bytes(a.begin() + off, a.begin() + off + (p.size() - 5)), Bytes(p.begin() + 5, p.end()));
      frags.push_back(p.size() - 5);
      UINT8 ev[2] = {0, handle};
      EXPECT_TRUE(amp_hcic_write_rem_assoc_com_compl(ev, 1));
    }
    return frags;
  }
  // The local assoc read for the link, given as 248 + the rest.
  void read_local(const Bytes& a, UINT8 handle) {
    UINT16 from = 0;
    while (from < a.size()) {
      std::vector<Cmd> c = cmds();
      ASSERT_EQ(1u, c.size());
      ASSERT_EQ(0x140A, c[0].opcode);
      EXPECT_EQ(handle, c[0].params[0]);
      EXPECT_EQ(from, c[0].params[1] | (c[0].params[2] << 8));
      const UINT16 n = UINT16(std::min<size_t>(248, a.size() - from));
      const UINT16 remaining = UINT16(a.size() - from);
      Bytes p = {0, handle, UINT8(remaining), UINT8(remaining >> 8)};
      p.insert(p.end(), a.begin() + from, a.begin() + from + n);
      EXPECT_TRUE(amp_hcic_read_local_amp_assoc_resp(p.data(), 1, UINT16(p.size())));
      from = UINT16(from + n);
    }
  }
  BOOLEAN complete(UINT8 status, UINT8 handle) {
    UINT8 ev[2] = {status, handle};
    return amp_hcic_physical_link_complete(ev, 1);
  }
  BOOLEAN disc_complete(UINT8 status, UINT8 handle, UINT8 reason) {
    UINT8 ev[3] = {status, handle, reason};
    return amp_hcic_disconnect_physical_link_complete(ev, 1);
  }
  // A link created from above up to the Create Physical Link Request on
  // the air: its identifier.
  UINT8 create_to_request(const Bytes& peer, const Bytes& local) {
    peer_assoc(peer);
    tAMP_PLCB* p = amp_allocate_plcb();
    EXPECT_NE(nullptr, p);
    tAMP_PL_DESCR d{0, 1, i_rh_};
    amp_pl_sm_exec(p, AMP_PL_UL_CREATE_REQ, &d);
    std::vector<Cmd> c = cmds();
    EXPECT_EQ(1u, c.size());
    EXPECT_EQ(0x0435, c.empty() ? 0 : c[0].opcode);
    EXPECT_TRUE(amp_hcic_create_phys_link_status(0, 1));
    write_assoc(peer, pl().handle);
    UINT8 sel[1] = {pl().handle};
    EXPECT_TRUE(amp_hcic_channel_select_event(sel, 1));
    read_local(local, pl().handle);
    std::vector<std::string> s = sent();
    EXPECT_EQ(1u, s.size());
    const UINT8 id = pl().create_req.msg_id;
    EXPECT_NE(0, id);
    return id;
  }
  tAMP_PLCB& pl() { return amp_lc.pl; }
  std::string state() { return std::string(amp_pl_state_name(pl().state)) + amp_pl_subst_name(pl().subst); }
  // Every A2MP frame decodes in tshark, none malformed, and no key
  // shows in the capture.
  void check_capture(size_t min_frames) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    std::string all = check_a2mp_capture(cap_, min_frames);
    all.erase(std::remove(all.begin(), all.end(), ' '), all.end());
    for (const Bytes& k : keys()) {
      EXPECT_EQ(std::string::npos, all.find(hexs(Bytes(k.begin(), k.begin() + 8))));
      EXPECT_EQ(std::string::npos, all.find(hexs(Bytes(k.rend() - 8, k.rend()))));
    }
  }
  // The link key, and the generic and dedicated keys derived from it.
  std::vector<Bytes> keys() {
    std::vector<Bytes> out = {Bytes(kLinkKey, kLinkKey + LINK_KEY_LEN)};
    UINT8 k[AMP_KEY_LEN], t = 0;
    for (UINT8 type : {AMP_KEY_TYPE_GAMP, AMP_KEY_TYPE_802_11})
      if (btm_sec_get_amp_key(kA, type, &t, k)) out.push_back(Bytes(k, k + AMP_KEY_LEN));
    return out;
  }
  void check_no_key_logged() {
    std::vector<Bytes> k = keys();
    EXPECT_EQ(3u, k.size());
    for (const Bytes& key : k) expect_key_not_logged(log_, key.data());
  }

  kvl_test::LogCapture log_;
  std::vector<std::pair<bool, Bytes>> cap_;
  std::vector<std::string> to_peer_;
  UINT16 i_rh_ = AMP_NO_RH;
  static inline std::vector<std::string> notes_;
};

}  // namespace amp_test
