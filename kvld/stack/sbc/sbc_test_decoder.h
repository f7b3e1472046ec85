// A small SBC decoder for the encoder's tests: parses each frame on its
// own (header, CRC, joint flags, scale factors), recomputes the bit
// allocation from what the frame carries, and synthesises PCM in double
// precision with the codec's synthesis filter bank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stack/sbc/sbc_encoder.h"

namespace sbc_test {

// An encoder configuration of the tests.
struct Config {
  int16_t freq;
  int16_t mode;
  int16_t subbands;
  int16_t blocks;
  int16_t alloc;
  uint16_t kbps;
};

tSBC_ENCODER make_encoder(const Config& c);

// Bit rate in kbit/s that gives the wanted bitpool (0 if none does).
uint16_t rate_for_bitpool(Config c, int bitpool);

// Encodes pcm, frames_per_call frames at a time, into one stream of
// frames; empty if the encoder refused a call.
std::vector<uint8_t> encode_all(tSBC_ENCODER& rec, const std::vector<int16_t>& pcm,
                                int frames_per_call = 1);

struct FrameInfo {
  int frequency_index = 0;
  int blocks = 0;
  int channel_mode = 0;
  int allocation = 0;
  int subbands = 0;
  int bitpool = 0;
  int channels = 0;
  size_t length = 0;  // from the header fields
  bool crc_ok = false;
  int join[8] = {};
  int scale_factor[2][8] = {};
  int bits[2][8] = {};
};

class TestDecoder {
 public:
  // Decodes the frame at the start of in and appends its PCM
  // (interleaved). Returns false, with error() set, on a malformed frame
  // or a CRC mismatch.
  bool decode_frame(std::span<const uint8_t> in, FrameInfo& info,
                    std::vector<int16_t>& pcm);
  // Decodes a whole stream of frames; false at the first bad frame.
  bool decode_stream(std::span<const uint8_t> in, std::vector<int16_t>& pcm,
                     std::vector<FrameInfo>* frames = nullptr);
  const std::string& error() const { return error_; }

 private:
  void synthesise(int ch, const double* sb, int m, double* out);
  std::vector<double> v_[2];
  std::string error_;
};

// Header fields of one frame, without decoding it (0 length when the
// bytes do not start a frame).
FrameInfo parse_header(std::span<const uint8_t> in);

// Best signal-to-noise ratio in dB of decoded against reference
// (both interleaved with the same channel count) over delays 0..max_delay
// sample periods, ignoring the first skip periods of the reference.
struct Snr {
  double db = -1e9;
  int delay = 0;
};
Snr aligned_snr(std::span<const int16_t> reference,
                std::span<const int16_t> decoded, int channels, int max_delay,
                int skip);

// Signal-to-noise ratio of b against a with no shift.
double snr_db(std::span<const int16_t> a, std::span<const int16_t> b);

}  // namespace sbc_test
