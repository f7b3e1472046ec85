// The phonebook access server's control block, internal events,
// messages and actions.
#pragma once

#include "bta/fs/bta_obx_msg.h"
#include "bta/pb/bta_pbs_api.h"
#include "stack/obex/obx_api.h"

enum {
  BTA_PBS_API_DISABLE_EVT = BTA_ID_PBS << 8,  // 0x1800
  BTA_PBS_API_AUTHRSP_EVT,
  BTA_PBS_API_ACCESSRSP_EVT,
  BTA_PBS_API_CLOSE_EVT,
  BTA_PBS_CI_READ_EVT,
  BTA_PBS_CI_OPEN_EVT,
  BTA_PBS_CI_VLIST_EVT,
  BTA_PBS_OBX_CONN_EVT,
  BTA_PBS_OBX_DISC_EVT,
  BTA_PBS_OBX_ABORT_EVT,
  BTA_PBS_OBX_PASSWORD_EVT,
  BTA_PBS_OBX_CLOSE_EVT,
  BTA_PBS_OBX_GET_EVT,
  BTA_PBS_OBX_SETPATH_EVT,
  BTA_PBS_RESERVED_0E_EVT,
  BTA_PBS_RESERVED_0F_EVT,
  BTA_PBS_RESERVED_10_EVT,
  BTA_PBS_CLOSE_CMPL_EVT,
  BTA_PBS_API_ENABLE_EVT,  // 0x1812
};
static_assert(BTA_PBS_API_ENABLE_EVT == 0x1812);

enum { BTA_PBS_IDLE_ST = 0, BTA_PBS_LISTEN_ST, BTA_PBS_W4_AUTH_ST, BTA_PBS_CONN_ST, BTA_PBS_CLOSING_ST };

struct tBTA_PBS_API_ENABLE {
  BT_HDR hdr;
  tBTA_PBS_CBACK* p_cback;
  char* p_root_path;  // behind the record: at most the maximum path length
  char servicename[BTA_PBS_SERVICE_NAME_LEN + 1];
  UINT8 realm[BTA_PBS_REALM_LEN];
  UINT8 realm_len;
  UINT8 sec_mask;
  UINT8 app_id;
  BOOLEAN authenticate;
};
struct tBTA_PBS_API_AUTHRSP {
  BT_HDR hdr;
  UINT8 password[BTA_PBS_PASSWORD_LEN];
  UINT8 userid[BTA_PBS_USERID_LEN];
  UINT8 password_len;
  UINT8 userid_len;
};
struct tBTA_PBS_API_ACCESSRSP {
  BT_HDR hdr;
  tBTA_PBS_OPER oper;
  tBTA_PBS_ACCESS_TYPE access;
};
struct tBTA_PBS_CI_OPEN_EVT {
  BT_HDR hdr;
  UINT32 file_size;
  int fd;
  tBTA_PBS_CO_STATUS status;
};
struct tBTA_PBS_CI_READ_EVT {
  BT_HDR hdr;
  int fd;
  UINT16 num_read;
  tBTA_PBS_CO_STATUS status;
  BOOLEAN final;
};
struct tBTA_PBS_CI_VLIST_EVT {
  BT_HDR hdr;
  tBTA_PBS_CO_STATUS status;
  BOOLEAN final;
};
typedef tBTA_OBX_MSG tBTA_PBS_OBX_EVT;
union tBTA_PBS_DATA {
  BT_HDR hdr;
  tBTA_PBS_API_ENABLE api_enable;
  tBTA_PBS_API_AUTHRSP auth_rsp;
  tBTA_PBS_API_ACCESSRSP access_rsp;
  tBTA_PBS_CI_OPEN_EVT open_evt;
  tBTA_PBS_CI_READ_EVT read_evt;
  tBTA_PBS_CI_VLIST_EVT vlist_evt;
  tBTA_PBS_OBX_EVT obx_evt;
};

struct tBTA_PBS_CB {
  tBTA_PBS_CBACK* p_cback;
  char* p_name;  // the Name header of the request in hand
  char* p_path;  // full path of the object or folder in hand
  char* p_rootpath;
  char* p_curpath;  // second half of the root path's buffer
  BT_HDR* p_pkt;
  UINT8* p_start;
  UINT16 offset;  // body bytes written
  UINT16 bytes;   // body room left
  BOOLEAN last_entry;
  BOOLEAN pkt_has_entry;  // the listing packet in hand holds an entry
  tBTA_PBS_PULLPB_APP_PARAMS pullpb_params;
  tBTA_PBS_VCARDLIST_APP_PARAMS vlist_params;
  tBTA_PBS_VCARDLIST vlist;
  UINT32 sdp_handle;
  UINT32 file_size;
  int fd;
  BD_ADDR bd_addr;
  tOBX_HANDLE obx_handle;
  UINT16 peer_mtu;
  UINT16 num_list_idx;
  UINT16 new_missed;  // of the listing in hand, for its answer
  UINT8 scn;
  UINT8 state;
  tBTA_PBS_OPER oper;
  UINT8 app_id;
  BOOLEAN auth_enabled;
  BOOLEAN cout_active;
  BOOLEAN aborting;
  BOOLEAN indexes_only;
  tBTA_PBS_OPER acc_active;
  tBTA_PBS_OBJ_TYPE obj_type;
  UINT8 realm[BTA_PBS_REALM_LEN];
  UINT8 realm_len;
};
extern tBTA_PBS_CB bta_pbs_cb;

BOOLEAN bta_pbs_hdl_event(BT_HDR* p_msg);
void bta_pbs_sm_execute(tBTA_PBS_CB* p_cb, UINT16 event, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_cback(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt);
void bta_pbs_enable(tBTA_PBS_CB* p_cb, tBTA_PBS_API_ENABLE* p_data);
void bta_pbs_sdp_register(tBTA_PBS_CB* p_cb, const char* p_service_name);
void bta_pbs_clean_getput(tBTA_PBS_CB* p_cb, BOOLEAN is_aborted);
void bta_pbs_req_app_access(tBTA_PBS_OPER oper, tBTA_PBS_CB* p_cb);

// The value of the first triplet with the tag in the packet's
// Application Parameters header, with its length; none when the header or
// the tag is absent. *p_bad is set when the header's triplets run past
// its end.
UINT8* bta_pbs_read_app_params(BT_HDR* p_pkt, UINT8 tag, UINT16* p_len, BOOLEAN* p_bad);

void bta_pbs_api_disable(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_api_authrsp(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_api_accessrsp(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_api_close(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_ci_read_act(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_ci_open_act(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_ci_vlist_act(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_connect(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_disc(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_close(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_abort(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_password(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_get(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_obx_setpath(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_appl_tout(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_conn_err_rsp(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_disc_err_rsp(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_gasp_err_rsp(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
void bta_pbs_close_complete(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data);
