// The glue tests' stand-in stack task: it runs the calls handed over to
// it and takes every other message the glue posts to the stack task,
// keeps what the test's copy function takes out of it, and frees it; the test reads back what was posted, waiting
// for a count of messages or for a marker that comes after them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"

namespace btapp_test {

template <typename T, T (*copy_out)(BT_HDR*)>
class PostedMessages {
 public:
  // Starts the stand-in as the stack task (after GKI_init).
  static bool start() {
    std::lock_guard<std::mutex> g(mu());
    list().clear();
    return GKI_create_task(task, BTU_TASK, "BTU", nullptr, 0) == 0;
  }
  // The messages posted: n of them within 3 s (n > 0; see
  // take_posted_before for none).
  static std::vector<T> take(size_t n) {
    EXPECT_GT(n, 0u) << "a count of none is read with take_posted_before";
    kvl_test::wait_for(
        [&] {
          std::lock_guard<std::mutex> g(mu());
          return list().size() >= n;
        },
        std::chrono::milliseconds(3000));
    return take_now();
  }
  // Every message posted before this call: a marker posted from here goes
  // behind them in the mailbox, and the stand-in has read up to it.
  static std::vector<T> take_posted_before() {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
    EXPECT_NE(nullptr, p);
    if (p == nullptr) return {};
    *p = BT_HDR{kMarker, 0, 0, 0};
    marker_read() = false;
    GKI_send_msg(BTU_TASK, BTU_BTA_MBOX, p);
    EXPECT_TRUE(kvl_test::wait_for([] { return marker_read().load(); })) << "the stand-in stack task stopped";
    return take_now();
  }

 private:
  static constexpr UINT16 kMarker = 0xFFFE;  // never a message class of the glue's
  static std::vector<T> take_now() {
    std::lock_guard<std::mutex> g(mu());
    std::vector<T> r;
    r.swap(list());
    return r;
  }
  static std::atomic<bool>& marker_read() {
    static std::atomic<bool> b{false};
    return b;
  }
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<T>& list() {
    static std::vector<T> l;
    return l;
  }
  static void task(UINT32) {
    for (;;) {
      UINT16 evt = GKI_wait(0xFFFF, 0);
      if (evt & GKI_SHUTDOWN_EVT) return;
      for (UINT8 m = 0; m < NUM_TASK_MBOX; ++m)
        while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(m))) {
          // A call the glue handed over runs here, as in the stack task.
          if (m == BTU_BTA_MBOX && btu_run_posted_call(p)) continue;
          if (p->event == kMarker) {
            GKI_freebuf(p);
            marker_read() = true;
            continue;
          }
          T r = copy_out(p);
          {
            std::lock_guard<std::mutex> g(mu());
            list().push_back(std::move(r));
          }
          GKI_freebuf(p);
        }
    }
  }
};

// A glue behind the real client interface server: GKI, the stand-in
// stack task, the server started by the glue's init with a socket base of
// its own, and the test registered as the sub-system's one client; the
// trace level at debug so that the glue's event lines can be read back.
// A glue that registers its sub-system itself (the method tunnel) names
// the stop that lets it go again; the others are unregistered here.
template <typename Stack>
class GlueServer : public ::testing::Test {
 protected:
  GlueServer(const char* prefix, int sub, void (*init)(), void (*stop)() = nullptr)
      : prefix_(prefix), sub_(sub), init_(init), stop_(stop) {}
  void SetUp() override {
    GKI_init();
    QSE_Init();
    ASSERT_TRUE(Stack::start());
    static int n = 0;
    base_ = prefix_ + "." + std::to_string(getpid()) + "." + std::to_string(++n);
    setenv("KVLIF_SOCKET_BASE", base_.c_str(), 1);
    init_();
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
    ASSERT_EQ(0, kvlif::register_sub(base_, sub_, &fd_));
    old_level_ = appl_trace_level;
    appl_trace_level = BT_TRACE_LEVEL_DEBUG;
  }
  void TearDown() override {
    appl_trace_level = old_level_;
    if (fd_ >= 0) close(fd_);
    if (stop_)
      stop_();
    else
      KVL_IF_UnregisterSubSystem(sub_);
    EXPECT_EQ(0, KVL_IF_ServerShutdown());
    GKI_shutdown();
  }
  void client_sends(uint16_t id, const std::vector<uint8_t>& payload = {}) {
    ASSERT_TRUE(kvlif::send_frame(fd_, id, sub_, payload));
  }
  std::optional<kvlif::Frame> client_reads(int timeout_ms = 2000) { return kvlif::read_frame(fd_, timeout_ms); }
  // What the frames sent so far posted. The glue handles a client's frames
  // in order, and traces one of an id it does not handle as a line that
  // holds `line`: once that line has come once more, every frame before
  // it has been handled, and what they posted is ahead of the stand-in's
  // marker.
  auto posted_by_frames_so_far(const kvl_test::LogCapture& log, uint16_t unknown_id, const std::string& line) {
    auto count = [&] {
      size_t n = 0;
      for (const auto& l : log.lines()) n += l.text.find(line) != std::string::npos;
      return n;
    };
    const size_t before = count();
    client_sends(unknown_id);
    EXPECT_TRUE(kvl_test::wait_for([&] { return count() > before; })) << "the glue never traced the frame " << unknown_id;
    return Stack::take_posted_before();
  }

  kvl_test::TempDeviceRoot root_;
  std::string prefix_;
  int sub_;
  void (*init_)();
  void (*stop_)();
  std::string base_;
  int fd_ = -1;
  UINT8 old_level_ = 0;
};

}  // namespace btapp_test
