// The HID host's two L2CAP channels: opening them (host or device first)
// with the security check on the control channel, configuration,
// sending transactions cut to the peer's MTU, receiving reports and
// handshakes, closing, and paging a device again.
#include <cstring>

#include "platform/log/trace_gates.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/hid/hidh_int.h"

namespace {

void hidh_l2cif_connect_ind(const BD_ADDR bd_addr, UINT16 l2cap_cid, UINT16 psm, UINT8 l2cap_id);
void hidh_l2cif_connect_cfm(UINT16 l2cap_cid, UINT16 result);
void hidh_l2cif_config_ind(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg);
void hidh_l2cif_config_cfm(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg);
// Forgets the channel; true once both are closed (the device is then
// not connected).
bool channel_closed(tHID_HOST_DEV_CTB& d, UINT16 cid) {
  tHID_CONN& c = d.conn;
  if (cid == c.ctrl_cid)
    c.ctrl_cid = 0;
  else
    c.intr_cid = 0;
  if (c.ctrl_cid || c.intr_cid) return false;
  c.conn_state = HID_CONN_STATE_UNUSED;
  d.state = HID_DEV_NO_CONN;
  return true;
}

void hidh_l2cif_disconnect_ind(UINT16 l2cap_cid, BOOLEAN ack_needed);
void hidh_l2cif_disconnect_cfm(UINT16 l2cap_cid, UINT16 result);
void hidh_l2cif_data_ind(UINT16 l2cap_cid, BT_HDR* p_msg);
void hidh_l2cif_cong_ind(UINT16 l2cap_cid, BOOLEAN congested);

void report(UINT8 dhandle, UINT8 event, UINT32 data, BT_HDR* p_buf) {
  if (hh_cb.callback) {
    hh_cb.callback(dhandle, event, data, p_buf);
  } else if (p_buf) {
    GKI_freebuf(p_buf);
  }
}

UINT8 sec_chn(const tHID_HOST_DEV_CTB& d) { return (d.attr_mask & HID_SEC_REQUIRED) ? HID_SEC_CHN : HID_NOSEC_CHN; }

// The device whose control or interrupt channel is cid, or -1.
int find_conn_by_cid(UINT16 cid) {
  if (cid == 0) return -1;
  for (int i = 0; i < HID_HOST_MAX_DEVICES; ++i) {
    const tHID_HOST_DEV_CTB& d = hh_cb.devices[i];
    if (d.in_use && d.conn.conn_state != HID_CONN_STATE_UNUSED &&
        (d.conn.ctrl_cid == cid || d.conn.intr_cid == cid))
      return i;
  }
  return -1;
}

int find_dev_by_addr(const BD_ADDR addr) {
  for (int i = 0; i < HID_HOST_MAX_DEVICES; ++i)
    if (hh_cb.devices[i].in_use && std::memcmp(hh_cb.devices[i].addr, addr, BD_ADDR_LEN) == 0) return i;
  return -1;
}

void start_repage_timer(UINT8 dhandle) {
  tHID_CONN& c = hh_cb.devices[dhandle].conn;
  c.timer_entry.param = dhandle;
  btu_start_timer(&c.timer_entry, BTU_TTYPE_HID_HOST_REPAGE_TO, HID_HOST_REPAGE_SECS);
}

bool sec_ok(tBTM_STATUS r) { return r == BTM_SUCCESS || r == BTM_SUCCESS_NO_SECURITY; }

void hidh_sec_check_complete_term(const UINT8*, void* p_ref_data, tBTM_STATUS res) {
  auto* p_dev = static_cast<tHID_HOST_DEV_CTB*>(p_ref_data);
  tHID_CONN& c = p_dev->conn;
  if (c.conn_state != HID_CONN_STATE_SECURITY) return;
  if (sec_ok(res)) {
    c.disc_reason = 0;
    c.conn_state = HID_CONN_STATE_CONNECTING_INTR;
    L2CA_ConnectRsp(p_dev->addr, c.ctrl_id, c.ctrl_cid, L2CAP_CONN_OK, 0);
    L2CA_ConfigReq(c.ctrl_cid, &hh_cb.l2cap_cfg);
  } else {
    c.disc_reason = HID_ERR_AUTH_FAILED;
    c.conn_state = HID_CONN_STATE_UNUSED;
    L2CA_ConnectRsp(p_dev->addr, c.ctrl_id, c.ctrl_cid, L2CAP_CONN_SECURITY_BLOCK, 0);
    c.ctrl_cid = 0;
  }
}

void hidh_sec_check_complete_orig(const UINT8*, void* p_ref_data, tBTM_STATUS res) {
  auto* p_dev = static_cast<tHID_HOST_DEV_CTB*>(p_ref_data);
  const UINT8 dhandle = UINT8(p_dev - hh_cb.devices);
  tHID_CONN& c = p_dev->conn;
  if (c.conn_state != HID_CONN_STATE_SECURITY) return;
  if (sec_ok(res)) {
    HIDH_TRACE_EVENT("HID - Originator security pass.");
    c.disc_reason = 0;
    c.intr_cid = L2CA_ConnectReq(HID_PSM_INTERRUPT, p_dev->addr);
    if (c.intr_cid == 0) {
      HIDH_TRACE_WARNING("HID - INTR Originate failed");
      hidh_conn_disconnect(dhandle);
      report(dhandle, HID_HDEV_EVT_CLOSE, HID_L2CAP_REQ_FAIL, nullptr);
      return;
    }
    c.conn_state = HID_CONN_STATE_CONNECTING_INTR;
  } else if (res == BTM_DEVICE_TIMEOUT && p_dev->conn_tries <= HID_HOST_MAX_PAGE_TRIES) {
    c.conn_state = HID_CONN_STATE_UNUSED;
    start_repage_timer(dhandle);
  } else {
    c.disc_reason = HID_ERR_AUTH_FAILED;
    hidh_conn_disconnect(dhandle);
  }
}

void hidh_l2cif_connect_ind(const BD_ADDR bd_addr, UINT16 l2cap_cid, UINT16 psm, UINT8 l2cap_id) {
  HIDH_TRACE_EVENT("HID - Rcvd L2CAP conn ind, PSM: 0x%04x  CID 0x%x", psm, l2cap_cid);
  int i = find_dev_by_addr(bd_addr);
  if (i < 0) {
    L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_SECURITY_BLOCK, 0);
    return;
  }
  tHID_HOST_DEV_CTB& d = hh_cb.devices[i];
  tHID_CONN& c = d.conn;
  if (psm == HID_PSM_CONTROL) {
    if (c.conn_state != HID_CONN_STATE_UNUSED) {
      HIDH_TRACE_WARNING("HID - Rcvd CTL L2CAP conn ind, wrong state: %d", c.conn_state);
      L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_NO_RESOURCES, 0);
      return;
    }
    c.ctrl_id = l2cap_id;
    c.conn_flags = 0;
    c.conn_state = HID_CONN_STATE_SECURITY;
    c.ctrl_cid = l2cap_cid;
    c.intr_cid = 0;
    c.disc_reason = HID_L2CAP_CONN_FAIL;
    tBTM_STATUS r = btm_sec_mx_access_request(bd_addr, HID_PSM_CONTROL, FALSE, BTM_SEC_PROTO_HID, sec_chn(d),
                                              hidh_sec_check_complete_term, &d);
    if (r == BTM_CMD_STARTED && c.conn_state == HID_CONN_STATE_SECURITY && c.ctrl_cid == l2cap_cid)
      L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_PENDING, 0);
    return;
  }
  // The interrupt channel follows a control channel that passed security.
  if (c.ctrl_cid == 0 || c.conn_state == HID_CONN_STATE_UNUSED) {
    HIDH_TRACE_WARNING("HID - Rcvd INTR L2CAP conn ind, but no CTL channel");
    L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_NO_RESOURCES, 0);
    return;
  }
  if (c.conn_state != HID_CONN_STATE_CONNECTING_INTR || c.intr_cid != 0) {
    HIDH_TRACE_WARNING("HID - Rcvd INTR L2CAP conn ind, wrong state: %d", c.conn_state);
    L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_NO_RESOURCES, 0);
    return;
  }
  c.conn_state = HID_CONN_STATE_CONFIG;
  c.intr_cid = l2cap_cid;
  L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_OK, 0);
  L2CA_ConfigReq(l2cap_cid, &hh_cb.l2cap_cfg);
  HIDH_TRACE_EVENT("HID - Rcvd L2CAP conn ind, sent config req, PSM: 0x%04x  CID 0x%x", psm, l2cap_cid);
}

void hidh_l2cif_connect_cfm(UINT16 l2cap_cid, UINT16 result) {
  int i = find_conn_by_cid(l2cap_cid);
  tHID_HOST_DEV_CTB* d = i < 0 ? nullptr : &hh_cb.devices[i];
  if (d == nullptr || !(d->conn.conn_flags & HID_CONN_FLAGS_IS_ORIG) ||
      (l2cap_cid == d->conn.ctrl_cid && d->conn.conn_state != HID_CONN_STATE_CONNECTING_CTRL) ||
      (l2cap_cid == d->conn.intr_cid && d->conn.conn_state != HID_CONN_STATE_CONNECTING_INTR)) {
    HIDH_TRACE_WARNING("HID - Rcvd unexpected conn cnf, CID 0x%x ", l2cap_cid);
    return;
  }
  const UINT8 dhandle = UINT8(i);
  tHID_CONN& c = d->conn;
  if (result != L2CAP_CONN_OK) {
    if (l2cap_cid == c.ctrl_cid)
      c.ctrl_cid = 0;
    else
      c.intr_cid = 0;
    hidh_conn_disconnect(dhandle);
    if (d->conn_tries <= HID_HOST_MAX_PAGE_TRIES &&
        (result == HID_HCI_CONNECTION_TOUT || result == HID_HCI_UNSPECIFIED || result == L2CAP_CONN_NO_RESOURCES)) {
      c.conn_state = HID_CONN_STATE_UNUSED;
      start_repage_timer(dhandle);
    } else {
      report(dhandle, HID_HDEV_EVT_CLOSE, UINT32(result | HID_L2CAP_CONN_FAIL), nullptr);
    }
    return;
  }
  if (l2cap_cid == c.ctrl_cid) {
    c.disc_reason = HID_L2CAP_CONN_FAIL;
    c.conn_state = HID_CONN_STATE_SECURITY;
    L2CA_ConfigReq(l2cap_cid, &hh_cb.l2cap_cfg);
    HIDH_TRACE_EVENT("HID - got CTRL conn cnf, sent cfg req, CID: 0x%x", l2cap_cid);
    btm_sec_mx_access_request(d->addr, HID_PSM_CONTROL, TRUE, BTM_SEC_PROTO_HID, sec_chn(*d),
                              hidh_sec_check_complete_orig, d);
  } else {
    c.conn_state = HID_CONN_STATE_CONFIG;
    L2CA_ConfigReq(l2cap_cid, &hh_cb.l2cap_cfg);
    HIDH_TRACE_EVENT("HID - got CTRL conn cnf, sent cfg req, CID: 0x%x", l2cap_cid);
  }
}

void check_open(UINT8 dhandle) {
  tHID_HOST_DEV_CTB& d = hh_cb.devices[dhandle];
  if ((d.conn.conn_flags & HID_CONN_FLAGS_ALL_CONFIGURED) == HID_CONN_FLAGS_ALL_CONFIGURED &&
      d.conn.conn_state == HID_CONN_STATE_CONFIG) {
    d.conn.conn_state = HID_CONN_STATE_CONNECTED;
    d.state = HID_DEV_CONNECTED;
    report(dhandle, HID_HDEV_EVT_OPEN, 0, nullptr);
  }
}

void hidh_l2cif_config_ind(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  int i = find_conn_by_cid(l2cap_cid);
  if (i < 0) {
    HIDH_TRACE_WARNING("HID - Rcvd L2CAP cfg ind, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  HIDH_TRACE_EVENT("HID - Rcvd cfg ind, sent cfg cfm, CID: 0x%x", l2cap_cid);
  tHID_CONN& c = hh_cb.devices[i].conn;
  c.rem_mtu_size = (p_cfg->mtu_present && p_cfg->mtu <= HID_HOST_MTU) ? p_cfg->mtu : HID_HOST_MTU;
  p_cfg->flush_to_present = FALSE;
  p_cfg->mtu_present = FALSE;
  p_cfg->result = L2CAP_CFG_OK;
  L2CA_ConfigRsp(l2cap_cid, p_cfg);
  c.conn_flags |= (l2cap_cid == c.ctrl_cid) ? HID_CONN_FLAGS_HIS_CTRL_CFG_DONE : HID_CONN_FLAGS_HIS_INTR_CFG_DONE;
  check_open(UINT8(i));
}

void hidh_l2cif_config_cfm(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  int i = find_conn_by_cid(l2cap_cid);
  if (i < 0) {
    HIDH_TRACE_WARNING("HID - Rcvd L2CAP cfg ind, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  HIDH_TRACE_EVENT("HID - Rcvd cfg cfm, CID: 0x%x  Result: %d", l2cap_cid, p_cfg->result);
  tHID_CONN& c = hh_cb.devices[i].conn;
  if (p_cfg->result != L2CAP_CFG_OK) {
    hidh_conn_disconnect(UINT8(i));
    report(UINT8(i), HID_HDEV_EVT_CLOSE, UINT32(p_cfg->result | HID_L2CAP_CFG_FAIL), nullptr);
    return;
  }
  c.conn_flags |= (l2cap_cid == c.ctrl_cid) ? HID_CONN_FLAGS_MY_CTRL_CFG_DONE : HID_CONN_FLAGS_MY_INTR_CFG_DONE;
  check_open(UINT8(i));
}

bool auth_failure_reason(UINT8 r) {
  switch (r) {
    case HID_HCI_AUTH_FAILURE:
    case HID_HCI_KEY_MISSING:
    case HID_HCI_HOST_REJECT_SECURITY:
    case HID_HCI_REPEATED_ATTEMPTS:
    case HID_HCI_PAIRING_NOT_ALLOWED:
    case HID_HCI_ENCRY_MODE_NOT_ACCEPTABLE:
    case HID_HCI_UNIT_KEY_USED:
    case HID_HCI_PAIRING_WITH_UNIT_KEY:
      return true;
    default:
      return false;
  }
}

void hidh_l2cif_disconnect_ind(UINT16 l2cap_cid, BOOLEAN ack_needed) {
  int i = find_conn_by_cid(l2cap_cid);
  if (i < 0) {
    HIDH_TRACE_WARNING("HID - Rcvd L2CAP disc, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  if (ack_needed) L2CA_DisconnectRsp(l2cap_cid);
  HIDH_TRACE_EVENT("HID - Rcvd L2CAP disc, CID: 0x%x", l2cap_cid);
  tHID_HOST_DEV_CTB& d = hh_cb.devices[i];
  tHID_CONN& c = d.conn;
  c.conn_state = HID_CONN_STATE_DISCONNECTING;
  if (!channel_closed(d, l2cap_cid)) return;
  if (ack_needed) {
    report(UINT8(i), HID_HDEV_EVT_CLOSE, c.disc_reason, nullptr);
    return;
  }
  UINT8 hci_reason = btm_get_acl_disc_reason_code();
  if ((hci_reason == HID_HCI_CONNECTION_TOUT || hci_reason == HID_HCI_UNSPECIFIED) &&
      (d.attr_mask & (HID_NORMALLY_CONNECTABLE | HID_RECONN_INIT)) == HID_NORMALLY_CONNECTABLE) {
    d.conn_tries = 0;
    start_repage_timer(UINT8(i));
  } else if (auth_failure_reason(hci_reason)) {
    report(UINT8(i), HID_HDEV_EVT_CLOSE, HID_ERR_AUTH_FAILED, nullptr);
  } else {
    report(UINT8(i), HID_HDEV_EVT_CLOSE, c.disc_reason, nullptr);
  }
}

void hidh_l2cif_disconnect_cfm(UINT16 l2cap_cid, UINT16) {
  int i = find_conn_by_cid(l2cap_cid);
  if (i < 0) {
    HIDH_TRACE_WARNING("HID - Rcvd L2CAP disc cfm, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  HIDH_TRACE_EVENT("HID - Rcvd L2CAP disc cfm, CID: 0x%x", l2cap_cid);
  tHID_HOST_DEV_CTB& d = hh_cb.devices[i];
  if (channel_closed(d, l2cap_cid)) report(UINT8(i), HID_HDEV_EVT_CLOSE, d.conn.disc_reason, nullptr);
}

void hidh_l2cif_cong_ind(UINT16 l2cap_cid, BOOLEAN congested) {
  int i = find_conn_by_cid(l2cap_cid);
  if (i < 0) {
    HIDH_TRACE_WARNING("HID - Rcvd L2CAP congestion status, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  HIDH_TRACE_EVENT("HID - Rcvd L2CAP congestion status, CID: 0x%x  Cong: %d", l2cap_cid, congested);
  tHID_CONN& c = hh_cb.devices[i].conn;
  if (congested)
    c.conn_flags |= HID_CONN_FLAGS_CONGESTED;
  else
    c.conn_flags &= UINT8(~HID_CONN_FLAGS_CONGESTED);
}

void hidh_l2cif_data_ind(UINT16 l2cap_cid, BT_HDR* p_msg) {
  int i = find_conn_by_cid(l2cap_cid);
  if (i < 0) {
    HIDH_TRACE_WARNING("HID - Rcvd L2CAP data, unknown CID: 0x%x", l2cap_cid);
    GKI_freebuf(p_msg);
    return;
  }
  tHID_CONN& c = hh_cb.devices[i].conn;
  const bool ctrl = l2cap_cid == c.ctrl_cid;
  if (p_msg->len == 0) {  // no header byte
    HIDH_TRACE_WARNING("HID - Rcvd empty frame, CID: 0x%x", l2cap_cid);
    GKI_freebuf(p_msg);
    return;
  }
  DispHidFrame(p_msg, TRUE, ctrl ? 1 : 0);
  const UINT8 hdr = bt_hdr_data(p_msg)[0];
  p_msg->offset++;
  p_msg->len--;
  const UINT8 ttype = UINT8(hdr >> 4), param = UINT8(hdr & 0x0F);
  switch (ttype) {
    case HID_TRANS_HANDSHAKE:
      GKI_freebuf(p_msg);
      report(UINT8(i), HID_HDEV_EVT_HANDSHAKE, param, nullptr);
      return;
    case HID_TRANS_CONTROL:
      GKI_freebuf(p_msg);
      if (param == HID_PAR_CONTROL_VIRTUAL_CABLE_UNPLUG) {
        hidh_conn_disconnect(UINT8(i));
        report(UINT8(i), HID_HDEV_EVT_VC_UNPLUG, 0, nullptr);
      }
      return;
    case HID_TRANS_DATA:
    case HID_TRANS_DATAC: {
      UINT8 evt = ctrl ? HID_HDEV_EVT_CTRL_DATA : HID_HDEV_EVT_INTR_DATA;
      if (ttype == HID_TRANS_DATAC) evt = UINT8(evt + 1);
      report(UINT8(i), evt, param & 0x03, p_msg);
      return;
    }
    default:  // requests a host does not take, and reserved types
      GKI_freebuf(p_msg);
      return;
  }
}

// Writes one frame; false when the channel refused it (it is freed).
bool write_frame(tHID_CONN& c, UINT16 cid, BT_HDR* p_buf, bool ctrl) {
  if (c.conn_flags & HID_CONN_FLAGS_CONGESTED) {
    GKI_freebuf(p_buf);
    return false;
  }
  DispHidFrame(p_buf, FALSE, ctrl ? 1 : 0);
  UINT8 r = L2CA_DataWrite(cid, p_buf);
  if (r == L2CAP_DW_CONGESTED) c.conn_flags |= HID_CONN_FLAGS_CONGESTED;
  return r != L2CAP_DW_FAILED;
}

BT_HDR* new_frame(UINT16 len) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + HID_FRAME_OFFSET + len)));
  if (p == nullptr) return nullptr;
  p->event = 0;
  p->layer_specific = 0;
  p->offset = HID_FRAME_OFFSET;
  p->len = 0;
  return p;
}

}  // namespace

const tL2CAP_APPL_INFO hst_reg_info = {hidh_l2cif_connect_ind,    hidh_l2cif_connect_cfm, nullptr,
                                       hidh_l2cif_config_ind,     hidh_l2cif_config_cfm,  hidh_l2cif_disconnect_ind,
                                       hidh_l2cif_disconnect_cfm, nullptr,                hidh_l2cif_data_ind,
                                       hidh_l2cif_cong_ind,       nullptr};

UINT8 hidh_conn_reg() {
  hh_cb.l2cap_cfg = tL2CAP_CHNL_CFG{};
  hh_cb.l2cap_cfg.mtu_present = TRUE;
  hh_cb.l2cap_cfg.mtu = HID_HOST_MTU;
  hh_cb.l2cap_cfg.flush_to_present = TRUE;
  hh_cb.l2cap_cfg.flush_to = L2CAP_DEFAULT_FLUSH_TO;
  if (!L2CA_Register(HID_PSM_CONTROL, &hst_reg_info)) {
    HIDH_TRACE_ERROR("HID Control Registration failed");
    return HID_ERR_L2CAP_FAILED;
  }
  if (!L2CA_Register(HID_PSM_INTERRUPT, &hst_reg_info)) {
    L2CA_Deregister(HID_PSM_CONTROL);
    HIDH_TRACE_ERROR("HID Interrupt Registration failed");
    return HID_ERR_L2CAP_FAILED;
  }
  for (tHID_HOST_DEV_CTB& d : hh_cb.devices) {
    d.in_use = FALSE;
    d.conn.conn_state = HID_CONN_STATE_UNUSED;
  }
  return HID_SUCCESS;
}

void hidh_conn_dereg() {
  L2CA_Deregister(HID_PSM_CONTROL);
  L2CA_Deregister(HID_PSM_INTERRUPT);
}

UINT8 hidh_conn_initiate(UINT8 dhandle) {
  tHID_HOST_DEV_CTB& d = hh_cb.devices[dhandle];
  tHID_CONN& c = d.conn;
  if (c.conn_state != HID_CONN_STATE_UNUSED) return HID_ERR_CONN_IN_PROCESS;
  c.ctrl_cid = 0;
  c.intr_cid = 0;
  c.disc_reason = HID_L2CAP_CONN_FAIL;
  c.conn_flags = HID_CONN_FLAGS_IS_ORIG;
  if (d.attr_mask & HID_SEC_REQUIRED)
    BTM_SetOutService(d.addr, BTM_SEC_SERVICE_HIDH_SEC_CTRL, HID_SEC_CHN);
  else
    BTM_SetOutService(d.addr, BTM_SEC_SERVICE_HIDH_NOSEC_CTRL, HID_NOSEC_CHN);
  c.ctrl_cid = L2CA_ConnectReq(HID_PSM_CONTROL, d.addr);
  if (c.ctrl_cid == 0) {
    HIDH_TRACE_WARNING("HID - Originate failed");
    report(dhandle, HID_HDEV_EVT_CLOSE, HID_ERR_L2CAP_FAILED, nullptr);
  } else {
    c.conn_state = HID_CONN_STATE_CONNECTING_CTRL;
  }
  return HID_SUCCESS;
}

UINT8 hidh_conn_disconnect(UINT8 dhandle) {
  tHID_CONN& c = hh_cb.devices[dhandle].conn;
  HIDH_TRACE_EVENT("HID - disconnect");
  if (c.ctrl_cid || c.intr_cid) {
    c.conn_state = HID_CONN_STATE_DISCONNECTING;
    if (c.intr_cid) L2CA_DisconnectReq(c.intr_cid);
    if (c.ctrl_cid) L2CA_DisconnectReq(c.ctrl_cid);
  } else {
    c.conn_state = HID_CONN_STATE_UNUSED;
  }
  return HID_SUCCESS;
}

UINT8 hidh_conn_snd_data(UINT8 dhandle, UINT8 trans_type, UINT8 param, UINT16 data, UINT8 report_id, BT_HDR* buf) {
  tHID_CONN& c = hh_cb.devices[dhandle].conn;
  if (c.conn_flags & HID_CONN_FLAGS_CONGESTED) {
    if (buf) GKI_freebuf(buf);
    return HID_ERR_CONGESTED;
  }
  bool ctrl;
  switch (trans_type) {
    case HID_TRANS_CONTROL:
    case HID_TRANS_GET_REPORT:
    case HID_TRANS_SET_REPORT:
    case HID_TRANS_GET_PROTOCOL:
    case HID_TRANS_SET_PROTOCOL:
    case HID_TRANS_GET_IDLE:
    case HID_TRANS_SET_IDLE:
      ctrl = true;
      break;
    case HID_TRANS_DATA:
      ctrl = false;
      break;
    default:
      if (buf) GKI_freebuf(buf);
      return HID_ERR_INVALID_PARAM;
  }
  const UINT16 cid = ctrl ? c.ctrl_cid : c.intr_cid;
  const UINT16 mtu = c.rem_mtu_size ? c.rem_mtu_size : UINT16(L2CAP_MIN_MTU);
  const UINT8 hdr = UINT8((trans_type << 4) | (param & 0x0F));

  if (buf == nullptr) {
    BT_HDR* p = new_frame(4);
    if (p == nullptr) return HID_ERR_NO_RESOURCES;
    UINT8* d = bt_hdr_data(p);
    d[p->len++] = hdr;
    if (trans_type == HID_TRANS_GET_REPORT) {
      if (report_id) d[p->len++] = report_id;
      if (param & HID_PAR_GET_REP_BUFSIZE_FOLLOWS) {
        d[p->len++] = UINT8(data);
        d[p->len++] = UINT8(data >> 8);
      }
    } else if (trans_type == HID_TRANS_SET_IDLE) {
      d[p->len++] = UINT8(data);
    }
    return write_frame(c, cid, p, ctrl) ? HID_SUCCESS : HID_ERR_CONGESTED;
  }

  // The caller's payload: one frame when shorter than the peer's MTU,
  // else frames of the MTU, the first with the transaction's header and
  // the others DATC, each with MTU - 1 payload bytes; what is left (maybe
  // nothing) ends the transfer as one more DATC frame.
  const UINT16 chunk = UINT16(mtu - 1);
  UINT8 cur_hdr = hdr;
  if (buf->len >= mtu) {
    const UINT8 datc = UINT8((HID_TRANS_DATAC << 4) | (param & 0x0F));
    while (buf->len >= chunk) {
      BT_HDR* p = new_frame(mtu);
      if (p == nullptr) {
        GKI_freebuf(buf);
        return HID_ERR_NO_RESOURCES;
      }
      UINT8* d = bt_hdr_data(p);
      d[0] = cur_hdr;
      std::memcpy(d + 1, bt_hdr_data(buf), chunk);
      p->len = mtu;
      buf->offset = UINT16(buf->offset + chunk);
      buf->len = UINT16(buf->len - chunk);
      if (!write_frame(c, cid, p, ctrl)) {
        GKI_freebuf(buf);
        return HID_ERR_CONGESTED;
      }
      cur_hdr = datc;
    }
  }
  // The rest goes in the caller's buffer behind its header when the
  // buffer leaves L2CAP its room in front; else in a copy.
  BT_HDR* last = buf;
  if (buf->offset < HID_FRAME_OFFSET) {
    last = new_frame(UINT16(buf->len + 1));
    if (last == nullptr) {
      GKI_freebuf(buf);
      return HID_ERR_NO_RESOURCES;
    }
    last->offset = UINT16(last->offset + 1);
    std::memcpy(bt_hdr_data(last), bt_hdr_data(buf), buf->len);
    last->len = buf->len;
    GKI_freebuf(buf);
  }
  last->offset--;
  last->len++;
  bt_hdr_data(last)[0] = cur_hdr;
  return write_frame(c, cid, last, ctrl) ? HID_SUCCESS : HID_ERR_CONGESTED;
}

void hidh_proc_repage_timeout(tGKI_TIMER_ENTRY* p_tle) {
  const TIMER_PARAM_TYPE h = p_tle->param;
  if (h >= HID_HOST_MAX_DEVICES || !hh_cb.devices[h].in_use) return;
  tHID_HOST_DEV_CTB& d = hh_cb.devices[h];
  hidh_conn_initiate(UINT8(h));
  d.conn_tries++;
  report(UINT8(h), HID_HDEV_EVT_RETRYING, d.conn_tries, nullptr);
}
