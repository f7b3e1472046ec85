// The GPS relay socket in this process: a relay that cannot send to its
// client logs each cause of failure once, however many packets fail, and
// once more when it sends again.
#include "platform/uipc/uipc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"

namespace {

// What the relay posts for the stack task: held here, as a stack task that
// is busy holds it, until the test lets it go.
std::mutex held_mutex;
std::vector<BT_HDR*> held;
void hold(BT_HDR* p) {
  std::lock_guard<std::mutex> g(held_mutex);
  held.push_back(p);
}
// Whether the relay holds back: what it posted reached its bound.
bool relay_full() {
  std::lock_guard<std::mutex> g(held_mutex);
  int bytes = 0;
  for (BT_HDR* p : held) bytes += p->len;
  return held.size() >= UIPC_GPS_MAX_BUFS || bytes >= UIPC_GPS_MAX_BYTES;
}
void release_held() {
  std::lock_guard<std::mutex> g(held_mutex);
  for (BT_HDR* p : held) {
    uipc_gps_buf_taken(p->len);
    GKI_freebuf(p);
  }
  held.clear();
  uipc_gps_backlog(0, 0);
}

class UipcGps : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    setenv("KVL_GPS_PORT", std::to_string(kvl_test::free_port()).c_str(), 1);
    UIPC_Init(nullptr);
    ASSERT_TRUE(UIPC_Open(UIPC_CH_ID_GPS, hold));
  }
  void TearDown() override {
    UIPC_Close(UIPC_CH_ID_GPS);
    release_held();
    GKI_shutdown();
    unsetenv("KVL_GPS_PORT");
  }
  // A client of the relay, once the relay has taken it.
  int connect_client() {
    int fd = -1;
    EXPECT_TRUE(kvl_test::wait_for([&] {
      if (fd < 0) fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uipc_gps_port());
      inet_pton(AF_INET, UIPC_GPS_ADDR, &a.sin_addr);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return true;
      close(fd);
      fd = -1;
      return false;
    }));
    EXPECT_TRUE(kvl_test::wait_for([] { return uipc_gps_connected() != 0; }));
    return fd;
  }
  size_t lines(const std::string& what) const {
    size_t n = 0;
    for (const kvl_test::LogLine& l : log_.lines()) n += l.text.find(what) != std::string::npos;
    return n;
  }
  kvl_test::TempDeviceRoot root_;
  kvl_test::LogCapture log_;
};

TEST_F(UipcGps, ARelayThatCannotSendLogsOncePerCauseAndOnceWhenItSendsAgain) {
  int c = connect_client();
  ASSERT_GE(c, 0);
  // The client writes more than the relay lets wait for the stack task,
  // which holds what it got: the relay reads from the client no further.
  const std::vector<UINT8> cmd(3 * UIPC_GPS_MAX_BYTES, 0x5a);
  ASSERT_EQ(ssize_t(cmd.size()), write(c, cmd.data(), cmd.size()));
  ASSERT_TRUE(kvl_test::wait_for(relay_full));
  // Then it resets its connection, which the relay does not read now.
  linger reset{1, 0};
  setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  close(c);
  const UINT8 datum[20] = {0x10};
  constexpr int kData = 300;
  int failed = 0;
  for (int i = 0; i < kData; ++i) failed += !UIPC_Send(UIPC_CH_ID_GPS, 0, datum, sizeof(datum));
  EXPECT_EQ(kData, failed);
  EXPECT_EQ(1u, lines("could not send gps data")) << "one line for the cause, not one per datum";
  EXPECT_EQ(1u, lines("p_send_fcn FAILED"));
  // The stack task takes what it gets; the relay reads the rest of what
  // the client wrote and finds it gone.
  ASSERT_TRUE(kvl_test::wait_for([] {
    release_held();
    return uipc_gps_connected() == 0;
  }));
  for (int i = 0; i < kData; ++i) EXPECT_FALSE(UIPC_Send(UIPC_CH_ID_GPS, 0, datum, sizeof(datum)));
  EXPECT_EQ(1u, lines("no active connection - drop packet!"));
  EXPECT_EQ(1u, lines("could not send gps data"));
  // A new client: the first datum that goes out ends the failures, with
  // one line counting what was not sent.
  int c2 = connect_client();
  ASSERT_GE(c2, 0);
  EXPECT_TRUE(UIPC_Send(UIPC_CH_ID_GPS, 0, datum, sizeof(datum)));
  EXPECT_TRUE(UIPC_Send(UIPC_CH_ID_GPS, 0, datum, sizeof(datum)));
  // Each cause's run ends with one line: the reset's when the cause
  // changed, the missing client's when a datum went out again.
  EXPECT_EQ(2u, lines("300 packets were not sent"));
  EXPECT_EQ(1u, lines("sending again after 300 packets were not sent"));
  UINT8 got[2 * sizeof(datum)];
  size_t n = 0;
  while (n < sizeof(got)) {
    ssize_t r = read(c2, got + n, sizeof(got) - n);
    ASSERT_GT(r, 0);
    n += size_t(r);
  }
  EXPECT_EQ(0x10, got[0]);
  EXPECT_EQ(0x10, got[sizeof(datum)]);
  close(c2);
}

}  // namespace
