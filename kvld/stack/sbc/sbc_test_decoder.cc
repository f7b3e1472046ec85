/*
 * Drives the SBC encoder over PCM and decodes its output in floating point, so that tests can
 * compare the two signals. decode_stream steps through concatenated frames by the length that
 * parse_header computes. For each one, decode_frame checks the CRC, obtains the bit allocation
 * from the encoder's own allocation routines, dequantises the samples and passes each block to
 * synthesise. The filter history in v_ carries over from frame to frame, so a stream's frames must
 * go through one TestDecoder in order. aligned_snr then finds the codec delay and measures the
 * remaining error.
 */
#include "stack/sbc/sbc_test_decoder.h"

#include <algorithm>
#include <cmath>

#include "stack/sbc/sbc_enc_internal.h"

namespace sbc_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Reads bits most significant first. Reading past the end yields zeros and sets a sticky flag, so
// callers can check once after a run of reads.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> in) : in_(in) {}
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const size_t byte = pos_ / 8;
      const int bit = byte < in_.size() ? (in_[byte] >> (7 - pos_ % 8)) & 1 : 0;
      if (byte >= in_.size()) overrun_ = true;
      v = (v << 1) | uint32_t(bit);
      ++pos_;
    }
    return v;
  }
  size_t pos() const { return pos_; }
  bool overrun() const { return overrun_; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

// CRC-8, polynomial 0x1D, initial 0x0F, one bit at a time over the bits
// [from, to) of the frame.
uint8_t crc_bits(std::span<const uint8_t> frame, size_t from, size_t to) {
  uint8_t crc = 0x0F;
  for (size_t p = from; p < to; ++p) {
    const bool bit = (frame[p / 8] >> (7 - p % 8)) & 1;
    const bool top = crc & 0x80;
    crc = uint8_t(crc << 1);
    // Comparing the input bit with the bit shifted out means no trailing zero bits are needed, and
    // the range may end inside a byte.
    if (bit != top) crc ^= 0x1D;
  }
  return crc;
}

}  // namespace

tSBC_ENCODER make_encoder(const Config& c) {
  tSBC_ENCODER rec;
  rec.s16SamplingFreq = c.freq;
  rec.s16ChannelMode = c.mode;
  rec.s16NumOfSubBands = c.subbands;
  rec.s16NumOfBlocks = c.blocks;
  rec.s16AllocationMethod = c.alloc;
  rec.u16BitRate = c.kbps;
  return rec;
}

// Scans upward, so the result is the lowest rate that gives exactly this bitpool, or 0 if none
// does. The counter is 32 bits wide because a 16-bit one would wrap at 65535 and never end the
// loop.
uint16_t rate_for_bitpool(Config c, int bitpool) {
  for (uint32_t r = 1; r <= 65535; ++r) {
    c.kbps = uint16_t(r);
    if (SBC_CalcBitPool(make_encoder(c)) == bitpool) return uint16_t(r);
  }
  return 0;
}

// rec must already hold its channel count, which make_encoder does not set, because the step size
// depends on it. With 16 blocks, 8 subbands, 2 channels and one frame per call, each step takes
// 256 samples. Leftover samples short of a full step are dropped, and an empty result also signals
// an encoder shortfall.
std::vector<uint8_t> encode_all(tSBC_ENCODER& rec, const std::vector<int16_t>& pcm,
                                int frames_per_call) {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> out(SBC_MAX_FRAME_LEN * size_t(frames_per_call));
  const size_t per = size_t(rec.s16NumOfBlocks * rec.s16NumOfSubBands *
                            rec.s16NumOfChannels) * size_t(frames_per_call);
  for (size_t i = 0; i + per <= pcm.size(); i += per) {
    rec.u8NumPacketToEncode = uint8_t(frames_per_call);
    rec.ps16PcmBuffer = std::span<const int16_t>(pcm).subspan(i, per);
    rec.pu8Packet = out;
    if (SBC_Encoder(rec) != frames_per_call) return {};
    stream.insert(stream.end(), out.begin(), out.begin() + ptrdiff_t(rec.u32NextPacket));
  }
  return stream;
}

FrameInfo parse_header(std::span<const uint8_t> in) {
  FrameInfo f;
  if (in.size() < 4 || in[0] != SBC_SYNC_WORD) return f;
  const uint8_t h = in[1];
  f.frequency_index = h >> 6;
  f.blocks = 4 * (((h >> 4) & 3) + 1);
  f.channel_mode = (h >> 2) & 3;
  f.allocation = (h >> 1) & 1;
  f.subbands = (h & 1) ? 8 : 4;
  f.bitpool = in[2];
  f.channels = f.channel_mode == SBC_MONO ? 1 : 2;
  const int n = f.subbands;
  size_t bits = size_t(4 * n * f.channels);
  // Mono and dual channel spend the bitpool on each channel, while the stereo modes share one
  // pool.
  if (f.channel_mode <= SBC_DUAL)
    bits += size_t(f.blocks * f.channels * f.bitpool);
  else
    bits += size_t((f.channel_mode == SBC_JOINT_STEREO ? n : 0) +
                   f.blocks * f.bitpool);
  // For joint stereo with 16 blocks, 8 subbands and bitpool 53: 64 scale factor bits + 8 join bits
  // + 848 sample bits = 920 bits, or 115 bytes, giving a length of 119.
  f.length = 4 + (bits + 7) / 8;
  return f;
}

bool TestDecoder::decode_frame(std::span<const uint8_t> in, FrameInfo& f,
                               std::vector<int16_t>& pcm) {
  f = parse_header(in);
  if (f.length == 0) {
    error_ = "no sync word";
    return false;
  }
  if (in.size() < f.length) {
    error_ = "frame truncated";
    return false;
  }
  const int n = f.subbands;
  const int nch = f.channels;
  BitReader br(in.first(f.length));
  br.get(32);
  if (f.channel_mode == SBC_JOINT_STEREO)
    for (int k = 0; k < n; ++k) f.join[k] = int(br.get(1));
  for (int ch = 0; ch < nch; ++ch)
    for (int k = 0; k < n; ++k) f.scale_factor[ch][k] = int(br.get(4));
  // The CRC covers header byte, bitpool and the bits just read after the
  // CRC byte; the CRC byte itself sits in between.
  std::vector<uint8_t> covered(in.begin(), in.begin() + ptrdiff_t(f.length));
  const size_t side_end = br.pos();
  // Index 3 goes first; erasing the sync byte first would move the CRC byte to index 2. With these
  // 16 bits gone, the covered length is side_end - 16, for example 104 - 16 = 88 bits for joint
  // stereo with 8 subbands.
  covered.erase(covered.begin() + 3);
  covered.erase(covered.begin());
  f.crc_ok = crc_bits(covered, 0, side_end - 16) == in[3];
  if (!f.crc_ok) {
    error_ = "CRC mismatch";
    return false;
  }

  tSBC_ENCODER rec;
  rec.s16SamplingFreq = int16_t(f.frequency_index);
  rec.s16ChannelMode = int16_t(f.channel_mode);
  rec.s16NumOfSubBands = int16_t(n);
  rec.s16NumOfChannels = int16_t(nch);
  rec.s16NumOfBlocks = int16_t(f.blocks);
  rec.s16AllocationMethod = int16_t(f.allocation);
  rec.s16BitPool = int16_t(f.bitpool);
  int16_t max_sf = 0;
  for (int ch = 0; ch < nch; ++ch)
    for (int k = 0; k < n; ++k) {
      rec.as16ScaleFactor[size_t(ch * 8 + k)] = int16_t(f.scale_factor[ch][k]);
      max_sf = std::max<int16_t>(max_sf, int16_t(f.scale_factor[ch][k]));
    }
  rec.s16MaxBitNeed = max_sf;
  if (f.channel_mode >= SBC_STEREO)
    sbc_enc_bit_alloc_ste(rec);
  else
    sbc_enc_bit_alloc_mono(rec);
  for (int ch = 0; ch < nch; ++ch)
    for (int k = 0; k < n; ++k) f.bits[ch][k] = rec.as16Bits[size_t(ch * 8 + k)];

  // The history is cleared only when the subband count changes; clearing it for each frame would
  // break the filter overlap at frame boundaries.
  for (int ch = 0; ch < nch; ++ch)
    if (v_[ch].size() != size_t(20 * n)) v_[ch].assign(size_t(20 * n), 0.0);

  for (int blk = 0; blk < f.blocks; ++blk) {
    double sb[2][8] = {};
    for (int ch = 0; ch < nch; ++ch)
      for (int k = 0; k < n; ++k) {
        const int b = f.bits[ch][k];
        // A subband with no bits has nothing in the stream and stays at zero; going on would also
        // divide by zero levels.
        if (b == 0) continue;
        const double levels = double((1u << b) - 1);
        const double scale = std::ldexp(1.0, f.scale_factor[ch][k] + 1);
        const double q = double(br.get(b));
        // Rebuilds the midpoint of the quantiser step. With scale factor 3 and 3 bits, scale is 16
        // and levels is 7, so q = 3 gives 0 and q = 5 gives about 9.14.
        sb[ch][k] = scale * ((2.0 * q + 1.0) / levels - 1.0);
      }
    if (f.channel_mode == SBC_JOINT_STEREO)
      for (int k = 0; k < n; ++k)
        if (f.join[k]) {
          const double s = sb[0][k];
          const double d = sb[1][k];
          sb[0][k] = s + d;
          sb[1][k] = s - d;
        }
    double out[2][8];
    for (int ch = 0; ch < nch; ++ch) synthesise(ch, sb[ch], n, out[ch]);
    for (int t = 0; t < n; ++t)
      for (int ch = 0; ch < nch; ++ch)
        pcm.push_back(int16_t(std::clamp(std::lround(out[ch][t]), -32768L, 32767L)));
  }
  // By now the frame's samples are already in pcm, so a failure here or in the padding check
  // leaves them there, unlike a CRC failure.
  if (br.overrun()) {
    error_ = "allocation reads past the frame";
    return false;
  }
  // Padding bits, if any, are zero.
  while (br.pos() < f.length * 8)
    if (br.get(1) != 0) {
      error_ = "non-zero padding";
      return false;
    }
  return true;
}

// The codec's synthesis: V shifts by 2M, takes the matrixed block, and
// the window sums ten M-sample slices of it.
void TestDecoder::synthesise(int ch, const double* sb, int m, double* out) {
  std::vector<double>& v = v_[ch];
  // The ranges overlap and move towards higher indices, so a forward copy would overwrite entries
  // not yet moved.
  std::copy_backward(v.begin(), v.end() - 2 * m, v.end());
  for (int k = 0; k < 2 * m; ++k) {
    double acc = 0;
    for (int i = 0; i < m; ++i)
      acc += std::cos((i + 0.5) * (k + m / 2.0) * kPi / m) * sb[i];
    v[size_t(k)] = acc;
  }
  const std::span<const double> c = sbc_enc_prototype(m);
  for (int j = 0; j < m; ++j) {
    double acc = 0;
    for (int i = 0; i < 5; ++i) {
      // The window is read contiguously while V is read with gaps: for m = 8, j = 0, i = 1, v[32]
      // pairs with c[16] and v[56] with c[24].
      const double u0 = v[size_t(i * 4 * m + j)];
      const double u1 = v[size_t(i * 4 * m + 3 * m + j)];
      acc += u0 * c[size_t(i * 2 * m + j)] + u1 * c[size_t(i * 2 * m + m + j)];
    }
    out[j] = -acc * m;
  }
}

// Stops at the first bad frame, keeping the output gathered so far. An accepted frame is at least
// 4 bytes long, so pos always advances. Empty input succeeds.
bool TestDecoder::decode_stream(std::span<const uint8_t> in,
                                std::vector<int16_t>& pcm,
                                std::vector<FrameInfo>* frames) {
  size_t pos = 0;
  while (pos < in.size()) {
    FrameInfo f;
    if (!decode_frame(in.subspan(pos), f, pcm)) return false;
    if (frames) frames->push_back(f);
    pos += f.length;
  }
  return true;
}

double snr_db(std::span<const int16_t> a, std::span<const int16_t> b) {
  const size_t len = std::min(a.size(), b.size());
  double sig = 0, err = 0;
  for (size_t i = 0; i < len; ++i) {
    sig += double(a[i]) * a[i];
    const double e = double(a[i]) - b[i];
    err += e * e;
  }
  // Identical or empty inputs would divide by zero, so they get a fixed high ratio.
  if (err == 0) return 200.0;
  return 10.0 * std::log10(sig / err);
}

Snr aligned_snr(std::span<const int16_t> reference,
                std::span<const int16_t> decoded, int channels, int max_delay,
                int skip) {
  // The delay is found on a stretch of the signal, the ratio measured on
  // all of it.
  constexpr size_t kSearchPeriods = 8192;
  const size_t skip_n = size_t(skip) * size_t(channels);
  // Compares reference from skip with decoded from skip + d, both counted per channel. The -1e9
  // result marks a delay that leaves nothing to compare.
  const auto measure = [&](int d, size_t limit) {
    const size_t shift = size_t(d) * size_t(channels);
    if (decoded.size() <= shift + skip_n || reference.size() <= skip_n) return -1e9;
    const size_t len = std::min({reference.size() - skip_n,
                                 decoded.size() - shift - skip_n, limit});
    return snr_db(reference.subspan(skip_n, len), decoded.subspan(skip_n + shift, len));
  };
  Snr best;
  for (int d = 0; d <= max_delay; ++d) {
    const double db = measure(d, kSearchPeriods * size_t(channels));
    // The strict comparison keeps the smallest delay on a tie.
    if (db > best.db) best = {db, d};
  }
  best.db = measure(best.delay, reference.size());
  return best;
}

}  // namespace sbc_test
