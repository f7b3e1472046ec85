// The audio gateway glue in the daemon, driven as the framework's
// telephony client drives it: kvld on controller a with its SUB_AG and
// SUB_SCO clients (this test), a hands-free car kit on stack b (a raw
// RFCOMM port sending AT lines, its side of the audio link). The client
// runs the AT dialogue itself: bytes cross unchanged both ways, the peer's
// bytes wait for the client's data channel and arrive in order, and only
// "AT+BVRA" is refused by the daemon. Audio up and down reach the client
// and the A2DP side; a second connect request is held until the first
// connection closes, a third refused; the voice setting and the PCM
// vendor commands reach the controller when the gateway is enabled.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glue_two_stacks.h"

namespace {

using namespace std::chrono_literals;
using kvl_glue::Bytes;
using kvl_glue::kAddrA;
using kvl_glue::kAddrB;

constexpr uint16_t kHfListenChannel = 20;
constexpr uint16_t kHsListenChannel = 21;

Bytes addr_reversed() { return Bytes(kAddrB.rbegin(), kAddrB.rend()); }
Bytes with_u16(Bytes b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
  return b;
}

class AgGlueE2e : public kvl_glue::GlueTwoStacks {
 protected:
  void prepare_root() override {
    // The application layer's debug lines show the A2DP side told of SCO.
    root_.write("a/etc/bluetooth/ztv_cust.conf", "bt.trace=TRC_BTAPP:5\n");
    root_.write("a/data/property/service.zntv.bt.pcm_clk", "3");
    root_.write("a/data/property/service.zntv.bt.pcm_ms_role", "1");
  }
  void start_clients() {
    ASSERT_NO_FATAL_FAILURE(attach(SUB_AG, &ag_));
    ASSERT_NO_FATAL_FAILURE(attach(SUB_SCO, &sco_));
    // The client's two listeners (hands-free first), and one too many.
    for (uint16_t ch : {kHfListenChannel, kHsListenChannel, uint16_t(22)})
      ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_LISTEN_REQ, SUB_AG, with_u16(Bytes(6), ch)));
    ASSERT_TRUE(log_has("unable to store listener handle", 10s)) << log();
    // The car kit: its record and its RFCOMM server.
    ASSERT_TRUE(b_->Ok("hf_record 5 0x7F")) << b_->Diagnostics();
    ASSERT_TRUE(b_->Ok("hf_listen 5")) << b_->Diagnostics();
  }
  std::optional<kvlif::Frame> ag_next(uint16_t id, std::chrono::milliseconds within = 30s) {
    return next_on(ag_, id, within);
  }
  // What the car kit received, until it holds `want` (escaped CR and LF).
  bool b_rx(const std::string& want) {
    for (int i = 0; i < 50 && b_text_.find(want) == std::string::npos; ++i) {
      std::string e = b_->WaitEvent("hf_rx ", 10s);
      if (e.empty()) return false;
      b_text_ += e.substr(6);
    }
    const size_t at = b_text_.find(want);
    if (at == std::string::npos) return false;
    b_text_.erase(0, at + want.size());
    return true;
  }
  // What the client's AG data channel received within the time.
  std::string data_rx(int fd, size_t want_bytes, std::chrono::milliseconds within = 10s) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + within;
    while (got.size() < want_bytes && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[512];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  bool data_tx(int fd, const std::string& s) {
    return kvlif::write_all(fd, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
  int accept_one(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    return accept(listener, nullptr, nullptr);
  }
  uint16_t u16_at(const Bytes& b, size_t i) { return uint16_t(b[i] | b[i + 1] << 8); }
  // Stops everything (counters checked) and decodes both captures: none
  // malformed.
  void check_air() {
    ASSERT_NO_FATAL_FAILURE(stop_all());
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    EXPECT_NE("", tshark("btrfcomm", "frame.number"));
    for (int i : {0, 1}) EXPECT_EQ("", kvl::test::capture_faults(cap(i))) << cap(i);
  }

  int ag_ = -1;
  int sco_ = -1;
  std::string b_text_;
};

TEST_F(AgGlueE2e, CarKitConnectionCallAudioAndHeldRequests) {
  ASSERT_NO_FATAL_FAILURE(start_clients());
  // Enabling the gateway wrote the voice setting and the two PCM vendor
  // commands, their bytes from the configuration and the properties.
  const std::vector<std::string> cmds = sim_->Commands(0);
  auto sent = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c) != cmds.end(); };
  EXPECT_TRUE(sent("260c026000")) << "Write Voice Setting 0x0060";
  EXPECT_TRUE(sent("1cfc050003000101")) << "0xFC1C: clock 3, role 1";
  EXPECT_TRUE(sent("1efc050000030300")) << "0xFC1E";

  // The client asks for a hands-free connection on one of its hands-free
  // channels; the car kit speaks before the client's data channel is up.
  const size_t sco_down = log_count("SCO LINK IS DOWN");
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_CONNECT_REQ, SUB_AG, with_u16(addr_reversed(), 30)));
  ASSERT_EQ("hf conn 0", b_->WaitEvent("hf conn", 60s)) << b_->Diagnostics() << log();
  ASSERT_TRUE(b_->Ok("hf_send AT+BRSF=127"));
  ASSERT_TRUE(b_->Ok("hf_send AT+CIND=?"));
  auto rsp = ag_next(KVLIF_CONNECT_RSP);
  ASSERT_TRUE(rsp.has_value()) << log();
  EXPECT_EQ((Bytes{0, 0, 0, 0}), rsp->payload);
  EXPECT_GT(log_count("SCO LINK IS DOWN"), sco_down) << "the open told the A2DP side";
  ASSERT_TRUE(log_has("Data channel not up yet. Enqueuing", 10s)) << log();
  // The client connects to the daemon's data listener on its channel:
  // the queued bytes come in order.
  int data = -1;
  ASSERT_TRUE(kvl_test::wait_for(
      [&] { return (data = kvlif::connect_port(base_, kvlif_base_port(SUB_AG) + 30)) >= 0; }, 10s));
  EXPECT_EQ("AT+BRSF=127\rAT+CIND=?\r", data_rx(data, 22)) << log();

  // The client's answers reach the car kit unchanged.
  ASSERT_TRUE(data_tx(data, "\r\n+BRSF: 871\r\n\r\nOK\r\n"));
  EXPECT_TRUE(b_rx("\\r\\n+BRSF: 871\\r\\n\\r\\nOK\\r\\n")) << b_text_;
  // Voice recognition is refused by the daemon and the client never sees
  // it; the same command in lower case is the client's.
  ASSERT_TRUE(b_->Ok("hf_send AT+BVRA=1"));
  EXPECT_TRUE(b_rx("\\r\\nERROR\\r\\n")) << b_text_;
  ASSERT_TRUE(b_->Ok("hf_send at+bvra=1"));
  EXPECT_EQ("at+bvra=1\r", data_rx(data, 10)) << log();
  // The client ran the service-level dialogue.
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_NOTIFY_SLC_ESTABLISHED, SUB_AG, addr_reversed()));

  // A call: the client opens audio, the car kit accepts it.
  ASSERT_TRUE(b_->Ok("hf_sco_listen " + kAddrA + " 0"));
  const size_t sco_up = log_count("SCO LINK IS UP");
  ASSERT_TRUE(kvlif::send_frame(sco_, KVLIF_CONNECT_REQ, SUB_SCO, with_u16(addr_reversed(), 0)));
  auto sco_rsp = next_on(sco_, KVLIF_CONNECT_RSP, 30s);
  ASSERT_TRUE(sco_rsp.has_value()) << log();
  EXPECT_TRUE(sco_rsp->payload.empty());
  EXPECT_EQ("hf_sco conn", b_->WaitEvent("hf_sco conn", 10s).substr(0, 11)) << b_->Diagnostics();
  EXPECT_EQ(sco_up + 1, log_count("SCO LINK IS UP"));
  // Asked again while up: answered at once.
  ASSERT_TRUE(kvlif::send_frame(sco_, KVLIF_CONNECT_REQ, SUB_SCO, with_u16(addr_reversed(), 0)));
  EXPECT_TRUE(next_on(sco_, KVLIF_CONNECT_RSP, 10s).has_value()) << log();
  // The call ends.
  const size_t down_before = log_count("SCO LINK IS DOWN");
  ASSERT_TRUE(kvlif::send_frame(sco_, KVLIF_DISCONNECT_REQ, SUB_SCO));
  auto sco_ind = next_on(sco_, KVLIF_DISCONNECT_IND, 30s);
  ASSERT_TRUE(sco_ind.has_value()) << log();
  EXPECT_TRUE(sco_ind->payload.empty());
  EXPECT_EQ("hf_sco disc", b_->WaitEvent("hf_sco disc", 10s).substr(0, 11)) << b_->Diagnostics();
  EXPECT_EQ(down_before + 1, log_count("SCO LINK IS DOWN"));

  // A second request while connected is held; a third is refused at once.
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_CONNECT_REQ, SUB_AG, with_u16(addr_reversed(), 31)));
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_CONNECT_REQ, SUB_AG, with_u16(addr_reversed(), 9)));
  rsp = ag_next(KVLIF_CONNECT_RSP, 10s);
  ASSERT_TRUE(rsp.has_value()) << log();
  EXPECT_EQ((Bytes{3, 0, 0, 0}), rsp->payload);
  // The client hangs up: the answer carries the connection's channel, and
  // the held request runs by itself (a new open, answered with no new
  // request). Its open meets the closing link to the same car kit and may
  // fail: either answer shows it ran.
  const size_t opens = log_count("bta_ag_rfc_do_open");
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_DISCONNECT_REQ, SUB_AG, Bytes(8)));
  auto disc = ag_next(KVLIF_DISCONNECT_RSP);
  ASSERT_TRUE(disc.has_value()) << log();
  EXPECT_EQ((with_u16({}, 30)), Bytes(disc->payload.begin(), disc->payload.begin() + 2));
  EXPECT_EQ(8u, disc->payload.size());
  close(data);
  rsp = ag_next(KVLIF_CONNECT_RSP, 60s);
  ASSERT_TRUE(rsp.has_value()) << log();
  EXPECT_EQ(opens + 1, log_count("bta_ag_rfc_do_open"));
  if (rsp->payload[0] == 0) {
    ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_DISCONNECT_REQ, SUB_AG, Bytes(8)));
    disc = ag_next(KVLIF_DISCONNECT_RSP);
    ASSERT_TRUE(disc.has_value()) << log();
    EXPECT_EQ(31, u16_at(disc->payload, 0));
  } else {
    EXPECT_EQ((Bytes{3, 0, 0, 0}), rsp->payload);
  }
  ASSERT_NO_FATAL_FAILURE(check_air());
  EXPECT_NE("", tshark("bthci_evt.code == 0x2c || bthci_evt.code == 0x03", "frame.number")) << "the audio link";
}

TEST_F(AgGlueE2e, ARequestOnTheWrongChannelIsOfferedToTheListener) {
  ASSERT_NO_FATAL_FAILURE(start_clients());
  // A hands-free connection asked for on channel 10, which is no
  // hands-free channel: reported failed, then offered to the hands-free
  // listener as an incoming connection.
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_CONNECT_REQ, SUB_AG, with_u16(addr_reversed(), 10)));
  ASSERT_EQ("hf conn 0", b_->WaitEvent("hf conn", 60s)) << b_->Diagnostics() << log();
  ASSERT_TRUE(b_->Ok("hf_send AT+BRSF=127"));
  ASSERT_TRUE(b_->Ok("hf_send AT+CIND=?"));
  auto rsp = ag_next(KVLIF_CONNECT_RSP);
  ASSERT_TRUE(rsp.has_value()) << log();
  EXPECT_EQ((Bytes{3, 0, 0, 0}), rsp->payload);
  auto ind = ag_next(KVLIF_CONNECT_IND);
  ASSERT_TRUE(ind.has_value()) << log();
  EXPECT_EQ(with_u16(kAddrB, kHfListenChannel), ind->payload);
  ASSERT_TRUE(log_has("Data channel not up yet. Enqueuing", 10s)) << log();
  // The client's data listener: the daemon connects to it and flushes the
  // queued bytes in order; bytes cross both ways.
  const uint16_t sub_port = 3;
  const int listener = kvlif::listen_port(base_, kvlif_base_port(SUB_AG) + sub_port);
  ASSERT_GE(listener, 0);
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_CONNECT_IND_ACK, SUB_AG, with_u16(kAddrB, sub_port)));
  int data = accept_one(listener);
  close(listener);
  ASSERT_GE(data, 0) << log();
  EXPECT_EQ("AT+BRSF=127\rAT+CIND=?\r", data_rx(data, 22)) << log();
  ASSERT_TRUE(data_tx(data, "\r\nOK\r\n"));
  EXPECT_TRUE(b_rx("\\r\\nOK\\r\\n")) << b_text_;
  // The client hangs up: the answer carries the listener's channel.
  ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_DISCONNECT_REQ, SUB_AG, Bytes(8)));
  auto disc = ag_next(KVLIF_DISCONNECT_RSP);
  ASSERT_TRUE(disc.has_value()) << log();
  EXPECT_EQ(kHfListenChannel, u16_at(disc->payload, 0));
  close(data);
  ASSERT_NO_FATAL_FAILURE(check_air());
}

// The framework makes the handset discoverable once the telephony client
// is attached, before that client asks for its listeners: the listeners
// leave the framework's choice as it is, and the car kit's search finds
// the handset.
TEST_F(AgGlueE2e, TheListenersLeaveTheVisibilityTheFrameworkAskedFor) {
  ASSERT_NO_FATAL_FAILURE(attach(SUB_AG, &ag_));
  method(DTUN_METHOD_DM_SET_MODE, {2});
  // The local-info answer follows the mode on the framework's connection:
  // once it is here, the mode has been taken.
  method(DTUN_METHOD_DM_GET_LOCAL_INFO, {});
  bool answered = false;
  while (!answered) {
    auto sig = signal(20s);
    ASSERT_TRUE(sig.has_value()) << log();
    answered = sig->first == DTUN_SIG_DM_LOCAL_INFO;
  }
  // The daemon has taken the mode; its controller may not have it yet.
  ASSERT_TRUE(kvl_test::wait_for([&] {
    const std::string v = sim_->Status(0)["scan"];
    return !v.empty() && (std::stoi(v) & 1) != 0;
  }, 30s)) << "a's controller never scanned for inquiries" << log();
  for (uint16_t ch : {kHfListenChannel, kHsListenChannel, uint16_t(22)})
    ASSERT_TRUE(kvlif::send_frame(ag_, KVLIF_LISTEN_REQ, SUB_AG, with_u16(Bytes(6), ch)));
  ASSERT_TRUE(log_has("unable to store listener", 10s)) << log();
  ASSERT_TRUE(b_->Ok("inquiry 4")) << b_->Diagnostics();
  EXPECT_EQ("inq_complete 1 0x00", b_->WaitEvent("inq_complete ", 60s)) << b_->Diagnostics() << log();
  EXPECT_NE("", b_->WaitEvent("inq_result " + kAddrA, 1s)) << b_->Diagnostics();
  // Nothing a's host wrote once it was discoverable took the inquiry scan
  // away again, also where the search above could not see it (a write
  // still on its way as the search ran); read before the daemon's own stop.
  const std::vector<int> scans = scan_writes();
  const auto first = std::find_if(scans.begin(), scans.end(), [](int v) { return (v & 1) != 0; });
  ASSERT_NE(scans.end(), first) << "a's host never made it discoverable";
  EXPECT_TRUE(std::all_of(first, scans.end(), [](int v) { return (v & 1) != 0; }))
      << "a write after the framework's mode took the inquiry scan away";
  ASSERT_NO_FATAL_FAILURE(stop_all());
  ExpectCapturesClean();
}

}  // namespace
