// Conversions of 128-bit integers (arguments in two registers, low word
// first) to float, double, long double and binary128. They round by the
// MXCSR mode and raise no flag at all, not even when an unsigned value
// rounds up to a float infinity.

#include "morvat.h"
#include "quad/convert.h"

namespace morvat::quad {
namespace {

// sign * mag rounded to P bits; zero gives +0.
template <int P, uint32_t Emax>
inline narrow to_narrow(uint64_t sign, u128 mag) {
  if (mag == 0) return {0, 0};
  const unsigned z = clz128(mag);
  return round_narrow<P, Emax, false>(sign, int32_t(Emax >> 1) + 126 - int32_t(z), mag << z);
}

template <class F, class Bits, int P, uint32_t Emax>
inline F to_ieee(uint64_t sign, u128 mag) {
  const narrow n = to_narrow<P, Emax>(sign, mag);
  const Bits b = Bits(mag ? sign >> (64 - 8 * sizeof(Bits)) : 0) | Bits(n.exp) << (P - 1) |
                 (Bits(n.sig) & ((Bits(1) << (P - 1)) - 1));
  F f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

inline long double to_x87(uint64_t sign, u128 mag) {
  const narrow n = to_narrow<64, kExpMax>(sign, mag);
  return from_bits(n.sig, (mag ? uint32_t(sign >> 48) : 0) | n.exp);
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
float __ntof(unsigned __int128 x) { return to_ieee<float, uint32_t, 24, 255>(0, x); }
float __mtof(__int128 x) { return to_ieee<float, uint32_t, 24, 255>(sign_of(x), magnitude(x)); }
double __ntod(unsigned __int128 x) { return to_ieee<double, uint64_t, 53, 2047>(0, x); }
double __mtod(__int128 x) { return to_ieee<double, uint64_t, 53, 2047>(sign_of(x), magnitude(x)); }
long double __ntol(unsigned __int128 x) { return to_x87(0, x); }
long double __mtol(__int128 x) { return to_x87(sign_of(x), magnitude(x)); }
void __ntoq(binary128 *r, unsigned __int128 x) { store_integer(r, 0, x); }
void __mtoq(binary128 *r, __int128 x) { store_integer(r, sign_of(x), magnitude(x)); }
}
