// Module rig of the audio gateway: this stack's two links joined by the
// simulated air, SDP and RFCOMM on it, the module framework with the
// audio gateway in the stand-in stack task, virtual seconds, a recording
// client, and a raw RFCOMM port on the far link that plays the headset
// or hands-free unit with exact bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/ag/bta_ag_co.h"
#include "bta/ag/bta_ag_int.h"
#include "bta/sys/bta_sys_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/rfcomm/port_int.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/sdp/testing/sdp_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace ag_test {

using Strings = std::vector<std::string>;
using sdp_test::kA;
using sdp_test::kB;

inline Strings g_ev;        // client events
inline Strings g_co;        // call-outs
inline std::string g_rx;    // what the peer's raw port received
inline std::vector<UINT32> g_raw_conn;
inline UINT16 g_raw = 0;
inline tBTA_AG g_last{};

inline void client(tBTA_AG_EVT event, tBTA_AG* p) {
  std::string s = std::to_string(event);
  if (p) g_last = *p;
  switch (event) {
    case BTA_AG_ENABLE_EVT:
      break;
    case BTA_AG_OPEN_EVT:
      s += " h" + std::to_string(p->open.hdr.handle) + " s" + std::to_string(p->open.service_id) + " st" +
           std::to_string(p->open.status);
      break;
    case BTA_AG_CONN_EVT:
      s += " h" + std::to_string(p->conn.hdr.handle) + " f" + std::to_string(p->conn.peer_feat);
      break;
    case BTA_AG_REGISTER_EVT:
    case BTA_AG_CLOSE_EVT:
    case BTA_AG_AUDIO_OPEN_EVT:
    case BTA_AG_AUDIO_CLOSE_EVT:
      s += " h" + std::to_string(p->hdr.handle);
      break;
    default:
      s += " h" + std::to_string(p->val.hdr.handle) + " '" + p->val.str + "' n" + std::to_string(p->val.num) +
           " i" + std::to_string(p->val.idx);
  }
  g_ev.push_back(s);
}

inline void co_audio(UINT16 h, UINT8, UINT8 state) {
  g_co.push_back("audio " + std::to_string(h) + " " + std::to_string(state));
}
inline void co_tx(UINT16 h, const UINT8* p, UINT16 len) {
  g_co.push_back("tx " + std::to_string(h) + " " + std::string(reinterpret_cast<const char*>(p), len));
}
inline const tBTA_AG_CO_HOOKS kHooks = {nullptr, nullptr, nullptr, co_tx, co_audio};

inline void raw_event(UINT32 code, UINT16 h) {
  if (!(code & PORT_EVT_RXCHAR)) return;
  UINT8 buf[4096];
  UINT16 n = 0;
  while (PORT_ReadData(h, buf, sizeof buf, &n) == PORT_RES_SUCCESS && n)
    g_rx.append(reinterpret_cast<char*>(buf), n);
}
inline void raw_conn(UINT32 code, UINT16) { g_raw_conn.push_back(code); }

class AgRig : public sdp_test::SdpFixture {
 protected:
  void SetUp() override {
    SdpFixture::SetUp();
    g_ev.clear();
    g_co.clear();
    g_rx.clear();
    g_raw_conn.clear();
    g_raw = 0;
    bta_ag_co_set_hooks(&kHooks);
    cap_.clear();
    air_filter = [this](const l2c_test::AclOut& o, size_t) {
      l2c_test::Bytes b = o.bytes;  // as link B's host (the peer) sees the air
      UINT16 h = UINT16((b[0] | (b[1] << 8)) & 0xF000) | sdp_test::kHB;
      b[0] = UINT8(h);
      b[1] = UINT8(h >> 8);
      cap_.push_back({o.handle == sdp_test::kHA, b});
      return kDeliver;
    };
    in_stack_task([] {
      RFCOMM_Init();
      bta_sys_init();
      // The far end's ports: the multiplexer and every channel, both ways.
      for (BOOLEAN orig : {FALSE, TRUE}) {
        BTM_SetSecurityLevel(orig, "RFC", 40, 0, RFCOMM_PSM, 0, 0);
        for (UINT8 scn = 1; scn < 10; ++scn)
          BTM_SetSecurityLevel(orig, "HF", UINT8(40 + scn), 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, scn);
      }
    });
  }
  void TearDown() override {
    in_stack_task([] {
      for (tBTA_AG_SCB& s : bta_ag_cb.scb) {
        bta_sys_stop_timer(&s.timer);
        bta_ag_at_reinit(&s.at_cb);
        if (s.p_disc_db) GKI_freebuf(s.p_disc_db);
        s.p_disc_db = nullptr;
      }
      for (tPORT& p : rfc_port) {
        if (!p.in_use) continue;
        rfc_port_timer_stop(&p);
        while (void* b = GKI_dequeue(&p.rx.queue)) GKI_freebuf(b);
        while (void* b = GKI_dequeue(&p.tx.queue)) GKI_freebuf(b);
        p = tPORT{};
      }
      for (tRFC_MCB& m : rfc_cb.rfc_mcb) rfc_release_multiplexer_channel(&m);
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) GKI_freebuf(p);
    });
    bta_ag_co_set_hooks(nullptr);
    SdpFixture::TearDown();
  }
  // Runs fn, then the air and the module's messages until both are quiet.
  void run(const std::function<void()>& fn = [] {}) {
    in_stack_task([&] {
      fn();
      for (int i = 0; i < 1000; ++i) {
        bool any = pump() != 0;
        while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
          bta_sys_event(p);
          any = true;
        }
        if (!any) return;
      }
      ADD_FAILURE() << "messages do not stop";
    });
  }
  // n virtual seconds of the module framework's timer service.
  void seconds(int n) {
    for (int i = 0; i < n; ++i) {
      GKI_timer_update(GKI_SECS_TO_TICKS(1));
      run([] { bta_sys_timer_update(); });
    }
  }
  void enable(UINT8 parse_mode = BTA_AG_PARSE) {
    run([&] { BTA_AgEnable(parse_mode, client); });
  }
  void register_ag(UINT32 services, UINT32 features, const char* hs = "Headset Gateway",
                   const char* hf = "Handsfree Gateway") {
    const char* names[2] = {hs, hf};
    run([&] { BTA_AgRegister(services, 0, features, names, 3); });
  }
  // A hands-free or headset record of the peer (this stack's own SDP
  // server answers the gateway's discovery across the air).
  UINT32 peer_record(UINT16 class_uuid, UINT16 profile_uuid, UINT16 version, UINT8 scn, int features = -1) {
    UINT32 h = 0;
    in_stack_task([&] {
      h = SDP_CreateRecord();
      const UINT16 classes[2] = {class_uuid, 0x1203};
      SDP_AddServiceClassIdList(h, 2, classes);
      tSDP_PROTO_ELEMENT pe[2]{};
      pe[0].proto_uuid = UUID_PROTOCOL_L2CAP;
      pe[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
      pe[1].param_count = 1;
      pe[1].params[0] = scn;
      SDP_AddProtocolList(h, 2, pe);
      SDP_AddProfileDescriptorList(h, profile_uuid, version);
      if (features >= 0) {
        const UINT8 be[2] = {UINT8(features >> 8), UINT8(features)};
        SDP_AddAttribute(h, 0x0311, UINT_DESC_TYPE, 2, be);
      }
    });
    return h;
  }
  // The peer connects to the gateway's channel.
  void peer_connect(UINT8 scn, UINT16 uuid = 0x111F) {
    run([&] {
      ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(uuid, scn, FALSE, 256, kB, &g_raw, raw_conn));
      PORT_SetEventCallback(g_raw, raw_event);
      PORT_SetEventMask(g_raw, PORT_MASK_ALL);
    });
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_raw_conn);
  }
  // The peer listens on its channel for the gateway's connection.
  void peer_listen(UINT8 scn, UINT16 uuid = 0x111E) {
    run([&] {
      ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(uuid, scn, TRUE, 256, kA, &g_raw, raw_conn));
      PORT_SetEventCallback(g_raw, raw_event);
      PORT_SetEventMask(g_raw, PORT_MASK_ALL);
    });
  }
  // The peer sends text; returns what the gateway answered.
  std::string say(const std::string& text) {
    g_rx.clear();
    run([&] {
      UINT16 took = 0;
      ASSERT_EQ(PORT_RES_SUCCESS,
                PORT_WriteData(g_raw, reinterpret_cast<const UINT8*>(text.data()), UINT16(text.size()), &took));
      ASSERT_EQ(text.size(), took);
    });
    return take_rx();
  }
  std::string take_rx() {
    std::string s = g_rx;
    g_rx.clear();
    return s;
  }
  Strings take_ev() {
    Strings s = g_ev;
    g_ev.clear();
    return s;
  }
  void result(UINT16 handle, UINT8 code, const tBTA_AG_RES_DATA& d = {}) {
    run([&] { BTA_AgResult(handle, code, &d); });
  }
  // The hands-free dialogue up to the connection event.
  void slc(UINT16 brsf = 0x7F) {
    say("AT+BRSF=" + std::to_string(brsf) + "\r");
    say("AT+CIND=?\r");
    say("AT+CIND?\r");
    result(1, BTA_AG_RESULT_CIND, res("0,0,1,4,0,5,0,0"));
    say("AT+CMER=3,0,0,1\r");
    say("AT+CHLD=?\r");
  }
  // The air so far as a capture read by tshark with the channel's frames
  // as hands-free AT text: every frame decodes, none malformed. Returns
  // the AT commands and results tshark found, one a line.
  std::string check_capture(UINT8 scn, size_t min_lines) {
    if (!kvl::test::have_tshark()) return "";
    kvl_test::TempDeviceRoot dir;
    const std::string f = dir.path() + "/ag.btsnoop";
    l2c_test::write_acl_btsnoop(f, cap_);
    const std::string opts = "tshark -r '" + f + "' -d btrfcomm.dlci==" + std::to_string(scn * 2) + ",bthfp ";
    // The filter itself must be sound: every frame is counted first.
    std::string all = kvl::test::run(opts + "-T fields -e frame.number 2>/dev/null");
    EXPECT_EQ(cap_.size(), size_t(std::count(all.begin(), all.end(), '\n')));
    EXPECT_EQ("", kvl::test::run(opts + "-Y _ws.malformed "
                                        "-T fields -e frame.number 2>/dev/null"));
    std::string lines = kvl::test::run(opts + "-Y bthfp -T fields -e bthfp.data 2>/dev/null");
    EXPECT_GE(size_t(std::count(lines.begin(), lines.end(), '\n')), min_lines) << lines;
    return lines;
  }
  std::vector<std::pair<bool, l2c_test::Bytes>> cap_;
  static tBTA_AG_RES_DATA res(const std::string& str, UINT16 num = 0, UINT8 ok_flag = 0) {
    tBTA_AG_RES_DATA d{};
    std::snprintf(d.str, sizeof d.str, "%s", str.c_str());
    d.num = num;
    d.ok_flag = ok_flag;
    return d;
  }
};

// A response as it goes on the air: CR LF, the text, CR LF.
inline std::string r(const std::string& s) { return "\r\n" + s + "\r\n"; }

}  // namespace ag_test
