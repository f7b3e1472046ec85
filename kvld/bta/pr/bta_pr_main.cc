// The printing client's API, its four-state machine and the jobs it runs
// over object push (its own OBEX client) and over imaging (the imaging
// client and its back-channel server, reached through the imaging hooks).
#include <cstring>

#include "bta/fs/bta_fs_co.h"
#include "bta/fs/bta_obx_msg.h"
#include "bta/pr/bta_pr_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/stack_call_record.h"
#include "stack/rfcomm/port_api.h"

tBTA_PR_CB bta_pr_cb;

namespace {

// ---- imaging hooks ----

void bi_snd_part(const char* p_name) {
  APPL_TRACE_DEBUG("bta_pr_snd_part");
  BTA_BisPartialImageRsp(bta_pr_cb.bis_handle, p_name ? OBX_RSP_OK : OBX_RSP_NOT_FOUND, p_name);
}
void bta_pr_bic_cback(UINT8 event, void* p_data);
void bi_register(UINT16 features) {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.op == BTA_PR_OP_GETCAPS && cb.found_count) cb.found[cb.found_count - 1].bi_features = features;
  BTA_BicRegister(bta_pr_bic_cback, cb.app_id);
}
void bi_deregister() {
  BTA_BicDeRegister(bta_pr_cb.bic_handle);
  bta_pr_cb.bic_handle = BTA_BIC_NO_HANDLE;
}
void bi_freexmldata() { BTA_BicFreeXmlData(BTA_BIC_CAPABILITIES_EVT, reinterpret_cast<void**>(&bta_pr_cb.p_caps)); }
void bi_auth_rsp(const char* p_pw, const char* p_uid) { BTA_BicAuthRsp(bta_pr_cb.bic_handle, p_pw, p_uid); }

const tBTA_PR_BI_ACTION bta_pr_bi_action = {bi_snd_part, bi_deregister, bi_register, bi_freexmldata, bi_auth_rsp};
const tBTA_PR_CFG bta_pr_cfg = {&bta_pr_bi_action, TRUE};

const tBTA_PR_BI_ACTION* hooks() { return p_bta_pr_cfg->p_bi_action; }

void send(UINT8 event, tBTA_PR* p) {
  if (bta_pr_cb.p_cback) bta_pr_cb.p_cback(event, p);
}

// ---- the object push job ----

UINT8 obx_to_status(UINT8 code) {
  switch (code) {
    case OBX_RSP_CONTINUE:
    case OBX_RSP_OK: return BTA_PR_OK;
    case OBX_RSP_UNAUTHORIZED: return BTA_PR_NO_PERMISSION;
    case OBX_RSP_FORBIDDEN: return BTA_PR_REFUSED;
    default: return BTA_PR_FAIL;
  }
}

// An OBEX event for the machine, with its response code.
struct tBTA_PR_OBX {
  tBTA_OBX_MSG m;
  UINT8 rsp_code;
};

void bta_pr_obx_cback(tOBX_HANDLE handle, tOBX_EVENT event, UINT8 rsp_code, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  UINT16 e;
  switch (event) {
    case OBX_CONNECT_RSP_EVT:
      if (rsp_code != OBX_RSP_OK) {  // the close indication follows
        if (p_pkt) GKI_freebuf(p_pkt);
        return;
      }
      e = BTA_PR_OBX_CONN_RSP_EVT;
      break;
    case OBX_PUT_RSP_EVT: e = BTA_PR_OBX_PUT_RSP_EVT; break;
    case OBX_ABORT_RSP_EVT: e = BTA_PR_OBX_ABORT_RSP_EVT; break;
    case OBX_CLOSE_IND_EVT: e = BTA_PR_OBX_CLOSE_EVT; break;
    case OBX_PASSWORD_EVT: e = BTA_PR_OBX_PASSWORD_EVT; break;
    default:
      if (p_pkt) GKI_freebuf(p_pkt);
      return;
  }
  APPL_TRACE_DEBUG("OBX Event Callback: obx_event [%d]", event);
  auto* p = static_cast<tBTA_PR_OBX*>(GKI_getbuf(sizeof(tBTA_PR_OBX)));
  if (!p) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->m.hdr.event = e;
  p->m.handle = handle;
  p->m.param = param;
  p->m.p_pkt = p_pkt;
  p->m.obx_event = event;
  p->rsp_code = rsp_code;
  bta_sys_sendmsg(p);
}

UINT8 msg_rsp_code(BT_HDR* p_msg) { return reinterpret_cast<tBTA_PR_OBX*>(p_msg)->rsp_code; }

void free_obx_pkt(BT_HDR* p_msg) {
  auto* m = reinterpret_cast<tBTA_OBX_MSG*>(p_msg);
  if (m && m->p_pkt) {
    GKI_freebuf(m->p_pkt);
    m->p_pkt = nullptr;
  }
}

void close_file() {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.fd != -1) bta_fs_co_close(cb.fd, cb.app_id);
  cb.fd = -1;
}

void start_opp(tBTA_PR_SDP_MSG* p) {
  tBTA_PR_CB& cb = bta_pr_cb;
  bdcpy(cb.caps_bd_addr, cb.bd_addr);
  cb.found[0] = tBTA_PR_FOUND{};
  cb.found[0].service = BTA_PR_OPP_SERVICE_ID;
  cb.found[0].scn = p->scn;
  cb.found[0].formats = p->formats;
  cb.found_count = 1;
  BT_HDR* pkt = OBX_HdrInit(OBX_HANDLE_NULL, 8065);
  if (!pkt) {
    bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
    return;
  }
  BTM_SetSecurityLevel(TRUE, "BTA_PR", 6, cb.sec_mask, 0x0003, BTM_SEC_PROTO_RFCOMM, cb.scn);
  if (OBX_ConnectReq(cb.bd_addr, cb.scn, 8065, bta_pr_obx_cback, &cb.obx_handle, pkt) != OBX_RESULT_OK)
    bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
}

void start_client(BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  auto* p = reinterpret_cast<tBTA_PR_SDP_MSG*>(p_msg);
  cb.scn = p->scn;
  switch (bta_pr_cur_service()) {
    case BTA_PR_BPP_SERVICE_ID:
      APPL_TRACE_DEBUG("registering to BTA BP");
      bta_bp_start_sender(cb.sec_mask);
      break;
    case BTA_PR_BIP_SERVICE_ID:
      APPL_TRACE_DEBUG("registering to BTA BI");
      if (hooks() && hooks()->reg) hooks()->reg(p->bi_features);
      break;
    default: start_opp(p); break;
  }
}

void obx_conn_rsp(BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  free_obx_pkt(p_msg);
  bta_sys_conn_open(BTA_ID_PR, cb.app_id, cb.bd_addr);
  tBTA_PR r{};
  r.service = BTA_PR_OPP_SERVICE_ID;
  send(BTA_PR_OPEN_EVT, &r);
  cb.read_pending = TRUE;
  bta_fs_co_open(cb.p_name, BTA_FS_OPEN_RDONLY, 0, BTA_PR_CI_OPEN_EVT, cb.app_id);
}

void ci_open(BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  auto* m = reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p_msg);
  cb.read_pending = FALSE;
  BT_HDR* p = m->status == BTA_FS_ST_OK ? OBX_HdrInit(cb.obx_handle, 8106) : nullptr;
  if (!p) {
    if (m->status == BTA_FS_ST_OK) bta_fs_co_close(m->fd, cb.app_id);
    cb.status = BTA_PR_NO_FILE;
    bta_pr_run(BTA_PR_API_CLOSE_EVT);
    return;
  }
  cb.fd = m->fd;
  cb.file_size = cb.bytes_left = m->file_size;
  const char* slash = std::strrchr(cb.p_name, '/');
  const char* name = slash && slash[1] ? slash + 1 : cb.p_name;
  OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
  if (m->file_size != 0xFFFFFFFF) OBX_AddLengthHdr(p, m->file_size);
  if (const char* type = cb.format == BTA_PR_DPOF_FMT ? nullptr : bta_pr_mime_type()) OBX_AddTypeHdr(p, type);
  OBX_PutReq(cb.obx_handle, FALSE, p);
  cb.put_pending = TRUE;
}

void obx_put_rsp(BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  UINT8 code = msg_rsp_code(p_msg);
  cb.put_pending = FALSE;
  free_obx_pkt(p_msg);
  if (code == OBX_RSP_CONTINUE && cb.fd != -1) {
    if (cb.p_pkt) GKI_freebuf(cb.p_pkt);
    cb.p_pkt = OBX_HdrInit(cb.obx_handle, 8106);
    if (cb.p_pkt) {
      cb.body_left = 0;
      cb.p_body = OBX_AddBodyStart(cb.p_pkt, &cb.body_left);
      cb.body_off = 0;
      cb.read_pending = TRUE;
      bta_fs_co_read(cb.fd, cb.p_body, cb.body_left, BTA_PR_CI_READ_EVT, 0, cb.app_id);
      return;
    }
  }
  close_file();
  cb.status = obx_to_status(code);
  BT_HDR m{};
  m.event = BTA_PR_OBX_CMPL_EVT;
  bta_pr_sm_execute(m.event, &m);
}

void ci_read(BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  auto* m = reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p_msg);
  cb.read_pending = FALSE;
  if (!cb.p_pkt) return;
  if (!cb.format_checked) {
    cb.format_checked = TRUE;
    if (!bta_pr_chk_fmt_vers(cb.p_body, m->num_read)) {
      cb.status = BTA_PR_REFUSED;
      GKI_freebuf(cb.p_pkt);
      cb.p_pkt = nullptr;
      bta_pr_run(BTA_PR_API_CLOSE_EVT);
      return;
    }
  }
  if (m->status != BTA_FS_ST_OK && m->status != BTA_FS_ST_EOF) {
    cb.status = BTA_PR_FAIL;
    GKI_freebuf(cb.p_pkt);
    cb.p_pkt = nullptr;
    bta_pr_run(BTA_PR_API_CLOSE_EVT);
    return;
  }
  UINT16 n = m->num_read;
  cb.bytes_left = cb.bytes_left >= n ? cb.bytes_left - n : 0;
  cb.body_left = UINT16(cb.body_left - n);
  cb.body_off = UINT16(cb.body_off + n);
  BOOLEAN final = m->status == BTA_FS_ST_EOF || cb.bytes_left == 0;
  OBX_AddBodyEnd(cb.p_pkt, cb.p_body, cb.body_off, final);
  BT_HDR* p = cb.p_pkt;
  cb.p_pkt = nullptr;
  OBX_PutReq(cb.obx_handle, final, p);
  cb.put_pending = TRUE;
  tBTA_PR r{};
  r.prog = {cb.file_size, n};
  send(BTA_PR_PROGRESS_EVT, &r);
}

void obx_password(BT_HDR* p_msg) {
  auto* m = reinterpret_cast<tBTA_OBX_MSG*>(p_msg);
  tBTA_PR r{};
  UINT8 opt = 0;
  if (m->p_pkt) OBX_ReadChallenge(m->p_pkt, &r.auth.realm_charset, &r.auth.p_realm, &r.auth.realm_len, &opt);
  r.auth.userid_required = (opt & 1) != 0;
  send(BTA_PR_AUTH_EVT, &r);
  free_obx_pkt(p_msg);
}

void send_authrsp(BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  auto* m = reinterpret_cast<tBTA_PR_API_AUTHRSP*>(p_msg);
  char pw[17] = {}, uid[31] = {};
  std::memcpy(pw, m->password, m->password_len);
  std::memcpy(uid, m->userid, m->userid_len);
  switch (bta_pr_cur_service()) {
    case BTA_PR_BIP_SERVICE_ID:
      if (hooks() && hooks()->auth_rsp) hooks()->auth_rsp(m->password_len ? pw : nullptr, m->userid_len ? uid : nullptr);
      break;
    case BTA_PR_BPP_SERVICE_ID: bta_bp_auth_rsp(pw, m->password_len, uid, m->userid_len); break;
    default:
      OBX_AuthResponse(cb.obx_handle, reinterpret_cast<UINT8*>(pw), m->password_len, reinterpret_cast<UINT8*>(uid),
                       m->userid_len, FALSE);
      break;
  }
}

void stop_client() {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.bp.job_id || cb.bp.chan_count || (cb.svc_list_size && bta_pr_cur_service() == BTA_PR_BPP_SERVICE_ID)) {
    bta_bp_cancel_job();
  } else if (cb.bic_handle != BTA_BIC_NO_HANDLE) {
    if (hooks() && hooks()->deregister) hooks()->deregister();
  } else if (cb.obx_handle != OBX_HANDLE_NULL) {
    OBX_DisconnectReq(cb.obx_handle, nullptr);
  } else {
    bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
  }
}

// ---- ends ----

void initialize() {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.p_pkt) GKI_freebuf(cb.p_pkt);
  cb.p_pkt = nullptr;
  close_file();
  for (char** pp : {&cb.p_name, &cb.p_type, &cb.p_other_fmts}) {
    if (*pp) GKI_freebuf(*pp);
    *pp = nullptr;
  }
  if (cb.p_img_desc) GKI_freebuf(cb.p_img_desc);
  cb.p_img_desc = nullptr;
  bta_bp_reset();
  if (hooks() && hooks()->freexmldata) hooks()->freexmldata();
  cb.put_pending = FALSE;
  cb.format = 0;
  cb.status = 0;
  cb.obx_handle = OBX_HANDLE_NULL;
  if (cb.disabling) {
    cb.enabled = cb.disabling = FALSE;
    bta_pr_run(BTA_PR_DISABLE_CMPL_EVT);
  }
}

void close_complete() {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.op == BTA_PR_OP_GETCAPS) {
    bta_pr_report_caps();
  } else {
    cb.read_pending = FALSE;
    bta_sys_conn_close(BTA_ID_PR, cb.app_id, cb.bd_addr);
    bta_sys_stop_timer(&cb.bp.timer);
    tBTA_PR r{};
    r.status = cb.status;
    send(BTA_PR_CLOSE_EVT, &r);
  }
  initialize();
  cb.op = BTA_PR_OP_NONE;
}

// ---- the imaging client's and server's events ----

void bta_pr_bis_cback(UINT8 event, void* p_data) {
  tBTA_PR_CB& cb = bta_pr_cb;
  APPL_TRACE_DEBUG("bta_pr_bis_cback: event %d", event);
  switch (event) {
    case BTA_BIS_ENABLE_EVT: APPL_TRACE_DEBUG("handle: %d", cb.bis_handle); break;
    case BTA_BIS_OPEN_EVT: APPL_TRACE_DEBUG("Object channel opened"); break;
    case BTA_BIS_CLOSE_EVT:
      APPL_TRACE_DEBUG("Object channel disconnected, disconnecting the primary channel...");
      BTA_BicClose(cb.bic_handle);
      break;
    case BTA_BIS_GET_PART_EVT: {
      auto* ind = static_cast<tBIP_PARTIAL_IND*>(p_data);
      APPL_TRACE_DEBUG("iname: %s", ind ? ind->name : "");
      tBTA_PR r{};
      r.p_name = ind ? ind->name : "";
      send(BTA_PR_PARTIAL_IMAGE_EVT, &r);
      break;
    }
    default: break;
  }
}

void bta_pr_bic_cback(UINT8 event, void* p_data) {
  tBTA_PR_CB& cb = bta_pr_cb;
  APPL_TRACE_DEBUG("bta_pr_bic_cback: event %d", event);
  switch (event) {
    case BTA_BCI_REGISTER_EVT: {
      UINT8 h = static_cast<tBTA_BIC_REGISTER*>(p_data)->handle;
      if (h == BTA_BIC_NO_HANDLE) {
        cb.status = BTA_PR_START_FAIL;
        bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
        return;
      }
      cb.bic_handle = h;
      UINT16 features = cb.found_count ? cb.found[cb.found_count - 1].bi_features : 0;
      APPL_TRACE_DEBUG("handle: %d, op:%d, features: 0x%x, format:%d", h, cb.op, features, cb.format);
      if ((cb.op == BTA_PR_OP_GETCAPS && (features & 0x20)) || cb.format == BTA_PR_DPOF_FMT)
        BTA_BicAdvancedPrint(h, cb.sec_mask, cb.bd_addr, cb.scn, bta_pr_bis_cback);
      else
        BTA_BicImagePush(h, cb.sec_mask, cb.bd_addr, cb.scn);
      break;
    }
    case BTA_BIC_OPEN_EVT: {
      bta_sys_conn_open(BTA_ID_PR, cb.app_id, cb.bd_addr);
      tBTA_PR r{};
      r.service = BTA_PR_BIP_SERVICE_ID;
      send(BTA_PR_OPEN_EVT, &r);
      cb.status = BTA_PR_OK;
      if (cb.op == BTA_PR_OP_GETCAPS) {
        BTA_BicImagingCapabilities(cb.bic_handle);
      } else if (cb.format == BTA_PR_DPOF_FMT) {
        BTA_BicPrintDpof(cb.bic_handle, cb.p_name, bta_pr_bis_cback);
      } else {
        tBIP_IMAGE_DESC d{};
        if (cb.p_img_desc) {
          d.size = cb.p_img_desc->size, d.width = cb.p_img_desc->width, d.height = cb.p_img_desc->height;
          d.width2 = cb.p_img_desc->width2, d.height2 = cb.p_img_desc->height2, d.transform = cb.p_img_desc->transform;
        }
        std::strcpy(d.encoding, cb.img_type == 1 ? "GIF" : "JPEG");
        BTA_BicPutImage(cb.bic_handle, cb.p_name, &d);
      }
      break;
    }
    case BTA_BIC_AUTH_EVT: {
      tBTA_PR r{};
      r.p_data = p_data;
      send(BTA_PR_AUTH_EVT, &r);
      break;
    }
    case BTA_BIC_CLOSE_EVT: {
      UINT8 cs = static_cast<tBTA_BIC_CLOSE*>(p_data)->status;
      if (cb.p_img_desc) GKI_freebuf(cb.p_img_desc);
      cb.p_img_desc = nullptr;
      if (cb.bic_handle != BTA_BIC_NO_HANDLE) BTA_BicDeRegister(cb.bic_handle);
      cb.bic_handle = BTA_BIC_NO_HANDLE;
      bta_sys_conn_close(BTA_ID_PR, cb.app_id, cb.bd_addr);
      UINT16 next = BTA_PR_CLOSE_CMPL_EVT;
      if (cb.status == 0) {
        if (cs == BTA_BIC_CLOSE_GOOD) {
          cb.status = BTA_PR_OK;
        } else if (cs == BTA_BIC_CLOSE_BAD_REQ && cb.svc_idx + 1 < cb.svc_list_size) {
          ++cb.svc_idx;
          next = BTA_PR_SDP_NEXT_EVT;
        } else {
          cb.status = BTA_PR_FAIL;
        }
      }
      APPL_TRACE_DEBUG("status: %d, pr_sm_evt: 0x%x", cb.status, next);
      if (next == BTA_PR_SDP_NEXT_EVT) {
        tBTA_PR_SDP_MSG m{};
        m.hdr.event = next;
        bta_pr_sm_execute(next, &m.hdr);
      } else {
        bta_pr_run(next);
      }
      break;
    }
    case BTA_BIC_PROGRESS_EVT: {
      auto* p = static_cast<tBTA_BIC_PROGRESS*>(p_data);
      tBTA_PR r{};
      r.prog = {p->total, p->bytes};
      send(BTA_PR_PROGRESS_EVT, &r);
      break;
    }
    case BTA_BIC_PUT_RSP_EVT: {
      UINT8 code = static_cast<tBTA_BIC_PUT_RSP*>(p_data)->rsp_code;
      if (code != OBX_RSP_OK) {
        cb.status = BTA_PR_FAIL;
        BTA_BicClose(cb.bic_handle);
      } else if (cb.format != BTA_PR_DPOF_FMT) {
        BTA_BicClose(cb.bic_handle);
      }
      break;
    }
    case BTA_BIC_THUMBNAIL_EVT:
      BTA_BicPutThumbnail(cb.bic_handle, cb.p_name, static_cast<tBTA_BIC_THUMBNAIL*>(p_data)->img_handle);
      send(BTA_PR_THUMBNAIL_EVT, nullptr);
      break;
    case BTA_BIC_CAPABILITIES_EVT: {
      auto* e = static_cast<tBTA_BIC_CAPS_EVT*>(p_data);
      bi_freexmldata();
      cb.p_caps = e->p_caps;
      e->p_caps = nullptr;
      BTA_BicClose(cb.bic_handle);
      break;
    }
    default: APPL_TRACE_WARNING("bta_pr_bic_cback unhandled event"); break;
  }
}

// ---- the machine ----

enum Act {
  START_CLIENT,
  STOP_CLIENT,
  INIT_GETCAPS,
  INIT_PRINT,
  SEND_AUTHRSP,
  SDP_NEXT,
  CI_READ,
  CI_OPEN,
  OBX_CONN_RSP,
  CLOSE,
  OBX_ABORT_RSP,
  OBX_PASSWORD,
  OBX_TIMEOUT,
  OBX_PUT_RSP,
  TRANS_CMPL,
  FREE_DB,
  IGNORE_OBX,
  FIND_SERVICE,
  INITIALIZE,
  SND_PART,
  CLOSE_COMPLETE,
  SET_DISABLE,
  NONE
};
struct Row {
  UINT8 a1, a2, next;
};
#define R(a, b, n) {a, b, BTA_PR_##n##_ST}
const Row kTable[4][21] = {
    {R(SET_DISABLE, INITIALIZE, IDLE), R(NONE, NONE, IDLE), R(INIT_GETCAPS, FIND_SERVICE, W4_CONN),
     R(INIT_PRINT, FIND_SERVICE, W4_CONN), R(NONE, NONE, IDLE), R(NONE, NONE, IDLE), R(NONE, NONE, IDLE),
     R(NONE, NONE, IDLE), R(NONE, NONE, IDLE), R(NONE, NONE, IDLE), R(IGNORE_OBX, NONE, IDLE),
     R(IGNORE_OBX, NONE, IDLE), R(IGNORE_OBX, NONE, IDLE), R(IGNORE_OBX, NONE, IDLE), R(IGNORE_OBX, NONE, IDLE),
     R(IGNORE_OBX, NONE, IDLE), R(NONE, NONE, IDLE), R(NONE, NONE, IDLE), R(NONE, NONE, IDLE), R(NONE, NONE, CONN),
     R(NONE, NONE, IDLE)},
    {R(SET_DISABLE, STOP_CLIENT, CLOSING), R(STOP_CLIENT, NONE, CLOSING), R(NONE, NONE, CLOSING),
     R(SND_PART, NONE, W4_CONN), R(SEND_AUTHRSP, NONE, W4_CONN), R(FREE_DB, START_CLIENT, W4_CONN),
     R(FREE_DB, SDP_NEXT, W4_CONN), R(FREE_DB, CLOSE_COMPLETE, IDLE), R(NONE, NONE, W4_CONN), R(NONE, NONE, W4_CONN),
     R(OBX_CONN_RSP, NONE, CONN), R(IGNORE_OBX, NONE, W4_CONN), R(OBX_TIMEOUT, NONE, W4_CONN),
     R(OBX_PASSWORD, NONE, W4_CONN), R(CLOSE, NONE, CLOSING), R(IGNORE_OBX, NONE, W4_CONN),
     R(TRANS_CMPL, STOP_CLIENT, CLOSING), R(CLOSE_COMPLETE, NONE, IDLE), R(NONE, NONE, IDLE), R(NONE, NONE, CONN),
     R(NONE, NONE, CONN)},
    {R(SET_DISABLE, STOP_CLIENT, CLOSING), R(STOP_CLIENT, NONE, CLOSING), R(NONE, NONE, CONN), R(NONE, NONE, CONN),
     R(SEND_AUTHRSP, NONE, CONN), R(NONE, NONE, CONN), R(NONE, NONE, CONN), R(NONE, NONE, CONN),
     R(CI_READ, NONE, CONN), R(CI_OPEN, NONE, CONN), R(IGNORE_OBX, NONE, CONN), R(IGNORE_OBX, NONE, CONN),
     R(OBX_TIMEOUT, NONE, CONN), R(OBX_PASSWORD, NONE, CONN), R(CLOSE, NONE, CLOSING), R(OBX_PUT_RSP, NONE, CONN),
     R(TRANS_CMPL, STOP_CLIENT, CLOSING), R(CLOSE_COMPLETE, NONE, IDLE), R(NONE, NONE, IDLE), R(NONE, NONE, CONN),
     R(NONE, NONE, CONN)},
    {R(SET_DISABLE, NONE, CLOSING), R(NONE, NONE, CLOSING), R(NONE, NONE, CLOSING), R(NONE, NONE, CLOSING),
     R(NONE, NONE, CLOSING), R(FREE_DB, CLOSE, IDLE), R(NONE, NONE, IDLE), R(FREE_DB, CLOSE, IDLE),
     R(CLOSE_COMPLETE, NONE, IDLE), R(CLOSE_COMPLETE, NONE, IDLE), R(STOP_CLIENT, NONE, CLOSING),
     R(OBX_ABORT_RSP, NONE, CLOSING), R(IGNORE_OBX, NONE, CLOSING), R(IGNORE_OBX, NONE, CLOSING),
     R(CLOSE, NONE, CLOSING), R(IGNORE_OBX, NONE, CLOSING), R(NONE, NONE, CLOSING), R(CLOSE_COMPLETE, NONE, IDLE),
     R(NONE, NONE, IDLE), R(NONE, NONE, CLOSING), R(NONE, NONE, IDLE)},
};
#undef R

void act(UINT8 a, BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  switch (a) {
    case START_CLIENT: start_client(p_msg); break;
    case STOP_CLIENT: stop_client(); break;
    case INIT_GETCAPS: bta_pr_init_getcaps(reinterpret_cast<tBTA_PR_API_GETCAPS*>(p_msg)); break;
    case INIT_PRINT: bta_pr_init_print(reinterpret_cast<tBTA_PR_API_PRINT*>(p_msg)); break;
    case SEND_AUTHRSP: send_authrsp(p_msg); break;
    case SDP_NEXT: bta_pr_sdp_next(reinterpret_cast<tBTA_PR_SDP_MSG*>(p_msg)); break;
    case CI_READ: ci_read(p_msg); break;
    case CI_OPEN: ci_open(p_msg); break;
    case OBX_CONN_RSP: obx_conn_rsp(p_msg); break;
    case CLOSE:
      free_obx_pkt(p_msg);
      if (!cb.read_pending) bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
      break;
    case OBX_ABORT_RSP:
      free_obx_pkt(p_msg);
      OBX_DisconnectReq(cb.obx_handle, nullptr);
      break;
    case OBX_PASSWORD: obx_password(p_msg); break;
    case OBX_TIMEOUT:
    case IGNORE_OBX: free_obx_pkt(p_msg); break;
    case OBX_PUT_RSP: obx_put_rsp(p_msg); break;
    case TRANS_CMPL: break;  // the status is set where the job ends
    case FREE_DB:
      if (cb.p_db) GKI_freebuf(cb.p_db);
      cb.p_db = nullptr;
      break;
    case FIND_SERVICE:
      // A print whose start failed (no name buffer, no imaging for a
      // print order) has already closed: nothing to search.
      if (cb.state == BTA_PR_W4_CONN_ST && cb.op != BTA_PR_OP_NONE && cb.svc_list_size) bta_pr_find_service();
      else if (cb.state == BTA_PR_W4_CONN_ST && cb.op != BTA_PR_OP_NONE) bta_pr_run(BTA_PR_SDP_FAIL_EVT);
      break;
    case INITIALIZE: initialize(); break;
    case SND_PART: {
      // In W4_CONN a print message carrying only a name is the
      // application's partial-image answer; a real print request there is
      // ignored.
      auto* m = reinterpret_cast<tBTA_PR_API_PRINT*>(p_msg);
      if (m->services == 0 && p_bta_pr_cfg->bi_supported && hooks() && hooks()->snd_part) hooks()->snd_part(m->p_name);
      break;
    }
    case CLOSE_COMPLETE: close_complete(); break;
    case SET_DISABLE: cb.disabling = TRUE; break;
    default: break;
  }
}

}  // namespace

const tBTA_PR_CFG* p_bta_pr_cfg = &bta_pr_cfg;

UINT8 bta_pr_cur_service() {
  tBTA_PR_CB& cb = bta_pr_cb;
  return cb.svc_idx < cb.svc_list_size ? cb.svc_id[cb.svc_idx] : 0;
}

void bta_pr_run(UINT16 event) {
  tBTA_PR_SDP_MSG m{};
  m.hdr.event = event;
  bta_pr_sm_execute(event, &m.hdr);
}

void bta_pr_sm_execute(UINT16 event, BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  UINT8 i = UINT8(event & 0xFF);
  if (i > 20 || cb.state > BTA_PR_CLOSING_ST) return;
  APPL_TRACE_DEBUG("BTA_PR Event Handler: State 0x%02x, Event 0x%x", cb.state, event);
  const Row& r = kTable[cb.state][i];
  UINT8 from = cb.state;
  cb.state = r.next;
  if (r.a1 != NONE) {
    act(r.a1, p_msg);
    if (r.a2 != NONE) act(r.a2, p_msg);
  }
  if (from != cb.state) APPL_TRACE_DEBUG("BTA_PR State Change: [%d] -> [%d] after Event [0x%x]", from, cb.state, event);
}

namespace {

BOOLEAN bta_pr_hdl_event(BT_HDR* p_msg) {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (p_msg->event == BTA_PR_API_ENABLE_EVT) {
    auto* m = reinterpret_cast<tBTA_PR_API_ENABLE*>(p_msg);
    if (!cb.enabled) {
      APPL_TRACE_DEBUG("BTA_PR enabled.");
      bta_sys_stop_timer(&cb.bp.timer);
      std::memset(static_cast<void*>(&cb), 0, sizeof cb);
      if (p_bta_pr_cfg->bi_supported) cb.bic_handle = BTA_BIC_NO_HANDLE;
      cb.p_cback = m->p_cback;
      cb.sec_mask = m->sec_mask;
      cb.app_id = m->app_id;
      cb.enabled = TRUE;
      cb.fd = -1;
      cb.obx_handle = OBX_HANDLE_NULL;
    }
    send(BTA_PR_ENABLE_EVT, nullptr);
    return TRUE;
  }
  // A partial-image answer (a print message with nothing but a name)
  // only means something while an imaging print runs; elsewhere, and in
  // IDLE above all, it must not start a job.
  if (p_msg->event == BTA_PR_API_PRINT_EVT && reinterpret_cast<tBTA_PR_API_PRINT*>(p_msg)->services == 0 &&
      cb.state != BTA_PR_W4_CONN_ST) {
    APPL_TRACE_DEBUG("bta_pr: partial-image answer with no imaging print ignored");
    return TRUE;
  }
  if (!cb.enabled) {
    // A message that holds a packet gives it back.
    if (p_msg->event >= BTA_PR_OBX_CONN_RSP_EVT && p_msg->event <= BTA_PR_OBX_PUT_RSP_EVT) free_obx_pkt(p_msg);
    return TRUE;
  }
  if (p_msg->event >= BTA_PR_API_CANCEL_BP_STATUS_EVT) {
    bta_bp_handle_evt(p_msg);
    return TRUE;
  }
  bta_pr_sm_execute(p_msg->event, p_msg);
  return TRUE;
}

const tBTA_SYS_REG bta_pr_reg = {bta_pr_hdl_event, BTA_PrDisable};

template <typename T>
T* new_msg(UINT16 event, size_t extra = 0) {
  auto* p = static_cast<T*>(GKI_getbuf(UINT16(sizeof(T) + extra)));
  if (!p) return nullptr;
  std::memset(static_cast<void*>(p), 0, sizeof(T) + extra);
  p->hdr.event = event;
  return p;
}

// A name copied behind a print message; false when it cannot be held.
tBTA_PR_API_PRINT* print_msg(const char* p_name) {
  size_t n = p_name ? strnlen(p_name, p_bta_fs_cfg->max_path_len + 1) : 0;
  if (n > p_bta_fs_cfg->max_path_len) return nullptr;
  auto* p = new_msg<tBTA_PR_API_PRINT>(BTA_PR_API_PRINT_EVT, n + 1);
  if (!p) return nullptr;
  if (p_name) {
    p->p_name = reinterpret_cast<char*>(p + 1);
    std::memcpy(p->p_name, p_name, n);
  }
  return p;
}

}  // namespace

void BTA_PrEnable(UINT8 sec_mask, tBTA_PR_CBACK* p_cback, UINT8 app_id) {
  APPL_TRACE_API("***** BTA_PrEnable() *****");
  GKI_sched_lock();
  bta_sys_register(BTA_ID_PR, &bta_pr_reg);
  GKI_sched_unlock();
  if (auto* p = new_msg<tBTA_PR_API_ENABLE>(BTA_PR_API_ENABLE_EVT)) {
    p->p_cback = p_cback;
    p->sec_mask = sec_mask;
    p->app_id = app_id;
    bta_sys_sendmsg(p);
  }
}

void BTA_PrDisable() {
  APPL_TRACE_API("***** BTA_PrDisable() *****");
  // The application task's profile switch is traced as the device
  // manager's calls are.
  stack_call_record("BTA_PrDisable");
  bta_sys_deregister(BTA_ID_PR);
  if (auto* p = new_msg<tBTA_PR_SDP_MSG>(BTA_PR_API_DISABLE_EVT)) bta_sys_sendmsg(p);
}

void BTA_PrAbort() {
  APPL_TRACE_API("***** BTA_PrAbort() *****");
  if (auto* p = new_msg<tBTA_PR_SDP_MSG>(BTA_PR_API_CLOSE_EVT)) bta_sys_sendmsg(p);
}

void BTA_PrGetCaps(const BD_ADDR bd_addr, UINT32 services) {
  APPL_TRACE_API("***** BTA_PrGetCaps() *****");
  if (auto* p = new_msg<tBTA_PR_API_GETCAPS>(BTA_PR_API_GETCAPS_EVT)) {
    bdcpy(p->bd_addr, bd_addr);
    p->services = services;
    bta_sys_sendmsg(p);
  }
}

void BTA_PrPrint(const BD_ADDR bd_addr, UINT32 services, UINT8 format, const char* p_type, const char* p_name,
                 const tBTA_PR_BI_PARAMS* p_bip_params, const tBTA_PR_BP_PARAMS* p_bpp_params) {
  APPL_TRACE_API("***** BTA_PrPrint() *****");
  tBTA_PR_API_PRINT* p = print_msg(p_name ? p_name : "");
  if (!p) return;
  bdcpy(p->bd_addr, bd_addr);
  p->format = format;
  p->services = services;
  if (p_type) std::snprintf(p->type, sizeof p->type, "%s", p_type);
  if (p_bip_params) p->bip = *p_bip_params, p->p_bip = &p->bip;
  if (p_bpp_params) p->bpp = *p_bpp_params, p->p_bpp = &p->bpp;
  bta_sys_sendmsg(p);
}

void BTA_PrAuthRsp(const char* p_password, const char* p_userid) {
  APPL_TRACE_API("***** BTA_PrAuthRsp() *****");
  auto* p = new_msg<tBTA_PR_API_AUTHRSP>(BTA_PR_API_AUTHRSP_EVT);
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

void BTA_PrPartialImageRsp(const char* p_name) {
  APPL_TRACE_API("***** BTA_PrPartialImageRsp() *****");
  if (!p_bta_pr_cfg->bi_supported) return;
  if (tBTA_PR_API_PRINT* p = print_msg(p_name)) bta_sys_sendmsg(p);
}

void BTA_PrCancelBpStatus() {
  APPL_TRACE_API("***** BTA_PrCancelBpStatus() *****");
  if (auto* p = new_msg<tBTA_PR_SDP_MSG>(BTA_PR_API_CANCEL_BP_STATUS_EVT)) bta_sys_sendmsg(p);
}

void BTA_PrRefObjRsp(const char* p_name) {
  APPL_TRACE_API("***** BTA_PrRefObjRsp() *****");
  size_t n = p_name ? strnlen(p_name, p_bta_fs_cfg->max_path_len + 1) : 0;
  if (n > p_bta_fs_cfg->max_path_len) return;
  auto* p = new_msg<tBTA_PR_API_REF_OBJ>(BTA_PR_API_REF_OBJ_RSP_EVT, n + 1);
  if (!p) return;
  if (p_name) {
    p->p_name = reinterpret_cast<char*>(p + 1);
    std::memcpy(p->p_name, p_name, n);
  }
  bta_sys_sendmsg(p);
}
