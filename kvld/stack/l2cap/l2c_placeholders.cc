// Recording stand-ins of L2CAP: every entry point the HCI layer, the H4
// receiver and the stack task call records its call (stack_call_record.h)
// and, where it has a result, returns the one a test set. L2CAP replaces
// this file.
#include "stack/btu/stack_call_record.h"
#include "stack/l2cap/l2c_hci_entry.h"

#include <string>

// Turns a call into one line of text, the function's name followed by its arguments with spaces
// between, and gives it to stack_call_record, so a test can compare the order and values of calls.
// Functions that own a buffer free it after recording its length, as the real receiver would have
// to. Results come from stack_call_result, whose second argument appears to be the value used when
// a test has set none. The two buffer and packet-end queries and l2c_link_pkts_rcvd leave no line.
void l2c_init() {
  stack_call_record(std::string("l2c_init"));
}

void l2c_process_timeout(tGKI_TIMER_ENTRY* p_tle) {
  // Only whether there was an entry is recorded, since its address would differ between runs.
  stack_call_record(std::string("l2c_process_timeout") + " " + std::string(p_tle ? "ptr" : "none"));
}

void l2c_link_hci_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda) {
  stack_call_record(std::string("l2c_link_hci_conn_comp") + " " + rec_u(unsigned(status)) + " " + rec_u(unsigned(handle)) + " " + rec_addr(p_bda));
}

BOOLEAN l2c_link_hci_disc_comp(UINT16 handle, UINT8 reason) {
  stack_call_record(std::string("l2c_link_hci_disc_comp") + " " + rec_u(unsigned(handle)) + " " + rec_u(unsigned(reason)));
  return BOOLEAN(stack_call_result("l2c_link_hci_disc_comp", 0));
}

void l2c_link_role_changed(const UINT8* bd_addr, UINT8 new_role, UINT8 hci_status) {
  stack_call_record(std::string("l2c_link_role_changed") + " " + rec_addr(bd_addr) + " " + rec_u(unsigned(new_role)) + " " + rec_u(unsigned(hci_status)));
}

void l2c_pin_code_request(const BD_ADDR bd_addr) {
  stack_call_record(std::string("l2c_pin_code_request") + " " + rec_addr(bd_addr));
}

void l2c_link_hci_qos_violation(UINT16 handle) {
  stack_call_record(std::string("l2c_link_hci_qos_violation") + " " + rec_u(unsigned(handle)));
}

void l2c_amp_process_write_fc_mode_complete(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("l2c_amp_process_write_fc_mode_complete") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void l2c_amp_process_read_data_block_size_complete(UINT8 ctrl_id, UINT8* p) {
  stack_call_record(std::string("l2c_amp_process_read_data_block_size_complete") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p));
}

void l2c_amp_process_num_compl_data_blocks_evt(UINT8 ctrl_id, UINT8* p, UINT16 evt_len) {
  stack_call_record(std::string("l2c_amp_process_num_compl_data_blocks_evt") + " " + rec_u(unsigned(ctrl_id)) + " " + rec_p(p) + " " + rec_u(unsigned(evt_len)));
}

// Answers without recording, so polling it does not add lines to a test's expected calls.
BOOLEAN l2c_link_all_acl_bufs_free() {
  return BOOLEAN(stack_call_result("l2c_link_all_acl_bufs_free", 1));
}

BOOLEAN l2cap_link_chk_pkt_end() {
  return BOOLEAN(stack_call_result("l2cap_link_chk_pkt_end", 1));
}


void l2c_rcv_acl_data(BT_HDR* p_msg) {
  // The length has to be read before the buffer is freed.
  stack_call_record("l2c_rcv_acl_data " + rec_u(p_msg->len));
  GKI_freebuf(p_msg);
}

void l2c_link_segments_xmitted(BT_HDR* p_msg) {
  stack_call_record("l2c_link_segments_xmitted " + rec_u(p_msg->len));
  GKI_freebuf(p_msg);
}

// Reports no handles and leaves both arrays unwritten, so a caller must go by the count.
UINT8 l2c_link_pkts_rcvd(UINT16*, UINT16*) { return 0; }

// No link knows the handle: the buffer is read into as it is.
BT_HDR* l2cap_link_chk_pkt_start(BT_HDR* p_cur_buf) {
  stack_call_record("l2cap_link_chk_pkt_start " + rec_u(p_cur_buf->len));
  return p_cur_buf;
}

void l2c_link_process_num_completed_pkts(UINT8* p) {
  // Only the first byte is recorded, so p must point to at least one.
  stack_call_record("l2c_link_process_num_completed_pkts " + rec_u(p[0]));
}
