// Encodes one minute of 44.1 kHz stereo with this encoder and with
// libsbc at the same settings and prints frames per second of each.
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
constexpr int kRuns = 5;

struct Setting {
  const char* name;
  int16_t mode;
  uint16_t kbps;  // gives the bitpool below
  int bitpool;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
      .count();
}

// Best of kRuns; returns frames per second, or 0 on a failure.
double bench_kvl(const Setting& s, const std::vector<int16_t>& pcm,
                 size_t* bytes_out) {
  tSBC_ENCODER rec;
  rec.s16SamplingFreq = SBC_sf44100;
  rec.s16ChannelMode = s.mode;
  rec.s16NumOfSubBands = 8;
  rec.s16NumOfBlocks = 16;
  rec.s16AllocationMethod = SBC_LOUDNESS;
  rec.u16BitRate = s.kbps;
  std::vector<uint8_t> out(SBC_MAX_FRAME_LEN);
  const size_t per_frame = 8 * 16 * 2;
  const size_t frames = pcm.size() / per_frame;
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    if (!SBC_Encoder_Init(rec) || rec.s16BitPool != s.bitpool) return 0;
    size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t f = 0; f < frames; ++f) {
      rec.ps16PcmBuffer = std::span<const int16_t>(pcm).subspan(f * per_frame, per_frame);
      rec.pu8Packet = out;
      if (SBC_Encoder(rec) != 1) return 0;
      bytes += rec.u32NextPacket;
    }
    best = std::min(best, seconds_since(t0));
    *bytes_out = bytes;
  }
  return double(frames) / best;
}

double bench_libsbc(const Setting& s, const std::vector<int16_t>& pcm,
                    size_t* bytes_out) {
  std::vector<uint8_t> out(1024);
  const size_t per_frame = 8 * 16 * 2;
  const size_t frames = pcm.size() / per_frame;
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    sbc_t sbc;
    sbc_init(&sbc, 0);
    sbc.frequency = SBC_FREQ_44100;
    sbc.mode = uint8_t(s.mode);
    sbc.subbands = SBC_SB_8;
    sbc.blocks = SBC_BLK_16;
    sbc.allocation = SBC_AM_LOUDNESS;
    sbc.bitpool = uint8_t(s.bitpool);
    sbc.endian = SBC_LE;
    size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t f = 0; f < frames; ++f) {
      ssize_t written = 0;
      const ssize_t used = sbc_encode(&sbc, pcm.data() + f * per_frame,
                                      per_frame * 2, out.data(), out.size(), &written);
      if (used != ssize_t(per_frame * 2)) {
        sbc_finish(&sbc);
        return 0;
      }
      bytes += size_t(written);
    }
    best = std::min(best, seconds_since(t0));
    sbc_finish(&sbc);
    *bytes_out = bytes;
  }
  return double(frames) / best;
}

}  // namespace

int main() {
  const std::vector<int16_t> pcm =
      sbc_test::tones_and_noise(size_t(kRate) * kSeconds, 2, kRate);
  const Setting settings[] = {{"joint stereo, bitpool 53", SBC_JOINT_STEREO, 328, 53},
                              {"joint stereo, bitpool 35", SBC_JOINT_STEREO, 229, 35},
                              {"dual channel, bitpool 47", SBC_DUAL, 552, 47}};
  std::printf("one minute of 44.1 kHz stereo, 8 subbands, 16 blocks, loudness; best of %d runs\n",
              kRuns);
  int status = 0;
  for (const Setting& s : settings) {
    size_t kvl_bytes = 0;
    size_t lib_bytes = 0;
    const double kvl = bench_kvl(s, pcm, &kvl_bytes);
    const double lib = bench_libsbc(s, pcm, &lib_bytes);
    if (kvl == 0 || lib == 0) {
      std::printf("%-26s encoding failed\n", s.name);
      status = 1;
      continue;
    }
    std::printf("%-26s kvld %9.0f frames/s  libsbc %9.0f frames/s  ratio %.2f"
                "  (%zu / %zu bytes)\n",
                s.name, kvl, lib, kvl / lib, kvl_bytes, lib_bytes);
  }
  return status;
}
