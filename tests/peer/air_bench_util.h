// Pieces the air benchmarks share: waiting for a stream's last byte on
// L2CAP, and the minimum and median rates of a series of rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "stack_peer.h"
#include "two_stacks.h"

namespace kvl_peer {

// Waits until B's L2CAP channel cb reports total bytes (false when the
// stream stalls for two minutes).
inline bool wait_l2c_bytes(StackPeer& b, const std::string& cb, unsigned long total) {
  for (;;) {
    std::string e = b.WaitEvent("l2c_data " + cb + " ", std::chrono::seconds(120));
    if (e.empty()) return false;
    if (std::strtoul(word(e, 3).c_str(), nullptr, 10) >= total) return true;
  }
}

// The rates of rounds that moved total bytes in secs each: the slowest
// round's and the median's, bytes a second.
struct RoundRates {
  double worst, median;
};
inline RoundRates round_rates(std::vector<double> secs, unsigned long total) {
  std::sort(secs.begin(), secs.end());
  return {double(total) / secs.back(), double(total) / secs[secs.size() / 2]};
}

// Runs rounds of two kinds alternately, kind 0 then kind 1, each giving
// its seconds (<= 0: failed) into secs[kind]; false after a failed round.
inline bool alternate_rounds(int rounds, const std::function<double(int kind)>& run, const char* const names[2],
                             std::vector<double> (&secs)[2]) {
  for (int r = 0; r < rounds; ++r) {
    for (int kind : {0, 1}) {
      const double s = run(kind);
      if (s <= 0) {
        std::printf("round %d %s failed\n", r, names[kind]);
        return false;
      }
      secs[kind].push_back(s);
    }
  }
  return true;
}

}  // namespace kvl_peer
