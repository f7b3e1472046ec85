// The 802.11 AMP transport's framing, over a socket pair in place of the
// Wi-Fi driver's sockets: event frames and data frames turned into the
// stack task's buffers, the over-long and short frames refused, the
// driver's loss noticed, the interface probe and the send area's limits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <cstring>
#include <vector>

#include "platform/android/device_root.h"
#include "stack/amp/uamp.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

using Bytes = std::vector<UINT8>;

int g_lost = 0;
void lost() { ++g_lost; }

// An event frame: Ethernet and driver headers, type, data length, event.
Bytes event_frame(UINT32 type, const Bytes& event, size_t pad_to = 0, UINT32 claimed = 0xFFFFFFFF) {
  Bytes f(UAMP_EVT_HDR + event.size(), 0);
  std::copy(event.begin(), event.end(), f.begin() + UAMP_EVT_HDR);
  f[12] = 0x88;
  f[13] = 0x6C;
  UINT32 len = claimed == 0xFFFFFFFF ? UINT32(event.size()) : claimed;
  for (int i = 0; i < 4; ++i) {
    f[28 + i] = UINT8(type >> (24 - 8 * i));
    f[44 + i] = UINT8(len >> (24 - 8 * i));
  }
  if (f.size() < pad_to) f.resize(pad_to, 0);
  return f;
}

Bytes event_of(size_t params) {
  Bytes e = {0xFF, UINT8(params)};
  for (size_t i = 0; i < params; ++i) e.push_back(UINT8(i));
  return e;
}

class UampTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv_));
    g_lost = 0;
    uamp_lost_contact = lost;
  }
  void TearDown() override {
    for (int fd : sv_)
      if (fd >= 0) close(fd);
    uamp_lost_contact = [] {};
    StackFixture::TearDown();
  }
  void put(const Bytes& frame) { ASSERT_EQ(ssize_t(frame.size()), send(sv_[0], frame.data(), frame.size(), 0)); }
  int sv_[2] = {-1, -1};
};

TEST_F(UampTest, EventFramesBecomeStackTaskEvents) {
  struct Case {
    const char* what;
    Bytes frame;
    bool delivered;
  } cases[] = {
      {"a Command Complete", event_frame(53, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}), true},
      {"the longest event the area holds", event_frame(53, event_of(182)), true},
      {"a frame one byte over the area", event_frame(53, event_of(183)), false},
      {"a length past the frame", event_frame(53, event_of(10), 0, 200), false},
      {"a length under an event header", event_frame(53, {0x0E}), false},
      {"another event type", event_frame(52, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}), false},
      {"a frame shorter than its headers", Bytes(60, 0), false},
  };
  for (const Case& c : cases) {
    put(c.frame);
    EXPECT_TRUE(uamp_handle_event(sv_[1])) << c.what;
    if (c.delivered) {
      ASSERT_TRUE(wait_received(1)) << c.what;
      auto got = take_received();
      ASSERT_EQ(1u, got.size()) << c.what;
      EXPECT_EQ(0x1001, got[0].event);
      EXPECT_EQ(Bytes(c.frame.begin() + UAMP_EVT_HDR, c.frame.end()), got[0].bytes) << c.what;
    }
  }
  // Nothing but the delivered ones reached the stack task.
  put(event_frame(53, {0x0F, 0x04, 0x00, 0x01, 0x35, 0x04}));
  EXPECT_TRUE(uamp_handle_event(sv_[1]));
  ASSERT_TRUE(wait_received(1));
  EXPECT_EQ(1u, take_received().size());
  // The driver's end closes: contact is lost, the thread ends.
  close(sv_[0]);
  sv_[0] = -1;
  EXPECT_FALSE(uamp_handle_event(sv_[1]));
  EXPECT_EQ(1, g_lost);
}

TEST_F(UampTest, DataFramesBecomeAclBuffers) {
  Bytes acl = {0x01, 0x30, 0x04, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
  Bytes snap = {0xAA, 0xAA, 0x03, 0x00, 0x19, 0x58, 0x00, 0x01};
  Bytes good = snap;
  good.insert(good.end(), acl.begin(), acl.end());
  // Longer than the driver's 2096-byte area: never taken cut.
  Bytes too_long = snap;
  for (uint8_t b : {0x01, 0x30, 0x84, 0x08}) too_long.push_back(b);  // 2180 bytes follow
  too_long.resize(too_long.size() + 2180, 0x5A);
  struct Case {
    const char* what;
    Bytes frame;
    bool delivered;
  } cases[] = {
      {"an ACL packet", good, true},
      {"the header alone", snap, true},
      {"7 bytes", Bytes(snap.begin(), snap.begin() + 7), false},
      {"protocol 2", Bytes{0xAA, 0xAA, 0x03, 0x00, 0x19, 0x58, 0x00, 0x02, 1, 2, 3, 4}, false},
      {"another OUI", Bytes{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 1, 2, 3, 4}, false},
      {"2192 bytes", too_long, false},
  };
  for (const Case& c : cases) {
    put(c.frame);
    EXPECT_TRUE(uamp_handle_rx_pkt(sv_[1])) << c.what;
    if (!c.delivered) continue;
    ASSERT_TRUE(wait_received(1)) << c.what;
    auto got = take_received();
    ASSERT_EQ(1u, got.size()) << c.what;
    EXPECT_EQ(0x1101, got[0].event);
    EXPECT_EQ(Bytes(c.frame.begin() + 8, c.frame.end()), got[0].bytes) << c.what;
  }
  put(good);
  EXPECT_TRUE(uamp_handle_rx_pkt(sv_[1]));
  ASSERT_TRUE(wait_received(1));
  EXPECT_EQ(1u, take_received().size());  // the dropped ones never arrived
  close(sv_[0]);
  sv_[0] = -1;
  EXPECT_FALSE(uamp_handle_rx_pkt(sv_[1]));
  EXPECT_EQ(1, g_lost);
}

TEST_F(UampTest, InterfaceProbeAndSendLimits) {
  char tmpl[] = "/tmp/uamp_test.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string root = tmpl;
  setenv("KVL_DEVICE_ROOT", root.c_str(), 1);
  kvl_dev_root_reload();
  char name[32] = "x";
  zq_get_interface_name(name);  // no /proc/net/dev
  EXPECT_STREQ("", name);
  std::filesystem::create_directories(root + "/proc/net");
  std::ofstream(root + "/proc/net/dev") << "Inter-|   Receive\n face |bytes\n    lo: 0 0\n  eth0: 1 2\n wlan0: 3 4\n"
                                        << "  wlan1: 5 6\n";
  for (auto [ifname, drv] : {std::pair{"eth0", "e1000"}, {"wlan0", "kqvsim"}, {"wlan1", "zqsim"}}) {
    std::filesystem::create_directories(root + "/sys/class/net/" + ifname);
    std::ofstream(root + "/sys/class/net/" + ifname + "/driver") << drv << "\n";
  }
  zq_get_interface_name(name);
  EXPECT_STREQ("wlan0", name);  // the first whose driver is "zq..." or "kqv..."
  char type[8];
  EXPECT_EQ(0, zq_get_dev_type("wlan1", type));
  EXPECT_STREQ("zqs", type);
  EXPECT_NE(0, zq_get_dev_type("../x", type));
  EXPECT_STREQ("", type);

  // Too long for the send area, an unknown channel, or no driver: 0.
  Bytes cmd(2096 - 8 + 1, 0);
  EXPECT_EQ(0, UAMP_Write(UAMP_PORT, cmd.data(), UINT16(cmd.size()), UAMP_CH_HCI_CMD));
  Bytes acl(2096 - 13 + 1, 0);
  EXPECT_EQ(0, UAMP_Write(UAMP_PORT, acl.data(), UINT16(acl.size()), UAMP_CH_HCI_ACL));
  EXPECT_EQ(0, UAMP_Write(UAMP_PORT, acl.data(), 4, 1));
  EXPECT_EQ(0, UAMP_Write(UAMP_PORT, acl.data(), 4, UAMP_CH_HCI_ACL));  // no driver socket
  EXPECT_FALSE(UAMP_Open(2));
  EXPECT_FALSE(UAMP_Open(UAMP_PORT));  // no driver to open
  unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// Commands from two threads at once (the stack task and the HCI task both
// send to an AMP controller) each reach the driver whole.
TEST_F(UampTest, WritesFromTwoThreadsReachTheDriverWhole) {
  char tmpl[] = "/tmp/uamp_test.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string root = tmpl;
  setenv("KVL_DEVICE_ROOT", root.c_str(), 1);
  kvl_dev_root_reload();
  std::filesystem::create_directories(root + "/dev");
  const std::string path = root + "/dev/amp0";
  int lst = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof sa.sun_path);
  std::memcpy(sa.sun_path, path.c_str(), path.size());
  ASSERT_EQ(0, bind(lst, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
  ASSERT_EQ(0, listen(lst, 16));
  constexpr int kEach = 150;
  std::vector<Bytes> got;
  // The driver: one connection per write (its role, then one payload).
  std::thread driver([&] {
    for (int n = 0; n < 2 * kEach; ++n) {
      int fd = accept(lst, nullptr, nullptr);
      if (fd < 0) return;
      UINT8 buf[4096];
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r == 5 && std::memcmp(buf, "ioctl", 5) == 0) {
        send(fd, "ok", 2, MSG_NOSIGNAL);
        r = recv(fd, buf, sizeof buf, 0);
        if (r > 0) got.emplace_back(buf, buf + r);
        const UINT8 zero[4] = {};
        send(fd, zero, sizeof zero, MSG_NOSIGNAL);
      }
      close(fd);
    }
  });
  // Each thread its own length and filler.
  auto writer = [](UINT8 tag, UINT8 params) {
    for (int i = 0; i < kEach; ++i) {
      Bytes cmd = {0x01, 0x14, params};
      cmd.resize(3 + params, tag);
      UAMP_Write(UAMP_PORT, cmd.data(), UINT16(cmd.size()), UAMP_CH_HCI_CMD);
    }
  };
  std::thread a(writer, 0xAA, 200), b(writer, 0xBB, 100);
  a.join();
  b.join();
  driver.join();
  close(lst);
  ASSERT_EQ(size_t(2 * kEach), got.size());
  int as = 0, bs = 0;
  for (const Bytes& m : got) {
    ASSERT_GE(m.size(), 11u);
    EXPECT_EQ(0, std::memcmp(m.data(), "HCI_cmd", 8));
    const UINT8 tag = m.back();
    EXPECT_EQ(m.size(), 11u + m[10]) << "a frame cut or run on";
    EXPECT_EQ(tag == 0xAA ? 200 : 100, m[10]);
    EXPECT_TRUE(std::all_of(m.begin() + 11, m.end(), [tag](UINT8 c) { return c == tag; })) << "a frame mixed";
    (tag == 0xAA ? as : bs)++;
  }
  EXPECT_EQ(kEach, as);
  EXPECT_EQ(kEach, bs);
  unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// A probe that cannot go on stops the daemon through its normal shutdown
// (SIGTERM, whose handler clears the status properties), never by exit().
TEST(UampFatal, StopsThroughTheNormalShutdown) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGTERM, [](int) { _exit(42); });
    uamp_fatal("zq_get_dev_type", EPERM);
    _exit(1);  // not reached when the stop was asked for
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(42, WEXITSTATUS(status));
}

}  // namespace
