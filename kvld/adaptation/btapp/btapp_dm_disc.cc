// Device search, remote names and remote services for the framework:
// results ranked by signal strength in the search-result table, one
// discovery at a time, results as DTUN signals.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "adaptation/btapp/btapp_ag.h"
#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_dm_disc.h"
#include "platform/android/android_log.h"
#include "platform/cfg/kvl_cfg.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"

#define TAG "KVL-BTAPP_DM"

UINT8 btapp_dm_discovery_in_progress;
tBTAPP_DM_POSTPONED btapp_dm_pending;
tBTAPP_DM_POSTPONED btapp_possible_cancel;

namespace {

// Mail of the search and discovery callbacks: the event's fields copied
// byte for byte, raw SDP data behind them (never a pointer into a buffer
// that is freed).
struct tINQ_MAIL {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  UINT8 name_not_needed;
  UINT8 is_limited;
  INT8 rssi;
  UINT8 eir_present;
  UINT8 eir[BTAPP_EIR_LEN];
};
struct tDISC_MAIL {
  BD_ADDR bd_addr;
  char bd_name[BTA_DM_NAME_LEN];
  tBTA_SVC_MASK services;
  UINT32 raw_size;  // bytes behind this record
  UINT8 result;
};

void mail_search(UINT16 ls, const void* data, size_t n, const UINT8* raw = nullptr, size_t raw_n = 0) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + n + raw_n)));
  if (!p) return;
  *p = BT_HDR{BTAPP_DM_MAIL_SEARCH, UINT16(n + raw_n), 0, ls};
  if (n) memcpy(p + 1, data, n);
  if (raw_n) memcpy(reinterpret_cast<UINT8*>(p + 1) + n, raw, raw_n);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
}

void mail_disc_res(UINT16 ls, const tBTA_DM_DISC_RES& r) {
  tDISC_MAIL m{};
  memcpy(m.bd_addr, r.bd_addr, BD_ADDR_LEN);
  memcpy(m.bd_name, r.bd_name, sizeof(m.bd_name));
  m.bd_name[BTA_DM_NAME_LEN - 1] = '\0';
  m.services = r.services;
  m.result = r.result;
  size_t raw_n = r.p_raw_data ? std::min<size_t>(r.raw_data_size, BTAPP_RAW_SDP_MAX) : 0;
  m.raw_size = UINT32(raw_n);
  mail_search(ls, &m, sizeof(m), r.p_raw_data, raw_n);
  // The raw data passed to us; its bytes travel in the mail.
  if (r.p_raw_data) GKI_freebuf(r.p_raw_data);
}

void start_search(const tBTAPP_DM_POSTPONED& rec) {
  btapp_possible_cancel.len = rec.len;
  memcpy(btapp_possible_cancel.rec, rec.rec, rec.len);
  btapp_dm_discovery_in_progress = 1;
  btapp_dm_search(0, nullptr);
  dtun_server_send_signal_id(DTUN_SIG_DM_DISCOVERY_STARTED);
}

void postpone(tBTAPP_DM_POSTPONED& slot, UINT32 code, const tDTUN_METHOD_CALL& c) {
  slot.code = code;
  kvl::ByteWriter w(slot.rec, sizeof(slot.rec));
  w.u16le(c.id).u16le(UINT16(c.params.size())).bytes(c.params.data(), c.params.size());
  slot.len = UINT16(w.size());
}

void copy_name(char* dst, const char* src, size_t n) {
  size_t k = strnlen(src, n);
  memcpy(dst, src, k);
  dst[k < BTUI_NAME_LEN ? k : BTUI_NAME_LEN] = '\0';
}

void handle_inq_res(const tINQ_MAIL& m) {
  const UINT8* a = m.bd_addr;
  APPL_TRACE_EVENT("btapp_dm_search_handle_events()%02x:%02x:%02x:%02x:%02x:%02x\n", a[0], a[1], a[2], a[3], a[4],
                   a[5]);
  UINT8* cached = nullptr;
  BTA_DmGetCachedRemoteName(a, &cached);
  if (btapp_dm_chk_inq_db(a, m.rssi)) return;
  if (btui_inq_db.rem_index >= BTUI_MAX_DEVICES) return;
  UINT8 idx = btui_inq_db.rem_index;
  tBTUI_DEV_RECORD& r = btui_inq_db.remote_device[idx];
  r = tBTUI_DEV_RECORD{};
  r.in_use = 1;
  memcpy(r.bd_addr, a, BD_ADDR_LEN);
  memcpy(r.dev_class, m.dev_class, 3);
  r.rank_bonus = m.is_limited ? 30 : 0;
  r.rssi = m.rssi;
  tBTA_SVC_MASK eir_services = 0;
  bool named = false;
  if (m.eir_present) {
    UINT8 eir[BTAPP_EIR_LEN];
    memcpy(eir, m.eir, sizeof(eir));
    UINT8 len = 0;
    UINT8* p = BTA_CheckEirData(eir, 0x09, &len);
    if (!p) p = BTA_CheckEirData(eir, 0x08, &len);
    if (p && p >= eir && p + len <= eir + sizeof(eir)) {
      copy_name(r.name, reinterpret_cast<const char*>(p), std::min<size_t>(len, BTUI_NAME_LEN));
      named = r.name[0] != '\0';
    }
    BTA_GetEirService(eir, &eir_services);
    APPL_TRACE_EVENT("btapp_dm_search_handle_events()EIR BTA services = %08X", unsigned(eir_services));
  } else if (cached && cached[0]) {
    copy_name(r.name, reinterpret_cast<const char*>(cached), BTUI_NAME_LEN);
    named = true;
  }
  if (named) btapp_dm_RmtNameUpdate(&r);
  btapp_dm_DeviceFound(a, m.rssi, m.dev_class, m.eir_present ? m.eir : nullptr);
  if (tBTUI_DEV_RECORD* known = btui_get_device_record(a)) {
    if (named) {
      APPL_TRACE_EVENT("EIR remote name = %s", r.name);
      memcpy(known->name, r.name, sizeof(r.name));
    } else if (known->name[0]) {
      APPL_TRACE_EVENT("stored remote name = %s", known->name);
      memcpy(r.name, known->name, sizeof(r.name));
    }
    INT8 rssi = r.rssi, bonus = r.rank_bonus;
    r = *known;
    r.rssi = rssi;
    r.rank_bonus = bonus;
  } else if (named) {
    APPL_TRACE_EVENT("btapp_dm_search_handle_events()EIR remote name = %s", r.name);
  }
  r.services |= eir_services;
  btui_inq_db.rem_index++;
  btapp_dm_sort_inq_db(idx);
}

void handle_search_disc_res(const tDISC_MAIL& m) {
  tBTUI_DEV_RECORD* r = btui_get_inquiry_record(m.bd_addr);
  if (!r) return;
  r->in_use = 1;
  r->services |= m.services;
  if (m.bd_name[0]) {
    copy_name(r->name, m.bd_name, BTUI_NAME_LEN);
    btapp_dm_RmtNameUpdate(r);
  }
  if (tBTUI_DEV_RECORD* known = btui_get_device_record(m.bd_addr)) {
    known->services |= m.services;
    if (m.bd_name[0]) copy_name(known->name, m.bd_name, BTUI_NAME_LEN);
    *r = *known;
    btui_store_device(known);
  }
  APPL_TRACE_DEBUG("btapp_dm_search_handle_events(BTA_DM_DISC_RES_EVT): RemoteNameUpdated");
}

void send_rmt_services(UINT8 success, UINT8 refused, tBTA_SVC_MASK services, const UINT8* raw, size_t raw_n) {
  static uint8_t p[4106];
  memset(p, 0, sizeof(p));
  kvl::ByteWriter w(p, sizeof(p));
  w.u8(success).u8(refused).u32le(services).u32le(UINT32(raw_n)).bytes(raw, raw_n);
  dtun_server_send_signal(DTUN_SIG_DM_RMT_SERVICES, p);
}

void send_rmt_service_channel(UINT8 result, tBTA_SVC_MASK services, const UINT8* raw, size_t raw_n) {
  static uint8_t p[4105];
  memset(p, 0, sizeof(p));
  kvl::ByteWriter w(p, sizeof(p));
  w.u8(result).u32le(services).u32le(UINT32(raw_n)).bytes(raw, raw_n);
  dtun_server_send_signal(DTUN_SIG_DM_RMT_SERVICE_CHANNEL, p);
}

void handle_discover_res(const tDISC_MAIL& m, const UINT8* raw) {
  APPL_TRACE_DEBUG("btapp_dm_discover_handle_events(result=0x%x, services 0x%x)", m.result, unsigned(m.services));
  if (m.services == 0) return;
  if (btapp_dm_discovery_in_progress == 2) {
    APPL_TRACE_DEBUG("btapp_dm_discover_handle_events : DISC_IN_PROGRESS_GET_SCN(raw_data_size=0x%x, raw_data_ptr 0x%x)",
                     unsigned(m.raw_size), m.raw_size ? 1u : 0u);
    send_rmt_service_channel(m.result, m.services, raw, m.raw_size);
  } else if (btapp_dm_discovery_in_progress == 3) {
    bool ok = m.result == 0;
    if (!ok || !m.raw_size) APPL_TRACE_DEBUG("btapp_dm_discover_handle_events(), did not receive raw data\r\n");
    send_rmt_services(ok ? 1 : 0, 0, m.services, raw, ok ? m.raw_size : 0);
  } else {
    APPL_TRACE_DEBUG("btapp_dm_discover_handle_events(), no discovery in progress");
  }
}

void service_query(const tDTUN_METHOD_CALL& c, tBTA_SVC_MASK mask, bool all) {
  if (all)
    __android_log_print(ANDROID_LOG_INFO, TAG,
                        "btapp_dm_GetAllRemoteServices(): Querying for ALL available services:x%x, "
                        "btapp_dm_discovery_in_progress: %d",
                        unsigned(mask), btapp_dm_discovery_in_progress);
  else
    __android_log_print(ANDROID_LOG_INFO, TAG,
                        "btapp_dm_GetRemoteServices(): Querying for supported services: %u, "
                        "btapp_dm_discovery_in_progress: %d",
                        unsigned(mask), btapp_dm_discovery_in_progress);
  if (btapp_dm_discovery_in_progress) {
    send_rmt_services(0, 1, 0, nullptr, 0);
    return;
  }
  btapp_dm_discovery_in_progress = 3;
  memcpy(btapp_dm_cb.sdp_bda, c.params.data(), BD_ADDR_LEN);
  BTA_DmDiscover(c.params.data(), mask, btui_discover_cb, TRUE);
}

// The service-channel query of a method record's parameters: UUID form at
// 1, the UUID at 2, the peer at 18.
void run_scn_query(std::span<const UINT8> params) {
  kvl::ByteReader r(params);
  r.skip(1);
  UINT8 form = r.u8();
  tBT_UUID u{};
  if (form == 0) {
    u.len = 2;
    u.uu.uuid16 = r.u16le();
    APPL_TRACE_DEBUG("%s: UUID16=0x%02X", "btapp_dm_GetRemoteServiceChannel", u.uu.uuid16);
  } else if (form == 1) {
    u.len = 4;
    u.uu.uuid32 = r.u32le();
    APPL_TRACE_DEBUG("    UUID32 = 0x%04x", unsigned(u.uu.uuid32));
  } else {
    u.len = 16;
    r.bytes(u.uu.uuid128, 16);
    const UINT8* b = u.uu.uuid128;
    APPL_TRACE_EVENT("using 128 bit uuid %x,%x,%x,%x, %x,%x,%x,%x, %x,%x,%x,%x, %x,%x,%x,%x", b[0], b[1], b[2], b[3],
                     b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  }
  if (params.size() < 24) return;
  const UINT8* a = params.data() + 18;
  APPL_TRACE_DEBUG("Starting discovery on %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  btapp_dm_discovery_in_progress = 2;
  memcpy(btapp_dm_cb.sdp_bda, a, BD_ADDR_LEN);
  BTA_DmDiscoverUUID(a, &u, btui_discover_cb, TRUE);
}

// The parameters of a kept method record.
std::span<const UINT8> kept_params(const tBTAPP_DM_POSTPONED& rec) {
  if (rec.len < DTUN_HDR_LEN) return {};
  return std::span<const UINT8>(rec.rec + DTUN_HDR_LEN, rec.len - DTUN_HDR_LEN);
}

// A Device-ID discovery writes into the buffer from its start until its
// completion is handled.
std::atomic<bool> di_running{false};

void handle_di_cmpl(const tBTA_DM_DI_DISC_CMPL& d) {
  const UINT8* a = d.bd_addr;
  printf("%s: %d DI record(s), Result:%d [%02X:%02X:%02X:%02X:%02X:%02X]\n", "btapp_dm_discover_handle_events",
         d.num_record, d.result, a[0], a[1], a[2], a[3], a[4], a[5]);
  fflush(stdout);
  di_running = false;
  uint8_t s[10] = {};
  kvl::ByteWriter w(s, sizeof(s));
  w.bytes(a, 6).u16le(d.num_record).u16le(d.result);
  dtun_server_send_signal(DTUN_SIG_DM_FETCH_REMOTE_DI_INFO, s);
  for (UINT8 i = 1; i <= d.num_record && i != 0; ++i) btapp_dm_FetchRemoteDiRecord(i);
}

void btapp_dm_ResolveNameCback(void* p) {
  const auto* n = static_cast<const tBTM_REMOTE_DEV_NAME*>(p);
  if (!n || n->length == 0) return;
  uint8_t s[6 + BTA_DM_NAME_LEN] = {};
  kvl::ByteWriter w(s, sizeof(s));
  w.bytes(btapp_dm_cb.name_bda, 6)
      .bytes(reinterpret_cast<const uint8_t*>(n->remote_bd_name),
             std::min<size_t>({n->length, sizeof(n->remote_bd_name) - 1, BTA_DM_NAME_LEN - 1}));
  dtun_server_send_signal(DTUN_SIG_DM_RMT_NAME, s);
}

}  // namespace

tBTA_SVC_MASK btui_search_services;

// ---- stack task ----
void btui_search_cb(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p) {
  switch (event) {
    case BTA_DM_INQ_RES_EVT: {
      tINQ_MAIL m{};
      memcpy(m.bd_addr, p->inq_res.bd_addr, BD_ADDR_LEN);
      memcpy(m.dev_class, p->inq_res.dev_class, 3);
      m.name_not_needed = p->inq_res.remt_name_not_required;
      m.is_limited = p->inq_res.is_limited;
      m.rssi = p->inq_res.rssi;
      if (p->inq_res.p_eir) {
        m.eir_present = 1;
        memcpy(m.eir, p->inq_res.p_eir, BTAPP_EIR_LEN);
      }
      mail_search(BTA_DM_INQ_RES_EVT, &m, sizeof(m));
      break;
    }
    case BTA_DM_DISC_RES_EVT:
      if (btui_search_services == 0 || (btui_search_services & p->disc_res.services))
        mail_disc_res(BTA_DM_DISC_RES_EVT, p->disc_res);
      else if (p->disc_res.p_raw_data)
        GKI_freebuf(p->disc_res.p_raw_data);
      break;
    case BTA_DM_DISC_CMPL_EVT:
    case BTA_DM_SEARCH_CANCEL_CMPL_EVT:
      mail_search(event, nullptr, 0);
      break;
    case BTA_DM_DI_DISC_CMPL_EVT:
      mail_search(event, &p->di_disc, sizeof(p->di_disc));
      break;
    default:
      break;
  }
}

void btui_discover_cb(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p) {
  switch (event) {
    case BTA_DM_DISC_RES_EVT: {
      // A device connected to the audio gateway offers the service it
      // is connected with.
      tBTA_DM_DISC_RES r = p->disc_res;
      if (btapp_ag_service_connected(r.bd_addr, BTAPP_AG_SVC_HF))
        r.services |= BTA_HFP_SERVICE_MASK;
      else if (btapp_ag_service_connected(r.bd_addr, BTAPP_AG_SVC_HS))
        r.services |= BTA_HSP_SERVICE_MASK;
      mail_disc_res(0x0100 | BTA_DM_DISC_RES_EVT, r);
      break;
    }
    case BTA_DM_DISC_CMPL_EVT:
      mail_search(0x0100 | event, nullptr, 0);
      break;
    case BTA_DM_DI_DISC_CMPL_EVT:
      mail_search(0x0100 | event, &p->di_disc, sizeof(p->di_disc));
      break;
    default:
      break;
  }
}

// ---- application task ----
UINT8 btapp_dm_search_handle_events(BT_HDR* p_msg) {
  const UINT8* d = reinterpret_cast<const UINT8*>(p_msg + 1);
  UINT16 ev = p_msg->layer_specific;
  APPL_TRACE_EVENT("btapp_dm_search_handle_events(%d), btapp_dm_discovery_in_progress: %d, btapp_possible_cancel.code: %d",
                   ev, btapp_dm_discovery_in_progress, unsigned(btapp_possible_cancel.code));
  switch (ev) {
    case BTA_DM_INQ_RES_EVT:
      if (p_msg->len >= sizeof(tINQ_MAIL)) handle_inq_res(*reinterpret_cast<const tINQ_MAIL*>(d));
      break;
    case BTA_DM_DISC_RES_EVT:
      if (p_msg->len >= sizeof(tDISC_MAIL)) handle_search_disc_res(*reinterpret_cast<const tDISC_MAIL*>(d));
      break;
    case BTA_DM_DISC_CMPL_EVT:
    case BTA_DM_DI_DISC_CMPL_EVT:
      APPL_TRACE_DEBUG(ev == BTA_DM_DISC_CMPL_EVT ? "btapp_dm_search_handle_events(): DiscoveryCompleted"
                                                  : "btapp_dm_search_handle_events(): DiscoveryDiCompleted");
      btapp_dm_discovery_in_progress = 0;
      btapp_dm_check_pending();
      if (btapp_possible_cancel.code == 1) btapp_possible_cancel.code = 0;
      dtun_server_send_signal_id(DTUN_SIG_DM_DISCOVERY_COMPLETE);
      break;
    case BTA_DM_SEARCH_CANCEL_CMPL_EVT:
      APPL_TRACE_DEBUG("search callback: DiscoveryCompleted");
      btapp_dm_discovery_in_progress = 0;
      btapp_dm_check_pending();
      if (btapp_possible_cancel.code == 1)
        btapp_possible_cancel.code = 2;
      else
        dtun_server_send_signal_id(DTUN_SIG_DM_DISCOVERY_COMPLETE);
      break;
    default:
      break;
  }
  return 1;
}

UINT8 btapp_dm_discover_handle_events(BT_HDR* p_msg) {
  const UINT8* d = reinterpret_cast<const UINT8*>(p_msg + 1);
  UINT16 ev = p_msg->layer_specific & 0xFF;
  APPL_TRACE_EVENT("btapp_dm_discover_handle_events( %d ): btapp_dm_discovery_in_progress: %d", ev,
                   btapp_dm_discovery_in_progress);
  if (ev == BTA_DM_DI_DISC_CMPL_EVT && p_msg->len >= sizeof(tBTA_DM_DI_DISC_CMPL)) {
    tBTA_DM_DI_DISC_CMPL di;
    memcpy(&di, d, sizeof(di));
    handle_di_cmpl(di);
  } else if (ev == BTA_DM_DISC_RES_EVT && p_msg->len >= sizeof(tDISC_MAIL)) {
    tDISC_MAIL m;
    memcpy(&m, d, sizeof(m));
    // The raw bytes must lie inside the mail.
    if (m.raw_size > p_msg->len - sizeof(tDISC_MAIL)) m.raw_size = 0;
    handle_discover_res(m, d + sizeof(tDISC_MAIL));
  } else if (ev == BTA_DM_DISC_CMPL_EVT) {
    btapp_dm_discovery_in_progress = 0;
    btapp_dm_check_pending();
  }
  return 1;
}

void btapp_dm_check_pending() {
  APPL_TRACE_DEBUG("btapp_dm_check_pending(): btapp_dm_discovery_in_progress: %d, btapp_dm_pending.code: %d",
                   btapp_dm_discovery_in_progress, unsigned(btapp_dm_pending.code));
  if (btapp_dm_pending.code == 2) {
    APPL_TRACE_DEBUG("Resuming GetRemoteServiceChannel...");
    btapp_dm_pending.code = 0;
    run_scn_query(kept_params(btapp_dm_pending));
  } else if (btapp_dm_pending.code == 1) {
    APPL_TRACE_DEBUG("Resuming DiscoverDevices...");
    btapp_dm_pending.code = 0;
    start_search(btapp_dm_pending);
  } else if (btapp_possible_cancel.code == 2) {
    APPL_TRACE_DEBUG("Resuming DiscoverDevices after cancellation...");
    btapp_possible_cancel.code = 0;
    start_search(btapp_possible_cancel);
  }
}

UINT8 btapp_dm_chk_inq_db(const BD_ADDR a, INT8 rssi) {
  APPL_TRACE_DEBUG("btapp_dm_chk_inq_db:%d, rssi:%d", btui_inq_db.rem_index, rssi);
  for (UINT8 i = 0; i < btui_inq_db.rem_index; ++i) {
    if (memcmp(btui_inq_db.remote_device[i].bd_addr, a, BD_ADDR_LEN) != 0) continue;
    btui_inq_db.remote_device[i].rssi = rssi;
    btapp_dm_sort_inq_db(i);
    return 1;
  }
  return 0;
}

void btapp_dm_sort_inq_db(UINT8 index) {
  tBTUI_DEV_RECORD* d = btui_inq_db.remote_device;
  APPL_TRACE_DEBUG("btapp_dm_sort_inq_db:%d, rssi:%d", index, d[index].rssi);
  if (index == 0 || d[index].rssi == BTUI_RSSI_INVALID) return;
  tBTUI_DEV_RECORD moving = d[index];
  int key = moving.rssi + moving.rank_bonus;
  int i = index - 1;
  for (; i >= 0; --i) {
    if (d[i].rssi != BTUI_RSSI_INVALID && d[i].rssi + d[i].rank_bonus >= key) break;
    APPL_TRACE_DEBUG("moving:%d to :%d", i, i + 1);
    d[i + 1] = d[i];
  }
  APPL_TRACE_DEBUG("moving:%d to :%d", index, i + 1);
  d[i + 1] = moving;
}

void btapp_dm_RmtNameUpdate(const tBTUI_DEV_RECORD* r) {
  if (!r->name[0]) return;
  uint8_t s[6 + BTA_DM_NAME_LEN] = {};
  kvl::ByteWriter w(s, sizeof(s));
  w.bytes(r->bd_addr, 6).bytes(reinterpret_cast<const uint8_t*>(r->name), strnlen(r->name, BTUI_NAME_LEN));
  dtun_server_send_signal(DTUN_SIG_DM_RMT_NAME, s);
}

void btapp_dm_DeviceFound(const BD_ADDR a, INT8 rssi, const DEV_CLASS dc, const UINT8* eir) {
  uint8_t s[253] = {};
  kvl::ByteWriter w(s, sizeof(s));
  w.bytes(a, 6).u16le(UINT16(INT16(rssi))).u32le(btapp_cod_u32(dc)).u8(eir ? 1 : 0);
  if (eir) w.bytes(eir, BTAPP_EIR_LEN);
  dtun_server_send_signal(DTUN_SIG_DM_DEVICE_FOUND, s);
}

// ---- DTUN methods (server thread) ----
void btapp_dm_DiscoverDevices(const tDTUN_METHOD_CALL& c) {
  printf("\t\t%s()\n", "btapp_dm_DiscoverDevices");
  fflush(stdout);
  tBTAPP_DM_POSTPONED rec{};
  postpone(rec, 0, c);
  if (btapp_dm_discovery_in_progress == 2) {
    APPL_TRACE_DEBUG("%s: postponing until current get SCN  is completed/cancelled.", "btapp_dm_DiscoverDevices");
    rec.code = 1;
    btapp_dm_pending = rec;
    return;
  }
  start_search(rec);
}

void btapp_dm_CancelDiscovery(const tDTUN_METHOD_CALL&) {
  printf("\t\t%s()\n", "btapp_dm_CancelDiscovery");
  fflush(stdout);
  if (btapp_dm_discovery_in_progress == 1) {
    __android_log_print(ANDROID_LOG_INFO, TAG, "%s: Still searching[btapp_dm_discovery_in_progress =%d] so cancel",
                        "btapp_dm_CancelDiscovery", btapp_dm_discovery_in_progress);
    btapp_dm_cancel_search();
  }
  btapp_dm_discovery_in_progress = 0;
}

void btapp_dm_search(tBTA_SVC_MASK services, const tBTM_INQ_PARMS* p_inq) {
  tBTM_INQ_PARMS p{};
  if (p_inq) {
    p = *p_inq;
  } else {
    p.mode = 0;
    p.duration = 10;
    p.max_resps = BTUI_MAX_DEVICES;
    p.report_dup = 1;
    BD_ADDR filter;
    if (kvl_cfg_getBDAFilterCond(filter)) {
      p.filter_cond_type = 2;
      memcpy(p.filter_cond, filter, BD_ADDR_LEN);
    }
  }
  btui_inq_db = tBTUI_INQ_DB{};
  btui_search_services = services;
  BTA_DmSearch(&p, services, btui_search_cb);
}

void btapp_dm_cancel_search() { BTA_DmSearchCancel(); }

void btapp_dm_discover_device(const BD_ADDR bd_addr, BOOLEAN no_sdp) {
  BTA_DmDiscover(bd_addr, btui_cfg.client_services, btui_discover_cb, no_sdp ? FALSE : TRUE);
}

void btapp_dm_GetRemoteServices(const tDTUN_METHOD_CALL& c) { service_query(c, 0x00140060, false); }
void btapp_dm_GetAllRemoteServices(const tDTUN_METHOD_CALL& c) { service_query(c, BTUI_ALL_SERVICES, true); }

void btapp_dm_ResolveName(const tDTUN_METHOD_CALL& c) {
  memcpy(btapp_dm_cb.name_bda, c.params.data(), BD_ADDR_LEN);
  tBTM_STATUS s = BTM_ReadRemoteDeviceName(c.params.data(), btapp_dm_ResolveNameCback);
  if (s != BTM_CMD_STARTED) __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: status = %d", "btapp_dm_ResolveName", s);
}

void btapp_dm_GetRemoteServiceChannel(const tDTUN_METHOD_CALL& c) {
  __android_log_print(ANDROID_LOG_INFO, TAG, "btapp_dm_GetRemoteServiceChannel(): SCN by UUID, btapp_dm_discovery_in_progress: %d",
                      btapp_dm_discovery_in_progress);
  if (btapp_dm_discovery_in_progress) {
    APPL_TRACE_DEBUG("%s: postponing until current service discovery is completed/cancelled.",
                     "btapp_dm_GetRemoteServiceChannel");
    if (btapp_dm_discovery_in_progress == 1) {
      btapp_possible_cancel.code = 1;  // the search is set aside and started again after the query
    } else if (btapp_dm_pending.code == 1) {
      // A query runs and a search waits for it: the search goes on after
      // this query too (the one waiting record would otherwise lose it).
      btapp_possible_cancel = btapp_dm_pending;
      btapp_possible_cancel.code = 2;
    }
    postpone(btapp_dm_pending, 2, c);
    btapp_dm_cancel_search();
    return;
  }
  run_scn_query(c.params);
}

void btapp_dm_FetchRemoteDiInfo(const tDTUN_METHOD_CALL& c) { btapp_dm_di_discover(c.params.data()); }

void btapp_dm_di_discover(const BD_ADDR a) {
  // A second discovery would share the buffer the first one still writes:
  // it is answered as failed with no record.
  if (di_running.exchange(true)) {
    fprintf(stderr, "##### ERROR : %s:  a Device-ID discovery is running #####\n", "btapp_dm_di_discover");
    uint8_t s[10] = {};
    kvl::ByteWriter(s, sizeof(s)).bytes(a, 6).u16le(0).u16le(BTA_FAILURE);
    dtun_server_send_signal(DTUN_SIG_DM_FETCH_REMOTE_DI_INFO, s);
    return;
  }
  if (!btui_cb.p_di_db) btui_cb.p_di_db = static_cast<UINT8*>(GKI_getbuf(BTAPP_DI_DB_SIZE));
  if (!btui_cb.p_di_db) {
    fprintf(stderr, "##### ERROR : %s:  btapp_dm_di_discover(): Out of memory #####\n", "btapp_dm_di_discover");
    APPL_TRACE_WARNING("btapp_dm_di_discover(): Out of memory");
    di_running = false;
    return;
  }
  BTA_DmDiDiscover(a, reinterpret_cast<tSDP_DISC_DATABASE*>(btui_cb.p_di_db), BTAPP_DI_DB_SIZE, btui_discover_cb);
}

UINT8 btapp_dm_get_di_remote_record(tSDP_DEVICE_ID_READ* p_rec, UINT8 index) {
  if (!btui_cb.p_di_db) return 1;
  return BTA_DmGetDiRecord(index, p_rec, reinterpret_cast<tSDP_DISC_DATABASE*>(btui_cb.p_di_db));
}

void btapp_dm_FetchRemoteDiRecord(UINT8 index) {
  static uint8_t s[402];
  memset(s, 0, sizeof(s));
  tSDP_DEVICE_ID_READ rec{};
  UINT8 st = btapp_dm_get_di_remote_record(&rec, index);
  kvl::ByteWriter w(s, sizeof(s));
  w.u16le(index).u16le(st);
  if (st == 0) {
    const tSDP_DEVICE_ID_INFO& i = rec.rec;
    printf("%s: Remote DI record %d%s: spec_id=0x%04X vendor=%d vendor_id_source=%d product=0x%04X version=0x%04X\n",
           "btapp_dm_FetchRemoteDiRecord", index, i.primary_record ? "*" : "", rec.spec_id, i.vendor,
           i.vendor_id_source, i.product, i.version);
    w.u32le(i.primary_record ? 1 : 0).u16le(rec.spec_id).u16le(i.vendor).u16le(i.vendor_id_source).u16le(i.product).u16le(
        i.version);
    const char* texts[3] = {i.client_executable_url, i.service_description, i.documentation_url};
    const char* names[3] = {"client_executable_url", "service_description", "documentation_url"};
    for (int k = 0; k < 3; ++k) {
      size_t n = strnlen(texts[k], SDP_MAX_ATTR_STR);
      kvl::ByteWriter(s + 18 + 128 * k, 128).bytes(reinterpret_cast<const uint8_t*>(texts[k]), n);
      if (n) printf("%s:   %s = [%.*s]\n", "btapp_dm_FetchRemoteDiRecord", names[k], int(n), texts[k]);
    }
    fflush(stdout);
  } else {
    fprintf(stderr, "##### ERROR : %s:  DI record %d: not success #####\n", "btapp_dm_FetchRemoteDiRecord", index);
  }
  dtun_server_send_signal(DTUN_SIG_DM_FETCH_REMOTE_DI_REC, s);
}

void btapp_dm_di_release() {
  if (di_running) return;
  if (btui_cb.p_di_db) {
    GKI_freebuf(btui_cb.p_di_db);
    btui_cb.p_di_db = nullptr;
  }
}
