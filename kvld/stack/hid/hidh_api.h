// The HID host: keyboards, mice and other HID devices on their control
// (PSM 0x11) and interrupt (PSM 0x13) channels, their transactions, the
// HID service record and paging a device again after a link loss.
// Everything runs in the stack task; one user registers a callback.
#pragma once

#include "platform/gki/gki.h"
#include "stack/sdp/sdp_api.h"

#define HID_PSM_CONTROL 0x0011
#define HID_PSM_INTERRUPT 0x0013
#define HID_HOST_MAX_DEVICES 7
#define HID_HOST_MTU 640
#define HID_HOST_REPAGE_SECS 2
#define HID_HOST_MAX_PAGE_TRIES 3

// Results of the API.
#define HID_SUCCESS 0
#define HID_ERR_NOT_REGISTERED 1
#define HID_ERR_ALREADY_REGISTERED 2
#define HID_ERR_NO_RESOURCES 3
#define HID_ERR_NO_CONNECTION 4
#define HID_ERR_INVALID_PARAM 5
#define HID_ERR_CONGESTED 8
#define HID_ERR_CONN_IN_PROCESS 9
#define HID_ERR_ALREADY_CONN 10
#define HID_ERR_L2CAP_FAILED 14
#define HID_ERR_AUTH_FAILED 15
#define HID_ERR_SDP_BUSY 16
// Results of the record search besides the SDP statuses.
#define HID_SDP_NO_SERV_UUID 12
#define HID_SDP_MANDATORY_MISSING 13

// Attributes of a device (attr_mask).
#define HID_VIRTUAL_CABLE 0x0001
#define HID_NORMALLY_CONNECTABLE 0x0002
#define HID_RECONN_INIT 0x0004
#define HID_SDP_DISABLE 0x0008
#define HID_BATTERY_POWER 0x0010
#define HID_REMOTE_WAKE 0x0020
#define HID_SUP_TOUT_AVLBL 0x0040
#define HID_SEC_REQUIRED 0x8000

// Transaction types (high nibble of the header byte).
#define HID_TRANS_HANDSHAKE 0
#define HID_TRANS_CONTROL 1
#define HID_TRANS_GET_REPORT 4
#define HID_TRANS_SET_REPORT 5
#define HID_TRANS_GET_PROTOCOL 6
#define HID_TRANS_SET_PROTOCOL 7
#define HID_TRANS_GET_IDLE 8
#define HID_TRANS_SET_IDLE 9
#define HID_TRANS_DATA 10
#define HID_TRANS_DATAC 11
#define HID_PAR_CONTROL_VIRTUAL_CABLE_UNPLUG 5
#define HID_PAR_GET_REP_BUFSIZE_FOLLOWS 0x08

// Events to the user's callback.
#define HID_HDEV_EVT_OPEN 0
#define HID_HDEV_EVT_CLOSE 1
#define HID_HDEV_EVT_RETRYING 2
#define HID_HDEV_EVT_INTR_DATA 3
#define HID_HDEV_EVT_INTR_DATC 4
#define HID_HDEV_EVT_CTRL_DATA 5
#define HID_HDEV_EVT_CTRL_DATC 6
#define HID_HDEV_EVT_HANDSHAKE 7
#define HID_HDEV_EVT_VC_UNPLUG 8

// Close reasons besides disc_reason.
#define HID_L2CAP_CONN_FAIL 0x0100
#define HID_L2CAP_REQ_FAIL 0x0200
#define HID_L2CAP_CFG_FAIL 0x0400

#define HID_MAX_SERVICE_NAME_LEN 32

struct tHID_HOST_SDP_INFO {
  char svc_name[HID_MAX_SERVICE_NAME_LEN];
  char svc_descr[HID_MAX_SERVICE_NAME_LEN];
  char prov_name[HID_MAX_SERVICE_NAME_LEN];
  UINT16 rel_num;
  UINT16 hpars_ver;
  UINT8 sub_class;
  UINT8 ctry_code;
  UINT16 sup_timeout;
  struct {
    UINT16 dl_len;
    const UINT8* dsc_list;  // inside the discovery database
  } dscp_info;
  tSDP_DISC_REC* p_sdp_layer_rec;
};

// (device handle, event, data, buffer owned by the user or null)
typedef void(tHID_HOST_DEV_CALLBACK)(UINT8 dev_handle, UINT8 event, UINT32 data, BT_HDR* p_buf);
// (result, attribute mask, record information)
typedef void(tHID_HOST_SDP_CALLBACK)(UINT16 result, UINT16 attr_mask, tHID_HOST_SDP_INFO* sdp_rec);

void HID_HostInit();
UINT8 HID_HostRegister(tHID_HOST_DEV_CALLBACK* dev_cback);
UINT8 HID_HostDeregister();
UINT8 HID_HostAddDev(const BD_ADDR addr, UINT16 attr_mask, UINT8* handle);
UINT8 HID_HostRemoveDev(UINT8 dev_handle);
UINT8 HID_HostOpenDev(UINT8 dev_handle);
UINT8 HID_HostCloseDev(UINT8 dev_handle);
// Sends one transaction; the buffer (or null) is the payload and always
// belongs to the host from the call on.
UINT8 HID_HostWriteDev(UINT8 dev_handle, UINT8 t_type, UINT8 param, UINT16 data, UINT8 rpt_id, BT_HDR* pbuf);
UINT8 HID_HostGetSDPRecord(const BD_ADDR addr, tSDP_DISC_DATABASE* p_db, UINT32 db_len,
                           tHID_HOST_SDP_CALLBACK* sdp_cback);
// Registers the security records of both channels. Whatever the level,
// a HID control channel needs an authenticated and encrypted link.
UINT8 HID_HostSetSecurityLevel(const char* serv_name, UINT8 sec_lvl);
UINT8 HID_HostSetTraceLevel(UINT8 new_level);

void hidh_proc_repage_timeout(tGKI_TIMER_ENTRY* p_tle);
