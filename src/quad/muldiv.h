// What multiplication and division share: the special-operand rules and
// the unpacking of finite operands.
#pragma once

#include "quad/quad.h"

namespace morvat::quad {

// A finite non-zero operand: significand with its leading bit at bit 48 of
// hi (a subnormal one normalised) and the unbiased-plus-bias exponent that
// goes with it, which is below 1 for a normalised subnormal.
struct finite {
  int32_t exp;
  uint64_t hi, lo;
};

inline finite unpack_finite(const binary128 &x) {
  const uint32_t e = exponent(x.hi);
  uint64_t hi = x.hi & kFracHi, lo = x.lo;
  if (e) return {int32_t(e), hi | kImplicit, lo};
  const int shift = normalize_subnormal(hi, lo);
  return {1 - shift, hi, lo};
}

// Outcome of the special rules when some exponent field is 0 or 0x7fff.
enum class special { done, finite, tiny };

special mul_special(binary128 *r, const binary128 &a, const binary128 &b, uint64_t sign);
special div_special(binary128 *r, const binary128 &a, const binary128 &b, uint64_t sign);

// Whether an exponent field is 0 or 0x7fff.
inline bool edge_exponent(uint64_t hi) { return exponent(hi) - 1 >= kExpMax - 1; }

}  // namespace morvat::quad
