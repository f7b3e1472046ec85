// L2CAP's link layer on BR/EDR: the controller's ACL link events, the
// link and information timers, buffer quotas of links and channels,
// sending within those quotas, and the joining of received fragments.
#include <cstring>

#include "platform/qse_main.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/hcisu.h"
#include "stack/l2cap/l2c_btm_deps.h"
#include "stack/l2cap/l2c_hci_entry.h"
#include "stack/l2cap/l2c_int.h"

tL2C_LOWER_SEND* l2c_lower_send = qse_hcisu_send;

namespace {
// The link whose received fragment is being read (HCI task).
tL2C_LCB* p_cur_hcit_lcb = nullptr;
// The link's packet buffer the HCI task is reading a payload into, from
// the joiner's start check to its end check; the stack task never frees it.
BT_HDR* p_hcit_filling = nullptr;
// Such a buffer whose link was released meanwhile: the HCI task still
// writes into it, and the joiner's end check frees it.
BT_HDR* p_hcit_orphan = nullptr;

void all_ccbs(tL2C_LCB* p_lcb, UINT16 event, void* p_data, tL2C_CCB* p_skip = nullptr) {
  for (tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p;) {
    tL2C_CCB* p_next = p->p_next_ccb;
    if (p != p_skip) l2c_csm_execute(p, event, p_data);
    if (!p_lcb->in_use) return;
    p = p_next;
  }
}
}  // namespace

void l2c_link_forget_rcv(tL2C_LCB* p_lcb) {
  if (p_lcb->p_rcv_acl) {
    if (p_lcb->p_rcv_acl == p_hcit_filling) {
      // Handed back to the HCI task, which is still reading into it.
      p_hcit_orphan = p_hcit_filling;
      p_hcit_filling = nullptr;
    } else {
      GKI_freebuf(p_lcb->p_rcv_acl);
    }
    p_lcb->p_rcv_acl = nullptr;
  }
  if (p_cur_hcit_lcb == p_lcb) p_cur_hcit_lcb = nullptr;
}

BOOLEAN l2c_link_hci_conn_req(const BD_ADDR bd_addr) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr);
  if (p_lcb) {
    if (p_lcb->link_state == LST_CONNECT_HOLDING || p_lcb->link_state == LST_CONNECTING) {
      if (p_lcb->link_state == LST_CONNECTING && p_lcb->crossing_due == 0) {
        // Our own page is out: it and the peer's each end in a Connection Complete.
        L2CAP_TRACE_DEBUG("L2CAP pages crossed: two connection completions due");
        p_lcb->crossing_due = 2;
        p_lcb->crossing_held = 0;
      }
      p_lcb->link_role = btm_dev_support_switch(bd_addr) ? l2cu_get_conn_role(p_lcb) : BTM_ROLE_SLAVE;
      btsnd_hcic_accept_conn(bd_addr, p_lcb->link_role);
      p_lcb->link_state = LST_CONNECTING;
      return TRUE;
    }
    if (p_lcb->link_state == LST_DISCONNECTING) {
      btsnd_hcic_reject_conn(bd_addr, 0x15);
    } else {
      // A second link to a peer we are linked with already: the peer's
      // page crossed ours and lost. Refused at once, so that the peer
      // hears its page's end now rather than after the accept timeout.
      L2CAP_TRACE_ERROR("L2CAP got conn_req while connected");
      btsnd_hcic_reject_conn(bd_addr, 0x0D);
    }
    return FALSE;
  }
  BOOLEAN other = FALSE;
  for (auto& l : l2cb.lcb_pool)
    if (l.in_use) other = TRUE;
  p_lcb = l2cu_allocate_lcb(bd_addr, FALSE);
  if (!p_lcb) {
    btsnd_hcic_reject_conn(bd_addr, 0x14);
    L2CAP_TRACE_ERROR("L2CAP failed to allocate LCB");
    return FALSE;
  }
  if (other)
    p_lcb->link_role = BTM_ROLE_MASTER;
  else
    p_lcb->link_role = btm_dev_support_switch(bd_addr) ? l2cu_get_conn_role(p_lcb) : BTM_ROLE_SLAVE;
  if (qse_main_slave_exception(bd_addr)) p_lcb->link_role = BTM_ROLE_MASTER;
  btsnd_hcic_accept_conn(bd_addr, p_lcb->link_role);
  p_lcb->link_state = LST_CONNECTING;
  btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_CONNECT_TOUT);
  return TRUE;
}

// Crossed pages. Our page to a peer was out when the peer's page to us
// arrived and was accepted, so two Connection Completes are due for the
// one peer. A real pair of controllers makes one link of the two pages
// (the other ends with 0x0B, connection already exists, or fails), but a
// pair may make a link of each. Both sides must then keep the same one,
// and signal only on it: the side with the greater address keeps the
// first link that comes up and disconnects a second; the side with the
// lesser address tells nobody of a link until it knows which one stays
// (the only one, once the other completion has failed; else the one the
// peer has not disconnected) and then reports that one, as if it were
// the only Connection Complete. A failed completion while the other is
// due or a link is up is the losing page's end and is dropped; when both
// fail, the last failure goes on.
namespace {

bool greater_side(const tL2C_LCB* p_lcb) {
  return std::memcmp(btm_cb.devcb.local_addr, p_lcb->remote_bd_addr, BD_ADDR_LEN) > 0;
}

// Reports held link i as the peer's Connection Complete.
void crossing_report(tL2C_LCB* p_lcb, int i) {
  UINT16 handle = p_lcb->crossing_handle[i];
  UINT8 enc = p_lcb->crossing_enc[i];
  p_lcb->crossing_due = 0;
  p_lcb->crossing_held = 0;
  BD_ADDR bda;
  std::memcpy(bda, p_lcb->remote_bd_addr, BD_ADDR_LEN);
  L2CAP_TRACE_DEBUG("L2CAP pages crossed: link 0x%x stays", handle);
  btu_hcif_acl_conn_comp(0, handle, bda, enc);
}

}  // namespace

BOOLEAN l2c_link_crossing_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda, UINT8 enc_mode) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bda);
  if (!p_lcb) return FALSE;
  if (p_lcb->crossing_due == 0) {
    // A page that failed while the link is up (ours that lost with 0x0B,
    // or the peer's that we refused) ends nothing of the link.
    if (status == 0 || p_lcb->link_state != LST_CONNECTED) return FALSE;
    L2CAP_TRACE_WARNING("L2CAP page to a linked peer ended with 0x%x, link 0x%x stays", status, p_lcb->handle);
    return TRUE;
  }
  p_lcb->crossing_due--;
  const bool more = p_lcb->crossing_due > 0;
  if (greater_side(p_lcb)) {
    if (p_lcb->link_state == LST_CONNECTED && status == 0 && handle != p_lcb->handle) {
      L2CAP_TRACE_WARNING("L2CAP pages crossed: second link 0x%x disconnected, 0x%x stays", handle, p_lcb->handle);
      btsnd_hcic_disconnect(handle, 0x13);
      return TRUE;
    }
    if (status != 0 && (more || p_lcb->link_state == LST_CONNECTED)) {
      L2CAP_TRACE_DEBUG("L2CAP pages crossed: one page ended with 0x%x", status);
      return TRUE;
    }
    return FALSE;
  }
  if (status == 0 && p_lcb->crossing_held < 2) {
    p_lcb->crossing_handle[p_lcb->crossing_held] = handle;
    p_lcb->crossing_enc[p_lcb->crossing_held] = enc_mode;
    ++p_lcb->crossing_held;
    if (p_lcb->crossing_held == 2) {
      // Both pages made a link: the peer ends one.
      L2CAP_TRACE_DEBUG("L2CAP pages crossed: links 0x%x and 0x%x, waiting for the peer to end one",
                        p_lcb->crossing_handle[0], handle);
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_CROSSING_TOUT);
    } else if (!more) {
      crossing_report(p_lcb, 0);
    }
    return TRUE;
  }
  if (more) return TRUE;
  if (p_lcb->crossing_held == 1) {
    crossing_report(p_lcb, 0);
    return TRUE;
  }
  return FALSE;
}

void l2c_link_crossing_disc_comp(UINT16 handle) {
  for (auto& lcb : l2cb.lcb_pool) {
    if (!lcb.in_use || lcb.crossing_held == 0) continue;
    for (int i = 0; i < lcb.crossing_held; ++i) {
      if (lcb.crossing_handle[i] != handle) continue;
      L2CAP_TRACE_DEBUG("L2CAP pages crossed: link 0x%x ended", handle);
      if (i == 0) {
        lcb.crossing_handle[0] = lcb.crossing_handle[1];
        lcb.crossing_enc[0] = lcb.crossing_enc[1];
      }
      --lcb.crossing_held;
      if (lcb.crossing_held == 1 && lcb.crossing_due == 0) crossing_report(&lcb, 0);
      return;
    }
  }
}

void l2c_link_hci_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda) {
  btm_acl_update_busy_level(3);
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bda);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CAP got conn_comp for unknown BD_ADDR");
    return;
  }
  if (p_lcb->link_state != LST_CONNECTING) {
    L2CAP_TRACE_ERROR("L2CAP got conn_comp in bad state: %d  status: 0x%d", p_lcb->link_state, status);
    if (status != 0) l2c_link_hci_disc_comp(p_lcb->handle, status);
    return;
  }
  {
    std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
    p_lcb->handle = handle;
  }
  if (status == 0) {
    p_lcb->link_state = LST_CONNECTED;
    l2cu_send_peer_info_req(p_lcb, L2CAP_EXTENDED_FEATURES_INFO_TYPE);
    btm_acl_created(p_lcb->remote_bd_addr, nullptr, nullptr, handle, p_lcb->link_role);
    if (p_lcb->is_bonding && l2cu_start_post_bond_timer(handle)) return;
    l2c_process_held_packets(FALSE);
    btu_stop_timer(&p_lcb->timer_entry);
    all_ccbs(p_lcb, L2CEVT_LP_CONNECT_CFM, nullptr);
    if (!p_lcb->in_use) return;
    if (p_lcb->p_echo_rsp_cb) {
      l2cu_send_peer_echo_req(p_lcb, nullptr, 0);
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_ECHO_RSP_TOUT);
    } else if (!p_lcb->ccb_queue.p_first_ccb) {
      btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_STARTUP_TOUT);
    }
  } else if (status == 0x09 && l2cu_lcb_disconnecting()) {
    std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
    p_lcb->handle = HCI_INVALID_HANDLE;
    p_lcb->link_state = LST_CONNECT_HOLDING;
  } else {
    p_lcb->link_state = LST_DISCONNECTING;
    tL2C_CONN_INFO ci;
    std::memset(&ci, 0, sizeof(ci));
    std::memcpy(ci.bd_addr, p_bda, BD_ADDR_LEN);
    ci.status = status;
    all_ccbs(p_lcb, L2CEVT_LP_CONNECT_CFM_NEG, &ci);
    if (!p_lcb->in_use) return;
    if (p_lcb->ccb_queue.p_first_ccb) {
      if (status == 0x0B)
        p_lcb->link_state = LST_CONNECTING;
      else
        l2cu_create_conn(p_lcb);
    } else {
      l2cu_release_lcb(p_lcb);
    }
  }
}

BOOLEAN l2c_link_hci_disc_comp(UINT16 handle, UINT8 reason) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
  BOOLEAN status = TRUE;
  if (!p_lcb) {
    status = FALSE;
  } else {
    btm_sec_set_disc_reason(reason);
    // The controller frees the buffers of a link that is gone without
    // counting them completed: they are the host's to use again.
    const UINT32 win = UINT32(l2cb.ctrl_xmit_window) + p_lcb->sent_not_acked;
    l2cb.ctrl_xmit_window = UINT16(win > l2cb.num_ctrl_acl_bufs ? l2cb.num_ctrl_acl_bufs : win);
    if (p_lcb->link_xmit_quota == 0)
      l2cb.round_robin_unacked = l2cb.round_robin_unacked > p_lcb->sent_not_acked
                                     ? UINT16(l2cb.round_robin_unacked - p_lcb->sent_not_acked)
                                     : 0;
    p_lcb->sent_not_acked = 0;
    p_lcb->link_state = LST_DISCONNECTING;
    tL2C_CCB* p_pending = p_lcb->p_pending_ccb;
    UINT8 r = reason;
    all_ccbs(p_lcb, L2CEVT_LP_DISCONNECT_IND, &r, p_pending);
    btm_sco_acl_removed(p_lcb->remote_bd_addr);
    if (p_lcb->in_use && p_lcb->ccb_queue.p_first_ccb) {
      L2CAP_TRACE_DEBUG("l2c_link_hci_disc_comp: Restarting pending ACL request");
      for (int i = 0; i < L2CAP_NUM_FIXED_CHNLS; ++i) {
        if (tL2C_CCB* p_f = p_lcb->p_fixed_ccbs[i]) {
          p_lcb->p_fixed_ccbs[i] = nullptr;
          if (l2cb.fixed_reg[i].pL2CA_FixedConn_Cb)
            l2cb.fixed_reg[i].pL2CA_FixedConn_Cb(p_lcb->remote_bd_addr, FALSE, 0);
          l2cu_release_ccb(p_f);
        }
      }
      {
        std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
        p_lcb->handle = HCI_INVALID_HANDLE;
        l2c_link_forget_rcv(p_lcb);
      }
      // Drop what was waiting for the old link's buffers.
      while (void* p = GKI_dequeue(&p_lcb->link_xmit_data_q)) GKI_freebuf(p);
      p_lcb->partial_segment_being_sent = FALSE;
      // The old link is gone for the device manager too: the new one is a
      // link of its own (its record, power mode and remote features read
      // anew), not the old record taken over under a new handle.
      btm_acl_removed(p_lcb->remote_bd_addr);
      if (l2cu_create_conn(p_lcb)) {
        p_lcb->p_pending_ccb = nullptr;
        return TRUE;
      }
    }
    if (p_lcb->in_use) {
      p_lcb->p_pending_ccb = nullptr;
      l2cu_release_lcb(p_lcb);
    }
  }
  if (tL2C_LCB* p_hold = l2cu_find_lcb_by_state(LST_CONNECT_HOLDING)) l2cu_create_conn(p_hold);
  return status;
}

void l2c_link_hci_disc_failed(UINT16 handle, UINT8 status) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
  if (!p_lcb || p_lcb->link_state != LST_DISCONNECTING) return;
  L2CAP_TRACE_WARNING("L2CAP - disconnection of handle 0x%04x failed, status 0x%02x: link kept", handle, status);
  p_lcb->link_state = LST_CONNECTED;
  p_lcb->p_pending_ccb = nullptr;
  btu_stop_timer(&p_lcb->timer_entry);
  if (p_lcb->ccb_queue.p_first_ccb) {
    // Channels asked for while the link was going down go on on it.
    all_ccbs(p_lcb, L2CEVT_LP_CONNECT_CFM, nullptr);
  } else {
    // Still idle: the disconnection is tried again after the poll time.
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_FLOW_CONTROL_TOUT);
  }
}

void l2c_link_hci_qos_violation(UINT16 handle) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
  if (!p_lcb) return;
  for (tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p;) {
    tL2C_CCB* p_next = p->p_next_ccb;
    if (p->p_rcb && p->p_rcb->api.pL2CA_QoSViolationInd_Cb) l2c_csm_execute(p, L2CEVT_LP_QOS_VIOLATION_IND, nullptr);
    p = p_next;
  }
}

void l2c_link_role_changed(const UINT8* bd_addr, UINT8 new_role, UINT8 hci_status) {
  if (bd_addr) {
    if (tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr)) {
      p_lcb->link_role = new_role;
      if (hci_status == 0) l2cu_set_acl_priority(bd_addr, p_lcb->acl_priority, TRUE);
    }
  }
  for (auto& l : l2cb.lcb_pool)
    if (l.in_use && l.link_state == LST_CONNECTING_WAIT_SWITCH) l2cu_create_conn_after_switch(&l);
}

void l2c_link_sec_comp(const BD_ADDR p_bda, void* p_ref_data, UINT8 status) {
  L2CAP_TRACE_DEBUG("l2c_link_sec_comp: %d, 0x%x", status, p_ref_data ? 1u : 0u);
  if (status == BTM_SUCCESS_NO_SECURITY) status = BTM_SUCCESS;
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(p_bda);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CAP got sec_comp for unknown BD_ADDR");
    return;
  }
  tL2C_CCB* p_ccb = static_cast<tL2C_CCB*>(p_ref_data);
  for (tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p; p = p->p_next_ccb) {
    if (p != p_ccb) continue;
    tL2C_CONN_INFO ci;
    std::memset(&ci, 0, sizeof(ci));
    std::memcpy(ci.bd_addr, p_bda, BD_ADDR_LEN);
    ci.status = status;
    if (status == BTM_SUCCESS) {
      l2c_csm_execute(p, L2CEVT_SEC_COMP, &ci);
    } else if (status == BTM_DELAY_CHECK) {
      btu_start_timer(&p->timer_entry, BTU_TTYPE_L2CAP_CHNL, L2CAP_DELAY_CHECK_SM4);
    } else {
      l2c_csm_execute(p, L2CEVT_SEC_COMP_NEG, &ci);
    }
    return;
  }
}

void l2c_pin_code_request(const BD_ADDR bd_addr) {
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bd_addr);
  if (p_lcb && !p_lcb->ccb_queue.p_first_ccb)
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_PIN_TIMEOUT);
}

// Whether frames wait to go on the link: on its own queue or on one of its
// fixed channels.
static bool frames_waiting(tL2C_LCB* p_lcb) {
  if (!GKI_queue_is_empty(&p_lcb->link_xmit_data_q)) return true;
  for (tL2C_CCB* p_f : p_lcb->p_fixed_ccbs)
    if (p_f && !GKI_queue_is_empty(&p_f->xmit_hold_q)) return true;
  return false;
}

BOOLEAN l2c_link_held_by_power_mode(tL2C_LCB* p_lcb) {
  if (!frames_waiting(p_lcb) || l2cb.ctrl_xmit_window == 0) return FALSE;
  return p_lcb->link_xmit_quota == 0 ? l2cb.round_robin_unacked < l2cb.round_robin_quota
                                     : p_lcb->sent_not_acked < p_lcb->link_xmit_quota;
}

void l2c_link_timeout(tL2C_LCB* p_lcb) {
  L2CAP_TRACE_DEBUG("L2CAP - l2c_link_timeout() link state %d first CCB %p first LLCB:%p is_bonding:%d",
                    p_lcb->link_state, static_cast<void*>(p_lcb->ccb_queue.p_first_ccb), p_lcb->p_llcb_list,
                    p_lcb->is_bonding);
  if (p_lcb->crossing_held > 0) {
    // Crossed pages: the peer ended neither link, or the other page never
    // completed. The first link stays.
    if (p_lcb->crossing_held == 2) btsnd_hcic_disconnect(p_lcb->crossing_handle[1], 0x13);
    crossing_report(p_lcb, 0);
    return;
  }
  if (p_lcb->link_state == LST_CONNECT_HOLDING || p_lcb->link_state == LST_CONNECTING_WAIT_SWITCH ||
      p_lcb->link_state == LST_CONNECTING || p_lcb->link_state == LST_DISCONNECTING) {
    p_lcb->p_pending_ccb = nullptr;
    all_ccbs(p_lcb, L2CEVT_LP_DISCONNECT_IND, nullptr);
    if (p_lcb->in_use) l2cu_release_lcb(p_lcb);
    return;
  }
  if (p_lcb->link_state != LST_CONNECTED) return;
  if (p_lcb->p_echo_rsp_cb) {
    tL2CA_ECHO_RSP_CB* p_cb = p_lcb->p_echo_rsp_cb;
    p_lcb->p_echo_rsp_cb = nullptr;
    p_cb(L2CAP_PING_RESULT_NO_RESP);
    L2CAP_TRACE_WARNING("L2CAP - ping timeout");
    all_ccbs(p_lcb, L2CEVT_LP_DISCONNECT_IND, nullptr);
    if (!p_lcb->in_use) return;
  }
  if (p_lcb->ccb_queue.p_first_ccb || p_lcb->p_llcb_list) {
    l2c_link_check_send_pkts(p_lcb, nullptr, nullptr);
    return;
  }
  // Frames its power mode held back still wait on a link without channels
  // (signalling, a fixed channel's data): the timer was the poll that
  // sends them, not the idle time, and the link is not idle. They go now;
  // once nothing waits, the idle time starts again.
  if (l2c_link_held_by_power_mode(p_lcb)) {
    l2c_link_check_send_pkts(p_lcb, nullptr, nullptr);
    if (!p_lcb->timer_entry.in_use) l2cu_no_dynamic_ccbs(p_lcb);
    return;
  }
  UINT8 rc = btm_sec_disconnect(p_lcb->handle, 0x13);
  if (rc == BTM_SUCCESS) {
    p_lcb->link_state = LST_DISCONNECTING;
  } else if (rc == BTM_CMD_STARTED) {
    p_lcb->link_state = LST_DISCONNECTING;
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_DISCONNECT_TOUT);
  } else if (rc == BTM_BUSY || rc == BTM_CMD_STORED) {
  } else if (p_lcb->is_bonding && btsnd_hcic_disconnect(p_lcb->handle, 0x13)) {
    p_lcb->link_state = LST_DISCONNECTING;
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_DISCONNECT_TOUT);
  } else {
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, 2);
  }
}

void l2c_info_timeout(tL2C_LCB* p_lcb) {
  if (!p_lcb->w4_info_rsp) return;
  for (tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p; p = p->p_next_ccb) {
    if (p->chnl_state == CST_ORIG_W4_SEC_COMP || p->chnl_state == CST_TERM_W4_SEC_COMP) {
      btu_start_timer(&p_lcb->info_timer_entry, BTU_TTYPE_L2CAP_INFO, L2CAP_WAIT_INFO_RSP_TOUT);
      return;
    }
  }
  p_lcb->w4_info_rsp = FALSE;
  if (p_lcb->link_state != LST_DISCONNECTED && p_lcb->link_state != LST_DISCONNECTING) {
    tL2C_CONN_INFO ci;
    std::memset(&ci, 0, sizeof(ci));
    std::memcpy(ci.bd_addr, p_lcb->remote_bd_addr, BD_ADDR_LEN);
    all_ccbs(p_lcb, L2CEVT_L2CAP_INFO_RSP, &ci);
  }
}

// ---- quotas ----

void l2c_link_processs_num_bufs(UINT16 num_lm_acl_bufs) {
  l2cb.num_ctrl_acl_bufs = num_lm_acl_bufs;
  l2cb.ctrl_xmit_window = num_lm_acl_bufs;
}

UINT8 l2c_link_pkts_rcvd(UINT16*, UINT16*) { return 0; }

BOOLEAN l2c_link_all_acl_bufs_free() { return l2cb.ctrl_xmit_window == l2cb.num_ctrl_acl_bufs; }

void l2c_link_adjust_allocation() {
  if (l2cb.num_active_links == 0) {
    l2cb.round_robin_quota = l2cb.round_robin_unacked = 0;
    return;
  }
  UINT16 num_hipri = 0, num_lowpri = 0;
  for (auto& l : l2cb.lcb_pool) {
    if (!l.in_use) continue;
    if (l.acl_priority == L2CAP_PRIORITY_HIGH) num_hipri++;
    else num_lowpri++;
  }
  UINT16 qh = 4;
  while (qh > 0 && num_hipri * qh + (num_lowpri > 0 ? 1 : 0) > l2cb.num_ctrl_acl_bufs) qh--;
  INT32 lq = INT32(l2cb.num_ctrl_acl_bufs) - INT32(num_hipri * qh);
  UINT16 low_quota = lq > 0 ? UINT16(lq) : 1;
  UINT16 qq = 0, qq_remainder = 0;
  if (low_quota < num_lowpri) {
    l2cb.round_robin_quota = low_quota;
  } else {
    l2cb.round_robin_quota = l2cb.round_robin_unacked = 0;
    if (num_lowpri) {
      qq = UINT16(low_quota / num_lowpri);
      qq_remainder = UINT16(low_quota % num_lowpri);
    }
  }
  L2CAP_TRACE_EVENT("l2c_link_adjust_allocation  num_hipri: %u  num_lowpri: %u  low_quota: %u  round_robin_quota: %u  qq: %u",
                    num_hipri, num_lowpri, low_quota, l2cb.round_robin_quota, qq);
  int yy = 0;
  for (auto& l : l2cb.lcb_pool) {
    if (!l.in_use) continue;
    if (l.acl_priority == L2CAP_PRIORITY_HIGH) {
      l.link_xmit_quota = qh;
    } else {
      UINT16 share = 0;
      if (l2cb.round_robin_quota == 0) share = UINT16(qq + (yy < qq_remainder ? 1 : 0));
      yy++;
      if (l.link_xmit_quota > 0 && share == 0) l2cb.round_robin_unacked = UINT16(l2cb.round_robin_unacked + l.sent_not_acked);
      l.link_xmit_quota = share;
    }
    if (l.link_state == LST_CONNECTED && l.link_xmit_data_q.count && l.sent_not_acked < l.link_xmit_quota)
      btu_start_timer(&l.timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_FLOW_CONTROL_TOUT);
  }
}

void l2c_link_adjust_chnl_allocation() {
  UINT16 weighted[GKI_NUM_TOTAL_BUF_POOLS] = {};
  UINT16 reserved[GKI_NUM_TOTAL_BUF_POOLS] = {};
  UINT16 quota_per[GKI_NUM_TOTAL_BUF_POOLS] = {};
  auto pool = [](UINT8 id) { return id < GKI_NUM_TOTAL_BUF_POOLS ? id : UINT8(HCI_ACL_POOL_ID); };
  for (auto& c : l2cb.ccb_pool) {
    if (!c.in_use) continue;
    if (c.peer_cfg.fcr.mode != L2CAP_FCR_BASIC_MODE) {
      weighted[pool(c.ertm_info.user_tx_pool_id)] += c.tx_data_rate;
      weighted[pool(c.ertm_info.user_rx_pool_id)] += c.rx_data_rate;
      if (c.ertm_info.fcr_tx_pool_id == HCI_ACL_POOL_ID) reserved[HCI_ACL_POOL_ID] += c.peer_cfg.fcr.tx_win_sz;
      if (c.ertm_info.fcr_rx_pool_id == HCI_ACL_POOL_ID) reserved[HCI_ACL_POOL_ID] += c.peer_cfg.fcr.tx_win_sz;
    } else {
      weighted[HCI_ACL_POOL_ID] += UINT16(c.tx_data_rate + c.rx_data_rate);
    }
  }
  for (int i = 0; i < GKI_NUM_TOTAL_BUF_POOLS; ++i) {
    if (!weighted[i]) continue;
    UINT16 cnt = GKI_poolcount(UINT8(i));
    quota_per[i] = cnt > reserved[i] ? UINT16((cnt - reserved[i]) / weighted[i] + 1) : 1;
  }
  for (auto& c : l2cb.ccb_pool) {
    if (!c.in_use) continue;
    if (c.peer_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE)
      c.buff_quota = UINT16(c.tx_data_rate * quota_per[HCI_ACL_POOL_ID]);
    else
      c.buff_quota = UINT16(c.tx_data_rate * quota_per[pool(c.ertm_info.user_tx_pool_id)]);
    l2cu_check_channel_congestion(&c);
  }
}

// ---- sending ----

static BOOLEAN l2c_link_check_power_mode(tL2C_LCB* p_lcb) {
  BOOLEAN need = frames_waiting(p_lcb);
  for (tL2C_CCB* p = p_lcb->ccb_queue.p_first_ccb; p && !need; p = p->p_next_ccb)
    if (!GKI_queue_is_empty(&p->xmit_hold_q)) need = TRUE;
  if (!need) return FALSE;
  UINT8 mode;
  if (BTM_ReadPowerMode(p_lcb->remote_bd_addr, &mode) != BTM_SUCCESS) return FALSE;
  if (mode == BTM_PM_MD_PARK) {
    L2CAP_TRACE_DEBUG("LCB(0x%x) is in park mode", p_lcb->handle);
    tBTM_PM_PWR_MD md{};
    BTM_SetPowerMode(BTM_PM_SET_ONLY_ID, p_lcb->remote_bd_addr, &md);
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_FLOW_CONTROL_TOUT);
    return TRUE;
  }
  if (mode == BTM_PM_STS_PENDING) {
    L2CAP_TRACE_DEBUG("LCB(0x%x) is in PM pending state", p_lcb->handle);
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_FLOW_CONTROL_TOUT);
    return TRUE;
  }
  return FALSE;
}

static void l2c_link_send_to_lower(tL2C_LCB* p_lcb, BT_HDR* p_buf) {
  UINT16 S = btu_cb.hcit_acl_pkt_size;
  UINT16 D = btu_cb.hcit_acl_data_size ? btu_cb.hcit_acl_data_size : UINT16(S - 4);
  if (p_buf->len <= S) {
    if (l2cb.ctrl_xmit_window) l2cb.ctrl_xmit_window--;
    p_lcb->sent_not_acked++;
    if (p_lcb->link_xmit_quota == 0) l2cb.round_robin_unacked++;
    p_buf->layer_specific = 0;
  } else {
    UINT16 n = UINT16((p_buf->len + D - 5) / D);
    UINT16 now;
    if (p_lcb->link_xmit_quota == 0) {
      now = 1;
    } else {
      now = n;
      if (now > l2cb.ctrl_xmit_window) now = l2cb.ctrl_xmit_window;
      UINT16 room = p_lcb->link_xmit_quota > p_lcb->sent_not_acked ? UINT16(p_lcb->link_xmit_quota - p_lcb->sent_not_acked) : 0;
      if (now > room) now = room;
      if (now == 0) now = 1;
    }
    if (now < n) p_lcb->partial_segment_being_sent = TRUE;
    p_buf->layer_specific = now < n ? now : 0;
    l2cb.ctrl_xmit_window = l2cb.ctrl_xmit_window > now ? UINT16(l2cb.ctrl_xmit_window - now) : 0;
    p_lcb->sent_not_acked = UINT16(p_lcb->sent_not_acked + now);
    if (p_lcb->link_xmit_quota == 0) l2cb.round_robin_unacked = UINT16(l2cb.round_robin_unacked + now);
  }
  L2CAP_TRACE_DEBUG("TotalWin=%d,Hndl=0x%x,Quota=%d,Unack=%d,RRQuota=%d,RRUnack=%d", l2cb.ctrl_xmit_window,
                    p_lcb->handle, p_lcb->link_xmit_quota, p_lcb->sent_not_acked, l2cb.round_robin_quota,
                    l2cb.round_robin_unacked);
  p_buf->event = BT_EVT_TO_LM_HCI_ACL;
  l2c_lower_send(p_buf, BT_EVT_TO_LM_HCI_ACL);
}

void l2c_link_check_send_pkts(tL2C_LCB* p_lcb, tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  BOOLEAN single_write = FALSE;
  if (p_buf) {
    if (!p_lcb) {
      GKI_freebuf(p_buf);
      return;
    }
    p_buf->event = p_ccb ? p_ccb->local_cid : 0;
    p_buf->layer_specific = 0;
    GKI_enqueue(&p_lcb->link_xmit_data_q, p_buf);
    if (p_lcb->link_xmit_quota == 0) l2cb.check_round_robin = TRUE;
  }
  if (p_ccb) single_write = TRUE;
  if (l2cb.cong_cback_context) return;

  if (!p_lcb || p_lcb->link_xmit_quota == 0) {
    // Round robin over links without their own quota.
    int start = 0;
    if (p_lcb) {
      start = int(p_lcb - l2cb.lcb_pool);
      if (!single_write) start = (start + 1) % MAX_L2CAP_LINKS;
    }
    for (int k = 0; k < MAX_L2CAP_LINKS; ++k) {
      if (l2cb.ctrl_xmit_window == 0 || l2cb.round_robin_unacked >= l2cb.round_robin_quota) break;
      tL2C_LCB* p = &l2cb.lcb_pool[(start + k) % MAX_L2CAP_LINKS];
      if (!p->in_use || p->partial_segment_being_sent || p->link_state != LST_CONNECTED || p->link_xmit_quota != 0)
        continue;
      if (l2c_link_check_power_mode(p)) continue;
      BT_HDR* p_send = static_cast<BT_HDR*>(GKI_dequeue(&p->link_xmit_data_q));
      if (!p_send && !single_write) p_send = l2cu_get_next_buffer_to_send(p);
      if (p_send) {
        l2c_link_send_to_lower(p, p_send);
      } else if (single_write) {
        break;
      }
    }
    if (l2cb.ctrl_xmit_window > 0 && l2cb.round_robin_unacked < l2cb.round_robin_quota)
      l2cb.check_round_robin = FALSE;
    // Links with their own quota are served too when no link was named.
    if (p_lcb) return;
    for (auto& l : l2cb.lcb_pool)
      if (l.in_use && l.link_xmit_quota > 0) l2c_link_check_send_pkts(&l, nullptr, nullptr);
    return;
  }

  if (p_lcb->partial_segment_being_sent || p_lcb->link_state != LST_CONNECTED || l2c_link_check_power_mode(p_lcb))
    return;
  while (l2cb.ctrl_xmit_window > 0 && p_lcb->sent_not_acked < p_lcb->link_xmit_quota &&
         !p_lcb->partial_segment_being_sent) {
    BT_HDR* p_send = static_cast<BT_HDR*>(GKI_dequeue(&p_lcb->link_xmit_data_q));
    if (!p_send) break;
    l2c_link_send_to_lower(p_lcb, p_send);
  }
  if (!single_write) {
    while (l2cb.ctrl_xmit_window > 0 && p_lcb->sent_not_acked < p_lcb->link_xmit_quota &&
           !p_lcb->partial_segment_being_sent && GKI_queue_is_empty(&p_lcb->link_xmit_data_q)) {
      BT_HDR* p_send = l2cu_get_next_buffer_to_send(p_lcb);
      if (!p_send) break;
      l2c_link_send_to_lower(p_lcb, p_send);
    }
  }
  if (p_lcb->link_xmit_data_q.count && p_lcb->sent_not_acked < p_lcb->link_xmit_quota)
    btu_start_timer(&p_lcb->timer_entry, BTU_TTYPE_L2CAP_LINK, L2CAP_LINK_FLOW_CONTROL_TOUT);
}

void l2c_link_segments_xmitted(BT_HDR* p_msg) {
  // 0, no link, when the message is too short to name one.
  const UINT16 handle = UINT16(kvl::ByteReader(bt_hdr_data(p_msg), p_msg->len).u16le() & HCI_HANDLE_MASK);
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
  if (!p_lcb) {
    L2CAP_TRACE_WARNING("L2CAP - rcvd segment complete, unknown handle: %d", handle);
    GKI_freebuf(p_msg);
    return;
  }
  if (p_lcb->link_state == LST_CONNECTED) {
    p_msg->layer_specific = 0;
    GKI_enqueue_head(&p_lcb->link_xmit_data_q, p_msg);
    p_lcb->partial_segment_being_sent = FALSE;
    l2c_link_check_send_pkts(p_lcb, nullptr, nullptr);
  } else {
    GKI_freebuf(p_msg);
  }
}

void l2c_link_process_num_completed_pkts(UINT8* p) {
  UINT8 num_handles = p[0];
  kvl::ByteReader r(p + 1, size_t(num_handles) * 4);
  for (UINT8 i = 0; i < num_handles; ++i) {
    UINT16 handle = r.u16le() & HCI_HANDLE_MASK;
    UINT16 num_sent = r.u16le();
    // The window never exceeds the controller's total, whatever a count says.
    UINT32 win = UINT32(l2cb.ctrl_xmit_window) + num_sent;
    l2cb.ctrl_xmit_window = UINT16(win > l2cb.num_ctrl_acl_bufs ? l2cb.num_ctrl_acl_bufs : win);
    tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
    if (p_lcb) {
      if (p_lcb->link_xmit_quota == 0)
        l2cb.round_robin_unacked = l2cb.round_robin_unacked > num_sent ? UINT16(l2cb.round_robin_unacked - num_sent) : 0;
      p_lcb->sent_not_acked = p_lcb->sent_not_acked > num_sent ? UINT16(p_lcb->sent_not_acked - num_sent) : 0;
      l2c_link_check_send_pkts(p_lcb, nullptr, nullptr);
      if (p_lcb->acl_priority == L2CAP_PRIORITY_HIGH && l2cb.check_round_robin &&
          l2cb.round_robin_unacked < l2cb.round_robin_quota)
        l2c_link_check_send_pkts(nullptr, nullptr, nullptr);
      L2CAP_TRACE_DEBUG("TotalWin=%d,LinkUnack(0x%x)=%d,RRCheck=%d,RRUnack=%d", l2cb.ctrl_xmit_window, handle,
                        p_lcb->sent_not_acked, l2cb.check_round_robin, l2cb.round_robin_unacked);
    } else {
      L2CAP_TRACE_DEBUG("TotalWin=%d,Handle=0x%x,RRCheck=%d,RRUnack=%d", l2cb.ctrl_xmit_window, handle,
                        l2cb.check_round_robin, l2cb.round_robin_unacked);
    }
  }
  btu_check_bt_sleep();
}

// ---- fragment joining (HCI task) ----

BT_HDR* l2cap_link_chk_pkt_start(BT_HDR* p_cur_buf) {
  std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
  p_cur_buf->layer_specific = 0;
  p_cur_hcit_lcb = nullptr;
  p_hcit_filling = nullptr;
  if (p_hcit_orphan) {  // the HCI task gave up on it without an end check
    GKI_freebuf(p_hcit_orphan);
    p_hcit_orphan = nullptr;
  }
  if (p_cur_buf->len < HCI_DATA_PREAMBLE_SIZE) return p_cur_buf;
  UINT8* p = bt_hdr_data(p_cur_buf);
  kvl::ByteReader r(p, p_cur_buf->len);
  const UINT16 hdr = r.u16le();
  const UINT16 hci_len = r.u16le();
  UINT16 handle = hdr & HCI_HANDLE_MASK;
  UINT8 pbf = UINT8((hdr >> L2CAP_PKT_TYPE_SHIFT) & 3);
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
  if (!p_lcb) return p_cur_buf;
  if (pbf == L2CAP_PKT_START) {
    if (p_lcb->p_rcv_acl) {
      L2CAP_TRACE_WARNING("L2CAP - dropping incomplete pkt");
      GKI_freebuf(p_lcb->p_rcv_acl);
    }
    p_lcb->p_rcv_acl = p_cur_buf;
    p_cur_hcit_lcb = p_lcb;
    p_hcit_filling = p_cur_buf;
    return p_cur_buf;
  }
  BT_HDR* p_first = p_lcb->p_rcv_acl;
  if (!p_first) {
    GKI_freebuf(p_cur_buf);
    return nullptr;
  }
  UINT8* pf = bt_hdr_data(p_first);
  kvl::ByteReader rf(pf, p_first->len);
  rf.skip(2);  // handle and flags
  const UINT16 first_len = rf.u16le();
  UINT32 total = UINT32(first_len) + hci_len;
  // The joined packet must fit the first fragment's buffer as well.
  UINT32 room = GKI_get_buf_size(p_first) - BT_HDR_SIZE - p_first->offset;
  if (total < L2CAP_MAX_RX_JOINED && HCI_DATA_PREAMBLE_SIZE + total <= room) {
    std::memcpy(pf + p_first->len, p + HCI_DATA_PREAMBLE_SIZE, p_cur_buf->len - HCI_DATA_PREAMBLE_SIZE);
    p_first->len = UINT16(p_first->len + p_cur_buf->len - HCI_DATA_PREAMBLE_SIZE);
    GKI_freebuf(p_cur_buf);
    kvl::ByteWriter(pf, p_first->len).skip(2).u16le(UINT16(total));
    p_cur_hcit_lcb = p_lcb;
    p_hcit_filling = p_first;
    return p_first;
  }
  L2CAP_TRACE_WARNING("L2CAP - dropping too long pkt BufLen: %d  total_len: %d  hci_len: %d",
                      GKI_get_buf_size(p_first), total, hci_len);
  GKI_freebuf(p_first);
  p_lcb->p_rcv_acl = nullptr;
  GKI_freebuf(p_cur_buf);
  return nullptr;
}

BOOLEAN l2cap_link_chk_pkt_end() {
  std::lock_guard<std::mutex> g(l2c_rcv_acl_lock());
  p_hcit_filling = nullptr;
  if (p_hcit_orphan) {
    // Its link went while the payload was read: nothing to deliver, and
    // the HCI task no longer touches the buffer.
    L2CAP_TRACE_WARNING("L2CAP - dropping pkt of a released link");
    GKI_freebuf(p_hcit_orphan);
    p_hcit_orphan = nullptr;
    return FALSE;
  }
  tL2C_LCB* p_lcb = p_cur_hcit_lcb;
  if (!p_lcb || !p_lcb->p_rcv_acl) return TRUE;
  BT_HDR* p_buf = p_lcb->p_rcv_acl;
  if (p_buf->len < 6) {
    p_lcb->p_rcv_acl = nullptr;
    return TRUE;
  }
  kvl::ByteReader r(bt_hdr_data(p_buf), p_buf->len);
  r.skip(HCI_DATA_PREAMBLE_SIZE);
  const UINT16 l2cap_len = r.u16le();
  if (l2cap_len < p_buf->len - 7) {
    p_lcb->p_rcv_acl = nullptr;
    return TRUE;
  }
  return FALSE;
}
