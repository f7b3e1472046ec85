// Truncation sweeps of the decoder tests: every prefix of a packet held
// in a heap buffer of exactly its size (the address sanitizer reports a
// read past it), with the decoder lines kept off standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "trace/testing/trace_test_util.h"

namespace kvl::test {

// Keeps the millions of decoder lines off standard error.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(2)) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

// Counts lines and remembers the last one.
struct Tail {
  static inline size_t lines = 0;
  static inline std::string last;
  static void sink(int, const char*, const char* text) {
    ++lines;
    last = text;
  }
};

inline bool ends_block() {
  return Tail::last.size() >= 2 && Tail::last.compare(Tail::last.size() - 2, 2, "--") == 0;
}

// Decodes every prefix of full, from empty to whole.
template <typename Decode>
void every_prefix(const std::vector<UINT8>& full, Decode decode) {
  for (size_t n = 0; n <= full.size(); ++n) {
    Packet p(std::vector<UINT8>(full.begin(), full.begin() + long(n)));
    decode(p.hdr());
  }
}

}  // namespace kvl::test
