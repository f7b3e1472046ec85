// The data gateway in the module rig: both ends are this stack's, joined
// by the simulated air, so a client block of the gateway reaches a server
// block of it; SDP answers from the same stack. Records, the name match,
// data paths, modem signals, flow control and a close during discovery.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/dg/bta_dg_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/dun/dun_api.h"
#include "stack/rfcomm/port_int.h"
#include "stack/sdp/testing/sdp_test_util.h"

namespace {

using Strings = std::vector<std::string>;
using sdp_test::kB;

Strings g_ev;
Strings g_co;
std::string g_tx;                 // bytes handed to the client (any path)
std::vector<UINT16> g_ports;      // port of each open event, by handle order
UINT8 g_path[33];                 // data path per port, as the glue chooses

void client(tBTA_DG_EVT event, tBTA_DG* p) {
  std::string s = std::to_string(event);
  if (event == BTA_DG_OPEN_EVT)
    s += " h" + std::to_string(p->open.handle) + " s" + std::to_string(p->open.service);
  else if (p)
    s += " h" + std::to_string(p->listen.handle);
  g_ev.push_back(s);
}
UINT8 co_init(UINT16 port, UINT8) { return g_path[port]; }
void co_event(const char* what, UINT16 port, UINT32 a, UINT32 b) {
  g_co.push_back(std::string(what) + " p" + std::to_string(port) + " " + std::to_string(a) + " " + std::to_string(b));
}
void co_tx_write(UINT16, const UINT8* p, UINT16 len) { g_tx.append(reinterpret_cast<const char*>(p), len); }
void co_tx_writebuf(UINT16, BT_HDR* p) {
  g_tx.append(reinterpret_cast<const char*>(bt_hdr_data(p)), p->len);
  GKI_freebuf(p);
}
const tBTA_DG_CO_HOOKS kHooks = {co_init, co_event, co_tx_write, co_tx_writebuf};

class BtaDg : public sdp_test::SdpFixture {
 protected:
  void SetUp() override {
    SdpFixture::SetUp();
    g_ev.clear();
    g_co.clear();
    g_tx.clear();
    for (UINT8& v : g_path) v = BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH;
    bta_dg_co_set_hooks(&kHooks);
    in_stack_task([] {
      RFCOMM_Init();
      DUN_Init();
      bta_sys_init();
      for (UINT8 id : {1, 3, 11})
        for (BOOLEAN orig : {FALSE, TRUE}) BTM_SetSecurityLevel(orig, "DG", id, 0, RFCOMM_PSM, 0, 0);
    });
    run([] { BTA_DgEnable(client); });
  }
  void TearDown() override {
    run([] { BTA_DgDisable(); });
    in_stack_task([] {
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
    bta_dg_co_set_hooks(nullptr);
    SdpFixture::TearDown();
  }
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
  Strings take_ev() {
    Strings s = g_ev;
    g_ev.clear();
    return s;
  }
  Strings take_co() {
    Strings s = g_co;
    g_co.clear();
    return s;
  }
  static std::string record_hex(UINT32 h) {
    UINT8 buf[400];
    INT32 len = sizeof buf;
    if (SDP_ReadRecord(h, buf, &len) != 1) return "none";
    std::string s;
    char b[4];
    for (INT32 i = 1; i < len + 1; ++i) {
      std::snprintf(b, sizeof b, "%02x", buf[i]);
      s += b;
    }
    return s;
  }
};

// SDP record handles of the records in the server's database, in order.
std::vector<UINT32> records() {
  std::vector<UINT32> out;
  for (UINT16 i = 0; i < sdp_cb.server_db.rec_count; ++i) out.push_back(sdp_cb.server_db.record[i].rec_handle);
  return out;
}

TEST_F(BtaDg, ListensShareARecordAndChannelAndTheLastShutdownRemovesIt) {
  run([] {
    BTA_DgListen(BTA_SPP_SERVICE_ID, 0, "Serial", 1);
    BTA_DgListen(BTA_SPP_SERVICE_ID, 0, "Serial", 2);
    BTA_DgListen(BTA_DUN_SERVICE_ID, 0, "Dial-up", 3);
  });
  EXPECT_EQ((Strings{"0", "1 h1", "1 h2", "1 h3"}), take_ev());
  std::vector<UINT32> r = records();
  ASSERT_EQ(2u, r.size());
  // The serial port record has no profile descriptor; dial-up has the
  // audio-feedback attribute (false) and its profile at version 1.0.
  std::string spp = record_hex(r[0]), dun = record_hex(r[1]);
  EXPECT_NE(std::string::npos, spp.find("090001350319" "1101"));
  EXPECT_EQ(std::string::npos, spp.find("090009"));
  EXPECT_NE(std::string::npos, spp.find("0901002507" "53657269616c00"));
  EXPECT_NE(std::string::npos, dun.find("0903052800"));
  EXPECT_NE(std::string::npos, dun.find("0900093508350619110309" "0100"));
  run([] { BTA_DgShutdown(1); });
  EXPECT_EQ(2u, records().size());
  run([] { BTA_DgShutdown(2); });
  EXPECT_EQ(1u, records().size());
  // A sixth block is refused.
  run([] {
    for (int i = 0; i < 6; ++i) BTA_DgListen(BTA_FAX_SERVICE_ID, 0, "Fax", UINT8(10 + i));
  });
  EXPECT_EQ(4u, take_ev().size());  // blocks 1, 2, 4, 5 were free; the rest dropped
}

struct NameCase {
  const char* wanted;
  bool opens;
};

TEST_F(BtaDg, OpenUsesOnlyARecordWhoseNameEqualsTheOneAskedFor) {
  run([] {
    BTA_DgListen(BTA_SPP_SERVICE_ID, 0, "Alpha", 1);
    BTA_DgListen(BTA_SPP_SERVICE_ID, 0, "Beta", 2);
  });
  take_ev();
  const NameCase cases[] = {
      {"Beta", true},       // the second record, not the first
      {"BetaX", false},     // a shorter peer name is no match
      {"Bet", false},       // nor a longer one
      {"B", false},
  };
  for (const NameCase& c : cases) {
    run([&] { BTA_DgOpen(kB, BTA_SPP_SERVICE_ID, 0, c.wanted, 9); });
    Strings ev = take_ev();
    if (c.opens) {
      // The client block (3) opens, and so does the server block "Beta" (2).
      EXPECT_EQ((Strings{"2 h3", "3 h2 s1", "3 h3 s1"}), ev) << c.wanted;
      run([] { BTA_DgClose(3); });
      EXPECT_EQ((Strings{"4 h2", "4 h3"}), take_ev()) << c.wanted;
    } else {
      EXPECT_EQ((Strings{"2 h3", "4 h3"}), ev) << c.wanted;
    }
  }
  // Without a name the first record with a channel is used: "Alpha" (1).
  run([] { BTA_DgOpen(kB, BTA_SPP_SERVICE_ID, 0, nullptr, 9); });
  EXPECT_EQ((Strings{"2 h3", "3 h1 s1", "3 h3 s1"}), take_ev());
}

TEST_F(BtaDg, CloseDuringDiscoveryFreesTheBlockWhenTheResultArrives) {
  run([] {
    BTA_DgOpen(kB, BTA_DUN_SERVICE_ID, 0, nullptr, 9);
    BTA_DgClose(1);
  });
  EXPECT_EQ((Strings{"0", "2 h1", "4 h1"}), take_ev());
  run([] { BTA_DgListen(BTA_SPP_SERVICE_ID, 0, "x", 1); });
  EXPECT_EQ((Strings{"1 h1"}), take_ev());  // the block is free again
}

class BtaDgOpen : public BtaDg {
 protected:
  // A server block (1) and a client block (2) connected to it.
  void open_pair(UINT8 server_path, UINT8 client_path) {
    for (UINT8& v : g_path) v = server_path;
    run([] { BTA_DgListen(BTA_SPP_SERVICE_ID, 0, "Serial", 1); });
    srv_ = 0;
    for (const tPORT& p : rfc_port)
      if (p.in_use && p.is_server) srv_ = p.inx;
    ASSERT_NE(0, srv_);
    for (UINT8& v : g_path) v = client_path;
    run([] { BTA_DgOpen(kB, BTA_SPP_SERVICE_ID, 0, "Serial", 2); });
    ASSERT_EQ((Strings{"0", "1 h1", "2 h2", "3 h1 s1", "3 h2 s1"}), take_ev());
    for (const tPORT& p : rfc_port)
      if (p.in_use && !p.is_server) cli_ = p.inx;
    ASSERT_NE(0, cli_);
    take_co();
  }
  void write(UINT16 port, const std::string& s) {
    run([&] {
      BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 20 + s.size())));
      *p = BT_HDR{0, UINT16(s.size()), 20, 0};
      std::memcpy(bt_hdr_data(p), s.data(), s.size());
      bta_dg_ci_rx_writebuf(port, p);
    });
  }
  UINT16 srv_ = 0, cli_ = 0;
};

TEST_F(BtaDgOpen, DataGoesEachWayOnTheChosenPaths) {
  open_pair(BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH_BUF, BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH);
  write(cli_, "hello server");
  EXPECT_EQ("hello server", g_tx);  // read by the module as buffers
  g_tx.clear();
  write(srv_, "hello client");
  EXPECT_EQ("hello client", g_tx);  // straight from the port's data callback
  g_tx.clear();
  // With the client's flow off, the server's buffers wait in its port.
  run([&] { bta_dg_ci_tx_flow(srv_, FALSE); });
  write(cli_, "held");
  EXPECT_EQ("", g_tx);
  run([&] { bta_dg_ci_tx_flow(srv_, TRUE); });
  EXPECT_EQ("held", g_tx);
}

TEST_F(BtaDgOpen, ModemSignalsAreMappedToTheOtherSide) {
  open_pair(BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH, BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH);
  // The client drops RTS: the server sees CTS change to off.
  run([&] { bta_dg_ci_control(cli_, BTA_DG_RTSCTS, 0); });
  EXPECT_EQ((Strings{"control p" + std::to_string(srv_) + " 2 0"}), take_co());
  // DTR off then on: DSR follows; the value word carries the level.
  run([&] { bta_dg_ci_control(cli_, BTA_DG_DTRDSR, 0); });
  EXPECT_EQ((Strings{"control p" + std::to_string(srv_) + " 1 0"}), take_co());
  run([&] { bta_dg_ci_control(cli_, BTA_DG_DTRDSR | BTA_DG_RTSCTS, BTA_DG_DTRDSR | BTA_DG_RTSCTS); });
  EXPECT_EQ((Strings{"control p" + std::to_string(srv_) + " 1 1", "control p" + std::to_string(srv_) + " 2 2"}),
            take_co());
  // Ring: bit 2 with the level the peer signals.
  run([&] { bta_dg_ci_control(srv_, BTA_DG_RI, BTA_DG_RI); });
  EXPECT_EQ((Strings{"control p" + std::to_string(cli_) + " 4 4"}), take_co());
}

TEST_F(BtaDgOpen, FlowOffFromThePeerStopsTheClientPath) {
  open_pair(BTA_DG_RX_PUSH_BUF | BTA_DG_TX_PUSH, BTA_DG_RX_PULL | BTA_DG_TX_PUSH);
  const std::string rx_path = "rx_path p" + std::to_string(cli_) + " ";
  run([&] { bta_dg_ci_rx_ready(cli_); });
  Strings co = take_co();
  ASSERT_EQ(1u, co.size());
  EXPECT_EQ(0u, co[0].find(rx_path));
  // The peer's flow-off event on the client's port.
  auto flow = [&](UINT32 code) { run([&] { rfc_port[cli_ - 1].p_callback(code, cli_); }); };
  flow(PORT_EVT_FC);
  take_co();
  run([&] { bta_dg_ci_rx_ready(cli_); });
  EXPECT_TRUE(take_co().empty());
  flow(PORT_EVT_FC | PORT_EVT_FCS);
  co = take_co();
  ASSERT_EQ(1u, co.size());  // flow on: the path runs again
  EXPECT_EQ(0u, co[0].find(rx_path));
}

}  // namespace
