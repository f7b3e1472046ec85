// HCI command builders. Each takes the command's parameters in the order
// the controller expects them, lays the command packet out in a pool-2
// buffer and hands it to the command flow. Each returns FALSE when no
// buffer was free (nothing is sent then), TRUE otherwise.
#pragma once

#include "platform/gki/bt_types.h"
#include "stack/hci/hcidefs.h"

// Completion callback of a vendor-specific command; receives a
// tBTM_VSC_CMPL record (stack/hci/hci_vsc_cback.h).
typedef void(tBTM_CMPL_CB)(void* p1);

// Link control.
BOOLEAN btsnd_hcic_inquiry(const LAP inq_lap, UINT8 duration, UINT8 response_cnt);
// Ends an inquiry still running. By the HCI standard the answer is a Command Complete, and no
// Inquiry Complete event follows for the cancelled inquiry.
BOOLEAN btsnd_hcic_inq_cancel();
// Both periods count units of 1.28 s, and the standard wants max_period > min_period > duration: a
// duration of 4 needs a minimum of at least 5 and a maximum of at least 6. The maximum comes first
// in the argument list.
BOOLEAN btsnd_hcic_per_inq_mode(UINT16 max_period, UINT16 min_period, const LAP inq_lap,
                                UINT8 duration, UINT8 response_cnt);
BOOLEAN btsnd_hcic_exit_per_inq();
// packet_types is a bit mask. In the standard's clock offset field bit 15 marks the offset as
// valid, so a known offset of 0x1234 travels as 0x9234.
BOOLEAN btsnd_hcic_create_conn(const BD_ADDR dest, UINT16 packet_types, UINT8 page_scan_rep_mode,
                               UINT8 page_scan_mode, UINT16 clock_offset, UINT8 allow_switch);
// TRUE says only that the command was handed on; the link is down once the Disconnection Complete
// event has arrived.
BOOLEAN btsnd_hcic_disconnect(UINT16 handle, UINT8 reason);
BOOLEAN btsnd_hcic_add_SCO_conn(UINT16 handle, UINT16 packet_types);
// Named by address because a connection still being paged has no handle yet. A Connection Complete
// event still ends the attempt.
BOOLEAN btsnd_hcic_create_conn_cancel(const BD_ADDR dest);
// role 0 asks to become master of the new link, 1 to stay slave.
BOOLEAN btsnd_hcic_accept_conn(const BD_ADDR dest, UINT8 role);
BOOLEAN btsnd_hcic_reject_conn(const BD_ADDR dest, UINT8 reason);
// Answers a Link Key Request event. Authentication waits in the controller until this or the
// negative reply is sent; the negative one leads to a new pairing.
BOOLEAN btsnd_hcic_link_key_req_reply(const BD_ADDR bd_addr, const LINK_KEY link_key);
BOOLEAN btsnd_hcic_link_key_neg_reply(const BD_ADDR bd_addr);
// pin_code_len runs from 1 to 16. The command's PIN field is 16 bytes wide whatever the length, so
// the length tells the controller how many of them count.
BOOLEAN btsnd_hcic_pin_code_req_reply(const BD_ADDR bd_addr, UINT8 pin_code_len, const UINT8* pin_code);
BOOLEAN btsnd_hcic_pin_code_neg_reply(const BD_ADDR bd_addr);
BOOLEAN btsnd_hcic_change_conn_type(UINT16 handle, UINT16 packet_types);
BOOLEAN btsnd_hcic_auth_request(UINT16 handle);
// The link has to be authenticated before encryption can be turned on; the Encryption Change event
// reports the outcome.
BOOLEAN btsnd_hcic_set_conn_encrypt(UINT16 handle, BOOLEAN enable);
BOOLEAN btsnd_hcic_change_link_key(UINT16 handle);
BOOLEAN btsnd_hcic_master_link_key(BOOLEAN key_flag);
BOOLEAN btsnd_hcic_rmt_name_req(const BD_ADDR bd_addr, UINT8 page_scan_rep_mode, UINT8 page_scan_mode,
                                UINT16 clock_offset);
BOOLEAN btsnd_hcic_rmt_name_req_cancel(const BD_ADDR bd_addr);
BOOLEAN btsnd_hcic_rmt_features_req(UINT16 handle);
// Page 0 holds the same bits as the plain features request; higher pages exist only on controllers
// with extended features.
BOOLEAN btsnd_hcic_rmt_ext_features(UINT16 handle, UINT8 page_num);
BOOLEAN btsnd_hcic_rmt_ver_req(UINT16 handle);
BOOLEAN btsnd_hcic_read_rmt_clk_offset(UINT16 handle);
BOOLEAN btsnd_hcic_read_lmp_handle(UINT16 handle);
// Bandwidths are in bytes per second, so 64 kbit/s voice is 8000 each way; max_latency is in
// milliseconds. For a new link the handle is that of the ACL link which will carry it.
BOOLEAN btsnd_hcic_setup_esco_conn(UINT16 handle, UINT32 tx_bw, UINT32 rx_bw, UINT16 max_latency,
                                   UINT16 voice, UINT8 retrans_effort, UINT16 packet_types);
// The answering side has no handle for the requested link yet, so it names the peer by address and
// offers its own limits in the same units as the setup call.
BOOLEAN btsnd_hcic_accept_esco_conn(const BD_ADDR bd_addr, UINT32 tx_bw, UINT32 rx_bw, UINT16 max_latency,
                                    UINT16 content_fmt, UINT8 retrans_effort, UINT16 packet_types);
BOOLEAN btsnd_hcic_reject_esco_conn(const BD_ADDR bd_addr, UINT8 reason);
BOOLEAN btsnd_hcic_io_cap_req_reply(const BD_ADDR bd_addr, UINT8 capability, UINT8 oob_present,
                                    UINT8 auth_req);
BOOLEAN btsnd_hcic_io_cap_req_neg_reply(const BD_ADDR bd_addr, UINT8 err_code);
// The standard has separate commands for yes and no; is_yes stands for that choice, which is why
// this reply has no negative partner in the list.
BOOLEAN btsnd_hcic_user_conf_reply(const BD_ADDR bd_addr, BOOLEAN is_yes);
// The passkey is a number from 0 to 999999, not digits in text: a displayed 000123 is passed as
// 123.
BOOLEAN btsnd_hcic_user_passkey_reply(const BD_ADDR bd_addr, UINT32 value);
BOOLEAN btsnd_hcic_user_passkey_neg_reply(const BD_ADDR bd_addr);
// p_c is the peer's 16-byte hash and p_r its 16-byte randomizer, both received out of band.
BOOLEAN btsnd_hcic_rem_oob_reply(const BD_ADDR bd_addr, const UINT8* p_c, const UINT8* p_r);
BOOLEAN btsnd_hcic_rem_oob_neg_reply(const BD_ADDR bd_addr);

// AMP physical and logical links (first argument: controller id).
// p_key points at a 32-byte key area; a 16-byte key is its second half.
BOOLEAN btsnd_hcic_create_physical_link(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 key_length, UINT8 key_type,
                                        const UINT8* p_key);
// Takes the same arguments as the create call, so a 16-byte key again sits in bytes 16 to 31 of
// the key area.
BOOLEAN btsnd_hcic_accept_physical_link(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 key_length, UINT8 key_type,
                                        const UINT8* p_key);
BOOLEAN btsnd_hcic_disc_physical_link(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 reason);
BOOLEAN btsnd_hcic_create_logical_link(UINT8 ctrl_id, UINT8 phy_hdl, const tHCI_EXT_FLOW_SPEC* p_tx,
                                       const tHCI_EXT_FLOW_SPEC* p_rx);
BOOLEAN btsnd_hcic_accept_logical_link(UINT8 ctrl_id, UINT8 phy_hdl, const tHCI_EXT_FLOW_SPEC* p_tx,
                                       const tHCI_EXT_FLOW_SPEC* p_rx);
BOOLEAN btsnd_hcic_disc_logical_link(UINT8 ctrl_id, UINT16 logical_handle);
// Cancels by physical link and flow spec id, because a logical handle is first assigned when the
// link completes.
BOOLEAN btsnd_hcic_logical_link_cancel(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 tx_flow_spec_id);
BOOLEAN btsnd_hcic_flow_spec_modify(UINT8 ctrl_id, UINT16 logical_handle, const tHCI_EXT_FLOW_SPEC* p_tx,
                                    const tHCI_EXT_FLOW_SPEC* p_rx);

// Link policy.
BOOLEAN btsnd_hcic_hold_mode(UINT16 handle, UINT16 max_hold_period, UINT16 min_hold_period);
// Periods are in slots of 0.625 ms and must be even: 800 slots make 500 ms. As with hold and park,
// the maximum is passed before the minimum.
BOOLEAN btsnd_hcic_sniff_mode(UINT16 handle, UINT16 max_sniff_period, UINT16 min_sniff_period,
                              UINT16 sniff_attempt, UINT16 sniff_timeout);
BOOLEAN btsnd_hcic_exit_sniff_mode(UINT16 handle);
BOOLEAN btsnd_hcic_park_mode(UINT16 handle, UINT16 beacon_max_interval, UINT16 beacon_min_interval);
BOOLEAN btsnd_hcic_exit_park_mode(UINT16 handle);
BOOLEAN btsnd_hcic_qos_setup(UINT16 handle, UINT8 flags, UINT8 service_type, UINT32 token_rate,
                             UINT32 peak, UINT32 latency, UINT32 delay_var);
BOOLEAN btsnd_hcic_role_discovery(UINT16 handle);
BOOLEAN btsnd_hcic_switch_role(const BD_ADDR bd_addr, UINT8 role);
BOOLEAN btsnd_hcic_read_policy_set(UINT16 handle);
BOOLEAN btsnd_hcic_write_policy_set(UINT16 handle, UINT16 settings);
BOOLEAN btsnd_hcic_read_def_policy_set();
BOOLEAN btsnd_hcic_write_def_policy_set(UINT16 settings);
BOOLEAN btsnd_hcic_flow_specification(UINT16 handle, UINT8 flags, UINT8 flow_direct, UINT8 service_type,
                                      UINT32 token_rate, UINT32 token_bucket_size, UINT32 peak,
                                      UINT32 latency);
BOOLEAN btsnd_hcic_sniff_sub_rate(UINT16 handle, UINT16 max_lat, UINT16 min_remote_lat,
                                  UINT16 min_local_lat);

// Controller and baseband.
BOOLEAN btsnd_hcic_set_event_mask(UINT8 ctrl_id, const UINT8* event_mask);
// Each mask page is 8 bytes long, and an event whose bit is clear goes unreported.
BOOLEAN btsnd_hcic_set_event_mask_page_2(UINT8 ctrl_id, const UINT8* event_mask);
// The controller falls back to its defaults and drops its links, so event masks, scan settings and
// the like must be sent again afterwards.
BOOLEAN btsnd_hcic_reset(UINT8 ctrl_id);
// The layout and length of filt_cond depend on the two type arguments; filter type 0 clears all
// filters and takes no condition.
BOOLEAN btsnd_hcic_set_event_filter(UINT8 filt_type, UINT8 filt_cond_type, const UINT8* filt_cond,
                                    UINT8 filt_cond_len);
BOOLEAN btsnd_hcic_flush(UINT8 ctrl_id, UINT16 handle);
BOOLEAN btsnd_hcic_read_pin_type();
BOOLEAN btsnd_hcic_write_pin_type(UINT8 type);
BOOLEAN btsnd_hcic_new_unit_key();
BOOLEAN btsnd_hcic_read_stored_key(const BD_ADDR bd_addr, BOOLEAN read_all_flag);
// The arrays run in parallel: bd_addr[i] belongs to link_key[i]. One entry takes 6 + 16 bytes
// after the count byte, so 11 keys (243 bytes) fit the 255-byte parameter limit and 12 (265) do
// not.
BOOLEAN btsnd_hcic_write_stored_key(UINT8 num_keys, const BD_ADDR* bd_addr, const LINK_KEY* link_key);
BOOLEAN btsnd_hcic_delete_stored_key(const BD_ADDR bd_addr, BOOLEAN delete_all_flag);
// The standard's name field is 248 bytes of UTF-8, ended by a zero byte when the name is shorter.
BOOLEAN btsnd_hcic_change_name(const char* name);
BOOLEAN btsnd_hcic_read_name();
BOOLEAN btsnd_hcic_read_conn_acc_tout(UINT8 ctrl_id);
BOOLEAN btsnd_hcic_write_conn_acc_tout(UINT8 ctrl_id, UINT16 timeout);
BOOLEAN btsnd_hcic_read_page_tout();
// Counted in slots of 0.625 ms: 8192 gives 5.12 s.
BOOLEAN btsnd_hcic_write_page_tout(UINT16 timeout);
BOOLEAN btsnd_hcic_read_scan_enable();
// Bit 0 turns inquiry scan on and bit 1 page scan, so 3 makes the device both discoverable and
// connectable, and 0 neither.
BOOLEAN btsnd_hcic_write_scan_enable(UINT8 flag);
BOOLEAN btsnd_hcic_read_pagescan_cfg();
// Both values are in 0.625 ms slots and the window may not exceed the interval; an interval of
// 2048 scans once every 1.28 s.
BOOLEAN btsnd_hcic_write_pagescan_cfg(UINT16 interval, UINT16 window);
BOOLEAN btsnd_hcic_read_inqscan_cfg();
BOOLEAN btsnd_hcic_write_inqscan_cfg(UINT16 interval, UINT16 window);
BOOLEAN btsnd_hcic_read_auth_enable();
BOOLEAN btsnd_hcic_write_auth_enable(UINT8 flag);
BOOLEAN btsnd_hcic_read_encr_mode();
BOOLEAN btsnd_hcic_write_encr_mode(UINT8 mode);
BOOLEAN btsnd_hcic_read_dev_class();
BOOLEAN btsnd_hcic_write_dev_class(const DEV_CLASS dev_class);
BOOLEAN btsnd_hcic_read_voice_settings();
BOOLEAN btsnd_hcic_write_voice_settings(UINT16 flags);
BOOLEAN btsnd_hcic_read_auto_flush_tout(UINT16 handle);
BOOLEAN btsnd_hcic_write_auto_flush_tout(UINT16 handle, UINT16 timeout);
BOOLEAN btsnd_hcic_read_num_bcast_xmit();
BOOLEAN btsnd_hcic_write_num_bcast_xmit(UINT8 num);
BOOLEAN btsnd_hcic_read_hold_mode_act();
BOOLEAN btsnd_hcic_write_hold_mode_act(UINT8 flags);
BOOLEAN btsnd_hcic_read_tx_power(UINT16 handle, UINT8 type);
BOOLEAN btsnd_hcic_read_sco_flow_enable();
BOOLEAN btsnd_hcic_write_sco_flow_enable(UINT8 flag);
BOOLEAN btsnd_hcic_set_host_flow_ctrl(UINT8 value);
BOOLEAN btsnd_hcic_set_host_buf_size(UINT16 acl_len, UINT8 sco_len, UINT16 acl_num, UINT16 sco_num);
// Gives buffer credits back to the controller when host flow control is on. handle[i] pairs with
// num_pkts[i], and each pair takes 4 bytes, so 63 pairs are the most one command can hold.
// Normally no event answers it.
BOOLEAN btsnd_hcic_host_num_xmitted_pkts(UINT8 num_handles, const UINT16* handle, const UINT16* num_pkts);
BOOLEAN btsnd_hcic_read_link_super_tout(UINT8 ctrl_id, UINT16 handle);
// In 0.625 ms slots, so 32000 is 20 s; 0 turns supervision off, and a lost link is then not
// noticed by timeout.
BOOLEAN btsnd_hcic_write_link_super_tout(UINT8 ctrl_id, UINT16 handle, UINT16 timeout);
BOOLEAN btsnd_hcic_read_max_iac();
BOOLEAN btsnd_hcic_read_cur_iac_lap();
BOOLEAN btsnd_hcic_write_cur_iac_lap(UINT8 num_cur_iac, const LAP* iac_lap);
BOOLEAN btsnd_hcic_read_page_scan_per();
BOOLEAN btsnd_hcic_write_page_scan_per(UINT8 mode);
BOOLEAN btsnd_hcic_read_page_scan_mode();
BOOLEAN btsnd_hcic_write_page_scan_mode(UINT8 mode);
// The map is 10 bytes with one bit for each of the 79 channels, channel 0 in the lowest bit of the
// first byte. The standard wants at least 20 channels left usable.
BOOLEAN btsnd_hcic_set_afh_host_channel_class(const UINT8* p_afhchannelmap);
BOOLEAN btsnd_hcic_set_afh_channels(UINT8 first, UINT8 last);
BOOLEAN btsnd_hcic_read_inqscan_type();
BOOLEAN btsnd_hcic_write_inqscan_type(UINT8 type);
BOOLEAN btsnd_hcic_read_inquiry_mode();
// 0 gives plain results, 1 adds RSSI, 2 allows extended results; the mode decides which inquiry
// result event arrives.
BOOLEAN btsnd_hcic_write_inquiry_mode(UINT8 mode);
BOOLEAN btsnd_hcic_read_pagescan_type();
BOOLEAN btsnd_hcic_write_pagescan_type(UINT8 type);
BOOLEAN btsnd_hcic_read_afh_channel_assessment_mode();
BOOLEAN btsnd_hcic_write_afh_channel_assessment_mode(UINT8 mode);
BOOLEAN btsnd_hcic_read_ext_inquiry_response();
// p_buf: a caller's buffer with the 240 EIR bytes at data offset 4.
BOOLEAN btsnd_hcic_write_ext_inquiry_response(BT_HDR* p_buf, UINT8 fec_req);
BOOLEAN btsnd_hcic_refresh_encryption_key(UINT16 handle);
BOOLEAN btsnd_hcic_read_simple_pairing_mode();
BOOLEAN btsnd_hcic_write_simple_pairing_mode(UINT8 mode);
// The controller makes a new hash and randomizer for each read, so values handed to a peer earlier
// no longer match.
BOOLEAN btsnd_hcic_read_local_oob_data();
BOOLEAN btsnd_hcic_read_inq_tx_power();
// The level is signed, in dBm, so negative values are ordinary.
BOOLEAN btsnd_hcic_write_inq_tx_power(INT8 level);
BOOLEAN btsnd_hcic_write_default_erroneous_data_rpt(UINT8 level);
// Unlike the plain flush, this drops only packets marked as automatically flushable.
BOOLEAN btsnd_hcic_enhanced_flush(UINT16 handle, UINT8 packet_type);
BOOLEAN btsnd_hcic_send_keypress_notif(const BD_ADDR bd_addr, UINT8 notif);
BOOLEAN btsnd_hcic_read_logical_link_accept_timeout(UINT8 ctrl_id);
BOOLEAN btsnd_hcic_write_logical_link_accept_timeout(UINT8 ctrl_id, UINT16 timeout);
BOOLEAN btsnd_hcic_read_location_data(UINT8 ctrl_id);
BOOLEAN btsnd_hcic_write_location_data(UINT8 ctrl_id, UINT8 domain_aware, UINT16 domain, UINT8 options,
                                       UINT8 mobility);
BOOLEAN btsnd_hcic_read_flow_control_mode(UINT8 ctrl_id);
BOOLEAN btsnd_hcic_write_flow_control_mode(UINT8 ctrl_id, UINT8 mode);
BOOLEAN btsnd_hcic_read_be_flush_timeout(UINT8 ctrl_id, UINT16 logical_handle);
BOOLEAN btsnd_hcic_write_be_flush_timeout(UINT8 ctrl_id, UINT16 logical_handle, UINT32 timeout);
BOOLEAN btsnd_hcic_short_range_mode(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 mode);

// Informational.
BOOLEAN btsnd_hcic_read_local_ver(UINT8 ctrl_id);
BOOLEAN btsnd_hcic_read_local_supported_cmds(UINT8 ctrl_id);
BOOLEAN btsnd_hcic_read_local_features();
BOOLEAN btsnd_hcic_read_local_ext_features(UINT8 page_num);
BOOLEAN btsnd_hcic_read_buffer_size();
BOOLEAN btsnd_hcic_read_country_code();
BOOLEAN btsnd_hcic_read_bd_addr();
BOOLEAN btsnd_hcic_read_data_block_size(UINT8 ctrl_id);

// Status.
BOOLEAN btsnd_hcic_read_fail_contact_count(UINT8 ctrl_id, UINT16 handle);
BOOLEAN btsnd_hcic_reset_fail_contact_count(UINT8 ctrl_id, UINT16 handle);
BOOLEAN btsnd_hcic_get_link_quality(UINT16 handle);
// For these links the value is relative to the controller's ideal receive range: 0 means within
// it, not 0 dBm.
BOOLEAN btsnd_hcic_read_rssi(UINT16 handle);
BOOLEAN btsnd_hcic_read_encr_key_size(UINT16 handle);
BOOLEAN btsnd_hcic_read_afh_channel_map(UINT16 handle);
// which_clock 0 reads the local clock and ignores the handle; 1 reads the piconet clock of that
// link.
BOOLEAN btsnd_hcic_read_clock(UINT16 handle, UINT8 which_clock);
BOOLEAN btsnd_hcic_read_local_amp_info(UINT8 ctrl_id);
// Long data is read in pieces: len_so_far is 0 at first, then the bytes already received, such as
// 248 after one full fragment.
BOOLEAN btsnd_hcic_read_local_amp_assoc(UINT8 ctrl_id, UINT8 phy_hdl, UINT16 len_so_far,
                                        UINT16 max_len);
// remaining_len includes the fragment being sent. With 600 bytes in pieces of 248, the pairs of
// len_so_far and remaining_len are 0/600, 248/352 and 496/104.
BOOLEAN btsnd_hcic_write_remote_amp_assoc(UINT8 ctrl_id, UINT8 phy_hdl, UINT16 len_so_far,
                                          UINT16 remaining_len, const UINT8* p_fragment);

// Testing.
BOOLEAN btsnd_hcic_read_loopback_mode();
BOOLEAN btsnd_hcic_write_loopback_mode(UINT8 mode);
// The device stays in test mode until it is reset.
BOOLEAN btsnd_hcic_enable_test_mode();
BOOLEAN btsnd_hcic_write_simp_pair_debug_mode(UINT8 debug_mode);

// No operation: opcode 0, no parameters.
BOOLEAN btsnd_hcic_nop();

// Vendor-specific command in a caller's buffer: opcode 0xFC00 | ocf; the
// 4 bytes in front of the command hold the completion callback's slot.
void btsnd_hcic_vendor_spec_cmd(void* buffer, UINT16 opcode, UINT8 len, const UINT8* p_data,
                                tBTM_CMPL_CB* p_cmd_cplt_cback);

// ACL data: writes the ACL header in front of the data (the buffer needs
// 4 bytes of room before its data) and hands it to the HCI transport.
BOOLEAN btsnd_hcic_data(BT_HDR* p_buf, UINT16 len, UINT16 handle, UINT8 boundary, UINT8 broadcast);
