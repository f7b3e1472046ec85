// The framework's side of the printing glue's bulk encoding, for tests:
// requests written item by item, event payloads read back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/util/byte_stream.h"

namespace btapp_pr_test {

using Bytes = std::vector<uint8_t>;

struct BulkOut {
  Bytes b;
  BulkOut& byte(uint8_t v) { return b.push_back(v), *this; }
  BulkOut& i32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  BulkOut& str(const std::string& s) {
    i32(uint32_t(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    return byte(0);
  }
  BulkOut& arr(const Bytes& v) {
    i32(uint32_t(v.size()));
    return raw(v);
  }
  // Byte by byte: GCC 12 at -O3 misreads a range insert here as an
  // overflow (-Wstringop-overflow).
  BulkOut& raw(const Bytes& v) {
    for (uint8_t c : v) b.push_back(c);
    return *this;
  }
};

// Reads strings of an event payload: "(null)" for length 0, "(bad)" for
// one cut short or without its NUL.
struct BulkIn {
  Bytes b;
  kvl::ByteReader r;
  explicit BulkIn(Bytes v) : b(std::move(v)), r(b) {}
  std::string str() {
    uint32_t l = r.u32le();
    if (l == 0) return "(null)";
    auto s = r.take(l);
    if (s.size() != l || s[l - 1] != 0) return "(bad)";
    return std::string(reinterpret_cast<const char*>(s.data()), l - 1);
  }
};

}  // namespace btapp_pr_test
