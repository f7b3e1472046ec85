// Stand-ins of the multiplexer-command handlers of the data-link layer
// and of aggregate flow control, until those land (delete this file and
// its CMake line then). Each notes the last command it was handed so the
// codec's tests can see where a command went.
#include "stack/rfcomm/rfc_handler_standin.h"

RfcHandlerCall rfc_last_handler_call{};

namespace {
void note(const char* name, tRFC_MCB* p_mcb, BOOLEAN is_command) {
  rfc_last_handler_call = {name, p_mcb, is_command, ++rfc_last_handler_call.count};
}
}  // namespace

void rfc_process_pn(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME*) { note("pn", p_mcb, is_command); }
void rfc_process_rpn(tRFC_MCB* p_mcb, BOOLEAN is_command, BOOLEAN, MX_FRAME*) { note("rpn", p_mcb, is_command); }
void rfc_process_msc(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME*) { note("msc", p_mcb, is_command); }
void rfc_process_rls(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME*) { note("rls", p_mcb, is_command); }
void rfc_process_nsc(tRFC_MCB* p_mcb, MX_FRAME*) { note("nsc", p_mcb, TRUE); }
void rfc_process_test_rsp(tRFC_MCB* p_mcb, BT_HDR* p_buf) {
  note("test_rsp", p_mcb, FALSE);
  GKI_freebuf(p_buf);
}
void rfc_process_fcon(tRFC_MCB* p_mcb, BOOLEAN is_command) { note("fcon", p_mcb, is_command); }
void rfc_process_fcoff(tRFC_MCB* p_mcb, BOOLEAN is_command) { note("fcoff", p_mcb, is_command); }
