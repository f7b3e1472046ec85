// Test fixture of SDP: L2CAP's fixture (two links of one L2CAP joined by
// a simulated air) with SDP started, and a plain channel between the
// links on which a test plays the peer of SDP's server or client: a
// connection block of SDP is set on one end of the channel, and what SDP
// sends there arrives as SDUs at the other end.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/sdp/sdp_int.h"

namespace sdp_test {

using l2c_test::Bytes;

inline const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
inline const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
inline constexpr UINT16 kHA = 0x0010, kHB = 0x0020;
inline constexpr UINT16 kPsm = 0x1001;

class SdpFixture : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    sdp_init();
    sdp_cb.trace_level = 2;
    cb_ = l2c_test::upper_cbacks(0);
    ASSERT_EQ(kPsm, L2CA_Register(kPsm, &cb_));
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    l2c_test::UpperRecorder& u = l2c_test::upper(0);
    u.auto_cfg_req = TRUE;
    u.cfg_req = tL2CAP_CHNL_CFG{};
    u.cfg_req.mtu_present = TRUE;
    u.cfg_req.mtu = 1000;
    // The plain channel: SDP's end is cid_, the test's end tcid_.
    cid_ = L2CA_ConnectReq(kPsm, kB);
    ASSERT_NE(0, cid_);
    pump();
    tL2C_CCB* p = l2cu_find_ccb_by_cid(nullptr, cid_);
    ASSERT_NE(nullptr, p);
    tcid_ = p->remote_cid;
  }
  void TearDown() override {
    for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
      if (c.conn_phase != SDP_STATE_IDLE) sdpu_release_ccb(&c);
    L2capFixture::TearDown();
  }

  // A connection block of SDP on the plain channel, connected.
  tSDP_CONN_BLOCK* block(bool client, UINT16 peer_mtu) {
    tSDP_CONN_BLOCK* c = sdpu_allocate_ccb();
    c->conn_phase = SDP_STATE_CONNECTED;
    c->con_flags = client ? SDP_FLAGS_IS_ORIG : 0;
    c->l2cap_cid = cid_;
    c->peer_mtu = peer_mtu;
    std::memcpy(c->peer_bd, kB, BD_ADDR_LEN);
    return c;
  }
  static BT_HDR* pdu(const Bytes& b) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 8 + b.size())));
    p->offset = 8;
    p->len = UINT16(b.size());
    p->event = 0;
    p->layer_specific = 0;
    if (!b.empty()) std::memcpy(bt_hdr_data(p), b.data(), b.size());
    return p;
  }
  // Hands a PDU to SDP as its channel would and returns what SDP sent.
  std::vector<Bytes> feed_sdp(const Bytes& b) {
    sdp_data_ind(cid_, pdu(b));
    return sent();
  }
  std::vector<Bytes> sent() {
    pump();
    std::vector<Bytes> out = l2c_test::upper(0).rx[tcid_];
    l2c_test::upper(0).rx[tcid_].clear();
    return out;
  }

  tL2CAP_APPL_INFO cb_;
  UINT16 cid_ = 0, tcid_ = 0;
};

// A request or response PDU: id, transaction id, parameter length, parameters.
inline Bytes sdp_pdu(UINT8 id, UINT16 tid, const Bytes& params) {
  // Sized once: GCC 12 at -O2 takes growing a five-byte vector for an
  // out-of-bounds copy.
  Bytes b(5 + params.size());
  b[0] = id;
  b[1] = UINT8(tid >> 8);
  b[2] = UINT8(tid);
  b[3] = UINT8(params.size() >> 8);
  b[4] = UINT8(params.size());
  std::copy(params.begin(), params.end(), b.begin() + 5);
  return b;
}

// An attribute of a local record as its type byte followed by its value
// bytes; empty when the record has no such attribute.
inline Bytes local_attr(UINT32 handle, UINT16 id) {
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(handle);
  for (UINT16 i = 0; r && i < r->attr_count; ++i)
    if (r->attribute[i].id == id) {
      const UINT8* v = sdp_attr_value(r, &r->attribute[i]);
      Bytes out{r->attribute[i].type};
      out.insert(out.end(), v, v + r->attribute[i].len);
      return out;
    }
  return {};
}

}  // namespace sdp_test
