// Analysis filter bank: windowing of the input history and the partial
// sums that feed the matrixing.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "stack/sbc/sbc_enc_internal.h"

#if defined(SBC_NEON_PATH)
#include <arm_neon.h>
#endif

alignas(16) int16_t s32X[SBC_HISTORY_LEN];
int16_t* const s16X = s32X;
int16_t ShiftCounter = 0;
int16_t EncMaxShiftCounter = 0;
alignas(32) int32_t s32DCTY[8][16];

namespace {

// The codec's analysis prototype windows as published, C[0] .. C[10M-1],
// signs included.
constexpr double kProto4[40] = {
    0.00000000E+00, 5.36548976E-04, 1.49188357E-03, 2.73370904E-03,
    3.83720193E-03, 3.89205149E-03, 1.86581691E-03, -3.06012286E-03,
    1.09137620E-02, 2.04385087E-02, 2.88757392E-02, 3.21939290E-02,
    2.58767811E-02, 6.13245186E-03, -2.88217274E-02, -7.76463494E-02,
    1.35593274E-01, 1.94987841E-01, 2.46636662E-01, 2.81828203E-01,
    2.94315332E-01, 2.81828203E-01, 2.46636662E-01, 1.94987841E-01,
    -1.35593274E-01, -7.76463494E-02, -2.88217274E-02, 6.13245186E-03,
    2.58767811E-02, 3.21939290E-02, 2.88757392E-02, 2.04385087E-02,
    -1.09137620E-02, -3.06012286E-03, 1.86581691E-03, 3.89205149E-03,
    3.83720193E-03, 2.73370904E-03, 1.49188357E-03, 5.36548976E-04,};

constexpr double kProto8[80] = {
    0.00000000E+00, 1.56575398E-04, 3.43256425E-04, 5.54620202E-04,
    8.23919506E-04, 1.13992507E-03, 1.47640169E-03, 1.78371725E-03,
    2.01182542E-03, 2.10371989E-03, 1.99454554E-03, 1.61656283E-03,
    9.02154502E-04, -1.78805361E-04, -1.64973098E-03, -3.49717454E-03,
    5.65949473E-03, 8.02941163E-03, 1.04584443E-02, 1.27472335E-02,
    1.46525263E-02, 1.59045603E-02, 1.62208471E-02, 1.53184106E-02,
    1.29371806E-02, 8.85757540E-03, 2.92408442E-03, -4.91578024E-03,
    -1.46404076E-02, -2.61098752E-02, -3.90751381E-02, -5.31873032E-02,
    6.79989431E-02, 8.29847578E-02, 9.75753918E-02, 1.11196689E-01,
    1.23264548E-01, 1.33264415E-01, 1.40753505E-01, 1.45389847E-01,
    1.46955068E-01, 1.45389847E-01, 1.40753505E-01, 1.33264415E-01,
    1.23264548E-01, 1.11196689E-01, 9.75753918E-02, 8.29847578E-02,
    -6.79989431E-02, -5.31873032E-02, -3.90751381E-02, -2.61098752E-02,
    -1.46404076E-02, -4.91578024E-03, 2.92408442E-03, 8.85757540E-03,
    1.29371806E-02, 1.53184106E-02, 1.62208471E-02, 1.59045603E-02,
    1.46525263E-02, 1.27472335E-02, 1.04584443E-02, 8.02941163E-03,
    -5.65949473E-03, -3.49717454E-03, -1.64973098E-03, -1.78805361E-04,
    9.02154502E-04, 1.61656283E-03, 1.99454554E-03, 2.10371989E-03,
    2.01182542E-03, 1.78371725E-03, 1.47640169E-03, 1.13992507E-03,
    8.23919506E-04, 5.54620202E-04, 3.43256425E-04, 1.56575398E-04,};

constexpr int16_t round_q15(double c) {
  double v = c * 32768.0;
  return static_cast<int16_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

template <size_t N>
constexpr std::array<int16_t, N> to_q15(const double (&c)[N]) {
  std::array<int16_t, N> w{};
  for (size_t i = 0; i < N; ++i) w[i] = round_q15(c[i]);
  return w;
}

// The windows times 2^15, rounded.
alignas(16) constexpr std::array<int16_t, 40> kWindow4 = to_q15(kProto4);
alignas(16) constexpr std::array<int16_t, 80> kWindow8 = to_q15(kProto8);

// Windowing and partial sums of one block: Y[i] = sum over j = 0..4 of
// W[i + 2Mj] * x[i + 2Mj], i = 0..2M-1.
template <int M>
inline void sbc_window(const std::array<int16_t, 10 * M>& w, const int16_t* x, int32_t* y) {
  for (int i = 0; i < 2 * M; ++i) {
    int32_t acc = 0;
    for (int j = 0; j < 5; ++j) acc += int32_t(w[size_t(i + 2 * M * j)]) * x[i + 2 * M * j];
    y[i] = acc;
  }
}

#if defined(__SSE2__)
// The window arranged for multiply-and-add of 16-bit pairs: for each
// group of 8 partial sums and each pair of terms (j = 0 and 1, 2 and 3,
// 4 alone), the coefficients of the two terms interleaved, lower and
// upper four sums.
template <int M>
struct tSBC_WINDOW_PAIRS {
  alignas(16) int16_t c[M / 4][3][2][8];
};

template <int M>
constexpr tSBC_WINDOW_PAIRS<M> make_window_pairs(const std::array<int16_t, 10 * M>& w) {
  tSBC_WINDOW_PAIRS<M> t{};
  for (int g = 0; g < M / 4; ++g)
    for (int p = 0; p < 3; ++p)
      for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 4; ++k) {
          const int i = 8 * g + 4 * half + k;
          t.c[g][p][half][2 * k] = w[size_t(i + 2 * M * (2 * p))];
          t.c[g][p][half][2 * k + 1] = p < 2 ? w[size_t(i + 2 * M * (2 * p + 1))] : 0;
        }
  return t;
}

constexpr tSBC_WINDOW_PAIRS<4> kWindowPairs4 = make_window_pairs<4>(kWindow4);
constexpr tSBC_WINDOW_PAIRS<8> kWindowPairs8 = make_window_pairs<8>(kWindow8);

template <int M>
inline void sbc_window_sse2(const tSBC_WINDOW_PAIRS<M>& t, const int16_t* x, int32_t* y) {
  const auto load = [](const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const auto coef = [](const int16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  };
  SBC_UNROLL
  for (int g = 0; g < M / 4; ++g) {
    const int16_t* xg = x + 8 * g;
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
    SBC_UNROLL
    for (int p = 0; p < 3; ++p) {
      const __m128i a = load(xg + 2 * M * (2 * p));
      const __m128i b = p < 2 ? load(xg + 2 * M * (2 * p + 1)) : _mm_setzero_si128();
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), coef(t.c[g][p][0])));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), coef(t.c[g][p][1])));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 8 * g), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 8 * g + 4), hi);
  }
}
#endif

#if defined(SBC_AVX2_PATH)
SBC_AVX2 inline __m256i load2(const int16_t* a, const int16_t* b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// The window pairs twice over, for both 128-bit halves.
template <int M>
struct tSBC_WINDOW_PAIRS2 {
  alignas(32) int16_t c[M / 4][3][2][16];
};

template <int M>
constexpr tSBC_WINDOW_PAIRS2<M> make_window_pairs2(const tSBC_WINDOW_PAIRS<M>& t) {
  tSBC_WINDOW_PAIRS2<M> d{};
  for (int g = 0; g < M / 4; ++g)
    for (int p = 0; p < 3; ++p)
      for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 16; ++k) d.c[g][p][half][k] = t.c[g][p][half][k % 8];
  return d;
}

constexpr tSBC_WINDOW_PAIRS2<8> kWindowPairs8x2 = make_window_pairs2<8>(kWindowPairs8);

// With 4 subbands the matrixing takes only a0 = Y[2], a1 = Y[1] + Y[3],
// a2 = Y[0] + Y[4] and a3 = Y[5] - Y[7], and the windowing forms these
// sums at once: each eight samples x[8j .. 8j + 7] taken in the order
// 8j, 8j + 4, 8j + 1, 8j + 3, 8j + 2, 8j + 6, 8j + 5, 8j + 7 and
// multiplied in pairs with W[8j], W[8j + 4], W[8j + 1], W[8j + 3],
// W[8j + 2], 0, W[8j + 5], -W[8j + 7] give the terms j of a2, a1, a0, a3
// (the same products, summed in another order). Both 128-bit halves
// alike.
struct tSBC_WINDOW_SUMS4 {
  alignas(32) int16_t c[5][16];
};

constexpr tSBC_WINDOW_SUMS4 make_window_sums4(const std::array<int16_t, 40>& w) {
  constexpr int kOrder[8] = {0, 4, 1, 3, 2, 6, 5, 7};
  tSBC_WINDOW_SUMS4 t{};
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 16; ++k) {
      const int i = kOrder[k % 8];
      const int16_t c = w[size_t(8 * j + i)];
      t.c[j][k] = i == 6 ? int16_t(0) : i == 7 ? int16_t(-c) : c;
    }
  return t;
}

constexpr tSBC_WINDOW_SUMS4 kWindowSums4 = make_window_sums4(kWindow4);

// The sums a2, a1, a0, a3 of one block of both channels (the left
// channel's in the lower 128 bits).
SBC_AVX2 inline __m256i sbc_window_sums4_avx2(const int16_t* x0, const int16_t* x1) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 6, 7, 4, 5, 12, 13, 10, 11, 14, 15,
                                         0, 1, 8, 9, 2, 3, 6, 7, 4, 5, 12, 13, 10, 11, 14, 15);
  const auto term = [&](int j) SBC_AVX2 {
    return _mm256_madd_epi16(_mm256_shuffle_epi8(load2(x0 + 8 * j, x1 + 8 * j), order),
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(kWindowSums4.c[j])));
  };
  __m256i acc = term(0);
  SBC_UNROLL
  for (int j = 1; j < 5; ++j) acc = _mm256_add_epi32(acc, term(j));
  return acc;
}

SBC_AVX2 inline __m256i coef2(const int16_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// The windowing of both channels of a block at once: the left channel in
// the lower 128 bits, the right in the upper.
// Group g of eight partial sums of both channels: the lower four in lo,
// the upper four in hi, the left channel's in the lower 128 bits.
template <int M>
SBC_AVX2 inline void sbc_window2_group_avx2(const tSBC_WINDOW_PAIRS2<M>& t, int g,
                                            const int16_t* x0, const int16_t* x1, __m256i& lo,
                                            __m256i& hi) {
  const int off = 8 * g;
  lo = _mm256_setzero_si256();
  hi = _mm256_setzero_si256();
  SBC_UNROLL
  for (int p = 0; p < 3; ++p) {
    const int oa = off + 2 * M * (2 * p);
    const int ob = off + 2 * M * (2 * p + 1);
    const __m256i a = load2(x0 + oa, x1 + oa);
    const __m256i b = p < 2 ? load2(x0 + ob, x1 + ob) : _mm256_setzero_si256();
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), coef2(t.c[g][p][0])));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), coef2(t.c[g][p][1])));
  }
}

template <int M>
SBC_AVX2 inline void sbc_window2_avx2(const tSBC_WINDOW_PAIRS2<M>& t, const int16_t* x0,
                                      const int16_t* x1, int32_t* y0, int32_t* y1) {
  SBC_UNROLL
  for (int g = 0; g < M / 4; ++g) {
    const int off = 8 * g;
    __m256i lo;
    __m256i hi;
    sbc_window2_group_avx2<M>(t, g, x0, x1, lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + off), _mm256_castsi256_si128(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + off + 4), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + off), _mm256_extracti128_si256(lo, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + off + 4), _mm256_extracti128_si256(hi, 1));
  }
}
#endif

#if defined(SBC_NEON_PATH)
// The windowing of one block with NEON: four partial sums at a time,
// each of five products of 16-bit values accumulated in 32 bits.
template <int M>
SBC_NEON inline void sbc_window_neon(const std::array<int16_t, 10 * M>& w, const int16_t* x,
                                     int32_t* y) {
  SBC_UNROLL
  for (int g = 0; g < 2 * M; g += 4) {
    int32x4_t acc = vmull_s16(vld1_s16(w.data() + g), vld1_s16(x + g));
    SBC_UNROLL
    for (int j = 1; j < 5; ++j)
      acc = vmlal_s16(acc, vld1_s16(w.data() + g + 2 * M * j), vld1_s16(x + g + 2 * M * j));
    vst1q_s32(y + g, acc);
  }
}
#endif

// One block's M samples per channel from interleaved PCM into the
// histories x0 (and x1 with two channels), newest first.
template <int M>
inline void sbc_put_block(const int16_t* pcm, int nch, int16_t* x0, int16_t* x1) {
#if defined(__SSE2__)
  // Reverses eight 16-bit lanes.
  const auto reverse8 = [](__m128i v) {
    v = _mm_shuffle_epi32(v, 0x4E);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
  };
  const auto low_halves = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
  if constexpr (M == 8) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm));
    if (nch == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(x0), reverse8(v0));
      return;
    }
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + 8));
    const __m128i l = _mm_packs_epi32(low_halves(v0), low_halves(v1));
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x0), reverse8(l));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x1), reverse8(r));
    return;
  } else {
    // Reverses the low four 16-bit lanes.
    const auto reverse4 = [](__m128i v) { return _mm_shufflelo_epi16(v, 0x1B); };
    if (nch == 1) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pcm));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(x0), reverse4(v));
      return;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm));
    const __m128i l = _mm_packs_epi32(low_halves(v), low_halves(v));
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(v, 16), _mm_srai_epi32(v, 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x0), reverse4(l));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x1), reverse4(r));
    return;
  }
#endif
  for (int t = 0; t < M; ++t) x0[M - 1 - t] = pcm[t * nch];
  if (nch == 2)
    for (int t = 0; t < M; ++t) x1[M - 1 - t] = pcm[t * 2 + 1];
}

template <int M>
inline void sbc_window_block(const int16_t* x, int32_t* y) {
#if defined(__SSE2__)
  if constexpr (M == 8)
    sbc_window_sse2<8>(kWindowPairs8, x, y);
  else
    sbc_window_sse2<4>(kWindowPairs4, x, y);
#else
  if constexpr (M == 8)
    sbc_window<8>(kWindow8, x, y);
  else
    sbc_window<4>(kWindow4, x, y);
#endif
}

// One frame of analysis for M subbands. Each block's M new samples go
// into each channel's history newest first, so that x[0] is the newest
// and x[10M-1] the oldest sample the window covers; then
//   Y[i] = sum over j = 0..4 of W[i + 2Mj] * x[i + 2Mj],  i = 0..2M-1,
// and the matrixing turns Y into the block's M subband samples. The
// write position walks down one block at a time; once the window has
// reached the bottom of the area, the newest 9M samples move to the top.
// The loop forms all 2M partial sums (W[0] = 0 and the zero-weighted one
// included) so that it runs as whole vector operations, and with four
// (eight) lanes it matrixes four (eight) block-channels at a time.
// windows(blk, x0, x1, sb) computes one block of both channels' histories
// (x1 unused with one channel). The number of channels, NCH, is fixed at
// compile time, so that a block's places and samples are found without
// asking it.
template <int M, int NCH, typename Windows>
[[gnu::always_inline]] inline void sbc_analysis(tSBC_ENCODER& rec, Windows& windows) {
  constexpr int nch = NCH;
  const int nblk = rec.s16NumOfBlocks;
  const int limit = EncMaxShiftCounter;
  const int area = limit + 10 * M;
  const int16_t* pcm = rec.ps16PcmBuffer.data() + rec.u32NextPcm;
  // The samples of the frame after next are asked into the cache now:
  // audio read from memory arrives in time. A prefetch is a hint that
  // reads nothing and cannot fault, so it may reach past the buffer where
  // the caller gave no more frames.
  {
    const size_t frame_bytes = size_t(nblk) * M * size_t(nch) * sizeof(int16_t);
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(pcm) + 2 * frame_bytes;
    for (size_t b = 0; b < frame_bytes; b += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(ahead + b));
  }
  int32_t* sb = rec.s32SbBuffer.data();

  // A block's samples, newest first, at write position pos of each
  // channel's area (through the windows' own put_block where they have
  // one).
  auto put_block = [&](int pos, const int16_t* p) {
    int16_t* x1 = nch == 2 ? s16X + area + pos : nullptr;
    if constexpr (requires { windows.put_block(p, nch, s16X, x1); })
      windows.put_block(p, nch, s16X + pos, x1);
    else
      sbc_put_block<M>(p, nch, s16X + pos, x1);
  };

  // The counter lives in a register meanwhile: the history's stores
  // could otherwise be its own.
  int counter = ShiftCounter;
  // Moves the newest 9M samples of each area to the top.
  auto shift = [&]() {
    for (int ch = 0; ch < nch; ++ch) {
      // The areas overlap: through a copy of fixed size, which the
      // compiler does in registers.
      int16_t* base = s16X + ch * area;
      int16_t newest[9 * M];
      std::memcpy(newest, base, sizeof newest);
      std::memcpy(base + limit + M, newest, sizeof newest);
    }
  };
  // Blocks of samples put in ahead of the window where the area is long
  // enough: those after a move go in at the top even before it, where
  // they lie beyond both the window at the bottom and the move. That far
  // ahead the stores are done before the window loads them.
  constexpr int kAhead = 3;
  if (limit >= (9 + kAhead) * M) {
    int put_pos = limit - counter;
    put_block(put_pos, pcm);
    auto put_next = [&](int b) {
      put_pos = put_pos > 0 ? put_pos - M : limit;
      put_block(put_pos, pcm + b * M * nch);
    };
    // Blocks come in fours at least.
    static_assert(kAhead < 4);
    for (int b = 1; b < kAhead; ++b) put_next(b);
    for (int blk = 0; blk < nblk; ++blk) {
      if (blk + kAhead < nblk) put_next(blk + kAhead);
      const int pos = limit - counter;
      windows(blk, s16X + pos, s16X + area + pos,
              sb + blk * SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS);
      if (pos == 0) {
        shift();
        counter = 0;
      } else {
        counter += M;
      }
    }
  } else {
    put_block(limit - counter, pcm);
    for (int blk = 0; blk < nblk; ++blk) {
      const int pos = limit - counter;
      // The next block's samples go in below this block's window while it
      // is computed, so that they are in place well before they are read.
      if (pos > 0 && blk + 1 < nblk) put_block(pos - M, pcm + M * nch);
      windows(blk, s16X + pos, s16X + area + pos,
              sb + blk * SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS);
      pcm += M * nch;
      if (pos == 0) {
        shift();
        counter = 0;
        if (blk + 1 < nblk) put_block(limit, pcm);
      } else {
        counter += M;
      }
    }
  }
  ShiftCounter = int16_t(counter);
  rec.u32NextPcm += size_t(nblk) * M * size_t(nch);
}

#if !defined(__SSE2__)
// Without vectors: each channel on its own, each block-channel matrixed
// as it is windowed. (With four lanes the frame goes through
// sbc_analysis_frame_sse2.)
template <int M, void (*idct)(const int32_t*, int32_t*)>
struct tSBC_WINDOWS {
  int nch;
  void operator()(int, const int16_t* x0, const int16_t* x1, int32_t* row) {
    for (int ch = 0; ch < nch; ++ch) {
      sbc_window_block<M>(ch == 0 ? x0 : x1, s32DCTY[0]);
      idct(s32DCTY[0], row + ch * SBC_MAX_NUM_OF_SUBBANDS);
    }
  }
};

template <int M, void (*idct)(const int32_t*, int32_t*)>
void sbc_analysis_plain(tSBC_ENCODER& rec) {
  tSBC_WINDOWS<M, idct> w{rec.s16NumOfChannels};
  if (rec.s16NumOfChannels == 2) return sbc_analysis<M, 2>(rec, w);
  sbc_analysis<M, 1>(rec, w);
}
#endif

#if defined(__SSE2__)
// Every block-channel of the frame windowed into y[blk * NCH + ch], then
// the whole frame matrixed in one pass.
template <int M, int NCH>
struct tSBC_WINDOWS_FRAME_SSE2 {
  int32_t (*y)[2 * M];
  void operator()(int blk, const int16_t* x0, const int16_t* x1, int32_t*) {
    sbc_window_block<M>(x0, y[blk * NCH]);
    if constexpr (NCH == 2) sbc_window_block<M>(x1, y[blk * NCH + 1]);
  }
};

template <int M, int NCH>
void sbc_analysis_frame_sse2(tSBC_ENCODER& rec) {
  alignas(16) int32_t y[SBC_MAX_NUM_OF_BLOCKS * SBC_MAX_NUM_OF_CHANNELS][2 * M];
  tSBC_WINDOWS_FRAME_SSE2<M, NCH> w{y};
  sbc_analysis<M, NCH>(rec, w);
  if constexpr (M == 8)
    SBC_FastIDCT8Frame(y, rec.s16NumOfBlocks * NCH, NCH, rec.s32SbBuffer.data());
  else
    SBC_FastIDCT4Frame(y, rec.s16NumOfBlocks * NCH, NCH, rec.s32SbBuffer.data());
}

template <int M>
void sbc_analysis_frame_sse2(tSBC_ENCODER& rec) {
  if (rec.s16NumOfChannels == 2) return sbc_analysis_frame_sse2<M, 2>(rec);
  sbc_analysis_frame_sse2<M, 1>(rec);
}
#endif

#if defined(SBC_NEON_PATH)
// Each channel on its own, windowed with NEON and matrixed four
// block-channels at a time.
template <int M>
struct tSBC_WINDOWS_NEON {
  int nch;
  int32_t* outs[4];
  // sbc_put_block with NEON: the channels apart as they load, each
  // block reversed in the registers.
  SBC_NEON static void put_block(const int16_t* pcm, int nch, int16_t* x0, int16_t* x1) {
    const auto reverse8 = [](int16x8_t v) SBC_NEON {
      const int16x8_t r = vrev64q_s16(v);
      return vcombine_s16(vget_high_s16(r), vget_low_s16(r));
    };
    if constexpr (M == 8) {
      if (nch == 1) {
        vst1q_s16(x0, reverse8(vld1q_s16(pcm)));
        return;
      }
      const int16x8x2_t lr = vld2q_s16(pcm);
      vst1q_s16(x0, reverse8(lr.val[0]));
      vst1q_s16(x1, reverse8(lr.val[1]));
    } else {
      if (nch == 1) {
        vst1_s16(x0, vrev64_s16(vld1_s16(pcm)));
        return;
      }
      const int16x4x2_t lr = vld2_s16(pcm);
      vst1_s16(x0, vrev64_s16(lr.val[0]));
      vst1_s16(x1, vrev64_s16(lr.val[1]));
    }
  }
  SBC_NEON void operator()(int blk, const int16_t* x0, const int16_t* x1, int32_t* row) {
    for (int ch = 0; ch < nch; ++ch) {
      const int u = (blk * nch + ch) % 4;
      if constexpr (M == 8)
        sbc_window_neon<8>(kWindow8, ch == 0 ? x0 : x1, s32DCTY[u]);
      else
        sbc_window_neon<4>(kWindow4, ch == 0 ? x0 : x1, s32DCTY[u]);
      outs[u] = row + ch * SBC_MAX_NUM_OF_SUBBANDS;
      if (u == 3) {
        if constexpr (M == 8)
          SBC_FastIDCT8x4(s32DCTY, outs);
        else
          SBC_FastIDCT4x4(s32DCTY, outs);
      }
    }
  }
};

template <int M>
SBC_NEON void sbc_analysis_neon(tSBC_ENCODER& rec) {
  tSBC_WINDOWS_NEON<M> w{rec.s16NumOfChannels, {}};
  if (rec.s16NumOfChannels == 2) return sbc_analysis<M, 2>(rec, w);
  sbc_analysis<M, 1>(rec, w);
}
#endif

#if defined(SBC_AVX2_PATH)
// Two channels of 8 subbands: both windowed at once, eight
// block-channels matrixed at once (blocks times two is a multiple of
// eight). (4 subbands go through tSBC_WINDOWS4_AVX2.)
template <int M, void (*idct8x)(const int32_t (*)[16], int32_t* const*)>
struct tSBC_WINDOWS_AVX2 {
  static_assert(M == 8);
  int32_t* outs[8];
  SBC_AVX2 void operator()(int blk, const int16_t* x0, const int16_t* x1, int32_t* row) {
    const int u = (blk * 2) % 8;
    sbc_window2_avx2<8>(kWindowPairs8x2, x0, x1, s32DCTY[u], s32DCTY[u + 1]);
    outs[u] = row;
    outs[u + 1] = row + SBC_MAX_NUM_OF_SUBBANDS;
    if (u == 6) idct8x(s32DCTY, outs);
  }
};

// Two channels of 4 subbands: the sums the matrixing takes of four
// blocks stay in registers and are matrixed from there, eight
// block-channels at once.
struct tSBC_WINDOWS4_AVX2 {
  v8si a[4];
  SBC_AVX2 void operator()(int blk, const int16_t* x0, const int16_t* x1, int32_t* row) {
    const int u = blk % 4;
    a[u] = v8si(sbc_window_sums4_avx2(x0, x1));
    if (u == 3) SBC_FastIDCT4x8Sums(a, row - 3 * SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS);
  }
};

SBC_AVX2 void sbc_analysis4_avx2(tSBC_ENCODER& rec) {
  tSBC_WINDOWS4_AVX2 w;
  sbc_analysis<4, 2>(rec, w);
}

template <int M, void (*idct8x)(const int32_t (*)[16], int32_t* const*)>
SBC_AVX2 void sbc_analysis_avx2(tSBC_ENCODER& rec) {
  tSBC_WINDOWS_AVX2<M, idct8x> w{};
  sbc_analysis<M, 2>(rec, w);
}
#endif

}  // namespace

std::span<const double> sbc_enc_prototype(int subbands) {
  if (subbands == 8) return kProto8;
  return kProto4;
}

void SbcAnalysisInit() {
  std::memset(s32X, 0, sizeof(s32X));
  ShiftCounter = 0;
}

void SbcAnalysisFilter8(tSBC_ENCODER& rec) {
#if defined(SBC_AVX2_PATH)
  if (rec.s16NumOfChannels == 2 && sbc_enc_avx2()) return sbc_analysis_avx2<8, SBC_FastIDCT8x8>(rec);
#endif
#if defined(SBC_NEON_PATH)
  if (sbc_enc_neon()) return sbc_analysis_neon<8>(rec);
#endif
#if defined(__SSE2__)
  sbc_analysis_frame_sse2<8>(rec);
#else
  sbc_analysis_plain<8, SBC_FastIDCT8>(rec);
#endif
}

void SbcAnalysisFilter4(tSBC_ENCODER& rec) {
#if defined(SBC_AVX2_PATH)
  if (rec.s16NumOfChannels == 2 && sbc_enc_avx2()) return sbc_analysis4_avx2(rec);
#endif
#if defined(SBC_NEON_PATH)
  if (sbc_enc_neon()) return sbc_analysis_neon<4>(rec);
#endif
#if defined(__SSE2__)
  sbc_analysis_frame_sse2<4>(rec);
#else
  sbc_analysis_plain<4, SBC_FastIDCT4>(rec);
#endif
}
