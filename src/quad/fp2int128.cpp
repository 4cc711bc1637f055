// Conversions of float, double, long double and binary128 to 128-bit
// integers, truncating. Out of range (for unsigned targets any x <= -1 or
// x >= 2^128, for signed ones |x| >= 2^127, so -2^127 as well), infinities
// and NaNs give the value with only bit 127 set and raise invalid; a
// discarded fraction raises inexact. Results come back in rax:rdx.

#include "morvat.h"
#include "quad/convert.h"

namespace morvat::quad {
namespace {

constexpr u128 kTop = u128(1) << 127;

inline u128 to_unsigned(const unpacked &x) { return to_integer<u128>(x, rounding::zero, ~u128(0), 0, kTop); }
inline __int128 to_signed(const unpacked &x) {
  return __int128(to_integer<u128>(x, rounding::zero, kTop - 1, kTop - 1, kTop));
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
unsigned __int128 __fton(float x) { return to_unsigned(unpack_f(x)); }
__int128 __ftom(float x) { return to_signed(unpack_f(x)); }
unsigned __int128 __dton(double x) { return to_unsigned(unpack_d(x)); }
__int128 __dtom(double x) { return to_signed(unpack_d(x)); }
unsigned __int128 __lton(long double x) { return to_unsigned(unpack_l(x)); }
__int128 __ltom(long double x) { return to_signed(unpack_l(x)); }
unsigned __int128 __qton(const binary128 *a) { return to_unsigned(unpack_q(load(a))); }
__int128 __qtom(const binary128 *a) { return to_signed(unpack_q(load(a))); }
}
