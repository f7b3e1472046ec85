// Encodes one minute of 44.1 kHz stereo with this encoder and with
// libsbc at the same settings and prints frames per second of each.
// The two encoders take turns on the same buffer, round after round, in
// one process; each round gives one ratio, and the minimum and median of
// the ratios are printed, so that other load on the machine weighs on
// both alike. A round is eight turns of each encoder; in a turn each
// encodes the whole minute, the two taking turns one second of audio at a
// time, either going first in half of them. Nothing is pinned. Each turn is timed by the CPU time of the
// thread running it (CLOCK_THREAD_CPUTIME_ID), the same for both encoders,
// so that the time this thread waits while other work on the machine runs
// counts against neither; the first line says which clock was used.
//
// Usage: sbc_bench [rounds [setting [path]]] (default 15 rounds, at least
// 9; every setting, or only the one numbered 1..7, 0 for every one; path
// "plain" runs this encoder without its AVX2 or NEON path, where it has
// one: on x86-64 its SSE2 path)
#include <sbc/sbc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stack/sbc/sbc_enc_internal.h"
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

// This encoder on one turn's stream: frames f0 .. f1 - 1 of pcm per call.
class KvlTurn {
 public:
  KvlTurn(const Setting& s, uint16_t kbps, const std::vector<int16_t>& pcm)
      : rec_(kvl_record(s, kbps)), pcm_(pcm), per_(pcm_per_frame(s)), out_(SBC_MAX_FRAME_LEN) {
    ok_ = SBC_Encoder_Init(rec_) && rec_.s16BitPool == s.bitpool;
  }
  bool encode(size_t f0, size_t f1, size_t& bytes) {
    for (size_t f = f0; f < f1 && ok_; ++f) {
      rec_.ps16PcmBuffer = std::span<const int16_t>(pcm_).subspan(f * per_, per_);
      rec_.pu8Packet = out_;
      ok_ = SBC_Encoder(rec_) == 1;
      bytes += rec_.u32NextPacket;
    }
    return ok_;
  }

 private:
  tSBC_ENCODER rec_;
  const std::vector<int16_t>& pcm_;
  size_t per_;
  std::vector<uint8_t> out_;
  bool ok_ = false;
};

// libsbc on one turn's stream, the same way.
class LibsbcTurn {
 public:
  LibsbcTurn(const Setting& s, const std::vector<int16_t>& pcm)
      : pcm_(pcm), per_(pcm_per_frame(s)), out_(1024) {
    sbc_init(&sbc_, 0);
    sbc_.frequency = SBC_FREQ_44100;
    sbc_.mode = uint8_t(s.mode);
    sbc_.subbands = s.subbands == 8 ? SBC_SB_8 : SBC_SB_4;
    sbc_.blocks = SBC_BLK_16;
    sbc_.allocation = s.alloc == SBC_SNR ? SBC_AM_SNR : SBC_AM_LOUDNESS;
    sbc_.bitpool = uint8_t(s.bitpool);
    sbc_.endian = SBC_LE;
  }
  ~LibsbcTurn() { sbc_finish(&sbc_); }
  LibsbcTurn(const LibsbcTurn&) = delete;
  LibsbcTurn& operator=(const LibsbcTurn&) = delete;
  bool encode(size_t f0, size_t f1, size_t& bytes) {
    for (size_t f = f0; f < f1 && ok_; ++f) {
      ssize_t written = 0;
      const ssize_t used = sbc_encode(&sbc_, pcm_.data() + f * per_, per_ * 2, out_.data(),
                                      out_.size(), &written);
      ok_ = used == ssize_t(per_ * 2);
      bytes += size_t(written);
    }
    return ok_;
  }

 private:
  sbc_t sbc_;
  const std::vector<int16_t>& pcm_;
  size_t per_;
  std::vector<uint8_t> out_;
  bool ok_ = true;
};

// Times encode(f0, f1, bytes) into r.
template <typename Enc>
void timed_slice(Enc& enc, size_t f0, size_t f1, Run& r) {
  const double t0 = clock_seconds();
  r.ok = enc.encode(f0, f1, r.bytes);
  r.seconds += clock_seconds() - t0;
}

// One turn of each encoder over the whole minute, one second of it at a
// time, the encoders alternating slice by slice (odd turns and slices
// start with libsbc), so that both meet the machine's changing load
// alike.
void turn(const Setting& s, uint16_t kbps, const std::vector<int16_t>& pcm, int t, Run& a,
          Run& b) {
  KvlTurn kvl(s, kbps, pcm);
  LibsbcTurn lib(s, pcm);
  const size_t frames = pcm.size() / pcm_per_frame(s);
  const size_t per_slice = frames / kSeconds;
  a.ok = b.ok = true;
  for (size_t f0 = 0, i = 0; f0 < frames && a.ok && b.ok; f0 += per_slice, ++i) {
    const size_t f1 = std::min(frames, f0 + per_slice);
    if ((i + size_t(t)) % 2 == 0) {
      timed_slice(kvl, f0, f1, a);
      timed_slice(lib, f0, f1, b);
    } else {
      timed_slice(lib, f0, f1, b);
      timed_slice(kvl, f0, f1, a);
    }
  }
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
      {"dual, 4 subbands, bp 32", SBC_DUAL, 4, SBC_LOUDNESS, 32},
      {"stereo, 4 sb, SNR, bp 53", SBC_STEREO, 4, SBC_SNR, 53},
  };
  std::printf("one minute of 44.1 kHz stereo, 16 blocks; %d rounds of %d turns each, the encoders"
              " alternating every second of audio; ratio = kvld frames/s / libsbc frames/s of one round\n", rounds,
              kTurnsPerRound);
  std::printf("clock: %s\n", kClockName);
  const bool plain = argc > 3 && std::strcmp(argv[3], "plain") == 0;
#if defined(__SSE2__)
  const char* path = "SSE2";
#else
  const char* path = "plain";
#endif
#if defined(SBC_AVX2_PATH)
  sbc_enc_avx2_allowed = !plain;
  if (sbc_enc_avx2()) path = "AVX2";
#elif defined(SBC_NEON_PATH)
  sbc_enc_neon_allowed = !plain;
  if (sbc_enc_neon()) path = "NEON";
#endif
  (void)plain;
  std::printf("kvld path: %s\n", path);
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
        Run a, b;
        turn(s, kbps, pcm, t, a, b);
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
