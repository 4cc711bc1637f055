// __mulq: the exact 226-bit product of the two significands from four
// 64 x 64-bit multiplications, handed to the rounding unit. The .L and .A
// builds run the same product; they differ in the limb width of the
// rounding unit and give identical bits and flags.

#include <x86intrin.h>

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
  unsigned long long w1, w2, w3, t;
  unsigned char c = _addcarry_u64(0, uint64_t(p00 >> 64), uint64_t(p01), &w1);
  c = _addcarry_u64(c, uint64_t(p01 >> 64), uint64_t(p11), &w2);
  w3 = uint64_t(p11 >> 64) + c;
  c = _addcarry_u64(0, w1, uint64_t(p10), &t);
  w1 = t;
  c = _addcarry_u64(c, w2, uint64_t(p10 >> 64), &t);
  w2 = t;
  w3 += c;
  // The product lies in [2^224, 2^226): bring its leading bit to bit 48 of
  // the high word.
  const int s = (w3 >> 33) & 1 ? 15 : 16;
  const int32_t E = x.exp + y.exp - kBias - 1 + (s == 15);
  const W p = W::make(w3 << s | w2 >> (64 - s), w2 << s | w1 >> (64 - s), w1 << s | (w0 != 0));
  round_pack(r, sign, E, p);
}

// The common case on 64-bit words: normal operands and a product in the
// normal range that rounding cannot carry out of it. The same product as
// above, summed in 128-bit halves, and no call, so that the compiler keeps
// it all in registers.
[[gnu::noinline]] void mul_general(binary128 *r, const binary128 *pa, const binary128 *pb) { mul<uint64_t>(r, pa, pb); }

inline void mul_fast(binary128 *r, const binary128 *pa, const binary128 *pb) {
  const uint64_t ahi = pa->hi, alo = pa->lo, bhi = pb->hi, blo = pb->lo;
  const uint32_t ea = exponent(ahi), eb = exponent(bhi);
  const int32_t e = int32_t(ea + eb) - kBias - 1;  // the working exponent before normalising
  if (__builtin_expect((ea - 1 >= kExpMax - 1) | (eb - 1 >= kExpMax - 1) | (uint32_t(e) >= 32764), 0)) {
    mul_general(r, pa, pb);
    return;
  }
  const uint64_t xh = (ahi & kFracHi) | kImplicit, yh = (bhi & kFracHi) | kImplicit;
  const u128 p00 = u128(alo) * blo, mid = u128(alo) * yh + u128(xh) * blo;
  const u128 t = (p00 >> 64) + uint64_t(mid);
  const uint64_t w0 = uint64_t(p00), w1 = uint64_t(t);
  const u128 top = u128(xh) * yh + uint64_t(mid >> 64) + uint64_t(t >> 64);  // product bits 225..128
  const uint64_t w3 = uint64_t(top >> 64), w2 = uint64_t(top);
  // Leading bit at bit 97 or 96 of top: to bit 48 of the high word.
  const unsigned carry = unsigned(w3 >> 33) & 1, sh = 16 - carry;
  const uint64_t hi = w3 << sh | w2 >> (64 - sh), lo = w2 << sh | w1 >> (64 - sh);
  const uint64_t round = w1 << sh | (w0 != 0);
  round_store(r, (ahi ^ bhi) & kSign, hi + (uint64_t(uint32_t(e) + carry) << kExpShift), lo, round);
}

}  // namespace
}  // namespace morvat::quad

using morvat::quad::binary128;

extern "C" {
void morvat_mulq_L(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::mul_fast(r, a, b);
}
void morvat_mulq_A(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::mul<uint32_t>(r, a, b);
}
}
