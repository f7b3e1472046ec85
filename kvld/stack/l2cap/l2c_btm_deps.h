// What L2CAP uses of the device manager: link bookkeeping, security
// access by PSM, power modes and role switches. Stand-ins answer until the
// device manager brings its own (l2c_btm_placeholders.cc).
#pragma once

#include "platform/gki/gki.h"

#define BTM_SUCCESS 0
#define BTM_CMD_STARTED 1
#define BTM_BUSY 2
#define BTM_NO_RESOURCES 3
#define BTM_MODE_UNSUPPORTED 4
#define BTM_ILLEGAL_VALUE 5
#define BTM_WRONG_MODE 6
#define BTM_UNKNOWN_ADDR 7
#define BTM_DEVICE_TIMEOUT 8
#define BTM_BAD_VALUE_RET 9
#define BTM_ERR_PROCESSING 10
#define BTM_NOT_AUTHORIZED 11
#define BTM_DEV_RESET 12
#define BTM_CMD_STORED 13
#define BTM_DELAY_CHECK 15
#define BTM_SUCCESS_NO_SECURITY 17

#define BTM_PM_MD_ACTIVE 0
#define BTM_PM_MD_HOLD 1
#define BTM_PM_MD_SNIFF 2
#define BTM_PM_MD_PARK 3
#define BTM_PM_STS_PENDING 5
#define BTM_PM_SET_ONLY_ID 0x80

#define BTM_ROLE_MASTER 0
#define BTM_ROLE_SLAVE 1

typedef void(tBTM_SEC_CALLBACK)(const BD_ADDR bd_addr, void* p_ref_data, UINT8 result);

struct tBTM_PM_PWR_MD {
  UINT16 max;
  UINT16 min;
  UINT16 attempt;
  UINT16 timeout;
  UINT8 mode;
};

// Security: asks for access to a PSM on the link; BTM_SUCCESS grants at
// once, BTM_CMD_STARTED answers later through p_callback.
UINT8 btm_sec_l2cap_access_req(const BD_ADDR bd_addr, UINT16 psm, UINT16 handle, BOOLEAN is_originator,
                               tBTM_SEC_CALLBACK* p_callback, void* p_ref_data);
void btm_sec_abort_access_req(const BD_ADDR bd_addr);
UINT8 btm_sec_disconnect(UINT16 handle, UINT8 reason);
void btm_sec_clr_service_by_psm(UINT16 psm);

// ACL links.
void btm_acl_created(const BD_ADDR bda, const UINT8* dc, const UINT8* bdn, UINT16 hci_handle, UINT8 link_role);
void btm_acl_removed(const BD_ADDR bda);
void btm_acl_update_busy_level(UINT8 event);
UINT16 BTM_GetNumAclLinks();
UINT8 BTM_SwitchRole(const BD_ADDR remote_bd_addr, UINT8 new_role, void* p_cb);
BOOLEAN btm_dev_support_switch(const BD_ADDR bd_addr);
BOOLEAN btm_is_sco_active_by_bdaddr(const BD_ADDR remote_bda);
void btm_remove_sco_links(const BD_ADDR bda);
void btm_sco_acl_removed(const BD_ADDR bda);
void btm_set_last_disc_reason(UINT8 reason);
// True when the local LMP features allow a role switch.
BOOLEAN btm_local_supports_role_switch();
// Page-scan parameters of the peer from the inquiry database and device
// record: repetition mode, scan mode, clock offset.
void btm_get_page_params(const BD_ADDR bda, UINT8* p_psrm, UINT8* p_psm, UINT16* p_clock_offset);

// Power modes.
UINT8 BTM_ReadPowerMode(const BD_ADDR remote_bda, UINT8* p_mode);
UINT8 BTM_SetPowerMode(UINT8 pm_id, const BD_ADDR remote_bda, const tBTM_PM_PWR_MD* p_mode);
