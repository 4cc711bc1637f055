// Comparisons of binary128 values. Equality and inequality are quiet (no
// flag even for signaling NaNs); the four orderings and __compareq raise
// invalid for every NaN operand and return 0. +0 and -0 are equal.

#include "morvat.h"
#include "quad/quad.h"

namespace morvat::quad {
namespace {

// The high word without its sign, with bit 0 standing for a non-zero low
// word, beyond the infinity pattern.
inline bool nan_bits(const binary128 &x) {
  return ((x.hi & ~kSign) | (x.lo != 0)) > uint64_t(kExpMax) << kExpShift;
}
inline bool both_zero(const binary128 &a, const binary128 &b) {
  return (((a.hi | b.hi) & ~kSign) | a.lo | b.lo) == 0;
}
inline bool equal(const binary128 &a, const binary128 &b) {
  return (a.hi == b.hi && a.lo == b.lo) || both_zero(a, b);
}

// -1, 0 or +1 for two values that are not NaNs: different signs order by
// sign (unless both are zeros), equal signs by the words as unsigned
// numbers, reversed for negative values.
inline int order(const binary128 &a, const binary128 &b) {
  if (both_zero(a, b)) return 0;
  if ((a.hi ^ b.hi) & kSign) return (a.hi & kSign) ? -1 : 1;
  const int c = a.hi != b.hi ? (a.hi > b.hi ? 1 : -1) : (a.lo != b.lo ? (a.lo > b.lo ? 1 : -1) : 0);
  return (a.hi & kSign) ? -c : c;
}

// An ordering: NaN operands raise invalid and give `unordered`.
template <class Pick>
inline int32_t ordered(const binary128 *pa, const binary128 *pb, Pick pick) {
  const binary128 a = load(pa), b = load(pb);
  if (__builtin_expect(nan_bits(a) || nan_bits(b), 0)) {
    raise_invalid();
    return 0;
  }
  return pick(order(a, b));
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
int32_t __eqq(const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  return !nan_bits(a) && !nan_bits(b) && equal(a, b);
}
int32_t __neq(const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  return nan_bits(a) || nan_bits(b) || !equal(a, b);
}
int32_t __ltq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](int c) { return c < 0; });
}
int32_t __leq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](int c) { return c <= 0; });
}
int32_t __gtq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](int c) { return c > 0; });
}
int32_t __geq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](int c) { return c >= 0; });
}
int32_t __compareq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](int c) { return c; });
}
}
