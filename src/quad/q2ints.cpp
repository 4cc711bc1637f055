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
  return uint32_t(selector) <= 3 ? rounding(selector == 0 ? 3 : selector == 1 ? 0 : selector - 1)
                                 : otherwise;
}

template <class T>
inline T convert(const binary128 *a, rounding mode, uint64_t max_pos, uint64_t max_neg) {
  constexpr uint64_t kTop = uint64_t(1) << (8 * sizeof(T) - 1);
  return T(to_integer<uint64_t>(unpack_q(load(a)), mode, max_pos, max_neg, kTop));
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
