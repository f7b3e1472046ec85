// Where the phonebook call-outs (bta/pb/bta_pbs_co.h) read from: the
// contacts database unless a test or the test console installs a store of
// its own. Each entry has its call-out's contract.
#pragma once

#include "bta/pb/bta_pbs_api.h"

struct tBTA_PBS_CO_STORE {
  void (*open)(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS* p_params);
  tBTA_PBS_CO_STATUS (*close)(int fd);
  void (*read)(int fd, tBTA_PBS_OPER oper, UINT8* p_buf, UINT16 count);
  void (*getvlist)(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS* p_params, BOOLEAN first,
                   tBTA_PBS_VCARDLIST* p_entry);
  tBTA_PBS_CO_STATUS (*getpbinfo)(tBTA_PBS_OPER oper, tBTA_PBS_OBJ_TYPE obj_type, UINT16* p_pb_size,
                                  UINT16* p_new_missed);
};

// Installs the store the call-outs use from now on (nullptr: the contacts
// database again). Callable from any thread; the store must outlive its use.
void bta_pbs_co_set_store(const tBTA_PBS_CO_STORE* p_store);
