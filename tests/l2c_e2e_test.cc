// L2CAP of kvld on the simulated air: the HCI task, the dispatcher, the
// device manager, the security manager and L2CAP run in this process on
// controller 0; a second host, played by the test with raw HCI on
// controller 1, speaks L2CAP signalling and data byte by byte. Both
// controllers take ACL packets of 100 bytes, controller 0 holds three, so
// every long SDU is cut and rejoined and the stack's sending waits for
// the simulator's Number Of Completed Packets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_stack_task.h"
#include "kvlsim_client.h"
#include "platform/gki/gki.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/uipc/uipc.h"
#include "platform/userial/userial.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/hcisu.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/l2cap/testing/l2c_test_util.h"

namespace {

using kvlsim::Bytes;
using l2c_test::upper;

const BD_ADDR kPeer = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x02};  // controller 1
const Bytes kStackOnWire = {0x01, 0x00, 0x00, 0x56, 0x4B, 0x02};
constexpr size_t kAclLen = 100;
constexpr UINT16 kOpenPsm = 0x1001;
constexpr UINT16 kSecurePsm = 0x1003;

Bytes le16(UINT16 v) { return {UINT8(v), UINT8(v >> 8)}; }
UINT16 get16(const Bytes& b, size_t at) { return at + 1 < b.size() ? UINT16(b[at] | (b[at + 1] << 8)) : 0xFFFF; }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes pattern(size_t n, UINT8 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = UINT8(seed + i * 7 + (i >> 8));
  return b;
}
Bytes mtu_option(UINT16 mtu) { return cat({{L2CAP_CFG_TYPE_MTU, 2}, le16(mtu)}); }

struct Sig {
  UINT8 code = 0;
  UINT8 id = 0;
  Bytes data;
};

// The second host: raw HCI on controller 1 and L2CAP played by the test.
// It answers information requests itself; everything else it keeps for
// the test to read in order.
class RawHost {
 public:
  bool open(const std::string& pty) {
    if (!port_.Open(pty)) return false;
    Bytes r;
    return port_.Complete(0x0C03, {}, &r) && port_.Complete(0x0C1A, Bytes{0x02}, &r);  // reset, page scan
  }
  // Reads one packet (up to ms) and files it.
  void step(int ms) {
    Bytes pkt;
    if (!port_.ReadPacket(&pkt, ms) || pkt.size() < 3) return;
    if (pkt[0] == 0x04) {
      if (pkt[1] == 0x13) {  // completed packets free the controller's buffers
        for (size_t i = 0; pkt.size() > 3 && i < pkt[3] && pkt.size() >= 8 + 4 * i; ++i)
          in_flight_ -= std::min<int>(in_flight_, get16(pkt, 6 + 4 * i));
      } else {
        events_.push_back({pkt.begin() + 1, pkt.end()});
      }
    } else if (pkt[0] == 0x02 && pkt.size() >= 5) {
      UINT16 hf = get16(pkt, 1);
      Bytes part(pkt.begin() + 5, pkt.end());
      if (((hf >> 12) & 3) != 1) rx_.clear();
      rx_.insert(rx_.end(), part.begin(), part.end());
      if (rx_.size() >= 4 && rx_.size() == size_t(get16(rx_, 0)) + 4) {
        frame(get16(rx_, 2), Bytes(rx_.begin() + 4, rx_.end()));
        rx_.clear();
      }
    }
  }
  bool until(const std::function<bool()>& cond, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      step(20);
    }
    return true;
  }
  // The next event with this code (earlier ones of other codes are kept).
  bool event(UINT8 code, Bytes* params, int ms = 20000) {
    return until([&] {
      for (auto it = events_.begin(); it != events_.end(); ++it)
        if ((*it)[0] == code) {
          params->assign(it->begin() + 2, it->end());
          events_.erase(it);
          return true;
        }
      return false;
    }, ms);
  }
  // The next signalling command with this code.
  bool sig(UINT8 code, Sig* out, int ms = 20000) {
    return until([&] {
      for (auto it = sigs_.begin(); it != sigs_.end(); ++it)
        if (it->code == code) {
          *out = *it;
          sigs_.erase(it);
          return true;
        }
      return false;
    }, ms);
  }
  // Frames received on a channel, in order.
  std::vector<Bytes>& data(UINT16 cid) { return data_[cid]; }

  void send_frame(UINT16 cid, const Bytes& payload) {
    Bytes l2 = cat({le16(UINT16(payload.size())), le16(cid), payload});
    for (size_t at = 0; at < l2.size(); at += kAclLen) {
      size_t n = std::min(kAclLen, l2.size() - at);
      UINT16 hf = UINT16(handle | ((at == 0 ? 2 : 1) << 12));
      Bytes pkt = cat({{0x02}, le16(hf), le16(UINT16(n))});
      pkt.insert(pkt.end(), l2.begin() + long(at), l2.begin() + long(at + n));
      // A packet needs one of the controller's buffers (it reports 8).
      until([&] { return in_flight_ < kAclBufs; });
      ++in_flight_;
      port_.Write(pkt);
    }
  }
  void send_sig(UINT8 code, UINT8 id, const Bytes& data) {
    send_frame(L2CAP_SIGNALLING_CID, cat({{code, id}, le16(UINT16(data.size())), data}));
  }
  bool command(UINT16 opcode, const Bytes& params) { return port_.Command(opcode, params); }

  UINT16 handle = 0;
  UINT32 ext_features = 0;  // what the information response announces
  std::vector<UINT16> info_asked;

 private:
  void frame(UINT16 cid, const Bytes& p) {
    if (cid != L2CAP_SIGNALLING_CID) {
      data_[cid].push_back(p);
      return;
    }
    for (size_t at = 0; at + 4 <= p.size();) {
      Sig s{p[at], p[at + 1], {}};
      size_t len = get16(p, at + 2);
      s.data.assign(p.begin() + long(at + 4), p.begin() + long(std::min(p.size(), at + 4 + len)));
      at += 4 + len;
      if (s.code == L2CAP_CMD_INFO_REQ && s.data.size() == 2) {
        UINT16 type = get16(s.data, 0);
        info_asked.push_back(type);
        Bytes rsp = cat({le16(type), le16(0)});
        if (type == L2CAP_EXTENDED_FEATURES_INFO_TYPE)
          rsp = cat({rsp, {UINT8(ext_features), UINT8(ext_features >> 8), UINT8(ext_features >> 16), 0}});
        else if (type == L2CAP_FIXED_CHANNELS_INFO_TYPE)
          rsp = cat({rsp, {0x02, 0, 0, 0, 0, 0, 0, 0}});
        else
          rsp = cat({le16(type), le16(L2CAP_INFO_RESP_RESULT_NOT_SUPPORTED)});
        send_sig(L2CAP_CMD_INFO_RSP, s.id, rsp);
        continue;
      }
      sigs_.push_back(s);
    }
  }

  static constexpr int kAclBufs = 8;
  kvlsim::HostPort port_;
  int in_flight_ = 0;  // ACL packets the controller has not completed
  std::deque<Bytes> events_;  // code, length, parameters
  std::deque<Sig> sigs_;
  std::map<UINT16, std::vector<Bytes>> data_;
  Bytes rx_;
};

// What the stack told its ping and PIN callbacks (stack task only).
std::vector<std::string> g_notes;
void on_ping(UINT16 result) { g_notes.push_back("ping " + std::to_string(result)); }
UINT8 refuse_pin(const BD_ADDR, const DEV_CLASS, const char*) {
  g_notes.push_back("pin asked");
  return 0;
}
const tBTM_SEC_CALLBACKS kSecCallbacks = {nullptr, refuse_pin, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class L2capOnAirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write("scenario",
                "[controller]\naddress = 02:4B:56:00:00:01\nacl_len = 100\nacl_num = 3\n"
                "[controller]\naddress = 02:4B:56:00:00:02\nacl_len = 100\n");
    root_.write("peer/.keep", "");
    kvlsim::SimOptions o;
    o.work_dir = root_.path();
    o.scenario = root_.path() + "/scenario";
    o.controllers.resize(2);
    o.controllers[0].root = root_.path();
    o.controllers[1].root = root_.path() + "/peer";
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    ASSERT_TRUE(sim_->SetPower(true, 0));
    ASSERT_TRUE(sim_->SetPower(true, 1));
    ASSERT_TRUE(peer_.open(sim_->pty(1)));

    started_ = true;
    ASSERT_TRUE(kvl_e2e::start_stack(kvl_e2e::e2e_l2cap_stack_task));
    ticker_ = std::thread([] { GKI_run(nullptr); });  // the stack's timers
    // The device manager brings the controller up (buffer sizes, version,
    // features) and takes pages; L2CAP has two services, one of them only
    // for authenticated peers, and a one-second idle time-out.
    in_stack([] {
      btm_init();
      l2c_init();
      l2c_test::reset_uppers();
      g_notes.clear();
      BTM_SecRegister(&kSecCallbacks);
      btsnd_hcic_reset(0);
      BTM_ContinueReset();
      for (UINT16 psm : {kOpenPsm, kSecurePsm}) {
        tL2CAP_APPL_INFO cb = l2c_test::upper_cbacks(psm == kOpenPsm ? 0 : 1);
        L2CA_Register(psm, &cb);
      }
      BTM_SetSecurityLevel(FALSE, "open", 1, 0, kOpenPsm, 0, 0);
      BTM_SetSecurityLevel(TRUE, "open", 1, 0, kOpenPsm, 0, 0);
      BTM_SetSecurityLevel(FALSE, "secure", 2, BTM_SEC_IN_AUTHENTICATE, kSecurePsm, 0, 0);
      L2CA_SetIdleTimeout(0, 1, TRUE);
      for (int s : {0, 1}) {
        upper(s).auto_cfg_req = TRUE;
        upper(s).cfg_req.mtu_present = TRUE;
        upper(s).cfg_req.mtu = 1000;
      }
    });
    ASSERT_TRUE(kvl_test::wait_for([this] { return stack_value([] { return int(BTM_IsDeviceUp()); }) == 1; }));
    in_stack([] { BTM_SetConnectability(BTM_CONNECTABLE, 0x0012, 0x0800); });
    ASSERT_TRUE(kvl_test::wait_for([this] { return commands().find("1a0c0102") != std::string::npos; }))
        << commands();  // the controller scans for pages
    ASSERT_EQ(kAclLen, size_t(stack_value([] { return int(btu_cb.hcit_acl_data_size); })));
  }
  void TearDown() override {
    if (sim_ && started_) {
      // Neither host broke the line's rules.
      for (size_t c : {size_t(0), size_t(1)}) {
        auto st = sim_->Status(c);
        EXPECT_EQ("0", st["wake_violations"]) << c;
        EXPECT_EQ("0", st["credit_violations"]) << c;
      }
    }
    if (started_) {
      UIPC_Close(UIPC_CH_ID_ALL);  // the bring-up opened the GPS relay's socket
      GKI_shutdown();
    }
    if (ticker_.joinable()) ticker_.join();
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
    }
  }
  void in_stack(const std::function<void()>& fn) { ASSERT_TRUE(kvl_e2e::in_stack(fn)); }
  int stack_value(const std::function<int()>& fn) {
    int v = -1;
    EXPECT_TRUE(kvl_e2e::in_stack([&] { v = fn(); }));
    return v;
  }
  // The stack's upper layer's record (copied in the stack task).
  std::vector<std::string> stack_events(int slot) {
    std::vector<std::string> e;
    EXPECT_TRUE(kvl_e2e::in_stack([&] { e = upper(slot).events; }));
    return e;
  }
  std::vector<Bytes> stack_rx(int slot, UINT16 cid) {
    std::vector<Bytes> r;
    EXPECT_TRUE(kvl_e2e::in_stack([&] { r = upper(slot).rx[cid]; }));
    return r;
  }
  // Waits (serving the air) until the stack's upper layer reported e.
  bool stack_saw(int slot, const std::string& e) {
    return peer_.until([&] {
      for (auto& x : stack_events(slot))
        if (x == e) return true;
      return false;
    });
  }
  UINT8 stack_write(UINT16 cid, const Bytes& sdu) {
    UINT8 r = 0xFF;
    in_stack([&] {
      BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sdu.size() + BT_HDR_SIZE + L2CAP_MIN_OFFSET + 8)));
      p->offset = L2CAP_MIN_OFFSET;
      p->len = UINT16(sdu.size());
      p->event = 0;
      p->layer_specific = 0;
      std::memcpy(bt_hdr_data(p), sdu.data(), sdu.size());
      r = L2CA_DataWrite(cid, p);
    });
    return r;
  }
  std::vector<std::string> stack_notes() {
    std::vector<std::string> n;
    EXPECT_TRUE(kvl_e2e::in_stack([&] { n = g_notes; }));
    return n;
  }
  // Commands controller 0 received, as hex without spaces.
  // The commands the controller received, run together.
  std::string commands() {
    std::string s;
    for (const std::string& w : sim_->Commands()) s += w;
    return s;
  }
  bool stack_link_gone() {
    return stack_value([] { return int(l2cu_find_lcb_by_bd_addr(kPeer) == nullptr); }) == 1;
  }

  // The peer takes the page the stack started (it stays slave).
  void peer_accepts_page() {
    Bytes r;
    ASSERT_TRUE(peer_.event(0x04, &r));  // Connection Request
    ASSERT_TRUE(peer_.command(0x0409, cat({kStackOnWire, {0x01}})));
    peer_connected();
  }
  void peer_connected() {
    Bytes r;
    ASSERT_TRUE(peer_.event(0x03, &r));  // Connection Complete
    ASSERT_EQ(0, r[0]);
    peer_.handle = get16(r, 1);
  }
  // The peer pages the stack, which takes the link.
  void peer_pages() {
    ASSERT_TRUE(peer_.command(0x0405, cat({kStackOnWire, {0x18, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x01}})));
    peer_connected();
  }
  // The stack asked the peer for its channel `peer_cid`: the peer accepts,
  // both sides configure (the stack's MTU 1000, the peer's peer_mtu) and
  // the stack's upper layer hears the channel open. Returns the stack's CID.
  UINT16 peer_accepts_channel(int slot, UINT16 peer_cid, UINT16 peer_mtu) {
    Sig s;
    EXPECT_TRUE(peer_.sig(L2CAP_CMD_CONN_REQ, &s));
    UINT16 lcid = get16(s.data, 2);
    peer_.send_sig(L2CAP_CMD_CONN_RSP, s.id, cat({le16(peer_cid), le16(lcid), le16(0), le16(0)}));
    configure(slot, lcid, peer_cid, peer_mtu);
    return lcid;
  }
  void configure(int slot, UINT16 lcid, UINT16 peer_cid, UINT16 peer_mtu) {
    Sig s;
    ASSERT_TRUE(peer_.sig(L2CAP_CMD_CONFIG_REQ, &s));
    EXPECT_EQ(peer_cid, get16(s.data, 0));
    EXPECT_EQ(mtu_option(1000), Bytes(s.data.begin() + 4, s.data.end()));
    peer_.send_sig(L2CAP_CMD_CONFIG_RSP, s.id, cat({le16(lcid), le16(0), le16(0)}));
    peer_.send_sig(L2CAP_CMD_CONFIG_REQ, 0x21, cat({le16(lcid), le16(0), mtu_option(peer_mtu)}));
    ASSERT_TRUE(peer_.sig(L2CAP_CMD_CONFIG_RSP, &s));
    EXPECT_EQ(0x21, s.id);
    EXPECT_EQ(peer_cid, get16(s.data, 0));
    EXPECT_EQ(0, get16(s.data, 4)) << "result";
    ASSERT_TRUE(stack_saw(slot, "config_cfm " + std::to_string(lcid) + " 0"));
    ASSERT_TRUE(stack_saw(slot, "config_ind " + std::to_string(lcid) + " mtu " + std::to_string(peer_mtu)));
  }
  // The stack's answer to the peer's connection request, after any
  // "pending" while the security manager decides.
  bool conn_rsp(Sig* out) {
    return peer_.until([&] {
      Sig got;
      while (peer_.sig(L2CAP_CMD_CONN_RSP, &got, 0))
        if (get16(got.data, 4) != L2CAP_CONN_PENDING) {
          *out = got;
          return true;
        }
      return false;
    });
  }
  // SDUs of these sizes both ways; each arrives whole and in order.
  void exchange(int slot, UINT16 lcid, UINT16 peer_cid, const std::vector<size_t>& sizes, UINT8 seed) {
    size_t had = peer_.data(peer_cid).size(), had_here = stack_rx(slot, lcid).size();
    for (size_t i = 0; i < sizes.size(); ++i) {
      ASSERT_NE(L2CAP_DW_FAILED, stack_write(lcid, pattern(sizes[i], UINT8(seed + i))));
      peer_.send_frame(lcid, pattern(sizes[i], UINT8(seed + 100 + i)));
    }
    ASSERT_TRUE(peer_.until([&] {
      return peer_.data(peer_cid).size() >= had + sizes.size() && stack_rx(slot, lcid).size() >= had_here + sizes.size();
    })) << peer_.data(peer_cid).size() << " " << stack_rx(slot, lcid).size();
    std::vector<Bytes> got = stack_rx(slot, lcid);
    ASSERT_EQ(had_here + sizes.size(), got.size());
    ASSERT_EQ(had + sizes.size(), peer_.data(peer_cid).size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(pattern(sizes[i], UINT8(seed + i)), peer_.data(peer_cid)[had + i]) << "to the peer, SDU " << i;
      EXPECT_EQ(pattern(sizes[i], UINT8(seed + 100 + i)), got[had_here + i]) << "to the stack, SDU " << i;
    }
  }

  kvl_test::TempDeviceRoot root_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  RawHost peer_;
  std::thread ticker_;
  bool started_ = false;
};

// Two channels on one link, each carrying SDUs from one byte to past ten
// controller packets both ways; one is closed by the stack, the other by
// the peer, and only after the last does the idle time-out take the link.
TEST_F(L2capOnAirTest, ChannelsCarryLongSdusBothWaysAndEitherSideClosesThem) {
  UINT16 first = 0;
  in_stack([&] { first = L2CA_ConnectReq(kOpenPsm, kPeer); });
  ASSERT_NE(0, first);
  peer_accepts_page();
  // The page: DM1 and DH1, role switch offered (the controller allows it).
  EXPECT_NE(std::string::npos, commands().find("05040d020000564b0218000100000001")) << commands();
  struct Chan {
    UINT16 lcid, peer_cid;
    bool stack_closes;
  };
  std::vector<Chan> chans = {{first, 0x0070, true}, {0, 0x0071, false}};
  chans[0].lcid = peer_accepts_channel(0, chans[0].peer_cid, 800);
  // Once up, the device manager gives the link every packet type the
  // controller has.
  EXPECT_NE(std::string::npos, commands().find("0f0404010018cc")) << commands();
  ASSERT_EQ(first, chans[0].lcid);
  EXPECT_EQ(std::vector<UINT16>{L2CAP_EXTENDED_FEATURES_INFO_TYPE}, peer_.info_asked);
  in_stack([&] { chans[1].lcid = L2CA_ConnectReq(kOpenPsm, kPeer); });
  ASSERT_EQ(chans[1].lcid, peer_accepts_channel(0, chans[1].peer_cid, 800));

  const std::vector<size_t> sizes = {1, 91, 92, 93, 800, 400, 799, 2, 800, 800};
  for (const Chan& c : chans) exchange(0, c.lcid, c.peer_cid, sizes, UINT8(c.peer_cid));
  // Above the peer's MTU nothing is sent.
  EXPECT_EQ(L2CAP_DW_FAILED, stack_write(chans[0].lcid, pattern(801, 1)));
  // The controller's three buffers came back after each burst.
  ASSERT_TRUE(peer_.until([&] { return stack_value([] { return int(l2cb.lcb_pool[0].sent_not_acked); }) == 0; }));

  for (const Chan& c : chans) {
    SCOPED_TRACE(c.stack_closes ? "the stack closes" : "the peer closes");
    Sig s;
    if (c.stack_closes) {
      in_stack([&] { L2CA_DisconnectReq(c.lcid); });
      ASSERT_TRUE(peer_.sig(L2CAP_CMD_DISC_REQ, &s));
      EXPECT_EQ(cat({le16(c.peer_cid), le16(c.lcid)}), s.data);
      peer_.send_sig(L2CAP_CMD_DISC_RSP, s.id, s.data);
      ASSERT_TRUE(stack_saw(0, "disc_cfm " + std::to_string(c.lcid) + " 0"));
    } else {
      peer_.send_sig(L2CAP_CMD_DISC_REQ, 0x30, cat({le16(c.lcid), le16(c.peer_cid)}));
      ASSERT_TRUE(peer_.sig(L2CAP_CMD_DISC_RSP, &s));
      EXPECT_EQ(0x30, s.id);
      EXPECT_EQ(cat({le16(c.lcid), le16(c.peer_cid)}), s.data);
      ASSERT_TRUE(stack_saw(0, "disc_ind " + std::to_string(c.lcid) + " 1"));
    }
    if (&c == &chans[0]) {
      // The other channel keeps the link and still carries data.
      exchange(0, chans[1].lcid, chans[1].peer_cid, {300}, 9);
      EXPECT_FALSE(stack_link_gone());
    }
  }
  Bytes r;
  ASSERT_TRUE(peer_.event(0x05, &r, 30000));  // the idle time-out ended the link
  EXPECT_EQ(0x13, r[3]) << "reason";
  ASSERT_TRUE(peer_.until([&] { return stack_link_gone(); }));
}

// The peer's connection request reaches the stack ahead of the Connection
// Complete of the link the stack is paging: it is held, then served once
// the link is known. The link was paged for a ping, which the peer
// answers; the peer's echo request is answered with its identifier and
// without its data.
TEST_F(L2capOnAirTest, AConnectionRequestAheadOfItsLinkIsHeldThenServedAndEchoesAreAnswered) {
  in_stack([] { ASSERT_TRUE(L2CA_Ping(kPeer, on_ping)); });
  Bytes r;
  ASSERT_TRUE(peer_.event(0x04, &r));  // the page reached the peer
  // Controller 0 gives the coming link handle 1; the request goes first.
  Bytes req = cat({le16(0x2001), le16(12), le16(8), le16(1), {L2CAP_CMD_CONN_REQ, 0x44}, le16(4), le16(kOpenPsm),
                   le16(0x0072)});
  ASSERT_TRUE(sim_->Ok("raw 02" + kvlsim::ToHex(req)));
  ASSERT_TRUE(kvl_test::wait_for([this] { return stack_value([] { return int(l2cb.rcv_hold_q.count); }) == 1; }));
  ASSERT_TRUE(peer_.command(0x0409, cat({kStackOnWire, {0x01}})));
  peer_connected();

  Sig s;
  ASSERT_TRUE(peer_.sig(L2CAP_CMD_ECHO_REQ, &s));
  peer_.send_sig(L2CAP_CMD_ECHO_RSP, s.id, {});
  ASSERT_TRUE(peer_.until([this] { return !stack_notes().empty(); }));
  EXPECT_EQ(std::vector<std::string>{"ping 0"}, stack_notes());

  ASSERT_TRUE(conn_rsp(&s));
  EXPECT_EQ(0x44, s.id);
  UINT16 lcid = get16(s.data, 0);
  EXPECT_TRUE(stack_saw(0, "connect_ind " + std::to_string(lcid) + " " + std::to_string(kOpenPsm)));
  EXPECT_EQ(0x0072, get16(s.data, 2));
  EXPECT_EQ(0, get16(s.data, 4)) << "result";
  EXPECT_EQ(0, stack_value([] { return int(l2cb.rcv_hold_q.count); }));
  configure(0, lcid, 0x0072, 900);
  exchange(0, lcid, 0x0072, {900, 5}, 3);

  peer_.send_sig(L2CAP_CMD_ECHO_REQ, 0x51, pattern(40, 8));
  ASSERT_TRUE(peer_.sig(L2CAP_CMD_ECHO_RSP, &s));
  EXPECT_EQ(0x51, s.id);
  EXPECT_TRUE(s.data.empty());
}

// A peer that cannot authenticate is refused the service that needs it,
// and the link then goes idle; the open service on a new link is served.
TEST_F(L2capOnAirTest, ServiceNeedingAuthenticationIsRefusedWhenPairingFails) {
  peer_pages();
  peer_.send_sig(L2CAP_CMD_CONN_REQ, 0x61, cat({le16(kSecurePsm), le16(0x0073)}));
  // Pairing: the stack's user gives a PIN, the peer has none.
  ASSERT_TRUE(peer_.until([this] { return !stack_notes().empty(); }));
  EXPECT_EQ(std::vector<std::string>{"pin asked"}, stack_notes());
  in_stack([] {
    const UINT8 pin[4] = {'1', '2', '3', '4'};
    BTM_PINCodeReply(kPeer, BTM_SUCCESS, 4, pin, nullptr);
  });
  Bytes r;
  ASSERT_TRUE(peer_.event(0x16, &r));  // PIN Code Request
  ASSERT_TRUE(peer_.command(0x040E, kStackOnWire));
  Sig s;
  ASSERT_TRUE(conn_rsp(&s));
  EXPECT_EQ(0x61, s.id);
  EXPECT_EQ(0x0073, get16(s.data, 2));
  EXPECT_EQ(L2CAP_CONN_SECURITY_BLOCK, get16(s.data, 4));
  EXPECT_TRUE(stack_events(1).empty()) << testing::PrintToString(stack_events(1));  // never offered
  ASSERT_TRUE(peer_.event(0x05, &r, 30000));  // nothing open: the link goes
  ASSERT_TRUE(peer_.until([&] { return stack_link_gone(); }));

  peer_pages();
  peer_.send_sig(L2CAP_CMD_CONN_REQ, 0x62, cat({le16(kOpenPsm), le16(0x0074)}));
  ASSERT_TRUE(conn_rsp(&s));
  EXPECT_EQ(0, get16(s.data, 4)) << "result";
  EXPECT_TRUE(stack_saw(0, "connect_ind " + std::to_string(get16(s.data, 0)) + " " + std::to_string(kOpenPsm)));
}

// The peer reconfigures an open channel and then tries a second channel
// with the source CID it already uses. The stack sends its own
// configuration request, holds a write made meanwhile and sends it once
// the channel is open again; the second request is refused for lack of
// resources.
TEST_F(L2capOnAirTest, APeersReconfigurationCompletesBothWaysAndItsDuplicateSourceCidIsRefused) {
  UINT16 lcid = 0;
  in_stack([&] { lcid = L2CA_ConnectReq(kOpenPsm, kPeer); });
  ASSERT_NE(0, lcid);
  peer_accepts_page();
  ASSERT_EQ(lcid, peer_accepts_channel(0, 0x0070, 800));
  exchange(0, lcid, 0x0070, {800}, 1);

  peer_.send_sig(L2CAP_CMD_CONFIG_REQ, 0x31, cat({le16(lcid), le16(0), mtu_option(700)}));
  Sig ours, rsp;
  ASSERT_TRUE(peer_.sig(L2CAP_CMD_CONFIG_REQ, &ours));
  EXPECT_EQ(cat({le16(0x0070), le16(0), mtu_option(1000)}), ours.data);
  ASSERT_TRUE(peer_.sig(L2CAP_CMD_CONFIG_RSP, &rsp));
  EXPECT_EQ(0x31, rsp.id);
  EXPECT_EQ(0, get16(rsp.data, 4)) << "result";
  ASSERT_TRUE(stack_saw(0, "config_ind " + std::to_string(lcid) + " mtu 700"));
  // Until the peer answers ours, the channel configures: a write is held.
  ASSERT_EQ(CST_CONFIG, stack_value([&] { return int(l2cu_find_ccb_by_cid(nullptr, lcid)->chnl_state); }));
  const size_t had = peer_.data(0x0070).size();
  EXPECT_EQ(L2CAP_DW_SUCCESS, stack_write(lcid, pattern(650, 42)));
  peer_.until([] { return false; }, 300);
  EXPECT_EQ(had, peer_.data(0x0070).size());
  peer_.send_sig(L2CAP_CMD_CONFIG_RSP, ours.id, cat({le16(lcid), le16(0), le16(0)}));
  ASSERT_TRUE(peer_.until([&] { return peer_.data(0x0070).size() == had + 1; }));
  EXPECT_EQ(pattern(650, 42), peer_.data(0x0070).back());
  EXPECT_EQ(CST_OPEN, stack_value([&] { return int(l2cu_find_ccb_by_cid(nullptr, lcid)->chnl_state); }));
  EXPECT_EQ(L2CAP_DW_FAILED, stack_write(lcid, pattern(701, 1)));  // the peer's new MTU
  exchange(0, lcid, 0x0070, {700, 1}, 50);

  peer_.send_sig(L2CAP_CMD_CONN_REQ, 0x41, cat({le16(kOpenPsm), le16(0x0070)}));
  Sig s;
  ASSERT_TRUE(conn_rsp(&s));
  EXPECT_EQ(0x41, s.id);
  EXPECT_EQ(cat({le16(0), le16(0x0070), le16(L2CAP_CONN_NO_RESOURCES), le16(0)}), s.data);
}

}  // namespace
