// Whether a general r4, c4 or c8 product takes the packed path, and at
// which vector level (see matmul_packed.inc).
#include "matmul/matmul_internal.h"

namespace morvat::matmul {

u64 packed_min_work = 0;
packed_blocking packed_override = {0, 0, 0};

namespace {

// Below these the general kernels, which read the operands where they are,
// are as fast: the copies are reused too little, and the 32-row tiles of
// r4 leave much of a last tile empty. (Measured at AVX-512; c8 t_n's
// general kernel keeps up to n = 256.)
constexpr u64 kPackedMinSide = 32;
u64 default_min_work(elem_type t, pair p) {
  if (t == kR4) return u64(1) << 21;
  if (t == kC8 && p == kTN) return u64(1) << 24;
  return u64(1) << 20;
}

struct caches {
  u64 l1, l2;
};

caches cache_sizes() {
  // Computed once; concurrent first calls store the same values.
  static u64 l1_cached, l2_cached;
  caches c = {__atomic_load_n(&l1_cached, __ATOMIC_RELAXED), __atomic_load_n(&l2_cached, __ATOMIC_RELAXED)};
  if (!c.l1) {
    c.l1 = level1_data_bytes();
    c.l2 = level2_data_bytes();
    __atomic_store_n(&l2_cached, c.l2, __ATOMIC_RELAXED);
    __atomic_store_n(&l1_cached, c.l1, __ATOMIC_RELAXED);
  }
  return c;
}

}  // namespace

bool packed_general(elem_type t, pair p, isa_level level, const void *A, const void *B, void *C, u64 M, u64 N,
                    u64 K, u64 lda, u64 ldb, u64 ldc) {
  if (t == kR8 || level < kAvx2) return false;
  const u64 min_work = packed_min_work ? packed_min_work : default_min_work(t, p);
  if (!packed_min_work && (M < kPackedMinSide || N < kPackedMinSide || K < kPackedMinSide)) return false;
  // M * N * K against the bound without overflow.
  if (M == 0 || N == 0 || K == 0 || M * N < (min_work + K - 1) / K) return false;
  const caches c = cache_sizes();
  const packed_fn_table &tbl = level >= kAvx512 ? packed_avx512 : packed_avx2;
  return tbl.fn[t == kR4   ? 0
                : t == kC4 ? 1
                           : 2][p](A, B, C, M, N, K, lda, ldb, ldc, c.l1, c.l2, packed_override);
}

}  // namespace morvat::matmul
