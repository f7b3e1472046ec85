// The application layer's A/V source in kvl_stack_peer: the module's API
// as commands, its codec call-outs played by an SBC source of the test
// signal. It reports:
//   EVT av_enable <features hex> | av_register <hndl hex> <status>
//   EVT av_open <hndl hex> <status> <edr> <bd_addr> | av_close <hndl hex>
//   EVT av_start <hndl hex> <status> <initiator> <suspending> | av_stop <hndl hex>
//   EVT av_suspend <hndl hex> <initiator> <status> | av_reconfig <hndl hex> <status>
//   EVT av_pending <bd_addr> | av_reject <hndl hex>
//   EVT av_rc_open <rc> <peer features hex> <status> | av_rc_close <rc> | av_rc_feat <rc> <features hex>
//   EVT av_remote_cmd <rc> <op_id hex> <state> | av_remote_rsp <rc> <op_id hex> <code>
//   EVT av_vendor_cmd|av_vendor_rsp <rc> <code> <company hex> <data hex>
//   EVT av_co_setconfig <hndl hex> <seid> <codec element hex> <answer hex>
//   EVT av_co_open <hndl hex> <mtu> | av_co_start|av_co_stop|av_co_close <hndl hex>
//   EVT av_co_delay <hndl hex> <delay> | av_co_drop <hndl hex>
//   EVT av_stream_done <packets> <frames per packet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "bta/av/bta_av_api.h"
#include "bta/av/bta_av_co.h"
#include "bta/av/bta_av_int.h"
#include "peer_args.h"
#include "peer_commands.h"
#include "peer_sbc.h"
#include "stack/avdt/avdt_api.h"
#include "stack/sbc/sbc_test_signal.h"

namespace kvl_peer {
namespace {

constexpr int kSamplesPerFrame = 16 * 8;
constexpr int kMaxFrames = 7;
// The source's capability: every SBC value, bitpool 2..53.
constexpr UINT8 kSbcCaps[BTA_AV_CODEC_INFO_LEN] = {6, 0, 0, 0xFF, 0xFF, 2, 53};
// What it prefers: 44.1 kHz joint stereo, 16 blocks, 8 subbands, loudness.
constexpr tA2D_SBC_PARAMS kPref = {A2D_SBC_IE_SAMP_FREQ_44, A2D_SBC_IE_CH_MD_JOINT, A2D_SBC_IE_BLOCKS_16,
                                   A2D_SBC_IE_SUBBAND_8,    A2D_SBC_IE_ALLOC_MD_L,  53, 0};

struct Source {
  UINT8 cfg[BTA_AV_CODEC_INFO_LEN] = {};
  UINT16 mtu = 0;
  int frames = kMaxFrames;  // per packet, as the MTU allows
  UINT32 left = 0, sent = 0;
  std::vector<int16_t> pcm;
  size_t pcm_at = 0;
  tSBC_ENCODER enc{};
  bool started = false;
  UINT8 setconfig_err = 0;  // the answer to a peer's configuration
};
Source g_src;
// The audio clock: while a run streams, source data is said to be ready
// every 5 ms (as the audio path would), besides after each written packet.
std::atomic<bool> g_clock{false};
void start_clock() {
  if (g_clock.exchange(true)) return;
  std::thread([] {
    while (g_clock.load()) {
      bta_av_ci_src_data_ready(BTA_AV_CHNL_AUDIO);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
}

std::string hx(unsigned v) { return hex(v); }

void on_av(tBTA_AV_EVT event, tBTA_AV* p) {
  switch (event) {
    case BTA_AV_ENABLE_EVT:
      emit("av_enable " + hx(p->enable.features));
      break;
    case BTA_AV_REGISTER_EVT:
      emit("av_register " + hx(p->registr.hndl) + " " + std::to_string(p->registr.status));
      break;
    case BTA_AV_OPEN_EVT:
      emit("av_open " + hx(p->open.hndl) + " " + std::to_string(p->open.status) + " " + std::to_string(p->open.edr) +
           " " + bd_addr_text(p->open.bd_addr));
      break;
    case BTA_AV_CLOSE_EVT:
      emit("av_close " + hx(p->close.hndl));
      break;
    case BTA_AV_START_EVT:
      emit("av_start " + hx(p->start.hndl) + " " + std::to_string(p->start.status) + " " +
           std::to_string(p->start.initiator) + " " + std::to_string(p->start.suspending));
      break;
    case BTA_AV_STOP_EVT:
      emit("av_stop " + hx(p->suspend.hndl));
      break;
    case BTA_AV_SUSPEND_EVT:
      emit("av_suspend " + hx(p->suspend.hndl) + " " + std::to_string(p->suspend.initiator) + " " +
           std::to_string(p->suspend.status));
      break;
    case BTA_AV_RECONFIG_EVT:
      emit("av_reconfig " + hx(p->reconfig.hndl) + " " + std::to_string(p->reconfig.status));
      break;
    case BTA_AV_PENDING_EVT:
      emit("av_pending " + bd_addr_text(p->pend.bd_addr));
      break;
    case BTA_AV_REJECT_EVT:
      emit("av_reject " + hx(p->reject.hndl));
      break;
    case BTA_AV_RC_OPEN_EVT:
      emit("av_rc_open " + std::to_string(p->rc_open.rc_handle) + " " + hx(p->rc_open.peer_features) + " " +
           std::to_string(p->rc_open.status));
      break;
    case BTA_AV_RC_CLOSE_EVT:
      emit("av_rc_close " + std::to_string(p->rc_close.rc_handle));
      break;
    case BTA_AV_RC_FEAT_EVT:
      emit("av_rc_feat " + std::to_string(p->rc_feat.rc_handle) + " " + hx(p->rc_feat.peer_features));
      break;
    case BTA_AV_REMOTE_CMD_EVT:
      emit("av_remote_cmd " + std::to_string(p->remote_cmd.rc_handle) + " " + hx(p->remote_cmd.rc_id) + " " +
           std::to_string(p->remote_cmd.key_state));
      break;
    case BTA_AV_REMOTE_RSP_EVT:
      emit("av_remote_rsp " + std::to_string(p->remote_rsp.rc_handle) + " " + hx(p->remote_rsp.rc_id) + " " +
           std::to_string(p->remote_rsp.rsp_code));
      break;
    case BTA_AV_VENDOR_CMD_EVT:
    case BTA_AV_VENDOR_RSP_EVT:
      emit(std::string(event == BTA_AV_VENDOR_CMD_EVT ? "av_vendor_cmd " : "av_vendor_rsp ") +
           std::to_string(p->vendor_cmd.rc_handle) + " " + std::to_string(p->vendor_cmd.code) + " " +
           hx(p->vendor_cmd.company_id) + " " +
           (p->vendor_cmd.len ? hex_text(p->vendor_cmd.p_data, p->vendor_cmd.len) : "-"));
      break;
    default:
      emit("av_event " + std::to_string(event));
      break;
  }
}

bool cmd_enable(const Args& a, std::string* reply) {
  unsigned long features = 0;
  if (!a.empty() && !arg_num(a, 0, 0xFFFF, &features, reply)) return false;
  BTA_AvEnable(0, tBTA_AV_FEAT(features), on_av);
  return true;
}
bool cmd_register(const Args&, std::string*) {
  BTA_AvRegister(BTA_AV_CHNL_AUDIO, "kvl audio source", 0);
  return true;
}
bool hndl_arg(const Args& a, size_t i, UINT8* h, std::string* reply) {
  unsigned long v = 0;
  if (!arg_num(a, i, 0xFF, &v, reply)) return false;
  *h = UINT8(v);
  return true;
}
bool cmd_open(const Args& a, std::string* reply) {
  BD_ADDR bd;
  UINT8 h = 0;
  if (a.size() < 2 || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "want <bd_addr> <hndl> [rc]");
  if (!hndl_arg(a, 1, &h, reply)) return false;
  BTA_AvOpen(bd, h, a.size() > 2 && a[2] == "rc", 0);
  return true;
}
bool cmd_close(const Args& a, std::string* reply) {
  UINT8 h = 0;
  if (!hndl_arg(a, 0, &h, reply)) return false;
  BTA_AvClose(h);
  return true;
}
// av_reconfig <hndl> <suspend 0|1> <codec element hex>: toward the first endpoint found.
bool cmd_reconfig(const Args& a, std::string* reply) {
  UINT8 h = 0, suspend = 0;
  std::vector<unsigned char> codec;
  if (a.size() != 3 || !hndl_arg(a, 0, &h, reply) || !hndl_arg(a, 1, &suspend, reply) || suspend > 1 ||
      !parse_hex(a[2], &codec) || codec.empty() || codec[0] + 1u != codec.size() || codec.size() > BTA_AV_CODEC_INFO_LEN)
    return arg_fail(reply, "want <hndl> <suspend 0|1> <codec element hex>");
  codec.resize(BTA_AV_CODEC_INFO_LEN);  // the call takes a whole codec information array
  BTA_AvReconfig(h, BOOLEAN(suspend), 0, codec.data(), 0, nullptr);
  return true;
}
bool cmd_start(const Args&, std::string*) {
  BTA_AvStart();
  return true;
}
bool cmd_stop(const Args& a, std::string*) {
  BTA_AvStop(!a.empty() && a[0] == "suspend");
  return true;
}
bool cmd_disconnect(const Args& a, std::string* reply) {
  BD_ADDR bd;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "want <bd_addr>");
  BTA_AvDisconnect(bd);
  return true;
}
bool cmd_disable(const Args&, std::string*) {
  BTA_AvDisable();
  return true;
}
bool cmd_setconfig_answer(const Args& a, std::string* reply) {
  UINT8 e = 0;
  if (!hndl_arg(a, 0, &e, reply)) return false;
  g_src.setconfig_err = e;
  return true;
}
// Streams packets of the test signal (continuing where the last run
// stopped); the module asks for each through the data-path call-out.
bool cmd_stream(const Args& a, std::string* reply) {
  unsigned long n = 0;
  if (!arg_num(a, 0, 100000, &n, reply)) return false;
  if (!g_src.started) return arg_fail(reply, "not started");
  if (g_src.pcm.empty()) g_src.pcm = sbc_test::tones_and_noise(size_t(3000) * kMaxFrames * kSamplesPerFrame, 2, 44100.0);
  g_src.left = UINT32(n);
  g_src.sent = 0;
  start_clock();
  return true;
}
bool cmd_remote(const Args& a, std::string* reply) {
  UINT8 rc = 0, id = 0, state = 0;
  if (!hndl_arg(a, 0, &rc, reply) || !hndl_arg(a, 1, &id, reply)) return false;
  if (a.size() > 2 && !hndl_arg(a, 2, &state, reply)) return false;
  BTA_AvRemoteCmd(rc, 1, id, state);
  return true;
}
bool cmd_vendor(const Args& a, std::string* reply) {
  UINT8 rc = 0, ctype = 0;
  if (a.size() < 3 || !hndl_arg(a, 0, &rc, reply) || !hndl_arg(a, 1, &ctype, reply))
    return arg_fail(reply, "want <rc> <ctype> <text>");
  BTA_AvVendorCmd(rc, 2, ctype, reinterpret_cast<const UINT8*>(a[2].data()), UINT16(a[2].size()));
  return true;
}

// "1" while a stream waits, as acceptor, to see whether the peer that
// opened the signalling channel sets a stream up itself; "0" after.
bool cmd_acp_wait(const Args& a, std::string* reply) {
  if (!a.empty()) return arg_fail(reply, "no arguments");
  bool waiting = false;
  for (const tBTA_AV_SCB* p_scb : bta_av_cb.p_scb)
    waiting = waiting || (p_scb != nullptr && (p_scb->coll_mask & BTA_AV_COLL_INC_TMR));
  *reply = waiting ? "1" : "0";
  return true;
}

const Registrar kBtaAv({
    {"av_enable", "[features]", cmd_enable},
    {"av_register", "", cmd_register},
    {"av_open", "<bd_addr> <hndl> [rc]", cmd_open},
    {"av_close", "<hndl>", cmd_close},
    {"av_start", "", cmd_start},
    {"av_reconfig", "<hndl> <suspend 0|1> <codec element hex>", cmd_reconfig},
    {"av_stop", "[suspend]", cmd_stop},
    {"av_disconnect", "<bd_addr>", cmd_disconnect},
    {"av_disable", "", cmd_disable},
    {"av_setconfig_answer", "<AVDTP error, 0 accepts>", cmd_setconfig_answer},
    {"av_stream", "<packets>", cmd_stream},
    {"av_remote", "<rc> <op_id> [state]", cmd_remote},
    {"av_vendor", "<rc> <ctype> <text>", cmd_vendor},
    {"av_acp_wait", "", cmd_acp_wait},
});

}  // namespace
}  // namespace kvl_peer

using kvl_peer::g_src;
using kvl_peer::emit;

// The codec call-outs: one SBC endpoint.
BOOLEAN bta_av_co_audio_init(UINT8* p_codec_type, UINT8* p_codec_info, UINT8* p_num_protect, UINT8*, UINT8 index) {
  if (index > 0) return FALSE;
  *p_codec_type = A2D_MEDIA_CT_SBC;
  std::memcpy(p_codec_info, kvl_peer::kSbcCaps, sizeof(kvl_peer::kSbcCaps));
  *p_num_protect = 0;
  return TRUE;
}
void bta_av_co_audio_disc_res(tBTA_AV_HNDL, UINT8, UINT8, const BD_ADDR) {}
UINT8 bta_av_co_audio_getconfig(tBTA_AV_HNDL, UINT8 codec_type, UINT8* p_codec_info, UINT8*, UINT8, UINT8* p_num_protect,
                                UINT8*) {
  if (codec_type != A2D_MEDIA_CT_SBC) return A2D_WRONG_CODEC;
  *p_num_protect = 0;
  return bta_av_sbc_cfg_for_cap(p_codec_info, nullptr, &kvl_peer::kPref);
}
void bta_av_co_audio_setconfig(tBTA_AV_HNDL hndl, UINT8 codec_type, const UINT8* p_codec_info, UINT8 seid,
                               const BD_ADDR, UINT8, const UINT8*) {
  tA2D_SBC_PARAMS caps;
  A2D_ParsSbcInfo(&caps, kvl_peer::kSbcCaps, BTA_AV_CODEC_INFO_LEN, true);
  UINT8 err = codec_type == A2D_MEDIA_CT_SBC ? bta_av_sbc_cfg_in_cap(p_codec_info, &caps) : A2D_WRONG_CODEC;
  if (err == 0) err = g_src.setconfig_err;
  emit("av_co_setconfig " + kvl_peer::hx(hndl) + " " + std::to_string(seid) + " " +
       kvl_peer::hex_text(p_codec_info, unsigned(p_codec_info[0]) + 1) + " " + kvl_peer::hx(err));
  if (err == 0) std::memcpy(g_src.cfg, p_codec_info, BTA_AV_CODEC_INFO_LEN);
  // A refusal names the codec category.
  bta_av_ci_setconfig(hndl, err, err ? AVDT_CAT_CODEC : 0, 0, nullptr, FALSE);
}
void bta_av_co_audio_open(tBTA_AV_HNDL hndl, UINT8, const UINT8* p_codec_info, UINT16 mtu) {
  std::memcpy(g_src.cfg, p_codec_info, BTA_AV_CODEC_INFO_LEN);
  g_src.mtu = mtu;
  emit("av_co_open " + kvl_peer::hx(hndl) + " " + std::to_string(mtu));
}
void bta_av_co_audio_close(tBTA_AV_HNDL hndl, UINT8, UINT16) {
  g_src.started = false;
  emit("av_co_close " + kvl_peer::hx(hndl));
}
void bta_av_co_audio_start(tBTA_AV_HNDL hndl, UINT8) {
  tA2D_SBC_PARAMS p;
  g_src.started = A2D_ParsSbcInfo(&p, g_src.cfg, BTA_AV_CODEC_INFO_LEN, false) == A2D_SUCCESS &&
                  kvl_peer::sbc_encoder_at_bitpool(g_src.enc, p.max_bitpool);
  const int frame_len = std::max<int>(SBC_FrameLength(g_src.enc), 1);
  g_src.frames = std::clamp((int(g_src.mtu) - 1) / frame_len, 1, kvl_peer::kMaxFrames);
  emit("av_co_start " + kvl_peer::hx(hndl));
}
void bta_av_co_audio_stop(tBTA_AV_HNDL hndl, UINT8) {
  g_src.started = false;
  emit("av_co_stop " + kvl_peer::hx(hndl));
}
BT_HDR* bta_av_co_audio_src_data_path(UINT8, UINT32* p_len, UINT32* p_timestamp) {
  const size_t need = size_t(g_src.frames) * kvl_peer::kSamplesPerFrame;
  if (!g_src.started || g_src.left == 0 || (g_src.pcm_at + need) * 2 > g_src.pcm.size()) {
    if (g_src.sent) emit("av_stream_done " + std::to_string(g_src.sent) + " " + std::to_string(g_src.frames));
    g_src.sent = 0;
    g_src.left = 0;
    kvl_peer::g_clock = false;
    return nullptr;
  }
  auto* p = static_cast<BT_HDR*>(
      GKI_getbuf(UINT16(sizeof(BT_HDR) + AVDT_MEDIA_OFFSET + 1 + SBC_MAX_FRAME_LEN * kvl_peer::kMaxFrames)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(BT_HDR));
  p->offset = AVDT_MEDIA_OFFSET + 1;
  UINT8* d = reinterpret_cast<UINT8*>(p + 1) + p->offset;
  g_src.enc.ps16PcmBuffer = std::span<const int16_t>(g_src.pcm).subspan(g_src.pcm_at * 2, need * 2);
  g_src.enc.pu8Packet = std::span<uint8_t>(d, SBC_MAX_FRAME_LEN * kvl_peer::kMaxFrames);
  g_src.enc.u8NumPacketToEncode = UINT8(g_src.frames);
  const int n = SBC_Encoder(g_src.enc);
  p->len = UINT16(g_src.enc.u32NextPacket);
  bta_av_sbc_bld_hdr(p, UINT16(n));
  *p_timestamp = UINT32(g_src.pcm_at);
  *p_len = p->len;
  g_src.pcm_at += size_t(n) * kvl_peer::kSamplesPerFrame;
  --g_src.left;
  ++g_src.sent;
  return p;
}
void bta_av_co_audio_delay(tBTA_AV_HNDL hndl, UINT16 delay) {
  emit("av_co_delay " + kvl_peer::hx(hndl) + " " + std::to_string(delay));
}
void bta_av_co_audio_drop(tBTA_AV_HNDL hndl) { emit("av_co_drop " + kvl_peer::hx(hndl)); }
void bta_av_co_video_report_conn(BOOLEAN, UINT8) {}
