// The HID host's interface: registration, the device list, opening,
// closing and writing to a device, the security records and reading a
// device's HID service record.
#include <cstring>

#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/hid/hidh_int.h"

tHID_HOST_CTB hh_cb;

namespace {

constexpr UINT16 UUID_SERVCLASS_HUMAN_INTERFACE = 0x1124;
constexpr UINT16 ATTR_ID_HID_DEVICE_RELNUM = 0x0200;
constexpr UINT16 ATTR_ID_HID_PARSER_VERSION = 0x0201;
constexpr UINT16 ATTR_ID_HID_DEVICE_SUBCLASS = 0x0202;
constexpr UINT16 ATTR_ID_HID_COUNTRY_CODE = 0x0203;
constexpr UINT16 ATTR_ID_HID_VIRTUAL_CABLE = 0x0204;
constexpr UINT16 ATTR_ID_HID_RECONNECT_INITIATE = 0x0205;
constexpr UINT16 ATTR_ID_HID_DESCRIPTOR_LIST = 0x0206;
constexpr UINT16 ATTR_ID_HID_SDP_DISABLE = 0x0208;
constexpr UINT16 ATTR_ID_HID_BATTERY_POWER = 0x0209;
constexpr UINT16 ATTR_ID_HID_REMOTE_WAKE = 0x020A;
constexpr UINT16 ATTR_ID_HID_LINK_SUPERVISION_TO = 0x020C;
constexpr UINT16 ATTR_ID_HID_NORMALLY_CONNECTABLE = 0x020D;
constexpr UINT16 ATTR_ID_PROVIDER_NAME = 0x0102;

// What every HID control channel needs of its link, in and out.
constexpr UINT16 kHidLinkSecurity =
    BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT | BTM_SEC_OUT_AUTHENTICATE | BTM_SEC_OUT_ENCRYPT;

bool bad_handle(UINT8 h) { return h >= HID_HOST_MAX_DEVICES || !hh_cb.devices[h].in_use; }

// A number attribute of the record (unsigned, at most 32 bits), or false.
bool read_uint(tSDP_DISC_REC* rec, UINT16 id, UINT32* out) {
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, id);
  if (a == nullptr) return false;
  UINT8 t = UINT8(SDP_DISC_ATTR_TYPE(a->attr_len_type));
  UINT16 n = SDP_DISC_ATTR_LEN(a->attr_len_type);
  if (t != UINT_DESC_TYPE && t != BOOLEAN_DESC_TYPE) return false;
  switch (n) {
    case 1:
      *out = a->attr_val.u8;
      return true;
    case 2:
      *out = a->attr_val.u16;
      return true;
    case 4:
      *out = a->attr_val.u32;
      return true;
    default:
      return false;
  }
}

void read_text(tSDP_DISC_REC* rec, UINT16 id, char* out) {
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, id);
  if (a == nullptr || SDP_DISC_ATTR_TYPE(a->attr_len_type) != TEXT_STR_DESC_TYPE) return;
  UINT16 n = SDP_DISC_ATTR_LEN(a->attr_len_type);
  if (n > HID_MAX_SERVICE_NAME_LEN - 1) n = HID_MAX_SERVICE_NAME_LEN - 1;
  std::memcpy(out, sdp_disc_attr_bytes(a), n);
  out[n] = 0;
}

void hidh_search_callback(UINT16 sdp_result) {
  hh_cb.sdp_busy = FALSE;
  tHID_HOST_SDP_CALLBACK* cb = hh_cb.sdp_cback;
  if (cb == nullptr) return;
  if (sdp_result != SDP_SUCCESS) {
    cb(sdp_result, 0, nullptr);
    return;
  }
  tSDP_DISC_REC* rec = SDP_FindServiceInDb(hh_cb.p_sdp_db, UUID_SERVCLASS_HUMAN_INTERFACE, nullptr);
  if (rec == nullptr) {
    cb(HID_SDP_NO_SERV_UUID, 0, nullptr);
    return;
  }
  tHID_HOST_SDP_INFO& info = hh_cb.sdp_rec;
  info = tHID_HOST_SDP_INFO{};
  info.p_sdp_layer_rec = rec;
  // The descriptor list: a sequence of (type, descriptor) sequences; the
  // first descriptor is the report descriptor.
  tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, ATTR_ID_HID_DESCRIPTOR_LIST);
  tSDP_DISC_ATTRIBUTE* first = nullptr;
  tSDP_DISC_ATTRIBUTE* dscr = nullptr;
  if (a && SDP_DISC_ATTR_TYPE(a->attr_len_type) == DATA_ELE_SEQ_DESC_TYPE) first = a->attr_val.sub_list;
  if (first && SDP_DISC_ATTR_TYPE(first->attr_len_type) == DATA_ELE_SEQ_DESC_TYPE && first->attr_val.sub_list)
    dscr = first->attr_val.sub_list->next_attr;
  if (dscr == nullptr || SDP_DISC_ATTR_TYPE(dscr->attr_len_type) != TEXT_STR_DESC_TYPE) {
    cb(HID_SDP_MANDATORY_MISSING, 0, nullptr);
    return;
  }
  info.dscp_info.dl_len = SDP_DISC_ATTR_LEN(dscr->attr_len_type);
  info.dscp_info.dsc_list = sdp_disc_attr_bytes(dscr);

  UINT16 attr_mask = 0;
  const struct {
    UINT16 id, bit;
  } flags[] = {{ATTR_ID_HID_VIRTUAL_CABLE, HID_VIRTUAL_CABLE},
               {ATTR_ID_HID_RECONNECT_INITIATE, HID_RECONN_INIT},
               {ATTR_ID_HID_NORMALLY_CONNECTABLE, HID_NORMALLY_CONNECTABLE},
               {ATTR_ID_HID_SDP_DISABLE, HID_SDP_DISABLE},
               {ATTR_ID_HID_BATTERY_POWER, HID_BATTERY_POWER},
               {ATTR_ID_HID_REMOTE_WAKE, HID_REMOTE_WAKE}};
  UINT32 v = 0;
  for (const auto& f : flags)
    if (read_uint(rec, f.id, &v) && v) attr_mask |= f.bit;
  if (read_uint(rec, ATTR_ID_HID_LINK_SUPERVISION_TO, &v)) {
    attr_mask |= HID_SUP_TOUT_AVLBL;
    info.sup_timeout = UINT16(v);
  }
  read_text(rec, ATTR_ID_SERVICE_NAME, info.svc_name);
  read_text(rec, ATTR_ID_SERVICE_DESCRIPTION, info.svc_descr);
  read_text(rec, ATTR_ID_PROVIDER_NAME, info.prov_name);
  if (read_uint(rec, ATTR_ID_HID_DEVICE_RELNUM, &v)) info.rel_num = UINT16(v);
  if (read_uint(rec, ATTR_ID_HID_PARSER_VERSION, &v)) info.hpars_ver = UINT16(v);
  if (read_uint(rec, ATTR_ID_HID_DEVICE_SUBCLASS, &v)) info.sub_class = UINT8(v);
  if (read_uint(rec, ATTR_ID_HID_COUNTRY_CODE, &v)) info.ctry_code = UINT8(v);
  cb(SDP_SUCCESS, attr_mask, &info);
}

}  // namespace

void HID_HostInit() {
  hh_cb = tHID_HOST_CTB{};
  hh_cb.trace_level = BT_TRACE_LEVEL_WARNING;
}

UINT8 HID_HostSetTraceLevel(UINT8 new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) hh_cb.trace_level = new_level;
  return hh_cb.trace_level;
}

UINT8 HID_HostRegister(tHID_HOST_DEV_CALLBACK* dev_cback) {
  if (hh_cb.reg_flag) return HID_ERR_ALREADY_REGISTERED;
  if (dev_cback == nullptr) return HID_ERR_INVALID_PARAM;
  UINT8 st = hidh_conn_reg();
  if (st != HID_SUCCESS) return st;
  hh_cb.callback = dev_cback;
  hh_cb.reg_flag = TRUE;
  return HID_SUCCESS;
}

UINT8 HID_HostDeregister() {
  if (!hh_cb.reg_flag) return HID_ERR_NOT_REGISTERED;
  for (UINT8 i = 0; i < HID_HOST_MAX_DEVICES; ++i) HID_HostRemoveDev(i);
  hidh_conn_dereg();
  hh_cb.reg_flag = FALSE;
  return HID_SUCCESS;
}

UINT8 HID_HostAddDev(const BD_ADDR addr, UINT16 attr_mask, UINT8* handle) {
  if (!hh_cb.reg_flag) return HID_ERR_NOT_REGISTERED;
  int slot = -1;
  for (int i = 0; i < HID_HOST_MAX_DEVICES && slot < 0; ++i)
    if (std::memcmp(hh_cb.devices[i].addr, addr, BD_ADDR_LEN) == 0) slot = i;
  for (int i = 0; i < HID_HOST_MAX_DEVICES && slot < 0; ++i)
    if (!hh_cb.devices[i].in_use) slot = i;
  if (slot < 0) return HID_ERR_NO_RESOURCES;
  tHID_HOST_DEV_CTB& d = hh_cb.devices[slot];
  if (!d.in_use) {
    d.in_use = TRUE;
    std::memcpy(d.addr, addr, BD_ADDR_LEN);
    d.state = HID_DEV_NO_CONN;
  }
  d.attr_mask = attr_mask;
  *handle = UINT8(slot);
  return HID_SUCCESS;
}

UINT8 HID_HostRemoveDev(UINT8 dev_handle) {
  if (!hh_cb.reg_flag) return HID_ERR_NOT_REGISTERED;
  if (bad_handle(dev_handle)) return HID_ERR_INVALID_PARAM;
  HID_HostCloseDev(dev_handle);
  tHID_HOST_DEV_CTB& d = hh_cb.devices[dev_handle];
  btu_stop_timer(&d.conn.timer_entry);
  d.in_use = FALSE;
  d.conn.conn_state = HID_CONN_STATE_UNUSED;
  d.conn.ctrl_cid = d.conn.intr_cid = 0;
  return HID_SUCCESS;
}

UINT8 HID_HostOpenDev(UINT8 dev_handle) {
  if (!hh_cb.reg_flag) return HID_ERR_NOT_REGISTERED;
  if (bad_handle(dev_handle)) return HID_ERR_INVALID_PARAM;
  if (hh_cb.devices[dev_handle].state == HID_DEV_CONNECTED) return HID_ERR_ALREADY_CONN;
  hh_cb.devices[dev_handle].conn_tries = 1;
  return hidh_conn_initiate(dev_handle);
}

UINT8 HID_HostCloseDev(UINT8 dev_handle) {
  if (!hh_cb.reg_flag) return HID_ERR_NOT_REGISTERED;
  if (bad_handle(dev_handle)) return HID_ERR_INVALID_PARAM;
  tHID_HOST_DEV_CTB& d = hh_cb.devices[dev_handle];
  d.conn_tries = HID_HOST_MAX_PAGE_TRIES + 1;
  btu_stop_timer(&d.conn.timer_entry);
  if (d.state != HID_DEV_CONNECTED) return HID_ERR_NO_CONNECTION;
  return hidh_conn_disconnect(dev_handle);
}

UINT8 HID_HostWriteDev(UINT8 dev_handle, UINT8 t_type, UINT8 param, UINT16 data, UINT8 rpt_id, BT_HDR* pbuf) {
  UINT8 status = HID_SUCCESS;
  if (!hh_cb.reg_flag) {
    HIDH_TRACE_ERROR("HID_ERR_NOT_REGISTERED");
    status = HID_ERR_NOT_REGISTERED;
  }
  if (bad_handle(dev_handle)) {
    HIDH_TRACE_ERROR("HID_ERR_INVALID_PARAM");
    status = HID_ERR_INVALID_PARAM;
  } else if (hh_cb.devices[dev_handle].state != HID_DEV_CONNECTED) {
    HIDH_TRACE_ERROR("HID_ERR_NO_CONNECTION dev_handle %d", dev_handle);
    status = HID_ERR_NO_CONNECTION;
  }
  if (status != HID_SUCCESS) {
    if (pbuf) GKI_freebuf(pbuf);
    return status;
  }
  return hidh_conn_snd_data(dev_handle, t_type, param, data, rpt_id, pbuf);
}

UINT8 HID_HostGetSDPRecord(const BD_ADDR addr, tSDP_DISC_DATABASE* p_db, UINT32 db_len,
                           tHID_HOST_SDP_CALLBACK* sdp_cback) {
  if (hh_cb.sdp_busy) return HID_ERR_SDP_BUSY;
  tSDP_UUID_VALUE uuid{};
  uuid.len = 2;
  uuid.uu.uuid16 = UUID_SERVCLASS_HUMAN_INTERFACE;
  hh_cb.p_sdp_db = p_db;
  if (!SDP_InitDiscoveryDb(p_db, db_len, 1, &uuid, 0, nullptr) ||
      !SDP_ServiceSearchRequest(addr, p_db, hidh_search_callback))
    return HID_ERR_NO_RESOURCES;
  hh_cb.sdp_cback = sdp_cback;
  hh_cb.sdp_busy = TRUE;
  return HID_SUCCESS;
}

UINT8 HID_HostSetSecurityLevel(const char* serv_name, UINT8 sec_lvl) {
  // Devices with the security attribute get the level asked for, the
  // others none of their own; either way a control channel needs an
  // authenticated and encrypted link. The interrupt channel is taken
  // only behind a control channel of the same device that passed.
  const UINT16 sec = UINT16(sec_lvl | kHidLinkSecurity);
  const struct {
    BOOLEAN orig;
    UINT8 service;
    UINT16 level;
    UINT16 psm;
    UINT32 chan;
  } rows[] = {{FALSE, BTM_SEC_SERVICE_HIDH_SEC_CTRL, sec, HID_PSM_CONTROL, HID_SEC_CHN},
              {TRUE, BTM_SEC_SERVICE_HIDH_SEC_CTRL, sec, HID_PSM_CONTROL, HID_SEC_CHN},
              {FALSE, BTM_SEC_SERVICE_HIDH_NOSEC_CTRL, kHidLinkSecurity, HID_PSM_CONTROL, HID_NOSEC_CHN},
              {TRUE, BTM_SEC_SERVICE_HIDH_NOSEC_CTRL, kHidLinkSecurity, HID_PSM_CONTROL, HID_NOSEC_CHN},
              {TRUE, BTM_SEC_SERVICE_HIDH_INTR, 0, HID_PSM_INTERRUPT, 0},
              {FALSE, BTM_SEC_SERVICE_HIDH_INTR, 0, HID_PSM_INTERRUPT, 0}};
  int n = 1;
  for (const auto& r : rows) {
    if (!BTM_SetSecurityLevel(r.orig, serv_name, r.service, r.level, r.psm, BTM_SEC_PROTO_HID, r.chan)) {
      HIDH_TRACE_ERROR("Security Registration %d failed", n);
      return HID_ERR_NO_RESOURCES;
    }
    ++n;
  }
  return HID_SUCCESS;
}
