// Wide division: __udivmodei5 beside GMP's mpn_tdiv_qr and beside the
// bit-at-a-time restoring division, at 128 to 4096 bits. The dividend has
// the full width and the divisor half of it, where long division does the
// most work.

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../tests/arith/reference_division.h"
#include "morvat.h"

namespace {

// Holds one size's operands and result buffers, all as 32-bit words with the least significant
// first.
struct operands {
  std::vector<uint32_t> a, b, q, r;
  explicit operands(size_t bits) : a(bits / 32), b(bits / 32), q(bits / 32), r(bits / 32) {
    // Seeding with the width gives all three benchmarks identical operands at each size.
    std::mt19937 rng{uint32_t(bits)};
    for (uint32_t &x : a) x = rng();
    // Only the low half of the divisor's words is filled, so the divisor is half the dividend's
    // width; the upper words stay zero.
    for (size_t i = 0; i < b.size() / 2; ++i) b[i] = rng();
    // Setting the low bit of the divisor's top filled word keeps the divisor non-zero.
    b[b.size() / 2 - 1] |= 1;
  }
};

void BM_udivmodei5(benchmark::State &state) {
  operands o(size_t(state.range(0)));
  for (auto _ : state) {
    __udivmodei5(o.q.data(), o.r.data(), o.a.data(), o.b.data(), uint32_t(o.a.size()));
    benchmark::DoNotOptimize(o.q.data());
    benchmark::ClobberMemory();
  }
}

void BM_gmp_mpn_tdiv_qr(benchmark::State &state) {
  operands o(size_t(state.range(0)));
  static_assert(sizeof(mp_limb_t) == 8, "64-bit limbs");
  // Two 32-bit words make one 64-bit limb: at 128 bits, nn = 2 and dn = 1.
  const mp_size_t nn = mp_size_t(o.a.size() / 2), dn = nn / 2;
  std::vector<mp_limb_t> n(nn), d(dn), q(nn - dn + 1), r(dn);
  for (mp_size_t i = 0; i < nn; ++i) n[i] = o.a[2 * i] | uint64_t(o.a[2 * i + 1]) << 32;
  for (mp_size_t i = 0; i < dn; ++i) d[i] = o.b[2 * i] | uint64_t(o.b[2 * i + 1]) << 32;
  while (dn > 1 && d[dn - 1] == 0) d.pop_back();
  for (auto _ : state) {
    // The divisor's trimmed length is passed, not dn.
    mpn_tdiv_qr(q.data(), r.data(), 0, n.data(), nn, d.data(), mp_size_t(d.size()));
    benchmark::DoNotOptimize(q.data());
    benchmark::ClobberMemory();
  }
}

void BM_bit_at_a_time(benchmark::State &state) {
  operands o(size_t(state.range(0)));
  for (auto _ : state) {
    morvat_test::reference_udivmod(o.q.data(), o.r.data(), o.a.data(), o.b.data(), uint32_t(o.a.size()));
    benchmark::DoNotOptimize(o.q.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_udivmodei5)->Arg(128)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_gmp_mpn_tdiv_qr)->Arg(128)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_bit_at_a_time)->Arg(128)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK_MAIN();
