// Helpers that pack one vendor-specific command of the controller family
// each and send it through BTM_VendorSpecificCommand. Each returns what
// that returns (a tBTM_RESULT); cb receives the completion record.
#pragma once

#include "platform/gki/bt_types.h"
#include "stack/btm/btm_api.h"

#define HCI_ZTV_SUPER_PEEK_POKE 0xFC0A
#define HCI_ZTV_WRITE_LOCAL_FEATURES 0xFC0B
#define HCI_ZTV_SET_BDADDR 0xFC01
#define HCI_ZTV_SET_TX_CARRIER_FREQ 0xFC14
#define HCI_ZTV_SET_ENCR_KEY_SIZE 0xFC16
#define HCI_ZTV_UART_CLOCK_SETTING 0xFC45
#define HCI_ZTV_SET_PCM_MUTE 0xFC5E
#define HCI_ZTV_RF_REPROGRAMMING 0xFC3C
#define HCI_ZTV_RF_ATTENUATION 0xFC43

#define VSC_BLUERF_PEEK 1
#define VSC_BLUERF_POKE 2
#define VSC_ARMMEM_PEEK 4
#define VSC_ARMMEM_POKE 5
#define VSC_WRITE_RAM_MAX 251
#define VSC_RF_REPROG_MAX 11
#define VSC_RF_ATTEN_MAX 8

struct tZTV73XX_RF_REPROG_TBL {
  UINT8 count;
  UINT8 entries[VSC_RF_REPROG_MAX][2];
};
struct tZTV73XX_RF_ATTEN_TBL {
  UINT8 count1;
  UINT8 count2;
  UINT8 list1[VSC_RF_ATTEN_MAX][2];
  UINT8 list2[VSC_RF_ATTEN_MAX][2];
};

tBTM_STATUS qse_vsc_super_peek_bluerf(UINT8 reg, tBTM_CMPL_CB* cb);
tBTM_STATUS qse_vsc_super_poke_bluerf(UINT8 reg, UINT8 value, tBTM_CMPL_CB* cb);
tBTM_STATUS qse_vsc_super_peek_armmem(UINT32 addr, tBTM_CMPL_CB* cb);
tBTM_STATUS qse_vsc_super_poke_armmem(UINT32 addr, UINT32 value, tBTM_CMPL_CB* cb);
tBTM_STATUS qse_vsc_write_local_features(const UINT8* p_features, tBTM_CMPL_CB* cb);
tBTM_STATUS qse_vsc_write_ram(UINT32 addr, UINT16 len, const UINT8* p_data, tBTM_CMPL_CB* cb);
tBTM_STATUS qse_vsc_read_ram(UINT32 addr, UINT8 len, tBTM_CMPL_CB* cb);
tBTM_STATUS ZTV73XX_set_bd_addr(const UINT8* p_addr, tBTM_CMPL_CB* cb);
tBTM_STATUS ZTV73XX_set_tx_carrier_frequency(const UINT8* p_params, tBTM_CMPL_CB* cb);
tBTM_STATUS ZTV73XX_set_encryption_key_size(UINT16 key_size, tBTM_CMPL_CB* cb);
tBTM_STATUS ZTV73XX_write_uart_clock_setting(UINT8 setting, tBTM_CMPL_CB* cb);
tBTM_STATUS ZTV73XX_set_pcm_mute(BOOLEAN first, BOOLEAN mute);
tBTM_STATUS ZTV73XX_write_rf_reprogramming_table(const tZTV73XX_RF_REPROG_TBL* p_tbl, tBTM_CMPL_CB* cb);
tBTM_STATUS ZTV73XX_write_rf_attenuation_table(const tZTV73XX_RF_ATTEN_TBL* p_tbl, tBTM_CMPL_CB* cb);
