/*
 * Cuts the host's bytes into packets one byte at a time, so a packet may span several feed calls.
 * need_ counts down the header bytes first, then the payload bytes.
 */
#include "h4.h"

#include <cstdio>

namespace kvlsim {

namespace {
size_t header_size(uint8_t type) {
  switch (type) {
    case kH4Command: return 3;
    case kH4Acl: return 4;
    case kH4Sco: return 3;
    case kH4LmDiag: return 63;  // fixed payload, no header
    default: return 0;
  }
}
}  // namespace

void H4Framer::feed(std::span<const uint8_t> data) {
  for (uint8_t b : data) {
    if (cur_.empty()) {
      size_t h = header_size(b);
      if (h == 0) {
        ++bad_type_bytes_;
        continue;
      }
      cur_.push_back(b);
      need_ = h;
      header_done_ = false;
      continue;
    }
    cur_.push_back(b);
    if (--need_ > 0) continue;
    if (!header_done_ && cur_[0] != kH4LmDiag) {
      header_done_ = true;
      switch (cur_[0]) {
        case kH4Command: need_ = cur_[3]; break;
        // Little-endian length: bytes 05 01 give 0x0105, 261 payload bytes.
        case kH4Acl: need_ = size_t(cur_[3]) | (size_t(cur_[4]) << 8); break;
        case kH4Sco: need_ = cur_[3]; break;
      }
      if (need_ > 0) continue;
    }
    // State is reset before the sink runs, so the sink finds the framer between packets.
    Bytes done;
    done.swap(cur_);
    need_ = 0;
    header_done_ = false;
    sink_(done);
  }
}

}  // namespace kvlsim
