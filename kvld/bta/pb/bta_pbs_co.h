// The phonebook call-outs: called by the phonebook access server in the
// stack task, implemented by the adaptation layer. open, read and
// getvlist answer exactly once through their call-ins (bta_pbs_api.h);
// getpbinfo and close answer at once.
#pragma once

#include "bta/pb/bta_pbs_api.h"

void bta_pbs_co_open(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS* p_params);
tBTA_PBS_CO_STATUS bta_pbs_co_close(int fd);
void bta_pbs_co_read(int fd, tBTA_PBS_OPER oper, UINT8* p_buf, UINT16 count);
// The next entry of the listing of folder p_path into p_entry (the first
// one with first TRUE).
void bta_pbs_co_getvlist(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS* p_params, BOOLEAN first,
                         tBTA_PBS_VCARDLIST* p_entry);
// The phonebook size of the object and the missed calls not yet seen.
tBTA_PBS_CO_STATUS bta_pbs_co_getpbinfo(tBTA_PBS_OPER oper, tBTA_PBS_OBJ_TYPE obj_type, UINT16* p_pb_size,
                                        UINT16* p_new_missed);
