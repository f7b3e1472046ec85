// The TAP stand-in's framing, over a socket pair that keeps frame
// boundaries as a TAP device does: a frame built from addresses, protocol
// and payload reads back the same, short frames are refused, and a TAP
// device that cannot be had (no /dev/net/tun under the device root)
// fails with its reason.
#include "platform/android/tap_standin.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/android/device_root.h"
#include "platform/testing/kvl_test_util.h"

namespace {

TEST(TapStandin, FramesCrossASocketPairWhole) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv));
  struct Case {
    uint16_t protocol;
    size_t payload;
  } cases[] = {{0x0800, 0}, {0x0806, 28}, {0x8100, 46}, {0x86DD, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    std::vector<uint8_t> body(c.payload);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + 1);
    kvl::tEthFrame f;
    f.dst = {0x02, 0x4B, 0x56, 0, 0, 0x0B};
    f.src = {0x02, 0x4B, 0x56, 0, 0, 0x0A};
    f.protocol = c.protocol;
    f.payload = body;
    uint8_t out[kvl::kEthMaxFrame];
    const size_t n = kvl::eth_build(out, f);
    ASSERT_EQ(kvl::kEthHeaderLen + c.payload, n);
    EXPECT_EQ(c.protocol >> 8, out[12]);
    EXPECT_EQ(c.protocol & 0xFF, out[13]);
    ASSERT_TRUE(kvl::tap_write_frame(sv[0], std::span<const uint8_t>(out, n)));
    uint8_t in[kvl::kEthMaxFrame + 100];
    ASSERT_EQ(long(n), kvl::tap_read_frame(sv[1], in));
    kvl::tEthFrame g;
    ASSERT_TRUE(kvl::eth_parse(std::span<const uint8_t>(in, n), g));
    EXPECT_EQ(f.dst, g.dst);
    EXPECT_EQ(f.src, g.src);
    EXPECT_EQ(c.protocol, g.protocol);
    EXPECT_EQ(body, std::vector<uint8_t>(g.payload.begin(), g.payload.end()));
  }
  // A frame too large for the buffer is refused, one shorter than a header unread.
  kvl::tEthFrame big;
  std::vector<uint8_t> body(1501);
  big.payload = body;
  uint8_t out[kvl::kEthMaxFrame];
  EXPECT_EQ(0u, kvl::eth_build(out, big));
  kvl::tEthFrame g;
  const uint8_t short_frame[13] = {};
  EXPECT_FALSE(kvl::eth_parse(short_frame, g));
  close(sv[0]);
  uint8_t in[64];
  EXPECT_EQ(0, kvl::tap_read_frame(sv[1], in));  // the other end is gone
  close(sv[1]);
}

TEST(TapStandin, ATapDeviceOutsideTheDeviceRootIsNotOpened) {
  kvl_test::TempDeviceRoot root;
  setenv("KVL_DEVICE_ROOT", root.path().c_str(), 1);
  kvl_dev_root_reload();
  std::string err;
  EXPECT_EQ(-1, kvl::tap_open("bt0", &err));
  EXPECT_NE(std::string::npos, err.find("/dev/net/tun")) << err;
  EXPECT_EQ(-1, kvl::tap_open("", &err));
  EXPECT_EQ("bad interface name", err);
  EXPECT_EQ(-1, kvl::tap_open("a_name_far_too_long", &err));
  unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
}

}  // namespace
