// The imaging client: three registrations sharing one connection to an
// imaging responder, the four-state machine over the engine's initiator,
// GET objects accumulated over the responses of a multi-part answer, the
// engine's file call-outs routed to the client or the server, and the
// image-format check against a responder's capabilities.
#include <cstdlib>
#include <cstring>

#include "bta/bi/bta_bi_int.h"
#include "bta/fs/bta_fs_co.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/goep/goep_api.h"
#include "stack/obex/obx_api.h"

tBTA_BIC_CB bta_bic_cb;

namespace {

const tBTA_SYS_REG bta_bic_reg = {bta_bic_hdl_event, nullptr};

#define BIC_NOT_REGISTERED 0x88

void send_to(tBTA_BIC_REG* p_reg, UINT8 event, void* p_data) {
  if (p_reg && p_reg->p_cback) p_reg->p_cback(event, p_data);
}
void send(UINT8 event, void* p_data) { send_to(bta_bic_cb.p_active, event, p_data); }

void send_close(tBTA_BIC_REG* p_reg, UINT8 status) {
  tBTA_BIC_CLOSE c{status};
  send_to(p_reg, BTA_BIC_CLOSE_EVT, &c);
}
void send_put_rsp(tBTA_BIC_REG* p_reg, UINT8 code) {
  tBTA_BIC_PUT_RSP r{nullptr, code};
  send_to(p_reg, BTA_BIC_PUT_RSP_EVT, &r);
}

void run_sm(UINT16 event, BT_HDR* p_msg = nullptr);

void run_close() {
  BT_HDR m{};
  m.event = BTA_BIC_API_CLOSE_EVT;
  run_sm(m.event, &m);
}

// ---- the GET objects ----

BOOLEAN is_obj_kind(UINT8 kind) {
  return kind == BTA_BIC_CAPABILITIES_EVT || kind == BTA_BIC_IMAGES_LIST_EVT || kind == BTA_BIC_IMAGE_PROPERTIES_EVT;
}

// The object a record of kind 8 to 10 points to.
void** obj_slot(UINT8 kind, void* p_rec) {
  return is_obj_kind(kind) && p_rec ? static_cast<void**>(p_rec) : nullptr;
}

void free_evt_data() {
  tBTA_BIC_CB& cb = bta_bic_cb;
  if (void** slot = obj_slot(cb.evt_kind, cb.p_evt_data)) BTA_BicFreeXmlData(cb.evt_kind, slot);
  std::free(cb.p_evt_data);
  cb.p_evt_data = nullptr;
  cb.p_xml = nullptr;
}

// The record of a GET: its event and size by operation.
struct GetRow {
  UINT8 op, kind;
  size_t rec, obj;
};
const GetRow kGetRows[] = {
    {BIP_OP_GET_CAPS, BTA_BIC_CAPABILITIES_EVT, sizeof(tBTA_BIC_CAPS_EVT), sizeof(tBIP_IMAGING_CAPS)},
    {BIP_OP_GET_LIST, BTA_BIC_IMAGES_LIST_EVT, sizeof(tBTA_BIC_LIST_EVT), sizeof(tBIP_LIST_EVT)},
    {BIP_OP_GET_PROPS, BTA_BIC_IMAGE_PROPERTIES_EVT, sizeof(tBTA_BIC_PROPS_EVT), sizeof(tBIP_IMAGE_PROPS)},
    {BIP_OP_GET_IMAGE, BTA_BIC_IMAGE_EVT, sizeof(tBTA_BIC_IMAGE_EVT), 0},
    {BIP_OP_GET_THUMB, BTA_BIC_LINKED_THUMBNAIL_EVT, sizeof(tBTA_BIC_IMAGE_EVT), 0},
    {BIP_OP_GET_MONITOR, BTA_BIC_MONITORING_IMAGE_EVT, BIP_HANDLE_SIZE, 0},
    {BIP_OP_GET_STATUS, BTA_BIC_STATUS_EVT, 1, 0},
};
const GetRow* get_row(UINT8 op) {
  for (const GetRow& r : kGetRows)
    if (r.op == op) return &r;
  return nullptr;
}

BOOLEAN evt_data(const GetRow& row) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  free_evt_data();
  cb.evt_kind = row.kind;
  cb.p_evt_data = std::calloc(1, row.rec);
  if (!cb.p_evt_data) return FALSE;
  if (row.obj) {
    cb.p_xml = std::calloc(1, row.obj);
    if (!cb.p_xml) {
      std::free(cb.p_evt_data);
      cb.p_evt_data = nullptr;
      return FALSE;
    }
    *static_cast<void**>(cb.p_evt_data) = cb.p_xml;
  }
  APPL_TRACE_DEBUG("bta_bic_evt_data bip_op:0x%x, evt_size:%d, extra:%d", row.op, int(row.rec), int(row.obj));
  return TRUE;
}

// Gives the finished record to the holder, then frees it (and the object
// unless the holder took it).
void give_evt_data() {
  tBTA_BIC_CB& cb = bta_bic_cb;
  if (!cb.p_evt_data) return;
  send(cb.evt_kind, cb.p_evt_data);
  free_evt_data();
}

// Appends n items of size s to the list at *pp holding *p_count items.
template <typename T, typename C>
BOOLEAN append(T** pp, C* p_count, const T* p_new, size_t n) {
  if (!p_new || !n) return TRUE;
  size_t old = *pp ? size_t(*p_count) : 0;
  if (old + n > 0xFF && sizeof(C) == 1) n = 0xFF - old;
  auto* list = static_cast<T*>(std::malloc((old + n) * sizeof(T)));
  if (!list) return FALSE;
  if (old) std::memcpy(list, *pp, old * sizeof(T));
  std::memcpy(list + old, p_new, n * sizeof(T));
  std::free(*pp);
  *pp = list;
  *p_count = C(old + n);
  return TRUE;
}

BOOLEAN save_evt_data(UINT8 bi_evt, const void* p_data) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  if (!cb.p_evt_data || !cb.p_xml) {
    APPL_TRACE_ERROR("bta_bic_save_evt_data p_cb->p_evt_data is NULL");
    return FALSE;
  }
  if (!p_data) return TRUE;
  switch (bi_evt) {
    case 10: {
      auto* in = static_cast<const tBIP_IMAGING_CAPS*>(p_data);
      auto* o = static_cast<tBIP_IMAGING_CAPS*>(cb.p_xml);
      if (in->mask & BIP_CAPS_PREFERRED) o->preferred = in->preferred, o->mask |= BIP_CAPS_PREFERRED;
      if (in->mask & BIP_CAPS_FILTERING) {
        o->filter_created = in->filter_created, o->filter_modified = in->filter_modified;
        o->filter_encoding = in->filter_encoding, o->filter_pixel = in->filter_pixel;
        o->mask |= BIP_CAPS_FILTERING;
      }
      if (in->mask & BIP_CAPS_DPOF) {
        o->dpof_standard = in->dpof_standard, o->dpof_index = in->dpof_index, o->dpof_multiple = in->dpof_multiple;
        o->dpof_specific = in->dpof_specific, o->dpof_num_sets = in->dpof_num_sets;
        o->dpof_char_stamp = in->dpof_char_stamp, o->dpof_trimming = in->dpof_trimming;
        o->mask |= BIP_CAPS_DPOF;
      }
      return append(&o->p_img_fmts, &o->num_img_fmts, in->p_img_fmts, in->num_img_fmts) &&
             append(&o->p_att_fmts, &o->num_att_fmts, in->p_att_fmts, in->num_att_fmts);
    }
    case 11: {
      auto* in = static_cast<const tBIP_LIST_EVT*>(p_data);
      auto* o = static_cast<tBIP_LIST_EVT*>(cb.p_xml);
      if (in->nb_ret_hdl) o->nb_ret_hdl = in->nb_ret_hdl;
      if (in->filter.mask || in->filter.encoding[0] || in->filter.width2) o->filter = in->filter;
      UINT32 count = o->num_entries;
      UINT32 n = in->p_entries ? in->num_entries : 0;
      // A listing's count may pass 255 entries: it is kept in nb_ret_hdl's
      // width by the holder; the entries are counted to what fits a byte.
      return append(&o->p_entries, &o->num_entries, in->p_entries, n) || count == o->num_entries;
    }
    case 12: {
      auto* in = static_cast<const tBIP_IMAGE_PROPS*>(p_data);
      auto* o = static_cast<tBIP_IMAGE_PROPS*>(cb.p_xml);
      if (in->native.encoding[0]) o->native = in->native;
      if (in->handle[0]) std::memcpy(o->handle, in->handle, sizeof o->handle);
      if (in->friendly_name[0]) std::memcpy(o->friendly_name, in->friendly_name, sizeof o->friendly_name);
      return append(&o->p_variants, &o->num_variants, in->p_variants, in->num_variants) &&
             append(&o->p_attachments, &o->num_attachments, in->p_attachments, in->num_attachments);
    }
    default: return TRUE;
  }
}

// ---- server start and stop ----

void stop_server() {
  tBTA_BIC_CB& cb = bta_bic_cb;
  if (cb.is_state == BTA_BIC_IS_STARTING || cb.is_state == BTA_BIC_IS_UP) {
    BT_HDR m{};
    m.event = BTA_BIS_DISABLE_EVT;
    bta_bis_int_event(&m);
  }
  cb.is_state = BTA_BIC_IS_NONE;
}

// Closing: the event data freed, the server stopped, the holder dropped
// and told (the registration waiting to go is freed now).
void finish(UINT8 status) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  free_evt_data();
  stop_server();
  tBTA_BIC_REG* holder = cb.p_active;
  cb.p_active = nullptr;
  cb.op = 0;
  cb.service = 0;
  if (cb.dereg_pending) {
    tBTA_BIC_REG* r = &cb.reg[cb.dereg_pending - 1];
    cb.dereg_pending = 0;
    if (r == holder) send_close(r, status);
    *r = tBTA_BIC_REG{};
    return;
  }
  send_close(holder, status);
}

// ---- actions ----

void start_client(tBTA_BIC_API_REQ* p) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_start_client service:%d", p->service);
  cb.close_status = BTA_BIC_CLOSE_PEER;
  cb.op = p->op;
  cb.service = p->service;
  tBIP_IP_START s{};
  s.service = p->service;
  s.p_cback = bta_bic_ip_cback;
  std::memcpy(s.bd_addr, p->bd_addr, BD_ADDR_LEN);
  s.sec_level = cb.sec_mask;
  s.scn = p->scn;
  s.app_id = cb.p_active->app_id;
  if (BIP_StartInitiator(&s) != BIP_SUCCESS) {
    APPL_TRACE_ERROR("Failed to start initiator!!");
    BT_HDR m{};
    m.event = BTA_BIC_CLOSED_EVT;
    run_sm(m.event, &m);
    return;
  }
  if (p->service == BTA_BIC_SVC_ADV_PRINT || p->service == BTA_BIC_SVC_ARCHIVE)
    bta_bis_start_is(&cb, p->p_bis_cback);
}

void auth_rsp(tBTA_BIC_API_REQ* p) {
  tBIP_AUTH_REC a{p->password_len ? p->password : nullptr, p->userid_len ? p->userid : nullptr, p->password_len,
                  p->userid_len};
  BIP_Auth(bta_bic_cb.bip_handle, &a);
}

void connected() {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_connected OP: %d, bip_service:%d is_stat: %d", cb.op, cb.service, cb.is_state);
  cb.close_status = BTA_BIC_CLOSE_GOOD;
  if (cb.service == BTA_BIC_SVC_PUSH) {
    send(BTA_BIC_OPEN_EVT, nullptr);
    return;
  }
  if (cb.is_state == BTA_BIC_IS_UP) {
    send(BTA_BIC_OPEN_EVT, nullptr);
    if (cb.op) {
      tBIP_START_PRINT_REQ r{};
      std::memcpy(r.service_id, cb.ref_service_id, BIP_SERVICE_ID_SIZE);
      BIP_PutRequest(cb.bip_handle, cb.op, &r);
    }
  } else if (cb.is_state != BTA_BIC_IS_STARTING) {
    cb.close_status = BTA_BIC_CLOSE_NO_RES;
    run_close();
  }
}

void snd_req(tBTA_BIC_API_REQ* p) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_snd_req x%x", p->op);
  UINT8 result = BIP_SUCCESS;
  if (p->op == 0) {
    BIP_AbortRequest(cb.bip_handle);
    return;
  }
  if (const GetRow* row = get_row(p->op)) {
    cb.op = p->op;
    if (!evt_data(*row)) {
      APPL_TRACE_ERROR("no memory!!");
      cb.close_status = BTA_BIC_CLOSE_NO_RES;
      run_close();
      return;
    }
    result = BIP_GetRequest(cb.bip_handle, p->op, nullptr);
    if (result != BIP_SUCCESS) free_evt_data();
  } else {
    switch (p->op) {
      case BIP_OP_PUT_IMAGE: {
        tBIP_PUT_IMG_REQ r{};
        r.desc = p->desc;
        std::memcpy(r.name, p->name, sizeof r.name);
        std::memcpy(r.file, p->path, sizeof r.file);
        result = BIP_PutRequest(cb.bip_handle, p->op, &r);
        break;
      }
      case BIP_OP_PUT_THUMB: {
        tBIP_PUT_THM_REQ r{};
        std::memcpy(r.file, p->path, sizeof r.file);
        std::memcpy(r.handle, p->img_handle, sizeof r.handle);
        result = BIP_PutRequest(cb.bip_handle, p->op, &r);
        break;
      }
      case BIP_OP_START_PRINT: {
        tBIP_START_PRINT_REQ r{};
        std::memcpy(r.service_id, cb.ref_service_id, BIP_SERVICE_ID_SIZE);
        std::memcpy(r.file, p->path, sizeof r.file);
        result = BIP_PutRequest(cb.bip_handle, p->op, &r);
        break;
      }
      case BIP_OP_REMOTE_DISP:
      case BIP_OP_DELETE:
      case BIP_OP_FILE_NAME: result = BIP_PutRequest(cb.bip_handle, p->op, p->img_handle); break;
      default:
        APPL_TRACE_ERROR("bad request!!");
        cb.close_status = BTA_BIC_CLOSE_BAD_REQ;
        run_close();
        return;
    }
  }
  // A request the engine refuses (not among the peer's functions) is
  // answered at once, so the holder does not wait for a response.
  if (result != BIP_SUCCESS) send_put_rsp(cb.p_active, OBX_RSP_BAD_REQUEST);
}

// Engine events while connecting.
void wc_bi_evt(tBTA_BI_EVT_MSG* m) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_wc_bi_evt: %d", m->bi_evt);
  BT_HDR h{};
  switch (m->bi_evt) {
    case BIP_START_EVT:
      if (m->status == 0 && m->p_data) {
        cb.bip_handle = *static_cast<UINT8*>(m->p_data);
        return;
      }
      break;  // the engine could not start: abandon
    case BIP_CONNECT_EVT:
      if (m->status == 0) {
        h.event = BTA_BIC_CONN_EVT;
        run_sm(h.event, &h);
      }
      return;  // a failed connection is followed by the close
    case BIP_AUTH_EVT: send(BTA_BIC_AUTH_EVT, m->p_data); return;
    case BIP_CLOSE_EVT:
      h.event = BTA_BIC_CLOSED_EVT;
      run_sm(h.event, &h);
      return;
    case BIP_SDP_EVT:
      if (m->status == 0) {
        send(BTA_BIC_SDP_RESULT_EVT, m->p_data);
        return;
      }
      break;
    case BIP_API_ERR_EVT: APPL_TRACE_ERROR("BIP_IP_API_ERR_EVT"); break;
    case BTA_BIC_BI_IS_UP:
      if (m->status != 0) {
        cb.is_state = BTA_BIC_IS_FAILED;
        cb.close_status = BTA_BIC_CLOSE_NO_RES;
        run_close();
      } else {
        cb.is_state = BTA_BIC_IS_UP;
      }
      return;
    case BTA_BIC_BI_IS_DOWN: cb.is_state = BTA_BIC_IS_NONE; return;
    default: APPL_TRACE_EVENT("Ignored event:%d", m->bi_evt); return;
  }
  // Abandon: the initiator stopped, the holder told.
  cb.close_status = BTA_BIC_CLOSE_PEER;
  run_close();
  cb.state = BTA_BIC_IDLE_ST;
  finish(BTA_BIC_CLOSE_PEER);
}

void con_bi_evt(tBTA_BI_EVT_MSG* m) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_con_bi_evt: %d", m->bi_evt);
  BT_HDR h{};
  switch (m->bi_evt) {
    case BIP_CLOSE_EVT:
      h.event = BTA_BIC_CLOSED_EVT;
      run_sm(h.event, &h);
      return;
    case BIP_PUT_RSP_EVT: {
      auto* r = static_cast<tBIP_PUT_RSP_EVT*>(m->p_data);
      UINT8 code = r ? r->rsp_code : OBX_RSP_INTERNAL_SERVER_ERROR;
      if (code == OBX_RSP_PARTIAL_CONTENT) {
        // The responder wants the thumbnail of the image just put.
        tBTA_BIC_THUMBNAIL t{};
        if (r->p_handle) std::memcpy(t.img_handle, r->p_handle, BIP_HANDLE_SIZE - 1);
        send(BTA_BIC_THUMBNAIL_EVT, &t);
        return;
      }
      if (r && r->p_handle) {
        tBTA_BIC_IMG_HANDLE ih{};
        std::memcpy(ih.img_handle, r->p_handle, BIP_HANDLE_SIZE - 1);
        ih.status = m->status;
        send(BTA_BIC_IMG_HANDLE_EVT, &ih);
      }
      tBTA_BIC_PUT_RSP p{r, code};
      send(BTA_BIC_PUT_RSP_EVT, &p);
      return;
    }
    case BIP_GET_CMPL_EVT: {
      if (!cb.p_evt_data) return;
      UINT8 code = m->p_data ? *static_cast<UINT8*>(m->p_data) : OBX_RSP_OK;
      if (cb.evt_kind == BTA_BIC_IMAGE_EVT || cb.evt_kind == BTA_BIC_LINKED_THUMBNAIL_EVT)
        static_cast<tBTA_BIC_IMAGE_EVT*>(cb.p_evt_data)->status = code;
      give_evt_data();
      return;
    }
    case 10:
    case 11:
    case 12:
      if (!cb.p_evt_data || cb.evt_kind != m->bi_evt - 2) return;
      if (!save_evt_data(m->bi_evt, m->p_data)) APPL_TRACE_ERROR("bta_bic_save_evt_data: no memory");
      if (m->status != 0) give_evt_data();  // a failed answer ends the GET with what came
      return;
    case 13:
    case 14:
      if (!cb.p_evt_data) return;
      if (m->bi_evt == 13 && m->p_data && cb.evt_kind == BTA_BIC_IMAGE_EVT)
        static_cast<tBTA_BIC_IMAGE_EVT*>(cb.p_evt_data)->length = *static_cast<UINT32*>(m->p_data);
      if (m->status != 0) {
        static_cast<tBTA_BIC_IMAGE_EVT*>(cb.p_evt_data)->status = OBX_RSP_INTERNAL_SERVER_ERROR;
        give_evt_data();
      }
      return;
    case 16:
      if (cb.p_evt_data && m->p_data && cb.evt_kind == BTA_BIC_MONITORING_IMAGE_EVT)
        std::memcpy(cb.p_evt_data, m->p_data, BIP_HANDLE_SIZE - 1);
      return;
    case 17:
      if (cb.p_evt_data && cb.evt_kind == BTA_BIC_STATUS_EVT) {
        *static_cast<UINT8*>(cb.p_evt_data) = m->p_data ? *static_cast<UINT8*>(m->p_data) : 0;
        give_evt_data();
      }
      return;
    case BTA_BIC_BI_IS_UP:
      if (m->status != 0) {
        cb.is_state = BTA_BIC_IS_FAILED;
        cb.close_status = BTA_BIC_CLOSE_NO_RES;
        run_close();
        return;
      }
      cb.is_state = BTA_BIC_IS_UP;
      send(BTA_BIC_OPEN_EVT, nullptr);
      if (cb.op) {
        tBIP_START_PRINT_REQ r{};
        std::memcpy(r.service_id, cb.ref_service_id, BIP_SERVICE_ID_SIZE);
        BIP_PutRequest(cb.bip_handle, cb.op, &r);
      }
      return;
    case BTA_BIC_BI_IS_DOWN: cb.is_state = BTA_BIC_IS_NONE; return;
    default: APPL_TRACE_EVENT("Ignored event:%d", m->bi_evt); return;
  }
}

void cl_bi_evt(tBTA_BI_EVT_MSG* m) {
  APPL_TRACE_EVENT("bta_bic_cl_bi_evt: %d", m->bi_evt);
  if (m->bi_evt == BIP_CLOSE_EVT) {
    BT_HDR h{};
    h.event = BTA_BIC_CLOSED_EVT;
    run_sm(h.event, &h);
  } else if (m->bi_evt == BTA_BIC_BI_IS_DOWN) {
    bta_bic_cb.is_state = BTA_BIC_IS_NONE;
  }
}

// ---- the state machine ----

enum Act {
  A_NONE,
  A_START_CLIENT,
  A_STOP_CLIENT,
  A_AUTH_RSP,
  A_WC_BI_EVT,
  A_CONNECTED,
  A_SND_REQ,
  A_CON_BI_EVT,
  A_CON_CLOSE,
  A_CL_BI_EVT,
  A_CL_CLOSE,
};
struct Cell {
  UINT8 act, next;
};
// Rows: API_REQUEST, API_CLOSE, BI_EVT, CONN, CLOSED.
const Cell kTable[4][5] = {
    // IDLE
    {{A_START_CLIENT, BTA_BIC_W4_CONN_ST},
     {A_CL_CLOSE, BTA_BIC_IDLE_ST},
     {A_NONE, BTA_BIC_IDLE_ST},
     {A_NONE, BTA_BIC_IDLE_ST},
     {A_NONE, BTA_BIC_IDLE_ST}},
    // W4_CONN
    {{A_AUTH_RSP, BTA_BIC_W4_CONN_ST},
     {A_STOP_CLIENT, BTA_BIC_CLOSING_ST},
     {A_WC_BI_EVT, BTA_BIC_W4_CONN_ST},
     {A_CONNECTED, BTA_BIC_CONNECTED_ST},
     {A_CL_CLOSE, BTA_BIC_IDLE_ST}},
    // CONNECTED
    {{A_SND_REQ, BTA_BIC_CONNECTED_ST},
     {A_STOP_CLIENT, BTA_BIC_CLOSING_ST},
     {A_CON_BI_EVT, BTA_BIC_CONNECTED_ST},
     {A_NONE, BTA_BIC_CONNECTED_ST},
     {A_CON_CLOSE, BTA_BIC_IDLE_ST}},
    // CLOSING
    {{A_NONE, BTA_BIC_CLOSING_ST},
     {A_NONE, BTA_BIC_CLOSING_ST},
     {A_CL_BI_EVT, BTA_BIC_CLOSING_ST},
     {A_NONE, BTA_BIC_CLOSING_ST},
     {A_CL_CLOSE, BTA_BIC_IDLE_ST}},
};

void run_sm(UINT16 event, BT_HDR* p_msg) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  if (!cb.p_active || cb.state < BTA_BIC_IDLE_ST || cb.state > BTA_BIC_CLOSING_ST || event < BTA_BIC_API_REQUEST_EVT ||
      event > BTA_BIC_CLOSED_EVT) {
    APPL_TRACE_ERROR("bta_bic_sm_execute invalid State %d or Event 0x%x", cb.state, event);
    return;
  }
  const Cell& c = kTable[cb.state - 1][event - BTA_BIC_API_REQUEST_EVT];
  UINT8 from = cb.state;
  cb.state = c.next;
  auto* req = reinterpret_cast<tBTA_BIC_API_REQ*>(p_msg);
  auto* bi = reinterpret_cast<tBTA_BI_EVT_MSG*>(p_msg);
  switch (c.act) {
    case A_START_CLIENT: start_client(req); break;
    case A_STOP_CLIENT: BIP_StopInitiator(); break;
    case A_AUTH_RSP: auth_rsp(req); break;
    case A_WC_BI_EVT: wc_bi_evt(bi); break;
    case A_CONNECTED: connected(); break;
    case A_SND_REQ: snd_req(req); break;
    case A_CON_BI_EVT: con_bi_evt(bi); break;
    case A_CON_CLOSE:
      APPL_TRACE_EVENT("bta_bic_con_close");
      finish(BTA_BIC_CLOSE_PEER);
      break;
    case A_CL_BI_EVT: cl_bi_evt(bi); break;
    case A_CL_CLOSE:
      APPL_TRACE_EVENT("bta_bic_cl_close");
      finish(from == BTA_BIC_CONNECTED_ST ? BTA_BIC_CLOSE_PEER : cb.close_status);
      break;
    default: break;
  }
}

// ---- the handlers before the machine ----

BOOLEAN api_register(tBTA_BIC_API_REG_MSG* m) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  if (!m->p_cback) {
    APPL_TRACE_ERROR("callback is NULL");
    return FALSE;
  }
  tBTA_BIC_REGISTER r{BTA_BIC_NO_HANDLE};
  for (UINT8 i = 0; i < BTA_BIC_NUM_REG; ++i) {
    if (cb.reg[i].p_cback) continue;
    cb.reg[i] = {m->p_cback, m->app_id};
    r.handle = i;
    break;
  }
  APPL_TRACE_EVENT("bta_bic_api_register: %d", r.handle);
  m->p_cback(BTA_BCI_REGISTER_EVT, &r);
  return FALSE;
}

BOOLEAN api_deregister(BT_HDR* p) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  UINT8 h = reinterpret_cast<tBTA_BIC_HANDLE_MSG*>(p)->handle;
  APPL_TRACE_EVENT("bta_bic_api_deregister: %d", h);
  if (h >= BTA_BIC_NUM_REG) return FALSE;
  if (cb.p_active != &cb.reg[h]) {
    cb.reg[h] = tBTA_BIC_REG{};
    return FALSE;
  }
  cb.dereg_pending = UINT8(h + 1);
  p->event = BTA_BIC_API_CLOSE_EVT;
  return TRUE;
}

BOOLEAN api_close(BT_HDR* p) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  UINT8 h = reinterpret_cast<tBTA_BIC_HANDLE_MSG*>(p)->handle;
  APPL_TRACE_EVENT("bta_bic_api_close: %d", h);
  if (h >= BTA_BIC_NUM_REG) return FALSE;
  if (cb.p_active == &cb.reg[h]) return TRUE;
  if (cb.reg[h].p_cback) send_close(&cb.reg[h], BTA_BIC_CLOSE_NO_RES);
  return FALSE;
}

BOOLEAN api_request(tBTA_BIC_API_REQ* m) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_api_request handle: %d", m->handle);
  if (m->handle >= BTA_BIC_NUM_REG || !cb.reg[m->handle].p_cback) return FALSE;
  tBTA_BIC_REG* r = &cb.reg[m->handle];
  if (m->service) {
    if (cb.p_active) {
      APPL_TRACE_ERROR("No resoures");
      send_put_rsp(r, BTA_BIC_RSP_BUSY);
      return FALSE;
    }
    cb.p_active = r;
    cb.state = BTA_BIC_IDLE_ST;
    cb.sec_mask = m->sec_mask;
    return TRUE;
  }
  if (cb.p_active == r) return TRUE;
  send_put_rsp(r, BTA_BIC_RSP_BUSY);
  return FALSE;
}

void ci_open(tBTA_FS_CI_OPEN_EVT* m) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_ci_open event: 0x%x", cb.file_evt);
  if (m->status == BTA_FS_ST_OK) cb.obj_size = m->file_size;
  GOEP_OpenRsp(UINT32(m->fd), m->status, m->file_size, cb.file_evt);
}
void ci_read(tBTA_FS_CI_READ_EVT* m) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_ci_read");
  GOEP_ReadRsp(UINT32(m->fd), m->status, m->num_read, cb.file_evt);
  tBTA_BIC_PROGRESS p{cb.obj_size, m->num_read};
  send(BTA_BIC_PROGRESS_EVT, &p);
}
void ci_write(tBTA_FS_CI_WRITE_EVT* m) {
  tBTA_BIC_CB& cb = bta_bic_cb;
  APPL_TRACE_EVENT("bta_bic_ci_write");
  GOEP_WriteRsp(UINT32(m->fd), m->status, cb.file_evt);
  if (cb.obj_size) {
    tBTA_BIC_PROGRESS p{0xFFFFFFFF, UINT16(cb.obj_size)};
    send(BTA_BIC_PROGRESS_EVT, &p);
  }
}

// ---- posting ----

template <typename T>
T* new_msg(UINT16 event) {
  auto* p = static_cast<T*>(GKI_getbuf(sizeof(T)));
  if (!p) return nullptr;
  std::memset(static_cast<void*>(p), 0, sizeof(T));
  p->hdr.event = event;
  return p;
}

void post_handle(UINT16 event, UINT8 handle) {
  if (auto* p = new_msg<tBTA_BIC_HANDLE_MSG>(event)) {
    p->handle = handle;
    bta_sys_sendmsg(p);
  }
}

tBTA_BIC_API_REQ* new_req(UINT8 handle, UINT8 service, UINT8 op) {
  auto* p = new_msg<tBTA_BIC_API_REQ>(BTA_BIC_API_REQUEST_EVT);
  if (p) p->handle = handle, p->service = service, p->op = op;
  return p;
}

void connect_req(UINT8 handle, UINT8 service, UINT8 sec_mask, const BD_ADDR bd_addr, UINT8 scn,
                 tBTA_BIS_CBACK* p_bis) {
  tBTA_BIC_API_REQ* p = new_req(handle, service, 0);
  if (!p) return;
  p->sec_mask = sec_mask;
  p->scn = scn;
  if (bd_addr) std::memcpy(p->bd_addr, bd_addr, BD_ADDR_LEN);
  p->p_bis_cback = p_bis;
  bta_sys_sendmsg(p);
}

// Copies a path; false (nothing copied) when it is missing or too long.
BOOLEAN copy_path(char* dst, const char* src) {
  if (!src) return FALSE;
  size_t n = strnlen(src, BTA_BIC_PATH_LEN + 1);
  if (n > BTA_BIC_PATH_LEN) {
    APPL_TRACE_ERROR("bta_bic: path longer than %d refused", BTA_BIC_PATH_LEN);
    return FALSE;
  }
  std::memcpy(dst, src, n);
  dst[n] = 0;
  return TRUE;
}

}  // namespace

// ---- the engine's callback ----

void bta_bic_ip_cback(UINT8 event, void* p_data, UINT8 status) {
  APPL_TRACE_EVENT("bta_bic_ip_cback: %d", event);
  if (tBTA_BI_EVT_MSG* m = bta_bi_copy_evt(BTA_BIC_BI_EVT, event, p_data, status)) bta_sys_sendmsg(m);
}

BOOLEAN bta_bic_hdl_event(BT_HDR* p_msg) {
  if (p_msg->event & BTA_BIS_EVT_BIT) {
    bta_bis_int_event(p_msg);
    return TRUE;
  }
  APPL_TRACE_EVENT("bta_bic_hdl_event event: 0x%x", p_msg->event);
  BOOLEAN run = TRUE;
  switch (p_msg->event) {
    case BTA_BIC_API_REGISTER_EVT: run = api_register(reinterpret_cast<tBTA_BIC_API_REG_MSG*>(p_msg)); break;
    case BTA_BIC_API_DEREGISTER_EVT: run = api_deregister(p_msg); break;
    case BTA_BIC_API_CLOSE_EVT: run = api_close(p_msg); break;
    case BTA_BIC_API_REQUEST_EVT: run = api_request(reinterpret_cast<tBTA_BIC_API_REQ*>(p_msg)); break;
    case BTA_BIC_CI_OPEN_EVT: ci_open(reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p_msg)), run = FALSE; break;
    case BTA_BIC_CI_READ_EVT: ci_read(reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p_msg)), run = FALSE; break;
    case BTA_BIC_CI_WRITE_EVT: ci_write(reinterpret_cast<tBTA_FS_CI_WRITE_EVT*>(p_msg)), run = FALSE; break;
    default: break;
  }
  if (p_msg->event <= BTA_BIC_API_CLOSE_EVT && p_msg->event != BTA_BIC_BI_EVT)
    APPL_TRACE_EVENT("run_sm:%d event: 0x%x", run, p_msg->event);
  if (run) run_sm(p_msg->event, p_msg);
  return TRUE;
}

// ---- API ----

void BTA_BicInit() {
  std::memset(static_cast<void*>(&bta_bic_cb), 0, sizeof bta_bic_cb);
  bta_bic_cb.fd = -1;
  bta_bic_cb.op = BIC_NOT_REGISTERED;
}

void BTA_BicRegister(tBTA_BIC_CBACK* p_cback, UINT8 app_id) {
  if (bta_bic_cb.op == BIC_NOT_REGISTERED) {
    GKI_sched_lock();
    bta_sys_register(BTA_ID_BIC, &bta_bic_reg);
    GKI_sched_unlock();
    bta_bic_cb.op = 0;
    BIP_SetFsCbacks(bta_bi_open, bta_bi_close, bta_bi_read, bta_bi_write, bta_bi_seek);
  }
  if (auto* p = new_msg<tBTA_BIC_API_REG_MSG>(BTA_BIC_API_REGISTER_EVT)) {
    p->p_cback = p_cback;
    p->app_id = app_id;
    bta_sys_sendmsg(p);
  }
}

void BTA_BicDeRegister(UINT8 handle) {
  bta_sys_deregister(BTA_ID_BIC);
  post_handle(BTA_BIC_API_DEREGISTER_EVT, handle);
}

void BTA_BicClose(UINT8 handle) { post_handle(BTA_BIC_API_CLOSE_EVT, handle); }

void BTA_BicImagePush(UINT8 handle, UINT8 sec_mask, const BD_ADDR bd_addr, UINT8 scn) {
  connect_req(handle, BTA_BIC_SVC_PUSH, sec_mask, bd_addr, scn, nullptr);
}

void BTA_BicAdvancedPrint(UINT8 handle, UINT8 sec_mask, const BD_ADDR bd_addr, UINT8 scn,
                          tBTA_BIS_CBACK* p_bis_cback) {
  connect_req(handle, BTA_BIC_SVC_ADV_PRINT, sec_mask, bd_addr, scn, p_bis_cback);
}

void BTA_BicImagingCapabilities(UINT8 handle) {
  if (tBTA_BIC_API_REQ* p = new_req(handle, 0, BIP_OP_GET_CAPS)) bta_sys_sendmsg(p);
}

void BTA_BicGetStatus(UINT8 handle) {
  if (tBTA_BIC_API_REQ* p = new_req(handle, 0, BIP_OP_GET_STATUS)) bta_sys_sendmsg(p);
}

void BTA_BicAbort(UINT8 handle) {
  if (tBTA_BIC_API_REQ* p = new_req(handle, 0, 0)) bta_sys_sendmsg(p);
}

void BTA_BicPutImage(UINT8 handle, const char* p_path, const tBIP_IMAGE_DESC* p_desc) {
  tBTA_BIC_API_REQ* p = new_req(handle, 0, BIP_OP_PUT_IMAGE);
  if (!p) return;
  if (!copy_path(p->path, p_path)) {
    GKI_freebuf(p);
    return;
  }
  if (p_desc) p->desc = *p_desc;
  const char* slash = std::strrchr(p->path, '/');
  copy_path(p->name, slash ? slash + 1 : p->path);
  bta_sys_sendmsg(p);
}

void BTA_BicPutThumbnail(UINT8 handle, const char* p_path, const char* p_img_handle) {
  tBTA_BIC_API_REQ* p = new_req(handle, 0, BIP_OP_PUT_THUMB);
  if (!p) return;
  if (!copy_path(p->path, p_path)) {
    GKI_freebuf(p);
    return;
  }
  if (p_img_handle) std::strncpy(p->img_handle, p_img_handle, BIP_HANDLE_SIZE - 1);
  bta_sys_sendmsg(p);
}

void BTA_BicPrintDpof(UINT8 handle, const char* p_path, tBTA_BIS_CBACK* p_bis_cback) {
  tBTA_BIC_API_REQ* p = new_req(handle, 0, BIP_OP_START_PRINT);
  if (!p) return;
  if (!copy_path(p->path, p_path)) {
    GKI_freebuf(p);
    return;
  }
  p->p_bis_cback = p_bis_cback;
  bta_sys_sendmsg(p);
}

void BTA_BicAuthRsp(UINT8 handle, const char* p_password, const char* p_userid) {
  tBTA_BIC_API_REQ* p = new_req(handle, 0, 0);
  if (!p) return;
  if (p_password) {
    p->password_len = UINT8(strnlen(p_password, sizeof p->password));
    std::memcpy(p->password, p_password, p->password_len);
  }
  if (p_userid) {
    p->userid_len = UINT8(strnlen(p_userid, sizeof p->userid));
    std::memcpy(p->userid, p_userid, p->userid_len);
  }
  bta_sys_sendmsg(p);
}

void BTA_BicFreeXmlData(UINT8 kind, void** pp_obj) {
  if (!pp_obj || !*pp_obj) return;
  switch (kind) {
    case BTA_BIC_CAPABILITIES_EVT: {
      auto* c = static_cast<tBIP_IMAGING_CAPS*>(*pp_obj);
      std::free(c->p_img_fmts);
      std::free(c->p_att_fmts);
      break;
    }
    case BTA_BIC_IMAGES_LIST_EVT: std::free(static_cast<tBIP_LIST_EVT*>(*pp_obj)->p_entries); break;
    case BTA_BIC_IMAGE_PROPERTIES_EVT: {
      auto* p = static_cast<tBIP_IMAGE_PROPS*>(*pp_obj);
      std::free(p->p_variants);
      std::free(p->p_attachments);
      break;
    }
    default: break;
  }
  std::free(*pp_obj);
  *pp_obj = nullptr;
}

// ---- the image-format check ----

namespace {

// Whether the image fits one format of the responder.
BOOLEAN format_fits(const tBIP_IMAGE_DESC& f, const tBIP_IMAGE_DESC& img) {
  if (strncmp(f.encoding, img.encoding, BIP_ENCODING_SIZE) != 0) return FALSE;
  UINT16 w = f.width, h = f.height, w2 = f.width2, h2 = f.height2;
  APPL_TRACE_DEBUG("XML pixel is %d*%d-%d*%d", w, h, w2, h2);
  APPL_TRACE_DEBUG("img pixel is %d*%d (W*H)", img.width, img.height);
  if (!w && !h && !w2 && !h2) w2 = h2 = 0xFFFF;  // any size
  if (w2 && h2) return img.width && img.height && w <= img.width && h <= img.height && img.width <= w2 &&
                       img.height <= h2;
  return w == img.width && h == img.height;
}

}  // namespace

BOOLEAN BTA_BicCheckImageFormat(const tBIP_IMAGING_CAPS* p_caps, const tBIP_IMAGE_DESC* p_image) {
  if (!p_caps) {
    APPL_TRACE_WARNING("imaging capabilities is NULL!!!");
    return TRUE;
  }
  if (!p_image) return FALSE;
  BOOLEAN preferred = FALSE;
  if (p_caps->mask & BIP_CAPS_PREFERRED) {
    APPL_TRACE_DEBUG("perferred format is :%s", p_caps->preferred.encoding);
    preferred = format_fits(p_caps->preferred, *p_image);
  }
  for (UINT8 i = 0; p_caps->p_img_fmts && i < p_caps->num_img_fmts; ++i) {
    APPL_TRACE_DEBUG("image format[%d] is :%s", i, p_caps->p_img_fmts[i].encoding);
    if (format_fits(p_caps->p_img_fmts[i], *p_image)) return TRUE;
  }
  return preferred;
}

// ---- the engine's file call-outs ----

namespace {
BOOLEAN for_server(UINT16 event) { return (event & 0xC0) == 0x40; }
}  // namespace

void bta_bi_open(const char* p_path, UINT16 flags, UINT32 size, UINT16 event, UINT8 app_id) {
  UINT16 ci = BTA_BIC_CI_OPEN_EVT;
  if (for_server(event)) {
    bta_bis_cb.file_evt = event;
    ci = BTA_BIS_CI_OPEN_EVT;
  } else if ((event & 0xC0) == 0 && bta_bic_cb.p_active) {
    bta_bic_cb.file_evt = event;
  }
  bta_fs_co_open(p_path, flags, size, ci, app_id);
}

void bta_bi_close(INT32 fd, UINT8 app_id) { bta_fs_co_close(fd, app_id); }

void bta_bi_read(INT32 fd, UINT8* p_data, UINT16 size, UINT16 event, UINT8 app_id) {
  UINT16 ci = BTA_BIC_CI_READ_EVT;
  if (for_server(event)) {
    bta_bis_cb.file_evt = event;
    ci = BTA_BIS_CI_READ_EVT;
  } else if ((event & 0xC0) == 0 && bta_bic_cb.p_active) {
    bta_bic_cb.file_evt = event;
  }
  bta_fs_co_read(fd, p_data, size, ci, 0, app_id);
}

void bta_bi_write(INT32 fd, const UINT8* p_data, UINT16 len, UINT16 event, UINT8 app_id) {
  UINT16 ci = BTA_BIC_CI_WRITE_EVT;
  if (for_server(event)) {
    bta_bis_cb.file_evt = event;
    bta_bis_cb.obj_size = len;
    ci = BTA_BIS_CI_WRITE_EVT;
  } else if ((event & 0xC0) == 0 && bta_bic_cb.p_active) {
    bta_bic_cb.file_evt = event;
    bta_bic_cb.obj_size = len;
  }
  bta_fs_co_write(fd, p_data, len, ci, 0, app_id);
}

void bta_bi_seek(INT32 fd, INT32 offset, UINT8 origin, UINT8 app_id) { bta_fs_co_seek(fd, offset, origin, app_id); }
