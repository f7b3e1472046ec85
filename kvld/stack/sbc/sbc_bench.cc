// Encodes one minute of 44.1 kHz stereo with this encoder and with
// libsbc at the same settings and prints frames per second of each.
// The two encoders take turns on the same buffer, round after round, in
// one process; each round gives one ratio, and the minimum and median of
// the ratios are printed, so that other load on the machine weighs on
// both alike. A round is eight turns of each encoder, alternating and each
// going first in half of them, so one preemption does not decide a round's
// ratio. Nothing is pinned. Each turn is timed by the CPU time of the
// thread running it (CLOCK_THREAD_CPUTIME_ID), the same for both encoders,
// so that the time this thread waits while other work on the machine runs
// counts against neither; the first line says which clock was used.
//
// Usage: sbc_bench [rounds [setting]] (default 15 rounds, at least 9; every
// setting, or only the one numbered 1..5)
#include <sbc/sbc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stack/sbc/sbc_encoder.h"
#include "stack/sbc/sbc_test_signal.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kMinRounds = 9;
constexpr int kTurnsPerRound = 8;

struct Setting {
  const char* name;
  int16_t mode;
  int16_t subbands;
  int16_t alloc;
  int bitpool;
};

struct Run {
  double seconds = 0;
  size_t bytes = 0;
  bool ok = false;
};

constexpr clockid_t kClock = CLOCK_THREAD_CPUTIME_ID;
constexpr const char* kClockName = "CLOCK_THREAD_CPUTIME_ID (this thread's CPU time)";

double clock_seconds() {
  timespec ts{};
  clock_gettime(kClock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <typename F>
Run timed(F&& encode) {
  Run r;
  const double t0 = clock_seconds();
  r.ok = encode(r.bytes);
  r.seconds = clock_seconds() - t0;
  return r;
}

size_t pcm_per_frame(const Setting& s) { return size_t(s.subbands) * 16 * 2; }

tSBC_ENCODER kvl_record(const Setting& s, uint16_t kbps) {
  tSBC_ENCODER rec;
  rec.s16SamplingFreq = SBC_sf44100;
  rec.s16ChannelMode = s.mode;
  rec.s16NumOfSubBands = s.subbands;
  rec.s16NumOfBlocks = 16;
  rec.s16AllocationMethod = s.alloc;
  rec.u16BitRate = kbps;
  return rec;
}

// The bit rate this encoder turns into the setting's bitpool (0: none).
uint16_t kbps_for(const Setting& s) {
  for (uint32_t r = 1; r <= 65535; ++r)
    if (SBC_CalcBitPool(kvl_record(s, uint16_t(r))) == s.bitpool) return uint16_t(r);
  return 0;
}

Run run_kvl(const Setting& s, uint16_t kbps, const std::vector<int16_t>& pcm) {
  tSBC_ENCODER rec = kvl_record(s, kbps);
  if (!SBC_Encoder_Init(rec) || rec.s16BitPool != s.bitpool) return {};
  std::vector<uint8_t> out(SBC_MAX_FRAME_LEN);
  const size_t per = pcm_per_frame(s);
  const size_t frames = pcm.size() / per;
  return timed([&](size_t& bytes) {
    for (size_t f = 0; f < frames; ++f) {
      rec.ps16PcmBuffer = std::span<const int16_t>(pcm).subspan(f * per, per);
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
  sbc.subbands = s.subbands == 8 ? SBC_SB_8 : SBC_SB_4;
  sbc.blocks = SBC_BLK_16;
  sbc.allocation = s.alloc == SBC_SNR ? SBC_AM_SNR : SBC_AM_LOUDNESS;
  sbc.bitpool = uint8_t(s.bitpool);
  sbc.endian = SBC_LE;
  std::vector<uint8_t> out(1024);
  const size_t per = pcm_per_frame(s);
  const size_t frames = pcm.size() / per;
  const Run r = timed([&](size_t& bytes) {
    for (size_t f = 0; f < frames; ++f) {
      ssize_t written = 0;
      const ssize_t used = sbc_encode(&sbc, pcm.data() + f * per, per * 2, out.data(), out.size(),
                                      &written);
      if (used != ssize_t(per * 2)) return false;
      bytes += size_t(written);
    }
    return true;
  });
  sbc_finish(&sbc);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(kMinRounds, argc > 1 ? std::atoi(argv[1]) : 15);
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(size_t(kRate) * kSeconds, 2, kRate);
  const Setting settings[] = {
      {"joint stereo, bitpool 53", SBC_JOINT_STEREO, 8, SBC_LOUDNESS, 53},
      {"joint stereo, bitpool 35", SBC_JOINT_STEREO, 8, SBC_LOUDNESS, 35},
      {"dual channel, bitpool 47", SBC_DUAL, 8, SBC_LOUDNESS, 47},
      {"stereo, SNR, bitpool 53", SBC_STEREO, 8, SBC_SNR, 53},
      {"joint, 4 subbands, bp 53", SBC_JOINT_STEREO, 4, SBC_LOUDNESS, 53},
  };
  std::printf("one minute of 44.1 kHz stereo, 16 blocks; %d rounds of %d turns each, the encoders"
              " alternating; ratio = kvld frames/s / libsbc frames/s of one round\n", rounds,
              kTurnsPerRound);
  std::printf("clock: %s\n", kClockName);
  std::printf("%-26s %12s %12s %10s %10s\n", "setting", "kvld fr/s", "libsbc fr/s", "min ratio",
              "med ratio");
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  int status = 0;
  for (const Setting& s : settings) {
    if (only > 0 && &s != &settings[only - 1]) continue;
    const uint16_t kbps = kbps_for(s);
    const size_t frames = pcm.size() / pcm_per_frame(s);
    std::vector<double> kvl_fps, lib_fps, ratio;
    bool ok = kbps != 0;
    bool same_size = true;
    for (int i = 0; i < rounds && ok; ++i) {
      double kvl_s = 0, lib_s = 0;
      for (int t = 0; t < kTurnsPerRound && ok; ++t) {
        // Either encoder goes first in every other turn.
        Run a, b;
        if (t % 2 == 0) {
          a = run_kvl(s, kbps, pcm);
          b = run_libsbc(s, pcm);
        } else {
          b = run_libsbc(s, pcm);
          a = run_kvl(s, kbps, pcm);
        }
        ok = a.ok && b.ok;
        same_size = same_size && a.bytes == b.bytes;
        kvl_s += a.seconds;
        lib_s += b.seconds;
      }
      kvl_fps.push_back(double(frames) * kTurnsPerRound / kvl_s);
      lib_fps.push_back(double(frames) * kTurnsPerRound / lib_s);
      ratio.push_back(kvl_fps.back() / lib_fps.back());
    }
    if (!ok) {
      std::printf("%-26s encoding failed\n", s.name);
      status = 1;
      continue;
    }
    std::printf("%-26s %12.0f %12.0f %10.2f %10.2f%s\n", s.name, median(kvl_fps), median(lib_fps),
                *std::min_element(ratio.begin(), ratio.end()), median(ratio),
                same_size ? "" : "  (output sizes differ)");
  }
  return status;
}
