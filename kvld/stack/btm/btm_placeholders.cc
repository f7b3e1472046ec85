// Recording stand-ins of the device manager: every entry point the HCI
// layer and the stack task call records its call (stack_call_record.h)
// and, where it has a result, returns the one a test set. The device
// manager replaces this file.
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"

#include <string>

BOOLEAN btm_is_resetting(UINT8 controller_id) {
  return BOOLEAN(stack_call_result("btm_is_resetting " + rec_u(controller_id), 0));
}

void btm_init() {
  stack_call_record(std::string("btm_init"));
}

void btm_discovery_db_init() {
  stack_call_record(std::string("btm_discovery_db_init"));
}

void btm_dev_timeout(tGKI_TIMER_ENTRY* p_tle) {
  stack_call_record(std::string("btm_dev_timeout") + " " + std::string(p_tle ? "ptr" : "none"));
}

void btm_discovery_timeout() {
  stack_call_record(std::string("btm_discovery_timeout"));
}

void btm_acl_timeout(tGKI_TIMER_ENTRY* p_tle) {
  stack_call_record(std::string("btm_acl_timeout") + " " + std::string(p_tle ? "ptr" : "none"));
}

void btm_inq_rmt_name_failed() {
  stack_call_record(std::string("btm_inq_rmt_name_failed"));
}

void btm_amp_timeout(tGKI_TIMER_ENTRY* p_tle) {
  stack_call_record(std::string("btm_amp_timeout") + " " + std::string(p_tle ? "ptr" : "none"));
}

void btm_report_device_status(UINT8 status) {
  stack_call_record(std::string("btm_report_device_status") + " " + rec_u(unsigned(status)));
}

BOOLEAN BTM_IsDeviceUp() {
  stack_call_record(std::string("BTM_IsDeviceUp"));
  return BOOLEAN(stack_call_result("BTM_IsDeviceUp", 1));
}

UINT8 BTM_DeviceReset(tBTM_CMPL_CB* p_cb) {
  stack_call_record(std::string("BTM_DeviceReset") + " " + std::string(p_cb ? "ptr" : "none"));
  return UINT8(stack_call_result("BTM_DeviceReset", 0));
}

void btm_acl_reset_paging() {
  stack_call_record(std::string("btm_acl_reset_paging"));
}

void btm_acl_set_discing(BOOLEAN discing) {
  stack_call_record(std::string("btm_acl_set_discing") + " " + rec_u(unsigned(discing)));
}

void btm_process_inq_complete(UINT8 status) {
  stack_call_record(std::string("btm_process_inq_complete") + " " + rec_u(unsigned(status)));
}

void btm_create_conn_cancel_complete(UINT8* p) {
  stack_call_record(std::string("btm_create_conn_cancel_complete") + " " + rec_p(p));
}

void btm_amp_logical_link_cancel_done(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("btm_amp_logical_link_cancel_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void btm_read_link_policy_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_link_policy_complete") + " " + rec_p(p));
}

void btm_reset_complete() {
  stack_call_record(std::string("btm_reset_complete"));
}

void btm_amp_reset_compl(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_reset_compl") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
}

void btm_event_filter_complete(UINT8* p) {
  stack_call_record(std::string("btm_event_filter_complete") + " " + rec_p(p));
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

void btm_read_local_name_complete(UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("btm_read_local_name_complete") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

void btm_read_local_oob_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_local_oob_complete") + " " + rec_p(p));
}

void btm_read_linq_tx_power_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_linq_tx_power_complete") + " " + rec_p(p));
}

void btm_read_local_version_complete(UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("btm_read_local_version_complete") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

void btm_read_local_features_complete(UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("btm_read_local_features_complete") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

void btm_read_hci_buf_size_complete(UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("btm_read_hci_buf_size_complete") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

void btm_read_local_addr_complete(UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("btm_read_local_addr_complete") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

void btm_read_link_quality_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_link_quality_complete") + " " + rec_p(p));
}

void btm_read_rssi_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_rssi_complete") + " " + rec_p(p));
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

void btm_pm_proc_cmd_status(UINT8 status) {
  stack_call_record(std::string("btm_pm_proc_cmd_status") + " " + rec_u(unsigned(status)));
}

void btm_sco_chk_pend_unpark(UINT8 hci_status, UINT16 hci_handle) {
  stack_call_record(std::string("btm_sco_chk_pend_unpark") + " " + rec_u(unsigned(hci_status)) + " " + rec_u(unsigned(hci_handle)));
}

void btm_acl_role_changed(UINT8 hci_status, const UINT8* bd_addr, UINT8 new_role) {
  stack_call_record(std::string("btm_acl_role_changed") + " " + rec_u(unsigned(hci_status)) + " " + rec_addr(bd_addr) + " " + rec_u(unsigned(new_role)));
}

BOOLEAN btm_is_sco_active(UINT16 handle) {
  stack_call_record(std::string("btm_is_sco_active") + " " + rec_u(unsigned(handle)));
  return BOOLEAN(stack_call_result("btm_is_sco_active", 0));
}

void btm_process_inq_results(UINT8* p, UINT8 inq_res_mode) {
  stack_call_record(std::string("btm_process_inq_results") + " " + rec_p(p) + " " + rec_u(unsigned(inq_res_mode)));
}

void btm_sec_connected(const BD_ADDR bda, UINT16 handle, UINT8 status, UINT8 enc_mode) {
  stack_call_record(std::string("btm_sec_connected") + " " + rec_addr(bda) + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(enc_mode)));
}

void btm_sco_connected(UINT8 hci_status, const UINT8* bda, UINT16 hci_handle, tBTM_ESCO_DATA* p_esco_data) {
  stack_call_record(std::string("btm_sco_connected") + " " + rec_u(unsigned(hci_status)) + " " + rec_addr(bda) + " " + rec_u(unsigned(hci_handle)) + " " + std::string(p_esco_data ? "ptr" : "none"));
}

void btm_sec_conn_req(const BD_ADDR bda, const DEV_CLASS dc) {
  stack_call_record(std::string("btm_sec_conn_req") + " " + rec_addr(bda) + " " + rec_p(dc));
}

void btm_sco_conn_req(const BD_ADDR bda, const DEV_CLASS dev_class, UINT8 link_type) {
  stack_call_record(std::string("btm_sco_conn_req") + " " + rec_addr(bda) + " " + rec_p(dev_class) + " " + rec_u(unsigned(link_type)));
}

BOOLEAN btm_sco_removed(UINT16 hci_handle, UINT8 reason) {
  stack_call_record(std::string("btm_sco_removed") + " " + rec_u(unsigned(hci_handle)) + " " + rec_u(unsigned(reason)));
  return BOOLEAN(stack_call_result("btm_sco_removed", 0));
}

void btm_sec_disconnected(UINT16 handle, UINT8 reason) {
  stack_call_record(std::string("btm_sec_disconnected") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(reason)));
}

void btm_sec_auth_complete(UINT16 handle, UINT8 status) {
  stack_call_record(std::string("btm_sec_auth_complete") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)));
}

void btm_process_remote_name(const UINT8* bda, const UINT8* bdn, UINT16 evt_len, UINT8 hci_status) {
  stack_call_record(std::string("btm_process_remote_name") + " " + rec_addr(bda) + " " + rec_p(bdn) + " " + rec_u(unsigned(evt_len)) + " " + rec_u(unsigned(hci_status)));
}

void btm_sec_rmt_name_request_complete(const UINT8* p_bd_addr, const UINT8* p_bd_name, UINT8 status) {
  stack_call_record(std::string("btm_sec_rmt_name_request_complete") + " " + rec_addr(p_bd_addr) + " " + rec_p(p_bd_name) + " " + rec_u(unsigned(status)));
}

void btm_acl_encrypt_change(UINT16 handle, UINT8 status, UINT8 encr_enable) {
  stack_call_record(std::string("btm_acl_encrypt_change") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(encr_enable)));
}

void btm_sec_encrypt_change(UINT16 handle, UINT8 status, UINT8 encr_enable) {
  stack_call_record(std::string("btm_sec_encrypt_change") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(encr_enable)));
}

void btm_acl_link_key_change(UINT16 handle, UINT8 status) {
  stack_call_record(std::string("btm_acl_link_key_change") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)));
}

void btm_sec_mkey_comp_event(UINT16 handle, UINT8 status, UINT8 key_flg) {
  stack_call_record(std::string("btm_sec_mkey_comp_event") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(key_flg)));
}

void btm_read_remote_features_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_remote_features_complete") + " " + rec_p(p));
}

void btm_read_remote_version_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_remote_version_complete") + " " + rec_p(p));
}

void btm_qos_setup_complete(UINT8 status, UINT16 handle, FLOW_SPEC* p_flow) {
  stack_call_record(std::string("btm_qos_setup_complete") + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(handle)) + " " + std::string(p_flow ? "ptr" : "none"));
}

void btm_pm_proc_mode_change(UINT8 hci_status, UINT16 hci_handle, UINT8 mode, UINT16 interval) {
  stack_call_record(std::string("btm_pm_proc_mode_change") + " " + rec_u(unsigned(hci_status)) + " " + rec_u(unsigned(hci_handle)) + " " + rec_u(unsigned(mode)) + " " + rec_u(unsigned(interval)));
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

void btm_process_clk_off_comp_evt(UINT16 hci_handle, UINT16 clock_offset) {
  stack_call_record(std::string("btm_process_clk_off_comp_evt") + " " + rec_u(unsigned(hci_handle)) + " " + rec_u(unsigned(clock_offset)));
}

void btm_sec_update_clock_offset(UINT16 handle, UINT16 clock_offset) {
  stack_call_record(std::string("btm_sec_update_clock_offset") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(clock_offset)));
}

void btm_read_remote_ext_features_complete(UINT8* p) {
  stack_call_record(std::string("btm_read_remote_ext_features_complete") + " " + rec_p(p));
}

void btm_esco_proc_conn_chg(UINT8 status, UINT16 handle, UINT8 tx_interval, UINT8 retrans_window, UINT16 rx_pkt_len, UINT16 tx_pkt_len) {
  stack_call_record(std::string("btm_esco_proc_conn_chg") + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(tx_interval)) + " " + rec_u(unsigned(retrans_window)) + " " + rec_u(unsigned(rx_pkt_len)) + " " + rec_u(unsigned(tx_pkt_len)));
}

void btm_pm_proc_ssr_evt(UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("btm_pm_proc_ssr_evt") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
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

void btm_proc_lsto_evt(UINT16 handle, UINT16 timeout) {
  stack_call_record(std::string("btm_proc_lsto_evt") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(timeout)));
}

void btm_keypress_notif_evt(UINT8* p) {
  stack_call_record(std::string("btm_keypress_notif_evt") + " " + rec_p(p));
}

void btm_sec_rmt_host_support_feat_evt(UINT8* p) {
  stack_call_record(std::string("btm_sec_rmt_host_support_feat_evt") + " " + rec_p(p));
}

void btm_vendor_specific_evt(UINT8* p, UINT8 evt_len) {
  stack_call_record(std::string("btm_vendor_specific_evt") + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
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
void btm_acl_paging(BT_HDR* p, const BD_ADDR bda) {
  stack_call_record(std::string("btm_acl_paging ") + rec_addr(bda));
  btu_hcif_send_cmd(0, p);
}

void btm_route_sco_data(BT_HDR* p_msg) {
  stack_call_record("btm_route_sco_data " + rec_u(p_msg->len));
  GKI_freebuf(p_msg);
}

// Calls the vendor command's callback with its completion record
// {opcode, parameter length, parameters}, as the device manager does.
void btm_vsc_complete(UINT8* p, UINT16 opcode, UINT16 evt_len, tBTM_CMPL_CB* p_vsc_cplt_cback) {
  stack_call_record("btm_vsc_complete " + rec_p(p) + " " + rec_u(opcode) + " " + rec_u(evt_len) + " " +
                    (p_vsc_cplt_cback ? "cb" : "none"));
  struct {
    UINT16 opcode;
    UINT16 param_len;
    UINT8* p_param_buf;
  } rec{opcode, evt_len, p};
  if (p_vsc_cplt_cback) p_vsc_cplt_cback(&rec);
}
