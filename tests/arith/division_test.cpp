// Wide division against GMP (random and boundary-heavy operands of every
// length), against the bit-at-a-time form (zero divisors and odd shapes),
// and the signed rules with their in-place negation.

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "morvat.h"
#include "reference_division.h"

namespace morvat_test {
namespace {

using words = std::vector<uint32_t>;

struct big {
  mpz_t z;
  big() { mpz_init(z); }
  ~big() { mpz_clear(z); }
  big(const big &) = delete;
};

// Two's complement value of w words (signed) or the plain value.
void to_mpz(big &out, const words &x, bool is_signed) {
  mpz_import(out.z, x.size(), -1, 4, 0, 0, x.data());
  if (is_signed && (x.back() >> 31)) {
    big m;
    mpz_setbit(m.z, 32 * x.size());
    mpz_sub(out.z, out.z, m.z);
  }
}

// The value modulo 2^(32w) as w words.
words from_mpz(const big &v, size_t w) {
  big m, t;
  mpz_setbit(m.z, 32 * w);
  mpz_mod(t.z, v.z, m.z);
  words out(w, 0);
  size_t n = 0;
  mpz_export(out.data(), &n, -1, 4, 0, 0, t.z);
  return out;
}

struct result {
  words q, r;
};

result udiv(words a, words b) {
  const uint32_t w = uint32_t(a.size());
  result res{words(w, 0xdeadbeef), words(w, 0xdeadbeef)};
  const words a0 = a, b0 = b;
  __udivmodei5(res.q.data(), res.r.data(), a.data(), b.data(), w);
  EXPECT_EQ(a, a0) << "dividend changed";
  EXPECT_EQ(b, b0) << "divisor changed";
  return res;
}

result gmp_div(const words &a, const words &b, bool is_signed) {
  big za, zb, zq, zr;
  to_mpz(za, a, is_signed);
  to_mpz(zb, b, is_signed);
  mpz_tdiv_qr(zq.z, zr.z, za.z, zb.z);
  return {from_mpz(zq, a.size()), from_mpz(zr, a.size())};
}

// Words that make the digit estimate and its corrections work: extremes
// of a word and its halves, mixed with random ones.
uint32_t boundary_word(std::mt19937 &rng) {
  static const uint32_t kWords[] = {0,          1,          2,          0x7fffffff, 0x80000000,
                                    0x80000001, 0xfffffffe, 0xffffffff, 0x0000ffff, 0xffff0000};
  const uint32_t pick = rng() % 16;
  return pick < 10 ? kWords[pick] : uint32_t(rng());
}

words operand(std::mt19937 &rng, size_t w, size_t len, bool boundary) {
  words x(w, 0);
  for (size_t i = 0; i < len; ++i) x[i] = boundary ? boundary_word(rng) : uint32_t(rng());
  if (len && x[len - 1] == 0) x[len - 1] = 1 + (rng() & 0xff);
  return x;
}

TEST(WideDivision, UnsignedAgainstGmpEveryWidthAndDivisorLength) {
  std::mt19937 rng(1);
  for (size_t w = 1; w <= 64; ++w) {
    for (size_t blen = 1; blen <= w; ++blen) {
      for (int round = 0; round < 3; ++round) {
        const bool boundary = round > 0;
        const size_t alen = w - (round == 2 ? rng() % w : 0);
        const words a = operand(rng, w, alen, boundary), b = operand(rng, w, blen, boundary);
        const result got = udiv(a, b), want = gmp_div(a, b, false);
        ASSERT_EQ(got.q, want.q) << "w " << w << " divisor words " << blen << " round " << round;
        ASSERT_EQ(got.r, want.r) << "w " << w << " divisor words " << blen << " round " << round;
      }
    }
  }
}

TEST(WideDivision, SpecialDivisors) {
  std::mt19937 rng(2);
  for (size_t w : {1, 2, 3, 4, 5, 8, 17, 64}) {
    const words a = operand(rng, w, w, false);
    words one(w, 0);
    one[0] = 1;
    words below = a;  // a dividend below the divisor
    below[w - 1] = a[w - 1] - 1;
    words top_bit(w, 0);  // 2^(32w - 1): the largest normalised divisor power
    top_bit[w - 1] = 0x80000000;
    words all_ones(w, 0xffffffff);
    for (const words &b : {one, a, top_bit, all_ones}) {
      const result got = udiv(a, b), want = gmp_div(a, b, false);
      EXPECT_EQ(got.q, want.q) << "w " << w;
      EXPECT_EQ(got.r, want.r) << "w " << w;
    }
    const result lower = udiv(below, a);
    EXPECT_EQ(lower.q, words(w, 0)) << "w " << w;
    EXPECT_EQ(lower.r, below) << "w " << w;
    EXPECT_EQ(udiv(a, one).q, a) << "w " << w;
    EXPECT_EQ(udiv(a, a).q, one) << "w " << w;
  }
}

// Windows whose top limb equals the divisor's normalised top limb, where
// the digit estimate saturates at the largest digit: even widths, and odd
// ones (whose limbs start one word lower), without and with a shift.
TEST(WideDivision, SaturatedDigitEstimate) {
  const words cases[][2] = {
      {{0x12345678, 0, 0x80000000}, {1, 0x80000000, 0}},
      {{0x12345678, 0, 0x40000000}, {1, 0x40000000, 0}},
      {{0x12345678, 0, 0, 0, 0x80000000}, {1, 0, 0x80000000, 0, 0}},
      {{0x12345678, 0, 0, 0, 0x40000000}, {1, 0, 0x40000000, 0, 0}},
      {{0x9abcdef0, 0x12345678, 0, 0, 0, 0x80000000}, {1, 0, 0, 0x80000000, 0, 0}},
      {{0x9abcdef0, 0x12345678, 0, 0, 0, 0x40000000}, {1, 0, 0, 0x40000000, 0, 0}},
      {{0xffffffff, 0xffffffff, 0xfffffffe, 0x7fffffff, 0, 0x80000000}, {0xffffffff, 0, 0, 0x80000000, 0, 0}},
  };
  for (const auto &c : cases) {
    const size_t w = c[0].size();
    result ref{words(w), words(w)};
    reference_udivmod(ref.q.data(), ref.r.data(), c[0].data(), c[1].data(), uint32_t(w));
    const result got = udiv(c[0], c[1]), want = gmp_div(c[0], c[1], false);
    EXPECT_EQ(got.q, want.q) << "w " << w;
    EXPECT_EQ(got.r, want.r) << "w " << w;
    EXPECT_EQ(ref.q, want.q) << "w " << w;
  }
}

// The bit-at-a-time form fixes the results GMP cannot give (zero divisor)
// and serves as a second oracle for small and ragged widths.
TEST(WideDivision, UnsignedMatchesBitAtATimeFormIncludingZeroDivisor) {
  std::mt19937 rng(3);
  for (size_t w : {1, 2, 3, 4, 5, 7, 8, 13, 33}) {
    for (int round = 0; round < 12; ++round) {
      const size_t blen = round == 0 ? 0 : 1 + rng() % w;  // 0: zero divisor
      const words a = operand(rng, w, 1 + rng() % w, round & 1), b = operand(rng, w, blen, round & 1);
      result want{words(w), words(w)};
      reference_udivmod(want.q.data(), want.r.data(), a.data(), b.data(), uint32_t(w));
      const result got = udiv(a, b);
      ASSERT_EQ(got.q, want.q) << "w " << w << " round " << round;
      ASSERT_EQ(got.r, want.r) << "w " << w << " round " << round;
    }
    const words a = operand(rng, w, w, false);
    const result zero = udiv(a, words(w, 0));
    EXPECT_EQ(zero.q, words(w, 0xffffffff)) << "w " << w;
    EXPECT_EQ(zero.r, a) << "w " << w;
  }
}

TEST(WideDivision, ZeroWordsWritesNothing) {
  uint32_t q = 5, r = 6, a = 7, b = 8;
  __udivmodei5(&q, &r, &a, &b, 0);
  __divmodei5(&q, &r, &a, &b, 0);
  EXPECT_EQ(q, 5u);
  EXPECT_EQ(r, 6u);
}

words sext(int64_t v, size_t w) {
  words x(w, v < 0 ? 0xffffffff : 0);
  x[0] = uint32_t(v);
  if (w > 1) x[1] = uint32_t(uint64_t(v) >> 32);
  return x;
}

struct signed_row {
  int64_t a, b, q, r;
  int64_t a_after, b_after;
};

TEST(WideDivision, SignedRulesAndOperandsLeftPositive) {
  const signed_row rows[] = {
      {-7, 2, -3, -1, 7, 2}, {7, -2, -3, 1, 7, 2}, {-7, -2, 3, -1, 7, 2},
      {7, 2, 3, 1, 7, 2},    {-6, 3, -2, 0, 6, 3}, {5, 0, -1, 5, 5, 0},  // zero divisor
      {-5, 0, 1, -5, 5, 0},  {0, -3, 0, 0, 0, 3},
  };
  for (size_t w : {1, 2, 3, 4}) {
    for (const signed_row &row : rows) {
      words a = sext(row.a, w), b = sext(row.b, w), q(w), r(w);
      __divmodei5(q.data(), r.data(), a.data(), b.data(), uint32_t(w));
      EXPECT_EQ(q, sext(row.q, w)) << row.a << " / " << row.b << " w " << w;
      EXPECT_EQ(r, sext(row.r, w)) << row.a << " % " << row.b << " w " << w;
      EXPECT_EQ(a, sext(row.a_after, w)) << "dividend after, w " << w;
      EXPECT_EQ(b, sext(row.b_after, w)) << "divisor after, w " << w;
    }
    // The most negative value by -1: the quotient wraps to itself.
    words most_negative(w, 0);
    most_negative[w - 1] = 0x80000000;
    words a = most_negative, b = sext(-1, w), q(w), r(w);
    __divmodei5(q.data(), r.data(), a.data(), b.data(), uint32_t(w));
    EXPECT_EQ(q, most_negative) << "w " << w;
    EXPECT_EQ(r, words(w, 0)) << "w " << w;
    EXPECT_EQ(a, most_negative) << "its negation wraps, w " << w;
    EXPECT_EQ(b, sext(1, w)) << "w " << w;

    // One array as dividend and divisor: both signs are read first, so a
    // negative one is negated twice and comes back as it was.
    words x = sext(-5, w);
    __divmodei5(q.data(), r.data(), x.data(), x.data(), uint32_t(w));
    EXPECT_EQ(q, sext(1, w)) << "w " << w;
    EXPECT_EQ(r, words(w, 0)) << "w " << w;
    EXPECT_EQ(x, sext(-5, w)) << "w " << w;
  }
}

TEST(WideDivision, SignedAgainstGmp) {
  std::mt19937 rng(4);
  for (size_t w = 1; w <= 40; ++w) {
    for (int round = 0; round < 12; ++round) {
      words a = operand(rng, w, 1 + rng() % w, round & 1), b = operand(rng, w, 1 + rng() % w, round & 1);
      if (round & 2) a[w - 1] |= 0x80000000;
      if (round & 4) b[w - 1] |= 0x80000000;
      const result want = gmp_div(a, b, true);
      words q(w), r(w);
      __divmodei5(q.data(), r.data(), a.data(), b.data(), uint32_t(w));
      ASSERT_EQ(q, want.q) << "w " << w << " round " << round;
      ASSERT_EQ(r, want.r) << "w " << w << " round " << round;
    }
  }
}

}  // namespace
}  // namespace morvat_test
