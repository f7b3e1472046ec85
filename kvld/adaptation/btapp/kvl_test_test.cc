// The parameter bytes of the three radio test commands as built from a
// test request, by the optional fields each layout has.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "adaptation/btapp/kvl_test.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    char t[3];
    snprintf(t, sizeof(t), "%02x", p[i]);
    s += t;
  }
  return s;
}

// A request whose byte i is 0x40 + i, with the layout switches set.
tKVL_TST_TXRX_REQ request(uint8_t sel, uint8_t b14, uint8_t b15, uint8_t b18) {
  tKVL_TST_TXRX_REQ q{};
  for (size_t i = 0; i < q.size(); ++i) q[i] = uint8_t(0x40 + i);
  q[4] = sel;
  q[14] = b14;
  q[15] = b15;
  q[18] = b18;
  return q;
}

TEST(KvlTestCommands, ParametersFollowEachLayout) {
  using Builder = size_t (*)(const tKVL_TST_TXRX_REQ&, std::span<uint8_t>);
  struct Row {
    const char* what;
    Builder build;
    tKVL_TST_TXRX_REQ req;
    const char* want;
  } rows[] = {
      // Address, m, [13 when m is 1], 16, 17, 20, 21, 22, p, [19 when p > 7].
      {"tx m=1 p=8", qse_tx_test_params, request(0, 0, 1, 8), "45464748494a" "01" "4d" "505154" "5556" "08" "53"},
      {"tx m=0 p=3", qse_tx_test_params, request(0, 0, 0, 3), "45464748494a" "00" "505154" "5556" "03"},
      {"tx m=1 p=7", qse_tx_test_params, request(0, 0, 1, 7), "45464748494a" "01" "4d" "505154" "5556" "07"},
      {"rx", qse_rx_test_params, request(0, 0, 0, 0), "45464748494a" "4b4c" "4d" "50" "51" "54" "5556"},
      {"carrier selector", qse_carrier_params, request(1, 0, 0, 0), "0102"},
      {"carrier k=0 q=3", qse_carrier_params, request(0, 0, 0, 3), "00" "4d" "00" "03"},
      {"carrier k=5 q=9", qse_carrier_params, request(0, 5, 0, 9), "00" "4d" "05" "50" "09" "53"},
  };
  // The address is request bytes 5 to 10 (0x45 to 0x4a), sent as they came.
  for (const Row& r : rows) {
    uint8_t out[16];
    size_t n = r.build(r.req, std::span<uint8_t>(out));
    EXPECT_EQ(r.want, hex(out, n)) << r.what;
  }
}

}  // namespace
