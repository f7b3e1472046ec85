// The source's media path per second of 44.1 kHz stereo audio: SBC
// encoding (joint stereo, 16 blocks, 8 subbands, bitpool 53) of 7 frames
// a packet, the SBC payload header and the RTP header, into a packet
// buffer; the same with libsbc's encoder in place of ours. Then the whole
// path in one stack: the frames encoded into a buffer, AVDT_WriteReq on a
// streaming endpoint, AVDTP's RTP header, L2CAP's basic-mode channel and
// link down to the HCI layer's send (which takes each ACL packet, and the
// controller completes it at once). The encoders take turns on the same
// signal; prints the min and median of the rounds in microseconds per
// second of audio.
#include <sbc/sbc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stack/a2d/a2d_api.h"
#include "stack/avdt/avdt_int.h"
#include "stack/avdt/avdt_msg.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/sdp/sdp_fuzz_common.h"
#include "stack/sbc/sbc_encoder.h"
#include "stack/sbc/sbc_test_signal.h"

namespace {

constexpr int kSeconds = 20;
constexpr int kRounds = 9;
constexpr size_t kFrames = 7;
constexpr size_t kPcmPerFrame = 8 * 16 * 2;
constexpr size_t kPktBytes = 12 + 1 + kFrames * SBC_MAX_FRAME_LEN;

volatile size_t g_sink;

template <typename Encode>
double round_us(const std::vector<int16_t>& pcm, Encode&& encode) {
  std::vector<uint8_t> pkt(kPktBytes);
  const size_t per_pkt = kFrames * kPcmPerFrame;
  const auto t0 = std::chrono::steady_clock::now();
  uint16_t seq = 0;
  size_t bytes = 0;
  for (size_t at = 0; at + per_pkt <= pcm.size(); at += per_pkt) {
    size_t n = encode(std::span<const int16_t>(pcm).subspan(at, per_pkt), pkt.data() + 13);
    A2D_BldSbcMplHdr(pkt.data() + 12, false, false, false, uint8_t(kFrames));
    kvl::ByteWriter w(pkt.data(), 12);
    avdt_bld_rtp_hdr(w, 0x60, seq++, uint32_t(at / 2), 0);
    bytes += 13 + n;
  }
  g_sink = bytes;
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s * 1e6 / kSeconds;
}

// ---- the whole path: AVDTP and L2CAP in one stack --------------------------

const BD_ADDR kPeer = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};
constexpr UINT16 kHandle = 1;
size_t g_acl_bytes = 0, g_acl_pkts = 0;

BOOLEAN lower_send(BT_HDR* p, UINT16) {
  g_acl_bytes += p->len;
  ++g_acl_pkts;
  GKI_freebuf(p);
  return TRUE;
}

void avdt_cback(uint8_t, const uint8_t*, uint8_t, const tAVDT_SIG_MSG*) {}

// One streaming SBC source endpoint whose media channel is an open
// basic-mode L2CAP channel on a connected link. Returns its handle.
uint8_t streaming_source() {
  sdp_fuzz::start();  // the kernel, the device manager, L2CAP, all quiet
  l2c_lower_send = lower_send;
  btu_cb.hcit_acl_pkt_size = 1025;
  btu_cb.hcit_acl_data_size = 1021;
  l2c_link_processs_num_bufs(8);
  tAVDT_REG_SETTINGS settings;
  AVDT_Register(&settings, avdt_cback);
  avdt_cb.trace_level = 0;
  tAVDT_STREAM_REG reg;
  const uint8_t e[] = {6, 0, 0, 0xFF, 0xFF, 2, 53};
  std::copy(std::begin(e), std::end(e), reg.cfg.codec_info.begin());
  reg.cfg.num_codec = 1;
  reg.cfg.psc_mask = AVDT_PSC_TRANS;
  reg.p_ctrl_cback = avdt_cback;
  reg.tsep = AVDT_TSEP_SRC;
  reg.mtu = 895;
  uint8_t h = 0;
  if (AVDT_CreateStream(&h, &reg) != AVDT_SUCCESS) return 0;
  tL2C_LCB* lcb = l2cu_allocate_lcb(kPeer, FALSE);
  lcb->handle = kHandle;
  lcb->link_state = LST_CONNECTED;
  tL2C_CCB* ccb = l2cu_allocate_ccb(lcb, 0);
  ccb->p_rcb = l2cu_find_rcb_by_psm(AVDT_PSM);
  ccb->chnl_state = CST_OPEN;
  ccb->config_done = IB_CFG_DONE | OB_CFG_DONE | RECONFIG_FLAG;
  ccb->peer_cfg.mtu = 895;
  ccb->remote_cid = 0x0041;
  ccb->buff_quota = 100;
  tAVDT_SIG_BLOCK* sig = avdt_ccb_alloc(kPeer);
  tAVDT_STREAM_BLOCK* scb = avdt_scb_by_hdl(h);
  scb->p_ccb = sig;
  scb->in_use = true;
  scb->state = SCB_STREAM_ST;
  avdt_cb.ad.rt_tbl[avdt_ccb_to_idx(sig)][avdt_ad_type_to_tcid(AVDT_CHAN_MEDIA, scb)].lcid = ccb->local_cid;
  return h;
}

template <typename Encode>
double stack_round_us(uint8_t handle, const std::vector<int16_t>& pcm, Encode&& encode) {
  const size_t per_pkt = kFrames * kPcmPerFrame;
  const UINT16 size = UINT16(BT_HDR_SIZE + AVDT_MEDIA_OFFSET + 1 + kFrames * SBC_MAX_FRAME_LEN);
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t at = 0; at + per_pkt <= pcm.size(); at += per_pkt) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(size));
    if (p == nullptr) std::abort();
    p->offset = AVDT_MEDIA_OFFSET;
    p->layer_specific = 0;
    p->event = 0;
    uint8_t* d = bt_hdr_data(p);
    size_t n = encode(std::span<const int16_t>(pcm).subspan(at, per_pkt), d + 1);
    A2D_BldSbcMplHdr(d, false, false, false, uint8_t(kFrames));
    p->len = UINT16(1 + n);
    AVDT_WriteReq(handle, p, uint32_t(at / 2), 0x60);
    // The controller completes the packet.
    UINT8 nc[5] = {1, UINT8(kHandle), UINT8(kHandle >> 8), 1, 0};
    l2c_link_process_num_completed_pkts(nc);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s * 1e6 / kSeconds;
}

}  // namespace

int main() {
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(size_t(44100) * kSeconds, 2, 44100.0);
  tSBC_ENCODER rec;
  rec.s16ChannelMode = SBC_JOINT_STEREO;
  rec.s16AllocationMethod = SBC_LOUDNESS;
  for (uint16_t kbps = 1; kbps < 1500 && SBC_CalcBitPool(rec) != 53; ++kbps) rec.u16BitRate = kbps;
  if (!SBC_Encoder_Init(rec) || rec.s16BitPool != 53) return 1;
  auto ours = [&](std::span<const int16_t> in, uint8_t* out) {
    rec.ps16PcmBuffer = in;
    rec.pu8Packet = std::span<uint8_t>(out, kFrames * SBC_MAX_FRAME_LEN);
    rec.u8NumPacketToEncode = kFrames;
    SBC_Encoder(rec);
    return size_t(rec.u32NextPacket);
  };
  sbc_t sbc;
  sbc_init(&sbc, 0);
  sbc.frequency = SBC_FREQ_44100;
  sbc.mode = SBC_MODE_JOINT_STEREO;
  sbc.subbands = SBC_SB_8;
  sbc.blocks = SBC_BLK_16;
  sbc.allocation = SBC_AM_LOUDNESS;
  sbc.bitpool = 53;
  sbc.endian = SBC_LE;
  auto theirs = [&](std::span<const int16_t> in, uint8_t* out) {
    size_t total = 0;
    for (size_t f = 0; f < kFrames; ++f) {
      ssize_t written = 0;
      sbc_encode(&sbc, in.data() + f * kPcmPerFrame, kPcmPerFrame * 2, out + total, SBC_MAX_FRAME_LEN, &written);
      total += size_t(written);
    }
    return total;
  };
  std::vector<double> a, b, c, d;
  for (int r = 0; r < kRounds; ++r) {
    a.push_back(round_us(pcm, ours));
    b.push_back(round_us(pcm, theirs));
  }
  const uint8_t handle = streaming_source();
  if (handle == 0) return 1;
  for (int r = 0; r < kRounds; ++r) {
    c.push_back(stack_round_us(handle, pcm, ours));
    d.push_back(stack_round_us(handle, pcm, theirs));
  }
  sbc_finish(&sbc);
  for (auto* v : {&a, &b, &c, &d}) std::sort(v->begin(), v->end());
  std::printf("media path, us per second of 44.1 kHz stereo (bitpool 53, 7 frames a packet, %d rounds)\n", kRounds);
  std::printf("  kvld encoder + headers:                  min %8.1f  median %8.1f\n", a.front(), a[a.size() / 2]);
  std::printf("  libsbc encoder + headers:                min %8.1f  median %8.1f\n", b.front(), b[b.size() / 2]);
  std::printf("  kvld encoder + AVDTP + L2CAP to HCI:     min %8.1f  median %8.1f\n", c.front(), c[c.size() / 2]);
  std::printf("  libsbc encoder + AVDTP + L2CAP to HCI:   min %8.1f  median %8.1f\n", d.front(), d[d.size() / 2]);
  std::printf("  %zu ACL packets, %zu bytes handed to the HCI layer\n", g_acl_pkts, g_acl_bytes);
  return 0;
}
