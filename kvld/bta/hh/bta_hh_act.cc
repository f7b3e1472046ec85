// The HID host module's actions: enable and disable, the SDP examination
// of a device, opening and closing, transactions and their answers, and
// input reports to the call-outs.
#include <cstring>

#include "bta/hh/bta_hh_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/log/kvl_trace.h"

namespace {
constexpr UINT8 kSdpBusy = HID_ERR_SDP_BUSY;

void report(tBTA_HH_EVT event, tBTA_HH* p) {
  if (bta_hh_cb.p_cback != nullptr) bta_hh_cb.p_cback(event, p);
}

void run_sdp_cmpl(tBTA_HH_DEV_CB* p_cb, UINT8 status) {
  // The status rides in the header's layer-specific field.
  tBTA_HH_DATA msg{};
  msg.hdr.event = BTA_HH_SDP_CMPL_EVT;
  msg.hdr.layer_specific = status;
  bta_hh_sm_execute(p_cb, BTA_HH_SDP_CMPL_EVT, &msg);
}

void free_disc_db() {
  if (bta_hh_cb.p_disc_db != nullptr) {
    GKI_freebuf(bta_hh_cb.p_disc_db);
    bta_hh_cb.p_disc_db = nullptr;
  }
}

void run_event(tBTA_HH_DEV_CB* p_cb, UINT16 event) {
  tBTA_HH_DATA msg{};
  msg.hdr.event = event;
  msg.hdr.layer_specific = p_cb->hid_handle;
  bta_hh_sm_execute(p_cb, event, &msg);
}

void dev_status(tBTA_HH_EVT event, tBTA_HH_STATUS status, UINT8 handle) {
  tBTA_HH cb{};
  cb.dev_status.status = status;
  cb.dev_status.handle = handle;
  report(event, &cb);
}

void conn_evt(const tBTA_HH_DEV_CB* p_cb, tBTA_HH_STATUS status, UINT8 handle) {
  tBTA_HH cb{};
  bdcpy(cb.conn.bda, p_cb->addr);
  cb.conn.status = status;
  cb.conn.handle = handle;
  report(BTA_HH_OPEN_EVT, &cb);
}
}  // namespace

void bta_hh_api_enable(tBTA_HH_DATA* p_data) {
  tBTA_HH_STATUS status = BTA_HH_ERR;
  HID_HostInit();
  bta_hh_cb = tBTA_HH_CB{};
  HID_HostSetSecurityLevel("", p_data->api_enable.sec_mask);
  if (HID_HostRegister(bta_hh_cback) == HID_SUCCESS) {
    bta_hh_cb.p_cback = p_data->api_enable.p_cback;
    status = BTA_HH_OK;
    for (UINT8 i = 0; i < BTA_HH_MAX_KNOWN; i++) {
      bta_hh_cb.kdev[i].index = i;
      bta_hh_cb.kdev[i].state = BTA_HH_IDLE_ST;
      bta_hh_cb.kdev[i].hid_handle = BTA_HH_INVALID_HANDLE;
      bta_hh_cb.cb_index[i] = BTA_HH_IDX_INVALID;
    }
  }
  tBTA_HH cb{};
  cb.status = status;
  if (p_data->api_enable.p_cback != nullptr) p_data->api_enable.p_cback(BTA_HH_ENABLE_EVT, &cb);
}

void bta_hh_api_disable() {
  if (bta_hh_cb.p_cback == nullptr) return;
  if (bta_hh_cb.cnt_num == 0) {
    bta_hh_disc_cmpl();
    return;
  }
  bta_hh_cb.w4_disable = TRUE;
  for (tBTA_HH_DEV_CB& d : bta_hh_cb.kdev)
    if (d.state == BTA_HH_CONN_ST) run_event(&d, BTA_HH_API_CLOSE_EVT);
}

void bta_hh_disc_cmpl() {
  tBTA_HH_STATUS status = BTA_HH_OK;
  if (HID_HostDeregister() != HID_SUCCESS) status = BTA_HH_ERR;
  for (tBTA_HH_DEV_CB& d : bta_hh_cb.kdev)
    if (d.dscp_info.dsc_list != nullptr) GKI_freebuf(d.dscp_info.dsc_list);
  free_disc_db();
  tBTA_HH cb{};
  cb.status = status;
  report(BTA_HH_DISABLE_EVT, &cb);
  bta_hh_cb = tBTA_HH_CB{};
}

BT_HDR* bta_hh_cback_msg(UINT8 dev_handle, UINT8 event, UINT32 data, BT_HDR* pdata) {
  UINT16 sm_event;
  switch (event) {
    case HID_HDEV_EVT_OPEN:
      sm_event = BTA_HH_INT_OPEN_EVT;
      break;
    case HID_HDEV_EVT_CLOSE:
      sm_event = BTA_HH_INT_CLOSE_EVT;
      break;
    case HID_HDEV_EVT_INTR_DATA:
      sm_event = BTA_HH_INT_DATA_EVT;
      break;
    case HID_HDEV_EVT_CTRL_DATA:
      sm_event = BTA_HH_INT_CTRL_DATA;
      break;
    case HID_HDEV_EVT_HANDSHAKE:
      sm_event = BTA_HH_INT_HANDSK_EVT;
      break;
    case HID_HDEV_EVT_INTR_DATC:
    case HID_HDEV_EVT_CTRL_DATC:
      if (pdata != nullptr) GKI_freebuf(pdata);
      return nullptr;
    case HID_HDEV_EVT_VC_UNPLUG:
      for (tBTA_HH_DEV_CB& d : bta_hh_cb.kdev)
        if (d.hid_handle == dev_handle) {
          d.vp = TRUE;
          break;
        }
      return nullptr;
    default:
      if (pdata != nullptr) GKI_freebuf(pdata);
      return nullptr;
  }
  auto* p = static_cast<tBTA_HH_CBACK_DATA*>(GKI_getbuf(sizeof(tBTA_HH_CBACK_DATA)));
  if (p == nullptr) {
    if (pdata != nullptr) GKI_freebuf(pdata);
    return nullptr;
  }
  std::memset(static_cast<void*>(p), 0, sizeof(*p));
  p->hdr.event = sm_event;
  p->hdr.layer_specific = dev_handle;
  p->data = data;
  p->p_data = pdata;
  return &p->hdr;
}

void bta_hh_cback(UINT8 dev_handle, UINT8 event, UINT32 data, BT_HDR* pdata) {
  if (BT_HDR* p = bta_hh_cback_msg(dev_handle, event, data, pdata)) bta_sys_sendmsg(p);
}

void bta_hh_start_sdp(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  UINT8 status = kSdpBusy;
  p_cb->sec_mask = p_data->api_conn.sec_mask;
  p_cb->mode = p_data->api_conn.mode;
  if (p_cb->app_id != 0) {
    status = BTA_HH_OK;
    if (p_cb->hid_handle == BTA_HH_INVALID_HANDLE) {
      UINT8 hdl = BTA_HH_INVALID_HANDLE;
      status = HID_HostAddDev(p_cb->addr, p_cb->attr_mask, &hdl);
      if (status == HID_SUCCESS && hdl < BTA_HH_MAX_KNOWN) {
        bta_hh_add_device_to_list(p_cb, hdl, p_cb->attr_mask, nullptr, p_cb->sub_class, p_cb->app_id);
        bta_hh_cb.cb_index[hdl] = p_cb->index;
      }
    }
  } else if (bta_hh_cb.p_disc_db == nullptr) {
    bta_hh_cb.p_disc_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(p_bta_hh_cfg->sdp_db_size));
    if (bta_hh_cb.p_disc_db != nullptr) {
      bta_hh_cb.p_cur = p_cb;
      if (HID_HostGetSDPRecord(p_cb->addr, bta_hh_cb.p_disc_db, p_bta_hh_cfg->sdp_db_size, bta_hh_sdp_cback) ==
          HID_SUCCESS)
        return;
      free_disc_db();
    }
    status = BTA_HH_ERR_SDP;
  }
  run_sdp_cmpl(p_cb, status);
}

void bta_hh_sdp_cback(UINT16 result, UINT16 attr_mask, tHID_HOST_SDP_INFO* sdp_rec) {
  tBTA_HH_DEV_CB* p_cb = bta_hh_cb.p_cur;
  if (p_cb == nullptr) return;
  UINT8 status = kSdpBusy;
  if (result == 0 && sdp_rec != nullptr) {
    if (bta_hh_tod_spt(p_cb, sdp_rec->sub_class)) {
      if (p_cb->sec_mask) attr_mask |= HID_SEC_REQUIRED;
      if (p_cb->hid_handle == BTA_HH_INVALID_HANDLE) {
        UINT8 hdl = BTA_HH_INVALID_HANDLE;
        const UINT8 add = HID_HostAddDev(p_cb->addr, attr_mask, &hdl);
        if (add != HID_SUCCESS || hdl >= BTA_HH_MAX_KNOWN) {
          p_cb->app_id = 0;
          free_disc_db();
          run_sdp_cmpl(p_cb, add != HID_SUCCESS ? add : BTA_HH_ERR);
          return;
        }
        p_cb->hid_handle = hdl;
        bta_hh_cb.cb_index[hdl] = p_cb->index;
      } else {
        bta_hh_cb.cb_index[p_cb->hid_handle] = p_cb->index;
      }
      tBTA_HH_DEV_DSCP_INFO dscp{sdp_rec->dscp_info.dl_len, const_cast<UINT8*>(sdp_rec->dscp_info.dsc_list)};
      bta_hh_add_device_to_list(p_cb, p_cb->hid_handle, attr_mask, &dscp, sdp_rec->sub_class, p_cb->app_id);
      p_cb->ctry_code = sdp_rec->ctry_code;
      status = BTA_HH_OK;
    } else {
      status = BTA_HH_ERR_TOD_UNSPT_SDP;
    }
  }
  free_disc_db();
  run_sdp_cmpl(p_cb, status);
}

void bta_hh_sdp_cmpl(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  UINT8 status = static_cast<UINT8>(p_data->hdr.layer_specific);
  if (status == BTA_HH_OK) {
    if (p_cb->incoming_conn) {
      run_event(p_cb, BTA_HH_OPEN_CMPL_EVT);
      return;
    }
    HID_HostSetSecurityLevel("", p_cb->sec_mask);
    if (HID_HostOpenDev(p_cb->hid_handle) == HID_SUCCESS) return;
    HID_HostRemoveDev(p_cb->hid_handle);
  }
  // A failure: an open that found no supported device, or one that could
  // not start.
  conn_evt(p_cb, status == BTA_HH_ERR_TOD_UNSPT_SDP ? BTA_HH_ERR_TOD_UNSPT : BTA_HH_ERR_SDP, p_cb->hid_handle);
  run_event(p_cb, BTA_HH_API_CLOSE_EVT);
  if (p_cb->app_id == 0 && !p_cb->incoming_conn) bta_hh_clean_up_kdev(p_cb);
}

void bta_hh_open_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  if (p_cb->app_id != 0) {
    run_event(p_cb, BTA_HH_OPEN_CMPL_EVT);
    return;
  }
  p_cb->incoming_conn = TRUE;
  tBTA_HH_DATA conn{};
  conn.hdr.event = BTA_HH_API_OPEN_EVT;
  conn.hdr.layer_specific = p_data->hdr.layer_specific;
  bdcpy(conn.api_conn.bd_addr, p_cb->addr);
  bta_hh_start_sdp(p_cb, &conn);
}

void bta_hh_open_cmpl_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA*) {
  const UINT8 handle = p_cb->hid_handle;
  bta_hh_cb.cnt_num++;
  bta_hh_co_open(p_cb->hid_handle, p_cb->sub_class, p_cb->attr_mask, p_cb->app_id);
  bta_sys_conn_open(BTA_ID_HH, p_cb->app_id, p_cb->addr);
  if (p_cb->mode != BTA_HH_PROTO_RPT_MODE) {
    if (HID_HostWriteDev(p_cb->hid_handle, HID_TRANS_SET_PROTOCOL, 0, 0, 0, nullptr) != HID_SUCCESS)
      conn_evt(p_cb, BTA_HH_ERR_PROTO, handle);
    else
      p_cb->w4_evt = BTA_HH_OPEN_EVT;
  } else {
    conn_evt(p_cb, BTA_HH_OK, handle);
  }
  p_cb->incoming_conn = FALSE;
}

void bta_hh_api_disc_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA*) {
  if (HID_HostCloseDev(p_cb->hid_handle) != HID_SUCCESS) dev_status(BTA_HH_CLOSE_EVT, BTA_HH_ERR, p_cb->hid_handle);
}

void bta_hh_close_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  const UINT32 reason = p_data->hid_cback.data;
  if ((reason & (HID_L2CAP_CONN_FAIL | HID_L2CAP_REQ_FAIL)) || reason == HID_ERR_L2CAP_FAILED ||
      reason == HID_ERR_AUTH_FAILED) {
    HID_HostCloseDev(p_cb->hid_handle);
    conn_evt(p_cb, reason == HID_ERR_AUTH_FAILED ? BTA_HH_ERR_AUTH_FAILED : BTA_HH_ERR, p_cb->hid_handle);
    return;
  }
  bta_hh_co_close(p_cb->hid_handle, p_cb->app_id);
  bta_sys_conn_close(BTA_ID_HH, p_cb->app_id, p_cb->addr);
  if (bta_hh_cb.cnt_num > 0) bta_hh_cb.cnt_num--;
  const UINT8 handle = p_cb->hid_handle;
  const tBTA_HH_STATUS status = reason != 0 ? BTA_HH_ERR : BTA_HH_OK;
  if (p_cb->vp) {
    dev_status(BTA_HH_VC_UNPLUG_EVT, status, handle);
    HID_HostRemoveDev(handle);
    bta_hh_clean_up_kdev(p_cb);
  } else {
    dev_status(BTA_HH_CLOSE_EVT, status, handle);
  }
  p_cb->w4_evt = 0;
  p_cb->vp = FALSE;
  if (bta_hh_cb.cnt_num == 0 && bta_hh_cb.w4_disable) bta_hh_disc_cmpl();
}

void bta_hh_data_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  BT_HDR* p_buf = p_data->hid_cback.p_data;
  if (p_buf != nullptr)
    bta_hh_co_data(p_cb->hid_handle, reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset, p_buf->len,
                   p_cb->mode, p_cb->sub_class, p_cb->ctry_code, p_cb->app_id);
  utl_free_hid_buf(p_data);
}

void bta_hh_write_dev_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  tBTA_HH_API_SNDCMD& c = p_data->api_sndcmd;
  UINT8 param = c.param;
  if (c.t_type == HID_TRANS_SET_PROTOCOL) param = param == BTA_HH_PROTO_RPT_MODE ? 1 : 0;
  BT_HDR* p_buf = c.p_data;
  c.p_data = nullptr;  // the HID host owns it from here
  if (HID_HostWriteDev(p_cb->hid_handle, c.t_type, param, c.data, c.rpt_id, p_buf) != HID_SUCCESS) {
    APPL_TRACE_ERROR("HID_HostWriteDev Error ");
    if (c.t_type != HID_TRANS_CONTROL && c.t_type != HID_TRANS_DATA)
      dev_status(c.t_type, BTA_HH_ERR, p_cb->hid_handle);
    else if (c.param == BTA_HH_CTRL_VIRTUAL_CABLE_UNPLUG)
      dev_status(BTA_HH_VC_UNPLUG_EVT, BTA_HH_ERR, p_cb->hid_handle);
    return;
  }
  if (c.t_type >= HID_TRANS_GET_REPORT && c.t_type <= HID_TRANS_SET_IDLE) {
    p_cb->w4_evt = c.t_type;
    bta_sys_busy(BTA_ID_HH, p_cb->app_id, p_cb->addr);
    bta_sys_idle(BTA_ID_HH, p_cb->app_id, p_cb->addr);
    return;
  }
  if (c.t_type == HID_TRANS_CONTROL || c.t_type == HID_TRANS_DATA) {
    if (c.param == BTA_HH_CTRL_VIRTUAL_CABLE_UNPLUG) p_cb->vp = TRUE;
  } else {
    APPL_TRACE_DEBUG("bta_hh_write_dev_act:: cmd type = %d", c.t_type);
  }
  if (c.t_type == HID_TRANS_CONTROL) {
    if (c.param == BTA_HH_CTRL_EXIT_SUSPEND) {
      bta_sys_busy(BTA_ID_HH, p_cb->app_id, p_cb->addr);
    } else if (c.param == BTA_HH_CTRL_SUSPEND) {
      // The suspended link gives up its audio claim: the hub is told the
      // voice link is gone, so the A/V module re-checks its SCO suspension.
      bta_sys_sco_close(BTA_ID_HH, p_cb->app_id, p_cb->addr);
    }
  } else {
    bta_sys_busy(BTA_ID_HH, p_cb->app_id, p_cb->addr);
    bta_sys_idle(BTA_ID_HH, p_cb->app_id, p_cb->addr);
  }
}

void bta_hh_ctrl_dat_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  BT_HDR* p_buf = p_data->hid_cback.p_data;
  if (p_cb->w4_evt < BTA_HH_GET_RPT_EVT || p_cb->w4_evt > BTA_HH_SET_IDLE_EVT) {
    // Nothing was asked: not reported (it would read as another event).
    APPL_TRACE_DEBUG("bta_hh_ctrl_dat_act: unsolicited data ignored");
    utl_free_hid_buf(p_data);
    return;
  }
  const UINT8* data = p_buf != nullptr ? reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset : nullptr;
  const bool has_byte = p_buf != nullptr && p_buf->len > 0;
  tBTA_HH cb{};
  cb.hs_data.status = BTA_HH_OK;
  cb.hs_data.handle = p_cb->hid_handle;
  switch (p_cb->w4_evt) {
    case BTA_HH_GET_PROTO_EVT:
      cb.hs_data.rsp_data.proto_mode =
          (has_byte && data[0] == 1) ? BTA_HH_PROTO_RPT_MODE : BTA_HH_PROTO_BOOT_MODE;
      break;
    case BTA_HH_GET_IDLE_EVT:
      cb.hs_data.rsp_data.idle_rate = has_byte ? data[0] : 0;
      break;
    case BTA_HH_GET_RPT_EVT:
      // The whole report buffer, valid while the client is called.
      cb.hs_data.rsp_data.p_rpt_data = p_buf;
      break;
    default:
      break;
  }
  bta_sys_busy(BTA_ID_HH, p_cb->app_id, p_cb->addr);
  bta_sys_idle(BTA_ID_HH, p_cb->app_id, p_cb->addr);
  report(p_cb->w4_evt, &cb);
  p_cb->w4_evt = 0;
  utl_free_hid_buf(p_data);
}

void bta_hh_handsk_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  const UINT32 result = p_data->hid_cback.data;
  tBTA_HH cb{};
  switch (p_cb->w4_evt) {
    case BTA_HH_OPEN_EVT:
      conn_evt(p_cb, result != 0 ? BTA_HH_ERR_PROTO : BTA_HH_OK, p_cb->hid_handle);
      break;
    case BTA_HH_GET_RPT_EVT:
    case BTA_HH_GET_PROTO_EVT:
    case BTA_HH_GET_IDLE_EVT:
      cb.hs_data.handle = p_cb->hid_handle;
      cb.hs_data.status = result == 0   ? BTA_HH_HS_TRANS_NOT_SPT
                          : result <= 4 ? static_cast<tBTA_HH_STATUS>(result)
                                        : BTA_HH_HS_ERROR;
      report(p_cb->w4_evt, &cb);
      break;
    case BTA_HH_SET_RPT_EVT:
    case BTA_HH_SET_PROTO_EVT:
    case BTA_HH_SET_IDLE_EVT:
      cb.dev_status.handle = p_cb->hid_handle;
      cb.dev_status.status = result <= 4 ? static_cast<tBTA_HH_STATUS>(result) : BTA_HH_HS_ERROR;
      report(p_cb->w4_evt, &cb);
      break;
    default:
      APPL_TRACE_DEBUG("unknown transaction type");
      bta_sys_idle(BTA_ID_HH, p_cb->app_id, p_cb->addr);
      return;
  }
  p_cb->w4_evt = 0;
  bta_sys_idle(BTA_ID_HH, p_cb->app_id, p_cb->addr);
}

void bta_hh_get_dscp_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA*) {
  tBTA_HH cb{};
  cb.dscp_info = p_cb->dscp_info;
  report(BTA_HH_GET_DSCP_EVT, &cb);
}

void bta_hh_maint_dev_act(tBTA_HH_DEV_CB* p_cb, tBTA_HH_DATA* p_data) {
  tBTA_HH_MAINT_DEV& m = p_data->api_maintdev;
  tBTA_HH cb{};
  cb.dev_info.status = BTA_HH_ERR;
  cb.dev_info.handle = BTA_HH_INVALID_HANDLE;
  switch (m.sub_event) {
    case BTA_HH_ADD_DEV_EVT:
      bdcpy(cb.dev_info.bda, m.bda);
      if (p_cb->hid_handle == BTA_HH_INVALID_HANDLE) {
        UINT8 hdl = BTA_HH_INVALID_HANDLE;
        if (HID_HostAddDev(m.bda, m.attr_mask, &hdl) == HID_SUCCESS && hdl < BTA_HH_MAX_KNOWN) {
          cb.dev_info.status = BTA_HH_OK;
          cb.dev_info.handle = hdl;
          bta_hh_add_device_to_list(p_cb, hdl, m.attr_mask, &m.dscp_info, m.sub_class, m.app_id);
          bta_hh_cb.cb_index[hdl] = p_cb->index;
        }
      } else {
        cb.dev_info.status = BTA_HH_OK;
        cb.dev_info.handle = p_cb->hid_handle;
      }
      break;
    case BTA_HH_RMV_DEV_EVT:
      cb.dev_info.handle = static_cast<UINT8>(p_data->hdr.layer_specific);
      bdcpy(cb.dev_info.bda, p_cb->addr);
      if (p_cb->state != BTA_HH_CONN_ST && HID_HostRemoveDev(cb.dev_info.handle) == HID_SUCCESS) {
        cb.dev_info.status = BTA_HH_OK;
        bta_hh_clean_up_kdev(p_cb);
      }
      break;
    default:
      APPL_TRACE_DEBUG("invalid command");
      return;
  }
  report(m.sub_event, &cb);
}
