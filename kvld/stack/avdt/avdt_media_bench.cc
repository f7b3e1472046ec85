// The source's media path per second of 44.1 kHz stereo audio: SBC
// encoding (joint stereo, 16 blocks, 8 subbands, bitpool 53) of 7 frames
// a packet, the SBC payload header and the RTP header, into a packet
// buffer; the same with libsbc's encoder in place of ours. The two take
// turns on the same signal; prints the min and median of the rounds in
// microseconds per second of audio. L2CAP's part is not in this figure.
#include <sbc/sbc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "stack/a2d/a2d_api.h"
#include "stack/avdt/avdt_msg.h"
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
  std::vector<double> a, b;
  for (int r = 0; r < kRounds; ++r) {
    a.push_back(round_us(pcm, ours));
    b.push_back(round_us(pcm, theirs));
  }
  sbc_finish(&sbc);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::printf("media path, us per second of 44.1 kHz stereo (bitpool 53, 7 frames a packet, %d rounds)\n", kRounds);
  std::printf("  kvld encoder + headers:   min %8.1f  median %8.1f\n", a.front(), a[a.size() / 2]);
  std::printf("  libsbc encoder + headers: min %8.1f  median %8.1f\n", b.front(), b[b.size() / 2]);
  return 0;
}
