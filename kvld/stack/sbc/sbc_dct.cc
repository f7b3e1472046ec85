// Matrixing of the analysis filter: S[k] = 1/2 * sum over i of
// cos((k + 1/2)(i - M/2) pi / M) * Y[i]. Folding Y by the symmetries of
// the cosine leaves an M-point inverse DCT of
//   A[0] = Y[M/2], A[m] = Y[M/2 - m] + Y[M/2 + m] (m = 1..M/2),
//   A[m] = Y[M/2 + m] - Y[5M/2 - m] (m = M/2 + 1 .. M - 1),
// (Y[3M/2] has weight 0), split into its even and odd halves.
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "stack/sbc/sbc_enc_internal.h"

#if defined(SBC_NEON_PATH)
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

// Intermediate values all fit in 32 bits; on a 64-bit processor they are
// kept register wide, which saves the widening before each product.
using tACC = std::conditional_t<(sizeof(void*) >= 8), int64_t, int32_t>;

// (x * c) >> 15 with a 64-bit product.
inline tACC mul15(tACC x, int32_t c) {
  return static_cast<tACC>((int64_t(x) * c) >> 15);
}

#if defined(__SSE2__)
// (x * c) >> 15 per lane, exactly, for 0 <= c < 2^15, in 16-bit products:
// with x = h * 2^16 + l (h signed, l unsigned, both 16 bits),
//   (x * c) >> 15 = 2 * h * c + ((l * 2c) >> 16),
// the first term whole and within 31 bits, the second below 2^15. For
// c < 2^14 (the constants of 4 subbands) 2c is a 16-bit factor, which
// saves the doubling.
inline v4si mul15(v4si x, int32_t c) {
  const __m128i low = _mm_mulhi_epu16(__m128i(x), _mm_set1_epi32(2 * c));
  if (c < (1 << 14)) {
    const __m128i high = _mm_madd_epi16(__m128i(x), _mm_set1_epi32(int32_t(uint32_t(2 * c) << 16)));
    return v4si(_mm_add_epi32(high, low));
  }
  const __m128i high = _mm_madd_epi16(__m128i(x), _mm_set1_epi32(int32_t(uint32_t(c) << 16)));
  return v4si(_mm_add_epi32(_mm_slli_epi32(high, 1), low));
}
#endif

#if defined(SBC_NEON_PATH)
// (x * c) >> 15 per lane, exactly, for 0 <= c < 2^15: the doubling
// multiply that keeps the high half of the product gives
// (2 * x * c * 2^16) >> 32, and saturates only for two factors of -2^31.
SBC_NEON inline v4si mul15(v4si x, int32_t c) {
  return v4si(vqdmulhq_n_s32(int32x4_t(x), int32_t(uint32_t(c) << 16)));
}
#endif

#if defined(SBC_AVX2_PATH)
// The same for eight lanes, with the processor's 256-bit integer unit.
SBC_AVX2 inline v8si mul15(v8si x, int32_t c) {
  const __m256i low = _mm256_mulhi_epu16(__m256i(x), _mm256_set1_epi32(2 * c));
  if (c < (1 << 14)) {
    const __m256i high =
        _mm256_madd_epi16(__m256i(x), _mm256_set1_epi32(int32_t(uint32_t(2 * c) << 16)));
    return v8si(_mm256_add_epi32(high, low));
  }
  const __m256i high =
      _mm256_madd_epi16(__m256i(x), _mm256_set1_epi32(int32_t(uint32_t(c) << 16)));
  return v8si(_mm256_add_epi32(_mm256_slli_epi32(high, 1), low));
}
#endif

// 2^15 times cos(k pi / 16).
constexpr int32_t kC1 = 32138;  // cos(pi/16)
constexpr int32_t kC2 = 30273;  // cos(pi/8)
constexpr int32_t kC3 = 27245;  // cos(3pi/16)
constexpr int32_t kC4 = 23170;  // cos(pi/4)
constexpr int32_t kC5 = 18204;  // sin(3pi/16)
constexpr int32_t kC6 = 12539;  // sin(pi/8)
constexpr int32_t kC7 = 6392;   // sin(pi/16)

// 2^14 times cos(k pi / 8): the products come out halved.
constexpr int32_t kH2 = 11585;  // cos(pi/4)
constexpr int32_t kH1 = 15136;  // cos(pi/8)
constexpr int32_t kH3 = 6269;   // sin(pi/8)

// The factorisations, for one block (T = tACC) or for four side by side
// (T = four 32-bit lanes). y holds the partial sums, s gets the samples.
template <typename T>
[[gnu::always_inline]] inline void idct8(const T* y, T* s) {
  const T a0 = y[4];
  const T a1 = y[3] + y[5];
  const T a2 = y[2] + y[6];
  const T a3 = y[1] + y[7];
  const T a4 = y[0] + y[8];
  const T a5 = y[9] - y[15];
  const T a6 = y[10] - y[14];
  const T a7 = y[11] - y[13];

  const T a4c = mul15(a4, kC4);
  const T p0 = a0 + a4c;
  const T p1 = a0 - a4c;
  const T q0 = mul15(a2, kC2) + mul15(a6, kC6);
  const T q1 = mul15(a2, kC6) - mul15(a6, kC2);
  const T e0 = p0 + q0;
  const T e1 = p1 + q1;
  const T e2 = p1 - q1;
  const T e3 = p0 - q0;

  // Odd half by rotations through (c1, c7) and (c3, c5), then cos(pi/4):
  //   o0 = a1 c1 + a3 c3 + a5 c5 + a7 c7    o3 = a1 c7 - a3 c5 + a5 c3 - a7 c1
  //   o1 = a1 c3 - a3 c7 - a5 c1 - a7 c5    o2 = a1 c5 - a3 c1 + a5 c7 + a7 c3
  const T b4 = mul15(a1, kC7) - mul15(a7, kC1);
  const T b7 = mul15(a1, kC1) + mul15(a7, kC7);
  const T b5 = mul15(a5, kC3) - mul15(a3, kC5);
  const T b6 = mul15(a5, kC5) + mul15(a3, kC3);
  const T d4 = b4 + b5;
  const T d5 = b4 - b5;
  const T d6 = b7 - b6;
  const T d7 = b7 + b6;
  const T o0 = d7;
  const T o1 = mul15(d6 + d5, kC4);
  const T o2 = mul15(d6 - d5, kC4);
  const T o3 = d4;

  // e + o can pass 2^31 on input built to do so; halved it fits.
  s[0] = half_sum(e0, o0);
  s[1] = half_sum(e1, o1);
  s[2] = half_sum(e2, o2);
  s[3] = half_sum(e3, o3);
  s[4] = half_diff(e3, o3);
  s[5] = half_diff(e2, o2);
  s[6] = half_diff(e1, o1);
  s[7] = half_diff(e0, o0);
}

// The 4-subband factorisation from the sums of partial sums it takes,
// a0 = y[2], a1 = y[1] + y[3], a2 = y[0] + y[4], a3 = y[5] - y[7] (y[6]
// has weight 0).
template <typename T>
[[gnu::always_inline]] inline void idct4_sums(const T& a0, const T& a1, const T& a2, const T& a3,
                                              T* s) {
  const T h0 = a0 >> 1;
  const T a2c = mul15(a2, kH2);
  const T e0 = h0 + a2c;
  const T e1 = h0 - a2c;
  const T o0 = mul15(a1, kH1) + mul15(a3, kH3);
  const T o1 = mul15(a1, kH3) - mul15(a3, kH1);
  s[0] = e0 + o0;
  s[1] = e1 + o1;
  s[2] = e1 - o1;
  s[3] = e0 - o0;
}

template <typename T>
[[gnu::always_inline]] inline void idct4(const T* y, T* s) {
  idct4_sums<T>(y[2], y[1] + y[3], y[0] + y[4], y[5] - y[7], s);
}

template <int N, int M, void (*F)(const tACC*, tACC*)>
inline void idct_one(const int32_t* y, int32_t* s) {
  tACC in[N];
  tACC out[M];
  SBC_UNROLL
  for (int i = 0; i < N; ++i) in[i] = y[i];
  F(in, out);
  SBC_UNROLL
  for (int k = 0; k < M; ++k) s[k] = static_cast<int32_t>(out[k]);
}

#if defined(__SSE2__)
// Transposes rows r[0..3] of four lanes into columns.
inline void transpose4(v4si* r) {
  const __m128i t0 = _mm_unpacklo_epi32(__m128i(r[0]), __m128i(r[1]));
  const __m128i t1 = _mm_unpacklo_epi32(__m128i(r[2]), __m128i(r[3]));
  const __m128i t2 = _mm_unpackhi_epi32(__m128i(r[0]), __m128i(r[1]));
  const __m128i t3 = _mm_unpackhi_epi32(__m128i(r[2]), __m128i(r[3]));
  r[0] = v4si(_mm_unpacklo_epi64(t0, t1));
  r[1] = v4si(_mm_unpackhi_epi64(t0, t1));
  r[2] = v4si(_mm_unpacklo_epi64(t2, t3));
  r[3] = v4si(_mm_unpackhi_epi64(t2, t3));
}
#elif defined(SBC_NEON_PATH)
SBC_NEON inline void transpose4(v4si* r) {
  const int32x4x2_t t01 = vtrnq_s32(int32x4_t(r[0]), int32x4_t(r[1]));
  const int32x4x2_t t23 = vtrnq_s32(int32x4_t(r[2]), int32x4_t(r[3]));
  r[0] = v4si(vcombine_s32(vget_low_s32(t01.val[0]), vget_low_s32(t23.val[0])));
  r[1] = v4si(vcombine_s32(vget_low_s32(t01.val[1]), vget_low_s32(t23.val[1])));
  r[2] = v4si(vcombine_s32(vget_high_s32(t01.val[0]), vget_high_s32(t23.val[0])));
  r[3] = v4si(vcombine_s32(vget_high_s32(t01.val[1]), vget_high_s32(t23.val[1])));
}
#endif

#if defined(__SSE2__) || defined(SBC_NEON_PATH)

// N partial sums of four blocks in, M samples of each out.
template <int N, int M, void (*F)(const v4si*, v4si*)>
[[gnu::always_inline]] inline void idct_four(const int32_t (*y)[16], int32_t* const* s) {
  v4si in[N];
  SBC_UNROLL
  for (int g = 0; g < N; g += 4) {
    SBC_UNROLL
    for (int u = 0; u < 4; ++u) std::memcpy(&in[g + u], y[u] + g, sizeof(v4si));
    transpose4(in + g);
  }
  v4si out[M];
  F(in, out);
  SBC_UNROLL
  for (int g = 0; g < M; g += 4) {
    transpose4(out + g);
    SBC_UNROLL
    for (int u = 0; u < 4; ++u) std::memcpy(s[u] + g, &out[g + u], sizeof(v4si));
  }
}
#endif

#if defined(__SSE2__)
// The matrixing of a frame: N partial sums of each of count
// block-channels in, M samples of each out, four block-channels at a
// time, the loop's constants in registers.
template <int N, int M, void (*F)(const v4si*, v4si*)>
inline void idct_frame(const int32_t (*y)[N], int count, int nch, int32_t* rows) {
  const int stride = 16 / nch;
  for (int u = 0; u < count; u += 4) {
    v4si in[N];
    SBC_UNROLL
    for (int g = 0; g < N; g += 4) {
      SBC_UNROLL
      for (int k = 0; k < 4; ++k) std::memcpy(&in[g + k], y[u + k] + g, sizeof(v4si));
      transpose4(in + g);
    }
    v4si out[M];
    F(in, out);
    int32_t* s = rows + u * stride;
    SBC_UNROLL
    for (int g = 0; g < M; g += 4) {
      transpose4(out + g);
      SBC_UNROLL
      for (int k = 0; k < 4; ++k) std::memcpy(s + k * stride + g, &out[g + k], sizeof(v4si));
    }
  }
}
#endif

#if defined(SBC_AVX2_PATH)
// Transposes the 4 x 4 blocks of lanes within each 128-bit half: rows
// r[0..3], lanes k of half h -> row k of half h holds lane r of half h.
SBC_AVX2 inline void transpose4x2(v8si* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(__m256i(r[0]), __m256i(r[1]));
  const __m256i t1 = _mm256_unpacklo_epi32(__m256i(r[2]), __m256i(r[3]));
  const __m256i t2 = _mm256_unpackhi_epi32(__m256i(r[0]), __m256i(r[1]));
  const __m256i t3 = _mm256_unpackhi_epi32(__m256i(r[2]), __m256i(r[3]));
  r[0] = v8si(_mm256_unpacklo_epi64(t0, t1));
  r[1] = v8si(_mm256_unpackhi_epi64(t0, t1));
  r[2] = v8si(_mm256_unpacklo_epi64(t2, t3));
  r[3] = v8si(_mm256_unpackhi_epi64(t2, t3));
}

// N partial sums of eight blocks in, M samples of each out: lanes 0..3
// carry blocks 0..3 and lanes 4..7 blocks 4..7.
template <int N, int M, void (*F)(const v8si*, v8si*)>
SBC_AVX2 inline void idct_eight(const int32_t (*y)[16], int32_t* const* s) {
  v8si in[N];
  SBC_UNROLL
  for (int g = 0; g < N; g += 4) {
    SBC_UNROLL
    for (int u = 0; u < 4; ++u) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y[u] + g));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y[u + 4] + g));
      in[g + u] = v8si(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1));
    }
    transpose4x2(in + g);
  }
  v8si out[M];
  F(in, out);
  SBC_UNROLL
  for (int g = 0; g < M; g += 4) {
    transpose4x2(out + g);
    SBC_UNROLL
    for (int u = 0; u < 4; ++u) {
      const __m256i v = __m256i(out[g + u]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s[u] + g), _mm256_castsi256_si128(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s[u + 4] + g), _mm256_extracti128_si256(v, 1));
    }
  }
}
#endif

}  // namespace

void SBC_FastIDCT8(const int32_t* y, int32_t* s) {
  idct_one<16, 8, idct8<tACC>>(y, s);
}

void SBC_FastIDCT4(const int32_t* y, int32_t* s) {
  idct_one<8, 4, idct4<tACC>>(y, s);
}

#if defined(__SSE2__)
void SBC_FastIDCT8x4(const int32_t (*y)[16], int32_t* const* s) {
  idct_four<16, 8, idct8<v4si>>(y, s);
}

void SBC_FastIDCT4x4(const int32_t (*y)[16], int32_t* const* s) {
  idct_four<8, 4, idct4<v4si>>(y, s);
}
void SBC_FastIDCT8Frame(const int32_t (*y)[16], int count, int nch, int32_t* rows) {
  idct_frame<16, 8, idct8<v4si>>(y, count, nch, rows);
}

void SBC_FastIDCT4Frame(const int32_t (*y)[8], int count, int nch, int32_t* rows) {
  idct_frame<8, 4, idct4<v4si>>(y, count, nch, rows);
}
#elif defined(SBC_NEON_PATH)
SBC_NEON void SBC_FastIDCT8x4(const int32_t (*y)[16], int32_t* const* s) {
  idct_four<16, 8, idct8<v4si>>(y, s);
}

SBC_NEON void SBC_FastIDCT4x4(const int32_t (*y)[16], int32_t* const* s) {
  idct_four<8, 4, idct4<v4si>>(y, s);
}

bool sbc_enc_neon_allowed = true;

bool sbc_enc_neon() {
  static const bool has = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
  return has && sbc_enc_neon_allowed;
}
#endif

#if defined(SBC_AVX2_PATH)
SBC_AVX2 void SBC_FastIDCT8x8(const int32_t (*y)[16], int32_t* const* s) {
  idct_eight<16, 8, idct8<v8si>>(y, s);
}


SBC_AVX2 void SBC_FastIDCT4x8Sums(const v8si* a, int32_t* rows) {
  // Transposed within each half, in[k] holds sum k of the four blocks of
  // one channel in each half; transposed back, out[b] holds block b.
  v8si in[4] = {a[0], a[1], a[2], a[3]};
  transpose4x2(in);
  v8si out[4];
  idct4_sums<v8si>(in[2], in[1], in[0], in[3], out);
  transpose4x2(out);
  SBC_UNROLL
  for (int b = 0; b < 4; ++b) {
    const __m256i v = __m256i(out[b]);
    int32_t* row = rows + b * SBC_MAX_NUM_OF_CHANNELS * SBC_MAX_NUM_OF_SUBBANDS;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + SBC_MAX_NUM_OF_SUBBANDS),
                     _mm256_extracti128_si256(v, 1));
  }
}
bool sbc_enc_avx2_allowed = true;

bool sbc_enc_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && sbc_enc_avx2_allowed;
}
#endif
