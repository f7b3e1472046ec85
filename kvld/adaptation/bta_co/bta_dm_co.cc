// The device manager's call-out for object compression: one static work
// area, shared by the object-exchange modules that ask for it.
#include "bta/dm/bta_dm_int.h"

namespace {
// Module ids of the object-push client and server and the file-transfer
// server and client.
constexpr UINT8 kOpc = 6, kOps = 7, kFts = 8, kFtc = 10;
UINT8 compress_area[BTA_DM_CO_COMPRESS_SIZE];
}  // namespace

BOOLEAN bta_dm_co_get_compress_memory(UINT8 id, UINT8** pp_memory, UINT32* p_size) {
  if (id != kOpc && id != kOps && id != kFts && id != kFtc) return FALSE;
  if (!pp_memory || !p_size) return FALSE;
  *pp_memory = compress_area;
  *p_size = BTA_DM_CO_COMPRESS_SIZE;
  return TRUE;
}
