// The micro-kernel with 512-bit vectors. Its A panel holds 8-row groups
// (pack_a8: for each k the eight values of the group's rows, rows past the
// packed count and depths past `depth` zero), so that one load gives eight
// rows; B is the 4-column panel of the other kernels, broadcast per column.
// A tile is three row groups (24 rows) by 4 columns: twelve independent
// accumulators cover the latency of the separate multiply and add. The
// per-element chain is the one of every micro-kernel: s = 0; s = s + a * b
// for each k in order; C = s or C = s + C.
#include <immintrin.h>

#include "matmul/matmul_internal.h"

namespace morvat::matmul {
namespace {

template <int G>
inline void tile(const double *a, u64 astride, const double *b, u64 kp, double *c, u64 ldc,
                 __mmask8 last, bool accumulate) {
  __m512d s[G][4];
  #pragma GCC unroll 16
  for (int g = 0; g < G; ++g)
    #pragma GCC unroll 16
    for (int q = 0; q < 4; ++q) s[g][q] = _mm512_setzero_pd();
#pragma GCC unroll 4
  for (u64 k = 0; k < kp; ++k) {
    __m512d av[G];
    #pragma GCC unroll 16
    for (int g = 0; g < G; ++g) av[g] = _mm512_load_pd(a + g * astride + 8 * k);
    #pragma GCC unroll 16
    for (int q = 0; q < 4; ++q) {
      const __m512d bq = _mm512_set1_pd(b[4 * k + q]);
      #pragma GCC unroll 16
      for (int g = 0; g < G; ++g) s[g][q] = _mm512_add_pd(s[g][q], _mm512_mul_pd(av[g], bq));
    }
  }
  #pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
    #pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      const __mmask8 mask = g == G - 1 ? last : __mmask8(0xff);
      double *cp = c + q * ldc + 8 * g;
      __m512d v = s[g][q];
      if (accumulate) v = _mm512_add_pd(v, _mm512_maskz_loadu_pd(mask, cp));
      _mm512_mask_storeu_pd(cp, mask, v);
    }
}

}  // namespace

void pack_a8(bool transposed, u64 rows, u64 depth, const double *src, u64 ld, double *dst) {
  const u64 r4 = rows & ~u64(3), groups = (r4 + 7) / 8, kp = (depth + 3) & ~u64(3);
  const u64 si = transposed ? ld : 1, sk = transposed ? 1 : ld;
  for (u64 g = 0; g < groups; ++g) {
    double *d = dst + g * 8 * kp;
    const u64 valid = r4 - 8 * g < 8 ? r4 - 8 * g : 8;
    const double *s = src + 8 * g * si;
    if (!transposed && valid == 8) {
      for (u64 k = 0; k < depth; ++k) _mm512_store_pd(d + 8 * k, _mm512_loadu_pd(s + k * sk));
    } else {
      for (u64 k = 0; k < depth; ++k)
        for (u64 q = 0; q < 8; ++q) d[8 * k + q] = q < valid ? s[q * si + k * sk] : 0.0;
    }
    for (u64 k = depth; k < kp; ++k) _mm512_store_pd(d + 8 * k, _mm512_setzero_pd());
  }
}

void dinner_avx512(u64 m, u64 n, u64 kp, const double *ap8, const double *bp, double *c, u64 ldc,
                   bool accumulate) {
  const u64 groups = (m + 7) / 8, astride = 8 * kp;
  const __mmask8 tail = m % 8 ? __mmask8(0x0f) : __mmask8(0xff);
  for (u64 cg = 0; cg < n / 4; ++cg) {
    const double *b = bp + cg * 4 * kp;
    double *cc = c + 4 * cg * ldc;
    u64 g = 0;
    for (; g + 3 <= groups; g += 3)
      tile<3>(ap8 + g * astride, astride, b, kp, cc + 8 * g, ldc, g + 3 == groups ? tail : 0xff, accumulate);
    if (groups - g == 2)
      tile<2>(ap8 + g * astride, astride, b, kp, cc + 8 * g, ldc, tail, accumulate);
    else if (groups - g == 1)
      tile<1>(ap8 + g * astride, astride, b, kp, cc + 8 * g, ldc, tail, accumulate);
  }
  _mm256_zeroupper();
}

}  // namespace morvat::matmul
