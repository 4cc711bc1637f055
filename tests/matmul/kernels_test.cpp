// The blocked kernel's parts: packing routines against the panel layout,
// the micro-kernels against their per-element chain at every level, the
// general and matrix-vector kernels called directly, the fallback without
// working memory, and the accuracy of the results against a BLAS.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <cstdlib>
#include <functional>
#include <thread>

#include "matrix.h"
#include "morvat.h"

using namespace morvat_test;
namespace mm = morvat::matmul;

namespace {

struct aligned_deleter {
  void operator()(double *p) const { std::free(p); }
};
using panel = std::unique_ptr<double[], aligned_deleter>;
panel make_panel(size_t n, double init) {
  panel p(static_cast<double *>(std::aligned_alloc(4096, (n * 8 + 4095) / 4096 * 4096)));
  for (size_t x = 0; x < n; ++x) p[x] = init;
  return p;
}

// Packing: rows (columns) beyond the largest multiple of four are not
// packed, depths up to the next multiple of four are zero, and nothing past
// the panel is written.
TEST(MatmulPacking, PanelLayout) {
  using pack_fn = void (*)(u64, u64, const double *, u64, double *);
  struct {
    const char *name;
    pack_fn fn;
    bool b_side;      // arguments (depth, count) instead of (count, depth)
    bool transposed;  // the group's four elements at one depth are ld apart
  } packers[] = {
      {"an", __qalto_dgcopyan_ux64, false, false},
      {"at", __qalto_dgcopyat_ux64, false, true},
      {"bn", __qalto_dgcopybn_nrd, true, true},
      {"bt", __qalto_dgcopybt_nrd, true, false},
  };
  std::mt19937_64 rng(5);
  for (const auto &pk : packers)
    for (u64 count : {0, 3, 4, 9})
      for (u64 depth : {1, 4, 5, 7}) {
        SCOPED_TRACE(testing::Message() << pk.name << " count " << count << " depth " << depth);
        const u64 kp = (depth + 3) / 4 * 4, groups = count / 4;
        // Stored so that the group's elements are ld apart (transposed) or
        // contiguous, depth the other way.
        const u64 rows = pk.transposed ? depth : count, cols = pk.transposed ? count : depth;
        matrix<double> src(rows, cols, rows + 2, rng);
        auto elem = [&](u64 q, u64 k) { return pk.transposed ? src.at(k, q) : src.at(q, k); };
        const u64 size = groups * 4 * kp + 8;
        panel dst = make_panel(size, -7.0);
        if (pk.b_side)
          pk.fn(depth, count, src.data(), src.ld(), dst.get());
        else
          pk.fn(count, depth, src.data(), src.ld(), dst.get());
        for (u64 g = 0; g < groups; ++g)
          for (u64 k = 0; k < kp; ++k)
            for (u64 q = 0; q < 4; ++q)
              ASSERT_TRUE(same(dst[g * 4 * kp + 4 * k + q], k < depth ? elem(4 * g + q, k) : 0.0))
                  << "group " << g << " k " << k << " q " << q;
        for (u64 x = groups * 4 * kp; x < size; ++x) ASSERT_EQ(dst[x], -7.0) << x;
      }
}

// The 512-bit kernel's own panel: 8-row groups, the rows past the packed
// multiple of four and the depths past `depth` zero.
TEST(MatmulPacking, EightRowPanel) {
  std::mt19937_64 rng(6);
  for (bool t : {false, true})
    for (u64 rows : {4, 8, 13, 20}) {
      const u64 depth = 6, kp = 8, r4 = rows / 4 * 4, groups = (r4 + 7) / 8;
      matrix<double> src(t ? depth : rows, t ? rows : depth, (t ? depth : rows) + 1, rng);
      panel dst = make_panel(groups * 8 * kp + 8, -7.0);
      mm::pack_a8(t, rows, depth, src.data(), src.ld(), dst.get());
      for (u64 g = 0; g < groups; ++g)
        for (u64 k = 0; k < kp; ++k)
          for (u64 q = 0; q < 8; ++q) {
            const u64 i = 8 * g + q;
            const double want = k < depth && i < r4 ? (t ? src.at(k, i) : src.at(i, k)) : 0.0;
            ASSERT_TRUE(same(dst[g * 8 * kp + 8 * k + q], want)) << t << " " << rows << " " << g << " " << k;
          }
      EXPECT_EQ(dst[groups * 8 * kp], -7.0);
    }
}

// Per element: s = 0; s = s + a * b over the packed depths in order; then
// C = s (roll) or C = s + C (fixed depth 112).
void ref_micro(u64 m, u64 n, u64 kp, const double *ap, const double *bp, double *c, u64 ldc, bool acc) {
  for (u64 j = 0; j < n; ++j)
    for (u64 i = 0; i < m; ++i) {
      double s = 0;
      for (u64 k = 0; k < kp; ++k)
        s = s + ap[i / 4 * 4 * kp + 4 * k + i % 4] * bp[j / 4 * 4 * kp + 4 * k + j % 4];
      c[i + j * ldc] = acc ? s + c[i + j * ldc] : s;
    }
}

struct micro_case {
  int line;
  u64 m, n, kp;
  bool acc;
};
const micro_case micro_cases[] = {
    {__LINE__, 4, 4, 4, false},    {__LINE__, 8, 12, 8, false},  {__LINE__, 36, 8, 112, false},
    {__LINE__, 44, 16, 112, true}, {__LINE__, 12, 4, 112, true}, {__LINE__, 260, 8, 12, false},
};

// Panels from random data (with infinities and NaNs in one half), C with
// sentinels around the tile.
struct micro_data {
  std::mt19937_64 rng;
  matrix<double> a, b, c;
  panel ap, bp;
  micro_data(const micro_case &mc)
      : rng(mc.line),
        a(mc.m, mc.kp, mc.m, rng, mc.line % 2 ? fill::special : fill::plain),
        b(mc.kp, mc.n, mc.kp, rng),
        c(mc.m, mc.n + 1, mc.m + 3, rng),
        ap(make_panel(mc.m * mc.kp, 0)),
        bp(make_panel(mc.n * mc.kp, 0)) {
    __qalto_dgcopyan_ux64(mc.m, mc.kp, a.data(), a.ld(), ap.get());
    __qalto_dgcopybn_nrd(mc.kp, mc.n, b.data(), b.ld(), bp.get());
  }
};

TEST(MatmulMicroKernel, ExportedKernelsFollowTheirChain) {
  mm::isa_limit = mm::kAvx512;
  const int top = mm::isa();
  for (int level = 0; level <= top; ++level)
    for (const micro_case &mc : micro_cases) {
      if (mc.acc && mc.kp != 112) continue;
      SCOPED_TRACE(testing::Message() << "level " << level << " table line " << mc.line);
      mm::isa_limit = level;
      micro_data d(mc);
      std::vector<double> want = d.c.snapshot();
      ref_micro(mc.m, mc.n, mc.kp, d.ap.get(), d.bp.get(), want.data(), d.c.ld(), mc.acc);
      panel work = make_panel(4 * 112 * 2, 0);
      const double zero16[2] = {0, 0};
      const u64 m = mc.m, n = mc.n, kp = mc.kp, kb = 112, ldc = d.c.ld();
      if (mc.acc)
        __qalto_dinner_ux64(&m, &n, &kp, d.ap.get(), d.bp.get(), &kb, d.c.data(), &ldc, work.get());
      else
        __qalto_dinnerz_roll_ux64(&m, &n, &kp, d.ap.get(), d.bp.get(), &kb, d.c.data(), &ldc, work.get(),
                                  zero16);
      EXPECT_TRUE(all_same(d.c.snapshot(), want, ldc, mc.m));
    }
  mm::isa_limit = mm::kAvx512;
}

// The internal kernels of each level give the same bits as the chain.
TEST(MatmulMicroKernel, EveryLevelSameBits) {
  mm::isa_limit = mm::kAvx512;
  const int top = mm::isa();
  for (const micro_case &mc : micro_cases)
    for (int level = 0; level <= top; ++level) {
      SCOPED_TRACE(testing::Message() << "level " << level << " table line " << mc.line);
      micro_data d(mc);
      std::vector<double> want = d.c.snapshot();
      ref_micro(mc.m, mc.n, mc.kp, d.ap.get(), d.bp.get(), want.data(), d.c.ld(), mc.acc);
      if (level == mm::kSse2) {
        panel work = make_panel(4 * mc.kp * 2, 0);
        mm::dinner_sse2(mc.m, mc.n, mc.kp, d.ap.get(), d.bp.get(), d.c.data(), d.c.ld(), work.get(), mc.acc);
      } else if (level == mm::kAvx2) {
        mm::dinner_avx2(mc.m, mc.n, mc.kp, d.ap.get(), d.bp.get(), d.c.data(), d.c.ld(), mc.acc);
      } else {
        panel a8 = make_panel((mc.m + 7) / 8 * 8 * mc.kp, 0);
        mm::pack_a8(false, mc.m, mc.kp, d.a.data(), d.a.ld(), a8.get());
        mm::dinner_avx512(mc.m, mc.n, mc.kp, a8.get(), d.bp.get(), d.c.data(), d.c.ld(), mc.acc);
      }
      EXPECT_TRUE(all_same(d.c.snapshot(), want, d.c.ld(), mc.m));
    }
}

// General kernels add to C (they do not clear it); the blocked kernels
// clear what they compute; both at every level.
TEST(MatmulKernels, GeneralAndBlockedDirectly) {
  using gen_fn = void (*)(const double *, const double *, double *, u64, u64, u64, u64, u64, u64);
  const gen_fn general[4] = {_MATMUL_r8_n_n_pst_General, _MATMUL_r8_n_t_pst_General,
                             _MATMUL_r8_t_n_pst_General, _MATMUL_r8_t_t_pst_General};
  const gen_fn blocked[4] = {_MATMUL_r8_n_n_UX64, _MATMUL_r8_n_t_UX64, _MATMUL_r8_t_n_UX64,
                             _MATMUL_r8_t_t_UX64};
  mm::isa_limit = mm::kAvx512;
  const int top = mm::isa();
  for (int level = 0; level <= top; ++level)
    for (int p = 0; p < 4; ++p)
      for (const u64 K : {300, 9}) {  // 9: t_t's path for few depths, onto a C that is not zero
        mm::isa_limit = level;
        SCOPED_TRACE(testing::Message() << "level " << level << " pair " << p << " K " << K);
        std::mt19937_64 rng(p);
        const u64 M = 37, N = 41;
        const u64 ar = a_t(pr(p)) ? K : M, br = b_t(pr(p)) ? N : K;
        matrix<double> A(ar, a_t(pr(p)) ? M : K, ar + 1, rng), B(br, b_t(pr(p)) ? K : N, br + 1, rng);
        matrix<double> C(M, N, M + 2, rng);
        std::vector<double> want = C.snapshot();
        ref_general(pr(p), A.data(), B.data(), want.data(), M, N, K, A.ld(), B.ld(), C.ld());
        general[p](A.data(), B.data(), C.data(), M, N, K, A.ld(), B.ld(), C.ld());
        EXPECT_TRUE(all_same(C.snapshot(), want, C.ld(), M));
        ref_blocked(pr(p), A.data(), B.data(), want.data(), M, N, K, A.ld(), B.ld(), C.ld());
        blocked[p](A.data(), B.data(), C.data(), M, N, K, A.ld(), B.ld(), C.ld());
        EXPECT_TRUE(all_same(C.snapshot(), want, C.ld(), M));
      }
  mm::isa_limit = mm::kAvx512;
}

// Matrix-vector kernels: y cleared, then the documented chains.
TEST(MatmulKernels, MatrixVector) {
  std::mt19937_64 rng(11);
  for (u64 M : {0, 1, 7}) {
    for (u64 K : {0, 1, 6}) {
      SCOPED_TRACE(testing::Message() << "M " << M << " K " << K);
      matrix<double> An(M, K, M + 1, rng), At(K, M, K + 1, rng), x(1, 3 * K + 1, 1, rng);
      using mv_fn = std::function<void(double *)>;
      const double *an = An.data(), *at = At.data(), *xs = x.data();
      const u64 ln = An.ld(), lt = At.ld();
      const struct {
        pr p;
        const double *a;
        u64 lda, incx;
        mv_fn fn;
      } kernels[] = {
          {pr::nn, an, ln, 1, [&](double *y) { MATMUL_v_nn_pst(an, xs, y, M, K, ln); }},
          {pr::nt, an, ln, 3, [&](double *y) { MATMUL_v_nt_pst(an, xs, y, M, K, ln, 3); }},
          {pr::tn, at, lt, 1, [&](double *y) { MATMUL_v_tn_pst(at, xs, y, K, M, lt); }},
          {pr::tt, at, lt, 3, [&](double *y) { MATMUL_v_tt_pst(at, xs, y, K, M, lt, 3); }},
      };
      for (const auto &kn : kernels) {
        std::vector<double> y(M + 1, 9.0), want(M + 1, 9.0);
        ref_mv(kn.p, kn.a, xs, want.data(), M, K, kn.lda, kn.incx, 0);
        kn.fn(y.data());
        EXPECT_TRUE(all_same(y, want, M + 1, M)) << int(kn.p);
      }
    }
  }
}

TEST(MatmulKernels, ClearingRoutines) {
  std::mt19937_64 rng(12);
  matrix<float> r4(3, 4, 5, rng);
  matrix<c8> z(2, 3, 4, rng);
  std::vector<float> w4 = r4.snapshot();
  std::vector<c8> wz = z.snapshot();
  _MATMUL_r4_n_n_pst_init(r4.data(), 0, 4, 5);  // nothing
  _MATMUL_c8_n_n_pst_init(reinterpret_cast<double *>(z.data()), 2, 0, 4);
  EXPECT_TRUE(all_same(r4.snapshot(), w4, 5, 0));
  EXPECT_TRUE(all_same(z.snapshot(), wz, 4, 0));
  ref_clear(w4.data(), 3, 4, 5);
  ref_clear(wz.data(), 2, 3, 4);
  _MATMUL_r4_n_n_pst_init(r4.data(), 3, 4, 5);
  _MATMUL_c8_n_n_pst_init(reinterpret_cast<double *>(z.data()), 2, 3, 4);
  EXPECT_TRUE(all_same(r4.snapshot(), w4, 5, 3));
  EXPECT_TRUE(all_same(z.snapshot(), wz, 4, 2));
  // Columns end to end (ld = rows) are cleared as one span: negative zeros
  // become +0, and nothing either side of the block is touched.
  std::vector<double> span(2 + 3 * 4 + 2, -0.0);
  span.front() = span[1] = span[14] = span.back() = 7.0;
  _MATMUL_r8_n_n_pst_init(span.data() + 2, 3, 4, 3);
  for (size_t x = 0; x < span.size(); ++x) EXPECT_TRUE(same(span[x], x < 2 || x >= 14 ? 7.0 : 0.0)) << x;
}

// The row and column chunks and the split over threads change no bit: each
// shape is run with small chunks (so several of each, and leftover rows and
// columns inside a chunk) and with 1 to 8 threads, and compared with the
// documented order. Up to 128 tiled rows or columns the 512-bit kernel
// reads an operand in place; 140 x 137 packs both (with one thread), and
// the two deepest shapes also run more K blocks than one panel holds.
struct split_guard {
  split_guard(mm::blocking b, int threads) {
    mm::block_override = b;
    mm::threads_override = threads;
    mm::min_work_per_thread = 1;
  }
  ~split_guard() {
    mm::block_override = {0, 0};
    mm::threads_override = 0;
    mm::min_work_per_thread = u64(1) << 21;
  }
};

TEST(MatmulBlocked, ChunksAndThreadsChangeNoBit) {
  const struct {
    u64 M, K, N;
  } shapes[] = {{101, 130, 75},  {34, 38, 39},    {60, 225, 131},  {203, 40, 38},
                {140, 120, 137}, {133, 461, 135}, {136, 448, 130}, {402, 130, 141}};
  const mm::blocking chunks[] = {{0, 0}, {20, 12}, {48, 8}};
  for (int p = 0; p < 4; ++p)
    for (const auto &s : shapes) {
      std::mt19937_64 rng(p * 31 + s.M);
      const u64 ar = a_t(pr(p)) ? s.K : s.M, br = b_t(pr(p)) ? s.N : s.K;
      matrix<double> A(ar, a_t(pr(p)) ? s.M : s.K, ar + 1, rng), B(br, b_t(pr(p)) ? s.K : s.N, br + 3, rng);
      matrix<double> C(s.M, s.N, s.M + 2, rng);
      std::vector<double> want = C.snapshot();
      ref_blocked(pr(p), A.data(), B.data(), want.data(), s.M, s.N, s.K, A.ld(), B.ld(), C.ld());
      const entry_fn r8[4] = {as_entry(_MATMUL_r8_n_n), as_entry(_MATMUL_r8_n_t), as_entry(_MATMUL_r8_t_n),
                              as_entry(_MATMUL_r8_t_t)};
      for (const mm::blocking &b : chunks)
        for (int threads : {1, 2, 3, 5, 8}) {
          SCOPED_TRACE(testing::Message() << "pair " << p << " M " << s.M << " K " << s.K << " N " << s.N
                                          << " chunks " << b.rows << "x" << b.cols << " threads " << threads);
          split_guard g(b, threads);
          for (u64 j = 0; j < s.N; ++j)  // an element left unwritten shows
            for (u64 i = 0; i < s.M; ++i) C.at(i, j) = -std::numeric_limits<double>::infinity();
          r8[p](A.data(), B.data(), C.data(), s.M, s.K, s.N, A.ld(), B.ld(), C.ld());
          ASSERT_TRUE(all_same(C.snapshot(), want, C.ld(), s.M));
        }
    }
}

// Callers that are threads themselves: while one product holds the pool
// the others compute on their own thread, with the same bits.
TEST(MatmulBlocked, ThreadedCallersShareThePool) {
  split_guard g({0, 0}, 4);
  const u64 M = 90, K = 120, N = 70;
  std::mt19937_64 rng(77);
  matrix<double> A(M, K, M, rng), B(K, N, K, rng);
  std::vector<double> want(M * N, 0.0);
  ref_blocked(pr::nn, A.data(), B.data(), want.data(), M, N, K, M, K, M);
  std::vector<std::vector<double>> out(4, std::vector<double>(M * N, 1.0));
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        _MATMUL_r8_n_n(A.data(), B.data(), out[t].data(), M, K, N, M, K, M);
    });
  for (auto &c : callers) c.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(all_same(out[t], want, M, M)) << t;
}

// A child of fork, whose parent has the pool running, computes threaded
// products with its own workers and the same bits (a hang shows as the
// child's alarm).
TEST(MatmulBlocked, ForkedChildUsesItsOwnPool) {
  // The sanitizers' own allocators and thread lists may be locked by
  // another thread at the fork, which hangs the child on its own.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer runtime after fork of a threaded process";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  GTEST_SKIP() << "sanitizer runtime after fork of a threaded process";
#endif
#endif
  split_guard g({0, 0}, 4);
  const u64 M = 90, K = 120, N = 70;
  std::mt19937_64 rng(78);
  matrix<double> A(M, K, M, rng), B(K, N, K, rng);
  std::vector<double> want(M * N, 0.0), got(M * N, 1.0);
  ref_blocked(pr::nn, A.data(), B.data(), want.data(), M, N, K, M, K, M);
  _MATMUL_r8_n_n(A.data(), B.data(), got.data(), M, K, N, M, K, M);  // the pool starts
  ASSERT_TRUE(all_same(got, want, M, M));
  // A parent thread keeps the pool busy while the fork happens.
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    std::vector<double> c(M * N);
    while (!stop.load()) _MATMUL_r8_n_n(A.data(), B.data(), c.data(), M, K, N, M, K, M);
  });
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);
    bool same = true;
    for (int round = 0; round < 3; ++round) {
      std::vector<double> c(M * N, 1.0);
      _MATMUL_r8_n_n(A.data(), B.data(), c.data(), M, K, N, M, K, M);
      same = same && all_same(c, want, M, M);
    }
    _exit(same ? 0 : 1);
  }
  stop = true;
  busy.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Lanes that pad a partial vector tile compute nothing the documented
// chains do, so they raise no flag those chains would not: with infinities
// in A and B (real parts) and every other value positive, the true
// computations raise no invalid operation, while a padding lane of zeros
// would meet an infinity (0 x Inf). With signs mixed (real types), the
// flag is raised exactly when the reference raises it. Shapes leave 3 rows past the last tile (n_n, n_t), a
// strip of 3 or one vector + 3 rows (t_n), 3 columns past the last vector
// (t_t, and t_t with few depths).
template <class E>
void padded_lanes_case(int level, int p, u64 M, u64 K, u64 N, bool mixed, bool packed = false) {
  using T = typename scalar_of<E>::type;
  std::mt19937_64 rng(M * 131 + K * 7 + N + p);
  const u64 ar = a_t(pr(p)) ? K : M, br = b_t(pr(p)) ? N : K;
  matrix<E> A(ar, a_t(pr(p)) ? M : K, ar + 1, rng), B(br, b_t(pr(p)) ? K : N, br + 1, rng);
  matrix<E> C(M, N, M + 1, rng);
  std::uniform_real_distribution<T> u(T(0.5), T(2));
  std::uniform_int_distribution<int> pick(0, 9);
  auto refill = [&](matrix<E> &X, u64 rows, u64 cols) {
    for (u64 j = 0; j < cols; ++j)
      for (u64 i = 0; i < rows; ++i) {
        T *parts = reinterpret_cast<T *>(&X.at(i, j));
        for (int q = 0; q < matrix<E>::kParts; ++q) {
          parts[q] = u(rng) * (mixed && pick(rng) < 5 ? -1 : 1);
          if (q == 0 && pick(rng) == 0) parts[q] = std::numeric_limits<T>::infinity();
        }
      }
  };
  refill(A, ar, a_t(pr(p)) ? M : K);
  refill(B, br, b_t(pr(p)) ? K : N);
  for (u64 j = 0; j < N; ++j)
    for (u64 i = 0; i < M; ++i) {
      T *parts = reinterpret_cast<T *>(&C.at(i, j));
      for (int q = 0; q < matrix<E>::kParts; ++q) parts[q] = u(rng);
    }
  SCOPED_TRACE(testing::Message() << "level " << level << " bytes " << sizeof(E) << " parts "
                                  << matrix<E>::kParts << " pair " << p << " M " << M << " K " << K << " N "
                                  << N << " mixed " << mixed);
  std::vector<E> want = C.snapshot();
  std::feclearexcept(FE_ALL_EXCEPT);
  ref_general(pr(p), A.data(), B.data(), want.data(), M, N, K, A.ld(), B.ld(), C.ld());
  // The reference's flags where they are faithful: its complex products
  // may be compiled as both sums and differences of the same pairs, which
  // meets Inf - Inf that the chains themselves never compute.
  const bool want_invalid = std::fetestexcept(FE_INVALID) != 0;
  if (matrix<E>::kParts == 1 && !mixed) ASSERT_FALSE(want_invalid);  // the fixture's premise
  constexpr int ty = std::is_same_v<E, float>    ? mm::kR4
                     : std::is_same_v<E, double> ? mm::kR8
                     : std::is_same_v<E, c4>     ? mm::kC4
                                                 : mm::kC8;
  std::feclearexcept(FE_ALL_EXCEPT);
  if (packed)
    ASSERT_TRUE(mm::packed_general(mm::elem_type(ty), mm::pair(p), mm::isa_level(level), A.data(), B.data(),
                                   C.data(), M, N, K, A.ld(), B.ld(), C.ld()));
  else
    mm::general_for(mm::isa_level(level))
        .fn[ty][p](A.data(), B.data(), C.data(), M, N, K, A.ld(), B.ld(), C.ld());
  const bool invalid = std::fetestexcept(FE_INVALID) != 0;
  if (!mixed)
    EXPECT_FALSE(invalid);
  else if (matrix<E>::kParts == 1)
    EXPECT_EQ(invalid, want_invalid);
  EXPECT_TRUE(all_same(C.snapshot(), want, C.ld(), M));
}

template <class E>
void padded_lanes(int level) {
  constexpr u64 P = 64 / sizeof(E);  // elements per 64-byte vector
  const u64 cj = sizeof(E) == 2 * sizeof(typename scalar_of<E>::type) ? 2 * P : P;
  const struct {
    int p;
    u64 M, K, N;
  } cases[] = {{0, 2 * P + 3, 9, 6}, {1, 2 * P + 3, 9, 6},  {2, 3, 9, 9},   {2, P + 3, 9, 9},
               {3, 9, 40, cj + 3},   {3, 2 * P, 9, cj + 3}, {0, 3, 131, 5}, {1, 2, 130, 5}};
  for (const auto &c : cases)
    for (bool mixed : {false, true}) padded_lanes_case<E>(level, c.p, c.M, c.K, c.N, mixed);
}

TEST(MatmulKernels, PaddedLanesRaiseNoInvalid) {
  mm::isa_limit = mm::kAvx512;
  const int top = mm::isa();
  for (int level = 0; level <= top; ++level) {
    padded_lanes<float>(level);
    padded_lanes<double>(level);
    padded_lanes<c4>(level);
    padded_lanes<c8>(level);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The packed r4, c4 and c8 products: rows and columns past the last full
// tile, in the first depth block or a later one (t_t: the partial sums),
// with a tail of depths past the last group of four.
TEST(MatmulKernels, PackedPaddedLanesRaiseNoInvalid) {
  mm::isa_limit = mm::kAvx512;
  const int top = mm::isa();
  mm::packed_min_work = 1;
  for (const mm::packed_blocking b : {mm::packed_blocking{0, 0, 0}, mm::packed_blocking{8, 0, 0}})
    for (int level = mm::kAvx2; level <= top; ++level)
      for (int p = 0; p < 4; ++p)
        for (bool mixed : {false, true}) {
          SCOPED_TRACE(testing::Message() << "depth block " << b.depth);
          mm::packed_override = b;
          padded_lanes_case<float>(level, p, 35, 19, 13, mixed, true);
          padded_lanes_case<c4>(level, p, 11, 19, 7, mixed, true);
          padded_lanes_case<c8>(level, p, 5, 19, 7, mixed, true);
        }
  mm::packed_min_work = 0;
  mm::packed_override = {0, 0, 0};
  std::feclearexcept(FE_ALL_EXCEPT);
}

// Without working memory the product is still computed, in the general
// kernel's order.
TEST(MatmulKernels, NoWorkingMemory) {
  auto *saved = mm::work_alloc;
  static int asked;
  asked = 0;
  mm::release_work();  // the memory kept from earlier calls
  mm::work_alloc = [](size_t) -> void * {
    ++asked;
    return nullptr;
  };
  std::mt19937_64 rng(13);
  const u64 M = 36, N = 40, K = 120;
  matrix<double> A(M, K, M, rng), B(K, N, K, rng), C(M, N, M + 1, rng);
  std::vector<double> want = C.snapshot();
  ref_clear(want.data(), M, N, C.ld());
  ref_general(pr::nn, A.data(), B.data(), want.data(), M, N, K, A.ld(), B.ld(), C.ld());
  _MATMUL_r8_n_n(A.data(), B.data(), C.data(), M, K, N, A.ld(), B.ld(), C.ld());
  mm::work_alloc = saved;
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(all_same(C.snapshot(), want, C.ld(), M));
}

#ifdef MORVAT_HAVE_OPENBLAS
extern "C" {
void sgemm_(const char *, const char *, const int *, const int *, const int *, const float *, const float *,
            const int *, const float *, const int *, const float *, float *, const int *);
void dgemm_(const char *, const char *, const int *, const int *, const int *, const double *, const double *,
            const int *, const double *, const int *, const double *, double *, const int *);
void cgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void zgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
}

template <class E>
double magnitude(E v) {
  if constexpr (std::is_floating_point_v<E>)
    return std::fabs(double(v));
  else
    return std::hypot(double(v.re), double(v.im));
}
template <class E>
E minus(E x, E y) {
  if constexpr (std::is_floating_point_v<E>)
    return x - y;
  else
    return {x.re - y.re, x.im - y.im};
}

// |ours - BLAS| <= K * eps * (|A| |B|)(i, j) * 4, element by element.
template <class E, class G>
void accuracy(G gemm, entry_fn ours[4]) {
  using T = typename scalar_of<E>::type;
  std::mt19937_64 rng(21);
  const int M = 70, K = 60, N = 50;
  const E one = [] {
    if constexpr (std::is_floating_point_v<E>)
      return E(1);
    else
      return E{1, 0};
  }();
  const E zero{};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const int ar = a_t(pr(p)) ? K : M, br = b_t(pr(p)) ? N : K;
    matrix<E> A(ar, a_t(pr(p)) ? M : K, ar, rng), B(br, b_t(pr(p)) ? K : N, br, rng);
    matrix<E> C(M, N, M, rng), R(M, N, M, rng);
    ours[p](A.data(), B.data(), C.data(), M, K, N, A.ld(), B.ld(), C.ld());
    const char ta = a_t(pr(p)) ? 'T' : 'N', tb = b_t(pr(p)) ? 'T' : 'N';
    gemm(&ta, &tb, &M, &N, &K, &one, A.data(), &ar, B.data(), &br, &zero, R.data(), &M);
    const opm<E> a{A.data(), A.ld(), a_t(pr(p))}, b{B.data(), B.ld(), b_t(pr(p))};
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < M; ++i) {
        double bound = 0;
        for (int k = 0; k < K; ++k) bound += magnitude(a(i, k)) * magnitude(b(k, j));
        bound *= 4.0 * K * std::numeric_limits<T>::epsilon();
        ASSERT_LE(magnitude(minus(C.at(i, j), R.at(i, j))), bound) << i << "," << j;
      }
  }
}

TEST(MatmulAccuracy, AgainstBlas) {
#define MORVAT_FOUR(ty)                                                                      \
  {as_entry(_MATMUL_##ty##_n_n), as_entry(_MATMUL_##ty##_n_t), as_entry(_MATMUL_##ty##_t_n), \
   as_entry(_MATMUL_##ty##_t_t)}
  entry_fn r4[4] = MORVAT_FOUR(r4), r8[4] = MORVAT_FOUR(r8), c4s[4] = MORVAT_FOUR(c4),
           c8s[4] = MORVAT_FOUR(c8);
#undef MORVAT_FOUR
  accuracy<float>(sgemm_, r4);
  accuracy<double>(dgemm_, r8);
  accuracy<c4>(cgemm_, c4s);
  accuracy<c8>(zgemm_, c8s);
}
#endif

}  // namespace
