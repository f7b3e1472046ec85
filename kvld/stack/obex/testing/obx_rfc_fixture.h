// Test fixture of the OBEX engine over RFCOMM on one stack whose two links
// are joined by the simulated air: an OBEX server or client on one end, a
// raw RFCOMM port on the other that writes and reads the exact bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "stack/amp/amp_int.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/obex/obx_int.h"
#include "stack/rfcomm/port_int.h"

namespace obx_test {

using Bytes = std::vector<UINT8>;

inline const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
inline const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
constexpr UINT16 kHA = 0x0010, kHB = 0x0020;
constexpr UINT8 kScn = 3;

struct Event {
  tOBX_HANDLE handle;
  tOBX_EVENT event;
  UINT8 code;
  tOBX_EVT_PARAM param;
  Bytes pkt;  // from the packet's data on
};

struct PortMsg {
  UINT16 port;
  UINT32 code;
  bool mgmt;
};

inline std::deque<PortMsg> g_port_q;
inline std::vector<Event> g_events;
inline std::function<void(const Event&, BT_HDR*)> g_on_event;  // may answer; owns nothing
inline Bytes g_raw_rx;
inline std::vector<UINT32> g_raw_conn;
inline UINT16 g_raw = 0;

inline void hook_event(UINT32 code, UINT16 port) { g_port_q.push_back({port, code, false}); }
inline void hook_mgmt(UINT32 code, UINT16 port) { g_port_q.push_back({port, code, true}); }

inline void record(tOBX_HANDLE h, tOBX_EVENT ev, UINT8 code, tOBX_EVT_PARAM param, BT_HDR* p) {
  Event e{h, ev, code, param, {}};
  if (p) e.pkt.assign(bt_hdr_data(p), bt_hdr_data(p) + p->len);
  g_events.push_back(e);
  if (g_on_event) g_on_event(e, p);
  if (p) GKI_freebuf(p);
}
inline void sr_cback(tOBX_HANDLE h, tOBX_EVENT ev, tOBX_EVT_PARAM param, BT_HDR* p) { record(h, ev, 0, param, p); }
inline void cl_cback(tOBX_HANDLE h, tOBX_EVENT ev, UINT8 code, tOBX_EVT_PARAM param, BT_HDR* p) {
  record(h, ev, code, param, p);
}

inline void raw_event(UINT32 code, UINT16 h) {
  if (!(code & PORT_EVT_RXCHAR)) return;
  UINT8 buf[9000];
  UINT16 n = 0;
  while (PORT_ReadData(h, buf, sizeof buf, &n) == PORT_RES_SUCCESS && n) g_raw_rx.insert(g_raw_rx.end(), buf, buf + n);
}
inline void raw_conn(UINT32 code, UINT16) { g_raw_conn.push_back(code); }

class ObxRfcTest : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    g_port_q.clear();
    g_events.clear();
    g_on_event = nullptr;
    g_raw_rx.clear();
    g_raw_conn.clear();
    g_raw = 0;
    RFCOMM_Init();
    OBX_Init();
    obx_cb.trace_level = 2;
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    BTM_SecClrService(0);
    for (BOOLEAN orig : {FALSE, TRUE}) {
      BTM_SetSecurityLevel(orig, "RFC", 20, 0, RFCOMM_PSM, 0, 0);
      BTM_SetSecurityLevel(orig, "OBX", 21, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, kScn);
    }
  }
  void TearDown() override {
    g_on_event = nullptr;
    for (auto& reg : obx_cb.server)
      if (reg.p_cback) obx_sr_free_cb(tOBX_HANDLE(&reg - obx_cb.server + 1));
    for (auto& c : obx_cb.client)
      if (c.xport.handle) obx_cl_free_cb(&c);
    for (tPORT& p : rfc_port) {
      if (!p.in_use) continue;
      rfc_port_timer_stop(&p);
      while (void* b = GKI_dequeue(&p.rx.queue)) GKI_freebuf(b);
      while (void* b = GKI_dequeue(&p.tx.queue)) GKI_freebuf(b);
      p = tPORT{};
    }
    for (tRFC_MCB& m : rfc_cb.rfc_mcb) rfc_release_multiplexer_channel(&m);
    L2capFixture::TearDown();
  }
  // The OBEX transport's port callbacks are taken here and run in order
  // once the air is quiet, as the stack task would run its messages.
  static void hook(UINT16 port) {
    PORT_SetEventCallback(port, hook_event);
    rfc_port[port - 1].p_mgmt_callback = hook_mgmt;
  }
  void run() {
    for (int guard = 0; guard < 10000; ++guard) {
      pump();
      if (g_port_q.empty()) return;
      PortMsg m = g_port_q.front();
      g_port_q.pop_front();
      tOBX_TRANSPORT_CB* x = obx_port_handle_2cb(m.port);
      if (x == nullptr) continue;
      struct {
        tOBX_TRANSPORT_CB* p;
        UINT32 code;
      } msg{x, m.mgmt ? (m.code == 0 ? UINT32(OBX_PORT_EVT_CONNECTED) : UINT32(OBX_PORT_EVT_CLOSED)) : m.code};
      if (x->handle & OBX_CL_HANDLE_MASK)
        obx_cl_proc_evt(&msg);
      else
        obx_sr_proc_evt(&msg);
      // A port reopened as a listener gets its callbacks again.
      for (auto& s : obx_cb.sr_sess)
        if (s.xport.port_handle && s.xport.p_send_fn == obx_rfc_snd_msg &&
            rfc_port[s.xport.port_handle - 1].p_callback != hook_event)
          hook(s.xport.port_handle);
    }
    FAIL() << "messages do not stop";
  }
  tOBX_HANDLE start_server(tOBX_StartParams sp = {}) {
    sp.p_cback = sr_cback;
    sp.scn = kScn;
    if (sp.mtu == 0) sp.mtu = 1000;
    tOBX_HANDLE h = 0;
    EXPECT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &h));
    hook(obx_sr_get_scb(h)->xport.port_handle);
    return h;
  }
  // A raw client port on the link to B, connected.
  void raw_client() {
    ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x1105, kScn, FALSE, 0, kB, &g_raw, raw_conn));
    PORT_SetEventCallback(g_raw, raw_event);
    PORT_SetEventMask(g_raw, PORT_MASK_ALL);
    run();
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_raw_conn);
  }
  // A raw server port that an OBEX client on the link to B reaches.
  void raw_server() {
    ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x1105, kScn, TRUE, 0, kA, &g_raw, raw_conn));
    PORT_SetEventCallback(g_raw, raw_event);
    PORT_SetEventMask(g_raw, PORT_MASK_ALL);
  }
  void send(const Bytes& b) {
    UINT16 took = 0;
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(g_raw, b.data(), UINT16(b.size()), &took));
    ASSERT_EQ(b.size(), took);
    run();
  }
  Bytes take_raw() {
    Bytes b = g_raw_rx;
    g_raw_rx.clear();
    return b;
  }
  std::vector<tOBX_EVENT> events() const {
    std::vector<tOBX_EVENT> v;
    for (const Event& e : g_events) v.push_back(e.event);
    return v;
  }
  bool raw_closed() const {
    for (UINT32 c : g_raw_conn)
      if (c != PORT_RES_SUCCESS) return true;
    return false;
  }
};

}  // namespace obx_test
