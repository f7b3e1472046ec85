// Recording stand-ins of the AMP manager's physical-link handlers, until
// the physical links land with A2MP (each deletes its lines).
#include <string>

#include "stack/amp/amp_hci.h"
#include "stack/btu/stack_call_record.h"

namespace {
void record(const char* name, UINT8 arg, UINT8 amp_idx) {
  stack_call_record(std::string(name) + " " + rec_u(unsigned(arg)) + " " + rec_u(unsigned(amp_idx)));
}
void record(const char* name, const UINT8* p, UINT8 amp_idx) {
  stack_call_record(std::string(name) + " " + rec_p(p) + " " + rec_u(unsigned(amp_idx)));
}
}  // namespace

void amp_hcic_accept_phys_link_status(UINT8 status, UINT8 amp_idx) {
  record("amp_hcic_accept_phys_link_status", status, amp_idx);
}
void amp_hcic_create_phys_link_status(UINT8 status, UINT8 amp_idx) {
  record("amp_hcic_create_phys_link_status", status, amp_idx);
}
void amp_hcic_channel_select_event(UINT8* p, UINT8 amp_idx) { record("amp_hcic_channel_select_event", p, amp_idx); }
void amp_hcic_write_rem_assoc_com_compl(UINT8* p, UINT8 amp_idx) {
  record("amp_hcic_write_rem_assoc_com_compl", p, amp_idx);
}
void amp_hcic_physical_link_complete(UINT8* p, UINT8 amp_idx) { record("amp_hcic_physical_link_complete", p, amp_idx); }
void amp_hcic_disconnect_physical_link_status(UINT8 status, UINT8 amp_idx) {
  record("amp_hcic_disconnect_physical_link_status", status, amp_idx);
}
void amp_hcic_disconnect_physical_link_complete(UINT8* p, UINT8 amp_idx) {
  record("amp_hcic_disconnect_physical_link_complete", p, amp_idx);
}
