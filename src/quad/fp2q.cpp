// Conversions into binary128 from float, double and the x87 extended
// format. All are exact and raise nothing: infinities stay infinities and a
// NaN keeps its payload (shifted to the top of the fraction) and with it
// its quiet or signaling state.

#include "morvat.h"
#include "quad/convert.h"

namespace morvat::quad {
namespace {

// A finite value through the common path; infinities and NaNs get the
// all-ones exponent with the fraction moved up unchanged.
inline void from_unpacked(binary128 *r, const unpacked &x) {
  if (__builtin_expect(!x.special && (x.m >> 127), 1)) {  // normal: only the exponent moves
    store(r, x.sign | uint64_t(x.e + kBias) << kExpShift | (uint64_t(x.m >> 79) & kFracHi),
          uint64_t(x.m >> 15));
    return;
  }
  if (x.special) {
    const u128 frac = (x.m << 1) >> 16;  // without the implicit bit, at the top of 112 bits
    store(r, x.sign | uint64_t(kExpMax) << kExpShift | uint64_t(frac >> 64), uint64_t(frac));
    return;
  }
  if (x.m == 0) {
    store(r, x.sign, 0);
    return;
  }
  store_value(r, x.sign, x.e, x.m);
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
void __ftoq(binary128 *r, float x) { from_unpacked(r, unpack_f(x)); }
void __dtoq(binary128 *r, double x) { from_unpacked(r, unpack_d(x)); }

// A field copy: the sign-and-exponent word on top, the 63 fraction bits
// below the explicit integer bit at the top of the fraction. The integer
// bit is not examined, so every class maps to the same class.
void __ltoq(binary128 *r, long double x) {
  const x87 v = bits_of(x);
  const uint64_t f = v.sig << 1;
  store(r, uint64_t(v.se) << kExpShift | f >> 16, f << 48);
}
}
