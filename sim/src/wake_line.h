// The host's BT_WAKE line as the controller sees it: levels come on the
// line side channel with the number of bytes the host had written on the
// tty when it moved the line, so each level is applied at its place in the
// byte stream. Whether the tty or the side channel is read first does not
// change which bytes count as sent while the line was at its sleep value.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace kvlsim {

class WakeLine {
 public:
  // What makes a byte a fault when it arrives: the controller's sleep mode
  // lets the host drive the line, and the line is not at the wake value.
  struct Judge {
    bool host_drives = false;
    int wake_value = 1;
  };
  // Called each time a level takes effect.
  using OnLevel = std::function<void(int level)>;

  explicit WakeLine(OnLevel on_level) : on_level_(std::move(on_level)) {}

  // The host opened the tty (its byte count starts again at 0).
  void open();
  // The host closed the tty after writing n bytes on it.
  void close(uint64_t n);
  // A level with the host's byte count at the change. Returns the change
  // to the fault count: negative when bytes judged already turn out to
  // have been sent awake.
  int64_t level_at(int level, uint64_t host_count);
  // A level with no byte count: it takes effect now.
  void level_now(int level);
  // n bytes read from the tty; returns how many of them are faults.
  uint64_t bytes(uint64_t n, Judge j);
  // A level waits for bytes the host counted but the tty has not given.
  bool pending() const { return !pending_.empty(); }
  // The bytes will not come (the host's tty dropped them): the waiting
  // levels take effect now and later counts are shifted by the shortfall.
  void realign();

  int level() const { return level_; }
  uint64_t position() const { return judged_; }

 private:
  struct Span {
    uint64_t start, end;
    Judge j;
    bool fault;
  };
  void apply(int level);
  void remember(uint64_t start, uint64_t end, Judge j, bool fault);

  OnLevel on_level_;
  int level_ = 1;
  uint64_t judged_ = 0;    // tty bytes judged so far
  int64_t base_ = 0;       // stream position of the open session's byte 0
  // The last session's byte count at its close (-1: it never closed); the
  // stream starts as if a session had closed after 0 bytes.
  int64_t closed_at_ = 0;
  std::deque<std::pair<uint64_t, int>> pending_;  // stream position, level
  // Bytes judged since the last level took effect, for a late level.
  std::vector<Span> since_;
};

}  // namespace kvlsim
