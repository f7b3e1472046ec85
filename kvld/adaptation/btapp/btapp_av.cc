// The A2DP source glue: enables the A/V module as an audio source, turns
// its events into mail for the application task, which reports the
// stream to the framework as DTUN signals, and carries out the
// framework's stream requests. The OPEN of a new stream is held for 2 s
// (or until a start or close forces it out); a remote control that
// connects alone pulls the stream in after 3 s. A stream open asked for
// before the stream is registered waits for the registration.
#include "adaptation/btapp/btapp_av.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "bta/sys/bta_sys.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/qse_appl_cfg.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"

#define TAG "KVL-BTAPP_AV"

tBTUI_AV_CB btui_av_cb;
std::atomic<bool> av_was_suspended_by_hs{false};
std::atomic<bool> av_connection_initiator{false};
tGKI_TIMER_ENTRY tle;
tGKI_TIMER_ENTRY tle_av_open_on_rc;

namespace {

struct tRESTART_ROW {
  UINT8 lmp_ver;
  UINT16 mfr;
  UINT16 lmp_subver;
};
const tRESTART_ROW restart_on_suspend_list[] = {{3, 10, 4535}, {3, 10, 1958}};
const char* const av_service_names[] = {BTUI_AV_SERVICE_NAME};

std::string g_pcm_path;

// An open asked for before the enable's registration has given the stream
// its handle: carried out once it has, or answered as failed when the
// registration fails, a disconnect is asked for or A2DP is disabled
// first. Asked for while A2DP is not enabled, an open fails at once: no
// registration is to come. Stack task only.
struct tHELD_OPEN {
  bool held = false;
  BD_ADDR bd_addr = {};
  bool enabled = false;  // from the enable to the disable or a failed registration
};
tHELD_OPEN held_open;

// An open that cannot be carried out is answered as a failed open is.
void open_failed(const BD_ADDR bd_addr) {
  tBTA_AV failed{};
  bdcpy(failed.open.bd_addr, bd_addr);
  failed.open.status = BTA_AV_FAIL;
  btui_av_callback(BTA_AV_OPEN_EVT, &failed);
}

void fail_held_open() {
  if (!held_open.held) return;
  held_open.held = false;
  open_failed(held_open.bd_addr);
}

// Bytes of event data each mailed event carries.
UINT16 mail_len(tBTA_AV_EVT event) {
  switch (event) {
    case BTA_AV_OPEN_EVT: return sizeof(tBTA_AV_OPEN);
    case BTA_AV_CLOSE_EVT: return sizeof(tBTA_AV_CLOSE);
    case BTA_AV_START_EVT: return sizeof(tBTA_AV_START);
    case BTA_AV_RC_OPEN_EVT: return sizeof(tBTA_AV_RC_OPEN);
    case BTA_AV_RC_CLOSE_EVT: return sizeof(tBTA_AV_RC_CLOSE);
    case BTA_AV_REMOTE_CMD_EVT: return sizeof(tBTA_AV_REMOTE_CMD);
    case BTA_AV_RECONFIG_EVT: return sizeof(tBTA_AV_RECONFIG);
    case BTA_AV_SUSPEND_EVT: return sizeof(tBTA_AV_SUSPEND);
    case BTA_AV_META_MSG_EVT: return sizeof(UINT8);
    case BTA_AV_RC_FEAT_EVT: return sizeof(tBTA_AV_RC_FEAT);
    default: return 0;
  }
}

const char* evt_name(tBTA_AV_EVT event) {
  switch (event) {
    case BTA_AV_OPEN_EVT: return "BTA_AV_OPEN_EVT";
    case BTA_AV_CLOSE_EVT: return "BTA_AV_CLOSE_EVT";
    case BTA_AV_START_EVT: return "BTA_AV_START_EVT";
    case BTA_AV_RC_OPEN_EVT: return "BTA_AV_RC_OPEN_EVT";
    case BTA_AV_RC_CLOSE_EVT: return "BTA_AV_RC_CLOSE_EVT";
    case BTA_AV_REMOTE_CMD_EVT: return "BTA_AV_REMOTE_CMD_EVT";
    case BTA_AV_RECONFIG_EVT: return "BTA_AV_RECONFIG_EVT";
    case BTA_AV_SUSPEND_EVT: return "BTA_AV_SUSPEND_EVT";
    case BTA_AV_META_MSG_EVT: return "BTA_AV_META_MSG_EVT";
    case BTA_AV_RC_FEAT_EVT: return "BTA_AV_RC_FEAT_EVT";
    default: return "BTA_AV event";
  }
}

BT_HDR* build_mail(tBTA_AV_EVT event, const tBTA_AV* p_data) {
  const UINT16 n = mail_len(event);
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + sizeof(tBTA_AV))));
  if (p == nullptr) {
    APPL_TRACE_ERROR("btui_av_callback(): %s NO GKI buffer!", evt_name(event));
    return nullptr;
  }
  *p = BT_HDR{BTAPP_AV_MAIL_EVT, n, 0, event};
  std::memset(p + 1, 0, sizeof(tBTA_AV));
  if (n != 0 && p_data != nullptr) std::memcpy(p + 1, p_data, n);
  return p;
}

void post(BT_HDR* p) {
  if (p != nullptr) GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
}

void post_event(tBTA_AV_EVT event, const tBTA_AV* p_data) { post(build_mail(event, p_data)); }

// The held OPEN leaves the stack task's hands exactly once: the pointer
// is cleared before the buffer is posted, so neither a later force nor
// the application task can post or free it again.
void post_pending() {
  post(btui_av_cb.p_pending_evt.exchange(nullptr));
}

bool timer_running(const tGKI_TIMER_ENTRY& t) {
  GKI_disable();
  const bool r = t.in_use != 0;
  GKI_enable();
  return r;
}

void start_user_timer(tGKI_TIMER_ENTRY* p_tle, tUSER_TIMEOUT_FUNC* fn, UINT32 secs) {
  p_tle->param = reinterpret_cast<TIMER_PARAM_TYPE>(fn);
  btu_start_timer(p_tle, BTU_TTYPE_USER_FUNC, secs);
}

void send_av_signal(UINT8 event, UINT8 status, bool with_path) {
  uint8_t p[40] = {};
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(qse_appl_cfg.sink_bd_addr, BD_ADDR_LEN).u8(event).u8(status);
  if (with_path) {
    char path[32] = {};
    std::strncpy(path, BTUI_AV_PCM_PATH, sizeof(path) - 1);
    w.bytes(reinterpret_cast<const UINT8*>(path), sizeof(path));
  }
  dtun_server_send_signal(DTUN_SIG_AM_AV_EVENT, std::span<const uint8_t>(p, sizeof(p)));
}

void close_listen_fd() {
  const int fd = btui_av_cb.listen_fd.exchange(-1);
  if (fd >= 0) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
}

}  // namespace

const char* btui_av_pcm_path() {
  g_pcm_path = kvl_dev_path(BTUI_AV_PCM_PATH);
  return g_pcm_path.c_str();
}

void btui_av_init() {
  // Reset field by field: the block holds atomics and the buffer ring.
  btui_av_cb.chnl = 0;
  btui_av_cb.hndl = 0;
  btui_av_cb.state = BTUI_AV_STATE_IDLE;
  btui_av_cb.p_pending_evt = nullptr;
  btui_av_cb.listen_fd = -1;
  btui_av_cb.lmp_ver = 0;
  btui_av_cb.mfr = 0;
  btui_av_cb.lmp_subver = 0;
  btui_av_cb.pref_codec = 0;
  btui_av_cb.codec_type = 1;
  btui_av_cb.sep_info_idx = 0;
  std::memset(btui_av_cb.cur_codec_info, 0, sizeof(btui_av_cb.cur_codec_info));
  btui_av_cb.cur_cie = {};
  btui_av_cb.last_cie = {};
  btui_av_cb.pcm_fd = -1;
  btui_av_cb.started = false;
  btui_av_cb.timer_running = false;
  btui_av_cb.terminate = false;
  GKI_init_q(&btui_av_cb.outq);
}

UINT8 btui_av_get_pref_codec() { return btui_av_cb.pref_codec; }

void btui_av_start_timer() { btui_wav_start_timer(btui_wav_get_clk_tick()); }
void btui_av_stop_timer() { btui_wav_stop_timer(); }

BOOLEAN isRestartOnSuspendNeeded() {
  for (const tRESTART_ROW& r : restart_on_suspend_list)
    if (r.lmp_ver == btui_av_cb.lmp_ver && r.mfr == btui_av_cb.mfr && r.lmp_subver == btui_av_cb.lmp_subver) {
      APPL_TRACE_DEBUG("restartOnSuspendNeeded=TRUE");
      return TRUE;
    }
  APPL_TRACE_DEBUG("restartOnSuspendNeeded=FALSE");
  return FALSE;
}

BOOLEAN btui_av_is_need_reconfig() {
  const tA2D_SBC_PARAMS& c = btui_av_cb.cur_cie;
  const tA2D_SBC_PARAMS& l = btui_av_cb.last_cie;
  if (c.max_bitpool != l.max_bitpool || c.min_bitpool != l.min_bitpool) {
    APPL_TRACE_DEBUG("btui_av_is_need_reconfig: Is needed due to bitpool change");
    return TRUE;
  }
  if (c.samp_freq != l.samp_freq) {
    APPL_TRACE_DEBUG("btui_av_is_need_reconfig: Is needed due to sampling frequency change");
    return TRUE;
  }
  return FALSE;
}

void btui_av_reconfig() {
  const UINT8* c = btui_av_cb.cur_codec_info;
  APPL_TRACE_DEBUG("btui_av_reconfig [%x;%x;%x;%x;%x;%x]", c[1], c[2], c[3], c[4], c[5], c[6]);
  if (btui_av_cb.codec_type != 3) btui_av_cb.last_cie = btui_av_cb.cur_cie;
  const BOOLEAN suspend = btui_av_cb.mfr == 18 ? FALSE : TRUE;
  BTA_AvReconfig(btui_av_cb.hndl, suspend, btui_av_cb.sep_info_idx, btui_av_cb.cur_codec_info, 0, nullptr);
}

void btui_av_flush_tx_q() {
  while (void* p = GKI_dequeue(&btui_av_cb.outq)) GKI_freebuf(p);
}

void btui_av_stop() {
  APPL_TRACE_DEBUG("### AV STOP (state %d) ###", int(btui_av_cb.state));
  BTA_AvStop(FALSE);
  btui_wav_stop_timer();
  btui_av_flush_tx_q();
}

void btui_av_close() {
  APPL_TRACE_DEBUG("btui_av_close state %d", int(btui_av_cb.state));
  BTA_AvClose(btui_av_cb.hndl);
}

void btui_av_start(const char* name) {
  if (name == nullptr) {
    APPL_TRACE_ERROR("ERROR btui_av_start: WRONG FILE %s", "(null)");
    return;
  }
  APPL_TRACE_DEBUG("btui_av_start filename %s", name);
  if (btui_av_cb.state != BTUI_AV_STATE_IDLE) BTA_AvStart();
}

void btapp_av_start_play() {
  APPL_TRACE_DEBUG("### AV START ###");
  btui_codec_notify();
  BTA_AvStart();
}

void btapp_av_connect_device(const BD_ADDR bd_addr) {
  if (timer_running(tle_av_open_on_rc)) {
    APPL_TRACE_DEBUG("btapp_av_connect_device: av_open_on_rc timer in use. Stopping it");
    btu_stop_timer(&tle_av_open_on_rc);
  }
  av_connection_initiator = true;
  if (btui_av_cb.hndl == 0 && !held_open.enabled) {
    APPL_TRACE_WARNING("btapp_av_connect_device: A2DP is not enabled, the open fails");
    open_failed(bd_addr);
    return;
  }
  if (btui_av_cb.hndl == 0) {
    APPL_TRACE_DEBUG("btapp_av_connect_device: stream not registered yet, open held");
    held_open.held = true;
    bdcpy(held_open.bd_addr, bd_addr);
    return;
  }
  BTA_AvOpen(bd_addr, btui_av_cb.hndl, TRUE, 0);
}

int btui_a2dp_init() {
  const char* path = btui_av_pcm_path();
  unlink(path);
  int fd = socket(AF_LOCAL, SOCK_STREAM, 0);
  if (fd < 0) {
    APPL_TRACE_ERROR("socket: %s", strerror(errno));
    return -1;
  }
  unlink(path);
  sockaddr_un a{};
  a.sun_family = AF_LOCAL;
  const size_t n = std::strlen(path);
  if (n >= sizeof(a.sun_path)) {
    APPL_TRACE_ERROR("bind: path too long (%d)", int(n));
    close(fd);
    return -1;
  }
  std::memcpy(a.sun_path, path, n + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(n + 2)) < 0) {
    APPL_TRACE_ERROR("bind: %s", strerror(errno));
    close(fd);
    return -1;
  }
  if (listen(fd, 3) < 0) {
    APPL_TRACE_ERROR("listen: %s", strerror(errno));
    close(fd);
    return -1;
  }
  close_listen_fd();
  btui_av_cb.listen_fd = fd;
  return fd;
}

void btapp_av_connect_notify_tmr(tGKI_TIMER_ENTRY*) {
  if (btui_av_cb.p_pending_evt == nullptr) {
    APPL_TRACE_WARNING("btapp_av_connect_notify_tmr(): no pending event!");
    return;
  }
  post_pending();
}

void btapp_initiate_av_open_tmr(tGKI_TIMER_ENTRY*) {
  BD_ADDR a;
  if (btapp_rc_get_connected_peer_addr(a)) {
    APPL_TRACE_DEBUG("btapp_initiate_av_open_tmr: Initiating AV Open for existing RC_Open");
    btapp_av_connect_device(a);
  }
}

void btui_av_callback(tBTA_AV_EVT event, tBTA_AV* p_data) {
  switch (event) {
    case BTA_AV_ENABLE_EVT:
      held_open.enabled = true;
      av_was_suspended_by_hs = false;
      BTA_AvRegister(BTA_AV_CHNL_AUDIO, av_service_names[0], 0);
      return;
    case BTA_AV_REGISTER_EVT:
      if (p_data->registr.status != BTA_AV_SUCCESS) {
        APPL_TRACE_WARNING("BTA_AV_REGISTER_EVT - Failure");
        held_open.enabled = false;
        fail_held_open();
        return;
      }
      btui_av_cb.chnl = p_data->registr.chnl;
      btui_av_cb.hndl = p_data->registr.hndl;
      if (held_open.held) {
        APPL_TRACE_DEBUG("BTA_AV_REGISTER_EVT: carrying out the held open");
        held_open.held = false;
        BTA_AvOpen(held_open.bd_addr, btui_av_cb.hndl, TRUE, 0);
      }
      return;
    case BTA_AV_OPEN_EVT: {
      av_was_suspended_by_hs = false;
      std::memcpy(qse_appl_cfg.sink_bd_addr, p_data->open.bd_addr, BD_ADDR_LEN);
      BT_HDR* p = build_mail(event, p_data);
      if (p_data->open.status != BTA_AV_SUCCESS) {
        post(p);
        return;
      }
      btui_a2dp_init();
      if (BT_HDR* old = btui_av_cb.p_pending_evt.exchange(p)) {
        APPL_TRACE_WARNING("btui_av_callback(): p_pending_evt NOT NULL");
        GKI_freebuf(old);
      }
      if (p != nullptr) start_user_timer(&tle, btapp_av_connect_notify_tmr, 2);
      btui_av_cb.state = BTUI_AV_STATE_OPEN;
      if (BTM_ReadRemoteVersion(p_data->open.bd_addr, &btui_av_cb.lmp_ver, &btui_av_cb.mfr, &btui_av_cb.lmp_subver) !=
          BTM_SUCCESS) {
        btui_av_cb.lmp_ver = 0;
        btui_av_cb.mfr = 0;
        btui_av_cb.lmp_subver = 0;
        APPL_TRACE_ERROR("btui_av_callback: Unable to read remote version");
      }
      return;
    }
    case BTA_AV_CLOSE_EVT:
      btui_av_cb.state = BTUI_AV_STATE_IDLE;
      btui_av_cb.mfr = 0;
      btui_av_cb.lmp_subver = 0;
      btui_av_cb.lmp_ver = 0;
      av_was_suspended_by_hs = false;
      av_connection_initiator = false;
      if (btui_av_cb.p_pending_evt != nullptr) {
        APPL_TRACE_ERROR("BTA_AV_CLOSE_EVT: Force triggering pending BTA_AV_OPEN_EVT");
        btu_stop_timer(&tle);
        post_pending();
      }
      post_event(event, p_data);
      return;
    case BTA_AV_START_EVT:
      if (btui_av_cb.p_pending_evt != nullptr && !p_data->start.suspending) {
        APPL_TRACE_DEBUG("BTA_AV_START_EVT: Force triggering pending BTA_AV_OPEN_EVT");
        btu_stop_timer(&tle);
        post_pending();
      }
      post_event(event, p_data);
      return;
    case BTA_AV_STOP_EVT:
      if (btui_av_cb.state == BTUI_AV_STATE_DISCONNECTING) {
        btui_av_cb.state = BTUI_AV_STATE_CLOSING;
        BTA_AvClose(btui_av_cb.hndl);
      }
      return;
    case BTA_AV_PROTECT_REQ_EVT:
      // No content protection is offered (the endpoint lists none), so a
      // request is refused as an unsupported command, not echoed back.
      APPL_TRACE_DEBUG("BTA_AV_PROTECT_REQ_EVT  data len:%d", p_data->protect_req.len);
      BTA_AvProtectRsp(btui_av_cb.hndl, 0x19, nullptr, 0);
      return;
    case BTA_AV_PROTECT_RSP_EVT:
    case BTA_AV_VENDOR_RSP_EVT:
    case BTA_AV_REMOTE_RSP_EVT:
      APPL_TRACE_DEBUG("btui_av_callback( event %d )", event);
      return;
    case BTA_AV_RC_OPEN_EVT:
      post_event(event, p_data);
      if (btui_av_cb.state == BTUI_AV_STATE_IDLE) {
        APPL_TRACE_DEBUG("BTA_AV_RC_OPEN_EVT: But AV not open. Starting timer");
        start_user_timer(&tle_av_open_on_rc, btapp_initiate_av_open_tmr, 3);
      }
      return;
    case BTA_AV_RC_CLOSE_EVT:
      post_event(event, p_data);
      if (timer_running(tle_av_open_on_rc)) {
        APPL_TRACE_DEBUG("BTA_AV_RC_CLOSE_EVT: Stopping AV Open timer.");
        btu_stop_timer(&tle_av_open_on_rc);
      }
      return;
    case BTA_AV_REMOTE_CMD_EVT:
    case BTA_AV_META_MSG_EVT:
    case BTA_AV_RC_FEAT_EVT:
      __android_log_print(ANDROID_LOG_INFO, TAG, "btui_av_callback( event %d )", event);
      post_event(event, p_data);
      return;
    case BTA_AV_VENDOR_CMD_EVT:
      // Nothing here implements a vendor-dependent command: answered "not
      // implemented" with the command's operands, as AV/C asks.
      BTA_AvVendorRsp(p_data->vendor_cmd.rc_handle, p_data->vendor_cmd.label, AVRC_RSP_NOT_IMPL,
                      p_data->vendor_cmd.p_data, p_data->vendor_cmd.len, p_data->vendor_cmd.company_id);
      return;
    case BTA_AV_RECONFIG_EVT:
      post_event(event, p_data);
      return;
    case BTA_AV_SUSPEND_EVT:
      if (p_data->suspend.initiator == 0 && btui_av_cb.state != BTUI_AV_STATE_SUSPENDING) {
        APPL_TRACE_DEBUG("BTA_AV_SUSPEND_EVT: av_was_suspended_by_hs = TRUE");
        av_was_suspended_by_hs = true;
      }
      btui_av_cb.state = BTUI_AV_STATE_SUSPENDED;
      post_event(event, p_data);
      return;
    case BTA_AV_PENDING_EVT:
      if (av_connection_initiator) return;
      if (timer_running(tle_av_open_on_rc)) {
        APPL_TRACE_DEBUG("Incoming AV connection: Stopping the AV Open on RC Timer");
        btu_stop_timer(&tle_av_open_on_rc);
      }
      btui_av_cb.state = BTUI_AV_STATE_OPENING;
      BTA_AvOpen(p_data->pend.bd_addr, btui_av_cb.hndl, TRUE, 0);
      return;
    default:
      APPL_TRACE_WARNING("btui_av_callback( event %d ) NOT handled", event);
      return;
  }
}

UINT8 BTAPP_AvHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_AvHandleEvents " + rec_u(p_msg->event));
  auto* p = reinterpret_cast<tBTA_AV*>(p_msg + 1);
  const UINT16 event = p_msg->layer_specific;
  switch (event) {
    case BTA_AV_OPEN_EVT:
      if (p->open.status != BTA_AV_SUCCESS) {
        send_av_signal(BTA_AV_OPEN_EVT, p->open.status, false);
        APPL_TRACE_WARNING("BTAPP_AvHandleEvents(BTA_AV_OPEN_EVT::FAILED (page-timeout or protocol)::status: %d",
                           p->open.status);
        btapp_rc_check_handle_pending_play(p->open.bd_addr, FALSE);
        break;
      }
      {
        // A held OPEN reaches this task only once it was let go (by the
        // timer, a start or a close), so it is always reported here.
        const UINT8 s = btui_av_cb.state;
        if (s == BTUI_AV_STATE_OPEN || s == BTUI_AV_STATE_SUSPENDED || s == BTUI_AV_STATE_IDLE)
          send_av_signal(BTA_AV_OPEN_EVT, 0, true);
      }
      GKI_send_event(SBC_TASK, BTUI_SBC_CREATE_THREAD_EVT);
      btapp_rc_check_handle_pending_play(p->open.bd_addr, TRUE);
      break;
    case BTA_AV_CLOSE_EVT:
      close_listen_fd();
      send_av_signal(BTA_AV_CLOSE_EVT, 0, false);
      break;
    case BTA_AV_START_EVT:
      if (p->start.status == BTA_AV_SUCCESS && !p->start.suspending) {
        send_av_signal(BTA_AV_START_EVT, 0, false);
        btui_av_cb.state = BTUI_AV_STATE_STARTED;
        av_was_suspended_by_hs = false;
      } else {
        btui_av_cb.state = BTUI_AV_STATE_SUSPENDING;
      }
      break;
    case BTA_AV_STOP_EVT:
      APPL_TRACE_DEBUG("BTAPP_AvHandleEvents(BTA_AV_STOP_EVT)");
      break;
    case BTA_AV_RECONFIG_EVT:
      btapp_av_start_play();
      break;
    case BTA_AV_SUSPEND_EVT:
      send_av_signal(BTA_AV_SUSPEND_EVT, p->suspend.status, false);
      break;
    case BTA_AV_REMOTE_CMD_EVT:
      if (p->remote_cmd.rc_id == AVRC_ID_PLAY && av_was_suspended_by_hs) {
        APPL_TRACE_DEBUG("BTA_AV_REMOTE_CMD_EVT: Clearing suspend state on PLAY");
        av_was_suspended_by_hs = false;
      }
      btapp_rc_handler(tBTA_AV_EVT(event), p);
      break;
    case BTA_AV_RC_OPEN_EVT:
    case BTA_AV_RC_CLOSE_EVT:
    case BTA_AV_REMOTE_RSP_EVT:
    case BTA_AV_META_MSG_EVT:
    case BTA_AV_RC_FEAT_EVT:
      btapp_rc_handler(tBTA_AV_EVT(event), p);
      break;
    case BTAPP_RC_TIMER_EVT:
      btapp_rc_timer_mail(p_msg);
      break;
    default:
      APPL_TRACE_WARNING("BTAPP_AvHandleEvents( event %d ) NOT handled", event);
      break;
  }
  return 1;
}

void btapp_av_enable(BOOLEAN enable) {
  stack_call_record("btapp_av_enable " + rec_u(enable));
  if (enable != 1) {
    __android_log_print(ANDROID_LOG_INFO, TAG, "AV disabled\n");
    // Behind the opens asked for so far: a held one can no longer be
    // carried out, and later ones fail at once.
    btu_post_to_stack_task([] {
      held_open.enabled = false;
      fail_held_open();
    });
    BTA_AvDisable();
    return;
  }
  btui_av_init();
  // Ahead of any open the framework asks for from now on, which may reach
  // the stack task before the enable event does: such an open is held for
  // the registration, not failed.
  btu_post_to_stack_task([] { held_open.enabled = true; });
  APPL_TRACE_DEBUG("Starting DTUN [AV] Interface");
  if (btapp_rc_init() == 0) {
    BTA_AvEnable(0x13, BTA_AV_FEAT_RC_TARGET, btui_av_callback);
    __android_log_print(ANDROID_LOG_INFO, TAG, "AVRCP enabled\n");
  } else {
    BTA_AvEnable(0x13, 0, btui_av_callback);
  }
  __android_log_print(ANDROID_LOG_INFO, TAG, "Advanced Audio enabled");
}

// ---- DTUN methods (client-interface server thread) ----

void btapp_av_dtun_open(const tDTUN_METHOD_CALL& call) {
  // On the stack task, which alone learns when the stream is registered.
  std::array<UINT8, BD_ADDR_LEN> a;
  std::memcpy(a.data(), call.params.data(), BD_ADDR_LEN);
  btu_post_to_stack_task([a] { btapp_av_connect_device(a.data()); });
}

void btapp_av_dtun_disc(const tDTUN_METHOD_CALL& call) {
  const UINT8* a = call.params.data();
  APPL_TRACE_DEBUG("DTUN_METHOD_AM_AV_DISC %02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  // After an open asked for before it, which the stack task may still
  // hold: dropped, and answered as a failed open.
  btu_post_to_stack_task([] {
    if (held_open.held) {
      APPL_TRACE_DEBUG("DTUN_METHOD_AM_AV_DISC: the held open is dropped");
      fail_held_open();
    }
    btui_av_cb.state = BTUI_AV_STATE_DISCONNECTING;
    btui_av_stop();
  });
}

void btapp_av_dtun_startstop(const tDTUN_METHOD_CALL& call) {
  kvl::ByteReader r(call.params);
  const UINT32 cmd = r.u32le();
  btu_post_to_stack_task([cmd] {
    switch (cmd) {
      case 0: BTA_AvStart(); break;
      case 1: BTA_AvStop(FALSE); break;
      case 2:
        btui_av_cb.state = BTUI_AV_STATE_SUSPENDING;
        BTA_AvStop(TRUE);
        break;
      default:
        APPL_TRACE_DEBUG("DTUN_METHOD_AM_AV_STARTSTOP: command %u ignored", unsigned(cmd));
        break;
    }
  });
}
