// Stand-in of the AMP manager's packet size, until it is the manager's.
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"

UINT16 AMP_GetMaxPacketSize(const BD_ADDR, UINT16) {
  // The BR/EDR packet: the controller's ACL data size.
  return btu_cb.hcit_acl_data_size ? btu_cb.hcit_acl_data_size : UINT16(btu_cb.hcit_acl_pkt_size - 4);
}
