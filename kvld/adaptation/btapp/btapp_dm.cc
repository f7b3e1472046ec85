#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_op.h"

#include "adaptation/btapp/btapp_av.h"
#include "adaptation/btapp/btapp_conf.h"
#include "adaptation/btapp/btapp_dm_cmd.h"
#include "adaptation/btapp/btapp_dm_disc.h"
#include "adaptation/btapp/btapp_dm_sdp.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/dm/bta_dm_int.h"
#include "platform/android/android_log.h"
#include "platform/android/properties.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_appl_cfg.h"
#include "platform/qse_main.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/l2cap/l2c_api.h"

#define TAG "KVL-BTAPP_DM"

tBTAPP_DM_CB btapp_dm_cb;
tBTUI_CB btui_cb;
// General bonding without man-in-the-middle protection, as enable sets it.
// Client services: headset, hands-free, object push, printing, audio sink
// and HID.
tBTUI_CFG btui_cfg = {4, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0x001410E0};
UINT8 btapp_curr_set_mode = 1;
UINT8 btapp_dm_remove_bonding_pending;
BD_ADDR btapp_dm_remove_bonding_pending_bda;

namespace {

const BD_ADDR bd_any = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool same(const BD_ADDR a, const BD_ADDR b) { return memcmp(a, b, BD_ADDR_LEN) == 0; }

// ---- the connect filter ----
// Written by the server thread (block requests), read by the stack task
// (connections): the lock keeps a growth from freeing what a reader holds.
struct tFILTER_ENTRY {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  UINT8 blocked;
};
std::mutex filter_mutex;
std::vector<tFILTER_ENTRY> connect_filter_list;  // size() is the capacity
size_t curr_connect_filter_count = 0;
bool filter_set = false;

bool alloc_block_filter_list() {
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "alloc_block_filter_list: connect_filter_count:%d, curr:%d, grow:%d",
                      int(connect_filter_list.size()), int(curr_connect_filter_count), BTAPP_DM_FILTER_GROW);
  try {
    connect_filter_list.resize(connect_filter_list.size() + BTAPP_DM_FILTER_GROW, tFILTER_ENTRY{});
  } catch (const std::bad_alloc&) {
    APPL_TRACE_ERROR("alloc_block_filter_list: not enough memory");
    return false;
  }
  return true;
}

// ---- signals ----
void send_sig(UINT16 id, kvl::ByteWriter& w) {
  if (!w.ok()) return;
  dtun_server_send_signal(id, std::span<const uint8_t>(w.cur() - w.size(), w.size()));
}

void sig_link_up(const BD_ADDR a) {
  uint8_t p[6];
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(a, 6);
  send_sig(DTUN_SIG_DM_LINK_UP, w);
}
void sig_link_down(const BD_ADDR a, UINT8 reason) {
  uint8_t p[7];
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(a, 6).u8(reason);
  send_sig(DTUN_SIG_DM_LINK_DOWN, w);
}
void sig_rmt_name(const BD_ADDR a, const char* name) {
  // Address and the name, NUL-padded to the device manager's length.
  uint8_t p[6 + BTA_DM_NAME_LEN] = {};
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(a, 6);
  size_t n = strnlen(name, BTA_DM_NAME_LEN - 1);
  w.bytes(reinterpret_cast<const uint8_t*>(name), n);
  dtun_server_send_signal(DTUN_SIG_DM_RMT_NAME, p);
}
// The authentication-complete record: status, key present, key type,
// peer, key (zero when absent).
size_t build_auth_comp(uint8_t* rec, UINT8 status, UINT8 key_present, UINT8 key_type, const BD_ADDR a,
                       const UINT8* key) {
  static const UINT8 no_key[16] = {};
  kvl::ByteWriter w(rec, DTUN_HDR_LEN + 25);
  w.u16le(DTUN_SIG_DM_AUTH_COMP).u16le(25).u8(status).u8(key_present).u8(key_type).bytes(a, 6).bytes(
      key_present && key ? key : no_key, 16);
  return w.size();
}
void send_record(const uint8_t* rec, size_t n) {
  kvl::ByteReader r(rec, n);
  UINT16 id = r.u16le();
  UINT16 len = r.u16le();
  if (r.ok() && len <= r.remaining()) dtun_server_send_signal(id, r.take(len));
}
void sig_auth_comp(UINT8 status, UINT8 key_present, UINT8 key_type, const BD_ADDR a, const UINT8* key) {
  uint8_t rec[DTUN_HDR_LEN + 25];
  send_record(rec, build_auth_comp(rec, status, key_present, key_type, a, key));
}

// ---- hand-over to the application task ----
void hand_over(tBTA_DM_SEC_EVT event, const void* data, size_t n) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + n)));
  if (!p) return;
  *p = BT_HDR{BTAPP_DM_MAIL_SEC, UINT16(n), 0, event};
  memcpy(p + 1, data, n);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
}

// The framework's visibility wish against the profiles' start: a mode it
// asked for since Bluetooth came on is what the start leaves, whichever
// comes first; each decision and its request to the device manager are
// made under the lock, so the requests reach the stack task in that order.
std::mutex visibility_mutex;
bool framework_mode_set = false;

void apply_mode(UINT8 mode) {
  switch (mode) {
    case 0: BTA_DmSetVisibility(0, 0); break;
    case 1: BTA_DmSetVisibility(0, 1); break;
    case 2: BTA_DmSetVisibility(2, 1); break;
    case 3: BTA_DmSetVisibility(1, 1); break;
    default: break;
  }
}

// ---- the placeholder key of pointing devices bonded without pairing ----
void placeholder_key(UINT8 key[16]) {
  char v[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.hid_lk", v, "9051837264019538");
  memset(key, 0, 16);
  memcpy(key, v, strnlen(v, 16));
}

// An accepted PIN has 1 to 16 bytes; any other is answered as refused.
void pin_reply(const BD_ADDR a, BOOLEAN accept, UINT8 len, const UINT8* pin) {
  if (accept && (len < 1 || len > 16 || !pin)) {
    APPL_TRACE_ERROR("pin reply: PIN length %d refused", len);
    accept = FALSE;
  }
  if (!accept) {
    BTA_DmPinReply(a, FALSE, 0, nullptr);
    return;
  }
  BTA_DmPinReply(a, TRUE, len, pin);
}

// ---- PIN negative reply: the link-down follows a second later ----
// One timer thread serves every refusal, so that the server thread never
// waits.
struct tDELAYED_LINK_DOWN {
  std::chrono::steady_clock::time_point due;
  std::array<UINT8, BD_ADDR_LEN> bd_addr;
};
// The timer thread outlives every static object: its state is never
// destroyed.
struct tDELAY_STATE {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<tDELAYED_LINK_DOWN> queue;
  bool started = false;
};
tDELAY_STATE& delay_state() {
  static tDELAY_STATE* s = new tDELAY_STATE;
  return *s;
}

void delay_thread() {
  tDELAY_STATE& st = delay_state();
  std::unique_lock<std::mutex> g(st.mutex);
  for (;;) {
    if (st.queue.empty()) {
      st.cv.wait(g);
      continue;
    }
    if (std::chrono::steady_clock::now() < st.queue.front().due) {
      st.cv.wait_until(g, st.queue.front().due);
      continue;
    }
    tDELAYED_LINK_DOWN d = st.queue.front();
    st.queue.pop_front();
    g.unlock();
    sig_link_down(d.bd_addr.data(), 0x05);
    g.lock();
  }
}

void link_down_in_a_second(const BD_ADDR a) {
  tDELAY_STATE& st = delay_state();
  std::lock_guard<std::mutex> g(st.mutex);
  tDELAYED_LINK_DOWN d{std::chrono::steady_clock::now() + std::chrono::seconds(1), {}};
  memcpy(d.bd_addr.data(), a, BD_ADDR_LEN);
  st.queue.push_back(d);
  if (!st.started) {
    st.started = true;
    std::thread(delay_thread).detach();
  }
  st.cv.notify_one();
}

}  // namespace

UINT32 btapp_cod_u32(const DEV_CLASS dc) { return (UINT32(dc[0]) << 16) | (UINT32(dc[1]) << 8) | dc[2]; }

// ---- start-up ----
void btapp_dm_dtun_start() {
  APPL_TRACE_EVENT("Starting DTUN [DM] Interface");
  dtun_server_register_interface(0, dtun_method_tbl);
  dtun_server_start();
}
void btapp_dm_dtun_stop() {
  APPL_TRACE_EVENT("Stopping DTUN [DM] Interface");
  dtun_server_stop();
}

void btapp_startup() {
  stack_call_record("btapp_startup");
  btui_init_device_db();
  btui_platform_startup();
  btapp_dm_dtun_start();
  KVL_IF_ServerInit();
  btapp_dm_remove_bonding_pending = 0;
  btapp_dm_discovery_in_progress = 0;
  btapp_dm_pending.code = 0;
  btapp_possible_cancel.code = 0;
  memset(btui_cb.loc_oob_c, 0, sizeof(btui_cb.loc_oob_c));
  memset(btui_cb.loc_oob_r, 0, sizeof(btui_cb.loc_oob_r));
  memset(btui_cb.oob_bdaddr, 0, BD_ADDR_LEN);
}

void btapp_dm_init() {
  stack_call_record("btapp_dm_init");
  btapp_dm_cb = tBTAPP_DM_CB{};
  btapp_dm_cb.allow_pairing = 1;
  btapp_dm_cb.connect_only_paired = 0;
  btui_cb.p_di_db = nullptr;
  btapp_dm_cmd_init();
}

UINT8 btapp_dm_enable_bt() {
  stack_call_record("btapp_dm_enable_bt");
  for (tBTAPP_LINK_UP& l : btapp_dm_cb.links) l = tBTAPP_LINK_UP{};
  return BTA_EnableBluetooth(btui_security_cback);
}

void btapp_dm_disable_bt() {
  stack_call_record("btapp_dm_disable_bt");
  // The links' idle time is L2CAP's: it changes in the stack task, which
  // takes it before the disable posted after it.
  btu_post_to_stack_task([] { L2CA_SetIdleTimeoutByBdAddr(bd_any, 0); });
  BTA_DisableBluetooth();
}

// ---- the security callback (stack task) ----
void btui_security_cback(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p_data) {
  APPL_TRACE_DEBUG("btui_security_cback( event %d)", event);
  switch (event) {
    case BTA_DM_ENABLE_EVT: {
      if (p_data->enable.status != BTA_SUCCESS) break;
      qse_start_lpm_amp(1, 1);
      memcpy(btui_cb.local_bd_addr, p_data->enable.bd_addr, BD_ADDR_LEN);
      btui_device_db.bt_enabled = 1;
      btui_store_bt_enable_setting(1);
      const UINT8* a = btui_cb.local_bd_addr;
      APPL_TRACE_EVENT("local bdaddr %02x:%02x:%02x:%02x:%02x:%02x\n", a[0], a[1], a[2], a[3], a[4], a[5]);
      APPL_TRACE_EVENT("auth_req:%d", btui_cfg.sp_auth_req);
      GKI_send_event(APPL_TASK, QSE_APPL_DM_ENABLED_EVT);
      BTA_DmSetDeviceName(btui_device_db.local_device_name);
      btui_add_devices();
      APPL_TRACE_DEBUG("btapp_dm_enable_bt set btui_cfg.sp_auth_req = BTA_AUTH_SPGB_NO");
      btui_cfg.sp_auth_req = 4;
      btapp_conf_set_local_did();
      break;
    }
    case BTA_DM_DISABLE_EVT:
      btui_device_db.bt_enabled = 0;
      btui_store_bt_enable_setting(0);
      bBtaDisabled = 1;
      break;
    case BTA_DM_PIN_REQ_EVT:
      hand_over(event, &p_data->pin_req, sizeof(p_data->pin_req));
      break;
    case BTA_DM_AUTH_CMPL_EVT: {
      const tBTA_DM_AUTH_CMPL& a = p_data->auth_cmpl;
      BTM_SetPairableMode(btapp_dm_cb.allow_pairing, btapp_dm_cb.connect_only_paired);
      if (!a.success && btapp_dm_cb.cfm_pending && same(btapp_dm_cb.cfm_bda, a.bd_addr)) {
        APPL_TRACE_ERROR("Auth failure during pending ssp user confirm req. Cancelling ssp cfm req.");
        btapp_dm_cb.cfm_pending = 0;
      }
      bool peer_asked = false;
      if (same(btui_cb.bond_bdaddr, a.bd_addr)) {
        peer_asked = btui_cb.bond_auth_req != 0;
        btui_cb.is_dd_bond = 0;
        btui_cb.bond_auth_req = 0;
      }
      if (a.key_present) {
        APPL_TRACE_EVENT("link key received for %02x:%02x:%02x:%02x:%02x:%02x", a.bd_addr[0], a.bd_addr[1],
                         a.bd_addr[2], a.bd_addr[3], a.bd_addr[4], a.bd_addr[5]);
        tBTUI_DEV_RECORD* r = btui_get_device_record(a.bd_addr);
        if (!r && peer_asked) {
          APPL_TRACE_EVENT("allocating a device record for the newly bonded device!");
          r = btui_alloc_device_record(a.bd_addr);
          if (r) r->io_cap = btui_cb.bond_io_cap;
        }
        if (r) {
          memcpy(r->link_key, a.key, 16);
          r->link_key_present = 1;
          r->key_type = a.key_type;
          btui_store_device(r);
        }
      }
      hand_over(event, &a, sizeof(a));
      break;
    }
    case BTA_DM_AUTHORIZE_EVT:
      APPL_TRACE_DEBUG("btui_security_cback(AUTHORIZE): service %d", p_data->authorize.service);
      hand_over(event, &p_data->authorize, sizeof(p_data->authorize));
      break;
    case BTA_DM_LINK_UP_EVT: {
      const UINT8* a = p_data->link_up.bd_addr;
      if (btapp_dm_discovery_in_progress == 1) {
        btapp_dm_pending.code = 0;
        btapp_dm_cancel_search();
      }
      if (qse_main_slave_exception(a)) {
        APPL_TRACE_ERROR("#####  DM_LINK_UP_EVT: Disabling role switch in the link policy for this BT family.\n");
        BTA_DmLinkPolicy(a, 0x01, 0);
      }
      hand_over(event, &p_data->link_up, sizeof(p_data->link_up));
      break;
    }
    case BTA_DM_LINK_DOWN_EVT:
      btapp_dm_check_remove_bonding_pending(p_data->link_down.bd_addr);
      L2CA_SetIdleTimeoutByBdAddr(p_data->link_down.bd_addr, 4);
      if (same(btui_cb.bond_bdaddr, p_data->link_down.bd_addr)) {
        btui_cb.is_dd_bond = 0;
        btui_cb.bond_auth_req = 0;
      }
      hand_over(event, &p_data->link_down, sizeof(p_data->link_down));
      break;
    case BTA_DM_SIG_STRENGTH_EVT:
      if (p_data->sig_strength.mask & BTA_DM_SIG_STRENGTH_RSSI)
        APPL_TRACE_EVENT("rssi value %d", p_data->sig_strength.rssi_value);
      if (p_data->sig_strength.mask & BTA_DM_SIG_STRENGTH_LINK_QUALITY)
        APPL_TRACE_EVENT("link quality value %d", p_data->sig_strength.link_quality_value);
      break;
    case BTA_DM_BUSY_LEVEL_EVT:
    case BTA_DM_BOND_CANCEL_CMPL_EVT:
    case BTA_DM_SP_KEYPRESS_EVT:
      break;
    case BTA_DM_SP_CFM_REQ_EVT: {
      const tBTA_DM_SP_CFM_REQ& c = p_data->cfm_req;
      memcpy(btapp_dm_cb.cfm_bda, c.bd_addr, BD_ADDR_LEN);
      btapp_dm_cb.cfm_num_val = c.num_val;
      btapp_dm_cb.cfm_just_works = c.just_works;
      btapp_dm_cb.cfm_loc_auth_req = c.loc_auth_req;
      btapp_dm_cb.cfm_rmt_auth_req = c.rmt_auth_req;
      btapp_dm_cb.cfm_cod = btapp_cod_u32(c.dev_class);
      btapp_dm_cb.cfm_pending = 1;
      __android_log_print(ANDROID_LOG_INFO, TAG, "btui_security_cback loc_auth_req 0x%x rmt_auth_req 0x%x",
                          c.loc_auth_req, c.rmt_auth_req);
      __android_log_print(ANDROID_LOG_INFO, TAG, "############ Just works val is %d", c.just_works);
      hand_over(event, &c, sizeof(c));
      break;
    }
    case BTA_DM_SP_KEY_NOTIF_EVT: {
      // The passkey goes to the framework only, never to a log line.
      const tBTA_DM_SP_KEY_NOTIF& k = p_data->key_notif;
      memcpy(btui_cb.auth_bdaddr, k.bd_addr, BD_ADDR_LEN);
      __android_log_print(ANDROID_LOG_INFO, TAG, "%s: #### Sending ssp_key_notif DTUN signal ####",
                          "btui_security_cback");
      uint8_t p[14];
      kvl::ByteWriter w(p, sizeof(p));
      w.bytes(k.bd_addr, 6).u32le(btapp_cod_u32(k.dev_class)).u32le(k.num_val);
      send_sig(DTUN_SIG_DM_SSP_KEY_NOTIF, w);
      break;
    }
    case BTA_DM_SP_RMT_OOB_EVT:
      APPL_TRACE_EVENT("**** receive : BTA_DM_SP_RMT_OOB_EVT");
      break;
    default:
      APPL_TRACE_WARNING("btui_security_cback(event: %d) unhandled event!", event);
      break;
  }
}

// ---- application task ----
UINT8 BTAPP_DmHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_DmHandleEvents " + rec_u(p_msg->event));
  APPL_TRACE_EVENT("BTAPP_DmHandleEvents(mbox event: x%x, cback event: x%x)", p_msg->event, p_msg->layer_specific);
  if (p_msg->event == BTAPP_DM_MAIL_SEC) return btapp_dm_handle_events(p_msg);
  if (p_msg->event == BTAPP_DM_MAIL_SEARCH) {
    switch (p_msg->layer_specific >> 8) {
      case 0: return btapp_dm_search_handle_events(p_msg);
      case 1: return btapp_dm_discover_handle_events(p_msg);
      default: APPL_TRACE_WARNING("BTAPP_DmHandleEvents( unknown callback() idx: x%x", p_msg->layer_specific);
    }
  } else {
    APPL_TRACE_WARNING("BTAPP_DmHandleEvents( unknown event: x%x", p_msg->event);
  }
  return 1;
}

namespace {

template <typename T>
const T* mail_data(BT_HDR* p) {
  return p->len >= sizeof(T) ? reinterpret_cast<const T*>(p + 1) : nullptr;
}

// The peer whose request the local answers (PIN, confirmation, passkey,
// authorisation) go to.
void asking_peer(const BD_ADDR a, const char* name) {
  memcpy(btui_cb.auth_bdaddr, a, BD_ADDR_LEN);
  memset(btui_cb.auth_name, 0, sizeof(btui_cb.auth_name));
  memcpy(btui_cb.auth_name, name, strnlen(name, sizeof(btui_cb.auth_name) - 1));
}

void handle_link_up(const BD_ADDR a) {
  bool release = btapp_dm_cb.bond_pending && same(btapp_dm_cb.bond_bda, a) && btapp_dm_cb.held_state == 1;
  bool saved = false;
  for (tBTAPP_LINK_UP& l : btapp_dm_cb.links) {
    if (l.link_up) continue;
    l.in_use = 1;
    l.link_up = 1;
    memcpy(l.bd_addr, a, BD_ADDR_LEN);
    APPL_TRACE_EVENT("link up saved for %02x:%02x:%02x:%02x:%02x:%02x link_up = TRUE\n", a[0], a[1], a[2], a[3],
                     a[4], a[5]);
    saved = true;
    break;
  }
  if (!saved) APPL_TRACE_EVENT("btapp_remove_link_up - unable to add record");
  if (btapp_dm_discovery_in_progress == 3 && same(btapp_dm_cb.sdp_bda, a)) {
    // The service query's own link: the framework is not told.
    APPL_TRACE_EVENT("btapp_dm_handle_events(BTA_DM_LINK_UP_EVT):bdaddr %02x:%02x:%02x:%02x:%02x:%02x for SDP\n", a[0],
                     a[1], a[2], a[3], a[4], a[5]);
  } else {
    APPL_TRACE_EVENT("BTA_DM_LINK_UP_EVT::bdaddr %02x:%02x:%02x:%02x:%02x:%02x\n", a[0], a[1], a[2], a[3], a[4], a[5]);
    sig_link_up(a);
  }
  // The bonding this link completes is reported right after the link.
  if (release) {
    btapp_dm_cb.held_state = 0;
    btapp_dm_cb.bond_pending = 0;
    send_record(btapp_dm_cb.held_sig.data(), btapp_dm_cb.held_len);
  }
}

void handle_link_down(const tBTA_DM_LINK_DOWN& d) {
  const UINT8* a = d.bd_addr;
  bool removed = false;
  for (tBTAPP_LINK_UP& l : btapp_dm_cb.links) {
    if (!same(l.bd_addr, a) || !l.in_use) continue;
    l = tBTAPP_LINK_UP{};
    APPL_TRACE_EVENT("link up removed for %02x:%02x:%02x:%02x:%02x:%02x link_up = FALSE\n", a[0], a[1], a[2], a[3],
                     a[4], a[5]);
    removed = true;
    break;
  }
  if (!removed) APPL_TRACE_EVENT("btapp_remove_link_up - unable to remove record");
  APPL_TRACE_WARNING("BTA_DM_LINK_DOWN_EVT::bdaddr %02x:%02x:%02x:%02x:%02x:%02x reason x%02x\n", a[0], a[1], a[2],
                     a[3], a[4], a[5], d.status);
  btapp_dm_di_release();
  sig_link_down(a, d.status);
}

void handle_auth_cmpl(const tBTA_DM_AUTH_CMPL& a) {
  UINT8 status = a.success ? 0 : (a.fail_reason == 0x0B ? 0x08 : a.fail_reason);
  if (!a.success && status == 0) status = 0x05;  // a failure is never reported as success
  uint8_t rec[DTUN_HDR_LEN + 25];
  size_t n = build_auth_comp(rec, status, a.key_present, a.key_type, a.bd_addr, a.key);
  bool send = true;
  if (btapp_dm_cb.bond_pending && a.success) {
    bool up = false;
    for (const tBTAPP_LINK_UP& l : btapp_dm_cb.links)
      if (l.in_use && same(l.bd_addr, a.bd_addr)) up = true;
    if (up) {
      APPL_TRACE_EVENT("btapp_is_link up for %02x:%02x:%02x:%02x:%02x:%02x link_up = TRUE\n", a.bd_addr[0],
                       a.bd_addr[1], a.bd_addr[2], a.bd_addr[3], a.bd_addr[4], a.bd_addr[5]);
      btapp_dm_cb.bond_pending = 0;
    } else {
      memcpy(btapp_dm_cb.held_sig.data(), rec, n);
      btapp_dm_cb.held_len = UINT16(n);
      btapp_dm_cb.held_state = 1;
      APPL_TRACE_EVENT("AUTH EVT: link not up so let link_up evt send AUTH EVT");
      send = false;
    }
  } else {
    btapp_dm_cb.bond_pending = 0;
  }
  APPL_TRACE_EVENT("BTA_DM_AUTH_CMPL_EVT: send_sig = %d", send);
  if (send) {
    APPL_TRACE_EVENT("BTA_DM_AUTH_CMPL_EVT: sending auth event to DTUN");
    send_record(rec, n);
  }
}

}  // namespace

UINT8 btapp_dm_handle_events(BT_HDR* p_msg) {
  APPL_TRACE_EVENT("btapp_dm_handle_events(event %d)", p_msg->layer_specific);
  switch (p_msg->layer_specific) {
    case BTA_DM_PIN_REQ_EVT:
      if (auto* d = mail_data<tBTA_DM_PIN_REQ>(p_msg)) {
        asking_peer(d->bd_addr, d->bd_name);
        if (d->bd_name[0]) sig_rmt_name(d->bd_addr, d->bd_name);
        uint8_t p[10];
        kvl::ByteWriter w(p, sizeof(p));
        w.bytes(d->bd_addr, 6).u32le(btapp_cod_u32(d->dev_class));
        send_sig(DTUN_SIG_DM_PIN_REQ, w);
      }
      break;
    case BTA_DM_AUTH_CMPL_EVT:
      if (auto* d = mail_data<tBTA_DM_AUTH_CMPL>(p_msg)) handle_auth_cmpl(*d);
      break;
    case BTA_DM_AUTHORIZE_EVT:
      if (auto* d = mail_data<tBTA_DM_AUTHORIZE>(p_msg)) {
        asking_peer(d->bd_addr, d->bd_name);
        btui_cb.auth_service = d->service;
        btui_cb.auth_pending = 1;
        uint8_t p[259] = {};
        kvl::ByteWriter w(p, sizeof(p));
        w.bytes(d->bd_addr, 6);
        w.bytes(reinterpret_cast<const uint8_t*>(d->bd_name), strnlen(d->bd_name, BTA_DM_NAME_LEN - 1));
        kvl::ByteWriter(p + 254, 5).u8(d->service).u32le(btapp_cod_u32(d->dev_class));
        dtun_server_send_signal(DTUN_SIG_DM_AUTHORIZE_REQ, p);
      }
      break;
    case BTA_DM_LINK_UP_EVT:
      if (auto* d = mail_data<tBTA_DM_LINK_UP>(p_msg)) handle_link_up(d->bd_addr);
      break;
    case BTA_DM_LINK_DOWN_EVT:
      if (auto* d = mail_data<tBTA_DM_LINK_DOWN>(p_msg)) handle_link_down(*d);
      break;
    case BTA_DM_BUSY_LEVEL_EVT:
      break;
    case BTA_DM_SP_CFM_REQ_EVT:
      if (auto* d = mail_data<tBTA_DM_SP_CFM_REQ>(p_msg)) {
        printf("%s: Received BTA_DM_SP_CFM_REQ_EVT\n", "btapp_dm_handle_events");
        asking_peer(d->bd_addr, d->bd_name);
        sig_rmt_name(d->bd_addr, d->bd_name);
        btapp_dm_ssp_cfm_req();
      }
      break;
    case BTAPP_DM_AMP_STATUS_EVT: {
      kvl::ByteReader r(reinterpret_cast<const uint8_t*>(p_msg + 1), p_msg->len);
      UINT16 status_evt = r.u16le();
      UINT16 state = r.u16le();
      if (!r.ok()) break;
      if (status_evt != 0) {
        APPL_TRACE_WARNING("btapp_dm_handle_events(BTAPP_DM_AMP_STATUS_EVT::event %d) NOT handled", status_evt);
        break;
      }
      APPL_TRACE_EVENT("btapp_dm_handle_events(BTA_DM_AMP_PHY_LINK_STATUS_EVT:state: %d)", state);
      if (BTAPP_BtNiceChange(1, state == 1 ? 2 : 1) < 0)
        APPL_TRACE_WARNING("btapp_dm_handle_events(BTAPP_DM_AMP_STATUS_EVT)::BTAPP_BtNiceChange() failed");
      break;
    }
    default:
      APPL_TRACE_WARNING("btui_security_cback(event: %d) unhandled event!", p_msg->layer_specific);
      break;
  }
  return 1;
}

void btapp_dm_ssp_cfm_req() {
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s: #### Sending ssp_cfm_req DTUN signal ####", "btapp_dm_ssp_cfm_req");
  if (!btapp_dm_cb.cfm_pending) return;
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s: loc_auth_req: %d rmt_auth_req: %d", "btapp_dm_ssp_cfm_req",
                      btapp_dm_cb.cfm_loc_auth_req, btapp_dm_cb.cfm_rmt_auth_req);
  uint8_t p[20];
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(btapp_dm_cb.cfm_bda, 6)
      .u32le(btapp_dm_cb.cfm_cod)
      .u32le(btapp_dm_cb.cfm_num_val)
      .u32le(btapp_dm_cb.cfm_just_works ? 1 : 0)
      .u8(btapp_dm_cb.cfm_loc_auth_req)
      .u8(btapp_dm_cb.cfm_rmt_auth_req);
  send_sig(DTUN_SIG_DM_SSP_CFM_REQ, w);
  btapp_dm_cb.cfm_pending = 0;
}

void btapp_dm_check_remove_bonding_pending(const BD_ADDR a) {
  APPL_TRACE_DEBUG("Check RemoveBonding Pending: %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  if (!btapp_dm_remove_bonding_pending || !same(btapp_dm_remove_bonding_pending_bda, a)) return;
  APPL_TRACE_DEBUG("Removing bonding...");
  btapp_dm_remove_bonding_pending = 0;
  btapp_dm_forget_device(a);
}

// ---- visibility and name ----
void btapp_dm_DisableScanMode() { BTA_DmSetVisibility(0, 0); }
void btapp_dm_RecoverScanMode() { apply_mode(btapp_curr_set_mode); }
void btapp_dm_profiles_visibility(UINT8 starting) {
  std::lock_guard<std::mutex> g(visibility_mutex);
  if (starting && framework_mode_set) {
    APPL_TRACE_EVENT("profiles started: visibility mode %d as the framework asked", btapp_curr_set_mode);
    apply_mode(btapp_curr_set_mode);
    return;
  }
  if (!starting) framework_mode_set = false;
  BTA_DmSetVisibility(0, 0);
}
void btapp_dm_profile_set_visibility(UINT8 disc_mode, UINT8 conn_mode) {
  std::lock_guard<std::mutex> g(visibility_mutex);
  if (framework_mode_set) {
    APPL_TRACE_EVENT("profile visibility %d %d not applied: mode %d as the framework asked", disc_mode, conn_mode,
                     btapp_curr_set_mode);
    return;
  }
  BTA_DmSetVisibility(disc_mode, conn_mode);
}
void btapp_dm_set_visibility(UINT8 discoverable, UINT8 no_store) {
  BTA_DmSetVisibility(discoverable ? 2 : 0, 1);
  btui_device_db.visibility = discoverable;
  if (!no_store) btui_store_visibility_setting(discoverable);
}
void btapp_dm_set_local_name(const char* name) {
  BTA_DmSetDeviceName(name);
  strncpy(btui_device_db.local_device_name, name, BTUI_NAME_LEN);
  btui_device_db.local_device_name[BTUI_NAME_LEN] = '\0';
  btui_store_local_name(name);
}

// ---- the connect filter ----
BOOLEAN connect_filter_callback(const BD_ADDR a, const DEV_CLASS dc) {
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "connect_filter_callback: addr:%02X-%02X-%02X-%02X-%02X-%02X", a[0],
                      a[1], a[2], a[3], a[4], a[5]);
  std::lock_guard<std::mutex> g(filter_mutex);
  for (size_t i = 0; i < curr_connect_filter_count; ++i) {
    tFILTER_ENTRY& e = connect_filter_list[i];
    if (!same(e.bd_addr, a)) continue;
    if (e.blocked) {
      __android_log_print(ANDROID_LOG_DEBUG, TAG,
                          "connect_filter_callback: hci connect blocked! addr:%02X-%02X-%02X-%02X-%02X-%02X", a[0],
                          a[1], a[2], a[3], a[4], a[5]);
      return 0;
    }
    static const DEV_CLASS none = {0, 0, 0};
    if (dc && memcmp(dc, none, 3) != 0 && memcmp(e.dev_class, none, 3) == 0) memcpy(e.dev_class, dc, 3);
    return 1;
  }
  return 1;
}

size_t btapp_dm_filter_capacity() {
  std::lock_guard<std::mutex> g(filter_mutex);
  return connect_filter_list.size();
}
size_t btapp_dm_filter_count() {
  std::lock_guard<std::mutex> g(filter_mutex);
  return curr_connect_filter_count;
}
void btapp_dm_filter_reset() {
  std::lock_guard<std::mutex> g(filter_mutex);
  connect_filter_list.clear();
  curr_connect_filter_count = 0;
  filter_set = false;
}
bool btapp_dm_filter_entry(const BD_ADDR a, UINT8* blocked, DEV_CLASS dc) {
  std::lock_guard<std::mutex> g(filter_mutex);
  for (size_t i = 0; i < curr_connect_filter_count; ++i) {
    if (!same(connect_filter_list[i].bd_addr, a)) continue;
    *blocked = connect_filter_list[i].blocked;
    memcpy(dc, connect_filter_list[i].dev_class, 3);
    return true;
  }
  return false;
}

// ---- DTUN methods (server thread) ----
namespace {

void stdout_name(const char* fn) {
  printf("\t\t%s()\n", fn);
  fflush(stdout);
}

void btapp_send_local_bd_addr(void* p) {
  uint8_t s[6];
  kvl::ByteWriter w(s, sizeof(s));
  w.bytes(static_cast<const UINT8*>(p), 6);
  send_sig(DTUN_SIG_DM_LOCAL_INFO, w);
}

void btapp_dm_GetLocalInfo(const tDTUN_METHOD_CALL&) {
  stdout_name("btapp_dm_GetLocalInfo");
  BTM_ReadLocalDeviceAddr(btapp_send_local_bd_addr);
}

void btapp_dm_SetMode(const tDTUN_METHOD_CALL& c) {
  stdout_name("btapp_dm_SetMode");
  UINT8 mode = c.params[0];
  std::lock_guard<std::mutex> g(visibility_mutex);
  btapp_curr_set_mode = mode;
  framework_mode_set = framework_mode_set || mode <= 3;
  apply_mode(mode);
}


void btapp_dm_SetName(const tDTUN_METHOD_CALL& c) {
  stdout_name("btapp_dm_SetName");
  char name[BTA_DM_NAME_LEN + 1] = {};
  size_t n = std::min<size_t>(c.params.size(), BTA_DM_NAME_LEN);
  memcpy(name, c.params.data(), n);
  BTA_DmSetDeviceName(name);
}

void btapp_dm_DiscRmtDev(const tDTUN_METHOD_CALL& c) { btm_remove_acl(c.params.data()); }

void btapp_dm_BlockDev(const tDTUN_METHOD_CALL& c) {
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "btapp_dm_BlockDev()");
  const UINT8* a = c.params.data();
  UINT8 block = c.params[6] ? 1 : 0;
  bool install = false;
  {
    std::lock_guard<std::mutex> g(filter_mutex);
    if (!filter_set) {
      filter_set = true;
      install = true;
      alloc_block_filter_list();
    }
    __android_log_print(ANDROID_LOG_DEBUG, TAG, "set_dev_block: addr:%02X-%02X-%02X-%02X-%02X-%02X, block:%d, curr count:%d",
                        a[0], a[1], a[2], a[3], a[4], a[5], block, int(curr_connect_filter_count));
    bool found = false;
    for (size_t i = 0; i < curr_connect_filter_count && !found; ++i)
      if (same(connect_filter_list[i].bd_addr, a)) {
        connect_filter_list[i].blocked = block;
        found = true;
      }
    if (!found && (curr_connect_filter_count < connect_filter_list.size() || alloc_block_filter_list())) {
      tFILTER_ENTRY& e = connect_filter_list[curr_connect_filter_count++];
      memcpy(e.bd_addr, a, BD_ADDR_LEN);
      memset(e.dev_class, 0, 3);
      e.blocked = block;
    }
  }
  if (install) BTM_SecSetConnectFilterCallback(connect_filter_callback);
}

void btapp_dm_AddDev(const tDTUN_METHOD_CALL& c) {
  stdout_name("btapp_dm_AddDev");
  static const DEV_CLASS no_class = {0, 0, 0};
  BTA_DmAddDevice(c.params.data(), no_class, c.params.data() + 6, 0, FALSE, c.params[22], 0);
}

// ---- bonding ----
void btapp_dm_CreateBonding_ResolveNameCback(void* p) {
  const auto* n = static_cast<const tBTM_REMOTE_DEV_NAME*>(p);
  if (!n || n->status != BTM_SUCCESS) {
    printf("%s: %s: status = %d\n", "btapp_dm_CreateBonding_ResolveNameCback", "name request failed",
           n ? n->status : -1);
    sig_auth_comp(0x04, 0, 0, btapp_dm_cb.bond_bda, nullptr);
    return;
  }
  char name[BTA_DM_NAME_LEN] = {};
  memcpy(name, n->remote_bd_name, std::min<size_t>(sizeof(name) - 1, sizeof(n->remote_bd_name)));
  if (name[0]) sig_rmt_name(btapp_dm_cb.bond_bda, name);
  UINT8 key[16];
  placeholder_key(key);
  sig_auth_comp(0, 1, 0, btapp_dm_cb.bond_bda, key);
}

void btapp_dm_CreateBonding(const tDTUN_METHOD_CALL& c) {
  kvl::ByteReader r(c.params);
  BD_ADDR a;
  r.bytes(a, 6);
  r.skip(1);
  UINT16 cod = r.u16le();
  if (cod == 0x0580) {
    printf("%s: CreateBonding() for HID Mouse...\n", "btapp_dm_CreateBonding");
    memcpy(btapp_dm_cb.bond_bda, a, BD_ADDR_LEN);
    tBTM_STATUS s = BTM_ReadRemoteDeviceName(a, btapp_dm_CreateBonding_ResolveNameCback);
    if (s != BTM_CMD_STARTED) __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: status = %d", "btapp_dm_CreateBonding", s);
    return;
  }
  btapp_dm_cb.bond_pending = 1;
  btapp_dm_cb.held_state = 0;
  memcpy(btapp_dm_cb.bond_bda, a, BD_ADDR_LEN);
  APPL_TRACE_DEBUG("%s: Check if device is already connected...", "btapp_dm_CreateBonding");
  if (BTM_IsAclConnectionUp(a)) {
    APPL_TRACE_DEBUG("%s: ACL connection is Up - remove before Bonding with device", "btapp_dm_CreateBonding");
    btapp_dm_cb.bond_pending = 0;
    sig_auth_comp(0x18, 0, 0, a, nullptr);
    printf("%s: %s: Device is currently connected - Pairing Not ALLOWED\n", "btapp_Fake_AuthFailure",
           "btapp_Fake_AuthFailure");
    return;
  }
  APPL_TRACE_DEBUG("%s: No connection with device - continue bonding", "btapp_dm_CreateBonding");
  BTM_SetPairableMode(1, 1);
  BTA_DmBond(a);
}

void btapp_dm_RemoveBonding(const tDTUN_METHOD_CALL& c) {
  kvl::ByteReader r(c.params);
  BD_ADDR a;
  r.bytes(a, 6);
  r.skip(1);
  UINT16 cod = r.u16le();
  APPL_TRACE_DEBUG("RemoveBonding: %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  if (cod == 0x0580) return;  // no pairing exists; the HID host glue forgets the device
  if (btapp_dm_forget_device(a)) {
    APPL_TRACE_DEBUG("Removing bonding...");
    return;
  }
  APPL_TRACE_DEBUG("RemoveBonding: connection still active. Closing connection first.");
  btm_remove_acl(a);
  memcpy(btapp_dm_remove_bonding_pending_bda, a, BD_ADDR_LEN);
  btapp_dm_remove_bonding_pending = 1;
}

void btapp_dm_PinReply(const tDTUN_METHOD_CALL& c) {
  UINT8 len = c.params[6];
  // A length past the parameters is as bad as one past 16.
  pin_reply(c.params.data(), TRUE, c.params.size() < size_t(7) + len ? 0 : len, c.params.data() + 7);
}

void btapp_dm_PinNegReply(const tDTUN_METHOD_CALL& c) {
  BTA_DmPinReply(c.params.data(), FALSE, 0, nullptr);
  // The link-down follows a second later, from the timer thread: the
  // server thread goes on serving.
  link_down_in_a_second(c.params.data());
}

void btapp_dm_AuthorizeRsp(const tDTUN_METHOD_CALL& c) {
  BTA_DmAuthorizeReply(c.params.data(), c.params[6], c.params[7]);
}

void btapp_dm_SspConfirmReply(const tDTUN_METHOD_CALL& c) { BTA_DmConfirm(c.params.data(), c.params[6] ? TRUE : FALSE); }

bool oob_stored() { return memcmp(btui_cb.loc_oob_c, "\0\0\0\0", 4) != 0; }

void btapp_dm_loc_oob(const tDTUN_METHOD_CALL&) {
  if (oob_stored()) return;
  APPL_TRACE_DEBUG("****");
  APPL_TRACE_DEBUG("btapp_dm_loc_oob: read OOB, call BTA_DmLocalOob()");
  APPL_TRACE_DEBUG("****");
  BTA_DmLocalOob();
}

}  // namespace

void btapp_dm_hid_name_cback_for_test(void* p) { btapp_dm_CreateBonding_ResolveNameCback(p); }

// ---- security call-outs (stack task) ----
void bta_dm_co_io_req(const BD_ADDR a, UINT8* p_io_cap, UINT8* p_oob_data, UINT8* p_auth_req, BOOLEAN) {
  APPL_TRACE_DEBUG("****");
  APPL_TRACE_DEBUG("bta_dm_co_io_req *p_oob_data = %d", *p_oob_data);
  APPL_TRACE_DEBUG("****");
  *p_oob_data = oob_stored() ? 1 : 0;
  if (same(a, btui_cb.oob_bdaddr)) *p_oob_data = 1;
  UINT8 cfg = btui_cfg.sp_auth_req;
  APPL_TRACE_DEBUG("btapp_dm_proc_io_req cfg:%d, auth_req:%d, oob:%d", cfg, *p_auth_req, *p_oob_data);
  bool known = btui_get_device_record(a) != nullptr;
  bool dd = btui_cb.is_dd_bond != 0;
  UINT8 dd_req = (cfg & 0x04) ? 3 : 2;
  if (cfg <= 1)
    *p_auth_req = cfg;
  else if (cfg == 2 || cfg == 4) {
    if (known) *p_auth_req = dd ? dd_req : UINT8((*p_auth_req & 0x01) | 0x04);
  } else if (dd) {
    *p_auth_req = dd_req;
  }
  APPL_TRACE_DEBUG("auth_req:%d", *p_auth_req);
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s: Sending io_cap_req DTUN signal", "btapp_dm_proc_io_req");
  uint8_t p[9];
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(a, 6).u8(*p_io_cap).u8(*p_oob_data).u8(*p_auth_req);
  send_sig(DTUN_SIG_DM_IO_CAP_REQ, w);
}

void bta_dm_co_io_rsp(const BD_ADDR a, UINT8 io_cap, UINT8 oob_data, UINT8 auth_req) {
  APPL_TRACE_DEBUG("****");
  APPL_TRACE_DEBUG("bta_dm_co_io_rsp oob_data = %d", oob_data);
  APPL_TRACE_DEBUG("****");
  if (tBTUI_DEV_RECORD* r = btui_get_device_record(a)) r->io_cap = io_cap;
  if (auth_req & 0x06) {
    if (auth_req & 0x02) btui_cb.is_dd_bond = 1;
    memcpy(btui_cb.bond_bdaddr, a, BD_ADDR_LEN);
    btui_cb.bond_auth_req = auth_req & 0x06;
    btui_cb.bond_io_cap = io_cap;
  }
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s: Sending io_cap_rsp DTUN signal", "btapp_dm_proc_io_rsp");
  uint8_t p[8];
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(a, 6).u8(io_cap).u8(auth_req);
  send_sig(DTUN_SIG_DM_IO_CAP_RSP, w);
  APPL_TRACE_DEBUG("btapp_dm_proc_io_rsp auth_req:%d, is_dd_bond:%d", auth_req, btui_cb.is_dd_bond);
}

void bta_dm_co_lk_upgrade(const BD_ADDR, BOOLEAN* p_upgrade) {
  if (btui_cfg.sp_auth_req == 0) *p_upgrade = FALSE;
}

void bta_dm_co_loc_oob(BOOLEAN valid, const UINT8* c, const UINT8* r) {
  APPL_TRACE_DEBUG("****");
  APPL_TRACE_DEBUG("bta_dm_co_loc_oob, valid = %d", valid);
  APPL_TRACE_DEBUG("bta_dm_co_loc_oob, real pair keys generated by the local core stack...");
  APPL_TRACE_DEBUG("****");
  if (btui_cb.loc_oob_c[0] && btui_cb.loc_oob_c[1] && btui_cb.loc_oob_c[2] && btui_cb.loc_oob_c[3]) return;
  if (!valid || !c || !r) return;
  memcpy(btui_cb.loc_oob_c, c, 16);
  memcpy(btui_cb.loc_oob_r, r, 16);
  APPL_TRACE_DEBUG("****");
  APPL_TRACE_DEBUG("%s", "btapp_dm_return_loc_oob");
  APPL_TRACE_DEBUG("****");
  uint8_t p[36] = {};
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(c, 16).bytes(r, 16).u32le(0);
  send_sig(DTUN_SIG_DM_LOCAL_OOB_KEYS, w);
}

void bta_dm_co_rmt_oob(const BD_ADDR a) {
  APPL_TRACE_DEBUG("****");
  APPL_TRACE_DEBUG("----bta_dm_co_rmt_oob: bd_addr = %02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  APPL_TRACE_DEBUG("****");
  memcpy(btui_cb.oob_bdaddr, a, BD_ADDR_LEN);
  btapp_dm_rmt_oob_reply(oob_stored(), btui_cb.loc_oob_c, btui_cb.loc_oob_r);
}

// ---- security operations of a local user interface ----
BOOLEAN btapp_dm_bond(tBTUI_DEV_RECORD* r) {
  if (!r || btui_cb.is_dd_bond) return FALSE;
  btui_cb.is_dd_bond = 1;
  memcpy(btui_cb.bond_bdaddr, r->bd_addr, BD_ADDR_LEN);
  BTA_DmBond(r->bd_addr);
  btui_store_device(r);
  return TRUE;
}

void btapp_dm_bond_cancel(tBTUI_DEV_RECORD* r) {
  if (!r) return;
  btui_cb.is_dd_bond = 0;
  BTA_DmBondCancel(r->bd_addr);
}

void btapp_dm_pin_code_reply(BOOLEAN accept, UINT8 len, const UINT8* pin) {
  pin_reply(btui_cb.auth_bdaddr, accept, len, pin);
}

void btapp_dm_confirm_reply(BOOLEAN accept) { BTA_DmConfirm(btui_cb.auth_bdaddr, accept ? TRUE : FALSE); }

void btapp_dm_passkey_cancel() { BTA_DmPasskeyCancel(btui_cb.auth_bdaddr); }

void btapp_dm_authorize_resp(UINT8 response) {
  btui_cb.auth_pending = 0;
  UINT8 answer = BTA_DM_AUTH_FAIL;
  if (response == BTA_DM_AUTH_PERM) {
    tBTUI_DEV_RECORD* r = btui_get_device_record(btui_cb.auth_bdaddr);
    if (!r && (r = btui_alloc_device_record(btui_cb.auth_bdaddr)) != nullptr) {
      strncpy(r->name, btui_cb.auth_name, BTUI_NAME_LEN);
      r->name[BTUI_NAME_LEN] = '\0';
    }
    if (r) {
      r->is_trusted = 1;
      if (btui_cb.auth_service < 32) r->trusted_mask |= tBTA_SVC_MASK{1} << btui_cb.auth_service;
      btui_store_device(r);
    }
    answer = BTA_DM_AUTH_PERM;
  } else if (response == BTA_DM_AUTH_TEMP) {
    answer = BTA_DM_AUTH_TEMP;
  }
  BTA_DmAuthorizeReply(btui_cb.auth_bdaddr, btui_cb.auth_service, answer);
}

void btapp_dm_rmt_oob_reply(BOOLEAN accept, const UINT8* c, const UINT8* r) {
  bta_dm_ci_rmt_oob(accept, btui_cb.oob_bdaddr, c, r);
}

// ---- local Device-ID records ----
tBTA_STATUS btapp_dm_get_di_local_record(tSDP_DEVICE_ID_READ* p_rec, UINT32 handle) {
  return BTA_DmGetLocalDiRecord(p_rec, &handle);
}

tBTA_STATUS btapp_dm_add_di_record() {
  char v[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.di_test_vendor_id", v, "0x0000");
  tSDP_DEVICE_ID_INFO rec{};
  rec.vendor = UINT16(strtoul(v, nullptr, 0));
  rec.vendor_id_source = 1;
  rec.product = 0x1234;
  rec.version = 0x0312;
  rec.primary_record = FALSE;
  return BTA_DmSetLocalDiRecord(&rec, &btui_cb.di_handle);
}

void bta_dm_co_amp_state_changed(UINT8 id, const BD_ADDR a, BOOLEAN on_amp) {
  APPL_TRACE_DEBUG("bta_dm_pm_cback: AMP state changed. app_id: %d state: %d", id, on_amp);
  uint8_t p[18] = {};
  kvl::ByteWriter w(p, sizeof(p));
  w.bytes(a, 6).u32le(id).u32le(on_amp).u32le(0);
  send_sig(DTUN_SIG_DM_AMP_STATE_CHANGED, w);
}

// A method that changes what the stack task owns (links, bonds, name
// requests, the connect filter, the SDP database) runs there; the server
// thread waits for it, so the methods still take effect in their order.
namespace {
template <void (*Method)(const tDTUN_METHOD_CALL&)>
void in_stack_task(const tDTUN_METHOD_CALL& c) {
  btu_run_in_stack_task([&c] { Method(c); });
}
}  // namespace

// Row = id - 1; the shortest parameter block each handler reads.
const tDTUN_METHOD dtun_method_tbl[DTUN_METHOD_COUNT] = {
    {btapp_dm_GetLocalInfo, 0},   // 1
    {btapp_dm_DiscoverDevices, 0},       // 2
    {btapp_dm_CancelDiscovery, 0},       // 3
    {btapp_dm_GetRemoteServiceChannel, 24},  // 4
    {btapp_dm_GetRemoteServices, 6},     // 5
    {btapp_dm_GetAllRemoteServices, 6},  // 6
    {in_stack_task<btapp_dm_CreateBonding>, 9},  // 7
    {in_stack_task<btapp_dm_RemoveBonding>, 9},  // 8
    {btapp_dm_PinReply, 7},       // 9
    {btapp_dm_PinNegReply, 6},    // 10
    {btapp_dm_AuthorizeRsp, 8},   // 11
    {btapp_dm_SetMode, 1},        // 12
    {btapp_dm_SetName, 1},        // 13
    {in_stack_task<btapp_dm_ResolveName>, 6},    // 14
    {btapp_dm_AddDev, 23},        // 15
    {btapp_dm_SspConfirmReply, 7},  // 16
    {in_stack_task<btapp_dm_DiscRmtDev>, 6},     // 17
    {in_stack_task<btapp_dm_AddSDPRecord>, 22},   // 18
    {in_stack_task<btapp_dm_DelSDPRecord>, 4},   // 19
    {btapp_dm_SetTestMode, 4},    // 20
    {btapp_dm_FetchRemoteDiInfo, 6},  // 21
    {in_stack_task<btapp_dm_BlockDev>, 7},       // 22
    {btapp_dm_loc_oob, 0},        // 23
    {btapp_av_dtun_open, 6},       // 24 A2DP source
    {btapp_av_dtun_disc, 6},       // 25
    {btapp_av_dtun_startstop, 4},  // 26
    {btapp_opc_dtun_enable, 0},   // 27 object push
    {btapp_opc_dtun_close, 0},    // 28
    {btapp_ops_dtun_close, 0},    // 29
    {btapp_opc_dtun_push, 6},     // 30
    {btapp_opc_dtun_pull, 6},     // 31
    {btapp_opc_dtun_exch, 6},     // 32
    {btapp_op_dtun_grant_access, 2},         // 33
    {btapp_op_dtun_set_owner_vcard, 0},      // 34
    {btapp_op_dtun_set_exchange_folder, 0},  // 35
    {btapp_op_dtun_create_vcard, 50},        // 36
    {btapp_op_dtun_store_vcard, 515},        // 37
    {in_stack_task<btapp_dm_sdp_add_record>, 0},     // 38
    {in_stack_task<btapp_dm_sdp_remove_record>, 4},  // 39
};
