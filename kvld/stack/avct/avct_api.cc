// AVCTP's API, its blocks and the control channel's L2CAP callbacks.
#include <cstring>

#include "stack/avct/avct_int.h"
#include "stack/btm/btm_sec_api.h"

// The one block of shared state: the connection table, the link table, the browsing side and the
// local MTUs. Its tables have fixed slots, so the pointers passed around here point into this
// object, and a slot is free when its allocated field is zero. AVCT_Register resets the whole
// block.
tAVCT_CB avct_cb;

namespace {

// Opens our half of the configuration by offering just the local MTU. It runs once a channel
// enters AVCT_CH_CFG, whether the peer's connect request was accepted or our own was confirmed.
void avct_send_cfg_req(UINT16 lcid) {
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = avct_cb.mtu;
  AVCT_TRACE_DEBUG("avct_l2c snd Cfg Req");
  L2CA_ConfigReq(lcid, &cfg);
}

// Decides whether to accept a peer's control channel. An unknown peer gets a new link if a slot is
// free. A known peer is refused unless a connection bound to its link has AVCT_PASSIVE set and the
// link is not yet open. A refusal leaves an existing link's state and channel id as they were.
void avct_l2c_connect_ind_cback(const BD_ADDR bd_addr, UINT16 lcid, UINT16 /*psm*/, UINT8 id) {
  UINT16 result = L2CAP_CONN_OK;
  tAVCT_LCB* p_lcb = avct_lcb_by_bd(bd_addr);
  if (p_lcb == nullptr) {
    p_lcb = avct_lcb_alloc(bd_addr);
    if (p_lcb == nullptr) result = L2CAP_CONN_NO_RESOURCES;
  } else {
    result = L2CAP_CONN_NO_RESOURCES;
    for (tAVCT_CCB& c : avct_cb.ccb) {
      if (!(c.allocated & AVCT_ALOC_LCB) || c.p_lcb != p_lcb) continue;
      AVCT_TRACE_DEBUG("avct_l2c_is_ct control:x%x", c.cc.control);
      if (c.cc.control & AVCT_PASSIVE) {
        if (p_lcb->ch_state != AVCT_CH_OPEN) {
          // Both sides are connecting at once. The id of our own attempt is kept here because
          // ch_lcid is about to be overwritten with the peer's channel. Say ours is 0x41 and the
          // peer's 0x42: conflict_lcid becomes 0x41 and ch_lcid 0x42, and the later confirm for
          // 0x41 can still find this link.
          p_lcb->conflict_lcid = p_lcb->ch_lcid;
          AVCT_TRACE_DEBUG("avct_l2c_connect_ind_cback conflict_lcid:0x%x", p_lcb->conflict_lcid);
          result = L2CAP_CONN_OK;
        }
        break;
      }
    }
  }
  AVCT_TRACE_DEBUG("avct_l2c_connect_ind_cback: 0x%x, res: %d, ch_state: %d", lcid, result,
                   p_lcb ? p_lcb->ch_state : 0);
  // The answer goes out for refusals too, and before the configuration request, since L2CAP
  // configures a channel only after its connection is accepted.
  L2CA_ConnectRsp(bd_addr, id, lcid, result, 0);
  if (result == L2CAP_CONN_OK && p_lcb) {
    p_lcb->ch_state = AVCT_CH_CFG;
    p_lcb->ch_lcid = lcid;
    avct_send_cfg_req(lcid);
    AVCT_TRACE_DEBUG("ch_state cni: %d ", p_lcb->ch_state);
  }
}

// Handles the outcome of a connect request we sent. In AVCT_CH_CONN it moves the link on to
// configuration or reports the failure as a close. In other states it matters only for the attempt
// that lost to the peer's channel.
void avct_l2c_connect_cfm_cback(UINT16 lcid, UINT16 result) {
  tAVCT_LCB* p_lcb = avct_lcb_by_lcid(lcid);
  if (p_lcb == nullptr) return;
  AVCT_TRACE_DEBUG("avct_l2c_connect_cfm_cback lcid:0x%x result: %d ch_state: %d, conflict_lcid:0x%x", lcid,
                   result, p_lcb->ch_state, p_lcb->conflict_lcid);
  if (p_lcb->ch_state == AVCT_CH_CONN) {
    if (result != L2CAP_CONN_OK) {
      AVCT_TRACE_DEBUG("avct_l2c_connect_cfm_cback conflict_lcid:0x%x", p_lcb->conflict_lcid);
      if (lcid == p_lcb->conflict_lcid) {
        p_lcb->conflict_lcid = 0;
      } else {
        // A failed attempt with no competing channel ends the link's setup, so the L2CAP result is
        // passed to the state machine as the reason for the close.
        tAVCT_LCB_EVT e{};
        e.result = result;
        avct_lcb_event(p_lcb, AVCT_LCB_LL_CLOSE_EVT, &e);
      }
    } else {
      p_lcb->ch_state = AVCT_CH_CFG;
      avct_send_cfg_req(lcid);
    }
  } else if (lcid == p_lcb->conflict_lcid) {
    AVCT_TRACE_DEBUG("avct_l2c_connect_cfm_cback ch_state: %d, conflict_lcid:0x%x", p_lcb->ch_state,
                     p_lcb->conflict_lcid);
    // The peer's channel has already taken over, so our own, now connected, is surplus and is
    // dropped. Clearing conflict_lcid afterwards means that later callbacks for the surplus
    // channel no longer find this link and cannot close it.
    if (result == L2CAP_CONN_OK) L2CA_DisconnectReq(lcid);
    p_lcb->conflict_lcid = 0;
  }
  AVCT_TRACE_DEBUG("ch_state cnc: %d ", p_lcb->ch_state);
}

// Accepts whatever the peer proposes and records its MTU, or the L2CAP default if it names none.
// The channel opens only when both directions are configured, so this callback and the confirm
// each set a flag, and the one that comes second raises the open event.
void avct_l2c_config_ind_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAVCT_LCB* p_lcb = avct_lcb_by_lcid(lcid);
  if (p_lcb == nullptr) return;
  AVCT_TRACE_DEBUG("avct_l2c_config_ind_cback: 0x%x, ch_state: %d", lcid, p_lcb->ch_state);
  p_lcb->peer_mtu = p_cfg->mtu_present ? p_cfg->mtu : L2CAP_DEFAULT_MTU;
  tL2CAP_CHNL_CFG rsp{};
  rsp.result = L2CAP_CFG_OK;
  L2CA_ConfigRsp(lcid, &rsp);
  // A repeated request from the peer is answered again and may change peer_mtu, but it does not
  // raise a second open event.
  if (!(p_lcb->ch_flags & AVCT_L2C_CFG_IND_DONE)) {
    p_lcb->ch_flags |= AVCT_L2C_CFG_IND_DONE;
    if (p_lcb->ch_flags & AVCT_L2C_CFG_CFM_DONE) {
      p_lcb->ch_state = AVCT_CH_OPEN;
      avct_lcb_event(p_lcb, AVCT_LCB_LL_OPEN_EVT, nullptr);
    }
  }
  AVCT_TRACE_DEBUG("ch_state cfi: %d ", p_lcb->ch_state);
}

void avct_l2c_config_cfm_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAVCT_LCB* p_lcb = avct_lcb_by_lcid(lcid);
  if (p_lcb == nullptr) return;
  AVCT_TRACE_DEBUG("avct_l2c_config_cfm_cback: 0x%x, ch_state: %d, res: %d", lcid, p_lcb->ch_state, p_cfg->result);
  if (p_lcb->ch_state == AVCT_CH_CFG) {
    if (p_cfg->result != L2CAP_CFG_OK) {
      // The real reason is stored because the close is reported only later, from the disconnect
      // confirm, whose own result would not show that configuration failed.
      p_lcb->ch_result = p_cfg->result;
      AVCT_TRACE_DEBUG("ERROR avct_l2c_config_cfm_cback L2CA_DisconnectReq %d ", p_lcb->ch_state);
      L2CA_DisconnectReq(lcid);
    } else {
      p_lcb->ch_flags |= AVCT_L2C_CFG_CFM_DONE;
      if (p_lcb->ch_flags & AVCT_L2C_CFG_IND_DONE) {
        p_lcb->ch_state = AVCT_CH_OPEN;
        avct_lcb_event(p_lcb, AVCT_LCB_LL_OPEN_EVT, nullptr);
      }
    }
  }
  AVCT_TRACE_DEBUG("ch_state cfc: %d ", p_lcb->ch_state);
}

void avct_l2c_disconnect_ind_cback(UINT16 lcid, BOOLEAN ack_needed) {
  tAVCT_LCB* p_lcb = avct_lcb_by_lcid(lcid);
  if (p_lcb == nullptr) return;
  AVCT_TRACE_DEBUG("avct_l2c_disconnect_ind_cback: 0x%x, ch_state: %d", lcid, p_lcb->ch_state);
  // The peer is answered before the close event, while the link still holds this channel; handling
  // the event may change or free the link.
  if (ack_needed) L2CA_DisconnectRsp(lcid);
  tAVCT_LCB_EVT e{};
  e.result = AVCT_RESULT_FAIL;
  avct_lcb_event(p_lcb, AVCT_LCB_LL_CLOSE_EVT, &e);
  AVCT_TRACE_DEBUG("ch_state di: %d ", p_lcb->ch_state);
}

void avct_l2c_disconnect_cfm_cback(UINT16 lcid, UINT16 result) {
  tAVCT_LCB* p_lcb = avct_lcb_by_lcid(lcid);
  if (p_lcb == nullptr) return;
  AVCT_TRACE_DEBUG("avct_l2c_disconnect_cfm_cback: 0x%x, ch_state: %d, res: %d", lcid, p_lcb->ch_state, result);
  tAVCT_LCB_EVT e{};
  // A stored configuration failure takes precedence over the disconnect's own result. With
  // ch_result 2 and result 0, the close reports 2. It is then cleared so that the next close does
  // not inherit it.
  e.result = p_lcb->ch_result != 0 ? p_lcb->ch_result : result;
  p_lcb->ch_result = 0;
  avct_lcb_event(p_lcb, AVCT_LCB_LL_CLOSE_EVT, &e);
  AVCT_TRACE_DEBUG("ch_state dc: %d ", p_lcb->ch_state);
}

// Takes ownership of the buffer: it is freed here if no link has the channel, otherwise it passes
// to the link's state machine with the event.
void avct_l2c_data_ind_cback(UINT16 lcid, BT_HDR* p_buf) {
  AVCT_TRACE_DEBUG("avct_l2c_data_ind_cback: 0x%x", lcid);
  tAVCT_LCB* p_lcb = avct_lcb_by_lcid(lcid);
  if (p_lcb == nullptr) {
    AVCT_TRACE_WARNING("ERROR -> avct_l2c_data_ind_cback drop buffer");
    GKI_freebuf(p_buf);
    return;
  }
  tAVCT_LCB_EVT e{};
  e.p_buf = p_buf;
  avct_lcb_event(p_lcb, AVCT_LCB_LL_MSG_EVT, &e);
}

void avct_l2c_congestion_ind_cback(UINT16 lcid, BOOLEAN is_congested) {
  AVCT_TRACE_DEBUG("avct_l2c_congestion_ind_cback: 0x%x", lcid);
  tAVCT_LCB* p_lcb = avct_lcb_by_lcid(lcid);
  if (p_lcb == nullptr) return;
  tAVCT_LCB_EVT e{};
  e.cong = is_congested;
  avct_lcb_event(p_lcb, AVCT_LCB_LL_CONG_EVT, &e);
}

}  // namespace

// The entries are positional, so their order must follow the members of tL2CAP_APPL_INFO. The null
// ones are callbacks for which the control channel supplies no handler.
const tL2CAP_APPL_INFO avct_l2c_appl = {
    avct_l2c_connect_ind_cback, avct_l2c_connect_cfm_cback,    nullptr, avct_l2c_config_ind_cback,
    avct_l2c_config_cfm_cback,  avct_l2c_disconnect_ind_cback, avct_l2c_disconnect_cfm_cback,
    nullptr,                    avct_l2c_data_ind_cback,       avct_l2c_congestion_ind_cback,
    nullptr};

// ---- Blocks ---------------------------------------------------------------

UINT8 avct_ccb_to_idx(const tAVCT_CCB* p_ccb) { return static_cast<UINT8>(p_ccb - avct_cb.ccb); }

// Turns an API handle into its connection. Handles are plain table indexes, so both the range and
// the allocation bit are checked, and callers must be ready for null.
tAVCT_CCB* avct_ccb_by_idx(UINT8 idx) {
  if (idx >= AVCT_NUM_CONN) {
    AVCT_TRACE_WARNING("No ccb for idx %d", idx);
    return nullptr;
  }
  tAVCT_CCB* p = &avct_cb.ccb[idx];
  if (!(p->allocated & AVCT_ALOC_LCB)) {
    AVCT_TRACE_WARNING("ccb %d not allocated", idx);
    return nullptr;
  }
  return p;
}

tAVCT_CCB* avct_ccb_alloc(const tAVCT_CC* p_cc) {
  for (tAVCT_CCB& c : avct_cb.ccb) {
    // The whole field must be zero, so a slot still marked with AVCT_ALOC_BCB is not handed out
    // again.
    if (!c.allocated) {
      c.allocated = AVCT_ALOC_LCB;
      c.cc = *p_cc;
      AVCT_TRACE_DEBUG("avct_ccb_alloc %d", avct_ccb_to_idx(&c));
      return &c;
    }
  }
  AVCT_TRACE_WARNING("Out of ccbs");
  return nullptr;
}

// Frees a connection and, unless event is AVCT_NO_EVT, tells its owner. The callback and the index
// are read first because clearing the slot erases them.
void avct_ccb_dealloc(tAVCT_CCB* p_ccb, UINT8 event, UINT16 result, BD_ADDR* bd_addr) {
  tAVCT_CTRL_CBACK* p_cback = p_ccb->cc.p_ctrl_cback;
  UINT8 idx = avct_ccb_to_idx(p_ccb);
  AVCT_TRACE_DEBUG("avct_ccb_dealloc %d", idx);
  if (p_ccb->p_bcb) {
    // The browsing side lets the connection go; until it has, only the
    // control link is cleared.
    p_ccb->p_lcb = nullptr;
    tAVCT_LCB_EVT e{};
    e.p_ccb = p_ccb;
    avct_bcb_event(p_ccb->p_bcb, AVCT_LCB_UL_UNBIND_EVT, &e);
    if (p_ccb->p_bcb == nullptr) *p_ccb = tAVCT_CCB{};
  } else {
    *p_ccb = tAVCT_CCB{};
  }
  // Called last, when the connection has already been let go, so the callback must not count on
  // the handle still being valid.
  if (event != AVCT_NO_EVT && p_cback) p_cback(idx, event, result, bd_addr);
}

tAVCT_LCB* avct_lcb_alloc(const BD_ADDR bd_addr) {
  for (int i = 0; i < AVCT_NUM_LINKS; ++i) {
    tAVCT_LCB* p = &avct_cb.lcb[i];
    if (!p->allocated) {
      // Stores the slot number plus one, so slot 0 gives 1 and a used link is never zero.
      // AVCT_CreateBrowse copies the same number to the browsing block.
      p->allocated = static_cast<UINT8>(i + 1);
      std::memcpy(p->peer_addr, bd_addr, BD_ADDR_LEN);
      AVCT_TRACE_DEBUG("avct_lcb_alloc %d", p->allocated);
      return p;
    }
  }
  AVCT_TRACE_WARNING("Out of lcbs");
  return nullptr;
}

// Frees the link only when no connection is bound to it any more; with two bound, removing the
// first leaves the link alone.
void avct_lcb_dealloc(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* /*p_data*/) {
  AVCT_TRACE_DEBUG("avct_lcb_dealloc %d", p_lcb->allocated);
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if ((c.allocated & AVCT_ALOC_LCB) && c.p_lcb == p_lcb) {
      AVCT_TRACE_DEBUG("avct_lcb_dealloc used by ccb: %d", avct_ccb_to_idx(&c));
      return;
    }
  }
  AVCT_TRACE_DEBUG("avct_lcb_dealloc now");
  // Held and queued buffers go back to the pool before the slot is cleared, since clearing loses
  // the pointers to them.
  if (p_lcb->p_rx_msg) GKI_freebuf(p_lcb->p_rx_msg);
  while (void* p = GKI_dequeue(&p_lcb->tx_q)) GKI_freebuf(p);
  *p_lcb = tAVCT_LCB{};
}

tAVCT_LCB* avct_lcb_by_bd(const BD_ADDR bd_addr) {
  for (tAVCT_LCB& l : avct_cb.lcb)
    if (l.allocated && std::memcmp(l.peer_addr, bd_addr, BD_ADDR_LEN) == 0) return &l;
  AVCT_TRACE_DEBUG("No lcb for addr %02x-%02x-%02x-%02x-%02x-%02x", bd_addr[0], bd_addr[1], bd_addr[2], bd_addr[3],
                   bd_addr[4], bd_addr[5]);
  return nullptr;
}

// Matches the losing channel of a connect collision as well as the current one, so callers that
// care must compare lcid with conflict_lcid themselves.
tAVCT_LCB* avct_lcb_by_lcid(UINT16 lcid) {
  for (tAVCT_LCB& l : avct_cb.lcb)
    if (l.allocated && (l.ch_lcid == lcid || l.conflict_lcid == lcid)) return &l;
  AVCT_TRACE_WARNING("No lcb for lcid %x", lcid);
  return nullptr;
}

tAVCT_CCB* avct_lcb_has_pid(tAVCT_LCB* p_lcb, UINT16 pid) {
  for (tAVCT_CCB& c : avct_cb.ccb)
    if ((c.allocated & AVCT_ALOC_LCB) && c.p_lcb == p_lcb && c.cc.pid == pid) return &c;
  return nullptr;
}

// True when no connection other than p_ccb_last uses the link, which includes the case where none
// does.
BOOLEAN avct_lcb_last_ccb(tAVCT_LCB* p_lcb, tAVCT_CCB* p_ccb_last) {
  AVCT_TRACE_WARNING("avct_lcb_last_ccb");
  for (tAVCT_CCB& c : avct_cb.ccb) {
    AVCT_TRACE_WARNING("%x: aloc:%d, lcb:0x%x/0x%x, ccb:0x%x/0x%x", avct_ccb_to_idx(&c), c.allocated,
                       c.p_lcb ? c.p_lcb->allocated : 0, p_lcb->allocated, avct_ccb_to_idx(&c),
                       avct_ccb_to_idx(p_ccb_last));
    if ((c.allocated & AVCT_ALOC_LCB) && c.p_lcb == p_lcb && &c != p_ccb_last) return FALSE;
  }
  return TRUE;
}

// ---- API ------------------------------------------------------------------

void AVCT_Register(UINT16 mtu, UINT16 mtu_br, UINT8 sec_mask) {
  AVCT_TRACE_API("AVCT_Register");
  L2CA_Register(AVCT_PSM, &avct_l2c_appl);
  BTM_SetSecurityLevel(TRUE, "", 39, sec_mask, AVCT_PSM, 0, 0);
  BTM_SetSecurityLevel(FALSE, "", 39, sec_mask, AVCT_PSM, 0, 0);
  avct_cb = tAVCT_CB{};
  L2CA_Register(AVCT_BR_PSM, &avct_l2c_br_appl);
  BTM_SetSecurityLevel(TRUE, "", 43, sec_mask, AVCT_BR_PSM, 0, 0);
  BTM_SetSecurityLevel(FALSE, "", 43, sec_mask, AVCT_BR_PSM, 0, 0);
  // The MTUs are set after the reset above, which would wipe them. Values under the minimum are
  // raised to it.
  avct_cb.mtu = mtu < AVCT_MIN_CONTROL_MTU ? AVCT_MIN_CONTROL_MTU : mtu;
  avct_cb.mtu_br = mtu_br < AVCT_MIN_BROWSE_MTU ? AVCT_MIN_BROWSE_MTU : mtu_br;
  avct_cb.trace_level = BT_TRACE_LEVEL_WARNING;
}

void AVCT_Deregister() {
  AVCT_TRACE_API("AVCT_Deregister");
  L2CA_Deregister(AVCT_PSM);
}

// An acceptor only reserves a connection, with no link and peer_addr unused. An initiator is bound
// to the peer's link, which is created if needed. The handle is written before the later checks,
// so it is valid only when AVCT_SUCCESS is returned.
UINT16 AVCT_CreateConn(UINT8* p_handle, const tAVCT_CC* p_cc, const BD_ADDR peer_addr) {
  AVCT_TRACE_API("AVCT_CreateConn: %d, control:%d", p_cc->role, p_cc->control);
  tAVCT_CCB* p_ccb = avct_ccb_alloc(p_cc);
  if (p_ccb == nullptr) return AVCT_NO_RESOURCES;
  *p_handle = avct_ccb_to_idx(p_ccb);
  if (p_cc->role == AVCT_ACP) return AVCT_SUCCESS;
  tAVCT_LCB* p_lcb = avct_lcb_by_bd(peer_addr);
  if (p_lcb == nullptr) {
    p_lcb = avct_lcb_alloc(peer_addr);
    if (p_lcb == nullptr) {
      avct_ccb_dealloc(p_ccb, AVCT_NO_EVT, 0, nullptr);
      return AVCT_NO_RESOURCES;
    }
  } else if (avct_lcb_has_pid(p_lcb, p_cc->pid)) {
    // One link carries a PID once. The check works because the new connection has no p_lcb yet;
    // bound earlier, it would find itself.
    avct_ccb_dealloc(p_ccb, AVCT_NO_EVT, 0, nullptr);
    return AVCT_PID_IN_USE;
  }
  p_ccb->p_lcb = p_lcb;
  AVCT_TRACE_DEBUG("ch_state: %d", p_lcb->ch_state);
  tAVCT_LCB_EVT e{};
  e.p_ccb = p_ccb;
  avct_lcb_event(p_lcb, AVCT_LCB_UL_BIND_EVT, &e);
  return AVCT_SUCCESS;
}

// A bound connection is released through its link's state machine. One without a link, such as a
// waiting acceptor, is freed directly and its callback is not called.
UINT16 AVCT_RemoveConn(UINT8 handle) {
  AVCT_TRACE_API("AVCT_RemoveConn");
  tAVCT_CCB* p_ccb = avct_ccb_by_idx(handle);
  if (p_ccb == nullptr) return AVCT_BAD_HANDLE;
  if (p_ccb->p_lcb) {
    tAVCT_LCB_EVT e{};
    e.p_ccb = p_ccb;
    avct_lcb_event(p_ccb->p_lcb, AVCT_LCB_UL_UNBIND_EVT, &e);
  } else {
    avct_ccb_dealloc(p_ccb, AVCT_NO_EVT, 0, nullptr);
  }
  return AVCT_SUCCESS;
}

UINT16 AVCT_GetPeerMtu(UINT8 handle) {
  tAVCT_CCB* p_ccb = avct_ccb_by_idx(handle);
  if (p_ccb && p_ccb->p_lcb) return p_ccb->p_lcb->peer_mtu;
  return L2CAP_DEFAULT_MTU;
}

// Needs an existing connection. An acceptor only marks it as allowing browsing, while an initiator
// also needs a control link, because the browsing block is the one paired with that link.
UINT16 AVCT_CreateBrowse(UINT8 handle, UINT8 role) {
  AVCT_TRACE_API("AVCT_CreateBrowse: %d", role);
  tAVCT_CCB* p_ccb = avct_ccb_by_idx(handle);
  if (p_ccb == nullptr) return AVCT_BAD_HANDLE;
  p_ccb->allocated |= AVCT_ALOC_BCB;
  if (role == AVCT_ACP) return AVCT_SUCCESS;
  if (p_ccb->p_lcb == nullptr) return AVCT_NOT_OPEN;
  if (p_ccb->p_lcb->allocated > AVCT_NUM_LINKS) return AVCT_BAD_HANDLE;
  tAVCT_BCB* p_bcb = avct_bcb_by_lcb(p_ccb->p_lcb);
  p_bcb->allocated = p_ccb->p_lcb->allocated;
  p_ccb->p_bcb = p_bcb;
  AVCT_TRACE_DEBUG("ch_state: %d", p_bcb->ch_state);
  tAVCT_LCB_EVT e{};
  e.p_ccb = p_ccb;
  avct_bcb_event(p_bcb, AVCT_LCB_UL_BIND_EVT, &e);
  return AVCT_SUCCESS;
}

UINT16 AVCT_RemoveBrowse(UINT8 handle) {
  AVCT_TRACE_API("AVCT_RemoveBrowse");
  tAVCT_CCB* p_ccb = avct_ccb_by_idx(handle);
  if (p_ccb == nullptr) return AVCT_BAD_HANDLE;
  if (p_ccb->p_bcb) {
    tAVCT_LCB_EVT e{};
    e.p_ccb = p_ccb;
    avct_bcb_event(p_ccb->p_bcb, AVCT_LCB_UL_UNBIND_EVT, &e);
  }
  return AVCT_SUCCESS;
}

UINT16 AVCT_GetBrowseMtu(UINT8 handle) {
  tAVCT_CCB* p_ccb = avct_ccb_by_idx(handle);
  if (p_ccb && p_ccb->p_bcb) return p_ccb->p_bcb->peer_mtu;
  return AVCT_MIN_BROWSE_MTU;
}

// Consumes p_msg on each path where it is not null, errors included, so the caller must not touch
// it afterwards. AVCT_SUCCESS means the message was handed to a state machine, not that it was
// sent.
UINT16 AVCT_MsgReq(UINT8 handle, UINT8 label, UINT8 cr, BT_HDR* p_msg) {
  AVCT_TRACE_API("AVCT_MsgReq");
  if (p_msg == nullptr) return AVCT_NO_RESOURCES;
  AVCT_TRACE_API("len: %d", p_msg->len);
  tAVCT_CCB* p_ccb = avct_ccb_by_idx(handle);
  if (p_ccb == nullptr) {
    GKI_freebuf(p_msg);
    return AVCT_BAD_HANDLE;
  }
  if (p_ccb->p_lcb == nullptr) {
    GKI_freebuf(p_msg);
    return AVCT_NOT_OPEN;
  }
  tAVCT_LCB_EVT e{};
  e.ul_msg.p_buf = p_msg;
  e.ul_msg.p_ccb = p_ccb;
  e.ul_msg.label = label;
  e.ul_msg.cr = cr;
  if (p_msg->layer_specific != AVCT_DATA_BROWSE) {
    avct_lcb_event(p_ccb->p_lcb, AVCT_LCB_UL_MSG_EVT, &e);
    return AVCT_SUCCESS;
  }
  // A browsing message never goes on the control channel: it goes on the
  // browsing channel of the connection's link, or not at all.
  if (p_ccb->p_bcb == nullptr && !(p_ccb->allocated & AVCT_ALOC_BCB)) {
    GKI_freebuf(p_msg);
    return AVCT_BAD_HANDLE;
  }
  // An acceptor that called AVCT_CreateBrowse has only the mark and may have no browsing block
  // yet, so it is looked up from the link here.
  p_ccb->p_bcb = avct_bcb_by_lcb(p_ccb->p_lcb);
  avct_bcb_event(p_ccb->p_bcb, AVCT_LCB_UL_MSG_EVT, &e);
  return AVCT_SUCCESS;
}
