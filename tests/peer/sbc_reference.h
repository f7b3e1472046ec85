// What the two-stack audio tests compare a sink's frames with: a file's
// bytes, and libsbc's own encoding of a signal decoded again by libsbc.
#pragma once

#include <sbc/sbc.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kvl_peer {

inline std::vector<uint8_t> read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// libsbc's encoder at 44.1 kHz joint stereo, 16 blocks, 8 subbands,
// loudness and the bitpool, then its decoder.
inline std::vector<int16_t> libsbc_round_trip(const std::vector<int16_t>& pcm, int bitpool) {
  sbc_t sbc;
  sbc_init(&sbc, 0);
  sbc.frequency = SBC_FREQ_44100;
  sbc.mode = SBC_MODE_JOINT_STEREO;
  sbc.subbands = SBC_SB_8;
  sbc.blocks = SBC_BLK_16;
  sbc.allocation = SBC_AM_LOUDNESS;
  sbc.bitpool = uint8_t(bitpool);
  sbc.endian = SBC_LE;
  const size_t code_size = sbc_get_codesize(&sbc);
  std::vector<uint8_t> stream, frame(1024);
  for (size_t off = 0; (off + code_size) / 2 <= pcm.size(); off += code_size) {
    ssize_t written = 0;
    if (sbc_encode(&sbc, reinterpret_cast<const uint8_t*>(pcm.data()) + off, code_size, frame.data(),
                   frame.size(), &written) <= 0)
      break;
    stream.insert(stream.end(), frame.begin(), frame.begin() + written);
  }
  sbc_finish(&sbc);
  sbc_init(&sbc, 0);
  sbc.endian = SBC_LE;
  std::vector<int16_t> out, block(2 * 16 * 8);
  for (size_t pos = 0; pos < stream.size();) {
    size_t written = 0;
    ssize_t used = sbc_decode(&sbc, stream.data() + pos, stream.size() - pos, block.data(), block.size() * 2,
                              &written);
    if (used <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + ptrdiff_t(written / 2));
    pos += size_t(used);
  }
  sbc_finish(&sbc);
  return out;
}

}  // namespace kvl_peer
