// Remote-control key injection: AV/C pass-through commands of a headset
// or car kit become key presses of the input device "AVRCP". The device
// lives from the first remote-control open to the last close. PLAY and
// PAUSE get their release from the handset 30 ms after the press; a PLAY
// pressed while the stream is still opening is replayed once it is open.
// Every wait is a stack-task quick timer whose expiry mails this task,
// so the application task never sleeps.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "adaptation/btapp/btapp_av.h"
#include "platform/android/android_log.h"
#include "platform/android/uinput_standin.h"
#include "platform/cfg/kvl_cfg.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"

#define TAG "KVL-BTAPP_RC"
#define BTAPP_RC_NUM_CB 3

namespace {

struct tBTAPP_RC_ENTRY {
  UINT8 in_use;
  UINT8 rc_handle;
  UINT16 rc_features;
  BD_ADDR bd_addr;
  UINT16 pending_play;
};
tBTAPP_RC_ENTRY btapp_rc_cb[BTAPP_RC_NUM_CB];
int uinput_fd = -1;

struct tKEY_MAP {
  const char* name;
  UINT8 avrcp;
  UINT16 key;
  bool release_faked;
};
const tKEY_MAP key_map[] = {
    {"PLAY", 0x44, 200, true},       {"STOP", 0x45, 166, false},     {"PAUSE", 0x46, 201, true},
    {"FORWARD", 0x4B, 163, false},   {"BACKWARD", 0x4C, 165, false}, {"REWIND", 0x48, 168, false},
    {"FAST FORWARD", 0x49, 159, false}, {nullptr, 0, 0, false},
};

const char* const uinput_paths[] = {"/dev/uinput", "/dev/input/uinput", "/dev/misc/uinput"};

// Deferred steps: a faked release, a replayed PLAY press or release.
enum tRC_STEP : UINT8 { RC_STEP_RELEASE, RC_STEP_REPLAY_PRESS, RC_STEP_REPLAY_RELEASE };
struct tRC_DEFERRED {
  tGKI_TIMER_ENTRY tle;
  bool used;
  tRC_STEP step;
  UINT8 rc_handle;
  const tKEY_MAP* key;
};
tRC_DEFERRED g_deferred[8];

tBTAPP_RC_ENTRY* rc_cb_get(UINT8 rc_handle) {
  for (tBTAPP_RC_ENTRY& e : btapp_rc_cb)
    if (e.in_use && e.rc_handle == rc_handle) return &e;
  return nullptr;
}
tBTAPP_RC_ENTRY* rc_cb_get_by_bdaddr(const BD_ADDR a) {
  for (tBTAPP_RC_ENTRY& e : btapp_rc_cb)
    if (e.in_use && std::memcmp(e.bd_addr, a, BD_ADDR_LEN) == 0) return &e;
  return nullptr;
}
bool rc_cb_isconnected() {
  for (const tBTAPP_RC_ENTRY& e : btapp_rc_cb)
    if (e.in_use) return true;
  return false;
}
tBTAPP_RC_ENTRY* rc_cb_alloc(UINT8 rc_handle) {
  tBTAPP_RC_ENTRY* p = rc_cb_get(rc_handle);
  for (int i = BTAPP_RC_NUM_CB - 1; p == nullptr && i >= 0; --i)
    if (!btapp_rc_cb[i].in_use) p = &btapp_rc_cb[i];
  if (p != nullptr) {
    *p = tBTAPP_RC_ENTRY{};
    p->in_use = 1;
    p->rc_handle = rc_handle;
  }
  __android_log_print(ANDROID_LOG_ERROR, TAG, "rc_cb_alloc: returning: %p\n", static_cast<void*>(p));
  return p;
}
void rc_cb_dealloc(UINT8 rc_handle) {
  __android_log_print(ANDROID_LOG_INFO, TAG, "rc_cb_dealloc: De-allocating rc_handle: %d\n", rc_handle);
  if (tBTAPP_RC_ENTRY* p = rc_cb_get(rc_handle)) *p = tBTAPP_RC_ENTRY{};
}

bool write_all(int fd, const UINT8* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// One input event in the kernel's layout: the time (zero, as wide as the
// platform's timeval), type, code, value.
bool send_event(int fd, UINT16 type, UINT16 code, INT32 value) {
  constexpr size_t kTime = sizeof(long) * 2;
  UINT8 ev[kTime + 8] = {};
  kvl::ByteWriter w(ev + kTime, 8);
  w.u16le(type).u16le(code).u32le(UINT32(value));
  return write_all(fd, ev, sizeof(ev));
}

void send_key(int fd, UINT16 key, INT32 press) {
  if (fd < 0) return;
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "AVRCP: Send key %d (%d) fd=%d\n", key, int(press), fd);
  send_event(fd, 1, key, press);
  send_event(fd, 0, 0, 0);
}

int init_uinput(const char* name) {
  int fd = kvl_uinput_open(uinput_paths, sizeof(uinput_paths) / sizeof(uinput_paths[0]));
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Can't open uinput device\n");
    return -1;
  }
  // The kernel's device description: name, bus type 5 (Bluetooth), ids
  // and version 0, no force feedback, every absolute-axis range 0.
  UINT8 dev[1116] = {};
  std::strncpy(reinterpret_cast<char*>(dev), name, 79);
  kvl::ByteWriter(dev + 80, 2).u16le(5);
  if (!write_all(fd, dev, sizeof(dev))) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Can't write device information\n");
    kvl_uinput_close(fd);
    return -1;
  }
  kvl_uinput_set_evbit(fd, 1);
  kvl_uinput_set_evbit(fd, 2);
  kvl_uinput_set_evbit(fd, 0);
  for (const tKEY_MAP* k = key_map; k->name != nullptr; ++k) kvl_uinput_set_keybit(fd, k->key);
  for (int code = 0; code < 511; ++code) kvl_uinput_set_keybit(fd, code);
  if (kvl_uinput_create(fd) < 0) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Can't create uinput device\n");
    kvl_uinput_close(fd);
    return -1;
  }
  return fd;
}

void close_uinput() {
  if (uinput_fd >= 0) {
    kvl_uinput_destroy(uinput_fd);
    kvl_uinput_close(uinput_fd);
  }
  uinput_fd = -1;
}

void deferred_expired(tGKI_TIMER_ENTRY* p_tle);

// Runs step after ms milliseconds in this task (a quick timer of the
// stack task mails it back).
void defer(tRC_STEP step, UINT8 rc_handle, const tKEY_MAP* key, UINT32 ms) {
  for (tRC_DEFERRED& d : g_deferred) {
    if (d.used) continue;
    d.used = true;
    d.step = step;
    d.rc_handle = rc_handle;
    d.key = key;
    d.tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&deferred_expired);
    btu_start_quick_timer(&d.tle, BTU_TTYPE_USER_FUNC, (ms + 9) / 10);
    return;
  }
  APPL_TRACE_ERROR("btapp_rc: no room for a deferred key step");
}

void deferred_expired(tGKI_TIMER_ENTRY* p_tle) {
  const size_t i = size_t(reinterpret_cast<tRC_DEFERRED*>(p_tle) - g_deferred);
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + 1));
  if (p == nullptr) {
    APPL_TRACE_ERROR("btapp_rc: deferred key step lost: NO GKI buffer!");
    g_deferred[i].used = false;
    return;
  }
  *p = BT_HDR{BTAPP_AV_MAIL_EVT, 1, 0, BTAPP_RC_TIMER_EVT};
  *reinterpret_cast<UINT8*>(p + 1) = UINT8(i);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
}

bool stream_opening() {
  GKI_disable();
  const bool timer = tle_av_open_on_rc.in_use != 0;
  GKI_enable();
  return timer || btui_av_cb.state == BTUI_AV_STATE_OPENING || btui_av_cb.p_pending_evt.load() != nullptr;
}

void handle_rc_passthrough_cmd(UINT8 rc_handle, UINT8 rc_id, UINT8 key_state) {
  const bool pressed = key_state == 0;
  if (tBTAPP_RC_ENTRY* e = rc_cb_get(rc_handle)) {
    if (rc_id == AVRC_ID_PLAY && stream_opening()) {
      if (pressed) {
        APPL_TRACE_WARNING("handle_rc_passthrough_cmd: AVDT is not open, queuing the PLAY command");
        e->pending_play = 1;
      }
      return;
    }
    if (rc_id == AVRC_ID_PAUSE && e->pending_play) {
      APPL_TRACE_WARNING("handle_rc_passthrough_cmd: Clear the pending PLAY on PAUSE received");
      e->pending_play = 0;
      return;
    }
  }
  const tKEY_MAP* k = key_map;
  while (k->name != nullptr && k->avrcp != rc_id) ++k;
  if (k->name == nullptr) {
    std::printf("%s: AVRCP: unknown button 0x%02X %s\n", "handle_rc_passthrough_cmd", rc_id,
                pressed ? "pressed" : "released");
    return;
  }
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "AVRCP: %s %s", k->name, pressed ? "pressed" : "released");
  if (!pressed && k->release_faked) {
    __android_log_print(ANDROID_LOG_WARN, TAG, "%s: AVRC %s Release Faked earlier, drowned now",
                        "handle_rc_passthrough_cmd", k->name);
    return;
  }
  if (kvl_cfg_get_avrcp_pass_thru_status()) send_key(uinput_fd, k->key, pressed ? 1 : 0);
  if (pressed && k->release_faked) defer(RC_STEP_RELEASE, rc_handle, k, 30);
}

void handle_rc_connect(const tBTA_AV_RC_OPEN& o) {
  __android_log_print(ANDROID_LOG_INFO, TAG, "handle_rc_connect: rc_handle: %d\n", o.rc_handle);
  if (!rc_cb_isconnected() && uinput_fd < 0) {
    __android_log_print(ANDROID_LOG_INFO, TAG, "+init_uinput");
    uinput_fd = init_uinput("AVRCP");
    __android_log_print(ANDROID_LOG_INFO, TAG, "-init_uinput");
    if (uinput_fd < 0)
      __android_log_print(ANDROID_LOG_ERROR, TAG, "AVRCP: Failed to initialize uinput for %s (%d)\n", "AVRCP",
                          uinput_fd);
    else
      __android_log_print(ANDROID_LOG_INFO, TAG, "AVRCP: Initialized uinput for %s (fd=%d)\n", "AVRCP", uinput_fd);
  }
  if (tBTAPP_RC_ENTRY* e = rc_cb_alloc(o.rc_handle)) std::memcpy(e->bd_addr, o.peer_addr, BD_ADDR_LEN);
}

void handle_rc_disconnect(const tBTA_AV_RC_CLOSE& c) {
  __android_log_print(ANDROID_LOG_INFO, TAG, "handle_rc_disconnect: rc_handle: %d\n", c.rc_handle);
  rc_cb_dealloc(c.rc_handle);
  if (!rc_cb_isconnected()) close_uinput();
}

}  // namespace

int btapp_rc_init() {
  APPL_TRACE_DEBUG("btapp_rc_init");
  for (tBTAPP_RC_ENTRY& e : btapp_rc_cb) e = tBTAPP_RC_ENTRY{};
  for (tRC_DEFERRED& d : g_deferred) {
    if (d.used) btu_stop_quick_timer(&d.tle);
    d.used = false;
  }
  if (kvl_uinput_present(uinput_paths, sizeof(uinput_paths) / sizeof(uinput_paths[0]))) return 0;
  __android_log_print(ANDROID_LOG_ERROR, TAG, "ERROR: uinput device is not in the system\n");
  return -1;
}

int btapp_rc_uinput_fd() { return uinput_fd; }

void btapp_rc_handler(tBTA_AV_EVT event, tBTA_AV* p_data) {
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "+btapp_rc_handler\n");
  switch (event) {
    case BTA_AV_RC_OPEN_EVT: handle_rc_connect(p_data->rc_open); break;
    case BTA_AV_RC_CLOSE_EVT: handle_rc_disconnect(p_data->rc_close); break;
    case BTA_AV_REMOTE_CMD_EVT:
      handle_rc_passthrough_cmd(p_data->remote_cmd.rc_handle, p_data->remote_cmd.rc_id, p_data->remote_cmd.key_state);
      break;
    case BTA_AV_RC_FEAT_EVT:
      __android_log_print(ANDROID_LOG_INFO, TAG, "handle_rc_features: rc_handle: %d, rc_features: 0x%02x\n",
                          p_data->rc_feat.rc_handle, p_data->rc_feat.peer_features);
      if (tBTAPP_RC_ENTRY* e = rc_cb_get(p_data->rc_feat.rc_handle)) e->rc_features = p_data->rc_feat.peer_features;
      break;
    default:
      break;
  }
}

void btapp_rc_check_handle_pending_play(const BD_ADDR bd_addr, BOOLEAN send) {
  __android_log_print(ANDROID_LOG_VERBOSE, TAG, "btapp_rc_check_handle_pending_play: bSendToApp=%d", send);
  tBTAPP_RC_ENTRY* e = rc_cb_get_by_bdaddr(bd_addr);
  if (e == nullptr) return;
  if (e->pending_play && send) {
    APPL_TRACE_DEBUG("btapp_rc_check_handle_pending_play: Sending queued PLAYED event to app");
    defer(RC_STEP_REPLAY_PRESS, e->rc_handle, &key_map[0], 200);
  }
  e->pending_play = 0;
}

void btapp_rc_timer_mail(BT_HDR* p_msg) {
  const size_t i = *reinterpret_cast<const UINT8*>(p_msg + 1);
  if (i >= sizeof(g_deferred) / sizeof(g_deferred[0]) || !g_deferred[i].used) return;
  tRC_DEFERRED d = g_deferred[i];
  g_deferred[i].used = false;
  switch (d.step) {
    case RC_STEP_RELEASE:
      __android_log_print(ANDROID_LOG_WARN, TAG, "%s: AVRC %s Release quirk enabled, send release now",
                          "handle_rc_passthrough_cmd", d.key->name);
      if (kvl_cfg_get_avrcp_pass_thru_status()) send_key(uinput_fd, d.key->key, 0);
      break;
    case RC_STEP_REPLAY_PRESS:
      handle_rc_passthrough_cmd(d.rc_handle, AVRC_ID_PLAY, 0);
      defer(RC_STEP_REPLAY_RELEASE, d.rc_handle, d.key, 100);
      break;
    case RC_STEP_REPLAY_RELEASE:
      handle_rc_passthrough_cmd(d.rc_handle, AVRC_ID_PLAY, 1);
      break;
  }
}

BOOLEAN btapp_rc_get_connected_peer_addr(BD_ADDR bd_addr_out) {
  for (const tBTAPP_RC_ENTRY& e : btapp_rc_cb)
    if (e.in_use) {
      std::memcpy(bd_addr_out, e.bd_addr, BD_ADDR_LEN);
      return TRUE;
    }
  std::memset(bd_addr_out, 0, BD_ADDR_LEN);
  return FALSE;
}
