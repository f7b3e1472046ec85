// The client interface server in this process, driven by clients on its
// sockets: the handshake, control frames, data channels, credentials,
// dynamic ports and the DTUN tunnel's dispatch.
#include "adaptation/kvl-if/server/kvl_ifs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

struct Event {
  int handle;
  uint16_t id;
  Bytes payload;
};

std::mutex ev_mutex;
std::vector<Event> events;
std::vector<std::pair<int, Bytes>> data_reads;

void record_ctrl(int handle, uint16_t id, const uint8_t* p, uint16_t len) {
  std::lock_guard<std::mutex> g(ev_mutex);
  events.push_back({handle, id, Bytes(p, p + len)});
}
void record_data(int h, const uint8_t* p, int len) {
  std::lock_guard<std::mutex> g(ev_mutex);
  data_reads.push_back({h, Bytes(p, p + len)});
}

std::vector<Event> events_of(uint16_t id) {
  std::lock_guard<std::mutex> g(ev_mutex);
  std::vector<Event> r;
  for (auto& e : events)
    if (e.id == id) r.push_back(e);
  return r;
}
size_t count_of(uint16_t id) { return events_of(id).size(); }
int32_t i32_at(const Bytes& b, size_t off) {
  kvl::ByteReader r(b.data() + off, b.size() - off);
  return int32_t(r.u32le());
}
Bytes data_of(int h) {
  std::lock_guard<std::mutex> g(ev_mutex);
  Bytes all;
  for (auto& d : data_reads)
    if (d.first == h) all.insert(all.end(), d.second.begin(), d.second.end());
  return all;
}

Bytes raw(int fd, size_t n) {
  Bytes b(n);
  if (!kvlif::read_exact(fd, b.data(), n, 5000)) b.clear();
  return b;
}

// Everything fd gives up to its end of stream, which must come within 5 s
// of the last byte.
void read_to_end(int fd, Bytes* out) {
  uint8_t buf[8192];
  for (;;) {
    pollfd pf{fd, POLLIN, 0};
    ASSERT_EQ(1, poll(&pf, 1, 5000)) << "no end of stream after " << out->size() << " bytes";
    ssize_t k = recv(fd, buf, sizeof(buf), 0);
    ASSERT_GE(k, 0);
    if (k == 0) return;
    out->insert(out->end(), buf, buf + k);
  }
}

class KvlIfs : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    base_ = "kvlt." + std::to_string(getpid()) + "." + std::to_string(++n);
    setenv("KVLIF_SOCKET_BASE", base_.c_str(), 1);
    {
      std::lock_guard<std::mutex> g(ev_mutex);
      events.clear();
      data_reads.clear();
    }
    ASSERT_EQ(0, KVL_IF_ServerInit());
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    EXPECT_EQ(0, KVL_IF_ServerShutdown());
    EXPECT_EQ(0, kvl_ifs_state());
    for (int s = 0; s < SUB_MAX; ++s) EXPECT_EQ(0, wrp_records_in_use(s)) << "records left of " << sub2str(s);
    dtun_server_reset_for_test();
  }
  int attach(uint16_t sub, int expect_status = 0) {
    int fd = -1;
    EXPECT_EQ(expect_status, kvlif::register_sub(base_, sub, &fd)) << sub2str(sub);
    fds_.push_back(fd);
    return fd;
  }
  int connect_data(uint16_t sub, int sub_port) {
    int fd = kvlif::connect_port(base_, kvlif_base_port(sub) + sub_port);
    fds_.push_back(fd);
    return fd;
  }
  void close_client(int fd) {
    std::erase(fds_, fd);
    close(fd);
  }

  kvl_test::TempDeviceRoot root_;
  std::string base_;
  std::vector<int> fds_;
};

TEST_F(KvlIfs, RegistrationAnswersWithExactBytesAndASecondSingleClientIsRefused) {
  int h = -1;
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(&h, SUB_AG, record_data, record_ctrl));
  EXPECT_EQ(SUB_AG, h);
  EXPECT_EQ(1, KVL_IF_RegisterSubSystem(&h, SUB_AG, record_data, record_ctrl)) << "registered twice";
  int fd = kvlif::connect_port(base_, KVLIF_CTRL_PORT);
  fds_.push_back(fd);
  ASSERT_TRUE(kvlif::write_all(fd, Bytes{0x01, 0x10, 0x02, 0x00, 0x03, 0x00}));
  EXPECT_EQ((Bytes{0x02, 0x10, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}), raw(fd, 8));
  int second = attach(SUB_AG, KVLIF_STATUS_BUSY);
  EXPECT_TRUE(kvlif::closed_by_peer(second));
  // The first client still talks.
  ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_CONNECT_REQ, SUB_AG, Bytes{1, 2, 3}));
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_CONNECT_REQ) == 1; }));
  auto e = events_of(KVLIF_CONNECT_REQ)[0];
  EXPECT_EQ(SUB_AG, e.handle);
  EXPECT_EQ((Bytes{1, 2, 3}), e.payload);
  EXPECT_EQ(0, KVL_IF_UnregisterSubSystem(SUB_AG));
}

TEST_F(KvlIfs, ADescriptorClosedWhileWatchedLeavesTheSetAndClientsAreStillServed) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_AG, nullptr, record_ctrl));
  int sp[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sp));
  // A number no new socket of this test takes back.
  const int high = FD_SETSIZE - 10;
  ASSERT_EQ(high, dup2(sp[0], high));
  close(sp[0]);
  close(sp[1]);
  {
    std::lock_guard<std::mutex> g(activeset_mutex);
    wrp_watch_fd(high);
  }
  close(high);  // closed behind the server's back: select fails on it
  kvl_ifs_select_wakeup();
  int fd = attach(SUB_AG);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(0, KVL_IF_UnregisterSubSystem(SUB_AG));
}

TEST_F(KvlIfs, BadFirstFramesGetTheirCodesAndAreClosed) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_AG, nullptr, record_ctrl));
  struct Case {
    const char* what;
    Bytes first;
    uint16_t status;
  } cases[] = {
      {"a connect request first", {0x05, 0x10, 0x02, 0x00, 0x03, 0x00}, 10},
      {"sub-system 23", {0x01, 0x10, 0x02, 0x00, 23, 0x00}, 8},
      {"sub-system 0x0103 (only the whole field counts)", {0x01, 0x10, 0x02, 0x00, 0x03, 0x01}, 8},
      {"sub-system 19 not registered", {0x01, 0x10, 0x02, 0x00, 19, 0x00}, 7},
      {"length 65535", {0x01, 0x10, 0xff, 0xff}, 10},
      {"length 0, no sub-system field", {0x01, 0x10, 0x00, 0x00}, 10},
  };
  for (const Case& c : cases) {
    int fd = kvlif::connect_port(base_, KVLIF_CTRL_PORT);
    fds_.push_back(fd);
    ASSERT_TRUE(kvlif::write_all(fd, c.first)) << c.what;
    auto f = kvlif::read_frame(fd);
    ASSERT_TRUE(f) << c.what;
    EXPECT_EQ(KVLIF_REGISTER_SUBSYS_RSP, f->id) << c.what;
    EXPECT_EQ(SUB_CTRL, f->sub) << c.what;
    EXPECT_EQ((Bytes{uint8_t(c.status), 0}), f->payload) << c.what;
    EXPECT_TRUE(kvlif::closed_by_peer(fd)) << c.what;
  }
  // A client that connects and says nothing holds nobody up.
  int silent = kvlif::connect_port(base_, KVLIF_CTRL_PORT);
  fds_.push_back(silent);
  ASSERT_TRUE(kvlif::write_all(silent, Bytes{0x01, 0x10}));
  attach(SUB_AG);
  KVL_IF_UnregisterSubSystem(SUB_AG);
}

TEST_F(KvlIfs, TenMultiClientsAreEachAttachedBeforeTheirAnswerAndTheEleventhIsRefused) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystemMultiClnt(SUB_BTS, nullptr, record_ctrl));
  for (int i = 0; i < KVL_IF_MAX_CLIENTS; ++i) {
    attach(SUB_BTS);
    // The answer was read, so the event came before it.
    auto att = events_of(KVLIF_SUBSYSTEM_ATTACHED);
    ASSERT_EQ(size_t(i + 1), att.size());
    EXPECT_EQ(att.back().handle, i32_at(att.back().payload, 0));
  }
  int eleventh = attach(SUB_BTS, KVLIF_STATUS_BUSY);
  EXPECT_TRUE(kvlif::closed_by_peer(eleventh));
  EXPECT_EQ(size_t(KVL_IF_MAX_CLIENTS), count_of(KVLIF_SUBSYSTEM_ATTACHED));
  // Each client is addressed by its own socket, and by no other number.
  int first_handle = events_of(KVLIF_SUBSYSTEM_ATTACHED)[0].handle;
  EXPECT_EQ(0, KVL_IF_SendMsgNoParams(first_handle, SUB_BTS, KVLIF_BTS_RFC_BIND_RSP));
  auto f = kvlif::read_frame(fds_[0]);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_BTS_RFC_BIND_RSP, f->id);
  EXPECT_EQ(1, KVL_IF_SendMsgNoParams(1000, SUB_BTS, KVLIF_BTS_RFC_BIND_RSP));
  // Unregistration is refused on a multi-client sub-system; the connection stays.
  ASSERT_TRUE(kvlif::send_frame(fds_[0], KVLIF_UNREGISTER_SUBSYS_REQ, SUB_BTS));
  f = kvlif::read_frame(fds_[0]);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_UNREGISTER_SUBSYS_RSP, f->id);
  EXPECT_EQ((Bytes{4, 0}), f->payload);
  EXPECT_FALSE(kvlif::closed_by_peer(fds_[0], 100));
  KVL_IF_UnregisterSubSystem(SUB_BTS);
}

TEST_F(KvlIfs, AnOverLongFrameIsCutAndTheNextOneStillParses) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_DM, nullptr, record_ctrl));
  int fd = attach(SUB_DM);
  Bytes big;
  big = {0xa6, 0x11, 0x88, 0x13, SUB_DM, 0x00};  // length 5000
  for (int i = 0; i < 4998; ++i) big.push_back(uint8_t(i * 13));
  ASSERT_TRUE(kvlif::write_all(fd, big));
  ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_DM_CMD, SUB_DM, Bytes{9, 8, 7}));
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_DM_CMD) == 2; }));
  auto got = events_of(KVLIF_DM_CMD);
  ASSERT_EQ(size_t(KVLIF_PAYLOAD_MAX), got[0].payload.size());
  EXPECT_TRUE(std::equal(got[0].payload.begin(), got[0].payload.end(), big.begin() + 6));
  EXPECT_EQ((Bytes{9, 8, 7}), got[1].payload);
  // A frame with no sub-system field is dropped, and the stream stays in step.
  ASSERT_TRUE(kvlif::write_all(fd, Bytes{0xa6, 0x11, 0x01, 0x00, 0x55}));
  ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_DM_CMD, SUB_DM, Bytes{1}));
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_DM_CMD) == 3; }));
  EXPECT_EQ((Bytes{1}), events_of(KVLIF_DM_CMD)[2].payload);
  KVL_IF_UnregisterSubSystem(SUB_DM);
}

TEST_F(KvlIfs, UnregistrationOfTheOwnSubSystemDetachesAndOfAnotherIsRefused) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_AG, nullptr, record_ctrl));
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SCO, nullptr, record_ctrl));
  int fd = attach(SUB_AG);
  ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_UNREGISTER_SUBSYS_REQ, SUB_SCO));
  auto f = kvlif::read_frame(fd);
  ASSERT_TRUE(f);
  EXPECT_EQ((Bytes{4, 0}), f->payload);
  ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_UNREGISTER_SUBSYS_REQ, SUB_AG));
  f = kvlif::read_frame(fd);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_UNREGISTER_SUBSYS_RSP, f->id);
  EXPECT_EQ((Bytes{0, 0}), f->payload);
  EXPECT_TRUE(kvlif::closed_by_peer(fd));
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_SUBSYSTEM_DETACHED) == 1; }));
  EXPECT_EQ(SUB_AG, events_of(KVLIF_SUBSYSTEM_DETACHED)[0].handle);
  EXPECT_EQ(0, count_of(KVLIF_UNREGISTER_SUBSYS_REQ)) << "the request itself is not handed on";
  // Free again: a new client attaches.
  attach(SUB_AG);
  // Unregistering the sub-system lets its attached client go.
  int sco = attach(SUB_SCO);
  EXPECT_EQ(0, KVL_IF_UnregisterSubSystem(SUB_SCO));
  EXPECT_TRUE(kvlif::closed_by_peer(sco));
  EXPECT_EQ(1, KVL_IF_UnregisterSubSystem(SUB_SCO)) << "nothing left to unregister";
  KVL_IF_UnregisterSubSystem(SUB_AG);
}

TEST_F(KvlIfs, CtrlSendLimitsAndHandles) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_DTUN, nullptr, record_ctrl));
  EXPECT_EQ(1, KVL_IF_SendMsgNoParams(SUB_DTUN, SUB_DTUN, KVLIF_DM_EVT)) << "no client yet";
  int fd = attach(SUB_DTUN);
  EXPECT_EQ(0, KVL_IF_SendMsgNoParams(SUB_DTUN, SUB_CTRL, KVLIF_DTUN_SIGNAL_EVT));
  EXPECT_EQ((Bytes{0x03, 0x11, 0x02, 0x00, 0x01, 0x00}), raw(fd, 6));
  Bytes max(KVLIF_PAYLOAD_MAX, 0x5a);
  EXPECT_EQ(0, KVL_IF_CtrlSend(SUB_DTUN, SUB_DTUN, KVLIF_DM_EVT, max.data(), uint16_t(max.size())));
  auto f = kvlif::read_frame(fd);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_BODY_MAX, f->len);
  EXPECT_EQ(max, f->payload);
  max.push_back(0);
  EXPECT_EQ(1, KVL_IF_CtrlSend(SUB_DTUN, SUB_DTUN, KVLIF_DM_EVT, max.data(), uint16_t(max.size())));
  for (int bad : {-1, 23, 1000}) EXPECT_EQ(1, KVL_IF_SendMsgNoParams(bad, SUB_DTUN, KVLIF_DM_EVT)) << bad;
  // Ids outside the table.
  EXPECT_EQ(1, KVL_IF_RegisterSubSystem(nullptr, 23, nullptr, record_ctrl));
  EXPECT_EQ(1, KVL_IF_RegisterSubSystemMultiClnt(40, nullptr, record_ctrl));
  EXPECT_EQ(1, KVL_IF_RegisterSubSystem(nullptr, SUB_NONE, nullptr, record_ctrl));
  EXPECT_EQ(0, KVL_IF_UnregisterSubSystem(23));
  KVL_IF_UnregisterSubSystem(SUB_DTUN);
}

TEST_F(KvlIfs, FramesOfThreeSendingThreadsNeverInterleave) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_DM, nullptr, record_ctrl));
  int fd = attach(SUB_DM);
  constexpr int kPerThread = 150;
  std::vector<std::thread> th;
  for (int t = 0; t < 3; ++t)
    th.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        Bytes p(size_t(1 + (i * 397 + t * 1000) % 4000), uint8_t(t * 50 + i % 50));
        EXPECT_EQ(0, KVL_IF_CtrlSend(SUB_DM, SUB_DM, uint16_t(KVLIF_DM_EVT), p.data(), uint16_t(p.size())));
      }
    });
  int seen[3] = {0, 0, 0};
  for (int n = 0; n < 3 * kPerThread; ++n) {
    auto f = kvlif::read_frame(fd);
    ASSERT_TRUE(f) << n;
    ASSERT_EQ(KVLIF_DM_EVT, f->id);
    ASSERT_FALSE(f->payload.empty());
    int t = f->payload[0] / 50;
    ASSERT_LT(t, 3);
    int i = seen[t]++;
    ASSERT_EQ(size_t(1 + (i * 397 + t * 1000) % 4000), f->payload.size()) << "thread " << t << " frame " << i;
    for (uint8_t b : f->payload) ASSERT_EQ(uint8_t(t * 50 + i % 50), b);
  }
  for (auto& x : th) x.join();
  KVL_IF_UnregisterSubSystem(SUB_DM);
}

TEST_F(KvlIfs, AClientThatStopsReadingHoldsUpNoSenderAndIsDroppedPastItsBound) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystemMultiClnt(SUB_BTS, nullptr, record_ctrl));
  int stalled = attach(SUB_BTS);
  int working = attach(SUB_BTS);
  int one = 1;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &one, sizeof(one));
  auto att = events_of(KVLIF_SUBSYSTEM_ATTACHED);
  ASSERT_EQ(2u, att.size());
  const int hs = att[0].handle, hw = att[1].handle;
  // Frames for the client that never reads pile up; between them the
  // working client asks and is answered while the stalled one still holds
  // everything unread.
  Bytes p(4000, 0x33);
  size_t accepted = 0;
  while (KVL_IF_CtrlSend(hs, SUB_BTS, KVLIF_BTS_RFC_LISTEN_RSP, p.data(), uint16_t(p.size())) == 0) {
    accepted += KVLIF_HDR_LEN + p.size();
    ASSERT_LT(accepted, size_t(64) << 20) << "never dropped";
    ASSERT_TRUE(kvlif::send_frame(working, KVLIF_BTS_RFC_BIND_REQ, SUB_BTS, Bytes{uint8_t(accepted)}));
    ASSERT_TRUE(kvl_test::wait_for([&] {
      auto req = events_of(KVLIF_BTS_RFC_BIND_REQ);
      return !req.empty() && req.back().payload == Bytes{uint8_t(accepted)};
    }));
    ASSERT_EQ(0, KVL_IF_SendMsgNoParams(hw, SUB_BTS, KVLIF_BTS_RFC_BIND_RSP));
    auto f = kvlif::read_frame(working);
    ASSERT_TRUE(f) << "the working client got no answer after " << accepted << " bytes to the stalled one";
    ASSERT_EQ(KVLIF_BTS_RFC_BIND_RSP, f->id);
  }
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_SUBSYSTEM_DETACHED) == 1; })) << "the stalled client stays";
  EXPECT_EQ(hs, events_of(KVLIF_SUBSYSTEM_DETACHED)[0].handle);
  // What reached the stalled client's socket, up to the end of stream: all
  // but at most one queue's worth of what was accepted for it.
  Bytes got;
  ASSERT_NO_FATAL_FAILURE(read_to_end(stalled, &got));
  const size_t received = got.size();
  EXPECT_LE(received, accepted);
  EXPECT_LE(accepted - received, size_t(KVL_IF_TX_QUEUE_MAX));
  EXPECT_GT(accepted - received, size_t(KVL_IF_TX_QUEUE_MAX) - KVLIF_HDR_LEN - p.size()) << "dropped before its bound";
  EXPECT_EQ(1, KVL_IF_SendMsgNoParams(hs, SUB_BTS, KVLIF_BTS_RFC_BIND_RSP)) << "gone";
  ASSERT_EQ(0, KVL_IF_SendMsgNoParams(hw, SUB_BTS, KVLIF_BTS_RFC_BIND_RSP));
  auto f = kvlif::read_frame(working);
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_BTS_RFC_BIND_RSP, f->id);
  KVL_IF_UnregisterSubSystem(SUB_BTS);
}

// The same for data channels: one thread, standing for the stack task,
// sends on a channel whose peer never reads and on a working one in turn.
TEST_F(KvlIfs, ADataPeerThatStopsReadingHoldsUpNoSenderAndIsDroppedPastItsBound) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SPP, record_data, record_ctrl));
  attach(SUB_SPP);
  // The daemon's listener accepts one channel and is gone: one at a time.
  auto open_channel = [&](int sub_port, int* peer) {
    size_t before = count_of(KVLIF_DATA_CHAN_IND);
    ASSERT_EQ(0, KVL_IF_SetupListener(SUB_SPP, SUB_SPP, sub_port));
    *peer = connect_data(SUB_SPP, sub_port);
    ASSERT_GE(*peer, 0);
    ASSERT_TRUE(kvl_test::wait_for([&] { return count_of(KVLIF_DATA_CHAN_IND) == before + 1; }));
  };
  int stalled = -1, working = -1;
  ASSERT_NO_FATAL_FAILURE(open_channel(1, &stalled));
  const int hs = i32_at(events_of(KVLIF_DATA_CHAN_IND).back().payload, 2);
  ASSERT_NO_FATAL_FAILURE(open_channel(2, &working));
  const int hw = i32_at(events_of(KVLIF_DATA_CHAN_IND).back().payload, 2);
  int one = 1;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &one, sizeof(one));

  testing::internal::CaptureStderr();
  const Bytes block(4000, 0x5a);
  std::mutex m;
  std::condition_variable cv;
  size_t to_stalled = 0, to_working = 0, working_read = 0;
  bool refused = false, done = false;
  std::thread stack([&] {
    for (;;) {
      bool ok = KVL_IF_SendData(hs, block.data(), int(block.size())) == 0;
      bool ok_w = KVL_IF_SendData(hw, block.data(), int(block.size())) == 0;
      std::unique_lock<std::mutex> g(m);
      if (ok) to_stalled += block.size();
      if (ok_w) to_working += block.size();
      refused = !ok;
      cv.notify_all();
      // The next round once the working peer has read this one.
      cv.wait(g, [&] { return done || working_read == to_working; });
      if (done || refused || to_stalled > (size_t(64) << 20)) return;
    }
  });
  struct Join {
    std::thread& t;
    int fd;
    std::mutex& m;
    std::condition_variable& cv;
    bool& done;
    ~Join() {
      {
        std::lock_guard<std::mutex> g(m);
        done = true;
      }
      cv.notify_all();
      shutdown(fd, SHUT_RDWR);  // a sender still blocked on it returns
      t.join();
    }
  } join{stack, stalled, m, cv, done};
  // The working peer reads each block in its normal time while the stalled
  // one holds everything unread.
  for (;;) {
    {
      std::unique_lock<std::mutex> g(m);
      ASSERT_TRUE(cv.wait_for(g, 5s, [&] { return refused || to_working > working_read; }))
          << "the working peer got nothing after " << to_stalled << " bytes to the stalled one";
      if (to_working == working_read) break;
    }
    uint8_t buf[4000];
    ASSERT_TRUE(kvlif::read_exact(working, buf, sizeof(buf), 5000));
    ASSERT_EQ(0, memcmp(buf, block.data(), sizeof(buf)));
    {
      std::lock_guard<std::mutex> g(m);
      working_read += sizeof(buf);
      ASSERT_LT(to_stalled, size_t(64) << 20) << "never dropped";
    }
    cv.notify_all();
  }
  // The stalled channel is reported gone and logged.
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_DATA_CH_DISC_IND) == 1; })) << "the stalled peer stays";
  EXPECT_EQ(hs, i32_at(events_of(KVLIF_DATA_CH_DISC_IND)[0].payload, 2));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("reads nothing")) << err;
  // What reached the stalled peer, to the end of stream: all but at most
  // one queue's worth of what was accepted for it.
  Bytes got;
  ASSERT_NO_FATAL_FAILURE(read_to_end(stalled, &got));
  const size_t received = got.size();
  EXPECT_LE(received, to_stalled);
  EXPECT_LE(to_stalled - received, size_t(KVL_IF_TX_QUEUE_MAX));
  EXPECT_GT(to_stalled - received, size_t(KVL_IF_TX_QUEUE_MAX) - block.size()) << "dropped before its bound";
  EXPECT_EQ(1, KVL_IF_SendData(hs, block.data(), 1)) << "gone";
  // The working channel still carries both ways, every byte.
  EXPECT_EQ(to_working, working_read);
  ASSERT_EQ(0, KVL_IF_SendData(hw, block.data(), 7));
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 7), raw(working, 7));
  ASSERT_TRUE(kvlif::write_all(working, Bytes{'o', 'k'}));
  ASSERT_TRUE(kvl_test::wait_for([&] { return data_of(hw) == Bytes{'o', 'k'}; }));
  EXPECT_EQ(0, KVL_IF_DisconnectDatapath(hw));
  KVL_IF_UnregisterSubSystem(SUB_SPP);
}

// A channel closed while its peer is behind: every byte sent before the
// close still reaches the peer, then the end of stream.
TEST_F(KvlIfs, ADataChannelClosedWhileItsPeerIsBehindDeliversEveryByteFirst) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SPP, record_data, record_ctrl));
  attach(SUB_SPP);
  ASSERT_EQ(0, KVL_IF_SetupListener(SUB_SPP, SUB_SPP, 1));
  int peer = connect_data(SUB_SPP, 1);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_DATA_CHAN_IND) == 1; }));
  const int h = i32_at(events_of(KVLIF_DATA_CHAN_IND)[0].payload, 2);
  // Far more than the sockets hold, less than the queue's bound.
  constexpr size_t kSent = KVL_IF_TX_QUEUE_MAX / 2;
  Bytes all(kSent);
  for (size_t i = 0; i < kSent; ++i) all[i] = uint8_t(i * 7 + i / 251);
  for (size_t at = 0; at < kSent; at += 1000)
    ASSERT_EQ(0, KVL_IF_SendData(h, all.data() + at, int(std::min<size_t>(1000, kSent - at)))) << at;
  ASSERT_EQ(0, KVL_IF_DisconnectDatapath(h));
  EXPECT_EQ(1, KVL_IF_SendData(h, all.data(), 1)) << "closed";
  Bytes got;
  ASSERT_NO_FATAL_FAILURE(read_to_end(peer, &got));
  EXPECT_EQ(kSent, got.size());
  EXPECT_TRUE(got == all) << "bytes differ";
  KVL_IF_UnregisterSubSystem(SUB_SPP);
}

TEST_F(KvlIfs, StartAndStopResults) {
  EXPECT_EQ(KVL_IF_ALREADY_STARTED, KVL_IF_ServerInit());
  ASSERT_EQ(0, KVL_IF_ServerShutdown());
  EXPECT_EQ(1, KVL_IF_ServerShutdown());
  // Restarted, the server serves again: its control port listens once the
  // start has returned, so a client that learns of it connects at once.
  ASSERT_EQ(0, KVL_IF_ServerInit());
  EXPECT_EQ(2, kvl_ifs_state());
  const int early = kvlif::connect_port(base_, KVLIF_CTRL_PORT);
  EXPECT_GE(early, 0) << "the control port was not listening yet";
  fds_.push_back(early);
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_AG, nullptr, record_ctrl));
  attach(SUB_AG);
  KVL_IF_UnregisterSubSystem(SUB_AG);
}

// A control port that cannot listen ends the start (the daemon's exit 1)
// with the cause that stopped it, never one left over from earlier work:
// a device root so long that the port's path does not fit a socket name
// (99 characters: the base falls back to the bare name, whose folder is
// still under the root), and a data folder that cannot be had. The start
// runs in a child process, its standard error in a file.
TEST(KvlIfsStart, AControlPortThatCannotListenEndsTheStartWithItsCause) {
  struct Case {
    const char* what;
    bool long_root;
    const char* plain_file;  // made under the root where a folder belongs
    // The lines the start must log, in order, after the device root.
    std::vector<std::string> want;
  } const cases[] = {
      {"a 99-character device root",
       true,
       nullptr,
       {"bind failed (the socket path ", "/dev/socket/kvlif/zntv.bt.kvlif.9000 is 135 bytes, longer than a socket "
        "name holds: 107)", "critical error :: main ctrl channel listen failed: File name too long"}},
      {"a plain file where the data folder belongs",
       false,
       "kvlif",
       {"data-channel folder ", "/kvlif is not ours (Not a directory)",
        "bind failed (no data-channel folder: Not a directory)",
        "critical error :: main ctrl channel listen failed: Not a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvl_test::TempDeviceRoot root;
    std::string dir = root.path();
    if (c.long_root) {
      dir += "/" + std::string(99 - dir.size() - 1, 'r');
      ASSERT_EQ(0, mkdir(dir.c_str(), 0755)) << dir;
      ASSERT_EQ(99u, dir.size());
    }
    if (c.plain_file) root.write(c.plain_file, "");
    const std::string err_path = root.path() + "/start.err";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(3);
      unsetenv("KVLIF_SOCKET_BASE");
      setenv("KVL_DEVICE_ROOT", dir.c_str(), 1);
      kvl_dev_root_reload();
      KVL_IF_ServerInit();
      _exit(0);  // served: not what the case wants
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    const std::string err = root.read("start.err");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(1, WEXITSTATUS(status)) << err;
    size_t at = 0;
    for (const std::string& part : c.want) {
      at = err.find(part, at);
      ASSERT_NE(std::string::npos, at) << "no \"" << part << "\" in order in:\n" << err;
    }
  }
}

TEST_F(KvlIfs, OnlyAllowedUsersBecomeClients) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_DTUN, nullptr, record_ctrl));
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_AG, nullptr, record_ctrl));
  std::string me = std::to_string(getuid());
  std::string other = std::to_string(getuid() + 4242);
  struct Case {
    const char* general;
    const char* dtun;
    int dtun_status;
    int ag_status;
  };
  std::string o_me = other + "," + me;
  Case cases[] = {
      {nullptr, nullptr, getuid() == 0 ? 0 : 7, getuid() == 0 ? 0 : 7},  // root and the Bluetooth user
      {me.c_str(), other.c_str(), 7, 0},
      {other.c_str(), nullptr, 7, 7},
      {other.c_str(), o_me.c_str(), 0, 7},
  };
  for (const Case& c : cases) {
    property_set("service.zntv.bt.kvlif_uids", c.general ? c.general : "");
    property_set("service.zntv.bt.uids.DTUN", c.dtun ? c.dtun : "");
    if (!c.general) unlink((std::string(kvl_property_dir()) + "/service.zntv.bt.kvlif_uids").c_str());
    if (!c.dtun) unlink((std::string(kvl_property_dir()) + "/service.zntv.bt.uids.DTUN").c_str());
    int d = attach(SUB_DTUN, c.dtun_status);
    int a = attach(SUB_AG, c.ag_status);
    if (c.dtun_status) {
      EXPECT_TRUE(kvlif::closed_by_peer(d));
    }
    close_client(d);
    close_client(a);
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_ctrl_fd(SUB_DTUN) == -1 && kvl_ifs_ctrl_fd(SUB_AG) == -1; }));
  }
  KVL_IF_UnregisterSubSystem(SUB_DTUN);
  KVL_IF_UnregisterSubSystem(SUB_AG);
}

// The listeners the sub-system's handler of the channel's report sees.
std::atomic<int> spp_listeners_at_report{-1};
// Whether the channel whose end is reported could still be found then.
std::atomic<int> channel_found_at_disc{-1};
void record_ctrl_and_spp_listeners(int handle, uint16_t id, const uint8_t* p, uint16_t len) {
  if (id == KVLIF_DATA_CHAN_IND) spp_listeners_at_report = wrp_listener_count(SUB_SPP);
  if (id == KVLIF_DATA_CH_DISC_IND && len >= 6)
    channel_found_at_disc = wrp_find_wsock(int(uint32_t(p[2] | p[3] << 8 | p[4] << 16 | uint32_t(p[5]) << 24))) != nullptr;
  record_ctrl(handle, id, p, len);
}

TEST_F(KvlIfs, DataListenerReportsTheChannelAndDeliversReads) {
  spp_listeners_at_report = -1;
  channel_found_at_disc = -1;
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SPP, record_data, record_ctrl_and_spp_listeners));
  int ctrl = attach(SUB_SPP);
  ASSERT_EQ(0, KVL_IF_SetupListener(SUB_SPP, SUB_SPP, 3));
  ASSERT_EQ(0, KVL_IF_SetupListener(SUB_SPP, SUB_SPP, 4));
  EXPECT_EQ(2, wrp_listener_count(SUB_SPP));
  int c = connect_data(SUB_SPP, 3);  // port 9005
  ASSERT_GE(c, 0);
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_DATA_CHAN_IND) == 1; }));
  auto ind = events_of(KVLIF_DATA_CHAN_IND)[0];
  ASSERT_EQ(6u, ind.payload.size());
  EXPECT_EQ(3, ind.payload[0] | (ind.payload[1] << 8));
  int h = i32_at(ind.payload, 2);
  // The other listener of the sub-system is gone with the accept, before
  // the report.
  EXPECT_EQ(0, spp_listeners_at_report);
  EXPECT_EQ(0, wrp_listener_count(SUB_SPP));
  EXPECT_LT(kvlif::connect_port(base_, 9006), 0);

  Bytes hello{'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(kvlif::write_all(c, hello));
  ASSERT_TRUE(kvl_test::wait_for([&] { return data_of(h) == hello; }));
  EXPECT_EQ(0, KVL_IF_SendData(h, hello.data(), 5));
  EXPECT_EQ(hello, raw(c, 5));

  // Flow off: nothing read, even once the server has gone round its loop
  // with the byte waiting (a control frame sent after the byte has been
  // handled, and the server reads every channel that has data before the
  // control frames); on again: it comes.
  ASSERT_EQ(0, KVL_IF_SetupRxFlow(h, 0));
  ASSERT_TRUE(kvlif::write_all(c, Bytes{'!'}));
  constexpr uint16_t kMarker = 0x11FE;  // a frame id the sub-system's handler only records
  ASSERT_TRUE(kvlif::send_frame(ctrl, kMarker, SUB_SPP));
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(kMarker) == 1; }));
  EXPECT_EQ(hello, data_of(h));
  ASSERT_EQ(0, KVL_IF_SetupRxFlow(h, 1));
  ASSERT_TRUE(kvl_test::wait_for([&] { return data_of(h).size() == 6; }));

  // A dedicated buffer still pending when the peer closes: the buffer is
  // given back first, then the channel's end is reported.
  uint8_t mine[16];
  ASSERT_EQ(0, KVL_IF_SetupRxBuf(h, mine, sizeof(mine)));
  EXPECT_EQ(mine, KVL_IF_GetRxBuf(h));
  close_client(c);
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_DATA_CH_DISC_IND) == 1; }));
  {
    std::lock_guard<std::mutex> g(ev_mutex);
    size_t pend = 0, disc = 0;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].id == KVLIF_DISC_RX_BUF_PENDING) pend = i + 1;
      if (events[i].id == KVLIF_DATA_CH_DISC_IND) disc = i + 1;
    }
    ASSERT_GT(pend, 0u);
    EXPECT_LT(pend, disc);
    const Bytes& p = events[pend - 1].payload;
    ASSERT_EQ(16u, p.size());
    EXPECT_EQ(h, i32_at(p, 0));
    uint64_t addr = uint64_t(uint32_t(i32_at(p, 4))) | (uint64_t(uint32_t(i32_at(p, 8))) << 32);
    EXPECT_EQ(uint64_t(uintptr_t(mine)), addr);
    EXPECT_EQ(16, i32_at(p, 12));
    EXPECT_EQ(h, i32_at(events[disc - 1].payload, 2));
  }
  // The channel was gone before its end was reported.
  EXPECT_EQ(0, channel_found_at_disc);
  EXPECT_EQ(1, KVL_IF_DisconnectDatapath(h)) << "already closed";
  KVL_IF_UnregisterSubSystem(SUB_SPP);
}

TEST_F(KvlIfs, TheDaemonConnectsToAClientListenerAndClosesIt) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SPP, record_data, record_ctrl));
  attach(SUB_SPP);
  int l = kvlif::listen_port(base_, kvlif_base_port(SUB_SPP) + 1);
  fds_.push_back(l);
  int h = -1;
  ASSERT_EQ(0, KVL_IF_ConnectDatapath(SUB_SPP, &h, SUB_SPP, 1));
  int c = accept(l, nullptr, nullptr);
  fds_.push_back(c);
  ASSERT_TRUE(kvlif::write_all(c, Bytes{1, 2}));
  ASSERT_TRUE(kvl_test::wait_for([&] { return data_of(h) == Bytes{1, 2}; }));
  uint8_t mine[8];
  ASSERT_EQ(0, KVL_IF_SetupRxBuf(h, mine, sizeof(mine)));
  ASSERT_EQ(0, KVL_IF_DisconnectDatapath(h));
  EXPECT_EQ(1u, count_of(KVLIF_DISC_RX_BUF_PENDING));
  EXPECT_TRUE(kvlif::closed_by_peer(c));
  EXPECT_EQ(1, KVL_IF_ConnectDatapath(SUB_SPP, &h, SUB_SPP, 2)) << "nobody listens there";
  EXPECT_EQ(1, KVL_IF_SetupListener(SUB_PR, SUB_PR, 0)) << "no data ports";
  EXPECT_EQ(1, KVL_IF_SetupRxFlow(12345, 1));
  KVL_IF_UnregisterSubSystem(SUB_SPP);
  // The dial-up launcher's ports are the daemon's listeners only: it
  // never connects to a name there that anyone could have bound.
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_DUN, record_data, record_ctrl));
  attach(SUB_DUN);
  int dl = kvlif::listen_port(base_, kvlif_base_port(SUB_DUN) + 1);
  ASSERT_GE(dl, 0);
  fds_.push_back(dl);
  EXPECT_EQ(1, KVL_IF_ConnectDatapath(SUB_DUN, &h, SUB_DUN, 1));
  KVL_IF_UnregisterSubSystem(SUB_DUN);
}

// The glue opens, closes and cancels channels from its own task while the
// server thread walks the records, reads the channels and accepts on the
// listeners: each channel ends once, whichever side ends it first.
TEST_F(KvlIfs, ChannelsOpenedAndClosedByCallersWhileTheServerThreadServesThemEndOnce) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SPP, record_data, record_ctrl));
  attach(SUB_SPP);
  int l = kvlif::listen_port(base_, kvlif_base_port(SUB_SPP) + 1);
  ASSERT_GE(l, 0);
  fds_.push_back(l);
  // The server thread walks its records on every wake-up; the waker stops
  // however the test ends.
  struct Waker {
    std::atomic<bool> stop{false};
    std::thread t{[this] {
      while (!stop) {
        kvl_ifs_select_wakeup();
        std::this_thread::yield();
      }
    }};
    ~Waker() {
      stop = true;
      t.join();
    }
  };
  auto waker = std::make_unique<Waker>();
  auto bytes_read = [] {
    std::lock_guard<std::mutex> g(ev_mutex);
    size_t n = 0;
    for (auto& d : data_reads) n += d.second.size();
    return n;
  };
  constexpr int kRounds = 40;
  int closed_by_caller = 0;
  for (int i = 0; i < kRounds; ++i) {
    // A channel the daemon connects, which its peer and the daemon then
    // close at the same time.
    int h = -1;
    ASSERT_EQ(0, KVL_IF_ConnectDatapath(SUB_SPP, &h, SUB_SPP, 1));
    int c = accept(l, nullptr, nullptr);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(kvlif::write_all(c, Bytes{uint8_t(i)}));
    ASSERT_TRUE(kvl_test::wait_for([&] { return bytes_read() == size_t(i + 1); }));
    close(c);
    if (KVL_IF_DisconnectDatapath(h) == 0) ++closed_by_caller;
    // A listener cancelled while its peer connects: the peer's connection
    // ends whether it was accepted first or not.
    ASSERT_EQ(0, KVL_IF_SetupListener(SUB_SPP, SUB_SPP, 3));
    int d = kvlif::connect_port(base_, kvlif_base_port(SUB_SPP) + 3);
    ASSERT_GE(d, 0);
    EXPECT_EQ(0, KVL_IF_CancelListener(SUB_SPP, SUB_SPP, 3));
    pollfd pf{d, POLLIN, 0};
    uint8_t b;
    EXPECT_EQ(1, poll(&pf, 1, 5000));
    EXPECT_GE(0, recv(d, &b, 1, MSG_DONTWAIT)) << "round " << i;
    close(d);
  }
  waker.reset();
  ASSERT_TRUE(kvl_test::wait_for([&] { return closed_by_caller + int(count_of(KVLIF_DATA_CH_DISC_IND)) >= kRounds; }));
  EXPECT_EQ(kRounds, closed_by_caller + int(count_of(KVLIF_DATA_CH_DISC_IND)));
  EXPECT_EQ(size_t(kRounds), bytes_read());
  EXPECT_EQ(0, wrp_records_in_use(SUB_SPP));
  EXPECT_EQ(0, wrp_listener_count(SUB_SPP));
  KVL_IF_UnregisterSubSystem(SUB_SPP);
}

TEST_F(KvlIfs, ListenersBelongToTheirClientAndToItsProcess) {
  ASSERT_EQ(0, KVL_IF_RegisterSubSystemMultiClnt(SUB_BTS, record_data, record_ctrl));
  int a = attach(SUB_BTS);
  int b = attach(SUB_BTS);
  auto att = events_of(KVLIF_SUBSYSTEM_ATTACHED);
  ASSERT_EQ(2u, att.size());
  int ha = att[0].handle, hb = att[1].handle;
  int pa = wrp_alloc_dynamicport(SUB_BTS, ha);
  int pb = wrp_alloc_dynamicport(SUB_BTS, hb);
  ASSERT_EQ(0, KVL_IF_SetupListener(ha, SUB_BTS, pa - KVLIF_DYN_PORT_FIRST));
  ASSERT_EQ(0, KVL_IF_SetupListener(hb, SUB_BTS, pb - KVLIF_DYN_PORT_FIRST));

  // Another process racing for a's channel is turned away; a's listener
  // waits on.
  pid_t child = fork();
  if (child == 0) {
    int fd = kvlif::connect_port(base_, pa);
    uint8_t x;
    _exit(fd >= 0 && recv(fd, &x, 1, 0) == 0 ? 0 : 1);  // closed at once
  }
  int st = 0;
  ASSERT_EQ(child, waitpid(child, &st, 0));
  EXPECT_EQ(0, WEXITSTATUS(st)) << "the other process's connection was not closed";
  EXPECT_EQ(0u, count_of(KVLIF_DATA_CHAN_IND));
  EXPECT_EQ(2, wrp_listener_count(SUB_BTS));

  // a's own close takes its listener only.
  close_client(a);
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_SUBSYSTEM_DETACHED) == 1; }));
  EXPECT_EQ(1, wrp_listener_count(SUB_BTS));
  int c = kvlif::connect_port(base_, pb);
  fds_.push_back(c);
  ASSERT_GE(c, 0);
  ASSERT_TRUE(kvl_test::wait_for([] { return count_of(KVLIF_DATA_CHAN_IND) == 1; }));
  EXPECT_EQ(hb, events_of(KVLIF_DATA_CHAN_IND)[0].handle);
  (void)b;
  KVL_IF_CancelListener(0, SUB_BTS, pa - KVLIF_DYN_PORT_FIRST);
  wrp_free_dynamicport(SUB_BTS, pa);
  wrp_free_dynamicport(SUB_BTS, pb);
  KVL_IF_UnregisterSubSystem(SUB_BTS);
}

TEST_F(KvlIfs, AnotherUserCannotTakeADataPortsNameBeforeItsOwner) {
  ASSERT_EQ(0u, getuid()) << "playing another user takes root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody);
  // Only the data folder itself keeps others out: the folders above it are
  // open to all.
  for (const char* rel : {"", "/dev", "/dev/socket"})
    EXPECT_EQ(0, chmod((root_.path() + rel).c_str(), 0755)) << rel << ": " << strerror(errno);
  const std::string dir = kvlif_data_dir(base_);
  struct stat st {};
  EXPECT_EQ(0, lstat(dir.c_str(), &st)) << dir;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0770u, st.st_mode & 07777);
  EXPECT_EQ(geteuid(), st.st_uid);

  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SPP, record_data, record_ctrl));
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_DUN, record_data, record_ctrl));
  attach(SUB_SPP);
  attach(SUB_DUN);
  struct Case {
    const char* what;
    int sub;
    int sub_port;
    bool daemon_listens;
    // The dial-up launcher's names stay abstract: another user may take
    // the name a port would have had, never the one the daemon binds.
    bool abstract;
  } cases[] = {
      {"the client's listener, which the daemon connects to", SUB_SPP, 1, false, false},
      {"the daemon's listener, which the client connects to", SUB_SPP, 2, true, false},
      {"the daemon's listener for the dial-up launcher", SUB_DUN, 0, true, true},
      {"the daemon's listener for the third dial-up launcher", SUB_DUN, 2, true, true},
  };
  for (const Case& c : cases) {
    const int port = kvlif_base_port(c.sub) + c.sub_port;
    int to_child[2], from_child[2];
    ASSERT_EQ(0, pipe(to_child));
    ASSERT_EQ(0, pipe(from_child));
    pid_t child = fork();
    if (child == 0) {
      // Another user's process binds the name first and holds it.
      close(to_child[1]);
      close(from_child[0]);
      uint8_t r = 2;
      if (setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0) r = kvlif::listen_port(base_, port) >= 0 ? 1 : 0;
      (void)!write(from_child[1], &r, 1);
      (void)!read(to_child[0], &r, 1);
      _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
    uint8_t took = 9;
    ASSERT_EQ(1, read(from_child[0], &took, 1)) << c.what;
    ASSERT_NE(2, took) << c.what << ": could not become that user";
    EXPECT_EQ(c.abstract, took == 1) << c.what << ": another user took the name";
    size_t before = count_of(KVLIF_DATA_CHAN_IND);
    int h = -1, peer = -1;
    if (c.daemon_listens) {
      ASSERT_EQ(0, KVL_IF_SetupListener(c.sub, c.sub, c.sub_port)) << c.what;
      if (c.abstract) {
        // The launcher is handed the name the listener was bound with.
        const std::string name = wrp_port_name(port);
        const std::string old = base_ + "." + std::to_string(port);
        EXPECT_EQ(old + ".", name.substr(0, old.size() + 1)) << c.what;
        EXPECT_EQ(old.size() + 17, name.size()) << name;
        sockaddr_un a;
        unsigned len = 0;
        ASSERT_TRUE(kvlif_abstract_addr(name.c_str(), &a, &len));
        peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        fds_.push_back(peer);
        ASSERT_EQ(0, connect(peer, reinterpret_cast<sockaddr*>(&a), len)) << c.what << ": " << strerror(errno);
      } else {
        peer = connect_data(c.sub, c.sub_port);
      }
      ASSERT_GE(peer, 0) << c.what;
      ASSERT_TRUE(kvl_test::wait_for([&] { return count_of(KVLIF_DATA_CHAN_IND) == before + 1; })) << c.what;
      h = i32_at(events_of(KVLIF_DATA_CHAN_IND).back().payload, 2);
    } else {
      int l = kvlif::listen_port(base_, port);
      ASSERT_GE(l, 0) << c.what << ": " << strerror(errno);
      fds_.push_back(l);
      ASSERT_EQ(0, KVL_IF_ConnectDatapath(SUB_SPP, &h, SUB_SPP, c.sub_port)) << c.what;
      peer = accept(l, nullptr, nullptr);
      ASSERT_GE(peer, 0) << c.what;
      fds_.push_back(peer);
    }
    Bytes hi{'h', 'i', uint8_t(c.sub_port)};
    {
      // A handle may be the number an earlier case's channel had.
      std::lock_guard<std::mutex> g(ev_mutex);
      data_reads.clear();
    }
    ASSERT_TRUE(kvlif::write_all(peer, hi));
    ASSERT_TRUE(kvl_test::wait_for([&] { return data_of(h) == hi; })) << c.what;
    EXPECT_EQ(0, KVL_IF_DisconnectDatapath(h));
    if (c.abstract) {
      // Each listener draws its own name.
      const std::string first = wrp_port_name(port);
      ASSERT_EQ(0, KVL_IF_SetupListener(c.sub, c.sub, c.sub_port)) << c.what;
      EXPECT_NE(first, wrp_port_name(port));
      KVL_IF_CancelListener(0, c.sub, c.sub_port);
    }
    close(to_child[1]);
    close(from_child[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
  }
  KVL_IF_UnregisterSubSystem(SUB_SPP);
  KVL_IF_UnregisterSubSystem(SUB_DUN);
}

TEST_F(KvlIfs, PortsAndTheDynamicPortMap) {
  EXPECT_EQ(9005, wrp_getport(SUB_SPP, 3));
  EXPECT_EQ(KVLIF_INVALID_PORT, wrp_getport(SUB_PR, 0));
  EXPECT_EQ(9049, wrp_getport(SUB_BTS, 0));
  char name[KVLIF_NAME_MAX];
  ASSERT_TRUE(kvlif_make_local_server_name(name, KVLIF_BASE_NAME, 9005));
  EXPECT_STREQ("zntv.bt.kvlif.9005", name);
  EXPECT_FALSE(kvlif_make_local_server_name(name, std::string(98, 'x').c_str(), 1));
  EXPECT_TRUE(kvlif_make_local_server_name(name, std::string(97, 'x').c_str(), 99999));
  // Where each port's socket is: the dial-up launcher's in the abstract
  // namespace, the control port and the other data ports in the daemon's
  // folder.
  struct Where {
    const char* base;
    int port;
    std::string path;  // "" for the abstract namespace
  } wheres[] = {
      {"/r/zntv.bt.kvlif", KVLIF_CTRL_PORT, "/r/kvlif/zntv.bt.kvlif.9000"},
      {"/r/zntv.bt.kvlif", 9043, ""},
      {"/r/zntv.bt.kvlif", 9045, ""},
      {"/r/zntv.bt.kvlif", 9046, "/r/kvlif/zntv.bt.kvlif.9046"},
      {"/r/zntv.bt.kvlif", 9049, "/r/kvlif/zntv.bt.kvlif.9049"},
      {"kvlt.1", 9002, kvl_dev_path("/dev/socket/kvlif") + "/kvlt.1.9002"},
  };
  for (const Where& w : wheres) {
    sockaddr_un a;
    unsigned len = 0;
    ASSERT_TRUE(kvlif_port_addr(w.base, w.port, &a, &len)) << w.port;
    EXPECT_EQ(w.path, std::string(a.sun_path)) << w.port;
    if (w.path.empty()) {
      EXPECT_EQ(std::string(w.base) + "." + std::to_string(w.port), std::string(a.sun_path + 1));
    }
  }
  sockaddr_un a;
  unsigned len = 0;
  const std::string longest = "/" + std::string(82, 'd') + "/zntv.bt.kvlif";  // a base of 97 characters
  EXPECT_TRUE(kvlif_port_addr(longest.c_str(), 9043, &a, &len));
  EXPECT_FALSE(kvlif_port_addr(longest.c_str(), 9049, &a, &len)) << "a path beyond a socket address";
  EXPECT_FALSE(kvlif_port_addr(longest.c_str(), KVLIF_CTRL_PORT, &a, &len)) << "a path beyond a socket address";
  EXPECT_EQ(-1, wrp_alloc_dynamicport(SUB_SPP, 5));
  for (int k = 0; k < KVLIF_DYN_PORTS; ++k) EXPECT_EQ(9049 + k, wrp_alloc_dynamicport(SUB_BTS, 100 + k));
  EXPECT_EQ(-1, wrp_alloc_dynamicport(SUB_BTS, 1));
  EXPECT_EQ(111, wrp_dynamicport_owner(9060));
  wrp_free_dynamicport(SUB_BTS, 9060);
  wrp_free_dynamicport(SUB_BTS, 9113);  // not a dynamic port: ignored
  EXPECT_EQ(9060, wrp_alloc_dynamicport(SUB_BTS, 7));
  EXPECT_EQ(7, wrp_dynamicport_owner(9060));
  wrp_init_dynamicportmapper();
  EXPECT_EQ(9049, wrp_alloc_dynamicport(SUB_BTS, 1));
  wrp_init_dynamicportmapper();
  // The 41st listener of one sub-system finds no record.
  ASSERT_EQ(0, KVL_IF_RegisterSubSystem(nullptr, SUB_SAPS, nullptr, record_ctrl));
  for (int i = 0; i < WRP_WSOCK_PER_SUB; ++i) ASSERT_EQ(0, KVL_IF_SetupListener(SUB_SAPS, SUB_SAPS, i)) << i;
  EXPECT_EQ(1, KVL_IF_SetupListener(SUB_SAPS, SUB_SAPS, 40));
  for (int i = 0; i < WRP_WSOCK_PER_SUB; ++i) KVL_IF_CancelListener(0, SUB_SAPS, i);
  EXPECT_EQ(0, wrp_records_in_use(SUB_SAPS));
  KVL_IF_UnregisterSubSystem(SUB_SAPS);
}

TEST(KvlIfMsg, NamesOfIdsAndSubSystems) {
  EXPECT_STREQ("KVLIF_REGISTER_SUBSYS_REQ", dump_msg_id(0x1001));
  EXPECT_STREQ("KVLIF_VESK_TXRX_STATUS_EVT", dump_msg_id(0x1224));
  EXPECT_STREQ("KVLIF_BTS_EVT_ABORT", dump_msg_id(0x1191));
  EXPECT_STREQ("Unknown message id 4117", dump_msg_id(0x1015));
  EXPECT_STREQ("Unknown message id 8192", dump_msg_id(0x2000));
  EXPECT_STREQ("Unknown message id 4493", dump_msg_id(0x118d));
  EXPECT_STREQ("HCIUTILS", sub2str(SUB_HCIUTILS));
  EXPECT_STREQ("DBG", sub2str(22));
  EXPECT_STREQ("DTUN_SIG_DM_SSP_KEY_NOTIF", dtun_id_name(56));
  EXPECT_STREQ("DTUN_SIG_DM_LINK_UP", dtun_id_name(57));
  EXPECT_STREQ("DTUN_SIG_OPC_ENABLE", dtun_id_name(67));
  EXPECT_STREQ("invalid id", dtun_id_name(86));
}

// Every id the protocol has is named for the client tool, both ways; the
// daemon's trace names only its own list, the others stay unknown there.
TEST(KvlIfMsg, EveryIdOfTheProtocolHasItsNameForTheClient) {
  struct Row {
    unsigned id;
    const char* name;
    bool traced;
  } const rows[] = {
#define TRACED_ROW(n, v) {v, #n, true},
#define UNTRACED_ROW(n, v) {v, #n, false},
      KVLIF_MSG_IDS(TRACED_ROW) KVLIF_UNTRACED_MSG_IDS(UNTRACED_ROW)
#undef TRACED_ROW
#undef UNTRACED_ROW
  };
  std::set<unsigned> ids;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(ids.insert(r.id).second) << "id " << r.id << " named twice";
    EXPECT_STREQ(r.name, kvlif_msg_name(r.id));
    EXPECT_EQ(int(r.id), kvlif_msg_id(r.name));
    if (r.traced)
      EXPECT_STREQ(r.name, dump_msg_id(r.id));
    else
      EXPECT_EQ("Unknown message id " + std::to_string(r.id), dump_msg_id(r.id));
  }
  EXPECT_STREQ("KVLIF_TST_SEND_TST_CMD_RSP", kvlif_msg_name(0x11eb));
  EXPECT_STREQ("KVLIF_MSE_NOTIF_REG_EVT", kvlif_msg_name(0x120e));
  EXPECT_EQ(nullptr, kvlif_msg_name(0x1015));
  EXPECT_EQ(-1, kvlif_msg_id("KVLIF_NO_SUCH_MSG"));
  EXPECT_EQ(-1, kvlif_msg_id("Unknown message id 4117"));
}

TEST(KvlIfMsg, TheFrameReaderTakesNoMoreThanItsFrame) {
  KvlIfFrameReader r;
  // A header that announces 65535 bytes, followed by more: only the header
  // is taken.
  Bytes in{0x01, 0x10, 0xff, 0xff, 0x02, 0x00, 0x77};
  size_t used = 0;
  EXPECT_EQ(KvlIfFrameReader::kHeader, r.feed(in, &used));
  EXPECT_EQ(4u, used);
  EXPECT_EQ(65535, r.declared_len());
  EXPECT_EQ(65535u - KVLIF_BODY_MAX, r.excess());
  // A frame in single bytes.
  r.reset();
  Bytes f{0x02, 0x11, 0x04, 0x00, 0x02, 0x00, 0xaa, 0xbb, 0x03, 0x11};
  std::vector<KvlIfFrameReader::Result> res;
  for (size_t i = 0; i < f.size(); ++i) {
    ASSERT_LE(1u, r.want());
    res.push_back(r.feed(std::span<const uint8_t>(&f[i], 1), &used));
    ASSERT_EQ(1u, used);
    if (res.back() == KvlIfFrameReader::kFrame) {
      EXPECT_EQ(0x1102, r.hdr().id);
      EXPECT_EQ(SUB_DTUN, r.hdr().sub);
      EXPECT_EQ((Bytes{0xaa, 0xbb}), Bytes(r.payload().begin(), r.payload().end()));
    }
  }
  EXPECT_EQ(KvlIfFrameReader::kHeader, res[3]);
  EXPECT_EQ(KvlIfFrameReader::kFrame, res[7]);
  EXPECT_EQ(KvlIfFrameReader::kMore, res[9]);
}

// ---- DTUN ----
std::vector<std::pair<uint16_t, Bytes>> calls;  // under ev_mutex
void record_call(const tDTUN_METHOD_CALL& c) {
  std::lock_guard<std::mutex> g(ev_mutex);
  calls.push_back({c.id, Bytes(c.params.begin(), c.params.end())});
}
void other_call(const tDTUN_METHOD_CALL&) {
  std::lock_guard<std::mutex> g(ev_mutex);
  calls.push_back({0xFFFF, {}});
}

TEST_F(KvlIfs, DtunDispatchesMethodsAndSendsSignals) {
  static tDTUN_METHOD tbl[DTUN_METHOD_COUNT] = {};
  static tDTUN_METHOD other[DTUN_METHOD_COUNT] = {};
  for (auto& m : tbl) m = {record_call, 0};
  tbl[DTUN_METHOD_DM_SET_MODE - 1] = {record_call, 1};
  for (auto& m : other) m = {other_call, 0};
  tbl[DTUN_METHOD_SDP_REMOVE_RECORD - 1] = {nullptr, 0};
  calls.clear();
  dtun_server_register_interface(0, tbl);
  dtun_server_register_interface(0, other);  // the first table stays
  dtun_server_start();
  dtun_server_start();  // registers once
  int fd = attach(SUB_DTUN);
  // A method call: 02 11 0a 00 02 00 | 02 00 04 00 | 4 parameter bytes.
  ASSERT_TRUE(kvlif::write_all(fd, Bytes{0x02, 0x11, 0x0a, 0x00, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00, 1, 2, 3, 4}));
  struct Drop {
    const char* what;
    Bytes record;
  } drops[] = {
      {"a signal id", {42, 0, 0, 0}},
      {"id 81", {81, 0, 0, 0}},
      {"id 0", {0, 0, 0, 0}},
      {"id 40", {40, 0, 0, 0}},
      {"id 41", {41, 0, 0, 0}},
      {"id 85", {85, 0, 0, 0}},
      {"id 0x0101", {1, 1, 0, 0}},
      {"a parameter length beyond the frame", {1, 0, 9, 0, 1, 2}},
      {"a record shorter than its header", {1, 0}},
      {"SET_MODE shorter than its layout", {12, 0, 0, 0}},
      {"a method without handler", {39, 0, 0, 0}},
  };
  for (const Drop& d : drops) ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, d.record));
  ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_DM_CMD, SUB_DTUN, Bytes{1, 0, 0, 0}));  // not a method call
  ASSERT_TRUE(kvlif::send_frame(fd, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, Bytes{12, 0, 1, 0, 3}));
  // The frames are taken in turn: once the last one's call is in, any
  // dropped record that was called instead would stand before it.
  ASSERT_TRUE(kvl_test::wait_for([] {
    std::lock_guard<std::mutex> g(ev_mutex);
    return !calls.empty() && calls.back().first == DTUN_METHOD_DM_SET_MODE;
  }));
  {
    std::lock_guard<std::mutex> g(ev_mutex);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(DTUN_METHOD_DM_START_DISCOVERY, calls[0].first);
    EXPECT_EQ((Bytes{1, 2, 3, 4}), calls[0].second);
    EXPECT_EQ(DTUN_METHOD_DM_SET_MODE, calls[1].first);
    EXPECT_EQ((Bytes{3}), calls[1].second);
  }

  EXPECT_EQ(0, dtun_server_send_signal_id(DTUN_SIG_DM_DISCOVERY_STARTED));
  EXPECT_EQ((Bytes{0x03, 0x11, 0x06, 0x00, 0x01, 0x00, 0x2b, 0x00, 0x00, 0x00}), raw(fd, 10));
  EXPECT_EQ(1, dtun_server_send_signal_id(83));
  EXPECT_EQ(1, dtun_server_send_signal_id(0));
  uint8_t addr[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(0, dtun_server_send_signal(DTUN_SIG_DM_LINK_UP, addr));
  EXPECT_EQ((Bytes{0x03, 0x11, 0x0c, 0x00, 0x01, 0x00, 57, 0, 6, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), raw(fd, 16));
  dtun_server_stop();
  EXPECT_TRUE(kvlif::closed_by_peer(fd));
  EXPECT_EQ(1, dtun_server_send_signal_id(DTUN_SIG_DM_DISCOVERY_STARTED)) << "no client";
}

}  // namespace
