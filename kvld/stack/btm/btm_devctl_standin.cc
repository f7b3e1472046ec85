// Stand-in of the controller's stored link keys in the local-device work
// until they land: a device deleted by the application layer asks the
// controller to forget its key.
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"

tBTM_STATUS BTM_DeleteStoredLinkKey(const UINT8* bd_addr, tBTM_CMPL_CB* p_cb) {
  if (btm_cb.devcb.p_stored_link_key_cmpl_cb) return BTM_BUSY;
  static const BD_ADDR kNone = {};
  btm_cb.devcb.p_stored_link_key_cmpl_cb = p_cb;
  if (!btsnd_hcic_delete_stored_key(bd_addr ? bd_addr : kNone, bd_addr == nullptr)) return BTM_NO_RESOURCES;
  return BTM_SUCCESS;
}
