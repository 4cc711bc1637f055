// Conversions of binary128 to 32- and 64-bit integers. The signed ones
// round by a selector (0 toward zero, 1 nearest with ties to even, 2 toward
// -inf, 3 toward +inf; any other value rounds away from zero for int32 and
// truncates for int64), the unsigned ones truncate. Out of range, infinity
// and NaN give the value with only the sign bit set, also for unsigned
// targets, and raise invalid; a discarded fraction raises inexact.

#include "morvat.h"
#include "quad/convert.h"

namespace morvat::quad {
namespace {

inline rounding selector_mode(int32_t selector, rounding otherwise) {
  return uint32_t(selector) <= 3 ? rounding(selector == 0 ? 3 : selector == 1 ? 0 : selector - 1) : otherwise;
}

// By mode (nearest, down, up, toward zero, away from zero) and sign: the
// addend that makes a non-zero fraction word carry exactly when the
// magnitude goes up, and the mask of the integer's lowest bit added to it.
alignas(64) constexpr round_addends kIntegerAddends[10] = {
    {kSign - 1, 1}, {kSign - 1, 1},  // nearest, ties to even
    {0, 0},         {~0ull, 0},      // down
    {~0ull, 0},     {0, 0},          // up
    {0, 0},         {0, 0},          // toward zero
    {~0ull, 0},     {~0ull, 0}};     // away from zero

// The integer part and fraction word of a normal value below 2^48, on
// 64-bit words, for k, the unbiased exponent, from -64 to 47. Rounding
// looks only at the fraction's first bit, at whether anything follows it
// and at whether it is exactly one half; so the fraction bits of the high
// word, with the low word as a sticky bit below them (their lowest 16 bits
// are free), decide as the whole fraction does.
inline fixed<uint64_t> split_small(const binary128 &x, int32_t k) {
  const uint64_t sig = (x.hi & kFracHi) | kImplicit, sticky = x.lo != 0;
  if (k >= 0) return {sig >> (48 - k), (sig << (16 + k)) | sticky, false};
  if (k == -1) return {0, (sig << 15) | sticky, false};
  return {0, 1, false};  // below 1/2: only "something discarded" counts
}

template <class T>
inline T convert(const binary128 *pa, rounding mode, uint64_t max_pos, uint64_t max_neg) {
  constexpr uint64_t kTop = uint64_t(1) << (8 * sizeof(T) - 1);
  const binary128 a = load(pa);
  const int32_t k = int32_t(exponent(a.hi)) - kBias;
  if (__builtin_expect(uint32_t(k + 63) < 63 + 48, 1)) {
    const fixed<uint64_t> f = split_small(a, k);
    const uint64_t negative = 0 - (a.hi >> 63);
    const uint64_t limit = (max_neg & negative) | (max_pos & ~negative);
    // The rounding decision as one carry, as in round_store; the integer
    // part is below 2^48, so the increment cannot wrap.
    const round_addends &t = kIntegerAddends[unsigned(mode) * 2 + unsigned(a.hi >> 63)];
    uint64_t ignored;
    const uint64_t ip = f.ip + __builtin_add_overflow(f.frac, t.base + (f.ip & t.lowest_bit), &ignored);
    if (__builtin_expect(ip > limit, 0)) {
      raise_invalid();
      return T(kTop);
    }
    if (f.frac) raise_inexact();
    return T((ip ^ negative) - negative);
  }
  return T(to_integer<uint64_t>(unpack_q(a), mode, max_pos, max_neg, kTop));
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
int32_t __qtoi(const binary128 *a, int32_t selector) {
  return convert<int32_t>(a, selector_mode(selector, rounding::away), 0x7fffffff, 0x80000000);
}
int64_t __qtoj(const binary128 *a, int32_t selector) {
  return convert<int64_t>(a, selector_mode(selector, rounding::zero), (1ull << 63) - 1, 1ull << 63);
}
uint32_t __qtou(const binary128 *a) { return convert<uint32_t>(a, rounding::zero, 0xffffffff, 0); }
uint64_t __qtok(const binary128 *a) { return convert<uint64_t>(a, rounding::zero, ~0ull, 0); }
}
