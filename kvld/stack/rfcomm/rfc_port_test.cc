// RFCOMM end to end on one stack whose two links are joined by the
// simulated air: a client port on the link to B reaches the server port
// through the multiplexer that the peer side answers (the same RFCOMM as
// responder). Opening, events, a megabyte each way with credit flow,
// TS 07.10 flow control, overrun, closing one DLC with unread data, DUN's
// RPN-first sequence, security refusals, and PORT_WriteData's reporting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/dun/dun_api.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/rfcomm/port_int.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using l2c_test::Bytes;

const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
constexpr UINT16 kHA = 0x0010, kHB = 0x0020;
constexpr UINT8 kScn = 3;

struct PortLog {
  std::vector<UINT32> events;
  std::vector<UINT32> conn;
};
PortLog g_log[MAX_RFC_PORTS + 1];

void on_event(UINT32 code, UINT16 handle) { g_log[handle].events.push_back(code); }
void on_conn(UINT32 code, UINT16 handle) { g_log[handle].conn.push_back(code); }

class RfcPortTest : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    for (auto& l : g_log) l = {};
    RFCOMM_Init();
    rfc_cb.trace_level = 2;
    ASSERT_NE(nullptr, connected_link(kA, kHA));
    ASSERT_NE(nullptr, connected_link(kB, kHB));
    take_acl();
    join(kHA, kHB);
    air_filter = [this](const l2c_test::AclOut& o, size_t) {
      capture_.push_back(o);
      return kDeliver;
    };
    secure(true, true);
  }
  void TearDown() override {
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
  // Registers the L2CAP channel and the server channel with the device
  // manager, each direction only when asked.
  void secure(bool outgoing, bool incoming) {
    BTM_SecClrService(0);
    UINT8 id = 20;
    if (outgoing) {
      BTM_SetSecurityLevel(TRUE, "RFC", id, 0, RFCOMM_PSM, 0, 0);
      BTM_SetSecurityLevel(TRUE, "SPP", UINT8(id + 1), 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, kScn);
    }
    if (incoming) {
      BTM_SetSecurityLevel(FALSE, "RFC", id, 0, RFCOMM_PSM, 0, 0);
      BTM_SetSecurityLevel(FALSE, "SPP", UINT8(id + 1), 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, kScn);
    }
  }
  UINT16 server(UINT16 uuid = 0x1101, UINT16 mtu = 0) {
    UINT16 h = 0;
    EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(uuid, kScn, TRUE, mtu, kA, &h, on_conn));
    PORT_SetEventCallback(h, on_event);
    PORT_SetEventMask(h, PORT_MASK_ALL);
    return h;
  }
  UINT16 client(UINT16 uuid = 0x1101, UINT16 mtu = 0) {
    UINT16 h = 0;
    EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(uuid, kScn, FALSE, mtu, kB, &h, on_conn));
    if (h) {
      PORT_SetEventCallback(h, on_event);
      PORT_SetEventMask(h, PORT_MASK_ALL);
    }
    return h;
  }
  // Both ends open, both MSC exchanges done.
  void open_pair(UINT16* s, UINT16* c, UINT16 uuid = 0x1101, UINT16 mtu = 0) {
    *s = server(uuid, mtu);
    *c = client(uuid, mtu);
    pump();
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[*c].conn);
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[*s].conn);
  }
  tPORT* port(UINT16 h) { return &rfc_port[h - 1]; }
  // A client towards B and one towards A (both links lead back to this
  // stack) start their multiplexers at once, with a server port for each:
  // the two collide, each holding the other's channel back.
  struct Crossing {
    UINT16 s1 = 0, s2 = 0, c_to_b = 0, c_to_a = 0;
    tRFC_MCB* to_b = nullptr;  // multiplexer 0, initiator towards B
    tRFC_MCB* to_a = nullptr;
  };
  void start_crossing(Crossing* x) {
    x->s1 = server();
    x->s2 = server();
    x->c_to_b = client();
    ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x1101, kScn, FALSE, 0, kA, &x->c_to_a, on_conn));
    pump();
    x->to_b = &rfc_cb.rfc_mcb[0];
    x->to_a = &rfc_cb.rfc_mcb[1];
    ASSERT_NE(0, x->to_b->pending_lcid);
    ASSERT_NE(0, x->to_a->pending_lcid);
  }
  // Each of the four ports reported one thing: its connection.
  void expect_all_connected(const Crossing& x) {
    for (UINT16 h : {x.c_to_b, x.c_to_a, x.s1, x.s2})
      EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[h].conn) << h;
  }
  // RFCOMM payloads (L2CAP basic frames on the multiplexer's channel) as link B saw them.
  void write_btsnoop(const std::string& path) {
    std::vector<std::pair<bool, Bytes>> packets;
    for (const auto& o : capture_) {
      Bytes b = o.bytes;
      bool rx = o.handle == kHA;  // sent on A's link arrives on B's
      UINT16 hf = UINT16((b[0] | (b[1] << 8)) & 0xF000);
      UINT16 h = UINT16(hf | kHB);
      b[0] = UINT8(h);
      b[1] = UINT8(h >> 8);
      packets.push_back({rx, b});
    }
    l2c_test::write_acl_btsnoop(path, packets);
  }
  // Every RFCOMM frame of the capture decodes in tshark, none malformed.
  void check_capture(size_t min_frames) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    kvl_test::TempDeviceRoot dir;
    std::string cap = dir.path() + "/rfc.btsnoop";
    write_btsnoop(cap);
    std::string frames = kvl::test::run("tshark -r '" + cap + "' -Y btrfcomm -T fields -e frame.number 2>/dev/null");
    size_t n = std::count(frames.begin(), frames.end(), '\n');
    EXPECT_GE(n, min_frames);
    std::string bad = kvl::test::run("tshark -r '" + cap +
                                     "' -Y _ws.malformed -T fields "
                                     "-e frame.number 2>/dev/null");
    EXPECT_EQ("", bad);
  }
  std::vector<l2c_test::AclOut> capture_;
};

bool has(const std::vector<UINT32>& ev, UINT32 bits) {
  for (UINT32 e : ev)
    if ((e & bits) == bits) return true;
  return false;
}

TEST_F(RfcPortTest, ClientOpensServerChannelEventsAndMsc) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  // The multiplexer: initiator on the link to B, responder for A; credit flow.
  tRFC_MCB* mi = port(c)->rfc.p_mcb;
  tRFC_MCB* mr = port(s)->rfc.p_mcb;
  ASSERT_NE(nullptr, mi);
  ASSERT_NE(nullptr, mr);
  EXPECT_TRUE(mi->is_initiator);
  EXPECT_FALSE(mr->is_initiator);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, mi->state);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, mr->state);
  EXPECT_EQ(RFC_FC_CREDIT, mi->flow);
  EXPECT_EQ(RFC_FC_CREDIT, mr->flow);
  EXPECT_EQ(kScn * 2, port(c)->dlci);
  EXPECT_EQ(kScn * 2, port(s)->dlci);
  EXPECT_EQ(1685, mi->peer_l2cap_mtu);
  // Events: CONNECTED first, then the peer's modem signals from its MSC.
  for (UINT16 h : {s, c}) {
    ASSERT_FALSE(g_log[h].events.empty());
    EXPECT_EQ(PORT_EVT_CONNECTED, g_log[h].events[0]);
    EXPECT_TRUE(has(g_log[h].events, PORT_EVT_DSR | PORT_EVT_DSR_ON | PORT_EVT_CTS | PORT_EVT_CTS_ON |
                                          PORT_EVT_DCD | PORT_EVT_DCD_ON))
        << h;
    EXPECT_EQ(PORT_CTRL_REQ_SENT | PORT_CTRL_REQ_CONFIRMED | PORT_CTRL_IND_RECEIVED | PORT_CTRL_IND_RESPONDED,
              port(h)->port_ctrl);
  }
  BD_ADDR a;
  UINT16 lcid;
  EXPECT_EQ(PORT_RES_SUCCESS, PORT_CheckConnection(c, a, &lcid));
  EXPECT_EQ(0, std::memcmp(a, kB, 6));
  // A second client for the same channel and peer is refused.
  UINT16 h2 = 0;
  EXPECT_EQ(PORT_RES_ALREADY_OPEN, RFCOMM_CreateConnection(0x1101, kScn, FALSE, 0, kB, &h2, on_conn));
  EXPECT_EQ(PORT_RES_BAD_CHANNEL, RFCOMM_CreateConnection(0x1101, 31, FALSE, 0, kB, &h2, on_conn));
  EXPECT_EQ(0, h2);

  // The client closes: the server hears CLOSED, re-arms and keeps its handle;
  // the multiplexer goes down at once on the side that closed.
  EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveConnection(c));
  pump();
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS, PORT_RES_CLOSED}), g_log[c].conn);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS, PORT_RES_CLOSED}), g_log[s].conn);
  EXPECT_TRUE(port(s)->in_use);
  EXPECT_EQ(PORT_STATE_OPENING, port(s)->state);
  EXPECT_FALSE(port(c)->in_use);
  advance_seconds(3);
  EXPECT_EQ(RFC_MX_STATE_IDLE, rfc_cb.rfc_mcb[0].state);
  EXPECT_EQ(RFC_MX_STATE_IDLE, rfc_cb.rfc_mcb[1].state);
  // The server takes a new client.
  UINT16 c2 = client();
  pump();
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS, PORT_RES_CLOSED, PORT_RES_SUCCESS}), g_log[s].conn);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c2].conn);
  check_capture(12);
}

// A megabyte each way, byte for byte, with credit flow: the writers are
// stopped (FLOW) and resumed (FLOW with FLOW_ON) in that order.
TEST_F(RfcPortTest, MegabyteEachWayWithCredits) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  const size_t kTotal = 1 << 20;
  std::vector<UINT8> out[2], in[2];
  for (int d = 0; d < 2; ++d) {
    out[d].resize(kTotal);
    UINT32 x = 0x12345678u + UINT32(d);
    for (auto& b : out[d]) {
      x = x * 1103515245u + 12345u;
      b = UINT8(x >> 16);
    }
  }
  const UINT16 ends[2][2] = {{c, s}, {s, c}};  // writer, reader
  size_t sent[2] = {0, 0};
  std::vector<UINT8> buf(4000);
  for (int round = 0; round < 200000 && (in[0].size() < kTotal || in[1].size() < kTotal); ++round) {
    for (int d = 0; d < 2; ++d) {
      if (sent[d] < kTotal) {
        UINT16 n = UINT16(std::min<size_t>(2500 + round % 700, kTotal - sent[d]));
        UINT16 took = 0;
        int rc = PORT_WriteData(ends[d][0], out[d].data() + sent[d], n, &took);
        ASSERT_TRUE(rc == PORT_RES_SUCCESS || rc == PORT_RES_TX_FULL) << rc;
        if (rc == PORT_RES_SUCCESS) {
          ASSERT_EQ(n, took);
        }
        sent[d] += took;
      }
    }
    pump();
    for (int d = 0; d < 2; ++d) {
      // The reader takes a little at a time so that the credits run out now and then.
      UINT16 got = 0;
      ASSERT_EQ(PORT_RES_SUCCESS, PORT_ReadData(ends[d][1], buf.data(), UINT16(round % 3 ? 1500 : 4000), &got));
      in[d].insert(in[d].end(), buf.begin(), buf.begin() + got);
    }
    pump();
  }
  for (int d = 0; d < 2; ++d) {
    ASSERT_EQ(kTotal, in[d].size()) << d;
    EXPECT_TRUE(in[d] == out[d]) << d;
  }
  // Flow events alternate stop, go, and the last one lets the writer go on.
  for (UINT16 h : {s, c}) {
    std::vector<UINT32> flow;
    for (UINT32 e : g_log[h].events)
      if (e & PORT_EVT_FLOW) flow.push_back(e & (PORT_EVT_FLOW | PORT_EVT_FLOW_ON));
    ASSERT_GE(flow.size(), 2u) << h;
    for (size_t i = 0; i < flow.size(); ++i)
      EXPECT_EQ(i % 2 ? (PORT_EVT_FLOW | PORT_EVT_FLOW_ON) : UINT32(PORT_EVT_FLOW), flow[i]) << h << " " << i;
    EXPECT_EQ(PORT_EVT_FLOW | PORT_EVT_FLOW_ON, flow.back());
  }
  EXPECT_EQ(0, port(s)->line_status);
  EXPECT_EQ(0, port(c)->line_status);
}

// A peer that offers convergence layer 0 makes the multiplexer use
// 07.10 flow control: the 11th queued buffer sends MSC with FC = 1 and
// reading down to 3 sends FC = 0; the writer's side stops and goes on.
TEST_F(RfcPortTest, Ts0710FlowControlAtTheThresholds) {
  UINT16 s = server();
  UINT16 c = client();
  // Before PN goes out, make the initiator's multiplexer 07.10.
  rfc_cb.rfc_mcb[0].flow = RFC_FC_TS710;
  pump();
  ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c].conn);
  ASSERT_EQ(RFC_FC_TS710, port(s)->rfc.p_mcb->flow);
  std::vector<UINT8> data(100, 0x5A);
  for (int i = 0; i < 11; ++i) {
    UINT16 took;
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, data.data(), 100, &took));
    pump();
    EXPECT_EQ(i == 10, bool(port(s)->rx.peer_fc)) << i;
  }
  EXPECT_EQ(11, port(s)->rx.queue.count);
  EXPECT_TRUE(port(c)->tx.peer_fc);  // the client heard FC = 1
  EXPECT_TRUE(has(g_log[c].events, PORT_EVT_FLOW));
  UINT16 took;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, data.data(), 100, &took));  // queued, not sent
  pump();
  EXPECT_EQ(11, port(s)->rx.queue.count);
  BT_HDR* b;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_Read(s, &b));
    ASSERT_NE(nullptr, b);
    GKI_freebuf(b);
    pump();
    EXPECT_EQ(i < 7, bool(port(c)->tx.peer_fc)) << i;
  }
  // FC = 0 let the queued write out.
  EXPECT_EQ(4, port(s)->rx.queue.count);
  EXPECT_TRUE(has(g_log[c].events, PORT_EVT_FLOW | PORT_EVT_FLOW_ON));
}

// Frames beyond the receive-buffer critical count are dropped and the
// peer hears RLS with overrun.
TEST_F(RfcPortTest, OverrunSendsRls) {
  UINT16 s = server();
  UINT16 c = client();
  rfc_cb.rfc_mcb[0].flow = RFC_FC_TS710;
  pump();
  // The server's user ignores flow control: the peer is never stopped.
  port(s)->rx.peer_fc = TRUE;
  std::vector<UINT8> data(1600, 0x33);
  for (int i = 0; i < 16; ++i) {
    port(c)->tx.peer_fc = FALSE;
    UINT16 took;
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, data.data(), UINT16(data.size()), &took));
    pump();
  }
  EXPECT_EQ(port(s)->rx_buf_critical, port(s)->rx.queue.count);
  EXPECT_TRUE(port(c)->line_status & LINE_STATUS_OVERRUN);
  EXPECT_TRUE(has(g_log[c].events, PORT_EVT_OVERRUN));
  EXPECT_EQ(0, port(s)->line_status);
}

bool rfc_frame(const l2c_test::AclOut& o, UINT8* dlci, UINT8* ctrl) {
  if (o.bytes.size() < 10) return false;
  UINT16 cid = UINT16(o.bytes[6] | (o.bytes[7] << 8));
  if (cid < 0x0040) return false;
  *dlci = UINT8(o.bytes[8] >> 2);
  *ctrl = UINT8(o.bytes[9] & ~0x10);
  return true;
}

constexpr UINT8 kSabme = 0x2F, kUa = 0x63;

// The UIH payload octets the capture holds on a DLCI, sent on a link.
size_t uih_bytes(const std::vector<l2c_test::AclOut>& capture, UINT16 handle, UINT8 dlci) {
  size_t n = 0;
  for (const auto& o : capture) {
    UINT8 d = 0, c = 0;
    if (o.handle != handle || !rfc_frame(o, &d, &c) || d != dlci || c != 0xEF || o.bytes.size() < 11) continue;
    size_t len = o.bytes[10] >> 1;
    if (!(o.bytes[10] & 1) && o.bytes.size() > 11) len |= size_t(o.bytes[11]) << 7;
    n += len;
  }
  return n;
}

// A peer's DISC on one DLC whose data is still unread: the port keeps
// what arrived, its user reads it however slowly (here over a dozen seconds
// of the stack's clock, starting only after the DISC), and the close is
// reported once the last octet is read; the other DLC of the multiplexer
// stays open. Every octet the writer was told it wrote crossed the air
// and is read: written = accepted = received = read.
TEST_F(RfcPortTest, DiscWithUnreadDataKeepsItForTheReaderAndClosesOnlyThatDlc) {
  UINT16 s1 = server();
  UINT16 s2 = 0;
  secure(true, true);
  BTM_SetSecurityLevel(TRUE, "SPP2", 30, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, 5);
  BTM_SetSecurityLevel(FALSE, "SPP2", 30, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, 5);
  ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x1101, 5, TRUE, 0, kA, &s2, on_conn));
  UINT16 c1 = client();
  UINT16 c2 = 0;
  ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x1101, 5, FALSE, 0, kB, &c2, on_conn));
  pump();
  ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s1].conn);
  ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s2].conn);
  std::vector<UINT8> out(6000);
  for (size_t i = 0; i < out.size(); ++i) out[i] = UINT8(i * 7 + (i >> 8));
  size_t accepted = 0;
  for (size_t at = 0; at < out.size(); at += 1000) {
    UINT16 took = 0;
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c1, out.data() + at, 1000, &took));
    accepted += took;
  }
  ASSERT_EQ(out.size(), accepted);
  ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveConnection(c1));
  pump();
  // The DISC has come and gone: nothing is read yet.
  ASSERT_EQ(RFC_STATE_CLOSED, port(s1)->rfc.state);
  ASSERT_EQ(accepted, port(s1)->rx.queue_size);
  const UINT8 dlci = port(s1)->dlci;
  // The reader: 500 octets a second, from two seconds after the DISC.
  advance_seconds(2);
  std::vector<UINT8> in;
  UINT16 left = 1;
  while (left != 0) {
    SCOPED_TRACE(in.size());
    EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s1].conn) << "closed before it was read";
    UINT8 r[500];
    UINT16 got = 0;
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_ReadData(s1, r, sizeof r, &got));
    ASSERT_NE(0, got);
    in.insert(in.end(), r, r + got);
    drain_tasks();  // the steps the read handed to the stack task
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_GetRxQueueCnt(s1, &left));
    advance_seconds(1);
  }
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS, PORT_RES_CLOSED}), g_log[s1].conn);
  EXPECT_EQ(PORT_STATE_OPENING, port(s1)->state) << "the server port is armed again";
  EXPECT_EQ(out, in) << "read";
  EXPECT_EQ(accepted, uih_bytes(capture_, kHB, dlci)) << "received";
  // After the peer's DISC the port sent its UA and nothing more on the
  // DLC: no credits for what was read.
  std::vector<UINT8> after_disc;
  bool disc = false;
  for (const auto& o : capture_) {
    UINT8 d = 0, c = 0;
    if (!rfc_frame(o, &d, &c) || d != dlci) continue;
    if (o.handle == kHB && c == 0x43) disc = true;
    if (disc && o.handle == kHA) after_disc.push_back(c);
  }
  EXPECT_EQ((std::vector<UINT8>{kUa}), after_disc);
  // The other DLC stayed open all along.
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s2].conn);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c2].conn);
  UINT8 d10[10] = {1, 2, 3};
  UINT16 took;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c2, d10, 10, &took));
  pump();
  UINT16 got = 0;
  UINT8 r[10];
  EXPECT_EQ(PORT_RES_SUCCESS, PORT_ReadData(s2, r, 10, &got));
  EXPECT_EQ(10, got);
  check_capture(10);
}

// A user that never reads: the port keeps what arrived (the multiplexer
// goes down meanwhile) and is its own to close, which reports the close
// at once; writing is refused, since nothing would carry it.
TEST_F(RfcPortTest, DiscWithUnreadDataTheUserClosesThePortItself) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  UINT8 d[100] = {9};
  UINT16 took = 0;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, d, sizeof d, &took));
  ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveConnection(c));
  pump();
  advance_seconds(30);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s].conn);
  EXPECT_EQ(100u, port(s)->rx.queue_size);
  EXPECT_EQ(PORT_RES_NOT_OPEN, PORT_WriteData(s, d, sizeof d, &took));
  // The multiplexer, with no DLC left, went down meanwhile.
  for (tRFC_MCB& m : rfc_cb.rfc_mcb) EXPECT_EQ(RFC_MX_STATE_IDLE, m.state);
  ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveConnection(s));
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS, PORT_RES_CLOSED}), g_log[s].conn);
  EXPECT_EQ(PORT_STATE_OPENING, port(s)->state);
  EXPECT_EQ(0u, port(s)->rx.queue_size);
}

// Dial-up networking: after the DLC opens the client asks the peer's
// settings (RPN request) before any MSC; the server reports flow control
// 0, so the client proposes RTR (0x0C, mask 0x0C00), which the server
// accepts; then the MSC exchange follows.
TEST_F(RfcPortTest, DunAsksRemoteSettingsFirst) {
  UINT16 s = server(UUID_SERVCLASS_DIALUP_NETWORKING);
  UINT16 c = client(UUID_SERVCLASS_DIALUP_NETWORKING);
  pump();
  ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c].conn);
  EXPECT_EQ(0x0C, port(c)->peer_port_pars.fc_type);
  EXPECT_EQ(0x0C, port(s)->peer_port_pars.fc_type);
  EXPECT_EQ(MODEM_SIGNAL_DTRDSR | MODEM_SIGNAL_RTSCTS, port(s)->peer_ctrl.modem_signal);
  // The commands on DLCI 0 in the order the client sent them: PN, RPN request, RPN 0x0C, MSC.
  std::vector<UINT8> types;
  for (const auto& o : capture_) {
    if (o.handle != kHB || o.bytes.size() < 12) continue;
    const Bytes& b = o.bytes;
    UINT16 cid = UINT16(b[6] | (b[7] << 8));
    if (cid < 0x40 || b[8] != 0x03 || b[9] != 0xEF) continue;
    types.push_back(b[11]);
  }
  EXPECT_EQ((std::vector<UINT8>{0x83, 0x93, 0x93, 0xE3, 0xE1}), types);
  check_capture(10);
}

TEST_F(RfcPortTest, SecurityRefusedInEitherDirection) {
  // Outgoing refused: the client fails, the server never hears of it.
  secure(false, true);
  BTM_SetSecurityLevel(TRUE, "RFC", 40, 0, RFCOMM_PSM, 0, 0);
  UINT16 s = server();
  UINT16 c = client();
  pump();
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_START_FAILED}), g_log[c].conn);
  EXPECT_TRUE(g_log[s].conn.empty());
  advance_seconds(3);
  // Incoming refused: DM to the client, the server keeps waiting with its handle.
  secure(true, false);
  BTM_SetSecurityLevel(FALSE, "RFC", 41, 0, RFCOMM_PSM, 0, 0);
  UINT16 c2 = client();
  pump();
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_START_FAILED}), g_log[c2].conn);
  EXPECT_TRUE(g_log[s].conn.empty());
  EXPECT_TRUE(port(s)->in_use);
  EXPECT_EQ(PORT_STATE_OPENING, port(s)->state);
  EXPECT_EQ(nullptr, port(s)->rfc.p_mcb);
}

// PORT_WriteData appends only within the last buffer's own capacity, says
// how much it took and reports a full queue.
TEST_F(RfcPortTest, WriteDataReportsWhatItTook) {
  UINT16 s = server();
  UINT16 c = client();
  // Keep the client's data queued: the peer's MSC is not in yet.
  pump();
  port(c)->tx.peer_fc = TRUE;
  // A caller's small buffer at the end of the queue.
  auto* small = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE + 24));
  small->offset = PORT_TX_BUF_OFFSET;  // room for the lower layers' headers
  small->len = 10;
  small->layer_specific = 0;
  std::memset(bt_hdr_data(small), 0x11, 10);
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_Write(c, small));
  ASSERT_EQ(1, port(c)->tx.queue.count);
  std::vector<UINT8> d(100, 0x22);
  UINT16 took = 0;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, d.data(), 100, &took));
  EXPECT_EQ(100, took);
  EXPECT_EQ(2, port(c)->tx.queue.count);  // a new buffer, the small one untouched
  EXPECT_EQ(10, small->len);
  EXPECT_EQ(110u, port(c)->tx.queue_size);
  // A short write into the new pool buffer is appended.
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, d.data(), 5, &took));
  EXPECT_EQ(5, took);
  EXPECT_EQ(2, port(c)->tx.queue.count);
  // Fill the queue: the write stops at the limit and says so.
  std::vector<UINT8> big(30000, 0x44);
  ASSERT_EQ(PORT_RES_TX_FULL, PORT_WriteData(c, big.data(), UINT16(big.size()), &took));
  EXPECT_LT(took, big.size());
  EXPECT_GT(took, 0);
  EXPECT_EQ(115u + took, port(c)->tx.queue_size);
  const size_t total = 115u + took;
  EXPECT_EQ(PORT_RES_BAD_HANDLE, PORT_WriteData(0, d.data(), 1, &took));
  EXPECT_EQ(0, took);
  EXPECT_EQ(PORT_RES_BAD_LENGTH, PORT_WriteData(c, d.data(), 0, &took));
  // Released, everything queued arrives in order.
  port(c)->tx.peer_fc = FALSE;
  PORT_FlowInd(port(c)->rfc.p_mcb, port(c)->dlci, TRUE);
  std::vector<UINT8> got;
  for (int i = 0; i < 200 && got.size() < total; ++i) {
    pump();
    UINT8 r[2000];
    UINT16 n = 0;
    PORT_ReadData(s, r, sizeof r, &n);
    got.insert(got.end(), r, r + n);
  }
  ASSERT_EQ(total, got.size());
  EXPECT_EQ(0x11, got[0]);
  EXPECT_EQ(0x22, got[10]);
  EXPECT_EQ(0x44, got.back());
}

// Both sides start a multiplexer at once: each holds the other's channel
// back. The side whose back-off ends first gives its own channel up and
// accepts the other's, its waiting client port moves to the odd DLCI,
// and both connections then open on the one remaining multiplexer pair.
TEST_F(RfcPortTest, SimultaneousStartBacksOffAndTurnsAcceptor) {
  Crossing x;
  ASSERT_NO_FATAL_FAILURE(start_crossing(&x));
  tRFC_MCB* m0 = x.to_b;
  tRFC_MCB* m1 = x.to_a;
  EXPECT_EQ(RFC_MX_STATE_WAIT_CONN_CNF, m0->state);
  EXPECT_EQ(RFC_MX_STATE_WAIT_CONN_CNF, m1->state);
  // The two back-offs differ as two devices' clocks would (each is drawn
  // from the tick count, 2 to 11 s: set both so that A's ends first).
  rfc_timer_start(m0, 2);
  rfc_timer_start(m1, 11);
  advance_seconds(10);
  EXPECT_FALSE(m0->is_initiator);
  EXPECT_TRUE(m1->is_initiator);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, m0->state);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, m1->state);
  EXPECT_EQ(kScn * 2 + 1, port(x.c_to_b)->dlci);  // opened by the multiplexer's responder
  EXPECT_EQ(kScn * 2, port(x.c_to_a)->dlci);
  expect_all_connected(x);
}

// A client opened towards a peer whose own client is starting the
// multiplexer (the peer's L2CAP channel accepted, its SABM not yet in)
// waits for that multiplexer and opens its connection on it once up,
// with the responder's direction bit.
TEST_F(RfcPortTest, AClientOpenedWhileThePeerStartsTheMultiplexerOpensOnceItIsUp) {
  UINT16 s1 = server(), s2 = server();  // one for each client's connection
  UINT16 c_to_b = client();  // the multiplexer towards B, started here
  tRFC_MCB* responder = nullptr;
  for (int i = 0; i < 200 && responder == nullptr; ++i) {
    pump(1);
    for (tRFC_MCB& m : rfc_cb.rfc_mcb)
      if (!m.is_initiator && m.state != RFC_MX_STATE_IDLE && m.state != RFC_MX_STATE_CONNECTED &&
          std::memcmp(m.bd_addr, kA, BD_ADDR_LEN) == 0)
        responder = &m;
  }
  ASSERT_NE(nullptr, responder) << "the peer's end of the multiplexer never started";
  UINT16 c_to_a = 0;
  ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x1101, kScn, FALSE, 0, kA, &c_to_a, on_conn));
  PORT_SetEventCallback(c_to_a, on_event);
  pump();
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, responder->state);
  EXPECT_EQ(kScn * 2 + 1, port(c_to_a)->dlci);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c_to_b].conn);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c_to_a].conn);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s1].conn);
  EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s2].conn);
}

// The two back-offs of a collision drawn alike (here from one tick
// count) would end together: each side would give its own channel up and
// accept the other's, which is gone, and neither connection would open.
// The side with the greater address waits longer, so the other gives way
// first and both connections open. This stack's address lies between
// the two peers', so its multiplexer towards B is the lesser side.
TEST_F(RfcPortTest, BackOffsDrawnAlikeStillLeaveOneSideToGiveWay) {
  const BD_ADDR local = {0xAA, 0, 0, 0, 0, 3};
  std::memcpy(btm_cb.devcb.local_addr, local, BD_ADDR_LEN);
  Crossing x;
  ASSERT_NO_FATAL_FAILURE(start_crossing(&x));
  advance_seconds(12);  // the lesser side's longest back-off
  EXPECT_FALSE(x.to_b->is_initiator);
  EXPECT_TRUE(x.to_a->is_initiator);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, x.to_b->state);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, x.to_a->state);
  expect_all_connected(x);
  // Nothing is left over to end later.
  advance_seconds(30);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, x.to_b->state);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, x.to_a->state);
  expect_all_connected(x);
}

// Once one side has given way, the other's own channel is taken and its
// back-off has nothing left to decide: a configuration of that channel
// still in progress when the back-off would have ended goes on and
// opens. Here the peer's Configure Response to it is held past the end
// of its back-off (A gives way after 2 s, B's would end after 14 s, A's
// wait for SABM after configuring ends after 22 s).
TEST_F(RfcPortTest, ConfigurationSlowerThanTheBackOffStillOpens) {
  std::vector<Bytes> stalled;  // as they would arrive on link A
  air_filter = [&](const l2c_test::AclOut& o, size_t) {
    capture_.push_back(o);
    const Bytes& b = o.bytes;
    bool cfg_rsp = b.size() > 8 && b[6] == 1 && b[7] == 0 && b[8] == 0x05;
    if (o.handle != kHB || !cfg_rsp) return kDeliver;
    Bytes in = b;
    in[0] = UINT8(kHA);
    in[1] = UINT8((in[1] & 0xF0) | ((kHA >> 8) & 0x0F));
    stalled.push_back(in);
    return kDrop;
  };
  Crossing x;
  ASSERT_NO_FATAL_FAILURE(start_crossing(&x));
  rfc_timer_start(x.to_b, 2);
  rfc_timer_start(x.to_a, 14);
  advance_seconds(2);
  ASSERT_FALSE(x.to_b->is_initiator);
  ASSERT_EQ(RFC_MX_STATE_WAIT_SABME, x.to_b->state);
  ASSERT_EQ(RFC_MX_STATE_CONFIGURE, x.to_a->state);
  ASSERT_EQ(1u, stalled.size());
  advance_seconds(13);
  ASSERT_TRUE(g_log[x.c_to_a].conn.empty()) << "the start failed while configuring";
  for (const Bytes& b : stalled) feed(b);
  pump();
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, x.to_b->state);
  EXPECT_EQ(RFC_MX_STATE_CONNECTED, x.to_a->state);
  expect_all_connected(x);
  check_capture(16);
}

}  // namespace

// Frames that went out since the given capture index and hold the bytes.
size_t frames_holding(const std::vector<l2c_test::AclOut>& cap, size_t from, const std::vector<UINT8>& bytes) {
  size_t n = 0;
  for (size_t i = from; i < cap.size(); ++i)
    if (std::search(cap[i].bytes.begin(), cap[i].bytes.end(), bytes.begin(), bytes.end()) != cap[i].bytes.end()) ++n;
  return n;
}

// Each modem signal of PORT_Control, in a row: an MSC goes out only when
// the local signals change (and always for a break), and the peer's
// modem status follows.
TEST_F(RfcPortTest, ControlSendsMscOnlyOnChange) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  struct Case {
    UINT8 signal;
    UINT8 want;
    bool sends;
  };
  const Case cases[] = {
      {PORT_SET_DTRDSR, 0x0B, false}, {PORT_CLR_DTRDSR, 0x0A, true}, {PORT_SET_DTRDSR, 0x0B, true},
      {PORT_CLR_CTSRTS, 0x09, true},  {PORT_SET_CTSRTS, 0x0B, true}, {PORT_SET_RI, 0x0F, true},
      {PORT_SET_RI, 0x0F, false},     {PORT_CLR_RI, 0x0B, true},     {PORT_CLR_DCD, 0x03, true},
      {PORT_SET_DCD, 0x0B, true},     {PORT_BREAK, 0x0B, true},      {PORT_BREAK, 0x0B, true},
      {0x55, 0x0B, false},
  };
  for (const Case& k : cases) {
    size_t before = capture_.size();
    g_log[s].events.clear();
    EXPECT_EQ(PORT_RES_SUCCESS, PORT_Control(c, k.signal));
    pump();
    EXPECT_EQ(k.want, port(c)->local_ctrl.modem_signal) << int(k.signal);
    EXPECT_EQ(k.sends, capture_.size() > before) << int(k.signal);
    EXPECT_EQ(k.signal == PORT_BREAK, has(g_log[s].events, PORT_EVT_BREAK)) << int(k.signal);
    EXPECT_EQ(0, port(c)->rfc.expected_rsp & RFC_RSP_MSC) << "MSC answered";
    UINT8 peer = 0;
    EXPECT_EQ(PORT_RES_SUCCESS, PORT_GetModemStatus(s, &peer));
    EXPECT_EQ(k.want, peer) << int(k.signal);
  }
  check_capture(20);
}

// Serial settings: stored and returned; only a new baud-rate code is
// negotiated with the peer; a port with line errors refuses both.
TEST_F(RfcPortTest, SetStateNegotiatesOnlyANewBaudRate) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  tPORT_SERIAL_STATE st{};
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_GetState(c, &st));
  EXPECT_EQ(3, st.baud_rate);
  EXPECT_EQ(0x11, st.xon_char);
  EXPECT_EQ(0x13, st.xoff_char);
  st.byte_size = 2;
  size_t before = capture_.size();
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_SetState(c, &st));
  pump();
  EXPECT_EQ(before, capture_.size());
  tPORT_SERIAL_STATE got{};
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_GetState(c, &got));
  EXPECT_EQ(2, got.byte_size);
  st.baud_rate = 7;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_SetState(c, &st));
  pump();
  EXPECT_GT(capture_.size(), before);
  EXPECT_EQ(7, port(s)->peer_port_pars.baud_rate);
  EXPECT_EQ(2, port(s)->peer_port_pars.byte_size);
  EXPECT_EQ(0, port(c)->rfc.expected_rsp & (RFC_RSP_RPN | RFC_RSP_RPN_REPLY));
  EXPECT_EQ(PORT_STATE_OPENED, port(c)->state);

  port(c)->line_status = LINE_STATUS_FRAME;
  st.baud_rate = 5;
  EXPECT_EQ(PORT_RES_LINE_ERROR, PORT_SetState(c, &st));
  EXPECT_EQ(PORT_RES_LINE_ERROR, PORT_GetState(c, &got));
  EXPECT_EQ(7, port(c)->user_port_pars.baud_rate);
}

// Queue status and errors: the hold flags follow the peer's signals, the
// counts the queues; ClearError returns every error and keeps only
// "connection failed"; SendError reaches the peer as RLS.
TEST_F(RfcPortTest, QueueStatusClearAndSendError) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  tPORT_QUEUE_STATUS q{};
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_GetQueueStatus(s, &q));
  EXPECT_EQ(0, q.flags);
  EXPECT_EQ(0, q.in_queue_size);
  EXPECT_EQ(port(s)->peer_mtu, q.mtu_size);
  std::vector<UINT8> d(300, 0x61);
  UINT16 took;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, d.data(), 300, &took));
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_Control(c, PORT_CLR_CTSRTS));
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_Control(c, PORT_CLR_DCD));
  pump();
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_GetQueueStatus(s, &q));
  EXPECT_EQ(PORT_FLAG_CTS_HOLD | PORT_FLAG_RLSD_HOLD, q.flags);
  EXPECT_EQ(300, q.in_queue_size);
  EXPECT_EQ(0, q.out_queue_size);
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_Control(c, PORT_CLR_DTRDSR));
  pump();
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_GetQueueStatus(s, &q));
  EXPECT_EQ(PORT_FLAG_CTS_HOLD | PORT_FLAG_DSR_HOLD | PORT_FLAG_RLSD_HOLD, q.flags);

  // The peer's RLS sets the server's line status; reads are refused until cleared.
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_SendError(c, LINE_STATUS_RXPARITY));
  pump();
  EXPECT_EQ(LINE_STATUS_RXPARITY, port(s)->line_status);
  EXPECT_TRUE(has(g_log[s].events, PORT_EVT_ERROR));
  UINT8 r[400];
  UINT16 n = 0;
  EXPECT_EQ(PORT_RES_LINE_ERROR, PORT_ReadData(s, r, sizeof r, &n));
  UINT16 errors = 0;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_ClearError(s, &errors, &q));
  EXPECT_EQ(LINE_STATUS_RXPARITY, errors);
  EXPECT_EQ(300, q.in_queue_size);
  EXPECT_EQ(0, port(s)->line_status);
  EXPECT_EQ(PORT_RES_SUCCESS, PORT_ReadData(s, r, sizeof r, &n));
  EXPECT_EQ(300, n);
  port(s)->line_status = LINE_STATUS_FAILED | LINE_STATUS_OVERRUN;
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_ClearError(s, &errors, &q));
  EXPECT_EQ(LINE_STATUS_FAILED | LINE_STATUS_OVERRUN, errors);
  EXPECT_EQ(LINE_STATUS_FAILED, port(s)->line_status);
  check_capture(10);
}

// The Test command: the peer echoes the data; lengths beyond the MTU or
// beyond what one pool buffer holds are refused; a port with no
// multiplexer sends nothing.
TEST_F(RfcPortTest, TestCommandIsEchoed) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c, 0x1101, 800));
  std::vector<UINT8> d(100);
  for (size_t i = 0; i < d.size(); ++i) d[i] = UINT8(0x80 + i);
  size_t before = capture_.size();
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_Test(c, d.data(), UINT16(d.size())));
  pump();
  EXPECT_EQ(2u, frames_holding(capture_, before, d)) << "command and echo";
  std::vector<UINT8> big(801, 1);
  EXPECT_EQ(PORT_RES_BAD_LENGTH, PORT_Test(c, big.data(), 801));
  EXPECT_EQ(PORT_RES_BAD_LENGTH, PORT_Test(c, big.data(), 700));  // fits the MTU, not a pool-2 buffer
  before = capture_.size();
  pump();
  EXPECT_EQ(before, capture_.size());
  check_capture(10);
}

// Calls on a handle that is out of range or on a port not in use.
TEST_F(RfcPortTest, ControlCallsRefuseBadHandles) {
  UINT16 lone = server();
  for (UINT16 h : {UINT16(0), UINT16(MAX_RFC_PORTS + 1), UINT16(lone + 1)}) {
    int want = (h == 0 || h > MAX_RFC_PORTS) ? PORT_RES_BAD_HANDLE : PORT_RES_NOT_OPEN;
    UINT8 sig;
    tPORT_SERIAL_STATE st{};
    tPORT_QUEUE_STATUS q{};
    UINT16 e;
    UINT8 d[4] = {};
    EXPECT_EQ(want, PORT_Control(h, PORT_SET_RI)) << h;
    EXPECT_EQ(want, PORT_GetModemStatus(h, &sig)) << h;
    EXPECT_EQ(want, PORT_SetState(h, &st)) << h;
    EXPECT_EQ(want, PORT_GetState(h, &st)) << h;
    EXPECT_EQ(want, PORT_GetQueueStatus(h, &q)) << h;
    EXPECT_EQ(want, PORT_ClearError(h, &e, &q)) << h;
    EXPECT_EQ(want, PORT_SendError(h, 0x02)) << h;
    EXPECT_EQ(want, PORT_Test(h, d, 4)) << h;
  }
  // A listening server port has no multiplexer yet.
  UINT8 d[4] = {};
  EXPECT_EQ(PORT_RES_NOT_OPEN, PORT_SendError(lone, 0x02));
  EXPECT_EQ(PORT_RES_NOT_OPEN, PORT_Test(lone, d, 4));
  EXPECT_EQ(PORT_RES_SUCCESS, PORT_Control(lone, PORT_CLR_DCD));
  EXPECT_EQ(0x03, port(lone)->local_ctrl.modem_signal);
}

// An RFCOMM frame on the multiplexer's L2CAP channel: its address and
// control octets (P/F bit cleared).
tRFC_MCB* responder_mcb() {
  for (tRFC_MCB& m : rfc_cb.rfc_mcb)
    if (m.state != RFC_MX_STATE_IDLE && !m.is_initiator) return &m;
  return nullptr;
}

// The multiplexer and DLC timers, each driven by one frame the air loses:
// nothing happens a second before the timer, the connection is given up
// a second after it.
TEST_F(RfcPortTest, TimersGiveUpOnALostFrame) {
  struct Case {
    const char* what;
    UINT8 dlci, ctrl;  // the frame lost
    int secs;
  };
  const Case cases[] = {
      {"no SABME on DLCI 0", 0, kSabme, RFC_T2_TIMEOUT},
      {"no UA for the DLC's SABME", kScn * 2, kUa, 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    capture_.clear();
    air_filter = [&](const l2c_test::AclOut& o, size_t) {
      capture_.push_back(o);
      UINT8 d, c;
      return rfc_frame(o, &d, &c) && d == k.dlci && c == k.ctrl ? kDrop : kDeliver;
    };
    UINT16 s = server();
    UINT16 c = client();
    pump();
    tRFC_MCB* mi = port(c)->rfc.p_mcb;
    ASSERT_NE(nullptr, mi);
    if (k.dlci == 0) {
      // Only the responder's wait for SABME may act.
      ASSERT_EQ(RFC_MX_STATE_SABME_WAIT_UA, mi->state);
      rfc_timer_stop(mi);
      ASSERT_NE(nullptr, responder_mcb());
      EXPECT_EQ(RFC_MX_STATE_WAIT_SABME, responder_mcb()->state);
    } else {
      EXPECT_EQ(RFC_STATE_SABME_WAIT_UA, port(c)->rfc.state);
    }
    advance_seconds(k.secs - 1);
    EXPECT_TRUE(g_log[c].conn.empty());
    advance_seconds(2);
    ASSERT_EQ(1u, g_log[c].conn.size());
    EXPECT_NE(PORT_RES_SUCCESS, g_log[c].conn[0]);
    EXPECT_FALSE(port(c)->in_use);
    // The multiplexer, left with no port, goes down; the server re-arms.
    advance_seconds(5);
    for (tRFC_MCB& m : rfc_cb.rfc_mcb) EXPECT_EQ(RFC_MX_STATE_IDLE, m.state);
    EXPECT_TRUE(port(s)->in_use) << "the server port stays armed";
    EXPECT_EQ(PORT_STATE_OPENING, port(s)->state);

  }
}

// The UA to a DLC's DISC is lost. The peer, whose last port left when it
// took the DISC, ends its multiplexer after its 2 s idle time: the closing
// port hears PORT_RES_MUX_DOWN then. With the peer's DISC on DLCI 0 lost
// as well, the port's own 3 s for the DISC run out first: PORT_RES_CLOSED.
TEST_F(RfcPortTest, LostUaToADlcsDiscEndsThePortByTheFirstTimerToRunOut) {
  constexpr UINT8 kDisc = 0x43;
  struct Case {
    const char* what;
    bool lose_mux_disc;
    int secs;  // whole seconds with nothing heard
    UINT32 result;
  };
  const Case cases[] = {
      {"the peer's multiplexer goes down after 2 s", false, 1, PORT_RES_MUX_DOWN},
      {"the DISC's own 3 s", true, 2, PORT_RES_CLOSED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    UINT16 s, c;
    ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
    air_filter = [&](const l2c_test::AclOut& o, size_t) {
      capture_.push_back(o);
      UINT8 d, f;
      if (!rfc_frame(o, &d, &f)) return kDeliver;
      bool lost = (d == kScn * 2 && f == kUa) || (k.lose_mux_disc && d == 0 && f == kDisc);
      return lost ? kDrop : kDeliver;
    };
    EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveConnection(c));
    pump();
    EXPECT_EQ(RFC_STATE_DISC_WAIT_UA, port(c)->rfc.state);
    // The server took the DISC and re-armed.
    EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS, PORT_RES_CLOSED}), g_log[s].conn);
    advance_seconds(k.secs);
    EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c].conn);
    advance_seconds(1);
    EXPECT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS, k.result}), g_log[c].conn);
    EXPECT_FALSE(port(c)->in_use);
    advance_seconds(5);
    for (tRFC_MCB& m : rfc_cb.rfc_mcb) EXPECT_EQ(RFC_MX_STATE_IDLE, m.state);
    EXPECT_EQ(PORT_STATE_OPENING, port(s)->state);
  }
}

// The peer's FCoff arrives while L2CAP is congested: the end of the
// congestion does not restart sending; only the peer's FCon does.
TEST_F(RfcPortTest, FcoffDuringCongestionHoldsUntilFcon) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  tRFC_MCB* mi = port(c)->rfc.p_mcb;
  tRFC_MCB* mr = port(s)->rfc.p_mcb;
  std::vector<UINT8> d(100, 0x7E);
  UINT16 took;
  rfc_process_l2cap_congestion(mi, TRUE);
  EXPECT_FALSE(mi->peer_ready);
  ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(c, d.data(), 100, &took));
  EXPECT_EQ(100u, port(c)->tx.queue_size);
  rfc_send_fcoff(mr, TRUE);
  pump();
  EXPECT_TRUE(rfc_cb.peer_rx_disabled);
  rfc_process_l2cap_congestion(mi, FALSE);
  pump();
  EXPECT_FALSE(mi->peer_ready);
  EXPECT_EQ(100u, port(c)->tx.queue_size);
  EXPECT_EQ(0u, port(s)->rx.queue_size);
  rfc_send_fcon(mr, TRUE);
  pump();
  EXPECT_TRUE(mi->peer_ready);
  EXPECT_EQ(0u, port(c)->tx.queue_size);
  EXPECT_EQ(100u, port(s)->rx.queue_size);
  EXPECT_TRUE(has(g_log[c].events, PORT_EVT_TX_EMPTY));
  check_capture(10);
}

// A DUN peer that accepts neither RTR (0x0C) nor RTC (0x30) flow control:
// the client proposes one after the other and then settles on none, with
// a successful confirmation and the MSC exchange behind it.
TEST_F(RfcPortTest, DunRpnFallsBackPastRtrAndRtc) {
  // The peer's answers to the proposals are lost; the test gives the
  // client refusals in their place.
  int rpn_responses = 0;
  air_filter = [&](const l2c_test::AclOut& o, size_t) {
    capture_.push_back(o);
    const Bytes& b = o.bytes;
    bool rpn_rsp = o.handle == kHA && b.size() >= 12 && UINT16(b[6] | (b[7] << 8)) >= 0x40 && b[8] == 0x01 &&
                   b[9] == 0xEF && b[11] == 0x91;
    return rpn_rsp && ++rpn_responses > 1 ? kDrop : kDeliver;
  };
  UINT16 s = server(UUID_SERVCLASS_DIALUP_NETWORKING);
  UINT16 c = client(UUID_SERVCLASS_DIALUP_NETWORKING);
  pump();
  tRFC_MCB* mi = port(c)->rfc.p_mcb;
  ASSERT_NE(nullptr, mi);
  MX_FRAME refusal{};
  refusal.dlci = port(c)->dlci;
  refusal.u.rpn_param_mask = 0;
  for (UINT8 proposed : {0x0C, 0x30}) {
    ASSERT_TRUE(port(c)->rfc.expected_rsp & RFC_RSP_RPN) << int(proposed);
    EXPECT_EQ(proposed, port(c)->peer_port_pars.fc_type);
    EXPECT_EQ(0, port(c)->port_ctrl & PORT_CTRL_REQ_SENT) << "no MSC before the settings are agreed";
    rfc_process_rpn(mi, FALSE, FALSE, &refusal);
    pump();
  }
  ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c].conn);
  EXPECT_TRUE(port(c)->port_ctrl & PORT_CTRL_REQ_CONFIRMED);
  EXPECT_EQ(0, port(c)->peer_port_pars.fc_type);
  EXPECT_EQ(0, port(c)->rfc.expected_rsp & (RFC_RSP_RPN | RFC_RSP_RPN_REPLY));
  // The client's commands on DLCI 0: PN, RPN request, RPN 0x0C, RPN 0x30, MSC.
  std::vector<UINT8> types;
  std::vector<UINT16> masks;
  for (const auto& o : capture_) {
    const Bytes& b = o.bytes;
    if (o.handle != kHB || b.size() < 12) continue;
    UINT16 cid = UINT16(b[6] | (b[7] << 8));
    if (cid < 0x40 || b[8] != 0x03 || b[9] != 0xEF) continue;
    types.push_back(b[11]);
    if (b[11] == 0x93 && b.size() >= 21) masks.push_back(UINT16(b[19] | (b[20] << 8)));
  }
  EXPECT_EQ((std::vector<UINT8>{0x83, 0x93, 0x93, 0x93, 0xE3, 0xE1}), types);
  EXPECT_EQ((std::vector<UINT16>{0x0C00, 0x3000}), masks);
  EXPECT_EQ(PORT_STATE_OPENED, port(s)->state);
  check_capture(10);
}

struct DunFound {
  int calls = 0;
  bool found = false;
  UINT8 scn = 0;
  std::string name;
  UINT16 features = 0;
} g_dun;

void on_dun_found(BOOLEAN found, UINT8 scn, const char* p_name, UINT16 name_len, UINT16 features) {
  ++g_dun.calls;
  g_dun.found = found;
  g_dun.scn = scn;
  g_dun.name.assign(p_name, name_len);
  g_dun.features = features;
}

// DUN_FindService asks the peer's SDP server over the air: the fax record
// is found with its channel, name and features; a service the peer does
// not offer is reported as not found.
TEST_F(RfcPortTest, DunFindServiceOnThePeer) {
  sdp_init();
  DUN_Init();
  UINT32 h = SDP_CreateRecord();
  ASSERT_EQ(DUN_SUCCESS, DUN_AddRecord(UUID_SERVCLASS_FAX, "Fax", 5, DUN_FEA_FAX_CLASS1 | DUN_FEA_FAX_CLASS2, h));
  struct Case {
    UINT16 uuid;
    bool found;
  };
  for (const Case& k : {Case{UUID_SERVCLASS_FAX, true}, Case{UUID_SERVCLASS_DIALUP_NETWORKING, false}}) {
    g_dun = {};
    alignas(8) static UINT8 db[2000];
    auto* p_db = reinterpret_cast<tSDP_DISC_DATABASE*>(db);
    ASSERT_EQ(DUN_SUCCESS, DUN_FindService(k.uuid, kB, p_db, sizeof db, on_dun_found)) << k.uuid;
    pump();
    ASSERT_EQ(1, g_dun.calls) << k.uuid;
    EXPECT_EQ(k.found, g_dun.found) << k.uuid;
    if (k.found) {
      EXPECT_EQ(5, g_dun.scn);
      EXPECT_EQ(std::string("Fax", 3), g_dun.name.substr(0, 3));
      EXPECT_EQ(DUN_FEA_FAX_CLASS1 | DUN_FEA_FAX_CLASS2, g_dun.features);
    }
  }
  SDP_DeleteRecord(h);
}

// The application reads and writes on its own thread while the stack task
// runs the air: the read, write and flow calls queue under the kernel lock
// and hand the steps that reach the multiplexer to the stack task. A
// megabyte each way arrives byte-exact.
// A user told its port is connected may act on it at once. Here it turns
// its receive flow off from that event, as a user does until its own
// reader is up: on a TS 07.10 multiplexer the peer must hear FC = 1 and
// hold what it writes until the flow is on again.
UINT16 g_stop_on_connect = 0;
void stop_flow_on_connect(UINT32 code, UINT16 handle) {
  on_event(code, handle);
  if ((code & PORT_EVT_CONNECTED) && handle == g_stop_on_connect) {
    g_stop_on_connect = 0;  // once, at the first report
    EXPECT_EQ(PORT_RES_SUCCESS, PORT_FlowControl(handle, FALSE));
  }
}

TEST_F(RfcPortTest, AUserToldItsPortIsConnectedCanStopItsFlowAtOnce) {
  for (bool on_server : {false, true}) {
    SCOPED_TRACE(on_server ? "server side" : "client side");
    UINT16 s = server();
    UINT16 c = client();
    const UINT16 mine = on_server ? s : c, peer = on_server ? c : s;
    g_stop_on_connect = mine;
    PORT_SetEventCallback(mine, stop_flow_on_connect);
    rfc_cb.rfc_mcb[0].flow = RFC_FC_TS710;
    pump();
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[c].conn);
    ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), g_log[s].conn);
    EXPECT_EQ(PORT_STATE_OPENED, port(mine)->state);
    EXPECT_TRUE(port(peer)->tx.peer_fc) << "the peer never heard the flow stop";
    const std::vector<UINT8> data(100, 0x5A);
    UINT16 took = 0;
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_WriteData(peer, data.data(), 100, &took));
    EXPECT_EQ(100, took);
    pump();
    EXPECT_EQ(0, port(mine)->rx.queue.count) << "sent while the flow was off";
    ASSERT_EQ(PORT_RES_SUCCESS, PORT_FlowControl(mine, TRUE));
    pump();
    EXPECT_EQ(100u, port(mine)->rx.queue_size);
    // Both ends go, and with them the multiplexers, for the next round.
    EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveConnection(c));
    EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveServer(s));
    pump();
    advance_seconds(3);
    for (auto& l : g_log) l = {};
    for (tRFC_MCB& m : rfc_cb.rfc_mcb) ASSERT_EQ(RFC_MX_STATE_IDLE, m.state);
  }
}

// The same on the user's own thread, which hears of the connection from
// the report and then calls the port (ThreadSanitizer sees the order).
std::atomic<UINT16> g_connected_handle{0};
void tell_thread_on_connect(UINT32 code, UINT16 handle) {
  if (code & PORT_EVT_CONNECTED) g_connected_handle.store(handle, std::memory_order_release);
}

TEST_F(RfcPortTest, AThreadToldItsPortIsConnectedFindsItOpen) {
  UINT16 s = server();
  g_connected_handle = 0;
  PORT_SetEventCallback(s, tell_thread_on_connect);
  int status = -1;
  UINT16 mtu = 0;
  std::thread app([&] {
    while (g_connected_handle.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    tPORT_QUEUE_STATUS qs{};
    status = PORT_GetQueueStatus(s, &qs);
    mtu = qs.mtu_size;
    // What the user saw of the port when told.
    status = status == PORT_RES_SUCCESS && rfc_port[s - 1].state == PORT_STATE_OPENED ? PORT_RES_SUCCESS : 99;
  });
  UINT16 c = client();
  PORT_SetEventCallback(c, nullptr);
  in_stack_task([&] { pump(); });
  app.join();
  EXPECT_EQ(PORT_RES_SUCCESS, status);
  EXPECT_NE(0, mtu);
}

// A reader's thread keeps asking what its port holds while the peer
// closes the channel and the stack task releases the port: every look is
// ordered with the release, and the reader learns the port is gone.
TEST_F(RfcPortTest, AReaderThreadAsksWhileThePeerClosesThePort) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  for (UINT16 h : {s, c}) PORT_SetEventCallback(h, nullptr);  // the log is not shared between threads
  std::atomic<int> ended_with{PORT_RES_SUCCESS};
  std::thread app([&] {
    UINT8 buf[64];
    for (long round = 0; round < 20000000; ++round) {
      UINT16 n = 0, got = 0;
      int rc = PORT_GetRxQueueCnt(c, &n);
      if (rc == PORT_RES_SUCCESS) rc = PORT_ReadData(c, buf, sizeof buf, &got);
      if (rc != PORT_RES_SUCCESS) {
        ended_with = rc;
        return;
      }
      std::this_thread::yield();
    }
  });
  in_stack_task([&] {
    EXPECT_EQ(PORT_RES_SUCCESS, RFCOMM_RemoveConnection(s));
    pump();
  });
  app.join();
  // Closed, or its line failed first.
  EXPECT_TRUE(ended_with == PORT_RES_NOT_OPEN || ended_with == PORT_RES_LINE_ERROR) << ended_with;
}

TEST_F(RfcPortTest, ReaderAndWriterOnASecondThread) {
  UINT16 s, c;
  ASSERT_NO_FATAL_FAILURE(open_pair(&s, &c));
  for (UINT16 h : {s, c}) PORT_SetEventCallback(h, nullptr);  // the log is not shared between threads
  const size_t kTotal = 1 << 20;
  std::vector<UINT8> out[2], in[2];
  for (int d = 0; d < 2; ++d) {
    out[d].resize(kTotal);
    UINT32 x = 0x9E3779B9u + UINT32(d);
    for (auto& b : out[d]) {
      x = x * 1103515245u + 12345u;
      b = UINT8(x >> 16);
    }
  }
  const UINT16 ends[2][2] = {{c, s}, {s, c}};  // writer, reader
  std::atomic<bool> done{false};
  std::atomic<int> bad_rc{0};
  std::thread app([&] {
    size_t sent[2] = {0, 0};
    std::vector<UINT8> buf(4000);
    for (long round = 0; round < 4000000 && (in[0].size() < kTotal || in[1].size() < kTotal); ++round) {
      bool moved = false;
      for (int d = 0; d < 2; ++d) {
        if (sent[d] < kTotal) {
          UINT16 n = UINT16(std::min<size_t>(1000 + round % 1900, kTotal - sent[d]));
          UINT16 took = 0;
          int rc = PORT_WriteData(ends[d][0], out[d].data() + sent[d], n, &took);
          if (rc != PORT_RES_SUCCESS && rc != PORT_RES_TX_FULL) bad_rc = rc;
          sent[d] += took;
          moved |= took != 0;
        }
        UINT16 got = 0;
        int rc = PORT_ReadData(ends[d][1], buf.data(), UINT16(round % 3 ? 1500 : 4000), &got);
        if (rc != PORT_RES_SUCCESS) bad_rc = rc;
        in[d].insert(in[d].end(), buf.begin(), buf.begin() + got);
        moved |= got != 0;
      }
      if (bad_rc != 0) break;
      if (!moved) std::this_thread::yield();
    }
    done = true;
  });
  for (int i = 0; i < 2000000 && !done; ++i) in_stack_task([&] { pump(); });
  app.join();
  in_stack_task([&] { pump(); });
  EXPECT_EQ(0, bad_rc.load());
  for (int d = 0; d < 2; ++d) {
    ASSERT_EQ(kTotal, in[d].size()) << d;
    EXPECT_TRUE(in[d] == out[d]) << d;
  }
  in_stack_task([&] {
    EXPECT_EQ(0, port(s)->line_status);
    EXPECT_EQ(0, port(c)->line_status);
    EXPECT_EQ(0u, port(s)->tx.queue_size);
    EXPECT_EQ(0u, port(c)->tx.queue_size);
  });
}
