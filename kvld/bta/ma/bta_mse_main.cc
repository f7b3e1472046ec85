// The message access server's module: the API and call-ins (each posts
// one message), the event dispatch to sessions and notification links,
// enable, disable, the instances with their service records, and the
// peer activity reports.
#include <cstdio>
#include <cstring>

#include "bta/ma/bta_mse_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/goep/goep_api.h"

namespace {

// The values p_bta_mse_cfg points to. The notification link timer takes rsp_tout from it, and
// bta_mse_name_size derives its buffer size from max_name_len.
const tBTA_MSE_CFG bta_mse_cfg = {2000, 256};
// Handed to bta_sys_register by BTA_MseEnable as a pointer, so it has static lifetime: the message
// handler first, the disable entry second.
const tBTA_SYS_REG bta_mse_reg = {bta_mse_hdl_event, BTA_MseDisable};

#define BTA_MSE_MAS_UUID 0x1132
#define BTA_MSE_MAP_PROFILE 0x1134
#define BTA_MSE_SEC_SERVICE 44
#define BTA_MSE_MTU 8065
#define BTA_MSE_COD_SERVICE 0x1000
// BTA_MseStart ORs these bits into the caller's mask, so a caller can add security bits but cannot
// drop these. A mask of 0x01 becomes 0x37, and 0 becomes 0x36.
#define BTA_MSE_SEC_FORCED 0x36
#define BTA_MSE_RFCOMM_PSM 3

const tOBX_TARGET bta_mse_mas_target = {
    16, {0xBB, 0x58, 0x2B, 0x40, 0x42, 0x0C, 0x11, 0xDB, 0xB0, 0xDE, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

// Bounded copy that always terminates. dst must hold max + 1 bytes; with max 3 the text "inbox"
// becomes "inb" and its terminator. A null source gives an empty string, and strnlen keeps a
// source without a terminator from being read beyond max.
void copy_text(char* dst, const char* s, size_t max) {
  size_t n = s ? strnlen(s, max) : 0;
  if (n) std::memcpy(dst, s, n);
  dst[n] = '\0';
}

// Allocates a message that bta_sys_sendmsg can post. T must begin with a BT_HDR, because the event
// is written through that cast. A size above sizeof(T) leaves room behind the struct for texts
// that travel in the same buffer. Null means no buffer was available, and the callers then post
// nothing.
template <typename T>
T* new_msg(UINT16 event, UINT16 size = sizeof(T)) {
  auto* p = static_cast<T*>(GKI_getbuf(size));
  if (p == nullptr) return nullptr;
  // Zeroing matters to callers that leave fields out: an absent folder pointer stays null and an
  // absent address or handle stays zero.
  std::memset(p, 0, size);
  reinterpret_cast<BT_HDR*>(p)->event = event;
  return p;
}

// Shared by the call-ins that carry nothing but a session and a status. The event comes from the
// caller, so one helper serves folder, listing and delete answers.
void send_ci(UINT16 evt, UINT16 sess, tBTA_MA_STATUS status) {
  if (auto* p = new_msg<tBTA_MSE_CI_EVT>(evt)) {
    p->mas_session_id = sess;
    p->status = status;
    bta_sys_sendmsg(p);
  }
}

// Does nothing when no callback was given at enable. The event data is a local of the caller
// throughout this code, so the application has to copy what it wants to keep after the callback
// returns.
void cback(tBTA_MSE_EVT evt, tBTA_MSE* p) {
  if (bta_mse_cb.p_cback) bta_mse_cb.p_cback(evt, p);
}

// Fills the start member for the stop event as well, so the start and stop members of tBTA_MSE
// must keep the same layout.
void send_start_stop(tBTA_MSE_EVT evt, tBTA_MA_STATUS status, UINT8 inst_id) {
  tBTA_MSE d{};
  d.start.status = status;
  d.start.mas_instance_id = inst_id;
  cback(evt, &d);
}

void send_ma_close(tBTA_MA_STATUS status, UINT16 sess, UINT8 inst_id) {
  tBTA_MSE d{};
  d.ma_close.status = status;
  d.ma_close.mas_session_id = sess;
  d.ma_close.mas_instance_id = inst_id;
  cback(BTA_MSE_MA_CLOSE_EVT, &d);
}

// Writes *p_idx only when it returns true; callers must not read the index otherwise. Free slots
// are skipped, so an id left in an unused slot does not match.
bool find_inst_by_id(UINT8 inst_id, UINT8* p_idx) {
  for (UINT8 i = 0; i < BTA_MSE_NUM_INST; ++i)
    if (bta_mse_cb.scb[i].in_use && bta_mse_cb.scb[i].mas_inst_id == inst_id) {
      *p_idx = i;
      return true;
    }
  return false;
}

// Publishes the instance's service record: name and channel through GOEP_Register, then the
// instance id and the supported message types as one-byte attributes. It needs scn, mas_inst_id
// and sup_msg_type already set in the instance.
void mas_sdp_register(tBTA_MSE_MA_INST_CB* p) {
  const UINT16 uuid = BTA_MSE_MAS_UUID;
  if (GOEP_Register(p->servicename, &p->sdp_handle, p->scn, 1, &uuid, BTA_MSE_MAP_PROFILE, 0x0100) !=
      GOEP_SUCCESS) {
    // A failed registration may still have created a record. It is removed, and the handle goes
    // back to 0, the value bta_mse_clean_mas_service takes as no record to delete.
    if (p->sdp_handle) SDP_DeleteRecord(p->sdp_handle);
    p->sdp_handle = 0;
    APPL_TRACE_ERROR("bta_mse_ma_sdp_register FAILED");
    return;
  }
  SDP_AddAttribute(p->sdp_handle, 0x0315, UINT_DESC_TYPE, 1, &p->mas_inst_id);
  SDP_AddAttribute(p->sdp_handle, 0x0316, UINT_DESC_TYPE, 1, &p->sup_msg_type);
  bta_sys_add_uuid(BTA_MSE_MAS_UUID);
  APPL_TRACE_DEBUG("MAS:  SDP Registered (handle 0x%08x)", p->sdp_handle);
}

// Sends an internal close to every session of the instance that is not
// listening; the number of sessions told.
int close_sessions(UINT8 inst_idx) {
  // A result of 0 tells the caller that no session has a close under way, so it must finish the
  // job and report it itself. With any other result the callers send no completion event of their
  // own.
  int n = 0;
  for (UINT8 s = 0; s < BTA_MSE_NUM_SESS; ++s) {
    const UINT8 st = bta_mse_cb.scb[inst_idx].sess_cb[s].state;
    // A session that waits for a peer or is idle has nothing to close. Every other state gets the
    // close, including a session that is already on its way down.
    if (st == BTA_MSE_MA_LISTEN_ST || st == BTA_MSE_MA_IDLE_ST) continue;
    APPL_TRACE_DEBUG("Send API CLOSE to SM for STOP sess ind=%d state=%d", s, st);
    bta_mse_ma_sm_execute(inst_idx, s, BTA_MSE_INT_CLOSE_EVT, nullptr);
    ++n;
  }
  return n;
}

// Runs the close through the link's state machine at once rather than queueing it. By the time it
// returns, the link may already be cleared and idle, so callers must not rely on earlier link
// contents.
void post_mn_close(UINT8 ccb_idx) {
  tBTA_MSE_DATA d{};
  d.mn_int_close.hdr.event = BTA_MSE_MN_INT_CLOSE_EVT;
  d.mn_int_close.ccb_idx = ccb_idx;
  bta_mse_mn_sm_execute(ccb_idx, BTA_MSE_MN_INT_CLOSE_EVT, &d);
}

void api_enable(tBTA_MSE_DATA* p_data) {
  const tBTA_MSE_API_ENABLE& e = p_data->api_enable;
  tBTA_MSE d{};
  // A second enable is refused through the callback in the request, not the registered one, so the
  // new caller learns of it and the running server keeps its state and callback.
  if (bta_mse_cb.enable) {
    APPL_TRACE_ERROR("MSE is already enabled");
    d.enable.status = 1;
    d.enable.app_id = e.app_id;
    if (e.p_cback) e.p_cback(BTA_MSE_ENABLE_EVT, &d);
    return;
  }
  // Wipes all instances, links and peer records without releasing their buffers. That is why it
  // comes after the check that the server is not enabled.
  bta_mse_cb = tBTA_MSE_CB{};
  bta_mse_cb.p_cback = e.p_cback;
  bta_mse_cb.app_id = e.app_id;
  bta_mse_cb.enable = TRUE;
  d.enable.status = 0;
  d.enable.app_id = e.app_id;
  cback(BTA_MSE_ENABLE_EVT, &d);
}

// Takes down the links first, then the instances. The final disable event is sent here only if no
// instance still waits for its sessions to close.
void api_disable() {
  tBTA_MSE d{};
  if (!bta_mse_cb.enable) {
    d.disable.status = 1;
    d.disable.app_id = bta_mse_cb.app_id;
    cback(BTA_MSE_DISABLE_EVT, &d);
    return;
  }
  for (UINT8 c = 0; c < BTA_MSE_NUM_MN; ++c) {
    if (bta_mse_cb.ccb[c].in_use && bta_mse_cb.ccb[c].state != BTA_MSE_MN_IDLE_ST) {
      // The link is closed whatever instances it serves, so its whole instance list is dropped
      // before the close runs.
      bta_mse_mn_remove_all_inst_ids(c);
      post_mn_close(c);
    }
  }
  bool waiting = false;
  for (UINT8 i = 0; i < BTA_MSE_NUM_INST; ++i) {
    tBTA_MSE_MA_INST_CB& inst = bta_mse_cb.scb[i];
    if (!inst.in_use) continue;
    bta_mse_cb.disabling = TRUE;
    // Both flags are set before the sessions are told to close, because the session state machine
    // runs inside close_sessions and has to find them already set.
    inst.stopping = TRUE;
    // Saved up front, since the instance may be cleared during the calls below and its id is still
    // needed for the stop event.
    const UINT8 id = inst.mas_inst_id;
    // With no session to wait for, the instance is reported stopped and cleaned right here.
    // Otherwise in_use is read again: an instance that was cleaned while close_sessions ran no
    // longer holds up the disable.
    if (close_sessions(i) == 0) {
      send_start_stop(BTA_MSE_STOP_EVT, BTA_MA_STATUS_OK, id);
      bta_mse_clean_mas_service(i);
    } else if (inst.in_use) {
      waiting = true;
    }
  }
  // enable is checked again because the session work above may have completed the disable already;
  // the test keeps the event from being sent twice.
  if (!waiting && bta_mse_cb.enable) {
    bta_mse_cb.enable = FALSE;
    APPL_TRACE_EVENT("MSE Disabled location-1");
    d.disable.status = 0;
    d.disable.app_id = bta_mse_cb.app_id;
    cback(BTA_MSE_DISABLE_EVT, &d);
  }
}

// Claims a free slot, then acquires in order the path buffer, the RFCOMM channel and the OBEX
// server. A failure gives back what was taken so far and blanks the slot, so it can be used by a
// later start. Each exit sends exactly one start event.
void api_start(tBTA_MSE_DATA* p_data) {
  const tBTA_MSE_API_START& m = p_data->api_start;
  UINT8 idx;
  // A start while the server is not enabled gets the same status as an instance id already in use.
  if (!bta_mse_cb.enable || find_inst_by_id(m.mas_inst_id, &idx)) {
    send_start_stop(BTA_MSE_START_EVT, BTA_MA_STATUS_DUPLICATE_ID, m.mas_inst_id);
    return;
  }
  // BTA_MSE_NUM_INST is one past the last index and stands for no free slot.
  idx = BTA_MSE_NUM_INST;
  for (UINT8 i = 0; i < BTA_MSE_NUM_INST; ++i)
    if (!bta_mse_cb.scb[i].in_use) {
      idx = i;
      break;
    }
  if (idx == BTA_MSE_NUM_INST) {
    send_start_stop(BTA_MSE_START_EVT, BTA_MA_STATUS_NO_RESOURCE, m.mas_inst_id);
    return;
  }
  tBTA_MSE_MA_INST_CB& inst = bta_mse_cb.scb[idx];
  // The slot is blanked before use, so no handle or session state from an earlier instance
  // survives into the new one.
  inst = tBTA_MSE_MA_INST_CB{};
  inst.in_use = TRUE;
  std::memcpy(inst.servicename, m.servicename, sizeof inst.servicename);
  inst.mas_inst_id = m.mas_inst_id;
  inst.sec_mask = m.sec_mask;
  inst.sup_msg_type = m.sup_msg_type;
  // The instance needs its own copy of the path: m.p_root_path points into the message buffer, not
  // into storage of the instance.
  inst.p_rootpath = static_cast<char*>(GKI_getbuf(bta_mse_path_size()));
  if (inst.p_rootpath == nullptr) {
    APPL_TRACE_ERROR("Not enough Resources to run MSE Server");
    inst = tBTA_MSE_MA_INST_CB{};
    send_start_stop(BTA_MSE_START_EVT, BTA_MA_STATUS_NO_RESOURCE, m.mas_inst_id);
    return;
  }
  inst.scn = BTM_AllocateSCN();
  copy_text(inst.p_rootpath, m.p_root_path, p_bta_fs_cfg->max_path_len);
  // Security for the channel is set before the server starts on it, so the first connection
  // already falls under sec_mask.
  BTM_SetSecurityLevel(FALSE, inst.servicename, BTA_MSE_SEC_SERVICE, inst.sec_mask, BTA_MSE_RFCOMM_PSM,
                       BTM_SEC_PROTO_RFCOMM, inst.scn);
  tOBX_StartParams sp{};
  sp.p_target = &bta_mse_mas_target;
  sp.p_cback = bta_mse_ma_obx_cback;
  sp.mtu = BTA_MSE_MTU;
  sp.scn = inst.scn;
  sp.max_sessions = BTA_MSE_NUM_SESS;
  const tOBX_RESULT r = OBX_StartServer(&sp, &inst.obx_handle);
  if (r != OBX_RESULT_OK) {
    APPL_TRACE_ERROR("OBX_StartServer returns error (%d)", r);
    BTM_FreeSCN(inst.scn);
    utl_freebuf(reinterpret_cast<void**>(&inst.p_rootpath));
    inst = tBTA_MSE_MA_INST_CB{};
    send_start_stop(BTA_MSE_START_EVT, BTA_MA_STATUS_NO_RESOURCE, m.mas_inst_id);
    return;
  }
  // Sessions become available only once the OBEX server runs. find_session gives a new connection
  // to a session in the listen state, so without this step each connect would be turned away.
  for (tBTA_MSE_MA_SESS_CB& s : inst.sess_cb) s.state = BTA_MSE_MA_LISTEN_ST;
  tBTA_UTL_COD cod{};
  cod.service = BTA_MSE_COD_SERVICE;
  utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
  mas_sdp_register(&inst);
  send_start_stop(BTA_MSE_START_EVT, BTA_MA_STATUS_OK, m.mas_inst_id);
}

// Ends an instance. When close_sessions returns 0 the instance is cleaned and the stop event sent
// here; otherwise stopping stays set while the sessions close and no event is sent from here.
void api_stop(tBTA_MSE_DATA* p_data) {
  const UINT8 id = p_data->api_inst.mas_inst_id;
  UINT8 idx;
  if (!find_inst_by_id(id, &idx)) {
    send_start_stop(BTA_MSE_STOP_EVT, BTA_MA_STATUS_FAIL, id);
    return;
  }
  bta_mse_cb.scb[idx].stopping = TRUE;
  for (UINT8 c = 0; c < BTA_MSE_NUM_MN; ++c) {
    tBTA_MSE_MN_CB& l = bta_mse_cb.ccb[c];
    // A link is closed only when this instance is the last one it serves. If a peer registered for
    // instances 0 and 1, stopping 0 leaves the link up.
    if (l.in_use && l.state != BTA_MSE_MN_IDLE_ST && bta_mse_mn_is_ok_to_close_mn(l.bd_addr, id)) {
      bta_mse_mn_remove_inst_id(c, id);
      post_mn_close(c);
    }
  }
  if (close_sessions(idx) == 0) {
    // The id was copied at the top because the cleaning blanks the instance before the event is
    // built.
    bta_mse_clean_mas_service(idx);
    send_start_stop(BTA_MSE_STOP_EVT, BTA_MA_STATUS_OK, id);
  }
}

// Closes the sessions but leaves the instance started, with its server and service record. If
// nothing was open, the close event is sent at once with session id 0.
void api_close(tBTA_MSE_DATA* p_data) {
  const UINT8 id = p_data->api_inst.mas_inst_id;
  UINT8 idx;
  if (!find_inst_by_id(id, &idx)) {
    send_ma_close(BTA_MA_STATUS_FAIL, 0, id);
    return;
  }
  if (close_sessions(idx) == 0) send_ma_close(BTA_MA_STATUS_OK, 0, id);
}

// Closes the one connected session that the given peer has on the instance. A session in another
// state does not match, and the request is then answered with a failure.
void api_ma_close(tBTA_MSE_DATA* p_data) {
  const tBTA_MSE_API_MA_CLOSE& m = p_data->api_ma_close;
  UINT8 idx;
  if (find_inst_by_id(m.mas_inst_id, &idx)) {
    for (UINT8 s = 0; s < BTA_MSE_NUM_SESS; ++s) {
      tBTA_MSE_MA_SESS_CB& sess = bta_mse_cb.scb[idx].sess_cb[s];
      if (sess.state == BTA_MSE_MA_CONN_ST && bdcmp(sess.bd_addr, m.bd_addr) == 0) {
        bta_mse_ma_sm_execute(idx, s, BTA_MSE_INT_CLOSE_EVT, nullptr);
        return;
      }
    }
  }
  send_ma_close(BTA_MA_STATUS_FAIL, 0x00FF, m.mas_inst_id);
}

void api_mn_close(tBTA_MSE_DATA* p_data) {
  UINT8 c;
  if (bta_mse_find_mn_cb(p_data->api_mn_close.bd_addr, &c)) {
    post_mn_close(c);
    return;
  }
  // With no link to that peer, the close event is still sent, with a zeroed address, so the
  // application gets an answer to its request.
  tBTA_MSE d{};
  cback(BTA_MSE_MN_CLOSE_EVT, &d);
}

// Maps an event to its name for the traces. names follows the numeric order of the events from
// BTA_MSE_INT_CLOSE_EVT on, so a new event in that range needs its name at the same position.
const char* evt_code_name(UINT16 evt) {
  static const char* const names[] = {
      "BTA_MSE_INT_CLOSE_EVT",          "BTA_MSE_API_ACCESSRSP_EVT",       "BTA_MSE_API_UPD_IBX_RSP_EVT",
      "BTA_MSE_API_SET_NOTIF_REG_RSP_EVT", "BTA_MSE_INT_START_EVT",        "BTA_MSE_CI_GET_FENTRY_EVT",
      "BTA_MSE_CI_GET_ML_INFO_EVT",     "BTA_MSE_CI_GET_ML_ENTRY_EVT",     "BTA_MSE_CI_GET_MSG_EVT",
      "BTA_MSE_CI_PUSH_MSG_EVT",        "BTA_MSE_CI_DEL_MSG_EVT",          "BTA_MSE_MA_OBX_CONN_EVT",
      "BTA_MSE_MA_OBX_DISC_EVT",        "BTA_MSE_MA_OBX_ABORT_EVT",        "BTA_MSE_MA_OBX_CLOSE_EVT",
      "BTA_MSE_MA_OBX_PUT_EVT",         "BTA_MSE_MA_OBX_GET_EVT",          "BTA_MSE_MA_OBX_SETPATH_EVT",
      "BTA_MSE_CLOSE_CMPL_EVT",         "BTA_MSE_MN_INT_OPEN_EVT",         "BTA_MSE_MN_INT_CLOSE_EVT",
      "BTA_MSE_MN_SDP_OK_EVT",          "BTA_MSE_MN_SDP_FAIL_EVT",         "BTA_MSE_MN_OBX_CONN_RSP_EVT",
      "BTA_MSE_MN_OBX_PUT_RSP_EVT",     "BTA_MSE_MN_OBX_CLOSE_EVT",        "BTA_MSE_MN_OBX_TOUT_EVT",
      "BTA_MSE_MN_CLOSE_CMPL_EVT",      "BTA_MSE_API_SEND_NOTIF_EVT",      "BTA_MSE_API_MN_ABORT_EVT",
      "BTA_MSE_MN_OBX_ABORT_RSP_EVT"};
  // The disable event has no name here, so it is traced with the unknown text at the end.
  static const char* const api[] = {"BTA_MSE_API_ENABLE_EVT",  nullptr, "BTA_MSE_API_START_EVT",
                                    "BTA_MSE_API_STOP_EVT",    "BTA_MSE_API_CLOSE_EVT",
                                    "BTA_MSE_API_MA_CLOSE_EVT", "BTA_MSE_API_MN_CLOSE_EVT"};
  // The unsigned subtraction covers both ends of the range with one comparison: an event below the
  // first wraps to a large number and fails it. The first event plus 4 gives names[4],
  // BTA_MSE_INT_START_EVT.
  const UINT16 low = UINT16(evt - BTA_MSE_INT_CLOSE_EVT);
  if (low < sizeof names / sizeof names[0]) return names[low];
  if (evt >= BTA_MSE_API_ENABLE_EVT && evt <= BTA_MSE_API_MN_CLOSE_EVT && api[evt - BTA_MSE_API_ENABLE_EVT])
    return api[evt - BTA_MSE_API_ENABLE_EVT];
  return "Unknown MSE event code";
}

// Finds the session an event belongs to and writes both indexes only on success. A connect is
// matched by server handle and takes a listening session; later OBEX events match by connection
// handle, call-ins and API answers by session id.
bool find_session(UINT16 event, tBTA_MSE_DATA* p_data, UINT8* p_i, UINT8* p_s) {
  if (event == BTA_MSE_INT_START_EVT || event == BTA_MSE_CLOSE_CMPL_EVT) return false;
  if (event == BTA_MSE_MA_OBX_CONN_EVT) {
    for (UINT8 i = 0; i < BTA_MSE_NUM_INST; ++i) {
      tBTA_MSE_MA_INST_CB& inst = bta_mse_cb.scb[i];
      // A connect indication names the server's handle, which identifies the instance. The session
      // has no handle of its own to match yet.
      if (!inst.in_use || inst.obx_handle != p_data->obx_evt.param.conn.handle) continue;
      for (UINT8 s = 0; s < BTA_MSE_NUM_SESS; ++s) {
        tBTA_MSE_MA_SESS_CB& sess = inst.sess_cb[s];
        if (sess.state != BTA_MSE_MA_LISTEN_ST) continue;
        // The working directory buffer is made on the session's first connect and used again by
        // later ones. Without memory the connect counts as unfound, and answer_unfound refuses it.
        if (sess.p_workdir == nullptr) sess.p_workdir = static_cast<char*>(GKI_getbuf(bta_mse_path_size()));
        if (sess.p_workdir == nullptr) return false;
        *p_i = i;
        *p_s = s;
        return true;
      }
      // The instance matched but has no listening session left, so looking at further instances is
      // pointless.
      return false;
    }
    return false;
  }
  const bool obx = event >= BTA_MSE_MA_OBX_DISC_EVT && event <= BTA_MSE_MA_OBX_SETPATH_EVT;
  // Events other than OBEX ones are read through ci_evt, so each message that gets here must carry
  // its session id at that position. The id is compared with the session's obx_handle: the two are
  // the same number.
  const UINT16 handle = obx ? p_data->obx_evt.handle : p_data->ci_evt.mas_session_id;
  for (UINT8 i = 0; i < BTA_MSE_NUM_INST; ++i) {
    if (!bta_mse_cb.scb[i].in_use) continue;
    for (UINT8 s = 0; s < BTA_MSE_NUM_SESS; ++s) {
      const tBTA_MSE_MA_SESS_CB& sess = bta_mse_cb.scb[i].sess_cb[s];
      if (obx && sess.state == BTA_MSE_MA_LISTEN_ST) continue;
      // Zero marks a session without a connection. Without the test, a message with id 0 would
      // match the first unconnected session.
      if (sess.obx_handle == handle && handle != 0) {
        *p_i = i;
        *p_s = s;
        return true;
      }
    }
  }
  return false;
}

// Gives the peer a response when no session takes its request, since an OBEX client waits for one
// before it goes on. A connect gets service unavailable, the other requests bad request.
void answer_unfound(UINT16 event, tBTA_MSE_DATA* p_data) {
  tBTA_OBX_MSG& e = p_data->obx_evt;
  switch (event) {
    case BTA_MSE_MA_OBX_CONN_EVT:
      OBX_ConnectRsp(e.handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
      break;
    case BTA_MSE_MA_OBX_DISC_EVT:
      OBX_DisconnectRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
      break;
    case BTA_MSE_MA_OBX_ABORT_EVT:
      OBX_AbortRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
      break;
    case BTA_MSE_MA_OBX_PUT_EVT:
      OBX_PutRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
      break;
    case BTA_MSE_MA_OBX_GET_EVT:
      OBX_GetRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
      break;
    case BTA_MSE_MA_OBX_SETPATH_EVT:
      OBX_SetPathRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
      break;
    default:
      // Call-ins and API answers leave before the free below: they are not OBEX messages, and
      // p_pkt has no meaning in them.
      return;
  }
  utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
}

}  // namespace

tBTA_MSE_CB bta_mse_cb;
const tBTA_MSE_CFG* p_bta_mse_cfg = &bta_mse_cfg;

const char* bta_mse_evt_code(UINT16 evt) { return evt_code_name(evt); }

// One byte more than the longest path, for the terminator: a limit of 255 gives a buffer of 256.
UINT16 bta_mse_path_size() { return UINT16(p_bta_fs_cfg->max_path_len + 1); }
UINT16 bta_mse_name_size() { return UINT16(p_bta_mse_cfg->max_name_len + 1); }

// Entry point for each message of the module. API requests go to their functions, link timeouts
// and link events to the notification state machine, the rest to a session. All paths return TRUE.
BOOLEAN bta_mse_hdl_event(BT_HDR* p_msg) {
  auto* p_data = reinterpret_cast<tBTA_MSE_DATA*>(p_msg);
  const UINT16 event = p_msg->event;
  APPL_TRACE_EVENT("MSE Event Handler: Event [%s]", evt_code_name(event));
  switch (event) {
    case BTA_MSE_API_ENABLE_EVT:
      api_enable(p_data);
      return TRUE;
    case BTA_MSE_API_DISABLE_EVT:
      api_disable();
      return TRUE;
    case BTA_MSE_API_START_EVT:
      api_start(p_data);
      return TRUE;
    case BTA_MSE_API_STOP_EVT:
      api_stop(p_data);
      return TRUE;
    case BTA_MSE_API_CLOSE_EVT:
      api_close(p_data);
      return TRUE;
    case BTA_MSE_API_MA_CLOSE_EVT:
      api_ma_close(p_data);
      return TRUE;
    case BTA_MSE_API_MN_CLOSE_EVT:
      api_mn_close(p_data);
      return TRUE;
    case BTA_MSE_API_SEND_NOTIF_EVT:
    case BTA_MSE_API_MN_ABORT_EVT:
      bta_mse_mn_hdl_api(event, p_data);
      return TRUE;
    default:
      break;
  }
  // Each link has its own timeout event, so the link index is the distance from the first: with
  // base plus 2, link 2 gets the common BTA_MSE_MN_RSP_TOUT_EVT.
  if (event >= BTA_MSE_MN_RSP0_TOUT_EVT && event < BTA_MSE_MN_RSP0_TOUT_EVT + BTA_MSE_NUM_MN) {
    bta_mse_mn_sm_execute(UINT8(event - BTA_MSE_MN_RSP0_TOUT_EVT), BTA_MSE_MN_RSP_TOUT_EVT, p_data);
    return TRUE;
  }
  // Session events are numbered up to BTA_MSE_CLOSE_CMPL_EVT and link events after it, so this one
  // comparison separates the two state machines. Adding events in between must keep that order.
  if (event <= BTA_MSE_CLOSE_CMPL_EVT) {
    UINT8 i, s;
    if (find_session(event, p_data, &i, &s)) {
      bta_mse_ma_sm_execute(i, s, event, p_data);
    } else {
      APPL_TRACE_ERROR("unable to find inst_idx and sess_idx: event=%s", evt_code_name(event));
      answer_unfound(event, p_data);
    }
    return TRUE;
  }
  UINT8 c;
  if (bta_mse_mn_find_link(event, p_data, &c)) {
    bta_mse_mn_sm_execute(c, event, p_data);
  } else {
    APPL_TRACE_ERROR("unable to find ccb_idx: event=%s", evt_code_name(event));
    // With no link to take the event, no action will free its OBEX packet, so it is freed here.
    bta_mse_mn_free_pkt(event, p_data);
  }
  return TRUE;
}

// Releases what api_start acquired, along with the sessions' working directories, and blanks the
// slot. The caller must make sure that no session still needs the instance.
void bta_mse_clean_mas_service(UINT8 inst_idx) {
  tBTA_MSE_MA_INST_CB& inst = bta_mse_cb.scb[inst_idx];
  OBX_StopServer(inst.obx_handle);
  BTM_FreeSCN(inst.scn);
  if (inst.sdp_handle) SDP_DeleteRecord(inst.sdp_handle);
  utl_freebuf(reinterpret_cast<void**>(&inst.p_rootpath));
  for (tBTA_MSE_MA_SESS_CB& s : inst.sess_cb) utl_freebuf(reinterpret_cast<void**>(&s.p_workdir));
  inst = tBTA_MSE_MA_INST_CB{};
  // The service UUID and the security entry are shared by the instances, so they go only with the
  // last one. The slot was blanked above and no longer counts as in use.
  for (const tBTA_MSE_MA_INST_CB& o : bta_mse_cb.scb)
    if (o.in_use) return;
  bta_sys_remove_uuid(BTA_MSE_MAS_UUID);
  BTM_SecClrService(BTA_MSE_SEC_SERVICE);
}

// ---------------------------------------------------------------- peers

namespace {
// Null when the peer has no record; the activity functions below then report nothing for it.
tBTA_MSE_PM_CB* find_pm(const BD_ADDR bd_addr) {
  for (tBTA_MSE_PM_CB& p : bta_mse_cb.pcb)
    if (p.in_use && bdcmp(p.peer_bd_addr, bd_addr) == 0) return &p;
  return nullptr;
}
// Whether a connected session with the peer, other than (i, s), runs an
// operation; any session when i is out of range.
bool other_session_busy(const BD_ADDR bd_addr, UINT8 i, UINT8 s) {
  for (UINT8 a = 0; a < BTA_MSE_NUM_INST; ++a)
    for (UINT8 b = 0; b < BTA_MSE_NUM_SESS; ++b) {
      if (a == i && b == s) continue;
      const tBTA_MSE_MA_SESS_CB& x = bta_mse_cb.scb[a].sess_cb[b];
      if (bta_mse_cb.scb[a].in_use && x.state == BTA_MSE_MA_CONN_ST && x.oper != BTA_MSE_OPER_NONE &&
          bdcmp(x.bd_addr, bd_addr) == 0)
        return true;
    }
  return false;
}
bool link_sending(const BD_ADDR bd_addr, UINT8 except) {
  // Passing BTA_MSE_NUM_MN as except leaves no link out, which is how the session side asks about
  // all of them.
  for (UINT8 c = 0; c < BTA_MSE_NUM_MN; ++c)
    if (c != except && bta_mse_cb.ccb[c].in_use && bta_mse_cb.ccb[c].mn_oper != 0 &&
        bdcmp(bta_mse_cb.ccb[c].bd_addr, bd_addr) == 0)
      return true;
  return false;
}
}  // namespace

// Reports a peer once, however many sessions and links it opens; the record marks it as reported.
// If no record is free, the open is not reported, and neither are later busy, idle or close
// changes for that peer.
void bta_mse_pm_conn_open(const BD_ADDR bd_addr) {
  if (find_pm(bd_addr)) return;
  for (tBTA_MSE_PM_CB& p : bta_mse_cb.pcb)
    if (!p.in_use) {
      p = tBTA_MSE_PM_CB{};
      p.in_use = TRUE;
      p.opened = TRUE;
      bdcpy(p.peer_bd_addr, bd_addr);
      bta_sys_conn_open(BTA_ID_MSE, bta_mse_cb.app_id, bd_addr);
      return;
    }
}

// Reports the close only when the peer's last session and link are gone. Callers must therefore
// take their own session or link out of the connected state before they call, or the search below
// finds it and returns.
void bta_mse_pm_conn_close(const BD_ADDR bd_addr) {
  tBTA_MSE_PM_CB* p = find_pm(bd_addr);
  if (p == nullptr || !p->opened) return;
  for (const tBTA_MSE_MA_INST_CB& inst : bta_mse_cb.scb)
    for (const tBTA_MSE_MA_SESS_CB& s : inst.sess_cb)
      if (inst.in_use && s.state == BTA_MSE_MA_CONN_ST && bdcmp(s.bd_addr, bd_addr) == 0) return;
  for (const tBTA_MSE_MN_CB& l : bta_mse_cb.ccb)
    if (l.in_use && bdcmp(l.bd_addr, bd_addr) == 0) return;
  // The caller's address may lie in the record that is blanked next, so it is copied first.
  BD_ADDR addr;
  bdcpy(addr, bd_addr);
  *p = tBTA_MSE_PM_CB{};
  bta_sys_conn_close(BTA_ID_MSE, bta_mse_cb.app_id, addr);
}

// Stores the session's operation and reports busy or idle only on a change of the peer as a whole.
// If a session finishes while a notification to the same peer is still being sent, the peer stays
// busy until bta_mse_mn_set_busy finds nothing else running.
void bta_mse_set_ma_oper(UINT8 i, UINT8 s, tBTA_MSE_OPER oper) {
  tBTA_MSE_MA_SESS_CB& sess = bta_mse_cb.scb[i].sess_cb[s];
  const tBTA_MSE_OPER old = sess.oper;
  sess.oper = oper;
  tBTA_MSE_PM_CB* p = find_pm(sess.bd_addr);
  if (p == nullptr) return;
  // Moving from one operation straight to another is no change, and a peer that is already busy is
  // not reported again.
  if (old == BTA_MSE_OPER_NONE && oper != BTA_MSE_OPER_NONE && !p->busy) {
    p->busy = TRUE;
    bta_sys_busy(BTA_ID_MSE, bta_mse_cb.app_id, sess.bd_addr);
  } else if (old != BTA_MSE_OPER_NONE && oper == BTA_MSE_OPER_NONE && p->busy) {
    if (other_session_busy(sess.bd_addr, i, s) || link_sending(sess.bd_addr, BTA_MSE_NUM_MN)) return;
    p->busy = FALSE;
    bta_sys_idle(BTA_ID_MSE, bta_mse_cb.app_id, sess.bd_addr);
  }
}

void bta_mse_mn_set_busy(UINT8 ccb_idx, BOOLEAN busy) {
  tBTA_MSE_MN_CB& l = bta_mse_cb.ccb[ccb_idx];
  tBTA_MSE_PM_CB* p = find_pm(l.bd_addr);
  if (p == nullptr) return;
  if (busy && !p->busy) {
    p->busy = TRUE;
    bta_sys_busy(BTA_ID_MSE, bta_mse_cb.app_id, l.bd_addr);
  } else if (!busy && p->busy) {
    // BTA_MSE_NUM_INST is no valid instance, so no session is left out of the search. The link
    // itself is left out, since it is the one that just went idle.
    if (other_session_busy(l.bd_addr, BTA_MSE_NUM_INST, 0) || link_sending(l.bd_addr, ccb_idx)) return;
    p->busy = FALSE;
    bta_sys_idle(BTA_ID_MSE, bta_mse_cb.app_id, l.bd_addr);
  }
}

// ---------------------------------------------------------------- API

void BTA_MseEnable(tBTA_MSE_CBACK* p_cback, UINT8 app_id) {
  // The scheduler is locked while the module's entry is put in place, and the registration comes
  // before the message so that a handler exists when it is delivered.
  GKI_sched_lock();
  bta_sys_register(BTA_ID_MSE, &bta_mse_reg);
  GKI_sched_unlock();
  if (auto* p = new_msg<tBTA_MSE_API_ENABLE>(BTA_MSE_API_ENABLE_EVT)) {
    p->p_cback = p_cback;
    p->app_id = app_id;
    bta_sys_sendmsg(p);
  }
}

void BTA_MseDisable() {
  bta_sys_deregister(BTA_ID_MSE);
  if (auto* p = new_msg<BT_HDR>(BTA_MSE_API_DISABLE_EVT)) bta_sys_sendmsg(p);
}

void BTA_MseStart(UINT8 mas_inst_id, UINT8 sec_mask, const char* p_service_name, const char* p_root_path,
                  tBTA_MA_MSG_TYPE sup_msg_type) {
  // One buffer carries the struct and the path behind it. The path area has a fixed size, so it
  // holds the longest permitted path and its terminator.
  const UINT16 size = UINT16(sizeof(tBTA_MSE_API_START) + bta_mse_path_size());
  if (auto* p = new_msg<tBTA_MSE_API_START>(BTA_MSE_API_START_EVT, size)) {
    p->mas_inst_id = mas_inst_id;
    copy_text(p->servicename, p_service_name, BTA_MSE_SERVICE_NAME_LEN);
    // p + 1 is the first byte after the struct. The path lives exactly as long as the message, so
    // the receiver has to copy it.
    p->p_root_path = reinterpret_cast<char*>(p + 1);
    copy_text(p->p_root_path, p_root_path, p_bta_fs_cfg->max_path_len);
    p->sec_mask = UINT8(sec_mask | BTA_MSE_SEC_FORCED);
    p->sup_msg_type = sup_msg_type;
    bta_sys_sendmsg(p);
  }
}

void BTA_MseStop(UINT8 mas_inst_id) {
  if (auto* p = new_msg<tBTA_MSE_API_INST>(BTA_MSE_API_STOP_EVT)) {
    p->mas_inst_id = mas_inst_id;
    bta_sys_sendmsg(p);
  }
}

void BTA_MseClose(UINT8 mas_inst_id) {
  if (auto* p = new_msg<tBTA_MSE_API_INST>(BTA_MSE_API_CLOSE_EVT)) {
    p->mas_inst_id = mas_inst_id;
    bta_sys_sendmsg(p);
  }
}

void BTA_MseMaClose(const BD_ADDR bd_addr, UINT8 mas_inst_id) {
  if (auto* p = new_msg<tBTA_MSE_API_MA_CLOSE>(BTA_MSE_API_MA_CLOSE_EVT)) {
    bdcpy(p->bd_addr, bd_addr);
    p->mas_inst_id = mas_inst_id;
    bta_sys_sendmsg(p);
  }
}

void BTA_MseMnClose(const BD_ADDR bd_addr) {
  if (auto* p = new_msg<tBTA_MSE_API_MN_CLOSE>(BTA_MSE_API_MN_CLOSE_EVT)) {
    bdcpy(p->bd_addr, bd_addr);
    bta_sys_sendmsg(p);
  }
}

// Sends the application's access decision to the session. The name is measured first, at most
// max_path_len bytes, and copied behind the struct; a null name arrives as an empty string, not as
// a null pointer.
void BTA_MseAccessRsp(UINT16 mas_session_id, tBTA_MSE_OPER oper, UINT8 access, const char* p_name) {
  const size_t n = p_name ? strnlen(p_name, p_bta_fs_cfg->max_path_len) : 0;
  if (auto* p = new_msg<tBTA_MSE_API_ACCESSRSP>(BTA_MSE_API_ACCESSRSP_EVT,
                                                UINT16(sizeof(tBTA_MSE_API_ACCESSRSP) + n + 1))) {
    p->mas_session_id = mas_session_id;
    p->oper = oper;
    p->access = access;
    p->p_name = reinterpret_cast<char*>(p + 1);
    copy_text(p->p_name, p_name, n);
    bta_sys_sendmsg(p);
  }
}

void BTA_MseUpdateInboxRsp(UINT16 mas_session_id, UINT8 status) {
  if (auto* p = new_msg<tBTA_MSE_API_RSP>(BTA_MSE_API_UPD_IBX_RSP_EVT)) {
    p->mas_session_id = mas_session_id;
    p->status = status;
    bta_sys_sendmsg(p);
  }
}

void BTA_MseSetNotifRegRsp(UINT16 mas_session_id, UINT8 status) {
  if (auto* p = new_msg<tBTA_MSE_API_RSP>(BTA_MSE_API_SET_NOTIF_REG_RSP_EVT)) {
    p->mas_session_id = mas_session_id;
    p->status = status;
    bta_sys_sendmsg(p);
  }
}

void BTA_MseSendNotif(UINT8 mas_inst_id, tBTA_MA_NOTIF_TYPE notif_type, const tBTA_MA_MSG_HANDLE handle,
                      const char* p_folder, const char* p_old_folder, tBTA_MA_MSG_TYPE msg_type,
                      const BD_ADDR p_bd_addr) {
  // The lengths include the terminator, and 0 stands for a null or empty folder, whose pointer
  // then stays null. "inbox" counts 6 bytes.
  const size_t fl = (p_folder && *p_folder) ? strlen(p_folder) + 1 : 0;
  const size_t ol = (p_old_folder && *p_old_folder) ? strlen(p_old_folder) + 1 : 0;
  // Keeps the message size well inside UINT16; longer folder texts drop the notification without
  // an event.
  if (fl + ol > 4096) return;
  if (auto* p = new_msg<tBTA_MSE_API_SEND_NOTIF>(BTA_MSE_API_SEND_NOTIF_EVT,
                                                 UINT16(sizeof(tBTA_MSE_API_SEND_NOTIF) + fl + ol))) {
    p->mas_instance_id = mas_inst_id;
    p->notif_type = notif_type;
    if (handle) std::memcpy(p->handle, handle, BTA_MA_HANDLE_SIZE);
    char* tail = reinterpret_cast<char*>(p + 1);
    if (fl) {
      p->p_folder = tail;
      std::memcpy(tail, p_folder, fl);
      tail += fl;
    }
    if (ol) {
      p->p_old_folder = tail;
      std::memcpy(tail, p_old_folder, ol);
    }
    p->msg_type = msg_type;
    // The peer given here is left out when the report goes to the links. Without one, the field
    // keeps its zeros.
    if (p_bd_addr) bdcpy(p->except_bd_addr, p_bd_addr);
    bta_sys_sendmsg(p);
  }
}

void BTA_MseMnAbort(UINT8 mas_inst_id) {
  if (auto* p = new_msg<tBTA_MSE_API_INST>(BTA_MSE_API_MN_ABORT_EVT)) {
    p->mas_inst_id = mas_inst_id;
    bta_sys_sendmsg(p);
  }
}

// ---------------------------------------------------------------- call-ins

void bta_mse_ci_get_folder_entry(UINT16 sess, tBTA_MA_STATUS status, UINT16 evt) {
  // The call-in that answers bta_mse_co_get_folder_entry. The evt it was given must come back
  // unchanged, because it decides which event the session receives.
  APPL_TRACE_DEBUG("bta_mse_ci_get_folder_entry sess=%d status=%d", sess, status);
  send_ci(evt, sess, status);
}
void bta_mse_ci_get_msg_list_info(UINT16 sess, tBTA_MA_STATUS status, UINT16 evt) {
  APPL_TRACE_DEBUG("bta_mse_ci_get_msg_list_info sess=%d status=%d", sess, status);
  send_ci(evt, sess, status);
}
void bta_mse_ci_get_msg_list_entry(UINT16 sess, tBTA_MA_STATUS status, UINT16 evt) {
  APPL_TRACE_DEBUG("bta_mse_ci_get_msg_list_entry sess=%d status=%d", sess, status);
  send_ci(evt, sess, status);
}
void bta_mse_ci_set_msg_delete_status(UINT16 sess, tBTA_MA_STATUS status, UINT16 evt) {
  APPL_TRACE_DEBUG("bta_mse_ci_set_msg_delete_status sess=%d status=%d", sess, status);
  send_ci(evt, sess, status);
}
void bta_mse_ci_get_msg(UINT16 sess, tBTA_MA_STATUS status, UINT16 filled, UINT8 multi_pkt_status,
                        UINT8 frac_deliver, UINT16 evt) {
  APPL_TRACE_DEBUG("bta_mse_ci_get_msg sess=%d status=%d filled=%d last=%d", sess, status, filled,
                   multi_pkt_status);
  // Has a message type of its own because the session also needs the number of bytes filled in and
  // whether more of the message follows.
  if (auto* p = new_msg<tBTA_MSE_CI_GET_MSG>(evt)) {
    p->mas_session_id = sess;
    p->status = status;
    p->filled_buff_size = filled;
    p->multi_pkt_status = multi_pkt_status;
    p->frac_deliver_status = frac_deliver;
    bta_sys_sendmsg(p);
  }
}
void bta_mse_ci_push_msg(UINT16 sess, tBTA_MA_STATUS status, BOOLEAN last_packet, const tBTA_MA_MSG_HANDLE handle,
                         UINT16 evt) {
  APPL_TRACE_DEBUG("bta_mse_ci_push_msg sess=%d status=%d last=%d", sess, status, last_packet);
  if (auto* p = new_msg<tBTA_MSE_CI_PUSH_MSG>(evt)) {
    p->mas_session_id = sess;
    p->status = status;
    p->last_packet = last_packet;
    // The handle may be null, as in the failure answer of bta_mse_co_push_msg; the field is then
    // all zeros.
    if (handle) std::memcpy(p->handle, handle, BTA_MA_HANDLE_SIZE);
    bta_sys_sendmsg(p);
  }
}

// ---------------------------------------------------------------- call-outs

namespace {
// Only the pointer is kept, so the table has to stay valid for as long as it is set. Single
// entries may be null: each call-out tests the table and then its own entry.
const tBTA_MSE_CO_HOOKS* p_co_hooks = nullptr;
}

void bta_mse_co_set_hooks(const tBTA_MSE_CO_HOOKS* p_hooks) { p_co_hooks = p_hooks; }

void bta_mse_co_get_folder_entry(UINT16 sess, const char* p_path, BOOLEAN first, tBTA_FS_DIRENTRY* p_entry,
                                 UINT16 evt, UINT8 app_id) {
  // Without a hook the request is answered with a failure through the matching call-in. The
  // session waits for that message, so dropping the request would leave it hanging. The other
  // call-outs that take an evt do the same.
  if (p_co_hooks && p_co_hooks->get_folder_entry)
    p_co_hooks->get_folder_entry(sess, p_path, first, p_entry, evt, app_id);
  else
    bta_mse_ci_get_folder_entry(sess, BTA_MA_STATUS_FAIL, evt);
}
void bta_mse_co_get_msg_list_info(UINT16 sess, const char* p_path, const tBTA_MSE_MSG_LIST_FILTER_PARAM* p_filter,
                                  tBTA_MSE_MSG_LIST_INFO* p_info, UINT16 evt, UINT8 app_id) {
  if (p_co_hooks && p_co_hooks->get_msg_list_info)
    p_co_hooks->get_msg_list_info(sess, p_path, p_filter, p_info, evt, app_id);
  else
    bta_mse_ci_get_msg_list_info(sess, BTA_MA_STATUS_FAIL, evt);
}
void bta_mse_co_get_msg_list_entry(UINT16 sess, const char* p_path, const tBTA_MSE_MSG_LIST_FILTER_PARAM* p_filter,
                                   BOOLEAN first, tBTA_MSE_MSG_LIST_ENTRY* p_entry, UINT16 evt, UINT8 app_id) {
  if (p_co_hooks && p_co_hooks->get_msg_list_entry)
    p_co_hooks->get_msg_list_entry(sess, p_path, p_filter, first, p_entry, evt, app_id);
  else
    bta_mse_ci_get_msg_list_entry(sess, BTA_MA_STATUS_FAIL, evt);
}
void bta_mse_co_get_msg(UINT16 sess, const tBTA_MSE_GET_MSG_PARAM* p_param, BOOLEAN first, UINT16 size,
                        UINT8* p_buf, UINT16 evt, UINT8 app_id) {
  // The failure answer reports 0 bytes and sets multi_pkt_status to 1, which the call-in traces as
  // last, so no further piece is expected.
  if (p_co_hooks && p_co_hooks->get_msg)
    p_co_hooks->get_msg(sess, p_param, first, size, p_buf, evt, app_id);
  else
    bta_mse_ci_get_msg(sess, BTA_MA_STATUS_FAIL, 0, 1, 0, evt);
}
void bta_mse_co_push_msg(UINT16 sess, const tBTA_MSE_PUSH_MSG_PARAM* p_param, UINT16 len, const UINT8* p_data,
                         BOOLEAN first, BOOLEAN last, UINT16 evt, UINT8 app_id) {
  if (p_co_hooks && p_co_hooks->push_msg)
    p_co_hooks->push_msg(sess, p_param, len, p_data, first, last, evt, app_id);
  else
    bta_mse_ci_push_msg(sess, BTA_MA_STATUS_FAIL, last, nullptr, evt);
}
void bta_mse_co_set_msg_delete_status(UINT16 sess, const tBTA_MA_MSG_HANDLE handle, UINT8 delete_status, UINT16 evt,
                                      UINT8 app_id) {
  if (p_co_hooks && p_co_hooks->set_msg_delete_status)
    p_co_hooks->set_msg_delete_status(sess, handle, delete_status, evt, app_id);
  else
    bta_mse_ci_set_msg_delete_status(sess, BTA_MA_STATUS_FAIL, evt);
}
UINT8 bta_mse_co_set_msg_read_status(UINT16 sess, const tBTA_MA_MSG_HANDLE handle, UINT8 read_status, UINT8 app_id) {
  if (p_co_hooks && p_co_hooks->set_msg_read_status)
    return p_co_hooks->set_msg_read_status(sess, handle, read_status, app_id);
  // This call-out answers through its return value, not an event, so a missing hook has to be
  // turned into a status right here.
  return 1;
}
void bta_mse_co_set_folder(UINT16 sess, const char* p_path, UINT8 app_id) {
  // Only informs the application. There is no evt to answer, so a missing hook is simply skipped.
  if (p_co_hooks && p_co_hooks->set_folder) p_co_hooks->set_folder(sess, p_path, app_id);
}
void bta_mse_co_update_inbox(UINT16 sess, UINT8 app_id) {
  if (p_co_hooks && p_co_hooks->update_inbox) p_co_hooks->update_inbox(sess, app_id);
}
