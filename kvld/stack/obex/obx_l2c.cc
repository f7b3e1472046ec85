// OBEX over L2CAP: one OBEX packet per SDU on an enhanced-retransmission
// channel opened through the AMP manager's channel interface. Client and
// server PSMs, the channel set-up to the open state, and the callbacks
// turned into stack-task messages.
#include <algorithm>
#include <cstring>

#include "platform/log/trace_gates.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/obex/obx_int.h"
#include "stack/rfcomm/port_api.h"

// The security record of OBEX servers on L2CAP: incoming channels need an
// authenticated, encrypted link.
#define OBX_L2C_SEC_SERVICE_ID 43
// Both flags concern incoming channels only. Outgoing client channels get their check from
// btm_sec_mx_access_request in obx_l2c_connect_cfm_cback instead.
#define OBX_L2C_SEC_LEVEL (BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT)
// Packet dumps show the opcode, length and fixed fields only: headers may
// carry a nonce or a digest, which never reach the log.
#define OBX_DUMP_MAX 7

namespace {

// Each callback receives only an L2CAP channel id. Apart from the connect indication, those that
// act on a channel find its transport block through obx_lcid_2lcb and do nothing to OBEX state
// when there is none. Set-up progress (ch_state, ch_flags) is updated directly in the callback,
// while opening, closing, data, congestion and moves are posted, so the client and server state
// machines are entered from obx_cl_proc_l2c_evt and obx_sr_proc_l2c_evt.
void obx_l2c_connect_ind_cback(const BD_ADDR bd_addr, UINT16 lcid, UINT16 psm, UINT8 id);
void obx_l2c_connect_cfm_cback(UINT16 lcid, UINT16 result);
void obx_l2c_config_ind_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg);
void obx_l2c_config_cfm_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg);
void obx_l2c_disconnect_ind_cback(UINT16 lcid, BOOLEAN ack_needed);
void obx_l2c_disconnect_cfm_cback(UINT16 lcid, UINT16 result);
void obx_l2c_move_cfm_cback(UINT16 lcid, UINT8 result);
void obx_l2c_move_cfm_rsp_cback(UINT16 lcid);
void obx_l2c_data_ind_cback(UINT16 lcid, BT_HDR* p_buf);
void obx_l2c_congestion_ind_cback(UINT16 lcid, BOOLEAN is_congested);

// The entries are positional. The connect-indication slot is empty because a client PSM takes no
// incoming channels, and the connect-confirm slot is filled because the client is the side that
// asked.
const tAMP_APPL_INFO obx_l2c_cl_appl = {
    nullptr, obx_l2c_connect_cfm_cback, nullptr, obx_l2c_config_ind_cback, obx_l2c_config_cfm_cback,
    obx_l2c_disconnect_ind_cback, obx_l2c_disconnect_cfm_cback, nullptr, nullptr, obx_l2c_move_cfm_cback,
    obx_l2c_move_cfm_rsp_cback, nullptr, obx_l2c_data_ind_cback, obx_l2c_congestion_ind_cback, nullptr};
// The mirror of the client table: the connect indication is handled and the connect confirm is
// empty. Configuration, data, congestion, move and disconnect share the same functions on both
// sides.
const tAMP_APPL_INFO obx_l2c_sr_appl = {
    obx_l2c_connect_ind_cback, nullptr, nullptr, obx_l2c_config_ind_cback, obx_l2c_config_cfm_cback,
    obx_l2c_disconnect_ind_cback, obx_l2c_disconnect_cfm_cback, nullptr, nullptr, obx_l2c_move_cfm_cback,
    obx_l2c_move_cfm_rsp_cback, nullptr, obx_l2c_data_ind_cback, obx_l2c_congestion_ind_cback, nullptr};

// Offered to the peer by send_our_config. The mode has to agree with the one in obx_l2c_etm_opt,
// which is given when the channel is requested or accepted.
const tL2CAP_FCR_SETTINGS obx_l2c_fcr_opts_def = {L2CAP_FCR_ERTM_MODE, 31, 20, 0, 2000, 12000, 0};

// The stack-task message behind its BT_HDR.
struct tOBX_L2C_EVT {
  // The block can be released while the message waits, so the receiver looks it up again through
  // its handle before using it. For a connect indication it points to the spare block.
  tOBX_TRANSPORT_CB* p_xcb;
  UINT32 code;
  BOOLEAN is_cong;
  // Owned by the message: whoever takes the event must pass the packet on or free it.
  BT_HDR* p_pkt;
  // This field and the three after it are filled for OBX_L2C_EVT_CONN_IND only, because no session
  // block exists yet to hold them.
  BD_ADDR bd_addr;
  UINT16 lcid;
  UINT16 psm;
  UINT8 id;
};

// Takes over e.p_pkt in both outcomes: it travels with the message, or is freed here when no
// message buffer is available. Callers must not touch the packet afterwards.
void snd_evt(const tOBX_L2C_EVT& e) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + sizeof(tOBX_L2C_EVT))));
  if (p == nullptr) {
    OBX_TRACE_ERROR("obx l2c event %d lost: no buffer", int(e.code));
    if (e.p_pkt) GKI_freebuf(e.p_pkt);
    return;
  }
  // The handle picks the receiver. A handle of 0, as in the spare block of a connect indication,
  // has no client bit and so goes to the server side.
  p->event = (e.p_xcb->handle & OBX_CL_HANDLE_MASK) ? BT_EVT_TO_OBX_CL_L2C_MSG : BT_EVT_TO_OBX_SR_L2C_MSG;
  p->len = sizeof(tOBX_L2C_EVT);
  p->offset = 0;
  p->layer_specific = 0;
  // The event is copied behind the header, so the caller's copy may live on its stack.
  std::memcpy(p + 1, &e, sizeof e);
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

// Covers the events that need no address or channel id; those fields stay zero from the
// initialisation.
void snd_code(tOBX_TRANSPORT_CB* p_xcb, UINT32 code, BOOLEAN cong = FALSE, BT_HDR* p_pkt = nullptr) {
  tOBX_L2C_EVT e{};
  e.p_xcb = p_xcb;
  e.code = code;
  e.is_cong = cong;
  e.p_pkt = p_pkt;
  snd_evt(e);
}

// The MTU offered is the largest packet we accept, so rx_mtu must already be clamped. obx_open_l2c
// and the connect-indication branch of obx_sr_proc_l2c_evt do that before configuration starts.
void send_our_config(tOBX_TRANSPORT_CB* p_xcb) {
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = p_xcb->rx_mtu;
  cfg.fcr_present = TRUE;
  cfg.fcr = obx_l2c_fcr_opts_def;
  AMP_ConfigReq(p_xcb->port_handle, &cfg);
}

// Called after each set-up step that finishes. The steps may end in any order, and the last one to
// set its bit opens the channel.
void check_ch_flags(tOBX_TRANSPORT_CB* p_xcb) {
  OBX_TRACE_DEBUG("obx_l2c_checks_ch_flags ch_flags:0x%x ", p_xcb->ch_flags);
  // The whole mask must be present, not just some of its bits. The OBX_CH_OPEN test keeps a late
  // step from starting the timer and announcing the channel a second time.
  if ((p_xcb->ch_flags & OBX_L2C_CONN_RQS_DONE) != OBX_L2C_CONN_RQS_DONE || p_xcb->ch_state == OBX_CH_OPEN) return;
  p_xcb->ch_state = OBX_CH_OPEN;
  obx_start_timer(p_xcb);
  // The channel was marked congested when set-up began. This posted "not congested" event clears
  // that mark and tells the state machine that it may send, so it doubles as the notice that the
  // channel is open.
  snd_code(p_xcb, OBX_L2C_EVT_CONG, FALSE);
}

// The upper bound is exclusive: OBX_L2C_FIRST_LCID maps to index 0, and the last valid index is
// OBX_NUM_L2C_CHANNELS - 1.
bool lcid_in_map(UINT16 lcid) {
  return lcid >= OBX_L2C_FIRST_LCID && lcid < OBX_L2C_FIRST_LCID + OBX_NUM_L2C_CHANNELS;
}

void obx_l2c_sec_check_complete(const BD_ADDR, void* p_ref_data, UINT8 status) {
  auto* p_xcb = static_cast<tOBX_TRANSPORT_CB*>(p_ref_data);
  // The block may have been released while the check ran.
  if (p_xcb == nullptr || obx_lcid_2lcb(p_xcb->port_handle) != p_xcb) return;
  OBX_TRACE_DEBUG("obx_l2c_sec_check_complete ch_state:%d, ch_flags:0x%x, status:%d", p_xcb->ch_state,
                  p_xcb->ch_flags, status);
  // An idle channel has no set-up left to complete, so a late result is ignored.
  if (p_xcb->ch_state == OBX_CH_IDLE) return;
  if (status != 0) {
    // The block is not released here. The close event is posted when the disconnect callback
    // arrives, and the client state machine does the rest.
    AMP_DisconnectReq(p_xcb->port_handle);
    return;
  }
  p_xcb->ch_flags |= OBX_L2C_SEC_CMPL;
  check_ch_flags(p_xcb);
}

void obx_l2c_connect_ind_cback(const BD_ADDR bd_addr, UINT16 lcid, UINT16 psm, UINT8 id) {
  tOBX_L2C_EVT e{};
  // No session is chosen yet, so the message carries the spare block. Its zero handle sends it to
  // the server handler, which picks a session by PSM on the stack task.
  obx_cb.spare_l2c_xport.handle = 0;
  e.p_xcb = &obx_cb.spare_l2c_xport;
  e.code = OBX_L2C_EVT_CONN_IND;
  std::memcpy(e.bd_addr, bd_addr, BD_ADDR_LEN);
  e.lcid = lcid;
  e.psm = psm;
  e.id = id;
  snd_evt(e);
}

void obx_l2c_connect_cfm_cback(UINT16 lcid, UINT16 result) {
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  if (p_xcb == nullptr) return;
  OBX_TRACE_DEBUG("obx_l2c_connect_cfm_cback ch_state:%d", p_xcb->ch_state);
  // Only a channel still waiting for its connection is moved on; a confirm in another state is
  // ignored.
  if (p_xcb->ch_state != OBX_CH_CONN) return;
  if (result != 0) {
    snd_code(p_xcb, OBX_L2C_EVT_CLOSE);
    return;
  }
  // The state must change before the security request, because obx_l2c_sec_check_complete may run
  // inside that call and ignores a channel it finds idle.
  p_xcb->ch_state = OBX_CH_CFG;
  tOBX_CLIENT_BLOCK* p_cb = obx_lcb_2_clcb(p_xcb);
  if (p_cb) {
    btm_sec_mx_access_request(p_cb->peer_addr, p_cb->psm, TRUE, 0, 0, obx_l2c_sec_check_complete, p_xcb);
  }
  // The security request may have ended the channel, so both the mapping and the state are checked
  // again. Configuration does not wait for the security result; check_ch_flags waits for both.
  if (obx_lcid_2lcb(lcid) == p_xcb && p_xcb->ch_state == OBX_CH_CFG) send_our_config(p_xcb);
}

void obx_l2c_config_ind_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  if (p_xcb == nullptr || p_cfg == nullptr) return;
  tL2CAP_CHNL_CFG rsp{};
  rsp.result = 0;
  // 672 bytes is L2CAP's default MTU, which applies when the peer leaves the option out.
  UINT16 use = p_cfg->mtu_present ? p_cfg->mtu : 672;
  if (use > OBX_MAX_MTU) {
    use = OBX_MAX_MTU;
    rsp.mtu_present = TRUE;
    rsp.mtu = OBX_MAX_MTU;
  }
  // A reconfiguration of the open channel changes the L2CAP limit only:
  // the OBEX maximum that the peer declared still holds.
  obx_set_l2c_mtu(p_xcb, use);
  OBX_TRACE_DEBUG("obx_l2c_config_ind_cback tx_mtu:%d use:%d", p_cfg->mtu_present ? p_cfg->mtu : 0, use);
  AMP_ConfigRsp(lcid, &rsp);
  // Answering can lead to the channel's release, so the block is used again only if the channel id
  // still leads to it.
  if (obx_lcid_2lcb(lcid) != p_xcb) return;
  // The flag is set once. A later reconfiguration updates the MTU above but does not count as a
  // set-up step again.
  if (rsp.result == 0 && !(p_xcb->ch_flags & OBX_L2C_CFG_IND_DONE)) {
    p_xcb->ch_flags |= OBX_L2C_CFG_IND_DONE;
    check_ch_flags(p_xcb);
  }
}

void obx_l2c_config_cfm_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  // Confirms count only during set-up, so one that belongs to a reconfiguration of an open channel
  // changes nothing here.
  if (p_xcb == nullptr || p_cfg == nullptr || p_xcb->ch_state != OBX_CH_CFG) return;
  if (p_cfg->result != 0) {
    AMP_DisconnectReq(lcid);
    return;
  }
  p_xcb->ch_flags |= OBX_L2C_CFG_CFM_DONE;
  check_ch_flags(p_xcb);
}

void obx_l2c_disconnect_ind_cback(UINT16 lcid, BOOLEAN ack_needed) {
  // The answer goes out before the lookup, so the peer gets it even if the channel no longer has a
  // block.
  if (ack_needed) AMP_DisconnectRsp(lcid);
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  if (p_xcb) snd_code(p_xcb, OBX_L2C_EVT_CLOSE);
}

void obx_l2c_disconnect_cfm_cback(UINT16 lcid, UINT16) {
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  if (p_xcb) snd_code(p_xcb, OBX_L2C_EVT_CLOSE);
}

void obx_l2c_move_cfm_cback(UINT16 lcid, UINT8 result) {
  OBX_TRACE_DEBUG("obx_l2c_move_cfm_cback lcid:0x%04x, result:%d", lcid, result);
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  // A move that failed leaves the channel on its controller, so the application has no change to
  // be told about.
  if (p_xcb && result == 0) snd_code(p_xcb, OBX_L2C_EVT_MOVE_CH);
}

void obx_l2c_move_cfm_rsp_cback(UINT16 lcid) {
  OBX_TRACE_DEBUG("obx_l2c_move_cfm_rsp_cback lcid:0x%04x", lcid);
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  if (p_xcb) snd_code(p_xcb, OBX_L2C_EVT_MOVE_CH);
}

void obx_l2c_data_ind_cback(UINT16 lcid, BT_HDR* p_buf) {
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  if (p_xcb == nullptr) {
    // This callback owns the buffer. With no block to deliver it to, it has to be freed here,
    // otherwise it would leak.
    GKI_freebuf(p_buf);
    return;
  }
  OBX_TRACE_DEBUG("obx_l2c_data_ind_cback 0x%x, len:%d, offset:%d", lcid, p_buf->len, p_buf->offset);
  obxu_dump_hex(bt_hdr_data(p_buf), "rsp cback", p_buf->len < OBX_DUMP_MAX ? p_buf->len : OBX_DUMP_MAX);
  snd_code(p_xcb, OBX_L2C_EVT_DATA_IND, FALSE, p_buf);
}

void obx_l2c_congestion_ind_cback(UINT16 lcid, BOOLEAN is_congested) {
  OBX_TRACE_DEBUG("obx_l2c_congestion_ind_cback lcid:%d, is_congested:%d", lcid, is_congested);
  tOBX_TRANSPORT_CB* p_xcb = obx_lcid_2lcb(lcid);
  if (p_xcb) snd_code(p_xcb, OBX_L2C_EVT_CONG, is_congested);
}

// A received packet must leave room for the four scratch bytes in front
// and be a whole OBEX packet: its length field equal to the SDU.
bool rx_pkt_ok(BT_HDR* p_pkt) {
  // The order of the tests matters: an OBEX packet starts with a one-byte opcode and a two-byte
  // length, so at least 3 bytes must be present before the length is read. An SDU of 7 bytes
  // passes only when its length field says 7; 6 or 8 is refused.
  return p_pkt->offset >= 4 && p_pkt->len >= 3 && obx_read_pkt_len(p_pkt) == p_pkt->len;
}

// Keeps packets in arrival order. If older packets are waiting, a new one joins them even when
// must_queue is false; otherwise it would overtake them.
template <typename Proc>
void queue_or_proc(tOBX_TRANSPORT_CB* p_xcb, BT_HDR* p_pkt, bool must_queue, Proc proc) {
  if (!GKI_queue_is_empty(&p_xcb->rx_q) || must_queue) {
    GKI_enqueue(&p_xcb->rx_q, p_pkt);
    // The comparison is strict: with a limit of 3, the fourth waiting packet stops the peer.
    // Nothing is dropped, and packets already on their way are still queued. The stopped flag
    // keeps the request from being repeated until obx_flow_control lifts it.
    if (p_xcb->rx_q.count > obx_cb.rx_queue_limit && !p_xcb->stopped) {
      p_xcb->stopped = TRUE;
      L2CA_FlowControl(p_xcb->port_handle, FALSE);
    }
    return;
  }
  proc(p_pkt);
}

// Finds a session for an incoming channel and ties it to L2CAP. The first registration with this
// PSM decides: if it has no session to give, the result is nullptr and the caller refuses the
// channel.
tOBX_SERVER_SESS* obx_sr_scb_by_psm(UINT16 psm) {
  for (auto& reg : obx_cb.server) {
    if (reg.p_cback == nullptr || reg.psm != psm) continue;
    tOBX_SERVER_SESS* chosen = nullptr;
    for (UINT8 i = 0; i < reg.num_sess && !chosen; ++i) {
      // The sess entries are one-based block numbers, hence the - 1: an entry of 3 means
      // sr_sess[2].
      tOBX_SERVER_SESS* s = &obx_cb.sr_sess[reg.sess[i] - 1];
      if (s->xport.port_handle == 0) chosen = s;
    }
    // Second choice: a session bound to an RFCOMM port with no OBEX connection on it. It gives up
    // that port and serves the L2CAP channel instead.
    for (UINT8 i = 0; i < reg.num_sess && !chosen; ++i) {
      tOBX_SERVER_SESS* s = &obx_cb.sr_sess[reg.sess[i] - 1];
      if (s->xport.p_send_fn == obx_rfc_snd_msg && s->state == OBX_SS_NOT_CONNECTED) {
        obx_close_port(s->xport.port_handle);
        RFCOMM_RemoveServer(s->xport.port_handle);
        if (s->xport.port_handle <= OBX_NUM_PORTS) obx_cb.port_map[s->xport.port_handle - 1] = 0;
        obx_sr_free_scb(s);
        // Cleared last, since closing the port, removing the server and clearing the port map
        // above all need the old value.
        s->xport.port_handle = 0;
        chosen = s;
      }
    }
    if (chosen) {
      // From here on the session counts as an L2CAP one, because the code tells transports apart
      // by p_send_fn. A caller that then refuses the channel has to undo this.
      chosen->xport.p_close_fn = obx_close_l2c;
      chosen->xport.p_send_fn = obx_l2c_snd_msg;
      chosen->criteria = OBX_L2C_CRITERIA;
    }
    return chosen;
  }
  return nullptr;
}

}  // namespace

const tL2CAP_ERTM_PARAMS obx_l2c_etm_opt = {L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, GKI_POOL_ID_4,
                                            GKI_POOL_ID_4,       GKI_POOL_ID_3,           GKI_POOL_ID_3};
// The same UUID goes into the connect request, the connect response, the criteria change and the
// controller query, so that the AMP manager relates them to the same service.
const tSDP_UUID_VALUE obx_l2c_uuid = {2, {OBX_UUID_OBEX}};

// Goes from the channel id to the handle in l2c_map, and from the handle to a client or session
// block. nullptr means that the channel is out of range, unmapped or no longer the block's own.
tOBX_TRANSPORT_CB* obx_lcid_2lcb(UINT16 lcid) {
  if (!lcid_in_map(lcid)) return nullptr;
  tOBX_HANDLE h = obx_cb.l2c_map[lcid - OBX_L2C_FIRST_LCID];
  if (h == 0) return nullptr;
  tOBX_TRANSPORT_CB* p = nullptr;
  if (h & OBX_CL_HANDLE_MASK) {
    tOBX_CLIENT_BLOCK* c = obx_cl_get_cb(h);
    if (c) p = &c->xport;
  } else {
    tOBX_SERVER_SESS* s = obx_sr_get_scb(h);
    if (s) p = &s->xport;
  }
  // The map entry alone is not enough: the block must also name this channel, so an entry left
  // from an earlier connection does not lead to the wrong one.
  return p && p->port_handle == lcid ? p : nullptr;
}

// Confirms that a transport block is part of a live client. A released block has handle 0 and
// fails the lookup, and the address comparison rejects a transport block that merely carries a
// client's handle.
tOBX_CLIENT_BLOCK* obx_lcb_2_clcb(tOBX_TRANSPORT_CB* p_lcb) {
  tOBX_CLIENT_BLOCK* p = obx_cl_get_cb(p_lcb->handle);
  return p && &p->xport == p_lcb ? p : nullptr;
}

// The server counterpart. The spare block used for connect indications has handle 0 and therefore
// gives nullptr.
tOBX_SERVER_SESS* obx_lcb_2_sr_sess_cb(tOBX_TRANSPORT_CB* p_lcb) {
  tOBX_SERVER_SESS* p = obx_sr_get_scb(p_lcb->handle);
  return p && &p->xport == p_lcb ? p : nullptr;
}

// Merges the criteria of the clients and sessions that have a channel to this peer. The highest
// level wins, and automatic switching remains only if each of them allows it. For example, level 1
// with the automatic bit and level 2 without it give level 2 without the bit.
tAMP_CRITERIA obx_get_switch_criteria(const BD_ADDR bd_addr) {
  bool any = false, all_auto = true;
  UINT32 level = 0;
  auto take = [&](tAMP_CRITERIA c) {
    any = true;
    // The automatic bit is masked out first so that it cannot influence which level is the
    // highest.
    level = std::max(level, UINT32(c & ~AMP_AUTO_SWITCH_BIT));
    all_auto = all_auto && (c & AMP_AUTO_SWITCH_BIT);
  };
  for (const tOBX_CLIENT_BLOCK& c : obx_cb.client) {
    if (c.xport.handle == 0 || c.xport.port_handle == 0 || c.criteria == OBX_CRITERIA_NOT_SET ||
        std::memcmp(c.peer_addr, bd_addr, BD_ADDR_LEN) != 0)
      continue;
    OBX_TRACE_DEBUG("obx_get_switch_criteria client handle:0x%x criteria:0x%x", c.xport.handle, unsigned(c.criteria));
    take(c.criteria);
  }
  for (const tOBX_SERVER_SESS& s : obx_cb.sr_sess) {
    if (s.xport.handle == 0 || s.xport.port_handle == 0 || s.criteria == OBX_CRITERIA_NOT_SET ||
        std::memcmp(s.peer_addr, bd_addr, BD_ADDR_LEN) != 0)
      continue;
    OBX_TRACE_DEBUG("obx_get_switch_criteria server handle:0x%x criteria:0x%x", s.xport.handle, unsigned(s.criteria));
    take(s.criteria);
  }
  // With no matching connection the result is the automatic bit alone, at level 0.
  const tAMP_CRITERIA out = any ? (level | (all_auto ? AMP_AUTO_SWITCH_BIT : 0)) : AMP_AUTO_SWITCH_BIT;
  OBX_TRACE_DEBUG("obx_get_switch_criteria peer_addr:0x%08x%04x, criteria:0x%x",
                  unsigned(bd_addr[0] << 24 | bd_addr[1] << 16 | bd_addr[2] << 8 | bd_addr[3]),
                  unsigned(bd_addr[4] << 8 | bd_addr[5]), unsigned(out));
  return out;
}

tOBX_RESULT OBX_ChangeCriteria(tOBX_HANDLE handle, tAMP_CRITERIA criteria) {
  OBX_TRACE_API("OBX_ChangeCriteria handle:0x%x, criteria:0x%x", handle, unsigned(criteria));
  tOBX_TRANSPORT_CB* p_xcb = nullptr;
  tAMP_CRITERIA* p_criteria = nullptr;
  const UINT8* peer = nullptr;
  if (tOBX_CLIENT_BLOCK* c = obx_cl_get_cb(handle)) {
    p_xcb = &c->xport, p_criteria = &c->criteria, peer = c->peer_addr;
  } else if (tOBX_SERVER_SESS* s = obx_sr_get_scb(handle)) {
    p_xcb = &s->xport, p_criteria = &s->criteria, peer = s->peer_addr;
  }
  // Criteria apply only to a block with an L2CAP channel, so RFCOMM connections and unconnected
  // blocks are refused.
  if (p_xcb == nullptr || p_xcb->p_send_fn != obx_l2c_snd_msg || p_xcb->port_handle == 0)
    return OBX_RESULT_BAD_HANDLE;
  if (*p_criteria == criteria) return OBX_RESULT_OK;
  // The merged value is taken before and after the change, because other connections to the same
  // peer may hide it. Raising one from level 0 to 1 while another asks for level 2 leaves the
  // result the same, and the AMP manager is not called.
  const tAMP_CRITERIA before = obx_get_switch_criteria(peer);
  *p_criteria = criteria;
  const tAMP_CRITERIA after = obx_get_switch_criteria(peer);
  if (after != before) AMP_ChangeConnCriteria(peer, &obx_l2c_uuid, after);
  return OBX_RESULT_OK;
}

UINT16 obx_register_l2c(tOBX_CLIENT_BLOCK* p_cl_cb, UINT16 psm) {
  p_cl_cb->criteria = OBX_L2C_CRITERIA;
  // The PSM that AMP_Register returns is kept, not the one passed in. Zero means failure, which
  // obx_open_l2c tests; a nonzero value is deregistered in obx_cl_free_cb.
  p_cl_cb->psm = AMP_Register(psm, &obx_l2c_cl_appl, OBX_L2C_CRITERIA);
  return p_cl_cb->psm;
}

tOBX_RESULT obx_l2c_sr_register(tOBX_SERVER_REG* p_reg) {
  if (AMP_Register(p_reg->psm, &obx_l2c_sr_appl, OBX_L2C_CRITERIA) == 0) return OBX_RESULT_NO_RESOURCES;
  // Like every server, the PSM gets its security record: without one the
  // security manager refuses every incoming channel.
  if (!BTM_SetSecurityLevel(FALSE, "OBEX", OBX_L2C_SEC_SERVICE_ID, OBX_L2C_SEC_LEVEL, p_reg->psm, 0, 0)) {
    // Undoes the registration above, so a failed start leaves no PSM behind that has no security
    // record.
    AMP_Deregister(p_reg->psm);
    return OBX_RESULT_NO_RESOURCES;
  }
  p_reg->l2c_sec_registered = TRUE;
  return OBX_RESULT_OK;
}

tOBX_RESULT obx_open_l2c(tOBX_CLIENT_BLOCK* p_cl_cb, const BD_ADDR bd_addr) {
  tOBX_TRANSPORT_CB* x = &p_cl_cb->xport;
  OBX_TRACE_DEBUG("obx_open_l2c rxmtu:%d, cbmtu:%d", x->rx_mtu, OBX_MAX_MTU);
  // Drops packets left over from an earlier connection, which must not be mixed into the new one.
  obx_free_buf(x);
  // rx_mtu is brought into the range from OBX_MIN_MTU to OBX_MAX_MTU before it is offered in the
  // configuration.
  if (x->rx_mtu > OBX_MAX_MTU) x->rx_mtu = OBX_MAX_MTU;
  if (x->rx_mtu < OBX_MIN_MTU) x->rx_mtu = OBX_MIN_MTU;
  if (p_cl_cb->psm == 0) return OBX_RESULT_NO_RESOURCES;
  std::memcpy(p_cl_cb->peer_addr, bd_addr, BD_ADDR_LEN);
  UINT16 lcid = AMP_ConnectReq(p_cl_cb->psm, bd_addr, &obx_l2c_etm_opt, &obx_l2c_uuid);
  tOBX_RESULT result = OBX_RESULT_NO_RESOURCES;
  if (lcid) {
    x->port_handle = lcid;
    x->ch_state = OBX_CH_CONN;
    // Blocks sending during set-up: obx_l2c_snd_msg returns FALSE until the event posted by
    // check_ch_flags clears the mark.
    x->cong = TRUE;
    x->ch_flags = 0;
    x->l2c_mtu = 0;
    x->obex_mtu = 0;
    if (lcid_in_map(lcid)) obx_cb.l2c_map[lcid - OBX_L2C_FIRST_LCID] = x->handle;
    x->p_close_fn = obx_close_l2c;
    x->p_send_fn = obx_l2c_snd_msg;
    result = OBX_RESULT_OK;
  }
  OBX_TRACE_DEBUG("obx_open_l2c rxmtu:%d, lcid:%d, l2c.handle:0x%x", x->rx_mtu, lcid, x->handle);
  return result;
}

// Only starts the disconnect. The mapping and the block stay in place so that the callback can
// still find them and post the close event.
int obx_close_l2c(UINT16 lcid) { return AMP_DisconnectReq(lcid); }

// The room L2CAP needs in front of an SDU (ACL and L2CAP headers, the
// control field and the SDU length) and behind it (the frame check).
#define OBX_L2C_MIN_OFFSET 13
#define OBX_L2C_TAIL_ROOM 2

// A response built in the buffer of the request it answers (a refused
// connect, an authentication challenge) starts where the request's data
// started, too close to the buffer's front for L2CAP: it moves to a buffer
// with the room. nullptr when none is free (the packet is freed).
static BT_HDR* obx_l2c_room_for_headers(BT_HDR* p) {
  if (p->offset >= OBX_L2C_MIN_OFFSET) return p;
  // Added up in 32 bits because the sum can exceed what GKI_getbuf takes. A len of 65535 would
  // wrap in 16 bits to a very small buffer; here it counts as having no buffer.
  const UINT32 size = UINT32(BT_HDR_SIZE) + OBX_HDR_OFFSET + p->len + OBX_L2C_TAIL_ROOM;
  BT_HDR* q = size <= 0xFFFF ? static_cast<BT_HDR*>(GKI_getbuf(UINT16(size))) : nullptr;
  if (q == nullptr) {
    OBX_TRACE_ERROR("obx_l2c_snd_msg: no buffer to move a packet of %d bytes", p->len);
    GKI_freebuf(p);
    return nullptr;
  }
  *q = *p;
  // The header copy brought the old offset along. It must be replaced before bt_hdr_data(q) is
  // used, since that is where the data is copied to.
  q->offset = OBX_HDR_OFFSET;
  std::memcpy(bt_hdr_data(q), bt_hdr_data(p), p->len);
  GKI_freebuf(p);
  return q;
}

// FALSE means that the channel is congested and the packet stays in p_txmsg for a later try. TRUE
// means that p_txmsg is now empty, which is not a promise that the packet was delivered.
BOOLEAN obx_l2c_snd_msg(tOBX_TRANSPORT_CB* p_xcb) {
  if (p_xcb->cong) return FALSE;
  BT_HDR* p = p_xcb->p_txmsg;
  if (p == nullptr) return TRUE;
  OBX_TRACE_DEBUG("obx_l2c_snd_msg len:%d, offset:0x%x", p->len, p->offset);
  p = obx_l2c_room_for_headers(p);
  if (p == nullptr) {
    p_xcb->p_txmsg = nullptr;
    return TRUE;
  }
  obx_stop_timer(&p_xcb->tle);
  UINT8 rc = AMP_DataWrite(p_xcb->port_handle, p);
  // The packet has been handed over in this case too. The mark only holds back the next one, until
  // a congestion event clears it.
  if (rc == L2CAP_DW_CONGESTED) {
    OBX_TRACE_DEBUG("obx_l2c_snd_msg congested");
    p_xcb->cong = TRUE;
  }
  p_xcb->p_txmsg = nullptr;
  obx_start_timer(p_xcb);
  return TRUE;
}

// Lets other engine code post a transport event to the stack task. Only the low byte of p1 is
// used, as the congestion flag, and the two parameters after it are ignored.
void obx_l2c_snd_evt(tOBX_TRANSPORT_CB* p_xcb, UINT32 p1, UINT32, UINT32, UINT32 code) {
  snd_code(p_xcb, code, BOOLEAN(p1 & 0xFF));
}

void obx_cl_proc_l2c_evt(void* p_evt) {
  if (p_evt == nullptr) return;
  tOBX_L2C_EVT e;
  std::memcpy(&e, p_evt, sizeof e);
  tOBX_CLIENT_BLOCK* p_cb = e.p_xcb ? obx_lcb_2_clcb(e.p_xcb) : nullptr;
  // The client was released while the message waited. Its packet has no other owner and is freed
  // here.
  if (p_cb == nullptr) {
    if (e.p_pkt) GKI_freebuf(e.p_pkt);
    return;
  }
  switch (e.code) {
    case OBX_L2C_EVT_CONG:
      p_cb->xport.cong = e.is_cong;
      // Only the end of congestion is an event for the state machine. The flag is updated first,
      // so that a send made from inside the event is not refused.
      if (!e.is_cong) obx_csm_event(p_cb, OBX_FCS_SET_CEVT, nullptr);
      break;
    case OBX_L2C_EVT_CLOSE:
      obx_csm_event(p_cb, OBX_PORT_CLOSE_CEVT, nullptr);
      break;
    case OBX_L2C_EVT_DATA_IND: {
      BT_HDR* p_pkt = e.p_pkt;
      // A malformed or unexpected response is dropped without an event to the client state
      // machine, unlike on the server side, where a bad request raises one.
      if (!rx_pkt_ok(p_pkt)) {
        OBX_TRACE_ERROR("bad SM event");
        GKI_freebuf(p_pkt);
        break;
      }
      UINT8* s = reinterpret_cast<UINT8*>(p_pkt + 1);
      // These four bytes sit right behind the buffer header, in front of the packet data. They are
      // cleared because obx_verify_response receives them as scratch space, and rx_pkt_ok has made
      // sure that they do not overlap the data.
      std::memset(s, 0, 4);
      UINT8 sm_evt = obx_verify_response(bt_hdr_data(p_pkt)[0], s);
      OBX_TRACE_DEBUG("obx_cl_proc_l2c_evt event:0x%x/0x%x state:%d srm:0x%x", p_pkt->event, sm_evt, p_cb->state,
                      p_cb->srm);
      if (sm_evt == OBX_BAD_SM_EVT) {
        OBX_TRACE_ERROR("bad SM event");
        GKI_freebuf(p_pkt);
        break;
      }
      queue_or_proc(&p_cb->xport, p_pkt, (p_cb->srm & OBX_SRM_WAIT_UL) != 0,
                    [&](BT_HDR* p) { obx_cl_proc_pkt(p_cb, p); });
      OBX_TRACE_DEBUG("obx_cl_proc_l2c_evt rx_q.count:%d, stopped:%d state:%d", p_cb->xport.rx_q.count,
                      p_cb->xport.stopped, p_cb->state);
      break;
    }
    case OBX_L2C_EVT_MOVE_CH: {
      OBX_TRACE_DEBUG("obx_cl_proc_l2c_evt OBX_L2C_EVT_MOVE_CH, ctrl_id=%d", 0);
      if (p_cb->p_cback) {
        tOBX_EVT_PARAM param;
        std::memset(&param, 0, sizeof param);
        param.ctrl_id = OBX_GetControllerId(p_cb->xport.handle);
        p_cb->p_cback(p_cb->xport.handle, OBX_CTRLR_CHANGED_EVT, 0, param, nullptr);
      }
      break;
    }
    default:
      if (e.p_pkt) GKI_freebuf(e.p_pkt);
      break;
  }
}

void obx_sr_proc_l2c_evt(void* p_evt) {
  if (p_evt == nullptr) return;
  tOBX_L2C_EVT e;
  std::memcpy(&e, p_evt, sizeof e);
  if (e.p_xcb == nullptr) return;
  // Handled before the session lookup below, which would reject it: the event carries the spare
  // block, not a session's.
  if (e.code == OBX_L2C_EVT_CONN_IND) {
    tOBX_SERVER_SESS* p_scb = obx_sr_scb_by_psm(e.psm);
    if (p_scb == nullptr) {
      AMP_ConnectRsp(e.bd_addr, e.id, e.lcid, L2CAP_CONN_NO_RESOURCES, 0, &obx_l2c_etm_opt, &obx_l2c_uuid);
      return;
    }
    tOBX_TRANSPORT_CB* x = &p_scb->xport;
    std::memcpy(p_scb->peer_addr, e.bd_addr, BD_ADDR_LEN);
    std::memcpy(p_scb->sess_addr, e.bd_addr, BD_ADDR_LEN);
    if (!lcid_in_map(e.lcid)) {
      // The channel map has no entry for it: refuse rather than lose it.
      AMP_ConnectRsp(e.bd_addr, e.id, e.lcid, L2CAP_CONN_NO_RESOURCES, 0, &obx_l2c_etm_opt, &obx_l2c_uuid);
      // Takes back the binding made by obx_sr_scb_by_psm. port_handle is still 0, so the session
      // can be chosen again.
      x->p_send_fn = nullptr;
      x->p_close_fn = nullptr;
      return;
    }
    if (x->rx_mtu > OBX_MAX_MTU) x->rx_mtu = OBX_MAX_MTU;
    if (x->rx_mtu < OBX_MIN_MTU) x->rx_mtu = OBX_MIN_MTU;
    AMP_ConnectRsp(e.bd_addr, e.id, e.lcid, L2CAP_CONN_OK, 0, &obx_l2c_etm_opt, &obx_l2c_uuid);
    x->port_handle = e.lcid;
    obx_cb.l2c_map[e.lcid - OBX_L2C_FIRST_LCID] = x->handle;
    OBX_TRACE_DEBUG("l2c_map[%d]=0x%x", e.lcid - OBX_L2C_FIRST_LCID, x->handle);
    // The security step counts as done from the start, because the PSM's security record covers
    // incoming channels. Only the two configuration steps remain before check_ch_flags opens the
    // channel.
    x->ch_flags = OBX_L2C_SEC_CMPL;
    x->ch_state = OBX_CH_CFG;
    x->cong = TRUE;
    // Zero means "not known yet" for both limits, so values from an earlier peer do not restrict
    // this one.
    x->l2c_mtu = 0;
    x->obex_mtu = 0;
    if (p_scb->state == OBX_SS_NULL) p_scb->state = OBX_SS_NOT_CONNECTED;
    send_our_config(x);
    return;
  }
  tOBX_SERVER_SESS* p_scb = obx_lcb_2_sr_sess_cb(e.p_xcb);
  if (p_scb == nullptr) {
    if (e.p_pkt) GKI_freebuf(e.p_pkt);
    return;
  }
  switch (e.code) {
    case OBX_L2C_EVT_CONG:
      p_scb->xport.cong = e.is_cong;
      if (!e.is_cong) obx_ssm_event(p_scb, OBX_FCS_SET_SEVT, nullptr);
      break;
    case OBX_L2C_EVT_CLOSE:
      obx_ssm_event(p_scb, OBX_PORT_CLOSE_SEVT, nullptr);
      break;
    case OBX_L2C_EVT_DATA_IND: {
      BT_HDR* p_pkt = e.p_pkt;
      OBX_TRACE_DEBUG("obx_sr_proc_l2c_evt len:%d, offset:%d", p_pkt->len, p_pkt->offset);
      obxu_dump_hex(bt_hdr_data(p_pkt), "rsp evt", p_pkt->len < OBX_DUMP_MAX ? p_pkt->len : OBX_DUMP_MAX);
      // Starts as bad, so a packet with a wrong length and one with a wrong opcode take the same
      // path below.
      UINT8 sm_evt = OBX_BAD_SM_EVT;
      if (rx_pkt_ok(p_pkt)) {
        UINT8* s = reinterpret_cast<UINT8*>(p_pkt + 1);
        std::memset(s, 0, 4);
        sm_evt = obx_verify_request(bt_hdr_data(p_pkt)[0], s);
      }
      if (sm_evt == OBX_BAD_SM_EVT) {
        OBX_TRACE_ERROR("bad opcode:0x%x disconnect now", p_pkt->len ? bt_hdr_data(p_pkt)[0] : 0);
        GKI_freebuf(p_pkt);
        obx_ssm_event(p_scb, OBX_BAD_REQ_SEVT, nullptr);
        break;
      }
      p_pkt->event = obx_sm_evt_to_api_evt(sm_evt);
      // The bytes still free behind the packet: buffer size less header, offset and length. With
      // 1000 bytes after the header, an offset of 20 and a length of 300, 680 are left. The result
      // is capped at 0xFFFF to fit the 16-bit field.
      UINT32 left = UINT32(GKI_get_buf_size(p_pkt)) - BT_HDR_SIZE - p_pkt->offset - p_pkt->len;
      p_pkt->layer_specific = UINT16(left > 0xFFFF ? 0xFFFF : left);
      OBX_TRACE_DEBUG("opcode:0x%x event:%d sm_evt:%d", bt_hdr_data(p_pkt)[0], p_pkt->event, sm_evt);
      DispObxMsg(p_pkt, UINT8(obx_api_evt_to_disp_type(UINT8(p_pkt->event)) | 0x80));
      queue_or_proc(&p_scb->xport, p_pkt, (p_scb->srm & OBX_SRM_WAIT_UL) != 0,
                    [&](BT_HDR* p) { obx_sr_proc_pkt(p_scb, p); });
      OBX_TRACE_DEBUG("obx_sr_proc_l2c_evt stopped:%d state:%d rx_q.count:%d, srm:0x%x", p_scb->xport.stopped,
                      p_scb->state, p_scb->xport.rx_q.count, p_scb->srm);
      break;
    }
    case OBX_L2C_EVT_RESUME:
      // A resumed single response mode Get goes on as after a congestion:
      // the state machine asks the application for the next part once the
      // channel takes it, and an ask made from inside the application's
      // answer waits until its callback has returned.
      obx_ssm_event(p_scb, OBX_FCS_SET_SEVT, nullptr);
      break;
    case OBX_L2C_EVT_MOVE_CH: {
      OBX_TRACE_DEBUG("obx_sr_proc_l2c_evt OBX_L2C_EVT_MOVE_CH, ctrl_id=%d", 0);
      tOBX_SERVER_REG* p_reg = obx_sr_reg_of(p_scb);
      if (p_reg && p_reg->p_cback) {
        tOBX_EVT_PARAM param;
        std::memset(&param, 0, sizeof param);
        param.ctrl_id = OBX_GetControllerId(p_scb->xport.handle);
        p_reg->p_cback(p_scb->xport.handle, OBX_CTRLR_CHANGED_EVT, param, nullptr);
      }
      break;
    }
    default:
      if (e.p_pkt) GKI_freebuf(e.p_pkt);
      break;
  }
}
