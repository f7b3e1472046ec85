// The serial-port redirection's status events, with a stand-in for the
// kernel's BtPort driver: its devices are FIFOs under the device root, so
// a write to one makes the kernel raise the armed SIGUSR1 for the daemon's
// descriptor, and its control requests are answered by the test. Each
// event ends in what reaches the data gateway (through the stack task's
// mailbox) and in the answer the driver gets.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "adaptation/btapp/btapp_dg.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "bta/dg/bta_dg_api.h"
#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/rfcomm/port_int.h"

namespace {

using Bytes = std::vector<UINT8>;

// A message the stand-in stack task found in its mailbox 2.
struct Msg {
  UINT16 event, layer_specific;
  Bytes data;
  bool operator==(const Msg&) const = default;
};
void PrintTo(const Msg& m, std::ostream* os) {
  *os << "event " << m.event << " port " << m.layer_specific << " signals " << int(m.data.at(0)) << " values "
      << int(m.data.at(1));
}

std::mutex g_mu;
std::vector<Msg> g_msgs;
std::map<int, std::deque<Bytes>> g_events;  // per descriptor: records for request 0x1001
std::vector<std::string> g_requests;        // every other request, in order

void stack_task(UINT32) {
  for (;;) {
    UINT16 ev = GKI_wait(0xFFFF, 0);
    if (ev & GKI_SHUTDOWN_EVT) return;
    while (auto* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
      if (btu_run_posted_call(p)) continue;
      const UINT8* d = reinterpret_cast<const UINT8*>(p + 1) + p->offset;
      {
        std::lock_guard<std::mutex> g(g_mu);
        g_msgs.push_back({p->event, p->layer_specific, Bytes(d, d + 2)});
      }
      GKI_freebuf(p);
    }
  }
}

int driver(int fd, unsigned long request, void* record) {
  std::lock_guard<std::mutex> g(g_mu);
  auto* rec = static_cast<UINT8*>(record);
  if (request == 0x1001) {
    std::deque<Bytes>& q = g_events[fd];
    if (q.empty()) {
      errno = EAGAIN;
      return -1;
    }
    std::memcpy(rec, q.front().data(), 8);
    q.pop_front();
    return 0;
  }
  if (request == 0x1002) {
    kvl::ByteReader r(rec, 8);
    const UINT32 result = r.u32le();
    const UINT32 value = r.u32le();
    g_requests.push_back("answer " + std::to_string(result) + " " + std::to_string(value));
    return 0;
  }
  if (request == 0x1003) {
    g_requests.push_back("signals " + std::to_string(rec[0]) + " " + std::to_string(rec[1]));
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

constexpr UINT16 kSppPort = 3;  // the data gateway's port handles
constexpr UINT16 kDunPort = 4;
constexpr int kSppApp = 4;
constexpr int kDunApp = 5;

class BtPortStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    wrp_sock_init();
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_msgs.clear();
      g_events.clear();
      g_requests.clear();
    }
    ASSERT_EQ(0, GKI_create_task(stack_task, BTU_TASK, "BTU", nullptr, 0));
    BTPORT_SetDeviceControl(driver);
    root_.write("dev/.keep", "");
    for (const char* node : {"dev/BtPort0", "dev/BtPort1"})
      ASSERT_EQ(0, mkfifo((root_.path() + "/" + node).c_str(), 0600));
    ASSERT_EQ(0, BTPORT_StartRedirection(0, BTPORT_TYPE_SPP, kSppApp, kSppPort));
    ASSERT_EQ(0, BTPORT_StartRedirection(0, BTPORT_TYPE_DUN, kDunApp, kDunPort));
    spp_ = get_btport_fd_by_app_id(kSppApp);
    dun_ = get_btport_fd_by_app_id(kDunApp);
    // The driver's side of each device: a write makes the kernel signal.
    spp_side_ = open((root_.path() + "/dev/BtPort1").c_str(), O_RDWR | O_NONBLOCK);
    dun_side_ = open((root_.path() + "/dev/BtPort0").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(spp_side_, 0);
    ASSERT_GE(dun_side_, 0);
  }
  void TearDown() override {
    BTPORT_StopRedirection(BTPORT_TYPE_SPP, spp_);
    BTPORT_StopRedirection(BTPORT_TYPE_DUN, dun_);
    for (int fd : {spp_side_, dun_side_})
      if (fd >= 0) close(fd);
    BTPORT_SetDeviceControl(nullptr);
    GKI_shutdown();
    std::memset(&rfc_port[0], 0, sizeof rfc_port[0]);
  }
  // The driver has a status event for the device: it queues the record
  // and raises the notification by a write on its side of the FIFO.
  void status_event(int daemon_fd, int side, UINT32 type, UINT16 signals) {
    Bytes rec(8);
    kvl::ByteWriter(rec).u32le(type).u16le(signals);
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_events[daemon_fd].push_back(rec);
    }
    notify(side);
  }
  // The signal is raised by the write; the byte itself is taken back.
  void notify(int side) {
    const UINT8 b = 0;
    ASSERT_EQ(1, write(side, &b, 1));
    UINT8 drain[16];
    while (read(side, drain, sizeof drain) > 0) {
    }
  }
  // The driver's requests since the last call, once at least n came.
  std::vector<std::string> requests(size_t n) {
    kvl_test::wait_for([&] {
      std::lock_guard<std::mutex> g(g_mu);
      return g_requests.size() >= requests_taken_ + n;
    });
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<std::string> out(g_requests.begin() + long(requests_taken_), g_requests.end());
    requests_taken_ = g_requests.size();
    return out;
  }
  // The stack task's messages, once at least n came; taken.
  std::vector<Msg> messages(size_t n = 0) {
    kvl_test::wait_for([n] {
      std::lock_guard<std::mutex> g(g_mu);
      return g_msgs.size() >= n;
    });
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<Msg> out;
    out.swap(g_msgs);
    return out;
  }
  // What the module's own call-in posts for these signals.
  Msg control_msg(UINT16 port, UINT8 signals, UINT8 values) {
    bta_dg_ci_control(port, signals, values);
    std::vector<Msg> m = messages(1);
    return m.size() == 1 ? m[0] : Msg{};
  }

  kvl_test::TempDeviceRoot root_;
  int spp_ = -1, dun_ = -1, spp_side_ = -1, dun_side_ = -1;
  size_t requests_taken_ = 0;
};

TEST_F(BtPortStatus, TheDevicesSignalsGoToThePeerAndAreAnswered) {
  const Msg spp_0a = control_msg(kSppPort, 0x0F, 0x0A);
  const Msg dun_05 = control_msg(kDunPort, 0x0F, 0x05);
  // CTS and DCD set, DSR and RING clear: all four go to the peer.
  status_event(spp_, spp_side_, 5, 0x0A);
  EXPECT_EQ((std::vector<std::string>{"answer 1 0"}), requests(1));
  EXPECT_EQ((std::vector<Msg>{spp_0a}), messages(1));
  // The dial-up device (DSR and RING): its own port.
  status_event(dun_, dun_side_, 5, 0x05);
  EXPECT_EQ((std::vector<std::string>{"answer 1 0"}), requests(1));
  EXPECT_EQ((std::vector<Msg>{dun_05}), messages(1));
}

TEST_F(BtPortStatus, TheDriverAsksForThePeersSignals) {
  // The RFCOMM port is gone: result 0.
  status_event(spp_, spp_side_, 6, 0);
  EXPECT_EQ((std::vector<std::string>{"answer 0 0"}), requests(1));
  // An open port answers its peer's modem status.
  tPORT& p = rfc_port[kDunPort - 1];
  p.in_use = TRUE;
  p.state = PORT_STATE_OPENED;
  p.peer_ctrl.modem_signal = 0x0B;
  status_event(dun_, dun_side_, 6, 0);
  EXPECT_EQ((std::vector<std::string>{"answer 1 11"}), requests(1));
  std::memset(&p, 0, sizeof p);
  EXPECT_TRUE(messages().empty());
}

TEST_F(BtPortStatus, OnlyEventsOfARedirectedDeviceAreTakenAndAnswered) {
  // An event of another type is not answered (the answer that follows is
  // the next event's alone).
  status_event(spp_, spp_side_, 9, 0);
  // A SIGUSR1 from a process names no device: the daemon lives on.
  ASSERT_EQ(0, kill(getpid(), SIGUSR1));
  status_event(spp_, spp_side_, 6, 0);
  EXPECT_EQ((std::vector<std::string>{"answer 0 0"}), requests(1));
  // Once the redirection stops, its descriptor names no connection; the
  // other device goes on.
  const int old = spp_;
  BTPORT_StopRedirection(BTPORT_TYPE_SPP, spp_);
  spp_ = -1;
  EXPECT_EQ(0xFFFF, get_dg_handle(old));
  EXPECT_EQ(255, get_dg_app_id(old));
  status_event(dun_, dun_side_, 5, 0x01);
  EXPECT_EQ((std::vector<std::string>{"answer 1 0"}), requests(1));
  EXPECT_EQ(1u, messages(1).size());
  {
    std::lock_guard<std::mutex> g(g_mu);
    EXPECT_EQ(0u, g_events[old].size() + g_events[dun_].size());
  }
}

// A line error the peer reported (an overrun, say) meets the data
// gateway's call-outs in a read or a write: each clears it, the read goes
// on, and a failed connection stays failed.
TEST(DgCoLineError, AReadOrAWriteThatMeetsALineErrorClearsIt) {
  GKI_init();
  bta_dg_co_install();
  constexpr UINT16 kPort = 7;
  constexpr UINT8 kNoApp = 0xFF;
  tPORT& p = rfc_port[kPort - 1];
  std::memset(&p, 0, sizeof p);
  p.inx = kPort;
  p.in_use = TRUE;
  p.state = PORT_STATE_OPENED;
  struct Case {
    const char* what;
    UINT8 before, after;
  } const kCases[] = {{"overrun", LINE_STATUS_OVERRUN, 0},
                      {"framing and parity", LINE_STATUS_FRAME | LINE_STATUS_RXPARITY, 0},
                      {"failed connection", LINE_STATUS_FAILED | LINE_STATUS_OVERRUN, LINE_STATUS_FAILED}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    p.line_status = c.before;
    bta_dg_co_tx_path(kPort, kNoApp);
    EXPECT_EQ(c.after, p.line_status);
  }
  // The glue's write toward the peer: the port drops the buffer and the
  // error is cleared.
  tBTUI_DG_APP_CB& e = btui_dg_cb[kSppApp];
  e.port_handle = kPort;
  e.service = BTA_SPP_SERVICE_ID;
  GKI_init_q(&e.queue);
  auto* b = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + 8));
  ASSERT_NE(nullptr, b);
  b->offset = 0;
  b->len = 8;
  GKI_enqueue(&e.queue, b);
  p.line_status = LINE_STATUS_OVERRUN;
  bta_dg_co_rx_path(kPort, kSppApp, 100);
  EXPECT_EQ(0, p.line_status);
  EXPECT_TRUE(GKI_queue_is_empty(&e.queue));
  e.port_handle = 0;
  e.service = 0;
  std::memset(&p, 0, sizeof p);
  GKI_shutdown();
}

}  // namespace
