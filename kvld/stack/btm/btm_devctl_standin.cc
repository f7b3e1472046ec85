// Stand-in of the local-device work of the device manager (controller
// bring-up and local device control) until it lands: the control record
// itself, initialisation, and the few local-device operations the links,
// inquiry and SCO parts call, each as the bring-up work does it.
#include <cstring>

#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"

tBTM_CB btm_cb;

void btm_init() {
  std::memset(&btm_cb, 0, sizeof(btm_cb));
  btm_cb.trace_level = BT_TRACE_LEVEL_WARNING;
  btm_inq_db_init();
  btm_acl_init();
  btm_sec_init(BTM_SEC_MODE_SP);
  btm_sco_init();
  btm_cb.first_disabled_channel = 0xFF;
  btm_cb.last_disabled_channel = 0xFF;
  btm_cb.devcb.supported_pkt_types = 0xCC18;
  btm_cb.devcb.supported_sco_pkt_types = 0x003F;
}

BOOLEAN BTM_IsDeviceUp() { return btm_cb.devcb.state == BTM_DEV_STATE_READY; }

UINT8* BTM_ReadDeviceClass() { return btm_cb.devcb.dev_class; }

tBTM_STATUS BTM_SetDeviceClass(const DEV_CLASS dev_class) {
  if (std::memcmp(dev_class, btm_cb.devcb.dev_class, DEV_CLASS_LEN) == 0) return BTM_SUCCESS;
  std::memcpy(btm_cb.devcb.dev_class, dev_class, DEV_CLASS_LEN);
  if (btm_cb.devcb.state < 2) return BTM_DEV_RESET;
  return btsnd_hcic_write_dev_class(dev_class) ? BTM_SUCCESS : BTM_NO_RESOURCES;
}

UINT8 btm_get_hci_version() { return btm_cb.devcb.local_version.hci_version; }

tBTM_STATUS BTM_DeleteStoredLinkKey(const UINT8* bd_addr, tBTM_CMPL_CB* p_cb) {
  if (btm_cb.devcb.p_stored_link_key_cmpl_cb) return BTM_BUSY;
  static const BD_ADDR kNone = {};
  btm_cb.devcb.p_stored_link_key_cmpl_cb = p_cb;
  if (!btsnd_hcic_delete_stored_key(bd_addr ? bd_addr : kNone, bd_addr == nullptr)) return BTM_NO_RESOURCES;
  return BTM_SUCCESS;
}

tBTM_STATUS BTM_VendorSpecificCommand(UINT16 opcode, UINT8 param_len, const UINT8* p_param_buf,
                                      tBTM_CMPL_CB* p_cb) {
  void* p_buf = GKI_getbuf(UINT16(BT_HDR_SIZE + param_len + 15));
  if (p_buf == nullptr) return BTM_NO_RESOURCES;
  btsnd_hcic_vendor_spec_cmd(p_buf, opcode, param_len, p_param_buf, p_cb);
  return p_cb ? BTM_CMD_STARTED : BTM_SUCCESS;
}
