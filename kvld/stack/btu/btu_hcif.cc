// The stack task's HCI layer: command flow under the controller's
// credits with a kept copy of each sent command, the 8-second answer
// time-out, and dispatch of every HCI event to the device manager and
// L2CAP.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/android/android_log.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/uipc/uipc.h"
#include "platform/util/byte_stream.h"
#include "platform/util/repeat_limit.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/hci/hci_vsc_cback.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/hcisu.h"
#include "stack/l2cap/l2c_hci_entry.h"

#define HCI_TRACE_LAYER 7
// Command time-outs in a row after which the controller's line is suspect.
#define BTU_CMD_TIMEOUTS_SUSPECT 2
// Ticks (10 ms) before a command held for want of a copy buffer is tried again.
#define BTU_CMD_RETRY_TICKS 10
#define BTU_HCI_ERROR(...) HCI_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define BTU_MAX_REPORTED_LINKS 4
#define HCI_TRACE(sev, ...)                                                      \
  do {                                                                           \
    if (BT_TRACE_ENABLED(btu_cb.trace_level, (sev)))                             \
      LogMsg(TRACE_WORD(HCI_TRACE_LAYER, 0, (sev)), __VA_ARGS__);                \
  } while (0)

namespace {

// Time-outs since the controller last answered, per controller.
UINT8 timeouts_in_a_row[BTU_MAX_CONTROLLERS];

UINT16 cmd_opcode(const BT_HDR* p) {
  kvl::ByteReader r(bt_hdr_data(p), p->len);
  return r.u16le();
}

// The answers that carry no tracked command.
bool untracked_opcode(UINT16 opcode) {
  return opcode == HCI_RESET || opcode == HCI_HOST_NUM_PACKETS_DONE || opcode == 0;
}

void restart_or_stop_cmd_timer(tHCI_CMD_CB& cb, UINT8 controller_id) {
  if (cb.cmd_cmpl_q.count == 0)
    btu_stop_timer(&cb.cmd_cmpl_timer);
  else
    btu_start_timer(&cb.cmd_cmpl_timer, UINT16(BTU_TTYPE_BTU_CMD_CMPL + controller_id), BTU_CMD_CMPL_TIMEOUT);
}

// A copy of a sent command: its header, the callback slot in front of a
// vendor command, and the command bytes at the same offset. False when no
// buffer is free for it: the command is not sent now, for a command sent
// untracked would never give its credit back if its answer were lost.
bool keep_copy(tHCI_CMD_CB& cb, UINT8 controller_id, const BT_HDR* p_buf) {
  size_t total = BT_HDR_SIZE + p_buf->offset + p_buf->len;
  BT_HDR* p_copy = nullptr;
  if (total <= GKI_get_pool_bufsize(HCI_CMD_POOL_ID)) p_copy = static_cast<BT_HDR*>(GKI_getpoolbuf(HCI_CMD_POOL_ID));
  else p_copy = static_cast<BT_HDR*>(GKI_getbuf(UINT16(total)));
  if (p_copy == nullptr) return false;
  std::memcpy(p_copy, p_buf, total);
  GKI_enqueue(&cb.cmd_cmpl_q, p_copy);
  btu_start_timer(&cb.cmd_cmpl_timer, UINT16(BTU_TTYPE_BTU_CMD_CMPL + controller_id), BTU_CMD_CMPL_TIMEOUT);
  return true;
}

// Tells the GPS relay how much of its data waits in the command queue.
void report_gps_backlog(tHCI_CMD_CB& cb) {
  UINT16 bufs = 0;
  UINT32 bytes = 0;
  for (void* p = GKI_getfirst(&cb.cmd_xmit_q); p != nullptr; p = GKI_getnext(p)) {
    const BT_HDR* b = static_cast<const BT_HDR*>(p);
    if ((b->event & BT_EVT_MASK) != BT_EVT_TO_BTU_HCI_CMD) continue;
    ++bufs;
    bytes += b->len;
  }
  uipc_gps_backlog(bufs, bytes);
}

// The oldest kept copy of opcode, taken off the queue; nullptr when none.
BT_HDR* take_copy(tHCI_CMD_CB& cb, UINT16 opcode) {
  for (void* p = GKI_getfirst(&cb.cmd_cmpl_q); p != nullptr; p = GKI_getnext(p)) {
    BT_HDR* p_copy = static_cast<BT_HDR*>(p);
    if (cmd_opcode(p_copy) == opcode) return static_cast<BT_HDR*>(GKI_remove_from_queue(&cb.cmd_cmpl_q, p_copy));
  }
  return nullptr;
}

// ---- Command Complete and Command Status handlers ----

void hcif_cmd_complete(UINT16 opcode, UINT8* p, UINT16 evt_len, tBTM_CMPL_CB* p_cplt_cback, UINT8 ctrl_id) {
  switch (opcode) {
    case HCI_INQUIRY_CANCEL:
      btm_process_inq_complete(0);
      break;
    case HCI_CREATE_CONNECTION_CANCEL:
      btm_create_conn_cancel_complete(p);
      break;
    case HCI_LOGICAL_LINK_CANCEL:
      btm_amp_logical_link_cancel_done(ctrl_id, p);
      break;
    case HCI_READ_POLICY_SETTINGS:
      btm_read_link_policy_complete(p);
      break;
    case HCI_RESET:
      if (ctrl_id == HCI_BREDR_CONTROLLER_ID)
        btm_reset_complete();
      else
        btm_amp_reset_compl(ctrl_id, evt_len ? p[0] : HCI_ERR_UNSPECIFIED);
      break;
    case HCI_SET_EVENT_FILTER:
      btm_event_filter_complete(p);
      break;
    case HCI_READ_STORED_LINK_KEY:
      btm_read_stored_link_key_complete(p);
      break;
    case HCI_WRITE_STORED_LINK_KEY:
      btm_write_stored_link_key_complete(p);
      break;
    case HCI_DELETE_STORED_LINK_KEY:
      btm_delete_stored_link_key_complete(p);
      break;
    case HCI_READ_LOCAL_NAME:
      btm_read_local_name_complete(p, evt_len);
      break;
    case HCI_READ_LOCAL_OOB_DATA:
      btm_read_local_oob_complete(p, evt_len);
      break;
    case HCI_READ_INQ_TX_POWER_LEVEL:
      btm_read_linq_tx_power_complete(p);
      break;
    case HCI_WRITE_FLOW_CONTROL_MODE:
      l2c_amp_process_write_fc_mode_complete(ctrl_id, p);
      break;
    case HCI_READ_LOCAL_VERSION_INFO:
      btm_read_local_version_complete(p, evt_len);
      break;
    case HCI_READ_LOCAL_FEATURES:
      btm_read_local_features_complete(p, evt_len);
      break;
    case HCI_READ_BUFFER_SIZE:
      btm_read_hci_buf_size_complete(p, evt_len);
      break;
    case HCI_READ_BD_ADDR:
      btm_read_local_addr_complete(p, evt_len);
      break;
    case HCI_READ_DATA_BLOCK_SIZE:
      l2c_amp_process_read_data_block_size_complete(ctrl_id, p);
      break;
    case HCI_GET_LINK_QUALITY:
      btm_read_link_quality_complete(p);
      break;
    case HCI_READ_RSSI:
      btm_read_rssi_complete(p);
      break;
    case HCI_READ_ENCR_KEY_SIZE:
      btm_sec_read_encr_key_size_complete(p, evt_len);
      break;
    case HCI_READ_LOCAL_AMP_INFO:
      btm_amp_read_local_amp_info_done(ctrl_id, p);
      break;
    case HCI_READ_LOCAL_AMP_ASSOC:
      btm_amp_read_local_amp_assoc_done(ctrl_id, p, evt_len);
      break;
    case HCI_WRITE_REMOTE_AMP_ASSOC:
      btm_amp_write_rem_assoc_done(ctrl_id, p);
      break;
    default:
      if (hci_is_vendor_opcode(opcode)) btm_vsc_complete(p, opcode, evt_len, p_cplt_cback);
      break;
  }
}

// p_cmd: the kept copy's parameters from the parameter-length byte on
// (nullptr without a copy).
void hcif_cmd_status(UINT16 opcode, UINT8 status, const UINT8* p_cmd, tBTM_CMPL_CB* p_vsc_cback, UINT8 ctrl_id) {
  auto cmd_handle = [&]() -> UINT16 {
    kvl::ByteReader r(p_cmd + 1, 2);
    return r.u16le();
  };
  auto cmd_addr = [&](BD_ADDR out) { kvl::ByteReader(p_cmd + 1, BD_ADDR_LEN).bytes_reversed(out, BD_ADDR_LEN); };
  switch (opcode) {
    case HCI_CREATE_PHYSICAL_LINK:
      btm_amp_create_phys_link_status_done(ctrl_id, status);
      return;
    case HCI_ACCEPT_PHYSICAL_LINK:
      btm_amp_accept_phys_link_status_done(ctrl_id, status);
      return;
    case HCI_DISCONNECT_PHYSICAL_LINK:
      btm_amp_disconnect_physical_link_status_done(ctrl_id, status);
      return;
    case HCI_CREATE_LOGICAL_LINK:
      btm_amp_create_logical_link_status_done(ctrl_id, status);
      return;
    case HCI_ACCEPT_LOGICAL_LINK:
      btm_amp_accept_logical_link_status_done(ctrl_id, status);
      return;
    case HCI_DISCONNECT_LOGICAL_LINK:
      btm_amp_disconnect_logical_link_status_done(ctrl_id, status);
      return;
    case HCI_FLOW_SPEC_MODIFY:
      btm_amp_modify_logical_link_flow_spec_status_done(ctrl_id, status);
      return;
    case HCI_HOLD_MODE:
    case HCI_SNIFF_MODE:
    case HCI_PARK_MODE:
      btm_pm_proc_cmd_status(status);
      return;
    case HCI_EXIT_SNIFF_MODE:
    case HCI_EXIT_PARK_MODE:
      if (status != 0 && p_cmd != nullptr) btm_sco_chk_pend_unpark(status, cmd_handle());
      btm_pm_proc_cmd_status(status);
      return;
    default:
      break;
  }
  if (status == 0) return;  // the completion event follows
  switch (opcode) {
    case HCI_INQUIRY:
      btm_process_inq_complete(status);
      break;
    case HCI_CREATE_CONNECTION:
      if (p_cmd != nullptr) {
        BD_ADDR bda;
        cmd_addr(bda);
        btu_hcif_acl_conn_comp(status, HCI_INVALID_HANDLE, bda, 0);
      }
      break;
    case HCI_AUTHENTICATION_REQUESTED:
      btm_sec_auth_complete(HCI_INVALID_HANDLE, status);
      break;
    case HCI_SET_CONN_ENCRYPTION:
      btm_sec_encrypt_change(HCI_INVALID_HANDLE, status, 0);
      break;
    case HCI_CHANGE_CONN_LINK_KEY:
      if (p_cmd != nullptr) btm_acl_link_key_change(cmd_handle(), status);
      break;
    case HCI_RMT_NAME_REQUEST:
      btm_process_remote_name(nullptr, nullptr, 0, status);
      btm_sec_rmt_name_request_complete(nullptr, nullptr, 0, status);
      break;
    case HCI_SETUP_ESCO_CONNECTION:
      if (p_cmd != nullptr) {
        UINT16 handle = cmd_handle();
        if (btm_is_sco_active(handle)) {
          btm_esco_proc_conn_chg(status, handle, 0, 0, 0, 0);
        } else {
          tBTM_ESCO_DATA esco{};
          btm_sco_connected(status, nullptr, handle, &esco);
        }
      }
      break;
    case HCI_SWITCH_ROLE: {
      BD_ADDR bda;
      if (p_cmd != nullptr) cmd_addr(bda);
      btm_acl_role_changed(status, p_cmd != nullptr ? bda : nullptr, 0xFF);
      l2c_link_role_changed(nullptr, 0xFF, 0x0C);
      break;
    }
    default:
      if (hci_is_vendor_opcode(opcode)) {
        UINT8 st = status;
        btm_vsc_complete(&st, opcode, 1, p_vsc_cback);
      }
      break;
  }
}

bool answered_by_status(UINT16 opcode) {
  switch (opcode) {
    case 0x0401: case 0x0405: case 0x0411: case 0x0413: case 0x0415: case 0x0419: case 0x0428:
    case 0x0435: case 0x0436: case 0x0437: case 0x0438: case 0x0439: case 0x043A: case 0x043C:
    case 0x0801: case 0x0803: case 0x0804: case 0x0805: case 0x0806: case 0x080B:
      return true;
    default:
      return false;
  }
}

void process_cmd_complete(UINT8 ctrl_id, UINT8* p, UINT16 plen) {
  tHCI_CMD_CB& cb = btu_cb.hci_cmd_cb[ctrl_id];
  if (plen < 3) return;  // no opcode to answer
  timeouts_in_a_row[ctrl_id] = 0;
  kvl::ByteReader r(p, plen);
  cb.cmd_window = r.u8();
  UINT16 opcode = r.u16le();
  // With two Resets on their way, the first one's answer frees nothing:
  // the second wipes the controller's queue and its answer gives the credit.
  if (opcode == HCI_RESET && cb.resets_in_flight > 0) cb.resets_in_flight--;
  if (cb.resets_in_flight > 0) cb.cmd_window = 0;
  tBTM_CMPL_CB* p_cback = nullptr;
  if (!untracked_opcode(opcode)) {
    if (BT_HDR* p_copy = take_copy(cb, opcode)) {
      if (hci_is_vendor_opcode(opcode)) p_cback = hci_vsc_cback_load(p_copy);
      GKI_freebuf(p_copy);
    }
    restart_or_stop_cmd_timer(cb, ctrl_id);
  }
  hcif_cmd_complete(opcode, p + 3, UINT16(plen - 3), p_cback, ctrl_id);
}

void process_cmd_status(UINT8 ctrl_id, UINT8* p, UINT16 plen) {
  tHCI_CMD_CB& cb = btu_cb.hci_cmd_cb[ctrl_id];
  if (plen < 4) return;
  timeouts_in_a_row[ctrl_id] = 0;
  kvl::ByteReader r(p, plen);
  UINT8 status = r.u8();
  cb.cmd_window = r.u8();
  if (cb.resets_in_flight > 0) cb.cmd_window = 0;
  UINT16 opcode = r.u16le();
  if (untracked_opcode(opcode)) {
    hcif_cmd_status(opcode, status, nullptr, nullptr, ctrl_id);
    return;
  }
  // The answer may come for any outstanding command, not only the oldest:
  // take the oldest copy of this very opcode and leave the others alone.
  BT_HDR* p_copy = take_copy(cb, opcode);
  if (p_copy == nullptr) {
    BT_HDR* p_head = static_cast<BT_HDR*>(GKI_getfirst(&cb.cmd_cmpl_q));
    HCI_TRACE(TRACE_TYPE_WARNING, "Event mismatch opcode=%X cmd opcode=%X", opcode,
              p_head ? cmd_opcode(p_head) : 0);
  }
  restart_or_stop_cmd_timer(cb, ctrl_id);
  const UINT8* p_cmd = p_copy ? bt_hdr_data(p_copy) + 2 : nullptr;
  tBTM_CMPL_CB* p_cback = (p_copy && hci_is_vendor_opcode(opcode)) ? hci_vsc_cback_load(p_copy) : nullptr;
  hcif_cmd_status(opcode, status, p_cmd, p_cback, ctrl_id);
  if (p_copy) GKI_freebuf(p_copy);
}

// ---- HCI events ----

void rd_addr(kvl::ByteReader& r, BD_ADDR out) { r.bytes_reversed(out, BD_ADDR_LEN); }

bool process_amp_event(UINT8 ctrl_id, UINT8 code, UINT8* p, UINT16 plen) {
  switch (code) {
    case HCI_PHYSICAL_LINK_COMP_EVT:
      btm_amp_physical_link_complete_evt(p, ctrl_id);
      return true;
    case HCI_CHANNEL_SELECTED_EVT:
      btm_amp_chan_selected_evt(p, ctrl_id);
      return true;
    case HCI_DISC_PHYSICAL_LINK_COMP_EVT:
      btm_amp_disconnect_physical_link_complete_evt(p, ctrl_id);
      return true;
    case HCI_LOGICAL_LINK_COMP_EVT:
      btm_amp_logical_link_complete_evt(p, ctrl_id);
      return true;
    case HCI_DISC_LOGICAL_LINK_COMP_EVT:
      btm_amp_disconnect_logical_link_complete_evt(p, ctrl_id);
      return true;
    case HCI_FLOW_SPEC_MODIFY_COMP_EVT:
      btm_amp_flow_spec_modify_complete_evt(p, ctrl_id);
      return true;
    case HCI_NUM_COMPL_DATA_BLOCKS_EVT:
      l2c_amp_process_num_compl_data_blocks_evt(ctrl_id, p, plen);
      return true;
    default:
      return false;
  }
}

// An HCI Reset in hand or in the waiting queue, taken out of the queue
// when it waits there; null when there is none.
BT_HDR* take_waiting_reset(tHCI_CMD_CB& cb, BT_HDR* p_buf) {
  if (p_buf && cmd_opcode(p_buf) == HCI_RESET) return p_buf;
  for (void* p = GKI_getfirst(&cb.cmd_xmit_q); p; p = GKI_getnext(p))
    if (cmd_opcode(static_cast<BT_HDR*>(p)) == HCI_RESET)
      return static_cast<BT_HDR*>(GKI_remove_from_queue(&cb.cmd_xmit_q, p));
  return nullptr;
}

}  // namespace

namespace {
thread_local bool t_post_commands = false;
}  // namespace

void btu_hcif_post_from_this_thread() { t_post_commands = true; }
bool btu_hcif_this_thread_posts() { return t_post_commands; }

namespace {

// One call handed to the stack task; the message carries its address.
struct tBTU_CALL {
  std::function<void()> fn;
  bool wait = false;  // the caller waits for done (its record, on its stack)
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

// As with commands: another task's call is posted, and a thread that is no
// task posts once it has said so.
bool call_in_place() {
  const UINT8 task = GKI_get_taskid();
  if (task == BTU_TASK || GKI_get_task_state(BTU_TASK) == TASK_DEAD) return true;
  return task == GKI_INVALID_TASK && !t_post_commands;
}

bool post_call(tBTU_CALL* p_call) {
  auto* p_msg = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + sizeof(p_call))));
  if (p_msg == nullptr) {
    HCI_TRACE(TRACE_TYPE_WARNING, "btu: no buffer to hand a call to the stack task; it runs here");
    return false;
  }
  p_msg->event = BT_EVT_TO_BTU_CALL;
  p_msg->len = sizeof(p_call);
  p_msg->offset = 0;
  p_msg->layer_specific = 0;
  std::memcpy(p_msg + 1, &p_call, sizeof(p_call));
  GKI_send_msg(BTU_TASK, BTU_BTA_MBOX, p_msg);
  return true;
}

}  // namespace

void btu_run_in_stack_task(const std::function<void()>& fn) {
  if (call_in_place()) {
    fn();
    return;
  }
  tBTU_CALL call;
  call.fn = fn;
  call.wait = true;
  if (!post_call(&call)) {
    fn();
    return;
  }
  std::unique_lock<std::mutex> g(call.mu);
  call.cv.wait(g, [&call] { return call.done; });
}

void btu_post_to_stack_task(std::function<void()> fn) {
  if (call_in_place()) {
    fn();
    return;
  }
  auto* p_call = new tBTU_CALL;
  p_call->fn = std::move(fn);
  if (!post_call(p_call)) {
    p_call->fn();
    delete p_call;
  }
}

bool btu_run_posted_call(BT_HDR* p_msg) {
  if ((p_msg->event & BT_EVT_MASK) != BT_EVT_TO_BTU_CALL) return false;
  tBTU_CALL* p_call = nullptr;
  if (p_msg->len == sizeof(p_call)) std::memcpy(&p_call, p_msg + 1, sizeof(p_call));
  GKI_freebuf(p_msg);
  if (p_call == nullptr) return true;
  p_call->fn();
  if (!p_call->wait) {
    delete p_call;
    return true;
  }
  // The caller's record: not touched once it may go on.
  std::lock_guard<std::mutex> g(p_call->mu);
  p_call->done = true;
  p_call->cv.notify_one();
  return true;
}

void btu_hcif_send_cmd(UINT8 controller_id, BT_HDR* p_buf) {
  if (controller_id >= BTU_MAX_CONTROLLERS) {
    if (p_buf) GKI_freebuf(p_buf);
    return;
  }
  // The credits, the queues and the command timer are the stack task's: a
  // command from any other task (the HCI task's Sleep Mode and speed
  // change) waits in the stack task's mailbox, else two tasks could each
  // spend the same credit.
  const UINT8 task = GKI_get_taskid();
  if (task != BTU_TASK && (task != GKI_INVALID_TASK || t_post_commands)) {
    if (p_buf == nullptr) {
      // Only a nudge: a zero-length message.
      p_buf = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
      if (p_buf == nullptr) return;
      p_buf->len = 0;
      p_buf->offset = 0;
      p_buf->layer_specific = 0;
    }
    p_buf->event = UINT16(BT_EVT_TO_BTU_HCI_CMD_POSTED | controller_id);
    GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p_buf);
    return;
  }
  tHCI_CMD_CB& cb = btu_cb.hci_cmd_cb[controller_id];
  if (p_buf != nullptr && !GKI_queue_is_empty(&cb.cmd_xmit_q)) {
    GKI_enqueue(&cb.cmd_xmit_q, p_buf);
    p_buf = nullptr;
  }
  // Credit repair lets a reset out while the credits are 0, and the reset
  // alone: the controller takes one command then, and its answer to the
  // reset gives the credits for the commands waiting.
  if (cb.cmd_window == 0 && btm_is_resetting(controller_id)) {
    if (BT_HDR* p_reset = take_waiting_reset(cb, p_buf)) {
      if (p_buf != nullptr && p_buf != p_reset) GKI_enqueue(&cb.cmd_xmit_q, p_buf);
      p_buf = p_reset;
      cb.cmd_window = 1;
    }
  }

  while (cb.cmd_window != 0) {
    if (p_buf == nullptr) p_buf = static_cast<BT_HDR*>(GKI_dequeue(&cb.cmd_xmit_q));
    if (p_buf == nullptr) break;
    tBTU_GPS_ACTION act = btu_hcif_consolidate_gps(&p_buf, &cb.cmd_xmit_q);
    if (act == BTU_GPS_TRY_NEXT) {
      p_buf = nullptr;
      continue;
    }
    if (act == BTU_GPS_WAIT) {
      p_buf = nullptr;
      break;
    }
    if (p_buf == nullptr) break;
    // Reset and Host Number Of Completed Packets are never answered in a
    // way that names them; nor is opcode 0, whose answers only carry credits.
    if (!untracked_opcode(cmd_opcode(p_buf)) && !keep_copy(cb, controller_id, p_buf)) {
      // Sent once a buffer is free: at the next answer, or from the quick
      // list when nothing is outstanding.
      KVL_LOG_LIMITED(BTU_HCI_ERROR, "btu_hcif_send_cmd: no buffer for the copy of opcode 0x%04x, held",
                      cmd_opcode(p_buf));
      GKI_enqueue_head(&cb.cmd_xmit_q, p_buf);
      p_buf = nullptr;
      if (cb.cmd_cmpl_q.count == 0)
        btu_start_quick_timer(&cb.cmd_retry_timer, UINT16(BTU_TTYPE_BTU_CMD_RETRY + controller_id),
                              BTU_CMD_RETRY_TICKS);
      break;
    }
    cb.cmd_window--;
    if (cmd_opcode(p_buf) == HCI_RESET) cb.resets_in_flight++;
    qse_hcisu_send(p_buf, UINT16(BT_EVT_TO_LM_HCI_CMD | controller_id));
    p_buf = nullptr;
  }
  if (p_buf != nullptr) GKI_enqueue(&cb.cmd_xmit_q, p_buf);
  if (controller_id == HCI_BREDR_CONTROLLER_ID) {
    report_gps_backlog(cb);
    btu_check_bt_sleep();
  }
}

void btu_hcif_send_posted_cmd(BT_HDR* p_msg) {
  const UINT8 controller_id = UINT8(p_msg->event & BT_SUB_EVT_MASK);
  if (p_msg->len == 0) {
    GKI_freebuf(p_msg);
    btu_hcif_send_cmd(controller_id, nullptr);
    return;
  }
  p_msg->event = 0;  // as the command builders leave it: not the GPS relay's class
  btu_hcif_send_cmd(controller_id, p_msg);
}

void btu_hcif_acl_conn_comp(UINT8 status, UINT16 handle, const UINT8* p_bda, UINT8 enc_mode) {
  if (l2c_link_crossing_conn_comp(status, handle, p_bda, enc_mode)) return;
  btm_sec_connected(p_bda, handle, status, enc_mode);
  l2c_link_hci_conn_comp(status, handle, p_bda);
}

void btu_hcif_process_event(UINT8 controller_id, BT_HDR* p_msg) {
  if (controller_id >= BTU_MAX_CONTROLLERS || p_msg->len < 2) return;
  UINT8* p_evt = bt_hdr_data(p_msg);
  UINT8 code = p_evt[0];
  // Never read past what arrived, whatever the length byte says.
  UINT16 plen = p_evt[1];
  if (plen > p_msg->len - 2) plen = UINT16(p_msg->len - 2);
  UINT8* p = p_evt + 2;
  kvl::ByteReader r(p, plen);

  if (controller_id != HCI_BREDR_CONTROLLER_ID) {
    HCI_TRACE(TRACE_TYPE_DEBUG, "AMP HCI(id=%d) event = 0x%02x)", controller_id, code);
    if (process_amp_event(controller_id, code, p, plen)) return;
  }

  BD_ADDR bda;
  switch (code) {
    case HCI_INQUIRY_COMP_EVT:
      btm_process_inq_complete(r.u8());
      break;
    case HCI_INQUIRY_RESULT_EVT:
      btm_process_inq_results(p, 0);
      break;
    case HCI_INQUIRY_RSSI_RESULT_EVT:
      btm_process_inq_results(p, 1);
      break;
    case HCI_EXTENDED_INQUIRY_RESULT_EVT:
      btm_process_inq_results(p, 2);
      break;
    case HCI_CONNECTION_COMP_EVT: {
      UINT8 status = r.u8();
      UINT16 handle = r.u16le() & HCI_HANDLE_MASK;
      rd_addr(r, bda);
      UINT8 link_type = r.u8();
      UINT8 enc = r.u8();
      if (link_type == HCI_LINK_TYPE_ACL) {
        btu_hcif_acl_conn_comp(status, handle, bda, enc);
      } else {
        tBTM_ESCO_DATA esco{};
        std::memcpy(esco.bd_addr, bda, BD_ADDR_LEN);
        btm_sco_connected(status, bda, handle, &esco);
      }
      break;
    }
    case HCI_CONNECTION_REQUEST_EVT: {
      DEV_CLASS dc;
      rd_addr(r, bda);
      r.bytes_reversed(dc, DEV_CLASS_LEN);
      UINT8 link_type = r.u8();
      if (link_type == HCI_LINK_TYPE_ACL)
        btm_sec_conn_req(bda, dc);
      else
        btm_sco_conn_req(bda, dc, link_type);
      break;
    }
    case HCI_DISCONNECTION_COMP_EVT: {
      UINT8 status = r.u8();
      UINT16 handle = r.u16le() & HCI_HANDLE_MASK;
      UINT8 reason = r.u8();
      if (status != 0) {
        // The controller could not end the link: it is still up.
        l2c_link_hci_disc_failed(handle, status);
        btm_sec_disc_failed(handle);
        break;
      }
      if (!l2c_link_hci_disc_comp(handle, reason)) btm_sco_removed(handle, reason);
      btm_sec_disconnected(handle, reason);
      l2c_link_crossing_disc_comp(handle);
      break;
    }
    case HCI_AUTHENTICATION_COMP_EVT: {
      UINT8 status = r.u8();
      btm_sec_auth_complete(r.u16le(), status);
      break;
    }
    case HCI_RMT_NAME_REQUEST_COMP_EVT: {
      if (plen < 7) {
        HCI_TRACE(TRACE_TYPE_ERROR, "Remote name event too short (%u bytes): dropped", unsigned(plen));
        break;
      }
      UINT8 status = r.u8();
      rd_addr(r, bda);
      const UINT8* name = r.cur();
      UINT16 name_len = UINT16(plen - 7);
      btm_process_remote_name(bda, name, name_len, status);
      btm_sec_rmt_name_request_complete(bda, name, name_len, status);
      break;
    }
    case HCI_ENCRYPTION_CHANGE_EVT: {
      UINT8 status = r.u8();
      UINT16 handle = r.u16le();
      UINT8 enable = r.u8();
      btm_acl_encrypt_change(handle, status, enable);
      btm_sec_encrypt_change(handle, status, enable);
      break;
    }
    case HCI_ENCRYPTION_KEY_REFRESH_COMP_EVT: {
      UINT8 status = r.u8();
      btm_sec_encrypt_key_refresh(r.u16le(), status);
      break;
    }
    case HCI_CHANGE_CONN_LINK_KEY_EVT: {
      UINT8 status = r.u8();
      btm_acl_link_key_change(r.u16le(), status);
      break;
    }
    case HCI_MASTER_LINK_KEY_COMP_EVT: {
      UINT8 status = r.u8();
      UINT16 handle = r.u16le();
      btm_sec_mkey_comp_event(handle, status, r.u8());
      break;
    }
    case HCI_READ_RMT_FEATURES_COMP_EVT:
      btm_read_remote_features_complete(p);
      break;
    case HCI_READ_RMT_VERSION_COMP_EVT:
      btm_read_remote_version_complete(p);
      break;
    case HCI_QOS_SETUP_COMP_EVT: {
      FLOW_SPEC flow{};
      UINT8 status = r.u8();
      UINT16 handle = r.u16le();
      flow.qos_flags = r.u8();
      flow.service_type = r.u8();
      flow.token_rate = r.u32le();
      flow.peak_bandwidth = r.u32le();
      flow.latency = r.u32le();
      flow.delay_variation = r.u32le();
      btm_qos_setup_complete(status, handle, &flow);
      break;
    }
    case HCI_COMMAND_COMPLETE_EVT:
      process_cmd_complete(controller_id, p, plen);
      btu_hcif_send_cmd(controller_id, nullptr);
      break;
    case HCI_COMMAND_STATUS_EVT:
      process_cmd_status(controller_id, p, plen);
      btu_hcif_send_cmd(controller_id, nullptr);
      break;
    case HCI_HARDWARE_ERROR_EVT:
      HCI_TRACE(TRACE_TYPE_ERROR, "Ctlr H/w error event");
      btm_report_device_status(BTM_DEV_STATUS_DOWN);
      if (BTM_IsDeviceUp()) BTM_DeviceReset(nullptr);
      break;
    case HCI_ROLE_CHANGE_EVT: {
      UINT8 status = r.u8();
      rd_addr(r, bda);
      UINT8 role = r.u8();
      l2c_link_role_changed(bda, role, status);
      btm_acl_role_changed(status, bda, role);
      break;
    }
    case HCI_NUM_COMPL_DATA_PKTS_EVT:
      // The count byte never claims more entries than the event holds.
      if (plen >= 1) {
        UINT8 fit = UINT8((plen - 1) / 4);
        if (p[0] > fit) p[0] = fit;
        l2c_link_process_num_completed_pkts(p);
      }
      break;
    case HCI_MODE_CHANGE_EVT: {
      UINT8 status = r.u8();
      UINT16 handle = r.u16le();
      UINT8 mode = r.u8();
      UINT16 interval = r.u16le();
      btm_sco_chk_pend_unpark(status, handle);
      btm_pm_proc_mode_change(status, handle, mode, interval);
      break;
    }
    case HCI_RETURN_LINK_KEYS_EVT:
      // Never more keys than the event holds.
      if (plen >= 1) p[0] = std::min<UINT8>(p[0], UINT8((plen - 1) / (BD_ADDR_LEN + LINK_KEY_LEN)));
      if (plen >= 1 && p[0] != 0) {
        p[-1] = 1;  // the record starts with its event number
        btm_return_link_keys_evt(p - 1);
      }
      break;
    case HCI_PIN_CODE_REQUEST_EVT:
      rd_addr(r, bda);
      l2c_pin_code_request(bda);
      btm_sec_pin_code_request(bda);
      break;
    case HCI_LINK_KEY_REQUEST_EVT:
      rd_addr(r, bda);
      btm_sec_link_key_request(bda);
      break;
    case HCI_LINK_KEY_NOTIFICATION_EVT: {
      LINK_KEY key;
      rd_addr(r, bda);
      r.bytes_reversed(key, LINK_KEY_LEN);
      UINT8 key_type = r.u8();
      btm_sec_link_key_notification(bda, key, key_type);
      break;
    }
    case HCI_READ_CLOCK_OFF_COMP_EVT: {
      UINT8 status = r.u8();
      UINT16 handle = r.u16le() & HCI_HANDLE_MASK;
      UINT16 offset = r.u16le();
      if (status == 0 && r.ok()) {
        btm_process_clk_off_comp_evt(handle, offset);
        btm_sec_update_clock_offset(handle, offset);
      }
      break;
    }
    case HCI_QOS_VIOLATION_EVT:
      l2c_link_hci_qos_violation(r.u16le() & HCI_HANDLE_MASK);
      break;
    case HCI_READ_RMT_EXT_FEATURES_COMP_EVT:
      btm_read_remote_ext_features_complete(p);
      break;
    case HCI_ESCO_CONNECTION_COMP_EVT: {
      tBTM_ESCO_DATA esco{};
      UINT8 status = r.u8();
      UINT16 handle = r.u16le();
      rd_addr(r, esco.bd_addr);
      esco.link_type = r.u8();
      esco.tx_interval = r.u8();
      esco.retrans_window = r.u8();
      esco.rx_pkt_len = r.u16le();
      esco.tx_pkt_len = r.u16le();
      esco.air_mode = r.u8();
      btm_sco_connected(status, esco.bd_addr, handle, &esco);
      break;
    }
    case HCI_ESCO_CONNECTION_CHANGED_EVT: {
      UINT8 status = r.u8();
      UINT16 handle = r.u16le();
      UINT8 tx_interval = r.u8();
      UINT8 retrans_window = r.u8();
      UINT16 rx_len = r.u16le();
      UINT16 tx_len = r.u16le();
      btm_esco_proc_conn_chg(status, handle, tx_interval, retrans_window, rx_len, tx_len);
      break;
    }
    case HCI_SNIFF_SUB_RATE_EVT:
      btm_pm_proc_ssr_evt(p, plen);
      break;
    case HCI_IO_CAPABILITY_REQUEST_EVT:
      btm_io_capabilities_req(p, plen);
      break;
    case HCI_IO_CAPABILITY_RESPONSE_EVT:
      btm_io_capabilities_rsp(p, plen);
      break;
    case HCI_USER_CONFIRMATION_REQUEST_EVT:
      btm_proc_sp_req_evt(2, p, plen);
      break;
    case HCI_USER_PASSKEY_REQUEST_EVT:
      btm_proc_sp_req_evt(4, p, plen);
      break;
    case HCI_USER_PASSKEY_NOTIFY_EVT:
      btm_proc_sp_req_evt(3, p, plen);
      break;
    case HCI_REMOTE_OOB_DATA_REQUEST_EVT:
      btm_rem_oob_req(p, plen);
      break;
    case HCI_SIMPLE_PAIRING_COMPLETE_EVT:
      btm_simple_pair_complete(p, plen);
      break;
    case HCI_LINK_SUPER_TOUT_CHANGED_EVT: {
      UINT16 handle = r.u16le();
      btm_proc_lsto_evt(handle, r.u16le());
      break;
    }
    case HCI_KEYPRESS_NOTIFY_EVT:
      btm_keypress_notif_evt(p, plen);
      break;
    case HCI_RMT_HOST_SUP_FEAT_NOTIFY_EVT:
      btm_sec_rmt_host_support_feat_evt(p, plen);
      break;
    case HCI_VENDOR_SPECIFIC_EVT_EF:
    case HCI_VENDOR_SPECIFIC_EVT:
      if (controller_id == HCI_BREDR_CONTROLLER_ID)
        btm_vendor_specific_evt(p, UINT8(plen));
      else
        btm_amp_vendor_specific_evt(p, UINT8(plen));
      break;
    default:
      break;
  }
}

void btu_hcif_cmd_timeout(UINT8 controller_id) {
  if (controller_id >= BTU_MAX_CONTROLLERS) return;
  tHCI_CMD_CB& cb = btu_cb.hci_cmd_cb[controller_id];
  cb.cmd_window = 1;
  // The answer may sit in a packet the receiver took for longer than it
  // is (a cut header): the receiver gives that packet up.
  if (controller_id == HCI_BREDR_CONTROLLER_ID) qse_hcisu_resync();
  BT_HDR* p_copy = static_cast<BT_HDR*>(GKI_dequeue(&cb.cmd_cmpl_q));
  if (p_copy == nullptr) {
    HCI_TRACE(TRACE_TYPE_WARNING, "Cmd timeout; no cmd in queue");
    return;
  }
  if (cb.cmd_cmpl_q.count != 0)
    btu_start_timer(&cb.cmd_cmpl_timer, UINT16(BTU_TTYPE_BTU_CMD_CMPL + controller_id), BTU_CMD_CMPL_TIMEOUT);

  UINT16 opcode = cmd_opcode(p_copy);
  static const char kBar[] = "######################################################################";
  char line[96];
  __android_log_write(ANDROID_LOG_ERROR, "KVLD", kBar);
  __android_log_write(ANDROID_LOG_ERROR, "KVLD", "#");
  snprintf(line, sizeof(line), "# WARNING : BTU HCI(id=%d) command timeout. opcode=0x%x", controller_id, opcode);
  __android_log_write(ANDROID_LOG_ERROR, "KVLD", line);
  __android_log_write(ANDROID_LOG_ERROR, "KVLD", "#");
  __android_log_write(ANDROID_LOG_ERROR, "KVLD", kBar);

  tBTM_CMPL_CB* p_cback = hci_is_vendor_opcode(opcode) ? hci_vsc_cback_load(p_copy) : nullptr;
  if (answered_by_status(opcode)) {
    hcif_cmd_status(opcode, HCI_ERR_UNSPECIFIED, bt_hdr_data(p_copy) + 2, p_cback, controller_id);
  } else {
    UINT8 status = HCI_ERR_UNSPECIFIED;
    hcif_cmd_complete(opcode, &status, 1, p_cback, controller_id);
  }
  GKI_freebuf(p_copy);
  btm_report_device_status(BTM_DEV_STATUS_CMD_TOUT);
  btu_hcif_send_cmd(controller_id, nullptr);
  if (controller_id == HCI_BREDR_CONTROLLER_ID && ++timeouts_in_a_row[controller_id] >= BTU_CMD_TIMEOUTS_SUSPECT) {
    timeouts_in_a_row[controller_id] = 0;
    qse_main_line_suspect();
  }
}

void btu_hcif_flush_cmd_queue() {
  tHCI_CMD_CB& cb = btu_cb.hci_cmd_cb[HCI_BREDR_CONTROLLER_ID];
  cb.cmd_window = 0;
  while (void* p = GKI_dequeue(&cb.cmd_cmpl_q)) GKI_freebuf(p);
  while (void* p = GKI_dequeue(&cb.cmd_xmit_q)) GKI_freebuf(p);
  btu_stop_quick_timer(&cb.cmd_retry_timer);
  report_gps_backlog(cb);
}

void btu_hcif_forget_resets() { btu_cb.hci_cmd_cb[HCI_BREDR_CONTROLLER_ID].resets_in_flight = 0; }

void btu_hcif_send_host_rdy_for_data() {
  UINT16 num_pkts[BTU_MAX_REPORTED_LINKS];
  UINT16 handles[BTU_MAX_REPORTED_LINKS];
  UINT8 num_ents = l2c_link_pkts_rcvd(num_pkts, handles);
  if (num_ents != 0) btsnd_hcic_host_num_xmitted_pkts(num_ents, handles, num_pkts);
}
