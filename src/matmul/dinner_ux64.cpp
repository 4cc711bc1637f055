// The 4 x 4 SSE2 micro-kernel over packed panels and the two exported
// micro-kernels (contract in PANELS.md).
#include <emmintrin.h>

#include "matmul/matmul_internal.h"
#include "morvat.h"

namespace morvat::matmul {

/* For each column group: B is expanded into `work` with every value twice
 * side by side (4 pairs per depth), so the inner loop multiplies by plain
 * loads. For each row group eight two-lane accumulators (rows 0-1 and 2-3
 * of each column) start at zero and add a * b for k = 0 .. kp-1. */
void dinner_sse2(u64 m, u64 n, u64 kp, const double *ap, const double *bp, double *c, u64 ldc, double *work,
                 bool accumulate) {
  for (u64 cg = 0; cg < n / 4; ++cg) {
    const double *b = bp + cg * 4 * kp;
    for (u64 k = 0; k < 4 * kp; ++k) _mm_store_pd(work + 2 * k, _mm_set1_pd(b[k]));
    double *cc = c + 4 * cg * ldc;
    for (u64 rg = 0; rg < m / 4; ++rg) {
      const double *a = ap + rg * 4 * kp;
      __m128d lo[4], hi[4];
#pragma GCC unroll 16
      for (int q = 0; q < 4; ++q) lo[q] = hi[q] = _mm_setzero_pd();
      for (u64 k = 0; k < kp; ++k) {
        const __m128d a01 = _mm_loadu_pd(a + 4 * k), a23 = _mm_loadu_pd(a + 4 * k + 2);
#pragma GCC unroll 16
        for (int q = 0; q < 4; ++q) {
          const __m128d bq = _mm_load_pd(work + 8 * k + 2 * q);
          lo[q] = _mm_add_pd(lo[q], _mm_mul_pd(a01, bq));
          hi[q] = _mm_add_pd(hi[q], _mm_mul_pd(a23, bq));
        }
      }
#pragma GCC unroll 16
      for (int q = 0; q < 4; ++q) {
        double *cp = cc + q * ldc + 4 * rg;
        if (accumulate) {
          lo[q] = _mm_add_pd(lo[q], _mm_loadu_pd(cp));
          hi[q] = _mm_add_pd(hi[q], _mm_loadu_pd(cp + 2));
        }
        _mm_storeu_pd(cp, lo[q]);
        _mm_storeu_pd(cp + 2, hi[q]);
      }
    }
  }
}

}  // namespace morvat::matmul

using namespace morvat::matmul;

namespace {

// Both exported kernels read the same panels; the AVX2 form needs no
// expanded copy of B and gives the same bits.
void dinner(u64 m, u64 n, u64 kp, const double *ap, const double *bp, double *c, u64 ldc, double *work,
            bool accumulate) {
  if (isa() >= kAvx2)
    dinner_avx2(m, n, kp, ap, bp, c, ldc, accumulate);
  else
    dinner_sse2(m, n, kp, ap, bp, c, ldc, work, accumulate);
}

}  // namespace

extern "C" {

MORVAT_API void __qalto_dinnerz_roll_ux64(const uint64_t *m, const uint64_t *n, const uint64_t *kp,
                                          const double *apanel, const double *bpanel, const uint64_t *,
                                          double *C, const uint64_t *ldc, double *work, const double *) {
  dinner(*m, *n, *kp, apanel, bpanel, C, *ldc, work, false);
}

MORVAT_API void __qalto_dinner_ux64(const uint64_t *m, const uint64_t *n, const uint64_t *,
                                    const double *apanel, const double *bpanel, const uint64_t *, double *C,
                                    const uint64_t *ldc, double *work) {
  dinner(*m, *n, kBlockDepth, apanel, bpanel, C, *ldc, work, true);
}

}  // extern "C"
