// The JV module: socket-style access for Java-level clients. RFCOMM
// server and client sockets (a server takes up to two connections on its
// channel), L2CAP sockets over GAP connections, raw SDP records, service
// discovery with raw result access, server-channel and PSM allocation and
// a few device queries. Requests are posted to the stack task; replies
// come through the module callback (events 0-15) and the socket callback
// given when a socket is made (events 16-32).
#pragma once

#include "platform/gki/gki.h"
#include "stack/btm/btm_int.h"

#define BTA_ID_JV 26

typedef UINT8 tBTA_JV_STATUS;
#define BTA_JV_SUCCESS 0
#define BTA_JV_FAILURE 1
#define BTA_JV_BUSY 2

#define BTA_JV_MAX_UUIDS SDP_MAX_UUID_FILTERS
#define BTA_JV_MAX_ATTRS SDP_MAX_ATTR_FILTERS
#define BTA_JV_MAX_SDP_REC 20
#define BTA_JV_MAX_L2C_CONN 8
#define BTA_JV_MAX_RFC_CONN 30
#define BTA_JV_MAX_RFC_SR_SESSION 2
#define BTA_JV_NUM_SERVICE_ID 13
#define BTA_JV_FIRST_SERVICE_ID 52
#define BTA_JV_MAX_SCN 31
#define BTA_JV_DEF_RFC_MTU 990
#define BTA_JV_MAX_PREKNOWN 40

// Events of tBTA_JV_DM_CBACK and tBTA_JV_*_CBACK.
#define BTA_JV_ENABLE_EVT 0
#define BTA_JV_SET_DISCOVER_EVT 1
#define BTA_JV_LOCAL_ADDR_EVT 2
#define BTA_JV_LOCAL_NAME_EVT 3
#define BTA_JV_REMOTE_NAME_EVT 4
#define BTA_JV_SET_ENCRYPTION_EVT 5
#define BTA_JV_GET_SCN_EVT 6
#define BTA_JV_GET_PSM_EVT 7
#define BTA_JV_DISCOVERY_COMP_EVT 8
#define BTA_JV_SERVICES_LEN_EVT 9
#define BTA_JV_SERVICE_SEL_EVT 10
#define BTA_JV_CREATE_RECORD_EVT 11
#define BTA_JV_UPDATE_RECORD_EVT 12
#define BTA_JV_ADD_ATTR_EVT 13
#define BTA_JV_DELETE_ATTR_EVT 14
#define BTA_JV_CANCEL_DISCVRY_EVT 15
#define BTA_JV_L2CAP_OPEN_EVT 16
#define BTA_JV_L2CAP_CLOSE_EVT 17
#define BTA_JV_L2CAP_START_EVT 18
#define BTA_JV_L2CAP_CL_INIT_EVT 19
#define BTA_JV_L2CAP_DATA_IND_EVT 20
#define BTA_JV_L2CAP_CONG_EVT 21
#define BTA_JV_L2CAP_READ_EVT 22
#define BTA_JV_L2CAP_RECEIVE_EVT 23
#define BTA_JV_L2CAP_WRITE_EVT 24
#define BTA_JV_RFCOMM_OPEN_EVT 25
#define BTA_JV_RFCOMM_CLOSE_EVT 26
#define BTA_JV_RFCOMM_START_EVT 27
#define BTA_JV_RFCOMM_CL_INIT_EVT 28
#define BTA_JV_RFCOMM_DATA_IND_EVT 29
#define BTA_JV_RFCOMM_CONG_EVT 30
#define BTA_JV_RFCOMM_READ_EVT 31
#define BTA_JV_RFCOMM_WRITE_EVT 32
typedef UINT8 tBTA_JV_EVT;

struct tBTA_JV_SET_DISCOVER {
  tBTA_JV_STATUS status;
  UINT16 disc_mode;
};
struct tBTA_JV_SET_ENCRYPTION {
  tBTA_JV_STATUS status;
  BD_ADDR bd_addr;
};
struct tBTA_JV_SERVICES_LEN {
  INT32 num;  // -1: no result
  UINT16* p_services_len;
};
struct tBTA_JV_SERVICE_SEL {
  BD_ADDR bd_addr;
  UINT16 service_len;
};
struct tBTA_JV_CREATE_RECORD {
  tBTA_JV_STATUS status;
  UINT32 handle;
};
typedef tBTA_JV_CREATE_RECORD tBTA_JV_UPDATE_RECORD;
typedef tBTA_JV_CREATE_RECORD tBTA_JV_ADD_ATTR;
typedef tBTA_JV_CREATE_RECORD tBTA_JV_DELETE_ATTR;
struct tBTA_JV_L2CAP_OPEN {
  tBTA_JV_STATUS status;
  UINT32 handle;
  BD_ADDR rem_bda;
  UINT16 tx_mtu;
};
struct tBTA_JV_L2CAP_CLOSE {
  tBTA_JV_STATUS status;
  UINT32 handle;
  BOOLEAN async;
};
struct tBTA_JV_L2CAP_START {
  tBTA_JV_STATUS status;
  UINT32 handle;
  UINT8 sec_id;
};
typedef tBTA_JV_L2CAP_START tBTA_JV_L2CAP_CL_INIT;
struct tBTA_JV_DATA_IND {
  UINT32 handle;
};
struct tBTA_JV_L2CAP_CONG {
  tBTA_JV_STATUS status;
  UINT32 handle;
  BOOLEAN cong;
};
struct tBTA_JV_L2CAP_READ {
  tBTA_JV_STATUS status;
  UINT32 handle;
  UINT32 req_id;
  UINT8* p_data;
  UINT16 len;
};
typedef tBTA_JV_L2CAP_READ tBTA_JV_L2CAP_RECEIVE;
struct tBTA_JV_L2CAP_WRITE {
  tBTA_JV_STATUS status;
  UINT32 handle;
  UINT32 req_id;
  UINT16 len;
  BOOLEAN cong;
};
struct tBTA_JV_RFCOMM_OPEN {
  tBTA_JV_STATUS status;
  UINT32 handle;
  BD_ADDR rem_bda;
};
struct tBTA_JV_RFCOMM_CLOSE {
  tBTA_JV_STATUS status;
  UINT32 port_status;
  UINT32 handle;
  BOOLEAN async;
};
struct tBTA_JV_RFCOMM_START {
  tBTA_JV_STATUS status;
  UINT32 handle;
  UINT8 sec_id;
  BOOLEAN use_co;  // set by the callback: received data goes to bta_jv_co_rfc_data
};
typedef tBTA_JV_RFCOMM_START tBTA_JV_RFCOMM_CL_INIT;
typedef tBTA_JV_L2CAP_CONG tBTA_JV_RFCOMM_CONG;
typedef tBTA_JV_L2CAP_READ tBTA_JV_RFCOMM_READ;
typedef tBTA_JV_L2CAP_WRITE tBTA_JV_RFCOMM_WRITE;

union tBTA_JV {
  tBTA_JV_STATUS status;
  tBTA_JV_SET_DISCOVER set_discover;
  UINT8 bd_addr[BD_ADDR_LEN];
  const char* p_name;
  tBTA_JV_SET_ENCRYPTION set_encrypt;
  UINT8 scn;
  UINT16 psm;
  tBTA_JV_SERVICES_LEN services_len;
  tBTA_JV_SERVICE_SEL service_sel;
  tBTA_JV_CREATE_RECORD create_rec;
  tBTA_JV_UPDATE_RECORD update_rec;
  tBTA_JV_ADD_ATTR add_attr;
  tBTA_JV_DELETE_ATTR del_attr;
  tBTA_JV_L2CAP_OPEN l2c_open;
  tBTA_JV_L2CAP_CLOSE l2c_close;
  tBTA_JV_L2CAP_START l2c_start;
  tBTA_JV_L2CAP_CL_INIT l2c_cl_init;
  tBTA_JV_DATA_IND data_ind;
  tBTA_JV_L2CAP_CONG l2c_cong;
  tBTA_JV_L2CAP_READ l2c_read;
  tBTA_JV_L2CAP_RECEIVE l2c_receive;
  tBTA_JV_L2CAP_WRITE l2c_write;
  tBTA_JV_RFCOMM_OPEN rfc_open;
  tBTA_JV_RFCOMM_CLOSE rfc_close;
  tBTA_JV_RFCOMM_START rfc_start;
  tBTA_JV_RFCOMM_CL_INIT rfc_cl_init;
  tBTA_JV_RFCOMM_CONG rfc_cong;
  tBTA_JV_RFCOMM_READ rfc_read;
  tBTA_JV_RFCOMM_WRITE rfc_write;
};
typedef tBTA_JV tBTA_JV_CBACK_DATA;

typedef void(tBTA_JV_DM_CBACK)(tBTA_JV_EVT event, tBTA_JV* p_data);
typedef void(tBTA_JV_L2CAP_CBACK)(tBTA_JV_EVT event, tBTA_JV* p_data);
typedef void(tBTA_JV_RFCOMM_CBACK)(tBTA_JV_EVT event, tBTA_JV* p_data);

// Posted requests: 0 when posted, 1 when refused or no buffer was free.
tBTA_JV_STATUS BTA_JvEnable(tBTA_JV_DM_CBACK* p_cback);
void BTA_JvDisable();
BOOLEAN BTA_JvIsEnable();
tBTA_JV_STATUS BTA_JvSetDiscoverability(UINT16 disc_mode);
tBTA_JV_STATUS BTA_JvGetLocalDeviceAddr();
tBTA_JV_STATUS BTA_JvGetLocalDeviceName();
tBTA_JV_STATUS BTA_JvGetRemoteDeviceName(const BD_ADDR bd_addr);
tBTA_JV_STATUS BTA_JvSetServiceClass(UINT32 service_class);
tBTA_JV_STATUS BTA_JvSetEncryption(const BD_ADDR bd_addr);
tBTA_JV_STATUS BTA_JvGetSCN();
tBTA_JV_STATUS BTA_JvFreeSCN(UINT8 scn);
// Reserves server channel want for a server of the caller, or any free
// one when want is taken or out of range (*p_dynamic then TRUE), at once
// in the caller's task; the channel, 0 when none is free. Freed with
// BTA_JvFreeSCN.
UINT8 BTA_JvReserveSCN(UINT8 want, BOOLEAN* p_dynamic);
tBTA_JV_STATUS BTA_JvStartDiscovery(const BD_ADDR bd_addr, UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list,
                                    UINT16 num_attr, const UINT16* p_attr_list);
tBTA_JV_STATUS BTA_JvCancelDiscovery();
// Fills p_services_len (room for max_entries lengths) at once, in the
// caller's task; BTA_JV_SERVICES_LEN_EVT follows with the count.
tBTA_JV_STATUS BTA_JvGetServicesLength(BOOLEAN inc_hdr, UINT16* p_services_len, UINT16 max_entries);
tBTA_JV_STATUS BTA_JvServiceSelect(UINT16 uuid);
// The ids, values and sizes are copied into the request.
tBTA_JV_STATUS BTA_JvCreateRecord(const UINT16* p_ids, const UINT8* const* p_values, const UINT32* p_value_sizes,
                                  UINT16 array_len);
tBTA_JV_STATUS BTA_JvUpdateRecord(UINT32 handle, const UINT16* p_ids, const UINT8* const* p_values,
                                  const UINT32* p_value_sizes, UINT16 array_len);
tBTA_JV_STATUS BTA_JvAddAttribute(UINT32 handle, UINT16 attr_id, const UINT8* p_value, UINT32 value_size);
tBTA_JV_STATUS BTA_JvDeleteAttribute(UINT32 handle, UINT16 attr_id);
tBTA_JV_STATUS BTA_JvDeleteRecord(UINT32 handle);
tBTA_JV_STATUS BTA_JvL2capConnect(UINT16 sec_mask, UINT8 role, UINT16 remote_psm, UINT16 rx_mtu,
                                  const BD_ADDR peer_bd_addr, tBTA_JV_L2CAP_CBACK* p_cback);
tBTA_JV_STATUS BTA_JvL2capClose(UINT32 handle);
// local_psm must be one BTA_JvGetPSM handed out.
tBTA_JV_STATUS BTA_JvL2capStartServer(UINT16 sec_mask, UINT8 role, UINT16 local_psm, UINT16 rx_mtu,
                                      tBTA_JV_L2CAP_CBACK* p_cback);
tBTA_JV_STATUS BTA_JvL2capStopServer(UINT16 local_psm);
// The data stays the caller's until BTA_JV_L2CAP_WRITE_EVT.
tBTA_JV_STATUS BTA_JvL2capWrite(UINT32 handle, UINT32 req_id, const UINT8* p_data, UINT16 len);
tBTA_JV_STATUS BTA_JvRfcommConnect(UINT16 sec_mask, UINT8 role, UINT8 remote_scn, const BD_ADDR peer_bd_addr,
                                   tBTA_JV_RFCOMM_CBACK* p_cback);
tBTA_JV_STATUS BTA_JvRfcommClose(UINT32 handle);
// local_scn must be a channel BTA_JvGetSCN reported.
tBTA_JV_STATUS BTA_JvRfcommStartServer(UINT16 sec_mask, UINT8 role, UINT8 local_scn, UINT8 max_session,
                                       tBTA_JV_RFCOMM_CBACK* p_cback);
tBTA_JV_STATUS BTA_JvRfcommStopServer(UINT8 local_scn);
// The data stays the caller's until BTA_JV_RFCOMM_WRITE_EVT.
tBTA_JV_STATUS BTA_JvRfcommWrite(UINT32 handle, UINT32 req_id, const UINT8* p_data, UINT16 len);

// Direct functions, run in the caller's task. The reads copy into the
// caller's buffer before they return, under the kernel lock, and report
// their read event to the socket callback from the caller's task.
tBTA_JV_STATUS BTA_JvRfcommRead(UINT32 handle, UINT32 req_id, UINT8* p_data, UINT16 len);
UINT16 BTA_JvRfcommGetPortHdl(UINT32 handle);
tBTA_JV_STATUS BTA_JvRfcommReady(UINT32 handle, UINT32* p_data_size);
tBTA_JV_STATUS BTA_JvL2capReady(UINT32 handle, UINT32* p_data_size);
tBTA_JV_STATUS BTA_JvL2capRead(UINT32 handle, UINT32 req_id, UINT8* p_data, UINT16 len);
tBTA_JV_STATUS BTA_JvL2capReceive(UINT32 handle, UINT32 req_id, UINT8* p_data, UINT16 len);
UINT16 BTA_JvGetPSM();
UINT8 BTA_JvGetSecurityMode();
BOOLEAN BTA_JvIsAuthorized(const BD_ADDR bd_addr);
BOOLEAN BTA_JvIsAuthenticated(const BD_ADDR bd_addr);
BOOLEAN BTA_JvIsEncrypted(const BD_ADDR bd_addr);
BOOLEAN BTA_JvIsTrusted(const BD_ADDR bd_addr);
UINT8* BTA_JvGetDeviceClass();
UINT16 BTA_JvGetDiscoverability();
INT32 BTA_JvGetPreknownDevice(UINT8* p_bd_addr, UINT32 index);
// The selected record's value (without its element header), at most
// buf_len bytes; the number copied, or -1 when nothing is selected.
INT32 BTA_JvServiceResult(UINT8* p_buf, UINT16 buf_len);
INT32 BTA_JvGetServicesResult(BOOLEAN inc_hdr, UINT8** pp_raw);
INT32 BTA_JvReadRecord(UINT32 handle, UINT8* p_data, INT32* p_data_len);

// Call-out: received data of a socket whose start or connect callback
// set use_co.
void bta_jv_co_rfc_data(UINT32 handle, const UINT8* p_data, UINT16 len);
