// The rounding unit of the quad routines, and the 192-bit working value it
// takes.
//
// Every operation reduces its exact result to a sign, a working exponent E
// (the biased exponent minus one) and a 192-bit value: the 113-bit
// significand in the upper 128 bits with its leading bit at bit 176 (bit 48
// of the high word) and, below it, a 64-bit round word whose top bit is the
// first discarded bit and whose lower bits are non-zero when anything
// further was discarded. round_pack then makes every decision: rounding by
// the MXCSR mode, overflow, tininess after rounding and denormalisation,
// and which of inexact, underflow and overflow to raise.
//
// Adding the high word to E << 48 gives the stored exponent field, so a
// carry out of the significand during rounding moves into the exponent by
// itself, and a significand without its leading bit at E = 0 is stored as
// a subnormal.
//
// The working value is an array of limbs of either width; the two builds of
// each operation run the same algorithm on 64-bit and on 32-bit limbs.
#pragma once

#include <cstdint>

#include "quad/quad.h"

namespace morvat::quad {

template <class Limb>
struct wide {
  static constexpr int kBits = 8 * sizeof(Limb);
  static constexpr int kN = 192 / kBits;   // limbs in all
  static constexpr int kPer = 64 / kBits;  // limbs per 64-bit word
  Limb v[kN];                              // v[0] least significant

  // Words: 0 the round word, 1 the low word, 2 the high word.
  static wide make(uint64_t hi, uint64_t lo, uint64_t round) {
    wide x;
    if constexpr (kPer == 1) {
      x.v[0] = Limb(round);
      x.v[1] = Limb(lo);
      x.v[2] = Limb(hi);
    } else {
      x.v[0] = Limb(round), x.v[1] = Limb(round >> 32);
      x.v[2] = Limb(lo), x.v[3] = Limb(lo >> 32);
      x.v[4] = Limb(hi), x.v[5] = Limb(hi >> 32);
    }
    return x;
  }
  uint64_t word(int k) const {
    if constexpr (kPer == 1)
      return v[k];
    else
      return uint64_t(v[2 * k]) | uint64_t(v[2 * k + 1]) << 32;
  }
  uint64_t hi() const { return word(2); }
  uint64_t lo() const { return word(1); }
  uint64_t round() const { return word(0); }
  bool round_zero() const {
    Limb any = 0;
#pragma GCC unroll 2
    for (int i = 0; i < kPer; ++i) any |= v[i];
    return any == 0;
  }
  bool bit(int p) const { return (v[p / kBits] >> (p % kBits)) & 1; }

  // Unsigned compare of the whole value.
  friend bool operator<(const wide &a, const wide &b) {
#pragma GCC unroll 6
    for (int i = kN - 1; i >= 0; --i)
      if (a.v[i] != b.v[i]) return a.v[i] < b.v[i];
    return false;
  }
  friend bool operator==(const wide &a, const wide &b) {
    Limb diff = 0;
#pragma GCC unroll 6
    for (int i = 0; i < kN; ++i) diff |= a.v[i] ^ b.v[i];
    return diff == 0;
  }

  friend wide operator+(const wide &a, const wide &b) {
    wide s;
    bool carry = false;
#pragma GCC unroll 6
    for (int i = 0; i < kN; ++i) {
      Limb t;
      bool c1 = __builtin_add_overflow(a.v[i], b.v[i], &t);
      bool c2 = __builtin_add_overflow(t, Limb(carry), &s.v[i]);
      carry = c1 | c2;
    }
    return s;
  }
  friend wide operator-(const wide &a, const wide &b) {
    wide s;
    bool borrow = false;
#pragma GCC unroll 6
    for (int i = 0; i < kN; ++i) {
      Limb t;
      bool b1 = __builtin_sub_overflow(a.v[i], b.v[i], &t);
      bool b2 = __builtin_sub_overflow(t, Limb(borrow), &s.v[i]);
      borrow = b1 | b2;
    }
    return s;
  }

  // Adds `up` (0 or 1) units in the last place of the significand (bit 64),
  // and then clears that bit when `clear` is set; without branches, since
  // either is as likely as not.
  void round_last(bool up, bool clear) {
    if constexpr (kPer == 1) {
      const uint64_t lo = uint64_t(v[1]) + up;
      v[2] = Limb(v[2] + (lo < uint64_t(up)));
      v[1] = Limb(lo & ~uint64_t(clear));
      return;
    }
    bool carry = up;
#pragma GCC unroll 4
    for (int i = kPer; i < kN; ++i) carry = __builtin_add_overflow(v[i], Limb(carry), &v[i]);
    v[kPer] &= Limb(~Limb(clear));
  }

  // Shifted right by c (0 or 1), with the bit shifted out ORed into bit 0.
  wide shr_sticky01(unsigned c) const {
    const Limb mask = Limb(0) - Limb(c);
    wide out;
#pragma GCC unroll 6
    for (int i = 0; i < kN; ++i) {
      const Limb high = i + 1 < kN ? v[i + 1] : 0;
      out.v[i] = Limb((v[i] >> c) | ((high << (kBits - 1)) & mask));
    }
    out.v[0] |= v[0] & c;
    return out;
  }

  // a if `pick_a`, else b, without a branch.
  static wide select(bool pick_a, const wide &a, const wide &b) {
    wide out;
#pragma GCC unroll 6
    for (int i = 0; i < kN; ++i) out.v[i] = pick_a ? a.v[i] : b.v[i];
    return out;
  }

  // Shifted right by d (any amount), with every bit shifted out of the
  // bottom ORed into bit 0 (sticky).
  wide shr_sticky(unsigned d) const {
    if (d == 0) return *this;
    if constexpr (kPer == 1) return shr_sticky64(d);
    wide out;
    Limb lost = 0;
    if (d >= 192) {
#pragma GCC unroll 6
      for (int i = 0; i < kN; ++i) {
        lost |= v[i];
        out.v[i] = 0;
      }
      out.v[0] = lost != 0;
      return out;
    }
    const unsigned q = d / kBits, r = d % kBits;
#pragma GCC unroll 6
    for (int i = 0; i < kN; ++i)
      if (unsigned(i) < q) lost |= v[i];
    if (r) lost |= Limb(v[q] << (kBits - r));
#pragma GCC unroll 6
    for (int i = 0; i < kN; ++i) {
      const unsigned s = i + q;
      const Limb low = s < unsigned(kN) ? v[s] : 0;
      const Limb high = s + 1 < unsigned(kN) ? v[s + 1] : 0;
      out.v[i] = r ? Limb((low >> r) | (high << (kBits - r))) : low;
    }
    out.v[0] |= lost != 0;
    return out;
  }

  // Shifted left by d < 192; bits leaving the top are dropped.
  wide shl(unsigned d) const {
    if (d == 0) return *this;
    if constexpr (kPer == 1) return shl64(d);
    wide out;
    const unsigned q = d / kBits, r = d % kBits;
#pragma GCC unroll 6
    for (int i = kN - 1; i >= 0; --i) {
      const int s = i - int(q);
      const Limb high = s >= 0 ? v[s] : 0;
      const Limb low = s >= 1 ? v[s - 1] : 0;
      out.v[i] = r ? Limb((high << r) | (low >> (kBits - r))) : high;
    }
    return out;
  }

  // Leading zero bits of the whole value (192 for zero).
  unsigned clz() const {
    if constexpr (kPer == 1) {
      if (v[2]) return __builtin_clzll(v[2]);
      if (v[1]) return 64 + __builtin_clzll(v[1]);
      return v[0] ? 128 + __builtin_clzll(v[0]) : 192;
    }
#pragma GCC unroll 6
    for (int i = kN - 1; i >= 0; --i)
      if (v[i]) return unsigned(kN - 1 - i) * kBits + __builtin_clz(uint32_t(v[i]));
    return 192;
  }

 private:
  // The shifts on 64-bit limbs, written out so that the words stay in
  // registers. x << 1 << (63 - e) is x << (64 - e) that also holds for e = 0.
  wide shr_sticky64(unsigned d) const {
    uint64_t r = v[0], l = v[1], h = v[2], lost;
    if (d < 64) {
      lost = r << 1 << (63 - d);
      r = (r >> d) | (l << 1 << (63 - d));
      l = (l >> d) | (h << 1 << (63 - d));
      h >>= d;
    } else if (d < 128) {
      const unsigned e = d - 64;
      lost = r | (l << 1 << (63 - e));
      r = (l >> e) | (h << 1 << (63 - e));
      l = h >> e;
      h = 0;
    } else if (d < 192) {
      const unsigned e = d - 128;
      lost = r | l | (h << 1 << (63 - e));
      r = h >> e;
      l = h = 0;
    } else {
      lost = r | l | h;
      r = l = h = 0;
    }
    wide out;
    out.v[0] = Limb(r | (lost != 0));
    out.v[1] = Limb(l);
    out.v[2] = Limb(h);
    return out;
  }
  wide shl64(unsigned d) const {
    uint64_t r = v[0], l = v[1], h = v[2];
    if (d < 64) {
      h = (h << d) | (l >> 1 >> (63 - d));
      l = (l << d) | (r >> 1 >> (63 - d));
      r <<= d;
    } else if (d < 128) {
      const unsigned e = d - 64;
      h = (l << e) | (r >> 1 >> (63 - e));
      l = r << e;
      r = 0;
    } else {
      h = r << (d - 128);
      l = r = 0;
    }
    wide out;
    out.v[0] = Limb(r);
    out.v[1] = Limb(l);
    out.v[2] = Limb(h);
    return out;
  }
};

// Whether a result goes up by one unit in its last place, from the first
// discarded bit, whether anything at all was discarded, the sign and the
// mode: nearest on the first discarded bit (a tie is repaired after the
// increment), directed modes on any discarded bit toward their side, away
// from zero on any discarded bit.
inline bool round_decision(bool first, bool any, uint64_t sign, rounding mode) {
  switch (mode) {
    case rounding::nearest: return first;
    case rounding::zero: return false;
    case rounding::up: return !sign && any;
    case rounding::down: return sign && any;
    default: return any;
  }
}

template <class Limb>
inline bool round_up(const wide<Limb> &x, uint64_t sign, rounding mode) {
  return round_decision(x.bit(63), !x.round_zero(), sign, mode);
}

// Rounds the significand of x (round word non-zero) and stores it at
// working exponent E; raises inexact.
template <class Limb>
inline void round_inexact(binary128 *r, uint64_t sign, int32_t E, wide<Limb> x, rounding mode) {
  const bool tie = mode == rounding::nearest && x.round() == kSign;
  x.round_last(round_up(x, sign, mode), tie);
  store(r, sign | (x.hi() + (uint64_t(uint32_t(E)) << kExpShift)), x.lo());
}

// Results near overflow or below the normal range. The working value
// comes as its three 64-bit words so that it travels in registers.
template <class Limb>
void round_pack_edge(binary128 *r, uint64_t sign, int32_t E, uint64_t hi, uint64_t lo, uint64_t round);

extern template void round_pack_edge<uint64_t>(binary128 *, uint64_t, int32_t, uint64_t, uint64_t, uint64_t);
extern template void round_pack_edge<uint32_t>(binary128 *, uint64_t, int32_t, uint64_t, uint64_t, uint64_t);

// The common case of the rounding unit on 64-bit words: a result that
// stays in the normal range whatever the rounding does. hi already holds E
// at bit 48. The decision is one carry: the round word plus an addend
// picked by the probe's bits and the sign carries out exactly when the
// magnitude goes up. In nearest mode the addend is 2^63 - 1 plus the
// lowest kept bit, so that a tie (round word 2^63) goes up only from an
// odd significand: ties to even without a repair afterwards.
struct round_addends {
  uint64_t base, lowest_bit;
};
// By probe bits (toward zero, up, down, nearest) and sign.
alignas(64) inline constexpr round_addends kRoundAddends[8] = {
    {0, 0},         {0, 0},           // toward zero
    {~0ull, 0},     {0, 0},           // up: positive results go up
    {0, 0},         {~0ull, 0},       // down: negative results go up
    {kSign - 1, 1}, {kSign - 1, 1}};  // nearest

inline void round_store(binary128 *r, uint64_t sign, uint64_t hi, uint64_t lo, uint64_t round) {
  if (round != 0) {
    const round_addends &a = kRoundAddends[probe_raising_inexact() * 2 + unsigned(sign >> 63)];
    uint64_t ignored;
    const bool up = __builtin_add_overflow(round, a.base + (lo & a.lowest_bit), &ignored);
    lo += up;
    hi += lo < uint64_t(up);
  }
  store(r, sign | hi, lo);
}

// The rounding unit: stores sign, E and x as the correctly rounded result.
template <class Limb>
inline void round_pack(binary128 *r, uint64_t sign, int32_t E, const wide<Limb> x) {
  if (__builtin_expect(uint32_t(E) < 32765, 1)) {
    if constexpr (wide<Limb>::kPer == 1) {
      round_store(r, sign, x.hi() + (uint64_t(uint32_t(E)) << kExpShift), x.lo(), x.round());
      return;
    }
    if (x.round_zero()) {
      store(r, sign | (x.hi() + (uint64_t(uint32_t(E)) << kExpShift)), x.lo());
      return;
    }
    round_inexact(r, sign, E, x, rounding_mode_raising_inexact());
    return;
  }
  round_pack_edge<Limb>(r, sign, E, x.hi(), x.lo(), x.round());
}

// Rounds a value that cannot leave the normal range and raises nothing:
// the conversions of integers into binary128 round silently.
template <class Limb>
inline void round_pack_quiet(binary128 *r, uint64_t sign, int32_t E, const wide<Limb> x) {
  if (x.round_zero()) {
    store(r, sign | (x.hi() + (uint64_t(uint32_t(E)) << kExpShift)), x.lo());
    return;
  }
  round_inexact(r, sign, E, x, rounding_mode());
}

// ---- The narrower formats and the integers --------------------------------
//
// Conversions out of binary128 (and of 128-bit integers into the smaller
// formats) use the same decisions on a value given as a 128-bit magnitude m
// (leading bit at bit 127 for a normalised value) and a working exponent E
// of the target (its biased exponent minus one): the value is
// m / 2^127 * 2^(E + 1 - bias).

using u128 = unsigned __int128;

// x shifted right by d, with every bit shifted out ORed into bit 0.
inline u128 shr_sticky(u128 x, unsigned d) {
  if (d == 0) return x;
  if (d >= 128) return x != 0;
  return (x >> d) | u128((x << (128 - d)) != 0);
}

inline unsigned clz128(u128 x) {
  const uint64_t hi = uint64_t(x >> 64), lo = uint64_t(x);
  return hi ? __builtin_clzll(hi) : lo ? 64 + __builtin_clzll(lo) : 128;
}

// A result in a binary format of P significand bits: the significand with
// its integer bit at P - 1 (clear for subnormals) and the biased exponent.
struct narrow {
  uint64_t sig;
  uint32_t exp;
};

// Rounding of a value w (the P-bit significand in the upper word, the round
// word below) at working exponent E, for results where neither overflow
// nor a subnormal result can occur: the short path of round_narrow below,
// also called directly by a caller that has w at hand. A carry out of the
// significand moves into the exponent (for P < 64 through the sum, so the
// significand is then 2^P and its fraction bits are zero).
template <int P, uint32_t Emax, bool Signal = true>
inline narrow round_narrow_normal(uint64_t sign, int32_t E, u128 w) {
  const uint64_t round = uint64_t(w);
  u128 s = w >> 64;
  if (round != 0) {
    const rounding mode = Signal ? rounding_mode_raising_inexact() : rounding_mode();
    s += round_decision(round >> 63, true, sign, mode);
    if (mode == rounding::nearest && round == kSign) s &= ~u128(1);
    if (P == 64 && (s >> 64)) {  // carried out of the significand: the next binade
      s >>= 1;
      ++E;
    }
  }
  return {uint64_t(s), uint32_t(E) + uint32_t(uint64_t(s) >> (P - 1))};
}

// The rounding unit for P = 24 (binary32), 53 (binary64) and 64 (x87
// extended, integer bit explicit), with infinity at biased exponent Emax.
// It decides rounding by the MXCSR mode, overflow (infinity or the largest
// finite value by mode and sign), tininess after rounding (for the x87
// format: a rounded exponent of 0) and
// denormalisation exactly as round_pack does for binary128. Signal = false
// raises nothing (integer sources, which may round but never signal).
template <int P, uint32_t Emax, bool Signal>
[[gnu::noinline]] narrow round_narrow_edge(uint64_t sign, int32_t E, u128 m) {
  static_assert(P >= 24 && P <= 64);
  constexpr uint64_t kOnes = P == 64 ? ~0ull : (1ull << P) - 1;
  // Significand in the upper word, round word below.
  u128 w = P == 64 ? m : shr_sticky(m, 64 - P);
  rounding mode = rounding::nearest;
  bool mode_read = false;
  auto get_mode = [&] {
    if (!mode_read) mode = rounding_mode(), mode_read = true;
    return mode;
  };
  auto overflow = [&] {
    if (Signal) raise_overflow();
    get_mode();
    const bool to_max =
        mode == rounding::zero || (mode == rounding::up && sign) || (mode == rounding::down && !sign);
    return to_max ? narrow{kOnes, Emax - 1} : narrow{1ull << (P - 1), Emax};
  };
  if (E >= int32_t(Emax) - 1) return overflow();
  bool tiny = false;
  if (E < 0) {
    // Tininess after rounding. For binary32 and binary64: a value that would
    // round up to the smallest normal number at full precision is not tiny.
    // For the x87 format: the result is tiny when its rounded exponent is
    // still 0, so a denormal that rounds up into the smallest normal number
    // is not tiny.
    const uint64_t round = uint64_t(w);
    const bool not_tiny = P != 64 && E == -1 && uint64_t(w >> 64) == kOnes &&
                          round_decision(round >> 63, round != 0, sign, get_mode());
    w = shr_sticky(w, unsigned(-int64_t(E)) > 255 ? 255 : unsigned(-E));
    E = 0;
    tiny = !not_tiny;
  }
  const bool inexact = uint64_t(w) != 0;
  const narrow n = round_narrow_normal<P, Emax, false>(sign, E, w);
  if (P == 64 && n.exp != 0) tiny = false;
  if (Signal && inexact) {
    if (tiny)
      raise_underflow();
    else
      raise_inexact();
  }
  if (n.exp >= Emax) return overflow();  // rounded up past the largest finite value
  return n;
}

template <int P, uint32_t Emax, bool Signal = true>
inline narrow round_narrow(uint64_t sign, int32_t E, u128 m) {
  if (__builtin_expect(uint32_t(E) >= Emax - 2, 0)) return round_narrow_edge<P, Emax, Signal>(sign, E, m);
  return round_narrow_normal<P, Emax, Signal>(sign, E, P == 64 ? m : shr_sticky(m, 64 - P));
}

// The rounding unit's integer form: the integer part `ip` of a magnitude
// and the discarded fraction (first discarded bit at the top of `frac`,
// sticky below) rounded by `mode`, then checked against the largest
// magnitude the target holds for this sign. `huge` marks a source beyond
// every integer range (infinities and NaNs too); so does an increment that
// wraps. Out of range: raises invalid and returns false; otherwise raises
// inexact when a fraction was discarded. U is uint64_t or u128.
template <class U>
inline bool round_integer(U &ip, uint64_t frac, uint64_t sign, rounding mode, U limit, bool huge) {
  U v = ip;
  if (frac) {
    huge |= __builtin_add_overflow(v, U(round_decision(frac >> 63, true, sign, mode)), &v);
    if (mode == rounding::nearest && frac == kSign) v &= ~U(1);
  }
  if (__builtin_expect(huge || v > limit, 0)) {
    raise_invalid();
    return false;
  }
  if (frac) raise_inexact();
  ip = v;
  return true;
}

}  // namespace morvat::quad
