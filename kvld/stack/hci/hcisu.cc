// The HCI transport task: writes what arrives in mailbox 2 to the
// transport, runs the transport's receiver when the UART has data, and
// carries out the control requests that must run next to the UART.
#include "stack/hci/hcisu.h"

#include <cstring>

#include "platform/log/kvl_trace.h"
#include "platform/upio/upio.h"
#include "platform/userial/userial.h"
#include "stack/btu/btu.h"
#include "platform/log/trace_gates.h"
#include "stack/hci/hcidefs.h"

const tHCISU_INTERFACE* p_hcisu_if = &hcisu_h4;
// The speed here is the one the port opens with; a later speed change does not alter this constant
// record.
const tHCISU_CONFIG qse_hcisu_h4_cfg = {USERIAL_PORT_1, USERIAL_BAUD_115200,
                                        USERIAL_DATABITS_8 | USERIAL_PARITY_NONE | USERIAL_STOPBITS_1, 0};
const tHCISU_CONFIG* p_hcisu_cfg = &qse_hcisu_h4_cfg;
// Other tasks start and stop timers on this list too, so its accesses here are bracketed by
// GKI_disable and GKI_enable.
tGKI_TIMER_LIST hcisu_quick_timer_queue;

namespace {

// Control messages: a BT_HDR whose event is the request, then its fields.
struct tHCISU_RECFG_MSG {
  // The header must stay the first member of each message struct: hcisu_dispatch receives a BT_HDR
  // pointer and casts it back according to the event.
  BT_HDR hdr;
  UINT32 option;
  UINT8 param[HCISU_PARAM_BLOCK_LEN];
  tHCISU_CBACK* p_cback;
};
struct tHCISU_BAUD_MSG {
  BT_HDR hdr;
  UINT8 baud;
  UINT32 clock_rate;
  tHCISU_CBACK* p_cback;
};
struct tHCISU_LP_MSG {
  BT_HDR hdr;
  // Keeps a null parameter block apart from a block of zeros, since the bytes are carried by
  // value.
  UINT8 param_present;
  UINT8 param[HCISU_PARAM_BLOCK_LEN];
  tHCISU_CBACK* p_cback;
};
struct tHCISU_USERIAL_MSG {
  BT_HDR hdr;
  tHCISU_CBACK* p_cback;
  UINT8 port;
  UINT8 op;
  UINT8 option;
};

// Clearing the whole record means fields a sender leaves alone read as zero, and an unset callback
// as null. Returns nullptr when no buffer is free.
template <typename T>
T* hcisu_msg(UINT16 event) {
  T* p = static_cast<T*>(GKI_getbuf(UINT16(sizeof(T))));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(T));
  p->hdr.event = event;
  return p;
}

// Hands ownership to the HCI task, which frees the message after dispatch; the sender must not
// touch it again.
void hcisu_post(void* p) { GKI_send_msg(HCI_TASK, HCISU_MBOX, p); }

void hcisu_post_plain(UINT16 event) {
  auto* p = hcisu_msg<tHCISU_LP_MSG>(event);
  if (p) hcisu_post(p);
}

void hcisu_power_down() {
  UPIO_Set(UPIO_GENERAL, HCILP_BT_POWER_GPIO, UPIO_OFF);
  UPIO_Set(UPIO_GENERAL, HCILP_BT_WAKE_GPIO, 0);
}

void hcisu_userial_op(const tHCISU_USERIAL_MSG* p) {
  if (BT_TRACE_ENABLED(btu_cb.trace_level, TRACE_TYPE_EVENT))
    LogMsg(TRACE_WORD(7, 0, TRACE_TYPE_EVENT), "hcisu_userial_op( port: %d, op: %d, option: %d)", p->port, p->op,
           p->option);
  if (p->op == HCISU_USERIAL_OP_CLOSE) {
    if (p->option == 1) hcisu_power_down();
    USERIAL_Close(p->port);
  } else {
    APPL_TRACE_WARNING("hcisu_userial_op(): unknown op: %d", p->op);
  }
  if (p->p_cback) p->p_cback(1);
}

// A repeating one-tick timer on the calling task, so it must run in the HCI task, whose loop
// handles the ticks.
void hcisu_start_timer2() { GKI_start_timer(HCISU_TIMER, 1, TRUE); }

// Ownership splits here: command and data buffers go on to a transport and are not freed on that
// path, while control messages are freed at the end.
void hcisu_dispatch(BT_HDR* p_msg) {
  UINT16 cls = p_msg->event & BT_EVT_MASK;
  if (cls == BT_EVT_TO_LM_HCI_CMD || cls == BT_EVT_TO_LM_HCI_ACL || cls == BT_EVT_TO_LM_HCI_SCO ||
      cls == BT_EVT_TO_LM_DIAG) {
    // The low part of the event carries the controller id. It is taken out before the event is cut
    // down to its class, which is what the transport gets to see.
    UINT8 ctrl_id = UINT8(p_msg->event & BT_SUB_EVT_MASK);
    p_msg->event = cls;
    if (ctrl_id != 0)
      hcisu_amp_send(ctrl_id, p_msg);
    else if (p_hcisu_if && p_hcisu_if->send)
      p_hcisu_if->send(p_msg);
    else
      GKI_freebuf(p_msg);
    return;
  }
  switch (p_msg->event) {
    case HCISU_EVT_RECFG: {
      auto* m = reinterpret_cast<tHCISU_RECFG_MSG*>(p_msg);
      if (p_hcisu_if && p_hcisu_if->recfg) p_hcisu_if->recfg(m->option, m->param, m->p_cback);
      break;
    }
    case HCISU_EVT_UPDATE_BAUD: {
      auto* m = reinterpret_cast<tHCISU_BAUD_MSG*>(p_msg);
      // A FALSE return means the change never started and its callback stays silent, so the
      // failure is reported from here.
      if (!HCIUTIL_UpdateBaudRate(m->baud, m->clock_rate, m->p_cback) && m->p_cback) m->p_cback(1);
      break;
    }
    case HCISU_EVT_LP_ENABLE: {
      auto* m = reinterpret_cast<tHCISU_LP_MSG*>(p_msg);
      // The block lies inside the message, which is freed after the switch, so this pointer is
      // good only during the call.
      HCILP_Enable(m->param_present ? m->param : nullptr, m->p_cback);
      break;
    }
    case HCISU_EVT_LP_DISABLE:
      HCILP_Disable(reinterpret_cast<tHCISU_LP_MSG*>(p_msg)->p_cback);
      break;
    case HCISU_EVT_LP_APP_SLEEPING:
      HCILP_AppSleeping();
      break;
    case HCISU_EVT_LP_ALLOW_BT_SLEEP:
      HCILP_AllowBTDeviceSleep();
      break;
    case HCISU_EVT_LP_WAKEUP_HOST:
      HCILP_WakeupHost();
      break;
    case HCISU_EVT_START_TIMER:
      hcisu_start_timer2();
      break;
    case HCISU_EVT_RESYNC:
      if (p_hcisu_if == &hcisu_h4) hcisu_h4_resync("a command timed out");
      break;
    case HCISU_EVT_USERIAL_OP:
      hcisu_userial_op(reinterpret_cast<tHCISU_USERIAL_MSG*>(p_msg));
      break;
    default:
      break;
  }
  GKI_freebuf(p_msg);
}

}  // namespace

void qse_hcisu_task(UINT32 /*param*/) {
  if (p_hcisu_if && p_hcisu_if->init) p_hcisu_if->init(BTU_TASK, HCI_TASK, HCISU_DATA_EVT);
  if (p_hcisu_if && p_hcisu_if->open && !p_hcisu_if->open(p_hcisu_cfg))
    LogMsg(TRACE_WORD(7, 0, TRACE_TYPE_ERROR), "HCIS: the transport to the controller could not be opened");
  hcisu_start_timer2();
  GKI_send_event(BTU_TASK, TASK_MBOX_0_EVT_MASK);

  // A transport that could not open asks for its first retry here.
  UINT32 timeout_ticks = p_hcisu_if && p_hcisu_if->handle_event ? p_hcisu_if->handle_event(0) : 0;
  for (;;) {
    // Event 0 is a wait that ran out. The tick count from handle_event is multiplied by 10 for the
    // wait, so 50 ticks become 500; 0 asks for no timed wake.
    UINT16 event = GKI_wait(0xFFFF, timeout_ticks * 10);
    // A transport that asked for a timed wake (to open itself again) is
    // also run on any other wake-up.
    if ((event == 0 || (event & HCISU_DATA_EVT) || timeout_ticks != 0) && p_hcisu_if && p_hcisu_if->handle_event)
      timeout_ticks = p_hcisu_if->handle_event(event);
    // Tested after the transport has run but before the mailbox, so messages still queued at
    // shutdown are not dispatched.
    if (event & GKI_SHUTDOWN_EVT) break;
    if (event & TASK_MBOX_2_EVT_MASK) {
      while (BT_HDR* p_msg = static_cast<BT_HDR*>(GKI_read_mbox(HCISU_MBOX))) hcisu_dispatch(p_msg);
    }
    if (event & TIMER_2_EVT_MASK) {
      // Expiries are handled before the list is tested, so the tick that runs out the last timer
      // can also stop the ticking and let the task sleep.
      process_quick_timer_evt(&hcisu_quick_timer_queue);
      GKI_disable();
      bool empty = hcisu_quick_timer_queue.p_first == nullptr;
      GKI_enable();
      if (empty) GKI_stop_timer(HCISU_TIMER);
    }
  }
  hcisu_power_down();
  USERIAL_Close(p_hcisu_cfg->port);
  APPL_TRACE_DEBUG("hcisu_task EXIT");
}

// Without a transport that can be reconfigured, the callback is called at once with 0, in the
// caller's task. Otherwise a non-null p_param must offer the full HCISU_PARAM_BLOCK_LEN bytes, as
// all are copied.
void qse_hcisu_reconfig(UINT32 opt, const UINT8* p_param, tHCISU_CBACK* p_cback) {
  if (p_hcisu_if == nullptr || p_hcisu_if->recfg == nullptr) {
    if (p_cback) p_cback(0);
    return;
  }
  auto* p = hcisu_msg<tHCISU_RECFG_MSG>(HCISU_EVT_RECFG);
  if (p == nullptr) return;
  p->option = opt;
  if (p_param) std::memcpy(p->param, p_param, HCISU_PARAM_BLOCK_LEN);
  p->p_cback = p_cback;
  hcisu_post(p);
}

void qse_hcisu_update_baud_rate(UINT8 baud, UINT32 clock_rate, tHCISU_CBACK* p_cback) {
  auto* p = hcisu_msg<tHCISU_BAUD_MSG>(HCISU_EVT_UPDATE_BAUD);
  if (p == nullptr) return;
  p->baud = baud;
  p->clock_rate = clock_rate;
  p->p_cback = p_cback;
  hcisu_post(p);
}

// The block is copied into the message, so the caller may reuse its own storage as soon as this
// returns.
void qse_hcisu_lp_enable(const UINT8* p_param, tHCISU_CBACK* p_cback) {
  auto* p = hcisu_msg<tHCISU_LP_MSG>(HCISU_EVT_LP_ENABLE);
  if (p == nullptr) return;
  p->param_present = p_param ? 1 : 0;
  if (p_param) std::memcpy(p->param, p_param, HCISU_PARAM_BLOCK_LEN);
  p->p_cback = p_cback;
  hcisu_post(p);
}

void qse_hcisu_lp_disable(tHCISU_CBACK* p_cback) {
  auto* p = hcisu_msg<tHCISU_LP_MSG>(HCISU_EVT_LP_DISABLE);
  if (p == nullptr) return;
  p->p_cback = p_cback;
  hcisu_post(p);
}

// These requests are queued so that the sleep handling runs in the HCI task, in order with its
// transmissions.
void qse_hcisu_lp_app_sleeping() { hcisu_post_plain(HCISU_EVT_LP_APP_SLEEPING); }
void qse_hcisu_lp_allow_bt_device_sleep() { hcisu_post_plain(HCISU_EVT_LP_ALLOW_BT_SLEEP); }
void qse_hcisu_lp_wakeup_host() { hcisu_post_plain(HCISU_EVT_LP_WAKEUP_HOST); }

void qse_hcisu_userial_oper(tHCISU_CBACK* p_cback, UINT8 port, UINT8 op, UINT8 option) {
  auto* p = hcisu_msg<tHCISU_USERIAL_MSG>(HCISU_EVT_USERIAL_OP);
  if (p == nullptr) return;
  p->p_cback = p_cback;
  p->port = port;
  p->op = op;
  p->option = option;
  hcisu_post(p);
}

void qse_hcisu_resync() { hcisu_post_plain(HCISU_EVT_RESYNC); }

void qse_hcisu_reset_slip(UINT8) {}
void qse_hcisu_lp_h4ibss_evt(UINT8) {}

// The trace calls come first because the buffer belongs to the receiver once it is sent.
// Controller 0 goes through the mailbox with the id still in the event; other controllers are
// served directly in the caller's task, with the id removed.
BOOLEAN qse_hcisu_send(BT_HDR* p_msg, UINT16 event) {
  p_msg->event = event;
  switch (event & BT_EVT_MASK) {
    case BT_EVT_TO_LM_HCI_CMD:
      DispHciCmd(p_msg);
      break;
    case BT_EVT_TO_LM_HCI_ACL:
      DispL2CCmd(p_msg, FALSE);
      DispHciAclData(p_msg, FALSE);
      break;
    case BT_EVT_TO_LM_HCI_SCO:
      DispHciScoData(p_msg, FALSE);
      break;
    default:
      break;
  }
  UINT8 ctrl_id = UINT8(event & BT_SUB_EVT_MASK);
  if (ctrl_id == 0) {
    GKI_send_msg(HCI_TASK, HCISU_MBOX, p_msg);
  } else {
    p_msg->event = event & BT_EVT_MASK;
    hcisu_amp_send(ctrl_id, p_msg);
  }
  return TRUE;
}

void qse_hcisu_start_quick_timer(tGKI_TIMER_ENTRY* p_tle, UINT16 type, UINT32 timeout_ticks) {
  GKI_disable();
  bool empty = hcisu_quick_timer_queue.p_first == nullptr;
  GKI_enable();
  if (empty) {
    // GKI timers belong to the task that starts them, so another task has to ask the HCI task by
    // message.
    if (GKI_get_taskid() == HCI_TASK) {
      hcisu_start_timer2();
    } else if (auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE))) {
      std::memset(p, 0, BT_HDR_SIZE);
      p->event = HCISU_EVT_START_TIMER;
      hcisu_post(p);
    }
  }
  GKI_disable();
  // An entry already queued is unlinked first, so starting it again replaces its remaining time
  // rather than linking it twice.
  if (p_tle->in_use) GKI_remove_from_timer_list(&hcisu_quick_timer_queue, p_tle);
  p_tle->event = type;
  p_tle->ticks = INT32(timeout_ticks);
  GKI_add_to_timer_list(&hcisu_quick_timer_queue, p_tle);
  GKI_enable();
}

void qse_hcisu_stop_quick_timer(tGKI_TIMER_ENTRY* p_tle) {
  GKI_disable();
  GKI_remove_from_timer_list(&hcisu_quick_timer_queue, p_tle);
  bool empty = hcisu_quick_timer_queue.p_first == nullptr;
  GKI_enable();
  // Another task leaves the tick running; the HCI task's next tick finds the list empty and stops
  // it.
  if (empty && GKI_get_taskid() == HCI_TASK) GKI_stop_timer(HCISU_TIMER);
}

// Interface and configuration change together, since open gets the configuration. The task calls
// init and open once at its start, so the choice has to be made before then.
void qse_hcisu_use_h4() {
  p_hcisu_if = &hcisu_h4;
  p_hcisu_cfg = &qse_hcisu_h4_cfg;
}
