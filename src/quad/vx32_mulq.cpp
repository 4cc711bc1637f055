// __mulq: the exact 226-bit product of the two significands from four
// 64 x 64-bit multiplications, handed to the rounding unit. The .L and .A
// builds run the same product; they differ in the limb width of the
// rounding unit and give identical bits and flags.

#include "morvat.h"
#include "quad/muldiv.h"
#include "quad/round.h"

namespace morvat::quad {
namespace {

using u128 = unsigned __int128;

template <class Limb>
inline void mul(binary128 *r, const binary128 *pa, const binary128 *pb) {
  const binary128 a = *pa, b = *pb;
  const uint64_t sign = (a.hi ^ b.hi) & kSign;
  using W = wide<Limb>;
  if (__builtin_expect(edge_exponent(a.hi) || edge_exponent(b.hi), 0)) {
    switch (mul_special(r, a, b, sign)) {
      case special::done: return;
      case special::tiny:
        // Both subnormal: any exponent far enough below the range gives
        // the same rounding, underflow and inexact.
        round_pack(r, sign, -1000, W::make(kImplicit, 0, 0));
        return;
      case special::finite: break;
    }
  }
  const finite x = unpack_finite(a), y = unpack_finite(b);
  const u128 p00 = u128(x.lo) * y.lo, p01 = u128(x.lo) * y.hi;
  const u128 p10 = u128(x.hi) * y.lo, p11 = u128(x.hi) * y.hi;
  u128 t = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
  const uint64_t w0 = uint64_t(p00), w1 = uint64_t(t);
  t = (t >> 64) + (p01 >> 64) + (p10 >> 64) + uint64_t(p11);
  const uint64_t w2 = uint64_t(t);
  const uint64_t w3 = uint64_t(t >> 64) + uint64_t(p11 >> 64);
  // The product lies in [2^224, 2^226): bring its leading bit to bit 48 of
  // the high word.
  const int s = (w3 >> 33) & 1 ? 15 : 16;
  const int32_t E = x.exp + y.exp - kBias - 1 + (s == 15);
  const W p = W::make(w3 << s | w2 >> (64 - s), w2 << s | w1 >> (64 - s), w1 << s | (w0 != 0));
  round_pack(r, sign, E, p);
}

}  // namespace
}  // namespace morvat::quad

using morvat::quad::binary128;

extern "C" {
void morvat_mulq_L(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::mul<uint64_t>(r, a, b);
}
void morvat_mulq_A(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::mul<uint32_t>(r, a, b);
}
}
