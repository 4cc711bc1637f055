// MATMUL: every type and transposition pair against gfortran's MATMUL
// intrinsic and single-threaded OpenBLAS (?gemm), in one run. Each case
// reports GFLOP/s (2 M K N operations for real types, 8 M K N for complex).
//
// Each row also shows `of_peak`: its rate as a fraction of the measured
// limit of separate multiplies and adds on one core (matmul_peak.cc, printed
// in the context as nofma_peak_gflops, for binary64; twice that for
// binary32, and N times that with N threads).
//
// Names: <type>_<a>_<b>/<impl>/<n> for squares, <type>_<a>_<b>/<impl>/<M>x<K>x<N>
// for the narrow shapes; impl = morvat, gfortran or openblas.
// MORVAT_BENCH_SMOKE=1 keeps to the small sizes (the smoke test).
// The context names OpenBLAS's kernel (openblas_core): run the benchmark
// without OPENBLAS_CORETYPE set to compare with its kernel for this processor.
// MORVAT_BENCH_THREADS=N runs MATMUL (MORVAT_MATMUL_THREADS) and OpenBLAS
// with N threads, r8 only, at the sizes where threads are used.
// r8_kernel/morvat/tile and /panel (one thread, AVX-512): the r8 micro-kernel
// alone on packed operands three K blocks deep, one 24 x 8 tile (in the
// level-1 cache) and the op(A) and op(B) panels of the blocked product's
// chunk sizes; beside the squares they show what the kernel, the panels in
// the caches and the rest of the product each cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "matmul/matmul_internal.h"
#include "matmul_peak.h"
#include "morvat.h"

using u64 = uint64_t;
using entry_fn = void (*)(const void *, const void *, void *, u64, u64, u64, u64, u64, u64);
using peer_fn = void (*)(const void *, const void *, void *, int64_t, int64_t, int64_t);

#ifdef MORVAT_HAVE_GFORTRAN
#define MORVAT_PEER(ty, a, b) \
  extern "C" void gf_matmul_##ty##_##a##_##b(const void *, const void *, void *, int64_t, int64_t, int64_t);
#define MORVAT_PEERS(ty) \
  MORVAT_PEER(ty, n, n) MORVAT_PEER(ty, n, t) MORVAT_PEER(ty, t, n) MORVAT_PEER(ty, t, t)
MORVAT_PEERS(r4)
MORVAT_PEERS(r8)
MORVAT_PEERS(c4)
MORVAT_PEERS(c8)
#define MORVAT_GF(ty) \
  { gf_matmul_##ty##_n_n, gf_matmul_##ty##_n_t, gf_matmul_##ty##_t_n, gf_matmul_##ty##_t_t }
#else
#define MORVAT_GF(ty) \
  { nullptr, nullptr, nullptr, nullptr }
#endif

#ifdef MORVAT_HAVE_OPENBLAS
extern "C" {
using gemm_fn = void (*)(const char *, const char *, const int *, const int *, const int *, const void *,
                         const void *, const int *, const void *, const int *, const void *, void *,
                         const int *);
void sgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void dgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void cgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void zgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void openblas_set_num_threads(int);
char *openblas_get_corename(void);
}
#else
using gemm_fn = void *;
#endif

namespace {

#define MORVAT_OURS(ty)                                                                                \
  {                                                                                                    \
    reinterpret_cast<entry_fn>(_MATMUL_##ty##_n_n), reinterpret_cast<entry_fn>(_MATMUL_##ty##_n_t),    \
        reinterpret_cast<entry_fn>(_MATMUL_##ty##_t_n), reinterpret_cast<entry_fn>(_MATMUL_##ty##_t_t) \
  }

struct type_row {
  const char *name;
  size_t elem;  // bytes per element
  bool complex_;
  entry_fn ours[4];
  peer_fn gfortran[4];
  gemm_fn blas;
};

#ifdef MORVAT_HAVE_OPENBLAS
#define MORVAT_BLAS(f) f
#else
#define MORVAT_BLAS(f) nullptr
#endif

const type_row types[] = {
    {"r4", 4, false, MORVAT_OURS(r4), MORVAT_GF(r4), MORVAT_BLAS(sgemm_)},
    {"r8", 8, false, MORVAT_OURS(r8), MORVAT_GF(r8), MORVAT_BLAS(dgemm_)},
    {"c4", 8, true, MORVAT_OURS(c4), MORVAT_GF(c4), MORVAT_BLAS(cgemm_)},
    {"c8", 16, true, MORVAT_OURS(c8), MORVAT_GF(c8), MORVAT_BLAS(zgemm_)},
};
const char *const pairs[4] = {"n_n", "n_t", "t_n", "t_t"};

// A product's extents: C is M x N, the inner dimension K.
struct dims {
  u64 M, K, N;
};

// Operands with values in [-1, 1], stored without padding (C untouched
// before the call).
struct operands {
  std::vector<double> a, b, c;  // raw storage, 8-byte words
  operands(dims d, const type_row &t) {
    auto words = [&](u64 elems) { return (elems * t.elem + 7) / 8; };
    a.resize(words(d.M * d.K));
    b.resize(words(d.K * d.N));
    c.resize(words(d.M * d.N));
    std::mt19937_64 rng(d.M * 7 + d.K * 3 + d.N);
    std::uniform_real_distribution<double> u(-1, 1);
    const bool single = t.name[1] == '4';
    for (auto *v : {&a, &b}) {
      if (single) {
        float *f = reinterpret_cast<float *>(v->data());
        for (size_t x = 0; x < 2 * v->size(); ++x) f[x] = float(u(rng));
      } else {
        for (double &x : *v) x = u(rng);
      }
    }
  }
};

// Leading dimensions of the stored operands of pair p.
u64 lda_of(int p, dims d) { return p >= 2 ? d.K : d.M; }
u64 ldb_of(int p, dims d) { return p % 2 ? d.N : d.K; }

double peak = 0;  // GFLOP/s of all the threads a row uses
int threads = 1;

void set_rate(benchmark::State &state, const type_row &t, dims d) {
  const double flops = (t.complex_ ? 8.0 : 2.0) * double(d.M) * double(d.K) * double(d.N);
  state.counters["GFLOPS"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  // A vector holds twice as many single-precision values.
  const double limit = t.name[1] == '4' ? 2 * peak : peak;
  if (peak > 0)
    state.counters["of_peak"] =
        benchmark::Counter(flops * 1e-9 / limit, benchmark::Counter::kIsIterationInvariantRate);
}

void bench_ours(benchmark::State &state, const type_row &t, int p, dims d) {
  operands o(d, t);
  for (auto _ : state) {
    t.ours[p](o.a.data(), o.b.data(), o.c.data(), d.M, d.K, d.N, lda_of(p, d), ldb_of(p, d), d.M);
    benchmark::ClobberMemory();
  }
  set_rate(state, t, d);
}

[[maybe_unused]] void bench_gfortran(benchmark::State &state, const type_row &t, int p, dims d) {
  operands o(d, t);
  for (auto _ : state) {
    t.gfortran[p](o.a.data(), o.b.data(), o.c.data(), int64_t(d.M), int64_t(d.K), int64_t(d.N));
    benchmark::ClobberMemory();
  }
  set_rate(state, t, d);
}

#ifdef MORVAT_HAVE_OPENBLAS
void bench_blas(benchmark::State &state, const type_row &t, int p, dims d) {
  operands o(d, t);
  const double one[2] = {1, 0}, zero[2] = {0, 0};
  const float onef[2] = {1, 0}, zerof[2] = {0, 0};
  const bool single = t.name[1] == '4';
  const void *alpha = single ? static_cast<const void *>(onef) : one;
  const void *beta = single ? static_cast<const void *>(zerof) : zero;
  const int m = int(d.M), k = int(d.K), n = int(d.N), la = int(lda_of(p, d)), lb = int(ldb_of(p, d));
  const char ta = p >= 2 ? 'T' : 'N', tb = p % 2 ? 'T' : 'N';
  for (auto _ : state) {
    t.blas(&ta, &tb, &m, &n, &k, alpha, o.a.data(), &la, o.b.data(), &lb, beta, o.c.data(), &m);
    benchmark::ClobberMemory();
  }
  set_rate(state, t, d);
}
#endif

// The AVX-512 r8 micro-kernel on packed panels of `rows` x 336 and 336 x
// `cols` (values in [-1, 1]), C = their product.
void bench_kernel(benchmark::State &state, u64 rows, u64 cols) {
  namespace mm = morvat::matmul;
  const u64 depth = mm::kGroupBlocks * mm::kBlockDepth;
  std::vector<double> a((rows + 7) / 8 * 8 * depth + 8), b(cols * depth + 8), c(rows * cols);
  std::mt19937_64 rng(rows + cols);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto *v : {&a, &b})
    for (double &x : *v) x = u(rng);
  // The kernel's loads of A are aligned.
  auto aligned = [](std::vector<double> &v) {
    return v.data() + (64 - reinterpret_cast<uintptr_t>(v.data()) % 64) % 64 / 8;
  };
  for (auto _ : state) {
    mm::dinner_avx512_blocks(rows, cols, mm::kBlockDepth, mm::kGroupBlocks, aligned(a), aligned(b), c.data(),
                             rows, false);
    benchmark::ClobberMemory();
  }
  const type_row &r8 = types[1];
  set_rate(state, r8, {rows, depth, cols});
}

// One thread: the thread's processor time, which a loaded machine disturbs
// least. Several: the time on the wall, which is what they shorten.
void timing(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMicrosecond);
  if (threads > 1) b->UseRealTime();
}

int register_all() {
  if (const char *t = std::getenv("MORVAT_BENCH_THREADS")) threads = std::atoi(t) > 1 ? std::atoi(t) : 1;
  // Read by the library at its first blocked product.
  setenv("MORVAT_MATMUL_THREADS", std::to_string(threads).c_str(), 1);
#ifdef MORVAT_HAVE_OPENBLAS
  openblas_set_num_threads(threads);
#endif
  const char *smoke = std::getenv("MORVAT_BENCH_SMOKE");
  std::vector<u64> sizes = {16, 33, 64, 100, 128, 256, 512, 1000, 2000};
  if (threads > 1) sizes = {256, 512, 1000, 2000};
  if (smoke && *smoke)
    sizes = {16, 33};
  else
    peak = nofma_peak_gflops() * threads;  // the smoke test needs no peak
  benchmark::AddCustomContext("nofma_peak_gflops", std::to_string(peak / threads));
  benchmark::AddCustomContext("threads", std::to_string(threads));
#ifdef MORVAT_HAVE_OPENBLAS
  // The kernel OpenBLAS chose: OPENBLAS_CORETYPE in the environment can
  // force an older one than this processor's.
  benchmark::AddCustomContext("openblas_core", openblas_get_corename());
#endif
  // Squares "<n>", then (one thread, r4 and r8) the narrow shapes
  // "<M>x<K>x<N>": four rows or columns, a depth of 8, and the
  // matrix-vector products.
  struct row {
    std::string size;
    dims d;
  };
  std::vector<row> rows;
  for (u64 n : sizes) rows.push_back({std::to_string(n), {n, n, n}});
  const dims narrow[] = {{4, 1000, 1000}, {1000, 1000, 4}, {1000, 8, 1000}, {1000, 1000, 1}, {1, 1000, 1000}};
  if (threads == 1 && !(smoke && *smoke))
    for (dims d : narrow)
      rows.push_back({std::to_string(d.M) + "x" + std::to_string(d.K) + "x" + std::to_string(d.N), d});
  for (const type_row &t : types)
    for (int p = 0; p < 4; ++p)
      for (const row &r : rows) {
        const bool square = r.size.find('x') == std::string::npos;
        if (threads > 1 && std::string(t.name) != "r8") continue;
        if (!square && t.name[0] != 'r') continue;
        const std::string base = std::string(t.name) + "_" + pairs[p];
        const std::string size = "/" + r.size;
        benchmark::RegisterBenchmark((base + "/morvat" + size).c_str(), bench_ours, t, p, r.d)->Apply(timing);
#ifdef MORVAT_HAVE_GFORTRAN
        if (threads == 1)
          benchmark::RegisterBenchmark((base + "/gfortran" + size).c_str(), bench_gfortran, t, p, r.d)
              ->Apply(timing);
#endif
#ifdef MORVAT_HAVE_OPENBLAS
        benchmark::RegisterBenchmark((base + "/openblas" + size).c_str(), bench_blas, t, p, r.d)
            ->Apply(timing);
#endif
      }
  if (threads == 1 && !(smoke && *smoke) && __builtin_cpu_supports("avx512f")) {
    const morvat::matmul::blocking gs = morvat::matmul::group_sizes();
    benchmark::RegisterBenchmark("r8_kernel/morvat/tile", bench_kernel, 24, 8)->Apply(timing);
    benchmark::RegisterBenchmark(
        ("r8_kernel/morvat/panel/" + std::to_string(gs.rows) + "x" + std::to_string(gs.cols)).c_str(),
        bench_kernel, gs.rows, gs.cols)
        ->Apply(timing);
  }
  return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
