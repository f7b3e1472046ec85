// SBC encoder: 16-bit PCM in, SBC frames out, in integer arithmetic.
//
// The SBC task owns one encoder record: it sets the configuration,
// calls SBC_Encoder_Init, then for each batch points the record at its
// PCM and at an output buffer and calls SBC_Encoder. The analysis filter
// history is global, so only one encoder runs at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Sampling frequency index (frame header codes).
inline constexpr int16_t SBC_sf16000 = 0;
inline constexpr int16_t SBC_sf32000 = 1;
inline constexpr int16_t SBC_sf44100 = 2;
inline constexpr int16_t SBC_sf48000 = 3;

// Channel modes.
inline constexpr int16_t SBC_MONO = 0;
inline constexpr int16_t SBC_DUAL = 1;
inline constexpr int16_t SBC_STEREO = 2;
inline constexpr int16_t SBC_JOINT_STEREO = 3;

// Allocation methods.
inline constexpr int16_t SBC_LOUDNESS = 0;
inline constexpr int16_t SBC_SNR = 1;

inline constexpr int SBC_MAX_NUM_OF_SUBBANDS = 8;
inline constexpr int SBC_MAX_NUM_OF_CHANNELS = 2;
inline constexpr int SBC_MAX_NUM_OF_BLOCKS = 16;
inline constexpr uint8_t SBC_SYNC_WORD = 0x9C;

// The largest frame any configuration produces: dual channel, 8
// subbands, 16 blocks, bitpool 128 (header 4, scale factors 8, samples
// 16 x 2 x 128 bits); joint stereo at bitpool 255 needs one byte less.
inline constexpr size_t SBC_MAX_FRAME_LEN = 4 + 8 + 16 * 2 * 128 / 8;
static_assert(SBC_MAX_FRAME_LEN >= 4 + 8 + (8 + 16 * 255 + 7) / 8);

struct tSBC_ENCODER {
  // Configuration, set before SBC_Encoder_Init.
  int16_t s16SamplingFreq = SBC_sf44100;
  int16_t s16ChannelMode = SBC_JOINT_STEREO;
  int16_t s16NumOfSubBands = 8;
  int16_t s16NumOfChannels = 2;  // derived
  int16_t s16NumOfBlocks = 16;
  int16_t s16AllocationMethod = SBC_LOUDNESS;
  int16_t s16BitPool = 0;  // derived
  uint16_t u16BitRate = 0;  // kbit/s

  // Frames to encode in the next SBC_Encoder call.
  uint8_t u8NumPacketToEncode = 1;

  std::array<int16_t, SBC_MAX_NUM_OF_SUBBANDS> as16Join{};
  int16_t s16MaxBitNeed = 0;  // the frame's largest scale factor
  // Channel-major: [ch * 8 + sb].
  std::array<int16_t, SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS>
      as16ScaleFactor{};

  // The caller's PCM (interleaved left, right with two channels) and the
  // index of the next sample to read in it.
  std::span<const int16_t> ps16PcmBuffer;
  size_t u32NextPcm = 0;

  std::array<int16_t, SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS>
      as16BitNeed{};
  // Block-major, then channel, then subband: [(blk * 2 + ch) * 8 + sb],
  // 2^14 times the bitstream's subband sample for 16-bit input.
  std::array<int32_t, SBC_MAX_NUM_OF_BLOCKS * SBC_MAX_NUM_OF_CHANNELS *
                          SBC_MAX_NUM_OF_SUBBANDS>
      s32SbBuffer{};
  std::array<int16_t, SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS>
      as16Bits{};

  // The caller's output buffer and the index of the next byte to write.
  std::span<uint8_t> pu8Packet;
  size_t u32NextPacket = 0;

  uint16_t FrameHeader = 0;      // derived, low byte used
  uint16_t u16PacketLength = 0;  // bytes of each frame
};

// Bitpool the configuration's bit rate gives (0 when the configuration is
// not a valid one). Used by SBC_Encoder_Init.
int16_t SBC_CalcBitPool(const tSBC_ENCODER& rec);

// Frame length in bytes for the record's configuration and bitpool.
uint16_t SBC_FrameLength(const tSBC_ENCODER& rec);

// Derives channels, bitpool, header byte, frame length and the history
// limit, and clears the filter state. Returns false (and leaves the
// record unusable for SBC_Encoder) when the configuration is not one
// SBC can carry.
bool SBC_Encoder_Init(tSBC_ENCODER& rec);

// Encodes u8NumPacketToEncode frames (at least 1) from ps16PcmBuffer into
// pu8Packet back to back and sets the count back to 1. Encodes only as
// many whole frames as both buffers hold; returns the number encoded (0
// when the record was not initialised for its configuration).
int SBC_Encoder(tSBC_ENCODER& rec);
