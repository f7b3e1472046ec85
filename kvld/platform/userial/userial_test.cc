#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/userial/userial.h"

namespace {

std::atomic<int> g_sigs{0};
void on_sig(int) { g_sigs++; }
std::atomic<int> g_err_evts{0};
void on_evt(UINT8, UINT8 evt) {
  if (evt == USERIAL_ERR_RX_STOPPED_EVT) g_err_evts++;
}

class UserialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    USERIAL_Init(nullptr);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    struct termios t;
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    // The daemon's tty is a link under the device root, with the line
    // side channel beside it.
    std::string link = root_.path() + "/dev/ttyHS0";
    root_.write("dev/.keep", "");
    ASSERT_EQ(0, symlink(ptsname(master_), link.c_str()));
    snprintf(userial_dev, sizeof(userial_dev), "/dev/ttyHS0");
    line_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof(a.sun_path), "%s.line", link.c_str());
    ASSERT_EQ(0, bind(line_, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    g_err_evts = 0;
  }
  void TearDown() override {
    USERIAL_Close(0);
    if (master_ >= 0) close(master_);
    close(line_);
    GKI_shutdown();
  }
  bool open_line(UINT8 baud = USERIAL_BAUD_115200, UINT16 fmt = 0x0209) {
    tUSERIAL_OPEN_CFG cfg{};
    cfg.fmt = fmt;
    cfg.baud = baud;
    return USERIAL_Open(0, &cfg, on_evt);
  }
  std::vector<std::string> datagrams() {
    std::vector<std::string> out;
    char buf[64];
    for (;;) {
      pollfd pf{line_, POLLIN, 0};
      if (poll(&pf, 1, 50) <= 0) break;
      ssize_t n = recv(line_, buf, sizeof(buf), 0);
      if (n <= 0) break;
      out.emplace_back(buf, size_t(n));
    }
    return out;
  }
  std::string read_all(size_t n) {
    std::string got;
    kvl_test::wait_for([&] {
      UINT8 b[64];
      UINT16 r = USERIAL_Read(0, b, sizeof(b));
      got.append(reinterpret_cast<char*>(b), r);
      return got.size() >= n;
    });
    return got;
  }
  kvl_test::TempDeviceRoot root_;
  kvl_test::LogCapture log_;
  int master_ = -1;
  int line_ = -1;
};

TEST_F(UserialTest, OpensRawWithFlowControlAndAssertsBtWake) {
  ASSERT_TRUE(open_line());
  int fd = open(ptsname(master_), O_RDWR | O_NOCTTY);
  struct termios t;
  ASSERT_EQ(0, tcgetattr(fd, &t));
  close(fd);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_EQ(tcflag_t(CS8), t.c_cflag & CSIZE);
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(speed_t(B115200), cfgetospeed(&t));
  EXPECT_EQ((std::vector<std::string>{"OPEN", "BT_WAKE 1 0"}), datagrams());

  UINT8 baud = USERIAL_BAUD_460800;  // qemu-arm maps no tty speed above 460800
  USERIAL_Ioctl(0, USERIAL_OP_BAUD_WR, &baud);
  fd = open(ptsname(master_), O_RDWR | O_NOCTTY);
  tcgetattr(fd, &t);
  close(fd);
  EXPECT_EQ(speed_t(B460800), cfgetospeed(&t));
  EXPECT_TRUE(userial_rate_ok());
  // A speed the tty cannot take is a failure, and the line keeps its speed.
  baud = USERIAL_BAUD_1_5M;
  USERIAL_Ioctl(0, USERIAL_OP_BAUD_WR, &baud);
  EXPECT_FALSE(userial_rate_ok());
  fd = open(ptsname(master_), O_RDWR | O_NOCTTY);
  tcgetattr(fd, &t);
  close(fd);
  EXPECT_EQ(speed_t(B460800), cfgetospeed(&t));
}

TEST_F(UserialTest, RefusesWhatTheLineCannotTake) {
  EXPECT_FALSE(open_line(USERIAL_BAUD_1_5M));
  EXPECT_TRUE(log_.contains("USERIAL_Open: unsupported baud idx 12"));
  EXPECT_FALSE(open_line(USERIAL_BAUD_115200, 0x0200));  // no parity or stop bit
  EXPECT_TRUE(datagrams().empty());
  ASSERT_TRUE(open_line(USERIAL_BAUD_115200, 0x020C));  // two stop bits
  int fd = open(ptsname(master_), O_RDWR | O_NOCTTY);
  struct termios t;
  tcgetattr(fd, &t);
  close(fd);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
}

TEST_F(UserialTest, OpenReportsAMissingDevice) {
  snprintf(userial_dev, sizeof(userial_dev), "/dev/ttyNONE");
  EXPECT_FALSE(open_line());
  EXPECT_TRUE(log_.contains("USERIAL_Open unable to open /dev/ttyNONE"));
  EXPECT_FALSE(USERIAL_IsReading());
}

TEST_F(UserialTest, ReadCopiesAcrossBuffersAndKeepsTheRest) {
  ASSERT_TRUE(open_line());
  for (int n : {6, 8}) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(3));
    p->offset = 0;
    p->len = UINT16(n);
    std::memset(bt_hdr_data(p), n, size_t(n));
    userial_enqueue_rx(p);
  }
  UINT8 b[10];
  EXPECT_EQ(10, USERIAL_Read(0, b, 10));
  EXPECT_EQ(8, b[9]);
  EXPECT_EQ(4, USERIAL_Read(0, b, 10));
  EXPECT_EQ(0, USERIAL_Read(0, b, 10));
}

TEST_F(UserialTest, WakeAndScoOperationsReachTheLine) {
  ASSERT_TRUE(open_line());
  datagrams();
  USERIAL_Ioctl(0, USERIAL_OP_ASSERT_BT_WAKE, nullptr);  // already asserted
  // Each level carries the bytes written before it.
  const UINT8 five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(5, USERIAL_Write(0, five, 5));
  USERIAL_Ioctl(0, USERIAL_OP_DEASSERT_BT_WAKE, nullptr);
  USERIAL_Ioctl(0, USERIAL_OP_DEASSERT_BT_WAKE, nullptr);  // already deasserted
  UINT16 st = 7;
  USERIAL_Ioctl(0, USERIAL_OP_GET_BT_WAKE_STATE, &st);
  EXPECT_EQ(0, st);
  USERIAL_Ioctl(0, USERIAL_OP_ASSERT_BT_WAKE, nullptr);
  USERIAL_Ioctl(0, USERIAL_OP_GET_BT_WAKE_STATE, &st);
  EXPECT_EQ(1, st);
  UINT16 h = 6;
  USERIAL_Ioctl(0, USERIAL_OP_SCO_UP, &h);
  USERIAL_Ioctl(0, USERIAL_OP_SCO_DOWN, &h);
  EXPECT_EQ((std::vector<std::string>{"BT_WAKE 0 5", "BT_WAKE 1 5", "SCO_UP 6 48", "SCO_DOWN 6 0"}), datagrams());
  ASSERT_EQ(3, USERIAL_Write(0, five, 3));
  USERIAL_Close(0);
  EXPECT_EQ((std::vector<std::string>{"BT_WAKE 0 8", "CLOSE 8"}), datagrams());
  // A new line counts from 0 again.
  ASSERT_TRUE(open_line());
  EXPECT_EQ((std::vector<std::string>{"OPEN", "BT_WAKE 1 0"}), datagrams());
  EXPECT_EQ(300u, USERIAL_GetLineSpeed(0));
  EXPECT_EQ(4000000u, USERIAL_GetLineSpeed(15));
  EXPECT_EQ(0u, USERIAL_GetLineSpeed(16));
  EXPECT_EQ(1, USERIAL_Feature(39));
  EXPECT_EQ(0, USERIAL_Feature(40));
}

TEST_F(UserialTest, ReadThreadSurvivesInterruptsAndReportsEndOfLine) {
  struct sigaction sa{};
  sa.sa_handler = on_sig;  // no SA_RESTART: the wait is interrupted
  sigaction(SIGUSR1, &sa, nullptr);
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, &old);  // only the read thread takes it
  std::thread opener([&] {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    EXPECT_TRUE(open_line());
  });
  opener.join();
  for (int i = 0; i < 5; ++i) {
    kill(getpid(), SIGUSR1);
    ASSERT_TRUE(kvl_test::wait_for([&] { return g_sigs.load() == i + 1; }));
  }
  ASSERT_EQ(3, write(master_, "abc", 3));
  EXPECT_EQ("abc", read_all(3));
  EXPECT_TRUE(USERIAL_IsReading());

  // The other end goes away: the reader stops, says so and tells its owner.
  close(master_);
  master_ = -1;
  EXPECT_TRUE(kvl_test::wait_for([] { return !USERIAL_IsReading(); }));
  EXPECT_EQ(1, g_err_evts.load());
  EXPECT_TRUE(log_.contains("exiting userial_read_thread"));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGUSR1, SIG_DFL);
}

}  // namespace
