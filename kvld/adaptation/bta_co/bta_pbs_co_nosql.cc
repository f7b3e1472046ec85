// The phonebook call-outs where the build has no SQLite: there is no
// contacts database to open, so every pull and listing is refused as one
// whose database cannot be opened, and the worker task only idles.
#include "adaptation/bta_co/bta_pbs_co_sql.h"
#include "platform/gki/gki.h"

void bta_pbs_sql_set_answers(const tBTA_PBS_SQL_ANSWERS*) {}
void bta_pbs_sql_run_inline(BOOLEAN) {}

void pbs_sql_task(UINT32) {
  for (;;) {
    const UINT16 evt = GKI_wait(0xFFFF, 3000);
    while (void* p = GKI_read_mbox(TASK_MBOX_0)) GKI_freebuf(p);
    if (evt & GKI_SHUTDOWN_EVT) return;
  }
}

void bta_pbs_sql_open(const char*, tBTA_PBS_OPER, const tBTA_PBS_PULLPB_APP_PARAMS*) {
  bta_pbs_ci_open(-1, BTA_PBS_CO_DENIED, 0);
}
tBTA_PBS_CO_STATUS bta_pbs_sql_close(int) { return BTA_PBS_CO_OK; }
void bta_pbs_sql_read(int fd, tBTA_PBS_OPER, UINT8*, UINT16) { bta_pbs_ci_read(fd, 0, BTA_PBS_CO_FAIL, TRUE); }
void bta_pbs_sql_getvlist(const char*, const tBTA_PBS_VCARDLIST_APP_PARAMS*, BOOLEAN, tBTA_PBS_VCARDLIST* p_entry) {
  *p_entry = tBTA_PBS_VCARDLIST{};
  bta_pbs_ci_getvlist(BTA_PBS_CO_FAIL, FALSE);
}
tBTA_PBS_CO_STATUS bta_pbs_sql_getpbinfo(tBTA_PBS_OPER, tBTA_PBS_OBJ_TYPE, UINT16* p_pb_size, UINT16* p_new_missed) {
  *p_pb_size = 0;
  *p_new_missed = 0;
  return BTA_PBS_CO_FAIL;
}
