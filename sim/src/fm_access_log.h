// What the FM chips record of the host's register accesses, for the
// "-accesses" verbs, and the number parser of their control verbs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"

namespace kvlsim {

// Decimal or 0x hex; false on anything else.
inline bool fm_num(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end) return false;
  *out = v;
  return true;
}

class FmAccessLog {
 public:
  void add(int64_t ms, uint8_t reg, uint8_t rw, std::span<const uint8_t> data) {
    log_.push_back({ms, reg, rw, Bytes(data.begin(), data.end())});
  }
  size_t size() const { return log_.size(); }
  // The verb's answer: "clear" empties the log, else every access as
  // " ms:reg:r|w:data" in order after "ok".
  std::string control(const std::string& arg) {
    if (arg == "clear") {
      log_.clear();
      return "ok";
    }
    std::string s = "ok";
    for (const Access& x : log_) {
      char b[32];
      std::snprintf(b, sizeof b, " %lld:%02x:%c:", static_cast<long long>(x.ms), x.reg, x.rw ? 'r' : 'w');
      s += b + to_hex(x.data);
    }
    return s;
  }

 private:
  struct Access {
    int64_t ms;
    uint8_t reg, rw;
    Bytes data;
  };
  std::vector<Access> log_;
};

}  // namespace kvlsim
