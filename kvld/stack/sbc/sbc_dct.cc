// Matrixing of the analysis filter: S[k] = 1/2 * sum over i of
// cos((k + 1/2)(i - M/2) pi / M) * Y[i]. Folding Y by the symmetries of
// the cosine leaves an M-point inverse DCT of
//   A[0] = Y[M/2], A[m] = Y[M/2 - m] + Y[M/2 + m] (m = 1..M/2),
//   A[m] = Y[M/2 + m] - Y[5M/2 - m] (m = M/2 + 1 .. M - 1),
// (Y[3M/2] has weight 0), split into its even and odd halves.
#include <cstdint>

#include "stack/sbc/sbc_enc_internal.h"

namespace {

// (x * c) >> 15 with a 64-bit product.
inline int32_t mul15(int32_t x, int32_t c) {
  return static_cast<int32_t>((int64_t(x) * c) >> 15);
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
  const int32_t a0 = y[4];
  const int32_t a1 = y[3] + y[5];
  const int32_t a2 = y[2] + y[6];
  const int32_t a3 = y[1] + y[7];
  const int32_t a4 = y[0] + y[8];
  const int32_t a5 = y[9] - y[15];
  const int32_t a6 = y[10] - y[14];
  const int32_t a7 = y[11] - y[13];

  const int32_t a4c = mul15(a4, kC4);
  const int32_t p0 = a0 + a4c;
  const int32_t p1 = a0 - a4c;
  const int32_t q0 = mul15(a2, kC2) + mul15(a6, kC6);
  const int32_t q1 = mul15(a2, kC6) - mul15(a6, kC2);
  const int64_t e[4] = {int64_t(p0) + q0, int64_t(p1) + q1, int64_t(p1) - q1,
                        int64_t(p0) - q0};

  const int64_t o[4] = {
      int64_t(mul15(a1, kC1)) + mul15(a3, kC3) + mul15(a5, kC5) +
          mul15(a7, kC7),
      int64_t(mul15(a1, kC3)) - mul15(a3, kC7) - mul15(a5, kC1) -
          mul15(a7, kC5),
      int64_t(mul15(a1, kC5)) - mul15(a3, kC1) + mul15(a5, kC7) +
          mul15(a7, kC3),
      int64_t(mul15(a1, kC7)) - mul15(a3, kC5) + mul15(a5, kC3) -
          mul15(a7, kC1)};

  for (int k = 0; k < 4; ++k) {
    s[k] = static_cast<int32_t>((e[k] + o[k]) >> 1);
    s[7 - k] = static_cast<int32_t>((e[k] - o[k]) >> 1);
  }
}

void SBC_FastIDCT4(const int32_t* y, int32_t* s) {
  const int32_t a0 = y[2];
  const int32_t a1 = y[1] + y[3];
  const int32_t a2 = y[0] + y[4];
  const int32_t a3 = y[5] - y[7];

  const int32_t h0 = a0 >> 1;
  const int32_t a2c = mul15(a2, kH2);
  const int32_t e0 = h0 + a2c;
  const int32_t e1 = h0 - a2c;
  const int32_t o0 = mul15(a1, kH1) + mul15(a3, kH3);
  const int32_t o1 = mul15(a1, kH3) - mul15(a3, kH1);
  s[0] = e0 + o0;
  s[1] = e1 + o1;
  s[2] = e1 - o1;
  s[3] = e0 - o0;
}
