// Byte-by-byte encoding for the simulated controller. The simulator keeps
// its own reader and writer on purpose: it is the host's peer, and sharing
// the host's encoder would let a symmetrical mistake pass unseen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvlsim {

using Bytes = std::vector<uint8_t>;

class Writer {
 public:
  Writer& u8(unsigned v) {
    b_.push_back(uint8_t(v));
    return *this;
  }
  Writer& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Writer& u24(uint32_t v) { return u16(v & 0xFFFF).u8(v >> 16); }
  Writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Writer& bytes(std::span<const uint8_t> s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  Writer& zeros(size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
  }
  Bytes take() { return std::move(b_); }
  const Bytes& get() const { return b_; }

 private:
  Bytes b_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> s) : s_(s) {}
  bool ok() const { return ok_; }
  size_t left() const { return s_.size() - pos_; }
  uint8_t u8() {
    if (left() < 1) return fail();
    return s_[pos_++];
  }
  uint16_t u16() {
    uint16_t lo = u8();
    uint16_t hi = u8();
    return uint16_t(lo | (hi << 8));
  }
  uint32_t u32() {
    uint32_t lo = u16();
    uint32_t hi = u16();
    return lo | (hi << 16);
  }
  std::span<const uint8_t> take(size_t n) {
    if (left() < n) {
      fail();
      return {};
    }
    auto r = s_.subspan(pos_, n);
    pos_ += n;
    return r;
  }
  std::span<const uint8_t> rest() { return take(left()); }

 private:
  uint8_t fail() {
    ok_ = false;
    pos_ = s_.size();
    return 0;
  }
  std::span<const uint8_t> s_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Hex text helpers used by the scenario file and the control socket.
std::string to_hex(std::span<const uint8_t> b);
// Accepts pairs of hex digits, optionally separated by spaces, ':' or '-'.
bool from_hex(const std::string& text, Bytes* out);

}  // namespace kvlsim
