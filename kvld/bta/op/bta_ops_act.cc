// The object push server's actions: a push written as it arrives, the
// pull of the default card, abort, disconnect and close, each answered
// with its OBEX response.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "bta/dm/bta_dm_api.h"
#include "bta/fs/bta_fs_co.h"
#include "bta/op/bta_ops_int.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/sdp/sdp_api.h"

namespace {

#define BTA_OPS_SEC_SERVICE 6
#define BTA_OPS_UUID 0x1105
#define BTA_OPS_AMP_CRITERIA 5
#define BTA_OPS_VCARD_TYPE "text/x-vcard"

UINT16 path_size() { return UINT16(p_bta_fs_cfg->max_path_len + 1); }
UINT16 name_size() { return UINT16(p_bta_fs_cfg->max_file_len + 1); }

void free_pkt(BT_HDR** pp) { utl_freebuf(reinterpret_cast<void**>(pp)); }

void report_progress(tBTA_OPS_CB* p_cb, UINT16 bytes, tBTA_OP_OPER op) {
  tBTA_OPS data{};
  data.prog.obj_size = p_cb->file_length;
  data.prog.bytes = bytes;
  data.prog.operation = op;
  if (p_cb->p_cback) p_cb->p_cback(BTA_OPS_PROGRESS_EVT, &data);
}

void access_req(tBTA_OPS_CB* p_cb, tBTA_OP_OPER oper, const char* p_type) {
  tBTA_OPS data{};
  data.access.p_name = p_cb->p_name;
  data.access.p_type = p_type;
  data.access.size = p_cb->file_length;
  if (const char* dev = BTM_SecReadDevName(p_cb->bd_addr))
    snprintf(data.access.dev_name, sizeof data.access.dev_name, "%s", dev);
  bdcpy(data.access.bd_addr, p_cb->bd_addr);
  data.access.oper = oper;
  data.access.format = p_cb->obj_fmt;
  p_cb->acc_active = oper;
  if (p_cb->p_cback) p_cb->p_cback(BTA_OPS_ACCESS_EVT, &data);
}

// One Body or End-of-Body header: TRUE with its data; FALSE for none or
// both.
BOOLEAN one_body(BT_HDR* p_pkt, UINT8** p_body, UINT16* p_len, BOOLEAN* p_has) {
  const BOOLEAN body = OBX_CheckHdr(p_pkt, OBX_HDR_BODY) != nullptr;
  const BOOLEAN end = OBX_CheckHdr(p_pkt, OBX_HDR_END_OF_BODY) != nullptr;
  *p_has = body || end;
  *p_len = 0;
  if (body && end) return FALSE;
  BOOLEAN is_end;
  if (*p_has) OBX_ReadBodyHdr(p_pkt, p_body, p_len, &is_end);
  return TRUE;
}

void put_rsp(tBTA_OPS_CB* p_cb, UINT8 rsp) {
  free_pkt(&p_cb->p_pkt);
  if (rsp == OBX_RSP_OK) {
    if (p_cb->bytes) report_progress(p_cb, p_cb->bytes, BTA_OP_OPER_PUSH);
    p_cb->bytes = 0;
    if (p_cb->final_pkt) {
      tBTA_OPS data{};
      data.object.p_name = p_cb->p_name;
      data.object.format = p_cb->obj_fmt;
      if (p_cb->p_cback) p_cb->p_cback(BTA_OPS_OBJECT_EVT, &data);
      bta_ops_clean_getput(p_cb, FALSE);
    } else {
      rsp = OBX_RSP_CONTINUE;
    }
  } else {
    p_cb->obx_oper = OPS_OP_NONE;
  }
  OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
}

// Writes the body of the packet in hand, or answers at once.
void write_body(tBTA_OPS_CB* p_cb, BOOLEAN first) {
  UINT8* body = nullptr;
  UINT16 len = 0;
  BOOLEAN has = FALSE;
  if (!one_body(p_cb->p_pkt, &body, &len, &has) || (!has && !first)) {
    bta_ops_clean_getput(p_cb, TRUE);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  if (!has) {
    if (BTA_DmNeedAmp(p_cb->file_length)) OBX_ChangeCriteria(p_cb->obx_handle, BTA_OPS_AMP_CRITERIA);
    put_rsp(p_cb, OBX_RSP_OK);
    return;
  }
  p_cb->bytes = len;
  if (len == 0) {
    put_rsp(p_cb, OBX_RSP_OK);
    return;
  }
  p_cb->cout_active = TRUE;
  bta_fs_co_write(p_cb->fd, body, len, BTA_OPS_CI_WRITE_EVT, 0, p_cb->app_id);
}

void push_first(tBTA_OPS_CB* p_cb, BT_HDR* p_pkt) {
  UINT8 rsp = 0;
  p_cb->p_path = static_cast<char*>(GKI_getbuf(UINT16(path_size() + name_size())));
  if (p_cb->p_path == nullptr) {
    rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
  } else {
    p_cb->p_path[0] = '\0';
    p_cb->p_name = p_cb->p_path + path_size();
    p_cb->p_name[0] = '\0';
    if (!OBX_ReadUtf8NameHdr(p_pkt, reinterpret_cast<UINT8*>(p_cb->p_name), name_size()) ||
        !bta_fs_name_ok(p_cb->p_name, FALSE)) {
      rsp = OBX_RSP_BAD_REQUEST;
    } else if ((p_cb->obj_fmt = bta_ops_fmt_supported(p_cb->p_name, p_cb->formats)) == 0) {
      rsp = OBX_RSP_UNSUPPORTED_MEDIA_TYPE;
    }
  }
  if (rsp) {
    GKI_freebuf(p_pkt);
    utl_freebuf(reinterpret_cast<void**>(&p_cb->p_path));
    p_cb->p_name = nullptr;
    OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
    return;
  }
  if (!OBX_ReadLengthHdr(p_pkt, &p_cb->file_length)) p_cb->file_length = 0xFFFFFFFF;
  p_cb->p_pkt = p_pkt;
  p_cb->obx_oper = OPS_OP_PUSH_OBJ;
  // The Type header's text, terminated, for the access event.
  char type[64] = "";
  UINT8* p_type = nullptr;
  UINT16 type_len = 0;
  const BOOLEAN has_type = OBX_ReadTypeHdr(p_pkt, &p_type, &type_len);
  if (has_type) snprintf(type, sizeof type, "%.*s", int(type_len), reinterpret_cast<char*>(p_type));
  access_req(p_cb, BTA_OP_OPER_PUSH, has_type ? type : nullptr);
}

void pull_first(tBTA_OPS_CB* p_cb, BT_HDR* p_pkt) {
  UINT8* type = nullptr;
  UINT16 type_len = 0;
  const size_t n = strlen(BTA_OPS_VCARD_TYPE);
  const BOOLEAN vcard = p_pkt && OBX_ReadTypeHdr(p_pkt, &type, &type_len) &&
                        (type_len == n || (type_len == n + 1 && type[n] == '\0')) &&
                        strncasecmp(reinterpret_cast<char*>(type), BTA_OPS_VCARD_TYPE, n) == 0;
  const UINT16 name_len = p_pkt ? OBX_ReadHdrLen(p_pkt, OBX_HDR_NAME) : 0xFFFF;
  if (p_pkt) GKI_freebuf(p_pkt);
  if (!vcard || (name_len != 0xFFFF && name_len != 3)) {
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_FORBIDDEN, nullptr);
    return;
  }
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, 660);
  p_cb->p_path = static_cast<char*>(GKI_getbuf(UINT16(path_size() + 1)));
  if (p_cb->p_pkt == nullptr || p_cb->p_path == nullptr) {
    free_pkt(&p_cb->p_pkt);
    utl_freebuf(reinterpret_cast<void**>(&p_cb->p_path));
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  p_cb->p_path[0] = '\0';
  p_cb->p_name = p_cb->p_path;
  p_cb->obj_fmt = BTA_OP_VCARD21_FMT;
  p_cb->obx_oper = OPS_OP_PULL_OBJ;
  p_cb->file_length = 0xFFFFFFFF;
  access_req(p_cb, BTA_OP_OPER_PULL, nullptr);
}

void get_rsp_fail(tBTA_OPS_CB* p_cb, UINT8 rsp) {
  bta_ops_clean_getput(p_cb, FALSE);
  OBX_GetRsp(p_cb->obx_handle, rsp, nullptr);
}

// Clears the call-out mark; TRUE when an abort was waiting for it (the
// transfer is then released and the abort answered).
BOOLEAN ci_common(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  p_cb->cout_active = FALSE;
  if (!p_cb->aborting) return FALSE;
  if (p_data->hdr.event == BTA_OPS_CI_OPEN_EVT && p_data->open_evt.status == BTA_FS_ST_OK && p_cb->fd < 0)
    p_cb->fd = p_data->open_evt.fd;
  if (p_data->hdr.event == BTA_OPS_CI_READ_EVT) APPL_TRACE_ERROR("OPS PUSH OBJ: Finished ABORTING!!!");
  bta_ops_clean_getput(p_cb, TRUE);
  OBX_AbortRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
  return TRUE;
}

}  // namespace

tBTA_OP_FMT bta_ops_fmt_supported(const char* p_name, tBTA_OP_FMT_MASK formats) {
  static const char* const kExt[] = {"vcf", "vcd", "vcs", "ics", "vnt", "vmg"};
  const char* dot = p_name ? strrchr(p_name, '.') : nullptr;
  if (dot && strlen(dot + 1) == 3) {
    for (int i = 0; i < 6; ++i)
      if (strcasecmp(dot + 1, kExt[i]) == 0) return (formats & (1u << i)) ? tBTA_OP_FMT(i + 1) : 0;
  }
  return (formats & BTA_OP_ANY_MASK) ? BTA_OP_OTHER_FMT : 0;
}

void bta_ops_clean_getput(tBTA_OPS_CB* p_cb, BOOLEAN is_aborted) {
  free_pkt(&p_cb->p_pkt);
  if (p_cb->fd >= 0) {
    bta_fs_co_close(p_cb->fd, p_cb->app_id);
    p_cb->fd = -1;
    if (is_aborted && p_cb->obx_oper == OPS_OP_PUSH_OBJ && p_cb->p_path && p_cb->p_path[0]) {
      tBTA_FS_CO_STATUS s = bta_fs_co_unlink(p_cb->p_path, p_cb->app_id);
      APPL_TRACE_WARNING("OPS: Remove ABORTED Push File Operation [%s], status 0x%02x", p_cb->p_path, s);
    }
  }
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_path));
  p_cb->p_name = nullptr;
  p_cb->file_length = 0xFFFFFFFF;
  p_cb->aborting = FALSE;
  p_cb->obx_oper = OPS_OP_NONE;
  p_cb->bytes = 0;
  p_cb->acc_active = 0;
  OBX_ChangeCriteria(p_cb->obx_handle, 0x80000000u | BTA_OPS_AMP_CRITERIA);
}

void bta_ops_api_disable(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  // A call-out still out answers into IDLE, where its file is let go.
  (void)p_data;
  bta_ops_clean_getput(p_cb, TRUE);
  OBX_StopServer(p_cb->obx_handle);
  if (p_cb->sdp_handle) SDP_DeleteRecord(p_cb->sdp_handle);
  p_cb->sdp_handle = 0;
  bta_sys_remove_uuid(BTA_OPS_UUID);
  BTM_FreeSCN(p_cb->scn);
  BTM_SecClrService(BTA_OPS_SEC_SERVICE);
  p_cb->obx_handle = 0;
  p_cb->cout_active = FALSE;
}

void bta_ops_api_accessrsp(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  const tBTA_OPS_API_ACCESSRSP& a = p_data->api_access;
  if (p_cb->acc_active == 0) {
    APPL_TRACE_WARNING("OPS ACCRSP: Unknown tBTA_OP_OPER value (%d)", a.oper);
    return;
  }
  if (a.oper != p_cb->acc_active) return;
  p_cb->acc_active = 0;
  // A path too long for the buffer is refused, never cut to another name.
  const BOOLEAN fits = strlen(a.p_name) < path_size();
  if (a.oper == BTA_OP_OPER_PUSH) {
    if (a.access != BTA_OP_ACCESS_ALLOW || !fits) {
      const UINT8 rsp = !fits ? OBX_RSP_INTERNAL_SERVER_ERROR
                        : a.access == BTA_OP_ACCESS_NONSUP ? OBX_RSP_UNSUPPORTED_MEDIA_TYPE
                                                           : OBX_RSP_UNAUTHORIZED;
      bta_ops_clean_getput(p_cb, FALSE);
      OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
      return;
    }
    snprintf(p_cb->p_path, path_size(), "%s", a.p_name);
    // The folder pushed objects go to is served from now on: a pushed
    // object is never written through a link there.
    bta_fs_co_add_served_folder_of(p_cb->p_path);
    p_cb->cout_active = TRUE;
    bta_fs_co_open(p_cb->p_path, BTA_FS_OPEN_RDWR | BTA_FS_OPEN_CREATE | BTA_FS_OPEN_TRUNC, p_cb->file_length,
                   BTA_OPS_CI_OPEN_EVT, p_cb->app_id);
    return;
  }
  if (a.access != BTA_OP_ACCESS_ALLOW || !fits || a.p_name[0] == '\0') {
    get_rsp_fail(p_cb, fits && a.access != BTA_OP_ACCESS_ALLOW ? OBX_RSP_UNAUTHORIZED : OBX_RSP_NOT_FOUND);
    return;
  }
  snprintf(p_cb->p_path, path_size(), "%s", a.p_name);
  p_cb->cout_active = TRUE;
  bta_fs_co_open(p_cb->p_path, BTA_FS_OPEN_RDONLY, 0, BTA_OPS_CI_OPEN_EVT, p_cb->app_id);
}

void bta_ops_api_close(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA*) {
  OBX_DisconnectRsp(p_cb->obx_handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
}

void bta_ops_ci_open(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  if (ci_common(p_cb, p_data)) return;
  const tBTA_FS_CI_OPEN_EVT& o = p_data->open_evt;
  if (p_cb->obx_oper == OPS_OP_PUSH_OBJ) {
    if (o.status != BTA_FS_ST_OK) {
      const UINT8 rsp = o.status == BTA_FS_ST_DENIED     ? OBX_RSP_UNAUTHORIZED
                        : o.status == BTA_FS_ST_NO_SPACE ? OBX_RSP_DATABASE_FULL
                                                         : OBX_RSP_INTERNAL_SERVER_ERROR;
      bta_ops_clean_getput(p_cb, FALSE);
      OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
      return;
    }
    p_cb->fd = o.fd;
    write_body(p_cb, TRUE);
    return;
  }
  if (p_cb->obx_oper == OPS_OP_PULL_OBJ) {
    if (o.status != BTA_FS_ST_OK) {
      get_rsp_fail(p_cb, o.status == BTA_FS_ST_DENIED ? OBX_RSP_UNAUTHORIZED : OBX_RSP_NOT_FOUND);
      return;
    }
    p_cb->fd = o.fd;
    p_cb->file_length = o.file_size;
    const char* last = strrchr(p_cb->p_path, p_bta_fs_cfg->path_separator);
    OBX_AddUtf8NameHdr(p_cb->p_pkt, reinterpret_cast<const UINT8*>(last ? last + 1 : p_cb->p_path));
    UINT8 rsp = OBX_RSP_OK;
    if (o.file_size != 0xFFFFFFFF) {
      OBX_AddLengthHdr(p_cb->p_pkt, o.file_size);
      if (o.file_size != 0) {
        if (BTA_DmNeedAmp(o.file_size)) OBX_ChangeCriteria(p_cb->obx_handle, BTA_OPS_AMP_CRITERIA);
        rsp = OBX_RSP_CONTINUE;
      }
    }
    BT_HDR* p = p_cb->p_pkt;
    p_cb->p_pkt = nullptr;
    if (rsp == OBX_RSP_OK) {
      // Nothing to send: the card is empty.
      OBX_AddBodyHdr(p, nullptr, 0, TRUE);
      bta_ops_clean_getput(p_cb, FALSE);
    }
    OBX_GetRsp(p_cb->obx_handle, rsp, p);
    return;
  }
  if (o.status == BTA_FS_ST_OK && o.fd >= 0) bta_fs_co_close(o.fd, p_cb->app_id);
}

void bta_ops_ci_write(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  if (ci_common(p_cb, p_data)) return;
  const tBTA_FS_CI_WRITE_EVT& w = p_data->write_evt;
  if (p_cb->obx_oper != OPS_OP_PUSH_OBJ || w.fd != p_cb->fd) return;
  if (w.status == BTA_FS_ST_OK) {
    put_rsp(p_cb, OBX_RSP_OK);
    return;
  }
  bta_ops_clean_getput(p_cb, TRUE);
  OBX_PutRsp(p_cb->obx_handle, w.status == BTA_FS_ST_NO_SPACE ? OBX_RSP_DATABASE_FULL : OBX_RSP_INTERNAL_SERVER_ERROR,
             nullptr);
}

void bta_ops_ci_read(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  if (ci_common(p_cb, p_data)) return;
  const tBTA_FS_CI_READ_EVT& r = p_data->read_evt;
  if (p_cb->obx_oper != OPS_OP_PULL_OBJ || r.fd != p_cb->fd || p_cb->p_pkt == nullptr) return;
  const UINT8 rsp = r.status == BTA_FS_ST_OK    ? OBX_RSP_CONTINUE
                    : r.status == BTA_FS_ST_EOF ? OBX_RSP_OK
                                                : OBX_RSP_INTERNAL_SERVER_ERROR;
  if (rsp == OBX_RSP_INTERNAL_SERVER_ERROR) {
    get_rsp_fail(p_cb, rsp);
    return;
  }
  const UINT16 n = r.num_read > p_cb->bytes ? p_cb->bytes : r.num_read;
  if (rsp == OBX_RSP_CONTINUE && n < p_cb->bytes)
    APPL_TRACE_WARNING("OPS Read: Requested (0x%04x), Read In (0x%04x)", p_cb->bytes, n);
  OBX_AddBodyEnd(p_cb->p_pkt, p_cb->p_start, n, rsp == OBX_RSP_OK);
  if (n) report_progress(p_cb, n, BTA_OP_OPER_PULL);
  BT_HDR* p = p_cb->p_pkt;
  p_cb->p_pkt = nullptr;
  if (rsp == OBX_RSP_OK) bta_ops_clean_getput(p_cb, FALSE);
  OBX_GetRsp(p_cb->obx_handle, rsp, p);
}

void bta_ops_obx_connect(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  tBTA_OPS_OBX_EVT& e = p_data->obx_evt;
  p_cb->peer_mtu = e.param.conn.mtu;
  bdcpy(p_cb->bd_addr, e.param.conn.peer_addr);
  utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
  OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
  bta_sys_conn_open(BTA_ID_OPS, p_cb->app_id, p_cb->bd_addr);
  if (OBX_GetControllerId(e.handle)) {
    bta_sys_amp(BTA_ID_OPS, p_cb->app_id, p_cb->bd_addr);
    p_cb->pm_state = 2;
  }
  tBTA_OPS data{};
  bdcpy(data.bd_addr, p_cb->bd_addr);
  if (p_cb->p_cback) p_cb->p_cback(BTA_OPS_OPEN_EVT, &data);
}

void bta_ops_obx_disc(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  tBTA_OPS_OBX_EVT& e = p_data->obx_evt;
  const BOOLEAN is_disc = e.obx_event == OBX_DISCONNECT_REQ_EVT;
  OBX_DisconnectRsp(e.handle, is_disc ? OBX_RSP_OK : OBX_RSP_BAD_REQUEST, nullptr);
  utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
  // Refusing a request the server does not know leaves the session up.
  if (!is_disc) p_cb->state = BTA_OPS_CONN_ST;
}

void bta_ops_obx_close(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  if (p_data->obx_evt.p_pkt) {
    APPL_TRACE_WARNING("OPS: OBX CLOSE CALLED WITH non-NULL Packet!!!");
    utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  }
  if (!p_cb->cout_active) bta_ops_sm_execute(p_cb, BTA_OPS_CLOSE_CMPL_EVT, p_data);
}

void bta_ops_close_complete(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  bta_sys_conn_close(BTA_ID_OPS, p_cb->app_id, p_cb->bd_addr);
  p_cb->cout_active = FALSE;
  // An open that answers into the close still holds the new file.
  if (p_data->hdr.event == BTA_OPS_CI_OPEN_EVT && p_data->open_evt.status == BTA_FS_ST_OK && p_cb->fd < 0 &&
      p_cb->obx_oper != OPS_OP_NONE)
    p_cb->fd = p_data->open_evt.fd;
  bta_ops_clean_getput(p_cb, TRUE);
  tBTA_OPS data{};
  bdcpy(data.bd_addr, p_cb->bd_addr);
  if (p_cb->p_cback) p_cb->p_cback(BTA_OPS_CLOSE_EVT, &data);
  std::memset(p_cb->bd_addr, 0, BD_ADDR_LEN);
}

void bta_ops_obx_abort(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  if (p_cb->cout_active) {
    p_cb->aborting = TRUE;
    return;
  }
  bta_ops_clean_getput(p_cb, TRUE);
  OBX_AbortRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
}

void bta_ops_obx_put(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  tBTA_OPS_OBX_EVT& e = p_data->obx_evt;
  BT_HDR* p_pkt = e.p_pkt;
  e.p_pkt = nullptr;
  if (p_pkt == nullptr) {
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  p_cb->final_pkt = e.param.put.final;
  if (p_cb->obx_oper == OPS_OP_PUSH_OBJ) {
    if (p_cb->cout_active || p_cb->fd < 0 || p_cb->acc_active) {
      // The peer sends on before its last packet was answered.
      GKI_freebuf(p_pkt);
      bta_ops_clean_getput(p_cb, TRUE);
      OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
      return;
    }
    free_pkt(&p_cb->p_pkt);
    p_cb->p_pkt = p_pkt;
    write_body(p_cb, FALSE);
    return;
  }
  if (p_cb->obx_oper != OPS_OP_NONE) {
    GKI_freebuf(p_pkt);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  push_first(p_cb, p_pkt);
}

void bta_ops_obx_get(tBTA_OPS_CB* p_cb, tBTA_OPS_DATA* p_data) {
  tBTA_OPS_OBX_EVT& e = p_data->obx_evt;
  BT_HDR* p_pkt = e.p_pkt;
  e.p_pkt = nullptr;
  if (p_cb->obx_oper == OPS_OP_NONE) {
    pull_first(p_cb, p_pkt);
    return;
  }
  if (p_pkt) GKI_freebuf(p_pkt);
  if (p_cb->obx_oper != OPS_OP_PULL_OBJ) {
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  if (p_cb->cout_active || p_cb->fd < 0 || p_cb->acc_active) return;
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, 8106);
  if (p_cb->p_pkt == nullptr) {
    get_rsp_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  UINT16 room = 0;
  p_cb->p_start = OBX_AddBodyStart(p_cb->p_pkt, &room);
  p_cb->bytes = room;
  p_cb->cout_active = TRUE;
  bta_fs_co_read(p_cb->fd, p_cb->p_start, room, BTA_OPS_CI_READ_EVT, 0, p_cb->app_id);
}
