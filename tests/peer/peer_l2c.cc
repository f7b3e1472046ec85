// L2CAP commands of kvl_stack_peer: services by PSM in basic or enhanced
// retransmission mode, channels opened, configured and closed either way,
// and a byte stream written over a channel as SDUs of a chosen size.
// Incoming channels to a registered PSM are accepted and configuration
// requests answered with success. It reports:
//   EVT l2c_connect_ind <lcid> <psm>
//   EVT l2c_connect_cfm <lcid> <result>
//   EVT l2c_config_ind <lcid> <mtu>
//   EVT l2c_config_cfm <lcid> <result>
//   EVT l2c_open <lcid> <basic|ertm|streaming>        both directions configured
//   EVT l2c_data <lcid> <sdu_len> <bytes so far> <checksum so far, hex>
//   EVT l2c_write_done <lcid> <bytes>
//   EVT l2c_disc_ind <lcid>
//   EVT l2c_disc_cfm <lcid> <result>
// The stream's byte at offset i is (i * 7 + i / 256) mod 256; the checksum
// is FNV-1a (32 bits) over every byte received on the channel, in order.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"

namespace kvl_peer {
namespace {

struct Service {
  UINT8 mode = L2CAP_FCR_BASIC_MODE;
  UINT16 mtu = L2CAP_DEFAULT_MTU;
  tL2CAP_ERTM_PARAMS ertm{};
};

struct Chan {
  UINT16 psm = 0;
  bool cfg_in = false, cfg_out = false;
  // Receiving: the stream so far.
  UINT32 rx_bytes = 0;
  UINT32 rx_sum = 2166136261u;
  // Sending: what is left of the stream.
  UINT32 tx_total = 0, tx_at = 0;
  UINT16 tx_sdu = 0;
  bool congested = false;
  bool kick_posted = false;
};

std::map<UINT16, Service> g_services;
std::map<UINT16, Chan> g_chans;

std::string hex(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}
bool fail(std::string* reply, const std::string& why) {
  *reply = why;
  return false;
}
bool num(const Args& a, size_t i, unsigned long max, unsigned long* out, std::string* reply) {
  if (i >= a.size()) return fail(reply, "missing number");
  if (!parse_uint(a[i], out) || *out > max) return fail(reply, "bad number " + a[i]);
  return true;
}
Chan* chan_arg(const Args& a, size_t i, UINT16* lcid, std::string* reply) {
  unsigned long v = 0;
  if (!num(a, i, 0xFFFF, &v, reply)) return nullptr;
  auto it = g_chans.find(UINT16(v));
  if (it == g_chans.end()) {
    fail(reply, "no channel " + a[i]);
    return nullptr;
  }
  *lcid = UINT16(v);
  return &it->second;
}

UINT8 stream_byte(UINT32 i) { return UINT8(i * 7 + (i >> 8)); }

const Service* service_of(UINT16 lcid) {
  auto c = g_chans.find(lcid);
  if (c == g_chans.end()) return nullptr;
  auto s = g_services.find(c->second.psm);
  return s == g_services.end() ? nullptr : &s->second;
}

void maybe_open(UINT16 lcid) {
  Chan& c = g_chans[lcid];
  if (!c.cfg_in || !c.cfg_out) return;
  UINT8 mode = L2CA_GetChnlFcrMode(lcid);
  emit("l2c_open " + std::to_string(lcid) + " " +
       (mode == L2CAP_FCR_ERTM_MODE ? "ertm" : mode == L2CAP_FCR_STREAM_MODE ? "streaming" : "basic"));
}

// Writes SDUs until the stream is done, the channel congests or buffers
// run out (the next congestion or completion report goes on).
void pump_writer(UINT16 lcid) {
  auto it = g_chans.find(lcid);
  if (it == g_chans.end()) return;
  Chan& c = it->second;
  while (c.tx_at < c.tx_total && !c.congested) {
    UINT16 n = UINT16(std::min<UINT32>(c.tx_sdu, c.tx_total - c.tx_at));
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + L2CAP_MIN_OFFSET + n)));
    if (p == nullptr) return;
    p->offset = L2CAP_MIN_OFFSET;
    p->len = n;
    p->event = 0;
    p->layer_specific = 0;
    UINT8* d = bt_hdr_data(p);
    for (UINT16 k = 0; k < n; ++k) d[k] = stream_byte(c.tx_at + k);
    UINT8 r = L2CA_DataWrite(lcid, p);
    if (r == L2CAP_DW_FAILED) {
      emit("l2c_write_failed " + std::to_string(lcid) + " " + std::to_string(c.tx_at));
      c.tx_total = c.tx_at;
      return;
    }
    c.tx_at += n;
    if (r == L2CAP_DW_CONGESTED) c.congested = true;
  }
  if (c.tx_total > 0 && c.tx_at == c.tx_total) {
    emit("l2c_write_done " + std::to_string(lcid) + " " + std::to_string(c.tx_total));
    c.tx_total = c.tx_at = 0;
  }
}

// The stack task's message class that resumes a writer: callbacks come
// from inside L2CAP's sending, so the next writes wait for a message.
constexpr UINT16 kWriterEvt = kL2cWriterMsg;

void on_writer_msg(BT_HDR* p_msg) {
  UINT16 lcid = p_msg->layer_specific;
  GKI_freebuf(p_msg);
  auto it = g_chans.find(lcid);
  if (it == g_chans.end()) return;
  it->second.kick_posted = false;
  pump_writer(lcid);
}

void kick_writer(UINT16 lcid) {
  auto it = g_chans.find(lcid);
  if (it == g_chans.end() || it->second.kick_posted || it->second.tx_at >= it->second.tx_total) return;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (p == nullptr) return;
  p->event = kWriterEvt;
  p->len = 0;
  p->offset = 0;
  p->layer_specific = lcid;
  it->second.kick_posted = true;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

// ---- callbacks (stack task) -------------------------------------------------
void on_connect_ind(const BD_ADDR bd, UINT16 lcid, UINT16 psm, UINT8 id) {
  g_chans[lcid] = Chan{};
  g_chans[lcid].psm = psm;
  emit("l2c_connect_ind " + std::to_string(lcid) + " " + hex(psm));
  const Service& s = g_services[psm];
  L2CA_ErtmConnectRsp(bd, id, lcid, L2CAP_CONN_OK, 0, s.mode == L2CAP_FCR_BASIC_MODE ? nullptr : &s.ertm);
}
void on_connect_cfm(UINT16 lcid, UINT16 result) {
  emit("l2c_connect_cfm " + std::to_string(lcid) + " " + hex(result));
  if (result != L2CAP_CONN_OK && result != L2CAP_CONN_PENDING) g_chans.erase(lcid);
}
void on_config_ind(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  emit("l2c_config_ind " + std::to_string(lcid) + " " + std::to_string(p_cfg->mtu_present ? p_cfg->mtu : 0));
  p_cfg->result = L2CAP_CFG_OK;
  L2CA_ConfigRsp(lcid, p_cfg);
  g_chans[lcid].cfg_in = true;
  maybe_open(lcid);
}
void on_config_cfm(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  emit("l2c_config_cfm " + std::to_string(lcid) + " " + hex(p_cfg->result));
  if (p_cfg->result != L2CAP_CFG_OK) return;
  g_chans[lcid].cfg_out = true;
  maybe_open(lcid);
}
void on_disc_ind(UINT16 lcid, BOOLEAN ack) {
  emit("l2c_disc_ind " + std::to_string(lcid));
  if (ack) L2CA_DisconnectRsp(lcid);
  g_chans.erase(lcid);
}
void on_disc_cfm(UINT16 lcid, UINT16 result) {
  emit("l2c_disc_cfm " + std::to_string(lcid) + " " + hex(result));
  g_chans.erase(lcid);
}
void on_data(UINT16 lcid, BT_HDR* p_buf) {
  Chan& c = g_chans[lcid];
  const UINT8* d = bt_hdr_data(p_buf);
  for (UINT16 k = 0; k < p_buf->len; ++k) c.rx_sum = (c.rx_sum ^ d[k]) * 16777619u;
  c.rx_bytes += p_buf->len;
  char sum[12];
  std::snprintf(sum, sizeof sum, "%08x", unsigned(c.rx_sum));
  emit("l2c_data " + std::to_string(lcid) + " " + std::to_string(p_buf->len) + " " + std::to_string(c.rx_bytes) +
       " " + sum);
  GKI_freebuf(p_buf);
}
void on_congestion(UINT16 lcid, BOOLEAN congested) {
  auto it = g_chans.find(lcid);
  if (it == g_chans.end()) return;
  it->second.congested = congested;
  if (!congested) kick_writer(lcid);
}
void on_tx_complete(UINT16 lcid, UINT16) { kick_writer(lcid); }

const tL2CAP_APPL_INFO kCallbacks = {on_connect_ind, on_connect_cfm, nullptr,   on_config_ind,
                                     on_config_cfm,  on_disc_ind,    on_disc_cfm, nullptr,
                                     on_data,        on_congestion,  on_tx_complete};

// ---- commands (stack task) --------------------------------------------------
bool cmd_register(const Args& a, std::string* reply) {
  unsigned long psm = 0, mtu = L2CAP_DEFAULT_MTU;
  if (!num(a, 0, 0xFFFF, &psm, reply)) return false;
  Service s;
  if (a.size() > 1 && a[1] == "ertm") {
    s.mode = L2CAP_FCR_ERTM_MODE;
  } else if (a.size() > 1 && a[1] == "streaming") {
    s.mode = L2CAP_FCR_STREAM_MODE;
  } else if (a.size() > 1 && a[1] != "basic") {
    return fail(reply, "bad mode " + a[1]);
  }
  if (a.size() > 2 && !num(a, 2, 65535, &mtu, reply)) return false;
  // "secure": our channels to it are authenticated and encrypted.
  const bool secure = a.size() > 3 && a[3] == "secure";
  if (a.size() > (secure ? 4u : 3u)) return fail(reply, "too many arguments");
  s.mtu = UINT16(mtu);
  // Enhanced retransmission takes SDUs up to the largest pool's buffers.
  UINT8 opts = s.mode == L2CAP_FCR_STREAM_MODE ? L2CAP_FCR_CHAN_OPT_STREAM : L2CAP_FCR_CHAN_OPT_ERTM | L2CAP_FCR_CHAN_OPT_BASIC;
  s.ertm = {s.mode, opts, GKI_POOL_ID_4, 0xFF, 0xFF, 0xFF};
  if (L2CA_Register(UINT16(psm), &kCallbacks) == 0) return fail(reply, "refused");
  BTM_SetSecurityLevel(FALSE, "peer", 60, 0, UINT16(psm), 0, 0);
  BTM_SetSecurityLevel(TRUE, "peer", 60, secure ? BTM_SEC_OUT_AUTHENTICATE | BTM_SEC_OUT_ENCRYPT : 0, UINT16(psm), 0, 0);
  g_services[UINT16(psm)] = s;
  return true;
}

bool cmd_connect(const Args& a, std::string* reply) {
  BD_ADDR bd;
  unsigned long psm = 0;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return fail(reply, "bad or missing bd_addr");
  if (!num(a, 1, 0xFFFF, &psm, reply)) return false;
  auto s = g_services.find(UINT16(psm));
  if (s == g_services.end()) return fail(reply, "psm not registered");
  UINT16 lcid = L2CA_ErtmConnectReq(UINT16(psm), bd,
                                    s->second.mode == L2CAP_FCR_BASIC_MODE ? nullptr : &s->second.ertm);
  if (lcid == 0) return fail(reply, "refused");
  g_chans[lcid] = Chan{};
  g_chans[lcid].psm = UINT16(psm);
  *reply = std::to_string(lcid);
  return true;
}

// Our side's configuration request: the service's MTU, and in enhanced
// retransmission mode a window of 32 frames of up to 1000 bytes.
bool cmd_config(const Args& a, std::string* reply) {
  UINT16 lcid = 0;
  if (!chan_arg(a, 0, &lcid, reply)) return false;
  const Service* s = service_of(lcid);
  if (s == nullptr) return fail(reply, "no service");
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = s->mtu;
  if (s->mode != L2CAP_FCR_BASIC_MODE) {
    cfg.fcr_present = TRUE;
    cfg.fcr = {s->mode, 32, 20, 0, 0, 0, 1000};
  }
  if (!L2CA_ConfigReq(lcid, &cfg)) return fail(reply, "refused");
  return true;
}

bool cmd_write(const Args& a, std::string* reply) {
  UINT16 lcid = 0;
  Chan* c = chan_arg(a, 0, &lcid, reply);
  unsigned long total = 0, sdu = 0;
  if (!c || !num(a, 1, 0xFFFFFFFFul, &total, reply) || !num(a, 2, 65535, &sdu, reply)) return false;
  if (sdu == 0) return fail(reply, "bad number 0");
  if (BT_HDR_SIZE + L2CAP_MIN_OFFSET + sdu > GKI_MAX_BUF_SIZE) return fail(reply, "sdu larger than a buffer");
  if (c->tx_total != 0) return fail(reply, "busy");
  c->tx_total = UINT32(total);
  c->tx_at = 0;
  c->tx_sdu = UINT16(sdu);
  pump_writer(lcid);
  return true;
}

bool cmd_disconnect(const Args& a, std::string* reply) {
  UINT16 lcid = 0;
  if (!chan_arg(a, 0, &lcid, reply)) return false;
  if (!L2CA_DisconnectReq(lcid)) return fail(reply, "refused");
  return true;
}

// The idle time of links made from now on, in seconds (0xFFFF: kept).
bool cmd_idle(const Args& a, std::string* reply) {
  unsigned long secs = 0;
  if (!num(a, 0, 0xFFFF, &secs, reply)) return false;
  L2CA_SetIdleTimeout(0, UINT16(secs), TRUE);
  return true;
}

const Registrar kL2c({
    {"l2c_register", "<psm> [basic|ertm|streaming] [mtu] [secure]", cmd_register},
    {"l2c_connect", "<bd_addr> <psm>", cmd_connect},
    {"l2c_config", "<lcid>", cmd_config},
    {"l2c_write", "<lcid> <bytes> <sdu_size>", cmd_write},
    {"l2c_disconnect", "<lcid>", cmd_disconnect},
    {"l2c_idle", "<seconds>", cmd_idle},
}, [] { on_peer_msg(kWriterEvt, on_writer_msg); });

}  // namespace
}  // namespace kvl_peer
