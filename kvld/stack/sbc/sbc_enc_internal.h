// Pieces of the SBC encoder shared between its source files.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "stack/sbc/sbc_encoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Unrolls the loop that follows whole: the loops over the few vectors of
// a block have constant counts, and unrolled their arrays live in
// registers.
#define SBC_UNROLL _Pragma("GCC unroll 16")

// Four 32-bit lanes (the compiler's vector type; plain scalar code where
// the processor has no vector unit).
using v4si = int32_t __attribute__((vector_size(16)));

// On x86-64 the encoder also has a path for processors with AVX2, taken
// when the processor has it: functions marked SBC_AVX2 are compiled for
// it and run only then. The path is built with GCC: clang 14 refuses the
// eight-lane values that its always-inlined templates pass to AVX2
// helpers, and builds the SSE2 path alone.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#define SBC_AVX2_PATH 1
#define SBC_AVX2 __attribute__((target("avx2")))
using v8si = int32_t __attribute__((vector_size(32)));
// True when the AVX2 path runs: the processor has AVX2 and
// sbc_enc_avx2_allowed (tests clear it to run the SSE2 path) is set.
bool sbc_enc_avx2();
extern bool sbc_enc_avx2_allowed;
// The vector helpers here and the passes of the encoder are templates that
// the AVX2 path instantiates for eight-lane vectors and always inlines
// into its AVX2 functions; GCC still warns that eight-lane values would
// pass differently between functions compiled with and without AVX,
// which none of these calls do.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// On 32-bit ARM the encoder also has a path for processors with NEON,
// taken when the processor has it (the build's baseline has none):
// functions marked SBC_NEON are compiled for it and run only then, the
// four-lane vectors in them become NEON registers. Built with GCC, as
// the AVX2 path.
#if defined(__arm__) && defined(__GNUC__) && !defined(__clang__)
#define SBC_NEON_PATH 1
#define SBC_NEON __attribute__((target("fpu=neon")))
// True when the NEON path runs: the processor has NEON and
// sbc_enc_neon_allowed (tests clear it to run the plain path) is set.
bool sbc_enc_neon();
extern bool sbc_enc_neon_allowed;
#endif

// The four-lane groups of a row of 16 subband lanes ([ch * 8 + sb]) that
// carry subbands: bit ch * 2 + g for lanes ch * 8 + 4g .. ch * 8 + 4g + 3.
inline unsigned sbc_active_groups(const tSBC_ENCODER& rec) {
  const unsigned per_channel = rec.s16NumOfSubBands == 8 ? 3u : 1u;
  return rec.s16NumOfChannels == 2 ? per_channel | per_channel << 2 : per_channel;
}

// floor((a + b) / 2) and floor((a - b) / 2), without overflow, for
// integers or lanes of them: a + b = (a ^ b) + 2 (a & b) and
// a - b = (a ^ b) - 2 (~a & b), so both halve a ^ b, which they share
// where they are formed together.
template <typename T>
[[gnu::always_inline]] inline T half_sum(const T& a, const T& b) {
  return ((a ^ b) >> 1) + (a & b);
}
template <typename T>
[[gnu::always_inline]] inline T half_diff(const T& a, const T& b) {
  return ((a ^ b) >> 1) - (~a & b);
}

// Analysis history: 224 16-bit samples (one channel's area, or two of
// 112), word aligned, reached through s16X.
inline constexpr int SBC_HISTORY_LEN = 224;
extern int16_t s32X[SBC_HISTORY_LEN];
extern int16_t* const s16X;
// Distance of the current write position from the top limit, and the
// limit itself (positions counted from the bottom of a channel's area).
extern int16_t ShiftCounter;
extern int16_t EncMaxShiftCounter;
// Matrixing input: the partial sums of up to eight block-channels, which
// are matrixed together where the processor has four- or eight-lane
// arithmetic.
extern int32_t s32DCTY[8][16];

// Loudness offsets, [sampling frequency][subband].
extern const int16_t sbc_enc_as16Offset4[4][4];
extern const int16_t sbc_enc_as16Offset8[4][8];

// The published analysis prototype window for 4 or 8 subbands,
// C[0] .. C[10M-1].
std::span<const double> sbc_enc_prototype(int subbands);

void SbcAnalysisInit();
void SbcAnalysisFilter8(tSBC_ENCODER& rec);
void SbcAnalysisFilter4(tSBC_ENCODER& rec);

// Matrixing of one block: in holds the 16 (4 subbands: 8) partial sums,
// out receives the 8 (4) subband samples.
void SBC_FastIDCT8(const int32_t* in, int32_t* out);
void SBC_FastIDCT4(const int32_t* in, int32_t* out);
#if defined(__SSE2__)
// Four blocks at once: in[u] -> out[u], u = 0..3.
void SBC_FastIDCT8x4(const int32_t (*in)[16], int32_t* const* out);
void SBC_FastIDCT4x4(const int32_t (*in)[16], int32_t* const* out);
// The matrixing of a whole frame: in[u] holds the 16 (4 subbands: 8)
// partial sums of block-channel u = blk * nch + ch (count of them, a
// multiple of four), whose samples go to rows + u * 16 / nch, the rows
// being those of s32SbBuffer.
void SBC_FastIDCT8Frame(const int32_t (*in)[16], int count, int nch, int32_t* rows);
void SBC_FastIDCT4Frame(const int32_t (*in)[8], int count, int nch, int32_t* rows);
#elif defined(SBC_NEON_PATH)
// The same with NEON, called only where sbc_enc_neon() holds. (Declared
// without SBC_NEON, which the definitions carry: GCC 12 declaring a
// function for NEON lets NEON instructions into the plain functions of
// the same file, which the assembler refuses.)
void SBC_FastIDCT8x4(const int32_t (*in)[16], int32_t* const* out);
void SBC_FastIDCT4x4(const int32_t (*in)[16], int32_t* const* out);
#endif
#if defined(SBC_AVX2_PATH)
// Eight block-channels at once (AVX2 only).
SBC_AVX2 void SBC_FastIDCT8x8(const int32_t (*in)[16], int32_t* const* out);
// Four blocks of two channels with 4 subbands, from the sums of partial
// sums that the matrixing takes, a0 = y2, a1 = y1 + y3, a2 = y0 + y4 and
// a3 = y5 - y7: a[b] holds a2, a1, a0, a3 of block b, the left channel's
// in the lower four lanes; the samples go to the rows of the four blocks
// from rows on (16 lanes each, [ch * 8 + sb]).
SBC_AVX2 void SBC_FastIDCT4x8Sums(const v8si* a, int32_t* rows);
#endif

void sbc_enc_bit_alloc_mono(tSBC_ENCODER& rec);
void sbc_enc_bit_alloc_ste(tSBC_ENCODER& rec);

// Bit need of one channel's subbands from its scale factors; returns the
// largest.
int sbc_enc_bit_need(tSBC_ENCODER& rec, int ch);

// Loudness allocation's bit need of a subband with scale factor sf and
// loudness offset offset.
inline int sbc_loudness_need(int sf, int offset) {
  const int loudness = sf - offset;
  return sf == 0 ? -5 : loudness > 0 ? loudness >> 1 : loudness;
}

// The loudness offsets of the record's sampling frequency and subbands.
inline const int16_t* sbc_loudness_offsets(const tSBC_ENCODER& rec) {
  return rec.s16NumOfSubBands == 8 ? sbc_enc_as16Offset8[rec.s16SamplingFreq]
                                   : sbc_enc_as16Offset4[rec.s16SamplingFreq];
}

#if defined(__SSE2__)
// The bit needs of a channel's subbands from its scale factors sf, side
// by side (the lanes past the last subband hold no bit need).
inline __m128i sbc_bit_needs_sse2(const tSBC_ENCODER& rec, const int16_t* sf) {
  // With 4 subbands only their scale factors, as they were stored: a
  // load wider than the stores just before it waits until they are done.
  const __m128i s = rec.s16NumOfSubBands == 8
                        ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(sf))
                        : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sf));
  if (rec.s16AllocationMethod == SBC_SNR) return s;
  const int16_t* offset = sbc_loudness_offsets(rec);
  const __m128i off = rec.s16NumOfSubBands == 8
                          ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(offset))
                          : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(offset));
  const __m128i loudness = _mm_sub_epi16(s, off);
  const __m128i above = _mm_cmpgt_epi16(loudness, _mm_setzero_si128());
  const __m128i v = _mm_or_si128(_mm_and_si128(above, _mm_srai_epi16(loudness, 1)),
                                 _mm_andnot_si128(above, loudness));
  const __m128i none = _mm_cmpeq_epi16(s, _mm_setzero_si128());
  return _mm_or_si128(_mm_and_si128(none, _mm_set1_epi16(-5)), _mm_andnot_si128(none, v));
}

// The largest of the first n (4 or 8) lanes of v.
inline int sbc_largest_need_sse2(__m128i v, int n) {
  if (n == 4) v = _mm_unpacklo_epi64(v, v);
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
  return int16_t(_mm_cvtsi128_si32(v));
}
#endif

// Shares bitpool bits among count subbands given in the order the
// remaining bits are handed out (bitneed[i] -> bits[i]).
void sbc_enc_bit_share(const int16_t* bitneed, int16_t* bits, int count,
                       int bitpool, int max_bitneed);

void EncPacking(tSBC_ENCODER& rec);

// SBC CRC-8 (x^8 + x^4 + x^3 + x^2 + 1, initial 0x0F) over whole bytes,
// then over the top nbits bits of last.
uint8_t sbc_enc_crc8(const uint8_t* data, int len, uint8_t last, int nbits);
