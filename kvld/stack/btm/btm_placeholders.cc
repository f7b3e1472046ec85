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


void btm_amp_logical_link_cancel_done(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("btm_amp_logical_link_cancel_done") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void btm_amp_reset_compl(UINT8 ctrl_id, UINT8 status) {
  stack_call_record(std::string("btm_amp_reset_compl") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_u(unsigned(status)));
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