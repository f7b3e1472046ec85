// The multiplexer: RFCOMM's registration on PSM 3, the LCID table, the
// demultiplexing of received frames, the multiplexer state machine with
// its timer, connection collisions and aggregate flow control.
#include <cstring>

#include "platform/log/trace_gates.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/gap/gap_amp_deps.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/rfcomm/port_int.h"

namespace {

// Filled by rfcomm_l2cap_if_init and passed by address to AMP_Register, so it has static storage
// and outlives that call.
tAMP_APPL_INFO rfc_reg_info;

const tL2CAP_ERTM_PARAMS rfc_std_ertm = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};

void RFCOMM_ConnectInd(const BD_ADDR bd_addr, UINT16 lcid, UINT16, UINT8 id);
void RFCOMM_ConnectCnf(UINT16 lcid, UINT16 result);
void RFCOMM_ConfigInd(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg);
void RFCOMM_ConfigCnf(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg);
void RFCOMM_DisconnectInd(UINT16 lcid, BOOLEAN is_conf_needed);
void RFCOMM_QoSViolationInd(const BD_ADDR) {}
void RFCOMM_BufDataInd(UINT16 lcid, BT_HDR* p_buf);
void RFCOMM_CongestionStatusInd(UINT16 lcid, BOOLEAN is_congested);

// Called as soon as the channel is accepted or confirmed. It only asks: local_cfg_sent is set
// later, by mx_conf_cnf, when the peer has agreed.
void send_config_req(tRFC_MCB* p_mcb) {
  RFCOMM_TRACE_EVENT("rfc_mx_send_config_req");
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = RFCOMM_L2CAP_MTU;
  AMP_ConfigReq(p_mcb->lcid, &cfg);
}

tSDP_UUID_VALUE rfc_uuid() {
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = 0x0008;
  return u;
}

// Once both configurations are done the initiator sends SABME on DLCI 0.
void config_done(tRFC_MCB* p_mcb) {
  // Local and peer configuration may finish in either order, so both mx_conf_ind and mx_conf_cnf
  // call this and the later one passes the test. The state check also holds back a peer
  // configuration that arrives in WAIT_CONN_CNF: its flag stays set and mx_conf_cnf completes the
  // step afterwards.
  if (p_mcb->state != RFC_MX_STATE_CONFIGURE || !p_mcb->local_cfg_sent || !p_mcb->peer_cfg_rcvd) return;
  if (p_mcb->is_initiator) {
    p_mcb->state = RFC_MX_STATE_SABME_WAIT_UA;
    rfc_send_sabme(p_mcb, 0);
  } else {
    p_mcb->state = RFC_MX_STATE_WAIT_SABME;
  }
  // Guards the next step for both roles: the wait for UA as initiator, or for SABME as acceptor.
  // It restarts the block's single timer, replacing the one that covered the configuration.
  rfc_timer_start(p_mcb, RFC_T2_TIMEOUT);
}

// The back-off of a connection collision: 2 to 11 s drawn from the tick
// count. Both devices draw theirs alike, and when the two end within the
// time a frame takes to cross, each gives its own channel up and accepts
// the other's, which is gone by then: neither connection opens. So the
// device whose address is the greater (most significant byte first)
// waits 12 s more, and between two such devices the lesser always gives
// way first; a peer that draws its own back-off still sees ours end.
UINT16 collision_backoff(const tRFC_MCB* p_mcb) {
  // For example, a tick count of 1237 gives 7 + 2 = 9 s, or 21 s on the device with the greater
  // address. The ranges are 2 to 11 s and 14 to 23 s, so they never overlap and stay at least 3 s
  // apart.
  UINT16 secs = UINT16(GKI_get_tick_count() % 10 + 2);
  if (std::memcmp(btm_cb.devcb.local_addr, p_mcb->bd_addr, BD_ADDR_LEN) > 0) secs = UINT16(secs + 12);
  return secs;
}

// The channel went down: every port of the multiplexer closes.
void close_ind(tRFC_MCB* p_mcb) {
  // The state goes to IDLE before the ports are told, so whatever they do in response meets an
  // idle multiplexer.
  p_mcb->state = RFC_MX_STATE_IDLE;
  PORT_CloseInd(p_mcb);
}

void mx_conf_ind(tRFC_MCB* p_mcb, tL2CAP_CHNL_CFG* p_cfg) {
  // The 6 octets are the largest UIH overhead: address, control, two length octets, credits and
  // the FCS. A peer that names no MTU gets the L2CAP default of 672, and 672 - 6 = 666.
  p_mcb->peer_l2cap_mtu = p_cfg->mtu_present ? UINT16(p_cfg->mtu - 6) : 666;
  // The peer's own record is reused as the answer. Clearing the option flags and the result
  // accepts its values without sending any back, which is why the MTU has to be read first.
  p_cfg->mtu_present = FALSE;
  p_cfg->flush_to_present = FALSE;
  p_cfg->qos_present = FALSE;
  p_cfg->result = 0;
  AMP_ConfigRsp(p_mcb->lcid, p_cfg);
  p_mcb->peer_cfg_rcvd = TRUE;
  config_done(p_mcb);
}

void mx_conf_cnf(tRFC_MCB* p_mcb, tL2CAP_CHNL_CFG* p_cfg) {
  // A failed configuration ends the multiplexer. The release zeroes the whole block, lcid
  // included, so the ports are informed and the disconnect is requested before it.
  if (p_cfg->result != 0) {
    if (p_mcb->is_initiator) {
      PORT_StartCnf(p_mcb, p_cfg->result);
      AMP_DisconnectReq(p_mcb->lcid);
    }
    rfc_release_multiplexer_channel(p_mcb);
    return;
  }
  p_mcb->local_cfg_sent = TRUE;
  config_done(p_mcb);
}

// Takes the held-back channel of the peer after a collision.
void turn_acceptor(tRFC_MCB* p_mcb) {
  // The table entry of the abandoned channel is cleared first, so late L2CAP events for it find no
  // multiplexer. From here on the block answers to the peer's LCID.
  rfc_save_lcid_mcb(nullptr, p_mcb->lcid);
  p_mcb->lcid = p_mcb->pending_lcid;
  rfc_save_lcid_mcb(p_mcb, p_mcb->lcid);
  p_mcb->is_initiator = FALSE;
  // The roles have swapped, so each port moves from its even DLCI to the odd one above it, for
  // example from 4 to 5. The index table and the port's own dlci must change together, or received
  // frames and sent frames would name different channels. The last pair is 60 and 61, the top of
  // the table.
  for (UINT8 i = 0; i < 31; ++i) {
    UINT8 even = UINT8(2 * i);
    UINT8 h = p_mcb->port_inx[even];
    if (h == 0 || even + 1 > RFCOMM_MAX_DLCI) continue;
    p_mcb->port_inx[even + 1] = h;
    p_mcb->port_inx[even] = 0;
    rfc_port[h - 1].dlci = UINT8(even + 1);
    RFCOMM_TRACE_DEBUG("RFCOMM MX - DLCI:%d -> %d", even, even + 1);
  }
  // Only sm_idle acts on CONN_IND, so the state is wound back before the held indication is
  // replayed. pending_lcid stays set on purpose: sm_wait_sabme reads it to tell a collision from
  // an ordinary incoming connection.
  p_mcb->state = RFC_MX_STATE_IDLE;
  UINT8 id = p_mcb->pending_id;
  rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_CONN_IND, &id);
}

void sm_idle(tRFC_MCB* p_mcb, UINT16 event, void* p_data) {
  RFCOMM_TRACE_EVENT("rfc_mx_sm_state_idle - evt:%d", event);
  switch (event) {
    case RFC_MX_EVENT_START_REQ: {
      // A starting value until the peer's configuration arrives and mx_conf_ind replaces it.
      p_mcb->peer_l2cap_mtu = 666;
      tSDP_UUID_VALUE u = rfc_uuid();
      p_mcb->lcid = AMP_ConnectReq(RFCOMM_PSM, p_mcb->bd_addr, &rfc_std_ertm, &u);
      // An LCID of 0 means no channel was created. The state is still IDLE, so the ports only need
      // to hear of the failure.
      if (p_mcb->lcid == 0) {
        PORT_StartCnf(p_mcb, 1);
        return;
      }
      rfc_save_lcid_mcb(p_mcb, p_mcb->lcid);
      // No timer is started here: the one set by rfc_alloc_multiplexer_channel is still running
      // and bounds the wait for the confirmation.
      p_mcb->state = RFC_MX_STATE_WAIT_CONN_CNF;
      return;
    }
    case RFC_MX_EVENT_CONN_IND: {
      // Covers the whole configuration phase. After a collision it also replaces a back-off timer
      // that may still be running when the peer refused our channel early.
      rfc_timer_start(p_mcb, RFC_L2CAP_CONN_TIMEOUT);
      tSDP_UUID_VALUE u = rfc_uuid();
      AMP_ConnectRsp(p_mcb->bd_addr, *static_cast<UINT8*>(p_data), p_mcb->lcid, 0, 0, &rfc_std_ertm, &u);
      send_config_req(p_mcb);
      p_mcb->state = RFC_MX_STATE_CONFIGURE;
      return;
    }
    // With no session open, a DISC is answered with DM. UA and DM are responses and get no answer.
    case RFC_EVENT_DISC:
      rfc_send_dm(p_mcb, 0, TRUE);
      return;
    case RFC_EVENT_UA:
    case RFC_EVENT_DM:
      return;
    case RFC_MX_EVENT_START_RSP:
    case RFC_MX_EVENT_CONN_CNF:
    case RFC_MX_EVENT_CONF_CNF:
    case RFC_MX_EVENT_CONF_IND:
      RFCOMM_TRACE_ERROR("Mx error state %d event %d", p_mcb->state, event);
      return;
  }
  RFCOMM_TRACE_EVENT("RFCOMM MX ignored - evt:%d in state:%d", event, p_mcb->state);
}

void sm_wait_conn_cnf(tRFC_MCB* p_mcb, UINT16 event, void* p_data) {
  RFCOMM_TRACE_EVENT("rfc_mx_sm_state_wait_conn_cnf - evt:%d", event);
  switch (event) {
    case RFC_MX_EVENT_START_REQ:
      RFCOMM_TRACE_ERROR("Mx error state %d event %d", p_mcb->state, event);
      return;
    case RFC_MX_EVENT_CONN_CNF: {
      // A refusal leaves nothing to disconnect, so the state returns to IDLE and the ports receive
      // the L2CAP result as it came.
      UINT16 result = *static_cast<UINT16*>(p_data);
      if (result != 0) {
        p_mcb->state = RFC_MX_STATE_IDLE;
        PORT_StartCnf(p_mcb, result);
        return;
      }
      p_mcb->state = RFC_MX_STATE_CONFIGURE;
      send_config_req(p_mcb);
      return;
    }
    case RFC_MX_EVENT_CONF_IND:
      mx_conf_ind(p_mcb, static_cast<tL2CAP_CHNL_CFG*>(p_data));
      return;
    case RFC_EVENT_TIMEOUT:
      // The timer has two meanings in this state. With a pending LCID it is the end of the
      // collision back-off, and this side gives up its own channel to accept the peer's. Without
      // one, the connection attempt has simply timed out.
      if (p_mcb->pending_lcid) {
        AMP_DisconnectReq(p_mcb->lcid);
        RFCOMM_TRACE_DEBUG("RFCOMM MX retry as acceptor in collision case - evt:%d in state:%d", event,
                           p_mcb->state);
        turn_acceptor(p_mcb);
        return;
      }
      p_mcb->state = RFC_MX_STATE_IDLE;
      AMP_DisconnectReq(p_mcb->lcid);
      PORT_CloseInd(p_mcb);
      return;
    case RFC_MX_EVENT_DISC_IND:
      close_ind(p_mcb);
      return;
  }
  RFCOMM_TRACE_EVENT("RFCOMM MX ignored - evt:%d in state:%d", event, p_mcb->state);
}

void sm_configure(tRFC_MCB* p_mcb, UINT16 event, void* p_data) {
  RFCOMM_TRACE_EVENT("rfc_mx_sm_state_configure - evt:%d", event);
  switch (event) {
    case RFC_MX_EVENT_START_REQ:
    case RFC_MX_EVENT_CONN_CNF:
      RFCOMM_TRACE_ERROR("Mx error state %d event %d", p_mcb->state, event);
      return;
    case RFC_MX_EVENT_CONF_IND:
      mx_conf_ind(p_mcb, static_cast<tL2CAP_CHNL_CFG*>(p_data));
      return;
    case RFC_MX_EVENT_CONF_CNF:
      mx_conf_cnf(p_mcb, static_cast<tL2CAP_CHNL_CFG*>(p_data));
      return;
    case RFC_EVENT_TIMEOUT:
      p_mcb->state = RFC_MX_STATE_IDLE;
      L2CA_DisconnectReq(p_mcb->lcid);
      PORT_StartCnf(p_mcb, 1);
      return;
    case RFC_MX_EVENT_DISC_IND:
      close_ind(p_mcb);
      return;
  }
  RFCOMM_TRACE_EVENT("RFCOMM MX ignored - evt:%d in state:%d", event, p_mcb->state);
}

void sm_sabme_wait_ua(tRFC_MCB* p_mcb, UINT16 event, void*) {
  RFCOMM_TRACE_EVENT("rfc_mx_sm_sabme_wait_ua - evt:%d", event);
  switch (event) {
    case RFC_MX_EVENT_START_REQ:
    case RFC_MX_EVENT_CONN_CNF:
      RFCOMM_TRACE_ERROR("Mx error state %d event %d", p_mcb->state, event);
      return;
    case RFC_EVENT_UA:
      rfc_timer_stop(p_mcb);
      p_mcb->state = RFC_MX_STATE_CONNECTED;
      p_mcb->peer_ready = TRUE;
      PORT_StartCnf(p_mcb, 0);
      return;
    // DM is the peer's refusal of the session. It stops the timer and then shares the failure path
    // with a timeout. A configuration event also lands there, since the channel's parameters were
    // already settled.
    case RFC_EVENT_DM:
      rfc_timer_stop(p_mcb);
      [[fallthrough]];
    case RFC_MX_EVENT_CONF_IND:
    case RFC_MX_EVENT_CONF_CNF:
    case RFC_EVENT_TIMEOUT:
      p_mcb->state = RFC_MX_STATE_IDLE;
      AMP_DisconnectReq(p_mcb->lcid);
      PORT_StartCnf(p_mcb, 1);
      return;
    case RFC_MX_EVENT_DISC_IND:
      close_ind(p_mcb);
      return;
  }
  RFCOMM_TRACE_EVENT("RFCOMM MX ignored - evt:%d in state:%d", event, p_mcb->state);
}

void sm_wait_sabme(tRFC_MCB* p_mcb, UINT16 event, void* p_data) {
  RFCOMM_TRACE_EVENT("rfc_mx_sm_state_wait_sabme - evt:%d", event);
  switch (event) {
    case RFC_MX_EVENT_DISC_IND:
      close_ind(p_mcb);
      return;
    case RFC_EVENT_SABME:
      // A pending LCID here means this side began as initiator and lost the collision. Its own
      // ports are waiting for a start confirmation, so UA goes out at once and they get
      // PORT_StartCnf. Otherwise the ports are asked through PORT_StartInd, and the answer returns
      // as START_RSP.
      if (p_mcb->pending_lcid) {
        p_mcb->pending_lcid = 0;
        rfc_send_ua(p_mcb, 0);
        rfc_timer_stop(p_mcb);
        p_mcb->state = RFC_MX_STATE_CONNECTED;
        p_mcb->peer_ready = TRUE;
        PORT_StartCnf(p_mcb, 0);
      } else {
        rfc_timer_stop(p_mcb);
        PORT_StartInd(p_mcb);
      }
      return;
    // p_data points to the result given to RFCOMM_StartRsp. Zero accepts with UA and opens the
    // session, any other value refuses with DM.
    case RFC_MX_EVENT_START_RSP:
      if (*static_cast<UINT16*>(p_data) != 0) {
        rfc_send_dm(p_mcb, 0, TRUE);
      } else {
        rfc_send_ua(p_mcb, 0);
        p_mcb->state = RFC_MX_STATE_CONNECTED;
        p_mcb->peer_ready = TRUE;
      }
      return;
    case RFC_MX_EVENT_CONF_IND:
    case RFC_MX_EVENT_CONF_CNF:
    case RFC_EVENT_TIMEOUT:
      p_mcb->state = RFC_MX_STATE_IDLE;
      L2CA_DisconnectReq(p_mcb->lcid);
      PORT_CloseInd(p_mcb);
      return;
  }
  RFCOMM_TRACE_EVENT("RFCOMM MX ignored - evt:%d in state:%d", event, p_mcb->state);
}

void sm_connected(tRFC_MCB* p_mcb, UINT16 event, void*) {
  RFCOMM_TRACE_EVENT("rfc_mx_sm_state_connected - evt:%d", event);
  switch (event) {
    // In this state the running timer is the inactivity timer of rfc_check_mcb_active, so its
    // expiry closes the session exactly as an explicit close request does.
    case RFC_EVENT_TIMEOUT:
    case RFC_MX_EVENT_CLOSE_REQ:
      rfc_timer_start(p_mcb, RFC_DISC_TIMEOUT);
      p_mcb->state = RFC_MX_STATE_DISC_WAIT_UA;
      rfc_send_disc(p_mcb, 0);
      return;
    case RFC_MX_EVENT_DISC_IND:
      close_ind(p_mcb);
      return;
    // The peer ends the session: UA confirms it, and only the initiator takes the L2CAP channel
    // down. The acceptor waits for the disconnect indication.
    case RFC_EVENT_DISC:
      rfc_send_ua(p_mcb, 0);
      if (p_mcb->is_initiator) AMP_DisconnectReq(p_mcb->lcid);
      PORT_CloseInd(p_mcb);
      return;
  }
  RFCOMM_TRACE_EVENT("RFCOMM MX ignored - evt:%d in state:%d", event, p_mcb->state);
}

void sm_disc_wait_ua(tRFC_MCB* p_mcb, UINT16 event, void*) {
  RFCOMM_TRACE_EVENT("rfc_mx_sm_state_disc_wait_ua - evt:%d", event);
  switch (event) {
    // UA, DM and silence all end the wait, because the channel is dropped whatever the peer says.
    case RFC_EVENT_UA:
    case RFC_EVENT_DM:
    case RFC_EVENT_TIMEOUT:
      AMP_DisconnectReq(p_mcb->lcid);
      // A port asked for a connection while the old session was closing, so the same block is
      // reused for a new channel instead of being released. Its port table is kept, since the
      // waiting ports are recorded there.
      if (p_mcb->restart_required) {
        tSDP_UUID_VALUE u = rfc_uuid();
        // The old LCID is unhooked before the lcid field is overwritten, after which it could no
        // longer be found. Frames still in the command queue belonged to the old session and are
        // freed below.
        rfc_save_lcid_mcb(nullptr, p_mcb->lcid);
        p_mcb->lcid = AMP_ConnectReq(RFCOMM_PSM, p_mcb->bd_addr, nullptr, &u);
        if (p_mcb->lcid == 0) {
          p_mcb->state = RFC_MX_STATE_IDLE;
          PORT_StartCnf(p_mcb, 1);
          return;
        }
        rfc_save_lcid_mcb(p_mcb, p_mcb->lcid);
        while (void* p = GKI_dequeue(&p_mcb->cmd_q)) GKI_freebuf(p);
        rfc_timer_start(p_mcb, RFC_MCB_INIT_INACT_TIMER);
        // The block may have been an acceptor before, but it now opens the channel itself. The two
        // configuration flags must be cleared, or config_done would send SABME before the new
        // channel is configured.
        p_mcb->is_initiator = TRUE;
        p_mcb->local_cfg_sent = FALSE;
        p_mcb->peer_cfg_rcvd = FALSE;
        p_mcb->restart_required = FALSE;
        p_mcb->state = RFC_MX_STATE_WAIT_CONN_CNF;
        return;
      }
      rfc_release_multiplexer_channel(p_mcb);
      return;
    case RFC_EVENT_DISC:
      rfc_send_ua(p_mcb, 0);
      return;
    case RFC_MX_EVENT_START_REQ:
      // A start request cannot be served in the middle of a disconnect, so it is only noted here
      // and carried out when the UA, DM or timeout arrives.
      p_mcb->restart_required = TRUE;
      return;
    case RFC_MX_EVENT_CLOSE_REQ:
      return;
    case RFC_MX_EVENT_DISC_IND:
      close_ind(p_mcb);
      return;
  }
  RFCOMM_TRACE_EVENT("RFCOMM MX ignored - evt:%d in state:%d", event, p_mcb->state);
}

void RFCOMM_ConnectInd(const BD_ADDR bd_addr, UINT16 lcid, UINT16, UINT8 id) {
  // A block already in use for this address is returned with its role unchanged, even though FALSE
  // is passed. An initiator still in WAIT_CONN_CNF therefore shows that both devices are
  // connecting to each other.
  tRFC_MCB* p_mcb = rfc_alloc_multiplexer_channel(bd_addr, FALSE);
  if (p_mcb != nullptr && p_mcb->is_initiator && p_mcb->state == RFC_MX_STATE_WAIT_CONN_CNF) {
    // The peer's request is held without an answer and its LCID stays out of the table until
    // turn_acceptor takes it. The back-off replaces the connection timer, as a block has only one.
    p_mcb->pending_lcid = lcid;
    p_mcb->pending_id = id;
    RFCOMM_TRACE_API(
        "RFCOMM_ConnectInd start timer for collision, initiator's LCID(0x%x), acceptor's LCID(0x%x)",
        p_mcb->lcid, lcid);
    rfc_timer_start(p_mcb, collision_backoff(p_mcb));
    return;
  }
  // Either every block is taken or this device already has a multiplexer, and a second channel to
  // it is refused with a non-zero result.
  if (p_mcb == nullptr || p_mcb->state != RFC_MX_STATE_IDLE) {
    rfc_save_lcid_mcb(nullptr, lcid);
    AMP_ConnectRsp(bd_addr, id, lcid, 4, 0, nullptr, nullptr);
    return;
  }
  rfc_save_lcid_mcb(p_mcb, lcid);
  p_mcb->lcid = lcid;
  rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_CONN_IND, &id);
}

void RFCOMM_ConnectCnf(UINT16 lcid, UINT16 result) {
  tRFC_MCB* p_mcb = rfc_find_lcid_mcb(lcid);
  if (p_mcb == nullptr) {
    RFCOMM_TRACE_ERROR("RFCOMM_ConnectCnf LCID:0x%x", lcid);
    return;
  }
  if (p_mcb->pending_lcid) {
    // Our request failed but the peer's is still held, so there is no need to wait for the
    // back-off: its channel is accepted now and the ports never see the failure.
    if (result != 0) {
      RFCOMM_TRACE_DEBUG("RFCOMM_ConnectCnf retry as acceptor on pending LCID(0x%x)", p_mcb->pending_lcid);
      turn_acceptor(p_mcb);
      return;
    }
    // Our channel is up and the peer's is refused: the back-off has no
    // more to decide, and the configuration that follows is guarded by
    // L2CAP's own configuration timer.
    RFCOMM_TRACE_DEBUG("RFCOMM_ConnectCnf peer gave up pending LCID(0x%x)", p_mcb->pending_lcid);
    rfc_timer_stop(p_mcb);
    L2CA_ConnectRsp(p_mcb->bd_addr, p_mcb->pending_id, p_mcb->pending_lcid, 4, 0);
    // Must be cleared, or a later timeout or SABME would be taken for part of a collision.
    p_mcb->pending_lcid = 0;
  }
  p_mcb->lcid = lcid;
  rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_CONN_CNF, &result);
}

void RFCOMM_ConfigInd(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tRFC_MCB* p_mcb = rfc_find_lcid_mcb(lcid);
  if (p_mcb == nullptr) {
    RFCOMM_TRACE_ERROR("RFCOMM_ConfigInd LCID:0x%x", lcid);
    return;
  }
  rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_CONF_IND, p_cfg);
}

void RFCOMM_ConfigCnf(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tRFC_MCB* p_mcb = rfc_find_lcid_mcb(lcid);
  if (p_mcb == nullptr) {
    RFCOMM_TRACE_ERROR("RFCOMM_ConfigCnf no MCB LCID:0x%x", lcid);
    return;
  }
  rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_CONF_CNF, p_cfg);
}

void RFCOMM_DisconnectInd(UINT16 lcid, BOOLEAN is_conf_needed) {
  // The answer goes out before the lookup, so L2CAP gets it even when the LCID no longer belongs
  // to a multiplexer.
  if (is_conf_needed) AMP_DisconnectRsp(lcid);
  tRFC_MCB* p_mcb = rfc_find_lcid_mcb(lcid);
  if (p_mcb == nullptr) {
    RFCOMM_TRACE_WARNING("RFCOMM_DisconnectInd LCID:0x%x", lcid);
    return;
  }
  rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_DISC_IND, nullptr);
}

// Entry point for received frames. The buffer is owned here, and each path either frees it once or
// hands it on with a UIH frame, to rfc_process_mx_message or to the port machine. Other frames
// carry nothing beyond the receive record, so their machines get a null pointer.
void RFCOMM_BufDataInd(UINT16 lcid, BT_HDR* p_buf) {
  DispRFCOMMFrame(p_buf, TRUE);
  tRFC_MCB* p_mcb = rfc_find_lcid_mcb(lcid);
  if (p_mcb == nullptr) {
    RFCOMM_TRACE_WARNING("RFCOMM_BufDataInd LCID:0x%x", lcid);
    GKI_freebuf(p_buf);
    return;
  }
  MX_FRAME* f = &rfc_cb.rx_frame;
  UINT8 event = rfc_parse_data(p_mcb, f, p_buf);
  if (event == RFC_EVENT_BAD_FRAME) {
    GKI_freebuf(p_buf);
    return;
  }
  // DLCI 0 is the control channel: its UIH frames carry multiplexer commands, and its other frames
  // drive the multiplexer machine.
  UINT8 dlci = f->dlci;
  if (dlci == 0) {
    if (event == RFC_EVENT_UIH) {
      rfc_process_mx_message(p_mcb, p_buf);
      return;
    }
    rfc_mx_sm_execute(p_mcb, event, nullptr);
    GKI_freebuf(p_buf);
    return;
  }
  // Table entries are port numbers counted from 1, with 0 for none, so entry 3 means rfc_port[2].
  UINT8 h = p_mcb->port_inx[dlci];
  tPORT* p_port = h ? &rfc_port[h - 1] : nullptr;
  if (p_port == nullptr || p_port->rfc.p_mcb == nullptr) {
    // SABME may open a DLCI that has no port yet. If port_find_dlci_port has one for it, the port
    // is tied to this multiplexer in both directions before its machine runs; otherwise DM refuses
    // the channel.
    if (event == RFC_EVENT_SABME) {
      p_port = port_find_dlci_port(dlci);
      if (p_port != nullptr) {
        p_mcb->port_inx[dlci] = p_port->inx;
        p_port->rfc.p_mcb = p_mcb;
        GKI_freebuf(p_buf);
        rfc_port_sm_execute(p_port, RFC_EVENT_SABME, nullptr);
        return;
      }
      rfc_send_dm(p_mcb, dlci, TRUE);
    } else if (rfc_is_command(p_mcb, f->cr)) {
      rfc_send_dm(p_mcb, dlci, f->pf);
    }
    GKI_freebuf(p_buf);
    return;
  }
  if (event == RFC_EVENT_UIH) {
    // The credit count is copied first because the receive record is shared and the next frame or
    // command parsed overwrites it.
    UINT8 credit = f->credit;
    // A frame may carry credits and no data. The port machine then gets nothing and the buffer is
    // freed here, but the credits still count.
    if (p_buf->len > 0)
      rfc_port_sm_execute(p_port, event, p_buf);
    else
      GKI_freebuf(p_buf);
    if (credit != 0) rfc_inc_credit(p_port, credit);
    return;
  }
  rfc_port_sm_execute(p_port, event, nullptr);
  GKI_freebuf(p_buf);
}

void RFCOMM_CongestionStatusInd(UINT16 lcid, BOOLEAN is_congested) {
  tRFC_MCB* p_mcb = rfc_find_lcid_mcb(lcid);
  if (p_mcb == nullptr) {
    RFCOMM_TRACE_ERROR("RFCOMM_CongestionStatusInd dropped LCID:0x%x", lcid);
    return;
  }
  rfc_process_l2cap_congestion(p_mcb, is_congested);
}

}  // namespace

tRFC_CB rfc_cb{};
tPORT rfc_port[MAX_RFC_PORTS];

void RFCOMM_Init() {
  rfc_cb = tRFC_CB{};
  for (tPORT& p : rfc_port) p = tPORT{};
  rfc_cb.trace_level = BT_TRACE_LEVEL_DEFAULT;
  // One past the last index, so the first allocation starts its search at block 0.
  rfc_cb.last_mux = MAX_BD_CONNECTIONS;
  rfc_cb.stack_thread = std::this_thread::get_id();
  btu_register_event_range(BT_EVT_TO_PORT_STEP, port_stack_event);
  // Registration comes last, after the control block, the ports and the event range are ready for
  // what the callbacks need.
  rfcomm_l2cap_if_init();
}

UINT8 PORT_SetTraceLevel(UINT8 new_level) {
  // The query value changes nothing, so the call returns the level in force.
  if (new_level != BT_TRACE_LEVEL_QUERY) rfc_cb.trace_level = new_level;
  return rfc_cb.trace_level;
}

void rfcomm_l2cap_if_init() {
  rfc_reg_info = tAMP_APPL_INFO{};
  rfc_reg_info.Connect_Ind_Cb = RFCOMM_ConnectInd;
  rfc_reg_info.Connect_Cfm_Cb = RFCOMM_ConnectCnf;
  rfc_reg_info.Config_Ind_Cb = RFCOMM_ConfigInd;
  rfc_reg_info.Config_Cfm_Cb = RFCOMM_ConfigCnf;
  rfc_reg_info.Disconnect_Ind_Cb = RFCOMM_DisconnectInd;
  rfc_reg_info.QoS_Violation_Ind_Cb = RFCOMM_QoSViolationInd;
  rfc_reg_info.Data_Ind_Cb = RFCOMM_BufDataInd;
  rfc_reg_info.Congestion_Ind_Cb = RFCOMM_CongestionStatusInd;
  AMP_Register(RFCOMM_PSM, &rfc_reg_info, 1);
}

tRFC_MCB* rfc_alloc_multiplexer_channel(const BD_ADDR bd_addr, BOOLEAN is_initiator) {
  for (tRFC_MCB& m : rfc_cb.rfc_mcb) {
    // Idle blocks are skipped even when the address matches, as an address left in one says
    // nothing about a live connection.
    if (m.state != RFC_MX_STATE_IDLE && std::memcmp(m.bd_addr, bd_addr, BD_ADDR_LEN) == 0) {
      // A connected multiplexer may be counting down its inactivity time, and the new user must
      // not have it closed underneath.
      if (m.state == RFC_MX_STATE_CONNECTED) rfc_timer_stop(&m);
      return &m;
    }
  }
  // The search begins after the block handed out last. With two blocks, last_mux 0 gives a start
  // at 1, and last_mux 1 or the initial 2 gives 0.
  UINT8 j = UINT8(rfc_cb.last_mux + 1 >= MAX_BD_CONNECTIONS ? 0 : rfc_cb.last_mux + 1);
  for (int n = 0; n < MAX_BD_CONNECTIONS; ++n, j = UINT8((j + 1) % MAX_BD_CONNECTIONS)) {
    tRFC_MCB* p = &rfc_cb.rfc_mcb[j];
    if (p->state != RFC_MX_STATE_IDLE) continue;
    // The timer entry lies inside the block, so it has to be stopped before the block is
    // overwritten.
    rfc_timer_stop(p);
    *p = tRFC_MCB{};
    std::memcpy(p->bd_addr, bd_addr, BD_ADDR_LEN);
    GKI_init_q(&p->cmd_q);
    p->is_initiator = is_initiator;
    rfc_timer_start(p, RFC_MCB_INIT_INACT_TIMER);
    rfc_cb.last_mux = j;
    return p;
  }
  // Both blocks are busy with other devices, and callers must be ready for null.
  return nullptr;
}

void rfc_release_multiplexer_channel(tRFC_MCB* p_mcb) {
  // The timer is stopped and the queued frames are freed before the block is zeroed, which would
  // lose track of both. The LCID table is not touched: rfc_find_lcid_mcb rejects the old entry
  // because the block's lcid is now 0.
  rfc_timer_stop(p_mcb);
  while (void* p = GKI_dequeue(&p_mcb->cmd_q)) GKI_freebuf(p);
  *p_mcb = tRFC_MCB{};
}

void rfc_save_lcid_mcb(tRFC_MCB* p_mcb, UINT16 lcid) {
  // LCIDs outside the ten table slots are ignored without a trace, and no later event for such a
  // channel will find its multiplexer. A null p_mcb clears a slot.
  if (lcid < L2CAP_BASE_APPL_CID || lcid >= L2CAP_BASE_APPL_CID + RFC_LCID_TABLE_SIZE) return;
  rfc_cb.p_rfc_lcid_mcb[lcid - L2CAP_BASE_APPL_CID] = p_mcb;
}

tRFC_MCB* rfc_find_lcid_mcb(UINT16 lcid) {
  if (lcid < L2CAP_BASE_APPL_CID) return nullptr;
  if (lcid - L2CAP_BASE_APPL_CID >= RFC_LCID_TABLE_SIZE) {
    RFCOMM_TRACE_ERROR("rfc_find_lcid_mcb LCID:0x%x", lcid);
    return nullptr;
  }
  tRFC_MCB* p = rfc_cb.p_rfc_lcid_mcb[lcid - L2CAP_BASE_APPL_CID];
  // A slot can outlive its channel when the block is released or moves to another LCID. The
  // block's own lcid decides, so an event for the old channel is not delivered to the new one.
  if (p != nullptr && p->lcid != lcid) {
    RFCOMM_TRACE_WARNING("rfc_find_lcid_mcb LCID reused LCID:0x%x current:0x%x", lcid, p->lcid);
    return nullptr;
  }
  return p;
}

// What p_data points to depends on the event: the UINT8 signal id for CONN_IND, a UINT16 result
// for CONN_CNF and START_RSP, the configuration record for CONF_IND and CONF_CNF, and null for the
// others shown here. A handler may release the block, so callers should not rely on its contents
// afterwards.
void rfc_mx_sm_execute(tRFC_MCB* p_mcb, UINT16 event, void* p_data) {
  switch (p_mcb->state) {
    case RFC_MX_STATE_IDLE:
      sm_idle(p_mcb, event, p_data);
      break;
    case RFC_MX_STATE_WAIT_CONN_CNF:
      sm_wait_conn_cnf(p_mcb, event, p_data);
      break;
    case RFC_MX_STATE_CONFIGURE:
      sm_configure(p_mcb, event, p_data);
      break;
    case RFC_MX_STATE_SABME_WAIT_UA:
      sm_sabme_wait_ua(p_mcb, event, p_data);
      break;
    case RFC_MX_STATE_WAIT_SABME:
      sm_wait_sabme(p_mcb, event, p_data);
      break;
    case RFC_MX_STATE_CONNECTED:
      sm_connected(p_mcb, event, p_data);
      break;
    case RFC_MX_STATE_DISC_WAIT_UA:
      sm_disc_wait_ua(p_mcb, event, p_data);
      break;
  }
}

void rfc_timer_start(tRFC_MCB* p_mcb, UINT16 timeout) {
  // The block's address travels in the timer entry, and rfcomm_process_timeout turns it back into
  // the multiplexer.
  p_mcb->tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_mcb);
  btu_start_timer(&p_mcb->tle, BTU_TTYPE_RFCOMM_MFC, timeout);
}

void rfc_timer_stop(tRFC_MCB* p_mcb) { btu_stop_timer(&p_mcb->tle); }

void rfcomm_process_timeout(tGKI_TIMER_ENTRY* p_tle) {
  // A zero param marks an entry that was never started or was wiped with its block.
  if (p_tle == nullptr || p_tle->param == 0) return;
  if (p_tle->event == BTU_TTYPE_RFCOMM_MFC) {
    rfc_mx_sm_execute(reinterpret_cast<tRFC_MCB*>(p_tle->param), RFC_EVENT_TIMEOUT, nullptr);
  } else if (p_tle->event == BTU_TTYPE_RFCOMM_PORT) {
    rfc_port_sm_execute(reinterpret_cast<tPORT*>(p_tle->param), RFC_EVENT_TIMEOUT, nullptr);
  }
}

// Decides what happens to a multiplexer when a port leaves it. One remaining port keeps it open.
// With none left, the side that began the disconnect closes at once, while the other waits out the
// inactivity timer, whose expiry in the connected state sends DISC.
void rfc_check_mcb_active(tRFC_MCB* p_mcb) {
  for (UINT8 i = 0; i < RFC_PORT_INDEX_SIZE; ++i) {
    if (p_mcb->port_inx[i] != 0) {
      p_mcb->is_disc_initiator = FALSE;
      return;
    }
  }
  if (p_mcb->is_disc_initiator) {
    p_mcb->is_disc_initiator = FALSE;
    rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_CLOSE_REQ, nullptr);
  } else {
    rfc_timer_start(p_mcb, RFC_MCB_RELEASE_INACT_TIMER);
  }
}

void RFCOMM_StartReq(tRFC_MCB* p_mcb) { rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_START_REQ, nullptr); }

void RFCOMM_StartRsp(tRFC_MCB* p_mcb, UINT16 result) { rfc_mx_sm_execute(p_mcb, RFC_MX_EVENT_START_RSP, &result); }

void rfc_process_fcoff(tRFC_MCB* p_mcb, BOOLEAN is_command) {
  if (!is_command) return;
  rfc_cb.peer_rx_disabled = TRUE;
  // When L2CAP is congested the ports have already been stopped by rfc_process_l2cap_congestion,
  // so they are not told again.
  if (!p_mcb->l2cap_congested) PORT_FlowInd(p_mcb, 0, FALSE);
  rfc_send_fcoff(p_mcb, FALSE);
}

void rfc_process_fcon(tRFC_MCB* p_mcb, BOOLEAN is_command) {
  if (!is_command) return;
  rfc_cb.peer_rx_disabled = FALSE;
  rfc_send_fcon(p_mcb, FALSE);
  // Ports may send only when neither the peer nor L2CAP holds them back. If the channel is still
  // congested, the flag cleared above lets rfc_process_l2cap_congestion restart them later.
  if (!p_mcb->l2cap_congested) PORT_FlowInd(p_mcb, 0, TRUE);
}

void rfc_process_l2cap_congestion(tRFC_MCB* p_mcb, BOOLEAN is_congested) {
  p_mcb->l2cap_congested = is_congested;
  // Waiting control frames go out before the ports are released, so new port data does not get
  // ahead of them.
  if (!is_congested) rfc_check_send_cmd(p_mcb, nullptr);
  // While the peer has flow switched off, congestion changes are only recorded in the block, and
  // FCon brings the ports back.
  if (!rfc_cb.peer_rx_disabled) PORT_FlowInd(p_mcb, 0, !is_congested);
}
