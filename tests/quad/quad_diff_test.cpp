// Randomised differential test against GCC's __float128 (libgcc): operand
// pairs drawn to hit every class and the alignments where rounding is hard
// (zeros, subnormals, the smallest normal, near overflow, equal and
// neighbouring exponents, ties, quiet and signaling NaNs), in all four
// rounding modes, comparing result bits and the five flags. libgcc picks
// NaNs differently, so NaN results are checked against the library's own
// rule. Every pair also runs through both builds, which must agree in bits
// and flags.
//
// MORVAT_QUAD_DIFF_PAIRS sets the pairs per operation and mode (default
// 40000, a fraction of a second); larger runs are for changes to the
// arithmetic.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "conv_util.h"
#include "quad_util.h"

namespace morvat_test {
namespace {

struct rng {
  uint64_t s;
  uint64_t next() {  // splitmix64
    uint64_t z = (s += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
};

constexpr uint64_t kFrac = (1ull << 48) - 1;

// A 112-bit fraction (high part in hi) of one of the shapes that make
// rounding hard.
void fraction(rng &g, uint64_t &hi, uint64_t &lo) {
  hi = g.next() & kFrac;
  lo = g.next();
  switch (g.below(8)) {
    case 0: hi = lo = 0; break;
    case 1: hi = kFrac, lo = ~0ull; break;
    case 2: {  // one bit
      const unsigned b = g.below(112);
      hi = b >= 64 ? 1ull << (b - 64) : 0;
      lo = b < 64 ? 1ull << b : 0;
      break;
    }
    case 3: {  // short: the low bits zero
      const unsigned keep = g.below(112);
      if (keep < 64) {
        lo = 0;
        hi &= ~((1ull << (48 - (keep < 48 ? keep : 48))) - 1);
      } else {
        lo &= ~((1ull << (112 - keep)) - 1);
      }
      break;
    }
    case 4: lo |= ~0ull << g.below(64); break;  // long runs of ones
    case 5: hi >>= g.below(48); break;          // leading zeros (for subnormals)
    default: break;
  }
}

q128 operand(rng &g, uint32_t exp) {
  uint64_t hi, lo;
  fraction(g, hi, lo);
  if (exp == 0x7fff) {  // infinity or NaN, quiet or signaling
    switch (g.below(3)) {
      case 0: hi = lo = 0; break;
      case 1: hi |= 1ull << 47; break;
      default:
        hi &= ~(1ull << 47);
        if (!hi && !lo) lo = 1;
        break;
    }
  }
  return q((g.next() & (1ull << 63)) | uint64_t(exp) << 48 | hi, lo);
}

uint32_t random_exponent(rng &g) {
  switch (g.below(10)) {
    case 0: return 0;
    case 1: return 1 + g.below(2);
    case 2: return 0x7ffd + g.below(2);
    case 3: return 0x7fff;
    case 4:
    case 5: return 0x3ffc + g.below(8);
    default: return 1 + g.below(0x7ffe);
  }
}

uint32_t clamp_exponent(int64_t e) { return uint32_t(e < 0 ? 0 : e > 0x7fff ? 0x7fff : e); }

// b related to a as the operation finds hardest.
q128 partner(rng &g, op o, const q128 &a) {
  const int64_t ea = (a.hi >> 48) & 0x7fff;
  const int64_t deltas[] = {0, 0, 1, -1, 2, -2, 63, 64, 65, 112, 113, 114, -113, 127, 128};
  const int64_t delta = g.chance(70) ? deltas[g.below(15)] : int64_t(g.below(240)) - 120;
  int64_t eb;
  switch (o) {
    case op::add:
    case op::sub: eb = ea + delta; break;
    // Products and quotients near the edges of the range.
    case op::mul: eb = (g.chance(50) ? 1 : 0x7ffe) + 0x3fff - ea + delta; break;
    default: eb = ea - (g.chance(50) ? 1 : 0x7ffe) + 0x3fff + delta; break;
  }
  q128 b = operand(g, clamp_exponent(eb));
  if (g.chance(25)) {  // the same significand, or one unit away
    b.hi = (b.hi & ~kFrac) | (a.hi & kFrac);
    b.lo = a.lo + g.below(3) - 1;
  }
  return b;
}

__float128 as_float128(const q128 &x) {
  __float128 v;
  std::memcpy(&v, &x, 16);
  return v;
}

// A pair whose product or quotient lies within a few units of the smallest
// normal number or of the largest finite one, where tininess after rounding
// and overflow are decided: b is random, a is the target divided (or
// multiplied) by b.
void near_edge(rng &g, op o, q128 &a, q128 &b) {
  const bool high = g.chance(50);
  const q128 t = high ? q(0x7ffeffffffffffff, ~0ull - g.below(4)) : q(0x0000ffffffffffff, ~0ull - g.below(4));
  // |b| below 1, except where a = t / b would then overflow.
  const uint32_t eb = 0x3fff - 1 - g.below(64);
  b = operand(g, high && o == op::mul ? 2 * 0x3fff - eb : eb);
  const __float128 v = o == op::mul ? as_float128(t) / as_float128(b) : as_float128(t) * as_float128(b);
  std::memcpy(&a, &v, 16);
}

TEST(QuadDifferential, AgreesWithLibgcc) {
  uint64_t pairs = 40000;
  if (const char *env = std::getenv("MORVAT_QUAD_DIFF_PAIRS")) pairs = std::strtoull(env, nullptr, 10);
  const uint32_t saved = read_mxcsr();
  for (op o : {op::add, op::sub, op::mul, op::div}) {
    const quad_fn entry = build_of(o, 0), build_a = build_of(o, 'A'), build_l = build_of(o, 'L');
    for (mode m : kModes) {
      SCOPED_TRACE(testing::Message() << op_name(o) << ", " << mode_name(m));
      set_oracle_mode(m);
      rng g{0x5eed0000u + unsigned(o) * 16 + m};
      uint64_t failures = 0;
      for (uint64_t i = 0; i < pairs; ++i) {
        q128 a = operand(g, random_exponent(g));
        q128 b = g.chance(60) ? partner(g, o, a) : operand(g, random_exponent(g));
        if ((o == op::mul || o == op::div) && g.chance(10)) near_edge(g, o, a, b);
        outcome want;
        if (morvat::quad::is_nan(a) || morvat::quad::is_nan(b)) {
          want.r = nan_rule(a, b);
          want.flags = morvat::quad::is_signaling(a) || morvat::quad::is_signaling(b) ? kI : 0;
        } else {
          want = oracle(o, a, b);
        }
        const outcome got = run(entry, a, b, m);
        const outcome got_l = run(build_l, a, b, m);
        const outcome got_a = run(build_a, a, b, m);
        const bool ok = same(got.r, want.r) && got.flags == want.flags && got.control_kept &&
                        same(got_l.r, got.r) && got_l.flags == got.flags && same(got_a.r, got.r) &&
                        got_a.flags == got.flags && got_a.control_kept;
        if (!ok && ++failures <= 5) {
          ADD_FAILURE() << "a " << hex(a) << " b " << hex(b) << ": want " << hex(want.r) << " ["
                        << flag_names(want.flags) << "], got " << hex(got.r) << " [" << flag_names(got.flags)
                        << "], .L " << hex(got_l.r) << " [" << flag_names(got_l.flags) << "], .A "
                        << hex(got_a.r) << " [" << flag_names(got_a.flags) << "]";
        }
      }
      EXPECT_EQ(failures, 0u) << "of " << pairs << " pairs";
    }
  }
  set_oracle_mode(kNear);
  write_mxcsr(saved);
}

// a / b in mode m (set for the oracle too) through the entry point and
// both builds of division, against libgcc; the first five disagreements are
// reported.
void check_division(const q128 &a, const q128 &b, mode m, uint64_t &failures) {
  const outcome want = oracle(op::div, a, b);
  std::string got_all;
  bool ok = true;
  for (const char letter : {char(0), 'L', 'A'}) {
    const quad_fn f = build_of(op::div, letter);
    const outcome got = run(f, a, b, m);
    ok &= same(got.r, want.r) && got.flags == want.flags && got.control_kept;
    got_all += std::string(letter ? "], ." : "], entry ") + (letter ? std::string(1, letter) + " " : "") +
               hex(got.r) + " [" + flag_names(got.flags);
  }
  if (!ok && ++failures <= 5)
    ADD_FAILURE() << mode_name(m) << ", a " << hex(a) << " b " << hex(b) << ": want " << hex(want.r) << " ["
                  << flag_names(want.flags) << got_all << "]";
}

// Quotients whose second 64-bit digit leaves the rounding in doubt: exact
// quotients of short significands and those a few units of a away, where
// the digit lies next to 0 or a half, and pairs whose remainder after the
// first digit has the divisor's top word (found by solving
// x * 2^63 = -k mod y), where the digit is all ones or nearly.
TEST(QuadDifferential, DivisionDigitsInDoubt) {
  const uint32_t saved = read_mxcsr();
  static const q128 kTopWord[][2] = {
      {q(0x3fef6aefcd775e26, 0xa3e66de27a32d828), q(0x400d6513269e0d37, 0xf2a74de452e6b439)},
      {q(0x400e044c6054cee5, 0xad9638126d2f3bc1), q(0xc00611e26b0d549b, 0x6f03675a1600a35b)},
      {q(0xc0100be55bcdc30c, 0xfef4290163f8e351), q(0xbfee3926f28c105d, 0x1fb17c2390c192cf)},
      {q(0xbff638c1993177ff, 0x3a1712596d76c2dc), q(0xbff18f6d4ef8aa38, 0x922766581e27a1c1)},
      {q(0x3feef54a7a0c30ef, 0xa4891c970b0feff5), q(0x401218f15f557203, 0x301850c5a38fd547)},
      {q(0x3ff6625df5394c5c, 0xbcab7e6ad2eb3502), q(0xbffa5c907403e430, 0xec66a78795e761d1)},
  };
  // A normal number of a random sign and exponent near 1 whose significand
  // has at most `bits` leading bits.
  auto short_operand = [](rng &g, unsigned bits) {
    const unsigned drop = 112 - (bits - 1);
    uint64_t hi = g.next() & kFrac, lo = g.next();
    if (drop >= 64) {
      lo = 0;
      hi &= ~((1ull << (drop - 64)) - 1);
    } else {
      lo &= ~((1ull << drop) - 1);
    }
    return q((g.next() & (1ull << 63)) | uint64_t(0x3fff - 30 + g.below(61)) << 48 | hi, lo);
  };
  rng g{0xd1d1};
  uint64_t failures = 0;
  for (mode m : kModes) {
    set_oracle_mode(m);
    for (int i = 0; i < 40000; ++i) {
      q128 a, b;
      if (i < int(sizeof kTopWord / sizeof kTopWord[0])) {
        a = kTopWord[i][0];
        b = kTopWord[i][1];
      } else {
        b = short_operand(g, 1 + g.below(56));
        const q128 c = short_operand(g, 1 + g.below(56));
        const __float128 p = as_float128(b) * as_float128(c);  // exact: at most 112 bits
        std::memcpy(&a, &p, 16);
        a.lo += g.below(17) - 8;  // a few units either side: digits in doubt both ways
      }
      check_division(a, b, m, failures);
    }
  }
  EXPECT_EQ(failures, 0u);
  set_oracle_mode(kNear);
  write_mxcsr(saved);
}

// Divisors at the edges of the reciprocal of d1, the divisor's top 64
// significand bits, that division bounds its second digit with: d1 = 2^63
// and just above (significands 1 + tiny), all ones and top 53 bits all
// ones (near 2), low 11 bits zero, and random; dividends random, all ones,
// 1, and the divisor's significand a few units either side, so that
// quotients lie on both sides of 1.
TEST(QuadDifferential, DivisorsAtTheReciprocalsEdges) {
  const uint32_t saved = read_mxcsr();
  // A fraction (hi: 48 bits, lo) whose d1 = 2^63 | hi << 15 | lo >> 49 has
  // the given shape.
  auto divisor_fraction = [](rng &g, int shape, uint64_t &hi, uint64_t &lo) {
    hi = g.next() & kFrac;
    lo = g.next();
    switch (shape) {
      case 0: hi = 0, lo &= (1ull << 49) - 1; break;                            // d1 = 2^63
      case 1: hi = 0, lo >>= g.below(64); break;                                // d1 just above 2^63
      case 2: hi = kFrac, lo = ~0ull - g.below(4); break;                       // all ones
      case 3: hi = kFrac, lo |= 0xfull << 60; break;                            // top 53 bits of d1 all ones
      case 4: lo &= ~(0x7ffull << 49); break;                                   // low 11 bits of d1 zero
      case 5: hi = kFrac, lo = (lo | 0xfull << 60) & ~(0x7ffull << 49); break;  // both
      default: break;
    }
  };
  // Significands (in [1, 2)) whose second quotient digit has its low 13 or
  // 14 bits 0 (below the rounding's half-way bit) while the reciprocal's
  // bound t of the digit lies 2 below it, as deep as random operands take
  // it: t taken with too small an offset would round from the wrong side.
  static const q128 kDeepEstimate[][2] = {
      {q(0x3fff36dfd276bab4, 0x2688f9d178accf0b), q(0x3fff4dc85834f4fa, 0xda048d199c0438e1)},
      {q(0x3fff36a024aa1e6f, 0x7b9e1e7765e4c6c5), q(0x3fffe67387628d70, 0xae2e3d8a07f35e61)},
      {q(0x3fff8ef5c96d3a9f, 0x3dd46ae391b2aad5), q(0x3fff00000007055f, 0x8497682517e8b4e1)},
  };
  rng g{0x7ec1};
  uint64_t failures = 0;
  for (mode m : kModes) {
    set_oracle_mode(m);
    for (const auto &pair : kDeepEstimate) check_division(pair[0], pair[1], m, failures);
    for (int shape = 0; shape < 7; ++shape) {
      for (int i = 0; i < 3000; ++i) {
        uint64_t bh, bl;
        divisor_fraction(g, shape, bh, bl);
        const uint64_t sign_b = g.next() & (1ull << 63), sign_a = g.next() & (1ull << 63);
        const q128 b = q(sign_b | uint64_t(0x3fff - 20 + g.below(41)) << 48 | bh, bl);
        uint64_t ah = g.next() & kFrac, al = g.next();
        switch (g.below(4)) {
          case 0: ah = kFrac, al = ~0ull; break;
          case 1: ah = 0, al = g.below(3); break;
          case 2: ah = bh, al = bl + g.below(9) - 4; break;  // x near y: quotients next to 1
          default: break;
        }
        const q128 a = q(sign_a | uint64_t(0x3fff - 20 + g.below(41)) << 48 | ah, al);
        check_division(a, b, m, failures);
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  set_oracle_mode(kNear);
  write_mxcsr(saved);
}

// The routines take only the rounding mode from MXCSR: flush-to-zero and
// denormals-are-zero there, and the x87 control word, change no result and
// no flag, and the x87 status word gets no flag. Pairs and values of every
// class, in every mode, against the same calls with those bits clear.
TEST(QuadDifferential, OnlyTheRoundingModeCounts) {
  constexpr uint32_t kFtzDaz = 0x8040;
  const uint32_t saved = read_mxcsr();
  uint16_t saved_cw;
  __asm__ volatile("fnstcw %0" : "=m"(saved_cw));
  // Round toward zero, 24-bit precision, every exception masked.
  const uint16_t odd_cw = 0x0c7f;
  struct result {
    q128 r;
    uint32_t flags;
    bool kept;
    uint16_t x87_flags;
  };
  // f under mode m with the extra MXCSR control bits and x87 control word.
  auto under = [&](mode m, uint32_t extra, uint16_t cw, auto f) {
    write_mxcsr((saved & ~0xe07fu) | extra);
    __asm__ volatile("fldcw %0; fnclex" : : "m"(cw));
    result out;
    bool kept = false;
    out.flags = flags_of(
        m, [&] { out.r = f(); }, &kept);
    out.kept = kept;
    uint16_t sw, cw_after;
    __asm__ volatile("fnstsw %0; fnstcw %1" : "=m"(sw), "=m"(cw_after));
    out.x87_flags = sw & 0x3f;
    out.kept &= cw_after == cw;
    __asm__ volatile("fldcw %0; fnclex" : : "m"(saved_cw));
    write_mxcsr(saved);
    return out;
  };
  rng g{0xc0de};
  uint64_t failures = 0;
  for (op o : {op::add, op::sub, op::mul, op::div}) {
    for (mode m : kModes) {
      for (int i = 0; i < 4000; ++i) {
        alignas(16) const q128 a = operand(g, random_exponent(g));
        alignas(16) const q128 b = g.chance(60) ? partner(g, o, a) : operand(g, random_exponent(g));
        const auto arith = [&] {
          alignas(16) q128 r;
          entry_of(o)(&r, &a, &b);
          return r;
        };
        // The conversions out of binary128 on the same values.
        const auto conv = [&] {
          const double d = __qtod(&a);
          const float f = __qtof(&a);
          const long double l = __qtol(&b);
          q128 r;
          std::memcpy(&r.lo, &d, 8);
          std::memcpy(&r.hi, &l, 8);
          r.hi ^= uint64_t(bits<uint32_t>(f)) << 32 ^ uint64_t(__qtoj(&a, int(m)));
          return r;
        };
        for (const auto &f : {std::function<q128()>(arith), std::function<q128()>(conv)}) {
          const result plain = under(m, 0, saved_cw, f), odd = under(m, kFtzDaz, odd_cw, f);
          const bool ok = same(plain.r, odd.r) && plain.flags == odd.flags && plain.kept && odd.kept &&
                          plain.x87_flags == 0 && odd.x87_flags == 0;
          if (!ok && ++failures <= 5)
            ADD_FAILURE() << op_name(o) << " or conversions, " << mode_name(m) << ", a " << hex(a) << " b "
                          << hex(b) << ": " << hex(plain.r) << " [" << flag_names(plain.flags) << "] against "
                          << hex(odd.r) << " [" << flag_names(odd.flags) << "], x87 flags " << plain.x87_flags
                          << "/" << odd.x87_flags;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace morvat_test
