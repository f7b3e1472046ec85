// The API through which the layers above use L2CAP.
#include <cstring>

#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/l2cap/l2c_btm_deps.h"
#include "stack/l2cap/l2c_int.h"

// Turns calls from the upper layers into lookups and state machine events. A caller registers
// callbacks for a PSM, then opens channels with it and gets back a CID; later calls name the
// channel by that CID, which is resolved to its CCB before an event goes to l2c_csm_execute. Fixed
// channels follow their own path: callbacks are registered per CID, and the peer address picks the
// link whose p_fixed_ccbs slot holds the channel. Registrations, links and defaults live in the
// shared l2cb, so a PSM or fixed CID has to be registered before a connection through it is asked
// for.
#define BDA_ARGS(a) (unsigned)(((a)[0] << 24) | ((a)[1] << 16) | ((a)[2] << 8) | (a)[3]), (unsigned)(((a)[4] << 8) | (a)[5])

// All bytes 0xFF stand for every connected link in L2CA_SetIdleTimeoutByBdAddr and
// L2CA_SetFlushTimeout. Those functions test for it before any link lookup.
static const BD_ADDR bd_addr_any = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Returns the PSM the caller must use from then on, in connect requests and for deregistration, or
// 0 on failure. It can differ from the one passed in. Registering a value that already has an RCB
// overwrites the callbacks in that RCB instead of taking a second one.
UINT16 L2CA_Register(UINT16 psm, const tL2CAP_APPL_INFO* p_cb_info) {
  L2CAP_TRACE_API("L2CAP - L2CA_Register() called for PSM: 0x%04x", psm);
  // These four callbacks are mandatory. The connect indication may be left out, and its absence
  // has a meaning further down: the caller makes outgoing connections only.
  if (!p_cb_info || !p_cb_info->pL2CA_ConfigCfm_Cb || !p_cb_info->pL2CA_ConfigInd_Cb ||
      !p_cb_info->pL2CA_DataInd_Cb || !p_cb_info->pL2CA_DisconnectInd_Cb) {
    L2CAP_TRACE_ERROR("L2CAP - no cb registering PSM: 0x%04x", psm);
    return 0;
  }
  // A valid PSM has an odd low byte and an even high byte. 0x1003 passes, as 0x1003 & 0x0101 is
  // 0x0001; 0x1101 gives 0x0101 and 0x1002 gives 0x0000, so both are refused.
  if ((psm & 0x0101) != 0x0001) {
    L2CAP_TRACE_ERROR("L2CAP - invalid PSM value, PSM: 0x%04x", psm);
    return 0;
  }
  UINT16 vpsm = psm;
  if (psm >= 0x1001 && !p_cb_info->pL2CA_ConnectInd_Cb) {
    for (vpsm = 0x1002; vpsm < 0x8000; vpsm = UINT16(vpsm + 2))
      if (!l2cu_find_rcb_by_psm(vpsm)) break;
    L2CAP_TRACE_API("L2CA_Register - Real PSM: 0x%04x  Virtual PSM: 0x%04x", psm, vpsm);
  }
  tL2C_RCB* p_rcb = l2cu_find_rcb_by_psm(vpsm);
  if (!p_rcb) {
    p_rcb = l2cu_allocate_rcb(vpsm);
    if (!p_rcb) {
      L2CAP_TRACE_WARNING("L2CAP - no RCB available, PSM: 0x%04x  vPSM: 0x%04x", psm, vpsm);
      return 0;
    }
  }
  p_rcb->api = *p_cb_info;
  // The RCB is found by vpsm, while real_psm keeps the number the caller asked for. The two are
  // equal unless a virtual PSM was assigned.
  p_rcb->real_psm = psm;
  return vpsm;
}

// Expects the value L2CA_Register returned. For an outgoing-only client that is the virtual PSM;
// the real one would miss its RCB or find another user's.
void L2CA_Deregister(UINT16 psm) {
  L2CAP_TRACE_API("L2CAP - L2CA_Deregister() called for PSM: 0x%04x", psm);
  tL2C_RCB* p_rcb = l2cu_find_rcb_by_psm(psm);
  if (!p_rcb) {
    L2CAP_TRACE_WARNING("L2CAP - PSM: 0x%04x not found for deregistration", psm);
    return;
  }
  for (auto& lcb : l2cb.lcb_pool) {
    if (!lcb.in_use || lcb.link_state == LST_DISCONNECTING) continue;
    tL2C_CCB* p_ccb = lcb.ccb_queue.p_first_ccb;
    if (!p_ccb || p_ccb->p_rcb != p_rcb) continue;
    // A channel already waiting for either disconnect response is on its way down, so it gets no
    // second disconnect request.
    if (p_ccb->chnl_state == CST_W4_L2CAP_DISCONNECT_RSP || p_ccb->chnl_state == CST_W4_L2CA_DISCONNECT_RSP) continue;
    l2c_csm_execute(p_ccb, L2CEVT_L2CA_DISCONNECT_REQ, nullptr);
  }
  l2cu_release_rcb(p_rcb);
}

// Picks a free dynamic PSM but does not reserve it in the RCB table; the caller still has to
// register it. The search resumes after the last number handed out, so consecutive calls give
// different values even when nothing was registered in between.
UINT16 L2CA_AllocatePSM() {
  L2CAP_TRACE_API("L2CA_AllocatePSM");
  UINT16 psm = l2cb.last_dyn_psm;
  for (;;) {
    // Steps of 2 keep the number odd, provided last_dyn_psm starts out odd. Above 0xFEFF the
    // search wraps to 0x1001.
    psm = UINT16(psm + 2);
    if (psm > 0xFEFF) {
      psm = 0x1001;
    } else {
      // Skips odd high bytes, which L2CA_Register would refuse. After 0x10FF the step gives
      // 0x1101, and adding 0x0100 makes it 0x1201.
      if (psm & 0x0100) psm = UINT16(psm + 0x0100);
      // Numbers from 0x5AE1 to 0x5AFF are never handed out; the search walks through them two at a
      // time without looking for an RCB.
      if (psm >= 0x5AE1 && psm <= 0x5AFF) continue;
    }
    if (!l2cu_find_rcb_by_psm(psm)) break;
  }
  l2cb.last_dyn_psm = psm;
  return psm;
}

BOOLEAN L2CA_RegisterFixedChannel(UINT16 fixed_cid, const tL2CAP_FIXED_CHNL_REG* p_freg) {
  if (fixed_cid < L2CAP_FIRST_FIXED_CHNL || fixed_cid > L2CAP_LAST_FIXED_CHNL || !p_freg) {
    L2CAP_TRACE_ERROR("L2CA_RegisterFixedChannel()  Invalid CID: 0x%04x", fixed_cid);
    return FALSE;
  }
  // The whole registration is copied into the slot for this CID, so a second registration replaces
  // the first. The CID range check above is what keeps the index inside the array.
  l2cb.fixed_reg[fixed_cid - L2CAP_FIRST_FIXED_CHNL] = *p_freg;
  return TRUE;
}

// Takes over a caller's ERTM parameters and makes them usable. The source may be a copy of the
// channel's own stored parameters, as in L2CA_AmpCreateChannel.
static void store_ertm(tL2C_CCB* p_ccb, const tL2CAP_ERTM_PARAMS* p_ertm_info) {
  p_ccb->ertm_info = *p_ertm_info;
  UINT8* ids[] = {&p_ccb->ertm_info.user_rx_pool_id, &p_ccb->ertm_info.user_tx_pool_id,
                  &p_ccb->ertm_info.fcr_rx_pool_id, &p_ccb->ertm_info.fcr_tx_pool_id};
  // An unset or out-of-range pool becomes the ACL pool. This has to come before the buffer size is
  // read below, since that call needs the number of a real pool.
  for (UINT8* id : ids)
    if (*id == GKI_INVALID_POOL || *id >= GKI_NUM_TOTAL_BUF_POOLS) *id = HCI_ACL_POOL_ID;
  // The largest SDU accepted follows from the receive pool: its buffer size less 19 bytes. Another
  // user_rx_pool_id therefore changes the MTU too.
  p_ccb->max_rx_mtu = UINT16(GKI_get_pool_bufsize(p_ccb->ertm_info.user_rx_pool_id) - 19);
}

UINT16 L2CA_ConnectReq(UINT16 psm, const BD_ADDR bd_addr) { return L2CA_ErtmConnectReq(psm, bd_addr, nullptr); }

// Returns the CID of the new channel, or 0 if the request could not be started. A nonzero CID only
// means that the request is under way; the outcome arrives through the callbacks registered for
// the PSM. With a null p_ertm_info the channel keeps the parameters it was allocated with.
UINT16 L2CA_ErtmConnectReq(UINT16 psm, const BD_ADDR p_bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm_info) {
  L2CAP_TRACE_API("L2CA_ErtmConnectReq()  PSM: 0x%04x  BDA: %08x%04x  p_ertm_info: 0x%08x allowed:0x%x preferred:%d",
                  psm, BDA_ARGS(p_bd_addr), p_ertm_info ? 1u : 0u, p_ertm_info ? p_ertm_info->allowed_modes : 0,
                  p_ertm_info ? p_ertm_info->preferred_mode : 0);
  if (!BTM_IsDeviceUp()) {
    L2CAP_TRACE_WARNING("L2CAP connect req - BTU not ready");
    return 0;
  }
  tL2C_RCB* p_rcb = l2cu_find_rcb_by_psm(psm);
  if (!p_rcb) {
    L2CAP_TRACE_WARNING("L2CAP - no RCB for L2CA_conn_req, PSM: 0x%04x", psm);
    return 0;
  }
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bd_addr);
  // Without a link to this peer one is allocated and its connection started. An existing link is
  // reused in whatever state it is in.
  if (!p_lcb) {
    p_lcb = l2cu_allocate_lcb(p_bd_addr, FALSE);
    if (!p_lcb || !l2cu_create_conn(p_lcb)) {
      L2CAP_TRACE_WARNING("L2CAP - conn not started for PSM: 0x%04x  p_lcb: 0x%08x", psm, p_lcb ? 1u : 0u);
      return 0;
    }
  }
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_conn_req, PSM: 0x%04x", psm);
    return 0;
  }
  // The RCB must be attached before any event is run, because it holds the callbacks through which
  // the channel reports to its owner.
  p_ccb->p_rcb = p_rcb;
  if (p_ertm_info) store_ertm(p_ccb, p_ertm_info);
  // Only a connected link can take the request now. On a link going down the channel is noted in
  // p_pending_ccb for later; in the other states nothing is sent from here and the channel waits
  // on the link that is being set up.
  if (p_lcb->link_state == LST_CONNECTED) {
    l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONNECT_REQ, nullptr);
  } else if (p_lcb->link_state == LST_DISCONNECTING) {
    L2CAP_TRACE_DEBUG("L2CAP API - link disconnecting: RETRY LATER");
    p_lcb->p_pending_ccb = p_ccb;
  }
  L2CAP_TRACE_API("L2CAP - L2CA_conn_req(psm: 0x%04x) returned CID: 0x%04x", psm, p_ccb->local_cid);
  // A channel refused at once has already been reported through its
  // connect confirmation with this CID.
  return p_ccb->local_cid;
}

// Opens a channel on a link that is already up, unlike L2CA_ErtmConnectReq, which creates the link
// if needed. With a nonzero reserved_cid it first tries to turn the matching reserved CCB into the
// channel. Returns the CID, or 0.
UINT16 L2CA_AmpCreateChannel(UINT16 psm, const BD_ADDR bd_addr, UINT8 rem_ctrlr, UINT16 reserved_cid,
                             const tL2CAP_ERTM_PARAMS* p_ertm_info) {
  L2CAP_TRACE_API("L2CA_AmpCreateChannel()  PSM: 0x%04x  rem_ctrlr: %u  reserved_cid: 0x%04x ERTM:%u BDA: %08x%04x", psm,
                  rem_ctrlr, reserved_cid, p_ertm_info ? 1u : 0u, BDA_ARGS(bd_addr));
  if (!BTM_IsDeviceUp()) {
    L2CAP_TRACE_WARNING("L2CA_AmpCreateChannel() - BTU not ready");
    return 0;
  }
  tL2C_RCB* p_rcb = l2cu_find_rcb_by_psm(psm);
  if (!p_rcb) {
    L2CAP_TRACE_WARNING("L2CA_AmpCreateChannel() - no RCB for PSM: 0x%04x", psm);
    return 0;
  }
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr);
  const bool a2mp_peer = p_lcb && (p_lcb->peer_chnl_mask[0] & (1 << L2CAP_A2MP_CID));
  // Controller 0 needs no more than a connected link. Any other controller also requires the peer
  // to have announced the A2MP channel in its fixed channel mask.
  if (!p_lcb || p_lcb->link_state != LST_CONNECTED || (rem_ctrlr != 0 && !a2mp_peer)) {
    L2CAP_TRACE_WARNING("L2CA_AmpCreateChannel() - not a valid AMP peer p_lcb: 0x%08x", p_lcb ? 1u : 0u);
    return 0;
  }
  tL2C_CCB* p_ccb = reserved_cid ? l2cu_find_ccb_by_cid(nullptr, reserved_cid) : nullptr;
  // A CCB that has a link is a channel in use, not a reservation, so its CID cannot be claimed
  // again.
  if (p_ccb && p_ccb->p_lcb) {
    L2CAP_TRACE_WARNING("L2CA_AmpCreateChannel() no free CCB  reserved_cid: 0x%04x", reserved_cid);
    return 0;
  }
  if (p_ccb) {
    // The reservation becomes a channel of the link; its stored ERTM
    // parameters stay unless new ones are given.
    p_ccb->p_lcb = p_lcb;
    // The CCB is queued on its link only after p_lcb is set. The shares of the channels are then
    // worked out again, as the link has gained one.
    l2cu_enqueue_ccb(p_ccb);
    l2c_link_adjust_chnl_allocation();
  } else {
    if (reserved_cid && rem_ctrlr == 0)
      L2CAP_TRACE_WARNING("L2CA_AmpCreateChannel() - CCB was not found for CID: 0x%08x allocating", reserved_cid);
    p_ccb = l2cu_allocate_ccb(p_lcb, reserved_cid);
    if (!p_ccb) {
      L2CAP_TRACE_WARNING("L2CA_AmpCreateChannel() failed to allocate CCB  reserved_cid: 0x%04x", reserved_cid);
      return 0;
    }
  }
  p_ccb->p_rcb = p_rcb;
  p_ccb->rem_ctrlr_id = rem_ctrlr;
  // The parameters stored with a reservation are taken as given ones are
  // (its pools of 0xFF become real pools).
  const tL2CAP_ERTM_PARAMS ertm = p_ertm_info ? *p_ertm_info : p_ccb->ertm_info;
  store_ertm(p_ccb, &ertm);
  // The CID is copied out before the event runs, so the return value does not depend on what the
  // state machine does to the CCB when it refuses the channel at once.
  const UINT16 cid = p_ccb->local_cid;
  l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONNECT_REQ, nullptr);
  return cid;
}

BOOLEAN L2CA_ConnectRsp(const BD_ADDR p_bd_addr, UINT8 id, UINT16 lcid, UINT16 result, UINT16 status) {
  return L2CA_ErtmConnectRsp(p_bd_addr, id, lcid, result, status, nullptr);
}

// Answers a peer's connect request. TRUE means that the answer was handed to the state machine,
// also when it is a refusal; FALSE means that the link, channel or request id did not match and
// nothing was done.
BOOLEAN L2CA_ErtmConnectRsp(const BD_ADDR p_bd_addr, UINT8 id, UINT16 lcid, UINT16 result, UINT16 status,
                            const tL2CAP_ERTM_PARAMS* p_ertm_info) {
  L2CAP_TRACE_API("L2CA_ErtmConnectRsp()  CID: 0x%04x  Result: %d  Status: %d  BDA: %08x%04x  p_ertm_info:0x%08x",
                  lcid, result, status, BDA_ARGS(p_bd_addr), p_ertm_info ? 1u : 0u);
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bd_addr);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CAP - no LCB for L2CA_conn_rsp");
    return FALSE;
  }
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(p_lcb, lcid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_conn_rsp");
    return FALSE;
  }
  // The id must be that of the request this channel was created for. An answer to an earlier
  // request would otherwise go out under the wrong identifier.
  if (p_ccb->remote_id != id) {
    L2CAP_TRACE_WARNING("L2CAP - bad id in L2CA_conn_rsp. Exp: %d  Got: %d", p_ccb->remote_id, id);
    return FALSE;
  }
  if (p_ertm_info) store_ertm(p_ccb, p_ertm_info);
  tL2C_CONN_INFO ci;
  std::memset(&ci, 0, sizeof(ci));
  ci.l2cap_result = result;
  ci.l2cap_status = status;
  // Accepted and pending share one event and are told apart by the data: null for accepted, a
  // filled tL2C_CONN_INFO for pending. Every other result goes out as the negative event with its
  // result and status.
  if (result == L2CAP_CONN_OK)
    l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONNECT_RSP, nullptr);
  else if (result == L2CAP_CONN_PENDING)
    l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONNECT_RSP, &ci);
  else
    l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONNECT_RSP_NEG, &ci);
  return TRUE;
}

// Stores the proposed configuration as our_cfg and starts the request. p_cfg must not be null and
// is changed in place, so the caller may find fields altered afterwards.
BOOLEAN L2CA_ConfigReq(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg) {
  L2CAP_TRACE_API("L2CA_ConfigReq()  CID 0x%04x: fcr_present:%d (mode %d) mtu_present:%d (%d)", cid,
                  p_cfg->fcr_present, p_cfg->fcr.mode, p_cfg->mtu_present, p_cfg->mtu);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_cfg_req, CID: %d", cid);
    return FALSE;
  }
  // The retransmission and monitor timeouts we use are set when we answer
  // the peer's request, not by our own request (which carries none): an
  // answer that went first keeps them.
  const UINT16 rtrans_tout = p_ccb->our_cfg.fcr.rtrans_tout;
  const UINT16 mon_tout = p_ccb->our_cfg.fcr.mon_tout;
  // The requested mode is checked and adjusted first. If that fails, our_cfg still holds its
  // earlier values and no event is run.
  if (!l2c_fcr_adj_our_req_options(p_ccb, p_cfg)) return FALSE;
  // FCS and the extended flow specification go with the other modes, so a basic mode request drops
  // both options. Its MTU is cut to L2CAP_MTU_SIZE rather than refused.
  if (!p_cfg->fcr_present || p_cfg->fcr.mode == L2CAP_FCR_BASIC_MODE) {
    p_cfg->fcs_present = FALSE;
    p_cfg->ext_flow_spec_present = FALSE;
    if (p_cfg->mtu_present && p_cfg->mtu > L2CAP_MTU_SIZE) {
      L2CAP_TRACE_WARNING("L2CAP - adjust MTU: %u too large", p_cfg->mtu);
      p_cfg->mtu = L2CAP_MTU_SIZE;
    }
  }
  // The copy overwrites the complete structure, including the two timeouts saved above, so they
  // are put back straight after it and before the event is run.
  p_ccb->our_cfg = *p_cfg;
  p_ccb->our_cfg.fcr.rtrans_tout = rtrans_tout;
  p_ccb->our_cfg.fcr.mon_tout = mon_tout;
  l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONFIG_REQ, p_cfg);
  return TRUE;
}

// Answers the peer's configuration request. OK and pending use the positive event; any other
// result is a refusal, in which the present flags of p_cfg mark the options concerned.
BOOLEAN L2CA_ConfigRsp(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg) {
  L2CAP_TRACE_API("L2CA_ConfigRsp()  CID: 0x%04x  Result: %d MTU present:%d Flush TO:%d FCR:%d FCS:%d", cid,
                  p_cfg->result, p_cfg->mtu_present, p_cfg->flush_to_present, p_cfg->fcr_present,
                  p_cfg->fcs_present);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_cfg_rsp, CID: %d", cid);
    return FALSE;
  }
  if (p_cfg->result == L2CAP_CFG_OK || p_cfg->result == L2CAP_CFG_PENDING) {
    l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONFIG_RSP, p_cfg);
  } else {
    p_cfg->fcr_present = FALSE;
    // An option that is refused must no longer count as part of the peer's configuration, so its
    // present flag is cleared. Options not named in the refusal keep what the peer sent.
    if (p_cfg->mtu_present) p_ccb->peer_cfg.mtu_present = FALSE;
    if (p_cfg->flush_to_present) p_ccb->peer_cfg.flush_to_present = FALSE;
    if (p_cfg->qos_present) p_ccb->peer_cfg.qos_present = FALSE;
    l2c_csm_execute(p_ccb, L2CEVT_L2CA_CONFIG_RSP_NEG, p_cfg);
  }
  return TRUE;
}

BOOLEAN L2CA_DisconnectReq(UINT16 cid) {
  L2CAP_TRACE_API("L2CA_DisconnectReq()  CID: 0x%04x", cid);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_disc_req, CID: %d", cid);
    return FALSE;
  }
  l2c_csm_execute(p_ccb, L2CEVT_L2CA_DISCONNECT_REQ, nullptr);
  return TRUE;
}

BOOLEAN L2CA_DisconnectRsp(UINT16 cid) {
  L2CAP_TRACE_API("L2CA_DisconnectRsp()  CID: 0x%04x", cid);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_disc_rsp, CID: %d", cid);
    return FALSE;
  }
  l2c_csm_execute(p_ccb, L2CEVT_L2CA_DISCONNECT_RSP, nullptr);
  return TRUE;
}

UINT8 L2CA_DataWrite(UINT16 cid, BT_HDR* p_data) {
  L2CAP_TRACE_API("L2CA_DataWrite()  CID: 0x%04x  Len: %d", cid, p_data->len);
  return l2c_data_write(cid, p_data, L2CAP_FLUSHABLE_CH_BASED);
}

UINT8 L2CA_DataWriteEx(UINT16 cid, BT_HDR* p_data, UINT16 flags) {
  L2CAP_TRACE_API("L2CA_DataWriteEx()  CID: 0x%04x  Len: %d Flags:0x%04X", cid, p_data->len, flags);
  return l2c_data_write(cid, p_data, flags);
}

// Drops up to num_to_flush waiting buffers of a channel and returns how many remain; 0 drops none
// and only asks for the count. To flush 5 with 2 removable on the link queue and 10 on the hold
// queue frees 2 and then 3, reports 3 through the callback and returns 7.
UINT16 L2CA_FlushChannel(UINT16 lcid, UINT16 num_to_flush) {
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, lcid);
  tL2C_LCB* p_lcb = p_ccb ? p_ccb->p_lcb : nullptr;
  if (!p_ccb || !p_lcb) {
    L2CAP_TRACE_WARNING("L2CA_FlushChannel()  abnormally returning 0  CID: 0x%04x", lcid);
    return 0;
  }
  UINT16 num_flushed1 = 0, num_flushed2 = 0, num_left = 0;
  if (num_to_flush) {
    L2CAP_TRACE_API("L2CA_FlushChannel (FLUSH)  CID: 0x%04x  NumToFlush: %d  QC: %u  pFirst: 0x%08x", lcid,
                    num_to_flush, p_ccb->xmit_hold_q.count, p_ccb->xmit_hold_q.p_first ? 1u : 0u);
  } else {
    L2CAP_TRACE_API("L2CA_FlushChannel (QUERY)  CID: 0x%04x", lcid);
  }
  // In ERTM mode frames on the link queue already carry sequence numbers, so they stay and only
  // the hold queue is flushed. In the other modes the link queue is emptied first.
  if (num_to_flush && p_ccb->peer_cfg.fcr.mode != L2CAP_FCR_ERTM_MODE) {
    BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&p_lcb->link_xmit_data_q));
    while (p_buf && num_to_flush) {
      // The successor is read before the buffer is unlinked and freed; afterwards the buffer can
      // no longer lead to it.
      BT_HDR* p_next = static_cast<BT_HDR*>(GKI_getnext(p_buf));
      // The link queue is shared by the channels of the link, and event holds the CID of the
      // owner. Buffers with a nonzero layer_specific are left alone, though they still count as
      // remaining below.
      if (p_buf->event == lcid && p_buf->layer_specific == 0) {
        GKI_remove_from_queue(&p_lcb->link_xmit_data_q, p_buf);
        GKI_freebuf(p_buf);
        num_to_flush--;
        num_flushed1++;
      }
      p_buf = p_next;
    }
  }
  while (num_to_flush && !GKI_queue_is_empty(&p_ccb->xmit_hold_q)) {
    GKI_freebuf(GKI_dequeue(&p_ccb->xmit_hold_q));
    num_to_flush--;
    num_flushed2++;
  }
  // The callback hears only of buffers taken from the hold queue; those removed from the link
  // queue are not in its count.
  if (num_flushed2 && p_ccb->p_rcb && p_ccb->p_rcb->api.pL2CA_TxComplete_Cb)
    p_ccb->p_rcb->api.pL2CA_TxComplete_Cb(lcid, num_flushed2);
  // Counting starts after the callback, so data the callback may have queued is included in the
  // result.
  for (BT_HDR* p = static_cast<BT_HDR*>(GKI_getfirst(&p_lcb->link_xmit_data_q)); p;
       p = static_cast<BT_HDR*>(GKI_getnext(p)))
    if (p->event == lcid) num_left++;
  num_left = UINT16(num_left + p_ccb->xmit_hold_q.count);
  L2CAP_TRACE_DEBUG("L2CA_FlushChannel()  flushed: %u + %u,  num_left: %u", num_flushed1, num_flushed2, num_left);
  l2cu_check_channel_congestion(p_ccb);
  return num_left;
}

// Tells the peer of an ERTM channel to stop or resume sending. Repeating the current setting sends
// nothing and still returns TRUE; a channel in another mode gives FALSE.
BOOLEAN L2CA_FlowControl(UINT16 cid, BOOLEAN data_enabled) {
  L2CAP_TRACE_API("L2CA_FlowControl(%d)  CID: 0x%04x", !data_enabled, cid);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_FlowControl, CID: 0x%04x  data_enabled: %d", cid, data_enabled);
    return FALSE;
  }
  if (p_ccb->peer_cfg.fcr.mode != L2CAP_FCR_ERTM_MODE) {
    L2CAP_TRACE_EVENT("L2CA_FlowControl()  invalid mode:%d", p_ccb->peer_cfg.fcr.mode);
    return FALSE;
  }
  BOOLEAN busy = !data_enabled;
  if (p_ccb->fcrb.local_busy != busy) {
    p_ccb->fcrb.local_busy = busy;
    // A debt left by an earlier change is void once the state changes again; it is set anew below
    // if still needed.
    p_ccb->fcrb.rr_owed = FALSE;
    // While a poll of ours is unanswered, no frame is sent from here. Otherwise busy goes out as
    // RNR and ready as RR with the poll bit, which makes the peer answer and confirm that it
    // heard.
    if (p_ccb->chnl_state == CST_OPEN && !p_ccb->fcrb.wait_ack) {
      if (busy)
        l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_RNR, 0);
      else
        l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_RR, L2CAP_FCR_P_BIT);
    } else if (p_ccb->chnl_state == CST_OPEN && !busy) {
      // Our poll is out: the peer hears we are ready once it is answered.
      p_ccb->fcrb.rr_owed = TRUE;
    }
  }
  return TRUE;
}

BOOLEAN L2CA_SendTestSFrame(UINT16 cid, UINT8 sup_type, UINT8 back_track) {
  L2CAP_TRACE_API("L2CA_SendTestSFrame()  CID: 0x%04x  Type: 0x%02x  back_track: %u", cid, sup_type, back_track);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_SendTestSFrame, CID: %d", cid);
    return FALSE;
  }
  if (p_ccb->chnl_state != CST_OPEN || p_ccb->peer_cfg.fcr.mode != L2CAP_FCR_ERTM_MODE) return FALSE;
  // Moves the expected sequence number back so that the frame acknowledges less than was received.
  // The mask wraps it in the 6-bit space: expecting 2 with a back_track of 5 gives 61.
  p_ccb->fcrb.next_seq_expected = UINT8((p_ccb->fcrb.next_seq_expected - back_track) & L2CAP_FCR_SEQ_MODULO);
  // One byte carries both parts: the low two bits select the supervisory frame, and the poll and
  // final bits are passed on from their own positions.
  l2c_fcr_send_S_frame(p_ccb, UINT16(sup_type & 3), UINT16(sup_type & (L2CAP_FCR_P_BIT | L2CAP_FCR_F_BIT)));
  return TRUE;
}

UINT8 L2CA_GetChnlFcrMode(UINT16 lcid) {
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, lcid);
  if (p_ccb) {
    L2CAP_TRACE_API("L2CA_GetChnlFcrMode() returns mode %d", p_ccb->peer_cfg.fcr.mode);
    return p_ccb->peer_cfg.fcr.mode;
  }
  // An unknown CID is reported as basic mode, so the result alone does not show whether the
  // channel exists.
  L2CAP_TRACE_API("L2CA_GetChnlFcrMode() returns mode L2CAP_FCR_BASIC_MODE");
  return L2CAP_FCR_BASIC_MODE;
}

// Hands out pointers into the CCB, not copies, so they hold only as long as the channel does and
// show later changes. Our option mask is rebuilt from the present flags, while the peer's is kept
// ready in peer_cfg_bits. On FALSE the outputs are left untouched.
BOOLEAN L2CA_GetCurrentConfig(UINT16 lcid, tL2CAP_CHNL_CFG** pp_our_cfg, UINT16* p_our_cfg_bits,
                              tL2CAP_CHNL_CFG** pp_peer_cfg, UINT16* p_peer_cfg_bits) {
  L2CAP_TRACE_API("L2CA_GetCurrentConfig()  CID: 0x%04x", lcid);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, lcid);
  if (!p_ccb) {
    L2CAP_TRACE_ERROR("No CCB for CID:0x%04x", lcid);
    return FALSE;
  }
  *pp_our_cfg = &p_ccb->our_cfg;
  UINT16 bits = 0;
  if (p_ccb->our_cfg.mtu_present) bits |= L2CAP_CH_CFG_MASK_MTU;
  if (p_ccb->our_cfg.qos_present) bits |= L2CAP_CH_CFG_MASK_QOS;
  if (p_ccb->our_cfg.flush_to_present) bits |= L2CAP_CH_CFG_MASK_FLUSH_TO;
  if (p_ccb->our_cfg.fcr_present) bits |= L2CAP_CH_CFG_MASK_FCR;
  if (p_ccb->our_cfg.fcs_present) bits |= L2CAP_CH_CFG_MASK_FCS;
  if (p_ccb->our_cfg.ext_flow_spec_present) bits |= L2CAP_CH_CFG_MASK_EXT_FLOW_SPEC;
  *p_our_cfg_bits = bits;
  *pp_peer_cfg = &p_ccb->peer_cfg;
  *p_peer_cfg_bits = p_ccb->peer_cfg_bits;
  return TRUE;
}

// ---- fixed channels ----

static BOOLEAN fixed_ok(UINT16 fixed_cid) {
  // The range is tested first because it guards the array index. A CID counts as usable only once
  // a data callback has been registered for it.
  return fixed_cid >= L2CAP_FIRST_FIXED_CHNL && fixed_cid <= L2CAP_LAST_FIXED_CHNL &&
         l2cb.fixed_reg[fixed_cid - L2CAP_FIRST_FIXED_CHNL].pL2CA_FixedData_Cb;
}

// With a link in place the connect callback runs before this function returns, so the caller must
// be ready for it during the call. Without a link, TRUE means only that a connection was started.
BOOLEAN L2CA_ConnectFixedChnl(UINT16 fixed_cid, const BD_ADDR rem_bda) {
  L2CAP_TRACE_API("L2CA_ConnectFixedChnl()  CID: 0x%04x  BDA: %08x%04x", fixed_cid, BDA_ARGS(rem_bda));
  if (!fixed_ok(fixed_cid)) {
    L2CAP_TRACE_ERROR("L2CA_ConnectFixedChnl()  Invalid CID: 0x%04x", fixed_cid);
    return FALSE;
  }
  if (!BTM_IsDeviceUp()) {
    L2CAP_TRACE_WARNING("L2CA_ConnectFixedChnl(0x%04x) - BTU not ready", fixed_cid);
    return FALSE;
  }
  int idx = fixed_cid - L2CAP_FIRST_FIXED_CHNL;
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(rem_bda);
  if (p_lcb) {
    // Each fixed channel is one bit of the peer's mask, numbered by CID: for CID 4 the test is
    // against 1 << 4, or 0x10.
    if (!(p_lcb->peer_chnl_mask[0] & (1 << fixed_cid))) {
      L2CAP_TRACE_EVENT("L2CA_ConnectFixedChnl()  CID: 0x%04x  BDA: %08x%04x not supported", fixed_cid,
                        BDA_ARGS(rem_bda));
      return FALSE;
    }
    if (!l2cu_initialize_fixed_ccb(p_lcb, fixed_cid, &l2cb.fixed_reg[idx].fixed_chnl_opts)) {
      L2CAP_TRACE_WARNING("L2CA_ConnectFixedChnl(0x%04x) - LCB but no CCB", fixed_cid);
      return FALSE;
    }
    if (l2cb.fixed_reg[idx].pL2CA_FixedConn_Cb) l2cb.fixed_reg[idx].pL2CA_FixedConn_Cb(p_lcb->remote_bd_addr, TRUE, 0);
    return TRUE;
  }
  p_lcb = l2cu_allocate_lcb(rem_bda, FALSE);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CA_ConnectFixedChnl(0x%04x) - no LCB", fixed_cid);
    return FALSE;
  }
  if (!l2cu_initialize_fixed_ccb(p_lcb, fixed_cid, &l2cb.fixed_reg[idx].fixed_chnl_opts)) {
    L2CAP_TRACE_WARNING("L2CA_ConnectFixedChnl(0x%04x) - no CCB", fixed_cid);
    // The link was allocated just above for this channel alone, so it is given back when the
    // channel cannot be set up.
    l2cu_release_lcb(p_lcb);
    return FALSE;
  }
  return l2cu_create_conn(p_lcb);
}

// Sends on a link that already exists and never creates one. On every FALSE return the buffer has
// been neither queued nor freed, so it is still the caller's.
BOOLEAN L2CA_SendFixedChnlData(UINT16 fixed_cid, const BD_ADDR rem_bda, BT_HDR* p_buf) {
  L2CAP_TRACE_API("L2CA_SendFixedChnlData()  CID: 0x%04x  BDA: %08x%04x", fixed_cid, BDA_ARGS(rem_bda));
  if (!fixed_ok(fixed_cid)) {
    L2CAP_TRACE_ERROR("L2CA_ConnectFixedChnl()  Invalid CID: 0x%04x", fixed_cid);
    return FALSE;
  }
  if (!BTM_IsDeviceUp()) {
    L2CAP_TRACE_WARNING("L2CA_ConnectFixedChnl(0x%04x) - BTU not ready", fixed_cid);
    return FALSE;
  }
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(rem_bda);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CA_SendFixedChnlData(0x%04x) - no LCB", fixed_cid);
    return FALSE;
  }
  if (!(p_lcb->peer_chnl_mask[0] & (1 << fixed_cid))) {
    L2CAP_TRACE_WARNING("L2CA_SendFixedChnlData() - peer does not support fixed chnl: 0x%04x", fixed_cid);
    return FALSE;
  }
  int idx = fixed_cid - L2CAP_FIRST_FIXED_CHNL;
  // Makes sure the slot read below is filled, so data can be sent even if L2CA_ConnectFixedChnl
  // was not called for this peer.
  if (!l2cu_initialize_fixed_ccb(p_lcb, fixed_cid, &l2cb.fixed_reg[idx].fixed_chnl_opts)) {
    L2CAP_TRACE_WARNING("L2CA_SendFixedChnlData() - no CCB for chnl: 0x%4x", fixed_cid);
    return FALSE;
  }
  // The headers are written in front of the payload in the same buffer, which needs at least
  // L2CAP_MIN_OFFSET bytes of free space there.
  if (p_buf->offset < L2CAP_MIN_OFFSET) {
    L2CAP_TRACE_WARNING("L2CA_SendFixedChnlData() - no room for headers, offset: %u", p_buf->offset);
    return FALSE;
  }
  // L2CA_FlushChannel reads these fields as owner and segment marks on queued buffers, so values
  // left over from the caller must not stay in them.
  p_buf->event = 0;
  p_buf->layer_specific = 0;
  tL2C_CCB* p_ccb = p_lcb->p_fixed_ccbs[idx];
  l2c_enqueue_peer_data(p_ccb, p_buf);
  l2c_link_check_send_pkts(p_lcb, nullptr, nullptr);
  // A frame held back (a parked link, the controller's window) leaves the
  // link timer to the poll that sends it; the idle time starts after it.
  if (p_lcb->link_state == LST_CONNECTED && !p_lcb->ccb_queue.p_first_ccb && !p_lcb->p_llcb_list &&
      !l2c_link_held_by_power_mode(p_lcb))
    l2cu_no_dynamic_ccbs(p_lcb);
  return TRUE;
}

BOOLEAN L2CA_RemoveFixedChnl(UINT16 fixed_cid, const BD_ADDR rem_bda) {
  L2CAP_TRACE_API("L2CA_RemoveFixedChnl()  CID: 0x%04x  BDA: %08x%04x", fixed_cid, BDA_ARGS(rem_bda));
  if (!fixed_ok(fixed_cid)) {
    L2CAP_TRACE_ERROR("L2CA_RemoveFixedChnl()  Invalid CID: 0x%04x", fixed_cid);
    return FALSE;
  }
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(rem_bda);
  int idx = fixed_cid - L2CAP_FIRST_FIXED_CHNL;
  if (!p_lcb || !p_lcb->p_fixed_ccbs[idx]) {
    L2CAP_TRACE_WARNING("L2CA_RemoveFixedChnl()  CID: 0x%04x  BDA: %08x%04x not connected", fixed_cid,
                        BDA_ARGS(rem_bda));
    return FALSE;
  }
  tL2C_CCB* p_ccb = p_lcb->p_fixed_ccbs[idx];
  // The slot is emptied before the CCB is released, so nothing that looks through the link's fixed
  // channels meanwhile finds a CCB that is going away.
  p_lcb->p_fixed_ccbs[idx] = nullptr;
  l2cu_release_ccb(p_ccb);
  return TRUE;
}

BOOLEAN L2CA_SetFixedChannelTout(const BD_ADDR rem_bda, UINT16 fixed_cid, UINT16 idle_tout) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(rem_bda);
  int idx = fixed_cid - L2CAP_FIRST_FIXED_CHNL;
  // The index is checked here and not through fixed_ok, so no registered callback is needed. It is
  // signed, so a CID below the first fixed channel shows up as negative.
  if (!p_lcb || idx < 0 || idx >= L2CAP_NUM_FIXED_CHNLS || !p_lcb->p_fixed_ccbs[idx]) {
    L2CAP_TRACE_WARNING("L2CA_SetFixedChannelTout()  CID: 0x%04x  BDA: %08x%04x not connected", fixed_cid,
                        BDA_ARGS(rem_bda));
    return FALSE;
  }
  p_lcb->p_fixed_ccbs[idx]->fixed_chnl_idle_tout = idle_tout;
  // With no dynamic channel on the link the fixed channels decide how long it stays idle, so the
  // new value is applied at once. Otherwise it is just stored.
  if (p_lcb->link_state == LST_CONNECTED && !p_lcb->ccb_queue.p_first_ccb && !p_lcb->p_llcb_list)
    l2cu_no_dynamic_ccbs(p_lcb);
  return TRUE;
}

// ---- links and settings ----

BOOLEAN L2CA_SetIdleTimeout(UINT16 cid, UINT16 timeout, BOOLEAN is_global) {
  // The global form changes only the default in l2cb and ignores the CID; links that already exist
  // keep their own value.
  if (is_global) {
    l2cb.idle_timeout = timeout;
    return TRUE;
  }
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_SetIdleTimeout, CID: %d", cid);
    return FALSE;
  }
  if (p_ccb->p_lcb && p_ccb->p_lcb->in_use && p_ccb->p_lcb->link_state == LST_CONNECTED) {
    // The timeout belongs to the link, so setting it through one channel affects the others on
    // that link as well.
    p_ccb->p_lcb->idle_timeout = timeout;
    return TRUE;
  }
  return FALSE;
}

// The all-0xFF address updates each connected link and returns TRUE even if there is none. The
// default in l2cb stays as it is.
BOOLEAN L2CA_SetIdleTimeoutByBdAddr(const BD_ADDR bd_addr, UINT16 timeout) {
  if (std::memcmp(bd_addr, bd_addr_any, BD_ADDR_LEN) == 0) {
    for (auto& l : l2cb.lcb_pool)
      if (l.in_use && l.link_state == LST_CONNECTED) l.idle_timeout = timeout;
    return TRUE;
  }
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr);
  if (!p_lcb || p_lcb->link_state != LST_CONNECTED) return FALSE;
  p_lcb->idle_timeout = timeout;
  return TRUE;
}

BOOLEAN L2CA_SetFlushTimeout(const BD_ADDR bd_addr, UINT16 flush_tout) {
  UINT32 slots;
  // Both spellings of no automatic flush are brought to one value, so the comparison with a link's
  // stored timeout recognises them as equal. The controller is given 0 slots for it.
  if (flush_tout == 0 || flush_tout == L2CAP_NO_AUTOMATIC_FLUSH) {
    flush_tout = L2CAP_NO_AUTOMATIC_FLUSH;
    slots = 0;
  } else if (flush_tout == L2CAP_NO_RETRANSMISSION) {
    slots = 1;
  } else {
    // Converts milliseconds to slots of 0.625 ms. 20 ms gives 163 / 5 = 32 slots. The largest
    // accepted value is 1279 ms with 10235 / 5 = 2047; 1280 ms gives 2048 and is refused.
    slots = (UINT32(flush_tout) * 8 + 3) / 5;
    if (slots >= 2048) {
      L2CAP_TRACE_WARNING("WARNING L2CA_SetFlushTimeout timeout(0x%x) is out of range", flush_tout);
      return FALSE;
    }
  }
  if (std::memcmp(bd_addr, bd_addr_any, BD_ADDR_LEN) == 0) {
    for (auto& l : l2cb.lcb_pool) {
      // A link that already has this timeout needs no HCI command.
      if (!l.in_use || l.link_state != LST_CONNECTED || l.link_flush_tout == flush_tout) continue;
      l.link_flush_tout = flush_tout;
      L2CAP_TRACE_API("L2CA_SetFlushTimeout 0x%04x ms for bd_addr [...;%02x%02x%02x]", flush_tout,
                      l.remote_bd_addr[3], l.remote_bd_addr[4], l.remote_bd_addr[5]);
      if (!btsnd_hcic_write_auto_flush_tout(l.handle, UINT16(slots))) return FALSE;
    }
    return TRUE;
  }
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr);
  if (!p_lcb || p_lcb->link_state != LST_CONNECTED) {
    L2CAP_TRACE_WARNING("WARNING L2CA_SetFlushTimeout No lcb for bd_addr [...;%02x%02x%02x]", bd_addr[3],
                        bd_addr[4], bd_addr[5]);
    return FALSE;
  }
  if (p_lcb->link_flush_tout == flush_tout) return TRUE;
  p_lcb->link_flush_tout = flush_tout;
  L2CAP_TRACE_API("L2CA_SetFlushTimeout 0x%04x ms for bd_addr [...;%02x%02x%02x]", flush_tout, bd_addr[3],
                  bd_addr[4], bd_addr[5]);
  return btsnd_hcic_write_auto_flush_tout(p_lcb->handle, UINT16(slots));
}

// The top two bits control role switching and the low six name the role. 0x81 allows switching and
// wishes for role 1; 0x40 forbids it and also sets role 0. With both top bits set, as in 0xFF,
// nothing changes and the call just returns the current role.
UINT8 L2CA_SetDesireRole(UINT8 new_role) {
  L2CAP_TRACE_API("L2CA_SetDesireRole() new:x%x, disallow_switch:%d", new_role, l2cb.disallow_switch);
  if ((new_role & 0xC0) != 0xC0) {
    if (new_role & 0x80) l2cb.disallow_switch = FALSE;
    if (new_role & 0x40) l2cb.disallow_switch = TRUE;
  }
  UINT8 role = UINT8(new_role & 0x3F);
  if ((new_role & 0xC0) != 0xC0 && role <= 1) l2cb.desire_role = role;
  return l2cb.desire_role;
}

BOOLEAN L2CA_SetAclPriority(const BD_ADDR bd_addr, UINT8 priority) {
  L2CAP_TRACE_API("L2CA_SetAclPriority()  bdaddr: %02x%02x%02x%02x%04x, priority:%d", bd_addr[0], bd_addr[1],
                  bd_addr[2], bd_addr[3], unsigned((bd_addr[4] << 8) | bd_addr[5]), priority);
  return l2cu_set_acl_priority(bd_addr, priority, FALSE);
}

BOOLEAN L2CA_SetTxPriority(UINT16 cid, UINT8 priority) {
  L2CAP_TRACE_API("L2CA_SetTxPriority()  CID: 0x%04x, priority:%d", cid, priority);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_SetTxPriority, CID: %d", cid);
    return FALSE;
  }
  l2cu_change_pri_ccb(p_ccb, priority);
  return TRUE;
}

BOOLEAN L2CA_SetChnlDataRate(UINT16 cid, UINT8 tx, UINT8 rx) {
  L2CAP_TRACE_API("L2CA_SetChnlDataRate()  CID: 0x%04x, tx:%d, rx:%d", cid, tx, rx);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_SetChnlDataRate, CID: %d", cid);
    return FALSE;
  }
  p_ccb->tx_data_rate = tx;
  p_ccb->rx_data_rate = rx;
  // The rates are inputs to how buffers are shared out among channels, so the allocation is redone
  // after both are stored.
  l2c_link_adjust_chnl_allocation();
  return TRUE;
}

BOOLEAN L2CA_SetChnlFlushability(UINT16 cid, BOOLEAN is_flushable) {
  L2CAP_TRACE_API("L2CA_SetChnlFlushability()  CID: 0x%04x  is_flushable: %d", cid, is_flushable);
  tL2C_CCB* p_ccb = l2cu_find_ccb_by_cid(nullptr, cid);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_SetChnlFlushability, CID: %d", cid);
    return FALSE;
  }
  p_ccb->is_flushable = is_flushable;
  return TRUE;
}

BOOLEAN L2CA_GetPeerFeatures(const BD_ADDR bd_addr, UINT32* p_ext_feat, UINT8* p_chnl_mask) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CA_GetPeerFeatures() No BDA: %08x%04x", BDA_ARGS(bd_addr));
    return FALSE;
  }
  L2CAP_TRACE_API("L2CA_GetPeerFeatures() BDA: %08x%04x  ExtFea: 0x%08x  Chnl_Mask[0]: 0x%02x", BDA_ARGS(bd_addr),
                  p_lcb->peer_ext_fea, p_lcb->peer_chnl_mask[0]);
  *p_ext_feat = p_lcb->peer_ext_fea;
  // The caller's array must have room for L2CAP_FIXED_CHNL_ARRAY_SIZE bytes, as the whole mask is
  // copied.
  std::memcpy(p_chnl_mask, p_lcb->peer_chnl_mask, L2CAP_FIXED_CHNL_ARRAY_SIZE);
  return TRUE;
}

BOOLEAN L2CA_Ping(const BD_ADDR p_bd_addr, tL2CA_ECHO_RSP_CB* p_callback) {
  if (!BTM_IsDeviceUp()) return FALSE;
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bd_addr);
  if (p_lcb) {
    // The stored callback doubles as the mark of a ping in progress, so one link carries one ping
    // at a time.
    if (p_lcb->p_echo_rsp_cb) {
      L2CAP_TRACE_WARNING("L2CAP - rejected second L2CA_ping");
      return FALSE;
    }
    if (p_lcb->link_state == LST_DISCONNECTING) {
      L2CAP_TRACE_WARNING("L2CAP - L2CA_ping rejected - link disconnecting");
      return FALSE;
    }
    p_lcb->p_echo_rsp_cb = p_callback;
    // On a link still being set up, the callback is only stored and no echo request is sent from
    // here. On a connected link the link's own timer is used to wait for the answer.
    if (p_lcb->link_state == LST_CONNECTED) {
      l2cu_send_peer_echo_req(p_lcb, nullptr, 0);
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_ECHO_RSP_TOUT);
    }
    return TRUE;
  }
  p_lcb = l2cu_allocate_lcb(p_bd_addr, FALSE);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CAP - no LCB for L2CA_ping");
    return FALSE;
  }
  if (!l2cu_create_conn(p_lcb)) return FALSE;
  // Stored only once the connection attempt has started, so a failed attempt leaves no callback
  // behind for a ping that was reported as refused.
  p_lcb->p_echo_rsp_cb = p_callback;
  return TRUE;
}

// Builds an open channel without any exchange with a peer: link and channel are put straight into
// their final states. It allocates a link for the address without looking for an existing one.
// Returns the CID, or 0.
UINT16 L2CA_LocalLoopbackReq(UINT16 psm, UINT16 handle, const BD_ADDR p_bd_addr) {
  L2CAP_TRACE_API("L2CA_LocalLoopbackReq()  PSM: %d  Handle: 0x%04x", psm, handle);
  if (!BTM_IsDeviceUp()) {
    L2CAP_TRACE_WARNING("L2CAP loop req - BTU not ready");
    return 0;
  }
  tL2C_RCB* p_rcb = l2cu_find_rcb_by_psm(psm);
  if (!p_rcb) {
    L2CAP_TRACE_WARNING("L2CAP - no RCB for L2CA_conn_req, PSM: %d", psm);
    return 0;
  }
  tL2C_LCB* p_lcb = l2cu_allocate_lcb(p_bd_addr, FALSE);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CAP - no LCB for L2CA_conn_req");
    return 0;
  }
  p_lcb->link_state = LST_CONNECTED;
  {
    // The handle is written under the lock used for received ACL data. The scope ends right after
    // the assignment, so the lock is not held while the CCB is allocated.
    std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
    p_lcb->handle = handle;
  }
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
  if (!p_ccb) {
    L2CAP_TRACE_WARNING("L2CAP - no CCB for L2CA_conn_req");
    return 0;
  }
  // Both directions are marked as configured because no configuration exchange will take place on
  // this channel.
  p_ccb->config_done = IB_CFG_DONE | OB_CFG_DONE;
  p_ccb->p_rcb = p_rcb;
  p_ccb->chnl_state = CST_OPEN;
  // The channel is its own peer: data it sends is addressed to the CID on which it receives.
  p_ccb->remote_cid = p_ccb->local_cid;
  return p_ccb->local_cid;
}
