// __divq: a 128-bit quotient in two 64-bit digits, each estimated by one
// 128 / 64-bit hardware division and corrected against the full divisor,
// then handed to the rounding unit. The .L and .A builds run the same
// division; they differ in the limb width of the rounding unit and give
// identical bits and flags.

#include "morvat.h"
#include "quad/muldiv.h"
#include "quad/round.h"

namespace morvat::quad {
namespace {

using u128 = unsigned __int128;
using s128 = __int128;

// floor((hi:lo) / d); requires hi < d.
inline uint64_t div_128_64(uint64_t hi, uint64_t lo, uint64_t d) {
  uint64_t q, rem;
  __asm__("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  return q;
}

// The digit q = floor(n * 2^64 / d) for n < d, d's top bit set, made
// exact against all of d; *rem receives n * 2^64 - q * d.
inline uint64_t exact_digit(u128 n, u128 d, uint64_t q, u128 *rem) {
  const uint64_t d1 = uint64_t(d >> 64), d0 = uint64_t(d);
  const u128 qd0 = u128(q) * d0, qd1 = u128(q) * d1;
  // n * 2^64 - q * d as a 192-bit two's-complement number top:low; the
  // estimate exceeds the digit by at most 2, so top fits a signed 128-bit
  // value.
  uint64_t low = 0 - uint64_t(qd0);
  s128 top = s128(n - qd1 - (qd0 >> 64) - (uint64_t(qd0) != 0));
  while (top < 0) {
    --q;
    const uint64_t sum = low + d0;
    top += s128(d1) + (sum < low);
    low = sum;
  }
  *rem = u128(top) << 64 | low;
  return q;
}

template <class Limb>
inline void div(binary128 *r, const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  const uint64_t sign = (a.hi ^ b.hi) & kSign;
  using W = wide<Limb>;
  if (__builtin_expect(edge_exponent(a.hi) || edge_exponent(b.hi), 0)) {
    if (div_special(r, *pa, *pb, sign) == special::done) return;
  }
  const finite x = unpack_finite(a), y = unpack_finite(b);
  const int32_t D = x.exp - y.exp;
  const u128 na = u128(x.hi) << 64 | x.lo, nb = u128(y.hi) << 64 | y.lo;
  if (na == nb) {
    // A power of two: no division, and exact unless out of range.
    round_pack(r, sign, D + kBias - 1, W::make(kImplicit, 0, 0));
    return;
  }
  // Scale for a quotient in [1/2, 1): divisor's leading bit at bit 127,
  // dividend below it.
  const u128 d = nb << 15;
  const uint64_t d1 = uint64_t(d >> 64);
  int32_t E;
  u128 n;
  if (na > nb) {
    n = na << 14;
    E = D + kBias - 1;
  } else {
    n = na << 15;
    E = D + kBias - 2;
  }
  u128 rem;
  uint64_t q1 = uint64_t(n >> 64) < d1 ? div_128_64(uint64_t(n >> 64), uint64_t(n), d1) : ~0ull;
  q1 = exact_digit(n, d, q1, &rem);
  uint64_t q0 = ~0ull;  // the digit is then all ones or one less: its low bits are set either way
  if (uint64_t(rem >> 64) < d1) {
    q0 = div_128_64(uint64_t(rem >> 64), uint64_t(rem), d1);
    // The estimate exceeds the digit by at most 2. Unless that could
    // borrow from bit 14 (the first bit below the significand) or leave the
    // bits below it all zero, it rounds exactly as the digit does.
    if ((q0 & 0x3fff) <= 4) {
      q0 = exact_digit(rem, d, q0, &rem);
      q0 |= rem != 0;
    }
  }
  const W q = W::make(q1 >> 15, q1 << 49 | q0 >> 15, q0 << 49);
  round_pack(r, sign, E, q);
}

}  // namespace
}  // namespace morvat::quad

using morvat::quad::binary128;

extern "C" {
// What __divq.L (quad_fast.S) leaves aside: every operand the common case
// does not take.
void divq_rest_L(binary128 *r, const binary128 *a, const binary128 *b) asm("divq_rest.L");
void divq_rest_L(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::div<uint64_t>(r, a, b);
}
void morvat_divq_A(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::div<uint32_t>(r, a, b);
}
}
