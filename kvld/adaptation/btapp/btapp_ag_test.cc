// The audio gateway glue's bookkeeping, driven by the mail the gateway
// module's events become: the listener entries incoming connections take
// and give back, the count of bound connections, the held connect
// request, AT bytes held until the data channel is up, and the service
// the discovery glue asks about.
#include "adaptation/btapp/btapp_ag.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "adaptation/btapp/btapp_at.h"
#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_dm_cmd.h"
#include "adaptation/btapp/btapp_dm_disc.h"
#include "adaptation/btapp/kvl_android.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "bta/ag/bta_ag_int.h"
#include "bta/dm/bta_dm_int.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"

namespace {

using Bytes = std::vector<UINT8>;
using Strings = std::vector<std::string>;
constexpr UINT16 kH = 1;
const BD_ADDR kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// What reached the stand-in stack task from the gateway and device
// manager APIs, one line each, as the modules read it.
std::mutex g_api_mu;
Strings g_api;
void stack_task(UINT32) {
  for (;;) {
    UINT16 ev = GKI_wait(0xFFFF, 0);
    if (ev & GKI_SHUTDOWN_EVT) return;
    while (auto* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
      if (btu_run_posted_call(p)) continue;
      std::string line;
      const UINT16 h = p->layer_specific;
      switch (p->event) {
        case BTA_AG_API_OPEN_EVT: {
          auto* o = reinterpret_cast<tBTA_AG_API_OPEN*>(p);
          line = "open h" + std::to_string(h) + " " + rec_addr(o->bd_addr) + " sec " + rec_u(o->sec_mask) +
                 " svc " + rec_u(o->services);
          break;
        }
        case BTA_AG_API_AUDIO_OPEN_EVT:
          line = "audio_open h" + std::to_string(h);
          break;
        case BTA_AG_API_RESULT_EVT: {
          auto* r = reinterpret_cast<tBTA_AG_API_RESULT*>(p);
          line = "result h" + std::to_string(h) + " " + std::to_string(r->result) + " num " +
                 std::to_string(r->data.num) + " state " + std::to_string(r->data.state);
          break;
        }
        case BTA_DM_API_ADD_DEVICE_EVT: {
          auto* a = reinterpret_cast<tBTA_DM_API_ADD_DEVICE*>(p);
          line = "add_device " + rec_addr(a->bd_addr) + " trusted " + std::to_string(a->is_trusted) + " services " +
                 rec_u(a->tm);
          break;
        }
        default:
          break;
      }
      GKI_freebuf(p);
      if (line.empty()) continue;
      std::lock_guard<std::mutex> g(g_api_mu);
      g_api.push_back(line);
    }
  }
}
// The lines so far, once at least n have come; taken.
Strings api(size_t n) {
  kvl_test::wait_for([n] {
    std::lock_guard<std::mutex> g(g_api_mu);
    return g_api.size() >= n;
  });
  std::lock_guard<std::mutex> g(g_api_mu);
  Strings out;
  out.swap(g_api);
  return out;
}

class BtappAg : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    wrp_sock_init();
    {
      std::lock_guard<std::mutex> g(g_api_mu);
      g_api.clear();
    }
    ASSERT_EQ(0, GKI_create_task(stack_task, BTU_TASK, "BTU", nullptr, 0));
    btui_ag_cb = tBTUI_AG_CB{};
    btui_cfg.ag_security = 0;
    GKI_init_q(&btapp_ag_conn_info_tbl.tx_q);
    btapp_ag_dualhf_cb.num_bound = 0;
    for (tBTAPP_AG_LISTENER_INFO& l : btapp_ag_listener_info_tbl) l = tBTAPP_AG_LISTENER_INFO{-1, -1, 0, {}, 0};
    tBTA_AG reg{};
    reg.hdr.handle = kH;
    btui_ag_cback(BTA_AG_REGISTER_EVT, &reg);
    // The client's two listen requests: hands-free on 20, headset on 21.
    for (UINT16 ch : {20, 21}) listen(ch);
  }
  void TearDown() override {
    while (void* p = GKI_dequeue(&btapp_ag_conn_info_tbl.tx_q)) GKI_freebuf(p);
    ws_del_sub_listeners(SUB_AG);
    GKI_shutdown();
  }
  void listen(UINT16 ch) {
    UINT8 p[8] = {};
    p[6] = UINT8(ch);
    p[7] = UINT8(ch >> 8);
    btapp_ag_on_rx_ctrl(7, KVLIF_LISTEN_REQ, p, sizeof p);
  }
  // Mail as the module's callback posts it; the handler's result.
  UINT8 mail(UINT16 event, const Bytes& data, BT_HDR** kept = nullptr) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + data.size())));
    *p = BT_HDR{BTAPP_AG_MAIL_EVT, UINT16(data.size()), 0, event};
    std::memcpy(p + 1, data.data(), data.size());
    UINT8 r = BTAPP_AgHandleEvents(p);
    if (r) GKI_freebuf(p);
    if (kept) *kept = r ? nullptr : p;
    return r;
  }
  UINT8 open(UINT8 service, const BD_ADDR bd = kPeer, UINT8 status = 0) {
    Bytes d(12);
    kvl::ByteWriter(d).u16le(kH).u8(0).u8(0).bytes(bd, 6).u8(service).u8(status);
    return mail(BTA_AG_OPEN_EVT, d);
  }
  UINT8 close_evt() { return mail(BTA_AG_CLOSE_EVT, {UINT8(kH), 0, 0, 0}); }
  UINT8 at(const std::string& text, BT_HDR** kept = nullptr) {
    Bytes d(6);
    kvl::ByteWriter(d).u16le(kH).u8(0xFF).u8(0).u16le(UINT16(text.size()));
    d.insert(d.end(), text.begin(), text.end());
    d.push_back(0);
    return mail(BTAPP_AG_AT_DATA_EVT, d, kept);
  }
  void connect_req(const Bytes& addr_reversed, UINT16 ch) {
    Bytes p = addr_reversed;
    p.push_back(UINT8(ch));
    p.push_back(UINT8(ch >> 8));
    btapp_ag_on_rx_ctrl(7, KVLIF_CONNECT_REQ, p.data(), UINT16(p.size()));
  }
  std::vector<int> in_use() {
    return {btapp_ag_listener_info_tbl[0].in_use, btapp_ag_listener_info_tbl[1].in_use};
  }
};

TEST_F(BtappAg, IncomingConnectionsTakeAndGiveBackTheirListener) {
  // A third listen request finds no entry: the two stay as they were.
  listen(22);
  EXPECT_EQ(20, btapp_ag_listener_info_tbl[0].channel);
  EXPECT_EQ(21, btapp_ag_listener_info_tbl[1].channel);

  // Hands-free in: entry 0, bound to its channel.
  open(BTAPP_AG_SVC_HF);
  EXPECT_EQ((std::vector<int>{1, 0}), in_use());
  EXPECT_EQ(1, btapp_ag_dualhf_cb.num_bound);
  EXPECT_EQ(20, btapp_ag_handle_to_rf_chan(kH));
  EXPECT_EQ(kH, btapp_ag_skt_to_handle(20));
  EXPECT_TRUE(btapp_ag_service_connected(kPeer, BTAPP_AG_SVC_HF));
  EXPECT_FALSE(btapp_ag_service_connected(kPeer, BTAPP_AG_SVC_HS));
  // The free-listener question stays within the table.
  EXPECT_EQ((std::vector<int>{1, 0, 1, 1}),
            (std::vector<int>{get_free_listener(0), get_free_listener(1), get_free_listener(2), get_free_listener(-1)}));
  close_evt();
  EXPECT_EQ((std::vector<int>{0, 0}), in_use());
  EXPECT_EQ(0, btapp_ag_dualhf_cb.num_bound);
  EXPECT_FALSE(btapp_ag_service_connected(kPeer, BTAPP_AG_SVC_HF));

  // Then a headset, twice: its listener is free again after each close.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    open(BTAPP_AG_SVC_HS);
    EXPECT_EQ((std::vector<int>{0, 1}), in_use());
    EXPECT_EQ(21, btapp_ag_handle_to_rf_chan(kH));
    EXPECT_TRUE(btapp_ag_service_connected(kPeer, BTAPP_AG_SVC_HS));
    close_evt();
    EXPECT_EQ((std::vector<int>{0, 0}), in_use());
  }

  // A service that is neither is closed at once; its close leaves the
  // count at 0 and takes no listener.
  open(7);
  EXPECT_EQ(0, btapp_ag_dualhf_cb.num_bound);
  close_evt();
  EXPECT_EQ(0, btapp_ag_dualhf_cb.num_bound);
  EXPECT_EQ((std::vector<int>{0, 0}), in_use());
}

TEST_F(BtappAg, ConnectRequestsAreBoundHeldAndRefused) {
  // The address comes reversed: 66 55 44 33 22 11 is 11:22:33:44:55:66.
  connect_req({0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 30);
  EXPECT_EQ(0, std::memcmp(btapp_ag_conn_info_tbl.bd_addr, kPeer, 6));
  EXPECT_EQ(1, btapp_ag_conn_info_tbl.outgoing);
  EXPECT_EQ(1, btapp_ag_dualhf_cb.num_bound);
  // A second is held, a third refused: the held one is unchanged.
  connect_req({1, 2, 3, 4, 5, 6}, 31);
  connect_req({7, 8, 9, 10, 11, 12}, 8);
  EXPECT_EQ(30, btapp_ag_conn_info_tbl.channel);
  // The open on a hands-free channel is accepted.
  open(BTAPP_AG_SVC_HF);
  EXPECT_EQ(BTAPP_AG_SVC_HF, btapp_ag_conn_info_tbl.service_id);
  EXPECT_EQ((std::vector<int>{0, 0}), in_use());
  // The close runs the held request: bound again, to its own peer and
  // channel, and the count stays 1.
  close_evt();
  EXPECT_EQ(31, btapp_ag_conn_info_tbl.channel);
  const BD_ADDR held = {6, 5, 4, 3, 2, 1};
  EXPECT_EQ(0, std::memcmp(btapp_ag_conn_info_tbl.bd_addr, held, 6));
  EXPECT_EQ(1, btapp_ag_dualhf_cb.num_bound);
  // A headset open on a hands-free channel is not the client's: reported
  // failed and offered to the headset listener instead.
  open(BTAPP_AG_SVC_HS, held);
  EXPECT_EQ(0, btapp_ag_conn_info_tbl.outgoing);
  EXPECT_EQ(21, btapp_ag_conn_info_tbl.channel);
  EXPECT_EQ((std::vector<int>{0, 1}), in_use());
  // A failed open of a client request unbinds.
  close_evt();
  connect_req({1, 2, 3, 4, 5, 6}, 30);
  open(BTAPP_AG_SVC_HF, held, 2);
  EXPECT_EQ(-1, btapp_ag_conn_info_tbl.channel);
  EXPECT_EQ(0, btapp_ag_dualhf_cb.num_bound);
}

TEST_F(BtappAg, AtBytesWaitForTheDataChannelAndVoiceRecognitionIsRefused) {
  open(BTAPP_AG_SVC_HF);
  BT_HDR* kept = nullptr;
  EXPECT_EQ(0, at("AT+BRSF=127\r", &kept));
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ(0, at("AT+CIND=?\r"));
  // "AT+BVRA" is answered here, in any piece that begins with it; lower
  // case is the client's and waits too.
  EXPECT_EQ(1, at("AT+BVRA=1\r"));
  EXPECT_EQ(1, at("AT+BVRA"));
  EXPECT_EQ(0, at("at+bvra=1\r"));
  std::vector<std::string> queued;
  for (BT_HDR* p = static_cast<BT_HDR*>(GKI_getfirst(&btapp_ag_conn_info_tbl.tx_q)); p;
       p = static_cast<BT_HDR*>(GKI_getnext(p)))
    queued.emplace_back(reinterpret_cast<const char*>(p + 1) + 6, p->len - 7);
  EXPECT_EQ((std::vector<std::string>{"AT+BRSF=127\r", "AT+CIND=?\r", "at+bvra=1\r"}), queued);
  // The close frees what waited.
  close_evt();
  EXPECT_TRUE(GKI_queue_is_empty(&btapp_ag_conn_info_tbl.tx_q));
}

// The services of the discovery results the application task receives
// (the mail record holds the address, the name and then the mask).
std::atomic<UINT32> g_disc_services{0};
void appl_reader(UINT32) {
  for (;;) {
    UINT16 ev = GKI_wait(TASK_MBOX_0_EVT_MASK | GKI_SHUTDOWN_EVT, 0);
    if (ev & GKI_SHUTDOWN_EVT) return;
    while (auto* p = static_cast<BT_HDR*>(GKI_read_mbox(TASK_MBOX_0))) {
      if (p->layer_specific == (0x0100 | BTA_DM_DISC_RES_EVT) && p->len >= 260) {
        UINT32 v;
        std::memcpy(&v, reinterpret_cast<UINT8*>(p + 1) + 256, 4);
        g_disc_services = v;
      }
      GKI_freebuf(p);
    }
  }
}

TEST_F(BtappAg, DiscoveryAddsTheServiceAConnectedDeviceUses) {
  ASSERT_EQ(0, GKI_create_task(appl_reader, APPL_TASK, "APPL", nullptr, 0));
  auto discover = [&](const BD_ADDR bd) {
    g_disc_services = 0xFFFFFFFF;
    tBTA_DM_SEARCH s{};
    std::memcpy(s.disc_res.bd_addr, bd, 6);
    s.disc_res.services = 0x00040000;  // an audio sink
    btui_discover_cb(BTA_DM_DISC_RES_EVT, &s);
    EXPECT_TRUE(kvl_test::wait_for([] { return g_disc_services != 0xFFFFFFFF; }));
    return UINT32(g_disc_services);
  };
  const BD_ADDR other = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0x00040000u, discover(kPeer));
  open(BTAPP_AG_SVC_HF);
  EXPECT_EQ(0x00040040u, discover(kPeer));
  EXPECT_EQ(0x00040000u, discover(other));
  close_evt();
  open(BTAPP_AG_SVC_HS);
  EXPECT_EQ(0x00040020u, discover(kPeer));
  close_evt();
  EXPECT_EQ(0x00040000u, discover(kPeer));
}

TEST_F(BtappAg, ResponseTypes) {
  const struct {
    const char* text;
    int type;
  } cases[] = {{"\r\n+CIND: 1\r\n\r\nOK\r\n", 1}, {"\r\nERROR\r\n", 1}, {"\r\n+CME ERROR: 3\r\n", 2},
               {"\r\n+CIEV: 1,1\r\n", 0},       {"OK", 0},            {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(c.type, get_response_type(c.text, int(std::strlen(c.text)))) << c.text;
}

}  // namespace

namespace {

// The operations the handset's own applications call: each ends in what
// it gives the gateway module or the device manager.
TEST_F(BtappAg, VolumeStepsStayWithinTheirRangeAndReachThePeer) {
  btui_ag_cb.spk_gain = 14;
  btui_ag_cb.mic_gain = 1;
  btapp_ag_change_spk_volume(0, TRUE);
  btapp_ag_change_spk_volume(0, TRUE);  // 15 stays 15, and is sent again
  btapp_ag_change_spk_volume(0, FALSE);
  btapp_ag_change_mic_volume(0, FALSE);
  btapp_ag_change_mic_volume(0, FALSE);  // 0 stays 0
  btapp_ag_change_mic_volume(0, TRUE);
  btapp_ag_change_spk_volume(3, TRUE);  // no such application: nothing
  EXPECT_EQ((Strings{"result h1 0 num 15 state 0", "result h1 0 num 15 state 0", "result h1 0 num 14 state 0",
                     "result h1 1 num 0 state 0", "result h1 1 num 0 state 0", "result h1 1 num 1 state 0"}),
            api(6));
  EXPECT_EQ(14, btui_ag_cb.spk_gain);
  EXPECT_EQ(1, btui_ag_cb.mic_gain);
}

TEST_F(BtappAg, VoiceRecognitionIsEndedOnlyWhereItIsActive) {
  // Nothing in this system starts it: no call acts.
  EXPECT_EQ(1, btapp_ag_find_active_vr());
  btapp_ag_disable_vr(0);
  btapp_ag_disable_vr(1);
  // Active (the state byte set as the voice-recognition side would):
  // either application ends it once, with BVRA 0 on the registration.
  for (UINT8 app : {0, 1}) {
    SCOPED_TRACE(int(app));
    btui_ag_cb.vr_state = 1;
    EXPECT_EQ(0, btapp_ag_find_active_vr());
    btapp_ag_disable_vr(2);  // neither: nothing
    btapp_ag_disable_vr(app);
    EXPECT_EQ(1, btapp_ag_find_active_vr());
    btapp_ag_disable_vr(app);
    EXPECT_EQ((Strings{"result h1 6 num 0 state 0"}), api(1));
  }
}

TEST_F(BtappAg, AudioOpensAfterARoleSwitchWithTheConnectedPeer) {
  tBTM_ROLE_SWITCH_CMPL e{};
  e.role = 1;
  std::memcpy(e.remote_bd_addr, kPeer, 6);
  btapp_ag_on_btm_role_switch_complete(&e);  // not connected: nothing
  open(BTAPP_AG_SVC_HF);
  const BD_ADDR other = {1, 2, 3, 4, 5, 6};
  tBTM_ROLE_SWITCH_CMPL o = e;
  std::memcpy(o.remote_bd_addr, other, 6);
  btapp_ag_on_btm_role_switch_complete(&o);  // another peer: nothing
  btapp_ag_on_btm_role_switch_complete(nullptr);
  btapp_ag_on_btm_role_switch_complete(&e);
  EXPECT_EQ((Strings{"audio_open h1"}), api(1));
  close_evt();
}

TEST_F(BtappAg, DefaultHeadsetAndAuthorizedAudioDevice) {
  btui_init_device_db();
  const BD_ADDR a = {1, 1, 1, 1, 1, 1}, b = {2, 2, 2, 2, 2, 2};
  tBTUI_DEV_RECORD* ra = btui_alloc_device_record(a);
  ASSERT_NE(nullptr, ra);
  btapp_ag_set_device_default_headset(ra);
  // A record from outside the database (a search result) is stored as
  // the one default.
  tBTUI_DEV_RECORD rb{};
  std::memcpy(rb.bd_addr, b, 6);
  btapp_ag_set_device_default_headset(&rb);
  btapp_ag_set_device_default_headset(nullptr);
  ASSERT_NE(nullptr, btui_get_device_record(b));
  EXPECT_EQ(0, btui_get_device_record(a)->is_default);
  EXPECT_EQ(1, btui_get_device_record(b)->is_default);
  // Authorized: trusted for headset and hands-free, kept and told to
  // the device manager.
  btui_get_device_record(a)->trusted_mask = 0x4;
  btapp_ag_set_audio_device_authorized(btui_get_device_record(a));
  EXPECT_EQ(1, btui_get_device_record(a)->is_trusted);
  EXPECT_EQ(0x64u, btui_get_device_record(a)->trusted_mask);
  EXPECT_EQ((Strings{"add_device 010101010101 trusted 1 services 64"}), api(1));
  btui_init_device_db();
}

TEST_F(BtappAg, CoredumpLogsAtMostFiveBytesOfWhatItIsGiven) {
  const UINT8 level = appl_trace_level;
  appl_trace_level = BT_TRACE_LEVEL_DEBUG;
  kvl_test::LogCapture log;
  const UINT8 bytes[] = {0x41, 0x54, 0x2b, 0x42, 0x56, 0x52, 0x41};
  coredump(bytes, 7);
  coredump(bytes, 2);  // a short buffer is not read past its end
  coredump(nullptr, 4);
  appl_trace_level = level;
  Strings dumps;
  for (const kvl_test::LogLine& l : log.lines())
    if (l.text.rfind("coredump", 0) == 0) dumps.push_back(l.text);
  EXPECT_EQ((Strings{"coredump(7 bytes): 41 54 2b 42 56", "coredump(2 bytes): 41 54", "coredump: nothing"}), dumps);
}

// The framework's visibility against the gateway's listen requests: the
// listeners make the handset connectable, unless the framework asked for
// a mode since Bluetooth came on, which stays as it asked.
TEST_F(BtappAg, ListenRequestsLeaveTheVisibilityTheFrameworkAskedFor) {
  auto visibility = [] {
    Strings v;
    for (const std::string& l : stack_call_take())
      if (l.rfind("BTA_DmSetVisibility", 0) == 0) v.push_back(l.substr(20));
    return v;
  };
  auto set_mode = [](UINT8 mode) {
    const UINT8 p[1] = {mode};
    dtun_method_tbl[DTUN_METHOD_DM_SET_MODE - 1].handler(tDTUN_METHOD_CALL{DTUN_METHOD_DM_SET_MODE, p});
  };
  btapp_dm_profiles_visibility(0);  // a fresh start: nothing asked yet
  visibility();
  listen(22);
  set_mode(2);
  listen(22);
  set_mode(0);
  listen(22);
  btapp_dm_profiles_visibility(0);  // the profiles stop: the wish is forgotten
  listen(22);
  EXPECT_EQ((Strings{"0 1", "2 1", "0 0", "0 0", "0 1"}), visibility());
}

// The glue with the client-interface server: the framework's DTUN client
// and the telephony client's SCO connection read what the glue sends, and
// the mail the module's callback posts is handled here, in order.
std::mutex g_mail_mu;
std::vector<BT_HDR*> g_mail;
void mail_task(UINT32) {
  for (;;) {
    UINT16 ev = GKI_wait(TASK_MBOX_0_EVT_MASK | GKI_SHUTDOWN_EVT, 0);
    if (ev & GKI_SHUTDOWN_EVT) return;
    while (auto* p = static_cast<BT_HDR*>(GKI_read_mbox(TASK_MBOX_0))) {
      std::lock_guard<std::mutex> g(g_mail_mu);
      g_mail.push_back(p);
    }
  }
}

class BtappAgOnServer : public BtappAg {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BtappAg::SetUp());
    ASSERT_EQ(0, GKI_create_task(mail_task, APPL_TASK, "APPL", nullptr, 0));
    setenv("KVLIF_SOCKET_BASE", ("kvlt.ag." + std::to_string(getpid())).c_str(), 1);
    dtun_server_start();
    KVL_IF_RegisterSubSystem(&btapp_ag_sco_chdl, SUB_SCO, btapp_ag_on_rx_sco_data, btapp_ag_on_rx_sco_ctrl);
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
    ASSERT_EQ(0, kvlif::register_sub(kvlif_default_base(), SUB_DTUN, &dtun_));
    ASSERT_EQ(0, kvlif::register_sub(kvlif_default_base(), SUB_SCO, &sco_));
    btui_device_db.device[0] = tBTUI_DEV_RECORD{};
    std::memcpy(device_.bd_addr, kPeer, 6);
  }
  void TearDown() override {
    for (int fd : {dtun_, sco_})
      if (fd >= 0) close(fd);
    KVL_IF_ServerShutdown();
    dtun_server_reset_for_test();
    BtappAg::TearDown();
    std::lock_guard<std::mutex> g(g_mail_mu);
    g_mail.clear();  // the pool went with the kernel's shutdown
  }
  // The module's event as its callback gets it; its mail handled.
  void event(tBTA_AG_EVT e, UINT8 status = 0, UINT8 service = BTAPP_AG_SVC_HF) {
    tBTA_AG d{};
    d.hdr.handle = kH;
    if (e == BTA_AG_OPEN_EVT) {
      std::memcpy(d.open.bd_addr, kPeer, 6);
      d.open.service_id = service;
      d.open.status = status;
    }
    btui_ag_cback(e, &d);
    if (e == BTA_AG_CONN_EVT) return;  // no mail
    ASSERT_TRUE(kvl_test::wait_for([] {
      std::lock_guard<std::mutex> g(g_mail_mu);
      return !g_mail.empty();
    }));
    std::vector<BT_HDR*> mails;
    {
      std::lock_guard<std::mutex> g(g_mail_mu);
      mails.swap(g_mail);
    }
    for (BT_HDR* p : mails)
      if (BTAPP_AgHandleEvents(p)) GKI_freebuf(p);
  }
  // The next message the SCO client gets on its sub-system (0 for none).
  uint16_t sco_next() {
    for (;;) {
      auto f = kvlif::read_frame(sco_, 5000);
      if (!f) return 0;
      if (f->sub == SUB_SCO) return f->id;
    }
  }

  int dtun_ = -1;
  int sco_ = -1;
  tBTUI_DEV_RECORD device_{};
};

TEST_F(BtappAgOnServer, TheFmRouteKeepsItsConnectionAndAudioFromTheClients) {
  EXPECT_EQ(1, btapp_ag_connect_device(&device_, 1));
  EXPECT_EQ((Strings{"open h1 112233445566 sec 36 svc 60"}), api(1));
  EXPECT_EQ(BTAPP_AG_SEC_MASK, btui_cfg.ag_security);
  // The open is the FM side's: no listener taken, no record bound.
  event(BTA_AG_OPEN_EVT);
  EXPECT_EQ((std::vector<int>{0, 0}), in_use());
  EXPECT_EQ(-1, btapp_ag_conn_info_tbl.channel);
  // The service-level connection opens audio on that connection; its
  // audio-open is not the SCO client's, its close is.
  event(BTA_AG_CONN_EVT);
  EXPECT_EQ((Strings{"audio_open h1"}), api(1));
  event(BTA_AG_AUDIO_OPEN_EVT);
  event(BTA_AG_AUDIO_CLOSE_EVT);
  EXPECT_EQ(KVLIF_DISCONNECT_IND, sco_next());
  // The close ends the route (audio is down) and tells no client.
  event(BTA_AG_CLOSE_EVT);
  EXPECT_EQ(0, btui_ag_cb.fm_route);
  // Connections and audio are the clients' again.
  event(BTA_AG_OPEN_EVT);
  EXPECT_EQ((std::vector<int>{1, 0}), in_use());
  event(BTA_AG_AUDIO_OPEN_EVT);
  EXPECT_EQ(KVLIF_CONNECT_RSP, sco_next());
  event(BTA_AG_AUDIO_CLOSE_EVT);
  EXPECT_EQ(KVLIF_DISCONNECT_IND, sco_next());
  event(BTA_AG_CLOSE_EVT);
  // The registration has opened: a further device connection starts
  // nothing.
  EXPECT_EQ(0, btapp_ag_connect_device(&device_, 0));
  EXPECT_EQ(0, btapp_ag_connect_device(nullptr, 1));
  // A marker through the same stand-in: nothing was asked before it.
  btapp_ag_change_spk_volume(0, TRUE);
  EXPECT_EQ((Strings{"result h1 0 num 1 state 0"}), api(1));
}

// Each way the FM route ends before its connection is up, and a
// connection of the client's that follows it.
TEST_F(BtappAgOnServer, TheFmRouteEndsWithAFailedOpenOrAnAudioCloseBeforeAnyOpen) {
  const struct {
    const char* name;
    tBTA_AG_EVT event;
    UINT8 status;
  } cases[] = {{"the open fails", BTA_AG_OPEN_EVT, 2}, {"audio closes, never opened", BTA_AG_AUDIO_CLOSE_EVT, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(1, btapp_ag_connect_device(&device_, 1));
    api(1);
    event(c.event, c.status);
    EXPECT_EQ(0, btui_ag_cb.fm_route);
    event(BTA_AG_OPEN_EVT);
    EXPECT_EQ((std::vector<int>{1, 0}), in_use());
    event(BTA_AG_CLOSE_EVT);
    btui_ag_cb.opened = 0;  // as after a fresh start
  }
}

TEST_F(BtappAgOnServer, TheSecondHandsFreeUpSignalCarriesThePeer) {
  btapp_ag_dualhf_notify_slc_up(kPeer);
  auto f = kvlif::read_frame(dtun_, 5000);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(KVLIF_DTUN_SIGNAL_EVT, f->id);
  EXPECT_EQ((Bytes{66, 0, 6, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), f->payload);
}

}  // namespace
