// MATMUL: every type and transposition pair against gfortran's MATMUL
// intrinsic and single-threaded OpenBLAS (?gemm), in one run. Each case
// reports GFLOP/s (2 n^3 operations for real types, 8 n^3 for complex).
//
// Each row also shows `of_peak`: its rate as a fraction of the measured
// limit of separate multiplies and adds on one core (matmul_peak.cc, printed
// in the context as nofma_peak_gflops; with N threads the limit is N times
// that).
//
// Names: <type>_<a>_<b>/<impl>/<n>, impl = morvat, gfortran or openblas.
// MORVAT_BENCH_SMOKE=1 keeps to the small sizes (the smoke test).
// MORVAT_BENCH_THREADS=N runs MATMUL (MORVAT_MATMUL_THREADS) and OpenBLAS
// with N threads, r8 only, at the sizes where threads are used.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "matmul_peak.h"
#include "morvat.h"

using u64 = uint64_t;
using entry_fn = void (*)(const void *, const void *, void *, u64, u64, u64, u64, u64, u64);
using peer_fn = void (*)(const void *, const void *, void *, int64_t, int64_t, int64_t);

#ifdef MORVAT_HAVE_GFORTRAN
#define MORVAT_PEER(ty, a, b) extern "C" void gf_matmul_##ty##_##a##_##b(const void *, const void *, void *, int64_t, int64_t, int64_t);
#define MORVAT_PEERS(ty) MORVAT_PEER(ty, n, n) MORVAT_PEER(ty, n, t) MORVAT_PEER(ty, t, n) MORVAT_PEER(ty, t, t)
MORVAT_PEERS(r4)
MORVAT_PEERS(r8)
MORVAT_PEERS(c4)
MORVAT_PEERS(c8)
#define MORVAT_GF(ty) {gf_matmul_##ty##_n_n, gf_matmul_##ty##_n_t, gf_matmul_##ty##_t_n, gf_matmul_##ty##_t_t}
#else
#define MORVAT_GF(ty) {nullptr, nullptr, nullptr, nullptr}
#endif

#ifdef MORVAT_HAVE_OPENBLAS
extern "C" {
using gemm_fn = void (*)(const char *, const char *, const int *, const int *, const int *, const void *,
                         const void *, const int *, const void *, const int *, const void *, void *, const int *);
void sgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void dgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void cgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void zgemm_(const char *, const char *, const int *, const int *, const int *, const void *, const void *,
            const int *, const void *, const int *, const void *, void *, const int *);
void openblas_set_num_threads(int);
}
#else
using gemm_fn = void *;
#endif

namespace {

#define MORVAT_OURS(ty)                                                                              \
  {reinterpret_cast<entry_fn>(_MATMUL_##ty##_n_n), reinterpret_cast<entry_fn>(_MATMUL_##ty##_n_t), \
   reinterpret_cast<entry_fn>(_MATMUL_##ty##_t_n), reinterpret_cast<entry_fn>(_MATMUL_##ty##_t_t)}

struct type_row {
  const char *name;
  size_t elem;     // bytes per element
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

// Square operands with values in [-1, 1] (C untouched before the call).
struct operands {
  std::vector<double> a, b, c;  // raw storage, 8-byte words
  operands(u64 n, const type_row &t) {
    const size_t words = (n * n * t.elem + 7) / 8;
    a.resize(words);
    b.resize(words);
    c.resize(words);
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> u(-1, 1);
    const bool single = t.name[1] == '4';
    for (auto *v : {&a, &b}) {
      if (single) {
        float *f = reinterpret_cast<float *>(v->data());
        for (size_t x = 0; x < 2 * words; ++x) f[x] = float(u(rng));
      } else {
        for (double &x : *v) x = u(rng);
      }
    }
  }
};

double peak = 0;  // GFLOP/s of all the threads a row uses
int threads = 1;

void set_rate(benchmark::State &state, const type_row &t, u64 n) {
  const double flops = (t.complex_ ? 8.0 : 2.0) * double(n) * double(n) * double(n);
  state.counters["GFLOPS"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  if (peak > 0)
    state.counters["of_peak"] = benchmark::Counter(flops * 1e-9 / peak, benchmark::Counter::kIsIterationInvariantRate);
}

void bench_ours(benchmark::State &state, const type_row &t, int p, u64 n) {
  operands o(n, t);
  for (auto _ : state) {
    t.ours[p](o.a.data(), o.b.data(), o.c.data(), n, n, n, n, n, n);
    benchmark::ClobberMemory();
  }
  set_rate(state, t, n);
}

[[maybe_unused]] void bench_gfortran(benchmark::State &state, const type_row &t, int p, u64 n) {
  operands o(n, t);
  for (auto _ : state) {
    t.gfortran[p](o.a.data(), o.b.data(), o.c.data(), int64_t(n), int64_t(n), int64_t(n));
    benchmark::ClobberMemory();
  }
  set_rate(state, t, n);
}

#ifdef MORVAT_HAVE_OPENBLAS
void bench_blas(benchmark::State &state, const type_row &t, int p, u64 n) {
  operands o(n, t);
  const double one[2] = {1, 0}, zero[2] = {0, 0};
  const float onef[2] = {1, 0}, zerof[2] = {0, 0};
  const bool single = t.name[1] == '4';
  const void *alpha = single ? static_cast<const void *>(onef) : one;
  const void *beta = single ? static_cast<const void *>(zerof) : zero;
  const int ni = int(n);
  const char ta = p >= 2 ? 'T' : 'N', tb = p % 2 ? 'T' : 'N';
  for (auto _ : state) {
    t.blas(&ta, &tb, &ni, &ni, &ni, alpha, o.a.data(), &ni, o.b.data(), &ni, beta, o.c.data(), &ni);
    benchmark::ClobberMemory();
  }
  set_rate(state, t, n);
}
#endif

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
  if (smoke && *smoke) sizes = {16, 33};
  else peak = nofma_peak_gflops() * threads;  // the smoke test needs no peak
  benchmark::AddCustomContext("nofma_peak_gflops", std::to_string(peak / threads));
  benchmark::AddCustomContext("threads", std::to_string(threads));
  for (const type_row &t : types)
    for (int p = 0; p < 4; ++p)
      for (u64 n : sizes) {
        if (threads > 1 && std::string(t.name) != "r8") continue;
        const std::string base = std::string(t.name) + "_" + pairs[p];
        const std::string size = "/" + std::to_string(n);
        benchmark::RegisterBenchmark((base + "/morvat" + size).c_str(), bench_ours, t, p, n)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
#ifdef MORVAT_HAVE_GFORTRAN
        benchmark::RegisterBenchmark((base + "/gfortran" + size).c_str(), bench_gfortran, t, p, n)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif
#ifdef MORVAT_HAVE_OPENBLAS
        benchmark::RegisterBenchmark((base + "/openblas" + size).c_str(), bench_blas, t, p, n)
            ->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif
      }
  return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
