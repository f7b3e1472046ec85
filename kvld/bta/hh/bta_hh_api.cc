// The HID host module's API: each function posts one zeroed message
// (nothing when no buffer is free).
#include <cstring>

#include "bta/hh/bta_hh_int.h"
#include "platform/log/kvl_trace.h"

namespace {
template <typename T>
T* hh_msg(UINT16 event, UINT16 ls, UINT16 extra = 0) {
  auto* p = static_cast<T*>(GKI_getbuf(static_cast<UINT16>(sizeof(T) + extra)));
  if (p != nullptr) {
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    p->hdr.event = event;
    p->hdr.layer_specific = ls;
  }
  return p;
}
void snd_hcmd(UINT8 dev_handle, UINT8 t_type, UINT8 param, UINT16 data, UINT8 rpt_id, BT_HDR* p_data) {
  auto* p = hh_msg<tBTA_HH_API_SNDCMD>(BTA_HH_API_WRITE_DEV_EVT, dev_handle);
  if (p == nullptr) {
    // A report buffer handed to the module is not lost.
    if (p_data != nullptr) GKI_freebuf(p_data);
    return;
  }
  p->t_type = t_type;
  p->param = param;
  p->data = data;
  p->rpt_id = rpt_id;
  p->p_data = p_data;
  bta_sys_sendmsg(p);
}
}  // namespace

void BTA_HhEnable(UINT8 sec_mask, tBTA_HH_CBACK* p_cback) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_HH, &bta_hh_reg);
  GKI_sched_unlock();
  if (auto* p = hh_msg<tBTA_HH_API_ENABLE>(BTA_HH_API_ENABLE_EVT, 0)) {
    p->sec_mask = sec_mask;
    p->p_cback = p_cback;
    bta_sys_sendmsg(p);
  }
}

void BTA_HhDisable() {
  bta_sys_deregister(BTA_ID_HH);
  if (auto* p = hh_msg<tBTA_HH_HDR_MSG>(BTA_HH_API_DISABLE_EVT, 0)) bta_sys_sendmsg(p);
}

void BTA_HhOpen(const BD_ADDR dev_bda, UINT8 mode, UINT8 sec_mask) {
  auto* p = hh_msg<tBTA_HH_API_CONN>(BTA_HH_API_OPEN_EVT, BTA_HH_INVALID_HANDLE);
  if (p == nullptr) {
    APPL_TRACE_ERROR("No resource to send HID host Connect request.");
    return;
  }
  bdcpy(p->bd_addr, dev_bda);
  p->sec_mask = sec_mask;
  p->mode = mode;
  bta_sys_sendmsg(p);
}

void BTA_HhClose(UINT8 dev_handle) {
  if (auto* p = hh_msg<tBTA_HH_HDR_MSG>(BTA_HH_API_CLOSE_EVT, dev_handle)) bta_sys_sendmsg(p);
}

void BTA_HhSendCtrl(UINT8 dev_handle, UINT8 c_type) {
  snd_hcmd(dev_handle, HID_TRANS_CONTROL, c_type, 0, 0, nullptr);
}
void BTA_HhGetReport(UINT8 dev_handle, UINT8 r_type, UINT8 rpt_id, UINT16 buf_size) {
  const UINT8 param = buf_size ? static_cast<UINT8>(r_type | HID_PAR_GET_REP_BUFSIZE_FOLLOWS) : r_type;
  snd_hcmd(dev_handle, HID_TRANS_GET_REPORT, param, buf_size, rpt_id, nullptr);
}
void BTA_HhSetReport(UINT8 dev_handle, UINT8 r_type, BT_HDR* p_data) {
  snd_hcmd(dev_handle, HID_TRANS_SET_REPORT, r_type, 0, 0, p_data);
}
void BTA_HhGetProtoMode(UINT8 dev_handle) { snd_hcmd(dev_handle, HID_TRANS_GET_PROTOCOL, 0, 0, 0, nullptr); }
void BTA_HhSetProtoMode(UINT8 dev_handle, UINT8 mode) {
  snd_hcmd(dev_handle, HID_TRANS_SET_PROTOCOL, mode, 0, 0, nullptr);
}
void BTA_HhGetIdle(UINT8 dev_handle) { snd_hcmd(dev_handle, HID_TRANS_GET_IDLE, 0, 0, 0, nullptr); }
void BTA_HhSetIdle(UINT8 dev_handle, UINT16 idle_rate) {
  snd_hcmd(dev_handle, HID_TRANS_SET_IDLE, 0, idle_rate, 0, nullptr);
}
void BTA_HhSendData(UINT8 dev_handle, BT_HDR* p_data) {
  snd_hcmd(dev_handle, HID_TRANS_DATA, BTA_HH_RPTT_OUTPUT, 0, 0, p_data);
}
void BTA_HhGetDscpInfo(UINT8 dev_handle) {
  if (auto* p = hh_msg<tBTA_HH_HDR_MSG>(BTA_HH_API_GET_DSCP_EVT, dev_handle)) bta_sys_sendmsg(p);
}

void BTA_HhAddDev(const BD_ADDR bda, UINT16 attr_mask, UINT8 sub_class, UINT8 app_id,
                  tBTA_HH_DEV_DSCP_INFO dscp_info) {
  const bool copy = dscp_info.dl_len != 0 && dscp_info.dsc_list != nullptr;
  auto* p = hh_msg<tBTA_HH_MAINT_DEV>(BTA_HH_API_MAINT_DEV_EVT, BTA_HH_INVALID_HANDLE, copy ? dscp_info.dl_len : 0);
  if (p == nullptr) return;
  p->sub_event = BTA_HH_ADD_DEV_EVT;
  bdcpy(p->bda, bda);
  p->attr_mask = attr_mask;
  p->sub_class = sub_class;
  p->app_id = app_id;
  if (copy) {
    p->dscp_info.dl_len = dscp_info.dl_len;
    p->dscp_info.dsc_list = reinterpret_cast<UINT8*>(p + 1);
    std::memcpy(p->dscp_info.dsc_list, dscp_info.dsc_list, dscp_info.dl_len);
  }
  bta_sys_sendmsg(p);
}

void BTA_HhRemoveDev(UINT8 dev_handle) {
  auto* p = hh_msg<tBTA_HH_MAINT_DEV>(BTA_HH_API_MAINT_DEV_EVT, dev_handle);
  if (p == nullptr) return;
  p->sub_event = BTA_HH_RMV_DEV_EVT;
  bta_sys_sendmsg(p);
}
