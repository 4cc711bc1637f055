// binary128 arithmetic against GCC's __float128 operators (libgcc) in the
// same run: throughput over arrays of independent operations, and latency
// along a chain where each result is the next operand. Operands are normal
// numbers of mixed magnitudes with random fractions, so that nearly every
// result is rounded.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "morvat.h"

namespace {

using q128 = morvat_binary128;
using quad_fn = void (*)(q128 *, const q128 *, const q128 *);

constexpr size_t kCount = 1024;

struct operands {
  std::vector<q128> a, b, r;
  operands() : a(kCount), b(kCount), r(kCount) {
    uint64_t s = 0x9e3779b97f4a7c15;
    auto next = [&s] {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return s;
    };
    for (size_t i = 0; i < kCount; ++i) {
      // Exponents within 2^-40..2^40 and either sign.
      a[i] = {next(), (next() & 0x8000ffffffffffffull) | uint64_t(0x3fff - 40 + next() % 81) << 48};
      b[i] = {next(), (next() & 0x8000ffffffffffffull) | uint64_t(0x3fff - 40 + next() % 81) << 48};
    }
  }
};
const operands &data() {
  static const operands d;
  return d;
}

// Chain operands that keep the running value in range: in [1/2, 2) for
// multiplication and division (a random walk around 1), small against it
// and of either sign for addition and subtraction.
std::vector<q128> chain_operands(bool near_one) {
  std::vector<q128> v(data().b);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint64_t exp = near_one ? 0x3ffe + (i & 1) : 0x3fd0;
    v[i].hi = (v[i].hi & 0x8000ffffffffffffull) | exp << 48;
    if (near_one) v[i].hi &= ~(1ull << 63);
  }
  return v;
}

enum class op { add, sub, mul, div };

template <op O>
inline __float128 gcc_op(__float128 x, __float128 y) {
  if constexpr (O == op::add) return x + y;
  if constexpr (O == op::sub) return x - y;
  if constexpr (O == op::mul) return x * y;
  return x / y;
}

quad_fn ours(op o) {
  switch (o) {
    case op::add: return __addq;
    case op::sub: return __subq;
    case op::mul: return __mulq;
    default: return __divq;
  }
}

template <op O>
void BM_Throughput_morvat(benchmark::State &state) {
  const operands &d = data();
  std::vector<q128> r(kCount);
  quad_fn volatile fv = ours(O);
  const quad_fn f = fv;
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) f(&r[i], &d.a[i], &d.b[i]);
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

template <op O>
void BM_Throughput_libgcc(benchmark::State &state) {
  const operands &d = data();
  std::vector<__float128> a(kCount), b(kCount), r(kCount);
  std::memcpy(a.data(), d.a.data(), kCount * 16);
  std::memcpy(b.data(), d.b.data(), kCount * 16);
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) r[i] = gcc_op<O>(a[i], b[i]);
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

template <op O>
void BM_Latency_morvat(benchmark::State &state) {
  const std::vector<q128> c = chain_operands(O == op::mul || O == op::div);
  quad_fn volatile fv = ours(O);
  const quad_fn f = fv;
  q128 x = {0, 0x3fff000000000000};
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) f(&x, &x, &c[i]);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

template <op O>
void BM_Latency_libgcc(benchmark::State &state) {
  const std::vector<q128> cq = chain_operands(O == op::mul || O == op::div);
  std::vector<__float128> c(kCount);
  std::memcpy(c.data(), cq.data(), kCount * 16);
  __float128 x = 1;
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) x = gcc_op<O>(x, c[i]);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

#define QUAD_BENCH(name, o)                                     \
  BENCHMARK(BM_Throughput_morvat<o>)->Name("throughput/" name "/morvat"); \
  BENCHMARK(BM_Throughput_libgcc<o>)->Name("throughput/" name "/libgcc"); \
  BENCHMARK(BM_Latency_morvat<o>)->Name("latency/" name "/morvat");       \
  BENCHMARK(BM_Latency_libgcc<o>)->Name("latency/" name "/libgcc")

QUAD_BENCH("add", op::add);
QUAD_BENCH("sub", op::sub);
QUAD_BENCH("mul", op::mul);
QUAD_BENCH("div", op::div);

}  // namespace

BENCHMARK_MAIN();
