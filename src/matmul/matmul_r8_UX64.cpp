// The blocked double-precision kernels (order of operations in PANELS.md).
#include <cstdlib>

#include "matmul/matmul_internal.h"
#include "morvat.h"

namespace morvat::matmul {
namespace {

inline u64 min_u(u64 a, u64 b) { return a < b ? a : b; }

template <class T>
inline T *align_up(void *p, u64 offset, u64 align) {
  const uintptr_t v = (reinterpret_cast<uintptr_t>(p) + offset + align - 1) & ~uintptr_t(align - 1);
  return reinterpret_cast<T *>(v);
}

using mv_fn = void (*)(const double *, const double *, double *, u64, u64, u64, u64);
void mv_nn(const double *A, const double *x, double *y, u64 M, u64 K, u64 lda, u64) {
  MATMUL_v_nn_pst(A, x, y, M, K, lda);
}
void mv_nt(const double *A, const double *x, double *y, u64 M, u64 K, u64 lda, u64 incx) {
  MATMUL_v_nt_pst(A, x, y, M, K, lda, incx);
}
void mv_tn(const double *A, const double *x, double *y, u64 M, u64 K, u64 lda, u64) {
  MATMUL_v_tn_pst(A, x, y, K, M, lda);
}
void mv_tt(const double *A, const double *x, double *y, u64 M, u64 K, u64 lda, u64 incx) {
  MATMUL_v_tt_pst(A, x, y, K, M, lda, incx);
}

}  // namespace

void blocked(pair p, isa_level level, const double *A, const double *B, double *C, u64 M, u64 N, u64 K,
             u64 lda, u64 ldb, u64 ldc) {
  const general_fn general = general_for(level).fn[kR8][p];
  const bool at = p == kTN || p == kTT, bt = p == kNT || p == kTT;
  if (M < kMinRows || K < kMinDepth || N < kMinCols) {
    _MATMUL_r8_n_n_pst_init(C, M, N, ldc);
    general(A, B, C, M, N, K, lda, ldb, ldc);
    return;
  }
  const u64 nb = min_u(N, kColChunk);
  void *mem = work_alloc(nb * 896 + 258816);
  if (!mem) {
    // Without working memory the product is still computed, in the
    // general kernel's order.
    _MATMUL_r8_n_n_pst_init(C, M, N, ldc);
    general(A, B, C, M, N, K, lda, ldb, ldc);
    return;
  }
  double *apanel = align_up<double>(mem, 0, 4096);
  double *bpanel = align_up<double>(mem, 241664, 4096);
  double *work = reinterpret_cast<double *>(
      ((reinterpret_cast<uintptr_t>(mem) + nb * 896 + 249856) & ~uintptr_t(127)) + 384);

  // Element (i, k) of op(A) and (k, j) of op(B) in storage.
  auto a_at = [&](u64 i, u64 k) { return at ? A + k + i * lda : A + i + k * lda; };
  auto b_at = [&](u64 k, u64 j) { return bt ? B + j + k * ldb : B + k + j * ldb; };
  const u64 M4 = M & ~u64(3), N4 = N & ~u64(3);
  const u64 e = K % kBlockDepth;
  const u64 first = e ? K - e : K - kBlockDepth, first_depth = e ? e : kBlockDepth;

  for (u64 c0 = 0; c0 < N4; c0 += nb) {
    const u64 nc = min_u(nb, N4 - c0);
    // The first block (the tail of K), then the full blocks in order.
    for (u64 blk = 0; blk <= first / kBlockDepth; ++blk) {
      const bool is_first = blk == 0;
      const u64 k0 = is_first ? first : (blk - 1) * kBlockDepth;
      const u64 depth = is_first ? first_depth : kBlockDepth, kp = (depth + 3) & ~u64(3);
      (bt ? __qalto_dgcopybt_nrd : __qalto_dgcopybn_nrd)(depth, nc, b_at(k0, c0), ldb, bpanel);
      for (u64 r0 = 0; r0 < M4; r0 += kRowChunk) {
        const u64 h = min_u(kRowChunk, M4 - r0);
        double *c = C + r0 + c0 * ldc;
        if (level >= kAvx512) {
          pack_a8(at, h, depth, a_at(r0, k0), lda, apanel);
          dinner_avx512(h, nc, kp, apanel, bpanel, c, ldc, !is_first);
        } else {
          (at ? __qalto_dgcopyat_ux64 : __qalto_dgcopyan_ux64)(h, depth, a_at(r0, k0), lda, apanel);
          if (level == kAvx2)
            dinner_avx2(h, nc, kp, apanel, bpanel, c, ldc, !is_first);
          else
            dinner_sse2(h, nc, kp, apanel, bpanel, c, ldc, work, !is_first);
        }
      }
      if (M4 < M) {
        double *c = C + M4 + c0 * ldc;
        if (is_first) _MATMUL_r8_n_n_pst_init(c, M - M4, nc, ldc);
        general(a_at(M4, k0), b_at(k0, c0), c, M - M4, nc, depth, lda, ldb, ldc);
      }
    }
  }
  static constexpr mv_fn mv[4] = {mv_nn, mv_nt, mv_tn, mv_tt};
  for (u64 j = N4; j < N; ++j) mv[p](A, b_at(0, j), C + j * ldc, M, K, lda, ldb);
  free(mem);
}

}  // namespace morvat::matmul

using namespace morvat::matmul;

extern "C" {

#define MORVAT_UX64(a, b, p)                                                                          \
  MORVAT_API void _MATMUL_r8_##a##_##b##_UX64(const double *A, const double *B, double *C, uint64_t M, \
                                              uint64_t N, uint64_t K, uint64_t lda, uint64_t ldb,     \
                                              uint64_t ldc) {                                         \
    blocked(p, isa(), A, B, C, M, N, K, lda, ldb, ldc);                                               \
  }
MORVAT_UX64(n, n, kNN)
MORVAT_UX64(n, t, kNT)
MORVAT_UX64(t, n, kTN)
MORVAT_UX64(t, t, kTT)
#undef MORVAT_UX64

}  // extern "C"
