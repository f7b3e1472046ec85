// The Java socket layer's duplicate check, on channels a client bound
// through the client interface: a key and value that match two channels
// are warned about with the channel list; one that matches a single
// channel, or none, is not; an unknown key gets the assertion line.
#include "adaptation/btapp/btapp_bts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

class BtappBts : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    base_ = "kvlbts." + std::to_string(getpid());
    setenv("KVLIF_SOCKET_BASE", base_.c_str(), 1);
    ASSERT_EQ(0, KVL_IF_ServerInit());
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
    btapp_bts_init();
    ASSERT_EQ(0, kvlif::register_sub(base_, SUB_BTS, &fd_));
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    EXPECT_EQ(0, KVL_IF_ServerShutdown());
    dtun_server_reset_for_test();
    hci_test::StackFixture::TearDown();
  }
  // Binds a channel for the client's channel number; its data port.
  int32_t bind(int32_t rc_chan, int32_t sock) {
    uint8_t p[8];
    kvl::ByteWriter w(p, sizeof p);
    w.u32le(uint32_t(rc_chan)).u32le(uint32_t(sock));
    EXPECT_TRUE(kvlif::send_frame(fd_, KVLIF_BTS_RFC_BIND_REQ, SUB_BTS, p));
    auto f = kvlif::read_frame(fd_);
    EXPECT_TRUE(f && f->id == KVLIF_BTS_RFC_BIND_RSP && f->payload.size() == 12);
    if (!f || f->payload.size() != 12) return -1;
    kvl::ByteReader r(f->payload);
    EXPECT_EQ(0u, r.u32le()) << "bind status";
    return int32_t(r.u32le());
  }
  std::string base_;
  int fd_ = -1;
};

TEST_F(BtappBts, DuplicatesOfAKeyAreWarnedAboutWithTheChannelList) {
  const int32_t port = bind(5, 31);
  bind(5, 32);
  bind(6, 33);
  ASSERT_EQ(3, btapp_bts_channel_count());
  struct Case {
    int key;
    int64_t value;
    bool warned;
  };
  const Case cases[] = {
      {1, 5, true},      // two channels bound for channel 5, neither listening
      {1, 6, false},     // one
      {1, 7, false},     // none
      {6, port, false},  // every data port is its own
      {0, 5, false},     // none of them listens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " value " + std::to_string(c.value));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, find_duplicates(c.key, c.value));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string warning = "find_duplicates: ### WARNING : Found duplicates for key " + std::to_string(c.key) +
                                ", val " + std::to_string(c.value) + " ! ###";
    EXPECT_EQ(c.warned, out.find(warning) != std::string::npos) << out;
    EXPECT_EQ(c.warned, out.find("### channel list ###") != std::string::npos) << out;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, find_duplicates(9, 5));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("invalid key (9)")) << err;
}

}  // namespace
