// __mulq: the exact 226-bit product of the two significands from four
// 64 x 64-bit multiplications, handed to the rounding unit. The .L and .A
// builds run the same product; they differ in the limb width of the
// rounding unit and give identical bits and flags. The .L build's common
// case is in quad_fast.S.

#include "morvat.h"
#include "quad/muldiv.h"
#include "quad/round.h"

namespace morvat::quad {
namespace {

using u128 = unsigned __int128;

template <class Limb>
inline void mul(binary128 *r, const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  const uint64_t sign = (a.hi ^ b.hi) & kSign;
  using W = wide<Limb>;
  if (__builtin_expect(edge_exponent(a.hi) || edge_exponent(b.hi), 0)) {
    switch (mul_special(r, *pa, *pb, sign)) {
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
  // W3:W2:W1:W0 from the four partial products, carries added word by word.
  const u128 p00 = u128(x.lo) * y.lo, p01 = u128(x.lo) * y.hi;
  const u128 p10 = u128(x.hi) * y.lo, p11 = u128(x.hi) * y.hi;
  const uint64_t w0 = uint64_t(p00);
  // 128-bit sums: the middle products are below 2^113 and the high one
  // below 2^98, so nothing carries out of w3.
  const u128 mid = p01 + p10;
  const u128 t = (p00 >> 64) + uint64_t(mid);
  const u128 top = p11 + uint64_t(mid >> 64) + uint64_t(t >> 64);
  const uint64_t w1 = uint64_t(t), w2 = uint64_t(top), w3 = uint64_t(top >> 64);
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
// What __mulq.L (quad_fast.S) leaves aside: every operand the common case
// does not take.
void mulq_rest_L(binary128 *r, const binary128 *a, const binary128 *b) asm("mulq_rest.L");
void mulq_rest_L(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::mul<uint64_t>(r, a, b);
}
void morvat_mulq_A(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::mul<uint32_t>(r, a, b);
}
}
