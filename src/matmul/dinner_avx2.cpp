// The micro-kernel over 4-row panels with 256-bit vectors: a tile of two row
// groups (8 rows) by one column group (4 columns), B broadcast per column.
// Same per-element chain as the SSE2 kernel: s = 0; s = s + a * b for each
// k in order; C = s or C = s + C.
#include <immintrin.h>

#include "matmul/matmul_internal.h"

namespace morvat::matmul {
namespace {

template <int G>
inline void tile(const double *a, u64 astride, const double *b, u64 kp, double *c, u64 ldc, bool accumulate) {
  __m256d s[G][4];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g)
#pragma GCC unroll 16
    for (int q = 0; q < 4; ++q) s[g][q] = _mm256_setzero_pd();
#pragma GCC unroll 4
  for (u64 k = 0; k < kp; ++k) {
    __m256d av[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) av[g] = _mm256_loadu_pd(a + g * astride + 4 * k);
#pragma GCC unroll 16
    for (int q = 0; q < 4; ++q) {
      const __m256d bq = _mm256_broadcast_sd(b + 4 * k + q);
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) s[g][q] = _mm256_add_pd(s[g][q], _mm256_mul_pd(av[g], bq));
    }
  }
#pragma GCC unroll 16
  for (int q = 0; q < 4; ++q)
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      double *cp = c + q * ldc + 4 * g;
      __m256d v = s[g][q];
      if (accumulate) v = _mm256_add_pd(v, _mm256_loadu_pd(cp));
      _mm256_storeu_pd(cp, v);
    }
}

}  // namespace

void dinner_avx2(u64 m, u64 n, u64 kp, const double *ap, const double *bp, double *c, u64 ldc,
                 bool accumulate) {
  const u64 groups = m / 4, astride = 4 * kp;
  for (u64 cg = 0; cg < n / 4; ++cg) {
    const double *b = bp + cg * 4 * kp;
    double *cc = c + 4 * cg * ldc;
    u64 g = 0;
    for (; g + 2 <= groups; g += 2) tile<2>(ap + g * astride, astride, b, kp, cc + 4 * g, ldc, accumulate);
    if (g < groups) tile<1>(ap + g * astride, astride, b, kp, cc + 4 * g, ldc, accumulate);
  }
  _mm256_zeroupper();
}

}  // namespace morvat::matmul
