// Placeholder: the adaptation layer's tasks 3 to 5 (A2DP encoder, audio
// source reader, phonebook worker) and the client interface server's
// stop, until the adaptation layer exists. The tasks only wait for the
// shutdown event, as the real ones do between their jobs.
#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"

namespace {
void wait_for_shutdown() {
  while (!(GKI_wait(0xFFFF, 0) & GKI_SHUTDOWN_EVT)) {
  }
}
}  // namespace

void sbc_encode_task(UINT32) { wait_for_shutdown(); }
void av_src_read_task(UINT32) { wait_for_shutdown(); }
void pbs_sql_task(UINT32) { wait_for_shutdown(); }
void KVL_IF_ServerShutdown() {}
