// The data-link connection of each port: its state machine, the RFCOMM
// side of the port interface, the handlers of the per-DLC multiplexer
// commands, the credit counters, the security check and the port timer.
#include <cstring>

#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/rfcomm/port_int.h"

namespace {

// UIH and DATA events hand a GKI buffer to the state machine, so a handler that drops such an
// event must free it. With other events p_data may point at a caller's local result byte or word,
// or be null, and freeing that would corrupt the heap; hence the test on the event.
void free_data(UINT16 event, void* p_data) {
  if ((event == RFC_EVENT_UIH || event == RFC_EVENT_DATA) && p_data != nullptr) GKI_freebuf(p_data);
}

void port_error(tPORT* p, UINT16 event) { RFCOMM_TRACE_ERROR("Port error state %d event %d", p->rfc.state, event); }

// The verdict comes back through rfc_sec_check_complete with p as its reference data. The caller
// sets the waiting state first, because that callback drops a result for a port in another state.
// Shifting the DLCI right by one removes the direction bit and leaves the server channel: DLCI 6
// and 7 both give 3.
void sec_check(tPORT* p, BOOLEAN is_originator) {
  btm_sec_mx_access_request(p->rfc.p_mcb->bd_addr, RFCOMM_PSM, is_originator, BTM_SEC_PROTO_RFCOMM,
                            UINT32(p->dlci >> 1), rfc_sec_check_complete, p);
}

// Takes over p_buf. Under credit flow control the frame can also return receive credits to the
// peer, which saves a separate credit frame, and each frame sent costs one transmit credit in
// rfc_dec_credit.
void send_data(tPORT* p, BT_HDR* p_buf) {
  tRFC_MCB* m = p->rfc.p_mcb;
  p_buf->layer_specific = 0;
  // Credits ride along only when the payload is shorter than peer_mtu, as the credit octet needs
  // room in the frame, and only while the user is not holding reception back. With credit_rx_max
  // 10 and credit_rx 7, layer_specific carries 3 and credit_rx returns to 10.
  if (m->flow == RFC_FC_CREDIT && p_buf->len < p->peer_mtu && !__atomic_load_n(&p->rx.user_fc, __ATOMIC_RELAXED) && p->credit_rx_max > p->credit_rx) {
    p_buf->layer_specific = UINT16(p->credit_rx_max - p->credit_rx);
    p->credit_rx = p->credit_rx_max;
  }
  rfc_send_buf_uih(m, p->dlci, p_buf);
  rfc_dec_credit(p);
}

void sm_closed(tPORT* p, UINT16 event, void* p_data) {
  switch (event) {
    case RFC_EVENT_SABME:
      rfc_timer_stop(p->rfc.p_mcb);
      // The state moves before the check is requested, so a result delivered during the call still
      // finds the port waiting for it.
      p->rfc.state = RFC_STATE_TERM_WAIT_SEC_CHECK;
      sec_check(p, FALSE);
      return;
    case RFC_EVENT_OPEN:
      p->rfc.state = RFC_STATE_ORIG_WAIT_SEC_CHECK;
      sec_check(p, TRUE);
      return;
    case RFC_EVENT_UA:
      return;
    case RFC_EVENT_DM:
      rfc_port_closed(p);
      return;
    case RFC_EVENT_DISC:
      rfc_send_dm(p->rfc.p_mcb, p->dlci, FALSE);
      return;
    // Data for a DLC that is not open is dropped and answered with DM, which tells the peer that
    // there is no connection here.
    case RFC_EVENT_UIH:
      GKI_freebuf(p_data);
      rfc_send_dm(p->rfc.p_mcb, p->dlci, FALSE);
      return;
    case RFC_EVENT_TIMEOUT:
      // A port timer that outlived its DLC: only this DLC closes, not
      // every port of the multiplexer. (A DLC the peer closed with data
      // unread runs no timer: the port waits for its reader.)
      rfc_port_closed(p);
      return;
  }
  RFCOMM_TRACE_WARNING("Port state closed Event ignored %d", event);
  free_data(event, p_data);
}

void sm_orig_wait_sec(tPORT* p, UINT16 event, void* p_data) {
  switch (event) {
    case RFC_EVENT_SEC_COMPLETE:
      // For this event p_data points at the one-byte security result, where zero means granted. On
      // refusal no SABME has been sent yet, so nothing has to be undone on the link.
      if (*static_cast<UINT8*>(p_data) != 0) {
        p->rfc.p_mcb->is_disc_initiator = TRUE;
        // The confirm goes out while port_inx still maps this DLCI to the port; rfc_port_closed
        // clears that slot.
        PORT_DlcEstablishCnf(p->rfc.p_mcb, p->dlci, 0, 1);
        rfc_port_closed(p);
        return;
      }
      p->rfc.state = RFC_STATE_SABME_WAIT_UA;
      rfc_send_sabme(p->rfc.p_mcb, p->dlci);
      // Guards the wait for UA or DM; the UA handler stops it before the DLC counts as open.
      rfc_port_timer_start(p, RFC_MCB_INIT_INACT_TIMER);
      return;
    case RFC_EVENT_CLOSE:
      // The pending check is withdrawn before the port closes. A result that still arrives is
      // discarded by rfc_sec_check_complete, since the state is then CLOSED.
      btm_sec_abort_access_req(p->rfc.p_mcb->bd_addr);
      rfc_port_closed(p);
      return;
    case RFC_EVENT_UIH:
      GKI_freebuf(p_data);
      return;
    case RFC_EVENT_DATA:
      RFCOMM_TRACE_ERROR("Port error state Orig Wait Sec event Data");
      GKI_freebuf(p_data);
      return;
    case RFC_EVENT_SABME:
    case RFC_EVENT_OPEN:
      port_error(p, event);
      return;
  }
  RFCOMM_TRACE_WARNING("Port state orig_wait_sec_check Event ignored %d", event);
}

void sm_term_wait_sec(tPORT* p, UINT16 event, void* p_data) {
  switch (event) {
    case RFC_EVENT_SEC_COMPLETE:
      if (*static_cast<UINT8*>(p_data) != 0) {
        rfc_send_dm(p->rfc.p_mcb, p->dlci, TRUE);
        p->rfc.p_mcb->is_disc_initiator = TRUE;
        // Calls port_rfc_closed directly so that the port learns PORT_RES_SECURITY_FAILED;
        // rfc_port_closed would report PORT_RES_CLOSED instead.
        port_rfc_closed(p, PORT_RES_SECURITY_FAILED);
        return;
      }
      // A passed check does not open the DLC yet. The state stays as it is until the port layer
      // answers through RFCOMM_DlcEstablishRsp, and only then is the peer's SABME acknowledged
      // with UA.
      PORT_DlcEstablishInd(p->rfc.p_mcb, p->dlci, p->rfc.p_mcb->peer_l2cap_mtu);
      return;
    case RFC_EVENT_ESTABLISH_RSP:
      if (*static_cast<UINT16*>(p_data) != 0) {
        rfc_send_dm(p->rfc.p_mcb, p->dlci, TRUE);
        return;
      }
      p->rfc.state = RFC_STATE_OPENED;
      rfc_send_ua(p->rfc.p_mcb, p->dlci);
      return;
    case RFC_EVENT_DISC:
      btm_sec_abort_access_req(p->rfc.p_mcb->bd_addr);
      p->rfc.state = RFC_STATE_CLOSED;
      rfc_send_ua(p->rfc.p_mcb, p->dlci);
      PORT_DlcReleaseInd(p->rfc.p_mcb, p->dlci);
      return;
    // A repeated SABME changes nothing: the first one is still being decided, and its answer
    // serves both.
    case RFC_EVENT_SABME:
      return;
    case RFC_EVENT_UIH:
      GKI_freebuf(p_data);
      return;
    case RFC_EVENT_DATA:
      RFCOMM_TRACE_ERROR("Port error state Term Wait Sec event Data");
      GKI_freebuf(p_data);
      return;
    case RFC_EVENT_OPEN:
    case RFC_EVENT_CLOSE:
      port_error(p, event);
      return;
  }
  RFCOMM_TRACE_WARNING("Port state term_wait_sec_check Event ignored %d", event);
}

void sm_sabme_wait_ua(tPORT* p, UINT16 event, void* p_data) {
  tRFC_MCB* m = p->rfc.p_mcb;
  switch (event) {
    case RFC_EVENT_UA:
      // Stopped before the state becomes OPENED, where a leftover timeout would be taken for an
      // unanswered command and lead to Port_TimeOutCloseMux.
      rfc_port_timer_stop(p);
      p->rfc.state = RFC_STATE_OPENED;
      PORT_DlcEstablishCnf(m, p->dlci, m->peer_l2cap_mtu, 0);
      return;
    case RFC_EVENT_DM:
      m->is_disc_initiator = TRUE;
      PORT_DlcEstablishCnf(m, p->dlci, m->peer_l2cap_mtu, 1);
      rfc_port_closed(p);
      return;
    case RFC_EVENT_DISC:
      rfc_send_ua(m, p->dlci);
      PORT_DlcEstablishCnf(m, p->dlci, m->peer_l2cap_mtu, 1);
      rfc_port_closed(p);
      return;
    case RFC_EVENT_SABME:
      rfc_send_ua(m, p->dlci);
      return;
    case RFC_EVENT_TIMEOUT:
      p->rfc.state = RFC_STATE_CLOSED;
      PORT_DlcEstablishCnf(m, p->dlci, m->peer_l2cap_mtu, 1);
      return;
    case RFC_EVENT_CLOSE:
      rfc_port_timer_start(p, RFC_DISC_TIMEOUT);
      rfc_send_disc(m, p->dlci);
      // Forgets commands still awaiting an answer. The response handlers check these bits before
      // they stop the port timer, so a late response can no longer cancel the timer that now
      // guards the DISC.
      p->rfc.expected_rsp = 0;
      p->rfc.state = RFC_STATE_DISC_WAIT_UA;
      return;
    case RFC_EVENT_UIH:
      GKI_freebuf(p_data);
      return;
    case RFC_EVENT_DATA:
      GKI_freebuf(p_data);
      port_error(p, event);
      return;
    case RFC_EVENT_OPEN:
    case RFC_EVENT_ESTABLISH_RSP:
      port_error(p, event);
      return;
  }
  RFCOMM_TRACE_WARNING("Port state sabme_wait_ua Event ignored %d", event);
}

void sm_opened(tPORT* p, UINT16 event, void* p_data) {
  tRFC_MCB* m = p->rfc.p_mcb;
  switch (event) {
    case RFC_EVENT_UIH:
      PORT_DataInd(m, p->dlci, static_cast<BT_HDR*>(p_data));
      return;
    case RFC_EVENT_DATA:
      send_data(p, static_cast<BT_HDR*>(p_data));
      return;
    case RFC_EVENT_SABME:
      // A peer that repeats its SABME, for instance because the UA was lost, gets another UA; the
      // open DLC and its credits are left alone.
      rfc_send_ua(m, p->dlci);
      return;
    case RFC_EVENT_UA:
      return;
    case RFC_EVENT_DM:
      PORT_DlcReleaseInd(m, p->dlci);
      rfc_port_closed(p);
      return;
    case RFC_EVENT_DISC:
      p->rfc.state = RFC_STATE_CLOSED;
      rfc_send_ua(m, p->dlci);
      if (GKI_queue_is_empty(&p->rx.queue)) {
        PORT_DlcReleaseInd(m, p->dlci);
      } else {
        // What arrived before the DISC is the user's to read, however
        // slowly: the port keeps it and reports the close once it is read.
        RFCOMM_TRACE_DEBUG("port queue is not empty");
        port_wait_for_reader(p);
      }
      return;
    case RFC_EVENT_CLOSE:
      rfc_port_timer_start(p, RFC_DISC_TIMEOUT);
      rfc_send_disc(m, p->dlci);
      p->rfc.expected_rsp = 0;
      p->rfc.state = RFC_STATE_DISC_WAIT_UA;
      return;
    case RFC_EVENT_TIMEOUT:
      if (p->state == PORT_STATE_CLOSING) {
        // The peer took too long to take what the closing port held.
        RFCOMM_TRACE_WARNING("port %d closes with %d bytes unsent", p->inx, p->tx.queue_size);
        // Runs the ordinary close path on the same port: the timer is restarted with
        // RFC_DISC_TIMEOUT, DISC is sent and the state becomes DISC_WAIT_UA.
        sm_opened(p, RFC_EVENT_CLOSE, nullptr);
        return;
      }
      // A command of this DLC was not answered: every port of the multiplexer goes.
      Port_TimeOutCloseMux(m);
      port_error(p, event);
      return;
    case RFC_EVENT_OPEN:
      port_error(p, event);
      return;
  }
  RFCOMM_TRACE_WARNING("Port state opened Event ignored %d", event);
  free_data(event, p_data);
}

void sm_disc_wait_ua(tPORT* p, UINT16 event, void* p_data) {
  tRFC_MCB* m = p->rfc.p_mcb;
  switch (event) {
    case RFC_EVENT_UA:
      // Only a UA marks this side as the one that disconnected; DM and timeout close the port
      // without touching the flag. It is set before rfc_port_closed because that call runs
      // rfc_check_mcb_active on the same multiplexer.
      m->is_disc_initiator = TRUE;
      rfc_port_closed(p);
      return;
    case RFC_EVENT_DM:
    case RFC_EVENT_TIMEOUT:
      rfc_port_closed(p);
      return;
    case RFC_EVENT_SABME:
    case RFC_EVENT_DISC:
      rfc_send_dm(m, p->dlci, TRUE);
      return;
    case RFC_EVENT_UIH:
      GKI_freebuf(p_data);
      rfc_send_dm(m, p->dlci, FALSE);
      return;
    // Data handed over after the DISC went out can no longer be sent, so the buffer is released
    // without a reply.
    case RFC_EVENT_DATA:
      GKI_freebuf(p_data);
      return;
    case RFC_EVENT_OPEN:
    case RFC_EVENT_ESTABLISH_RSP:
      port_error(p, event);
      return;
  }
  RFCOMM_TRACE_WARNING("Port state disc_wait_ua Event ignored %d", event);
}

// Lays the received RPN values over a serial state by the mask.
void rpn_overlay(const MX_FRAME* f, UINT16 mask, tPORT_SERIAL_STATE* s) {
  // Fields whose mask bit is clear keep the value already in s. A mask of 0x03 replaces baud_rate
  // and byte_size and leaves the rest.
  if (mask & 0x01) s->baud_rate = f->u.rpn_baud_rate;
  if (mask & 0x02) s->byte_size = f->u.rpn_data_bits;
  if (mask & 0x04) s->stop_bits = f->u.rpn_stop_bits;
  if (mask & 0x08) s->parity = f->u.rpn_parity;
  if (mask & 0x10) s->parity_type = f->u.rpn_parity_type;
  // Any one of these six bits replaces the whole fc_type, not just the matching part of it.
  if (mask & 0x3F00) s->fc_type = f->u.rpn_fc_type;
  if (mask & 0x20) s->xon_char = f->u.rpn_xon_char;
  if (mask & 0x40) s->xoff_char = f->u.rpn_xoff_char;
}

bool mcb_connected(tRFC_MCB* m) { return m->state == RFC_MX_STATE_CONNECTED; }

}  // namespace

// Single entry point for DLC events: the current state picks the handler, and the handler sets the
// next state. For UIH and DATA the buffer in p_data passes to the handler. With a null port p_data
// is not freed, so a caller with a buffer has to check the port first, as RFCOMM_DataReq does.
void rfc_port_sm_execute(tPORT* p_port, UINT16 event, void* p_data) {
  if (p_port == nullptr) {
    RFCOMM_TRACE_WARNING("NULL port event %d", event);
    return;
  }
  switch (p_port->rfc.state) {
    case RFC_STATE_CLOSED:
      sm_closed(p_port, event, p_data);
      break;
    case RFC_STATE_SABME_WAIT_UA:
      sm_sabme_wait_ua(p_port, event, p_data);
      break;
    case RFC_STATE_ORIG_WAIT_SEC_CHECK:
      sm_orig_wait_sec(p_port, event, p_data);
      break;
    case RFC_STATE_TERM_WAIT_SEC_CHECK:
      sm_term_wait_sec(p_port, event, p_data);
      break;
    case RFC_STATE_OPENED:
      sm_opened(p_port, event, p_data);
      break;
    case RFC_STATE_DISC_WAIT_UA:
      sm_disc_wait_ua(p_port, event, p_data);
      break;
  }
}

// Each port has one timer entry, shared by the SABME wait, the DISC wait and the PN, RPN, MSC and
// RLS commands. The port pointer stored in param identifies the owner when it expires.
void rfc_port_timer_start(tPORT* p_port, UINT16 timeout) {
  p_port->rfc.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_port);
  btu_start_timer(&p_port->rfc.tle, BTU_TTYPE_RFCOMM_PORT, timeout);
}

void rfc_port_timer_stop(tPORT* p_port) { btu_stop_timer(&p_port->rfc.tle); }

// Common end of a DLC. The timer is stopped first so that it cannot fire for a closed DLC, and a
// port without a multiplexer is accepted.
void rfc_port_closed(tPORT* p_port) {
  tRFC_MCB* m = p_port->rfc.p_mcb;
  rfc_port_timer_stop(p_port);
  p_port->rfc.state = RFC_STATE_CLOSED;
  if (m != nullptr) {
    // The slot is cleared before rfc_check_mcb_active runs, so this DLC no longer counts among the
    // multiplexer's ports at that point.
    m->port_inx[p_port->dlci] = 0;
    rfc_check_mcb_active(m);
  }
  port_rfc_closed(p_port, PORT_RES_CLOSED);
}

void rfc_sec_check_complete(const UINT8*, void* p_ref_data, UINT8 res) {
  auto* p = static_cast<tPORT*>(p_ref_data);
  // The security layer may answer after the port was released or the DLC was closed. Such a result
  // is ignored, as it would otherwise drive a state that is not waiting for it.
  if (!p->in_use ||
      (p->rfc.state != RFC_STATE_ORIG_WAIT_SEC_CHECK && p->rfc.state != RFC_STATE_TERM_WAIT_SEC_CHECK))
    return;
  // The address of the local copy is enough, since the event is handled before this call returns.
  rfc_port_sm_execute(p, RFC_EVENT_SEC_COMPLETE, &res);
}

// Adds credits granted by the peer, and if sending had stopped, reports through PORT_FlowInd that
// it may resume. With credit_tx 0 and a grant of 5, the count becomes 5 and the port is told to go
// on.
void rfc_inc_credit(tPORT* p_port, UINT8 credit) {
  if (p_port->rfc.p_mcb->flow != RFC_FC_CREDIT) return;
  p_port->credit_tx = UINT16(p_port->credit_tx + credit);
  RFCOMM_TRACE_EVENT("rfc_inc_credit:%d", p_port->credit_tx);
  if (p_port->tx.peer_fc) PORT_FlowInd(p_port->rfc.p_mcb, p_port->dlci, TRUE);
}

void rfc_dec_credit(tPORT* p_port) {
  if (p_port->rfc.p_mcb->flow != RFC_FC_CREDIT) return;
  if (p_port->credit_tx > 0) p_port->credit_tx--;
  GKI_disable();
  // The last credit is spent, so transmission counts as stopped by the peer until rfc_inc_credit
  // brings more. Going from 2 to 1 leaves peer_fc alone; going from 1 to 0 sets it.
  if (p_port->credit_tx == 0) p_port->tx.peer_fc = TRUE;
  GKI_enable();
}

void RFCOMM_DlcEstablishReq(tRFC_MCB* p_mcb, UINT8 dlci, UINT16) {
  if (!mcb_connected(p_mcb)) {
    // Without a connected multiplexer no SABME can be sent, so the request fails at once with
    // result 1 and an MTU of 0.
    PORT_DlcEstablishCnf(p_mcb, dlci, 0, 1);
    return;
  }
  rfc_port_sm_execute(port_find_mcb_dlci_port(p_mcb, dlci), RFC_EVENT_OPEN, nullptr);
}

void RFCOMM_DlcEstablishRsp(tRFC_MCB* p_mcb, UINT8 dlci, UINT16, UINT16 result) {
  // Accepting a connection whose multiplexer has gone ends in a release indication. A refusal
  // still goes to the state machine.
  if (!mcb_connected(p_mcb) && result == 0) {
    PORT_DlcReleaseInd(p_mcb, dlci);
    return;
  }
  rfc_port_sm_execute(port_find_mcb_dlci_port(p_mcb, dlci), RFC_EVENT_ESTABLISH_RSP, &result);
}

void RFCOMM_DlcReleaseReq(tRFC_MCB* p_mcb, UINT8 dlci) {
  rfc_port_sm_execute(port_find_mcb_dlci_port(p_mcb, dlci), RFC_EVENT_CLOSE, nullptr);
}

void RFCOMM_DataReq(tRFC_MCB* p_mcb, UINT8 dlci, BT_HDR* p_buf) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) {
    GKI_freebuf(p_buf);
    return;
  }
  rfc_port_sm_execute(p, RFC_EVENT_DATA, p_buf);
}

void RFCOMM_ParNegReq(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  if (!mcb_connected(p_mcb)) {
    p->error = PORT_RES_PN_FAILED;
    return;
  }
  UINT8 cl = 0, k = 0;
  // Credit flow control is offered unless the multiplexer has already settled on another kind; in
  // that case cl and k stay 0.
  if (p_mcb->flow == RFC_FC_UNDECIDED || p_mcb->flow == RFC_FC_CREDIT) {
    cl = 0xF0;
    k = UINT8(p->credit_rx_max < PORT_PN_CREDIT_MAX ? p->credit_rx_max : PORT_PN_CREDIT_MAX);
    // Records what the peer is being granted, which k may cap below credit_rx_max. send_data later
    // tops up only the difference.
    p->credit_rx = k;
  }
  p->rfc.expected_rsp |= RFC_RSP_PN;
  rfc_send_pn(p_mcb, dlci, TRUE, mtu, cl, k);
  rfc_port_timer_start(p, RFC_T2_TIMEOUT);
}

void RFCOMM_ParNegRsp(tRFC_MCB* p_mcb, UINT8 dlci, UINT16 mtu, UINT8 cl, UINT8 k) {
  if (mcb_connected(p_mcb)) rfc_send_pn(p_mcb, dlci, FALSE, mtu, cl, k);
}

void RFCOMM_PortNegReq(tRFC_MCB* p_mcb, UINT8 dlci, const tPORT_SERIAL_STATE* p_pars) {
  if (!mcb_connected(p_mcb)) {
    PORT_PortNegCnf(p_mcb, dlci, nullptr, 1);
    return;
  }
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  if (p == nullptr) return;
  // Null parameters ask for the peer's current settings, others propose new ones. The bit chosen
  // here decides which branch of rfc_process_rpn handles the response.
  p->rfc.expected_rsp |= p_pars ? RFC_RSP_RPN : RFC_RSP_RPN_REPLY;
  rfc_send_rpn(p_mcb, dlci, TRUE, p_pars, RFCOMM_RPN_PM_MASK);
  rfc_port_timer_start(p, RFC_T2_TIMEOUT);
}

void RFCOMM_PortNegRsp(tRFC_MCB* p_mcb, UINT8 dlci, const tPORT_SERIAL_STATE* p_pars, UINT16 param_mask) {
  if (mcb_connected(p_mcb)) rfc_send_rpn(p_mcb, dlci, FALSE, p_pars, param_mask);
}

namespace {
tPORT* open_dlc_port(tRFC_MCB* p_mcb, UINT8 dlci) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  // Both the port and its DLC must be open. Control, flow and line status requests made earlier or
  // later are dropped without a report to the caller.
  if (p == nullptr || p->state != PORT_STATE_OPENED || p->rfc.state != RFC_STATE_OPENED) return nullptr;
  return p;
}
}  // namespace

void RFCOMM_ControlReq(tRFC_MCB* p_mcb, UINT8 dlci, const tPORT_CTRL* p_pars) {
  tPORT* p = open_dlc_port(p_mcb, dlci);
  if (p == nullptr) return;
  p->port_ctrl |= PORT_CTRL_REQ_SENT;
  p->rfc.expected_rsp |= RFC_RSP_MSC;
  rfc_send_msc(p_mcb, dlci, TRUE, p_pars);
  rfc_port_timer_start(p, RFC_T2_TIMEOUT);
}

void RFCOMM_FlowReq(tRFC_MCB* p_mcb, UINT8 dlci, BOOLEAN enable) {
  tPORT* p = open_dlc_port(p_mcb, dlci);
  if (p == nullptr) return;
  // The fc signal means stop, so it is the inverse of enable: enabling reception sends fc as
  // FALSE. The whole local_ctrl goes out, so the modem signals travel with it unchanged.
  p->local_ctrl.fc = !enable;
  p->rfc.expected_rsp |= RFC_RSP_MSC;
  rfc_send_msc(p_mcb, dlci, TRUE, &p->local_ctrl);
  rfc_port_timer_start(p, RFC_T2_TIMEOUT);
}

void RFCOMM_LineStatusReq(tRFC_MCB* p_mcb, UINT8 dlci, UINT8 status) {
  tPORT* p = open_dlc_port(p_mcb, dlci);
  if (p == nullptr) return;
  p->rfc.expected_rsp |= RFC_RSP_RLS;
  rfc_send_rls(p_mcb, dlci, TRUE, status);
  rfc_port_timer_start(p, RFC_T2_TIMEOUT);
}

void rfc_process_pn(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME* p_frame) {
  UINT8 dlci = p_frame->dlci;
  if (is_command) {
    if (p_mcb->state == RFC_MX_STATE_DISC_WAIT_UA) {
      rfc_send_dm(p_mcb, dlci, FALSE);
      RFCOMM_TRACE_WARNING("***** MX PN while disconnecting *****");
      return;
    }
    PORT_ParNegInd(p_mcb, dlci, p_frame->u.pn_mtu, p_frame->u.pn_conv_layer, p_frame->u.pn_k);
    return;
  }
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  // A response counts only while its bit is set. A duplicate or unrequested one neither stops the
  // timer nor produces a second confirm.
  if (p == nullptr || !(p->rfc.expected_rsp & RFC_RSP_PN)) return;
  p->rfc.expected_rsp &= UINT8(~RFC_RSP_PN);
  rfc_port_timer_stop(p);
  PORT_ParNegCnf(p_mcb, dlci, p_frame->u.pn_mtu, p_frame->u.pn_conv_layer, p_frame->u.pn_k);
}

void rfc_process_rpn(tRFC_MCB* p_mcb, BOOLEAN is_command, BOOLEAN is_request, MX_FRAME* p_frame) {
  UINT8 dlci = p_frame->dlci;
  UINT16 mask = p_frame->u.rpn_param_mask;
  tPORT* p = port_find_mcb_dlci_port(p_mcb, dlci);
  // The peer may negotiate parameters before a port exists for the DLCI. Its values are then laid
  // over a zeroed state, so fields not in the mask are reported as 0.
  if (p == nullptr) {
    if (is_command) {
      tPORT_SERIAL_STATE s{};
      rpn_overlay(p_frame, mask, &s);
      PORT_PortNegInd(p_mcb, dlci, &s, mask);
    }
    return;
  }
  if (is_command && is_request) {
    rfc_send_rpn(p_mcb, dlci, FALSE, &p->peer_port_pars, 0);
    return;
  }
  if (is_command) {
    // Works on a copy: the stored peer_port_pars stay as they were, and the port layer receives
    // the merged proposal together with the mask.
    tPORT_SERIAL_STATE s = p->peer_port_pars;
    rpn_overlay(p_frame, mask, &s);
    PORT_PortNegInd(p_mcb, dlci, &s, mask);
    return;
  }
  if (!(p->rfc.expected_rsp & (RFC_RSP_RPN_REPLY | RFC_RSP_RPN))) return;
  rfc_port_timer_stop(p);
  // First step of the flow control negotiation: the peer has reported its settings. An fc_type of
  // 0x0C or 0x30 is confirmed as it is; with any other value 0x0C is proposed and a new response
  // awaited.
  if (p->rfc.expected_rsp & RFC_RSP_RPN_REPLY) {
    p->rfc.expected_rsp &= UINT8(~RFC_RSP_RPN_REPLY);
    rpn_overlay(p_frame, mask, &p->peer_port_pars);
    if (p->peer_port_pars.fc_type == 0x0C || p->peer_port_pars.fc_type == 0x30) {
      PORT_PortNegCnf(p_mcb, dlci, &p->peer_port_pars, 0);
      return;
    }
    p->peer_port_pars.fc_type = 0x0C;
    p->rfc.expected_rsp |= RFC_RSP_RPN;
    rfc_send_rpn(p_mcb, dlci, TRUE, &p->peer_port_pars, 0x0C00);
    rfc_port_timer_start(p, RFC_T2_TIMEOUT);
    return;
  }
  p->rfc.expected_rsp &= UINT8(~RFC_RSP_RPN);
  // The peer accepts a proposal by returning both bits of its pair. If 0x0C was proposed and the
  // mask comes back as 0x0400, only one bit is set, so 0x30 is tried next with mask 0x3000. If
  // that is not accepted either, fc_type becomes 0 and the negotiation still ends with a confirm
  // of result 0.
  if ((mask & 0x0C00) == 0x0C00 || (mask & 0x3000) == 0x3000) {
    PORT_PortNegCnf(p_mcb, dlci, &p->peer_port_pars, 0);
    return;
  }
  if (p->peer_port_pars.fc_type == 0x0C) {
    p->peer_port_pars.fc_type = 0x30;
    p->rfc.expected_rsp |= RFC_RSP_RPN;
    rfc_send_rpn(p_mcb, dlci, TRUE, &p->peer_port_pars, 0x3000);
    rfc_port_timer_start(p, RFC_T2_TIMEOUT);
    return;
  }
  p->peer_port_pars.fc_type = 0;
  PORT_PortNegCnf(p_mcb, dlci, &p->peer_port_pars, 0);
}

void rfc_process_msc(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME* p_frame) {
  tPORT* p = port_find_mcb_dlci_port(p_mcb, p_frame->dlci);
  if (p == nullptr) return;
  UINT8 sig = p_frame->u.msc_signals;
  tPORT_CTRL c{};
  if (sig & MX_MSC_RTC) c.modem_signal |= MODEM_SIGNAL_DTRDSR;
  if (sig & MX_MSC_RTR) c.modem_signal |= MODEM_SIGNAL_RTSCTS;
  if (sig & MX_MSC_IC) c.modem_signal |= MODEM_SIGNAL_RI;
  if (sig & MX_MSC_DV) c.modem_signal |= MODEM_SIGNAL_DCD;
  c.break_signal = p_frame->u.msc_break_present ? p_frame->u.msc_break_duration : 0;
  c.discard_buffers = 0;
  c.break_signal_seq = 1;
  c.fc = (sig & MX_MSC_FC) ? TRUE : FALSE;
  if (is_command) {
    // The command is answered with the same signals before the port layer hears of it.
    rfc_send_msc(p_mcb, p_frame->dlci, FALSE, &c);
    // Under credit flow control the fc bit is ignored, because credits alone decide when to send.
    // Otherwise the port is told only of a change: fc set while tx.peer_fc is clear gives
    // PORT_FlowInd with FALSE, and repeating the same value gives nothing.
    if (p_mcb->flow != RFC_FC_CREDIT) {
      p->peer_ctrl.fc = c.fc;
      if (c.fc != p->tx.peer_fc) PORT_FlowInd(p_mcb, p_frame->dlci, !c.fc);
    }
    PORT_ControlInd(p_mcb, p_frame->dlci, &c);
    return;
  }
  if (!(p->rfc.expected_rsp & RFC_RSP_MSC)) return;
  p->rfc.expected_rsp &= UINT8(~RFC_RSP_MSC);
  rfc_port_timer_stop(p);
  PORT_ControlCnf(p_mcb, p_frame->dlci, &c);
}

void rfc_process_rls(tRFC_MCB* p_mcb, BOOLEAN is_command, MX_FRAME* p_frame) {
  if (is_command) {
    PORT_LineStatusInd(p_mcb, p_frame->dlci, p_frame->u.rls_line_status);
    // The reply echoes the received status and needs no port, so the peer is answered even for a
    // DLCI without one.
    rfc_send_rls(p_mcb, p_frame->dlci, FALSE, p_frame->u.rls_line_status);
    return;
  }
  tPORT* p = port_find_mcb_dlci_port(p_mcb, p_frame->dlci);
  if (p != nullptr && (p->rfc.expected_rsp & RFC_RSP_RLS)) {
    p->rfc.expected_rsp &= UINT8(~RFC_RSP_RLS);
    // The response only ends the wait; no confirm goes up to the port layer.
    rfc_port_timer_stop(p);
  }
}

// The frame leaves the ports as they are: no expected_rsp bit is cleared and no timer is stopped.
void rfc_process_nsc(tRFC_MCB*, MX_FRAME*) {}

// The buffer belongs to this handler, which releases it without looking at the contents.
void rfc_process_test_rsp(tRFC_MCB*, BT_HDR* p_buf) { GKI_freebuf(p_buf); }
