// The one reader and writer for everything that crosses a wire or a file.
// Fields are encoded byte by byte, never by copying a struct. A reader
// never reads past its span: a short read returns zeros and marks the
// reader failed, so callers check ok() once after a run of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kvl {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  ByteReader(const uint8_t* p, size_t n) : data_(p, n) {}

  bool ok() const { return ok_; }
  size_t remaining() const { return data_.size() - pos_; }
  size_t pos() const { return pos_; }
  const uint8_t* cur() const { return data_.data() + pos_; }
  bool has(size_t n) const { return remaining() >= n; }

  uint8_t u8() {
    if (!need(1)) return 0;
    return data_[pos_++];
  }
  uint16_t u16le() {
    if (!need(2)) return 0;
    uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint16_t u16be() {
    if (!need(2)) return 0;
    uint16_t v = uint16_t((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t u24le() {
    if (!need(3)) return 0;
    uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) |
                 (uint32_t(data_[pos_ + 2]) << 16);
    pos_ += 3;
    return v;
  }
  uint32_t u32le() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + size_t(i)];
    pos_ += 4;
    return v;
  }
  uint32_t u32be() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_ + size_t(i)];
    pos_ += 4;
    return v;
  }
  uint64_t u64be() {
    uint64_t hi = u32be();
    return (hi << 32) | u32be();
  }
  // Copies n bytes in wire order.
  bool bytes(uint8_t* out, size_t n) {
    if (!need(n)) {
      if (n) std::memset(out, 0, n);
      return false;
    }
    if (n) std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // Copies n bytes reversing their order (HCI addresses, classes, keys).
  bool bytes_reversed(uint8_t* out, size_t n) {
    if (!need(n)) {
      if (n) std::memset(out, 0, n);
      return false;
    }
    for (size_t i = 0; i < n; ++i) out[n - 1 - i] = data_[pos_ + i];
    pos_ += n;
    return true;
  }
  std::span<const uint8_t> take(size_t n) {
    if (!need(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  bool skip(size_t n) {
    if (!need(n)) return false;
    pos_ += n;
    return true;
  }

 private:
  bool need(size_t n) {
    if (!ok_ || remaining() < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}
  ByteWriter(uint8_t* p, size_t n) : out_(p, n) {}

  bool ok() const { return ok_; }
  size_t size() const { return pos_; }
  size_t remaining() const { return out_.size() - pos_; }
  uint8_t* cur() { return out_.data() + pos_; }

  ByteWriter& u8(uint8_t v) {
    if (need(1)) out_[pos_++] = v;
    return *this;
  }
  ByteWriter& u16le(uint16_t v) {
    if (need(2)) {
      out_[pos_++] = uint8_t(v);
      out_[pos_++] = uint8_t(v >> 8);
    }
    return *this;
  }
  ByteWriter& u16be(uint16_t v) {
    if (need(2)) {
      out_[pos_++] = uint8_t(v >> 8);
      out_[pos_++] = uint8_t(v);
    }
    return *this;
  }
  ByteWriter& u24le(uint32_t v) {
    if (need(3))
      for (int i = 0; i < 3; ++i) out_[pos_++] = uint8_t(v >> (8 * i));
    return *this;
  }
  ByteWriter& u32le(uint32_t v) {
    if (need(4))
      for (int i = 0; i < 4; ++i) out_[pos_++] = uint8_t(v >> (8 * i));
    return *this;
  }
  ByteWriter& u32be(uint32_t v) {
    if (need(4))
      for (int i = 3; i >= 0; --i) out_[pos_++] = uint8_t(v >> (8 * i));
    return *this;
  }
  ByteWriter& u64be(uint64_t v) {
    u32be(uint32_t(v >> 32));
    return u32be(uint32_t(v));
  }
  // Copies n bytes; they may lie in the output already, anywhere (a value
  // moved within its own buffer).
  ByteWriter& bytes(const uint8_t* p, size_t n) {
    if (need(n) && n) {
      std::memmove(out_.data() + pos_, p, n);
      pos_ += n;
    }
    return *this;
  }
  // Moves past n bytes written in place before the fields in front of
  // them.
  ByteWriter& skip(size_t n) {
    if (need(n)) pos_ += n;
    return *this;
  }
  ByteWriter& bytes_reversed(const uint8_t* p, size_t n) {
    if (need(n))
      for (size_t i = 0; i < n; ++i) out_[pos_++] = p[n - 1 - i];
    return *this;
  }
  ByteWriter& fill(uint8_t v, size_t n) {
    if (need(n))
      for (size_t i = 0; i < n; ++i) out_[pos_++] = v;
    return *this;
  }

 private:
  bool need(size_t n) {
    if (!ok_ || remaining() < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<uint8_t> out_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace kvl
