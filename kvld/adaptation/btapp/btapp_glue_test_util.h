// The glue tests' stand-in stack task: it takes every message the glue
// posts to the stack task, keeps what the test's copy function takes out
// of it, and frees it; the test reads back what was posted within a
// short while.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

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
  // The messages posted: n of them within 3 s, or, for n = 0, whatever
  // came within 150 ms (time to post what it should not).
  static std::vector<T> take(size_t n) {
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kvl_test::wait_for(
        [&] {
          std::lock_guard<std::mutex> g(mu());
          return list().size() >= n;
        },
        std::chrono::milliseconds(n ? 3000 : 300));
    std::lock_guard<std::mutex> g(mu());
    std::vector<T> r;
    r.swap(list());
    return r;
  }

 private:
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

}  // namespace btapp_test
