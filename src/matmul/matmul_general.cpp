// Exported general kernels, clearing routines and double-precision
// matrix-vector kernels, and the choice of implementation level.
#include <cstdlib>
#include <cstring>

#include "common/dispatch_masks.h"
#include "matmul/matmul_internal.h"
#include "morvat.h"

namespace morvat::matmul {

int isa_limit = kAvx512;

isa_level isa() {
  uint64_t w;
  while ((w = __atomic_load_n(&__qalto_cpu_feature_indicator_x[0], __ATOMIC_RELAXED)) == 0)
    __qalto_cpu_features_init_x();
  auto has = [w](uint64_t mask) { return (w & mask) == mask; };
  isa_level l = has(MORVAT_MASK_a) ? kAvx512 : has(MORVAT_MASK_V) ? kAvx2 : kSse2;
  return l < isa_limit ? l : isa_level(isa_limit);
}

const general_set &general_for(isa_level level) {
  return level >= kAvx512 ? general_avx512 : level == kAvx2 ? general_avx2 : general_sse2;
}

namespace {

// Columns that lie end to end are cleared as one span, which costs about
// half as much as a call per column; in pieces, so that the C library keeps
// to stores that leave C in the caches for the product about to read it.
constexpr u64 kClearPiece = 262144;  // bytes

template <class E>
void clear(E *c, u64 rows, u64 cols, u64 ld) {
  if (!rows || !cols) return;
  if (ld == rows && cols <= ~u64(0) / sizeof(E) / rows) {
    char *p = reinterpret_cast<char *>(c);
    for (u64 left = rows * cols * sizeof(E); left;) {
      const u64 n = left < kClearPiece ? left : kClearPiece;
      std::memset(p, 0, n);
      p += n;
      left -= n;
    }
    return;
  }
  for (u64 j = 0; j < cols; ++j)
    for (u64 i = 0; i < rows; ++i) c[i + j * ld] = E{};
}

// y = A x, A stored M x K: per element, from zero, y = x(k) * A(i, k) + y in
// increasing k.
void mv_n(const double *A, const double *x, double *y, u64 M, u64 K, u64 lda, u64 incx) {
  if (!M) return;
  for (u64 i = 0; i < M; ++i) y[i] = 0;
  for (u64 k = 0; k < K; ++k) {
    const double xk = x[k * incx];
    const double *__restrict a = A + k * lda;
    double *__restrict yy = y;
    for (u64 i = 0; i < M; ++i) yy[i] = xk * a[i] + yy[i];
  }
}

// y = A^T x, A stored K x M: per element a dot product from zero.
void mv_t(const double *A, const double *x, double *y, u64 K, u64 M, u64 lda, u64 incx) {
  if (!M) return;
  for (u64 i = 0; i < M; ++i) y[i] = 0;
  if (!K) return;
  for (u64 i = 0; i < M; ++i) {
    double s = y[i];
    for (u64 k = 0; k < K; ++k) s = s + x[k * incx] * A[k + i * lda];
    y[i] = s;
  }
}

}  // namespace
}  // namespace morvat::matmul

using namespace morvat::matmul;

extern "C" {

#define MORVAT_CLEAR(type, T, E)                                                                   \
  MORVAT_API void _MATMUL_##type##_n_n_pst_init(T *c, uint64_t rows, uint64_t cols, uint64_t ld) { \
    clear(reinterpret_cast<E *>(c), rows, cols, ld);                                               \
  }
MORVAT_CLEAR(r4, float, float)
MORVAT_CLEAR(r8, double, double)
MORVAT_CLEAR(c4, float, c4)
MORVAT_CLEAR(c8, double, c8)
#undef MORVAT_CLEAR

#define MORVAT_GENERAL(type, T, ty, a, b, p)                                                         \
  MORVAT_API void _MATMUL_##type##_##a##_##b##_pst_General(const T *A, const T *B, T *C, uint64_t M, \
                                                           uint64_t N, uint64_t K, uint64_t lda,     \
                                                           uint64_t ldb, uint64_t ldc) {             \
    const isa_level level = isa();                                                                   \
    if (packed_general(ty, p, level, A, B, C, M, N, K, lda, ldb, ldc)) return;                       \
    general_for(level).fn[ty][p](A, B, C, M, N, K, lda, ldb, ldc);                                   \
  }
#define MORVAT_GENERAL4(type, T, ty)     \
  MORVAT_GENERAL(type, T, ty, n, n, kNN) \
  MORVAT_GENERAL(type, T, ty, n, t, kNT) \
  MORVAT_GENERAL(type, T, ty, t, n, kTN) \
  MORVAT_GENERAL(type, T, ty, t, t, kTT)
MORVAT_GENERAL4(r4, float, kR4)
MORVAT_GENERAL4(r8, double, kR8)
MORVAT_GENERAL4(c4, float, kC4)
MORVAT_GENERAL4(c8, double, kC8)
#undef MORVAT_GENERAL4
#undef MORVAT_GENERAL

MORVAT_API void MATMUL_v_nn_pst(const double *A, const double *x, double *y, uint64_t M, uint64_t K,
                                uint64_t lda) {
  mv_n(A, x, y, M, K, lda, 1);
}
MORVAT_API void MATMUL_v_nt_pst(const double *A, const double *x, double *y, uint64_t M, uint64_t K,
                                uint64_t lda, uint64_t incx) {
  mv_n(A, x, y, M, K, lda, incx);
}
MORVAT_API void MATMUL_v_tn_pst(const double *A, const double *x, double *y, uint64_t K, uint64_t M,
                                uint64_t lda) {
  mv_t(A, x, y, K, M, lda, 1);
}
MORVAT_API void MATMUL_v_tt_pst(const double *A, const double *x, double *y, uint64_t K, uint64_t M,
                                uint64_t lda, uint64_t incx) {
  mv_t(A, x, y, K, M, lda, incx);
}

}  // extern "C"
