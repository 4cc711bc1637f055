// binary128 arithmetic against two peers in the same run: GCC's __float128
// operators (libgcc) and MPFR at 113 bits. Throughput over arrays of
// independent operations, and latency along a chain where each result is
// the next operand. Operands are normal numbers of mixed magnitudes with
// random fractions, so that nearly every result is rounded.

#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "morvat.h"

// The same type under the name MPFR declares it with in C.
extern "C" int mpfr_set_float128(mpfr_ptr, __float128, mpfr_rnd_t);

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

inline __float128 as_f128(const q128 &x) {
  __float128 v;
  std::memcpy(&v, &x, 16);
  return v;
}
inline q128 as_q(__float128 v) {
  q128 x;
  std::memcpy(&x, &v, 16);
  return x;
}

// Chain operands that keep the running value near where it started. For
// multiplication and division the factors lie in [1/2, 2) and each is
// followed by its reciprocal, so the value stays within a few units of
// its start instead of drifting to infinity or to zero, where only the
// special-operand paths would be timed. For addition and subtraction the
// operands are small against the value and of either sign.
std::vector<q128> chain_operands(bool near_one) {
  std::vector<q128> v(data().b);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint64_t exp = near_one ? 0x3ffe + (i & 1) : 0x3fd0;
    v[i].hi = (v[i].hi & 0x8000ffffffffffffull) | exp << 48;
    if (near_one) {
      v[i].hi &= ~(1ull << 63);
      if (i & 1) v[i] = as_q(1 / as_f128(v[i - 1]));
    }
  }
  return v;
}

// The chains' first value: in [1, 2) with a full random fraction. From 1
// itself a multiplication chain would return to exactly 1 after each pair
// of factors, and every second operation would be 1 * c or x / x, exact
// cases that take their own paths.
q128 chain_start() {
  q128 x = data().a[0];
  x.hi = (x.hi & 0x0000ffffffffffffull) | 0x3fff000000000000ull;
  return x;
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

// The operand pairs of a throughput row: data() unless a row names others.
using operands_fn = const operands &(*)();

template <op O, operands_fn Data = data>
void BM_Throughput_morvat(benchmark::State &state) {
  const operands &d = Data();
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

template <op O, operands_fn Data = data>
void BM_Throughput_libgcc(benchmark::State &state) {
  const operands &d = Data();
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
  q128 x = chain_start();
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
  __float128 x = as_f128(chain_start());
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) x = gcc_op<O>(x, c[i]);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

// MPFR numbers of 113 bits, rounded to nearest: the same values, and the
// same operations through its C interface.
struct mpfr_array {
  std::vector<mpfr_t> v;
  explicit mpfr_array(const std::vector<q128> &q) : v(q.size()) {
    for (size_t i = 0; i < q.size(); ++i) {
      mpfr_init2(v[i], 113);
      mpfr_set_float128(v[i], as_f128(q[i]), MPFR_RNDN);
    }
  }
  explicit mpfr_array(size_t n) : v(n) {
    for (auto &x : v) mpfr_init2(x, 113);
  }
  ~mpfr_array() {
    for (auto &x : v) mpfr_clear(x);
  }
};

template <op O>
inline void mpfr_op(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) {
  if constexpr (O == op::add) mpfr_add(r, x, y, MPFR_RNDN);
  if constexpr (O == op::sub) mpfr_sub(r, x, y, MPFR_RNDN);
  if constexpr (O == op::mul) mpfr_mul(r, x, y, MPFR_RNDN);
  if constexpr (O == op::div) mpfr_div(r, x, y, MPFR_RNDN);
}

template <op O>
void BM_Throughput_mpfr(benchmark::State &state) {
  const mpfr_array a(data().a), b(data().b);
  mpfr_array r(kCount);
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) mpfr_op<O>(r.v[i], a.v[i], b.v[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

template <op O>
void BM_Latency_mpfr(benchmark::State &state) {
  const mpfr_array c(chain_operands(O == op::mul || O == op::div));
  mpfr_array x(1);
  mpfr_set_float128(x.v[0], as_f128(chain_start()), MPFR_RNDN);
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) mpfr_op<O>(x.v[0], x.v[0], c.v[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

#define QUAD_BENCH(name, o)                                               \
  BENCHMARK(BM_Throughput_morvat<o>)->Name("throughput/" name "/morvat"); \
  BENCHMARK(BM_Throughput_libgcc<o>)->Name("throughput/" name "/libgcc"); \
  BENCHMARK(BM_Throughput_mpfr<o>)->Name("throughput/" name "/mpfr113");  \
  BENCHMARK(BM_Latency_morvat<o>)->Name("latency/" name "/morvat");       \
  BENCHMARK(BM_Latency_libgcc<o>)->Name("latency/" name "/libgcc");       \
  BENCHMARK(BM_Latency_mpfr<o>)->Name("latency/" name "/mpfr113")

QUAD_BENCH("add", op::add);
QUAD_BENCH("sub", op::sub);
QUAD_BENCH("mul", op::mul);
QUAD_BENCH("div", op::div);

// Differences of close operands: b of a's sign with an exponent at most one
// apart, so that the magnitudes subtract and leading bits cancel (the rows
// above meet such pairs a few times in a hundred).
const operands &close_data() {
  static const operands d = [] {
    operands o;
    for (size_t i = 0; i < kCount; ++i) {
      const uint64_t ea = (o.a[i].hi >> 48) & 0x7fff;
      o.b[i].hi =
          (o.a[i].hi & 0x8000000000000000ull) | (o.b[i].hi & 0xffffffffffffull) | (ea - 1 + i % 3) << 48;
    }
    return o;
  }();
  return d;
}
BENCHMARK(BM_Throughput_morvat<op::sub, close_data>)->Name("throughput/sub_close/morvat");
BENCHMARK(BM_Throughput_libgcc<op::sub, close_data>)->Name("throughput/sub_close/libgcc");

// ---- Conversions and comparisons ------------------------------------------
//
// Throughput over the same arrays: binary128 to float, double, long double,
// int32 and int64 (values within the integer's range), double, int32 and
// int64 to binary128, and the
// comparisons (a < b and a == b on the operand pairs, a third of them equal).

struct conv_operands {
  std::vector<q128> q, qb, qi;
  std::vector<double> d;
  std::vector<int64_t> j;
  conv_operands() : q(data().a), qb(data().b), qi(data().a), d(kCount), j(kCount) {
    for (size_t i = 0; i < kCount; ++i) {
      // Within the int32 range: magnitudes below 2^30.
      qi[i].hi = (qi[i].hi & 0x8000ffffffffffffull) | uint64_t(0x3fff + i % 30) << 48;
      if (i % 3 == 0) qb[i] = q[i];
      d[i] = double(int64_t(q[i].lo)) * 0x1p-20;
      j[i] = int64_t(q[i].lo) >> (i % 40);
    }
  }
};
const conv_operands &conv_data() {
  static const conv_operands d;
  return d;
}
template <class Body>
void conv_loop(benchmark::State &state, Body body) {
  for (auto _ : state) {
    for (size_t i = 0; i < kCount; ++i) body(i);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kCount));
}

void BM_qtod_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<double> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __qtod(&c.q[i]); });
}
void BM_qtod_libgcc(benchmark::State &st) {
  std::vector<__float128> a(kCount);
  std::memcpy(a.data(), conv_data().q.data(), kCount * 16);
  std::vector<double> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = double(a[i]); });
}
void BM_qtof_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<float> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __qtof(&c.q[i]); });
}
void BM_qtof_libgcc(benchmark::State &st) {
  std::vector<__float128> a(kCount);
  std::memcpy(a.data(), conv_data().q.data(), kCount * 16);
  std::vector<float> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = float(a[i]); });
}
void BM_qtol_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<long double> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __qtol(&c.q[i]); });
}
void BM_qtol_libgcc(benchmark::State &st) {
  std::vector<__float128> a(kCount);
  std::memcpy(a.data(), conv_data().q.data(), kCount * 16);
  std::vector<long double> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = (long double)a[i]; });
}
void BM_dtoq_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<q128> r(kCount);
  conv_loop(st, [&](size_t i) { __dtoq(&r[i], c.d[i]); });
}
void BM_dtoq_libgcc(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<__float128> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = c.d[i]; });
}
void BM_qtoj_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<int64_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __qtoj(&c.q[i], 0); });
}
void BM_qtoj_libgcc(benchmark::State &st) {
  std::vector<__float128> a(kCount);
  std::memcpy(a.data(), conv_data().q.data(), kCount * 16);
  std::vector<int64_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = int64_t(a[i]); });
}
void BM_qtoi_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<int32_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __qtoi(&c.qi[i], 0); });
}
void BM_qtoi_libgcc(benchmark::State &st) {
  std::vector<__float128> a(kCount);
  std::memcpy(a.data(), conv_data().qi.data(), kCount * 16);
  std::vector<int32_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = int32_t(a[i]); });
}
void BM_itoq_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<q128> r(kCount);
  conv_loop(st, [&](size_t i) { __itoq(&r[i], int32_t(c.j[i] >> 24)); });
}
void BM_itoq_libgcc(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<__float128> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __float128(int32_t(c.j[i] >> 24)); });
}
void BM_jtoq_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<q128> r(kCount);
  conv_loop(st, [&](size_t i) { __jtoq(&r[i], c.j[i]); });
}
void BM_jtoq_libgcc(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<__float128> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __float128(c.j[i]); });
}
void BM_ltq_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<int32_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __ltq(&c.q[i], &c.qb[i]); });
}
void BM_ltq_libgcc(benchmark::State &st) {
  std::vector<__float128> a(kCount), b(kCount);
  std::memcpy(a.data(), conv_data().q.data(), kCount * 16);
  std::memcpy(b.data(), conv_data().qb.data(), kCount * 16);
  std::vector<int32_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = a[i] < b[i]; });
}
void BM_eqq_morvat(benchmark::State &st) {
  const auto &c = conv_data();
  std::vector<int32_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = __eqq(&c.q[i], &c.qb[i]); });
}
void BM_eqq_libgcc(benchmark::State &st) {
  std::vector<__float128> a(kCount), b(kCount);
  std::memcpy(a.data(), conv_data().q.data(), kCount * 16);
  std::memcpy(b.data(), conv_data().qb.data(), kCount * 16);
  std::vector<int32_t> r(kCount);
  conv_loop(st, [&](size_t i) { r[i] = a[i] == b[i]; });
}

#define CONV_BENCH(name)                                              \
  BENCHMARK(BM_##name##_morvat)->Name("throughput/" #name "/morvat"); \
  BENCHMARK(BM_##name##_libgcc)->Name("throughput/" #name "/libgcc")

CONV_BENCH(qtod);
CONV_BENCH(qtof);
CONV_BENCH(qtol);
CONV_BENCH(dtoq);
CONV_BENCH(qtoj);
CONV_BENCH(qtoi);
CONV_BENCH(itoq);
CONV_BENCH(jtoq);
CONV_BENCH(ltq);
CONV_BENCH(eqq);

}  // namespace

BENCHMARK_MAIN();
