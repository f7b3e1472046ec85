// The message in which an object-exchange module's OBEX callback posts an
// OBEX event to the stack task: the session handle, the event, its
// parameters (the session information of a suspended session copied
// along), the packet, which the message then owns, and for a client the
// answer's response code.
#pragma once

#include <span>

#include "stack/obex/obx_api.h"

struct tBTA_OBX_MSG {
  BT_HDR hdr;
  tOBX_HANDLE handle;
  tOBX_EVT_PARAM param;
  BT_HDR* p_pkt;
  tOBX_EVENT obx_event;
  UINT8 rsp_code;
  UINT8 sess_info[OBX_SESS_INFO_SIZE];
};

// Posts the event as module event `event`; without a buffer the packet is
// freed and nothing is posted.
void bta_obx_post_msg(UINT16 event, tOBX_HANDLE handle, tOBX_EVENT obx_event, const tOBX_EVT_PARAM& param,
                      BT_HDR* p_pkt, UINT8 rsp_code = 0);

// An OBEX event and the module event it is posted as.
struct tBTA_OBX_EVT {
  tOBX_EVENT obx_event;
  UINT16 event;
};
// A client module's OBEX events: what the table names is posted as its
// event, the controller change as amp_evt (to an AMP controller) or
// bredr_evt; a connect answer (posted as conn_evt) only when it is OK.
// Anything else is dropped with its packet.
struct tBTA_OBX_CL_EVTS {
  const char* p_tag;  // the module, for the trace
  std::span<const tBTA_OBX_EVT> map;
  UINT16 conn_evt;
  UINT16 amp_evt;
  UINT16 bredr_evt;
};
void bta_obx_cl_post(const tBTA_OBX_CL_EVTS& evts, tOBX_HANDLE handle, tOBX_EVENT obx_event, UINT8 rsp_code,
                     const tOBX_EVT_PARAM& param, BT_HDR* p_pkt);

// A server module's OBEX events: what the table names is posted as its
// event, the controller change as amp_evt or bredr_evt; a time-out is
// dropped, and any other event that carries a packet is posted as
// other_evt (refused as a disconnect would be).
struct tBTA_OBX_SR_EVTS {
  std::span<const tBTA_OBX_EVT> map;
  UINT16 amp_evt;
  UINT16 bredr_evt;
  UINT16 other_evt;
};
void bta_obx_sr_post(const tBTA_OBX_SR_EVTS& evts, tOBX_HANDLE handle, tOBX_EVENT obx_event,
                     const tOBX_EVT_PARAM& param, BT_HDR* p_pkt);
