// The stack task: start-up of the protocol layers, dispatch of mailbox 0
// by message class, the one-second and quick timer lists, and mailbox 2
// and timer 1 for the application layer.
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/log/layer_trace_setters.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"
#include "platform/uipc/uipc.h"
#include "stack/btu/btu.h"
#include "stack/btu/btu_neighbours.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcilp_entry.h"
#include "stack/hci/hcisu.h"
#include "stack/l2cap/l2c_hci_entry.h"

// Runs the stack task, which owns the shared control block btu_cb, and sorts what reaches it to
// the protocol layers. QSE_Init must fill btu_cb before btu_task runs, since neither the task nor
// btu_init_core sets up the queues and timer lists. The task then sleeps on an event mask, drains
// its mailboxes and advances the timer lists. Other tasks may start timers too: list changes are
// made under the kernel lock, and the periodic tick is requested by message so that the stack task
// starts it itself. Each tick runs only while its list has entries.
tBTU_CB btu_cb;

void QSE_Init() {
  std::memset(&btu_cb, 0, sizeof(btu_cb));
  btu_cb.trace_level = BTU_DEFAULT_TRACE_LEVEL;
  btu_cb.hcit_acl_pkt_size = BTU_DEFAULT_ACL_PKT_SIZE;
  // Each controller starts with one credit, so its first command can go out before any answer has
  // granted one. With zero here every command would wait in cmd_xmit_q.
  for (auto& cmd : btu_cb.hci_cmd_cb) {
    GKI_init_q(&cmd.cmd_xmit_q);
    GKI_init_q(&cmd.cmd_cmpl_q);
    GKI_init_timer_list_entry(&cmd.cmd_cmpl_timer);
    cmd.cmd_window = 1;
  }
  GKI_init_timer_list(&btu_cb.timer_queue);
  GKI_init_timer_list(&btu_cb.quick_timer_queue);
}

void btu_init_core() {
  btm_init();
  l2c_init();
  amp_init();
  sdp_init();
  btm_discovery_db_init();
}

namespace {

// Hands one mailbox-0 message to its layer; returns when the buffer is to
// be freed here.
bool btu_dispatch_msg(BT_HDR* p_msg) {
  void* body = p_msg + 1;
  UINT8 ctrl_id = UINT8(p_msg->event & BT_SUB_EVT_MASK);
  switch (p_msg->event & BT_EVT_MASK) {
    case BT_EVT_TO_BTU_HCI_EVT:
      btu_hcif_process_event(ctrl_id, p_msg);
      return true;
    case BT_EVT_TO_BTU_HCI_ACL:
      l2c_rcv_acl_data(p_msg);
      return false;
    case BT_EVT_TO_BTU_HCI_SCO:
      btm_route_sco_data(p_msg);
      return false;
    case BT_EVT_TO_BTU_HCI_CMD:
      // The length is read before btu_hcif_send_cmd takes the buffer over; afterwards it may no
      // longer be there to read.
      uipc_gps_buf_taken(p_msg->len);
      btu_hcif_send_cmd(ctrl_id, p_msg);
      return false;
    case BT_EVT_TO_BTU_HCI_CMD_POSTED:
      btu_hcif_send_posted_cmd(p_msg);
      return false;
    case BT_EVT_TO_BTU_L2C_SEG_XMIT:
      l2c_link_segments_xmitted(p_msg);
      return false;
    case BT_EVT_TO_BTU_HCIT_ERR:
      // The HCI transport's news: the line lost (1) or open again (0).
      if (ctrl_id != 0) {
        // The AMP transport's: its controller there (0) or gone (1).
        if (p_msg->layer_specific != 0)
          btm_amp_dev_absent(0);
        else
          btm_amp_dev_present(0);
      } else if (p_msg->layer_specific != 0)
        btm_dev_absent();
      else
        btm_dev_transport_back();
      return true;
    case BT_EVT_TO_OBX_CL_MSG:
      obx_cl_proc_evt(body);
      return true;
    case BT_EVT_TO_OBX_SR_MSG:
      obx_sr_proc_evt(body);
      return true;
    case BT_EVT_TO_OBX_CL_L2C_MSG:
      obx_cl_proc_l2c_evt(body);
      return true;
    case BT_EVT_TO_OBX_SR_L2C_MSG:
      obx_sr_proc_l2c_evt(body);
      return true;
    case BT_EVT_TO_BTU_SAP_MSG:
      sap_proc_btu_event(p_msg);
      return true;
    // Posted by btu_kick_timer from other tasks, so that GKI_start_timer is called in the stack
    // task, which is to receive the tick.
    case BT_EVT_TO_START_TIMER:
      GKI_start_timer(BTU_TIMER_ONE_SEC, BTU_TICKS_PER_SECOND, TRUE);
      return true;
    case BT_EVT_TO_START_QUICK_TIMER:
      GKI_start_timer(BTU_TIMER_QUICK, 1, TRUE);
      return true;
    case BT_EVT_TO_BPP_PR_CMDS:
      bpp_pr_proc_event(p_msg);
      return true;
    case BT_EVT_TO_BPP_SND_CMDS:
      bpp_snd_proc_event(p_msg);
      return true;
    case BT_EVT_TO_BIP_CMDS:
      bip_proc_btu_event(p_msg);
      return true;
    default:
      break;
  }
  // Classes without a case of their own go to the callback registered for them, which then owns
  // the buffer. The comparison uses the class alone, so a range registered with sub-event bits set
  // would never match. With no taker the message is freed by the caller.
  UINT16 cls = p_msg->event & BT_EVT_MASK;
  for (auto& reg : btu_cb.event_reg) {
    if (reg.event_cb != nullptr && reg.event_range == cls) {
      reg.event_cb(p_msg);
      return false;
    }
  }
  return true;
}

// Takes every expired entry off the head of a list under the kernel lock
// and hands each to handle once the lock is released.
template <typename Handle>
void btu_expire_list(tGKI_TIMER_LIST* p_list, Handle&& handle) {
  // The head is read afresh each round because a handler may start or stop timers on this same
  // list. The entry is unlinked before its handler runs, so the handler can start it again at
  // once. The list keeps its soonest entry first, so a head with ticks left ends the pass.
  for (;;) {
    GKI_disable();
    tGKI_TIMER_ENTRY* p_tle = p_list->p_first;
    if (p_tle == nullptr || p_tle->ticks > 0) {
      GKI_enable();
      return;
    }
    GKI_remove_from_timer_list(p_list, p_tle);
    GKI_enable();
    handle(p_tle);
  }
}

}  // namespace

// One call takes one second off the list: a timer started with 8 survives seven calls and its
// handler runs in the eighth.
void btu_process_one_sec_tick() {
  GKI_disable();
  GKI_update_timer_list(&btu_cb.timer_queue, 1);
  GKI_enable();
  btu_expire_list(&btu_cb.timer_queue, btu_process_timer_entry);
  // Emptiness is tested only after the handlers have run, as one of them may have started a new
  // timer that still needs the tick.
  GKI_disable();
  bool empty = btu_cb.timer_queue.p_first == nullptr;
  GKI_enable();
  if (empty) GKI_stop_timer(BTU_TIMER_ONE_SEC);
}

namespace {

// Starts a repeating task timer of the stack task: directly from the
// stack task, else by message (no buffer: it starts with a later start).
void btu_kick_timer(tGKI_TIMER_LIST* p_list, UINT8 tnum, INT32 ticks, UINT16 msg_evt) {
  // An empty list is the sign that the tick is not running, so this must be called before the
  // entry is added. After the add the list is never empty and the tick would not be started.
  GKI_disable();
  bool empty = p_list->p_first == nullptr;
  GKI_enable();
  if (!empty) return;
  if (GKI_get_taskid() == BTU_TASK) {
    GKI_start_timer(tnum, ticks, TRUE);
    return;
  }
  BT_HDR* p_msg = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (p_msg == nullptr) return;
  p_msg->event = msg_evt;
  p_msg->len = 0;
  p_msg->offset = 0;
  p_msg->layer_specific = 0;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p_msg);
}

void btu_add_timer(tGKI_TIMER_LIST* p_list, tGKI_TIMER_ENTRY* p_tle, UINT16 type, INT32 ticks) {
  GKI_disable();
  // An entry already running is unlinked first, so a restart replaces the old time instead of
  // linking it twice. It must be running on this same list.
  if (p_tle->in_use) GKI_remove_from_timer_list(p_list, p_tle);
  p_tle->event = type;
  p_tle->ticks = ticks;
  GKI_add_to_timer_list(p_list, p_tle);
  GKI_enable();
}

void btu_remove_timer(tGKI_TIMER_LIST* p_list, tGKI_TIMER_ENTRY* p_tle, UINT8 tnum) {
  GKI_disable();
  GKI_remove_from_timer_list(p_list, p_tle);
  bool empty = p_list->p_first == nullptr;
  GKI_enable();
  // Only the stack task stops the tick here. When another task removes the last entry, the next
  // tick finds the list empty and stops itself.
  if (empty && GKI_get_taskid() == BTU_TASK) GKI_stop_timer(tnum);
}

}  // namespace

void btu_process_timer_entry(tGKI_TIMER_ENTRY* p_tle) {
  // Types with a fixed owner go straight to that layer; what is left falls through to the search
  // in timer_reg at the end.
  UINT16 type = p_tle->event;
  switch (type) {
    case BTU_TTYPE_BTM_DEV_CTL:
      btm_dev_timeout(p_tle);
      return;
    case BTU_TTYPE_L2CAP_LINK:
    case BTU_TTYPE_L2CAP_CHNL:
    case BTU_TTYPE_L2CAP_HOLD:
    case BTU_TTYPE_L2CAP_FCR_ACK:
    case BTU_TTYPE_L2CAP_INFO:
      l2c_process_timeout(p_tle);
      return;
    case BTU_TTYPE_SDP:
      sdp_conn_timeout(reinterpret_cast<void*>(p_tle->param));
      return;
    case BTU_TTYPE_BTM_DISCOVERY:
      btm_discovery_timeout();
      return;
    case BTU_TTYPE_BTM_ACL:
      btm_acl_timeout(p_tle);
      return;
    case BTU_TTYPE_BTM_RMT_NAME:
      btm_inq_rmt_name_failed();
      return;
    case BTU_TTYPE_RFCOMM_MFC:
    case BTU_TTYPE_RFCOMM_PORT:
      rfcomm_process_timeout(p_tle);
      return;
    case BTU_TTYPE_USER_FUNC: {
      auto* p_func = reinterpret_cast<tUSER_TIMEOUT_FUNC*>(p_tle->param);
      if (p_func != nullptr) {
        p_func(p_tle);
        return;
      }
      break;  // a timer of btu_register_timer: its callback is registered below
    }
    case BTU_TTYPE_BNEP:
      bnep_process_timeout(p_tle);
      return;
    case BTU_TTYPE_OBX_CLIENT_TO:
      obx_cl_timeout(p_tle);
      return;
    case BTU_TTYPE_OBX_SERVER_TO:
      obx_sr_timeout(p_tle);
      return;
    case BTU_TTYPE_OBX_SVR_SESS_TO:
      obx_sr_sess_timeout(p_tle);
      return;
    case BTU_TTYPE_AVDT_CCB_RET:
    case BTU_TTYPE_AVDT_CCB_RSP:
    case BTU_TTYPE_AVDT_CCB_IDLE:
    case BTU_TTYPE_AVDT_SCB_TC:
      avdt_process_timeout(p_tle);
      return;
    case BTU_TTYPE_HID_HOST_REPAGE_TO:
      hidh_proc_repage_timeout(p_tle);
      return;
    case BTU_TTYPE_SAP_TO:
      sap_process_timeout();
      return;
    case BTU_TTYPE_BTU_CMD_CMPL:
    case BTU_TTYPE_BTU_CMD_CMPL + 1:
      // The controller id is coded in the type: BTU_TTYPE_BTU_CMD_CMPL + 1 gives controller 1.
      btu_hcif_cmd_timeout(UINT8(type - BTU_TTYPE_BTU_CMD_CMPL));
      return;
    case BTU_TTYPE_BTM_AMP:
      btm_amp_timeout(p_tle);
      return;
    default:
      break;
  }
  if (type >= BTU_TTYPE_AMP_FIRST && type <= BTU_TTYPE_AMP_LAST) {
    amp_manager_timeout(p_tle);
    return;
  }
  // The entry's address is the key here, not its type. Expiry leaves the slot taken, so the owner
  // can start the timer again and keep its callback until btu_deregister_timer.
  for (auto& reg : btu_cb.timer_reg) {
    if (reg.p_tle == p_tle) {
      if (reg.timer_cb != nullptr) reg.timer_cb(p_tle);
      return;
    }
  }
}

void process_quick_timer_evt(tGKI_TIMER_LIST* p_tlq) {
  GKI_disable();
  GKI_update_timer_list(p_tlq, 1);
  GKI_enable();
  // The quick list serves fewer types than the one-second list and does not consult timer_reg. An
  // expired entry of another type, or a user timer with a zero param, is simply unlinked.
  btu_expire_list(p_tlq, [](tGKI_TIMER_ENTRY* p_tle) {
    switch (p_tle->event) {
      case BTU_TTYPE_L2CAP_CHNL:
      case BTU_TTYPE_L2CAP_FCR_ACK:
        l2c_process_timeout(p_tle);
        break;
      case BTU_TTYPE_HCILP:
        hcilp_do_allow_dev_sleep();
        break;
      case BTU_TTYPE_USER_FUNC:
        if (p_tle->param != 0) reinterpret_cast<tUSER_TIMEOUT_FUNC*>(p_tle->param)(p_tle);
        break;
      case BTU_TTYPE_BTU_CMD_RETRY:
      case BTU_TTYPE_BTU_CMD_RETRY + 1:
        // A null message adds no command; it only makes the command flow try again what it held
        // back, such as a command that found no buffer for its copy.
        btu_hcif_send_cmd(UINT8(p_tle->event - BTU_TTYPE_BTU_CMD_RETRY), nullptr);
        break;
      default:
        break;
    }
  });
}

void btu_process_quick_timer_evt() {
  process_quick_timer_evt(&btu_cb.quick_timer_queue);
  GKI_disable();
  bool empty = btu_cb.quick_timer_queue.p_first == nullptr;
  GKI_enable();
  if (empty) GKI_stop_timer(BTU_TIMER_QUICK);
}

void btu_task(UINT32 /*param*/) {
  // The HCI task wakes us once the transport is open.
  UINT16 event = GKI_wait(0xFFFF, 0);
  if (event & GKI_SHUTDOWN_EVT) return;

  // The layers are initialised before the application task gets its start event, so its first
  // calls find them set up.
  btu_init_core();
  QSE_InitStack();
  bta_sys_init();
  GKI_send_event(APPL_TASK, BTU_APPL_START_EVT);
  QSE_InitTraceLevels();

  for (;;) {
    // Several bits can be set in one wake-up, so each is tested on its own. One message event can
    // stand for many messages, hence the loops that empty the mailboxes. Shutdown is tested last,
    // so work signalled together with it is still done.
    event = GKI_wait(0xFFFF, 0);
    if (event & BTU_MSG_EVT) {
      while (BT_HDR* p_msg = static_cast<BT_HDR*>(GKI_read_mbox(BTU_HCI_RCV_MBOX))) {
        if (btu_dispatch_msg(p_msg)) GKI_freebuf(p_msg);
      }
    }
    if (event & BTU_TIMER0_EVT) btu_process_one_sec_tick();
    if (event & BTU_TIMER2_EVT) btu_process_quick_timer_evt();
    if (event & BTU_BTA_MSG_EVT) {
      while (BT_HDR* p_msg = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX)))
        if (!btu_run_posted_call(p_msg)) bta_sys_event(p_msg);
    }
    if (event & BTU_TIMER1_EVT) bta_sys_timer_update();
    if (event & GKI_SHUTDOWN_EVT) return;
  }
}

void btu_start_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_sec) {
  // The kick comes first because it judges by the list being empty. From another task it only
  // posts a request, so the entry may be on the list before the tick begins.
  btu_kick_timer(&btu_cb.timer_queue, BTU_TIMER_ONE_SEC, BTU_TICKS_PER_SECOND, BT_EVT_TO_START_TIMER);
  btu_add_timer(&btu_cb.timer_queue, p_tle, type, INT32(timeout_sec));
}

void btu_stop_timer(tGKI_TIMER_ENTRY* p_tle) { btu_remove_timer(&btu_cb.timer_queue, p_tle, BTU_TIMER_ONE_SEC); }

namespace {
// Ticks left of p_tle in list q, read under the kernel lock.
UINT32 remaining_in(tGKI_TIMER_LIST* q, tGKI_TIMER_ENTRY* p_tle) {
  GKI_disable();
  UINT32 r = GKI_get_remaining_ticks(q, p_tle);
  GKI_enable();
  return r;
}
}  // namespace

UINT32 btu_remaining_time(tGKI_TIMER_ENTRY* p_tle) { return remaining_in(&btu_cb.timer_queue, p_tle); }

UINT32 btu_remaining_quick_time(tGKI_TIMER_ENTRY* p_tle) { return remaining_in(&btu_cb.quick_timer_queue, p_tle); }

// The timeout counts quick ticks, not seconds. An entry started here must be stopped with
// btu_stop_quick_timer, since the other stop function works on the one-second list.
void btu_start_quick_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_ticks) {
  btu_kick_timer(&btu_cb.quick_timer_queue, BTU_TIMER_QUICK, 1, BT_EVT_TO_START_QUICK_TIMER);
  btu_add_timer(&btu_cb.quick_timer_queue, p_tle, type, INT32(timeout_ticks));
}

void btu_stop_quick_timer(tGKI_TIMER_ENTRY* p_tle) {
  btu_remove_timer(&btu_cb.quick_timer_queue, p_tle, BTU_TIMER_QUICK);
}

void btu_register_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_sec, tUSER_TIMEOUT_FUNC* p_cb) {
  tBTU_TIMER_REG* slot = nullptr;
  // The whole table is searched for this entry before a free slot is taken; otherwise a free slot
  // ahead of the existing one would register the timer twice.
  for (auto& reg : btu_cb.timer_reg)
    if (reg.p_tle == p_tle) slot = &reg;
  if (slot == nullptr)
    for (auto& reg : btu_cb.timer_reg)
      if (reg.p_tle == nullptr) {
        slot = &reg;
        break;
      }
  // With the table full the timer is not started at all, and the caller is not told.
  if (slot == nullptr) return;
  // The slot is filled before the start, so an expiry finds its callback. The callback is reached
  // only if btu_process_timer_entry has no handler of its own for the type, or for
  // BTU_TTYPE_USER_FUNC with a zero param.
  slot->p_tle = p_tle;
  slot->timer_cb = p_cb;
  btu_start_timer(p_tle, type, timeout_sec);
}

void btu_deregister_timer(tGKI_TIMER_ENTRY* p_tle) {
  for (auto& reg : btu_cb.timer_reg) {
    if (reg.p_tle == p_tle) {
      btu_stop_timer(p_tle);
      reg.p_tle = nullptr;
      reg.timer_cb = nullptr;
    }
  }
}

void btu_register_event_range(UINT16 range, tBTU_EVENT_CALLBACK* cb) {
  // A null callback means removal, which is how btu_deregister_event_range works.
  if (cb == nullptr) {
    for (auto& reg : btu_cb.event_reg)
      if (reg.event_range == range) {
        reg.event_range = 0;
        reg.event_cb = nullptr;
      }
    return;
  }
  // A range already registered gets its callback replaced, so a class has at most one receiver.
  // Only then is a free slot looked for, and a full table leaves the range unregistered without
  // notice.
  for (auto& reg : btu_cb.event_reg)
    if (reg.event_cb != nullptr && reg.event_range == range) {
      reg.event_cb = cb;
      return;
    }
  for (auto& reg : btu_cb.event_reg)
    if (reg.event_cb == nullptr) {
      reg.event_range = range;
      reg.event_cb = cb;
      return;
    }
}

void btu_deregister_event_range(UINT16 range) { btu_register_event_range(range, nullptr); }

UINT16 BTU_AclPktSize() { return btu_cb.hcit_acl_pkt_size; }

void btu_uipc_rx_cback(BT_HDR* p_msg) {
  if (BT_TRACE_ENABLED(btu_cb.trace_level, TRACE_TYPE_DEBUG))
    LogMsg(TRACE_WORD(13, 0, TRACE_TYPE_DEBUG), "btu_uipc_rx_cback event 0x%x, len %d, offset %d", p_msg->event,
           p_msg->len, p_msg->offset);
  // Nothing is handled in the caller's context: the message is queued for btu_dispatch_msg. It is
  // logged before the send, as the stack task may free it right after.
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p_msg);
}

void btu_check_bt_sleep() {
  tHCI_CMD_CB& cb = btu_cb.hci_cmd_cb[HCI_BREDR_CONTROLLER_ID];
  // Sleep is allowed only when no command is waiting or unanswered and no ACL buffer is still out.
  // Only the BR/EDR controller's queues count.
  if (cb.cmd_cmpl_q.count == 0 && cb.cmd_xmit_q.count == 0 && l2c_link_all_acl_bufs_free())
    qse_hcisu_lp_allow_bt_device_sleep();
}

UINT8 BTU_SetTraceLevel(UINT8 new_level) {
  // BT_TRACE_LEVEL_QUERY leaves the level as it is, so the caller just reads the current one.
  if (new_level != BT_TRACE_LEVEL_QUERY) btu_cb.trace_level = new_level;
  return btu_cb.trace_level;
}
