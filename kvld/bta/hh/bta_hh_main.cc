// The HID host module's dispatcher, device state machine, device table
// helpers and boot report parser.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "bta/hh/bta_hh_int.h"
#include "platform/log/kvl_trace.h"

tBTA_HH_CB bta_hh_cb;
const tBTA_SYS_REG bta_hh_reg = {bta_hh_hdl_event, BTA_HhDisable};

namespace {
enum : UINT8 { API_DISC, OPEN, CLOSE, DATA, CTRL_DAT, HANDSK, START_SDP, SDP_CMPL, WRITE_DEV, GET_DSCP, MAINT_DEV,
               OPEN_CMPL, NONE };
using tBTA_HH_ACTION = void (*)(tBTA_HH_DEV_CB*, tBTA_HH_DATA*);
const tBTA_HH_ACTION bta_hh_action[] = {bta_hh_api_disc_act, bta_hh_open_act,   bta_hh_close_act,
                                        bta_hh_data_act,     bta_hh_ctrl_dat_act, bta_hh_handsk_act,
                                        bta_hh_start_sdp,    bta_hh_sdp_cmpl,   bta_hh_write_dev_act,
                                        bta_hh_get_dscp_act, bta_hh_maint_dev_act, bta_hh_open_cmpl_act};
constexpr UINT8 I = BTA_HH_IDLE_ST, W = BTA_HH_W4_CONN_ST, C = BTA_HH_CONN_ST;
// {action, next state} per event, from API_OPEN to OPEN_CMPL.
const UINT8 bta_hh_st_idle[BTA_HH_NUM_SM_EVTS][2] = {
    {START_SDP, W}, {NONE, I}, {OPEN, W}, {CLOSE, I}, {NONE, I},      {NONE, I},
    {NONE, I},      {NONE, I}, {NONE, I}, {NONE, I},  {MAINT_DEV, I}, {NONE, I}};
const UINT8 bta_hh_st_w4_conn[BTA_HH_NUM_SM_EVTS][2] = {
    {NONE, W},     {NONE, I}, {OPEN, W}, {CLOSE, I}, {NONE, I},      {NONE, W},
    {NONE, W}, {SDP_CMPL, W}, {NONE, W}, {NONE, W},  {MAINT_DEV, I}, {OPEN_CMPL, C}};
const UINT8 bta_hh_st_connected[BTA_HH_NUM_SM_EVTS][2] = {
    {NONE, C},   {API_DISC, C}, {OPEN, C},     {CLOSE, I},     {DATA, C},      {CTRL_DAT, C},
    {HANDSK, C}, {NONE, C},     {WRITE_DEV, C}, {GET_DSCP, C}, {MAINT_DEV, C}, {NONE, C}};
const UINT8 (*const bta_hh_st_tbl[])[2] = {bta_hh_st_idle, bta_hh_st_w4_conn, bta_hh_st_connected};

const UINT8 bta_hh_mod_key_mask[BTA_HH_MOD_MAX_KEY] = {0x11, 0x22, 0x44, 0x88};
constexpr UINT8 kCapsLock = 0x39;
constexpr UINT8 kNumLock = 0x53;

void report(tBTA_HH_EVT event, tBTA_HH* p) {
  if (bta_hh_cb.p_cback != nullptr) bta_hh_cb.p_cback(event, p);
}

// Events for a handle or address that selects no device.
void no_device(UINT16 event, tBTA_HH_DATA* p_data) {
  if (bta_hh_cb.p_cback == nullptr) return;
  tBTA_HH cb{};
  switch (event) {
    case BTA_HH_API_OPEN_EVT:
      bdcpy(cb.conn.bda, p_data->api_conn.bd_addr);
      cb.conn.status = BTA_HH_ERR_DB_FULL;
      cb.conn.handle = BTA_HH_INVALID_HANDLE;
      report(BTA_HH_OPEN_EVT, &cb);
      break;
    case BTA_HH_API_CLOSE_EVT:
      cb.dev_status.status = BTA_HH_ERR_HDL;
      cb.dev_status.handle = static_cast<UINT8>(p_data->hdr.layer_specific);
      report(BTA_HH_CLOSE_EVT, &cb);
      break;
    case BTA_HH_API_WRITE_DEV_EVT: {
      const UINT8 t = p_data->api_sndcmd.t_type;
      if (p_data->api_sndcmd.p_data != nullptr) {
        GKI_freebuf(p_data->api_sndcmd.p_data);
        p_data->api_sndcmd.p_data = nullptr;
      }
      if (t >= HID_TRANS_GET_REPORT && t <= HID_TRANS_SET_IDLE) {
        cb.dev_status.status = BTA_HH_ERR_HDL;
        cb.dev_status.handle = static_cast<UINT8>(p_data->hdr.layer_specific);
        report(t, &cb);
      }
      break;
    }
    case BTA_HH_API_MAINT_DEV_EVT:
      if (p_data->api_maintdev.sub_event == BTA_HH_ADD_DEV_EVT) {
        bdcpy(cb.dev_info.bda, p_data->api_maintdev.bda);
        cb.dev_info.status = BTA_HH_ERR_DB_FULL;
        cb.dev_info.handle = BTA_HH_INVALID_HANDLE;
        report(BTA_HH_ADD_DEV_EVT, &cb);
      } else {
        cb.dev_info.status = BTA_HH_ERR_HDL;
        cb.dev_info.handle = static_cast<UINT8>(p_data->hdr.layer_specific);
        report(BTA_HH_RMV_DEV_EVT, &cb);
      }
      break;
    default:
      // Buffers carried by protocol events are freed.
      if (event == BTA_HH_INT_DATA_EVT || event == BTA_HH_INT_CTRL_DATA) utl_free_hid_buf(p_data);
      APPL_TRACE_ERROR("wrong device handle: [%d]", p_data->hdr.layer_specific);
      break;
  }
}

void parse_keybd_rpt(tBTA_HH_BOOT_RPT* p_data, const UINT8* p_report, UINT16 report_len) {
  tBTA_HH_KEYBD_RPT* p = &p_data->data_rpt.keybd_rpt;
  *p = tBTA_HH_KEYBD_RPT{};
  if (report_len < 2) return;
  const UINT8 mods = p_report[0];
  for (int i = 0; i < BTA_HH_MOD_MAX_KEY; i++) {
    const BOOLEAN pressed = (mods & bta_hh_mod_key_mask[i]) ? TRUE : FALSE;
    if (pressed) APPL_TRACE_DEBUG("Mod Key[%02x] pressed", bta_hh_mod_key_mask[i]);
    p->mod_key[i] = pressed;
    bta_hh_cb.mod_key[i] = pressed;
  }
  UINT8 keys[BTA_HH_MAX_RPT_CHARS] = {};
  const UINT16 n = std::min<UINT16>(static_cast<UINT16>(report_len - 1), BTA_HH_MAX_RPT_CHARS);
  std::memcpy(keys, p_report + 1, n);
  UINT8 fresh[BTA_HH_MAX_RPT_CHARS];
  std::memcpy(fresh, keys, sizeof(fresh));
  // Only keys newly pressed count.
  for (UINT8& k : fresh)
    if (k != 0 && std::find(std::begin(bta_hh_cb.last_report), std::end(bta_hh_cb.last_report), k) !=
                      std::end(bta_hh_cb.last_report))
      k = 0;
  UINT8 slot = 0;
  for (UINT8 k : fresh) {
    if (k == 0) continue;
    if (k == kCapsLock)
      bta_hh_cb.caps_lock = !bta_hh_cb.caps_lock;
    else if (k == kNumLock)
      bta_hh_cb.num_lock = !bta_hh_cb.num_lock;
    else if (slot < sizeof(p->this_char))
      p->this_char[slot++] = k;
    p->caps_lock = bta_hh_cb.caps_lock;
    p->num_lock = bta_hh_cb.num_lock;
  }
  std::memcpy(bta_hh_cb.last_report, keys, sizeof(keys));
}

void parse_mice_rpt(tBTA_HH_BOOT_RPT* p_data, const UINT8* p_report, UINT16 report_len) {
  tBTA_HH_MICE_RPT* p = &p_data->data_rpt.mice_rpt;
  *p = tBTA_HH_MICE_RPT{};
  if (report_len < 3) return;
  p->mouse_button = p_report[0] & 0x07;
  p->delta_x = static_cast<INT8>(p_report[1]);
  p->delta_y = static_cast<INT8>(p_report[2]);
}
}  // namespace

void utl_free_hid_buf(tBTA_HH_DATA* p_data) {
  if (p_data->hid_cback.p_data != nullptr) {
    GKI_freebuf(p_data->hid_cback.p_data);
    p_data->hid_cback.p_data = nullptr;
  }
}

BOOLEAN bta_hh_hdl_event(BT_HDR* p_msg) {
  auto* p_data = reinterpret_cast<tBTA_HH_DATA*>(p_msg);
  UINT8 index = BTA_HH_IDX_INVALID;
  switch (p_msg->event) {
    case BTA_HH_API_ENABLE_EVT:
      bta_hh_api_enable(p_data);
      return TRUE;
    case BTA_HH_API_DISABLE_EVT:
      bta_hh_api_disable();
      return TRUE;
    case BTA_HH_DISC_CMPL_EVT:
      bta_hh_disc_cmpl();
      return TRUE;
    case BTA_HH_API_OPEN_EVT:
      index = bta_hh_find_cb(p_data->api_conn.bd_addr);
      break;
    case BTA_HH_API_MAINT_DEV_EVT:
      if (p_data->api_maintdev.sub_event == BTA_HH_ADD_DEV_EVT) {
        index = bta_hh_find_cb(p_data->api_maintdev.bda);
        break;
      }
      [[fallthrough]];
    default:
      if (p_msg->layer_specific < BTA_HH_MAX_KNOWN) index = bta_hh_cb.cb_index[p_msg->layer_specific];
      break;
  }
  if (p_msg->event < BTA_HH_API_OPEN_EVT || p_msg->event > BTA_HH_OPEN_CMPL_EVT) return TRUE;
  bta_hh_sm_execute(index < BTA_HH_MAX_KNOWN ? &bta_hh_cb.kdev[index] : nullptr, p_msg->event, p_data);
  return TRUE;
}

void bta_hh_sm_execute(tBTA_HH_DEV_CB* p_cb, UINT16 event, tBTA_HH_DATA* p_data) {
  if (p_cb == nullptr || p_cb->state == BTA_HH_NULL_ST || p_cb->state > BTA_HH_CONN_ST) {
    no_device(event, p_data);
    return;
  }
  const UINT8* row = bta_hh_st_tbl[p_cb->state - 1][event & 0xFF];
  APPL_TRACE_EVENT("bta_hh_sm_execute: State 0x%02x, Event 0x%x", p_cb->state, event);
  p_cb->state = row[1];
  if (row[0] != NONE) {
    bta_hh_action[row[0]](p_cb, p_data);
  } else if (event == BTA_HH_INT_DATA_EVT || event == BTA_HH_INT_CTRL_DATA) {
    utl_free_hid_buf(p_data);
  } else if (event == BTA_HH_API_WRITE_DEV_EVT && p_data->api_sndcmd.p_data != nullptr) {
    GKI_freebuf(p_data->api_sndcmd.p_data);
    p_data->api_sndcmd.p_data = nullptr;
  }
}

UINT8 bta_hh_find_cb(const BD_ADDR bda) {
  if (bdcmp(bda, bd_addr_null) != 0) {
    for (UINT8 i = 0; i < BTA_HH_MAX_KNOWN; i++)
      if (bdcmp(bta_hh_cb.kdev[i].addr, bda) == 0) return i;
  }
  for (UINT8 i = 0; i < BTA_HH_MAX_KNOWN; i++) {
    // An entry whose open is under way is not free, though not yet in use.
    if (!bta_hh_cb.kdev[i].in_use && bta_hh_cb.kdev[i].state == BTA_HH_IDLE_ST) {
      bdcpy(bta_hh_cb.kdev[i].addr, bda);
      return i;
    }
  }
  return BTA_HH_IDX_INVALID;
}

BOOLEAN bta_hh_tod_spt(tBTA_HH_DEV_CB* p_cb, UINT8 sub_class) {
  const UINT8 tod = static_cast<UINT8>(sub_class >> 2);
  for (UINT8 i = 0; i < p_bta_hh_cfg->max_devt_spt; i++) {
    if (p_bta_hh_cfg->p_devt_list[i].tod == tod) {
      p_cb->app_id = p_bta_hh_cfg->p_devt_list[i].app_id;
      return TRUE;
    }
  }
  return FALSE;
}

void bta_hh_add_device_to_list(tBTA_HH_DEV_CB* p_cb, UINT8 handle, UINT16 attr_mask,
                               const tBTA_HH_DEV_DSCP_INFO* p_dscp_info, UINT8 sub_class, UINT8 app_id) {
  p_cb->hid_handle = handle;
  p_cb->in_use = TRUE;
  p_cb->attr_mask = attr_mask;
  p_cb->sub_class = sub_class;
  p_cb->app_id = app_id;
  if (p_dscp_info == nullptr) return;
  if (p_cb->dscp_info.dsc_list != nullptr) GKI_freebuf(p_cb->dscp_info.dsc_list);
  p_cb->dscp_info = tBTA_HH_DEV_DSCP_INFO{};
  if (p_dscp_info->dl_len != 0 && p_dscp_info->dsc_list != nullptr) {
    auto* p = static_cast<UINT8*>(GKI_getbuf(p_dscp_info->dl_len));
    if (p != nullptr) {
      std::memcpy(p, p_dscp_info->dsc_list, p_dscp_info->dl_len);
      p_cb->dscp_info.dsc_list = p;
      p_cb->dscp_info.dl_len = p_dscp_info->dl_len;
    }
  }
}

void bta_hh_clean_up_kdev(tBTA_HH_DEV_CB* p_cb) {
  if (p_cb->hid_handle < BTA_HH_MAX_KNOWN) bta_hh_cb.cb_index[p_cb->hid_handle] = BTA_HH_IDX_INVALID;
  if (p_cb->dscp_info.dsc_list != nullptr) GKI_freebuf(p_cb->dscp_info.dsc_list);
  const UINT8 index = p_cb->index;
  *p_cb = tBTA_HH_DEV_CB{};
  p_cb->index = index;
  p_cb->hid_handle = BTA_HH_INVALID_HANDLE;
  p_cb->state = BTA_HH_IDLE_ST;
}

void BTA_HhParseBootRpt(tBTA_HH_BOOT_RPT* p_data, const UINT8* p_report, UINT16 report_len) {
  p_data->dev_type = BTA_HH_DEVT_UNKNOWN;
  if (p_report == nullptr || report_len == 0) return;
  switch (p_report[0]) {
    case BTA_HH_KEYBD_RPT_ID:
      p_data->dev_type = BTA_HH_KEYBD_RPT_ID;
      parse_keybd_rpt(p_data, p_report + 1, static_cast<UINT16>(report_len - 1));
      break;
    case BTA_HH_MOUSE_RPT_ID:
      p_data->dev_type = BTA_HH_MOUSE_RPT_ID;
      parse_mice_rpt(p_data, p_report + 1, static_cast<UINT16>(report_len - 1));
      break;
    default:
      APPL_TRACE_DEBUG("Unknown boot report: %d", p_report[0]);
      break;
  }
}
