// Division of integers of any width that is a multiple of 32 bits.
//
// The results are exactly those of restoring long division one bit at a
// time, including a zero divisor (quotient all ones, remainder the
// dividend). The work is schoolbook long division on 64-bit limbs, for odd
// widths too (see `view`), so that no access reaches past the caller's
// arrays.
//
// Nothing is copied or shifted into scratch memory: the partial remainder
// lives unnormalised in the caller's remainder array, and the normalised
// top limbs that estimate each quotient digit are formed on the fly from
// it and from the divisor. So the routine needs no memory of its own at
// any width.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvat.h"

namespace {

using limb = uint64_t;
using dlimb = unsigned __int128;
constexpr int kBits = 64;

// 64-bit limbs over arrays of 32-bit words (little-endian, so limb i of an
// even width is words 2i and 2i + 1).
//
// An odd width is seen shifted up by one word: limb i is words 2i - 1 and
// 2i, with a zero word below word 0. Dividend and divisor are then both
// multiplied by 2^32, which leaves the quotient as it is and multiplies the
// remainder by 2^32, and every limb of both lies inside the arrays. Every
// value divided in this view is a multiple of 2^32, so the low half of
// limb 0 is always zero and is not stored. The quotient is not shifted: its
// top limb is then half a limb, and its high half is always zero.
template <bool Odd>
struct view {
  static limb get(const uint32_t *p, size_t i) {
    if (!Odd) {
      limb v;
      std::memcpy(&v, p + 2 * i, sizeof v);
      return v;
    }
    return (i ? limb(p[2 * i - 1]) : 0) | limb(p[2 * i]) << 32;
  }
  static void put(uint32_t *p, size_t i, limb v) {
    if (!Odd) {
      std::memcpy(p + 2 * i, &v, sizeof v);
      return;
    }
    if (i) p[2 * i - 1] = uint32_t(v);
    p[2 * i] = uint32_t(v >> 32);
  }
  // Quotient limb i of w words.
  static void put_quotient(uint32_t *p, size_t i, limb v, uint32_t w) {
    std::memcpy(p + 2 * i, &v, 2 * i + 1 < w ? 8 : 4);
  }
};

// (hi:lo) / d for hi < d.
inline limb div_limb(limb hi, limb lo, limb d, limb *rem) {
  limb q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
}

// The limb (hi << s) | (lo >> (64 - s)), for 0 <= s < 64.
inline limb funnel(limb hi, limb lo, int s) { return s ? (hi << s) | (lo >> (kBits - s)) : hi; }

// q and r are cleared, n_limbs > 0. Leaves q = a / b and r = a % b, or all
// ones and a for b = 0.
template <class T>
void divide(uint32_t *q, uint32_t *r, const uint32_t *a, const uint32_t *b, size_t n_limbs, uint32_t w) {
  size_t m = n_limbs, n = n_limbs;
  while (m && T::get(a, m - 1) == 0) --m;
  while (n && T::get(b, n - 1) == 0) --n;

  std::memcpy(r, a, size_t(w) * 4);
  if (n == 0) {  // every trial subtraction of 0 succeeds
    std::memset(q, 0xff, size_t(w) * 4);
    return;
  }
  if (m < n) return;

  if (n == 1) {
    const limb d = T::get(b, 0);
    limb rem = 0;
    for (size_t j = m; j-- > 0;) T::put_quotient(q, j, div_limb(rem, T::get(a, j), d, &rem), w);
    std::memset(r, 0, size_t(w) * 4);
    T::put(r, 0, rem);
    return;
  }

  // Normalisation shift and the normalised top two divisor limbs.
  const int s = __builtin_clzll(T::get(b, n - 1));
  const limb v1 = funnel(T::get(b, n - 1), T::get(b, n - 2), s);
  const limb v2 = funnel(T::get(b, n - 2), n > 2 ? T::get(b, n - 3) : 0, s);
  auto rk = [&](size_t k) -> limb { return k < m ? T::get(r, k) : 0; };

  for (size_t j = m - n + 1; j-- > 0;) {
    // Top three limbs of the normalised window (remainder << s) / b^j.
    const limb u0 = funnel(rk(j + n), rk(j + n - 1), s);
    const limb u1 = funnel(rk(j + n - 1), rk(j + n - 2), s);
    const limb u2 = funnel(rk(j + n - 2), j + n >= 3 ? rk(j + n - 3) : 0, s);

    // Estimate the digit from the top two limbs; after the correction by
    // v2 it is exact or one too large.
    limb qhat, rhat;
    bool rhat_big;  // rhat >= one limb: the correction test cannot fire
    if (u0 >= v1) {
      qhat = limb(~limb(0));
      rhat = limb(u1 + v1);
      rhat_big = rhat < u1;
    } else {
      qhat = div_limb(u0, u1, v1, &rhat);
      rhat_big = false;
    }
    while (!rhat_big && dlimb(qhat) * v2 > ((dlimb(rhat) << kBits) | u2)) {
      --qhat;
      const limb sum = limb(rhat + v1);
      rhat_big = sum < rhat;
      rhat = sum;
    }

    // remainder -= qhat * b * base^j, the borrow folded into the carry:
    // the high limb of qhat * b[i] + carry is at most base - 1, and only
    // when its low limb is 0, which borrows nothing.
    limb carry = 0;
    for (size_t i = 0; i < n; ++i) {
      const dlimb p = dlimb(qhat) * T::get(b, i) + carry;
      const limb ri = T::get(r, j + i), t = limb(ri - limb(p));
      carry = limb(p >> kBits) + (t > ri);
      T::put(r, j + i, t);
    }
    const limb top = rk(j + n);
    if (top < carry) {  // one too large: add the divisor back
      --qhat;
      limb c = 0;
      for (size_t i = 0; i < n; ++i) {
        const dlimb sum = dlimb(T::get(r, j + i)) + T::get(b, i) + c;
        T::put(r, j + i, limb(sum));
        c = limb(sum >> kBits);
      }
    }
    // The window's top limb is now zero either way.
    if (j + n < m) T::put(r, j + n, 0);
    T::put_quotient(q, j, qhat, w);
  }
}

void udivmod(uint32_t *q, uint32_t *r, const uint32_t *a, const uint32_t *b, uint32_t w) {
  if (w == 0) return;
  std::memset(q, 0, size_t(w) * 4);
  std::memset(r, 0, size_t(w) * 4);
  if (w % 2 == 0)
    divide<view<false>>(q, r, a, b, w / 2, w);
  else
    divide<view<true>>(q, r, a, b, (w + 1) / 2, w);
}

bool is_negative(const uint32_t *x, uint32_t w) { return x[w - 1] >> 31; }

// Two's complement negation in place: invert, then add 1 from word 0.
void negate(uint32_t *x, uint32_t w) {
  uint32_t carry = 1;
  for (uint32_t i = 0; i < w; ++i) {
    const uint32_t v = ~x[i] + carry;
    carry = carry && v == 0;
    x[i] = v;
  }
}

}  // namespace

extern "C" MORVAT_API void __udivmodei5(uint32_t *quotient, uint32_t *remainder, const uint32_t *dividend,
                                        const uint32_t *divisor, uint32_t w) {
  udivmod(quotient, remainder, dividend, divisor, w);
}

// Truncating division: the quotient is negative when the signs differ, the
// remainder takes the dividend's sign. Negative operands are made positive
// in place and left so, which callers may rely on.
extern "C" MORVAT_API void __divmodei5(uint32_t *quotient, uint32_t *remainder, uint32_t *dividend,
                                       uint32_t *divisor, uint32_t w) {
  if (w == 0) return;
  const bool neg_a = is_negative(dividend, w), neg_b = is_negative(divisor, w);
  if (neg_a) negate(dividend, w);
  if (neg_b) negate(divisor, w);
  udivmod(quotient, remainder, dividend, divisor, w);
  if (neg_a != neg_b) negate(quotient, w);
  if (neg_a) negate(remainder, w);
}
