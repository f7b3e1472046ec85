// The HID host module on the real HID host protocol of one stack: devices
// are added and opened through the API, the protocol's callbacks are given
// to the module as the protocol gives them, and transactions are read
// from the L2CAP control channel the test stands up for a device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bta/hh/bta_hh_int.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/hid/hidh_int.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/sdp/sdp_api.h"

namespace {

using Strings = std::vector<std::string>;
Strings g_evts;
Strings g_co;
std::vector<UINT8> g_rpt;  // the report data a GET_REPORT gave the client

struct Addr {
  BD_ADDR a;
  operator const UINT8*() const { return a; }
};
Addr addr_n(UINT8 n) { return Addr{{0x02, 0x4B, 0x56, 0x00, 0x01, n}}; }
const BD_ADDR kKbd = {0x02, 0x4B, 0x56, 0x00, 0x01, 0x01};

void client(tBTA_HH_EVT event, tBTA_HH* p) {
  std::string s = std::to_string(event);
  switch (event) {
    case BTA_HH_ENABLE_EVT:
    case BTA_HH_DISABLE_EVT:
      s += " s" + std::to_string(p->status);
      break;
    case BTA_HH_OPEN_EVT:
    case BTA_HH_ADD_DEV_EVT:
    case BTA_HH_RMV_DEV_EVT:
      s += " s" + std::to_string(p->conn.status) + " h" + std::to_string(p->conn.handle);
      break;
    case BTA_HH_GET_RPT_EVT:
      s += " s" + std::to_string(p->hs_data.status) + " h" + std::to_string(p->hs_data.handle);
      g_rpt.clear();
      if (BT_HDR* b = p->hs_data.rsp_data.p_rpt_data) {
        const UINT8* d = reinterpret_cast<const UINT8*>(b + 1) + b->offset;
        g_rpt.assign(d, d + b->len);
      }
      break;
    case BTA_HH_GET_PROTO_EVT:
      s += " s" + std::to_string(p->hs_data.status) + " m" + std::to_string(p->hs_data.rsp_data.proto_mode);
      break;
    case BTA_HH_GET_IDLE_EVT:
      s += " s" + std::to_string(p->hs_data.status) + " r" + std::to_string(p->hs_data.rsp_data.idle_rate);
      break;
    case BTA_HH_GET_DSCP_EVT:
      s += " len" + std::to_string(p->dscp_info.dl_len);
      break;
    default:
      s += " s" + std::to_string(p->dev_status.status) + " h" + std::to_string(p->dev_status.handle);
      break;
  }
  g_evts.push_back(s);
}

}  // namespace

void bta_hh_co_open(UINT8 h, UINT8 sub_class, UINT16, UINT8 app_id) {
  g_co.push_back("open " + std::to_string(h) + " sc" + std::to_string(sub_class) + " app" + std::to_string(app_id));
}
void bta_hh_co_data(UINT8 h, const UINT8* p_rpt, UINT16 len, UINT8, UINT8, UINT8, UINT8) {
  g_co.push_back("data " + std::to_string(h) + " " + std::string(reinterpret_cast<const char*>(p_rpt), len));
}
void bta_hh_co_close(UINT8 h, UINT8) { g_co.push_back("close " + std::to_string(h)); }

namespace {

class BtaHh : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_evts.clear();
    g_co.clear();
    in_stack_task([] {
      btu_hcif_flush_cmd_queue();
      btm_init();
      l2c_init();
      sdp_init();
      bta_sys_init();
      btm_cb.devcb.state = BTM_DEV_STATE_READY;
    });
    run([] { BTA_HhEnable(0, client); });
  }
  void TearDown() override {
    drop_links();
    run([] {
      for (UINT8 h = 0; h < HID_HOST_MAX_DEVICES; h++) hh_cb.devices[h].state = 0;
      if (bta_hh_cb.p_cback != nullptr) bta_hh_disc_cmpl();
    });
    hci_test::StackFixture::TearDown();
  }
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  // Adds a known device of a sub-class; returns its handle.
  UINT8 add(const BD_ADDR bda, UINT8 sub_class = 0x40, UINT8 app_id = 2) {
    run([&] {
      static const UINT8 dscp[] = {0x05, 0x01, 0x09, 0x06};
      BTA_HhAddDev(bda, HID_VIRTUAL_CABLE, sub_class, app_id, tBTA_HH_DEV_DSCP_INFO{4, const_cast<UINT8*>(dscp)});
    });
    return static_cast<UINT8>(std::stoi(g_evts.back().substr(g_evts.back().find('h') + 1)));
  }
  // The protocol opened the device: its control channel is an L2CAP
  // channel of the test on a connected link.
  void connected(UINT8 h, const BD_ADDR bda) {
    run([&] {
      tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bda);
      if (p_lcb == nullptr) p_lcb = l2cu_allocate_lcb(bda, FALSE);
      p_lcb->link_state = LST_CONNECTED;
      p_lcb->handle = static_cast<UINT16>(0x40 + h);
      tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
      p_ccb->chnl_state = CST_OPEN;
      ccbs.push_back(p_ccb);
      tHID_HOST_DEV_CTB& d = hh_cb.devices[h];
      d.state = HID_DEV_CONNECTED;
      d.conn.conn_state = HID_CONN_STATE_CONNECTED;
      d.conn.conn_flags = 0;
      d.conn.ctrl_cid = p_ccb->local_cid;
      d.conn.intr_cid = p_ccb->local_cid;
      d.conn.rem_mtu_size = 672;
      bta_hh_cback(h, HID_HDEV_EVT_OPEN, 0, nullptr);
    });
  }
  // The first byte of each transaction the control channel holds; taken.
  Strings sent(UINT8 h) {
    Strings out;
    run([&] {
      tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, hh_cb.devices[h].conn.ctrl_cid);
      if (p_ccb == nullptr) return;
      auto take = [&](tGKI_BUF_QUEUE* q) {
        while (auto* p = static_cast<BT_HDR*>(GKI_dequeue(q))) {
          const UINT8* d = reinterpret_cast<const UINT8*>(p + 1) + p->offset;
          d += 4;  // past the L2CAP header
          char b[8];
          std::snprintf(b, sizeof(b), "%02x", d[0]);
          out.push_back(b);
          GKI_freebuf(p);
        }
      };
      take(&p_ccb->xmit_hold_q);
      take(&p_ccb->p_lcb->link_xmit_data_q);
    });
    return out;
  }
  void from_dev(UINT8 h, UINT8 event, UINT32 data, const std::vector<UINT8>& bytes = {}) {
    run([&] {
      BT_HDR* p = nullptr;
      if (!bytes.empty()) {
        p = static_cast<BT_HDR*>(GKI_getbuf(static_cast<UINT16>(sizeof(BT_HDR) + 4 + bytes.size())));
        p->offset = 4;
        p->len = static_cast<UINT16>(bytes.size());
        std::memcpy(reinterpret_cast<UINT8*>(p + 1) + 4, bytes.data(), bytes.size());
      }
      bta_hh_cback(h, event, data, p);
    });
  }
  // The protocol closed the device's channels with reason.
  void closed(UINT8 h, UINT32 reason) {
    run([=] {
      hh_cb.devices[h].state = 0;
      hh_cb.devices[h].conn.conn_state = 0;
    });
    drop_links();
    from_dev(h, HID_HDEV_EVT_CLOSE, reason);
  }
  // The test's channels and their links go.
  void drop_links() {
    run([this] {
      for (tL2C_CCB* c : ccbs) {
        tL2C_LCB* l = c->p_lcb;
        l2cu_release_ccb(c);
        l2cu_release_lcb(l);
      }
      ccbs.clear();
    });
  }
  std::vector<tL2C_CCB*> ccbs;
};

TEST_F(BtaHh, TheDeviceTableHoldsSevenAndAnswersStrayHandles) {
  EXPECT_EQ((Strings{"0 s0"}), g_evts);
  for (UINT8 n = 1; n <= 7; n++) EXPECT_EQ(n - 1, add(addr_n(n).a)) << int(n);
  // The same address again is the same device.
  EXPECT_EQ(2, add(addr_n(3).a));
  g_evts.clear();
  run([] { BTA_HhOpen(addr_n(8).a, 0, 0); });
  run([] { BTA_HhAddDev(addr_n(9).a, 0, 0x40, 2, {}); });
  run([] { BTA_HhSetIdle(9, 4); });
  run([] { BTA_HhClose(9); });
  run([] { BTA_HhRemoveDev(9); });
  // Control and data requests to no device are dropped without a report
  // (and their buffers freed).
  run([] { BTA_HhSendData(9, static_cast<BT_HDR*>(GKI_getbuf(32))); });
  run([] { BTA_HhSendCtrl(9, BTA_HH_CTRL_SUSPEND); });
  EXPECT_EQ((Strings{"2 s9 h255", "11 s9 h255", "9 s13 h9", "3 s13 h9", "12 s13 h9"}), g_evts);
}

TEST_F(BtaHh, OpeningExaminesTheSubClass) {
  struct Case {
    UINT8 sub_class;
    Strings want;
  };
  // Keyboard (0x40) is supported; 0x44 (0x11 after the shift) is not.
  const std::vector<Case> cases = {{0x44, {"2 s10 h255"}}, {0x40, {}}};
  for (const Case& c : cases) {
    g_evts.clear();
    run([] { BTA_HhOpen(kKbd, 0, 0); });
    ASSERT_NE(nullptr, bta_hh_cb.p_cur);
    tHID_HOST_SDP_INFO info{};
    info.sub_class = c.sub_class;
    run([&] {
      hh_cb.sdp_busy = FALSE;
      bta_hh_sdp_cback(0, HID_VIRTUAL_CABLE, &info);
    });
    EXPECT_EQ(c.want, g_evts) << int(c.sub_class);
  }
  EXPECT_EQ(BTA_HH_W4_CONN_ST, bta_hh_cb.kdev[0].state) << "the keyboard is being paged";
  EXPECT_EQ(2, bta_hh_cb.kdev[0].app_id);
  // The protocol reports it open: opened and reported.
  connected(0, kKbd);
  EXPECT_EQ((Strings{"2 s0 h0"}), g_evts);
  EXPECT_EQ((Strings{"open 0 sc64 app2"}), g_co);
  EXPECT_EQ(BTA_HH_CONN_ST, bta_hh_cb.kdev[0].state);
  // Input reports reach the call-out.
  from_dev(0, HID_HDEV_EVT_INTR_DATA, 0, {'k', 'e', 'y'});
  EXPECT_EQ("data 0 key", g_co.back());
}

TEST_F(BtaHh, TransactionsAndTheirAnswers) {
  const UINT8 h = add(kKbd);
  run([] { BTA_HhOpen(kKbd, 0, 0); });
  connected(h, kKbd);
  g_evts.clear();
  // GET_REPORT with and without a buffer size.
  run([=] { BTA_HhGetReport(h, BTA_HH_RPTT_INPUT, 0, 0); });
  EXPECT_EQ((Strings{"41"}), sent(h)) << "no bit 0x08 without a size";
  // The report's data reaches the client.
  from_dev(h, HID_HDEV_EVT_CTRL_DATA, 0, {0xA1, 0x01, 0x02, 0x04});
  EXPECT_EQ((Strings{"4 s0 h0"}), g_evts);
  EXPECT_EQ((std::vector<UINT8>{0xA1, 0x01, 0x02, 0x04}), g_rpt);
  run([=] { BTA_HhGetReport(h, BTA_HH_RPTT_INPUT, 0, 64); });
  EXPECT_EQ((Strings{"49"}), sent(h));
  from_dev(h, HID_HDEV_EVT_HANDSHAKE, 2);
  EXPECT_EQ("4 s2 h0", g_evts.back());
  EXPECT_TRUE(g_rpt.empty()) << "a handshake carries no report";
  // Handshake results per transaction.
  struct Case {
    std::function<void()> ask;
    UINT32 result;
    std::string want;
  };
  const std::vector<Case> cases = {
      {[=] { BTA_HhGetProtoMode(h); }, 0, "6 s3 m0"},  // 0 answering a GET is "unsupported"
      {[=] { BTA_HhGetIdle(h); }, 9, "8 s5 r0"},       // above 4: a handshake error
      {[=] { BTA_HhSetIdle(h, 8); }, 0, "9 s0 h0"},
      {[=] { BTA_HhSetProtoMode(h, BTA_HH_PROTO_BOOT_MODE); }, 4, "7 s4 h0"},
  };
  for (const Case& c : cases) {
    run(c.ask);
    from_dev(h, HID_HDEV_EVT_HANDSHAKE, c.result);
    EXPECT_EQ(c.want, g_evts.back());
  }
  // Data answering GET_PROTOCOL and GET_IDLE.
  run([=] { BTA_HhGetProtoMode(h); });
  from_dev(h, HID_HDEV_EVT_CTRL_DATA, 0, {0x01});
  EXPECT_EQ("6 s0 m0", g_evts.back()) << "report protocol";
  run([=] { BTA_HhGetIdle(h); });
  from_dev(h, HID_HDEV_EVT_CTRL_DATA, 0, {0x20});
  EXPECT_EQ("8 s0 r32", g_evts.back());
  run([=] { BTA_HhGetDscpInfo(h); });
  EXPECT_EQ("10 len4", g_evts.back());
  // Control data nobody asked for is not reported (as event 0 or any).
  const size_t n = g_evts.size();
  from_dev(h, HID_HDEV_EVT_CTRL_DATA, 0, {0x01});
  EXPECT_EQ(n, g_evts.size());
  // SET_PROTOCOL boot goes out as protocol byte 0.
  sent(h);
  run([=] { BTA_HhSetProtoMode(h, BTA_HH_PROTO_RPT_MODE); });
  EXPECT_EQ((Strings{"71"}), sent(h));
}

TEST_F(BtaHh, VirtualCableUnplugRemovesTheDevice) {
  const UINT8 h = add(kKbd);
  run([] { BTA_HhOpen(kKbd, 0, 0); });
  connected(h, kKbd);
  run([=] { BTA_HhSendCtrl(h, BTA_HH_CTRL_VIRTUAL_CABLE_UNPLUG); });
  EXPECT_EQ((Strings{"15"}), sent(h));
  g_evts.clear();
  closed(h, 0);
  EXPECT_EQ((Strings{"13 s0 h0"}), g_evts);
  EXPECT_EQ("close 0", g_co.back());
  EXPECT_FALSE(bta_hh_cb.kdev[0].in_use);
  EXPECT_EQ(BTA_HH_IDX_INVALID, bta_hh_cb.cb_index[h]);
  // The handle now selects nothing.
  run([=] { BTA_HhGetIdle(h); });
  EXPECT_EQ("8 s13 r0", g_evts.back());
}

TEST_F(BtaHh, ClosesAndFailedOpens) {
  const UINT8 h = add(kKbd);
  run([] { BTA_HhOpen(kKbd, 0, 0); });
  g_evts.clear();
  // An authentication failure while opening.
  closed(h, HID_ERR_AUTH_FAILED);
  EXPECT_EQ((Strings{"2 s12 h0"}), g_evts);
  EXPECT_EQ(BTA_HH_IDLE_ST, bta_hh_cb.kdev[0].state);
  run([] { BTA_HhOpen(kKbd, 0, 0); });
  connected(h, kKbd);
  g_evts.clear();
  closed(h, 0x13);
  EXPECT_EQ((Strings{"3 s6 h0"}), g_evts) << "a link loss closes with an error";
  EXPECT_TRUE(bta_hh_cb.kdev[0].in_use) << "the device stays known";
  // Boot mode asked: the open is reported at the handshake.
  run([] { BTA_HhOpen(kKbd, BTA_HH_PROTO_BOOT_MODE, 0); });
  g_evts.clear();
  connected(h, kKbd);
  EXPECT_TRUE(g_evts.empty());
  EXPECT_EQ((Strings{"70"}), sent(h));
  from_dev(h, HID_HDEV_EVT_HANDSHAKE, 0);
  EXPECT_EQ((Strings{"2 s0 h0"}), g_evts);
  // Disable waits for the connected device to close.
  run([] { BTA_HhDisable(); });
  EXPECT_TRUE(bta_hh_cb.w4_disable);
  closed(h, 0);
  EXPECT_EQ("1 s0", g_evts.back());
}

TEST(BtaHhBoot, KeyboardAndMouseReports) {
  bta_hh_cb = tBTA_HH_CB{};
  tBTA_HH_BOOT_RPT r{};
  struct Case {
    std::vector<UINT8> rpt;
    std::vector<UINT8> chars;
    bool caps, shift;
  };
  // Report id 1, modifiers, reserved, keys.
  const std::vector<Case> cases = {
      {{1, 0x02, 0, 0x04, 0, 0, 0, 0, 0}, {0x04}, false, true},          // shift + a
      {{1, 0x00, 0, 0x04, 0x05, 0, 0, 0, 0}, {0x05}, false, false},      // a still held: only b is new
      {{1, 0x00, 0, 0x04, 0x05, 0, 0, 0, 0}, {}, false, false},          // the same report: nothing new
      {{1, 0x00, 0, 0x39, 0, 0, 0, 0, 0}, {}, true, false},              // Caps Lock on, never a char
      {{1, 0x00, 0, 0, 0, 0, 0, 0, 0}, {}, false, false},                // released (state kept, not shown)
      {{1, 0x00, 0, 0x39, 0x06, 0, 0, 0, 0}, {0x06}, false, false},      // Caps Lock off again
  };
  for (size_t i = 0; i < cases.size(); i++) {
    BTA_HhParseBootRpt(&r, cases[i].rpt.data(), static_cast<UINT16>(cases[i].rpt.size()));
    ASSERT_EQ(BTA_HH_KEYBD_RPT_ID, r.dev_type);
    std::vector<UINT8> got;
    for (UINT8 c : r.data_rpt.keybd_rpt.this_char)
      if (c) got.push_back(c);
    EXPECT_EQ(cases[i].chars, got) << i;
    EXPECT_EQ(cases[i].caps, r.data_rpt.keybd_rpt.caps_lock != 0) << i;
    EXPECT_EQ(cases[i].shift, r.data_rpt.keybd_rpt.mod_key[BTA_HH_MOD_SHFT_KEY] != 0) << i;
  }
  EXPECT_FALSE(bta_hh_cb.caps_lock);
  const UINT8 mouse[] = {2, 0xFD, 0x05, 0xFB};
  BTA_HhParseBootRpt(&r, mouse, 4);
  EXPECT_EQ(BTA_HH_MOUSE_RPT_ID, r.dev_type);
  EXPECT_EQ(0x05, r.data_rpt.mice_rpt.mouse_button);
  EXPECT_EQ(5, r.data_rpt.mice_rpt.delta_x);
  EXPECT_EQ(-5, r.data_rpt.mice_rpt.delta_y);
  const UINT8 short_mouse[] = {2, 1};
  BTA_HhParseBootRpt(&r, short_mouse, 2);
  EXPECT_EQ(0, r.data_rpt.mice_rpt.mouse_button);
  const UINT8 other[] = {3, 1, 2};
  BTA_HhParseBootRpt(&r, other, 3);
  EXPECT_EQ(BTA_HH_DEVT_UNKNOWN, r.dev_type);
  BTA_HhParseBootRpt(&r, nullptr, 3);
  EXPECT_EQ(BTA_HH_DEVT_UNKNOWN, r.dev_type);
}

}  // namespace
