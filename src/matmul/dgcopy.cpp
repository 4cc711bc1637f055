// Packing of op(A) rows and op(B) columns into 4-wide panels (PANELS.md):
// group g holds, for k = 0 .. kp-1, the four values of its rows (columns)
// at depth k; depths from `depth` to kp-1 are zero. Only the largest
// multiple of four rows (columns) is packed.
#include "matmul/matmul_internal.h"
#include "morvat.h"

namespace {

using morvat::matmul::u64;

// stride_i: distance between consecutive rows (columns) of the operand in
// the stored matrix; stride_k: between consecutive depths.
inline void pack4(u64 count, u64 depth, const double *src, u64 stride_i, u64 stride_k, double *dst) {
  const u64 groups = count / 4, kp = (depth + 3) & ~u64(3);
  for (u64 g = 0; g < groups; ++g) {
    const double *s = src + 4 * g * stride_i;
    double *d = dst + g * 4 * kp;
    for (u64 k = 0; k < depth; ++k)
      for (u64 q = 0; q < 4; ++q) d[4 * k + q] = s[q * stride_i + k * stride_k];
    for (u64 k = depth; k < kp; ++k)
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
