// Recording stand-ins of the AMP manager's physical-link handlers, until
// the physical links land (each deletes its lines).
#include <string>

#include "stack/amp/amp_hci.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sec.h"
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

// A2MP messages of the physical links, and a stored assoc that would start
// one: logged until the physical links land.

void amp_pl_sig_ind(UINT8 code, UINT8 id, const UINT8*, UINT16 len, UINT16 i_rh) {
  AMP_TRACE_DEBUG("AMP    physical-link message 0x%02x id 0x%02x (0x%04x bytes) from i_rh 0x%02x not handled", code, id,
                  len, i_rh);
  stack_call_record("amp_pl_sig_ind " + rec_u(unsigned(code)) + " " + rec_u(unsigned(id)) + " " + rec_u(unsigned(len)));
}

void amp_pl_assoc_stored(UINT16 i_rh, UINT16 i_rc) {
  AMP_TRACE_DEBUG("AMP    assoc of i_rh 0x%02x, i_rc 0x%02x stored", i_rh, i_rc);
}

// No physical link yet, so none to end when a link key changes.
void amp_disconn_rcs_on_rh_starts(const BD_ADDR) {}
