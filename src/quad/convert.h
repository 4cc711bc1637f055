// What the conversions share: every format read into one shape (sign, a
// 128-bit magnitude m and the exponent of its bit 127), the x87 extended
// format's bits, binary128 results from a magnitude, and integer parts.
#pragma once

#include <cstring>

#include "quad/round.h"

namespace morvat::quad {

// A finite value or a special one (infinity or NaN, exponent field all
// ones) of some binary format: sign * m / 2^127 * 2^e. m's leading bit is
// at bit 127 for a normal value and lower for a subnormal one (e is then
// the format's minimum exponent); m is 0 for a zero.
struct unpacked {
  uint64_t sign;
  bool special;
  int32_t e;
  u128 m;
};

inline unpacked unpack_q(const binary128 &x) {
  const uint32_t ef = exponent(x.hi);
  const uint64_t hi = (x.hi & kFracHi) | (ef ? kImplicit : 0);
  return {x.hi & kSign, ef == kExpMax, int32_t(ef ? ef : 1) - kBias, (u128(hi) << 64 | x.lo) << 15};
}

template <class F, class Bits, int FracBits, int ExpBits>
inline unpacked unpack_ieee(F v) {
  Bits b;
  std::memcpy(&b, &v, sizeof b);
  constexpr int kTotal = 8 * sizeof(Bits);
  constexpr uint32_t kEmax = (1u << ExpBits) - 1, kFbias = kEmax >> 1;
  const uint32_t ef = uint32_t(b >> FracBits) & kEmax;
  const uint64_t frac = uint64_t(b) & ((uint64_t(1) << FracBits) - 1);
  const uint64_t sig = frac | (ef ? uint64_t(1) << FracBits : 0);
  return {uint64_t(b >> (kTotal - 1)) << 63, ef == kEmax, int32_t(ef ? ef : 1) - int32_t(kFbias),
          u128(sig) << (127 - FracBits)};
}
inline unpacked unpack_f(float v) { return unpack_ieee<float, uint32_t, 23, 8>(v); }
inline unpacked unpack_d(double v) { return unpack_ieee<double, uint64_t, 52, 11>(v); }

// The x87 extended format: a 64-bit significand with its integer bit
// explicit, and the sign-and-exponent word.
struct x87 {
  uint64_t sig;
  uint16_t se;
};
inline x87 bits_of(long double v) {
  x87 x;
  std::memcpy(&x.sig, &v, 8);
  std::memcpy(&x.se, reinterpret_cast<const char *>(&v) + 8, 2);
  return x;
}
// Built in a vector register and stored with one 16-byte move, so that
// the x87 load of the result is fed from that one store (from two smaller
// ones, the load would wait until both reach the cache).
inline long double from_bits(uint64_t sig, uint32_t se) {
  using v2u = uint64_t __attribute__((vector_size(16)));
  union {
    v2u v;
    long double l;
  } u;
  u.v = v2u{sig, uint64_t(uint16_t(se))};
  return u.l;
}
// The integer bit is taken as it stands.
inline unpacked unpack_l(long double v) {
  const x87 x = bits_of(v);
  const uint32_t ef = x.se & kExpMax;
  return {uint64_t(x.se >> 15) << 63, ef == kExpMax, int32_t(ef ? ef : 1) - kBias, u128(x.sig) << 64};
}

// Stores sign * m / 2^127 * 2^e as a binary128 value, rounded silently
// where it has more than 113 significant bits (only 128-bit integers do);
// e must keep the value within the normal range. m = 0 gives +0.
inline void store_value(binary128 *r, uint64_t sign, int32_t e, u128 m) {
  if (m == 0) {
    store(r, 0, 0);
    return;
  }
  const unsigned z = clz128(m);
  m <<= z;
  round_pack_quiet(r, sign, e - int32_t(z) + kBias - 1,
                   wide<uint64_t>::make(uint64_t(m >> 79), uint64_t(m >> 15), uint64_t(m) << 49));
}

// sign * mag for an integer magnitude.
inline void store_integer(binary128 *r, uint64_t sign, u128 mag) { store_value(r, sign, 127, mag); }

// The integer part of |x| and the fraction word below it (first discarded
// bit at the top, sticky below) in U = u128 or uint64_t; `huge` when |x|
// does not fit U or x is not finite.
template <class U>
struct fixed {
  U ip;
  uint64_t frac;
  bool huge;
};
template <class U>
inline fixed<U> split_integer(const unpacked &x) {
  constexpr int kBits = 8 * sizeof(U);
  if (x.special || x.e >= kBits) return {0, 0, true};
  if (x.e < 0) {
    // Below 1/2 only "anything discarded" matters: its first bit is 0.
    const uint64_t hi = uint64_t(x.m >> 64), lo = uint64_t(x.m);
    return {0, x.e == -1 ? hi | (lo != 0) : uint64_t((hi | lo) != 0), false};
  }
  const unsigned e = unsigned(x.e);
  if constexpr (kBits == 64) {
    // Only the upper word reaches the integer part.
    const uint64_t hi = uint64_t(x.m >> 64), lo = uint64_t(x.m);
    const uint64_t frac = (hi << e << 1) | (lo >> (63 - e));
    return {hi >> (63 - e), frac | ((lo << e << 1) != 0), false};
  } else {
    if (e == 127) return {x.m, 0, false};
    const u128 rest = x.m << (e + 1);
    return {x.m >> (127 - e), uint64_t(rest >> 64) | (uint64_t(rest) != 0), false};
  }
}

// Conversion to an integer type of at most 8 * sizeof(U) bits: rounds by
// `mode`, checks the range (the largest magnitude for a positive and for a
// negative value) and returns the two's complement result, or `top` (only
// the sign bit of the target) when out of range.
template <class U>
inline U to_integer(const unpacked &x, rounding mode, U max_pos, U max_neg, U top) {
  fixed<U> f = split_integer<U>(x);
  // Signs are as likely as not: limit and result are picked by masks.
  const U negative = U(0) - U(x.sign >> 63);
  const U limit = (max_neg & negative) | (max_pos & ~negative);
  if (!round_integer<U>(f.ip, f.frac, x.sign, mode, limit, f.huge)) return top;
  return (f.ip ^ negative) - negative;
}

// The sign and magnitude of a two's complement integer.
inline uint64_t sign_of(__int128 v) { return v < 0 ? kSign : 0; }
inline u128 magnitude(__int128 v) { return v < 0 ? u128(0) - u128(v) : u128(v); }

}  // namespace morvat::quad
