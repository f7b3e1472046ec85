// The simulator's one event loop: descriptors watched with epoll and
// one-shot timers kept in deadline order. Everything runs in one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kvlsim {

class Loop {
 public:
  using FdHandler = std::function<void(uint32_t events)>;
  using TimerFn = std::function<void()>;

  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void watch(int fd, uint32_t events, FdHandler h);
  void modify(int fd, uint32_t events);
  void unwatch(int fd);
  // Runs fn once, ms milliseconds from now; returns an id for cancel().
  uint64_t after(int64_t ms, TimerFn fn);
  // Runs fn once at loop time due_ms (as now_ms() counts); timers due at
  // the same time run in the order they were set.
  uint64_t at(int64_t due_ms, TimerFn fn);
  void cancel(uint64_t id);
  // Milliseconds since the loop was created (monotonic clock).
  int64_t now_ms() const;

  void run();
  void stop() { running_ = false; }

 private:
  int ep_ = -1;
  bool running_ = true;
  int64_t start_ms_ = 0;
  uint64_t next_id_ = 1;
  std::map<int, std::shared_ptr<FdHandler>> fds_;
  std::multimap<int64_t, std::pair<uint64_t, TimerFn>> timers_;
};

}  // namespace kvlsim
