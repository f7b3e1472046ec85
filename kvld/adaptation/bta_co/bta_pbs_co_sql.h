// The phonebook call-outs over the contacts database: open, read and the
// first listing entry run in the phonebook worker task (task 5), which
// answers through the server's call-ins; close, the later listing entries
// and the phonebook information answer in the caller's task.
#pragma once

#include <string>
#include <vector>

#include "bta/pb/bta_pbs_api.h"

void bta_pbs_sql_open(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS* p_params);
tBTA_PBS_CO_STATUS bta_pbs_sql_close(int fd);
void bta_pbs_sql_read(int fd, tBTA_PBS_OPER oper, UINT8* p_buf, UINT16 count);
void bta_pbs_sql_getvlist(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS* p_params, BOOLEAN first,
                          tBTA_PBS_VCARDLIST* p_entry);
tBTA_PBS_CO_STATUS bta_pbs_sql_getpbinfo(tBTA_PBS_OPER oper, tBTA_PBS_OBJ_TYPE obj_type, UINT16* p_pb_size,
                                         UINT16* p_new_missed);

// A path's components, split at either separator.
std::vector<std::string> bta_pbs_co_path_components(const char* p_path);

// The owner card files ("My Number", handle 0), in the device root.
#define BTA_PBS_OWNER_CARD_21 "/data/data/com.zentrova.bt.app.system/0_21.vcf"
#define BTA_PBS_OWNER_CARD_30 "/data/data/com.zentrova.bt.app.system/0_30.vcf"
// The card buffer: cards not yet handed out.
#define BTA_PBS_CARD_MEM_LEN 0xFFFF
// A read builds at most this many cards.
#define BTA_PBS_CARDS_PER_READ 7

// Tests: where the answers go (nullptr: the call-ins), and whether the
// worker's requests run at once in the caller instead of the worker task.
struct tBTA_PBS_SQL_ANSWERS {
  void (*open)(int fd, tBTA_PBS_CO_STATUS status, UINT32 size);
  void (*read)(int fd, UINT16 n, tBTA_PBS_CO_STATUS status, BOOLEAN final);
  void (*getvlist)(tBTA_PBS_CO_STATUS status, BOOLEAN final);
};
void bta_pbs_sql_set_answers(const tBTA_PBS_SQL_ANSWERS* p_answers);
void bta_pbs_sql_run_inline(BOOLEAN inline_run);
