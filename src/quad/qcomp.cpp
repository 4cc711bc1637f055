// Comparisons of binary128 values. Equality and inequality are quiet (no
// flag even for signaling NaNs); the four orderings and __compareq raise
// invalid for every NaN operand and return 0. +0 and -0 are equal.

#include "morvat.h"
#include "quad/quad.h"

namespace morvat::quad {
namespace {

// The high word without its sign (shifted out), with bit 0 standing for a
// non-zero low word, beyond the infinity pattern.
inline int nan_bits(const binary128 &x) {
  return ((x.hi << 1) | (x.lo != 0)) > uint64_t(kExpMax) << (kExpShift + 1);
}
inline int both_zero(const binary128 &a, const binary128 &b) {
  return (((a.hi | b.hi) << 1) | a.lo | b.lo) == 0;
}
inline int same_bits(const binary128 &a, const binary128 &b) { return ((a.hi ^ b.hi) | (a.lo ^ b.lo)) == 0; }

// Sign and magnitude turned into a key that orders as an unsigned number:
// negative values complemented, positive ones with the top bit set. Only
// -0 < +0 needs mending, which the callers do. Signs are as likely as not,
// so nothing here branches on them.
inline unsigned __int128 key(const binary128 &x) {
  const uint64_t neg = uint64_t(int64_t(x.hi) >> 63);
  return (unsigned __int128)(x.hi ^ (neg | kSign)) << 64 | (x.lo ^ neg);
}

// An ordering of two values: NaN operands raise invalid and give 0.
// `pick` gets whether a < b and whether a > b (both false when equal).
template <class Pick>
inline int32_t ordered(const binary128 *pa, const binary128 *pb, Pick pick) {
  const binary128 a = load(pa), b = load(pb);
  if (__builtin_expect(nan_bits(a) | nan_bits(b), 0)) {
    raise_invalid();
    return 0;
  }
  const bool zeros = both_zero(a, b);
  const unsigned __int128 ka = key(a), kb = key(b);
  return pick((ka < kb) & !zeros, (ka > kb) & !zeros);
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
// Equal bits are equal values unless they are a NaN's; two zeros are
// equal whatever their signs, and never NaNs. So only a needs the NaN test.
int32_t __eqq(const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  return (same_bits(a, b) & !nan_bits(a)) | both_zero(a, b);
}
int32_t __neq(const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  return !((same_bits(a, b) & !nan_bits(a)) | both_zero(a, b));
}
int32_t __ltq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](bool lt, bool) { return lt; });
}
int32_t __leq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](bool, bool gt) { return !gt; });
}
int32_t __gtq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](bool, bool gt) { return gt; });
}
int32_t __geq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](bool lt, bool) { return !lt; });
}
int32_t __compareq(const binary128 *a, const binary128 *b) {
  return ordered(a, b, [](bool lt, bool gt) { return int(gt) - int(lt); });
}
}
