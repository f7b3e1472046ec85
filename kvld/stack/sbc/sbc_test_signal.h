// Test signal for the encoder's tests and benchmark: a few steady tones
// per channel plus white noise, 16-bit, interleaved, the same on every
// run and every target.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sbc_test {

inline std::vector<int16_t> tones_and_noise(size_t frames_per_channel,
                                            int channels, double rate_hz) {
  struct Tone {
    double hz;
    double amplitude;
  };
  static constexpr Tone kLeft[] = {{440.0, 6000}, {1250.0, 3500}, {5100.0, 1800}};
  static constexpr Tone kRight[] = {{330.0, 5500}, {2220.0, 3000}, {8300.0, 1200}};
  constexpr double kNoise = 360.0;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<int16_t> pcm(frames_per_channel * size_t(channels));
  uint32_t lcg = 12345;
  for (size_t t = 0; t < frames_per_channel; ++t) {
    for (int ch = 0; ch < channels; ++ch) {
      double v = 0;
      for (const Tone& tone : (ch == 0 ? kLeft : kRight))
        v += tone.amplitude * std::sin(2 * kPi * tone.hz * double(t) / rate_hz);
      lcg = lcg * 1664525u + 1013904223u;
      v += kNoise * (double(lcg >> 8) / double(1u << 24) * 2.0 - 1.0);
      pcm[t * size_t(channels) + size_t(ch)] = int16_t(std::lround(v));
    }
  }
  return pcm;
}

}  // namespace sbc_test
