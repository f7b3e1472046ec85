// The message access server's notification client: links to the peers'
// notification servers found by SDP, the event reports PUT over them,
// abort, the link timer and closing; and the two XML objects of the
// server (message-listing entries and event reports).
#include <cstring>

#include "bta/ma/bta_mse_int.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"

namespace {

typedef void (*tBTA_MSE_MN_ACT)(UINT8, tBTA_MSE_DATA*);

tBTA_MSE_MN_CB& link(UINT8 c) { return bta_mse_cb.ccb[c]; }
// Takes the address of a pointer variable of whatever type, which spares the casts at the calls.
// Passing the pointer itself would compile too, and would free the wrong thing.
void freebuf(void* pp) { utl_freebuf(static_cast<void**>(pp)); }

#define BTA_MSE_MN_UUID 0x1133
#define BTA_MSE_MN_SEC_SERVICE 44
#define BTA_MSE_MN_OBJ_SIZE 1536
// The discovery database: 500 bytes of records on a 32-bit target, as
// many records' worth where pointers are wider.
#define BTA_MSE_MN_DB_SIZE (500 * sizeof(void*) / 4)

const tOBX_TARGET bta_mse_mn_target = {
    16, {0xBB, 0x58, 0x2B, 0x41, 0x42, 0x0C, 0x11, 0xDB, 0xB0, 0xDE, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

// Feeds an event into the state machine from within an action, at once and nested. The link may be
// closed and blanked when this returns, so the actions call it as their last step.
void raise(UINT8 c, UINT16 event) {
  tBTA_MSE_DATA d{};
  d.hdr.event = event;
  d.mn_int_close.ccb_idx = c;
  bta_mse_mn_sm_execute(c, event, &d);
}

// Tells the application how a report ended. bd_addr is null when no link took the report, and the
// address in the event then stays zero.
void bta_mse_mn_send_notif_evt(UINT8 inst_id, tBTA_MA_STATUS status, const BD_ADDR bd_addr) {
  APPL_TRACE_DEBUG("status=%d ", status);
  tBTA_MSE d{};
  d.send_notif.status = status;
  d.send_notif.mas_instance_id = inst_id;
  if (bd_addr) bdcpy(d.send_notif.bd_addr, bd_addr);
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_SEND_NOTIF_EVT, &d);
}

// A link has one timer, so starting it for a new purpose replaces the old one. timer_oper records
// what is awaited, and rsp_timeout decides by it.
void bta_mse_mn_start_timer(UINT8 c, UINT8 purpose) {
  tBTA_MSE_MN_CB& l = link(c);
  l.rsp_timer.param = c + 1;
  // The event number carries the link index, which bta_mse_hdl_event turns back into c.
  bta_sys_start_timer(&l.rsp_timer, UINT16(BTA_MSE_MN_RSP0_TOUT_EVT + c), INT32(p_bta_mse_cfg->rsp_tout));
  l.timer_oper = purpose;
}

void bta_mse_mn_stop_timer(UINT8 c, UINT8 purpose) {
  tBTA_MSE_MN_CB& l = link(c);
  // A timer started for another purpose is left running: the answer to an abort must not stop the
  // timer that guards a disconnect. BTA_MSE_TIMER_OP_ALL stops it regardless.
  if (l.timer_oper == purpose || purpose == BTA_MSE_TIMER_OP_ALL) {
    bta_sys_stop_timer(&l.rsp_timer);
    l.timer_oper = BTA_MSE_TIMER_OP_NONE;
  }
}

// Returns the link to having no report: frees the object and packet, ends the busy state and
// resets the counters. It also works on a link with nothing in progress, so send_notif uses it to
// prepare a new report.
void clean_send_notif(UINT8 c) {
  tBTA_MSE_MN_CB& l = link(c);
  freebuf(&l.p_obj);
  freebuf(&l.p_pkt);
  // Remembered because only a report that got as far as its first PUT had marked the link busy, so
  // only then is there a busy state to end.
  const bool was = l.mn_oper != 0;
  l.mn_oper = 0;
  if (was) bta_mse_mn_set_busy(c, FALSE);
  l.req_pending = FALSE;
  l.aborting = 0;
  l.obj_len = l.bytes_sent = 0;
  l.final_pkt = FALSE;
  l.pkt_cnt = 0;
  l.report_inst_id = 0;
}

// aborting goes from 0 through 1, wanted, to 2, sent. Only the step from 1 to 2 sends the request,
// so calling again while waiting for the answer does nothing.
void send_abort_req(UINT8 c) {
  tBTA_MSE_MN_CB& l = link(c);
  if (l.aborting != 1) return;
  bta_mse_mn_start_timer(c, BTA_MSE_TIMER_OP_ABORT);
  OBX_AbortReq(l.obx_handle, nullptr);
  l.aborting = 2;
}

// The next PUT of the report; FALSE when it cannot be built.
bool cont_send_notif(UINT8 c, bool first) {
  tBTA_MSE_MN_CB& l = link(c);
  // A waiting abort takes the place of the next PUT. It still counts as success, because the
  // report is ended later by the abort's answer or its timeout.
  if (l.aborting == 1) {
    send_abort_req(c);
    return true;
  }
  BT_HDR* p = OBX_HdrInit(l.obx_handle, l.peer_mtu);
  if (p == nullptr) return false;
  BOOLEAN final = FALSE;
  if (first) {
    // The first PUT carries only the type and the instance id, without body and not final. A
    // report therefore takes at least two PUTs, and the body starts after the peer's first
    // continue.
    OBX_AddTypeHdr(p, "x-bt/MAP-event-report");
    UINT8 id = l.report_inst_id;
    tOBX_TRIPLET t = {BTA_MA_APH_MAS_INST_ID, 1, &id};
    OBX_AddAppParamHdr(p, &t, 1);
  } else {
    // OBX_AddBodyStart tells how many body bytes fit in this packet, which depends on the peer's
    // MTU.
    UINT16 room = 0;
    UINT8* b = OBX_AddBodyStart(p, &room);
    const UINT16 rest = UINT16(l.obj_len - l.bytes_sent);
    if (b == nullptr || room == 0) {
      GKI_freebuf(p);
      return false;
    }
    UINT16 n = room;
    // Final is set only when the rest is smaller than the room. With room 300, an object of 700
    // bytes goes as 300, 300 and a final 100; one of 600 goes as 300, 300 and a final empty body.
    if (rest < room) {
      n = rest;
      final = TRUE;
    }
    std::memcpy(b, l.p_obj + l.bytes_sent, n);
    OBX_AddBodyEnd(p, b, n, final);
    l.bytes_sent = UINT16(l.bytes_sent + n);
  }
  APPL_TRACE_DEBUG("bta_mse_mn_cont_send_notif ccb_idx=%d first_pkt=%d send_status=%d final=%d", c, first,
                   l.mn_oper, final);
  if (OBX_PutReq(l.obx_handle, final, p) != OBX_RESULT_OK) return false;
  // Set after the PUT was accepted. While it is set, send_notif turns down new reports and abort
  // waits for the response.
  l.req_pending = TRUE;
  // Busy is reported once per report, at its first PUT; later packets find mn_oper set.
  if (l.mn_oper == 0) {
    l.mn_oper = 1;
    bta_mse_mn_set_busy(c, TRUE);
  }
  l.final_pkt = final;
  ++l.pkt_cnt;
  return true;
}

void mn_free_msg_pkt(tBTA_MSE_DATA* p_data) {
  if (p_data) freebuf(&p_data->mn_obx_evt.p_pkt);
}

// Runs when discovery ends and turns the result into a message, so the link's state changes in the
// module's own event handling. The event starts as a failure and becomes OK only when a record
// with an RFCOMM channel is found.
void bta_mse_mn_sdp_cback(UINT8 c, UINT16 status) {
  tBTA_MSE_MN_CB& l = link(c);
  auto* p = static_cast<tBTA_MSE_MN_SDP*>(GKI_getbuf(sizeof(tBTA_MSE_MN_SDP)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof *p);
  p->ccb_idx = c;
  p->hdr.event = BTA_MSE_MN_SDP_FAIL_EVT;
  // A full database still holds the records that fitted, and the wanted one may be among them.
  if ((status == SDP_SUCCESS || status == SDP_DB_FULL) && l.p_db) {
    for (tSDP_DISC_REC* r = SDP_FindServiceInDb(l.p_db, BTA_MSE_MN_UUID, nullptr); r;
         r = SDP_FindServiceInDb(l.p_db, BTA_MSE_MN_UUID, r)) {
      tSDP_PROTO_ELEMENT e;
      // A record without RFCOMM or without a parameter is passed over. The first usable one ends
      // the search, and its first parameter is the server channel.
      if (SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &e) && e.param_count > 0) {
        p->scn = UINT8(e.params[0]);
        APPL_TRACE_DEBUG("SDP found scn=%d", p->scn);
        p->hdr.event = BTA_MSE_MN_SDP_OK_EVT;
        break;
      }
    }
    if (p->hdr.event == BTA_MSE_MN_SDP_FAIL_EVT) APPL_TRACE_DEBUG("SDP Not Found");
  }
  bta_sys_sendmsg(p);
}
// SDP hands back nothing but a status, so each link needs a callback that knows its own index; the
// template argument supplies it.
template <UINT8 C>
void sdp_cback_n(UINT16 status) {
  bta_mse_mn_sdp_cback(C, status);
}
// Indexed by link. A higher BTA_MSE_NUM_MN needs more entries here, because the language would
// fill the missing ones with null pointers.
tSDP_DISC_CMPL_CB* const bta_mse_mn_sdp_cback_arr[BTA_MSE_NUM_MN] = {
    sdp_cback_n<0>, sdp_cback_n<1>, sdp_cback_n<2>, sdp_cback_n<3>, sdp_cback_n<4>, sdp_cback_n<5>, sdp_cback_n<6>};

// Called by OBEX; turns its event into a message for the link. The packet changes hands with the
// message and is freed by whoever handles that; on the paths that post nothing it is freed here.
void bta_mse_mn_obx_cback(tOBX_HANDLE handle, tOBX_EVENT obx_event, UINT8 rsp_code, tOBX_EVT_PARAM param, BT_HDR* p_pkt) {
  UINT16 event;
  switch (obx_event) {
    case OBX_CONNECT_RSP_EVT:
      if (rsp_code != OBX_RSP_OK) {
        APPL_TRACE_ERROR("MN_OBX_CBACK: Bad connect response 0x%02x", rsp_code);
        if (p_pkt) GKI_freebuf(p_pkt);
        return;
      }
      event = BTA_MSE_MN_OBX_CONN_RSP_EVT;
      break;
    case OBX_PUT_RSP_EVT:
      event = BTA_MSE_MN_OBX_PUT_RSP_EVT;
      break;
    case OBX_ABORT_RSP_EVT:
      event = BTA_MSE_MN_OBX_ABORT_RSP_EVT;
      break;
    case OBX_CLOSE_IND_EVT:
      event = BTA_MSE_MN_OBX_CLOSE_EVT;
      break;
    case OBX_TIMEOUT_EVT:
      event = BTA_MSE_MN_OBX_TOUT_EVT;
      break;
    default:
      if (p_pkt) GKI_freebuf(p_pkt);
      return;
  }
  auto* p = static_cast<tBTA_MSE_MN_OBX_EVT*>(GKI_getbuf(sizeof(tBTA_MSE_MN_OBX_EVT)));
  if (p == nullptr) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  std::memset(p, 0, sizeof *p);
  p->hdr.event = event;
  p->hdr.layer_specific = 0xFFFF;
  // The link is found later by this handle, or by the peer address in param for a connect
  // response.
  p->handle = handle;
  p->param = param;
  p->p_pkt = p_pkt;
  p->obx_event = obx_event;
  p->rsp_code = rsp_code;
  APPL_TRACE_DEBUG("MN OBX Event Callback: mn_obx_event [%s]", bta_mse_evt_code(event));
  bta_sys_sendmsg(p);
}

// ---- actions

void init_sdp(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  const tBTA_MSE_MN_INT_OPEN& m = p_data->mn_int_open;
  // From here on the link counts as taken: bta_mse_find_mn_cb finds it by address, and sdp_pending
  // makes a close wait for the discovery callback.
  l.in_use = TRUE;
  l.sdp_pending = TRUE;
  l.sec_mask = m.sec_mask;
  bdcpy(l.bd_addr, m.bd_addr);
  APPL_TRACE_DEBUG("SDP INIT BD_ADDR= %x:%x:%x:%x:%x:%x", l.bd_addr[0], l.bd_addr[1], l.bd_addr[2], l.bd_addr[3],
                   l.bd_addr[4], l.bd_addr[5]);
  l.p_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(UINT16(BTA_MSE_MN_DB_SIZE)));
  l.service_uuid = BTA_MSE_MN_UUID;
  tSDP_UUID_VALUE uuid{};
  uuid.len = 2;
  uuid.uu.uuid16 = BTA_MSE_MN_UUID;
  const UINT16 attrs[] = {ATTR_ID_SERVICE_CLASS_ID_LIST, ATTR_ID_PROTOCOL_DESC_LIST};
  // Asks only for the two attributes the result needs: the service class to find the record and
  // the protocol list for its channel.
  if (l.p_db == nullptr || !SDP_InitDiscoveryDb(l.p_db, BTA_MSE_MN_DB_SIZE, 1, &uuid, 2, attrs) ||
      !SDP_ServiceSearchAttributeRequest(l.bd_addr, l.p_db, bta_mse_mn_sdp_cback_arr[c])) {
    APPL_TRACE_ERROR("SDP Init failed ");
    // Runs through sdp_fail to close_compl before it returns, so the database is freed and the
    // link blank afterwards.
    raise(c, BTA_MSE_MN_SDP_FAIL_EVT);
    return;
  }
  APPL_TRACE_DEBUG("SDP Init Success ");
}

// Connects OBEX on the channel that discovery found. The database can go first, since the callback
// already copied the channel into the message. A failure is handled as a closed connection.
void start_client(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  freebuf(&l.p_db);
  l.sdp_pending = FALSE;
  const UINT8 scn = p_data->mn_sdp.scn;
  BT_HDR* p = OBX_HdrInit(0, 660);
  if (p == nullptr) {
    raise(c, BTA_MSE_MN_OBX_CLOSE_EVT);
    return;
  }
  // The security level belongs to the channel of this peer, so it has to be in place before the
  // connect request goes out.
  BTM_SetSecurityLevel(TRUE, "BTA_MNC", BTA_MSE_MN_SEC_SERVICE, l.sec_mask, 3, BTM_SEC_PROTO_RFCOMM, scn);
  OBX_AddTargetHdr(p, bta_mse_mn_target.target, bta_mse_mn_target.len);
  if (OBX_ConnectReq(l.bd_addr, scn, 8065, bta_mse_mn_obx_cback, &l.obx_handle, p) != OBX_RESULT_OK) {
    raise(c, BTA_MSE_MN_OBX_CLOSE_EVT);
  }
}

void stop_client(UINT8 c, tBTA_MSE_DATA*) {
  tBTA_MSE_MN_CB& l = link(c);
  APPL_TRACE_DEBUG("bta_mse_mn_stop_client ccb idx=%d ", c);
  // The discovery callback still writes a result for this link, so the link has to stay taken. The
  // table is in the closing state by now, and the SDP result, good or bad, leads to close_compl
  // there.
  if (l.sdp_pending) {
    APPL_TRACE_WARNING("bta_mase_mn_stop_client: Waiting for SDP to complete");
    return;
  }
  // Guards against a peer that does not answer the disconnect: when the timer runs out,
  // rsp_timeout closes the link without it.
  bta_mse_mn_start_timer(c, BTA_MSE_TIMER_OP_STOP);
  // Without a connection, or when the request is refused, no close event can be expected from
  // OBEX, so it is raised here.
  if (l.obx_handle == 0 || OBX_DisconnectReq(l.obx_handle, nullptr) != OBX_RESULT_OK)
    raise(c, BTA_MSE_MN_OBX_CLOSE_EVT);
}

// The link is up. Handle and MTU are stored first, as later events are matched by the handle and
// PUTs are sized by the MTU; then the peer is reported open and the application told.
void obx_conn_rsp(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  l.obx_handle = p_data->mn_obx_evt.handle;
  l.peer_mtu = p_data->mn_obx_evt.param.conn.mtu;
  bta_mse_pm_conn_open(l.bd_addr);
  tBTA_MSE d{};
  bdcpy(d.mn_open.bd_addr, l.bd_addr);
  bool found = false;
  for (const tBTA_MSE_MN_INST& x : l.inst_id_list)
    if (x.in_use) {
      d.mn_open.first_mas_instance_id = x.mas_inst_id;
      found = true;
      break;
    }
  if (!found) APPL_TRACE_ERROR("Unable to find the first instance ID");
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_MN_OPEN_EVT, &d);
  mn_free_msg_pkt(p_data);
  // Answers a notification registration that waited for this link. close_compl makes the same call
  // with FALSE.
  bta_mse_mn_answer_reg(c, TRUE);
}

// Handles the loss of the connection and drops the instances. The data may come from raise, in
// which case the packet pointer is null and there is nothing to free.
void close(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  mn_free_msg_pkt(p_data);
  bta_mse_mn_remove_all_inst_ids(c);
  // While discovery runs, completion is left to its result; otherwise the link would be blanked
  // and perhaps reused before the callback comes.
  if (!l.sdp_pending) raise(c, BTA_MSE_MN_CLOSE_CMPL_EVT);
}

void send_notif(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  const tBTA_MSE_API_SEND_NOTIF& m = p_data->mn_send_notif;
  APPL_TRACE_DEBUG("bta_mse_mn_send_notif ccb_idx=%d ", c);
  // OBEX permits one outstanding request, so a report that arrives while a PUT awaits its response
  // is turned down and not queued. The report in progress is not disturbed.
  if (l.mn_oper != 0 && l.req_pending) {
    bta_mse_mn_send_notif_evt(m.mas_instance_id, BTA_MA_STATUS_NO_RESOURCE, l.bd_addr);
    return;
  }
  clean_send_notif(c);
  l.p_obj = static_cast<UINT8*>(GKI_getbuf(BTA_MSE_MN_OBJ_SIZE));
  // Goes in as the size of the buffer and comes back as the length of the object. A report that
  // does not fit is given up with BTA_MA_STATUS_NO_RESOURCE.
  UINT16 len = BTA_MSE_MN_OBJ_SIZE;
  if (l.p_obj == nullptr || bta_mse_build_map_event_rpt_obj(m.notif_type, m.handle, m.p_folder, m.p_old_folder,
                                                            m.msg_type, &len, l.p_obj) != BTA_MA_STATUS_OK) {
    bta_mse_mn_send_notif_evt(m.mas_instance_id, BTA_MA_STATUS_NO_RESOURCE, l.bd_addr);
    clean_send_notif(c);
    return;
  }
  l.obj_len = len;
  l.bytes_sent = 0;
  // Kept in the link because the later events, responses and timeouts do not say which instance
  // the report came from.
  l.report_inst_id = m.mas_instance_id;
  if (!cont_send_notif(c, true)) {
    bta_mse_mn_send_notif_evt(m.mas_instance_id, BTA_MA_STATUS_NO_RESOURCE, l.bd_addr);
    clean_send_notif(c);
  }
}

// An unanswered abort is followed by a disconnect with a fresh timer; other timeouts count as a
// lost connection. A silent peer is thus dropped after at most two periods, one for the abort and
// one for the disconnect.
void rsp_timeout(UINT8 c, tBTA_MSE_DATA*) {
  tBTA_MSE_MN_CB& l = link(c);
  APPL_TRACE_DEBUG("bta_mse_mn_rsp_tout ccd_idx=%d", c);
  // Copied and cleared first, because starting the next timer sets timer_oper again.
  const UINT8 purpose = l.timer_oper;
  l.timer_oper = BTA_MSE_TIMER_OP_NONE;
  if (purpose == BTA_MSE_TIMER_OP_ABORT) {
    bta_mse_mn_start_timer(c, BTA_MSE_TIMER_OP_STOP);
    OBX_DisconnectReq(l.obx_handle, nullptr);
  } else {
    raise(c, BTA_MSE_MN_OBX_CLOSE_EVT);
  }
}

// Drives the report forward: each continue sends the next piece, and any other response ends it
// with its result. Freeing the packet is safe early, since the response code was copied before.
void put_rsp(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  const UINT8 rsp = p_data->mn_obx_evt.rsp_code;
  APPL_TRACE_DEBUG("bta_mse_mn_put_rsp ccb idx=%d rsp_code=%d", c, rsp);
  l.req_pending = FALSE;
  mn_free_msg_pkt(p_data);
  // The response belongs to a report that was already cleaned up, so there is nothing to send or
  // announce.
  if (l.mn_oper == 0) return;
  // A continue after the final packet is not asked for more data; it falls through and is reported
  // as a failure.
  if (rsp == OBX_RSP_CONTINUE && !l.final_pkt) {
    if (!cont_send_notif(c, false)) {
      bta_mse_mn_send_notif_evt(l.report_inst_id, BTA_MA_STATUS_NO_RESOURCE, l.bd_addr);
      clean_send_notif(c);
    }
    return;
  }
  bta_mse_mn_send_notif_evt(l.report_inst_id, rsp == OBX_RSP_OK ? BTA_MA_STATUS_OK : BTA_MA_STATUS_FAIL, l.bd_addr);
  clean_send_notif(c);
}

// OBEX gave up on a request. Only a report with a PUT outstanding is failed; the link itself stays
// connected.
void obx_tout(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  mn_free_msg_pkt(p_data);
  if (l.mn_oper != 0 && l.req_pending) {
    bta_mse_mn_send_notif_evt(l.report_inst_id, BTA_MA_STATUS_FAIL, l.bd_addr);
    clean_send_notif(c);
  }
}

// The single way back to idle. It releases the link's buffers and timer, answers the waiting
// registration, blanks the link and reports the close. Timer, report and registration must come
// before the blanking, as they use the link's fields.
void close_compl(UINT8 c, tBTA_MSE_DATA*) {
  tBTA_MSE_MN_CB& l = link(c);
  APPL_TRACE_DEBUG("bta_mse_mn_close_compl ccb idx=%d ", c);
  freebuf(&l.p_db);
  l.sdp_pending = FALSE;
  bta_mse_mn_stop_timer(c, BTA_MSE_TIMER_OP_ALL);
  clean_send_notif(c);
  // A registration that waited for this link never got it.
  bta_mse_mn_answer_reg(c, FALSE);
  BD_ADDR peer;
  bdcpy(peer, l.bd_addr);
  // Blanked before bta_mse_pm_conn_close, which reports nothing while a link in use still has this
  // address. The address was copied out for the two uses that follow.
  l = tBTA_MSE_MN_CB{};
  bta_mse_pm_conn_close(peer);
  tBTA_MSE d{};
  bdcpy(d.mn_close.bd_addr, peer);
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(BTA_MSE_MN_CLOSE_EVT, &d);
}

// Marks the report for aborting. With a PUT outstanding the request has to wait, and
// cont_send_notif sends it on the next continue; if the response ends the report instead, put_rsp
// reports the result and the mark is cleared.
void abort(UINT8 c, tBTA_MSE_DATA*) {
  tBTA_MSE_MN_CB& l = link(c);
  APPL_TRACE_DEBUG("bta_mse_mn_abort ccb idx=%d ", c);
  if (l.mn_oper == 0) return;
  l.aborting = 1;
  if (!l.req_pending) send_abort_req(c);
}

// Whatever the peer answered, the report is over and is announced as failed. The link stays open
// for the next one.
void abort_rsp(UINT8 c, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  bta_mse_mn_stop_timer(c, BTA_MSE_TIMER_OP_ABORT);
  mn_free_msg_pkt(p_data);
  if (l.mn_oper != 0) {
    bta_mse_mn_send_notif_evt(l.report_inst_id, BTA_MA_STATUS_FAIL, l.bd_addr);
    clean_send_notif(c);
  }
}

// Takes the same path as a lost connection. sdp_pending must be cleared first, or close would go
// on waiting for a result that has already come.
void sdp_fail(UINT8 c, tBTA_MSE_DATA*) {
  tBTA_MSE_MN_CB& l = link(c);
  freebuf(&l.p_db);
  l.sdp_pending = FALSE;
  raise(c, BTA_MSE_MN_OBX_CLOSE_EVT);
}

void ignore_obx(UINT8, tBTA_MSE_DATA* p_data) { mn_free_msg_pkt(p_data); }

const tBTA_MSE_MN_ACT bta_mse_mn_action[] = {init_sdp,  start_client, stop_client, obx_conn_rsp, close,
                                             send_notif, rsp_timeout,  put_rsp,     obx_tout,     close_compl,
                                             abort,      abort_rsp,    sdp_fail,    ignore_obx};
// Positions in bta_mse_mn_action, in the same order. M_NONE comes last and means no action, so its
// value equals the table's length; the assertion catches a differing count but not a differing
// order.
enum { M_INIT_SDP, M_START, M_STOP, M_CONN_RSP, M_CLOSE, M_SEND, M_RSP_TOUT, M_PUT_RSP, M_TOUT, M_CLOSE_CMPL,
       M_ABORT, M_ABORT_RSP, M_SDP_FAIL, M_IGNORE, M_NONE };
static_assert(sizeof bta_mse_mn_action / sizeof bta_mse_mn_action[0] == M_NONE);
struct tMN_ROW {
  UINT8 action, next;
};
// Short names that keep the table readable. The states also serve as its row index, so their
// values must be 0 to 3 in the order of the rows.
const UINT8 I = BTA_MSE_MN_IDLE_ST, W = BTA_MSE_MN_W4_CONN_ST, K = BTA_MSE_MN_CONN_ST, Z = BTA_MSE_MN_CLOSING_ST;
// Indexed by event - 0x1C13.
const tMN_ROW bta_mse_mn_st_tbl[4][13] = {
    {{M_INIT_SDP, W}, {M_NONE, I}, {M_NONE, I}, {M_NONE, I}, {M_IGNORE, I}, {M_IGNORE, I}, {M_IGNORE, I},
     {M_IGNORE, I}, {M_NONE, I}, {M_NONE, I}, {M_NONE, I}, {M_NONE, I}, {M_NONE, I}},
    {{M_NONE, W}, {M_STOP, Z}, {M_START, W}, {M_SDP_FAIL, W}, {M_CONN_RSP, K}, {M_NONE, W}, {M_CLOSE, Z},
     {M_NONE, W}, {M_NONE, W}, {M_NONE, W}, {M_NONE, W}, {M_NONE, W}, {M_NONE, W}},
    {{M_NONE, K}, {M_STOP, Z}, {M_NONE, K}, {M_NONE, K}, {M_NONE, K}, {M_PUT_RSP, K}, {M_CLOSE, Z},
     {M_TOUT, K}, {M_NONE, K}, {M_SEND, K}, {M_ABORT, K}, {M_ABORT_RSP, K}, {M_RSP_TOUT, Z}},
    {{M_NONE, Z}, {M_NONE, Z}, {M_CLOSE_CMPL, I}, {M_CLOSE_CMPL, I}, {M_NONE, Z}, {M_IGNORE, Z}, {M_CLOSE, Z},
     {M_NONE, Z}, {M_CLOSE_CMPL, I}, {M_NONE, Z}, {M_NONE, Z}, {M_NONE, Z}, {M_RSP_TOUT, Z}},
};

const char* mn_state_name(UINT8 st) {
  static const char* const n[] = {"BTA_MSE_MN_IDLE_ST", "BTA_MSE_MN_W4_CONN_ST", "BTA_MSE_MN_CONN_ST",
                                  "BTA_MSE_MN_CLOSING_ST"};
  return st < 4 ? n[st] : "Unknown MN state code";
}

bool is_obx_event(UINT16 event) {
  return (event >= BTA_MSE_MN_OBX_CONN_RSP_EVT && event <= BTA_MSE_MN_OBX_TOUT_EVT) ||
         event == BTA_MSE_MN_OBX_ABORT_RSP_EVT;
}

}  // namespace

// Looks up the row for state and event, moves to the next state and runs the action. Actions can
// raise further events, so several transitions may happen within one call.
void bta_mse_mn_sm_execute(UINT8 c, UINT16 event, tBTA_MSE_DATA* p_data) {
  tBTA_MSE_MN_CB& l = link(c);
  // Unsigned, so an event below the first wraps to a large index and is rejected together with
  // those beyond the 13 columns.
  const UINT16 idx = UINT16(event - BTA_MSE_MN_INT_OPEN_EVT);
  if (idx >= 13 || l.state > BTA_MSE_MN_CLOSING_ST) return;
  const UINT8 old = l.state;
  APPL_TRACE_EVENT("MSE MN Event Handler: State 0x%02x [%s], Event [%s]", old, mn_state_name(old),
                   bta_mse_evt_code(event));
  const tMN_ROW row = bta_mse_mn_st_tbl[old][idx];
  // Set before the action so that nested events see the new state. A close with no connection goes
  // to closing, raises the OBEX close there, then the completion, and ends idle; setting the state
  // afterwards would overwrite idle with closing.
  l.state = row.next;
  // An action frees the packet of its own event. An OBEX event without an action still carries
  // one, so it is freed in its place.
  if (row.action != M_NONE)
    bta_mse_mn_action[row.action](c, p_data);
  else if (is_obx_event(event))
    mn_free_msg_pkt(p_data);
  if (l.state != old)
    APPL_TRACE_EVENT("MSE MN State Change: [%s] -> [%s] after Event [%s]", mn_state_name(old), mn_state_name(l.state),
                     bta_mse_evt_code(event));
}

// Offers a report or an abort to each connected link that serves the instance. One request can
// thus lead to several send events, one per peer.
void bta_mse_mn_hdl_api(UINT16 event, tBTA_MSE_DATA* p_data) {
  const UINT8 inst_id = event == BTA_MSE_API_SEND_NOTIF_EVT ? p_data->mn_send_notif.mas_instance_id
                                                            : p_data->api_inst.mas_inst_id;
  bool taken = false;
  for (UINT8 c = 0; c < BTA_MSE_NUM_MN; ++c) {
    tBTA_MSE_MN_CB& l = link(c);
    if (!l.in_use || l.state != BTA_MSE_MN_CONN_ST || !bta_mse_mn_is_inst_id_exist(c, inst_id)) continue;
    // The excluded peer gets no report. The check applies to reports only, since an abort message
    // has no such address.
    if (event == BTA_MSE_API_SEND_NOTIF_EVT && bdcmp(l.bd_addr, p_data->mn_send_notif.except_bd_addr) == 0) continue;
    taken = true;
    bta_mse_mn_sm_execute(c, event, p_data);
  }
  // Nobody took the report, so the application gets one failure without an address. An abort that
  // finds no link is passed over in silence.
  if (!taken && event == BTA_MSE_API_SEND_NOTIF_EVT) bta_mse_mn_send_notif_evt(inst_id, BTA_MA_STATUS_FAIL, nullptr);
}

BOOLEAN bta_mse_mn_find_link(UINT16 event, tBTA_MSE_DATA* p_data, UINT8* p_c) {
  // These messages name their link. The index is read through mn_int_close for open and SDP
  // messages alike, so ccb_idx must sit at the same place in them.
  if (event >= BTA_MSE_MN_INT_OPEN_EVT && event <= BTA_MSE_MN_SDP_FAIL_EVT) {
    *p_c = p_data->mn_int_close.ccb_idx;
    return *p_c < BTA_MSE_NUM_MN;
  }
  for (UINT8 c = 0; c < BTA_MSE_NUM_MN; ++c) {
    tBTA_MSE_MN_CB& l = link(c);
    if (!l.in_use) continue;
    if (event == BTA_MSE_MN_OBX_CONN_RSP_EVT) {
      // A connect response is matched by peer address; the handle is stored in the link only when
      // obx_conn_rsp handles this event.
      if (bdcmp(l.bd_addr, p_data->mn_obx_evt.param.conn.peer_addr) == 0) {
        *p_c = c;
        return TRUE;
      }
    } else if ((event >= BTA_MSE_MN_OBX_PUT_RSP_EVT && event <= BTA_MSE_MN_OBX_TOUT_EVT) ||
               event == BTA_MSE_MN_OBX_ABORT_RSP_EVT) {
      if (l.obx_handle == p_data->mn_obx_evt.handle) {
        *p_c = c;
        return TRUE;
      }
    }
  }
  return FALSE;
}

void bta_mse_mn_free_pkt(UINT16 event, tBTA_MSE_DATA* p_data) {
  if (is_obx_event(event)) mn_free_msg_pkt(p_data);
}

// ---------------------------------------------------------------- instances of a link

BOOLEAN bta_mse_find_mn_cb(const BD_ADDR bd_addr, UINT8* p_c) {
  // There is at most one match to expect per peer, so the first link in use with the address is
  // taken. *p_c is left alone when there is none.
  for (UINT8 c = 0; c < BTA_MSE_NUM_MN; ++c)
    if (link(c).in_use && bdcmp(link(c).bd_addr, bd_addr) == 0) {
      *p_c = c;
      return TRUE;
    }
  return FALSE;
}

// Adding an id twice keeps one entry, which bta_mse_mn_is_ok_to_close_mn relies on when it counts.
// FALSE means the link's list is full.
BOOLEAN bta_mse_mn_add_inst_id(UINT8 c, UINT8 inst_id) {
  if (bta_mse_mn_is_inst_id_exist(c, inst_id)) return TRUE;
  for (tBTA_MSE_MN_INST& x : link(c).inst_id_list)
    if (!x.in_use) {
      x.in_use = TRUE;
      x.mas_inst_id = inst_id;
      return TRUE;
    }
  return FALSE;
}

void bta_mse_mn_remove_inst_id(UINT8 c, UINT8 inst_id) {
  for (tBTA_MSE_MN_INST& x : link(c).inst_id_list)
    if (x.in_use && x.mas_inst_id == inst_id) x = tBTA_MSE_MN_INST{};
}

void bta_mse_mn_remove_all_inst_ids(UINT8 c) {
  for (tBTA_MSE_MN_INST& x : link(c).inst_id_list) x = tBTA_MSE_MN_INST{};
}

UINT8 bta_mse_mn_find_num_of_act_inst_id(UINT8 c) {
  UINT8 n = 0;
  for (const tBTA_MSE_MN_INST& x : link(c).inst_id_list) n = UINT8(n + (x.in_use ? 1 : 0));
  return n;
}

BOOLEAN bta_mse_mn_is_inst_id_exist(UINT8 c, UINT8 inst_id) {
  for (const tBTA_MSE_MN_INST& x : link(c).inst_id_list)
    if (x.in_use && x.mas_inst_id == inst_id) return TRUE;
  return FALSE;
}

// True when the instance is the only one the peer's link serves, so closing the link takes
// notifications from no other instance. Without a link the answer is FALSE.
BOOLEAN bta_mse_mn_is_ok_to_close_mn(const BD_ADDR bd_addr, UINT8 inst_id) {
  UINT8 c;
  return bta_mse_find_mn_cb(bd_addr, &c) && bta_mse_mn_find_num_of_act_inst_id(c) == 1 &&
         bta_mse_mn_is_inst_id_exist(c, inst_id);
}

// ---------------------------------------------------------------- XML objects

namespace {
// Appends " name = \"" and the value with its XML characters escaped:
// the store's texts (subjects, names, folders) cannot close the value
// and add attributes or elements of their own.
void attr_open(tBTA_MA_STREAM* s, const char* name) {
  // Starts by closing the quote of the value before it, so each value is left open for its
  // successor. Something must already have written an open value; both builders begin with one and
  // close the last themselves.
  bta_ma_stream_str(s, "\" ");
  bta_ma_stream_str(s, name);
  bta_ma_stream_str(s, " = \"");
}
// Escapes byte by byte and accepts null as empty text. Escaping lengthens the output, a quote
// becoming six characters, so the stream may fill up on a text that would fit unescaped.
void xml_text(tBTA_MA_STREAM* s, const char* text) {
  for (const char* c = text; c && *c; ++c) {
    switch (*c) {
      case '&': bta_ma_stream_str(s, "&amp;"); break;
      case '<': bta_ma_stream_str(s, "&lt;"); break;
      case '>': bta_ma_stream_str(s, "&gt;"); break;
      case '"': bta_ma_stream_str(s, "&quot;"); break;
      case '\'': bta_ma_stream_str(s, "&apos;"); break;
      default: bta_ma_stream_buf(s, 1, reinterpret_cast<const UINT8*>(c)); break;
    }
  }
}
// The store's fixed-size texts, never read past their field.
template <size_t N>
void xml_field(tBTA_MA_STREAM* s, const char (&f)[N]) {
  // A text that fills its field has no terminator, so it is copied into a buffer one byte larger
  // and ended there.
  char b[N + 1];
  std::memcpy(b, f, N);
  b[N] = 0;
  xml_text(s, b);
}
}  // namespace

// Writes one listing entry with the attributes chosen by parameter_mask; the handle is always
// included. *p_len is the buffer size on entry and the bytes used on return, on failure as well.
tBTA_MA_STATUS bta_mse_build_msg_listing_obj(const tBTA_MSE_MSG_LIST_ENTRY* e, UINT16* p_len, char* p_buf) {
  std::memset(p_buf, 0, *p_len);
  tBTA_MA_STREAM s;
  BTA_MaInitMemStream(&s, reinterpret_cast<UINT8*>(p_buf), *p_len);
  const UINT32 m = e->parameter_mask;
  bool ok = true;
  bta_ma_stream_str(&s, "<msg ");
  bta_ma_stream_str(&s, "handle = \"");
  bta_ma_stream_handle(&s, e->msg_handle);
  // field is taken by reference so that it stays an array and xml_field can deduce its size; by
  // value it would decay to a pointer.
  auto text = [&](UINT32 bit, const char* name, const auto& field) {
    if (!(m & bit)) return;
    attr_open(&s, name);
    xml_field(&s, field);
  };
  auto yes_no = [&](UINT32 bit, const char* name, BOOLEAN v) {
    if (!(m & bit)) return;
    attr_open(&s, name);
    bta_ma_stream_boolean_yes_no(&s, v);
  };
  text(BTA_MA_ML_MASK_SUBJECT, "subject", e->subject);
  text(BTA_MA_ML_MASK_DATETIME, "datetime", e->date_time);
  text(BTA_MA_ML_MASK_SENDER_NAME, "sender_name", e->sender_name);
  text(BTA_MA_ML_MASK_SENDER_ADDR, "sender_addressing", e->sender_addressing);
  text(BTA_MA_ML_MASK_REPLYTO_ADDR, "replyto_addressing", e->replyto_addressing);
  text(BTA_MA_ML_MASK_RECIPIENT_NAME, "recipient_name", e->recipient_name);
  text(BTA_MA_ML_MASK_RECIPIENT_ADDR, "recipient_addressing", e->recipient_addressing);
  if (m & BTA_MA_ML_MASK_TYPE) {
    attr_open(&s, "type");
    const char* w = bta_ma_msg_typ_to_string(e->type);
    // A type with no word makes the whole entry fail at the return, even if the stream had room.
    // The reception status is treated the same way.
    if (w == nullptr) ok = false;
    bta_ma_stream_str(&s, w);
  }
  if (m & BTA_MA_ML_MASK_SIZE) {
    attr_open(&s, "size");
    bta_ma_stream_value(&s, e->org_msg_size);
  }
  yes_no(BTA_MA_ML_MASK_TEXT, "text", e->text);
  if (m & BTA_MA_ML_MASK_RECEPTION_STATUS) {
    attr_open(&s, "reception_status");
    const char* w = bta_ma_rcv_status_to_string(e->reception_status);
    if (w == nullptr) ok = false;
    bta_ma_stream_str(&s, w);
  }
  if (m & BTA_MA_ML_MASK_ATTACHMENT_SIZE) {
    attr_open(&s, "attachment_size");
    bta_ma_stream_value(&s, e->attachment_size);
  }
  yes_no(BTA_MA_ML_MASK_PRIORITY, "priority", e->high_priority);
  yes_no(BTA_MA_ML_MASK_READ, "read", e->read);
  yes_no(BTA_MA_ML_MASK_SENT, "sent", e->sent);
  yes_no(BTA_MA_ML_MASK_PROTECTED, "protected", e->is_protected);
  bta_ma_stream_str(&s, "\"/> ");
  *p_len = bta_ma_stream_used_size(&s);
  return (ok && bta_ma_stream_ok(&s)) ? BTA_MA_STATUS_OK : BTA_MA_STATUS_FAIL;
}

// Builds the event report that send_notif then cuts into PUTs. As with the listing, *p_len is the
// buffer size on entry and the length used on return.
tBTA_MA_STATUS bta_mse_build_map_event_rpt_obj(tBTA_MA_NOTIF_TYPE notif_type, const tBTA_MA_MSG_HANDLE handle,
                                               const char* p_folder, const char* p_old_folder,
                                               tBTA_MA_MSG_TYPE msg_typ, UINT16* p_len, UINT8* p_buffer) {
  std::memset(p_buffer, 0, *p_len);
  tBTA_MA_STREAM s;
  BTA_MaInitMemStream(&s, p_buffer, *p_len);
  bta_ma_stream_str(&s, "<MAP-event-report version=\"1.0\">\n");
  bta_ma_stream_str(&s, "<event type = \"");
  bta_ma_stream_str(&s, bta_ma_evt_typ_to_string(notif_type));
  // The two memory events concern the store and not a message, so they carry only the type.
  if (notif_type != BTA_MA_NOTIF_TYPE_MEMORY_FULL && notif_type != BTA_MA_NOTIF_TYPE_MEMORY_AVAILABLE) {
    attr_open(&s, "handle");
    bta_ma_stream_handle(&s, handle);
    if (p_folder && *p_folder) {
      attr_open(&s, "folder");
      xml_text(&s, p_folder);
    }
    // Only a moved message has a former folder; for other events p_old_folder is ignored even when
    // given.
    if (notif_type == BTA_MA_NOTIF_TYPE_MESSAGE_SHIFT && p_old_folder && *p_old_folder) {
      attr_open(&s, "old_folder");
      xml_text(&s, p_old_folder);
    }
    attr_open(&s, "msg_type");
    bta_ma_stream_str(&s, bta_ma_msg_typ_to_string(msg_typ));
  }
  bta_ma_stream_str(&s, "\" />\n</MAP-event-report>");
  *p_len = bta_ma_stream_used_size(&s);
  return bta_ma_stream_ok(&s) ? BTA_MA_STATUS_OK : BTA_MA_STATUS_FAIL;
}
