// The imaging server of the back channel: during advanced printing or
// archiving the responder connects back and pulls what it needs. The
// server answers the peer's capability request itself, passes every other
// request to the callback given with the client's request, and sends the
// application's answers back. Its events travel inside the imaging
// client's module id with bit 0x10 set.
#include <cstring>

#include "bta/bi/bta_bi_int.h"
#include "bta/fs/bta_fs_co.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/goep/goep_api.h"

// Runs a small state machine for one imaging server, whose whole state sits in this block.
// bta_bis_start_is resets the block, starts the service and enters the listening state. From then
// on the engine calls bta_bi_is_cback, which copies the event into a message, and
// bta_bis_int_event takes it up from the message queue. File replies go straight to GOEP there,
// while the rest passes through run_sm, whose table picks an action and the next state.
// Application answers travel as messages too and are acted on while a peer is connected.
tBTA_BIS_CB bta_bis_cb;

namespace {

tBIP_IMAGE_DESC bta_bi_image_formats[] = {
    {0, 0, 0, 1200, 1200, "JPEG", 0},
    {0, 0, 0, 1200, 1200, "GIF", 0},
    {0, 0, 0, 1200, 1200, "BMP", 0},
};
tBIP_ATTACH_FMT bta_bi_attachment_formats[] = {
    {"text/plain", "iso-8859-1"},
    {"audio/basic", ""},
};
// The counts have to follow the arrays by hand. The result keeps pointers to them, so the arrays
// must outlive this call.
tBIP_IMAGING_CAPS make_caps() {
  tBIP_IMAGING_CAPS c{};
  // Filled but not flagged as present (mask 0).
  c.preferred = {0, 0, 0, 640, 680, "JPEG", 0};
  c.p_img_fmts = bta_bi_image_formats;
  c.num_img_fmts = 3;
  c.p_att_fmts = bta_bi_attachment_formats;
  c.num_att_fmts = 2;
  c.filter_created = c.filter_modified = c.filter_encoding = c.filter_pixel = 1;
  c.dpof_standard = 1;
  return c;
}
const tBIP_IMAGING_CAPS bta_bi_imaging_capabilities = make_caps();

const tBTA_BI_CFG bta_bi_cfg = {
    &bta_bi_imaging_capabilities,
    &bta_bi_imaging_capabilities,
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02},
};

#define BIS_NO_EVT 0xFF
#define BIS_KIND_REF 0x20
#define BIS_KIND_ARCH 0x40

// Engine event -> callback event (BIS_NO_EVT: handled inside).
UINT8 cb_evt_of(UINT8 bi_evt) {
  static const UINT8 kMap[24] = {BTA_BIS_ENABLE_EVT, BTA_BIS_OPEN_EVT, BIS_NO_EVT, BIS_NO_EVT,
                                 BTA_BIS_CLOSE_EVT, BIS_NO_EVT, BIS_NO_EVT, BIS_NO_EVT,
                                 BIS_NO_EVT, BTA_BIS_LIST_EVT, BTA_BIS_PROPS_EVT, BTA_BIS_IMAGE_EVT,
                                 BTA_BIS_THUMB_EVT, BTA_BIS_ATTACH_EVT, BTA_BIS_GET_PART_EVT, BTA_BIS_DELETE_EVT,
                                 BTA_BIS_MONITOR_EVT, BIS_NO_EVT, BTA_BIS_PUT_IMAGE_EVT, BTA_BIS_PUT_THUMB_EVT,
                                 BTA_BIS_PUT_ATTACH_EVT, BIS_NO_EVT, BIS_NO_EVT, BIS_NO_EVT};
  return bi_evt < sizeof kMap ? kMap[bi_evt] : BIS_NO_EVT;
}

// The callback runs inside this call and p_data often points to a local of the caller, so the
// application has to take what it needs before it returns.
void send(UINT8 event, void* p_data) {
  if (bta_bis_cb.p_cback) bta_bis_cb.p_cback(event, p_data);
}

void run_sm(UINT16 event, BT_HDR* p_msg);

void ls_bi_evt(tBTA_BI_EVT_MSG* m) {
  tBTA_BIS_CB& cb = bta_bis_cb;
  APPL_TRACE_EVENT("bta_bis_ls_bi_evt: %d", m->bi_evt);
  if (m->bi_evt == BIP_START_EVT) {
    if (m->p_data) cb.bip_handle = *static_cast<UINT8*>(m->p_data);
    tBTA_BIS_ENABLE e{m->status};
    send(BTA_BIS_ENABLE_EVT, &e);
  } else if (m->bi_evt == BIP_CONNECT_EVT) {
    BT_HDR h{};
    h.event = BTA_BIS_CONN_EVT;
    // The nested run moves the machine to connected before the application is told. A message on
    // the stack will do, because run_sm has finished with it when it returns.
    run_sm(h.event, &h);
    tBTA_BIS_OPEN o{};
    if (m->p_data) std::memcpy(o.bd_addr, m->p_data, BD_ADDR_LEN);
    o.service = BIP_CheckService(cb.bip_handle);
    send(BTA_BIS_OPEN_EVT, &o);
  }
}

void con_bi_evt(tBTA_BI_EVT_MSG* m) {
  tBTA_BIS_CB& cb = bta_bis_cb;
  APPL_TRACE_EVENT("bta_bis_con_bi_evt bi_evt:0x%x, evt:%d, bip_handle:0x%x", m->bi_evt, m->cb_evt, cb.bip_handle);
  if (m->cb_evt != BIS_NO_EVT) {
    send(m->cb_evt, m->p_data);
    if (m->cb_evt == BTA_BIS_CLOSE_EVT) {
      BT_HDR h{};
      h.event = BTA_BIS_CLOSED_EVT;
      run_sm(h.event, &h);
    }
    return;
  }
  if (m->bi_evt == 8) {  // the peer asks for the imaging capabilities
    const tBIP_IMAGING_CAPS* caps =
        cb.ci_base == BTA_BIS_CI_WRITE_EVT - 1 && cb.kind == BIS_KIND_REF ? p_bta_bi_cfg->p_ref_caps
                                                                          : p_bta_bi_cfg->p_arch_caps;
    BIP_GetResponse(cb.bip_handle, BIP_OP_GET_CAPS, caps);
  }
}

// Turns a queued answer into the engine call its operation needs. Codes below 0x80 are gets and
// take a file name with a status; the others are puts and take a name or a bare status.
void con_rsp(tBTA_BIS_GET_RSP_MSG* m) {
  tBTA_BIS_CB& cb = bta_bis_cb;
  APPL_TRACE_EVENT("bta_bis_con_rsp");
  // The folder of the file the application names is served: the peer's
  // object is never read or written through a link there.
  if (m->name[0]) bta_fs_co_add_served_folder_of(m->name);
  if (m->op < 0x80) {
    tBIP_FILE_RSP r{};
    std::memcpy(r.file, m->name, sizeof r.file);
    r.rsp_code = m->status;
    BIP_GetResponse(cb.bip_handle, m->op, &r);
  } else if (m->op == BIP_OP_FILE_NAME) {
    BIP_PutResponse(cb.bip_handle, m->op, m->name[0] ? m->name : nullptr);
  } else {
    BIP_PutResponse(cb.bip_handle, m->op, &m->status);
  }
}

void disable() {
  tBTA_BIS_CB& cb = bta_bis_cb;
  APPL_TRACE_EVENT("bta_bis_disable x%x, scn: %d", cb.kind, cb.scn);
  if (cb.kind == BIS_KIND_REF || cb.kind == BIS_KIND_ARCH) {
    BIP_StopRefService();
    BTM_SecClrService(36);
    bta_sys_remove_uuid(0x111D);
    bta_sys_remove_uuid(0x111C);
  } else {
    BIP_StopResponder();
    BTM_SecClrService(35);
    bta_sys_remove_uuid(0x111B);
  }
  if (cb.scn) BTM_FreeSCN(cb.scn);
  cb.scn = 0;
}

enum { A_DISABLE = 1, A_CON_CLOSE, A_CON_RSP, A_LS_BI_EVT, A_NONE, A_CON_BI_EVT };
struct Cell {
  UINT8 act, next;
};
// Rows: DISABLE, API_CLOSE, API_GET_RSP, BI_EVT, CONN, CLOSED.
const Cell kTable[2][6] = {
    {{A_DISABLE, BTA_BIS_STOPPED_ST},
     {A_NONE, BTA_BIS_LISTEN_ST},
     {A_NONE, BTA_BIS_LISTEN_ST},
     {A_LS_BI_EVT, BTA_BIS_LISTEN_ST},
     {A_NONE, BTA_BIS_CONNECTED_ST},
     {A_NONE, BTA_BIS_LISTEN_ST}},
    {{A_DISABLE, BTA_BIS_STOPPED_ST},
     {A_CON_CLOSE, BTA_BIS_CONNECTED_ST},
     {A_CON_RSP, BTA_BIS_CONNECTED_ST},
     {A_CON_BI_EVT, BTA_BIS_CONNECTED_ST},
     {A_NONE, BTA_BIS_CONNECTED_ST},
     {A_NONE, BTA_BIS_LISTEN_ST}},
};

// The row is the state minus one, the column is the low byte of the event without bit 0x10, minus
// 4. A low byte of 0x17 gives 7 and so column 3, BI_EVT. Numbers outside 4 to 9, and whatever
// comes in the stopped state, are dropped before the table is read.
void run_sm(UINT16 event, BT_HDR* p_msg) {
  tBTA_BIS_CB& cb = bta_bis_cb;
  UINT8 n = UINT8(event & 0xFF & ~BTA_BIS_EVT_BIT);
  if (cb.state == BTA_BIS_STOPPED_ST || cb.state > BTA_BIS_CONNECTED_ST || n < 4 || n > 9) return;
  const Cell& c = kTable[cb.state - 1][n - 4];
  // The next state goes in before the action, because the engine event handlers may run the
  // machine again. Stored afterwards, it would overwrite the state that a nested open or close has
  // just set.
  cb.state = c.next;
  switch (c.act) {
    case A_DISABLE: disable(); break;
    // Closing is just requested here. The table keeps the connected state until the engine's close
    // event comes through con_bi_evt.
    case A_CON_CLOSE: BIP_Close(cb.bip_handle); break;
    case A_CON_RSP: con_rsp(reinterpret_cast<tBTA_BIS_GET_RSP_MSG*>(p_msg)); break;
    case A_LS_BI_EVT: ls_bi_evt(reinterpret_cast<tBTA_BI_EVT_MSG*>(p_msg)); break;
    case A_CON_BI_EVT: con_bi_evt(reinterpret_cast<tBTA_BI_EVT_MSG*>(p_msg)); break;
    default: break;
  }
}

}  // namespace

const tBTA_BI_CFG* p_bta_bi_cfg = &bta_bi_cfg;

// Starts the server for the client's current operation. A failure here is not returned but shows
// in p_bic->is_state; the engine's own result follows later as BTA_BIC_BI_IS_UP from
// bta_bi_is_cback.
void bta_bis_start_is(tBTA_BIC_CB* p_bic, tBTA_BIS_CBACK* p_cback) {
  tBTA_BIS_CB& cb = bta_bis_cb;
  APPL_TRACE_EVENT("bta_bis_start_is: x%x", p_bic->op);
  cb = tBTA_BIS_CB{};
  cb.ci_base = BTA_BIS_CI_WRITE_EVT - 1;
  cb.scn = BTM_AllocateSCN();
  cb.p_cback = p_cback;
  cb.app_id = p_bic->p_active ? p_bic->p_active->app_id : 0;
  tBIP_IS_START s{};
  const UINT8* id;
  if (p_bic->op == BIP_OP_START_ARCHIVE) {
    cb.kind = BIS_KIND_ARCH;
    id = p_bta_bi_cfg->arch_service_id;
    s.functions = 0x07E1;
    s.service = BIP_SERVICE_ARCH_OBJECTS;
  } else {
    cb.kind = BIS_KIND_REF;
    id = p_bta_bi_cfg->ref_service_id;
    s.functions = BIP_FN_GET_PARTIAL;
    s.service = BIP_SERVICE_REF_OBJECTS;
  }
  p_bic->is_state = BTA_BIC_IS_STARTING;
  std::memcpy(p_bic->ref_service_id, id, BIP_SERVICE_ID_SIZE);
  // The machine must be listening before the engine starts, since run_sm drops events in the
  // stopped state, the start event among them.
  cb.state = BTA_BIS_LISTEN_ST;
  s.scn = cb.scn;
  std::memcpy(s.service_id, id, BIP_SERVICE_ID_SIZE);
  s.p_cback = bta_bi_is_cback;
  // Clears bit 0 of the client's mask and keeps the others: 0x13 becomes 0x12.
  s.sec_level = UINT8(p_bic->sec_mask & ~1);
  s.app_id = cb.app_id;
  // A channel number of zero counts as failure, and the engine is then not called. Either failure
  // leaves the machine stopped and the number given back; the UUID is added further down, so there
  // is none to remove.
  if (!cb.scn || BIP_StartRefService(&s) != BIP_SUCCESS) {
    p_bic->is_state = BTA_BIC_IS_FAILED;
    cb.state = BTA_BIS_STOPPED_ST;
    if (cb.scn) BTM_FreeSCN(cb.scn);
    cb.scn = 0;
    return;
  }
  bta_sys_add_uuid(cb.kind == BIS_KIND_ARCH ? 0x111C : 0x111D);
}

// Queues the event instead of acting on it. A start event yields two messages, one with the result
// for the client and one for the server's own machine. If no buffer can be had for a message, it
// is dropped silently.
void bta_bi_is_cback(UINT8 event, void* p_data, UINT8 status) {
  APPL_TRACE_EVENT("bta_bi_is_cback: %d", event);
  if (event == BIP_START_EVT) {
    if (tBTA_BI_EVT_MSG* m = bta_bi_copy_evt(BTA_BIC_BI_EVT, BTA_BIC_BI_IS_UP, nullptr, status)) bta_sys_sendmsg(m);
  }
  tBTA_BI_EVT_MSG* m = bta_bi_copy_evt(BTA_BIS_BI_EVT, event, p_data, status);
  if (!m) return;
  m->cb_evt = cb_evt_of(event);
  if (m->p_data && (event == BIP_API_ERR_EVT || event == BIP_ABORT_IND_EVT))
    APPL_TRACE_DEBUG("p: %s", static_cast<char*>(m->p_data));
  bta_sys_sendmsg(m);
}

void bta_bis_int_event(BT_HDR* p_msg) {
  tBTA_BIS_CB& cb = bta_bis_cb;
  APPL_TRACE_EVENT("bta_bis_int_event event: 0x%x", p_msg->event);
  switch (p_msg->event) {
    case BTA_BIS_CI_OPEN_EVT: {
      APPL_TRACE_EVENT("bta_bis_ci_open");
      auto* m = reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p_msg);
      if (m->status == BTA_FS_ST_OK) cb.obj_size = m->file_size;
      GOEP_OpenRsp(UINT32(m->fd), m->status, m->file_size, cb.file_evt);
      return;
    }
    case BTA_BIS_CI_READ_EVT: {
      APPL_TRACE_EVENT("bta_bis_ci_read");
      auto* m = reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p_msg);
      GOEP_ReadRsp(UINT32(m->fd), m->status, m->num_read, cb.file_evt);
      tBTA_BIC_PROGRESS p{cb.obj_size, m->num_read};
      send(BTA_BIS_PROGRESS_EVT, &p);
      return;
    }
    case BTA_BIS_CI_WRITE_EVT: {
      APPL_TRACE_EVENT("bta_bis_ci_write");
      auto* m = reinterpret_cast<tBTA_FS_CI_WRITE_EVT*>(p_msg);
      GOEP_WriteRsp(UINT32(m->fd), m->status, cb.file_evt);
      if (cb.obj_size) {
        tBTA_BIC_PROGRESS p{0xFFFFFFFF, UINT16(cb.obj_size)};
        send(BTA_BIS_PROGRESS_EVT, &p);
      }
      return;
    }
    default: run_sm(p_msg->event, p_msg); return;
  }
}

// Packs the answer into a message, so it is handled in turn with the engine's events. The caller
// is not told of a missing buffer, and an answer that comes when no peer is connected is dropped
// by the table.
void BTA_BisGetObjRsp(UINT8 handle, UINT8 op, UINT8 status, const char* p_name) {
  auto* p = static_cast<tBTA_BIS_GET_RSP_MSG*>(GKI_getbuf(sizeof(tBTA_BIS_GET_RSP_MSG)));
  if (!p) return;
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->hdr.event = BTA_BIS_API_GET_RSP_EVT;
  p->handle = handle;
  p->op = op;
  p->status = status;
  if (p_name) std::strncpy(p->name, p_name, BTA_BIC_PATH_LEN);
  bta_sys_sendmsg(p);
}

void BTA_BisPartialImageRsp(UINT8 handle, UINT8 status, const char* p_name) {
  BTA_BisGetObjRsp(handle, BIP_OP_GET_PARTIAL, status, p_name);
}
