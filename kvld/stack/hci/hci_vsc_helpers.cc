// Vendor-specific command helpers: parameters packed little-endian,
// passed through otherwise.
#include "stack/hci/hci_vsc_helpers.h"

#include <algorithm>

#include "platform/util/byte_stream.h"

namespace {
template <size_t N, typename Fill>
tBTM_STATUS vsc_send(UINT16 opcode, tBTM_CMPL_CB* cb, Fill&& fill) {
  UINT8 buf[N];
  kvl::ByteWriter w(buf, N);
  fill(w);
  return BTM_VendorSpecificCommand(opcode, UINT8(w.size()), buf, cb);
}
}  // namespace

tBTM_STATUS qse_vsc_super_peek_bluerf(UINT8 reg, tBTM_CMPL_CB* cb) {
  return vsc_send<2>(HCI_ZTV_SUPER_PEEK_POKE, cb, [&](kvl::ByteWriter& w) { w.u8(VSC_BLUERF_PEEK).u8(reg); });
}

tBTM_STATUS qse_vsc_super_poke_bluerf(UINT8 reg, UINT8 value, tBTM_CMPL_CB* cb) {
  return vsc_send<3>(HCI_ZTV_SUPER_PEEK_POKE, cb,
                     [&](kvl::ByteWriter& w) { w.u8(VSC_BLUERF_POKE).u8(reg).u8(value); });
}

tBTM_STATUS qse_vsc_super_peek_armmem(UINT32 addr, tBTM_CMPL_CB* cb) {
  return vsc_send<5>(HCI_ZTV_SUPER_PEEK_POKE, cb, [&](kvl::ByteWriter& w) { w.u8(VSC_ARMMEM_PEEK).u32le(addr); });
}

tBTM_STATUS qse_vsc_super_poke_armmem(UINT32 addr, UINT32 value, tBTM_CMPL_CB* cb) {
  return vsc_send<9>(HCI_ZTV_SUPER_PEEK_POKE, cb,
                     [&](kvl::ByteWriter& w) { w.u8(VSC_ARMMEM_POKE).u32le(addr).u32le(value); });
}

tBTM_STATUS qse_vsc_write_local_features(const UINT8* p_features, tBTM_CMPL_CB* cb) {
  if (p_features == nullptr) return BTM_ILLEGAL_VALUE;
  return vsc_send<8>(HCI_ZTV_WRITE_LOCAL_FEATURES, cb, [&](kvl::ByteWriter& w) { w.bytes(p_features, 8); });
}

tBTM_STATUS qse_vsc_write_ram(UINT32 addr, UINT16 len, const UINT8* p_data, tBTM_CMPL_CB* cb) {
  UINT16 n = std::min<UINT16>(len, VSC_WRITE_RAM_MAX);
  if (p_data == nullptr) n = 0;
  return vsc_send<4 + VSC_WRITE_RAM_MAX>(0xFC4C, cb, [&](kvl::ByteWriter& w) { w.u32le(addr).bytes(p_data, n); });
}

tBTM_STATUS qse_vsc_read_ram(UINT32 addr, UINT8 len, tBTM_CMPL_CB* cb) {
  return vsc_send<5>(0xFC4D, cb, [&](kvl::ByteWriter& w) { w.u32le(addr).u8(len); });
}

tBTM_STATUS ZTV73XX_set_bd_addr(const UINT8* p_addr, tBTM_CMPL_CB* cb) {
  if (p_addr == nullptr) return BTM_ILLEGAL_VALUE;
  return vsc_send<6>(HCI_ZTV_SET_BDADDR, cb, [&](kvl::ByteWriter& w) { w.bytes(p_addr, 6); });
}

tBTM_STATUS ZTV73XX_set_tx_carrier_frequency(const UINT8* p_params, tBTM_CMPL_CB* cb) {
  if (p_params == nullptr) return BTM_ILLEGAL_VALUE;
  return vsc_send<5>(HCI_ZTV_SET_TX_CARRIER_FREQ, cb, [&](kvl::ByteWriter& w) { w.bytes(p_params, 5); });
}

tBTM_STATUS ZTV73XX_set_encryption_key_size(UINT16 key_size, tBTM_CMPL_CB* cb) {
  return vsc_send<2>(HCI_ZTV_SET_ENCR_KEY_SIZE, cb, [&](kvl::ByteWriter& w) { w.u16le(key_size); });
}

tBTM_STATUS ZTV73XX_write_uart_clock_setting(UINT8 setting, tBTM_CMPL_CB* cb) {
  UINT8 v = (setting == 1 || setting == 2) ? setting : 1;
  return vsc_send<1>(HCI_ZTV_UART_CLOCK_SETTING, cb, [&](kvl::ByteWriter& w) { w.u8(v); });
}

tBTM_STATUS ZTV73XX_set_pcm_mute(BOOLEAN first, BOOLEAN mute) {
  UINT8 v = UINT8((first ? 0x01 : 0) | (mute ? 0x02 : 0));
  return vsc_send<1>(HCI_ZTV_SET_PCM_MUTE, nullptr, [&](kvl::ByteWriter& w) { w.u8(v); });
}

tBTM_STATUS ZTV73XX_write_rf_reprogramming_table(const tZTV73XX_RF_REPROG_TBL* p_tbl, tBTM_CMPL_CB* cb) {
  if (p_tbl == nullptr || p_tbl->count > VSC_RF_REPROG_MAX) return BTM_ILLEGAL_VALUE;
  return vsc_send<1 + 2 * VSC_RF_REPROG_MAX>(HCI_ZTV_RF_REPROGRAMMING, cb, [&](kvl::ByteWriter& w) {
    w.u8(p_tbl->count);
    for (UINT8 i = 0; i < p_tbl->count; ++i) w.bytes(p_tbl->entries[i], 2);
  });
}

tBTM_STATUS ZTV73XX_write_rf_attenuation_table(const tZTV73XX_RF_ATTEN_TBL* p_tbl, tBTM_CMPL_CB* cb) {
  if (p_tbl == nullptr || p_tbl->count1 > VSC_RF_ATTEN_MAX || p_tbl->count2 > VSC_RF_ATTEN_MAX)
    return BTM_ILLEGAL_VALUE;
  return vsc_send<2 + 4 * VSC_RF_ATTEN_MAX>(HCI_ZTV_RF_ATTENUATION, cb, [&](kvl::ByteWriter& w) {
    w.u8(p_tbl->count1).u8(p_tbl->count2);
    for (UINT8 i = 0; i < p_tbl->count1; ++i) w.bytes(p_tbl->list1[i], 2);
    for (UINT8 i = 0; i < p_tbl->count2; ++i) w.bytes(p_tbl->list2[i], 2);
  });
}
