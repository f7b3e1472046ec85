/*
 * Runs descriptor handlers and then due timers, in turn, on the calling thread, so a callback that
 * blocks holds up everything else. Each pass sleeps until the earliest deadline, or without limit
 * when no timer is set. Callbacks may add or remove descriptors and timers while they run.
 */
#include "loop.h"

#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kvlsim {

namespace {
int64_t mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

Loop::Loop() : ep_(epoll_create1(EPOLL_CLOEXEC)), start_ms_(mono_ms()) {
  if (ep_ < 0) {
    perror("kvlsim: epoll_create1");
    std::exit(1);
  }
}

Loop::~Loop() {
  if (ep_ >= 0) close(ep_);
}

int64_t Loop::now_ms() const { return mono_ms() - start_ms_; }

void Loop::watch(int fd, uint32_t events, FdHandler h) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  // Watching a known descriptor replaces its events and handler. Unwatch before closing: a stale
  // entry would make a reused number take the MOD path, which fails for a descriptor epoll no
  // longer holds.
  bool known = fds_.count(fd) != 0;
  fds_[fd] = std::make_shared<FdHandler>(std::move(h));
  if (epoll_ctl(ep_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) {
    perror("kvlsim: epoll_ctl");
  }
}

void Loop::modify(int fd, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
}

void Loop::unwatch(int fd) {
  if (fds_.erase(fd) != 0) epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
}

uint64_t Loop::after(int64_t ms, TimerFn fn) { return at(now_ms() + (ms < 0 ? 0 : ms), std::move(fn)); }

uint64_t Loop::at(int64_t due_ms, TimerFn fn) {
  uint64_t id = next_id_++;
  timers_.emplace(due_ms, std::make_pair(id, std::move(fn)));
  return id;
}

// Searches by id because the map is keyed by deadline; an id that has already run or is unknown
// changes nothing.
void Loop::cancel(uint64_t id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

void Loop::run() {
  std::vector<epoll_event> evs(32);
  while (running_) {
    int timeout = -1;
    if (!timers_.empty()) {
      int64_t d = timers_.begin()->first - now_ms();
      timeout = d < 0 ? 0 : int(d);
    }
    int n = epoll_wait(ep_, evs.data(), int(evs.size()), timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      perror("kvlsim: epoll_wait");
      return;
    }
    for (int i = 0; i < n && running_; ++i) {
      auto it = fds_.find(evs[size_t(i)].data.fd);
      // An earlier handler in this batch may have unwatched this descriptor.
      if (it == fds_.end()) continue;
      auto h = it->second;  // keeps the handler alive if it unwatches itself
      (*h)(evs[size_t(i)].events);
    }
    int64_t now = now_ms();
    while (running_ && !timers_.empty() && timers_.begin()->first <= now) {
      // Moved out and erased before the call, so fn can set or cancel timers without disturbing
      // this loop.
      auto fn = std::move(timers_.begin()->second.second);
      timers_.erase(timers_.begin());
      fn();
    }
  }
}

}  // namespace kvlsim
