// Conversions out of binary128 to float, double and the x87 extended
// format, rounded by the MXCSR mode in the shared rounding unit (overflow,
// tininess after rounding, denormal results). A NaN keeps the top of its
// payload with the quiet bit forced; a signaling one raises invalid.

#include "morvat.h"
#include "quad/convert.h"

namespace morvat::quad {
namespace {

// The value with a subnormal significand normalised, so that the rounding
// unit sees every value below the target's normal range as such.
inline unpacked normalised(const binary128 &a) {
  unpacked x = unpack_q(a);
  if (x.m != 0 && !(x.m >> 127)) {
    const unsigned z = clz128(x.m);
    x.m <<= z;
    x.e -= int32_t(z);
  }
  return x;
}

// The top `bits` of the 112-bit fraction.
inline uint64_t payload(const binary128 &a, int bits) {
  return uint64_t((((u128(a.hi & kFracHi) << 64) | a.lo) << 16) >> (128 - bits));
}

template <class F, class Bits>
inline F from_bits_of(Bits b) {
  F f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Zeros, infinities, NaNs and results outside the target's normal range.
template <class F, class Bits, int P, uint32_t Emax>
[[gnu::noinline]] F to_ieee_edge(const binary128 *pa) {
  const binary128 a = load(pa);
  constexpr int kFrac = P - 1, kTotal = 8 * sizeof(Bits);
  const Bits sign = Bits(a.hi >> 63) << (kTotal - 1);
  Bits b;
  const unpacked x = normalised(a);
  if (__builtin_expect(x.special, 0)) {
    b = sign | Bits(Emax) << kFrac;
    if (is_nan(a)) {
      b |= Bits(1) << (kFrac - 1) | Bits(payload(a, kFrac));
      if (!(a.hi & kQuiet)) raise_invalid();
    }
  } else if (x.m == 0) {
    b = sign;
  } else {
    constexpr int32_t kTbias = Emax >> 1;
    const narrow n = round_narrow<P, Emax>(x.sign, x.e + kTbias - 1, x.m);
    b = sign | Bits(n.exp) << kFrac | (Bits(n.sig) & ((Bits(1) << kFrac) - 1));
  }
  return from_bits_of<F>(b);
}

// A normal source whose result is a normal number of the target: the
// exponent alone tells (it excludes zeros, subnormals and specials), and
// this path makes no call and keeps no frame.
template <class F, class Bits, int P, uint32_t Emax>
inline F to_ieee(const binary128 *pa) {
  const binary128 a = load(pa);
  constexpr int kFrac = P - 1, kTotal = 8 * sizeof(Bits);
  constexpr int32_t kTbias = Emax >> 1;
  const int32_t E = int32_t(exponent(a.hi)) + kTbias - kBias - 1;
  if (__builtin_expect(uint32_t(E) >= Emax - 2, 0)) return to_ieee_edge<F, Bits, P, Emax>(pa);
  // The 113-bit significand moved so that its top P bits fill the upper word.
  constexpr int kRight = 113 - P - 64;
  const u128 sig = u128((a.hi & kFracHi) | kImplicit) << 64 | a.lo;
  const u128 w = kRight <= 0 ? sig << (kRight <= 0 ? -kRight : 0) : shr_sticky(sig, kRight > 0 ? kRight : 0);
  const narrow n = round_narrow_normal<P, Emax>(a.hi & kSign, E, w);
  const Bits sign = Bits(a.hi >> 63) << (kTotal - 1);
  return from_bits_of<F>(Bits(sign | Bits(n.exp) << kFrac | (Bits(n.sig) & ((Bits(1) << kFrac) - 1))));
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
float __qtof(const binary128 *a) { return to_ieee<float, uint32_t, 24, 255>(a); }
double __qtod(const binary128 *a) { return to_ieee<double, uint64_t, 53, 2047>(a); }

// The two formats share bias and exponent range, so only the significand
// is rounded (to 64 bits with an explicit integer bit); the result comes
// back in st(0).
long double __qtol(const binary128 *pa) {
  const binary128 a = load(pa);
  if (__builtin_expect(exponent(a.hi) - 1 < kExpMax - 2, 1)) {
    // A normal source whose exponent leaves room for a carry: the
    // significand keeps its top 64 bits (integer bit explicit), the low
    // 49 fraction bits are the round word.
    uint64_t sig = kSign | (a.hi << 16 >> 1) | (a.lo >> 49);
    const uint64_t round = a.lo << 15;
    uint32_t se = uint32_t(a.hi >> 48);
    if (round != 0) {
      const round_addends &t = kRoundAddends[probe_raising_inexact() * 2 + unsigned(a.hi >> 63)];
      uint64_t ignored;
      const bool up = __builtin_add_overflow(round, t.base + (sig & t.lowest_bit), &ignored);
      sig += up;
      if (__builtin_expect(sig == 0, 0)) {  // carried out: the next binade
        sig = kSign;
        ++se;
      }
    }
    return from_bits(sig, se);
  }
  const unpacked x = normalised(a);
  const uint32_t sign = uint32_t(a.hi >> 63) << 15;
  if (__builtin_expect(x.special, 0)) {
    uint64_t sig = 1ull << 63;
    if (is_nan(a)) {
      sig |= 1ull << 62 | payload(a, 63);
      if (!(a.hi & kQuiet)) raise_invalid();
    }
    return from_bits(sig, sign | kExpMax);
  }
  if (x.m == 0) return from_bits(0, sign);
  const narrow n = round_narrow<64, kExpMax>(x.sign, x.e + kBias - 1, x.m);
  return from_bits(n.sig, sign | n.exp);
}
}
