// H4 framing of the host's byte stream into packets, and the packet types.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "bytes.h"

namespace kvlsim {

enum : uint8_t {
  kH4Command = 0x01,
  kH4Acl = 0x02,
  kH4Sco = 0x03,
  kH4Event = 0x04,
  kH4LmDiag = 0x07,
};

// Frames the host-to-controller stream: commands, ACL, SCO and LM
// diagnostic packets. Each whole packet (type byte first) goes to the sink;
// a byte that starts no known packet type is counted and skipped.
class H4Framer {
 public:
  using Sink = std::function<void(const Bytes& packet)>;
  explicit H4Framer(Sink sink) : sink_(std::move(sink)) {}
  void feed(std::span<const uint8_t> data);
  void reset() {
    cur_.clear();
    need_ = 0;
    header_done_ = false;
  }
  uint64_t bad_type_bytes() const { return bad_type_bytes_; }

 private:
  Sink sink_;
  Bytes cur_;
  size_t need_ = 0;
  bool header_done_ = false;
  uint64_t bad_type_bytes_ = 0;
};

}  // namespace kvlsim
