/* Internals of the MATMUL subsystem shared by its units and white-box tests.
 *
 * Every product has one result, fixed by its order of operations (see
 * PANELS.md and the comments of each kernel). Inside that order the kernels
 * pick an SSE2, AVX2 or AVX-512 implementation; all of them give the same
 * bits, because each element's sum still runs over k in the same order with
 * separate, rounded multiplies and adds. */
#ifndef MORVAT_MATMUL_INTERNAL_H
#define MORVAT_MATMUL_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace morvat::matmul {

using u64 = uint64_t;

template <class T>
struct cx {
  T re, im;
};
using c4 = cx<float>;
using c8 = cx<double>;

enum isa_level : int { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest implementation the feature indicator allows (runs the detector
// when it has not run yet), no wider than isa_limit.
isa_level isa();
// Tests lower it to reach the narrower implementations on this machine.
extern int isa_limit;
// Obtains the blocked kernel's working memory (kept per thread between
// calls); tests make it fail.
extern void *(*work_alloc)(size_t);
// Releases the calling thread's working memory (it is also released when
// the thread ends).
void release_work();

// General kernels: A, B, C, M, N, K, lda, ldb, ldc; C += op(A) op(B).
using general_fn = void (*)(const void *, const void *, void *, u64, u64, u64, u64, u64, u64);
enum elem_type : int { kR4 = 0, kR8 = 1, kC4 = 2, kC8 = 3 };
enum pair : int { kNN = 0, kNT = 1, kTN = 2, kTT = 3 };
struct general_set {
  general_fn fn[4][4];  // [elem_type][pair]
};
extern const general_set general_sse2, general_avx2, general_avx512;
const general_set &general_for(isa_level level);

// The blocked double-precision product at a given implementation level.
void blocked(pair p, isa_level level, const double *A, const double *B, double *C, u64 M, u64 N, u64 K,
             u64 lda, u64 ldb, u64 ldc);

// Blocking constants of the double-precision kernel.
constexpr u64 kMinRows = 34, kMinDepth = 38, kMinCols = 38;
constexpr u64 kBlockDepth = 112, kColChunk = 2000;
// Rows of op(A) and columns of op(B) packed at once: from the running
// processor's level-2 cache size (multiples of 8), or block_override's
// non-zero fields (tests; multiples of 4).
struct blocking {
  u64 rows, cols;
};
blocking block_sizes();
extern blocking block_override;
// Threads for one blocked product: MORVAT_MATMUL_THREADS (read once,
// default 1), or threads_override when positive (tests).
extern int threads_override;
// Multiply-adds a product needs per thread before it is split (tests lower it).
extern u64 min_work_per_thread;

// Micro-kernels over 4-row A panels and 4-column B panels (PANELS.md):
// C(0..m-1, 0..n-1) = (accumulate ? C : 0) + A panel x B panel over kp depths.
// The SSE2 one expands B into `work` (4 columns x kp depths x 2 copies).
void dinner_sse2(u64 m, u64 n, u64 kp, const double *ap, const double *bp, double *c, u64 ldc, double *work,
                 bool accumulate);
void dinner_avx2(u64 m, u64 n, u64 kp, const double *ap, const double *bp, double *c, u64 ldc,
                 bool accumulate);
// AVX-512: the A panel is in 8-row groups (pack_a8), B as above.
void pack_a8(bool transposed, u64 rows, u64 depth, const double *src, u64 ld, double *dst);
void dinner_avx512(u64 m, u64 n, u64 kp, const double *ap8, const double *bp, double *c, u64 ldc,
                   bool accumulate);

// Up to this many tiled columns (rows), op(A) = A (op(B)) is not packed at
// AVX-512: the copy would be reused for too few column (row) groups to pay
// for itself.
constexpr u64 kInPlaceCols = 128, kInPlaceRows = 128;
// dinner_avx512 with either operand read where it is stored: op(A) row
// group g (8 rows) at depth k at a + g * astride + k * ak (the panel:
// 8 * kp and 8; A in place: 8 and lda), column q of op(B) at depth k at
// b + (q / 4) * bgroup + k * bk + (q % 4) * bq (the panel: 4 * kp, 4, 1).
// The same sums as over the packed panels, over `depth` depths.
void dinner_avx512_direct(u64 m, u64 n, u64 depth, const double *a, u64 astride, u64 ak, bool a_in_place,
                          const double *b, u64 bgroup, u64 bk, u64 bq, bool b_in_place, double *c, u64 ldc,
                          bool accumulate);
// The B panel of __qalto_dgcopybn_nrd (transposed false) or
// __qalto_dgcopybt_nrd (true), with 256-bit moves.
void pack_b4(bool transposed, u64 depth, u64 cols, const double *src, u64 ld, double *dst);

// Panels of several K blocks one after another (the first d0 deep, the
// others kBlockDepth deep): the packers write `depth` depths of each group
// at dst + g * gstride without padding, and dinner_avx512_blocks runs the
// blocks of each tile in turn, C = (accumulate ? C : 0) + s(first block),
// then C = s(block) + C for each further block; groups are 8 * (d0 + ...)
// (A) and 4 * (d0 + ...) (B) apart.
void pack_a8_strided(bool transposed, u64 rows, u64 depth, const double *src, u64 ld, double *dst,
                     u64 gstride);
void pack_b4_strided(bool transposed, u64 depth, u64 cols, const double *src, u64 ld, double *dst,
                     u64 gstride);
// K blocks in one grouped panel, and its chunks (rows of op(A), columns of
// op(B)) from the level-2 cache, or block_override's non-zero fields.
constexpr u64 kGroupBlocks = 3;
blocking group_sizes();
void dinner_avx512_blocks(u64 m, u64 n, u64 d0, u64 blocks, const double *ap8, const double *bp, double *c,
                          u64 ldc, bool accumulate);

// Working memory of the calling thread, the same block the blocked kernel
// keeps between calls (its first 64 bytes excluded); `kept` false when it
// could not be kept and the caller must free `raw`. Null when it cannot be
// had.
struct thread_work {
  void *raw;
  void *mem;
  bool kept;
};
thread_work obtain_thread_work(size_t bytes);
// Size in bytes of the running processor's level-1 and level-2 data caches
// (32 KiB and 256 KiB when nothing believable is reported).
u64 level1_data_bytes();
u64 level2_data_bytes();

// The packed general product of r4, c4 and c8 (matmul_packed*.cpp): the
// general kernels' order of operations on panels blocked for the caches.
// Returns false when it does not take the product (too small, no vector
// level, no working memory); the general kernel then computes it.
bool packed_general(elem_type t, pair p, isa_level level, const void *A, const void *B, void *C, u64 M, u64 N,
                    u64 K, u64 lda, u64 ldb, u64 ldc);
// Multiply-adds from which a product takes the packed path, or 0 for the
// default (tests lower it).
extern u64 packed_min_work;
// Depths, rows and columns of one packed block, or 0 for the sizes from the
// caches (tests; depths a multiple of 4).
struct packed_blocking {
  u64 depth, rows, cols;
};
extern packed_blocking packed_override;

// The packed products of one vector level, [r4, c4, c8][pair].
using packed_fn = bool (*)(const void *, const void *, void *, u64, u64, u64, u64, u64, u64, u64, u64,
                           const packed_blocking &);
struct packed_fn_table {
  packed_fn fn[3][4];
};
extern const packed_fn_table packed_avx2, packed_avx512;

}  // namespace morvat::matmul

#endif
