// The audio gateway glue.
#include "adaptation/btapp/btapp_ag.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "adaptation/btapp/btapp_at.h"
#include "adaptation/btapp/btapp_av.h"
#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/kvl_android.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "bta/dm/bta_dm_api.h"
#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_appl_cfg.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/l2cap/l2c_api.h"

// Joins the BTA audio gateway to a client on the KVL-IF channels, with a single connection record
// for both services. BTA events reach btui_ag_cback, which mails the connection and audio ones to
// the application task, where BTAPP_AgHandleEvents updates the record and tells the client. Client
// requests come in through the control callbacks and become BTA calls. AT bytes pass both ways and
// queue in the record until a data channel exists. g_lock guards the shared state; btapp_ag_enable
// must run first, since it prepares the queue and the channels.
tBTAPP_AG_CONN_INFO btapp_ag_conn_info_tbl;
// An entry with channel -1 is free. in_use marks one whose incoming connection is up, from on_open
// until on_close.
tBTAPP_AG_LISTENER_INFO btapp_ag_listener_info_tbl[BTAPP_AG_NUM_LISTENERS];
tBTUI_AG_CB btui_ag_cb;
int btapp_ag_kvlif_chdl = -1;
int btapp_ag_sco_chdl = -1;

namespace {

// The application task and the client-interface server thread both touch
// the connection record, the listeners, the count and the held request.
std::recursive_mutex g_lock;
using Guard = std::lock_guard<std::recursive_mutex>;
// There is one slot only: connect_req fills it while the record is bound, on_close replays it, and
// a further request meanwhile is refused.
BT_HDR* pending_req = nullptr;  // the held-back connect request: 6-byte address, u16 channel
bool g_registered = false;

// 2 + 1 + 1 + 2 bytes. The count sits at offset 4, hence the skip(4) in send_tx_write_data.
constexpr UINT8 kAtDataOffset = 6;  // handle, app id, spare, count
const char kBvraError[] = "\r\nERROR\r\n";

tBTAPP_AG_CONN_INFO& conn() { return btapp_ag_conn_info_tbl; }
// Channel -1 is the one sign of an unbound record; the handle and address keep their last values.
bool bound() { return conn().channel != -1; }
bool same_addr(const UINT8* a, const UINT8* b) { return std::memcmp(a, b, BD_ADDR_LEN) == 0; }
UINT8* mail_data(BT_HDR* p) { return reinterpret_cast<UINT8*>(p + 1) + p->offset; }

void free_queue(tGKI_BUF_QUEUE* q) {
  while (void* p = GKI_dequeue(q)) GKI_freebuf(p);
}

// Binding with handle 0xFFFF is a client request: only an unbound record
// takes it.
bool bind(UINT16 handle, int channel, const BD_ADDR bd) {
  tBTAPP_AG_CONN_INFO& c = conn();
  // A real handle must be the record's own, and it may rebind a record that is already bound;
  // was_bound then keeps the count from rising twice.
  if (handle == 0xFFFF ? bound() : c.ag_handle != handle) return false;
  const bool was_bound = bound();
  c.channel = channel;
  std::memcpy(c.bd_addr, bd, BD_ADDR_LEN);
  c.audio_up = 0;
  c.disc_req = 0;
  // Bytes queued for an earlier connection must not reach the new one. With no data handle, new
  // bytes queue until the client's data channel comes up.
  free_queue(&c.tx_q);
  c.data_handle = BTAPP_AG_NO_DATA;
  if (!was_bound) ++btapp_ag_dualhf_cb.num_bound;
  return true;
}

// Leaves disc_req, outgoing and data_handle alone, because on_close still reads them after this
// call.
void unbind(UINT16 handle) {
  tBTAPP_AG_CONN_INFO& c = conn();
  if (c.ag_handle != handle) return;
  if (bound() && btapp_ag_dualhf_cb.num_bound > 0) --btapp_ag_dualhf_cb.num_bound;
  c.channel = -1;
  free_queue(&c.tx_q);
}

// Takes the link out of sniff mode, lets the ACL link go with its last
// channel, and closes the connection.
void exit_sniff_and_close(UINT16 handle, const BD_ADDR bd) {
  if (conn().ag_handle != handle) {
    APPL_TRACE_ERROR("conn info not found for ag hdl %d", handle);
    return;
  }
  // The power mode and the link's idle time are the stack task's. The
  // caller may hold the glue's lock, which the stack task's callbacks take:
  // the three go over without a wait, the close still after the other two.
  BD_ADDR a;
  // Some callers pass the record's own address, which a new bind could overwrite before the posted
  // work runs, so the lambda carries a copy.
  std::memcpy(a, bd, BD_ADDR_LEN);
  btu_post_to_stack_task([handle, a]() mutable {
    bta_dm_pm_active(a);
    L2CA_SetIdleTimeoutByBdAddr(a, 0);
    BTA_AgClose(handle);
  });
}

// Sends the queued mails in order of arrival and frees them, since on_at_data kept their buffers.
// c.data_handle must be set before the call.
void send_tx_write_data(tBTAPP_AG_CONN_INFO& c) {
  while (auto* p = static_cast<BT_HDR*>(GKI_dequeue(&c.tx_q))) {
    kvl::ByteReader r(mail_data(p), p->len);
    r.skip(4);
    const UINT16 n = r.u16le();
    if (r.ok() && r.remaining() >= n) KVL_IF_SendData(c.data_handle, mail_data(p) + kAtDataOffset, n);
    GKI_freebuf(p);
  }
}

// The BTA event travels in layer_specific, while the header's event field marks the mail as the
// gateway's. room must be at least len.
void post_mail(UINT16 event, const UINT8* data, UINT16 len, UINT16 room) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + room)));
  if (p == nullptr) {
    APPL_TRACE_ERROR("btui_ag_cback: no buffer for event %d", event);
    return;
  }
  *p = BT_HDR{BTAPP_AG_MAIL_EVT, len, 0, event};
  std::memcpy(p + 1, data, len);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
}

// The payload must hold 8 bytes. The address arrives in reverse byte order and the channel low
// byte first, so 1e 00 is channel 30.
void connect_req(const uint8_t* payload) {
  BD_ADDR bd;
  reverse_bdaddr(payload, bd);
  const UINT16 channel = UINT16(payload[6] | payload[7] << 8);
  tBTAPP_AG_CONN_INFO& c = conn();
  // Binding comes before the open call, so the record already shows a waiting client request when
  // the open event arrives.
  if (bind(0xFFFF, channel, bd)) {
    c.outgoing = 1;
    BTA_AgOpen(c.ag_handle, bd, 0, BTAPP_AG_SERVICES);
    return;
  }
  if (pending_req == nullptr && (pending_req = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + 8))) != nullptr) {
    *pending_req = BT_HDR{0, 8, 0, 0};
    // Kept as received, so that on_close can pass it through this same function.
    std::memcpy(pending_req + 1, payload, 8);
    return;
  }
  APPL_TRACE_ERROR("btapp_ag: no available ag_handle to bind skt_fd 0x%x", unsigned(btapp_ag_kvlif_chdl));
  // Status 3 reports failure to the client here and in on_open; 0 reports success.
  KVLIF_AG_ConnectRsp(btapp_ag_kvlif_chdl, 3, 0);
}

// Step D: the open event.
void on_open(UINT16 h, const BD_ADDR bd, UINT8 svc, UINT8 status) {
  tBTAPP_AG_CONN_INFO& c = conn();
  auto fail = [&] {
    // An event for another handle must not fail the client's request.
    if (c.ag_handle != h) return;
    KVLIF_AG_ConnectRsp(btapp_ag_kvlif_chdl, 3, 0);
    unbind(h);
  };
  if (status != 0) {
    APPL_TRACE_ERROR("Unable to open connection to headset (ag_handle=%i)", h);
    fail();
    return;
  }
  if (c.ag_handle == h && bound()) {
    // The connection must be to the requested address and of the service that fits the requested
    // channel. If the client asked for channel 30 and the HS service came up, the request counts
    // as failed.
    bool ok = same_addr(bd, c.bd_addr);
    if (svc == BTAPP_AG_SVC_HF)
      ok = ok && (c.channel == 30 || c.channel == 31);
    else if (svc == BTAPP_AG_SVC_HS)
      ok = ok && (c.channel == 8 || c.channel == 9);
    if (ok) {
      c.service_id = svc;
      // The listener is set up before the response, so it is there when the client acts on the
      // success.
      KVL_IF_SetupListener(btapp_ag_kvlif_chdl, SUB_AG, c.channel);
      KVLIF_AG_ConnectRsp(btapp_ag_kvlif_chdl, 0, 0);
      return;
    }
    APPL_TRACE_WARNING("Cancelling outgoing connection on handle %i", h);
    // No return here: the request is reported failed and the record is unbound, and the connection
    // that did come up is then offered to a listener below.
    fail();
  }
  // An incoming connection (or one the client did not ask for).
  int idx = -1;
  if (svc == BTAPP_AG_SVC_HF) idx = BTAPP_AG_LISTENER_HF;
  if (svc == BTAPP_AG_SVC_HS) idx = BTAPP_AG_LISTENER_HS;
  // Any other service leaves idx at -1, so the connection has no listener and is closed.
  tBTAPP_AG_LISTENER_INFO* l = idx < 0 ? nullptr : &btapp_ag_listener_info_tbl[idx];
  if (l) {
    APPL_TRACE_EVENT(idx == BTAPP_AG_LISTENER_HF
                         ? "Using HFP listener handle for incoming hs connection (chdl=0x%x, rfchan=%i, ag_handle=%i)"
                         : "Using HSP listener handle for incoming hs connection (chdl=0x%x, rfchan=%i, ag_handle=%i)",
                     unsigned(l->ctrl_handle), l->channel, h);
  }
  // A listener the client has not stored yet (channel -1) cannot be told
  // either: the connection is closed as for a busy one.
  if (l == nullptr || l->in_use || l->channel == -1) {
    APPL_TRACE_ERROR("Error: unable to find available listener for incoming hs connection. Closing connection...");
    exit_sniff_and_close(h, bd);
    return;
  }
  l->in_use = 1;
  l->ag_handle = h;
  std::memcpy(l->bd_addr, bd, BD_ADDR_LEN);
  // The record takes the listener's channel, because an incoming connection brings none of its
  // own.
  bind(h, l->channel, bd);
  // on_close frees the listener entry only for a connection not marked outgoing.
  c.outgoing = 0;
  c.service_id = svc;
  // Goes out on the handle the client listened with. The client's KVLIF_CONNECT_IND_ACK then sets
  // up the data channel.
  KVLIF_AG_ConnectInd(l->ctrl_handle, bd, UINT16(l->channel));
}

// Step E: the close event.
void on_close(UINT16 h) {
  tBTAPP_AG_CONN_INFO& c = conn();
  if (c.ag_handle != h) {
    APPL_TRACE_ERROR("%s: error: unable to find chdl for ag_handle %i.", __func__, h);
    return;
  }
  // Read before unbind() resets the channel, as is the channel number below; both decide what the
  // client is told.
  const bool was_bound = bound();
  if (!c.outgoing && was_bound) {
    // One registration serves both services: the entry of the record's
    // service first.
    int idx = c.service_id == BTAPP_AG_SVC_HS ? BTAPP_AG_LISTENER_HS : BTAPP_AG_LISTENER_HF;
    tBTAPP_AG_LISTENER_INFO* l = nullptr;
    for (int k = 0; k < BTAPP_AG_NUM_LISTENERS && l == nullptr; ++k) {
      // Starts at the service's entry and wraps around: with two entries and a start at 1, it
      // looks at 1 and then 0.
      tBTAPP_AG_LISTENER_INFO& e = btapp_ag_listener_info_tbl[(idx + k) % BTAPP_AG_NUM_LISTENERS];
      if (e.in_use && e.ag_handle == h) l = &e;
    }
    if (l)
      l->in_use = 0;
    else
      APPL_TRACE_ERROR("%s: error: could not find listener_info for ag_handle %i", __func__, h);
  }
  const int channel = c.channel;
  unbind(h);
  // A connection that was never bound (refused for want of a listener,
  // or already reported failed) was never the client's: nothing to tell.
  if (was_bound) {
    // A close the client asked for is answered with a response; one it did not ask for is an
    // indication, and the data path is taken down here as well.
    if (c.disc_req) {
      KVLIF_AG_DisconnectRsp(btapp_ag_kvlif_chdl, UINT16(channel));
      c.disc_req = 0;
    } else {
      KVLIF_AG_DisconnectInd(btapp_ag_kvlif_chdl, UINT16(channel));
      if (c.data_handle != BTAPP_AG_NO_DATA) KVL_IF_DisconnectDatapath(c.data_handle);
    }
    c.data_handle = BTAPP_AG_NO_DATA;
  }
  c.outgoing = 0;
  if (pending_req != nullptr) {
    BT_HDR* p = pending_req;
    // Emptied before the replay, so that connect_req finds the slot free. The record was unbound
    // above, so the held request can bind now.
    pending_req = nullptr;
    connect_req(reinterpret_cast<const uint8_t*>(p + 1));
    GKI_freebuf(p);
  }
}

// Step F: AT bytes from the peer. 0 when the buffer is kept.
UINT8 on_at_data(BT_HDR* p_msg) {
  kvl::ByteReader r(mail_data(p_msg), p_msg->len);
  const UINT16 h = r.u16le();
  r.skip(2);
  const UINT16 n = r.u16le();
  if (!r.ok() || r.remaining() < n) return 1;
  const UINT8* d = mail_data(p_msg) + kAtDataOffset;
  // A command starting with AT+BVRA is answered with an error here and never reaches the client.
  if (n >= 7 && std::memcmp(d, "AT+BVRA", 7) == 0) {
    APPL_TRACE_WARNING("AT+BVRA not supported.");
    // The length leaves out the terminating zero: 9 bytes go to the peer.
    bta_ag_ci_rx_write(h, kBvraError, sizeof(kBvraError) - 1);
    return 1;
  }
  tBTAPP_AG_CONN_INFO& c = conn();
  if (c.ag_handle != h) {
    APPL_TRACE_ERROR("Unable to find conn info for ag_handle %d", h);
    return 1;
  }
  if (c.data_handle == BTAPP_AG_NO_DATA) {
    APPL_TRACE_EVENT("Data channel not up yet. Enqueuing... handle is %d", h);
    // The queue owns the buffer from here, and the 0 returned below keeps the caller from freeing
    // it. It is freed when the queue is sent or emptied.
    GKI_enqueue(&c.tx_q, p_msg);
    return 0;
  }
  KVL_IF_SendData(c.data_handle, d, n);
  return 1;
}

// The FM route ends: later connections and their audio are the
// telephony client's again.
void end_fm_route() {
  btui_ag_cb.fm_route = 0;
  btui_ag_cb.fm_audio_state = 0;
}

// Steps a gain by one within 0 to 15 and sends the new value to the peer.
void change_gain(UINT8 app_id, BOOLEAN up, UINT8* p_gain, UINT8 result, const char* what) {
  Guard g(g_lock);
  if (app_id != conn().app_id) {
    APPL_TRACE_ERROR("btapp_ag_change_%s_volume: no registration for application %d", what, app_id);
    return;
  }
  // At a limit the gain stays put but is still sent: a step up from 15 sends 15 again.
  if (up && *p_gain < BTAPP_AG_GAIN_MAX) ++*p_gain;
  if (!up && *p_gain > 0) --*p_gain;
  tBTA_AG_RES_DATA d{};
  d.num = *p_gain;
  APPL_TRACE_EVENT("btapp_ag_change_%s_volume: gain %d", what, *p_gain);
  BTA_AgResult(btui_ag_cb.handle, result, &d);
}

void reset_conn(UINT16 handle, UINT8 app_id) {
  tBTAPP_AG_CONN_INFO& c = conn();
  c.channel = -1;
  c.audio_up = 0;
  c.ag_handle = handle;
  c.app_id = app_id;
  c.outgoing = 0;
  c.disc_req = 0;
}

}  // namespace

void btapp_ag_enable() {
  stack_call_record("btapp_ag_enable");
  {
    Guard g(g_lock);
    // The sub-systems stay registered across a disable.
    if (!g_registered) {
      // Done on the first enable only, because initialising the queue again would lose any buffers
      // still in it.
      GKI_init_q(&conn().tx_q);
      conn().channel = -1;
      conn().data_handle = BTAPP_AG_NO_DATA;
      KVL_IF_RegisterSubSystem(&btapp_ag_kvlif_chdl, SUB_AG, btapp_ag_on_rx_data, btapp_ag_on_rx_ctrl);
    }
    // Every enable empties the table, so the client has to send its listen requests again.
    for (tBTAPP_AG_LISTENER_INFO& l : btapp_ag_listener_info_tbl) l = tBTAPP_AG_LISTENER_INFO{-1, -1, 0, {}, 0};
    if (!g_registered)
      KVL_IF_RegisterSubSystem(&btapp_ag_sco_chdl, SUB_SCO, btapp_ag_on_rx_sco_data, btapp_ag_on_rx_sco_ctrl);
    g_registered = true;
  }
  // Set before BTA is enabled, so the hooks are in place when its first events come.
  bta_ag_co_set_hooks(&btapp_ag_co_hooks);
  BTA_AgEnable(BTA_AG_PASS_THROUGH, btui_ag_cback);
  const char* names[2] = {"Headset Gateway", "Handsfree Gateway"};
  BTA_AgRegister(BTAPP_AG_SERVICES, BTAPP_AG_SEC_MASK,
                 BTAPP_AG_FEATURES | (qse_appl_cfg.three_way_calling ? 1u : 0u), names, 0);
}

void btapp_ag_disable() {
  stack_call_record("btapp_ag_disable");
  BTA_AgDeregister(btui_ag_cb.handle);
  BTA_AgDisable();
  btui_ag_cb.enabled = 0;
}

// Registration and FM audio are dealt with right here under the lock. Open, close and audio events
// are packed into small mails, so the client is told from the application task.
void btui_ag_cback(tBTA_AG_EVT event, tBTA_AG* p_data) {
  switch (event) {
    case BTA_AG_ENABLE_EVT:
      btui_ag_cb.enabled = 1;
      kvl_av_sco_status(0);
      break;
    case BTA_AG_REGISTER_EVT: {
      Guard g(g_lock);
      btui_ag_cb.handle = p_data->hdr.handle;
      reset_conn(p_data->hdr.handle, p_data->hdr.app_id);
      break;
    }
    case BTA_AG_OPEN_EVT: {
      {
        Guard g(g_lock);
        // Kept for BTA_AG_CONN_EVT, which opens the FM route's audio on this handle.
        btui_ag_cb.fm_open_handle = p_data->open.hdr.handle;
      }
      // 2 + 1 + 1 + 6 + 1 + 1 bytes, in the order in which BTAPP_AgHandleEvents reads them.
      UINT8 d[12];
      kvl::ByteWriter(d, sizeof d)
          .u16le(p_data->open.hdr.handle)
          .u8(p_data->open.hdr.app_id)
          .u8(0)
          .bytes(p_data->open.bd_addr, BD_ADDR_LEN)
          .u8(p_data->open.service_id)
          .u8(p_data->open.status);
      post_mail(event, d, sizeof d, sizeof d);
      break;
    }
    case BTA_AG_CLOSE_EVT:
    case BTA_AG_AUDIO_OPEN_EVT:
    case BTA_AG_AUDIO_CLOSE_EVT: {
      UINT8 d[4];
      kvl::ByteWriter(d, sizeof d).u16le(p_data->hdr.handle).u8(p_data->hdr.app_id).u8(0);
      post_mail(event, d, sizeof d, sizeof d);
      break;
    }
    case BTA_AG_CONN_EVT: {
      Guard g(g_lock);
      if (!btui_ag_cb.fm_route) break;
      APPL_TRACE_EVENT("btui_ag_cback(): sending BTUI_MMI_AG_FM_OPEN");
      // Set before the audio is requested, so that the audio open event is recognised as the FM
      // route's.
      btui_ag_cb.fm_audio_state = BTAPP_AG_FM_AUDIO_REQUESTED;
      BTA_AgAudioOpen(btui_ag_cb.fm_open_handle);
      break;
    }
    default:
      APPL_TRACE_EVENT("btui_ag_cback( unhandled event %d )", event);
  }
}

// Returns 0 only when on_at_data has queued the buffer, and 1 otherwise.
UINT8 BTAPP_AgHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_AgHandleEvents " + rec_u(p_msg->event));
  Guard g(g_lock);
  kvl::ByteReader r(mail_data(p_msg), p_msg->len);
  switch (p_msg->layer_specific) {
    case BTA_AG_OPEN_EVT: {
      const UINT16 h = r.u16le();
      r.skip(2);
      BD_ADDR bd;
      r.bytes(bd, BD_ADDR_LEN);
      const UINT8 svc = r.u8();
      const UINT8 status = r.u8();
      // One check after all the reads is enough: a mail that is too short is ignored before its
      // values are used.
      if (!r.ok()) return 1;
      if (status != 0)
        APPL_TRACE_ERROR("BTAPP_AgHandleEvents(BTA_AG_OPEN_EVT::FAILED (page timeout or protocol), status %d)", status);
      kvl_av_sco_status(0);
      if (status == 0) btui_ag_cb.opened = 1;
      if (btui_ag_cb.fm_route) {
        // The FM side's connection is not the client's. One that failed
        // gets no close event: the route ends here.
        if (status != 0) end_fm_route();
        return 1;
      }
      on_open(h, bd, svc, status);
      return 1;
    }
    case BTA_AG_CLOSE_EVT: {
      const UINT16 h = r.u16le();
      if (!r.ok()) return 1;
      kvl_av_sco_status(0);
      if (btui_ag_cb.fm_route) {
        if (!btui_ag_cb.audio_open) end_fm_route();
        return 1;
      }
      on_close(h);
      return 1;
    }
    case BTA_AG_AUDIO_OPEN_EVT: {
      const UINT16 h = r.u16le();
      if (!r.ok()) return 1;
      kvl_av_sco_status(1);
      btui_ag_cb.audio_open = 1;
      // Tested before the client's record, which may be bound as well; otherwise the client would
      // get a connect response for audio it did not request.
      if (btui_ag_cb.fm_audio_state == BTAPP_AG_FM_AUDIO_REQUESTED) {
        APPL_TRACE_EVENT("%s: audio on ag_handle %i is the FM route's", __func__, h);
      } else if (conn().ag_handle == h && bound()) {
        conn().audio_up = 1;
        KVL_IF_SendMsgNoParams(btapp_ag_sco_chdl, SUB_SCO, KVLIF_CONNECT_RSP);
      } else {
        APPL_TRACE_ERROR("%s: No conn_info found for ag_handle %i", __func__, h);
      }
      return 1;
    }
    case BTA_AG_AUDIO_CLOSE_EVT: {
      const UINT16 h = r.u16le();
      if (!r.ok()) return 1;
      kvl_av_sco_status(0);
      btui_ag_cb.audio_open = 0;
      if (btui_ag_cb.fm_route && !btui_ag_cb.opened) end_fm_route();
      // Only the handle is compared, not bound(), so the client still learns that the audio ended
      // when the record was unbound first.
      if (conn().ag_handle == h) {
        conn().audio_up = 0;
        KVL_IF_SendMsgNoParams(btapp_ag_sco_chdl, SUB_SCO, KVLIF_DISCONNECT_IND);
      } else {
        APPL_TRACE_ERROR("%s: error: unable to find conn info for ag_handle %i.", __func__, h);
      }
      return 1;
    }
    case BTAPP_AG_AT_DATA_EVT:
      return on_at_data(p_msg);
    default:
      APPL_TRACE_EVENT("BTAPP_AgHandleEvents( unhandled event %d )", p_msg->layer_specific);
      return 1;
  }
}

BOOLEAN btapp_ag_service_connected(const BD_ADDR bd_addr, UINT8 service_id) {
  Guard g(g_lock);
  return bound() && same_addr(conn().bd_addr, bd_addr) && conn().service_id == service_id;
}

void btapp_ag_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  Guard g(g_lock);
  tBTAPP_AG_CONN_INFO& c = conn();
  switch (msg_id) {
    case KVLIF_CONNECT_REQ:
      // Six address bytes and a two-byte channel; connect_req does not check the length itself.
      if (len < 8) break;
      connect_req(p);
      break;
    case KVLIF_DISCONNECT_REQ:
      if (bound()) {
        // Remembered until the close event, where it selects a response instead of an indication.
        c.disc_req = 1;
        exit_sniff_and_close(c.ag_handle, c.bd_addr);
      } else {
        APPL_TRACE_ERROR("btapp_ag_on_rx_ctrl: KVLIF_DISCONNECT_REQ with no connection");
      }
      break;
    case KVLIF_LISTEN_REQ: {
      if (len < 8) break;
      const int channel = p[6] | p[7] << 8;
      tBTAPP_AG_LISTENER_INFO* free_entry = nullptr;
      // Entries fill in order of arrival, while on_open picks one by service, so the order of the
      // listen requests decides which service each channel serves.
      for (tBTAPP_AG_LISTENER_INFO& l : btapp_ag_listener_info_tbl)
        if (l.channel == -1 && free_entry == nullptr) free_entry = &l;
      if (free_entry) {
        free_entry->ctrl_handle = handle;
        free_entry->channel = channel;
      } else {
        APPL_TRACE_ERROR("Error: unable to store listener handle 0x%x rfcomm_chan %i", unsigned(handle), channel);
      }
      // Connectable for the incoming connections, unless the framework
      // asked for its own mode, which stays.
      btapp_dm_profile_set_visibility(0, 1);
      break;
    }
    case KVLIF_DATA_CHAN_IND: {
      kvl::ByteReader r(p, len);
      r.skip(2);
      const int dh = int(r.u32le());
      if (!r.ok()) break;
      if (!bound()) {
        APPL_TRACE_ERROR("Unable to find conn info for kvl-if chdl %x", unsigned(handle));
        break;
      }
      // Stored first, because the queued bytes are sent on this handle.
      c.data_handle = dh;
      send_tx_write_data(c);
      break;
    }
    case KVLIF_CONNECT_IND_ACK: {
      if (len < 8) break;
      // The address is compared as it arrives, whereas the SLC message below has its address
      // reversed first.
      if (!bound() || !same_addr(c.bd_addr, p)) {
        APPL_TRACE_ERROR("KVLIF_CONNECT_IND_ACK : Couldn't find conn info");
        break;
      }
      int dh = -1;
      // On failure data_handle is left as it was, so with no data channel yet the peer's bytes go
      // on queuing.
      if (KVL_IF_ConnectDatapath(btapp_ag_kvlif_chdl, &dh, SUB_AG, p[6] | p[7] << 8) != 0 || dh < 0) {
        APPL_TRACE_ERROR("KVLIF_CONNECT_IND_ACK : data channel failed");
        break;
      }
      c.data_handle = dh;
      send_tx_write_data(c);
      break;
    }
    case KVLIF_NOTIFY_SLC_ESTABLISHED: {
      if (len < 6) break;
      BD_ADDR bd;
      reverse_bdaddr(p, bd);
      if (!bound() || !same_addr(c.bd_addr, bd)) {
        APPL_TRACE_ERROR("KVLIF_NOTIFY_SLC_ESTABLISHED : Couldn't find conn info");
        break;
      }
      bta_ag_ci_slc_ready(c.ag_handle);
      break;
    }
    default:
      break;
  }
}

void btapp_ag_on_rx_data(int data_handle, const uint8_t* p, int len) {
  UINT16 h = 0xFFFF;
  {
    Guard g(g_lock);
    // The handle is looked up under the lock, which is released before the writes. With no
    // matching connection it stays 0xFFFF.
    if (bound() && conn().data_handle == data_handle) h = conn().ag_handle;
  }
  while (len > 0) {
    // The write takes a 16-bit length, so 70000 bytes go as 65535 and then 4465.
    const UINT16 n = UINT16(len > 0xFFFF ? 0xFFFF : len);
    bta_ag_ci_rx_write(h, reinterpret_cast<const char*>(p), n);
    p += n;
    len -= n;
  }
}

// Audio that is already up is only confirmed again to the client. Otherwise the confirmation comes
// later, from the audio open event. The caller holds the lock.
void btapp_ag_do_sco_switch(const tBTAPP_AG_CONN_INFO* p_conn) {
  if (p_conn == nullptr || p_conn->channel == -1) {
    APPL_TRACE_ERROR("%s: unable to find active connection for this bdaddr", __func__);
    return;
  }
  if (p_conn->audio_up) {
    APPL_TRACE_EVENT("%s: Sco is already up. Notifying kvl-f. ag_handle=%i, sco shdl=0x%x", __func__,
                     p_conn->ag_handle, unsigned(btapp_ag_sco_chdl));
    KVL_IF_SendMsgNoParams(btapp_ag_sco_chdl, SUB_SCO, KVLIF_CONNECT_RSP);
    return;
  }
  BTA_AgAudioOpen(p_conn->ag_handle);
}

void btapp_ag_on_rx_sco_ctrl(int, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  Guard g(g_lock);
  switch (msg_id) {
    case KVLIF_CONNECT_REQ:
      if (len >= 8)
        APPL_TRACE_DEBUG("btapp_ag_on_rx_sco_ctrl: KVLIF_CONNECT_REQ %02x:%02x:%02x:%02x:%02x:%02x channel %d", p[5],
                         p[4], p[3], p[2], p[1], p[0], p[6] | p[7] << 8);
      // The address in the request is only traced; the one bound connection is used, and a short
      // message still gets here.
      btapp_ag_do_sco_switch(bound() ? &conn() : nullptr);
      break;
    case KVLIF_DISCONNECT_REQ:
      if (bound() && conn().audio_up)
        BTA_AgAudioClose(conn().ag_handle);
      else
        APPL_TRACE_ERROR("btapp_ag_on_rx_sco_ctrl: no connection with audio up");
      break;
    default:
      APPL_TRACE_DEBUG("btapp_ag_on_rx_sco_ctrl: message 0x%x", msg_id);
  }
}

void btapp_ag_on_rx_sco_data(int data_handle, const uint8_t*, int len) {
  APPL_TRACE_DEBUG("btapp_ag_on_rx_sco_data: %d bytes on %d dropped", len, data_handle);
}

// src and dst must not overlap: reversing in place would overwrite bytes still to be read.
void reverse_bdaddr(const UINT8* src, UINT8* dst) {
  for (int i = 0; i < BD_ADDR_LEN; ++i) dst[i] = src[BD_ADDR_LEN - 1 - i];
}

// 0xFFFF means that no bound connection has this channel. The reverse lookup below returns -1 for
// none.
UINT16 btapp_ag_skt_to_handle(int channel) {
  Guard g(g_lock);
  return bound() && conn().channel == channel ? conn().ag_handle : UINT16(0xFFFF);
}

int btapp_ag_handle_to_rf_chan(UINT16 handle) {
  Guard g(g_lock);
  return bound() && conn().ag_handle == handle ? conn().channel : -1;
}

// Returns 1 for text ending in OK or ERROR on a line of its own, 2 for text starting with a +CME
// ERROR line, and 0 for the rest. A reply such as "\r\n+CIND: 1\r\n\r\nOK\r\n" gives 1. len sets
// the bounds, so the text needs no terminating zero.
int get_response_type(const char* text, int len) {
  auto ends = [&](const char* s) {
    const int n = int(std::strlen(s));
    return len >= n && std::memcmp(text + len - n, s, size_t(n)) == 0;
  };
  if (ends("\r\nOK\r\n") || ends("\r\nERROR\r\n")) return 1;
  if (len >= 12 && std::memcmp(text, "\r\n+CME ERROR", 12) == 0) return 2;
  return 0;
}

// Returns 0 for a free entry and 1 for one in use; an index out of range counts as in use.
int get_free_listener(int index) {
  Guard g(g_lock);
  if (index < 0 || index >= BTAPP_AG_NUM_LISTENERS) return 1;
  return btapp_ag_listener_info_tbl[index].in_use ? 1 : 0;
}

void btapp_remove_ag_conn_attempt(const BD_ADDR bd_addr) {
  Guard g(g_lock);
  // disc_req is not set here, so on_close reports the end as an indication unless the client had
  // asked for a disconnect itself.
  if (bound() && same_addr(conn().bd_addr, bd_addr)) exit_sniff_and_close(conn().ag_handle, conn().bd_addr);
}

void btapp_ag_on_skt_disconnect() {
  Guard g(g_lock);
  BD_ADDR bd;
  std::memcpy(bd, conn().bd_addr, BD_ADDR_LEN);
  // Unbound before the close, so the close event finds nothing of the client's and sends it no
  // message.
  unbind(conn().ag_handle);
  btapp_ag_dualhf_cb.num_bound = 0;
  exit_sniff_and_close(conn().ag_handle, bd);
}

UINT8 btapp_ag_connect_device(const tBTUI_DEV_RECORD* p_device, UINT8 fm_route) {
  if (p_device == nullptr) {
    APPL_TRACE_ERROR("btapp_ag_connect_device: no device");
    return 0;
  }
  Guard g(g_lock);
  if (btui_ag_cb.opened) return 0;
  // Set before the open call, since the open event is routed by this flag. The 1 returned means
  // the request was made, not that the connection is up.
  btui_ag_cb.fm_route = fm_route ? 1 : 0;
  btui_cfg.ag_security = BTAPP_AG_SEC_MASK;
  BTA_AgOpen(btui_ag_cb.handle, p_device->bd_addr, btui_cfg.ag_security, BTAPP_AG_SERVICES & 0x60);
  return 1;
}

void btapp_ag_change_spk_volume(UINT8 app_id, BOOLEAN up) {
  change_gain(app_id, up, &btui_ag_cb.spk_gain, BTA_AG_RESULT_SPK, "spk");
}

void btapp_ag_change_mic_volume(UINT8 app_id, BOOLEAN up) {
  change_gain(app_id, up, &btui_ag_cb.mic_gain, BTA_AG_RESULT_MIC, "mic");
}

void btapp_ag_set_device_default_headset(tBTUI_DEV_RECORD* p_device) {
  if (p_device == nullptr) {
    APPL_TRACE_ERROR("btapp_ag_set_device_default_headset: no device");
    return;
  }
  // All flags are cleared before the one is set, so at most one record is the default, even when
  // p_device is itself in this table.
  for (tBTUI_DEV_RECORD& r : btui_device_db.device) r.is_default = 0;
  p_device->is_default = 1;
  btui_store_device(p_device);
}

void btapp_ag_set_audio_device_authorized(tBTUI_DEV_RECORD* p_device) {
  if (p_device == nullptr) {
    APPL_TRACE_ERROR("btapp_ag_set_audio_device_authorized: no device");
    return;
  }
  btapp_dm_set_trusted(BTAPP_AG_SERVICES, p_device);
}

void btapp_ag_on_btm_role_switch_complete(const tBTM_ROLE_SWITCH_CMPL* p_event) {
  if (p_event == nullptr) return;
  Guard g(g_lock);
  if (!bound() || !same_addr(conn().bd_addr, p_event->remote_bd_addr)) return;
  APPL_TRACE_EVENT("btapp_ag_on_btm_role_switch_complete: role %d, opening audio on ag_handle %d", p_event->role,
                   conn().ag_handle);
  // The role is only traced: audio is opened whichever role the switch ended in.
  BTA_AgAudioOpen(conn().ag_handle);
}

void btapp_ag_dualhf_notify_slc_up(const BD_ADDR bd_addr) {
  UINT8 p[BD_ADDR_LEN];
  kvl::ByteWriter(p, sizeof p).bytes(bd_addr, BD_ADDR_LEN);
  dtun_server_send_signal(DTUN_SIG_AG_DUALHF_SLC_UP, p);
}

// Returns 0 while voice recognition is active and 1 when it is not.
UINT8 btapp_ag_find_active_vr() {
  Guard g(g_lock);
  return btui_ag_cb.vr_state == 0 ? 1 : 0;
}

void btapp_ag_disable_vr(UINT8 app_id) {
  Guard g(g_lock);
  // For application 0 or 1 this asks whether vr_state is set; other ids do nothing. The nested
  // call locks again, which the recursive mutex allows.
  if (!((app_id == 0 && btui_ag_cb.vr_state) || (app_id == 1 && btapp_ag_find_active_vr() == 0))) return;
  APPL_TRACE_EVENT("btapp_ag_disable_vr: Sending BVRA:0 for handle %d", btui_ag_cb.handle);
  btui_ag_cb.vr_state = 0;
  tBTA_AG_RES_DATA d{};
  d.state = FALSE;
  BTA_AgResult(btui_ag_cb.handle, BTA_AG_RESULT_BVRA, &d);
}

void coredump(const UINT8* p, int len) {
  if (p == nullptr || len <= 0) {
    APPL_TRACE_DEBUG("coredump: nothing");
    return;
  }
  // Only the first five bytes are shown, at three characters each: 15 and the terminating zero.
  char text[5 * 3 + 1] = {};
  int at = 0;
  for (int i = 0; i < len && i < 5; ++i) at += std::snprintf(text + at, sizeof text - size_t(at), " %02x", p[i]);
  APPL_TRACE_DEBUG("coredump(%d bytes):%s", len, text);
}
