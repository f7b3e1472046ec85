// PAN's control block, its connection blocks and the helpers its files
// share.
#pragma once

#include "platform/log/kvl_trace.h"
#include "stack/pan/pan_api.h"

#define PAN_TRACE_LAYER 0x1C
#define PAN_TRACE(sev, ...)                                       \
  do {                                                            \
    if (BT_TRACE_ENABLED(pan_cb.trace_level, (sev)))              \
      LogMsg(TRACE_WORD(PAN_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define PAN_TRACE_ERROR(...) PAN_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define PAN_TRACE_WARNING(...) PAN_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define PAN_TRACE_API(...) PAN_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define PAN_TRACE_EVENT(...) PAN_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define PAN_TRACE_DEBUG(...) PAN_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// Connection states and flags.
#define PAN_STATE_IDLE 0
#define PAN_STATE_CONN_START 1
#define PAN_STATE_CONNECTED 2
#define PAN_FLAGS_CONN_COMPLETED 0x01  // a role change is being negotiated

struct tPAN_CONN {
  UINT8 con_state;
  UINT8 con_flags;
  UINT16 handle;
  BD_ADDR rem_bda;
  UINT16 src_uuid;  // the local service
  UINT16 dst_uuid;  // the remote service
  UINT16 prv_src_uuid;
  UINT16 prv_dst_uuid;
};

struct tPAN_CB {
  UINT8 role;
  UINT8 active_role;
  UINT8 prv_active_role;
  tPAN_CONN pcb[PAN_MAX_CONNECTIONS];
  tPAN_REGISTER cb;  // the upper layer's callbacks
  UINT32 pan_user_sdp_handle;
  UINT32 pan_gn_sdp_handle;
  UINT32 pan_nap_sdp_handle;
  UINT8 num_conns;
  UINT8 trace_level;
};

extern tPAN_CB pan_cb;

// pan_main.cc: the callbacks registered with BNEP.
void pan_register_with_bnep();
void pan_conn_ind_cb(UINT16 handle, const BD_ADDR p_bda, const tSDP_UUID_VALUE* remote_uuid,
                     const tSDP_UUID_VALUE* local_uuid, BOOLEAN is_role_change);
void pan_connect_state_cb(UINT16 handle, const BD_ADDR rem_bda, tBNEP_RESULT result, BOOLEAN is_role_change);
void pan_data_buf_ind_cb(UINT16 handle, const UINT8* src, const UINT8* dst, UINT16 protocol, BT_HDR* p_buf,
                         BOOLEAN ext);

// pan_utils.cc
UINT32 pan_register_with_sdp(UINT16 uuid, UINT8 sec_mask, const char* p_name, const char* p_desc);
tPAN_CONN* pan_allocate_pcb(const BD_ADDR p_bda, UINT16 handle);
tPAN_CONN* pan_get_pcb_by_handle(UINT16 handle);
tPAN_CONN* pan_get_pcb_by_addr(const BD_ADDR p_bda);
void pan_close_all_connections();
void pan_release_pcb(tPAN_CONN* p_pcb);
void pan_dump_status();
// The role bit of a PAN service UUID, 0 for another.
UINT8 pan_role_of_uuid(UINT16 uuid);
