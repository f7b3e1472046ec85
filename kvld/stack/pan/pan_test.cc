// PAN on BNEP connection blocks set up by hand (channels L2CAP does not
// know, so what BNEP sends is refused and freed): the roles and their
// records, the rules on incoming connections and role changes, which
// frames go up and with what forward flag, and writes to every
// connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/pan/testing/pan_fixture.h"

using namespace l2c_test;

namespace {

const BD_ADDR kP1 = {0x02, 0, 0, 0, 0, 0x11};
const BD_ADDR kP2 = {0x02, 0, 0, 0, 0, 0x22};
const BD_ADDR kBcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const BD_ADDR kElsewhere = {0x02, 0, 0, 0, 0, 0x99};

std::vector<std::string> g_up;

void on_data(UINT16 h, const UINT8*, const UINT8*, UINT16 proto, BT_HDR* p, BOOLEAN ext, BOOLEAN fwd) {
  g_up.push_back(std::to_string(h) + " " + std::to_string(proto) + " " + std::to_string(p->len) + " " +
                 std::to_string(ext) + " " + std::to_string(fwd));
  GKI_freebuf(p);
}

std::string record_hex(UINT32 handle) {
  UINT8 buf[600];
  INT32 len = sizeof buf;
  const INT32 r = SDP_ReadRecord(handle, buf, &len);
  if (r < 0) return "";
  const UINT8* start = r == 1 ? buf + 1 : buf;  // a short sequence header starts one byte in
  std::string s;
  char b[4];
  for (INT32 i = 0; i < len; ++i) {
    std::snprintf(b, sizeof b, "%02x", start[i]);
    s += b;
  }
  return s;
}

std::string text_hex(const char* t) {
  std::string s;
  char b[4];
  for (size_t i = 0; i <= std::strlen(t); ++i) {
    std::snprintf(b, sizeof b, "%02x", UINT8(t[i]));
    s += b;
  }
  return s;
}

tSDP_UUID_VALUE u16(UINT16 v) {
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = v;
  return u;
}
tSDP_UUID_VALUE u128(UINT16 v, bool base = true) {
  static const UINT8 kBase[16] = {0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  tSDP_UUID_VALUE u{};
  u.len = 16;
  std::memcpy(u.uu.uuid128, kBase, 16);
  u.uu.uuid128[2] = UINT8(v >> 8);
  u.uu.uuid128[3] = UINT8(v);
  if (!base) u.uu.uuid128[15] ^= 1;
  return u;
}

class PanTest : public PanFixture {
 protected:
  void SetUp() override {
    PanFixture::SetUp();
    g_up.clear();
    tPAN_REGISTER reg{};
    reg.pan_data_buf_ind_cb = on_data;
    PAN_Register(&reg);
    bnep_cb.trace_level = BT_TRACE_LEVEL_DEBUG;  // BNEP_ConnectResp's answer is traced
  }
  // A BNEP block whose peer's setup request passed the security check,
  // waiting for PAN's answer.
  UINT16 bnep_waiting(const BD_ADDR peer, UINT16 cid) {
    tBNEP_CONN* b = bnepu_allocate_bcb(peer);
    b->con_state = BNEP_STATE_CONN_SETUP;
    b->con_flags = BNEP_FLAGS_SETUP_RCVD;
    b->l2cap_cid = cid;
    b->rem_mtu_size = 1691;
    return b->handle;
  }
  // PAN's answer to an indication: the response code BNEP was given, or -1.
  int indicate(const BD_ADDR peer, UINT16 cid, const tSDP_UUID_VALUE& remote, const tSDP_UUID_VALUE& local,
               UINT16* handle = nullptr) {
    log.clear();
    const UINT16 h = bnep_waiting(peer, cid);
    if (handle) *handle = h;
    pan_conn_ind_cb(h, peer, &remote, &local, FALSE);
    for (int r : {0, 5, 7, 8, 9})
      if (log.contains("BNEP_ConnectResp()  for handle " + std::to_string(h) + ", responce " + std::to_string(r)))
        return r;
    return -1;
  }
  // A PAN connection up on a BNEP block (handle returned).
  UINT16 connected(const BD_ADDR peer, UINT16 cid, UINT16 local, UINT16 remote) {
    UINT16 h = 0;
    EXPECT_EQ(0, indicate(peer, cid, u16(remote), u16(local), &h));
    pan_connect_state_cb(h, peer, BNEP_SUCCESS, FALSE);
    return h;
  }
  kvl_test::LogCapture log;  // one capture at a time
  void frame(UINT16 h, const BD_ADDR dst) {
    auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
    p->offset = BNEP_MINIMUM_OFFSET;
    p->len = 20;
    p->layer_specific = 0;
    pan_data_buf_ind_cb(h, kP1, dst, 0x0800, p, FALSE);
  }
};

TEST_F(PanTest, RolesPublishTheirRecordsAndARefusedRoleIsNotStored) {
  EXPECT_EQ(PAN_FAILURE, PAN_SetRole(0x08, nullptr, nullptr, nullptr, nullptr));
  const UINT8 levels[3] = {0, 0, 1};
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_CLIENT, levels, "", nullptr, nullptr));
  const UINT32 panu = pan_cb.pan_user_sdp_handle;
  ASSERT_NE(0u, panu);
  EXPECT_NE(std::string::npos, record_hex(panu).find("090100251150414e20557365722053657276696365" "00"));
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_GN_SERVER | PAN_ROLE_NAP_SERVER, levels, nullptr, nullptr, "My NAP"));
  EXPECT_EQ(0u, pan_cb.pan_user_sdp_handle);
  EXPECT_EQ("", record_hex(panu));  // deleted
  const std::string nap = record_hex(pan_cb.pan_nap_sdp_handle);
  const std::string gn = record_hex(pan_cb.pan_gn_sdp_handle);
  for (const std::string& part : {
           std::string("0900013503191116"),                                   // service class
           std::string("090004" "3518" "3506190100" "09000f" "350e19000f" "090100" "3506" "090800" "090806"),
           std::string("0900053503191002"),                                   // public browse root
           std::string("090006" "3509" "09656e" "09006a" "090100"),           // language base
           std::string("0900080" "8ff"),                                      // availability
           std::string("090009" "3508" "3506191116090100"),                   // profile descriptor
           std::string("09010025") + "07" + text_hex("My NAP"),               // the name given
           std::string("090101250b") + text_hex("Public NAP"),                // description
           std::string("09030a090001"), std::string("09030b090005"), std::string("09030c0a001312d0")}) {
    EXPECT_NE(std::string::npos, nap.find(part)) << part << "\n" << nap;
  }
  EXPECT_NE(std::string::npos, gn.find("09010025" "16" + text_hex("Group Network Service"))) << gn;
  EXPECT_NE(std::string::npos, gn.find("09030a090000")) << gn;
  EXPECT_EQ(std::string::npos, gn.find("09030b")) << gn;
  EXPECT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_GN_SERVER | PAN_ROLE_NAP_SERVER, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(PAN_ROLE_GN_SERVER | PAN_ROLE_NAP_SERVER, pan_cb.role);
}

TEST_F(PanTest, IncomingConnectionsFollowTheRolesAndTheRulesOnUsers) {
  struct Case {
    const char* what;
    UINT8 roles;
    tSDP_UUID_VALUE remote, local;
    int answer;
  } cases[] = {
      {"user only, asked to be a NAP", PAN_ROLE_CLIENT, u16(0x1115), u16(0x1116), 8},
      {"NAP only, asked to be a user", PAN_ROLE_NAP_SERVER, u16(0x1116), u16(0x1115), 8},
      {"NAP only, asked to be a GN", PAN_ROLE_NAP_SERVER, u16(0x1115), u16(0x1117), 8},
      {"source outside PAN", PAN_ROLE_NAP_SERVER, u16(0x1234), u16(0x1116), 7},
      {"destination outside PAN", PAN_ROLE_NAP_SERVER, u16(0x1115), u16(0x1200), 8},
      {"remote 32-bit with upper bits", PAN_ROLE_NAP_SERVER, [] { tSDP_UUID_VALUE u{}; u.len = 4; u.uu.uuid32 = 0x00011115; return u; }(), u16(0x1116), 7},
      {"remote 128-bit outside the base form", PAN_ROLE_NAP_SERVER, u128(0x1115, false), u128(0x1116), 7},
      {"local 128-bit outside the base form", PAN_ROLE_NAP_SERVER, u128(0x1115), u128(0x1116, false), 8},
      {"UUID size 8", PAN_ROLE_NAP_SERVER, [] { tSDP_UUID_VALUE u{}; u.len = 8; return u; }(), u16(0x1116), 9},
      {"128-bit base forms", PAN_ROLE_NAP_SERVER, u128(0x1115), u128(0x1116), 0},
  };
  UINT16 cid = 0x0700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(c.roles, nullptr, nullptr, nullptr, nullptr));
    UINT16 h = 0;
    EXPECT_EQ(c.answer, indicate(kP1, ++cid, c.remote, c.local, &h));
    EXPECT_EQ(c.answer == 0, pan_get_pcb_by_handle(h) != nullptr);
    EXPECT_EQ(c.answer == 0 ? 1 : 0, pan_cb.num_conns);
    bnepu_release_bcb(bnepu_bcb_by_handle(h));
    if (tPAN_CONN* p = pan_get_pcb_by_handle(h)) pan_release_pcb(p);
    pan_cb.num_conns = 0;
  }
  // A user with a connection takes no second one; a NAP takes many, but a
  // second peer cannot make it a user.
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_CLIENT | PAN_ROLE_NAP_SERVER, nullptr, nullptr, nullptr, nullptr));
  connected(kP1, 0x0750, 0x1115, 0x1116);
  EXPECT_EQ(8, indicate(kP2, 0x0751, u16(0x1115), u16(0x1116)));
  EXPECT_TRUE(log.contains("PAN already have a connection and can't be user"));
  EXPECT_EQ(PAN_INVALID_SRC_ROLE, [] {
    UINT16 h = 0;
    return PAN_Connect(kP2, PAN_ROLE_CLIENT, PAN_ROLE_NAP_SERVER, &h);
  }());
}

TEST_F(PanTest, FramesGoUpWithTheForwardFlagOfTheRole) {
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_NAP_SERVER | PAN_ROLE_GN_SERVER, nullptr, nullptr, nullptr, nullptr));
  const UINT16 n1 = connected(kP1, 0x0701, 0x1116, 0x1115);
  connected(kP2, 0x0702, 0x1116, 0x1115);
  EXPECT_EQ(2, pan_cb.num_conns);
  frame(n1, kElsewhere);  // up, to be forwarded
  frame(n1, kBcast);      // copied to n2 and up
  frame(n1, kP2);         // relayed to n2 only
  const std::string s1 = std::to_string(n1);
  EXPECT_EQ((std::vector<std::string>{s1 + " 2048 20 0 1", s1 + " 2048 20 0 1"}), g_up);
  g_up.clear();
  // A GN hands the same frames up without the forward flag.
  PAN_SetRole(0, nullptr, nullptr, nullptr, nullptr);
  for (tBNEP_CONN& b : bnep_cb.bcb) b.con_state = BNEP_STATE_IDLE;
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_GN_SERVER, nullptr, nullptr, nullptr, nullptr));
  const UINT16 g1 = connected(kP1, 0x0703, 0x1117, 0x1115);
  frame(g1, kElsewhere);
  frame(g1, kBcast);
  const std::string s = std::to_string(g1);
  EXPECT_EQ((std::vector<std::string>{s + " 2048 20 0 0", s + " 2048 20 0 0"}), g_up);
  // A frame on a connection that is not up is dropped.
  g_up.clear();
  pan_get_pcb_by_handle(g1)->con_state = PAN_STATE_CONN_START;
  frame(g1, kElsewhere);
  EXPECT_TRUE(g_up.empty());
}

TEST_F(PanTest, WritesReachEveryConnectionOrSayWhyNot) {
  const UINT8 data[4] = {1, 2, 3, 4};
  EXPECT_EQ(PAN_FAILURE, PAN_Write(1, kP1, nullptr, 0x0800, data, 4, FALSE));  // no role, no connection
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_NAP_SERVER, nullptr, nullptr, nullptr, nullptr));
  const UINT16 n1 = connected(kP1, 0x0711, 0x1116, 0x1115);
  const UINT16 n2 = connected(kP2, 0x0712, 0x1116, 0x1115);
  // n2's BNEP block is not up: its copy fails, the broadcast still succeeds.
  bnepu_bcb_by_handle(n2)->con_state = BNEP_STATE_SEC_CHECKING;
  bnepu_bcb_by_handle(n2)->con_flags = 0;
  EXPECT_EQ(PAN_SUCCESS, PAN_Write(n1, kBcast, nullptr, 0x0806, data, 4, FALSE));
  EXPECT_EQ(BNEP_WRONG_STATE, PAN_Write(n2, kP2, nullptr, 0x0800, data, 4, FALSE));
  EXPECT_EQ(PAN_FAILURE, PAN_Write(6, kP2, nullptr, 0x0800, data, 4, FALSE));
  EXPECT_EQ(PAN_SUCCESS, PAN_Write(n1, kP1, nullptr, 0x0800, data, 4, FALSE));
  // Buffers are taken on every path.
  for (UINT16 h : {n1, n2, UINT16(6)}) {
    auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
    p->offset = BNEP_MINIMUM_OFFSET;
    p->len = 4;
    PAN_WriteBuf(h, h == n1 ? kBcast : kP1, nullptr, 0x0800, p, FALSE);
  }
  EXPECT_EQ(PAN_FAILURE, PAN_SetProtocolFilters(6, 0, nullptr, nullptr));
  EXPECT_EQ(PAN_SUCCESS, PAN_Disconnect(n1));
  EXPECT_EQ(PAN_FAILURE, PAN_Disconnect(n1));
  EXPECT_EQ(1, pan_cb.num_conns);
}

// A role change whose security check fails at once (no security record
// for the new role) leaves the connection, its UUIDs and the active role
// as they were.
TEST_F(PanTest, ARoleChangeFailingAtOnceKeepsTheActiveRole) {
  ASSERT_EQ(PAN_SUCCESS, PAN_SetRole(PAN_ROLE_CLIENT | PAN_ROLE_GN_SERVER, nullptr, nullptr, nullptr, nullptr));
  const UINT16 h = connected(kP1, 0x0721, 0x1115, 0x1117);
  ASSERT_EQ(PAN_ROLE_CLIENT, pan_cb.active_role);
  BTM_SecClrService(BTM_SEC_SERVICE_BNEP_GN);
  UINT16 out = 0;
  EXPECT_EQ(PAN_SUCCESS, PAN_Connect(kP1, PAN_ROLE_GN_SERVER, PAN_ROLE_CLIENT, &out));
  EXPECT_EQ(h, out);
  EXPECT_EQ(PAN_ROLE_CLIENT, pan_cb.active_role);
  const tPAN_CONN* p = pan_get_pcb_by_handle(h);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(PAN_STATE_CONNECTED, p->con_state);
  EXPECT_EQ(0x1115, p->src_uuid);
  EXPECT_EQ(0x1117, p->dst_uuid);
  EXPECT_EQ(BNEP_STATE_CONNECTED, bnepu_bcb_by_handle(h)->con_state);
}

}  // namespace
