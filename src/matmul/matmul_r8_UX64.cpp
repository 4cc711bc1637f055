// The blocked double-precision kernels (order of operations in PANELS.md).
//
// Blocking: the row chunk (op(A) panel) and the column chunk (op(B) panel)
// are sized from the level-2 cache of the running processor; neither
// changes any element's order, which only the 112-deep K blocks decide.
// Working memory is kept per thread between calls and released when the
// thread ends. On request (MORVAT_MATMUL_THREADS) a large product is split
// into blocks of C computed by a pool of threads; every element is still
// computed by one thread in the same order, so the bits do not depend on
// the number of threads.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "common/processor.h"
#include "cpu/cache_tbl.h"
#include "matmul/matmul_internal.h"
#include "morvat.h"

namespace morvat::matmul {

void *(*work_alloc)(size_t) = malloc;
blocking block_override = {0, 0};
int threads_override = 0;
// Below this many multiply-adds per thread a product is not worth a wake-up.
u64 min_work_per_thread = u64(1) << 21;

namespace {

inline u64 min_u(u64 a, u64 b) { return a < b ? a : b; }
inline u64 max_u(u64 a, u64 b) { return a > b ? a : b; }

inline uintptr_t align_up(uintptr_t v, uintptr_t align) { return (v + align - 1) & ~(align - 1); }

// ---------------------------------------------------------------- caches

// Size in bytes of the level-2 data (or unified) cache from leaf 0x8000001D,
// where processors of other vendors describe their caches in the format of
// leaf 4; 0 when it does not report one.
u64 level2_from_leaf_8000001d() {
  for (uint32_t sub = 0; sub < 16; ++sub) {
    const cpuid_regs r = cpuid(0x8000001D, sub);
    const unsigned type = r.eax & 31;
    if (type == 0) break;
    if ((type == 1 || type == 3) && ((r.eax >> 5) & 7) == 2)
      return u64((r.ebx >> 22) + 1) * (((r.ebx >> 12) & 0x3ff) + 1) * ((r.ebx & 0xfff) + 1) *
             (u64(r.ecx) + 1);
  }
  return 0;
}

// The reference vendor's level 2 comes from the library's cache table (leaf
// 4 or the leaf-2 descriptors); other vendors report it in the extended
// leaves, which the table does not read.
u64 level2_reported() {
  if (!__libkvr_cache_tbl.initialized) __libkvr_init_cache_tbl();
  if (__libkvr_cache_tbl.qalto) return u64(libkvr_cache(2).size_kb) << 10;
  if (!cpuid_available()) return 0;
  const uint32_t max_ext = cpuid(0x80000000).eax;
  u64 l2 = 0;
  if (max_ext >= 0x8000001D && max_ext < 0x8000ffff) l2 = level2_from_leaf_8000001d();
  if (!l2 && max_ext >= 0x80000006 && max_ext < 0x8000ffff) l2 = u64(cpuid(0x80000006).ecx >> 16) * 1024;
  return l2;
}

u64 level1_reported() {
  if (!__libkvr_cache_tbl.initialized) __libkvr_init_cache_tbl();
  if (__libkvr_cache_tbl.qalto) return u64(libkvr_cache(1).size_kb) << 10;
  if (!cpuid_available()) return 0;
  const uint32_t max_ext = cpuid(0x80000000).eax;
  if (max_ext >= 0x80000005 && max_ext < 0x8000ffff) return u64(cpuid(0x80000005).ecx >> 24) * 1024;
  return 0;
}

}  // namespace

blocking block_sizes() {
  // Computed once; concurrent first calls store the same values.
  static blocking cached = {0, 0};
  blocking b = {__atomic_load_n(&cached.rows, __ATOMIC_RELAXED),
                __atomic_load_n(&cached.cols, __ATOMIC_RELAXED)};
  if (!b.rows) {
    const u64 l2 = level2_data_bytes();
    // The op(A) panel (a quarter of the cache) stays in the level-2 cache
    // while every column group of the chunk streams past it. The op(B)
    // panel, as large as the cache, is read once per row chunk; a smaller
    // one costs a repacking of op(A) per chunk and gained nothing.
    const u64 depth_bytes = kBlockDepth * sizeof(double);
    b.rows = min_u(max_u(l2 / 4 / depth_bytes / 24 * 24, 48), 1200);
    b.cols = min_u(max_u(l2 / depth_bytes / 8 * 8, 64), kColChunk);
    __atomic_store_n(&cached.cols, b.cols, __ATOMIC_RELAXED);
    __atomic_store_n(&cached.rows, b.rows, __ATOMIC_RELAXED);
  }
  if (block_override.rows) b.rows = block_override.rows;
  if (block_override.cols) b.cols = block_override.cols;
  return b;
}

blocking group_sizes() {
  static blocking cached = {0, 0};
  blocking b = {__atomic_load_n(&cached.rows, __ATOMIC_RELAXED),
                __atomic_load_n(&cached.cols, __ATOMIC_RELAXED)};
  if (!b.rows) {
    const u64 l2 = level2_data_bytes();
    // The op(A) panel (3/8 of the cache) stays there while the op(B)
    // panel, one and a half times the cache, streams past it a column
    // group at a time; that group (up to 336 depths of 8 columns) stays in
    // the level-1 cache while the row groups of A pass.
    const u64 depth_bytes = kGroupBlocks * kBlockDepth * sizeof(double);
    b.rows = min_u(max_u(l2 * 3 / 8 / depth_bytes / 24 * 24, 48), 1200);
    b.cols = min_u(max_u(l2 * 3 / 2 / depth_bytes / 8 * 8, 64), kColChunk);
    __atomic_store_n(&cached.cols, b.cols, __ATOMIC_RELAXED);
    __atomic_store_n(&cached.rows, b.rows, __ATOMIC_RELAXED);
  }
  if (block_override.rows) b.rows = block_override.rows;
  if (block_override.cols) b.cols = block_override.cols;
  return b;
}

// ---------------------------------------------------------- working memory
//
// One block per thread, grown when a call needs more, released by the key's
// destructor when the thread ends. Its first 64 bytes hold its size.

namespace {

pthread_key_t work_key;
int work_key_state;  // 0 not made yet, 1 made, 2 cannot be made

void release(void *raw) { free(raw); }

bool work_key_ready() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] { work_key_state = pthread_key_create(&work_key, release) == 0 ? 1 : 2; });
  return work_key_state == 1;
}

struct work_block {
  void *raw;
  bool kept;  // belongs to the thread (else freed after the call)
};

work_block obtain_work(size_t bytes) {
  bytes += 64;
  if (!work_key_ready()) return {work_alloc(bytes), false};
  void *raw = pthread_getspecific(work_key);
  if (raw && *static_cast<size_t *>(raw) >= bytes) return {raw, true};
  pthread_setspecific(work_key, nullptr);
  free(raw);
  raw = work_alloc(bytes);
  if (!raw) return {nullptr, false};
  *static_cast<size_t *>(raw) = bytes;
  if (pthread_setspecific(work_key, raw) != 0) return {raw, false};
  return {raw, true};
}

}  // namespace

void release_work() {
  if (!work_key_ready()) return;
  void *raw = pthread_getspecific(work_key);
  pthread_setspecific(work_key, nullptr);
  free(raw);
}

thread_work obtain_thread_work(size_t bytes) {
  const work_block w = obtain_work(bytes);
  return {w.raw, w.raw ? static_cast<char *>(w.raw) + 64 : nullptr, w.kept};
}

// Nothing believable reported: the smallest of the processors that have
// the vector levels these kernels use.
u64 level2_data_bytes() {
  const u64 l2 = level2_reported();
  return l2 < (128u << 10) || l2 > (64u << 20) ? 256u << 10 : l2;
}

u64 level1_data_bytes() {
  const u64 l1 = level1_reported();
  return l1 < (16u << 10) || l1 > (1u << 20) ? 32u << 10 : l1;
}

// ------------------------------------------------------------ the product

namespace {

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
constexpr mv_fn mv[4] = {mv_nn, mv_nt, mv_tn, mv_tt};

struct product {
  pair p;
  isa_level level;
  const double *A, *B;
  double *C;
  u64 M, N, K, lda, ldb, ldc;
  blocking bs;
  blocking gs;  // chunks of the grouped panels
};

// Element (i, k) of op(A) and (k, j) of op(B) in storage.
const double *elem_a(const product &pd, u64 i, u64 k) {
  return pd.p == kTN || pd.p == kTT ? pd.A + k + i * pd.lda : pd.A + i + k * pd.lda;
}
const double *elem_b(const product &pd, u64 k, u64 j) {
  return pd.p == kNT || pd.p == kTT ? pd.B + j + k * pd.ldb : pd.B + k + j * pd.ldb;
}

// The K blocks in their order: the first (the tail of K, from k = first),
// then the full ones from k = 0. Each tile of C runs up to kGroupBlocks of
// them one after another, so C is read and written once per group.
struct k_group {
  u64 count;       // blocks in the group
  bool has_first;  // the group starts with the first block
  u64 d0, k0;      // depth and start of the group's first block
  u64 k1;          // start of the full blocks after it, next to each other
  u64 depth;       // of the whole group
};
struct k_blocks {
  u64 first, first_depth, count;
  explicit k_blocks(u64 K) {
    const u64 e = K % kBlockDepth;
    first = e ? K - e : K - kBlockDepth;
    first_depth = e ? e : kBlockDepth;
    count = first / kBlockDepth + 1;
  }
  k_group group(u64 b0) const {
    k_group g;
    g.count = min_u(kGroupBlocks, count - b0);
    g.has_first = b0 == 0;
    g.d0 = g.has_first ? first_depth : kBlockDepth;
    g.k0 = g.has_first ? first : (b0 - 1) * kBlockDepth;
    g.k1 = g.has_first ? 0 : g.k0 + kBlockDepth;
    g.depth = g.d0 + (g.count - 1) * kBlockDepth;
    return g;
  }
};

// Columns c0.. c0 + nc - 1 of op(B) over the depths of group g, packed
// into dst as one panel of the group's depth.
void pack_group_b(const product &pd, const k_group &g, u64 c0, u64 nc, double *dst) {
  const bool bt = pd.p == kNT || pd.p == kTT;
  pack_b4_strided(bt, g.d0, nc, elem_b(pd, g.k0, c0), pd.ldb, dst, 4 * g.depth);
  if (g.count > 1)
    pack_b4_strided(bt, g.depth - g.d0, nc, elem_b(pd, g.k1, c0), pd.ldb, dst + 4 * g.d0, 4 * g.depth);
}

// Rows [i0, ie) of columns c0.. c0 + nc - 1 of C, rc rows at a time,
// against the packed op(B) panel of group g; then, when the part reaches
// past M4 (i1 > M4), the rows from M4 by the general kernel, block by block.
void group_rows(const product &pd, general_fn general, const k_group &g, u64 i0, u64 ie, u64 i1, u64 rc,
                u64 c0, u64 nc, double *apanel, const double *bpanel) {
  const bool at = pd.p == kTN || pd.p == kTT;
  const u64 M4 = pd.M & ~u64(3), lda = pd.lda, ldc = pd.ldc;
  for (u64 r0 = i0; r0 < ie; r0 += rc) {
    const u64 h = min_u(rc, ie - r0);
    pack_a8_strided(at, h, g.d0, elem_a(pd, r0, g.k0), lda, apanel, 8 * g.depth);
    if (g.count > 1)
      pack_a8_strided(at, h, g.depth - g.d0, elem_a(pd, r0, g.k1), lda, apanel + 8 * g.d0, 8 * g.depth);
    dinner_avx512_blocks(h, nc, g.d0, g.count, apanel, bpanel, pd.C + r0 + c0 * ldc, ldc, !g.has_first);
  }
  if (i1 > M4) {
    double *c = pd.C + M4 + c0 * ldc;
    if (g.has_first) _MATMUL_r8_n_n_pst_init(c, pd.M - M4, nc, ldc);
    for (u64 j = 0; j < g.count; ++j) {
      const u64 kj = j ? g.k1 + (j - 1) * kBlockDepth : g.k0;
      general(elem_a(pd, M4, kj), elem_b(pd, kj, c0), c, pd.M - M4, nc, j ? kBlockDepth : g.d0, lda, pd.ldb,
              ldc);
    }
  }
}

// C(i0..i1-1, j0..j1-1) of the blocked product. i0 is a multiple of 8 and
// j0 of 4; i1 is M or a multiple of 8, j1 is N or a multiple of 4. Rows from
// M4 and columns from N4 go to the general and matrix-vector kernels, as
// in a product computed whole. False without working memory (nothing
// written).
bool blocked_part(const product &pd, u64 i0, u64 i1, u64 j0, u64 j1) {
  const pair p = pd.p;
  const isa_level level = pd.level;
  double *C = pd.C;
  const u64 M = pd.M, N = pd.N, K = pd.K, lda = pd.lda, ldb = pd.ldb, ldc = pd.ldc;
  const general_fn general = general_for(level).fn[kR8][p];
  const bool at = p == kTN || p == kTT, bt = p == kNT || p == kTT;
  const u64 M4 = M & ~u64(3), N4 = N & ~u64(3);
  const u64 ie = min_u(i1, M4), je = min_u(j1, N4);  // ends of the tiled part
  // A few column (row) groups do not pay for a copy of op(A) = A (of
  // op(B)): the kernel reads it where it is stored, unless its lines are a
  // multiple of 4 KiB apart and would fall into the same level-1 sets.
  const bool wide = level >= kAvx512;
  const bool a_in_place = wide && !at && je - min_u(j0, je) <= kInPlaceCols && lda % 512 != 0;
  const bool b_in_place = wide && ie - min_u(i0, ie) <= kInPlaceRows && ldb % 512 != 0;
  // Both operands packed at AVX-512: several K blocks per panel.
  const bool grouped = wide && !a_in_place && !b_in_place;
  const blocking bs = grouped ? pd.gs : pd.bs;
  const u64 panel_depth = grouped ? kGroupBlocks * kBlockDepth : kBlockDepth;
  const u64 rc = min_u(bs.rows, max_u(ie - min_u(i0, ie), 8)),
            nb = min_u(bs.cols, max_u(je - min_u(j0, je), 4));
  const u64 a_bytes = (rc + 7) / 8 * 8 * panel_depth * 8, b_bytes = nb * panel_depth * 8;
  work_block w = obtain_work(4096 + a_bytes + 4096 + b_bytes + 128 + 7168);
  if (!w.raw) return false;
  const uintptr_t base = reinterpret_cast<uintptr_t>(w.raw) + 64;
  double *apanel = reinterpret_cast<double *>(align_up(base, 4096));
  double *bpanel = reinterpret_cast<double *>(align_up(reinterpret_cast<uintptr_t>(apanel) + a_bytes, 4096));
  double *work = reinterpret_cast<double *>(align_up(reinterpret_cast<uintptr_t>(bpanel) + b_bytes, 128));

  auto a_at = [&](u64 i, u64 k) { return elem_a(pd, i, k); };
  auto b_at = [&](u64 k, u64 j) { return elem_b(pd, k, j); };
  const k_blocks kb(K);
  const u64 first = kb.first, first_depth = kb.first_depth;

  for (u64 c0 = j0; grouped && c0 < je; c0 += nb) {
    const u64 nc = min_u(nb, je - c0);
    for (u64 b0 = 0; b0 < kb.count; b0 += kGroupBlocks) {
      const k_group g = kb.group(b0);
      pack_group_b(pd, g, c0, nc, bpanel);
      group_rows(pd, general, g, i0, ie, i1, rc, c0, nc, apanel, bpanel);
    }
  }
  for (u64 c0 = j0; !grouped && c0 < je; c0 += nb) {
    const u64 nc = min_u(nb, je - c0);
    // The first block (the tail of K), then the full blocks in order.
    for (u64 blk = 0; blk <= first / kBlockDepth; ++blk) {
      const bool is_first = blk == 0;
      const u64 k0 = is_first ? first : (blk - 1) * kBlockDepth;
      const u64 depth = is_first ? first_depth : kBlockDepth, kp = (depth + 3) & ~u64(3);
      if (wide && !b_in_place)
        pack_b4(bt, depth, nc, b_at(k0, c0), ldb, bpanel);
      else if (!wide)
        (bt ? __qalto_dgcopybt_nrd : __qalto_dgcopybn_nrd)(depth, nc, b_at(k0, c0), ldb, bpanel);
      for (u64 r0 = i0; r0 < ie; r0 += rc) {
        const u64 h = min_u(rc, ie - r0);
        double *c = C + r0 + c0 * ldc;
        if (a_in_place || b_in_place) {
          if (!a_in_place) pack_a8(at, h, depth, a_at(r0, k0), lda, apanel);
          const double *a = a_in_place ? a_at(r0, k0) : apanel;
          const double *b = b_in_place ? b_at(k0, c0) : bpanel;
          const u64 bk = !b_in_place ? 4 : bt ? ldb : 1, bq = !b_in_place ? 1 : bt ? 1 : ldb;
          dinner_avx512_direct(h, nc, depth, a, a_in_place ? 8 : 8 * kp, a_in_place ? lda : 8, a_in_place, b,
                               b_in_place ? 4 * bq : 4 * kp, bk, bq, b_in_place, c, ldc, !is_first);
        } else if (level >= kAvx512) {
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
      if (i1 > M4) {
        double *c = C + M4 + c0 * ldc;
        if (is_first) _MATMUL_r8_n_n_pst_init(c, M - M4, nc, ldc);
        general(a_at(M4, k0), b_at(k0, c0), c, M - M4, nc, depth, lda, ldb, ldc);
      }
    }
  }
  // Columns past N4: each element of the matrix-vector kernel depends on
  // its own row only, so the part's rows are computed alone.
  for (u64 j = max_u(j0, N4); j < j1; ++j)
    mv[p](a_at(i0, 0), b_at(0, j), C + i0 + j * ldc, i1 - i0, K, lda, ldb);
  if (!w.kept) free(w.raw);
  return true;
}

// ------------------------------------------------------------ thread pool

constexpr int kMaxThreads = 64;
constexpr long kPollNanoseconds = 200000;

struct job {
  const product *pd;
  u64 tm, tn;  // parts: tm row ranges by tn column ranges
  u64 row_step, col_step;
  u64 next;    // next part to take (atomic)
  u64 failed;  // a part had no working memory (atomic)
};

void run_parts(job &jb) {
  const product &pd = *jb.pd;
  for (;;) {
    const u64 part = __atomic_fetch_add(&jb.next, 1, __ATOMIC_RELAXED);
    if (part >= jb.tm * jb.tn) return;
    const u64 pi = part % jb.tm, pj = part / jb.tm;
    const u64 i0 = pi * jb.row_step, j0 = pj * jb.col_step;
    const u64 i1 = pi + 1 == jb.tm ? pd.M : i0 + jb.row_step, j1 = pj + 1 == jb.tn ? pd.N : j0 + jb.col_step;
    if (!blocked_part(pd, i0, i1, j0, j1)) __atomic_store_n(&jb.failed, 1, __ATOMIC_RELAXED);
  }
}

struct pool_state {
  pthread_mutex_t use = PTHREAD_MUTEX_INITIALIZER;  // one parallel product at a time
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t go = PTHREAD_COND_INITIALIZER, done = PTHREAD_COND_INITIALIZER;
  int started = 0;     // workers running
  pid_t owner = 0;     // process that started them (a child of fork has none)
  u64 generation = 0;  // counts jobs handed out
  int wanted = 0;      // workers asked to take part in the current job
  int busy = 0;        // of those, still working
  job *current = nullptr;
  // The generation each worker was started in: a worker that first runs
  // after the next job was posted must still see that job as new.
  u64 born[kMaxThreads] = {};
};
pool_state pool;

// A thread that has just finished a part waits a little while by polling
// before it sleeps: products called one after another then reach it without
// a wake-up, which on a busy machine can also move it onto the core of the
// thread that woke it. False when `still` holds for the whole while.
template <class F>
bool poll_briefly(F still) {
  timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (!still()) return true;
      __builtin_ia32_pause();
    }
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    if ((t.tv_sec - t0.tv_sec) * 1000000000 + (t.tv_nsec - t0.tv_nsec) > kPollNanoseconds) return false;
  }
}

void *worker(void *arg) {
  const int index = int(reinterpret_cast<intptr_t>(arg));
  pthread_mutex_lock(&pool.lock);
  u64 seen = pool.born[index];
  for (;;) {
    if (pool.generation == seen) {
      pthread_mutex_unlock(&pool.lock);
      poll_briefly([seen] { return __atomic_load_n(&pool.generation, __ATOMIC_ACQUIRE) == seen; });
      pthread_mutex_lock(&pool.lock);
    }
    while (pool.generation == seen) pthread_cond_wait(&pool.go, &pool.lock);
    seen = pool.generation;
    if (index >= pool.wanted) continue;
    job *jb = pool.current;
    pthread_mutex_unlock(&pool.lock);
    run_parts(*jb);
    pthread_mutex_lock(&pool.lock);
    if (__atomic_sub_fetch(&pool.busy, 1, __ATOMIC_ACQ_REL) == 0) pthread_cond_signal(&pool.done);
  }
  return nullptr;
}

// A child of fork has none of the workers, and the pool's locks and
// conditions may have been in use by threads that do not exist there: it
// starts from a fresh pool (its own workers come at its first product).
void pool_after_fork() {
  pool.use = PTHREAD_MUTEX_INITIALIZER;
  pool.lock = PTHREAD_MUTEX_INITIALIZER;
  pool.go = PTHREAD_COND_INITIALIZER;
  pool.done = PTHREAD_COND_INITIALIZER;
  pool.started = 0;
  pool.owner = 0;
  pool.wanted = pool.busy = 0;
  pool.current = nullptr;
}

// Starts workers up to `count` (under pool.use); returns how many run.
int ensure_workers(int count) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] { pthread_atfork(nullptr, nullptr, pool_after_fork); });
  if (pool.owner != getpid()) {
    pool.started = 0;
    pool.owner = getpid();
  }
  sigset_t all, old;
  sigfillset(&all);
  // Workers take no signal meant for the program.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  while (pool.started < count) {
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_mutex_lock(&pool.lock);
    const int index = pool.started;
    pool.born[index] = pool.generation;
    pthread_mutex_unlock(&pool.lock);
    const bool ok = pthread_create(&t, &attr, worker, reinterpret_cast<void *>(intptr_t(index))) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) break;
    pthread_mutex_lock(&pool.lock);
    ++pool.started;
    pthread_mutex_unlock(&pool.lock);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return pool.started;
}

int requested_threads() {
  if (threads_override > 0) return threads_override < kMaxThreads ? threads_override : kMaxThreads;
  static int cached = 0;  // 0: not read yet
  int t = __atomic_load_n(&cached, __ATOMIC_RELAXED);
  if (!t) {
    t = 1;
    if (const char *s = getenv("MORVAT_MATMUL_THREADS")) {
      char *end;
      const long v = strtol(s, &end, 10);
      if (end != s && *end == 0 && v > 1) t = v < kMaxThreads ? int(v) : kMaxThreads;
    }
    __atomic_store_n(&cached, t, __ATOMIC_RELAXED);
  }
  return t;
}

// Splits the product into tm x tn blocks of C for `threads` threads,
// keeping the blocks near square (each packs its own rows of op(A) and
// columns of op(B)).
void split(const product &pd, int threads, job &jb) {
  u64 best_tm = 1, best_tn = u64(threads);
  double best = -1;
  for (u64 tm = 1; tm <= u64(threads); ++tm) {
    if (threads % tm) continue;
    const u64 tn = threads / tm;
    if (tm > 1 && pd.M / tm < 48) continue;
    if (tn > 1 && pd.N / tn < 16) continue;
    const double cost = double(pd.M) / double(tm) + double(pd.N) / double(tn);
    if (best < 0 || cost < best) best = cost, best_tm = tm, best_tn = tn;
  }
  jb.tm = best_tm;
  jb.tn = best_tn;
  // Ranges start at multiples of 8 rows (the 512-bit panel's groups) and
  // of 8 columns, so each part's tiles are those of the whole product.
  jb.row_step = (pd.M / jb.tm + 7) / 8 * 8;
  jb.col_step = (pd.N / jb.tn + 7) / 8 * 8;
  while (jb.tm > 1 && (jb.tm - 1) * jb.row_step >= pd.M) --jb.tm;
  while (jb.tn > 1 && (jb.tn - 1) * jb.col_step >= pd.N) --jb.tn;
}

bool run_parallel(const product &pd, int threads) {
  if (pthread_mutex_trylock(&pool.use) != 0) return false;  // the pool serves another caller
  job jb{&pd, 1, 1, 0, 0, 0, 0};
  split(pd, threads, jb);
  const int parts = int(jb.tm * jb.tn);
  const int helpers = parts > 1 ? ensure_workers(min_u(threads, parts) - 1) : 0;
  if (helpers == 0) {
    pthread_mutex_unlock(&pool.use);
    return false;
  }
  const int use = min_u(helpers, parts - 1);
  pthread_mutex_lock(&pool.lock);
  pool.current = &jb;
  pool.wanted = use;
  pool.busy = use;
  __atomic_add_fetch(&pool.generation, 1, __ATOMIC_RELEASE);
  pthread_cond_broadcast(&pool.go);
  pthread_mutex_unlock(&pool.lock);
  run_parts(jb);
  poll_briefly([] { return __atomic_load_n(&pool.busy, __ATOMIC_ACQUIRE) != 0; });
  pthread_mutex_lock(&pool.lock);
  while (pool.busy) pthread_cond_wait(&pool.done, &pool.lock);
  pool.current = nullptr;
  pthread_mutex_unlock(&pool.lock);
  pthread_mutex_unlock(&pool.use);
  // A part without working memory wrote nothing: the whole product again on
  // this thread, as a single call would have computed it.
  return !__atomic_load_n(&jb.failed, __ATOMIC_RELAXED);
}

}  // namespace

void blocked(pair p, isa_level level, const double *A, const double *B, double *C, u64 M, u64 N, u64 K,
             u64 lda, u64 ldb, u64 ldc) {
  const general_fn general = general_for(level).fn[kR8][p];
  if (M < kMinRows || K < kMinDepth || N < kMinCols) {
    _MATMUL_r8_n_n_pst_init(C, M, N, ldc);
    general(A, B, C, M, N, K, lda, ldb, ldc);
    return;
  }
  const product pd{p, level, A, B, C, M, N, K, lda, ldb, ldc, block_sizes(), group_sizes()};
  int threads = requested_threads();
  const double work = double(M) * double(N) * double(K) / double(min_work_per_thread);
  if (double(threads) > work) threads = int(work);
  if (threads > 1 && run_parallel(pd, threads)) return;
  if (!blocked_part(pd, 0, M, 0, N)) {
    // Without working memory the product is still computed, in the
    // general kernel's order.
    _MATMUL_r8_n_n_pst_init(C, M, N, ldc);
    general(A, B, C, M, N, K, lda, ldb, ldc);
  }
}

}  // namespace morvat::matmul

using namespace morvat::matmul;

extern "C" {

#define MORVAT_UX64(a, b, p)                                                                           \
  MORVAT_API void _MATMUL_r8_##a##_##b##_UX64(const double *A, const double *B, double *C, uint64_t M, \
                                              uint64_t N, uint64_t K, uint64_t lda, uint64_t ldb,      \
                                              uint64_t ldc) {                                          \
    blocked(p, isa(), A, B, C, M, N, K, lda, ldb, ldc);                                                \
  }
MORVAT_UX64(n, n, kNN)
MORVAT_UX64(n, t, kNT)
MORVAT_UX64(t, n, kTN)
MORVAT_UX64(t, t, kTT)
#undef MORVAT_UX64

}  // extern "C"
