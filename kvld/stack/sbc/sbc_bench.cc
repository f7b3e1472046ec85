// Encodes one minute of 44.1 kHz stereo with this encoder and with
// libsbc at the same settings and prints frames per second of each.
// The two encoders take turns, and each keeps its best run, so that
// other load on the machine weighs on both alike.
#include <sbc/sbc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "stack/sbc/sbc_encoder.h"
#include "stack/sbc/sbc_test_signal.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kRuns = 9;
constexpr size_t kPcmPerFrame = 8 * 16 * 2;  // 8 subbands, 16 blocks, 2 channels

struct Setting {
  const char* name;
  int16_t mode;
  uint16_t kbps;  // gives the bitpool below
  int bitpool;
};

struct Run {
  double seconds = 0;
  size_t bytes = 0;
  bool ok = false;
};

template <typename F>
Run timed(F&& encode) {
  Run r;
  const auto t0 = std::chrono::steady_clock::now();
  r.ok = encode(r.bytes);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

Run run_kvl(const Setting& s, const std::vector<int16_t>& pcm) {
  tSBC_ENCODER rec;
  rec.s16SamplingFreq = SBC_sf44100;
  rec.s16ChannelMode = s.mode;
  rec.s16NumOfSubBands = 8;
  rec.s16NumOfBlocks = 16;
  rec.s16AllocationMethod = SBC_LOUDNESS;
  rec.u16BitRate = s.kbps;
  if (!SBC_Encoder_Init(rec) || rec.s16BitPool != s.bitpool) return {};
  std::vector<uint8_t> out(SBC_MAX_FRAME_LEN);
  const size_t frames = pcm.size() / kPcmPerFrame;
  return timed([&](size_t& bytes) {
    for (size_t f = 0; f < frames; ++f) {
      rec.ps16PcmBuffer = std::span<const int16_t>(pcm).subspan(f * kPcmPerFrame, kPcmPerFrame);
      rec.pu8Packet = out;
      if (SBC_Encoder(rec) != 1) return false;
      bytes += rec.u32NextPacket;
    }
    return true;
  });
}

Run run_libsbc(const Setting& s, const std::vector<int16_t>& pcm) {
  sbc_t sbc;
  sbc_init(&sbc, 0);
  sbc.frequency = SBC_FREQ_44100;
  sbc.mode = uint8_t(s.mode);
  sbc.subbands = SBC_SB_8;
  sbc.blocks = SBC_BLK_16;
  sbc.allocation = SBC_AM_LOUDNESS;
  sbc.bitpool = uint8_t(s.bitpool);
  sbc.endian = SBC_LE;
  std::vector<uint8_t> out(1024);
  const size_t frames = pcm.size() / kPcmPerFrame;
  const Run r = timed([&](size_t& bytes) {
    for (size_t f = 0; f < frames; ++f) {
      ssize_t written = 0;
      const ssize_t used = sbc_encode(&sbc, pcm.data() + f * kPcmPerFrame, kPcmPerFrame * 2,
                                      out.data(), out.size(), &written);
      if (used != ssize_t(kPcmPerFrame * 2)) return false;
      bytes += size_t(written);
    }
    return true;
  });
  sbc_finish(&sbc);
  return r;
}

}  // namespace

int main() {
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(size_t(kRate) * kSeconds, 2, kRate);
  const size_t frames = pcm.size() / kPcmPerFrame;
  const Setting settings[] = {{"joint stereo, bitpool 53", SBC_JOINT_STEREO, 328, 53},
                              {"joint stereo, bitpool 35", SBC_JOINT_STEREO, 229, 35},
                              {"dual channel, bitpool 47", SBC_DUAL, 552, 47}};
  std::printf("one minute of 44.1 kHz stereo (%zu frames), 8 subbands, 16 blocks, loudness;"
              " best of %d alternating runs\n", frames, kRuns);
  int status = 0;
  for (const Setting& s : settings) {
    Run kvl{1e30, 0, true};
    Run lib{1e30, 0, true};
    for (int i = 0; i < kRuns && kvl.ok && lib.ok; ++i) {
      const Run a = run_kvl(s, pcm);
      const Run b = run_libsbc(s, pcm);
      kvl = {std::min(kvl.seconds, a.seconds), a.bytes, a.ok};
      lib = {std::min(lib.seconds, b.seconds), b.bytes, b.ok};
    }
    if (!kvl.ok || !lib.ok) {
      std::printf("%-26s encoding failed\n", s.name);
      status = 1;
      continue;
    }
    const double kvl_fps = double(frames) / kvl.seconds;
    const double lib_fps = double(frames) / lib.seconds;
    std::printf("%-26s kvld %9.0f frames/s  libsbc %9.0f frames/s  ratio %.2f"
                "  (%zu / %zu bytes)\n",
                s.name, kvl_fps, lib_fps, kvl_fps / lib_fps, kvl.bytes, lib.bytes);
  }
  return status;
}
