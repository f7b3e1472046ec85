#include "wake_line.h"

#include <algorithm>

namespace kvlsim {

namespace {
// Spans kept for a late level; a host whose level comes later than this
// many separate reads is judged on what is left.
constexpr size_t kMaxSpans = 256;

bool is_fault(const WakeLine::Judge& j, int level) { return j.host_drives && level != j.wake_value; }
}  // namespace

void WakeLine::open() {
  // After a close the previous session's bytes end exactly there; without
  // one (the host went away) the bytes read so far are the best guess.
  base_ = closed_at_ >= 0 ? base_ + closed_at_ : int64_t(judged_);
  closed_at_ = -1;
}

void WakeLine::close(uint64_t n) { closed_at_ = int64_t(n); }

void WakeLine::apply(int level) {
  level_ = level;
  since_.clear();
  if (on_level_) on_level_(level);
}

void WakeLine::level_now(int level) {
  apply(level ? 1 : 0);
}

int64_t WakeLine::level_at(int level, uint64_t host_count) {
  level = level ? 1 : 0;
  const int64_t at = std::max<int64_t>(0, base_ + int64_t(host_count));
  if (uint64_t(at) >= judged_) {
    if (uint64_t(at) == judged_ && pending_.empty()) {
      apply(level);
    } else {
      pending_.emplace_back(uint64_t(at), level);
    }
    return 0;
  }
  // The bytes from `at` on were judged with the level before this one:
  // judged again with it, and kept for a later level as late as this.
  int64_t delta = 0;
  std::vector<Span> kept;
  for (Span s : since_) {
    if (s.end <= uint64_t(at)) continue;
    s.start = std::max(s.start, uint64_t(at));
    bool now = is_fault(s.j, level);
    if (now != s.fault) delta += (now ? 1 : -1) * int64_t(s.end - s.start);
    s.fault = now;
    kept.push_back(s);
  }
  apply(level);
  since_ = std::move(kept);
  return delta;
}

void WakeLine::remember(uint64_t start, uint64_t end, Judge j, bool fault) {
  if (start == end) return;
  if (!since_.empty()) {
    Span& last = since_.back();
    if (last.end == start && last.fault == fault && last.j.host_drives == j.host_drives &&
        last.j.wake_value == j.wake_value) {
      last.end = end;
      return;
    }
  }
  if (since_.size() == kMaxSpans) since_.erase(since_.begin());
  since_.push_back({start, end, j, fault});
}

uint64_t WakeLine::bytes(uint64_t n, Judge j) {
  uint64_t faults = 0;
  const uint64_t end = judged_ + n;
  while (judged_ < end) {
    while (!pending_.empty() && pending_.front().first <= judged_) {
      int level = pending_.front().second;
      pending_.pop_front();
      apply(level);
    }
    uint64_t stop = pending_.empty() ? end : std::min(end, pending_.front().first);
    bool fault = is_fault(j, level_);
    if (fault) faults += stop - judged_;
    remember(judged_, stop, j, fault);
    judged_ = stop;
  }
  // A level counted right after the last byte takes effect now.
  while (!pending_.empty() && pending_.front().first <= judged_) {
    int level = pending_.front().second;
    pending_.pop_front();
    apply(level);
  }
  return faults;
}

void WakeLine::realign() {
  if (pending_.empty()) return;
  const uint64_t short_by = pending_.front().first - judged_;
  base_ -= int64_t(short_by);
  for (auto& p : pending_) p.first -= short_by;
  bytes(0, Judge{});
}

}  // namespace kvlsim
