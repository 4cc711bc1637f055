// Addition and subtraction: the magnitude routines
//
//   addq_abs(r, a, b): r = sign(a) * (|a| + |b|)
//   subq_abs(r, a, b): r = sign(a) * (|a| - |b|), the sign flipped when |b| > |a|
//
// Both builds (.L on 64-bit limbs, .A on 32-bit limbs) are this one
// template; they give identical bits and flags. An operand with exponent
// field 0 takes part with exponent 1 and no implicit bit, so zeros and
// subnormals need no path of their own: their sums and differences come
// out exact, with the stored exponent field 0 or 1 as the carry decides.
//
// __addq and __subq enter through addsubq: its .L build (quad_fast.S)
// settles the common case and hands the rest to addq_abs.L and subq_abs.L;
// its .A build, below, picks one of the .A builds by the signs.

#include "quad/round.h"

namespace morvat::quad {
namespace {

struct operand {
  uint64_t sign;
  int32_t exp;      // 1 for exponent field 0
  uint64_t hi, lo;  // significand, implicit bit included
};

inline operand unpack(const binary128 &x) {
  const uint32_t e = exponent(x.hi);
  uint64_t hi = x.hi & kFracHi;
  if (e) hi |= kImplicit;
  return {x.hi & kSign, int32_t(e ? e : 1), hi, x.lo};
}

// Infinities and NaNs of the sum: a NaN by the NaN rule; otherwise an
// infinity a stays, an infinity b gives infinity with a's sign.
[[gnu::noinline]] void add_special(binary128 *r, const binary128 &a, const binary128 &b) {
  if (is_nan(a) || is_nan(b))
    propagate_nan(r, a, b);
  else if (exponent(a.hi) == kExpMax)
    store(r, a);
  else
    store(r, _infsq[sign_index(a.hi)]);
}

// ... of the difference: infinity minus infinity is invalid; an infinity
// b gives infinity with the sign opposite to a's.
[[gnu::noinline]] void sub_special(binary128 *r, const binary128 &a, const binary128 &b) {
  if (is_nan(a) || is_nan(b))
    propagate_nan(r, a, b);
  else if (exponent(a.hi) == kExpMax && exponent(b.hi) == kExpMax)
    store_default_nan(r);
  else if (exponent(a.hi) == kExpMax)
    store(r, a);
  else
    store(r, _infsq[sign_index(~a.hi)]);
}

// The significand sits at bits 176..64 of the working value; the sum may
// carry into bit 177.
constexpr int kLead = 176;

// The operand with the larger exponent first. Which one that is, and
// whether the sum carries, are as likely as not, so both are settled
// without branches.
template <class Limb>
inline void add_abs(binary128 *r, const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  if (__builtin_expect(exponent(a.hi) == kExpMax || exponent(b.hi) == kExpMax, 0)) {
    add_special(r, *pa, *pb);
    return;
  }
  using W = wide<Limb>;
  const operand x = unpack(a), y = unpack(b);
  const bool b_big = y.exp > x.exp;
  const W wx = W::make(x.hi, x.lo, 0), wy = W::make(y.hi, y.lo, 0);
  const int32_t big_exp = b_big ? y.exp : x.exp, small_exp = b_big ? x.exp : y.exp;
  const W sum = W::select(b_big, wy, wx) + W::select(b_big, wx, wy).shr_sticky(unsigned(big_exp - small_exp));
  const unsigned carry = sum.bit(kLead + 1);
  round_pack(r, a.hi & kSign, big_exp - 1 + int32_t(carry), sum.shr_sticky01(carry));
}

template <class Limb>
inline void sub_abs(binary128 *r, const binary128 *pa, const binary128 *pb) {
  const binary128 a = load(pa), b = load(pb);
  if (__builtin_expect(exponent(a.hi) == kExpMax || exponent(b.hi) == kExpMax, 0)) {
    sub_special(r, *pa, *pb);
    return;
  }
  using W = wide<Limb>;
  const operand x = unpack(a), y = unpack(b);
  const W wx = W::make(x.hi, x.lo, 0), wy = W::make(y.hi, y.lo, 0);
  if (__builtin_expect(x.exp == y.exp && wx == wy, 0)) {
    // An exact zero: negative only when rounding down.
    store(r, _zerosq[rounding_down_silent()]);
    return;
  }
  const bool b_big = y.exp > x.exp || (y.exp == x.exp && wx < wy);
  const uint64_t sign = (a.hi & kSign) ^ (uint64_t(b_big) << 63);
  const int32_t big_exp = b_big ? y.exp : x.exp, small_exp = b_big ? x.exp : y.exp;
  W diff = W::select(b_big, wy, wx) - W::select(b_big, wx, wy).shr_sticky(unsigned(big_exp - small_exp));
  // Bring the leading bit back to the implicit position, but never below
  // exponent 1: what is left there is a subnormal. Apart from cancellation
  // of close operands, the shift is 0 or 1.
  int32_t E = big_exp - 1;
  const int32_t lead_zeros = int32_t(diff.clz()) - (191 - kLead);
  if (__builtin_expect(lead_zeros > 1 || E < 1, 0)) {
    if (lead_zeros > 0) {
      const int32_t shift = lead_zeros < E ? lead_zeros : E;
      diff = diff.shl(unsigned(shift));
      E -= shift;
    }
  } else {
    diff = diff + W::select(lead_zeros == 1, diff, W{});
    E -= lead_zeros;
  }
  round_pack(r, sign, E, diff);
}

}  // namespace
}  // namespace morvat::quad

using morvat::quad::binary128;

extern "C" {
void addq_abs_L(binary128 *r, const binary128 *a, const binary128 *b) asm("addq_abs.L");
void addq_abs_A(binary128 *r, const binary128 *a, const binary128 *b) asm("addq_abs.A");
void subq_abs_L(binary128 *r, const binary128 *a, const binary128 *b) asm("subq_abs.L");
void subq_abs_A(binary128 *r, const binary128 *a, const binary128 *b) asm("subq_abs.A");

void addq_abs_L(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::add_abs<uint64_t>(r, a, b);
}
void addq_abs_A(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::add_abs<uint32_t>(r, a, b);
}
void subq_abs_L(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::sub_abs<uint64_t>(r, a, b);
}
void subq_abs_A(binary128 *r, const binary128 *a, const binary128 *b) {
  morvat::quad::sub_abs<uint32_t>(r, a, b);
}

// a + b with b's sign flipped by `flip` (0 or the sign bit), the body of
// __addq and __subq; the .L build, which settles the common case itself,
// is in quad_fast.S.
void addsubq_A(binary128 *r, const binary128 *a, const binary128 *b, uint64_t flip) asm("addsubq.A");

void addsubq_A(binary128 *r, const binary128 *a, const binary128 *b, uint64_t flip) {
  if ((a->hi ^ b->hi ^ flip) >> 63)
    morvat::quad::sub_abs<uint32_t>(r, a, b);
  else
    morvat::quad::add_abs<uint32_t>(r, a, b);
}
}
