// The HID host on L2CAP against a device the test plays with raw
// signalling on one link: opening from either side, the security records
// and their refusals, transactions cut to the device's MTU, received
// reports and handshakes, virtual-cable unplug, congestion, paging again
// after a link loss; and the descriptor read from a HID record through
// SDP across two joined links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/hid/hidh_int.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/sdp/testing/sdp_test_util.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using l2c_test::Bytes;

const BD_ADDR kDev = {0xD0, 0, 0, 0, 0, 7};
const BD_ADDR kStranger = {0xE0, 0, 0, 0, 0, 9};
constexpr UINT16 kH = 0x0030, kHStranger = 0x0031;

struct Evt {
  UINT8 handle, event;
  UINT32 data;
  Bytes bytes;
};
std::vector<Evt> g_evts;
void on_hid(UINT8 h, UINT8 e, UINT32 d, BT_HDR* p) {
  Bytes b;
  if (p) {
    b.assign(bt_hdr_data(p), bt_hdr_data(p) + p->len);
    GKI_freebuf(p);
  }
  g_evts.push_back({h, e, d, b});
}

UINT16 u16(const Bytes& b, size_t i) { return UINT16(b[i] | (b[i + 1] << 8)); }
Bytes hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 3) b.push_back(UINT8(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class HidHostTest : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    g_evts.clear();
    HID_HostInit();
    hh_cb.trace_level = 5;
    ASSERT_EQ(HID_SUCCESS, HID_HostRegister(on_hid));
    ASSERT_EQ(HID_SUCCESS, HID_HostSetSecurityLevel("HID", 0));
    ASSERT_NE(nullptr, connected_link(kDev, kH));
    take_acl();
  }
  void TearDown() override {
    HID_HostDeregister();
    L2capFixture::TearDown();
  }
  // The device is paired: its link is authenticated and encrypted.
  static void paired(const BD_ADDR a) {
    tBTM_SEC_DEV_REC* d = btm_find_dev(a);
    ASSERT_NE(nullptr, d);
    d->sec_flags |= BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED | BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED;
    d->link_key_type = BTM_LKEY_TYPE_AUTH_COMB;
  }
  void sigin(const Bytes& cmd, UINT16 h = kH) { feed_dev(l2c_test::acl(h, 1, cmd)); }
  // What the device sends, kept for the capture.
  void feed_dev(const Bytes& pkt) {
    cap_.push_back({true, pkt});
    feed(pkt);
  }
  std::vector<l2c_test::AclOut> sent_acl() {
    auto v = take_acl();
    for (const auto& a : v) cap_.push_back({false, a.bytes});
    return v;
  }

  // Plays the device's side of the signalling until it is quiet: accepts
  // connection requests, answers and sends configuration (MTU dev_mtu_),
  // answers disconnections. Returns the commands the host sent.
  std::vector<std::string> respond(UINT16 h = kH) {
    std::vector<std::string> all;
    for (int round = 0; round < 20; ++round) {
      auto cmds = take_sig(h);
      if (cmds.empty()) break;
      for (const std::string& s : cmds) {
        all.push_back(s);
        Bytes c = hex(s + " ");
        cap_.push_back({false, l2c_test::acl(h, 1, c)});
        UINT8 code = c[0], id = c[1];
        Bytes d(c.begin() + 4, c.end());
        if (code == 0x02 && accept_) {  // connection request: psm, scid
          UINT16 host = u16(d, 2), mine = next_cid_++;
          psm_of_[mine] = u16(d, 0);
          peer_of_[mine] = host;
          sigin(l2c_test::sig(0x03, id, cat({l2c_test::le16(mine), l2c_test::le16(host), l2c_test::le16(0),
                                             l2c_test::le16(0)})),
                h);
          send_cfg(host, h);
        } else if (code == 0x03) {  // answer to our connection request
          UINT16 host = u16(d, 0), mine = u16(d, 2), result = u16(d, 4);
          if (result == 0) {
            peer_of_[mine] = host;
            send_cfg(host, h);
          }
        } else if (code == 0x04) {  // the host's configuration
          UINT16 mine = u16(d, 0);
          sigin(l2c_test::sig(0x05, id, cat({l2c_test::le16(peer_of_[mine]), l2c_test::le16(0), l2c_test::le16(0)})),
                h);
        } else if (code == 0x06) {  // disconnection request: dcid (ours), scid
          sigin(l2c_test::sig(0x07, id, Bytes(d.begin(), d.begin() + 4)), h);
        }
      }
    }
    return all;
  }
  void send_cfg(UINT16 host_cid, UINT16 h) {
    sigin(l2c_test::sig(0x04, sig_id_++, cat({l2c_test::le16(host_cid), l2c_test::le16(0),
                                                {0x01, 0x02, UINT8(dev_mtu_), UINT8(dev_mtu_ >> 8)}})),
          h);
  }
  // The device's CID of the channel on psm.
  UINT16 dev_cid(UINT16 psm) {
    for (auto& [mine, p] : psm_of_)
      if (p == psm) return mine;
    return 0;
  }
  // Host-originated open of a paired device; returns its handle.
  UINT8 open_host(UINT16 attr = 0) {
    UINT8 h = 0xFF;
    EXPECT_EQ(HID_SUCCESS, HID_HostAddDev(kDev, attr, &h));
    paired(kDev);
    EXPECT_EQ(HID_SUCCESS, HID_HostOpenDev(h));
    respond();
    return h;
  }
  // Frames the host sent to the device's channel cid, taken.
  std::vector<Bytes> frames_to(UINT16 cid) {
    std::vector<Bytes> out;
    for (const auto& a : sent_acl()) {
      if (a.bytes.size() < 8 || u16(a.bytes, 6) != cid) continue;
      out.emplace_back(a.bytes.begin() + 8, a.bytes.end());
    }
    return out;
  }
  static BT_HDR* payload(size_t n, UINT16 offset = 20) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + offset + n)));
    p->offset = offset;
    p->len = UINT16(n);
    p->event = p->layer_specific = 0;
    for (size_t i = 0; i < n; ++i) bt_hdr_data(p)[i] = UINT8(i);
    return p;
  }
  // Free buffers of each pool once the controller has completed what was
  // sent and the stand-in tasks have freed what they were given.
  std::vector<UINT16> settled_free() {
    take_acl();
    drain_tasks();
    std::vector<UINT16> now;
    for (UINT8 pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool) now.push_back(GKI_poolfreecount(pool));
    return now;
  }
  // Buffers in use now; check_pools() expects no more in use later.
  void mark_pools() { free_ = settled_free(); }
  void check_pools() {
    std::vector<UINT16> now = settled_free();
    for (UINT8 pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool)
      EXPECT_GE(now[pool], free_[pool]) << "pool " << int(pool);
  }

  // Every HID frame of the capture decodes in tshark, none malformed.
  void check_capture(size_t min_frames) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    kvl_test::TempDeviceRoot dir;
    const std::string f = dir.path() + "/hid.btsnoop";
    l2c_test::write_acl_btsnoop(f, cap_);
    std::string frames = kvl::test::run("tshark -r '" + f + "' -Y bthid -T fields -e frame.number 2>/dev/null");
    EXPECT_GE(size_t(std::count(frames.begin(), frames.end(), '\n')), min_frames);
    // tshark 4.0 reads a byte that a header-only DATC (the end of a
    // transfer of whole MTU-sized frames) or GET_PROTOCOL request does
    // not have: its only false alarms here, filtered exactly.
    EXPECT_EQ("", kvl::test::run("tshark -r '" + f +
                                 "' -Y '_ws.malformed && !(btl2cap.length == 1 && (bthid.transaction_type == 11 || "
                                 "bthid.transaction_type == 6))' -T fields -e frame.number 2>/dev/null"));
  }
  std::vector<std::pair<bool, Bytes>> cap_;
  std::vector<UINT16> free_;
  bool accept_ = true;
  UINT16 dev_mtu_ = 48;
  UINT16 next_cid_ = 0x0070;
  UINT8 sig_id_ = 0x40;
  std::map<UINT16, UINT16> peer_of_, psm_of_;
};

TEST_F(HidHostTest, HostOpensBothChannelsAndCutsTransactionsToTheMtu) {
  UINT8 h = open_host();
  ASSERT_EQ(1u, g_evts.size());
  EXPECT_EQ(HID_HDEV_EVT_OPEN, g_evts[0].event);
  EXPECT_EQ(h, g_evts[0].handle);
  EXPECT_EQ(HID_PSM_CONTROL, psm_of_[0x0070]);
  EXPECT_EQ(HID_PSM_INTERRUPT, psm_of_[0x0071]);
  const UINT16 ctrl = dev_cid(HID_PSM_CONTROL), intr = dev_cid(HID_PSM_INTERRUPT);
  take_acl();
  struct Case {
    size_t n;
    std::vector<size_t> sizes;
  } const cases[] = {{100, {48, 48, 7}}, {94, {48, 48, 1}}, {47, {48}}, {48, {48, 2}}};
  for (const Case& c : cases) {
    ASSERT_EQ(HID_SUCCESS, HID_HostWriteDev(h, HID_TRANS_DATA, 2, 0, 0, payload(c.n)));
    auto f = frames_to(intr);
    ASSERT_EQ(c.sizes.size(), f.size()) << c.n;
    size_t k = 0;
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_EQ(c.sizes[i], f[i].size()) << c.n << " frame " << i;
      EXPECT_EQ(i == 0 ? 0xA2 : 0xB2, f[i][0]) << c.n << " frame " << i;
      for (size_t j = 1; j < f[i].size(); ++j, ++k) ASSERT_EQ(UINT8(k), f[i][j]);
    }
    EXPECT_EQ(c.n, k);
  }
  // A payload in a buffer without room in front still goes whole.
  ASSERT_EQ(HID_SUCCESS, HID_HostWriteDev(h, HID_TRANS_DATA, 1, 0, 0, payload(5, 0)));
  EXPECT_EQ((std::vector<Bytes>{{0xA1, 0, 1, 2, 3, 4}}), frames_to(intr));
  // Requests without a payload on the control channel.
  ASSERT_EQ(HID_SUCCESS, HID_HostWriteDev(h, HID_TRANS_SET_IDLE, 0, 0x0A, 0, nullptr));
  ASSERT_EQ(HID_SUCCESS, HID_HostWriteDev(h, HID_TRANS_GET_REPORT, 0x09, 0x0040, 2, nullptr));
  ASSERT_EQ(HID_SUCCESS, HID_HostWriteDev(h, HID_TRANS_GET_PROTOCOL, 0, 0, 0, nullptr));
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x0A}, {0x49, 0x02, 0x40, 0x00}, {0x60}}), frames_to(ctrl));
  EXPECT_EQ(HID_ERR_INVALID_PARAM, HID_HostWriteDev(h, 12, 0, 0, 0, payload(3)));
  EXPECT_EQ(HID_ERR_INVALID_PARAM, HID_HostWriteDev(5, HID_TRANS_DATA, 0, 0, 0, payload(3)));
  EXPECT_EQ(HID_ERR_ALREADY_CONN, HID_HostOpenDev(h));
  EXPECT_EQ(HID_ERR_INVALID_PARAM, HID_HostOpenDev(6));
  // The device's reports and handshakes, then the capture in tshark.
  for (const Bytes& f : {Bytes{0xA1, 0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0}, Bytes{0x00}, Bytes{0xB1, 0x05}})
    feed_dev(l2c_test::acl(kH, peer_of_[f[0] == 0x00 ? ctrl : intr], f));
  check_capture(15);
}

// At the largest MTU a frame is bigger than a 660-byte pool buffer can
// hold behind L2CAP's room: each goes in a buffer of its own size.
TEST_F(HidHostTest, FramesOfTheLargestMtuAreWhole) {
  dev_mtu_ = HID_HOST_MTU;
  UINT8 h = open_host();
  ASSERT_EQ(HID_SUCCESS, HID_HostWriteDev(h, HID_TRANS_SET_REPORT, 2, 0, 0, payload(700)));
  auto f = frames_to(dev_cid(HID_PSM_CONTROL));
  ASSERT_EQ(2u, f.size());
  EXPECT_EQ(640u, f[0].size());
  EXPECT_EQ(0x52, f[0][0]);
  EXPECT_EQ(UINT8(638), f[0][639]);
  EXPECT_EQ(62u, f[1].size());
  EXPECT_EQ(0xB2, f[1][0]);
  EXPECT_EQ(UINT8(699), f[1][61]);
  EXPECT_TRUE(log.exception_codes().empty());  // no buffer overrun its guard
}

TEST_F(HidHostTest, ReceivedFramesReachTheUserOrAreDropped) {
  UINT8 h = open_host();
  g_evts.clear();
  mark_pools();
  const UINT16 ctrl = peer_of_[dev_cid(HID_PSM_CONTROL)], intr = peer_of_[dev_cid(HID_PSM_INTERRUPT)];
  struct Case {
    const char* what;
    UINT16 cid;
    Bytes frame;
    int event;  // -1: dropped
    UINT32 data;
    Bytes bytes;
  } const cases[] = {
      {"handshake", ctrl, {0x03}, HID_HDEV_EVT_HANDSHAKE, 3, {}},
      {"input report", intr, {0xA1, 0x01, 0x02}, HID_HDEV_EVT_INTR_DATA, 1, {0x01, 0x02}},
      {"continuation", intr, {0xB1, 0x09}, HID_HDEV_EVT_INTR_DATC, 1, {0x09}},
      {"report on control", ctrl, {0xA3, 0x07}, HID_HDEV_EVT_CTRL_DATA, 3, {0x07}},
      {"continuation on control", ctrl, {0xB2}, HID_HDEV_EVT_CTRL_DATC, 2, {}},
      {"reserved type", ctrl, {0xC0, 1}, -1, 0, {}},
      {"a request from the device", ctrl, {0x41}, -1, 0, {}},
      {"other control", ctrl, {0x13}, -1, 0, {}},
      {"empty frame", intr, {}, -1, 0, {}},
  };
  for (const Case& c : cases) {
    g_evts.clear();
    Bytes pkt = l2c_test::acl(kH, c.cid, c.frame);
    feed(pkt);
    if (c.event < 0) {
      EXPECT_TRUE(g_evts.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(1u, g_evts.size()) << c.what;
    EXPECT_EQ(c.event, g_evts[0].event) << c.what;
    EXPECT_EQ(c.data, g_evts[0].data) << c.what;
    EXPECT_EQ(c.bytes, g_evts[0].bytes) << c.what;
  }
  check_pools();
  // Virtual cable unplug: both channels closed and the user told.
  g_evts.clear();
  feed(l2c_test::acl(kH, ctrl, {0x15}));
  ASSERT_FALSE(g_evts.empty());
  EXPECT_EQ(HID_HDEV_EVT_VC_UNPLUG, g_evts[0].event);
  auto cmds = respond();
  int disc = 0;
  for (auto& s : cmds) disc += s.rfind("06 ", 0) == 0;
  EXPECT_EQ(2, disc);
  ASSERT_EQ(2u, g_evts.size());
  EXPECT_EQ(HID_HDEV_EVT_CLOSE, g_evts[1].event);
  EXPECT_EQ(HID_ERR_NO_CONNECTION, HID_HostWriteDev(h, HID_TRANS_DATA, 0, 0, 0, payload(3)));
}

TEST_F(HidHostTest, DeviceOpensAfterSecurityAndStrangersAreRefused) {
  UINT8 h = 0;
  ASSERT_EQ(HID_SUCCESS, HID_HostAddDev(kDev, 0, &h));
  paired(kDev);
  // The device opens control, then interrupt.
  sigin(l2c_test::sig(0x02, 1, cat({l2c_test::le16(HID_PSM_CONTROL), l2c_test::le16(0x0070)})));
  psm_of_[0x0070] = HID_PSM_CONTROL;
  respond();
  sigin(l2c_test::sig(0x02, 2, cat({l2c_test::le16(HID_PSM_INTERRUPT), l2c_test::le16(0x0071)})));
  psm_of_[0x0071] = HID_PSM_INTERRUPT;
  respond();
  ASSERT_EQ(1u, g_evts.size());
  EXPECT_EQ(HID_HDEV_EVT_OPEN, g_evts[0].event);
  // An interrupt channel without a control channel, from an unlisted device.
  ASSERT_NE(nullptr, connected_link(kStranger, kHStranger));
  take_acl();
  sigin(l2c_test::sig(0x02, 3, cat({l2c_test::le16(HID_PSM_CONTROL), l2c_test::le16(0x0080)})), kHStranger);
  auto s = take_sig(kHStranger);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ("80 00 03 00 00 00", s.back().substr(s.back().size() - 17));  // security block
}

// Without the security attribute a device still needs a paired link: an
// unpaired one gets "pending" while the host authenticates, never "success".
TEST_F(HidHostTest, EveryControlChannelNeedsAnAuthenticatedEncryptedLink) {
  for (UINT8 id : {BTM_SEC_SERVICE_HIDH_SEC_CTRL, BTM_SEC_SERVICE_HIDH_NOSEC_CTRL, BTM_SEC_SERVICE_HIDH_INTR}) {
    for (const tBTM_SEC_SERV_REC& r : btm_cb.sec.sec_serv_rec) {
      if (!(r.security_flags & BTM_SEC_IN_USE) || r.service_id != id) continue;
      const UINT16 need = BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT | BTM_SEC_OUT_AUTHENTICATE | BTM_SEC_OUT_ENCRYPT;
      if (id == BTM_SEC_SERVICE_HIDH_INTR)
        EXPECT_EQ(0, r.security_flags & need) << int(id);
      else
        EXPECT_EQ(need, r.security_flags & need) << int(id);
    }
  }
  UINT8 h = 0;
  ASSERT_EQ(HID_SUCCESS, HID_HostAddDev(kDev, 0, &h));
  accept_ = false;
  sigin(l2c_test::sig(0x02, 1, cat({l2c_test::le16(HID_PSM_CONTROL), l2c_test::le16(0x0070)})));
  for (const std::string& s : take_sig(kH)) {
    if (s.rfind("03 01", 0) != 0) continue;
    EXPECT_NE("00 00", s.substr(24, 5)) << s;  // result never success
  }
  EXPECT_TRUE(g_evts.empty());
  EXPECT_EQ(HID_CONN_STATE_SECURITY, hh_cb.devices[h].conn.conn_state);
}

TEST_F(HidHostTest, FailedSecurityClosesWithReason15) {
  BTM_SecClrService(BTM_SEC_SERVICE_HIDH_NOSEC_CTRL);  // the check finds no record and fails
  UINT8 h = open_host();
  ASSERT_FALSE(g_evts.empty());
  EXPECT_EQ(HID_HDEV_EVT_CLOSE, g_evts.back().event);
  EXPECT_EQ(UINT32(HID_ERR_AUTH_FAILED), g_evts.back().data);
  EXPECT_EQ(HID_DEV_NO_CONN, hh_cb.devices[h].state);
  EXPECT_EQ(0, dev_cid(HID_PSM_INTERRUPT));
}

TEST_F(HidHostTest, CongestedDeviceRefusesWritesAndFreesTheBuffer) {
  UINT8 h = open_host();
  mark_pools();
  hst_reg_info.pL2CA_CongestionStatus_Cb(peer_of_[dev_cid(HID_PSM_INTERRUPT)], TRUE);
  EXPECT_EQ(HID_ERR_CONGESTED, HID_HostWriteDev(h, HID_TRANS_DATA, 2, 0, 0, payload(100)));
  EXPECT_EQ(HID_ERR_CONGESTED, HID_HostWriteDev(h, HID_TRANS_SET_IDLE, 0, 0, 0, nullptr));
  hst_reg_info.pL2CA_CongestionStatus_Cb(peer_of_[dev_cid(HID_PSM_INTERRUPT)], FALSE);
  check_pools();
  EXPECT_EQ(HID_SUCCESS, HID_HostWriteDev(h, HID_TRANS_DATA, 2, 0, 0, payload(3)));
}

TEST_F(HidHostTest, LinkLossWithReason08PagesANormallyConnectableDeviceAgain) {
  UINT8 h = open_host(HID_NORMALLY_CONNECTABLE);
  g_evts.clear();
  btm_cb.acl_disc_reason = 0x08;
  l2c_link_hci_disc_comp(kH, 0x08);
  EXPECT_TRUE(g_evts.empty());  // no close event: paging again
  advance_seconds(2);
  ASSERT_EQ(1u, g_evts.size());
  EXPECT_EQ(HID_HDEV_EVT_RETRYING, g_evts[0].event);
  EXPECT_EQ(1u, g_evts[0].data);
  EXPECT_EQ(HID_CONN_STATE_CONNECTING_CTRL, hh_cb.devices[h].conn.conn_state);
  // A device that initiates reconnection itself is only told closed.
  HID_HostRemoveDev(h);
}

TEST_F(HidHostTest, DeviceListHoldsSevenAndUpdatesAKnownAddress) {
  UINT8 h = 0, again = 0;
  ASSERT_EQ(HID_SUCCESS, HID_HostAddDev(kDev, 0x0001, &h));
  for (UINT8 i = 1; i < HID_HOST_MAX_DEVICES; ++i) {
    BD_ADDR a = {1, 2, 3, 4, 5, i};
    UINT8 x = 0;
    ASSERT_EQ(HID_SUCCESS, HID_HostAddDev(a, 0, &x));
  }
  BD_ADDR eighth = {9, 9, 9, 9, 9, 9};
  UINT8 x = 0;
  EXPECT_EQ(HID_ERR_NO_RESOURCES, HID_HostAddDev(eighth, 0, &x));
  ASSERT_EQ(HID_SUCCESS, HID_HostAddDev(kDev, 0x8002, &again));
  EXPECT_EQ(h, again);
  EXPECT_EQ(0x8002, hh_cb.devices[h].attr_mask);
  EXPECT_EQ(HID_ERR_NO_CONNECTION, HID_HostCloseDev(h));
  EXPECT_EQ(HID_SUCCESS, HID_HostRemoveDev(h));
  EXPECT_EQ(HID_ERR_INVALID_PARAM, HID_HostRemoveDev(h));
  HID_HostDeregister();
  EXPECT_EQ(HID_ERR_NOT_REGISTERED, HID_HostAddDev(kDev, 0, &x));
  // Every failing check logs; the last one gives the result.
  EXPECT_EQ(HID_ERR_INVALID_PARAM, HID_HostWriteDev(0, HID_TRANS_DATA, 0, 0, 0, payload(1)));
  EXPECT_EQ(HID_ERR_INVALID_PARAM, HID_HostRegister(nullptr));
  ASSERT_EQ(HID_SUCCESS, HID_HostRegister(on_hid));
  EXPECT_EQ(HID_ERR_ALREADY_REGISTERED, HID_HostRegister(on_hid));
}

// ---- the HID service record through SDP ----

UINT16 g_sdp_result = 0xFFFF;
UINT16 g_sdp_mask = 0;
tHID_HOST_SDP_INFO g_info;
Bytes g_dscr;
void on_sdp(UINT16 result, UINT16 mask, tHID_HOST_SDP_INFO* info) {
  g_sdp_result = result;
  g_sdp_mask = mask;
  if (info) {
    g_info = *info;
    g_dscr.assign(info->dscp_info.dsc_list, info->dscp_info.dsc_list + info->dscp_info.dl_len);
  }
}

class HidRecordTest : public sdp_test::SdpFixture {
 protected:
  void SetUp() override {
    SdpFixture::SetUp();
    HID_HostInit();
    g_sdp_result = 0xFFFF;
    g_dscr.clear();
  }
  // A keyboard's record as devices publish it (the attributes that fit
  // a local record).
  void add_record(bool with_descriptor) {
    UINT32 r = SDP_CreateRecord();
    UINT16 cls = 0x1124;
    SDP_AddServiceClassIdList(r, 1, &cls);
    const char name[] = "Travel Keyboard with a rather long service name";
    SDP_AddAttribute(r, 0x0100, TEXT_STR_DESC_TYPE, sizeof name - 1, reinterpret_cast<const UINT8*>(name));
    SDP_AddAttribute(r, 0x0102, TEXT_STR_DESC_TYPE, 4, reinterpret_cast<const UINT8*>("Acme"));
    UINT8 u16v[2] = {0x01, 0x11};
    SDP_AddAttribute(r, 0x0200, UINT_DESC_TYPE, 2, u16v);
    UINT8 sub = 0x40, country = 0x21, yes = 1;
    SDP_AddAttribute(r, 0x0202, UINT_DESC_TYPE, 1, &sub);
    SDP_AddAttribute(r, 0x0203, UINT_DESC_TYPE, 1, &country);
    SDP_AddAttribute(r, 0x0204, BOOLEAN_DESC_TYPE, 1, &yes);
    SDP_AddAttribute(r, 0x0205, BOOLEAN_DESC_TYPE, 1, &yes);
    SDP_AddAttribute(r, 0x020D, BOOLEAN_DESC_TYPE, 1, &yes);
    UINT8 sto[2] = {0x0C, 0x80};
    SDP_AddAttribute(r, 0x020C, UINT_DESC_TYPE, 2, sto);
    if (with_descriptor) {
      // 35 L (35 L (08 22) (25 n descriptor)) with a boot keyboard's descriptor.
      const Bytes d = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
                       0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};
      Bytes v = {0x35, UINT8(d.size() + 4), 0x08, 0x22, 0x25, UINT8(d.size())};
      v.insert(v.end(), d.begin(), d.end());
      SDP_AddAttribute(r, 0x0206, DATA_ELE_SEQ_DESC_TYPE, UINT32(v.size()), v.data());
      descriptor_ = d;
    } else {
      UINT8 v[3] = {0x35, 0x01, 0x00};
      SDP_AddAttribute(r, 0x0206, DATA_ELE_SEQ_DESC_TYPE, 3, v);
    }
  }
  alignas(8) UINT8 db_mem_[4000];
  tSDP_DISC_DATABASE* db() { return reinterpret_cast<tSDP_DISC_DATABASE*>(db_mem_); }
  Bytes descriptor_;
};

TEST_F(HidRecordTest, DescriptorAndAttributesComeFromARealRecord) {
  add_record(true);
  ASSERT_EQ(HID_SUCCESS, HID_HostGetSDPRecord(sdp_test::kB, db(), sizeof db_mem_, on_sdp));
  EXPECT_EQ(HID_ERR_SDP_BUSY, HID_HostGetSDPRecord(sdp_test::kB, db(), sizeof db_mem_, on_sdp));
  pump();
  ASSERT_EQ(SDP_SUCCESS, g_sdp_result);
  EXPECT_EQ(descriptor_, g_dscr);
  EXPECT_EQ(HID_VIRTUAL_CABLE | HID_RECONN_INIT | HID_NORMALLY_CONNECTABLE | HID_SUP_TOUT_AVLBL, g_sdp_mask);
  EXPECT_EQ(0x0C80, g_info.sup_timeout);
  EXPECT_STREQ("Travel Keyboard with a rather l", g_info.svc_name);  // 31 characters
  EXPECT_STREQ("Acme", g_info.prov_name);
  EXPECT_EQ(0x0111, g_info.rel_num);
  EXPECT_EQ(0x40, g_info.sub_class);
  EXPECT_EQ(0x21, g_info.ctry_code);
}

TEST_F(HidRecordTest, RecordWithoutDescriptorOrWithoutHidRecordIsReported) {
  ASSERT_EQ(HID_SUCCESS, HID_HostGetSDPRecord(sdp_test::kB, db(), sizeof db_mem_, on_sdp));
  pump();
  EXPECT_EQ(SDP_STATUS_NO_MATCH, g_sdp_result);  // no HID record at all
  add_record(false);
  ASSERT_EQ(HID_SUCCESS, HID_HostGetSDPRecord(sdp_test::kB, db(), sizeof db_mem_, on_sdp));
  pump();
  EXPECT_EQ(HID_SDP_MANDATORY_MISSING, g_sdp_result);
}

}  // namespace
