/*
 * Turns OBEX callbacks into messages for the stack task. bta_obx_cl_post and bta_obx_sr_post
 * translate the OBEX event into a module event, with 0 standing for none, and hand the rest to
 * bta_obx_post_msg. The packet belongs to these functions from the call on: it leaves either
 * inside the posted message or through GKI_freebuf, so a caller must not touch it afterwards.
 */
#include "bta/fs/bta_obx_msg.h"

#include <cstring>

#include "bta/sys/bta_sys.h"
#include "platform/log/kvl_trace.h"

void bta_obx_post_msg(UINT16 event, tOBX_HANDLE handle, tOBX_EVENT obx_event, const tOBX_EVT_PARAM& param,
                      BT_HDR* p_pkt, UINT8 rsp_code) {
  auto* p_msg = static_cast<tBTA_OBX_MSG*>(GKI_getbuf(sizeof(tBTA_OBX_MSG)));
  if (p_msg == nullptr) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  std::memset(p_msg, 0, sizeof(*p_msg));
  p_msg->hdr.event = event;
  p_msg->handle = handle;
  p_msg->param = param;
  p_msg->p_pkt = p_pkt;
  p_msg->obx_event = obx_event;
  p_msg->rsp_code = rsp_code;
  // The session information lives in the engine's block, which may be
  // gone by the time the message is read.
  if ((obx_event == OBX_SESSION_INFO_EVT || obx_event == OBX_SESSION_RSP_EVT) && param.sess.p_sess_info) {
    std::memcpy(p_msg->sess_info, param.sess.p_sess_info, OBX_SESS_INFO_SIZE);
    // The pointer has to move to the copy, which lives as long as the message does.
    p_msg->param.sess.p_sess_info = p_msg->sess_info;
  }
  bta_sys_sendmsg(p_msg);
}

void bta_obx_cl_post(const tBTA_OBX_CL_EVTS& evts, tOBX_HANDLE handle, tOBX_EVENT obx_event, UINT8 rsp_code,
                     const tOBX_EVT_PARAM& param, BT_HDR* p_pkt) {
  UINT16 event = 0;
  if (obx_event == OBX_CTRLR_CHANGED_EVT) {
    event = param.ctrl_id ? evts.amp_evt : evts.bredr_evt;
  } else {
    // The loop runs on after a match, so the last entry for an event decides.
    for (const tBTA_OBX_EVT& e : evts.map)
      if (e.obx_event == obx_event) event = e.event;
  }
  // Tested after the mapping, so a refused connect becomes 0 like an unmapped event and its packet
  // is freed below.
  if (event == evts.conn_evt && rsp_code != OBX_RSP_OK) {
    APPL_TRACE_WARNING("%s: Bad connect response 0x%02x", evts.p_tag, rsp_code);
    event = 0;
  }
  if (event == 0) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  bta_obx_post_msg(event, handle, obx_event, param, p_pkt, rsp_code);
}

void bta_obx_sr_post(const tBTA_OBX_SR_EVTS& evts, tOBX_HANDLE handle, tOBX_EVENT obx_event,
                     const tOBX_EVT_PARAM& param, BT_HDR* p_pkt) {
  UINT16 event = 0;
  if (obx_event == OBX_CTRLR_CHANGED_EVT) {
    event = param.ctrl_id ? evts.amp_evt : evts.bredr_evt;
  } else if (obx_event != OBX_TIMEOUT_EVT) {
    for (const tBTA_OBX_EVT& e : evts.map)
      if (e.obx_event == obx_event) event = e.event;
    // A time-out does not get here, and an unmapped event without a packet stays 0 and is dropped.
    if (event == 0 && p_pkt) event = evts.other_evt;
  }
  if (event == 0) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  bta_obx_post_msg(event, handle, obx_event, param, p_pkt);
}
