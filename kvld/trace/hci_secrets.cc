#include "trace/hci_secrets.h"

#include <cstring>

#include "platform/util/byte_stream.h"

namespace {

// Zeroes [from, from + n) clipped to the packet.
bool zero(UINT8* p, size_t len, size_t from, size_t n) {
  if (from >= len) return false;
  if (n > len - from) n = len - from;
  std::memset(p + from, 0, n);
  return n > 0;
}

// Groups of (address, 16-byte key) after a count byte at `at`.
bool zero_key_groups(UINT8* p, size_t len, size_t at) {
  if (at >= len) return false;
  bool any = false;
  size_t pos = at + 1;
  for (unsigned i = 0; i < p[at] && pos < len; ++i, pos += 22) any |= zero(p, len, pos + 6, 16);
  return any;
}

bool zero_cmd(UINT8* p, size_t len) {
  kvl::ByteReader r(p, len);
  UINT16 opcode = r.u16le();
  if (!r.ok()) return false;
  constexpr size_t kParams = 3;
  switch (opcode) {
    case 0x040B:  // Link Key Request Reply: address, key
      return zero(p, len, kParams + 6, 16);
    case 0x040D:  // PIN Code Request Reply: address, PIN length, PIN
      return zero(p, len, kParams + 7, 16);
    case 0x042E:  // User Passkey Request Reply: address, passkey
      return zero(p, len, kParams + 6, 4);
    case 0x0430:  // Remote OOB Data Request Reply: address, hash, randomizer
      return zero(p, len, kParams + 6, 32);
    case 0x045D:  // Remote OOB Extended Data Request Reply: address, two hashes and randomizers
      return zero(p, len, kParams + 6, 64);
    case 0x0435:  // Create / Accept Physical Link: handle, length, type, key
    case 0x0436:
      return zero(p, len, kParams + 3, len);
    case 0x0C11:  // Write Stored Link Key: count, then address and key each
      return zero_key_groups(p, len, kParams);
    default:
      return false;
  }
}

bool zero_evt(UINT8* p, size_t len) {
  if (len < 2) return false;
  constexpr size_t kParams = 2;
  switch (p[0]) {
    case 0x18:  // Link Key Notification: address, key, key type
      return zero(p, len, kParams + 6, 16);
    case 0x15:  // Return Link Keys: count, then address and key each
      return zero_key_groups(p, len, kParams);
    case 0x33:  // User Confirmation Request: address, the number both users compare
    case 0x3B:  // User Passkey Notification: address, passkey
      return zero(p, len, kParams + 6, 4);
    case 0x0E: {  // Command Complete of Read Local OOB (Extended) Data
      kvl::ByteReader r(p + kParams, len - kParams);
      r.u8();
      UINT16 opcode = r.u16le();
      if (!r.ok()) return false;
      if (opcode == 0x0C57) return zero(p, len, kParams + 4, 32);
      if (opcode == 0x0C7D) return zero(p, len, kParams + 4, 64);
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

BOOLEAN kvl_hci_zero_secrets(UINT8 h4_type, UINT8* p, size_t len) {
  if (!p) return FALSE;
  if (h4_type == HCI_H4_CMD) return zero_cmd(p, len) ? TRUE : FALSE;
  if (h4_type == HCI_H4_EVT) return zero_evt(p, len) ? TRUE : FALSE;
  return FALSE;
}
