// The A/V module's API and call-ins: each builds one message and posts it
// to the stack task; nothing is posted when no buffer is free.
#include <cstring>

#include "bta/av/bta_av_int.h"

namespace {
template <typename T>
T* av_msg(UINT16 event, UINT16 extra = 0) {
  auto* p = static_cast<T*>(GKI_getbuf(static_cast<UINT16>(sizeof(T) + extra)));
  if (p != nullptr) {
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    p->hdr.event = event;
  }
  return p;
}
void post_hdr(UINT16 event, UINT16 ls) {
  if (auto* p = av_msg<tBTA_AV_DATA>(event)) {
    p->hdr.layer_specific = ls;
    bta_sys_sendmsg(p);
  }
}
// A message of type T with len bytes copied behind it; *pp_copy points at
// the copy (null when there is no data).
template <typename T>
T* av_msg_with_data(UINT16 event, const UINT8* p_data, UINT16 len, UINT8** pp_copy) {
  if (p_data == nullptr) len = 0;
  T* p = av_msg<T>(event, len);
  if (p == nullptr) return nullptr;
  if (len > 0) {
    *pp_copy = reinterpret_cast<UINT8*>(p + 1);
    std::memcpy(*pp_copy, p_data, len);
  } else {
    *pp_copy = nullptr;
  }
  return p;
}
void post_vendor(UINT16 event, UINT8 rc_handle, UINT8 label, UINT8 ctype, const UINT8* p_data, UINT16 len,
                 UINT32 company_id) {
  UINT8* p_copy = nullptr;
  auto* p = av_msg_with_data<tBTA_AV_API_VENDOR>(event, p_data, len, &p_copy);
  if (p == nullptr) return;
  p->hdr.layer_specific = rc_handle;
  p->msg.ctype = ctype;
  p->msg.subunit_type = AVRC_SUB_PANEL;
  p->msg.subunit_id = 0;
  p->msg.opcode = AVRC_OP_VENDOR;
  p->msg.company_id = company_id;
  p->msg.p_vendor_data = p_copy;
  p->msg.vendor_len = p_copy != nullptr ? len : 0;
  p->label = label;
  bta_sys_sendmsg(p);
}
void post_meta(UINT8 rc_handle, UINT8 label, UINT8 code, BT_HDR* p_pkt, BOOLEAN is_rsp) {
  auto* p = av_msg<tBTA_AV_API_META_RSP>(BTA_AV_API_META_RSP_EVT);
  if (p == nullptr) {
    // The packet was handed over; it is not lost.
    if (p_pkt != nullptr) GKI_freebuf(p_pkt);
    return;
  }
  p->hdr.layer_specific = rc_handle;
  p->is_rsp = is_rsp;
  p->label = label;
  p->code = code;
  p->p_pkt = p_pkt;
  bta_sys_sendmsg(p);
}
}  // namespace

void BTA_AvEnable(UINT8 sec_mask, tBTA_AV_FEAT features, tBTA_AV_CBACK* p_cback) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_AV, &bta_av_reg);
  GKI_sched_unlock();
  if (auto* p = av_msg<tBTA_AV_API_ENABLE>(BTA_AV_API_ENABLE_EVT)) {
    p->p_cback = p_cback;
    p->features = features;
    p->sec_mask = sec_mask;
    bta_sys_sendmsg(p);
  }
}

void BTA_AvDisable() {
  bta_sys_deregister(BTA_ID_AV);
  post_hdr(BTA_AV_API_DISABLE_EVT, 0);
}

void BTA_AvRegister(tBTA_AV_CHNL chnl, const char* p_service_name, UINT8 app_id) {
  auto* p = av_msg<tBTA_AV_API_REG>(BTA_AV_API_REGISTER_EVT);
  if (p == nullptr) return;
  p->hdr.layer_specific = chnl;
  if (p_service_name != nullptr)
    std::memcpy(p->p_service_name, p_service_name, strnlen(p_service_name, BTA_AV_SERVICE_NAME_LEN));
  p->app_id = app_id;
  bta_sys_sendmsg(p);
}

void BTA_AvDeregister(tBTA_AV_HNDL hndl) { post_hdr(BTA_AV_API_DEREGISTER_EVT, hndl); }

void BTA_AvOpen(const BD_ADDR bd_addr, tBTA_AV_HNDL hndl, BOOLEAN use_rc, UINT8 sec_mask) {
  auto* p = av_msg<tBTA_AV_API_OPEN>(BTA_AV_API_OPEN_EVT);
  if (p == nullptr) return;
  p->hdr.layer_specific = hndl;
  bdcpy(p->bd_addr, bd_addr);
  p->use_rc = use_rc;
  p->sec_mask = sec_mask;
  p->switch_res = BTA_AV_RS_NONE;
  bta_sys_sendmsg(p);
}

void BTA_AvClose(tBTA_AV_HNDL hndl) { post_hdr(BTA_AV_API_CLOSE_EVT, hndl); }

void BTA_AvDisconnect(const BD_ADDR bd_addr) {
  if (auto* p = av_msg<tBTA_AV_API_DISCNT>(BTA_AV_API_DISCONNECT_EVT)) {
    bdcpy(p->bd_addr, bd_addr);
    bta_sys_sendmsg(p);
  }
}

void BTA_AvStart() { post_hdr(BTA_AV_API_START_EVT, 0); }

void BTA_AvStop(BOOLEAN suspend) {
  if (auto* p = av_msg<tBTA_AV_API_STOP>(BTA_AV_API_STOP_EVT)) {
    p->suspend = suspend;
    p->flush = TRUE;
    bta_sys_sendmsg(p);
  }
}

void BTA_AvReconfig(tBTA_AV_HNDL hndl, BOOLEAN suspend, UINT8 sep_info_idx, const UINT8* p_codec_info,
                    UINT8 num_protect, const UINT8* p_protect_info) {
  if (p_protect_info == nullptr) num_protect = 0;
  auto* p = av_msg<tBTA_AV_API_RCFG>(BTA_AV_API_RECONFIG_EVT, num_protect);
  if (p == nullptr) return;
  p->hdr.layer_specific = hndl;
  p->num_protect = num_protect;
  p->suspend = suspend;
  p->sep_info_idx = sep_info_idx;
  if (p_codec_info != nullptr) std::memcpy(p->codec_info, p_codec_info, BTA_AV_CODEC_INFO_LEN);
  p->p_protect_info = reinterpret_cast<UINT8*>(p + 1);
  if (num_protect > 0) std::memcpy(p->p_protect_info, p_protect_info, num_protect);
  bta_sys_sendmsg(p);
}

void BTA_AvProtectReq(tBTA_AV_HNDL hndl, const UINT8* p_data, UINT16 len) {
  UINT8* p_copy = nullptr;
  auto* p = av_msg_with_data<tBTA_AV_API_PROTECT_REQ>(BTA_AV_API_PROTECT_REQ_EVT, p_data, len, &p_copy);
  if (p == nullptr) return;
  p->hdr.layer_specific = hndl;
  p->p_data = p_copy;
  p->len = p_copy != nullptr ? len : 0;
  bta_sys_sendmsg(p);
}

void BTA_AvProtectRsp(tBTA_AV_HNDL hndl, UINT8 error_code, const UINT8* p_data, UINT16 len) {
  UINT8* p_copy = nullptr;
  auto* p = av_msg_with_data<tBTA_AV_API_PROTECT_RSP>(BTA_AV_API_PROTECT_RSP_EVT, p_data, len, &p_copy);
  if (p == nullptr) return;
  p->hdr.layer_specific = hndl;
  p->p_data = p_copy;
  p->len = p_copy != nullptr ? len : 0;
  p->error_code = error_code;
  bta_sys_sendmsg(p);
}

void BTA_AvRemoteCmd(UINT8 rc_handle, UINT8 label, UINT8 rc_id, UINT8 key_state) {
  auto* p = av_msg<tBTA_AV_API_REMOTE_CMD>(BTA_AV_API_REMOTE_CMD_EVT);
  if (p == nullptr) return;
  p->hdr.layer_specific = rc_handle;
  p->msg.op_id = rc_id;
  p->msg.state = key_state;
  p->msg.p_pass_data = nullptr;
  p->msg.pass_len = 0;
  p->label = label;
  bta_sys_sendmsg(p);
}

void BTA_AvVendorCmd(UINT8 rc_handle, UINT8 label, UINT8 ctype, const UINT8* p_data, UINT16 len) {
  post_vendor(BTA_AV_API_VENDOR_CMD_EVT, rc_handle, label, ctype, p_data, len, p_bta_av_cfg->company_id);
}

void BTA_AvVendorRsp(UINT8 rc_handle, UINT8 label, UINT8 rsp_code, const UINT8* p_data, UINT16 len,
                     UINT32 company_id) {
  post_vendor(BTA_AV_API_VENDOR_RSP_EVT, rc_handle, label, rsp_code, p_data, len,
              company_id != 0 ? company_id : p_bta_av_cfg->company_id);
}

void BTA_AvOpenRc(tBTA_AV_HNDL hndl) { post_hdr(BTA_AV_API_RC_OPEN_EVT, hndl); }
void BTA_AvCloseRc(UINT8 rc_handle) { post_hdr(BTA_AV_API_RC_CLOSE_EVT, rc_handle); }
void BTA_AvMetaCmd(UINT8 rc_handle, UINT8 label, UINT8 cmd_code, BT_HDR* p_pkt) {
  post_meta(rc_handle, label, cmd_code, p_pkt, FALSE);
}
void BTA_AvMetaRsp(UINT8 rc_handle, UINT8 label, UINT8 rsp_code, BT_HDR* p_pkt) {
  post_meta(rc_handle, label, rsp_code, p_pkt, TRUE);
}

void bta_av_ci_setconfig(tBTA_AV_HNDL hndl, UINT8 err_code, UINT8 category, UINT8 num_seid, const UINT8* p_seid,
                         BOOLEAN recfg_needed) {
  if (p_seid == nullptr) num_seid = 0;
  UINT8* p_copy = nullptr;
  auto* p = av_msg_with_data<tBTA_AV_CI_SETCONFIG>(
      err_code == 0 ? BTA_AV_CI_SETCONFIG_OK_EVT : BTA_AV_CI_SETCONFIG_FAIL_EVT, p_seid, num_seid, &p_copy);
  if (p == nullptr) return;
  p->hdr.layer_specific = hndl;
  p->err_code = err_code;
  p->category = category;
  p->num_seid = p_copy != nullptr ? num_seid : 0;
  p->p_seid = p_copy;
  p->recfg_needed = recfg_needed;
  bta_sys_sendmsg(p);
}

void bta_av_ci_src_data_ready(tBTA_AV_CHNL chnl) { post_hdr(BTA_AV_CI_SRC_DATA_READY_EVT, chnl); }
