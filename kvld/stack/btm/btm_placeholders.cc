// Recording stand-ins of the device manager: every entry point the HCI
// layer and the stack task call records its call (stack_call_record.h)
// and, where it has a result, returns the one a test set. The device
// manager replaces this file.
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"

#include <string>

void btm_amp_timeout(tGKI_TIMER_ENTRY* p_tle) {
  stack_call_record(std::string("btm_amp_timeout") + " " + std::string(p_tle ? "ptr" : "none"));
}

void btm_create_conn_cancel_complete(UINT8* p) {
  stack_call_record(std::string("btm_create_conn_cancel_complete") + " " + rec_p(p));
}

void btm_amp_logical_link_cancel_done(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("btm_amp_logical_link_cancel_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void btm_amp_reset_compl(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_reset_compl") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_read_stored_link_key_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_stored_link_key_complete") + " " + rec_p(p));
}

void btm_write_stored_link_key_complete(UINT8* p) {
  stack_call_record(std::string("btm_write_stored_link_key_complete") + " " + rec_p(p));
}

void btm_delete_stored_link_key_complete(UINT8* p) {
  stack_call_record(std::string("btm_delete_stored_link_key_complete") + " " + rec_p(p));
}

void btm_read_local_oob_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_local_oob_complete") + " " + rec_p(p));
}

void btm_amp_read_local_amp_info_done(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("btm_amp_read_local_amp_info_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void btm_amp_read_local_amp_assoc_done(UINT8 ctrl_id, UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("btm_amp_read_local_amp_assoc_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

void btm_amp_write_rem_assoc_done(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("btm_amp_write_rem_assoc_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void btm_amp_create_phys_link_status_done(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_create_phys_link_status_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_amp_accept_phys_link_status_done(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_accept_phys_link_status_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_amp_disconnect_physical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_disconnect_physical_link_status_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_amp_create_logical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_create_logical_link_status_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_amp_accept_logical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_accept_logical_link_status_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_amp_disconnect_logical_link_status_done(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_disconnect_logical_link_status_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_amp_modify_logical_link_flow_spec_status_done(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_modify_logical_link_flow_spec_status_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_sec_connected(const BD_ADDR bda, UINT16 handle, UINT8 status, UINT8 enc_mode) {
  stack_call_record(std::string("btm_sec_connected") + " " + rec_addr(bda) + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(enc_mode)));
}

void btm_sec_conn_req(const BD_ADDR bda, const DEV_CLASS dc) {
  stack_call_record(std::string("btm_sec_conn_req") + " " + rec_addr(bda) + " " + rec_p(dc));
}

void btm_sec_disconnected(UINT16 handle, UINT8 reason) {
  stack_call_record(std::string("btm_sec_disconnected") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(reason)));
}

void btm_sec_auth_complete(UINT16 handle, UINT8 status) {
  stack_call_record(std::string("btm_sec_auth_complete") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)));
}

void btm_sec_rmt_name_request_complete(const UINT8* p_bd_addr, const UINT8* p_bd_name, UINT8 status) {
  stack_call_record(std::string("btm_sec_rmt_name_request_complete") + " " + rec_addr(p_bd_addr) + " " + rec_p(p_bd_name) + " " + rec_u(unsigned(status)));
}

void btm_sec_encrypt_change(UINT16 handle, UINT8 status, UINT8 encr_enable) {
  stack_call_record(std::string("btm_sec_encrypt_change") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(encr_enable)));
}

void btm_sec_mkey_comp_event(UINT16 handle, UINT8 status, UINT8 key_flg) {
  stack_call_record(std::string("btm_sec_mkey_comp_event") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(key_flg)));
}

void btm_return_link_keys_evt(UINT8* p) {
  stack_call_record(std::string("btm_return_link_keys_evt") + " " + rec_p(p));
}

void btm_sec_pin_code_request(const BD_ADDR p_bda) {
  stack_call_record(std::string("btm_sec_pin_code_request") + " " + rec_addr(p_bda));
}

void btm_sec_link_key_request(const BD_ADDR p_bda) {
  stack_call_record(std::string("btm_sec_link_key_request") + " " + rec_addr(p_bda));
}

void btm_sec_link_key_notification(const BD_ADDR p_bda, const LINK_KEY p_link_key, UINT8 key_type) {
  stack_call_record(std::string("btm_sec_link_key_notification") + " " + rec_addr(p_bda) + " " + rec_p(p_link_key) + " " + rec_u(unsigned(key_type)));
}

void btm_io_capabilities_req(UINT8* p) {
  stack_call_record(std::string("btm_io_capabilities_req") + " " + rec_p(p));
}

void btm_io_capabilities_rsp(UINT8* p) {
  stack_call_record(std::string("btm_io_capabilities_rsp") + " " + rec_p(p));
}

void btm_proc_sp_req_evt(UINT8 event, UINT8* p) {
  stack_call_record(std::string("btm_proc_sp_req_evt") + " " + rec_u(unsigned(event)) + " " + rec_p(p));
}

void btm_rem_oob_req(UINT8* p) {
  stack_call_record(std::string("btm_rem_oob_req") + " " + rec_p(p));
}

void btm_simple_pair_complete(UINT8* p) {
  stack_call_record(std::string("btm_simple_pair_complete") + " " + rec_p(p));
}

void btm_keypress_notif_evt(UINT8* p) {
  stack_call_record(std::string("btm_keypress_notif_evt") + " " + rec_p(p));
}

void btm_sec_rmt_host_support_feat_evt(UINT8* p) {
  stack_call_record(std::string("btm_sec_rmt_host_support_feat_evt") + " " + rec_p(p));
}

void btm_amp_vendor_specific_evt(UINT8* p, UINT8 evt_len) {
  stack_call_record(std::string("btm_amp_vendor_specific_evt") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

void btm_amp_physical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  stack_call_record(std::string("btm_amp_physical_link_complete_evt") + " " + rec_p(p) + " " + rec_u(unsigned(ctrl_id)));
}

void btm_amp_chan_selected_evt(UINT8* p, UINT8 ctrl_id) {
  stack_call_record(std::string("btm_amp_chan_selected_evt") + " " + rec_p(p) + " " + rec_u(unsigned(ctrl_id)));
}

void btm_amp_disconnect_physical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  stack_call_record(std::string("btm_amp_disconnect_physical_link_complete_evt") + " " + rec_p(p) + " " + rec_u(unsigned(ctrl_id)));
}

void btm_amp_logical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  stack_call_record(std::string("btm_amp_logical_link_complete_evt") + " " + rec_p(p) + " " + rec_u(unsigned(ctrl_id)));
}

void btm_amp_disconnect_logical_link_complete_evt(UINT8* p, UINT8 ctrl_id) {
  stack_call_record(std::string("btm_amp_disconnect_logical_link_complete_evt") + " " + rec_p(p) + " " + rec_u(unsigned(ctrl_id)));
}

void btm_amp_flow_spec_modify_complete_evt(UINT8* p, UINT8 ctrl_id) {
  stack_call_record(std::string("btm_amp_flow_spec_modify_complete_evt") + " " + rec_p(p) + " " + rec_u(unsigned(ctrl_id)));
}

// Nothing is paging: the command goes straight to the command flow.