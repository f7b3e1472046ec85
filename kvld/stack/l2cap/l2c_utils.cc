// L2CAP's control blocks and their utilities, the signalling PDU
// writers, the configuration option reader and writer, configuration
// negotiation, and the channel lists with transmit selection.
#include <cstring>

#include "platform/qse_main.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/l2cap/l2c_btm_deps.h"
#include "stack/l2cap/l2c_int.h"

// ================= blocks =================

static void init_lcb_timers(tL2C_LCB* p_lcb) {
  GKI_init_timer_list_entry(&p_lcb->timer_entry);
  GKI_init_timer_list_entry(&p_lcb->info_timer_entry);
  p_lcb->timer_entry.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_lcb);
  p_lcb->info_timer_entry.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_lcb);
}

tL2C_LCB* l2cu_allocate_lcb(const BD_ADDR p_bd_addr, BOOLEAN is_bonding) {
  for (auto& lcb : l2cb.lcb_pool) {
    if (lcb.in_use) continue;
    {
      std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
      std::memset(static_cast<void*>(&lcb), 0, sizeof(lcb));
      std::memcpy(lcb.remote_bd_addr, p_bd_addr, BD_ADDR_LEN);
      lcb.in_use = TRUE;
      lcb.handle = HCI_INVALID_HANDLE;
    }
    init_lcb_timers(&lcb);
    lcb.link_state = LST_DISCONNECTED;
    lcb.link_flush_tout = 0xFFFF;
    lcb.id = 1;
    lcb.is_bonding = is_bonding;
    lcb.idle_timeout = l2cb.idle_timeout;
    GKI_init_q(&lcb.link_xmit_data_q);
    l2cb.num_active_links++;
    l2c_link_adjust_allocation();
    return &lcb;
  }
  return nullptr;
}

void l2cu_release_lcb(tL2C_LCB* p_lcb) {
  if (!p_lcb->in_use) return;
  p_lcb->is_bonding = FALSE;
  btu_stop_timer(&p_lcb->timer_entry);
  btu_stop_timer(&p_lcb->info_timer_entry);
  {
    std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
    l2c_link_forget_rcv(p_lcb);
    p_lcb->in_use = FALSE;
  }
  btm_remove_sco_links(p_lcb->remote_bd_addr);
  for (int i = 0; i < L2CAP_NUM_FIXED_CHNLS; ++i) {
    if (tL2C_CCB* p_fccb = p_lcb->p_fixed_ccbs[i]) {
      p_lcb->p_fixed_ccbs[i] = nullptr;
      if (l2cb.fixed_reg[i].pL2CA_FixedConn_Cb) l2cb.fixed_reg[i].pL2CA_FixedConn_Cb(p_lcb->remote_bd_addr, FALSE, 0);
      p_fccb->p_lcb = nullptr;
      l2cu_release_ccb(p_fccb);
    }
  }
  while (p_lcb->p_llcb_list) l2c_amp_release_llcb(p_lcb->p_llcb_list);
  while (p_lcb->ccb_queue.p_first_ccb) l2cu_release_ccb(p_lcb->ccb_queue.p_first_ccb);
  if (p_lcb->link_state == LST_CONNECTED || p_lcb->link_state == LST_DISCONNECTING)
    btm_acl_removed(p_lcb->remote_bd_addr);
  while (void* p = GKI_dequeue(&p_lcb->link_xmit_data_q)) GKI_freebuf(p);
  if (l2cb.num_active_links) l2cb.num_active_links--;
  p_lcb->link_state = LST_DISCONNECTED;
  l2c_link_adjust_allocation();
  if (p_lcb->p_echo_rsp_cb) {
    tL2CA_ECHO_RSP_CB* p_cb = p_lcb->p_echo_rsp_cb;
    p_lcb->p_echo_rsp_cb = nullptr;
    p_cb(L2CAP_PING_RESULT_NO_LINK);
  }
}

tL2C_LCB* l2cu_find_lcb_by_bd_addr(const BD_ADDR p_bd_addr) {
  for (auto& lcb : l2cb.lcb_pool)
    if (lcb.in_use && std::memcmp(lcb.remote_bd_addr, p_bd_addr, BD_ADDR_LEN) == 0) return &lcb;
  return nullptr;
}

tL2C_LCB* l2cu_find_lcb_by_handle(UINT16 handle) {
  for (auto& lcb : l2cb.lcb_pool)
    if (lcb.in_use && lcb.handle == handle) return &lcb;
  return nullptr;
}

tL2C_LCB* l2cu_find_lcb_by_state(UINT8 state) {
  for (auto& lcb : l2cb.lcb_pool)
    if (lcb.in_use && lcb.link_state == state) return &lcb;
  return nullptr;
}

static void init_cfg(tL2CAP_CHNL_CFG* p_cfg) {
  std::memset(p_cfg, 0, sizeof(*p_cfg));
  p_cfg->mtu = L2CAP_DEFAULT_MTU;
  p_cfg->flush_to = L2CAP_DEFAULT_FLUSH_TO;
  p_cfg->qos.service_type = 1;
  p_cfg->qos.latency = 0xFFFFFFFF;
  p_cfg->qos.delay_variation = 0xFFFFFFFF;
}

tL2C_CCB* l2cu_allocate_ccb(tL2C_LCB* p_lcb, UINT16 cid) {
  if (!l2cb.p_free_ccb_first) return nullptr;
  tL2C_CCB* p_ccb;
  if (cid == 0) {
    p_ccb = l2cb.p_free_ccb_first;
    l2cb.p_free_ccb_first = p_ccb->p_next_ccb;
    if (l2cb.p_free_ccb_first) l2cb.p_free_ccb_first->p_prev_ccb = nullptr;
    else l2cb.p_free_ccb_last = nullptr;
  } else {
    if (cid < L2CAP_BASE_APPL_CID || cid >= L2CAP_BASE_APPL_CID + MAX_L2CAP_CHANNELS) return nullptr;
    p_ccb = &l2cb.ccb_pool[cid - L2CAP_BASE_APPL_CID];
    tL2C_CCB* p = l2cb.p_free_ccb_first;
    while (p && p != p_ccb) p = p->p_next_ccb;
    if (!p) {
      L2CAP_TRACE_ERROR("l2cu_allocate_ccb: could not find CCB for CID 0x%04x in the free list", cid);
      return nullptr;
    }
    if (p_ccb->p_prev_ccb) p_ccb->p_prev_ccb->p_next_ccb = p_ccb->p_next_ccb;
    else l2cb.p_free_ccb_first = p_ccb->p_next_ccb;
    if (p_ccb->p_next_ccb) p_ccb->p_next_ccb->p_prev_ccb = p_ccb->p_prev_ccb;
    else l2cb.p_free_ccb_last = p_ccb->p_prev_ccb;
  }
  UINT8 keep_cfg_done = p_ccb->config_done;
  std::memset(static_cast<void*>(p_ccb), 0, sizeof(*p_ccb));
  p_ccb->in_use = TRUE;
  p_ccb->local_cid = UINT16(L2CAP_BASE_APPL_CID + (p_ccb - l2cb.ccb_pool));
  p_ccb->ccb_priority = L2CAP_CHNL_PRIORITY_LOW;
  p_ccb->p_lcb = p_lcb;
  init_cfg(&p_ccb->our_cfg);
  init_cfg(&p_ccb->peer_cfg);
  p_ccb->max_rx_mtu = L2CAP_MTU_SIZE;
  p_ccb->ertm_info.preferred_mode = L2CAP_FCR_BASIC_MODE;
  p_ccb->ertm_info.allowed_modes = L2CAP_FCR_CHAN_OPT_BASIC;
  p_ccb->ertm_info.user_rx_pool_id = HCI_ACL_POOL_ID;
  p_ccb->ertm_info.user_tx_pool_id = HCI_ACL_POOL_ID;
  p_ccb->ertm_info.fcr_rx_pool_id = HCI_ACL_POOL_ID;
  p_ccb->ertm_info.fcr_tx_pool_id = HCI_ACL_POOL_ID;
  p_ccb->fcr_cfg_tries = 2;
  GKI_init_timer_list_entry(&p_ccb->timer_entry);
  GKI_init_timer_list_entry(&p_ccb->fcrb.ack_timer);
  GKI_init_timer_list_entry(&p_ccb->fcrb.mon_retrans_timer);
  p_ccb->timer_entry.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_ccb);
  p_ccb->fcrb.ack_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_ccb);
  p_ccb->fcrb.mon_retrans_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_ccb);
  GKI_init_q(&p_ccb->fcrb.waiting_for_ack_q);
  GKI_init_q(&p_ccb->fcrb.srej_rcv_hold_q);
  GKI_init_q(&p_ccb->fcrb.retrans_q);
  p_ccb->tx_mps = UINT16(GKI_get_pool_bufsize(HCI_ACL_POOL_ID) - 32);
  GKI_init_q(&p_ccb->xmit_hold_q);
  p_ccb->buff_quota = 2;
  p_ccb->config_done = cid ? keep_cfg_done : 0;
  p_ccb->rx_data_rate = 1;
  p_ccb->tx_data_rate = 1;
  p_ccb->chnl_state = CST_CLOSED;
  if (p_lcb) l2cu_enqueue_ccb(p_ccb);
  l2c_link_adjust_chnl_allocation();
  return p_ccb;
}

BOOLEAN l2cu_link_may_take_peer_ccb(const tL2C_LCB* p_lcb) {
  UINT16 on_link = 0, free_ccbs = 0;
  for (const tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p; p = p->p_next_ccb) on_link++;
  for (const auto& c : l2cb.ccb_pool)
    if (!c.in_use) free_ccbs++;
  return on_link < L2CAP_MAX_PEER_CCBS_PER_LINK && free_ccbs > L2CAP_CCBS_KEPT_FOR_LOCAL;
}

void l2cu_release_ccb(tL2C_CCB* p_ccb) {
  if (!p_ccb->in_use) return;
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  tL2C_RCB* p_rcb = p_ccb->p_rcb;
  if (p_rcb && p_rcb->psm != p_rcb->real_psm) btm_sec_clr_service_by_psm(p_rcb->psm);
  btu_stop_timer(&p_ccb->timer_entry);
  while (void* p = GKI_dequeue(&p_ccb->xmit_hold_q)) GKI_freebuf(p);
  l2c_fcr_cleanup(p_ccb);
  if (p_lcb) {
    // Frames of this channel still waiting for the controller go with it.
    BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&p_lcb->link_xmit_data_q));
    while (p_buf) {
      BT_HDR* p_next = static_cast<BT_HDR*>(GKI_getnext(p_buf));
      if (p_buf->event == p_ccb->local_cid) {
        GKI_remove_from_queue(&p_lcb->link_xmit_data_q, p_buf);
        GKI_freebuf(p_buf);
      }
      p_buf = p_next;
    }
  }
  if (tL2C_AMP_LLCB* p_llcb = p_ccb->p_llcb) {
    BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&p_llcb->xmit_q));
    while (p_buf) {
      BT_HDR* p_next = static_cast<BT_HDR*>(GKI_getnext(p_buf));
      if (p_buf->event == p_ccb->local_cid) {
        GKI_remove_from_queue(&p_llcb->xmit_q, p_buf);
        GKI_freebuf(p_buf);
      }
      p_buf = p_next;
    }
    l2cu_dequeue_ccb(p_ccb);
    p_ccb->p_llcb = nullptr;
    p_ccb->p_lcb = nullptr;
  } else if (p_ccb->local_cid >= L2CAP_BASE_APPL_CID && p_lcb) {
    l2cu_dequeue_ccb(p_ccb);
    p_ccb->p_lcb = nullptr;
  }
  for (auto& l : l2cb.lcb_pool)
    for (auto& f : l.p_fixed_ccbs)
      if (f == p_ccb) f = nullptr;
  p_ccb->p_next_ccb = nullptr;
  p_ccb->p_prev_ccb = l2cb.p_free_ccb_last;
  if (l2cb.p_free_ccb_last) l2cb.p_free_ccb_last->p_next_ccb = p_ccb;
  else l2cb.p_free_ccb_first = p_ccb;
  l2cb.p_free_ccb_last = p_ccb;
  p_ccb->in_use = FALSE;
  p_ccb->p_lcb = nullptr;
  if (p_lcb && p_lcb->in_use && p_lcb->link_state == LST_CONNECTED) {
    if (!p_lcb->ccb_queue.p_first_ccb)
      l2cu_no_dynamic_ccbs(p_lcb);
    else
      l2c_link_adjust_chnl_allocation();
  }
}

tL2C_CCB* l2cu_find_ccb_by_cid(tL2C_LCB* p_lcb, UINT16 local_cid) {
  if (local_cid < L2CAP_BASE_APPL_CID || local_cid >= L2CAP_BASE_APPL_CID + MAX_L2CAP_CHANNELS) return nullptr;
  tL2C_CCB* p_ccb = &l2cb.ccb_pool[local_cid - L2CAP_BASE_APPL_CID];
  // A fixed channel's block sits in the pool too but answers only to its
  // fixed CID, never to the dynamic CID of its slot.
  if (!p_ccb->in_use || p_ccb->local_cid != local_cid) return nullptr;
  if (p_lcb && p_lcb != p_ccb->p_lcb) return nullptr;
  return p_ccb;
}

tL2C_CCB* l2cu_find_ccb_by_remote_cid(tL2C_LCB* p_lcb, UINT16 remote_cid) {
  if (!p_lcb) return nullptr;
  for (tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p; p = p->p_next_ccb)
    if (p->in_use && p->remote_cid == remote_cid) return p;
  // A channel on an AMP logical link sits in that link's list, not the
  // ACL link's; its signalling still comes over the ACL link.
  for (auto& c : l2cb.ccb_pool)
    if (c.in_use && c.p_lcb == p_lcb && c.p_llcb && c.remote_cid == remote_cid) return &c;
  return nullptr;
}

tL2C_RCB* l2cu_allocate_rcb(UINT16 psm) {
  for (auto& rcb : l2cb.rcb_pool) {
    if (rcb.in_use) continue;
    std::memset(&rcb, 0, sizeof(rcb));
    rcb.in_use = TRUE;
    rcb.psm = psm;
    return &rcb;
  }
  return nullptr;
}

void l2cu_release_rcb(tL2C_RCB* p_rcb) {
  p_rcb->in_use = FALSE;
  p_rcb->psm = 0;
}

tL2C_RCB* l2cu_find_rcb_by_psm(UINT16 psm) {
  for (auto& rcb : l2cb.rcb_pool)
    if (rcb.in_use && rcb.psm == psm) return &rcb;
  return nullptr;
}

UINT8 l2cu_get_num_hi_priority() {
  UINT8 n = 0;
  for (auto& lcb : l2cb.lcb_pool)
    if (lcb.in_use && lcb.acl_priority == L2CAP_PRIORITY_HIGH) n++;
  return n;
}

BOOLEAN l2cu_lcb_disconnecting() {
  for (auto& lcb : l2cb.lcb_pool) {
    if (!lcb.in_use) continue;
    if (!lcb.ccb_queue.p_first_ccb || lcb.link_state == LST_DISCONNECTING) return TRUE;
    tL2C_CCB* p = lcb.ccb_queue.p_first_ccb;
    if (p == lcb.ccb_queue.p_last_ccb && p->in_use &&
        (p->chnl_state == CST_W4_L2CAP_DISCONNECT_RSP || p->chnl_state == CST_W4_L2CA_DISCONNECT_RSP))
      return TRUE;
  }
  return FALSE;
}

UINT8 l2cu_get_conn_role(tL2C_LCB*) { return l2cb.desire_role; }

void l2cu_adj_id(tL2C_LCB* p_lcb, UINT8 adj_mask) {
  if ((adj_mask & 0x02) && p_lcb->id == 0) p_lcb->id = 1;
}

static UINT8 next_id(tL2C_LCB* p_lcb, UINT8 mask = 3) {
  p_lcb->id++;
  l2cu_adj_id(p_lcb, mask);
  return p_lcb->id;
}

void l2cu_set_non_flushable_pbf(BOOLEAN supported) {
  l2cb.non_flush_pb_flags = supported ? 0x0000 : L2CAP_FLUSHABLE_PB;
}

BOOLEAN l2cu_initialize_fixed_ccb(tL2C_LCB* p_lcb, UINT16 fixed_cid, const tL2CAP_FCR_SETTINGS* p_fcr) {
  int idx = fixed_cid - L2CAP_FIRST_FIXED_CHNL;
  if (idx < 0 || idx >= L2CAP_NUM_FIXED_CHNLS) return FALSE;
  if (p_lcb->p_fixed_ccbs[idx]) return TRUE;
  // A fixed channel takes the last free block, so that the dynamic
  // channels' CIDs do not depend on which fixed channels came up first.
  const tL2C_CCB* p_last = l2cb.p_free_ccb_last;
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(nullptr, p_last ? UINT16(L2CAP_BASE_APPL_CID + (p_last - l2cb.ccb_pool)) : 0);
  if (!p_ccb) return FALSE;
  btu_stop_timer(&p_lcb->timer_entry);
  p_ccb->local_cid = fixed_cid;
  p_ccb->remote_cid = fixed_cid;
  if (p_fcr) {
    p_ccb->our_cfg.fcr = *p_fcr;
    p_ccb->peer_cfg.fcr = *p_fcr;
    p_ccb->ertm_info.user_rx_pool_id = HCI_ACL_POOL_ID;
    p_ccb->ertm_info.user_tx_pool_id = HCI_ACL_POOL_ID;
    p_ccb->ertm_info.fcr_rx_pool_id = HCI_ACL_POOL_ID;
    p_ccb->ertm_info.fcr_tx_pool_id = HCI_ACL_POOL_ID;
    p_ccb->fcrb.max_held_acks = UINT8(p_fcr->tx_win_sz / 3);
    if (p_fcr->mode != L2CAP_FCR_BASIC_MODE && p_fcr->mps) p_ccb->tx_mps = p_fcr->mps;
  }
  p_lcb->p_fixed_ccbs[idx] = p_ccb;
  if (p_lcb->link_state == LST_CONNECTED) p_ccb->chnl_state = CST_OPEN;
  p_ccb->p_lcb = p_lcb;
  p_ccb->fixed_chnl_idle_tout = l2cb.fixed_reg[idx].default_idle_tout;
  return TRUE;
}

void l2cu_process_fixed_chnl_resp(tL2C_LCB* p_lcb) {
  for (int i = 0; i < L2CAP_NUM_FIXED_CHNLS; ++i) {
    tL2CA_FIXED_CHNL_CB* p_cb = l2cb.fixed_reg[i].pL2CA_FixedConn_Cb;
    if (!p_cb) continue;
    UINT16 cid = UINT16(i + L2CAP_FIRST_FIXED_CHNL);
    if (p_lcb->peer_chnl_mask[0] & (1 << cid)) {
      if (p_lcb->p_fixed_ccbs[i]) p_lcb->p_fixed_ccbs[i]->chnl_state = CST_OPEN;
      p_cb(p_lcb->remote_bd_addr, TRUE, 0);
    } else if (p_lcb->p_fixed_ccbs[i]) {
      p_cb(p_lcb->remote_bd_addr, FALSE, 0);
      tL2C_CCB* p_fccb = p_lcb->p_fixed_ccbs[i];
      p_lcb->p_fixed_ccbs[i] = nullptr;
      l2cu_release_ccb(p_fccb);
    }
  }
}

// ================= link creation and idle handling =================

BOOLEAN l2cu_create_conn(tL2C_LCB* p_lcb) {
  for (auto& other : l2cb.lcb_pool) {
    if (!other.in_use || &other == p_lcb || other.link_role != BTM_ROLE_SLAVE) continue;
    BOOLEAN sco = btm_is_sco_active_by_bdaddr(other.remote_bd_addr);
    L2CAP_TRACE_API("l2cu_create_conn - btm_is_sco_active_by_bdaddr() is_sco_active = %s", sco ? "TRUE" : "FALSE");
    if (sco || !btm_local_supports_role_switch()) continue;
    p_lcb->link_role = BTM_ROLE_MASTER;
    p_lcb->link_state = LST_CONNECTING_WAIT_SWITCH;
    if (BTM_SwitchRole(other.remote_bd_addr, BTM_ROLE_MASTER, nullptr) == BTM_CMD_STARTED) {
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_ROLE_SWITCH_TOUT);
      return TRUE;
    }
  }
  p_lcb->link_state = LST_CONNECTING;
  return l2cu_create_conn_after_switch(p_lcb);
}

BOOLEAN l2cu_create_conn_after_switch(tL2C_LCB* p_lcb) {
  UINT16 num_acl = BTM_GetNumAclLinks();
  BOOLEAN no_hi = l2cu_get_num_hi_priority() == 0;
  UINT8 allow_switch = 0;
  if (btm_local_supports_role_switch() &&
      ((num_acl < 3 && !l2cb.disallow_switch) || (no_hi && p_lcb->is_bonding)))
    allow_switch = 1;
  L2CAP_TRACE_DEBUG("l2cu_create_conn_after_switch :%d num_acl:%d no_hi: %d is_bonding:%d", l2cb.disallow_switch,
                    num_acl, no_hi, p_lcb->is_bonding);
  UINT8 psrm, psm;
  UINT16 clock_offset;
  btm_get_page_params(p_lcb->remote_bd_addr, &psrm, &psm, &clock_offset);
  p_lcb->link_state = LST_CONNECTING;
  if (!btsnd_hcic_create_conn(p_lcb->remote_bd_addr, 0x0018, psrm, psm, clock_offset, allow_switch)) {
    L2CAP_TRACE_ERROR("L2CAP - no buffer for l2cu_create_conn");
    l2cu_release_lcb(p_lcb);
    return FALSE;
  }
  btm_acl_update_busy_level(2);
  btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_CONNECT_TOUT);
  return TRUE;
}

void l2cu_no_dynamic_ccbs(tL2C_LCB* p_lcb) {
  UINT16 timeout = p_lcb->idle_timeout;
  for (auto* p_f : p_lcb->p_fixed_ccbs)
    if (p_f && p_f->fixed_chnl_idle_tout > timeout) timeout = p_f->fixed_chnl_idle_tout;
  if (p_lcb->is_bonding) return;
  if (timeout == 0) {
    L2CAP_TRACE_DEBUG("l2cu_no_dynamic_ccbs() IDLE timer 0, disconnecting link");
    UINT8 rc = btm_sec_disconnect(p_lcb->handle, 0x13);
    if (rc == BTM_CMD_STARTED) {
      p_lcb->link_state = LST_DISCONNECTING;
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_DISCONNECT_TOUT);
    } else if (rc == BTM_SUCCESS) {
      p_lcb->link_state = LST_DISCONNECTING;
      btu_stop_timer(&p_lcb->timer_entry);
    } else {
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, 2);
    }
  } else if (timeout == 0xFFFF) {
    btu_stop_timer(&p_lcb->timer_entry);
  } else {
    L2CAP_TRACE_DEBUG("l2cu_no_dynamic_ccbs() starting IDLE timeout: %d", timeout);
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, timeout);
  }
}

BOOLEAN l2cu_start_post_bond_timer(UINT16 handle) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
  if (!p_lcb) return TRUE;
  p_lcb->is_bonding = FALSE;
  if (p_lcb->ccb_queue.p_first_ccb) return FALSE;
  if (p_lcb->link_state != LST_CONNECTED && p_lcb->link_state != LST_CONNECTING &&
      p_lcb->link_state != LST_DISCONNECTING)
    return FALSE;
  if (p_lcb->idle_timeout == 0) {
    if (btsnd_hcic_disconnect(p_lcb->handle, 0x13)) {
      p_lcb->link_state = LST_DISCONNECTING;
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_DISCONNECT_TOUT);
    } else {
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, 2);
    }
  } else {
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_BONDING_TIMEOUT);
  }
  return TRUE;
}

void l2cu_update_lcb_4_bonding(const BD_ADDR p_bd_addr, BOOLEAN is_bonding) {
  if (tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bd_addr)) p_lcb->is_bonding = is_bonding;
}

// The security manager's dedicated bonding link: a link block for the
// peer (the one it has, or a new one marked as bonding), paged through
// the usual path, released again when the page cannot start.
BOOLEAN l2cu_allocate_lcb_for_bonding(const BD_ADDR bda) {
  return BOOLEAN(l2cu_find_lcb_by_bd_addr(bda) || l2cu_allocate_lcb(bda, TRUE));
}

BOOLEAN l2cu_create_conn_for_bonding(const BD_ADDR bda) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bda);
  return BOOLEAN(p_lcb && l2cu_create_conn(p_lcb));
}

void l2cu_release_lcb_of(const BD_ADDR bda) {
  if (tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bda)) l2cu_release_lcb(p_lcb);
}

void l2cu_device_reset() {
  for (auto& lcb : l2cb.lcb_pool)
    if (lcb.in_use && lcb.handle != HCI_INVALID_HANDLE) l2c_link_hci_disc_comp(lcb.handle, 0xFF);
}

BOOLEAN l2cu_set_acl_priority(const BD_ADDR bd_addr, UINT8 priority, BOOLEAN reset_after_rs) {
  // The vendor command of the controller's maker is not sent: the maker's
  // company identifier is not configured, so only the priority is kept.
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CAP - no LCB for L2CA_SetAclPriority");
    return FALSE;
  }
  if (!reset_after_rs && p_lcb->acl_priority != priority) {
    p_lcb->acl_priority = priority;
    l2c_link_adjust_allocation();
  }
  return TRUE;
}

void l2cu_resubmit_pending_sec_req(const BD_ADDR p_bda) {
  L2CAP_TRACE_DEBUG("l2cu_resubmit_pending_sec_req  p_bda: 0x%08x", p_bda ? 1u : 0u);
  auto resubmit = [](tL2C_LCB* p_lcb) {
    for (tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p;) {
      tL2C_CCB* p_next = p->p_next_ccb;
      l2c_csm_execute(p, L2CEVT_SEC_RE_SEND_CMD, nullptr);
      p = p_next;
    }
  };
  if (p_bda) {
    tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bda);
    if (!p_lcb) {
      L2CAP_TRACE_WARNING("l2cu_resubmit_pending_sec_req - unknown BD_ADDR");
      return;
    }
    resubmit(p_lcb);
  } else {
    for (auto& lcb : l2cb.lcb_pool)
      if (lcb.in_use) resubmit(&lcb);
  }
}

void l2cu_disconnect_chnl(tL2C_CCB* p_ccb) {
  UINT16 cid = p_ccb->local_cid;
  if (cid < L2CAP_BASE_APPL_CID) {
    L2CAP_TRACE_ERROR("L2CAP - disconnect_chnl CID: 0x%04x Ignored", cid);
    return;
  }
  L2CAP_TRACE_WARNING("L2CAP - disconnect_chnl CID: 0x%04x", cid);
  l2cu_send_peer_disc_req(p_ccb);
  tL2CA_DISCONNECT_IND_CB* p_cb = p_ccb->p_rcb ? p_ccb->p_rcb->api.pL2CA_DisconnectInd_Cb : nullptr;
  l2cu_release_ccb(p_ccb);
  if (p_cb) p_cb(cid, FALSE);
}

// ================= PDU writers =================

BT_HDR* l2cu_build_header(tL2C_LCB* p_lcb, UINT16 len, UINT8 cmd, UINT8 id) {
  BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(L2CAP_CMD_POOL_ID));
  if (!p_buf) {
    L2CAP_TRACE_ERROR("l2cu_build_header - no buffer");
    return nullptr;
  }
  UINT16 room = UINT16(GKI_get_buf_size(p_buf) - BT_HDR_SIZE);
  if (UINT32(len) + 12 + 1 > room) {
    GKI_freebuf(p_buf);
    L2CAP_TRACE_ERROR("l2cu_build_header - no buffer");
    return nullptr;
  }
  // One byte in front of the ACL header for the transport's packet type.
  p_buf->offset = 1;
  p_buf->len = UINT16(len + 12);
  p_buf->layer_specific = 0;
  p_buf->event = 0;
  kvl::ByteWriter w(bt_hdr_data(p_buf), 12);
  w.u16le(UINT16(p_lcb->handle | (l2cb.non_flush_pb_flags ? L2CAP_FLUSHABLE_PB : 0)));
  w.u16le(UINT16(len + 8));
  w.u16le(UINT16(len + 4));
  w.u16le(L2CAP_SIGNALLING_CID);
  w.u8(cmd);
  w.u8(id);
  w.u16le(len);
  return p_buf;
}

static UINT8* cmd_data(BT_HDR* p_buf) { return bt_hdr_data(p_buf) + 12; }

static void send_cmd(tL2C_LCB* p_lcb, tL2C_CCB* p_ccb, BT_HDR* p_buf) { l2c_link_check_send_pkts(p_lcb, p_ccb, p_buf); }

void l2cu_send_peer_cmd_reject(tL2C_LCB* p_lcb, UINT16 reason, UINT8 rem_id, UINT16 p1, UINT16 p2) {
  UINT16 len = reason == L2CAP_CMD_REJ_MTU_EXCEEDED ? 4 : reason == L2CAP_CMD_REJ_INVALID_CID ? 6 : 2;
  BT_HDR* p_buf = l2cu_build_header(p_lcb, len, L2CAP_CMD_REJECT, rem_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer cmd_rej");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), len);
  w.u16le(reason);
  if (len >= 4) w.u16le(p1);
  if (len >= 6) w.u16le(p2);
  send_cmd(p_lcb, nullptr, p_buf);
}

void l2cu_send_peer_connect_req(tL2C_CCB* p_ccb) {
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  p_ccb->local_id = next_id(p_lcb);
  BOOLEAN amp = p_ccb->rem_ctrlr_id != 0;
  UINT16 len = amp ? 5 : 4;
  BT_HDR* p_buf = l2cu_build_header(p_lcb, len, amp ? L2CAP_CMD_AMP_CONN_REQ : L2CAP_CMD_CONN_REQ, p_ccb->local_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for conn_req");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), len);
  w.u16le(p_ccb->p_rcb ? p_ccb->p_rcb->real_psm : 0);
  w.u16le(p_ccb->local_cid);
  if (amp) w.u8(p_ccb->rem_ctrlr_id);
  send_cmd(p_lcb, p_ccb, p_buf);
}

void l2cu_send_peer_connect_rsp(tL2C_CCB* p_ccb, UINT16 result, UINT16 status) {
  if (result == L2CAP_CONN_PENDING) {
    if (p_ccb->flags & CCB_FLAG_SENT_PENDING) return;
    p_ccb->flags |= CCB_FLAG_SENT_PENDING;
  }
  BOOLEAN amp = p_ccb->rem_ctrlr_id != 0;
  BT_HDR* p_buf =
      l2cu_build_header(p_ccb->p_lcb, 8, amp ? L2CAP_CMD_AMP_CONN_RSP : L2CAP_CMD_CONN_RSP, p_ccb->remote_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for conn_rsp");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), 8);
  w.u16le(p_ccb->local_cid);
  w.u16le(p_ccb->remote_cid);
  w.u16le(result);
  w.u16le(status);
  send_cmd(p_ccb->p_lcb, p_ccb, p_buf);
}

void l2cu_reject_connection(tL2C_LCB* p_lcb, UINT16 remote_cid, UINT8 rem_id, UINT16 result, UINT8 code) {
  UINT8 rsp = code == L2CAP_CMD_AMP_CONN_REQ ? L2CAP_CMD_AMP_CONN_RSP : L2CAP_CMD_CONN_RSP;
  BT_HDR* p_buf = l2cu_build_header(p_lcb, 8, rsp, rem_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for conn_req");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), 8);
  w.u16le(0);
  w.u16le(remote_cid);
  w.u16le(result);
  w.u16le(0);
  send_cmd(p_lcb, nullptr, p_buf);
}

UINT16 l2cu_cfg_options_len(const tL2CAP_CHNL_CFG* p_cfg, BOOLEAN is_rsp) {
  UINT16 n = 0;
  if (p_cfg->mtu_present) n += 2 + L2CAP_CFG_MTU_OPTION_LEN;
  if (p_cfg->flush_to_present) n += 2 + L2CAP_CFG_FLUSH_OPTION_LEN;
  if (p_cfg->qos_present) n += 2 + L2CAP_CFG_QOS_OPTION_LEN;
  if (p_cfg->fcr_present) n += 2 + L2CAP_CFG_FCR_OPTION_LEN;
  if (p_cfg->fcs_present && !is_rsp) n += 2 + L2CAP_CFG_FCS_OPTION_LEN;
  if (p_cfg->ext_flow_spec_present) n += 2 + L2CAP_CFG_EXT_FLOW_OPTION_LEN;
  return n;
}

UINT16 l2cu_write_cfg_options(UINT8* p, UINT16 room, const tL2CAP_CHNL_CFG* p_cfg, BOOLEAN is_rsp,
                              const tL2CAP_CHNL_CFG* p_our_timeouts) {
  kvl::ByteWriter w(p, room);
  if (p_cfg->mtu_present) {
    w.u8(L2CAP_CFG_TYPE_MTU);
    w.u8(L2CAP_CFG_MTU_OPTION_LEN);
    w.u16le(p_cfg->mtu);
  }
  if (p_cfg->flush_to_present) {
    w.u8(L2CAP_CFG_TYPE_FLUSH_TOUT);
    w.u8(L2CAP_CFG_FLUSH_OPTION_LEN);
    w.u16le(p_cfg->flush_to);
  }
  if (p_cfg->qos_present) {
    w.u8(L2CAP_CFG_TYPE_QOS);
    w.u8(L2CAP_CFG_QOS_OPTION_LEN);
    w.u8(p_cfg->qos.qos_flags);
    w.u8(p_cfg->qos.service_type);
    w.u32le(p_cfg->qos.token_rate);
    w.u32le(p_cfg->qos.token_bucket_size);
    w.u32le(p_cfg->qos.peak_bandwidth);
    w.u32le(p_cfg->qos.latency);
    w.u32le(p_cfg->qos.delay_variation);
  }
  if (p_cfg->fcr_present) {
    const tL2CAP_FCR_SETTINGS& t = p_our_timeouts ? p_our_timeouts->fcr : p_cfg->fcr;
    w.u8(L2CAP_CFG_TYPE_FCR);
    w.u8(L2CAP_CFG_FCR_OPTION_LEN);
    w.u8(p_cfg->fcr.mode);
    w.u8(p_cfg->fcr.tx_win_sz);
    w.u8(p_cfg->fcr.max_transmit);
    w.u16le(t.rtrans_tout);
    w.u16le(t.mon_tout);
    w.u16le(p_cfg->fcr.mps);
  }
  if (p_cfg->fcs_present && !is_rsp) {
    w.u8(L2CAP_CFG_TYPE_FCS);
    w.u8(L2CAP_CFG_FCS_OPTION_LEN);
    w.u8(p_cfg->fcs);
  }
  if (p_cfg->ext_flow_spec_present) {
    w.u8(L2CAP_CFG_TYPE_EXT_FLOW);
    w.u8(L2CAP_CFG_EXT_FLOW_OPTION_LEN);
    w.u8(p_cfg->ext_flow_spec.id);
    w.u8(p_cfg->ext_flow_spec.stype);
    w.u16le(p_cfg->ext_flow_spec.max_sdu_size);
    w.u32le(p_cfg->ext_flow_spec.sdu_inter_time);
    w.u32le(p_cfg->ext_flow_spec.access_latency);
    w.u32le(p_cfg->ext_flow_spec.flush_timeout);
  }
  return UINT16(w.size());
}

BOOLEAN l2cu_parse_cfg_options(const UINT8* p, UINT16 len, tL2CAP_CHNL_CFG* p_cfg, UINT16* p_rej_len,
                               BOOLEAN is_rsp) {
  kvl::ByteReader r(p, len);
  BOOLEAN ok = TRUE;
  *p_rej_len = 0;
  while (r.remaining() > 0) {
    if (r.remaining() < L2CAP_CFG_OPTION_OVERHEAD) return FALSE;  // a lone type byte
    UINT8 type = r.u8();
    UINT8 olen = r.u8();
    // An option running past the command is not read at all.
    if (olen > r.remaining()) return FALSE;
    kvl::ByteReader o(r.cur(), olen);
    r.skip(olen);
    auto exact = [&](UINT8 want) {
      if (olen != want) ok = FALSE;
      return olen == want;
    };
    switch (type) {
      case L2CAP_CFG_TYPE_MTU:
        if (exact(L2CAP_CFG_MTU_OPTION_LEN)) {
          p_cfg->mtu_present = TRUE;
          p_cfg->mtu = o.u16le();
        }
        break;
      case L2CAP_CFG_TYPE_FLUSH_TOUT:
        if (exact(L2CAP_CFG_FLUSH_OPTION_LEN)) {
          p_cfg->flush_to_present = TRUE;
          p_cfg->flush_to = o.u16le();
        }
        break;
      case L2CAP_CFG_TYPE_QOS:
        if (exact(L2CAP_CFG_QOS_OPTION_LEN)) {
          p_cfg->qos_present = TRUE;
          p_cfg->qos.qos_flags = o.u8();
          p_cfg->qos.service_type = o.u8();
          p_cfg->qos.token_rate = o.u32le();
          p_cfg->qos.token_bucket_size = o.u32le();
          p_cfg->qos.peak_bandwidth = o.u32le();
          p_cfg->qos.latency = o.u32le();
          p_cfg->qos.delay_variation = o.u32le();
        }
        break;
      case L2CAP_CFG_TYPE_FCR:
        if (exact(L2CAP_CFG_FCR_OPTION_LEN)) {
          p_cfg->fcr_present = TRUE;
          p_cfg->fcr.mode = o.u8();
          p_cfg->fcr.tx_win_sz = o.u8();
          p_cfg->fcr.max_transmit = o.u8();
          p_cfg->fcr.rtrans_tout = o.u16le();
          p_cfg->fcr.mon_tout = o.u16le();
          p_cfg->fcr.mps = o.u16le();
        }
        break;
      case L2CAP_CFG_TYPE_FCS:
        if (exact(L2CAP_CFG_FCS_OPTION_LEN)) {
          p_cfg->fcs_present = TRUE;
          p_cfg->fcs = o.u8();
        }
        break;
      case L2CAP_CFG_TYPE_EXT_FLOW:
        if (exact(L2CAP_CFG_EXT_FLOW_OPTION_LEN)) {
          p_cfg->ext_flow_spec_present = TRUE;
          p_cfg->ext_flow_spec.id = o.u8();
          p_cfg->ext_flow_spec.stype = o.u8();
          p_cfg->ext_flow_spec.max_sdu_size = o.u16le();
          p_cfg->ext_flow_spec.sdu_inter_time = o.u32le();
          p_cfg->ext_flow_spec.access_latency = o.u32le();
          p_cfg->ext_flow_spec.flush_timeout = o.u32le();
        }
        break;
      default:
        // Unknown: skipped silently with the hint bit, else sent back.
        if (!is_rsp && !(type & L2CAP_CFG_HINT_BIT)) *p_rej_len = UINT16(*p_rej_len + 2 + olen);
        break;
    }
  }
  return ok && *p_rej_len == 0;
}

void l2cu_send_peer_config_req(tL2C_CCB* p_ccb, const tL2CAP_CHNL_CFG* p_cfg) {
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  p_ccb->local_id = next_id(p_lcb);
  UINT16 olen = l2cu_cfg_options_len(p_cfg, FALSE);
  BT_HDR* p_buf = l2cu_build_header(p_lcb, UINT16(4 + olen), L2CAP_CMD_CONFIG_REQ, p_ccb->local_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for conn_req");
    return;
  }
  UINT8* p = cmd_data(p_buf);
  kvl::ByteWriter w(p, 4);
  w.u16le(p_ccb->remote_cid);
  w.u16le(p_cfg->flags);
  l2cu_write_cfg_options(p + 4, olen, p_cfg, FALSE, nullptr);
  send_cmd(p_lcb, p_ccb, p_buf);
}

void l2cu_send_peer_config_rsp(tL2C_CCB* p_ccb, const tL2CAP_CHNL_CFG* p_cfg) {
  UINT16 olen = l2cu_cfg_options_len(p_cfg, TRUE);
  BT_HDR* p_buf = l2cu_build_header(p_ccb->p_lcb, UINT16(6 + olen), L2CAP_CMD_CONFIG_RSP, p_ccb->remote_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for conn_req");
    return;
  }
  UINT8* p = cmd_data(p_buf);
  kvl::ByteWriter w(p, 6);
  w.u16le(p_ccb->remote_cid);
  w.u16le(p_cfg->flags);
  w.u16le(p_cfg->result);
  l2cu_write_cfg_options(p + 6, olen, p_cfg, TRUE, &p_ccb->our_cfg);
  send_cmd(p_ccb->p_lcb, p_ccb, p_buf);
}

void l2cu_send_peer_config_rej(tL2C_CCB* p_ccb, const UINT8* p_data, UINT16 data_len, UINT16 rej_len) {
  // The rejected options go back in one command buffer: those that do not
  // fit are left out, whole.
  const UINT16 room = UINT16(GKI_get_pool_bufsize(L2CAP_CMD_POOL_ID) - BT_HDR_SIZE - 12 - 1 - 6);
  auto each_rejected = [&](auto&& take) {
    kvl::ByteReader r(p_data, data_len);
    UINT16 counted = 0;
    while (r.remaining() >= 2 && counted < rej_len) {
      UINT8 type = r.u8();
      UINT8 olen = r.u8();
      if (olen > r.remaining()) break;
      const UINT8* p_val = r.cur();
      r.skip(olen);
      if ((type & L2CAP_CFG_HINT_BIT) || (type >= 1 && type <= 6)) continue;
      if (counted + 2 + olen > rej_len) break;
      counted = UINT16(counted + 2 + olen);
      if (!take(type, olen, p_val)) break;
    }
  };
  UINT16 fit = 0;
  each_rejected([&](UINT8, UINT8 olen, const UINT8*) {
    if (fit + 2 + olen > room) return false;
    fit = UINT16(fit + 2 + olen);
    return true;
  });
  if (fit < rej_len)
    L2CAP_TRACE_WARNING("L2CAP - cfg_rej cut to %u of %u bytes of options, CID: 0x%04x", fit, rej_len,
                        p_ccb->local_cid);
  BT_HDR* p_buf = l2cu_build_header(p_ccb->p_lcb, UINT16(6 + fit), L2CAP_CMD_CONFIG_RSP, p_ccb->remote_id);
  if (!p_buf) {
    L2CAP_TRACE_ERROR("L2CAP - no buffer for cfg_rej");
    return;
  }
  kvl::ByteWriter(bt_hdr_data(p_buf), p_buf->len).u16le(UINT16(p_ccb->p_lcb->handle | 0x2000));
  UINT8* out = cmd_data(p_buf);
  kvl::ByteWriter w(out, UINT16(6 + fit));
  w.u16le(p_ccb->remote_cid);
  w.u16le(0);
  w.u16le(L2CAP_CFG_UNKNOWN_OPTIONS);
  // Exactly the unknown options without hint bit that the reader counted.
  UINT16 copied = 0;
  each_rejected([&](UINT8 type, UINT8 olen, const UINT8* p_val) {
    if (copied + 2 + olen > fit) return false;
    w.u8(type);
    w.u8(olen);
    w.bytes(p_val, olen);
    copied = UINT16(copied + 2 + olen);
    return true;
  });
  send_cmd(p_ccb->p_lcb, p_ccb, p_buf);
}

void l2cu_send_peer_disc_req(tL2C_CCB* p_ccb) {
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  if (!p_lcb) return;
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
    while (BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->xmit_hold_q))) {
      l2cu_set_acl_hci_header(p_buf, p_ccb);
      l2c_link_check_send_pkts(p_lcb, p_ccb, p_buf);
    }
  }
  p_ccb->local_id = next_id(p_lcb);
  BT_HDR* p_buf = l2cu_build_header(p_lcb, 4, L2CAP_CMD_DISC_REQ, p_ccb->local_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for disc_req");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), 4);
  w.u16le(p_ccb->remote_cid);
  w.u16le(p_ccb->local_cid);
  send_cmd(p_lcb, p_ccb, p_buf);
}

void l2cu_send_peer_disc_rsp(tL2C_LCB* p_lcb, UINT8 remote_id, UINT16 local_cid, UINT16 remote_cid) {
  BT_HDR* p_buf = l2cu_build_header(p_lcb, 4, L2CAP_CMD_DISC_RSP, remote_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for disc_rsp");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), 4);
  w.u16le(local_cid);
  w.u16le(remote_cid);
  send_cmd(p_lcb, nullptr, p_buf);
}

void l2cu_send_peer_echo_req(tL2C_LCB* p_lcb, const UINT8* p_data, UINT16 data_len) {
  UINT8 id = next_id(p_lcb, 2);
  BT_HDR* p_buf = l2cu_build_header(p_lcb, data_len, L2CAP_CMD_ECHO_REQ, id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for echo_req");
    return;
  }
  if (data_len) std::memcpy(cmd_data(p_buf), p_data, data_len);
  send_cmd(p_lcb, nullptr, p_buf);
}

void l2cu_send_peer_echo_rsp(tL2C_LCB* p_lcb, UINT8 id, const UINT8* p_data, UINT16 data_len) {
  UINT16 maxlen = GKI_get_pool_bufsize(L2CAP_CMD_POOL_ID);
  if (maxlen > btu_cb.hcit_acl_pkt_size) maxlen = btu_cb.hcit_acl_data_size ? btu_cb.hcit_acl_data_size : maxlen;
  maxlen = UINT16(maxlen > 20 ? maxlen - 20 : 0);
  if (data_len > maxlen) data_len = 0;
  BT_HDR* p_buf = l2cu_build_header(p_lcb, data_len, L2CAP_CMD_ECHO_RSP, id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for echo_rsp");
    return;
  }
  if (data_len) std::memcpy(cmd_data(p_buf), p_data, data_len);
  send_cmd(p_lcb, nullptr, p_buf);
}

void l2cu_send_peer_info_req(tL2C_LCB* p_lcb, UINT16 info_type) {
  UINT8 id = next_id(p_lcb);
  BT_HDR* p_buf = l2cu_build_header(p_lcb, 2, L2CAP_CMD_INFO_REQ, id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for info_req");
    return;
  }
  L2CAP_TRACE_EVENT("l2cu_send_peer_info_req: type 0x%04x", info_type);
  kvl::ByteWriter w(cmd_data(p_buf), 2);
  w.u16le(info_type);
  p_lcb->w4_info_rsp = TRUE;
  btu_start_timer(&p_lcb->info_timer_entry, BTU_TTYPE_L2CAP_INFO, L2CAP_WAIT_INFO_RSP_TOUT);
  send_cmd(p_lcb, nullptr, p_buf);
}

void l2cu_send_peer_info_rsp(tL2C_LCB* p_lcb, UINT8 remote_id, UINT16 info_type) {
  UINT16 len = 4;
  if (info_type == L2CAP_CONNLESS_MTU_INFO_TYPE) len = 6;
  else if (info_type == L2CAP_EXTENDED_FEATURES_INFO_TYPE) len = 8;
  else if (info_type == L2CAP_FIXED_CHANNELS_INFO_TYPE) len = 4 + L2CAP_FIXED_CHNL_ARRAY_SIZE;
  BT_HDR* p_buf = l2cu_build_header(p_lcb, len, L2CAP_CMD_INFO_RSP, remote_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for info_rsp");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), len);
  w.u16le(info_type);
  if (info_type == L2CAP_CONNLESS_MTU_INFO_TYPE) {
    w.u16le(L2CAP_INFO_RESP_RESULT_SUCCESS);
    w.u16le(L2CAP_MTU_SIZE);
  } else if (info_type == L2CAP_EXTENDED_FEATURES_INFO_TYPE) {
    w.u16le(L2CAP_INFO_RESP_RESULT_SUCCESS);
    w.u32le(L2CAP_EXTFEA_SUPPORTED_MASK);
  } else if (info_type == L2CAP_FIXED_CHANNELS_INFO_TYPE) {
    w.u16le(L2CAP_INFO_RESP_RESULT_SUCCESS);
    UINT8 mask0 = L2CAP_FIXED_CHNL_SIG_BIT;
    for (int i = 0; i < L2CAP_NUM_FIXED_CHNLS; ++i)
      if (l2cb.fixed_reg[i].pL2CA_FixedConn_Cb) mask0 = UINT8(mask0 | (1 << (i + L2CAP_FIRST_FIXED_CHNL)));
    w.u8(mask0);
    for (int i = 1; i < L2CAP_FIXED_CHNL_ARRAY_SIZE; ++i) w.u8(0);
  } else {
    w.u16le(L2CAP_INFO_RESP_RESULT_NOT_SUPPORTED);
  }
  send_cmd(p_lcb, nullptr, p_buf);
}

void l2cu_send_peer_move_req(tL2C_CCB* p_ccb, UINT8 dest_ctrl_id) {
  tBTM_PM_PWR_MD md{};
  md.mode = BTM_PM_MD_ACTIVE;
  BTM_SetPowerMode(BTM_PM_SET_ONLY_ID, p_ccb->p_lcb->remote_bd_addr, &md);
  p_ccb->local_id = next_id(p_ccb->p_lcb);
  BT_HDR* p_buf = l2cu_build_header(p_ccb->p_lcb, 3, L2CAP_CMD_AMP_MOVE_REQ, p_ccb->local_id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for move_req");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), 3);
  w.u16le(p_ccb->local_cid);
  w.u8(dest_ctrl_id);
  send_cmd(p_ccb->p_lcb, p_ccb, p_buf);
}

constexpr UINT16 kMoveRspPending = 1;

static void send_cid_result(tL2C_CCB* p_ccb, UINT8 code, UINT8 id, UINT16 cid, UINT16 result, const char* warn) {
  BT_HDR* p_buf = l2cu_build_header(p_ccb->p_lcb, 4, code, id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("%s", warn);
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), 4);
  w.u16le(cid);
  w.u16le(result);
  send_cmd(p_ccb->p_lcb, p_ccb, p_buf);
}

void l2cu_send_peer_move_rsp(tL2C_CCB* p_ccb, UINT16 result) {
  send_cid_result(p_ccb, L2CAP_CMD_AMP_MOVE_RSP, p_ccb->move_rsp_id, p_ccb->remote_cid, result,
                  "L2CAP - no buffer for move_rsp");
  if (result != kMoveRspPending) p_ccb->move_rsp_owed = FALSE;
}

void l2cu_refuse_peer_move_req(tL2C_CCB* p_ccb, UINT8 id, UINT16 result) {
  send_cid_result(p_ccb, L2CAP_CMD_AMP_MOVE_RSP, id, p_ccb->remote_cid, result, "L2CAP - no buffer for move_rsp");
}

void l2cu_send_peer_move_cfm(tL2C_CCB* p_ccb, UINT16 result) {
  p_ccb->local_id = next_id(p_ccb->p_lcb);
  send_cid_result(p_ccb, L2CAP_CMD_AMP_MOVE_CFM, p_ccb->local_id, p_ccb->local_cid, result,
                  "L2CAP - no buffer for move_cfm");
}

void l2cu_send_peer_move_cfm_rsp(tL2C_CCB* p_ccb, UINT8 id) {
  BT_HDR* p_buf = l2cu_build_header(p_ccb->p_lcb, 2, L2CAP_CMD_AMP_MOVE_CFM_RSP, id);
  if (!p_buf) {
    L2CAP_TRACE_WARNING("L2CAP - no buffer for move_cfm_rsp");
    return;
  }
  kvl::ByteWriter w(cmd_data(p_buf), 2);
  w.u16le(p_ccb->remote_cid);
  send_cmd(p_ccb->p_lcb, p_ccb, p_buf);
}

// ================= configuration negotiation =================

UINT8 l2cu_process_peer_cfg_req(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  BOOLEAN mtu_ok = TRUE, qos_ok = TRUE, flush_ok = TRUE;
  BOOLEAN fcr_status;
  if (!p_cfg->fcr_present) p_cfg->fcr.mode = L2CAP_FCR_BASIC_MODE;

  if (p_cfg->mtu_present) {
    if (p_cfg->mtu < L2CAP_MIN_MTU) {
      p_cfg->mtu = L2CAP_MIN_MTU;
      mtu_ok = FALSE;
    } else {
      if (!p_cfg->fcr_present && p_cfg->mtu > L2CAP_MTU_SIZE) p_cfg->mtu = L2CAP_MTU_SIZE;
      p_ccb->peer_cfg.mtu = p_cfg->mtu;
      p_ccb->peer_cfg.mtu_present = TRUE;
      p_ccb->peer_cfg_bits |= L2CAP_CH_CFG_MASK_MTU;
    }
  } else if (p_ccb->peer_cfg.mtu_present) {
    p_cfg->mtu_present = TRUE;
    p_cfg->mtu = p_ccb->peer_cfg.mtu;
  }

  if (p_cfg->flush_to_present) {
    if (p_cfg->flush_to == 0) {
      p_cfg->flush_to = 0xFFFF;
      flush_ok = FALSE;
    } else {
      p_ccb->peer_cfg.flush_to_present = TRUE;
      p_ccb->peer_cfg.flush_to = p_cfg->flush_to;
      p_ccb->peer_cfg_bits |= L2CAP_CH_CFG_MASK_FLUSH_TO;
    }
  } else if (p_ccb->peer_cfg.flush_to_present) {
    p_cfg->flush_to_present = TRUE;
    p_cfg->flush_to = p_ccb->peer_cfg.flush_to;
  }

  if (p_cfg->qos_present) {
    if (p_cfg->qos.service_type > 2) {
      p_cfg->qos.service_type = 1;
      qos_ok = FALSE;
    } else {
      p_ccb->peer_cfg.qos = p_cfg->qos;
      p_ccb->peer_cfg.qos_present = TRUE;
      p_ccb->peer_cfg_bits |= L2CAP_CH_CFG_MASK_QOS;
    }
  } else if (p_ccb->peer_cfg.qos_present) {
    p_cfg->qos_present = TRUE;
    p_cfg->qos = p_ccb->peer_cfg.qos;
  }

  UINT8 fcr = l2c_fcr_process_peer_cfg_req(p_ccb, p_cfg);
  if (fcr == 2) {
    p_cfg->result = L2CAP_CFG_FAILED_NO_REASON;
    p_cfg->mtu_present = p_cfg->flush_to_present = p_cfg->qos_present = FALSE;
    return 2;
  }
  fcr_status = fcr == 1;
  if (mtu_ok && flush_ok && qos_ok && fcr_status) {
    l2cu_adjust_out_mps(p_ccb);
    return 1;
  }
  p_cfg->result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
  if (mtu_ok) p_cfg->mtu_present = FALSE;
  if (flush_ok) p_cfg->flush_to_present = FALSE;
  if (qos_ok) p_cfg->qos_present = FALSE;
  if (fcr_status) p_cfg->fcr_present = FALSE;
  return 0;
}

void l2cu_process_peer_cfg_rsp(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  if (p_cfg->qos_present && p_ccb->our_cfg.qos_present) p_ccb->our_cfg.qos = p_cfg->qos;
  if (p_cfg->fcr_present) {
    if (p_cfg->fcr.mode == L2CAP_FCR_ERTM_MODE) {
      p_ccb->peer_cfg.fcr.rtrans_tout = p_cfg->fcr.rtrans_tout;
      p_ccb->peer_cfg.fcr.mon_tout = p_cfg->fcr.mon_tout;
    }
    UINT8 win = p_cfg->fcr.tx_win_sz < p_ccb->our_cfg.fcr.tx_win_sz ? p_cfg->fcr.tx_win_sz : p_ccb->our_cfg.fcr.tx_win_sz;
    p_ccb->fcrb.max_held_acks = UINT8(win / 3);
    L2CAP_TRACE_DEBUG("l2cu_process_peer_cfg_rsp(): peer tx_win_sz: %d, our tx_win_sz: %d, max_held_acks: %d",
                      p_cfg->fcr.tx_win_sz, p_ccb->our_cfg.fcr.tx_win_sz, p_ccb->fcrb.max_held_acks);
  }
}

void l2cu_process_our_cfg_req(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  if (p_cfg->qos_present) {
    p_ccb->our_cfg.qos_present = TRUE;
    p_ccb->our_cfg.qos = p_cfg->qos;
  }
  if (!p_cfg->fcr_present) {
    p_cfg->fcr.mode = L2CAP_FCR_BASIC_MODE;
  } else if (p_cfg->fcr.mode == L2CAP_FCR_BASIC_MODE) {
    std::memset(&p_cfg->fcr, 0, sizeof(p_cfg->fcr));
    p_ccb->fcrb.max_held_acks = 0;
  } else {
    if (p_cfg->fcr.mode == L2CAP_FCR_ERTM_MODE && p_ccb->p_llcb) {
      p_cfg->fcr.rtrans_tout = 500;
      p_cfg->fcr.mon_tout = 500;
    } else {
      p_cfg->fcr.rtrans_tout = 0;
      p_cfg->fcr.mon_tout = 0;
      if (p_cfg->fcr.mode == L2CAP_FCR_STREAM_MODE) {
        p_cfg->fcr.tx_win_sz = 0;
        p_cfg->fcr.max_transmit = 0;
      }
    }
    p_ccb->fcrb.max_held_acks = UINT8(p_cfg->fcr.tx_win_sz / 3);
  }
  if (p_cfg->fcs_present) {
    if (p_ccb->p_lcb && !(p_ccb->p_lcb->peer_ext_fea & L2CAP_EXTFEA_NO_CRC))
      p_cfg->fcs_present = FALSE;
    else if (p_cfg->fcs == 0)
      p_ccb->fcs_bits |= L2CAP_CFG_FCS_OUR;
  }
  p_ccb->our_cfg.fcr.mode = p_cfg->fcr.mode;
  p_ccb->our_cfg.fcr_present = p_cfg->fcr_present;
  if (p_cfg->flush_to_present) {
    if (p_cfg->flush_to == 0 || p_cfg->flush_to == L2CAP_NO_AUTOMATIC_FLUSH) {
      p_cfg->flush_to_present = FALSE;
    } else {
      p_ccb->our_cfg.flush_to = p_cfg->flush_to;
      tL2C_LCB* p_lcb = p_ccb->p_lcb;
      if (p_lcb && p_cfg->flush_to < p_lcb->link_flush_tout) {
        p_lcb->link_flush_tout = p_cfg->flush_to;
        if (p_cfg->flush_to < 1280)
          btsnd_hcic_write_auto_flush_tout(p_lcb->handle, UINT16((p_cfg->flush_to * 8 + 3) / 5));
      }
    }
  }
}

void l2cu_process_our_cfg_rsp(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  if (p_cfg->qos_present && p_ccb->peer_cfg.qos_present)
    p_ccb->peer_cfg.qos = p_cfg->qos;
  else
    p_cfg->qos_present = FALSE;
  l2c_fcr_adj_our_rsp_options(p_ccb, p_cfg);
}

void l2cu_adjust_out_mps(tL2C_CCB* p_ccb) {
  UINT16 packet_size = AMP_GetMaxPacketSize(p_ccb->p_lcb ? p_ccb->p_lcb->remote_bd_addr : nullptr, p_ccb->local_cid);
  if (packet_size <= 10) {
    L2CAP_TRACE_ERROR("l2cu_adjust_out_mps bad packet size: %u  will use MPS: %u", packet_size,
                      p_ccb->peer_cfg.fcr.mps);
    p_ccb->tx_mps = p_ccb->peer_cfg.fcr.mps;
    return;
  }
  UINT16 unit = UINT16(packet_size - 10);
  if (p_ccb->peer_cfg.fcr.mps < unit)
    p_ccb->tx_mps = p_ccb->peer_cfg.fcr.mps;
  else
    p_ccb->tx_mps = UINT16((p_ccb->peer_cfg.fcr.mps / unit) * unit);
  L2CAP_TRACE_DEBUG("l2cu_adjust_out_mps use %d   Based on peer_cfg.fcr.mps: %u  packet_size: %u", p_ccb->tx_mps,
                    p_ccb->peer_cfg.fcr.mps, packet_size);
}

// ================= channel lists and transmit selection =================

void l2cu_enqueue_ccb(tL2C_CCB* p_ccb) {
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  tL2C_AMP_LLCB* p_llcb = p_ccb->p_llcb;
  if (!p_ccb->in_use || (!p_lcb && !p_llcb)) {
    L2CAP_TRACE_ERROR("l2cu_enqueue_ccb  CID: 0x%04x ERROR in_use: %u  p_lcb: 0x%08x  p_llcb: 0x%08x",
                      p_ccb->local_cid, p_ccb->in_use, p_lcb ? 1u : 0u, p_llcb ? 1u : 0u);
    return;
  }
  tL2C_CCB_Q* q = p_llcb ? &p_llcb->ccb_queue : &p_lcb->ccb_queue;
  if (!q->p_first_ccb) {
    q->p_first_ccb = q->p_last_ccb = p_ccb;
    p_ccb->p_next_ccb = p_ccb->p_prev_ccb = nullptr;
  } else {
    tL2C_CCB* p = q->p_first_ccb;
    while (p && p->ccb_priority <= p_ccb->ccb_priority) p = p->p_next_ccb;
    if (!p) {
      p_ccb->p_prev_ccb = q->p_last_ccb;
      p_ccb->p_next_ccb = nullptr;
      q->p_last_ccb->p_next_ccb = p_ccb;
      q->p_last_ccb = p_ccb;
    } else {
      p_ccb->p_next_ccb = p;
      p_ccb->p_prev_ccb = p->p_prev_ccb;
      if (p->p_prev_ccb) p->p_prev_ccb->p_next_ccb = p_ccb;
      else q->p_first_ccb = p_ccb;
      p->p_prev_ccb = p_ccb;
    }
  }
  if (p_llcb) return;  // a logical link serves its channels in list order
  tL2C_RR_SERV& rr = p_lcb->rr_serv[p_ccb->ccb_priority];
  if (rr.num_ccb == 0) {
    rr.p_first_ccb = p_ccb;
    rr.p_serve_ccb = p_ccb;
    rr.quota = UINT8((3 - p_ccb->ccb_priority) * 5);
  } else if (p_ccb->p_prev_ccb == nullptr || p_ccb->p_prev_ccb->ccb_priority != p_ccb->ccb_priority) {
    rr.p_first_ccb = p_ccb;
  }
  rr.num_ccb++;
}

void l2cu_dequeue_ccb(tL2C_CCB* p_ccb) {
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  tL2C_AMP_LLCB* p_llcb = p_ccb->p_llcb;
  if (!p_lcb && !p_llcb) return;
  tL2C_CCB_Q* q = p_llcb ? &p_llcb->ccb_queue : &p_lcb->ccb_queue;
  BOOLEAN in_list = FALSE;
  for (tL2C_CCB* p = q->p_first_ccb; p; p = p->p_next_ccb)
    if (p == p_ccb) in_list = TRUE;
  if (!in_list) {
    L2CAP_TRACE_ERROR("l2cu_dequeue_ccb  CID: 0x%04x ERROR in_use: %u  p_lcb: 0x%08x  p_llcb: 0x%08x  p_q: 0x%08x  "
                      "p_q->p_first_ccb: 0x%08x", p_ccb->local_cid, p_ccb->in_use, p_lcb ? 1u : 0u,
                      p_llcb ? 1u : 0u, 1u, q->p_first_ccb ? 1u : 0u);
    return;
  }
  if (!p_llcb) {
    tL2C_RR_SERV& rr = p_lcb->rr_serv[p_ccb->ccb_priority];
    if (rr.num_ccb) rr.num_ccb--;
    if (rr.num_ccb) {
      if (rr.p_first_ccb == p_ccb) rr.p_first_ccb = p_ccb->p_next_ccb;
      if (rr.p_serve_ccb == p_ccb) rr.p_serve_ccb = rr.p_first_ccb;
    } else {
      rr.p_first_ccb = rr.p_serve_ccb = nullptr;
    }
  }
  if (p_ccb->p_prev_ccb) p_ccb->p_prev_ccb->p_next_ccb = p_ccb->p_next_ccb;
  else q->p_first_ccb = p_ccb->p_next_ccb;
  if (p_ccb->p_next_ccb) p_ccb->p_next_ccb->p_prev_ccb = p_ccb->p_prev_ccb;
  else q->p_last_ccb = p_ccb->p_prev_ccb;
  p_ccb->p_next_ccb = p_ccb->p_prev_ccb = nullptr;
}

void l2cu_change_pri_ccb(tL2C_CCB* p_ccb, UINT8 priority) {
  if (p_ccb->ccb_priority == priority || priority >= L2CAP_NUM_CHNL_PRIORITY) return;
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  if (p_ccb->p_llcb) {
    L2CAP_TRACE_DEBUG("Update CCB list in logical link");
    l2cu_dequeue_ccb(p_ccb);
    p_ccb->ccb_priority = priority;
    l2cu_enqueue_ccb(p_ccb);
    return;
  }
  if (p_lcb && p_lcb->ccb_queue.p_first_ccb == p_ccb && p_lcb->ccb_queue.p_last_ccb == p_ccb) {
    tL2C_RR_SERV& old_rr = p_lcb->rr_serv[p_ccb->ccb_priority];
    old_rr.p_first_ccb = old_rr.p_serve_ccb = nullptr;
    old_rr.num_ccb = 0;
    p_ccb->ccb_priority = priority;
    tL2C_RR_SERV& rr = p_lcb->rr_serv[priority];
    rr.p_first_ccb = rr.p_serve_ccb = p_ccb;
    rr.quota = UINT8((3 - priority) * 5);
    rr.num_ccb = 1;
    return;
  }
  if (p_lcb) l2cu_dequeue_ccb(p_ccb);
  p_ccb->ccb_priority = priority;
  if (p_lcb) l2cu_enqueue_ccb(p_ccb);
}

// Enhanced retransmission keeps a copy of every frame until it is
// acknowledged, so it holds back while the ACL pool is nearly used up.
// Streaming keeps nothing: its frames leave the queue for good, and
// sending is what frees the pool, so holding it back would never end.
static BOOLEAN fcr_pool_ok(tL2C_CCB* p_ccb) {
  return p_ccb->peer_cfg.fcr.mode != L2CAP_FCR_ERTM_MODE || p_ccb->ertm_info.fcr_tx_pool_id != HCI_ACL_POOL_ID ||
         GKI_poolutilization(HCI_ACL_POOL_ID) <= L2CAP_FCR_MAX_POOL_UTIL;
}

static BOOLEAN chnl_has_data(tL2C_CCB* p_ccb) {
  if (p_ccb->chnl_state != CST_OPEN) return FALSE;
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) return !GKI_queue_is_empty(&p_ccb->xmit_hold_q);
  if (p_ccb->fcrb.remote_busy || p_ccb->fcrb.wait_ack) return FALSE;
  if (!GKI_queue_is_empty(&p_ccb->fcrb.retrans_q)) return TRUE;
  return !GKI_queue_is_empty(&p_ccb->xmit_hold_q) && fcr_pool_ok(p_ccb) &&
         !(p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE && l2c_fcr_is_flow_controlled(p_ccb));
}

static tL2C_CCB* l2cu_get_next_channel_in_rr(tL2C_LCB* p_lcb) {
  for (int pass = 0; pass < L2CAP_NUM_CHNL_PRIORITY; ++pass) {
    tL2C_RR_SERV& rr = p_lcb->rr_serv[p_lcb->rr_pri];
    tL2C_CCB* p_found = nullptr;
    for (int j = 0; j < rr.num_ccb; ++j) {
      tL2C_CCB* p_ccb = rr.p_serve_ccb;
      if (!p_ccb) {
        L2CAP_TRACE_ERROR("p_serve_ccb is NULL, rr_pri=%d", p_lcb->rr_pri);
        return nullptr;
      }
      if (p_ccb->p_next_ccb && p_ccb->p_next_ccb->ccb_priority == p_ccb->ccb_priority)
        rr.p_serve_ccb = p_ccb->p_next_ccb;
      else
        rr.p_serve_ccb = rr.p_first_ccb;
      if (chnl_has_data(p_ccb)) {
        p_found = p_ccb;
        break;
      }
    }
    if (p_found && rr.quota) rr.quota--;
    if (!p_found || rr.quota == 0) {
      p_lcb->rr_pri = UINT8((p_lcb->rr_pri + 1) % L2CAP_NUM_CHNL_PRIORITY);
      p_lcb->rr_serv[p_lcb->rr_pri].quota = UINT8((3 - p_lcb->rr_pri) * 5);
    }
    if (p_found) return p_found;
  }
  return nullptr;
}

BT_HDR* l2cu_get_next_buffer_to_send(tL2C_LCB* p_lcb) {
  for (int i = 0; i < L2CAP_NUM_FIXED_CHNLS; ++i) {
    tL2C_CCB* p_ccb = p_lcb->p_fixed_ccbs[i];
    if (!p_ccb) continue;
    BT_HDR* p_buf = nullptr;
    if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
      p_buf = static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->xmit_hold_q));
    } else if (!p_ccb->fcrb.remote_busy && !p_ccb->fcrb.wait_ack &&
               (!GKI_queue_is_empty(&p_ccb->fcrb.retrans_q) ||
                (!GKI_queue_is_empty(&p_ccb->xmit_hold_q) && fcr_pool_ok(p_ccb) &&
                 !(p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE && l2c_fcr_is_flow_controlled(p_ccb))))) {
      p_buf = l2c_fcr_get_next_xmit_sdu_seg(p_ccb, 0);
    }
    if (p_buf) {
      l2cu_set_acl_hci_header(p_buf, p_ccb);
      return p_buf;
    }
  }
  tL2C_CCB* p_ccb = l2cu_get_next_channel_in_rr(p_lcb);
  if (!p_ccb) return nullptr;
  BT_HDR* p_buf;
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
    p_buf = static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->xmit_hold_q));
    if (!p_buf) return nullptr;
  } else {
    p_buf = l2c_fcr_get_next_xmit_sdu_seg(p_ccb, 0);
    if (!p_buf) return nullptr;
  }
  if (p_ccb->peer_cfg.fcr.mode != L2CAP_FCR_ERTM_MODE && p_ccb->p_rcb && p_ccb->p_rcb->api.pL2CA_TxComplete_Cb)
    p_ccb->p_rcb->api.pL2CA_TxComplete_Cb(p_ccb->local_cid, 1);
  l2cu_check_channel_congestion(p_ccb);
  l2cu_set_acl_hci_header(p_buf, p_ccb);
  return p_buf;
}

void l2cu_set_acl_hci_header(BT_HDR* p_buf, tL2C_CCB* p_ccb) {
  p_buf->offset = UINT16(p_buf->offset - HCI_DATA_PREAMBLE_SIZE);
  p_buf->len = UINT16(p_buf->len + HCI_DATA_PREAMBLE_SIZE);
  if (p_ccb->p_llcb) {
    kvl::ByteWriter w(bt_hdr_data(p_buf), 4);
    w.u16le(UINT16((p_ccb->p_llcb->ll_handle & HCI_HANDLE_MASK) | L2CAP_AMP_PB));
    w.u16le(UINT16(p_buf->len - HCI_DATA_PREAMBLE_SIZE));
    return;
  }
  UINT16 pbf;
  UINT8 fl = UINT8(p_buf->layer_specific & 3);
  BOOLEAN flushable = fl == L2CAP_FLUSHABLE_PKT || (fl == 0 && p_ccb->is_flushable);
  pbf = flushable ? L2CAP_FLUSHABLE_PB : l2cb.non_flush_pb_flags;
  UINT16 acl_len = UINT16(p_buf->len - HCI_DATA_PREAMBLE_SIZE);
  UINT16 max = btu_cb.hcit_acl_data_size ? btu_cb.hcit_acl_data_size : UINT16(btu_cb.hcit_acl_pkt_size - 4);
  if (acl_len > max) acl_len = max;
  kvl::ByteWriter w(bt_hdr_data(p_buf), 4);
  w.u16le(UINT16((p_ccb->p_lcb ? p_ccb->p_lcb->handle : 0) | pbf));
  w.u16le(acl_len);
}

void l2cu_check_channel_congestion(tL2C_CCB* p_ccb) {
  if (!p_ccb->p_rcb || p_ccb->buff_quota == 0) return;
  UINT16 q = p_ccb->xmit_hold_q.count;
  if (p_ccb->cong_sent) {
    if (q <= p_ccb->buff_quota / 2) {
      p_ccb->cong_sent = FALSE;
      if (p_ccb->p_rcb->api.pL2CA_CongestionStatus_Cb) {
        L2CAP_TRACE_DEBUG("L2CAP - Calling CongestionStatus_Cb (FALSE), CID: 0x%04x  xmit_hold_q.count: %u  "
                          "buff_quota: %u", p_ccb->local_cid, q, p_ccb->buff_quota);
        l2cb.cong_cback_context = TRUE;
        p_ccb->p_rcb->api.pL2CA_CongestionStatus_Cb(p_ccb->local_cid, FALSE);
        l2cb.cong_cback_context = FALSE;
      }
    }
  } else if (q > p_ccb->buff_quota) {
    p_ccb->cong_sent = TRUE;
    if (p_ccb->p_rcb->api.pL2CA_CongestionStatus_Cb) {
      L2CAP_TRACE_DEBUG("L2CAP - Calling CongestionStatus_Cb (TRUE),CID:0x%04x,XmitQ:%u,Quota:%u", p_ccb->local_cid,
                        q, p_ccb->buff_quota);
      p_ccb->p_rcb->api.pL2CA_CongestionStatus_Cb(p_ccb->local_cid, TRUE);
    }
  }
}
