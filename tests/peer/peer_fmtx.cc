// The FM transmitter through kvl_stack_peer: each command one API call (or
// one client message into the glue), each callback one line:
//   EVT fmtx <event> <status> <value> <audio> <freq>
//   EVT fmtx_chnls <status> <count> <freq>:<rssi> ...      (best channels, event 7)
//   EVT fmtx_client <handle> <id hex> <payload hex>       (what the glue sends its client)
#include <cstdio>
#include <cstring>
#include <string>

#include "peer_commands.h"
#include "bta/fm/bta_fmtx_api.h"
#include "adaptation/btapp/btapp_fmtx.h"

namespace kvl_peer {
namespace {

void on_fmtx(UINT8 event, tBTA_FMTX_CBACK_DATA* p) {
  if (event == BTA_FMTX_BCHNL_EVT) {
    std::string s = "fmtx_chnls " + std::to_string(p->status) + " " + std::to_string(p->chnl_count);
    for (UINT16 i = 0; p->p_chnl_list && i < p->chnl_count; ++i)
      s += " " + std::to_string(p->p_chnl_list[i].freq) + ":" + std::to_string(p->p_chnl_list[i].rssi);
    emit(s);
    return;
  }
  emit("fmtx " + std::to_string(event) + " " + std::to_string(p->status) + " " + std::to_string(p->value) + " " +
       std::to_string(p->audio) + " " + std::to_string(p->freq));
}

int client_send(int handle, uint16_t id, const uint8_t* p, uint16_t len) {
  char b[16];
  std::snprintf(b, sizeof b, "%d %04x", handle, id);
  emit(std::string("fmtx_client ") + b + " " + hex_text(p, len));
  return 0;
}
const tBTAPP_FMTX_CLIENT_IF kClient = {client_send};

void copy_text(const std::string& t, UINT8* out, size_t max, UINT8* len) {
  size_t n = t.size() < max ? t.size() : max;
  std::memcpy(out, t.data(), n);
  *len = UINT8(n);
}

// fmtx <what> [<numbers>]
bool cmd_fmtx(const Args& a, std::string* reply) {
  if (a.empty()) return arg_fail(reply, "want <what> ...");
  const std::string& w = a[0];
  unsigned long v = 0, x = 0;
  if (w == "enable") return BTA_FmtxEnable(on_fmtx), true;
  if (w == "disable") return BTA_FmtxDisable(), true;
  if (w == "abort") return BTA_FmtxAbortChnlScan(), true;
  if (w == "cfg" || w == "bchnl") {
    if (!arg_num(a, 1, 255, &v, reply) || !arg_num(a, 2, 255, &x, reply)) return false;
    if (w == "cfg") BTA_FmtxConfig(UINT8(v), UINT8(x));
    else BTA_FmtxBestChnls(UINT8(v), UINT8(x));
    return true;
  }
  if (w == "rds_init") {  // rds_init <mode> [<pi> <pty> <ps>]
    if (!arg_num(a, 1, 255, &v, reply)) return false;
    if (a.size() == 2) return BTA_FmtxRdsInit(UINT8(v), nullptr), true;
    tBTA_FMTX_RDS_PARAMS r{};
    if (a.size() != 5 || !arg_num(a, 2, 0xFFFF, &x, reply)) return arg_fail(reply, "want <mode> <pi> <pty> <ps>");
    r.pi = UINT16(x);
    if (!arg_num(a, 3, 31, &x, reply)) return false;
    r.pty = UINT8(x);
    copy_text(a[4], r.ps, sizeof(r.ps), &r.ps_len);
    BTA_FmtxRdsInit(UINT8(v), &r);
    return true;
  }
  if (w == "rds_upd") {  // rds_upd <type> <text or number>
    if (a.size() != 3 || !arg_num(a, 1, 255, &v, reply)) return arg_fail(reply, "want <type> <value>");
    tBTA_FMTX_RDS_UPD u{};
    if (v == BTA_FMTX_RDST_RT) copy_text(a[2], u.rt.text, sizeof(u.rt.text), &u.rt.len);
    else if (v == BTA_FMTX_RDST_PS) copy_text(a[2], u.ps.text, sizeof(u.ps.text), &u.ps.len);
    else if (!arg_num(a, 2, 0xFFFF, &x, reply)) return false;
    if (v == BTA_FMTX_RDST_AF) u.af = UINT16(x);
    if (v == BTA_FMTX_RDST_PI) u.pi = UINT16(x);
    if (v == BTA_FMTX_RDST_RPTOR) u.rptor = UINT8(x);
    if (v == BTA_FMTX_RDST_PTY) u.pty = UINT8(x);
    BTA_FmtxRdsAutoUpdate(UINT8(v), &u);
    return true;
  }
  if (w == "raw") {  // raw <length>: bytes 0, 1, 2 ... (mod 256)
    if (!arg_num(a, 1, 40000, &v, reply)) return false;
    std::string d(v, '\0');
    for (size_t i = 0; i < d.size(); ++i) d[i] = char(i & 0xFF);
    BTA_FmtxRdsRawData(UINT16(v), reinterpret_cast<const UINT8*>(d.data()));
    return true;
  }
  if (w == "chirp") {  // chirp <type> [<eight tone values>]
    if (!arg_num(a, 1, 255, &v, reply)) return false;
    if (a.size() == 2) return BTA_FmtxAudioChirp(UINT8(v), nullptr), true;
    if (a.size() != 10) return arg_fail(reply, "want <type> [<eight tone values>]");
    UINT16 t[8];
    for (size_t i = 0; i < 8; ++i) {
      if (!arg_num(a, 2 + i, 0xFFFF, &x, reply)) return false;
      t[i] = UINT16(x);
    }
    BTA_FmtxAudioChirp(UINT8(v), t);
    return true;
  }
  if (a.size() != 2 || !arg_num(a, 1, 0xFFFF, &v, reply)) return arg_fail(reply, "want one number");
  if (w == "power") BTA_FmtxPower(UINT8(v));
  else if (w == "freq") BTA_FmtxSetFreq(UINT16(v));
  else if (w == "mute") BTA_FmtxMute(UINT8(v));
  else if (w == "intf") BTA_FmtxGetIntfNotif(UINT8(v));
  else return arg_fail(reply, "unknown " + w);
  return true;
}

// fmtx_client <handle> <id hex> [<payload hex>]: one control message from a client
bool cmd_fmtx_client(const Args& a, std::string* reply) {
  unsigned long h = 0;
  std::vector<unsigned char> id, p;
  if (a.size() < 2 || a.size() > 3 || !arg_num(a, 0, 1000, &h, reply) || !parse_hex(a[1], &id) || id.size() != 2 ||
      (a.size() == 3 && !parse_hex(a[2], &p)))
    return arg_fail(reply, "want <handle> <id hex> [<payload hex>]");
  kvlif_fmtx_api_ctrl_cb(int(h), uint16_t(id[0] << 8 | id[1]), p.empty() ? nullptr : p.data(), uint16_t(p.size()));
  return true;
}

const Registrar reg({
    {"fmtx", "enable|disable|abort | power|freq|mute|intf <n> | cfg <type> <value> | bchnl <count> <fast> | "
             "rds_init <mode> [<pi> <pty> <ps>] | rds_upd <type> <value> | raw <len> | chirp <type> [<8 tones>]",
     cmd_fmtx},
    {"fmtx_client", "<handle> <id hex> [<payload hex>]", cmd_fmtx_client},
}, [] { btapp_fmtx_set_client_if(&kClient); });

}  // namespace
}  // namespace kvl_peer
