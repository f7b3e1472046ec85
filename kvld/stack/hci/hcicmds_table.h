// Golden table of the HCI command builders: each case calls one builder
// and gives the command bytes the controller must receive (opcode,
// parameter length, parameters).
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "stack/hci/hcimsgs.h"

namespace hcicmds_table {

struct Case {
  const char* name;
  std::function<BOOLEAN()> build;
  const char* bytes;
};

inline const BD_ADDR kAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
#define A " 66 55 44 33 22 11 "
inline const LINK_KEY kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                              0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
#define KEY " 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01 00 "
inline const UINT8 kKey2[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
#define KEY2 " 1f 1e 1d 1c 1b 1a 19 18 17 16 15 14 13 12 11 10 "
inline const UINT8 kKey32[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
inline const LAP kGiac = {0x9E, 0x8B, 0x33};
inline const DEV_CLASS kClass = {0x5A, 0x02, 0x0C};
inline const UINT8 kEventMask[8] = {0x00, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#define EVMASK " ff ff ff ff ff 1f 00 00 "
inline const tHCI_EXT_FLOW_SPEC kTx = {1, 1, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
inline const tHCI_EXT_FLOW_SPEC kRx = {2, 1, 0x0200, 0x00001000, 0x00002000, 0x00003000};
#define FLOWS " 01 01 ff ff ff ff ff ff ff ff ff ff ff ff ff ff 02 01 00 02 00 10 00 00 00 20 00 00 00 30 00 00 "
#define Z12 " 00 00 00 00 00 00 00 00 00 00 00 00 "
#define Z16 " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
#define Z240 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16 Z16

inline void vsc_cback(void*) {}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline std::vector<Case> cases() {
  static const std::string name_bytes = "13 0c f8 6b 76 6c 64 00" + repeat(" 00", 243);
  static const std::string eir_bytes = "52 0c f1 01 02 09 41" + repeat(" 00", 237);
  static const std::string rev32 = [] {
    std::string s;
    char b[4];
    for (int i = 31; i >= 0; --i) {
      snprintf(b, sizeof(b), " %02x", i);
      s += b;
    }
    return s;
  }();
  static const std::string cpl = "35 04 23 01 20 03" + rev32;
  static const std::string apl = "36 04 13 01 10 03 1f 1e 1d 1c 1b 1a 19 18 17 16 15 14 13 12 11 10";
  return {
      // Link control.
      {"inquiry", [] { return btsnd_hcic_inquiry(kGiac, 8, 0); }, "01 04 05 33 8b 9e 08 00"},
      {"inq_cancel", [] { return btsnd_hcic_inq_cancel(); }, "02 04 00"},
      {"per_inq_mode", [] { return btsnd_hcic_per_inq_mode(0x0030, 0x0020, kGiac, 8, 5); },
       "03 04 09 30 00 20 00 33 8b 9e 08 05"},
      {"exit_per_inq", [] { return btsnd_hcic_exit_per_inq(); }, "04 04 00"},
      {"create_conn", [] { return btsnd_hcic_create_conn(kAddr, 0xCC18, 1, 0, 0x1234, 1); },
       "05 04 0d" A "18 cc 01 00 34 12 01"},
      {"disconnect", [] { return btsnd_hcic_disconnect(0x0123, 0x13); }, "06 04 03 23 01 13"},
      {"add_SCO_conn", [] { return btsnd_hcic_add_SCO_conn(0x0001, 0x00E0); }, "07 04 04 01 00 e0 00"},
      {"create_conn_cancel", [] { return btsnd_hcic_create_conn_cancel(kAddr); }, "08 04 06" A},
      {"accept_conn", [] { return btsnd_hcic_accept_conn(kAddr, 1); }, "09 04 07" A "01"},
      {"reject_conn", [] { return btsnd_hcic_reject_conn(kAddr, 0x0D); }, "0a 04 07" A "0d"},
      {"link_key_req_reply", [] { return btsnd_hcic_link_key_req_reply(kAddr, kKey); }, "0b 04 16" A KEY},
      {"link_key_neg_reply", [] { return btsnd_hcic_link_key_neg_reply(kAddr); }, "0c 04 06" A},
      {"pin_code_req_reply",
       [] { return btsnd_hcic_pin_code_req_reply(kAddr, 4, reinterpret_cast<const UINT8*>("1234")); },
       "0d 04 17" A "04 31 32 33 34" Z12},
      {"pin_code_neg_reply", [] { return btsnd_hcic_pin_code_neg_reply(kAddr); }, "0e 04 06" A},
      {"change_conn_type", [] { return btsnd_hcic_change_conn_type(0x0001, 0xCC18); }, "0f 04 04 01 00 18 cc"},
      {"auth_request", [] { return btsnd_hcic_auth_request(0x0001); }, "11 04 02 01 00"},
      {"set_conn_encrypt", [] { return btsnd_hcic_set_conn_encrypt(0x0001, TRUE); }, "13 04 03 01 00 01"},
      {"change_link_key", [] { return btsnd_hcic_change_link_key(0x0001); }, "15 04 02 01 00"},
      {"master_link_key", [] { return btsnd_hcic_master_link_key(TRUE); }, "17 04 01 01"},
      {"rmt_name_req", [] { return btsnd_hcic_rmt_name_req(kAddr, 1, 0, 0x1234); }, "19 04 0a" A "01 00 34 12"},
      {"rmt_name_req_cancel", [] { return btsnd_hcic_rmt_name_req_cancel(kAddr); }, "1a 04 06" A},
      {"rmt_features_req", [] { return btsnd_hcic_rmt_features_req(0x0001); }, "1b 04 02 01 00"},
      {"rmt_ext_features", [] { return btsnd_hcic_rmt_ext_features(0x0001, 1); }, "1c 04 03 01 00 01"},
      {"rmt_ver_req", [] { return btsnd_hcic_rmt_ver_req(0x0001); }, "1d 04 02 01 00"},
      {"read_rmt_clk_offset", [] { return btsnd_hcic_read_rmt_clk_offset(0x0001); }, "1f 04 02 01 00"},
      {"read_lmp_handle", [] { return btsnd_hcic_read_lmp_handle(0x0001); }, "20 04 02 01 00"},
      {"setup_esco_conn", [] { return btsnd_hcic_setup_esco_conn(0x0001, 8000, 8000, 0x000A, 0x0060, 1, 0x003F); },
       "28 04 11 01 00 40 1f 00 00 40 1f 00 00 0a 00 60 00 01 3f 00"},
      {"accept_esco_conn",
       [] { return btsnd_hcic_accept_esco_conn(kAddr, 8000, 8000, 0x000A, 0x0060, 1, 0x003F); },
       "29 04 15" A "40 1f 00 00 40 1f 00 00 0a 00 60 00 01 3f 00"},
      {"reject_esco_conn", [] { return btsnd_hcic_reject_esco_conn(kAddr, 0x0D); }, "2a 04 07" A "0d"},
      {"io_cap_req_reply", [] { return btsnd_hcic_io_cap_req_reply(kAddr, 1, 0, 3); }, "2b 04 09" A "01 00 03"},
      {"io_cap_req_neg_reply", [] { return btsnd_hcic_io_cap_req_neg_reply(kAddr, 0x18); }, "34 04 07" A "18"},
      {"user_conf_reply yes", [] { return btsnd_hcic_user_conf_reply(kAddr, TRUE); }, "2c 04 06" A},
      {"user_conf_reply no", [] { return btsnd_hcic_user_conf_reply(kAddr, FALSE); }, "2d 04 06" A},
      {"user_passkey_reply", [] { return btsnd_hcic_user_passkey_reply(kAddr, 123456); }, "2e 04 0a" A "40 e2 01 00"},
      {"user_passkey_neg_reply", [] { return btsnd_hcic_user_passkey_neg_reply(kAddr); }, "2f 04 06" A},
      {"rem_oob_reply", [] { return btsnd_hcic_rem_oob_reply(kAddr, kKey, kKey2); }, "30 04 26" A KEY KEY2},
      {"rem_oob_neg_reply", [] { return btsnd_hcic_rem_oob_neg_reply(kAddr); }, "33 04 06" A},
      // AMP physical and logical links.
      {"create_physical_link", [] { return btsnd_hcic_create_physical_link(0, 1, 32, 3, kKey32); }, cpl.c_str()},
      {"accept_physical_link", [] { return btsnd_hcic_accept_physical_link(0, 1, 16, 3, kKey32); }, apl.c_str()},
      {"disc_physical_link", [] { return btsnd_hcic_disc_physical_link(0, 1, 0x13); }, "37 04 02 01 13"},
      {"create_logical_link", [] { return btsnd_hcic_create_logical_link(0, 1, &kTx, &kRx); }, "38 04 21 01" FLOWS},
      {"accept_logical_link", [] { return btsnd_hcic_accept_logical_link(0, 1, &kTx, &kRx); }, "39 04 21 01" FLOWS},
      {"disc_logical_link", [] { return btsnd_hcic_disc_logical_link(0, 0x0002); }, "3a 04 02 02 00"},
      {"logical_link_cancel", [] { return btsnd_hcic_logical_link_cancel(0, 1, 2); }, "3b 04 02 01 02"},
      {"flow_spec_modify", [] { return btsnd_hcic_flow_spec_modify(0, 0x0002, &kTx, &kRx); }, "3c 04 22 02 00" FLOWS},
      // Link policy.
      {"hold_mode", [] { return btsnd_hcic_hold_mode(1, 0x0100, 0x0020); }, "01 08 06 01 00 00 01 20 00"},
      {"sniff_mode", [] { return btsnd_hcic_sniff_mode(1, 0x0320, 0x0190, 4, 1); },
       "03 08 0a 01 00 20 03 90 01 04 00 01 00"},
      {"exit_sniff_mode", [] { return btsnd_hcic_exit_sniff_mode(1); }, "04 08 02 01 00"},
      {"park_mode", [] { return btsnd_hcic_park_mode(1, 0x0100, 0x0020); }, "05 08 06 01 00 00 01 20 00"},
      {"exit_park_mode", [] { return btsnd_hcic_exit_park_mode(1); }, "06 08 02 01 00"},
      {"qos_setup", [] { return btsnd_hcic_qos_setup(1, 0, 1, 0x11223344, 0x55667788, 0x000061A8, 0xFFFFFFFF); },
       "07 08 14 01 00 00 01 44 33 22 11 88 77 66 55 a8 61 00 00 ff ff ff ff"},
      {"role_discovery", [] { return btsnd_hcic_role_discovery(1); }, "09 08 02 01 00"},
      {"switch_role", [] { return btsnd_hcic_switch_role(kAddr, 0); }, "0b 08 07" A "00"},
      {"read_policy_set", [] { return btsnd_hcic_read_policy_set(1); }, "0c 08 02 01 00"},
      {"write_policy_set", [] { return btsnd_hcic_write_policy_set(1, 0x0005); }, "0d 08 04 01 00 05 00"},
      {"read_def_policy_set", [] { return btsnd_hcic_read_def_policy_set(); }, "0e 08 00"},
      {"write_def_policy_set", [] { return btsnd_hcic_write_def_policy_set(0x000F); }, "0f 08 02 0f 00"},
      {"flow_specification",
       [] { return btsnd_hcic_flow_specification(1, 0, 0, 1, 0x11223344, 0x55667788, 0x99AABBCC, 0x000061A8); },
       "10 08 15 01 00 00 00 01 44 33 22 11 88 77 66 55 cc bb aa 99 a8 61 00 00"},
      {"sniff_sub_rate", [] { return btsnd_hcic_sniff_sub_rate(1, 0x0200, 0x0010, 0x0020); },
       "11 08 08 01 00 00 02 10 00 20 00"},
      // Controller and baseband.
      {"set_event_mask", [] { return btsnd_hcic_set_event_mask(0, kEventMask); }, "01 0c 08" EVMASK},
      {"reset", [] { return btsnd_hcic_reset(0); }, "03 0c 00"},
      {"set_event_filter clear", [] { return btsnd_hcic_set_event_filter(0, 0, nullptr, 0); }, "05 0c 01 00"},
      {"set_event_filter class",
       [] {
         const UINT8 c[6] = {0x5A, 0x02, 0x0C, 0xFF, 0xFF, 0xFE};
         return btsnd_hcic_set_event_filter(1, 1, c, 6);
       },
       "05 0c 08 01 01 0c 02 5a fe ff ff"},
      {"set_event_filter address",
       [] {
         const UINT8 c[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x02};
         return btsnd_hcic_set_event_filter(2, 2, c, 7);
       },
       "05 0c 09 02 02" A "02"},
      {"set_event_filter all devices",
       [] {
         const UINT8 c[1] = {0x02};
         return btsnd_hcic_set_event_filter(2, 0, c, 1);
       },
       "05 0c 03 02 00 02"},
      {"flush", [] { return btsnd_hcic_flush(0, 1); }, "08 0c 02 01 00"},
      {"read_pin_type", [] { return btsnd_hcic_read_pin_type(); }, "09 0c 00"},
      {"write_pin_type", [] { return btsnd_hcic_write_pin_type(1); }, "0a 0c 01 01"},
      {"new_unit_key", [] { return btsnd_hcic_new_unit_key(); }, "0b 0c 00"},
      {"read_stored_key", [] { return btsnd_hcic_read_stored_key(kAddr, FALSE); }, "0d 0c 07" A "00"},
      {"write_stored_key", [] { return btsnd_hcic_write_stored_key(1, &kAddr, &kKey); }, "11 0c 17 01" A KEY},
      {"delete_stored_key", [] { return btsnd_hcic_delete_stored_key(kAddr, TRUE); }, "12 0c 07" A "01"},
      {"change_name", [] { return btsnd_hcic_change_name("kvld"); }, name_bytes.c_str()},
      {"read_name", [] { return btsnd_hcic_read_name(); }, "14 0c 00"},
      {"read_conn_acc_tout", [] { return btsnd_hcic_read_conn_acc_tout(0); }, "15 0c 00"},
      {"write_conn_acc_tout", [] { return btsnd_hcic_write_conn_acc_tout(0, 0x1FA0); }, "16 0c 02 a0 1f"},
      {"read_page_tout", [] { return btsnd_hcic_read_page_tout(); }, "17 0c 00"},
      {"write_page_tout", [] { return btsnd_hcic_write_page_tout(0x2000); }, "18 0c 02 00 20"},
      {"read_scan_enable", [] { return btsnd_hcic_read_scan_enable(); }, "19 0c 00"},
      {"write_scan_enable", [] { return btsnd_hcic_write_scan_enable(3); }, "1a 0c 01 03"},
      {"read_pagescan_cfg", [] { return btsnd_hcic_read_pagescan_cfg(); }, "1b 0c 00"},
      {"write_pagescan_cfg", [] { return btsnd_hcic_write_pagescan_cfg(0x0800, 0x0012); }, "1c 0c 04 00 08 12 00"},
      {"read_inqscan_cfg", [] { return btsnd_hcic_read_inqscan_cfg(); }, "1d 0c 00"},
      {"write_inqscan_cfg", [] { return btsnd_hcic_write_inqscan_cfg(0x1000, 0x0012); }, "1e 0c 04 00 10 12 00"},
      {"read_auth_enable", [] { return btsnd_hcic_read_auth_enable(); }, "1f 0c 00"},
      {"write_auth_enable", [] { return btsnd_hcic_write_auth_enable(1); }, "20 0c 01 01"},
      {"read_encr_mode", [] { return btsnd_hcic_read_encr_mode(); }, "21 0c 00"},
      {"write_encr_mode", [] { return btsnd_hcic_write_encr_mode(1); }, "22 0c 01 01"},
      {"read_dev_class", [] { return btsnd_hcic_read_dev_class(); }, "23 0c 00"},
      {"write_dev_class", [] { return btsnd_hcic_write_dev_class(kClass); }, "24 0c 03 0c 02 5a"},
      {"read_voice_settings", [] { return btsnd_hcic_read_voice_settings(); }, "25 0c 00"},
      {"write_voice_settings", [] { return btsnd_hcic_write_voice_settings(0x0060); }, "26 0c 02 60 00"},
      {"read_auto_flush_tout", [] { return btsnd_hcic_read_auto_flush_tout(1); }, "27 0c 02 01 00"},
      {"write_auto_flush_tout", [] { return btsnd_hcic_write_auto_flush_tout(1, 0x0010); }, "28 0c 04 01 00 10 00"},
      {"read_num_bcast_xmit", [] { return btsnd_hcic_read_num_bcast_xmit(); }, "29 0c 00"},
      {"write_num_bcast_xmit", [] { return btsnd_hcic_write_num_bcast_xmit(2); }, "2a 0c 01 02"},
      {"read_hold_mode_act", [] { return btsnd_hcic_read_hold_mode_act(); }, "2b 0c 00"},
      {"write_hold_mode_act", [] { return btsnd_hcic_write_hold_mode_act(3); }, "2c 0c 01 03"},
      {"read_tx_power", [] { return btsnd_hcic_read_tx_power(1, 0); }, "2d 0c 03 01 00 00"},
      {"read_sco_flow_enable", [] { return btsnd_hcic_read_sco_flow_enable(); }, "2e 0c 00"},
      {"write_sco_flow_enable", [] { return btsnd_hcic_write_sco_flow_enable(1); }, "2f 0c 01 01"},
      {"set_host_flow_ctrl", [] { return btsnd_hcic_set_host_flow_ctrl(1); }, "31 0c 01 01"},
      {"set_host_buf_size", [] { return btsnd_hcic_set_host_buf_size(0x02A0, 0x40, 0x0008, 0x0004); },
       "33 0c 07 a0 02 40 08 00 04 00"},
      {"host_num_xmitted_pkts",
       [] {
         const UINT16 h[2] = {1, 2}, n[2] = {3, 4};
         return btsnd_hcic_host_num_xmitted_pkts(2, h, n);
       },
       "35 0c 09 02 01 00 03 00 02 00 04 00"},
      {"read_link_super_tout", [] { return btsnd_hcic_read_link_super_tout(0, 1); }, "36 0c 02 01 00"},
      {"write_link_super_tout", [] { return btsnd_hcic_write_link_super_tout(0, 1, 0x7D00); }, "37 0c 04 01 00 00 7d"},
      {"read_max_iac", [] { return btsnd_hcic_read_max_iac(); }, "38 0c 00"},
      {"read_cur_iac_lap", [] { return btsnd_hcic_read_cur_iac_lap(); }, "39 0c 00"},
      {"write_cur_iac_lap",
       [] {
         const LAP laps[2] = {{0x9E, 0x8B, 0x33}, {0x9E, 0x8B, 0x00}};
         return btsnd_hcic_write_cur_iac_lap(2, laps);
       },
       "3a 0c 07 02 33 8b 9e 00 8b 9e"},
      {"read_page_scan_per", [] { return btsnd_hcic_read_page_scan_per(); }, "3b 0c 00"},
      {"write_page_scan_per", [] { return btsnd_hcic_write_page_scan_per(1); }, "3c 0c 01 01"},
      {"read_page_scan_mode", [] { return btsnd_hcic_read_page_scan_mode(); }, "3d 0c 00"},
      {"write_page_scan_mode", [] { return btsnd_hcic_write_page_scan_mode(0); }, "3e 0c 01 00"},
      {"set_afh_host_channel_class",
       [] {
         const UINT8 m[10] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x0F};
         return btsnd_hcic_set_afh_host_channel_class(m);
       },
       "3f 0c 0a 0f f0 ff ff ff ff ff ff ff 7f"},
      {"set_afh_channels 20..30", [] { return btsnd_hcic_set_afh_channels(20, 30); },
       "3f 0c 0a ff ff 0f 80 ff ff ff ff ff 7f"},
      {"set_afh_channels 30..20", [] { return btsnd_hcic_set_afh_channels(30, 20); },
       "3f 0c 0a ff ff ff ff ff ff ff ff ff 7f"},
      {"set_afh_channels 0..79", [] { return btsnd_hcic_set_afh_channels(0, 79); },
       "3f 0c 0a ff ff ff ff ff ff ff ff ff 7f"},
      {"read_inqscan_type", [] { return btsnd_hcic_read_inqscan_type(); }, "42 0c 00"},
      {"write_inqscan_type", [] { return btsnd_hcic_write_inqscan_type(1); }, "43 0c 01 01"},
      {"read_inquiry_mode", [] { return btsnd_hcic_read_inquiry_mode(); }, "44 0c 00"},
      {"write_inquiry_mode", [] { return btsnd_hcic_write_inquiry_mode(2); }, "45 0c 01 02"},
      {"read_pagescan_type", [] { return btsnd_hcic_read_pagescan_type(); }, "46 0c 00"},
      {"write_pagescan_type", [] { return btsnd_hcic_write_pagescan_type(1); }, "47 0c 01 01"},
      {"read_afh_channel_assessment_mode", [] { return btsnd_hcic_read_afh_channel_assessment_mode(); }, "48 0c 00"},
      {"write_afh_channel_assessment_mode", [] { return btsnd_hcic_write_afh_channel_assessment_mode(1); },
       "49 0c 01 01"},
      {"read_ext_inquiry_response", [] { return btsnd_hcic_read_ext_inquiry_response(); }, "51 0c 00"},
      {"write_ext_inquiry_response",
       [] {
         BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(2));
         if (!p) return BOOLEAN(FALSE);
         UINT8* eir = reinterpret_cast<UINT8*>(p + 1) + 4;
         std::memset(eir, 0, HCI_EXT_INQ_RESPONSE_LEN);
         eir[0] = 0x02;
         eir[1] = 0x09;
         eir[2] = 0x41;
         return btsnd_hcic_write_ext_inquiry_response(p, 1);
       },
       eir_bytes.c_str()},
      {"refresh_encryption_key", [] { return btsnd_hcic_refresh_encryption_key(1); }, "53 0c 02 01 00"},
      {"read_simple_pairing_mode", [] { return btsnd_hcic_read_simple_pairing_mode(); }, "55 0c 00"},
      {"write_simple_pairing_mode", [] { return btsnd_hcic_write_simple_pairing_mode(1); }, "56 0c 01 01"},
      {"read_local_oob_data", [] { return btsnd_hcic_read_local_oob_data(); }, "57 0c 00"},
      {"read_inq_tx_power", [] { return btsnd_hcic_read_inq_tx_power(); }, "58 0c 00"},
      {"write_inq_tx_power", [] { return btsnd_hcic_write_inq_tx_power(-5); }, "59 0c 01 fb"},
      {"write_default_erroneous_data_rpt", [] { return btsnd_hcic_write_default_erroneous_data_rpt(1); },
       "5b 0c 01 01"},
      {"enhanced_flush", [] { return btsnd_hcic_enhanced_flush(1, 0); }, "5f 0c 03 01 00 00"},
      {"send_keypress_notif", [] { return btsnd_hcic_send_keypress_notif(kAddr, 2); }, "60 0c 07" A "02"},
      {"read_logical_link_accept_timeout", [] { return btsnd_hcic_read_logical_link_accept_timeout(0); }, "61 0c 00"},
      {"write_logical_link_accept_timeout", [] { return btsnd_hcic_write_logical_link_accept_timeout(0, 0x1FA0); },
       "62 0c 02 a0 1f"},
      {"set_event_mask_page_2", [] { return btsnd_hcic_set_event_mask_page_2(0, kEventMask); }, "63 0c 08" EVMASK},
      {"read_location_data", [] { return btsnd_hcic_read_location_data(0); }, "64 0c 00"},
      {"write_location_data", [] { return btsnd_hcic_write_location_data(0, 1, 0x4247, 0x20, 0); },
       "65 0c 05 01 47 42 20 00"},
      {"read_flow_control_mode", [] { return btsnd_hcic_read_flow_control_mode(0); }, "66 0c 00"},
      {"write_flow_control_mode", [] { return btsnd_hcic_write_flow_control_mode(0, 1); }, "67 0c 01 01"},
      {"read_be_flush_timeout", [] { return btsnd_hcic_read_be_flush_timeout(0, 2); }, "69 0c 02 02 00"},
      {"write_be_flush_timeout", [] { return btsnd_hcic_write_be_flush_timeout(0, 2, 0x00010000); },
       "6a 0c 06 02 00 00 00 01 00"},
      {"short_range_mode", [] { return btsnd_hcic_short_range_mode(0, 1, 1); }, "6b 0c 02 01 01"},
      // Informational.
      {"read_local_ver", [] { return btsnd_hcic_read_local_ver(0); }, "01 10 00"},
      {"read_local_supported_cmds", [] { return btsnd_hcic_read_local_supported_cmds(0); }, "02 10 00"},
      {"read_local_features", [] { return btsnd_hcic_read_local_features(); }, "03 10 00"},
      {"read_local_ext_features", [] { return btsnd_hcic_read_local_ext_features(1); }, "04 10 01 01"},
      {"read_buffer_size", [] { return btsnd_hcic_read_buffer_size(); }, "05 10 00"},
      {"read_country_code", [] { return btsnd_hcic_read_country_code(); }, "07 10 00"},
      {"read_bd_addr", [] { return btsnd_hcic_read_bd_addr(); }, "09 10 00"},
      {"read_data_block_size", [] { return btsnd_hcic_read_data_block_size(0); }, "0a 10 00"},
      // Status.
      {"read_fail_contact_count", [] { return btsnd_hcic_read_fail_contact_count(0, 1); }, "01 14 02 01 00"},
      {"reset_fail_contact_count", [] { return btsnd_hcic_reset_fail_contact_count(0, 1); }, "02 14 02 01 00"},
      {"get_link_quality", [] { return btsnd_hcic_get_link_quality(1); }, "03 14 02 01 00"},
      {"read_rssi", [] { return btsnd_hcic_read_rssi(1); }, "05 14 02 01 00"},
      {"read_encr_key_size", [] { return btsnd_hcic_read_encr_key_size(0x41); }, "08 14 02 41 00"},
      {"read_afh_channel_map", [] { return btsnd_hcic_read_afh_channel_map(1); }, "06 14 02 01 00"},
      {"read_clock", [] { return btsnd_hcic_read_clock(1, 1); }, "07 14 03 01 00 01"},
      {"read_local_amp_info", [] { return btsnd_hcic_read_local_amp_info(0); }, "09 14 00"},
      {"read_local_amp_assoc", [] { return btsnd_hcic_read_local_amp_assoc(0, 1, 0, 0x0100); },
       "0a 14 05 01 00 00 00 01"},
      {"write_remote_amp_assoc",
       [] {
         const UINT8 frag[3] = {0xAA, 0xBB, 0xCC};
         return btsnd_hcic_write_remote_amp_assoc(0, 1, 0, 3, frag);
       },
       "0b 14 08 01 00 00 03 00 aa bb cc"},
      // Testing.
      {"read_loopback_mode", [] { return btsnd_hcic_read_loopback_mode(); }, "01 18 00"},
      {"write_loopback_mode", [] { return btsnd_hcic_write_loopback_mode(1); }, "02 18 01 01"},
      {"enable_test_mode", [] { return btsnd_hcic_enable_test_mode(); }, "03 18 00"},
      {"write_simp_pair_debug_mode", [] { return btsnd_hcic_write_simp_pair_debug_mode(1); }, "04 18 01 01"},
      {"nop", [] { return btsnd_hcic_nop(); }, "00 00 00"},
      {"vendor_spec_cmd",
       [] {
         void* p = GKI_getbuf(2 + 15);
         if (!p) return BOOLEAN(FALSE);
         const UINT8 d[2] = {0x01, 0x02};
         btsnd_hcic_vendor_spec_cmd(p, 0x0027, 2, d, vsc_cback);
         return BOOLEAN(TRUE);
       },
       "27 fc 02 01 02"},
  };
}

#undef A
#undef KEY
#undef KEY2
#undef EVMASK
#undef FLOWS
#undef Z12
#undef Z16
#undef Z240

}  // namespace hcicmds_table
