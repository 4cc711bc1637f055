// Packing of op(A) rows and op(B) columns into 4-wide panels (PANELS.md):
// group g holds, for k = 0 .. kp-1, the four values of its rows (columns)
// at depth k; depths from `depth` to kp-1 are zero. Only the largest
// multiple of four rows (columns) is packed.
#include <emmintrin.h>

#include "matmul/matmul_internal.h"
#include "morvat.h"

namespace {

using morvat::matmul::u64;

// stride_i: distance between consecutive rows (columns) of the operand in
// the stored matrix; stride_k: between consecutive depths. The two stored
// layouts move two values at a time (SSE2, present on every x86-64): with
// stride_i 1 a group's four values at one depth are contiguous; with
// stride_k 1 each of its four lines is, and 2 x 2 blocks are turned over.
inline void pack4(u64 count, u64 depth, const double *src, u64 stride_i, u64 stride_k, double *dst) {
  const u64 groups = count / 4, kp = (depth + 3) & ~u64(3);
  for (u64 g = 0; g < groups; ++g) {
    const double *s = src + 4 * g * stride_i;
    double *d = dst + g * 4 * kp;
    u64 k = 0;
    if (stride_i == 1) {
      for (; k < depth; ++k) {
        const double *sk = s + k * stride_k;
        _mm_storeu_pd(d + 4 * k, _mm_loadu_pd(sk));
        _mm_storeu_pd(d + 4 * k + 2, _mm_loadu_pd(sk + 2));
      }
    } else if (stride_k == 1) {
      const double *s0 = s, *s1 = s + stride_i, *s2 = s + 2 * stride_i, *s3 = s + 3 * stride_i;
      for (; k + 2 <= depth; k += 2) {
        const __m128d r0 = _mm_loadu_pd(s0 + k), r1 = _mm_loadu_pd(s1 + k), r2 = _mm_loadu_pd(s2 + k),
                      r3 = _mm_loadu_pd(s3 + k);
        _mm_storeu_pd(d + 4 * k, _mm_unpacklo_pd(r0, r1));
        _mm_storeu_pd(d + 4 * k + 2, _mm_unpacklo_pd(r2, r3));
        _mm_storeu_pd(d + 4 * k + 4, _mm_unpackhi_pd(r0, r1));
        _mm_storeu_pd(d + 4 * k + 6, _mm_unpackhi_pd(r2, r3));
      }
    }
    for (; k < depth; ++k)
      for (u64 q = 0; q < 4; ++q) d[4 * k + q] = s[q * stride_i + k * stride_k];
    for (k = depth; k < kp; ++k)
      for (u64 q = 0; q < 4; ++q) d[4 * k + q] = 0;
  }
}

}  // namespace

extern "C" {

MORVAT_API void __qalto_dgcopyan_ux64(uint64_t rows, uint64_t depth, const double *src, uint64_t ld,
                                      double *dst) {
  pack4(rows, depth, src, 1, ld, dst);
}
MORVAT_API void __qalto_dgcopyat_ux64(uint64_t rows, uint64_t depth, const double *src, uint64_t ld,
                                      double *dst) {
  pack4(rows, depth, src, ld, 1, dst);
}
MORVAT_API void __qalto_dgcopybn_nrd(uint64_t depth, uint64_t cols, const double *src, uint64_t ld,
                                     double *dst) {
  pack4(cols, depth, src, ld, 1, dst);
}
MORVAT_API void __qalto_dgcopybt_nrd(uint64_t depth, uint64_t cols, const double *src, uint64_t ld,
                                     double *dst) {
  pack4(cols, depth, src, 1, ld, dst);
}

}  // extern "C"
