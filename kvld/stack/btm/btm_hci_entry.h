// Device-manager entry points that the HCI layer and the stack task call.
#pragma once

#include "platform/gki/gki.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcimsgs.h"

// SCO/eSCO connection data handed to btm_sco_connected.
struct tBTM_ESCO_DATA {
  UINT16 rx_pkt_len;
  UINT16 tx_pkt_len;
  BD_ADDR bd_addr;
  UINT8 link_type;
  UINT8 tx_interval;
  UINT8 retrans_window;
  UINT8 air_mode;
};

#define BTM_DEV_STATUS_UP 0
#define BTM_DEV_STATUS_DOWN 1
#define BTM_DEV_STATUS_CMD_TOUT 2

// True while the controller's HCI Reset is outstanding (controller 0: the
// bring-up state "reset sent"; controller 1: the AMP record "resetting").
BOOLEAN btm_is_resetting(UINT8 controller_id);

// Start-up, timers, SCO data.
void btm_init();
void btm_discovery_db_init();
void btm_dev_timeout(tGKI_TIMER_ENTRY* p_tle);
void btm_discovery_timeout();
void btm_acl_timeout(tGKI_TIMER_ENTRY* p_tle);
void btm_inq_rmt_name_failed();
void btm_amp_timeout(tGKI_TIMER_ENTRY* p_tle);
// The 802.11 transport and the AMP manager: the local AMP controller
// came, went, or was enabled or disabled.
void btm_amp_dev_present(UINT8 index);
void btm_amp_dev_absent(UINT8 index);
// FALSE for an index the device manager has no AMP controller at.
BOOLEAN btm_amp_dev_enable(UINT8 index, BOOLEAN enable);
void btm_route_sco_data(BT_HDR* p_msg);
void btm_report_device_status(UINT8 status);
BOOLEAN BTM_IsDeviceUp();
UINT8 BTM_DeviceReset(tBTM_CMPL_CB* p_cb);

// Paging queue (Create Connection, Remote Name Request) and reset.
void btm_acl_paging(BT_HDR* p, const BD_ADDR bda);
void btm_acl_reset_paging();
void btm_acl_set_discing(BOOLEAN discing);

// Command Complete handlers.
void btm_process_inq_complete(UINT8 status);
void btm_create_conn_cancel_complete(UINT8* p);
void btm_amp_logical_link_cancel_done(UINT8 ctrl_id, UINT8* p);
void btm_read_link_policy_complete(UINT8* p);
void btm_reset_complete();
void btm_amp_reset_compl(UINT8 ctrl_id, UINT8 status);
void btm_event_filter_complete(UINT8* p);
void btm_read_stored_link_key_complete(UINT8* p);
void btm_write_stored_link_key_complete(UINT8* p);
void btm_delete_stored_link_key_complete(UINT8* p);
void btm_read_local_name_complete(UINT8* p, UINT16 evt_len);
void btm_read_local_oob_complete(UINT8* p, UINT16 evt_len);
void btm_read_linq_tx_power_complete(UINT8* p);
void btm_read_local_version_complete(UINT8* p, UINT16 evt_len);
void btm_read_local_features_complete(UINT8* p, UINT16 evt_len);
void btm_read_hci_buf_size_complete(UINT8* p, UINT16 evt_len);
void btm_read_local_addr_complete(UINT8* p, UINT16 evt_len);
void btm_read_link_quality_complete(UINT8* p);
void btm_read_rssi_complete(UINT8* p);
void btm_amp_read_local_amp_info_done(UINT8 ctrl_id, UINT8* p);
void btm_amp_read_local_amp_assoc_done(UINT8 ctrl_id, UINT8* p, UINT16 evt_len);
void btm_amp_write_rem_assoc_done(UINT8 ctrl_id, UINT8* p);
void btm_vsc_complete(UINT8* p, UINT16 opcode, UINT16 evt_len, tBTM_CMPL_CB* p_vsc_cplt_cback);

// Command Status handlers.
void btm_amp_create_phys_link_status_done(UINT8 ctrl_id, UINT8 status);
void btm_amp_accept_phys_link_status_done(UINT8 ctrl_id, UINT8 status);
void btm_amp_disconnect_physical_link_status_done(UINT8 ctrl_id, UINT8 status);
void btm_amp_create_logical_link_status_done(UINT8 ctrl_id, UINT8 status);
void btm_amp_accept_logical_link_status_done(UINT8 ctrl_id, UINT8 status);
void btm_amp_disconnect_logical_link_status_done(UINT8 ctrl_id, UINT8 status);
void btm_amp_modify_logical_link_flow_spec_status_done(UINT8 ctrl_id, UINT8 status);
void btm_pm_proc_cmd_status(UINT8 status);
void btm_sco_chk_pend_unpark(UINT8 hci_status, UINT16 hci_handle);
void btm_acl_role_changed(UINT8 hci_status, const UINT8* bd_addr, UINT8 new_role);
BOOLEAN btm_is_sco_active(UINT16 handle);

// HCI events.
void btm_process_inq_results(UINT8* p, UINT8 inq_res_mode);
void btm_sec_connected(const BD_ADDR bda, UINT16 handle, UINT8 status, UINT8 enc_mode);
void btm_sco_connected(UINT8 hci_status, const UINT8* bda, UINT16 hci_handle, tBTM_ESCO_DATA* p_esco_data);
void btm_sec_conn_req(const BD_ADDR bda, const DEV_CLASS dc);
void btm_sco_conn_req(const BD_ADDR bda, const DEV_CLASS dev_class, UINT8 link_type);
BOOLEAN btm_sco_removed(UINT16 hci_handle, UINT8 reason);
void btm_sec_disconnected(UINT16 handle, UINT8 reason);
// A Disconnection Complete with an error status: the link stays, and a
// later disconnection of it is sent again.
void btm_sec_disc_failed(UINT16 handle);
void btm_sec_auth_complete(UINT16 handle, UINT8 status);
void btm_process_remote_name(const UINT8* bda, const UINT8* bdn, UINT16 evt_len, UINT8 hci_status);
// name_len: the bytes of p_bd_name that arrived (the name ends at the first
// zero or there).
void btm_sec_rmt_name_request_complete(const UINT8* p_bd_addr, const UINT8* p_bd_name, UINT16 name_len,
                                       UINT8 status);
void btm_acl_encrypt_change(UINT16 handle, UINT8 status, UINT8 encr_enable);
void btm_sec_encrypt_change(UINT16 handle, UINT8 status, UINT8 encr_enable);
void btm_sec_encrypt_key_refresh(UINT16 handle, UINT8 status);
// Command Complete of Read Encryption Key Size: its return parameters.
void btm_sec_read_encr_key_size_complete(const UINT8* p, UINT16 evt_len);
void btm_acl_link_key_change(UINT16 handle, UINT8 status);
void btm_sec_mkey_comp_event(UINT16 handle, UINT8 status, UINT8 key_flg);
void btm_read_remote_features_complete(UINT8* p);
void btm_read_remote_version_complete(UINT8* p);
void btm_qos_setup_complete(UINT8 status, UINT16 handle, FLOW_SPEC* p_flow);
void btm_pm_proc_mode_change(UINT8 hci_status, UINT16 hci_handle, UINT8 mode, UINT16 interval);
void btm_return_link_keys_evt(UINT8* p);
void btm_sec_pin_code_request(const BD_ADDR p_bda);
void btm_sec_link_key_request(const BD_ADDR p_bda);
void btm_sec_link_key_notification(const BD_ADDR p_bda, const LINK_KEY p_link_key, UINT8 key_type);
void btm_process_clk_off_comp_evt(UINT16 hci_handle, UINT16 clock_offset);
void btm_sec_update_clock_offset(UINT16 handle, UINT16 clock_offset);
void btm_read_remote_ext_features_complete(UINT8* p);
void btm_esco_proc_conn_chg(UINT8 status, UINT16 handle, UINT8 tx_interval, UINT8 retrans_window,
                            UINT16 rx_pkt_len, UINT16 tx_pkt_len);
void btm_pm_proc_ssr_evt(UINT8* p, UINT16 evt_len);
// The simple-pairing events get their parameter length and drop an event
// too short for its fixed fields.
void btm_io_capabilities_req(UINT8* p, UINT16 evt_len);
void btm_io_capabilities_rsp(UINT8* p, UINT16 evt_len);
void btm_proc_sp_req_evt(UINT8 event, UINT8* p, UINT16 evt_len);
void btm_rem_oob_req(UINT8* p, UINT16 evt_len);
void btm_simple_pair_complete(UINT8* p, UINT16 evt_len);
void btm_proc_lsto_evt(UINT16 handle, UINT16 timeout);
void btm_keypress_notif_evt(UINT8* p, UINT16 evt_len);
void btm_sec_rmt_host_support_feat_evt(UINT8* p, UINT16 evt_len);
void btm_vendor_specific_evt(UINT8* p, UINT8 evt_len);
void btm_amp_vendor_specific_evt(UINT8* p, UINT8 evt_len);

// AMP controller events.
void btm_amp_physical_link_complete_evt(UINT8* p, UINT8 ctrl_id);
void btm_amp_chan_selected_evt(UINT8* p, UINT8 ctrl_id);
void btm_amp_disconnect_physical_link_complete_evt(UINT8* p, UINT8 ctrl_id);
void btm_amp_logical_link_complete_evt(UINT8* p, UINT8 ctrl_id);
void btm_amp_disconnect_logical_link_complete_evt(UINT8* p, UINT8 ctrl_id);
void btm_amp_flow_spec_modify_complete_evt(UINT8* p, UINT8 ctrl_id);
