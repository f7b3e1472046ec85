// The FM transmitter's client glue behind the real client interface
// server: clients attach on its sockets, their requests reach a stand-in
// stack task as the module's request messages, and events go back to the
// client that holds the transmitter and to no other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adaptation/btapp/testing/btapp_glue_test_util.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/fm/bta_fm.h"
#include "bta/fm/bta_fmtx_int.h"
#include "adaptation/btapp/btapp_fmtx.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the API posted to the stack task.
tBTA_FMTX_MSG copy_out(BT_HDR* p) {
  tBTA_FMTX_MSG m{};
  std::memcpy(&m, p, std::min<size_t>(sizeof m, GKI_get_buf_size(p)));
  return m;
}
using Stack = btapp_test::PostedMessages<tBTA_FMTX_MSG, copy_out>;

class FmtxGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    QSE_Init();
    ASSERT_TRUE(Stack::start());
    static int n = 0;
    base_ = "kvlfmtx." + std::to_string(getpid()) + "." + std::to_string(++n);
    setenv("KVLIF_SOCKET_BASE", base_.c_str(), 1);
    ASSERT_EQ(0, KVL_IF_ServerInit());
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
    btapp_fmtx_init();
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    KVL_IF_UnregisterSubSystem(SUB_FMTX);
    EXPECT_EQ(0, KVL_IF_ServerShutdown());
    GKI_shutdown();
  }
  int attach() {
    int fd = -1;
    EXPECT_EQ(0, kvlif::register_sub(base_, SUB_FMTX, &fd));
    fds_.push_back(fd);
    return fd;
  }
  static std::vector<tBTA_FMTX_MSG> requests(size_t n) { return Stack::take(n); }
  // What the frames a client sent so far posted, and the frames it was
  // sent meanwhile. The server reads a client's frames in order and
  // answers itself a client of a sub-system of many clients that asks to
  // unregister: once that answer has come, every frame before it has been
  // handled, what it posted is ahead of the stand-in's marker, and what it
  // was answered is ahead on the socket.
  struct SoFar {
    std::vector<tBTA_FMTX_MSG> posted;
    std::vector<kvlif::Frame> heard;
  };
  static SoFar so_far(int fd) {
    SoFar r;
    EXPECT_TRUE(kvlif::send_frame(fd, KVLIF_UNREGISTER_SUBSYS_REQ, SUB_FMTX));
    for (;;) {
      auto f = kvlif::read_frame(fd);
      EXPECT_TRUE(f) << "the server never answered the unregistration";
      if (!f || f->id == KVLIF_UNREGISTER_SUBSYS_RSP) break;
      r.heard.push_back(*f);
    }
    r.posted = Stack::take_posted_before();
    return r;
  }
  std::string base_;
  std::vector<int> fds_;
};

TEST_F(FmtxGlue, OnlyTheHoldingClientDrivesTheTransmitterAndHearsItsEvents) {
  int first = attach();
  int second = attach();
  ASSERT_TRUE(kvl_test::wait_for([] { return btapp_fmtx_holder() >= 0; }));
  // A request of the second client is refused; the holder's is posted.
  ASSERT_TRUE(kvlif::send_frame(second, KVLIF_FMTX_TXFREQ, SUB_FMTX, Bytes{0x6a, 0x22, 0, 0}));
  ASSERT_TRUE(kvlif::send_frame(first, KVLIF_FMTX_TXFREQ, SUB_FMTX, Bytes{0x6a, 0x22, 0, 0}));
  auto r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FMTX_API_SET_FREQ_EVT, r[0].hdr.event);
  EXPECT_EQ(8810, r[0].u16);
  auto second_so_far = so_far(second);
  EXPECT_TRUE(second_so_far.posted.empty()) << "the second client's request was posted";
  EXPECT_TRUE(second_so_far.heard.empty());

  // Payloads shorter than their message are dropped; full ones converted.
  struct Case {
    uint16_t id;
    Bytes payload;
    int posted;  // -1: nothing posted
    uint8_t a, b;
  } cases[] = {
      {KVLIF_FMTX_TXPOWER, {}, -1, 0, 0},
      {KVLIF_FMTX_TXPOWER, {1}, BTA_FMTX_API_PWR_EVT, 1, 0},
      {KVLIF_FMTX_CONFIG, {5, 1, 0, 0}, -1, 0, 0},
      {KVLIF_FMTX_CONFIG, {5, 2, 0, 0, 0}, BTA_FMTX_API_CFG_EVT, 5, 0x20},
      // Client values to the module's, type by type, and values with none.
      {KVLIF_FMTX_CONFIG, {0, 24, 0, 0, 0}, BTA_FMTX_API_CFG_EVT, 0, 24},
      {KVLIF_FMTX_CONFIG, {1, 0, 0, 0, 0}, BTA_FMTX_API_CFG_EVT, 1, 2},
      {KVLIF_FMTX_CONFIG, {1, 1, 0, 0, 0}, BTA_FMTX_API_CFG_EVT, 1, 0},
      {KVLIF_FMTX_CONFIG, {1, 2, 0, 0, 0}, -1, 0, 0},
      {KVLIF_FMTX_CONFIG, {2, 4, 0, 0, 0}, -1, 0, 0},
      {KVLIF_FMTX_CONFIG, {3, 3, 0, 0, 0}, -1, 0, 0},
      {KVLIF_FMTX_CONFIG, {4, 2, 0, 0, 0}, BTA_FMTX_API_CFG_EVT, 4, 2},
      {KVLIF_FMTX_CONFIG, {5, 1, 0, 0, 0}, BTA_FMTX_API_CFG_EVT, 5, 0x10},
      {KVLIF_FMTX_CONFIG, {6, 3, 0, 0, 0}, -1, 0, 0},
      {KVLIF_FMTX_CONFIG, {7, 0, 0, 0, 0}, -1, 0, 0},
      {KVLIF_FMTX_CONFIG, {0, 0, 1, 0, 0}, -1, 0, 0},  // 256: the whole 32-bit value counts
      // Client mute modes to the module's.
      {KVLIF_FMTX_SETMUTE, {0}, BTA_FMTX_API_MUTE_EVT, 1, 0},
      {KVLIF_FMTX_SETMUTE, {1}, BTA_FMTX_API_MUTE_EVT, 0, 0},
      {KVLIF_FMTX_SETMUTE, {2}, BTA_FMTX_API_MUTE_EVT, 2, 0},
      {KVLIF_FMTX_SETMUTE, {3}, BTA_FMTX_API_MUTE_EVT, 4, 0},
      {KVLIF_FMTX_SETMUTE, {4}, -1, 0, 0},
      // Notification masks: bits 0 and 1 only; 0 turns notification off.
      {KVLIF_FMTX_INTF_NOTIF, {0x83}, BTA_FMTX_API_INTF_EVT, 3, 0},
      {KVLIF_FMTX_INTF_NOTIF, {0x00}, BTA_FMTX_API_INTF_EVT, 0, 0},
      {KVLIF_FMTX_INTF_NOTIF, {0x80}, -1, 0, 0},
      {KVLIF_FMTX_SEARCH_BEST_CHANS, {50}, -1, 0, 0},
      {KVLIF_FMTX_SEARCH_BEST_CHANS, {50, 1}, BTA_FMTX_API_BCHNL_EVT, 40, 1},
      {KVLIF_FMTX_AUDIO_CHIRP, Bytes(16, 1), -1, 0, 0},
      {KVLIF_FMTX_AUDIO_CHIRP, Bytes(17, 1), BTA_FMTX_API_CHIRP_EVT, 1, 0},
  };
  std::vector<kvlif::Frame> answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " of " << c.payload.size() << " bytes");
    ASSERT_TRUE(kvlif::send_frame(first, c.id, SUB_FMTX, c.payload));
    if (c.posted < 0) {
      auto refused = so_far(first);
      EXPECT_TRUE(refused.posted.empty());
      answers.insert(answers.end(), refused.heard.begin(), refused.heard.end());
      continue;
    }
    auto got = requests(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.posted, got[0].hdr.event);
    EXPECT_EQ(c.a, got[0].u8a);
    if (c.id == KVLIF_FMTX_AUDIO_CHIRP) {
      EXPECT_EQ(0x0101, got[0].d.tone[7]);
    } else {
      EXPECT_EQ(c.b, got[0].u8b);
    }
  }

  // Each configuration without a module value was answered with status 1.
  ASSERT_EQ(6u, answers.size());
  for (const auto& f : answers) {
    EXPECT_EQ(KVLIF_FMTX_CFG_EVT, f.id);
    ASSERT_EQ(323u, f.payload.size());
    EXPECT_EQ(BTA_FMTX_FAIL, f.payload[0]);
  }

  // An event reaches the holder only.
  tBTA_FMTX_CBACK_DATA d{};
  d.freq = 8810;
  fmtx_api_cback(BTA_FMTX_SET_FREQ_EVT, &d);
  auto f = kvlif::read_frame(first);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_FMTX_SET_FREQ_EVT, f->id);
  ASSERT_EQ(323u, f->payload.size());
  EXPECT_EQ((Bytes{0, 0x6a, 0x22, 0}), Bytes(f->payload.begin(), f->payload.begin() + 4));
  EXPECT_TRUE(so_far(second).heard.empty()) << "an event reached a client that does not hold the transmitter";

  // The holder leaves; the next client to attach takes the transmitter.
  std::erase(fds_, first);
  close(first);
  ASSERT_TRUE(kvl_test::wait_for([] { return btapp_fmtx_holder() < 0; }));
  ASSERT_TRUE(kvlif::send_frame(second, KVLIF_FMTX_DISABLE, SUB_FMTX));
  EXPECT_TRUE(so_far(second).posted.empty()) << "a client attached while another held the transmitter";
  int third = attach();
  ASSERT_TRUE(kvlif::send_frame(third, KVLIF_FMTX_DISABLE, SUB_FMTX));
  r = requests(1);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FMTX_API_DISABLE_EVT, r[0].hdr.event);
  fmtx_api_cback(BTA_FMTX_DISABLE_EVT, &d);
  f = kvlif::read_frame(third);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_FMTX_DISABLE_EVT, f->id);
}

}  // namespace
