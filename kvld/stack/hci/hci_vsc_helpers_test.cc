// Vendor-command helpers: the bytes each one sends.
#include "stack/hci/hci_vsc_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "stack/hci/testing/cmd_capture.h"

namespace {

void cb(void*) {}

TEST(VscHelpers, ParameterBytes) {
  kvl_test::CmdCapture cap;
  std::vector<UINT8> ram(300);
  for (size_t i = 0; i < ram.size(); ++i) ram[i] = UINT8(i);
  const UINT8 feat[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const UINT8 addr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const UINT8 carrier[5] = {9, 8, 7, 6, 5};
  tZTV73XX_RF_REPROG_TBL reprog{2, {{1, 2}, {3, 4}}};
  tZTV73XX_RF_ATTEN_TBL atten{1, 2, {{0xA1, 0xA2}}, {{0xB1, 0xB2}, {0xB3, 0xB4}}};
  struct Case {
    const char* name;
    std::function<tBTM_STATUS()> call;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {"peek bluerf", [] { return qse_vsc_super_peek_bluerf(0x33, cb); }, "0afc020133"},
      {"poke bluerf", [] { return qse_vsc_super_poke_bluerf(0x33, 0x44, cb); }, "0afc03023344"},
      {"peek armmem", [] { return qse_vsc_super_peek_armmem(0x12345678, cb); }, "0afc050478563412"},
      {"poke armmem", [] { return qse_vsc_super_poke_armmem(0x12345678, 0xAABBCCDD, cb); },
       "0afc090578563412ddccbbaa"},
      {"local features", [&] { return qse_vsc_write_local_features(feat, cb); }, "0bfc080102030405060708"},
      {"read ram", [] { return qse_vsc_read_ram(0x85D00, 16, cb); }, "4dfc05005d080010"},
      {"bd addr", [&] { return ZTV73XX_set_bd_addr(addr, cb); }, "01fc06112233445566"},
      {"carrier", [&] { return ZTV73XX_set_tx_carrier_frequency(carrier, cb); }, "14fc050908070605"},
      {"key size", [] { return ZTV73XX_set_encryption_key_size(0x0107, cb); }, "16fc020701"},
      {"clock 0", [] { return ZTV73XX_write_uart_clock_setting(0, cb); }, "45fc0101"},
      {"clock 2", [] { return ZTV73XX_write_uart_clock_setting(2, cb); }, "45fc0102"},
      {"clock 3", [] { return ZTV73XX_write_uart_clock_setting(3, cb); }, "45fc0101"},
      {"pcm mute", [] { return ZTV73XX_set_pcm_mute(FALSE, TRUE); }, "5efc0102"},
      {"pcm first", [] { return ZTV73XX_set_pcm_mute(TRUE, FALSE); }, "5efc0101"},
      {"rf reprogramming", [&] { return ZTV73XX_write_rf_reprogramming_table(&reprog, cb); }, "3cfc050201020304"},
      {"rf attenuation", [&] { return ZTV73XX_write_rf_attenuation_table(&atten, cb); }, "43fc080102a1a2b1b2b3b4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    auto sent = cap.take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c.hex, sent[0].hex());
  }
  // Write RAM keeps at most 251 data bytes.
  EXPECT_EQ(BTM_CMD_STARTED, qse_vsc_write_ram(0x85D00, 300, ram.data(), cb));
  auto sent = cap.take();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(255u, sent[0].params.size());
  EXPECT_EQ(250, sent[0].params.back());
  // No feature bytes: refused, nothing sent.
  EXPECT_EQ(BTM_ILLEGAL_VALUE, qse_vsc_write_local_features(nullptr, cb));
  reprog.count = 12;
  EXPECT_EQ(BTM_ILLEGAL_VALUE, ZTV73XX_write_rf_reprogramming_table(&reprog, cb));
  EXPECT_TRUE(cap.take().empty());
}

}  // namespace
