// Helpers shared by the platform's unit tests: a captured log, a
// temporary device root and waiting on a condition with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kvl_test {

struct LogLine {
  int prio;
  std::string tag;
  std::string text;
};

// Captures every log line while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogLine> lines() const;
  bool contains(const std::string& text_part) const;
  // Codes of the kernel exceptions reported so far, in order.
  std::vector<unsigned> exception_codes() const;
  void clear();
};

// A fresh directory used as KVL_DEVICE_ROOT while alive.
class TempDeviceRoot {
 public:
  TempDeviceRoot();
  ~TempDeviceRoot();
  const std::string& path() const { return path_; }
  // Creates parent folders and writes the file (relative to the root).
  void write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;

 private:
  std::string path_;
  std::string old_root_;
  bool had_old_root_ = false;
};

// Polls cond until it holds or the deadline passes.
bool wait_for(const std::function<bool()>& cond,
              std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A loopback TCP port nobody listens on right now.
int free_port();

// The words of s, split at white space.
std::vector<std::string> split_words(const std::string& s);

// How often part occurs in text; occurrences may overlap.
size_t count_of(const std::string& text, const std::string& part);

}  // namespace kvl_test
