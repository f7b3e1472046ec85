// The FM receiver through kvl_stack_peer: each command one API call, each
// callback one line:
//   EVT fm <event> <status> <value> <third> <u16>
//   EVT fm_station <freq> <rssi> <cos> <snr>          (search station, event 17)
//   EVT fm_client <id hex> <payload hex>              (what the glue sends its client)
//   EVT fm_rds <event> ...                            (what the RDS decoder tells the glue)
// and fm_glue hands the glue a control message as its client would.
#include <cstdio>
#include <string>

#include "peer_commands.h"
#include "bta/fm/bta_fm_api.h"
#include "adaptation/btapp/btapp_dm.h"
#include "bta/fm/bta_fm_rds.h"
#include "adaptation/btapp/btapp_fm.h"

namespace kvl_peer {
namespace {

void on_fm(UINT8 event, tBTA_FM_CBACK_DATA* p) {
  if (event == BTA_FM_SEARCH_EVT) {
    emit("fm_station " + std::to_string(p->u16) + " " + std::to_string(p->value) + " " + std::to_string(p->cos) +
         " " + std::to_string(p->snr));
    return;
  }
  emit("fm " + std::to_string(event) + " " + std::to_string(p->status) + " " + std::to_string(p->value) + " " +
       std::to_string(p->third) + " " + std::to_string(p->u16));
}

// The glue's client: each control message it sends becomes an event line.
int client_send(UINT32, UINT16 id, const UINT8* p, UINT16 len) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", id);
  emit(std::string("fm_client ") + b + " " + hex_text(p, len));
  return 0;
}
int client_tst(UINT32, UINT32) { return 1; }

// Text up to its end or its first 0, spaces as '_'.
std::string text(const char* p, size_t n) {
  std::string t;
  for (size_t i = 0; p && i < n && p[i]; ++i) t += p[i] == ' ' ? '_' : p[i];
  return t;
}
std::string hex16(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v & 0xFFFF);
  return b;
}

// What the RDS decoder hands the glue, one line an event:
//   EVT fm_rds <event> <fields of that event>
void on_rds(UINT8 event, const tBTA_RDS_EVT_DATA* p) {
  auto n = [](unsigned v) { return " " + std::to_string(v); };
  std::string l = "fm_rds " + std::to_string(event);
  switch (event) {
    case BTA_RDS_PI_EVT: l += " " + hex16(p->pi); break;
    case BTA_RDS_TPY_EVT: l += n(p->pty) + " " + text(p->p_name, 8); break;
    case BTA_RDS_TP_EVT: case BTA_RDS_DI_EVT: case BTA_RDS_MS_EVT: case BTA_RDS_CODE_TBL_EVT: l += n(p->byte); break;
    case BTA_RDS_AF_EVT:
      l += n(p->p_af->num_af) + " ";
      for (size_t i = 0; i < BTA_FM_AF_MAX && p->p_af->af_freq[i]; ++i) l += (i ? "," : "") + std::to_string(p->p_af->af_freq[i]);
      break;
    case BTA_RDS_PS_EVT: case BTA_RDS_TPYN_EVT: l += " " + text(p->p_text, 8); break;
    case BTA_RDS_RT_EVT: l += " " + hex16(p->grp_type).substr(2) + n(p->complete) + " " + text(p->p_text, 64); break;
    case BTA_RDS_PIN_EVT: l += n(p->day) + n(p->hour) + n(p->minute); break;
    case BTA_RDS_CT_EVT: l += n(p->mjd) + n(p->hour) + n(p->minute) + n(p->ct_sign) + n(p->ct_offset); break;
    case BTA_RDS_ODA_EVT: case BTA_RDS_TMC_EVT:
      l += " " + hex16(p->aid) + " " + hex16(p->grp_type).substr(2) + n(p->blk_b5) + " " + hex16(p->blk_c) + " " +
           hex16(p->blk_d);
      break;
    case BTA_RDS_TDC_EVT: l += n(p->channel) + " " + hex_text(p->data, p->length); break;
    case BTA_RDS_EWS_EVT: l += n(p->blk_b5) + " " + hex16(p->blk_c) + " " + hex16(p->blk_d); break;
    case BTA_RDS_SLC_EVT: l += n(p->variant) + " " + hex16(p->slc); break;
    case BTA_RDS_EON_EVT:
      l += " " + hex16(p->pi) + n(p->kind);
      if (p->kind == 0) l += " " + text(p->p_text, 8);
      if (p->kind == 5 || p->kind == 6) l += n(p->byte);
      break;
    case BTA_RDS_RTP_EVT:
      l += n(p->p_rtp->running) + n(p->p_rtp->toggle);
      for (UINT8 i = 0; i < p->p_rtp->tag_cnt && i < 6; ++i)
        l += n(p->p_rtp->tag[i].content) + "," + std::to_string(p->p_rtp->tag[i].start) + "," +
             std::to_string(p->p_rtp->tag[i].len);
      break;
    default: return;  // registration and the block statistics of every call
  }
  emit(l);
}
const tBTAPP_FM_CLIENT_IF kClient = {client_send, client_tst, on_rds};

bool one(const Args& a, unsigned long max, unsigned long* v, std::string* reply) {
  if (a.size() != 1) return arg_fail(reply, "want one number");
  return arg_num(a, 0, max, v, reply);
}

// fm <what> <number>: the request APIs that take one value.
bool cmd_fm(const Args& a, std::string* reply) {
  if (a.empty()) return arg_fail(reply, "want <what> [<number>]");
  const std::string& w = a[0];
  Args rest(a.begin() + 1, a.end());
  unsigned long v = 0;
  if (w == "disable") return BTA_FmDisable(), true;
  if (w == "read_rds") return BTA_FmReadRDS(), true;
  if (w == "abort") return BTA_FmSearchAbort(), true;
  if (!one(rest, 0xFFFF, &v, reply)) return false;
  if (w == "enable") BTA_FmEnable(UINT8(v), on_fm, 1);
  else if (w == "tune") BTA_FmTuneFreq(UINT16(v));
  else if (w == "mute") BTA_FmMute(v != 0);
  else if (w == "audio_mode") BTA_FmSetAudioMode(UINT8(v));
  else if (w == "path") BTA_FmConfigAudioPath(UINT8(v));
  else if (w == "deemphasis") BTA_FmConfigDeemphasis(UINT8(v));
  else if (w == "region") BTA_FmSetRegion(UINT8(v));
  else if (w == "volume") BTA_FmVolumeControl(UINT16(v));
  else if (w == "step") BTA_FmSetScanStep(UINT8(v));
  else if (w == "nfl") BTA_FmEstNoiseFloor(UINT8(v));
  else if (w == "rds_type") BTA_FmSetRdsRbds(UINT8(v));
  else if (w == "quality") BTA_FmReadAudioQuality(v != 0);
  else if (w == "rds_mode") BTA_FmSetRDSMode(v != 0, FALSE, nullptr);
  else return arg_fail(reply, "unknown " + w);
  return true;
}

// fm_search <mode> <rssi> [<condition type> <value>]
bool cmd_fm_search(const Args& a, std::string* reply) {
  unsigned long mode = 0, rssi = 0, type = 0, val = 0;
  if ((a.size() != 2 && a.size() != 4) || !arg_num(a, 0, 255, &mode, reply) || !arg_num(a, 1, 127, &rssi, reply))
    return arg_fail(reply, "want <mode> <rssi> [<type> <value>]");
  if (a.size() == 4 && (!arg_num(a, 2, 255, &type, reply) || !arg_num(a, 3, 255, &val, reply))) return false;
  tBTA_FM_RDS_COND cond{UINT8(type), UINT8(val)};
  BTA_FmSearchFreq(UINT8(mode), UINT8(rssi), a.size() == 4 ? &cond : nullptr);
  return true;
}

// fm_combo <start> <end> <rssi> <dir 0|128> <method 0|1> <multi 0|1>
bool cmd_fm_combo(const Args& a, std::string* reply) {
  unsigned long v[6];
  static const unsigned long kMax[6] = {10800, 10800, 127, 255, 1, 1};
  if (a.size() != 6) return arg_fail(reply, "want <start> <end> <rssi> <dir> <method> <multi>");
  for (size_t i = 0; i < 6; ++i)
    if (!arg_num(a, i, kMax[i], &v[i], reply)) return false;
  BTA_FmComboSearch(UINT16(v[0]), UINT16(v[1]), UINT8(v[2]), UINT8(v[3]), UINT8(v[4]), v[5] != 0, nullptr);
  return true;
}

// fm_criteria <type 1 SNR | 2 COS> <value>: refused when the receiver refuses it.
bool cmd_fm_criteria(const Args& a, std::string* reply) {
  unsigned long type = 0, v = 0;
  if (a.size() != 2 || !arg_num(a, 0, 255, &type, reply) || !arg_num(a, 1, 255, &v, reply))
    return arg_fail(reply, "want <type> <value>");
  UINT8 value = UINT8(v);
  if (BTA_FmSetSchCriteria(UINT8(type), &value) != 0) return arg_fail(reply, "refused");
  return true;
}

// fm_app_search <mode> <combo> [<SNR> <COS>]: the glue's search, with the
// configuration block's search criteria when given (else none).
bool cmd_fm_app_search(const Args& a, std::string* reply) {
  unsigned long mode = 0, combo = 0, snr = 0, cos = 0;
  if ((a.size() != 2 && a.size() != 4) || !arg_num(a, 0, 255, &mode, reply) || !arg_num(a, 1, 1, &combo, reply) ||
      (a.size() == 4 && (!arg_num(a, 2, 255, &snr, reply) || !arg_num(a, 3, 255, &cos, reply))))
    return arg_fail(reply, "want <mode> <combo> [<snr> <cos>]");
  btui_cfg.fm_sch_crit_enabled = a.size() == 4;
  btui_cfg.fm_snr_crit = UINT8(snr);
  btui_cfg.fm_cos_crit = UINT8(cos);
  btapp_fm_search_freq(UINT8(mode), UINT8(combo));
  return true;
}

// fm_blend <8 bytes hex>
bool cmd_fm_blend(const Args& a, std::string* reply) {
  std::vector<unsigned char> b;
  if (a.size() != 1 || !parse_hex(a[0], &b) || b.size() != 8) return arg_fail(reply, "want 8 bytes hex");
  BTA_FmConfigBlendSoftMuteParams(b.data());
  return true;
}

// fm_glue <id, 4 hex digits> [<payload hex>]: a control message from the
// glue's client.
bool cmd_fm_glue(const Args& a, std::string* reply) {
  std::vector<unsigned char> id, payload;
  if (a.empty() || a.size() > 2 || !parse_hex(a[0], &id) || id.size() != 2 ||
      (a.size() == 2 && !parse_hex(a[1], &payload)) || payload.size() > 0xFFFF)
    return arg_fail(reply, "want <id hex> [<payload hex>]");
  btapp_fm_on_rx_ctrl(1, UINT16(id[0] << 8 | id[1]), payload.data(), UINT16(payload.size()));
  return true;
}

const Registrar reg({
    {"fm", "enable|tune|mute|audio_mode|path|deemphasis|region|volume|step|nfl|rds_type|quality|rds_mode <n> | disable | read_rds | abort", cmd_fm},
    {"fm_search", "<mode> <rssi> [<condition type> <value>]", cmd_fm_search},
    {"fm_combo", "<start> <end> <rssi> <dir> <method> <multi>", cmd_fm_combo},
    {"fm_blend", "<16 hex digits>", cmd_fm_blend},
    {"fm_criteria", "<type> <value>", cmd_fm_criteria},
    {"fm_app_search", "<mode> <combo> [<snr> <cos>]", cmd_fm_app_search},
    {"fm_glue", "<id hex> [<payload hex>]", cmd_fm_glue},
}, [] { btapp_fm_set_client_if(&kClient); });

}  // namespace
}  // namespace kvl_peer
