// Matrixing of the analysis filter: S[k] = 1/2 * sum over i of
// cos((k + 1/2)(i - M/2) pi / M) * Y[i]. Folding Y by the symmetries of
// the cosine leaves an M-point inverse DCT of
//   A[0] = Y[M/2], A[m] = Y[M/2 - m] + Y[M/2 + m] (m = 1..M/2),
//   A[m] = Y[M/2 + m] - Y[5M/2 - m] (m = M/2 + 1 .. M - 1),
// (Y[3M/2] has weight 0), split into its even and odd halves.
#include <cstdint>
#include <type_traits>

#include "stack/sbc/sbc_enc_internal.h"

namespace {

// Intermediate values all fit in 32 bits; on a 64-bit processor they are
// kept register wide, which saves the widening before each product.
using tACC = std::conditional_t<(sizeof(void*) >= 8), int64_t, int32_t>;

// (x * c) >> 15 with a 64-bit product.
inline tACC mul15(tACC x, int32_t c) {
  return static_cast<tACC>((int64_t(x) * c) >> 15);
}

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

}  // namespace

void SBC_FastIDCT8(const int32_t* y, int32_t* s) {
  const tACC a0 = y[4];
  const tACC a1 = tACC(y[3]) + y[5];
  const tACC a2 = tACC(y[2]) + y[6];
  const tACC a3 = tACC(y[1]) + y[7];
  const tACC a4 = tACC(y[0]) + y[8];
  const tACC a5 = tACC(y[9]) - y[15];
  const tACC a6 = tACC(y[10]) - y[14];
  const tACC a7 = tACC(y[11]) - y[13];

  const tACC a4c = mul15(a4, kC4);
  const tACC p0 = a0 + a4c;
  const tACC p1 = a0 - a4c;
  const tACC q0 = mul15(a2, kC2) + mul15(a6, kC6);
  const tACC q1 = mul15(a2, kC6) - mul15(a6, kC2);
  const int64_t e0 = int64_t(p0) + q0;
  const int64_t e1 = int64_t(p1) + q1;
  const int64_t e2 = int64_t(p1) - q1;
  const int64_t e3 = int64_t(p0) - q0;

  // Odd half by rotations through (c1, c7) and (c3, c5), then cos(pi/4):
  //   o0 = a1 c1 + a3 c3 + a5 c5 + a7 c7    o3 = a1 c7 - a3 c5 + a5 c3 - a7 c1
  //   o1 = a1 c3 - a3 c7 - a5 c1 - a7 c5    o2 = a1 c5 - a3 c1 + a5 c7 + a7 c3
  const tACC b4 = mul15(a1, kC7) - mul15(a7, kC1);
  const tACC b7 = mul15(a1, kC1) + mul15(a7, kC7);
  const tACC b5 = mul15(a5, kC3) - mul15(a3, kC5);
  const tACC b6 = mul15(a5, kC5) + mul15(a3, kC3);
  const tACC d4 = b4 + b5;
  const tACC d5 = b4 - b5;
  const tACC d6 = b7 - b6;
  const tACC d7 = b7 + b6;
  const int64_t o0 = d7;
  const int64_t o1 = mul15(d6 + d5, kC4);
  const int64_t o2 = mul15(d6 - d5, kC4);
  const int64_t o3 = d4;

  // The sums can pass 2^31 only on input built to do so; halved they fit.
  s[0] = static_cast<int32_t>((e0 + o0) >> 1);
  s[1] = static_cast<int32_t>((e1 + o1) >> 1);
  s[2] = static_cast<int32_t>((e2 + o2) >> 1);
  s[3] = static_cast<int32_t>((e3 + o3) >> 1);
  s[4] = static_cast<int32_t>((e3 - o3) >> 1);
  s[5] = static_cast<int32_t>((e2 - o2) >> 1);
  s[6] = static_cast<int32_t>((e1 - o1) >> 1);
  s[7] = static_cast<int32_t>((e0 - o0) >> 1);
}

void SBC_FastIDCT4(const int32_t* y, int32_t* s) {
  const tACC a0 = y[2];
  const tACC a1 = tACC(y[1]) + y[3];
  const tACC a2 = tACC(y[0]) + y[4];
  const tACC a3 = tACC(y[5]) - y[7];

  const tACC h0 = a0 >> 1;
  const tACC a2c = mul15(a2, kH2);
  const tACC e0 = h0 + a2c;
  const tACC e1 = h0 - a2c;
  const tACC o0 = mul15(a1, kH1) + mul15(a3, kH3);
  const tACC o1 = mul15(a1, kH3) - mul15(a3, kH1);
  s[0] = int32_t(e0 + o0);
  s[1] = int32_t(e1 + o1);
  s[2] = int32_t(e1 - o1);
  s[3] = int32_t(e0 - o0);
}
