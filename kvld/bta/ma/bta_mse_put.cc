// A message access session's PUT operations: pushing a message, setting a
// message's read or deleted status, registering for event reports and
// asking for an inbox update.
#include <cstring>

#include "bta/ma/bta_mse_int.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"

namespace {

tBTA_MSE_MA_SESS_CB& sess_cb(UINT8 i, UINT8 s) { return bta_mse_cb.scb[i].sess_cb[s]; }
void freebuf(void* pp) { utl_freebuf(static_cast<void**>(pp)); }

bool type_is(BT_HDR* p_pkt, const char* t) { return bta_mse_type_is(p_pkt, t); }
bool read_u8(BT_HDR* p_pkt, UINT8 tag, UINT8* p_out) { return bta_mse_read_u8(p_pkt, tag, p_out); }

void put_rsp(UINT8 i, UINT8 s, UINT8 rsp) { OBX_PutRsp(sess_cb(i, s).obx_handle, rsp, nullptr); }

void clean_notif_reg(UINT8 i, UINT8 s) {
  sess_cb(i, s).notif_status_rcv = FALSE;
  bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
}

void send_notif_reg_evt(UINT8 i, UINT8 s, tBTA_MA_STATUS status, BOOLEAN on) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  tBTA_MSE d{};
  d.notif_reg.status = status;
  d.notif_reg.mas_session_id = sess.obx_handle;
  d.notif_reg.mas_instance_id = bta_mse_cb.scb[i].mas_inst_id;
  d.notif_reg.notif_status = on;
  bdcpy(d.notif_reg.bd_addr, sess.bd_addr);
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_NOTIF_REG_EVT, &d);
}

// Sends BTA_MSE_SET_NOTIF_REG_EVT; FALSE when the request cannot stand.
bool bta_mse_send_set_notif_reg(UINT8 value, UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  UINT8 c;
  const BOOLEAN on = (value & 1) != 0;
  if (!on && !bta_mse_find_mn_cb(sess.bd_addr, &c)) return false;
  tBTA_MSE d{};
  d.set_notif_reg.mas_session_id = sess.obx_handle;
  d.set_notif_reg.mas_instance_id = bta_mse_cb.scb[i].mas_inst_id;
  d.set_notif_reg.notif_status = on;
  bdcpy(d.set_notif_reg.bd_addr, sess.bd_addr);
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_SET_NOTIF_REG_EVT, &d);
  return true;
}

// Remembers the registration on the link, answered when the link is up
// (or has failed).
bool wait_for_link(UINT8 c, UINT8 i, UINT8 s) {
  tBTA_MSE_MN_CB& l = bta_mse_cb.ccb[c];
  for (tBTA_MSE_MN_REG& r : l.reg_wait)
    if (!r.in_use) {
      r.in_use = TRUE;
      r.session = sess_cb(i, s).obx_handle;
      return true;
    }
  return false;
}

void bta_mse_proc_notif_reg_status(UINT8 value, UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const UINT8 inst_id = bta_mse_cb.scb[i].mas_inst_id;
  const BOOLEAN on = (value & 1) != 0;
  UINT8 c;
  tBTA_MA_STATUS status = BTA_MA_STATUS_OK;
  bool answered = false;
  if (on) {
    if (bta_mse_find_mn_cb(sess.bd_addr, &c)) {
      bta_mse_mn_add_inst_id(c, inst_id);
      // A link still being set up answers the registration when it is up.
      if (bta_mse_cb.ccb[c].state != BTA_MSE_MN_CONN_ST && wait_for_link(c, i, s)) return;
    } else {
      c = BTA_MSE_NUM_MN;
      for (UINT8 k = 0; k < BTA_MSE_NUM_MN; ++k)
        if (!bta_mse_cb.ccb[k].in_use) {
          c = k;
          break;
        }
      auto* p = c < BTA_MSE_NUM_MN ? static_cast<tBTA_MSE_MN_INT_OPEN*>(GKI_getbuf(sizeof(tBTA_MSE_MN_INT_OPEN)))
                                   : nullptr;
      if (p == nullptr) {
        put_rsp(i, s, OBX_RSP_SERVICE_UNAVAILABLE);
        answered = true;
        status = BTA_MA_STATUS_FAIL;
      } else {
        std::memset(p, 0, sizeof *p);
        tBTA_MSE_MN_CB& l = bta_mse_cb.ccb[c];
        l = tBTA_MSE_MN_CB{};
        l.in_use = TRUE;  // taken now; the open message fills in the rest
        bdcpy(l.bd_addr, sess.bd_addr);
        bta_mse_mn_add_inst_id(c, inst_id);
        wait_for_link(c, i, s);
        p->hdr.event = BTA_MSE_MN_INT_OPEN_EVT;
        p->ccb_idx = c;
        bdcpy(p->bd_addr, sess.bd_addr);
        p->sec_mask = 0x36;
        bta_sys_sendmsg(p);
        return;
      }
    }
  } else if (bta_mse_find_mn_cb(sess.bd_addr, &c)) {
    const tBTA_MSE_MN_CB& l = bta_mse_cb.ccb[c];
    if ((l.state == BTA_MSE_MN_W4_CONN_ST || l.state == BTA_MSE_MN_CONN_ST) &&
        bta_mse_mn_is_ok_to_close_mn(sess.bd_addr, inst_id)) {
      auto* p = static_cast<tBTA_MSE_MN_INT_CLOSE*>(GKI_getbuf(sizeof(tBTA_MSE_MN_INT_CLOSE)));
      if (p == nullptr) {
        put_rsp(i, s, OBX_RSP_SERVICE_UNAVAILABLE);
        answered = true;
        status = BTA_MA_STATUS_FAIL;
      } else {
        std::memset(p, 0, sizeof *p);
        bta_mse_mn_remove_inst_id(c, inst_id);
        p->hdr.event = BTA_MSE_MN_INT_CLOSE_EVT;
        p->ccb_idx = c;
        bta_sys_sendmsg(p);
      }
    } else {
      bta_mse_mn_remove_inst_id(c, inst_id);
    }
  }
  if (!answered) put_rsp(i, s, OBX_RSP_OK);
  clean_notif_reg(i, s);
  send_notif_reg_evt(i, s, status, on);
}

bool bta_mse_init_push_msg(tBTA_MSE_MA_SESS_CB& sess) {
  if (sess.push_msg.p_folder == nullptr) sess.push_msg.p_folder = static_cast<char*>(GKI_getbuf(bta_mse_name_size()));
  if (sess.push_msg.p_folder == nullptr) return false;
  sess.push_msg.p_folder[0] = 0;
  sess.push_msg.transparent = sess.push_msg.retry = sess.push_msg.charset = 0;
  sess.push_folder_rcv = sess.push_charset_rcv = sess.push_transparent_rcv = sess.push_retry_rcv = FALSE;
  sess.push_first_pkt = TRUE;
  sess.push_bytes = 0;
  return true;
}

bool bta_mse_init_set_msg_sts(tBTA_MSE_MA_SESS_CB& sess) {
  if (sess.p_sts_handle == nullptr) sess.p_sts_handle = static_cast<char*>(GKI_getbuf(17));
  if (sess.p_sts_handle == nullptr) return false;
  sess.p_sts_handle[0] = 0;
  sess.sts_handle_rcv = sess.sts_indctr_rcv = sess.sts_value_rcv = FALSE;
  return true;
}

// A push that cannot go on: a bad request, reported as failed once the
// application has allowed it.
void refuse_push(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  put_rsp(i, s, OBX_RSP_BAD_REQUEST);
  if (!sess_cb(i, s).push_first_pkt) bta_mse_send_oper_cmpl_evt(i, s, BTA_MA_STATUS_FAIL);
  freebuf(&p_data->obx_evt.p_pkt);
  bta_mse_clean_push_msg(i, s);
}

void push_put(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  BT_HDR* p = p_data->obx_evt.p_pkt;
  if (!bta_mse_app_params_ok(p, TRUE)) {
    refuse_push(i, s, p_data);
    return;
  }
  if (!sess.push_folder_rcv &&
      OBX_ReadUtf8NameHdr(p, reinterpret_cast<UINT8*>(sess.push_msg.p_folder), bta_mse_name_size())) {
    sess.push_msg.p_folder[bta_mse_name_size() - 1] = 0;
    sess.push_folder_rcv = TRUE;
    APPL_TRACE_DEBUG("Rcv folder len=%d, name=%s ", int(strlen(sess.push_msg.p_folder)), sess.push_msg.p_folder);
  }
  if (!sess.push_charset_rcv && read_u8(p, BTA_MA_APH_CHARSET, &sess.push_msg.charset)) {
    sess.push_charset_rcv = TRUE;
    APPL_TRACE_DEBUG("Rcv Charset=%d(0-native 1-UTF8)", sess.push_msg.charset);
  }
  if (!sess.push_transparent_rcv && read_u8(p, BTA_MA_APH_TRANSPARENT, &sess.push_msg.transparent))
    sess.push_transparent_rcv = TRUE;
  if (!sess.push_retry_rcv && read_u8(p, BTA_MA_APH_RETRY, &sess.push_msg.retry)) sess.push_retry_rcv = TRUE;
  UINT8* body;
  UINT16 len;
  BOOLEAN end = FALSE;
  if (!OBX_ReadBodyHdr(p, &body, &len, &end)) {
    APPL_TRACE_DEBUG("No Body or End of Body in this push msg pkt");
    put_rsp(i, s, OBX_RSP_CONTINUE);
    freebuf(&p_data->obx_evt.p_pkt);
    return;
  }
  if (!sess.push_folder_rcv || !sess.push_charset_rcv) {
    APPL_TRACE_ERROR("Not all Mandatory params are rcv before body/EndofBody: bad request");
    refuse_push(i, s, p_data);
    return;
  }
  APPL_TRACE_DEBUG("Rcv all Required params");
  sess.p_pkt = p;
  p_data->obx_evt.p_pkt = nullptr;
  sess.p_body = body;
  sess.body_len = len;
  sess.end_of_body = end;
  if (sess.push_first_pkt) {
    sess.push_first_pkt = FALSE;
    bta_mse_req_app_access(i, s);
  } else {
    bta_mse_pushmsg(i, s, FALSE);
  }
}

void sts_put(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  BT_HDR* p = p_data->obx_evt.p_pkt;
  if (!bta_mse_app_params_ok(p, TRUE)) {
    freebuf(&p_data->obx_evt.p_pkt);
    put_rsp(i, s, OBX_RSP_BAD_REQUEST);
    bta_mse_clean_set_msg_sts(i, s);
    return;
  }
  if (!sess.sts_handle_rcv && OBX_ReadUtf8NameHdr(p, reinterpret_cast<UINT8*>(sess.p_sts_handle), 17)) {
    sess.p_sts_handle[16] = 0;
    bta_ma_convert_hex_str_to_64bit_handle(sess.p_sts_handle, sess.sts_handle);
    sess.sts_handle_rcv = TRUE;
  }
  if (!sess.sts_indctr_rcv && read_u8(p, BTA_MA_APH_STS_INDCTR, &sess.sts_indctr)) sess.sts_indctr_rcv = TRUE;
  if (!sess.sts_value_rcv && read_u8(p, BTA_MA_APH_STS_VALUE, &sess.sts_value)) sess.sts_value_rcv = TRUE;
  UINT8* body;
  UINT16 len;
  BOOLEAN end = FALSE;
  const bool have_end = OBX_ReadBodyHdr(p, &body, &len, &end) && end;
  freebuf(&p_data->obx_evt.p_pkt);
  if (!have_end) {
    put_rsp(i, s, OBX_RSP_CONTINUE);
    return;
  }
  if (!sess.sts_handle_rcv || !sess.sts_indctr_rcv || !sess.sts_value_rcv) {
    put_rsp(i, s, OBX_RSP_BAD_REQUEST);
    bta_mse_clean_set_msg_sts(i, s);
    return;
  }
  if (sess.sts_indctr == 1) {
    bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_DEL_MSG);
    bta_mse_req_app_access(i, s);
    return;
  }
  const UINT8 r = bta_mse_co_set_msg_read_status(sess.obx_handle, sess.sts_handle, sess.sts_value, bta_mse_cb.app_id);
  put_rsp(i, s, r == 0 ? OBX_RSP_OK : OBX_RSP_FORBIDDEN);
  bta_mse_clean_set_msg_sts(i, s);
}

}  // namespace

void bta_mse_clean_push_msg(UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  freebuf(&sess.push_msg.p_folder);
  freebuf(&sess.p_pkt);
  sess.push_folder_rcv = sess.push_charset_rcv = sess.push_transparent_rcv = sess.push_retry_rcv = FALSE;
  sess.push_first_pkt = FALSE;
  sess.body_room = 0;
  bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
}

void bta_mse_clean_set_msg_sts(UINT8 i, UINT8 s) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  freebuf(&sess.p_sts_handle);
  sess.sts_handle_rcv = sess.sts_indctr_rcv = sess.sts_value_rcv = FALSE;
  bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
}

void bta_mse_pushmsg(UINT8 i, UINT8 s, BOOLEAN first) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  sess.cout_active = TRUE;
  sess.push_bytes += sess.body_len;
  APPL_TRACE_DEBUG("bta_mse_pushmsg i_idx=%d s_idx=%d first=%d final=%d cnt=%d", i, s, first, sess.end_of_body,
                   int(sess.push_bytes));
  bta_mse_co_push_msg(sess.obx_handle, &sess.push_msg, sess.body_len, sess.p_body, first, sess.end_of_body,
                      BTA_MSE_CI_PUSH_MSG_EVT, bta_mse_cb.app_id);
}

void bta_mse_ma_obx_put(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  BT_HDR* p = p_data->obx_evt.p_pkt;
  APPL_TRACE_DEBUG("bta_mse_ma_obx_put inst idx=%d sess idx=%d", i, s);
  UINT8* t;
  UINT16 tl;
  if (OBX_ReadTypeHdr(p, &t, &tl)) {
    tBTA_MSE_OPER want = BTA_MSE_OPER_NONE;
    if (type_is(p, "x-bt/MAP-NotificationRegistration"))
      want = BTA_MSE_OPER_NOTIF_REG;
    else if (type_is(p, "x-bt/message"))
      want = BTA_MSE_OPER_PUSH_MSG;
    else if (type_is(p, "x-bt/MAP-messageUpdate"))
      want = BTA_MSE_OPER_UPDATE_INBOX;
    else if (type_is(p, "x-bt/messageStatus"))
      want = BTA_MSE_OPER_SET_MSG_STATUS;
    // A typed PUT starts its operation; it cannot take over another one
    // (the running operation's state would be lost with it).
    if (want != BTA_MSE_OPER_NONE && sess.oper == BTA_MSE_OPER_NONE) {
      bool ok = true;
      if (want == BTA_MSE_OPER_PUSH_MSG) ok = bta_mse_init_push_msg(sess);
      if (want == BTA_MSE_OPER_SET_MSG_STATUS) ok = bta_mse_init_set_msg_sts(sess);
      if (!ok) {
        put_rsp(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
        freebuf(&p_data->obx_evt.p_pkt);
        if (want == BTA_MSE_OPER_PUSH_MSG) freebuf(&sess.push_msg.p_folder);
        if (want == BTA_MSE_OPER_SET_MSG_STATUS) freebuf(&sess.p_sts_handle);
        return;
      }
      bta_mse_set_ma_oper(i, s, want);
    } else if (want != sess.oper) {
      put_rsp(i, s, OBX_RSP_BAD_REQUEST);
      freebuf(&p_data->obx_evt.p_pkt);
      return;
    }
  }
  const BOOLEAN final = p_data->obx_evt.param.put.final;
  switch (sess.oper) {
    case BTA_MSE_OPER_PUSH_MSG:
      push_put(i, s, p_data);
      return;
    case BTA_MSE_OPER_SET_MSG_STATUS:
      sts_put(i, s, p_data);
      return;
    case BTA_MSE_OPER_NOTIF_REG: {
      UINT8 v;
      if (!bta_mse_app_params_ok(p, TRUE)) {
        put_rsp(i, s, OBX_RSP_BAD_REQUEST);
        clean_notif_reg(i, s);
        break;
      }
      if (read_u8(p, BTA_MA_APH_NOTIF_STATUS, &v)) {
        sess.notif_status_rcv = TRUE;
        sess.notif_status = v;
      }
      UINT8* body;
      UINT16 len;
      BOOLEAN end = FALSE;
      if (!final) {
        put_rsp(i, s, OBX_RSP_CONTINUE);
      } else if (!OBX_ReadBodyHdr(p, &body, &len, &end) || !end || !sess.notif_status_rcv ||
                 !bta_mse_send_set_notif_reg(sess.notif_status, i, s)) {
        put_rsp(i, s, OBX_RSP_BAD_REQUEST);
        clean_notif_reg(i, s);
      }
      break;
    }
    case BTA_MSE_OPER_UPDATE_INBOX: {
      UINT8* body;
      UINT16 len;
      BOOLEAN end = FALSE;
      if (!bta_mse_app_params_ok(p, TRUE)) {
        put_rsp(i, s, OBX_RSP_BAD_REQUEST);
        bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      } else if (!final) {
        put_rsp(i, s, OBX_RSP_CONTINUE);
      } else if (OBX_ReadBodyHdr(p, &body, &len, &end) && end) {
        tBTA_MSE d{};
        d.update_inbox_session = sess.obx_handle;
        if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_UPDATE_INBOX_EVT, &d);
      } else {
        put_rsp(i, s, OBX_RSP_BAD_REQUEST);
        bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
      }
      break;
    }
    default:
      put_rsp(i, s, OBX_RSP_BAD_REQUEST);
      break;
  }
  freebuf(&p_data->obx_evt.p_pkt);
}

void bta_mse_ma_ci_push_msg(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const tBTA_MSE_CI_PUSH_MSG& c = p_data->ci_push_msg;
  APPL_TRACE_DEBUG("bta_mse_ma_ci_push_msg inst idx=%d sess idx=%d", i, s);
  APPL_TRACE_DEBUG(" status=%d ci_last_pkt=%d obx_final=%d oper=%d", c.status, c.last_packet, sess.end_of_body,
                   sess.oper);
  sess.cout_active = FALSE;
  if (sess.aborting) {
    bta_mse_clean_getput(i, s, BTA_MA_STATUS_ABORTED);
    return;
  }
  if (sess.oper != BTA_MSE_OPER_PUSH_MSG) {
    put_rsp(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    freebuf(&sess.p_pkt);
    return;
  }
  if (c.status == BTA_MA_STATUS_OK && !sess.end_of_body) {
    APPL_TRACE_DEBUG("Not a final pkt and no error set rsp_code=Continue");
    put_rsp(i, s, OBX_RSP_CONTINUE);
    tBTA_MSE d{};
    d.push_msg_in_prog.read_size = sess.push_bytes;
    d.push_msg_in_prog.mas_session_id = sess.obx_handle;
    d.push_msg_in_prog.obj_size = sess.body_len;
    freebuf(&sess.p_pkt);
    if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_PUSH_MSG_IN_PROG_EVT, &d);
    return;
  }
  freebuf(&sess.p_pkt);
  if (c.status == BTA_MA_STATUS_OK) {
    APPL_TRACE_DEBUG("final pkt: status=%d oper=%d", c.status, sess.oper);
    BT_HDR* rsp = OBX_HdrInit(sess.obx_handle, 660);
    char text[17] = {};
    tBTA_MA_STREAM st;
    BTA_MaInitMemStream(&st, reinterpret_cast<UINT8*>(text), 16);
    if (rsp && bta_ma_stream_handle(&st, c.handle) &&
        OBX_AddUtf8NameHdr(rsp, reinterpret_cast<const UINT8*>(text))) {
      OBX_PutRsp(sess.obx_handle, OBX_RSP_OK, rsp);
    } else {
      if (rsp) GKI_freebuf(rsp);
      put_rsp(i, s, OBX_RSP_INTERNAL_SERVER_ERROR);
    }
  } else {
    put_rsp(i, s, c.status == BTA_MA_STATUS_FAIL ? OBX_RSP_UNAUTHORIZED : OBX_RSP_INTERNAL_SERVER_ERROR);
  }
  bta_mse_send_oper_cmpl_evt(i, s, c.status);
  bta_mse_clean_push_msg(i, s);
}

void bta_mse_ma_ci_del_msg(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  const tBTA_MA_STATUS st = p_data->ci_evt.status;
  APPL_TRACE_DEBUG("bta_mse_ma_ci_del_msg inst idx=%d sess idx=%d", i, s);
  APPL_TRACE_DEBUG(" status=%d oper=%d", st, sess.oper);
  sess.cout_active = FALSE;
  if (sess.aborting) bta_mse_abort_too_late(i, s);
  UINT8 rsp = OBX_RSP_OK;
  // The store's failure is the peer's failure too: never answered OK.
  if (sess.oper == BTA_MSE_OPER_DEL_MSG && st != BTA_MA_STATUS_OK)
    rsp = st == BTA_MA_STATUS_FAIL ? OBX_RSP_FORBIDDEN : OBX_RSP_INTERNAL_SERVER_ERROR;
  put_rsp(i, s, rsp);
  bta_mse_clean_set_msg_sts(i, s);
}

void bta_mse_ma_api_set_notif_reg_rsp(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  if (sess.oper != BTA_MSE_OPER_NOTIF_REG) {
    APPL_TRACE_WARNING("MSE SETNOTIFREGRSP: Unknown tBTA_MSE_OPER value (%d)", sess.oper);
    return;
  }
  if (p_data->api_rsp.status != 0) {
    put_rsp(i, s, OBX_RSP_SERVICE_UNAVAILABLE);
    clean_notif_reg(i, s);
    return;
  }
  bta_mse_proc_notif_reg_status(sess.notif_status, i, s);
}

// The link of a waiting registration is up (ok) or gone: the
// registration is answered now.
void bta_mse_mn_answer_reg(UINT8 c, BOOLEAN ok) {
  tBTA_MSE_MN_CB& l = bta_mse_cb.ccb[c];
  for (tBTA_MSE_MN_REG& r : l.reg_wait) {
    if (!r.in_use) continue;
    r.in_use = FALSE;
    for (UINT8 i = 0; i < BTA_MSE_NUM_INST; ++i)
      for (UINT8 s = 0; s < BTA_MSE_NUM_SESS; ++s) {
        tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
        if (!bta_mse_cb.scb[i].in_use || sess.state != BTA_MSE_MA_CONN_ST || sess.obx_handle != r.session ||
            sess.oper != BTA_MSE_OPER_NOTIF_REG)
          continue;
        put_rsp(i, s, ok ? OBX_RSP_OK : OBX_RSP_SERVICE_UNAVAILABLE);
        clean_notif_reg(i, s);
        send_notif_reg_evt(i, s, ok ? BTA_MA_STATUS_OK : BTA_MA_STATUS_FAIL, TRUE);
      }
  }
}

void bta_mse_ma_api_upd_ibx_rsp(UINT8 i, UINT8 s, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MA_SESS_CB& sess = sess_cb(i, s);
  if (sess.oper != BTA_MSE_OPER_UPDATE_INBOX) {
    APPL_TRACE_WARNING("MSE UPDIBXRSP: Unknown tBTA_MSE_OPER value (%d)", sess.oper);
    return;
  }
  bta_mse_set_ma_oper(i, s, BTA_MSE_OPER_NONE);
  if (p_data->api_rsp.status == 0) {
    bta_mse_co_update_inbox(sess.obx_handle, bta_mse_cb.app_id);
    put_rsp(i, s, OBX_RSP_OK);
  } else {
    put_rsp(i, s, OBX_RSP_UNAUTHORIZED);
  }
}
