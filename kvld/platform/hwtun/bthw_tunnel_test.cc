#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/hwtun/bthw_tunnel.h"
#include "platform/testing/kvl_test_util.h"

namespace {

// The local address of the TCP socket listening on port, from the
// kernel's table (hex, as /proc/net/tcp writes it).
std::string listen_address(int port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  char want[8];
  snprintf(want, sizeof(want), ":%04X", port);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, st;
    in >> sl >> local >> remote >> st;
    if (st == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want) return local.substr(0, 8);
  }
  return "";
}

TEST(BthwTunnelTest, ListenModeServesOnlyTheLoopbackAndSendsTheSpeedFirst) {
  int port = kvl_test::free_port();
  std::atomic<int> served{-1};
  std::thread server([&] { served = bthw_client_open("0.0.0.0", port, 115200); });
  // Connect once the listener is up.
  int c = -1;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return true;
    close(c);
    return false;
  }));
  server.join();
  ASSERT_GE(served.load(), 0);
  unsigned char b[4];
  ASSERT_EQ(4, recv(c, b, 4, MSG_WAITALL));
  EXPECT_EQ(0, memcmp(b, "\x00\xc2\x01\x00", 4));  // 115200, little-endian

  // The listening socket is bound to 127.0.0.1, not to every address.
  EXPECT_EQ("0100007F", listen_address(port));
  close(c);
  close(served);
  bthw_close_listener();
}

TEST(BthwTunnelTest, ConnectModeSendsTheSpeedToThePeer) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  socklen_t n = sizeof(a);
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &n);
  listen(l, 1);
  int s = bthw_client_open("127.0.0.1", ntohs(a.sin_port), 921600);
  ASSERT_GE(s, 0);
  int c = accept(l, nullptr, nullptr);
  unsigned char b[4];
  ASSERT_EQ(4, recv(c, b, 4, MSG_WAITALL));
  EXPECT_EQ(0, memcmp(b, "\x00\x10\x0e\x00", 4));
  close(c);
  close(s);
  close(l);
}

TEST(BthwTunnelTest, DefaultPeerIsASetting) {
  kvl_test::TempDeviceRoot root;
  EXPECT_STREQ("10.0.2.2", bthw_default_peer_addr());
}

}  // namespace
