// Rate limit for a log line that a fault can repeat thousands of times a
// second (buffer shortage, a line that garbles): each call site keeps one
// RepeatLimit; at most a burst of lines is written in each interval, and
// the next line written says how many were left out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kvl {

class RepeatLimit {
 public:
  explicit constexpr RepeatLimit(uint32_t burst = 10, int64_t interval_ms = 1000)
      : burst_(burst), interval_ms_(interval_ms) {}

  // True when this occurrence is to be logged (at most burst of them in
  // each interval); *skipped then holds how many were not logged since
  // the last one that was.
  bool allow(uint32_t* skipped) {
    return allow_at(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count(),
                    skipped);
  }
  // The same, for an occurrence at `now` (milliseconds of a steady clock).
  bool allow_at(int64_t now, uint32_t* skipped) {
    int64_t start = start_ms_.load(std::memory_order_relaxed);
    if (start == kNever || now - start >= interval_ms_) {
      if (start_ms_.compare_exchange_strong(start, now, std::memory_order_relaxed))
        used_.store(0, std::memory_order_relaxed);
    }
    if (used_.fetch_add(1, std::memory_order_relaxed) >= burst_) {
      skipped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    *skipped = skipped_.exchange(0, std::memory_order_relaxed);
    return true;
  }

 private:
  static constexpr int64_t kNever = INT64_MIN;
  uint32_t burst_;
  int64_t interval_ms_;
  std::atomic<int64_t> start_ms_{kNever};
  std::atomic<uint32_t> used_{0};
  std::atomic<uint32_t> skipped_{0};
};

}  // namespace kvl

// Logs through LOGGER (a printf-like function or macro) at most ten times
// a second for this call site; a line left out is counted, and the count is
// logged in front of the next line that is written.
#define KVL_LOG_LIMITED(LOGGER, ...)                                                   \
  do {                                                                                 \
    static ::kvl::RepeatLimit kvl_limit_;                                              \
    uint32_t kvl_skipped_ = 0;                                                         \
    if (kvl_limit_.allow(&kvl_skipped_)) {                                             \
      if (kvl_skipped_ != 0) LOGGER("(%u lines like the next were not logged)", unsigned(kvl_skipped_)); \
      LOGGER(__VA_ARGS__);                                                             \
    }                                                                                  \
  } while (0)
