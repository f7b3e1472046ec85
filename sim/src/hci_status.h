// HCI error codes the simulated controllers answer with.
#pragma once

#include <cstdint>

namespace kvlsim {

// Unscoped with a uint8_t base, so a code goes into a packet byte without a cast. The list is not
// in numeric order: 0x16 stands after 0x1A.
enum : uint8_t {
  kSuccess = 0x00,
  kUnknownCommand = 0x01,
  kUnknownConnection = 0x02,
  kPageTimeout = 0x04,
  kAuthFailure = 0x05,
  kKeyMissing = 0x06,
  kLimit = 0x09,
  kAlreadyExists = 0x0B,
  kCommandDisallowed = 0x0C,
  kAcceptTimeout = 0x10,
  kUnsupportedValue = 0x11,
  kInvalidParams = 0x12,
  kUnsupportedRemoteFeature = 0x1A,
  kLocalHost = 0x16,
  kRoleChangeNotAllowed = 0x21,
  kTransactionCollision = 0x23,
  kLmpPduNotAllowed = 0x24,
};

}  // namespace kvlsim
