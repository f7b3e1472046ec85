// The test side of kvl_stack_peer: starts one peer process (a whole stack
// on one simulated controller), sends it command lines and collects its
// replies and events. The peer's binary comes from KVL_STACK_PEER_BIN,
// run through KVL_EMULATOR when that is set (the armhf build).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvl_peer {

class StackPeer {
 public:
  // root: the controller's device root (its pty at root/dev/ttyHS0);
  // name: used for the peer's log and error files under root.
  explicit StackPeer(std::string root, std::string name = "peer", int trace_level = -1);
  ~StackPeer();  // Stop()
  StackPeer(const StackPeer&) = delete;
  StackPeer& operator=(const StackPeer&) = delete;

  // Spawns the peer and waits for "EVT up <bd_addr>".
  bool Start(std::string* err, std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Sends one command line; returns its "OK ..." or "ERR ..." line, or ""
  // when the peer did not answer in time or has gone.
  std::string Do(const std::string& cmd, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Do() and true when the answer is "OK"; *text gets what follows "OK <name>".
  bool Ok(const std::string& cmd, std::string* text = nullptr);
  // The next event (without "EVT ") that starts with prefix, taken out of
  // the events not yet waited for (others stay for later waits); "" on
  // time-out.
  std::string WaitEvent(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The same for the first event that starts with any of prefixes.
  std::string WaitAnyEvent(const std::vector<std::string>& prefixes,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Every event seen so far, in order.
  std::vector<std::string> Events();
  // "quit", then SIGKILL after the deadline; true when it exited with 0
  // (or was never started).
  bool Stop(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // The UART speed the bring-up moves to (before Start); 0, the default,
  // keeps the controller's opening speed.
  void SetUartSpeed(unsigned baud) { baud_ = baud; }

  const std::string& addr() const { return addr_; }
  // The peer's standard error and the end of its log, for failure messages.
  std::string Diagnostics() const;
  // The lines of the peer's log that hold any of needles, each after the
  // peer's name.
  std::string LogLines(const std::vector<std::string>& needles) const;

 private:
  void ReadLoop();

  std::string root_, name_, log_path_, err_path_;
  int trace_level_;
  unsigned baud_ = 0;
  pid_t pid_ = -1;
  int in_fd_ = -1;   // the peer's standard input
  int out_fd_ = -1;  // its standard output
  std::thread reader_;
  std::string addr_;
  bool spawned_ = false;
  bool exited_ok_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> replies_;
  std::deque<std::string> pending_events_;
  std::vector<std::string> events_;
  bool eof_ = false;
};

}  // namespace kvl_peer
