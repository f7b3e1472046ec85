// The audio gateway's API, call-ins, dispatch, main state machine and
// connection actions.
#include <cstring>

#include "bta/ag/bta_ag_co.h"
#include "bta/ag/bta_ag_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/log/kvl_trace.h"
#include "stack/rfcomm/port_api.h"

tBTA_AG_CB bta_ag_cb;

namespace {

const tBTA_AG_CFG bta_ag_cfg = {
    "(\"call\",(0,1)),(\"callsetup\",(0-3)),(\"service\",(0-3)),(\"signal\",(0-6)),(\"roam\",(0,1)),"
    "(\"battchg\",(0-5)),(\"callheld\",(0-2)),(\"bearer\",(0-7))",
    5000, 0x038F, "(0,1,1x,2,2x,3,4)", "(0,1,2,3,4)"};

// Actions of the main machine, in table order.
enum {
  BTA_AG_REGISTER,
  BTA_AG_DEREGISTER,
  BTA_AG_START_OPEN,
  BTA_AG_START_DEREG,
  BTA_AG_START_CLOSE,
  BTA_AG_RFC_DO_OPEN,
  BTA_AG_RFC_DO_CLOSE,
  BTA_AG_DISC_INT_RES,
  BTA_AG_DISC_FAIL,
  BTA_AG_RFC_ACP_OPEN,
  BTA_AG_RFC_OPEN,
  BTA_AG_RFC_FAIL,
  BTA_AG_RFC_CLOSE,
  BTA_AG_RFC_DATA,
  BTA_AG_DISC_ACP_RES,
  BTA_AG_FREE_DB,
  BTA_AG_SCO_LISTEN,
  BTA_AG_SCO_OPEN,
  BTA_AG_SCO_CLOSE,
  BTA_AG_SCO_CONN_OPEN,
  BTA_AG_SCO_CONN_CLOSE,
  BTA_AG_POST_SCO_OPEN,
  BTA_AG_POST_SCO_CLOSE,
  BTA_AG_SVC_CONN_OPEN,
  BTA_AG_RESULT,
  BTA_AG_SETCODEC,
  BTA_AG_SEND_RING,
  BTA_AG_CI_SCO_DATA,
  BTA_AG_CI_RX_DATA,
  BTA_AG_RCVD_SLC_READY,
  BTA_AG_UNUSED30,
  BTA_AG_IGNORE  // 31: no action
};

typedef void (*tBTA_AG_ACTION)(tBTA_AG_SCB*, tBTA_AG_DATA*);
void bta_ag_unused(tBTA_AG_SCB*, tBTA_AG_DATA*) {}
const tBTA_AG_ACTION bta_ag_action[] = {
    bta_ag_register,      bta_ag_deregister,     bta_ag_start_open,     bta_ag_start_dereg,   bta_ag_start_close,
    bta_ag_rfc_do_open,   bta_ag_rfc_do_close,   bta_ag_disc_int_res,   bta_ag_disc_fail,     bta_ag_rfc_acp_open,
    bta_ag_rfc_open,      bta_ag_rfc_fail,       bta_ag_rfc_close,      bta_ag_rfc_data,      bta_ag_disc_acp_res,
    bta_ag_free_db,       bta_ag_sco_listen,     bta_ag_sco_open,       bta_ag_sco_close,     bta_ag_sco_conn_open,
    bta_ag_sco_conn_close, bta_ag_post_sco_open, bta_ag_post_sco_close, bta_ag_svc_conn_open, bta_ag_result,
    bta_ag_setcodec,      bta_ag_send_ring,      bta_ag_ci_sco_data,    bta_ag_ci_rx_data,    bta_ag_rcvd_slc_ready,
    bta_ag_unused};
static_assert(sizeof(bta_ag_action) / sizeof(bta_ag_action[0]) == BTA_AG_IGNORE);

constexpr int kNumRows = BTA_AG_MAX_EVT - BTA_AG_API_REGISTER_EVT;  // 23
struct Row {
  UINT8 act1, act2, next;
};
#define X BTA_AG_IGNORE
// State tables: one row per event low byte; {X, X, s} keeps the state s.
const Row bta_ag_st_init[kNumRows] = {
    {BTA_AG_REGISTER, X, BTA_AG_INIT_ST},           {BTA_AG_DEREGISTER, X, BTA_AG_INIT_ST},
    {BTA_AG_START_OPEN, X, BTA_AG_OPENING_ST},      {X, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_INIT_ST},                         {X, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_INIT_ST},                         {X, X, BTA_AG_INIT_ST},
    {BTA_AG_RFC_ACP_OPEN, BTA_AG_SCO_LISTEN, BTA_AG_OPEN_ST}, {X, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_INIT_ST},                         {X, X, BTA_AG_INIT_ST},
    {BTA_AG_SCO_CONN_OPEN, X, BTA_AG_INIT_ST},      {BTA_AG_SCO_CONN_CLOSE, X, BTA_AG_INIT_ST},
    {BTA_AG_FREE_DB, X, BTA_AG_INIT_ST},            {X, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_INIT_ST},                         {X, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_INIT_ST},                         {X, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_INIT_ST},                         {X, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_INIT_ST}};
const Row bta_ag_st_opening[kNumRows] = {
    {X, X, BTA_AG_OPENING_ST},                      {BTA_AG_RFC_DO_CLOSE, BTA_AG_START_DEREG, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_OPENING_ST},                      {BTA_AG_RFC_DO_CLOSE, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_OPENING_ST},                      {X, X, BTA_AG_OPENING_ST},
    {X, X, BTA_AG_OPENING_ST},                      {X, X, BTA_AG_OPENING_ST},
    {BTA_AG_RFC_OPEN, BTA_AG_SCO_LISTEN, BTA_AG_OPEN_ST}, {BTA_AG_RFC_FAIL, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_OPENING_ST},                      {X, X, BTA_AG_OPENING_ST},
    {BTA_AG_SCO_CONN_OPEN, X, BTA_AG_OPENING_ST},   {BTA_AG_SCO_CONN_CLOSE, X, BTA_AG_OPENING_ST},
    {X, X, BTA_AG_OPENING_ST},                      {BTA_AG_DISC_INT_RES, X, BTA_AG_OPENING_ST},
    {BTA_AG_RFC_DO_OPEN, X, BTA_AG_OPENING_ST},     {BTA_AG_DISC_FAIL, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_OPENING_ST},                      {X, X, BTA_AG_OPENING_ST},
    {X, X, BTA_AG_OPENING_ST},                      {X, X, BTA_AG_OPENING_ST},
    {X, X, BTA_AG_OPENING_ST}};
const Row bta_ag_st_open[kNumRows] = {
    {X, X, BTA_AG_OPEN_ST},                         {BTA_AG_START_CLOSE, BTA_AG_START_DEREG, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_OPEN_ST},                         {BTA_AG_START_CLOSE, X, BTA_AG_CLOSING_ST},
    {BTA_AG_SCO_OPEN, X, BTA_AG_OPEN_ST},           {BTA_AG_SCO_CLOSE, X, BTA_AG_OPEN_ST},
    {BTA_AG_RESULT, X, BTA_AG_OPEN_ST},             {BTA_AG_SETCODEC, X, BTA_AG_OPEN_ST},
    {X, X, BTA_AG_OPEN_ST},                         {BTA_AG_RFC_CLOSE, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_OPEN_ST},                         {BTA_AG_RFC_DATA, X, BTA_AG_OPEN_ST},
    {BTA_AG_SCO_CONN_OPEN, BTA_AG_POST_SCO_OPEN, BTA_AG_OPEN_ST},
    {BTA_AG_SCO_CONN_CLOSE, BTA_AG_POST_SCO_CLOSE, BTA_AG_OPEN_ST},
    {BTA_AG_DISC_ACP_RES, X, BTA_AG_OPEN_ST},       {X, X, BTA_AG_OPEN_ST},
    {X, X, BTA_AG_OPEN_ST},                         {X, X, BTA_AG_OPEN_ST},
    {BTA_AG_CI_RX_DATA, X, BTA_AG_OPEN_ST},         {BTA_AG_SEND_RING, X, BTA_AG_OPEN_ST},
    {BTA_AG_SVC_CONN_OPEN, X, BTA_AG_OPEN_ST},      {BTA_AG_CI_SCO_DATA, X, BTA_AG_OPEN_ST},
    {BTA_AG_RCVD_SLC_READY, X, BTA_AG_OPEN_ST}};
const Row bta_ag_st_closing[kNumRows] = {
    {X, X, BTA_AG_CLOSING_ST},                      {BTA_AG_START_DEREG, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {X, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {X, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {X, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {BTA_AG_RFC_CLOSE, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {X, X, BTA_AG_CLOSING_ST},
    {BTA_AG_SCO_CONN_OPEN, X, BTA_AG_CLOSING_ST},
    {BTA_AG_SCO_CONN_CLOSE, BTA_AG_POST_SCO_CLOSE, BTA_AG_CLOSING_ST},
    {BTA_AG_FREE_DB, X, BTA_AG_CLOSING_ST},         {BTA_AG_FREE_DB, X, BTA_AG_INIT_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {X, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {X, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_CLOSING_ST},                      {X, X, BTA_AG_CLOSING_ST},
    {X, X, BTA_AG_CLOSING_ST}};
#undef X
const Row* const bta_ag_st_tbl[] = {bta_ag_st_init, bta_ag_st_opening, bta_ag_st_open, bta_ag_st_closing};

void timer_cback(TIMER_LIST_ENT* p_tle) {
  auto* p_scb = reinterpret_cast<tBTA_AG_SCB*>(p_tle->param);
  bta_ag_post_event(p_scb, p_tle->event);
}

void cback(tBTA_AG_EVT event, tBTA_AG* p_data) {
  if (bta_ag_cb.p_cback) bta_ag_cb.p_cback(event, p_data);
}

void report_hdr(tBTA_AG_SCB* p_scb, tBTA_AG_EVT event) {
  tBTA_AG data{};
  data.hdr.handle = bta_ag_scb_to_idx(p_scb);
  data.hdr.app_id = p_scb->app_id;
  cback(event, &data);
}

void report_open(tBTA_AG_SCB* p_scb, UINT8 service_id, UINT8 status) {
  tBTA_AG data{};
  data.open.hdr.handle = bta_ag_scb_to_idx(p_scb);
  data.open.hdr.app_id = p_scb->app_id;
  bdcpy(data.open.bd_addr, p_scb->peer_addr);
  data.open.service_id = service_id;
  data.open.status = status;
  cback(BTA_AG_OPEN_EVT, &data);
}

template <typename T>
T* alloc_msg(UINT16 event, UINT16 layer_specific = 0) {
  T* p = static_cast<T*>(GKI_getbuf(sizeof(T)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(T));
  p->hdr.event = event;
  p->hdr.layer_specific = layer_specific;
  return p;
}

void post_hdr(UINT16 event, UINT16 handle) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  *p = BT_HDR{event, 0, 0, handle};
  bta_sys_sendmsg(p);
}

tBTA_AG_SCB* scb_alloc() {
  for (tBTA_AG_SCB& s : bta_ag_cb.scb) {
    if (s.in_use) continue;
    s = tBTA_AG_SCB{};
    s.in_use = TRUE;
    s.sco_idx = BTM_INVALID_SCO_INDEX;
    s.timer.p_cback = timer_cback;
    s.timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(&s);
    APPL_TRACE_DEBUG("bta_ag_scb_alloc %d", bta_ag_scb_to_idx(&s));
    return &s;
  }
  APPL_TRACE_WARNING("Out of ag scbs");
  return nullptr;
}

void copy_name(char* dst, const char* src) {
  if (src == nullptr) {
    dst[0] = 0;
    return;
  }
  std::strncpy(dst, src, BTA_AG_SERVICE_NAME_LEN);
  dst[BTA_AG_SERVICE_NAME_LEN] = 0;
}

}  // namespace

const tBTA_AG_CFG* p_bta_ag_cfg = &bta_ag_cfg;
const tBTA_SYS_REG bta_ag_reg = {bta_ag_hdl_event, BTA_AgDisable};
const UINT16 bta_ag_uuid[BTA_AG_NUM_IDX] = {0x1112, 0x111F};
const UINT8 bta_ag_sec_id[BTA_AG_NUM_IDX] = {12, 29};
const UINT8 bta_ag_svc_id[BTA_AG_NUM_IDX] = {BTA_HSP_SERVICE_ID, BTA_HFP_SERVICE_ID};
const UINT32 bta_ag_svc_mask[BTA_AG_NUM_IDX] = {BTA_HSP_SERVICE_MASK, BTA_HFP_SERVICE_MASK};

// ---- API ------------------------------------------------------------------

void BTA_AgEnable(UINT8 parse_mode, tBTA_AG_CBACK* p_cback) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_AG, &bta_ag_reg);
  GKI_sched_unlock();
  auto* p = alloc_msg<tBTA_AG_API_ENABLE>(BTA_AG_API_ENABLE_EVT);
  if (p == nullptr) return;
  p->parse_mode = parse_mode;
  p->p_cback = p_cback;
  bta_sys_sendmsg(p);
}

void BTA_AgDisable() {
  bta_sys_deregister(BTA_ID_AG);
  post_hdr(BTA_AG_API_DISABLE_EVT, 0);
}

void BTA_AgRegister(UINT32 services, UINT8 sec_mask, UINT32 features, const char* p_service_name[2], UINT8 app_id) {
  auto* p = alloc_msg<tBTA_AG_API_REGISTER>(BTA_AG_API_REGISTER_EVT);
  if (p == nullptr) return;
  for (int i = 0; i < BTA_AG_NUM_IDX; ++i) copy_name(p->p_name[i], p_service_name ? p_service_name[i] : nullptr);
  p->services = services;
  p->sec_mask = sec_mask;
  p->features = features;
  p->app_id = app_id;
  bta_sys_sendmsg(p);
}

void BTA_AgDeregister(UINT16 handle) { post_hdr(BTA_AG_API_DEREGISTER_EVT, handle); }

void BTA_AgOpen(UINT16 handle, const BD_ADDR bd_addr, UINT8 sec_mask, UINT32 services) {
  auto* p = alloc_msg<tBTA_AG_API_OPEN>(BTA_AG_API_OPEN_EVT, handle);
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->services = services;
  p->sec_mask = sec_mask;
  bta_sys_sendmsg(p);
}

void BTA_AgClose(UINT16 handle) { post_hdr(BTA_AG_API_CLOSE_EVT, handle); }
void BTA_AgAudioOpen(UINT16 handle) { post_hdr(BTA_AG_API_AUDIO_OPEN_EVT, handle); }
void BTA_AgAudioClose(UINT16 handle) { post_hdr(BTA_AG_API_AUDIO_CLOSE_EVT, handle); }

void BTA_AgResult(UINT16 handle, UINT8 result, const tBTA_AG_RES_DATA* p_data) {
  auto* p = alloc_msg<tBTA_AG_API_RESULT>(BTA_AG_API_RESULT_EVT, handle);
  if (p == nullptr) return;
  p->result = result;
  if (p_data) {
    p->data = *p_data;
    p->data.str[BTA_AG_AT_MAX_LEN] = 0;
  }
  bta_sys_sendmsg(p);
}

void BTA_AgSetCodec(UINT16 handle, UINT16 codec) {
  auto* p = alloc_msg<tBTA_AG_API_SETCODEC>(BTA_AG_API_SETCODEC_EVT, handle);
  if (p == nullptr) return;
  p->codec = codec;
  bta_sys_sendmsg(p);
}

// ---- call-ins ---------------------------------------------------------------

void bta_ag_ci_rx_write(UINT16 handle, const char* p_data, UINT16 len) {
  while (len > 0) {
    UINT16 n = len > BTA_AG_CI_RX_CHUNK ? BTA_AG_CI_RX_CHUNK : len;
    // Only what the chunk needs: the header, the text and its terminator.
    auto* p = static_cast<tBTA_AG_CI_RX_WRITE*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + n + 1)));
    if (p == nullptr) {
      APPL_TRACE_ERROR("ERROR: Unable to allocate buffer to hold AT response code. len=%i", len);
      return;
    }
    p->hdr = BT_HDR{BTA_AG_CI_RX_WRITE_EVT, n, 0, handle};
    std::memcpy(p->p_data, p_data, n);
    p->p_data[n] = 0;
    bta_sys_sendmsg(p);
    p_data += n;
    len = UINT16(len - n);
  }
}

void bta_ag_ci_slc_ready(UINT16 handle) { post_hdr(BTA_AG_CI_SLC_READY_EVT, handle); }

// ---- dispatch ---------------------------------------------------------------

UINT16 bta_ag_scb_to_idx(const tBTA_AG_SCB* p_scb) { return UINT16(p_scb - bta_ag_cb.scb + 1); }

tBTA_AG_SCB* bta_ag_scb_by_idx(UINT16 idx) {
  if (idx == 0 || idx > BTA_AG_NUM_SCB) {
    APPL_TRACE_DEBUG("ag scb idx %d out of range", idx);
    return nullptr;
  }
  tBTA_AG_SCB* p = &bta_ag_cb.scb[idx - 1];
  if (!p->in_use) {
    APPL_TRACE_WARNING("ag scb idx %d not allocated", idx);
    return nullptr;
  }
  return p;
}

UINT8 bta_ag_service_to_idx(UINT32 services) { return (services & BTA_HFP_SERVICE_MASK) ? BTA_AG_HFP : BTA_AG_HSP; }

UINT16 bta_ag_idx_by_bdaddr(const BD_ADDR peer_addr) {
  if (peer_addr)
    for (tBTA_AG_SCB& s : bta_ag_cb.scb)
      if (s.in_use && bdcmp(peer_addr, s.peer_addr) == 0) return bta_ag_scb_to_idx(&s);
  APPL_TRACE_DEBUG("No ag scb for peer addr");
  return 0;
}

BOOLEAN bta_ag_other_scb_open(const tBTA_AG_SCB* p_scb) {
  for (const tBTA_AG_SCB& s : bta_ag_cb.scb)
    if (&s != p_scb && s.in_use && s.state == BTA_AG_OPEN_ST) return TRUE;
  APPL_TRACE_DEBUG("No other ag scb open");
  return FALSE;
}

void bta_ag_scb_dealloc(tBTA_AG_SCB* p_scb) {
  APPL_TRACE_DEBUG("bta_ag_scb_dealloc %d", bta_ag_scb_to_idx(p_scb));
  bta_sys_stop_timer(&p_scb->timer);
  bta_ag_at_reinit(&p_scb->at_cb);
  if (p_scb->p_disc_db) GKI_freebuf(p_scb->p_disc_db);
  *p_scb = tBTA_AG_SCB{};
  p_scb->sco_idx = BTM_INVALID_SCO_INDEX;
}

void bta_ag_post_event(tBTA_AG_SCB* p_scb, UINT16 event, UINT16 status) {
  auto* p = static_cast<tBTA_AG_DISC_RESULT*>(GKI_getbuf(sizeof(tBTA_AG_DISC_RESULT)));
  if (p == nullptr) return;
  p->hdr = BT_HDR{event, 0, 0, bta_ag_scb_to_idx(p_scb)};
  p->status = status;
  bta_sys_sendmsg(p);
}

void bta_ag_sm_execute(tBTA_AG_SCB* p_scb, UINT16 event, tBTA_AG_DATA* p_data) {
  APPL_TRACE_EVENT("AG evt (hdl 0x%04x): State %d, Event 0x%04x", bta_ag_scb_to_idx(p_scb), p_scb->state, event);
  UINT8 row = UINT8(event & 0xFF);
  if (row >= kNumRows) {
    APPL_TRACE_DEBUG("AG evt out of range, ignoring...");
    return;
  }
  const Row& r = bta_ag_st_tbl[p_scb->state][row];
  p_scb->state = r.next;
  if (r.act1 == BTA_AG_IGNORE) return;
  bta_ag_action[r.act1](p_scb, p_data);
  if (r.act2 != BTA_AG_IGNORE) bta_ag_action[r.act2](p_scb, p_data);
}

BOOLEAN bta_ag_hdl_event(BT_HDR* p_msg) {
  auto* p_data = reinterpret_cast<tBTA_AG_DATA*>(p_msg);
  switch (p_msg->event) {
    case BTA_AG_API_ENABLE_EVT:
      bta_ag_cb = tBTA_AG_CB{};
      for (tBTA_AG_SCB& s : bta_ag_cb.scb) s.sco_idx = BTM_INVALID_SCO_INDEX;
      bta_ag_cb.p_cback = p_data->api_enable.p_cback;
      bta_ag_cb.parse_mode = p_data->api_enable.parse_mode;
      bta_ag_co_init();
      cback(BTA_AG_ENABLE_EVT, nullptr);
      break;
    case BTA_AG_API_DISABLE_EVT:
      for (tBTA_AG_SCB& s : bta_ag_cb.scb)
        if (s.in_use) bta_ag_sm_execute(&s, BTA_AG_API_DEREGISTER_EVT, p_data);
      break;
    case BTA_AG_API_REGISTER_EVT:
      if (tBTA_AG_SCB* p_scb = scb_alloc()) bta_ag_sm_execute(p_scb, p_msg->event, p_data);
      break;
    case BTA_AG_API_RESULT_EVT:
      if (p_msg->layer_specific == BTA_AG_HANDLE_ALL) {
        for (tBTA_AG_SCB& s : bta_ag_cb.scb)
          if (s.in_use) bta_ag_sm_execute(&s, p_msg->event, p_data);
      } else if (tBTA_AG_SCB* p_scb = bta_ag_scb_by_idx(p_msg->layer_specific)) {
        bta_ag_sm_execute(p_scb, p_msg->event, p_data);
      }
      break;
    default:
      if (tBTA_AG_SCB* p_scb = bta_ag_scb_by_idx(p_msg->layer_specific))
        bta_ag_sm_execute(p_scb, p_msg->event, p_data);
      break;
  }
  return TRUE;
}

// ---- connection actions -------------------------------------------------------

void bta_ag_register(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  p_scb->reg_services = p_data->api_register.services;
  p_scb->serv_sec_mask = p_data->api_register.sec_mask;
  p_scb->features = p_data->api_register.features;
  p_scb->app_id = p_data->api_register.app_id;
  bta_ag_create_records(p_scb, p_data);
  bta_ag_start_servers(p_scb, p_scb->reg_services);
  report_hdr(p_scb, BTA_AG_REGISTER_EVT);
}

void bta_ag_deregister(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  p_scb->dealloc = TRUE;
  bta_ag_del_records(p_scb);
  bta_ag_close_servers(p_scb, p_scb->reg_services);
  bta_ag_scb_dealloc(p_scb);
}

void bta_ag_start_dereg(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  p_scb->dealloc = TRUE;
  bta_ag_del_records(p_scb);
}

void bta_ag_start_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  bdcpy(p_scb->peer_addr, p_data->api_open.bd_addr);
  p_scb->open_services = p_data->api_open.services;
  p_scb->cli_sec_mask = p_data->api_open.sec_mask;
  bta_ag_close_servers(p_scb, p_scb->reg_services);
  p_scb->role = BTA_AG_ROLE_INT;
  bta_ag_do_disc(p_scb, p_scb->open_services);
}

void bta_ag_disc_fail(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  bta_ag_start_servers(p_scb, p_scb->reg_services);
  report_open(p_scb, bta_ag_svc_id[p_scb->conn_service], BTA_AG_FAIL_SDP);
}

void bta_ag_open_fail(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  report_open(p_scb, bta_ag_svc_id[p_scb->conn_service], BTA_AG_FAIL_RFCOMM);
}

void bta_ag_rfc_fail(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  p_scb->peer_features = 0;
  p_scb->hsp_version = 0x0102;
  p_scb->conn_handle = 0;
  p_scb->svc_conn = FALSE;
  p_scb->conn_service = 0;
  p_scb->role = 0;
  bta_ag_start_servers(p_scb, p_scb->reg_services);
  report_open(p_scb, BTA_HSP_SERVICE_ID, BTA_AG_FAIL_RFCOMM);
}

void bta_ag_rfc_close(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  p_scb->hsp_version = 0x0102;
  p_scb->peer_features = 0;
  p_scb->svc_conn = FALSE;
  p_scb->conn_service = 0;
  p_scb->role = 0;
  p_scb->post_sco = BTA_AG_POST_SCO_NONE;
  bta_ag_at_reinit(&p_scb->at_cb);
  bta_sys_stop_timer(&p_scb->timer);
  bta_sys_conn_close(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
  bta_ag_co_data_close(bta_ag_scb_to_idx(p_scb));
  report_hdr(p_scb, BTA_AG_CLOSE_EVT);
  if (p_scb->dealloc) {
    if (p_scb->conn_handle) RFCOMM_RemoveServer(p_scb->conn_handle);
    bta_ag_scb_dealloc(p_scb);
    return;
  }
  bdcpy(p_scb->peer_addr, bd_addr_null);
  UINT32 services = p_scb->reg_services;
  for (int i = 0; i < BTA_AG_NUM_IDX; ++i)
    if (p_scb->serv_handle[i]) services &= ~bta_ag_svc_mask[i];
  bta_ag_start_servers(p_scb, services);
  p_scb->conn_handle = 0;
  bta_ag_sco_shutdown(p_scb, nullptr);
  bool any = false;
  for (const tBTA_AG_SCB& s : bta_ag_cb.scb)
    if (s.in_use && s.svc_conn) any = true;
  if (!any) bta_sys_sco_unuse(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
}

void bta_ag_rfc_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  static tBTA_AG_AT_CMD_CBACK* const cback_tbl[] = {bta_ag_at_hsp_cback, bta_ag_at_hfp_cback};
  static const tBTA_AG_AT_CMD* const at_tbl[] = {bta_ag_hsp_cmd, bta_ag_hfp_cmd};
  p_scb->inband_enabled = (p_scb->features & BTA_AG_FEAT_INBAND) ? TRUE : FALSE;
  p_scb->clip_enabled = p_scb->ccwa_enabled = p_scb->cmer_enabled = p_scb->cmee_enabled = FALSE;
  p_scb->at_cb.p_at_tbl = at_tbl[p_scb->conn_service];
  p_scb->at_cb.p_cmd_cback = cback_tbl[p_scb->conn_service];
  p_scb->at_cb.p_err_cback = bta_ag_at_err_cback;
  p_scb->at_cb.p_user = p_scb;
  p_scb->at_cb.cmd_max_len = BTA_AG_AT_MAX_LEN;
  bta_ag_at_init(&p_scb->at_cb);
  bta_ag_co_data_open(bta_ag_scb_to_idx(p_scb), bta_ag_svc_id[p_scb->conn_service]);
  bta_sys_conn_open(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
  report_open(p_scb, bta_ag_svc_id[p_scb->conn_service], BTA_AG_SUCCESS);
  if (p_scb->conn_service == BTA_AG_HFP)
    bta_sys_start_timer(&p_scb->timer, BTA_AG_SVC_TOUT_EVT, p_bta_ag_cfg->conn_tout);
  else
    bta_ag_svc_conn_open(p_scb, nullptr);
}

void bta_ag_rfc_acp_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  p_scb->role = BTA_AG_ROLE_ACP;
  UINT16 port = p_data->rfc.port_handle;
  UINT16 lcid = 0;
  PORT_CheckConnection(port, p_scb->peer_addr, &lcid);
  for (int i = 0; i < BTA_AG_NUM_IDX; ++i) {
    if (p_scb->serv_handle[i] == port) {
      p_scb->conn_handle = port;
      p_scb->conn_service = UINT8(i);
    }
  }
  bta_ag_close_servers(p_scb, p_scb->reg_services & ~bta_ag_svc_mask[p_scb->conn_service]);
  bta_ag_do_disc(p_scb, bta_ag_svc_mask[p_scb->conn_service]);
  bta_ag_rfc_open(p_scb, p_data);
}

void bta_ag_rfc_data(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  char buf[BTA_AG_AT_MAX_LEN];
  for (;;) {
    UINT16 len = 0;
    if (PORT_ReadData(p_scb->conn_handle, reinterpret_cast<UINT8*>(buf), sizeof buf, &len) != PORT_RES_SUCCESS ||
        len == 0)
      break;
    bta_ag_at_parse(&p_scb->at_cb, buf, len);
    // The parser may have closed the connection (and freed the block).
    if (!p_scb->in_use || p_scb->conn_handle == 0 || len < sizeof buf) break;
  }
}

void bta_ag_start_close(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  if (bta_ag_sco_is_open(p_scb)) {
    p_scb->post_sco = BTA_AG_POST_SCO_CLOSE_RFC;
  } else {
    p_scb->post_sco = BTA_AG_POST_SCO_NONE;
    bta_ag_rfc_do_close(p_scb, p_data);
  }
  bta_ag_sco_shutdown(p_scb, nullptr);
}

void bta_ag_svc_conn_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  if (p_scb->svc_conn) return;
  p_scb->bia_masked_out = 0;
  p_scb->svc_conn = TRUE;
  bta_sys_stop_timer(&p_scb->timer);
  if (p_scb->call_ind || p_scb->callsetup_ind) bta_sys_sco_use(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
  tBTA_AG data{};
  data.conn.hdr.handle = bta_ag_scb_to_idx(p_scb);
  data.conn.hdr.app_id = p_scb->app_id;
  data.conn.peer_feat = p_scb->peer_features;
  cback(BTA_AG_CONN_EVT, &data);
}

void bta_ag_ci_rx_data(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  UINT16 len = 0;
  const char* p = p_data->ci_rx_write.p_data;
  PORT_WriteData(p_scb->conn_handle, reinterpret_cast<const UINT8*>(p), UINT16(std::strlen(p)), &len);
}

void bta_ag_rcvd_slc_ready(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  APPL_TRACE_DEBUG("bta_ag_rcvd_slc_ready: handle = %d", bta_ag_scb_to_idx(p_scb));
  if (bta_ag_cb.parse_mode == BTA_AG_PASS_THROUGH) bta_ag_svc_conn_open(p_scb, p_data);
}

void bta_ag_setcodec(tBTA_AG_SCB*, tBTA_AG_DATA*) {}
void bta_ag_ci_sco_data(tBTA_AG_SCB*, tBTA_AG_DATA*) {}

void bta_ag_report(tBTA_AG_EVT event, tBTA_AG* p_data) { cback(event, p_data); }
