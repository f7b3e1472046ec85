#include "btsnoop.h"

#include <sys/time.h>

namespace kvlsim {

namespace {
// Microseconds from 0000-01-01 to 1970-01-01, as btsnoop counts time.
constexpr uint64_t kEpochDelta = 0x00dcddb30f2f8000ULL;

void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
}  // namespace

BtSnoop::~BtSnoop() {
  if (f_) std::fclose(f_);
}

bool BtSnoop::open(const std::string& path) {
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) return false;
  Bytes h = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
  be32(h, 1);     // version
  be32(h, 1002);  // datalink: HCI UART (H4)
  std::fwrite(h.data(), 1, h.size(), f_);
  std::fflush(f_);
  return true;
}

void BtSnoop::record(const Bytes& pkt, bool from_host) {
  if (!f_ || pkt.empty()) return;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  uint64_t ts = uint64_t(tv.tv_sec) * 1000000 + uint64_t(tv.tv_usec) + kEpochDelta;
  bool cmd_evt = pkt[0] == 0x01 || pkt[0] == 0x04;
  uint32_t flags = (from_host ? 0u : 1u) | (cmd_evt ? 2u : 0u);
  Bytes r;
  be32(r, uint32_t(pkt.size()));  // original length
  be32(r, uint32_t(pkt.size()));  // included length
  be32(r, flags);
  be32(r, 0);  // cumulative drops
  be32(r, uint32_t(ts >> 32));
  be32(r, uint32_t(ts));
  r.insert(r.end(), pkt.begin(), pkt.end());
  std::fwrite(r.data(), 1, r.size(), f_);
  std::fflush(f_);
}

}  // namespace kvlsim
