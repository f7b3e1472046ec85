// The FM transmitter's client glue. Requests arrive on the client
// interface's thread and only call the API (which posts); events arrive
// in the stack task and only send control messages. The first client to
// attach holds the transmitter until it detaches: requests of any other
// client are refused, and every event goes to the holder.
#include "adaptation/btapp/btapp_fmtx.h"

#include <atomic>

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_trace.h"
#include "bta/fm/bta_fm.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/stack_call_record.h"

namespace {

constexpr UINT16 kEvtLen = 323;
constexpr UINT16 kBchnlLen = 322;
constexpr int kMaxChnls = 40;

int server_send(int handle, uint16_t id, const uint8_t* p, uint16_t len) {
  return KVL_IF_CtrlSend(handle, SUB_FMTX, id, p, len);
}
const tBTAPP_FMTX_CLIENT_IF kServer = {server_send};
std::atomic<const tBTAPP_FMTX_CLIENT_IF*> g_if{&kServer};

std::atomic<int> fmtx_main{-1};

bool fmtx_interface_check() { return true; }

const char* fmtx_evt(UINT8 e) {
  static const char* const k[] = {"BTA_FMTX_ENABLE_EVT",   "BTA_FMTX_DISABLE_EVT",  "BTA_FMTX_POWER_EVT",
                                  "BTA_FMTX_SET_FREQ_EVT", "BTA_FMTX_CFG_EVT",      "BTA_FMTX_MUTE_EVT",
                                  "BTA_FMTX_INTF_EVT",     "BTA_FMTX_BCHNL_EVT",    "BTA_FMTX_RDS_INIT_EVT",
                                  "BTA_FMTX_RDS_UPD_EVT",  "BTA_FMTX_RDS_CMPL_EVT", "BTA_FMTX_CHIRP_EVT"};
  return e < 12 ? k[e] : "unknown event";
}

void send(uint16_t id, const uint8_t* p, uint16_t len) {
  int h = fmtx_main;
  if (h < 0) {
    KVLIF_ERROR_AS("fmtx_api_cback", "no client holds the transmitter, %s dropped", dump_msg_id(id));
    return;
  }
  g_if.load()->ctrl_send(h, id, p, len);
}

// Client values to the module's, by configuration type; false when the
// value has no counterpart.
bool fmtx_cfg_convert(UINT8 type, UINT32 in, UINT8* out) {
  const char* fn = "fmtx_cfg_convert";
  switch (type) {
    case BTA_FMTX_CFG_TP_PWR:
      if (in <= 24) return *out = UINT8(in), true;
      KVLIF_ERROR_AS(fn, "invalid pwr level %d", int(in));
      return false;
    case BTA_FMTX_CFG_TP_AUD_MODE:
      if (in <= 1) return *out = in == 0 ? 2 : 0, true;
      KVLIF_ERROR_AS(fn, "invalid audio mode %d", int(in));
      return false;
    case BTA_FMTX_CFG_TP_VOL:
      if (in <= 3) return *out = UINT8(in), true;
      KVLIF_ERROR_AS(fn, "invalid vol level %d", int(in));
      return false;
    case BTA_FMTX_CFG_TP_REG:
      if (in <= 2) return *out = UINT8(in), true;
      KVLIF_ERROR_AS(fn, "invalid region %d", int(in));
      return false;
    case BTA_FMTX_CFG_TP_BW:
      if (in <= 2) return *out = UINT8(in), true;
      KVLIF_ERROR_AS(fn, "invalid bandwidth %d", int(in));
      return false;
    case BTA_FMTX_CFG_TP_PREEMP:
      if (in <= 2) return *out = UINT8(in * 0x10), true;
      KVLIF_ERROR_AS(fn, "invalid preemph %d", int(in));
      return false;
    case BTA_FMTX_CFG_TP_AUD_PATH:
      if (in <= 2) return *out = UINT8(in), true;
      KVLIF_ERROR_AS(fn, "invalid audio path %d", int(in));
      return false;
    default:
      KVLIF_ERROR_AS(fn, "can't parse config type %x", type);
      return false;
  }
}

void kvlif_fmtx_attached(int handle) {
  int none = -1;
  if (!fmtx_main.compare_exchange_strong(none, handle))
    KVLIF_ERROR_AS("kvlif_fmtx_attached", "client %d attached while client %d holds the transmitter", handle, none);
}
void kvlif_fmtx_detached(int handle) {
  int h = handle;
  fmtx_main.compare_exchange_strong(h, -1);
}
void kvlif_fmtx_set_tx_pwr(const uint8_t* p) {
  KVLIF_TRACE_AS("kvlif_fmtx_set_tx_pwr", "turn on fm transmitter");
  BTA_FmtxPower(p[0]);
}
void kvlif_fmtx_set_tx_freq(const uint8_t* p) {
  kvl::ByteReader r(p, 4);
  UINT32 f = r.u32le();
  KVLIF_TRACE_AS("kvlif_fmtx_set_tx_freq", "set tx frequency %d.%d MHz", int(f / 100), int(f % 100));
  BTA_FmtxSetFreq(UINT16(f));
}
void kvlif_fmtx_config(const uint8_t* p) {
  kvl::ByteReader r(p, 5);
  UINT8 type = r.u8();
  UINT32 v = r.u32le();
  KVLIF_TRACE_AS("kvlif_fmtx_config", "set config");
  UINT8 out = 0;
  if (!fmtx_cfg_convert(type, v, &out)) {
    // The client hears of it as of any refused configuration.
    KVLIF_ERROR_AS("kvlif_fmtx_config", "conversion failed, send failed response");
    UINT8 b[kEvtLen] = {BTA_FMTX_FAIL, type};
    send(KVLIF_FMTX_CFG_EVT, b, kEvtLen);
    return;
  }
  BTA_FmtxConfig(type, out);
}
void kvlif_fmtx_set_mute(const uint8_t* p) {
  KVLIF_TRACE_AS("kvlif_fmtx_set_mute", "set mute");
  static const UINT8 kMute[4] = {1, 0, 2, 4};
  if (p[0] > 3) {
    KVLIF_ERROR_AS("kvlif_fmtx_set_mute", "invalid mute value %d", p[0]);
    return;
  }
  BTA_FmtxMute(kMute[p[0]]);
}
void kvlif_fmtx_get_notif(const uint8_t* p) {
  if (p[0] != 0 && !(p[0] & 3)) {
    KVLIF_ERROR_AS("kvlif_fmtx_get_notif", "invalid notification mask %x", p[0]);
    return;
  }
  BTA_FmtxGetIntfNotif(UINT8(p[0] & 3));
}
void kvlif_fmtx_scan_best_chans(const uint8_t* p) {
  UINT8 n = p[0];
  KVLIF_TRACE_AS("kvlif_fmtx_scan_best_chans", "num_ch %d, optimize %d", n, p[1]);
  if (n > kMaxChnls) {
    KVLIF_ERROR_AS("kvlif_fmtx_scan_best_chans", "number of channels to large %d, limit to %d", n, kMaxChnls);
    n = kMaxChnls;
  }
  BTA_FmtxBestChnls(n, p[1]);
}
void kvlif_fmtx_abort_scan() {
  KVLIF_TRACE_AS("kvlif_fmtx_abort_scan", "aborting best channel scan");
  BTA_FmtxAbortChnlScan();
}
void kvlif_fmtx_audio_chirp(const uint8_t* p) {
  kvl::ByteReader r(p, 17);
  UINT8 type = r.u8();
  UINT16 tone[8];
  for (UINT16& t : tone) t = r.u16le();
  BTA_FmtxAudioChirp(type, tone);
}

// The payload each request needs.
int need_len(uint16_t id) {
  switch (id) {
    case KVLIF_FMTX_TXPOWER: case KVLIF_FMTX_SETMUTE: case KVLIF_FMTX_INTF_NOTIF: return 1;
    case KVLIF_FMTX_SEARCH_BEST_CHANS: return 2;
    case KVLIF_FMTX_TXFREQ: return 4;
    case KVLIF_FMTX_CONFIG: return 5;
    case KVLIF_FMTX_AUDIO_CHIRP: return 17;
    default: return 0;
  }
}

}  // namespace

void btapp_fmtx_set_client_if(const tBTAPP_FMTX_CLIENT_IF* p_if) { g_if = p_if ? p_if : &kServer; }
int btapp_fmtx_holder() { return fmtx_main; }

void btapp_fmtx_init() {
  stack_call_record("btapp_fmtx_init");
  KVLIF_TRACE_AS("btapp_fmtx_init", "%s", "btapp_fmtx_init");
  if (!fmtx_interface_check()) return;
  KVL_IF_RegisterSubSystemMultiClnt(SUB_FMTX, nullptr, kvlif_fmtx_api_ctrl_cb);
}

void btapp_fmtx_disable() {
  stack_call_record("btapp_fmtx_disable");
  KVLIF_TRACE_AS("btapp_fmtx_disable", "%s", "btapp_fmtx_disable");
}

void kvlif_fmtx_api_ctrl_cb(int handle, uint16_t id, const uint8_t* p, uint16_t len) {
  const char* fn = "kvlif_fmtx_api_ctrl_cb";
  KVLIF_TRACE_AS(fn, "btapp_fmtx received: %s (%d) on hdl %d", dump_msg_id(id), id, handle);
  if (id == KVLIF_SUBSYSTEM_ATTACHED) return kvlif_fmtx_attached(handle);
  if (id == KVLIF_SUBSYSTEM_DETACHED) return kvlif_fmtx_detached(handle);
  if (handle != fmtx_main) {
    KVLIF_ERROR_AS(fn, "client %d does not hold the transmitter, %s refused", handle, dump_msg_id(id));
    return;
  }
  if (len < need_len(id) || (need_len(id) && p == nullptr)) {
    KVLIF_ERROR_AS(fn, "payload of %d bytes too short for %s", int(len), dump_msg_id(id));
    return;
  }
  switch (id) {
    case KVLIF_FMTX_ENABLE: BTA_FmtxEnable(fmtx_api_cback); break;
    case KVLIF_FMTX_DISABLE: BTA_FmtxDisable(); break;
    case KVLIF_FMTX_TXPOWER: kvlif_fmtx_set_tx_pwr(p); break;
    case KVLIF_FMTX_TXFREQ: kvlif_fmtx_set_tx_freq(p); break;
    case KVLIF_FMTX_CONFIG: kvlif_fmtx_config(p); break;
    case KVLIF_FMTX_SETMUTE: kvlif_fmtx_set_mute(p); break;
    case KVLIF_FMTX_INTF_NOTIF: kvlif_fmtx_get_notif(p); break;
    case KVLIF_FMTX_SEARCH_BEST_CHANS: kvlif_fmtx_scan_best_chans(p); break;
    case KVLIF_FMTX_ABORT_SEARCH: kvlif_fmtx_abort_scan(); break;
    case KVLIF_FMTX_AUDIO_CHIRP: kvlif_fmtx_audio_chirp(p); break;
    default: KVLIF_TRACE_AS(fn, "not implemented"); break;
  }
}

void fmtx_api_cback(UINT8 event, tBTA_FMTX_CBACK_DATA* p) {
  const char* fn = "fmtx_api_cback";
  KVLIF_TRACE_AS(fn, "btapp_fmtx received BTA ev %s", fmtx_evt(event));
  if (p == nullptr) {
    KVLIF_ERROR_AS(fn, "%s %s:%d null ptr", fn, __FILE__, __LINE__);
    return;
  }
  UINT8 b[kEvtLen] = {};
  kvl::ByteWriter w(b, sizeof(b));
  w.u8(p->status);
  const char* name = fmtx_evt(event);
  switch (event) {
    case BTA_FMTX_ENABLE_EVT:
    case BTA_FMTX_DISABLE_EVT:
    case BTA_FMTX_MUTE_EVT:
    case BTA_FMTX_CHIRP_EVT: {
      static const uint16_t kIds[] = {KVLIF_FMTX_ENABLE_EVT, KVLIF_FMTX_DISABLE_EVT, 0, 0, 0, KVLIF_FMTX_MUTE_EVT,
                                      0, 0, 0, 0, 0, KVLIF_FMTX_CHIRP_EVT};
      KVLIF_TRACE_AS(fn, "%s, status = %d", name, p->status);
      send(kIds[event], b, kEvtLen);
      return;
    }
    case BTA_FMTX_POWER_EVT:
      w.u8(p->value);
      KVLIF_TRACE_AS(fn, "%s, power_on = %d, status = %d", name, p->value, p->status);
      send(KVLIF_FMTX_POWER_EVT, b, kEvtLen);
      return;
    case BTA_FMTX_SET_FREQ_EVT:
      w.u16le(p->freq);
      KVLIF_TRACE_AS(fn, "%s, freq = %d, status = %d", name, p->freq, p->status);
      send(KVLIF_FMTX_SET_FREQ_EVT, b, kEvtLen);
      return;
    case BTA_FMTX_CFG_EVT:
      w.u8(p->value);
      KVLIF_TRACE_AS(fn, "%s, type = %d, status = %d", name, p->value, p->status);
      send(KVLIF_FMTX_CFG_EVT, b, kEvtLen);
      return;
    case BTA_FMTX_INTF_EVT:
      w.u8(p->value).u8(p->audio);
      KVLIF_TRACE_AS(fn, "%s, chnl_status = %d, rssi = %d, status = %d", name, p->audio, p->value, p->status);
      send(KVLIF_FMTX_INTF_EVT, b, kEvtLen);
      return;
    case BTA_FMTX_BCHNL_EVT: {
      int n = p->p_chnl_list ? p->chnl_count : 0;
      if (n > kMaxChnls) {
        KVLIF_ERROR_AS(fn, "%d channels > %d, limiting", n, kMaxChnls);
        n = kMaxChnls;
      }
      KVLIF_TRACE_AS(fn, "%s, num_chnl = %d, status = %d", name, n, p->status);
      w.u16le(UINT16(n));
      for (int i = 0; i < kMaxChnls; ++i) w.u32le(i < n ? p->p_chnl_list[i].freq : 0);
      for (int i = 0; i < kMaxChnls; ++i) w.u32le(i < n ? p->p_chnl_list[i].rssi : 0);
      for (int i = 0; i < n; ++i) KVLIF_TRACE_AS(fn, "    freq[%d] = %d", i, p->p_chnl_list[i].freq);
      send(KVLIF_FMTX_BCHNL_EVT, b, kBchnlLen);
      return;
    }
    default: KVLIF_ERROR_AS(fn, "not implemented..."); return;
  }
}
