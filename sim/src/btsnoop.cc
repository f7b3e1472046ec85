#include "btsnoop.h"

#include <sys/time.h>

namespace kvlsim {

namespace {
// Microseconds from 0000-01-01 to 1970-01-01, as btsnoop counts time.
constexpr uint64_t kEpochDelta = 0x00dcddb30f2f8000ULL;

void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Zeroes n bytes of the H4 packet from `at`, as far as the packet goes.
void blank(Bytes& p, size_t at, size_t n) {
  for (size_t i = at; i < p.size() && i < at + n; ++i) p[i] = 0;
}

// Each (address, key) pair after the count byte at `at` loses its key.
void blank_key_list(Bytes& p, size_t at) {
  if (at >= p.size()) return;
  for (size_t i = 0, pos = at + 1; i < p[at]; ++i, pos += 22) blank(p, pos + 6, 16);
}
}  // namespace

// What the host and controller trade in keys, PINs, passkeys, the number
// both users compare and OOB values is part of the link's security: the file keeps every packet and
// its length, with those bytes zeroed.
void BtSnoop::blank_secrets(Bytes& p) {
  if (p.size() < 4) return;
  if (p[0] == 0x01) {  // command: type, opcode, length, parameters at 4
    switch (uint16_t(p[1] | (p[2] << 8))) {
      case 0x040B: blank(p, 4 + 6, 16); break;   // Link Key Request Reply
      case 0x040D: blank(p, 4 + 7, 16); break;   // PIN Code Request Reply
      case 0x042E: blank(p, 4 + 6, 4); break;    // User Passkey Request Reply
      case 0x0430: blank(p, 4 + 6, 32); break;   // Remote OOB Data Request Reply
      case 0x045D: blank(p, 4 + 6, 64); break;   // Remote OOB Extended Data Request Reply
      case 0x0435:                               // Create / Accept Physical Link:
      case 0x0436: blank(p, 4 + 3, p.size()); break;  // handle, key length, key type, key
      case 0x0C11: blank_key_list(p, 4); break;  // Write Stored Link Key
      default: break;
    }
  } else if (p[0] == 0x04) {  // event: type, code, length, parameters at 3
    switch (p[1]) {
      case 0x18: blank(p, 3 + 6, 16); break;  // Link Key Notification
      case 0x15: blank_key_list(p, 3); break;  // Return Link Keys
      case 0x33:                              // User Confirmation Request
      case 0x3B: blank(p, 3 + 6, 4); break;   // User Passkey Notification
      case 0x0E:                              // Read Local OOB (Extended) Data's answer
        if (p.size() >= 6) {
          uint16_t op = uint16_t(p[4] | (p[5] << 8));
          if (op == 0x0C57) blank(p, 3 + 4, 32);
          if (op == 0x0C7D) blank(p, 3 + 4, 64);
        }
        break;
      default: break;
    }
  }
}

BtSnoop::~BtSnoop() {
  if (f_) std::fclose(f_);
}

bool BtSnoop::open(const std::string& path, bool keep_secrets) {
  keep_secrets_ = keep_secrets;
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
  Bytes body = pkt;
  if (!keep_secrets_) blank_secrets(body);
  r.insert(r.end(), body.begin(), body.end());
  std::fwrite(r.data(), 1, r.size(), f_);
  std::fflush(f_);
}

}  // namespace kvlsim
