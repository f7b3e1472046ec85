// The audio gateway glue's bookkeeping, driven by the mail the gateway
// module's events become: the listener entries incoming connections take
// and give back, the count of bound connections, the held connect
// request, AT bytes held until the data channel is up, and the service
// the discovery glue asks about.
#include "adaptation/btapp/btapp_ag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "adaptation/btapp/btapp_at.h"
#include "adaptation/btapp/btapp_dm_disc.h"
#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"

namespace {

using Bytes = std::vector<UINT8>;
constexpr UINT16 kH = 1;
const BD_ADDR kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

class BtappAg : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    wrp_sock_init();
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
