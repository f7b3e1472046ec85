// The JV module's control block, requests and actions.
#pragma once

#include <array>
#include <vector>

#include "bta/jv/bta_jv_api.h"
#include "bta/sys/bta_sys.h"
#include "stack/sdp/sdp_api.h"

// Request events: module id in the high byte, the action's index in the low.
enum : UINT16 {
  BTA_JV_API_ENABLE_EVT = BTA_ID_JV << 8,
  BTA_JV_API_DISABLE_EVT,
  BTA_JV_API_SET_DISCOVERABILITY_EVT,
  BTA_JV_API_GET_LOCAL_DEVICE_ADDR_EVT,
  BTA_JV_API_GET_LOCAL_DEVICE_NAME_EVT,
  BTA_JV_API_GET_REMOTE_DEVICE_NAME_EVT,
  BTA_JV_API_SET_SERVICE_CLASS_EVT,
  BTA_JV_API_SET_ENCRYPTION_EVT,
  BTA_JV_API_GET_SCN_EVT,
  BTA_JV_API_FREE_SCN_EVT,
  BTA_JV_API_START_DISCOVERY_EVT,
  BTA_JV_API_CANCEL_DISCOVERY_EVT,
  BTA_JV_API_GET_SERVICES_LENGTH_EVT,
  BTA_JV_API_SERVICE_SELECT_EVT,
  BTA_JV_API_CREATE_RECORD_EVT,
  BTA_JV_API_UPDATE_RECORD_EVT,
  BTA_JV_API_ADD_ATTRIBUTE_EVT,
  BTA_JV_API_DELETE_ATTRIBUTE_EVT,
  BTA_JV_API_DELETE_RECORD_EVT,
  BTA_JV_API_L2CAP_CONNECT_EVT,
  BTA_JV_API_L2CAP_CLOSE_EVT,
  BTA_JV_API_L2CAP_START_SERVER_EVT,
  BTA_JV_API_L2CAP_STOP_SERVER_EVT,
  BTA_JV_API_L2CAP_READ_EVT,
  BTA_JV_API_L2CAP_WRITE_EVT,
  BTA_JV_API_RFCOMM_CONNECT_EVT,
  BTA_JV_API_RFCOMM_CLOSE_EVT,
  BTA_JV_API_RFCOMM_START_SERVER_EVT,
  BTA_JV_API_RFCOMM_STOP_SERVER_EVT,
  BTA_JV_API_RFCOMM_READ_EVT,
  BTA_JV_API_RFCOMM_WRITE_EVT,
  BTA_JV_MAX_INT_EVT
};

// L2CAP block states.
#define BTA_JV_ST_NONE 0
#define BTA_JV_ST_CL_OPENING 1
#define BTA_JV_ST_CL_OPEN 2
#define BTA_JV_ST_SR_LISTEN 4
#define BTA_JV_ST_SR_OPEN 5
// Closed by the peer while received data waited: the data is still read
// through the block, and the close is reported once it has been.
#define BTA_JV_ST_PEER_CLOSED 7
// Port block states.
#define BTA_JV_ST_CL_CLOSING 3
#define BTA_JV_ST_SR_CLOSING 6

struct tBTA_JV_L2C_CB {
  tBTA_JV_L2CAP_CBACK* p_cback;
  UINT16 psm;
  UINT8 state;
  UINT8 sec_id;
  UINT16 handle;
  UINT8 cong;
  BUFFER_Q rx_q;  // in BTA_JV_ST_PEER_CLOSED: what arrived before the close
  UINT32 rx_q_size;
  // In BTA_JV_ST_PEER_CLOSED: the wait for an application that reads
  // nothing more, and the tick count of the close or of its last read.
  TIMER_LIST_ENT unread_tle;
  UINT32 last_read;
};
// How long a socket the peer closed keeps what is still unread while its
// application reads none of it (seconds after the close or the last read).
#define BTA_JV_L2C_UNREAD_TIMEOUT 20

struct tBTA_JV_RFC_CB {
  tBTA_JV_RFCOMM_CBACK* p_cback;
  UINT16 rfc_hdl[BTA_JV_MAX_RFC_SR_SESSION];
  UINT8 sec_id;
  UINT8 handle;  // 1-30; 0 = free
  UINT8 scn;
  UINT8 max_sess;
};

struct tBTA_JV_PCB {
  UINT32 handle;  // block number | slot << 8
  UINT16 port_handle;
  UINT8 state;
  UINT8 cong;
};

struct tBTA_JV_CB {
  std::array<UINT32, BTA_JV_MAX_SDP_REC> sdp_handle;
  UINT8* p_sel_raw_data;
  UINT16 sel_len;
  tBTA_JV_DM_CBACK* p_dm_cback;
  std::array<tBTA_JV_L2C_CB, BTA_JV_MAX_L2C_CONN> l2c_cb;
  std::array<tBTA_JV_RFC_CB, BTA_JV_MAX_RFC_CONN> rfc_cb;
  std::array<tBTA_JV_PCB, BTA_JV_MAX_RFC_CONN> port_cb;
  std::array<UINT8, BTA_JV_NUM_SERVICE_ID> sec_id;
  std::array<BOOLEAN, BTA_JV_MAX_SCN> scn;  // [scn - 1]: allocated through the module
  // Dynamic PSMs handed out by BTA_JvGetPSM, the only ones a server may use.
  std::array<UINT16, BTA_JV_MAX_L2C_CONN> psm;
  UINT8 sdp_active;
};
#define BTA_JV_SDP_ACT_NONE 0
#define BTA_JV_SDP_ACT_YES 1
#define BTA_JV_SDP_ACT_CANCEL 2

extern tBTA_JV_CB bta_jv_cb;

struct tBTA_JV_CFG {
  UINT16 sdp_raw_size;
  UINT16 sdp_db_size;
  UINT8* p_sdp_raw_data;
  tSDP_DISC_DATABASE* p_sdp_db;
};
extern const tBTA_JV_CFG* p_bta_jv_cfg;

// Requests. Every field is the sender's copy; nothing points back into
// the caller's memory except the write data, which the API says stays
// the caller's until the write event.
struct tBTA_JV_API_ENABLE {
  BT_HDR hdr;
  tBTA_JV_DM_CBACK* p_cback;
};
struct tBTA_JV_API_SET_DISCOVERABILITY {
  BT_HDR hdr;
  UINT16 disc_mode;
};
struct tBTA_JV_API_BD_ADDR {
  BT_HDR hdr;
  BD_ADDR bd_addr;
};
struct tBTA_JV_API_SET_SERVICE_CLASS {
  BT_HDR hdr;
  UINT32 service_class;
};
struct tBTA_JV_API_FREE_SCN {
  BT_HDR hdr;
  UINT8 scn;
};
struct tBTA_JV_API_START_DISCOVERY {
  BT_HDR hdr;
  BD_ADDR bd_addr;
  UINT16 num_uuid;
  tSDP_UUID_VALUE uuid_list[BTA_JV_MAX_UUIDS];
  UINT16 num_attr;
  UINT16 attr_list[BTA_JV_MAX_ATTRS];
};
struct tBTA_JV_API_GET_SERVICES_LENGTH {
  BT_HDR hdr;
  INT32 num;
  UINT16* p_services_len;
};
struct tBTA_JV_API_SERVICE_SELECT {
  BT_HDR hdr;
  UINT16 uuid;
};
// Create and update: count attributes; the ids, sizes and value bytes
// follow the record in the same buffer.
struct tBTA_JV_API_CREATE_RECORD {
  BT_HDR hdr;
  UINT32 handle;
  UINT16 array_len;
  const UINT16* ids;
  const UINT32* sizes;
  const UINT8* values;  // all values one after the other
};
typedef tBTA_JV_API_CREATE_RECORD tBTA_JV_API_UPDATE_RECORD;
struct tBTA_JV_API_ADD_ATTRIBUTE {
  BT_HDR hdr;
  UINT32 handle;
  UINT16 attr_id;
  UINT32 value_size;
  const UINT8* p_value;  // follows the record in the same buffer
};
struct tBTA_JV_API_DEL_ATTRIBUTE {
  BT_HDR hdr;
  UINT32 handle;
  UINT16 attr_id;
};
struct tBTA_JV_API_L2CAP_CONNECT {
  BT_HDR hdr;
  UINT16 sec_mask;
  UINT8 role;
  UINT16 remote_psm;
  UINT16 rx_mtu;
  BD_ADDR peer_bd_addr;
  tBTA_JV_L2CAP_CBACK* p_cback;
};
struct tBTA_JV_API_L2CAP_SERVER {
  BT_HDR hdr;
  UINT16 sec_mask;
  UINT8 role;
  UINT16 local_psm;
  UINT16 rx_mtu;
  tBTA_JV_L2CAP_CBACK* p_cback;
};
struct tBTA_JV_API_L2CAP_CLOSE {
  BT_HDR hdr;
  UINT32 handle;
  tBTA_JV_L2C_CB* p_cb;
};
struct tBTA_JV_API_L2CAP_WRITE {
  BT_HDR hdr;
  UINT32 handle;
  UINT32 req_id;
  const UINT8* p_data;
  UINT16 len;
  tBTA_JV_L2C_CB* p_cb;
};
struct tBTA_JV_API_RFCOMM_CONNECT {
  BT_HDR hdr;
  UINT16 sec_mask;
  UINT8 role;
  UINT8 remote_scn;
  BD_ADDR peer_bd_addr;
  tBTA_JV_RFCOMM_CBACK* p_cback;
};
struct tBTA_JV_API_RFCOMM_SERVER {
  BT_HDR hdr;
  UINT16 sec_mask;
  UINT8 role;
  UINT8 local_scn;
  UINT8 max_session;
  tBTA_JV_RFCOMM_CBACK* p_cback;
};
struct tBTA_JV_API_RFCOMM_CLOSE {
  BT_HDR hdr;
  UINT32 handle;
  tBTA_JV_RFC_CB* p_cb;
  tBTA_JV_PCB* p_pcb;
};
struct tBTA_JV_API_RFCOMM_WRITE {
  BT_HDR hdr;
  UINT32 handle;
  UINT32 req_id;
  const UINT8* p_data;
  UINT16 len;
  tBTA_JV_RFC_CB* p_cb;
  tBTA_JV_PCB* p_pcb;
};

union tBTA_JV_MSG {
  BT_HDR hdr;
  tBTA_JV_API_ENABLE enable;
  tBTA_JV_API_SET_DISCOVERABILITY set_discoverability;
  tBTA_JV_API_BD_ADDR bd_addr;
  tBTA_JV_API_SET_SERVICE_CLASS set_service_class;
  tBTA_JV_API_FREE_SCN free_scn;
  tBTA_JV_API_START_DISCOVERY start_discovery;
  tBTA_JV_API_GET_SERVICES_LENGTH get_services_length;
  tBTA_JV_API_SERVICE_SELECT service_select;
  tBTA_JV_API_CREATE_RECORD create_record;
  tBTA_JV_API_UPDATE_RECORD update_record;
  tBTA_JV_API_ADD_ATTRIBUTE add_attribute;
  tBTA_JV_API_DEL_ATTRIBUTE delete_attribute;
  tBTA_JV_API_L2CAP_CONNECT l2cap_connect;
  tBTA_JV_API_L2CAP_SERVER l2cap_server;
  tBTA_JV_API_L2CAP_CLOSE l2cap_close;
  tBTA_JV_API_L2CAP_WRITE l2cap_write;
  tBTA_JV_API_RFCOMM_CONNECT rfcomm_connect;
  tBTA_JV_API_RFCOMM_SERVER rfcomm_server;
  tBTA_JV_API_RFCOMM_CLOSE rfcomm_close;
  tBTA_JV_API_RFCOMM_WRITE rfcomm_write;
};

BOOLEAN bta_jv_sm_execute(BT_HDR* p_msg);

typedef void (*tBTA_JV_ACTION)(tBTA_JV_MSG* p_data);
void bta_jv_enable(tBTA_JV_MSG* p_data);
void bta_jv_disable(tBTA_JV_MSG* p_data);
void bta_jv_set_discoverability(tBTA_JV_MSG* p_data);
void bta_jv_get_local_device_addr(tBTA_JV_MSG* p_data);
void bta_jv_get_local_device_name(tBTA_JV_MSG* p_data);
void bta_jv_get_remote_device_name(tBTA_JV_MSG* p_data);
void bta_jv_set_service_class(tBTA_JV_MSG* p_data);
void bta_jv_set_encryption(tBTA_JV_MSG* p_data);
void bta_jv_get_scn(tBTA_JV_MSG* p_data);
void bta_jv_free_scn(tBTA_JV_MSG* p_data);
void bta_jv_start_discovery(tBTA_JV_MSG* p_data);
void bta_jv_cancel_discovery(tBTA_JV_MSG* p_data);
void bta_jv_get_services_length(tBTA_JV_MSG* p_data);
void bta_jv_service_select(tBTA_JV_MSG* p_data);
void bta_jv_create_record(tBTA_JV_MSG* p_data);
void bta_jv_update_record(tBTA_JV_MSG* p_data);
void bta_jv_add_attribute(tBTA_JV_MSG* p_data);
void bta_jv_delete_attribute(tBTA_JV_MSG* p_data);
void bta_jv_delete_record(tBTA_JV_MSG* p_data);
void bta_jv_l2cap_connect(tBTA_JV_MSG* p_data);
void bta_jv_l2cap_close(tBTA_JV_MSG* p_data);
void bta_jv_l2cap_start_server(tBTA_JV_MSG* p_data);
void bta_jv_l2cap_stop_server(tBTA_JV_MSG* p_data);
void bta_jv_l2cap_read(tBTA_JV_MSG* p_data);
void bta_jv_l2cap_write(tBTA_JV_MSG* p_data);
void bta_jv_rfcomm_connect(tBTA_JV_MSG* p_data);
void bta_jv_rfcomm_close(tBTA_JV_MSG* p_data);
void bta_jv_rfcomm_start_server(tBTA_JV_MSG* p_data);
void bta_jv_rfcomm_stop_server(tBTA_JV_MSG* p_data);
void bta_jv_rfcomm_read(tBTA_JV_MSG* p_data);
void bta_jv_rfcomm_write(tBTA_JV_MSG* p_data);

// Internal functions (shared by the API's direct functions and the actions).
UINT8 bta_jv_alloc_sec_id();
void bta_jv_free_sec_id(UINT8* p_sec_id);
// Reads from what a block the peer closed still holds (under the module's
// lock): the octets copied, at most len; with p_data null they are dropped.
UINT16 bta_jv_read_held(tBTA_JV_L2C_CB* p_cb, UINT8* p_data, UINT16 len);
BOOLEAN bta_jv_check_psm(UINT16 psm);
BOOLEAN bta_jv_owns_psm(UINT16 psm);
UINT32 bta_jv_get_sdp_handle(UINT32 sdp_id);
tBTA_JV_PCB* bta_jv_rfc_port_to_pcb(UINT16 port_handle);
tBTA_JV_RFC_CB* bta_jv_rfc_port_to_cb(UINT16 port_handle);
// The RFCOMM block and port block a socket handle names, both null when
// the block is not in use or has no port in that slot.
bool bta_jv_rfc_lookup(UINT32 handle, tBTA_JV_RFC_CB** pp_cb, tBTA_JV_PCB** pp_pcb);
// The raw discovery result's next data element at p (below p_end):
// its total length and its value's length; false when it does not fit.
bool bta_jv_raw_element(const UINT8* p, const UINT8* p_end, UINT32* p_total, UINT32* p_value_len);

// Every change of the blocks and the discovery results that the direct
// functions read is made under the kernel lock, so a direct call in
// another task sees a socket whole or not at all.
struct tBTA_JV_LOCK {
  tBTA_JV_LOCK() { GKI_disable(); }
  ~tBTA_JV_LOCK() { GKI_enable(); }
  tBTA_JV_LOCK(const tBTA_JV_LOCK&) = delete;
  tBTA_JV_LOCK& operator=(const tBTA_JV_LOCK&) = delete;
};
