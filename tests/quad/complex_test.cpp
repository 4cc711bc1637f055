// Complex binary128 operations, the by-reference second names, and the
// register conventions of the 128-bit integer and long double arguments.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "conv_util.h"
#include "regcall.h"

namespace morvat_test {
namespace {

// Tests the complex binary128 routines, their a_-prefixed second names and how some conversions
// take and return values in registers and on the stack. Worked examples and a seeded random
// comparison check the complex routines against a scalar __float128 composition: each result part
// and the raised flags must match in every rounding mode. Further cases check results written over
// an operand, negation, equality by value and by bits, and conversions into and out of complex.
// Each second name is run beside the routine it names on shared inputs. morvat_regcall then calls
// routines with chosen registers and stack words and reads the registers back.
constexpr uint64_t kOne = 0x3fff000000000000, kNeg = 1ull << 63;
// High words: kOne is the biased exponent 0x3fff with a zero fraction, i.e. 1.0, and kNeg is the
// sign bit. kDefaultNan has the sign bit, an all-ones exponent and the top fraction bit set; it is
// the NaN the examples expect from invalid operations. kInf has an all-ones exponent and a zero
// fraction.
constexpr uint64_t kDefaultNan = 0xffff800000000000, kInf = 0x7fff000000000000;

using cfn = void (*)(cq *, const q128 *, const q128 *, const q128 *, const q128 *);

// Bits are kept as hex strings and flags as names, so a failing EXPECT_EQ prints readable values.
struct complex_outcome {
  std::string re, im, flags;
};
// Operands are copied into 16-byte-aligned locals and passed part by part after the result
// pointer. The call runs under mode m, and the result bits are returned with the flags it raised.
complex_outcome run_complex(cfn f, const cq &a, const cq &b, mode m = kNear) {
  alignas(16) cq x = a, y = b, r{};
  const uint32_t flags = flags_of(m, [&] { f(&r, &x.re, &x.im, &y.re, &y.im); });
  return {hex(r.re), hex(r.im), flag_names(flags)};
}
cq c(q128 re, q128 im) { return cq{re, im}; }

TEST(QuadComplex, ExamplesOfTheOrderOfOperations) {
  // big has the exponent 0x6327 − 0x3fff = 0x2328 = 9000.
  const q128 zero = q(0, 0), one = q(kOne, 0), big = q(0x6327000000000000, 0);  // 2^9000
  // i * i = -1 + 0i.
  complex_outcome r = run_complex(__cmulq, c(zero, one), c(zero, one));
  // re = 0·0 − 1·1 = −1 and im = 0·1 + 1·0 = +0, both exact, so no flag is raised.
  EXPECT_EQ(r.re, hex(q(kOne | kNeg, 0)));
  EXPECT_EQ(r.im, hex(zero));
  EXPECT_EQ(r.flags, "none");
  // (1 + 0i) / 0: r = 1/0 = inf (division by zero), then 0 * inf in both parts.
  r = run_complex(__cdivq, c(one, zero), c(zero, zero));
  EXPECT_EQ(r.re, hex(q(kDefaultNan, 0)));
  EXPECT_EQ(r.im, hex(q(kDefaultNan, 0)));
  EXPECT_EQ(r.flags, flag_names(kI | kZ));
  // (1 + 1i) / 2^9000: the divisor's square overflows, r = 0, so 0 + 0i.
  r = run_complex(__cdivq, c(one, one), c(big, zero));
  EXPECT_EQ(r.re, hex(zero));
  EXPECT_EQ(r.im, hex(zero));
  // 2^9000 squared is 2^18000, beyond the largest exponent, so it overflows to inf and raises O
  // with P. Then 1/inf is an exact 0.
  EXPECT_EQ(r.flags, flag_names(kO | kP));
  // Addition, subtraction and negation part by part.
  r = run_complex(__caddq, c(one, q(kOne | kNeg, 0)), c(one, one));
  // 0x4000 is 2.0 (1 + 1). The imaginary part is −1 + 1 = +0 in round to nearest.
  EXPECT_EQ(r.re, hex(q(0x4000000000000000, 0)));
  EXPECT_EQ(r.im, hex(zero));
  r = run_complex(__csubq, c(one, q(kInf, 0)), c(one, q(kInf, 0)));
  EXPECT_EQ(r.re, hex(zero));
  // inf − inf is invalid and gives the default NaN, while 1 − 1 is +0.
  EXPECT_EQ(r.im, hex(q(kDefaultNan, 0)));
  EXPECT_EQ(r.flags, flag_names(kI));
}

// The composition of libgcc's operations in the documented order, on
// finite operands of wide range (so that overflow, underflow and
// cancellation occur).
TEST(QuadComplex, AgreesWithTheScalarCompositionOverModes) {
  // A fixed seed and a 13/7/17 xorshift make every run draw the same operands, so a failure can be
  // reproduced.
  uint64_t s = 0x600dcafe;
  auto next = [&s] {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return s;
  };
  auto value = [&] {
    // One draw in four takes any normal exponent from 1 to 32766. The others stay within 2^±60 of
    // 1, where cancellation is likely.
    const uint64_t e = next() % 4 == 0 ? 1 + next() % 32766 : 0x3fff - 60 + next() % 121;
    // The mask keeps the sign and the 48 high fraction bits, then e is placed as the exponent; the
    // low word is random.
    return q((next() & 0x8000ffffffffffff) | e << 48, next());
  };
  for (mode m : kModes) {
    // The reference __float128 arithmetic is put in mode m so that its rounding matches the
    // routine's.
    set_oracle_mode(m);
    for (int i = 0; i < 3000; ++i) {
      const cq a = c(value(), value()), b = c(value(), value());
      const __float128 ar = f128(a.re), ai = f128(a.im), br = f128(b.re), bi = f128(b.im);
      const struct {
        const char *name;
        cfn f;
        std::function<void(__float128 &, __float128 &)> ref;
      } ops[] = {
          {"add", __caddq, [&](__float128 &re, __float128 &im) { re = ar + br, im = ai + bi; }},
          {"sub", __csubq, [&](__float128 &re, __float128 &im) { re = ar - br, im = ai - bi; }},
          {"mul", __cmulq,
           [&](__float128 &re, __float128 &im) {
             // volatile makes each product rounded and stored on its own, so the compiler cannot
             // fuse or reorder the steps. re = ar·br − ai·bi and im = ar·bi + ai·br.
             volatile __float128 p1 = ar * br, p2 = ar * bi, p3 = ai * bi, p4 = ai * br;
             re = p1 - p3, im = p2 + p4;
           }},
          {"div", __cdivq,
           [&](__float128 &re, __float128 &im) {
             // d = br² + bi², then r = 1/d scales both numerators. This is the order in which an
             // overflowing d makes r = 0, as in the example above.
             volatile __float128 t1 = br * br, t2 = bi * bi;
             volatile __float128 d = t1 + t2;
             volatile __float128 r = __float128(1) / d;
             volatile __float128 p1 = ar * br, p2 = ai * bi, p3 = ai * br, p4 = ar * bi;
             volatile __float128 nre = p1 + p2, nim = p3 - p4;
             re = nre * r, im = nim * r;
           }},
      };
      for (const auto &op : ops) {
        SCOPED_TRACE(testing::Message() << op.name << " of " << hex(a.re) << ", " << hex(a.im) << " and "
                                        << hex(b.re) << ", " << hex(b.im) << " in " << mode_name(m));
        const complex_outcome got = run_complex(op.f, a, b, m);
        __float128 re, im;
        const uint32_t flags = oracle_flags([&] { op.ref(re, im); });
        // ASSERT stops at the first mismatch instead of reporting thousands of failures from the
        // loop.
        ASSERT_EQ(got.re, hex(q_of(re)));
        ASSERT_EQ(got.im, hex(q_of(im)));
        ASSERT_EQ(got.flags, flag_names(flags));
      }
    }
  }
  // Later tests expect the reference arithmetic back in round to nearest.
  set_oracle_mode(kNear);
}

TEST(QuadComplex, ResultMayBeEitherOperand) {
  // Nonzero low words make any part lost while overwriting an operand visible in the result bits.
  const cq a = c(q(0x4000200000000000, 5), q(0xbffe000000000000, 7));
  const cq b = c(q(0x3ffd000000000000, 9), q(0x4001100000000000, 3));
  for (cfn f : {__caddq, __csubq, __cmulq, __cdivq}) {
    const complex_outcome want = run_complex(f, a, b);
    alignas(16) cq x = a, y = b;
    // The result matches only if the routine does not overwrite a part of x before that part is
    // read.
    f(&x, &x.re, &x.im, &y.re, &y.im);  // result over a
    EXPECT_EQ(hex(x.re), want.re);
    EXPECT_EQ(hex(x.im), want.im);
    x = a, y = b;
    f(&y, &x.re, &x.im, &y.re, &y.im);  // result over b
    EXPECT_EQ(hex(y.re), want.re);
    EXPECT_EQ(hex(y.im), want.im);
    x = a;
    // The squared result is first computed from separate copies, as the reference for the fully
    // overlapping call.
    const complex_outcome square = run_complex(f, a, a);
    f(&x, &x.re, &x.im, &x.re, &x.im);  // over both
    EXPECT_EQ(hex(x.re), square.re);
    EXPECT_EQ(hex(x.im), square.im);
  }
  alignas(16) cq x = a;
  __cnegq(&x, &x.re, &x.im);
  // Only the sign bit of each high word changes.
  EXPECT_EQ(hex(x.re), hex(q(a.re.hi ^ kNeg, a.re.lo)));
  EXPECT_EQ(hex(x.im), hex(q(a.im.hi ^ kNeg, a.im.lo)));
}

TEST(QuadComplex, NegationFlipsOnlySigns) {
  // Exponent all ones, quiet bit clear and low word 1 make a signaling NaN; q(kNeg, 0) is −0.
  alignas(16) const cq a = c(q(0x7fff000000000000, 1), q(kNeg, 0));  // a signaling NaN, -0
  alignas(16) cq r{};
  const uint32_t flags = flags_of(kNear, [&] { __cnegq(&r, &a.re, &a.im); });
  // The NaN keeps its payload and stays signaling with no invalid flag, so negation only flips
  // bits.
  EXPECT_EQ(hex(r.re), hex(q(0xffff000000000000, 1)));
  EXPECT_EQ(hex(r.im), hex(q(0, 0)));
  EXPECT_EQ(flag_names(flags), "none");
}

TEST(QuadComplex, EqualityByValueAndByBits) {
  using eq_fn = int32_t (*)(const q128 *, const q128 *, const q128 *, const q128 *);
  const q128 pz = q(0, 0), nz = q(kNeg, 0), one = q(kOne, 0);
  const q128 qnan = q(0x7fff800000000000, 0), snan = q(0x7fff000000000000, 1);
  struct row {
    int line;
    cq a, b;
    int ceqq, cneq, a_ceqq_, a_cneq_;
  };
  // Columns are __ceqq, __cneq, a_ceqq, a_cneq. The __ forms compare by value: −0 equals +0, and a
  // NaN equals nothing. The a_ forms compare bits: ±0 differ, and identical NaN bits are equal. A
  // low-word difference of 1 is unequal to all four.
  const std::vector<row> rows = {
      {__LINE__, c(pz, pz), c(nz, pz), 1, 0, 0, 1},
      {__LINE__, c(one, nz), c(one, pz), 1, 0, 0, 1},
      {__LINE__, c(qnan, pz), c(qnan, pz), 0, 1, 1, 0},
      {__LINE__, c(one, snan), c(one, snan), 0, 1, 1, 0},
      {__LINE__, c(snan, one), c(one, one), 0, 1, 0, 1},
      {__LINE__, c(one, one), c(one, one), 1, 0, 1, 0},
      {__LINE__, c(one, q(kOne, 1)), c(one, one), 0, 1, 0, 1},
  };
  const struct {
    const char *name;
    eq_fn fn;
    // A pointer to a member picks the expected column for each function.
    int row::*want;
  } fns[] = {{"__ceqq", __ceqq, &row::ceqq},
             {"__cneq", __cneq, &row::cneq},
             {"a_ceqq", a_ceqq, &row::a_ceqq_},
             {"a_cneq", a_cneq, &row::a_cneq_}};
  for (const row &r : rows) {
    for (const auto &f : fns) {
      SCOPED_TRACE(testing::Message() << "table line " << r.line << ", " << f.name);
      alignas(16) const cq a = r.a, b = r.b;
      int32_t got = -1;
      const uint32_t flags = flags_of(kNear, [&] { got = f.fn(&a.re, &a.im, &b.re, &b.im); });
      EXPECT_EQ(got, r.*f.want);
      // No flag is raised, even for signaling NaN operands.
      EXPECT_EQ(flag_names(flags), "none");
    }
  }
}

TEST(QuadComplex, Conversions) {
  alignas(16) cq r;
  // The sign is set and the quiet bit is clear, so this signaling NaN must come through with the
  // same bits.
  const q128 odd = q(0xffff000000000000, 0x1234);  // a signaling NaN: copied, not converted
  alignas(16) const q128 v = odd;
  // Filling with 0xaa shows whether the imaginary part is really written as +0.
  std::memset(&r, 0xaa, sizeof r);
  uint32_t flags = flags_of(kNear, [&] { a_qtocq(&r, &v); });
  EXPECT_EQ(hex(r.re), hex(odd));
  EXPECT_EQ(hex(r.im), hex(q(0, 0)));
  EXPECT_EQ(flag_names(flags), "none");
  a_stocq(&r, -5);
  // −5 = −1.25·2^2: exponent 0x3fff + 2 = 0x4001, fraction .01, sign set, giving 0xc0014.
  EXPECT_EQ(hex(r.re), hex(q(0xc001400000000000, 0)));
  EXPECT_EQ(hex(r.im), hex(q(0, 0)));
  a_chtocq(&r, -128);
  // −128 = −2^7: exponent 0x3fff + 7 = 0x4006 with the sign set.
  EXPECT_EQ(hex(r.re), hex(q(0xc006000000000000, 0)));
  a_itocq(&r, 3);
  // 3 = 1.5·2^1: exponent 0x4000 and fraction .1, giving 0x40008.
  EXPECT_EQ(hex(r.re), hex(q(0x4000800000000000, 0)));
  a_jtocq(&r, -1);
  EXPECT_EQ(hex(r.re), hex(q(kOne | kNeg, 0)));
  a_dtocq(&r, -0.0);
  EXPECT_EQ(hex(r.re), hex(q(kNeg, 0)));
  EXPECT_EQ(hex(r.im), hex(q(0, 0)));
  a_ftocq(&r, 1.5f);
  EXPECT_EQ(hex(r.re), hex(q(0x3fff800000000000, 0)));
  const double two[2] = {1.0, -2.0};
  a_cdtocq(&r, two);
  EXPECT_EQ(hex(r.re), hex(q(kOne, 0)));
  EXPECT_EQ(hex(r.im), hex(q(0xc000000000000000, 0)));
  const float twof[2] = {-1.0f, 0.5f};
  a_ctocq(&r, twof);
  EXPECT_EQ(hex(r.re), hex(q(kOne | kNeg, 0)));
  EXPECT_EQ(hex(r.im), hex(q(0x3ffe000000000000, 0)));

  // Out of complex: the real part (integers truncated), both parts for the
  // complex targets.
  alignas(16) const cq x = c(q(0x4007b80000000000, 0), q(0xbfff800000000000, 0));  // 440 - 1.5i
  alignas(16) q128 re;
  // Only the real part is copied; −1.5 is dropped.
  a_cqtoq(&re, &x);
  EXPECT_EQ(hex(re), hex(x.re));
  EXPECT_EQ(a_cqtod(&x), 440.0);
  EXPECT_EQ(a_cqtof(&x), 440.0f);
  EXPECT_EQ(a_cqtoi(&x), 440);
  EXPECT_EQ(a_cqtoj(&x), 440);
  EXPECT_EQ(a_cqtos(&x), 440);
  // 440 is 0x1b8, so the low byte 0xb8 reads as −72 in int8.
  EXPECT_EQ(int8_t(a_cqtoch(&x)), int8_t(440 & 0xff));
  double d2[2];
  a_cqtocd(d2, &x);
  EXPECT_EQ(d2[0], 440.0);
  EXPECT_EQ(d2[1], -1.5);
  float f2[2];
  a_cqtoc(f2, &x);
  EXPECT_EQ(f2[0], 440.0f);
  EXPECT_EQ(f2[1], -1.5f);
  // An 8-bit target keeps the low bits of a 32-bit result: no flag for 300.
  alignas(16) const q128 three_hundred = q(0x40072c0000000000, 0);
  int32_t got = 0;
  flags = flags_of(kNear, [&] { got = a_qtoc(&three_hundred, 0); });
  EXPECT_EQ(got, 300);
  // 300 − 256 = 44. The 32-bit result is exact, so no overflow flag is raised.
  EXPECT_EQ(int8_t(got), 44);
  EXPECT_EQ(flag_names(flags), "none");
  // a_cqtoi truncates whatever the caller's selector would be.
  alignas(16) const cq frac = c(q(0xc000400000000000, 0), q(0, 0));  // -2.5
  EXPECT_EQ(a_cqtoi(&frac), -2);
  EXPECT_EQ(a_cqtoj(&frac), -2);
}

// ---- Every second name behaves as the routine it names ----------------------------

TEST(QuadSecondNames, BehaveAsTheRoutineTheyName) {
  // The values are ±0, 1, −2.5, 440, 2^31 (out of int32 range), a signaling NaN, the default NaN,
  // inf, and 1 with low bits that round up when narrowed to double. The last two are the smallest
  // subnormal with payload and the largest finite value.
  const std::vector<q128> values = {q(0, 0),
                                    q(kNeg, 0),
                                    q(kOne, 0),
                                    q(0xc000400000000000, 0),
                                    q(0x4007b80000000000, 0),
                                    q(0x401e000000000000, 0),
                                    q(0x7fff000000000000, 1),
                                    q(0xffff800000000000, 0),
                                    q(kInf, 0),
                                    q(0x3fff000000000000, 0x0800000000000001),
                                    q(0x0000000000000001, 5),
                                    q(0x7ffeffffffffffff, ~0ull)};
  using run_fn = std::function<std::string(const q128 &, const q128 &, int)>;
  // Each adapter copies its inputs into aligned locals, calls one shape of routine, and returns a
  // string. Two runs can then be compared whatever the result type.
  auto q3 = [](void (*f)(q128 *, const q128 *, const q128 *)) -> run_fn {
    return [f](const q128 &a, const q128 &b, int) {
      alignas(16) q128 x = a, y = b, r;
      f(&r, &x, &y);
      return hex(r);
    };
  };
  auto cmp = [](int32_t (*f)(const q128 *, const q128 *)) -> run_fn {
    return [f](const q128 &a, const q128 &b, int) {
      alignas(16) q128 x = a, y = b;
      return std::to_string(f(&x, &y));
    };
  };
  // s is the selector passed after the operand; the loop runs it from −1 to 4.
  auto sel = [](auto f) -> run_fn {
    return [f](const q128 &a, const q128 &, int s) {
      alignas(16) q128 x = a;
      return std::to_string(f(&x, s));
    };
  };
  // value_of derives the routine's scalar argument from the bits of a.
  auto from = [](auto f, auto value_of) -> run_fn {
    return [f, value_of](const q128 &a, const q128 &, int) {
      alignas(16) q128 r;
      f(&r, value_of(a));
      return hex(r);
    };
  };
  auto to = [](auto f) -> run_fn {
    return [f](const q128 &a, const q128 &, int) {
      alignas(16) q128 x = a;
      const auto v = f(&x);
      // The bits of the value as a double are printed too, so −0 against +0 and different NaNs
      // still differ.
      return testing::PrintToString(v) + " " + hex(q(0, bits<uint64_t>(double(v))));
    };
  };
  auto cx = [](cfn f) -> run_fn {
    return [f](const q128 &a, const q128 &b, int) {
      // The complex operands are (a, b) and (b, a), so each part comes from a different value.
      alignas(16) cq r, x = c(a, b), y = c(b, a);
      f(&r, &x.re, &x.im, &y.re, &y.im);
      return hex(r.re) + " " + hex(r.im);
    };
  };
  auto neg = [](void (*f)(q128 *, const q128 *)) -> run_fn {
    return [f](const q128 &a, const q128 &, int) {
      alignas(16) q128 x = a, r;
      f(&r, &x);
      return hex(r);
    };
  };
  auto cneg = [](void (*f)(cq *, const q128 *, const q128 *)) -> run_fn {
    return [f](const q128 &a, const q128 &b, int) {
      alignas(16) cq r;
      alignas(16) q128 x = a, y = b;
      f(&r, &x, &y);
      return hex(r.re) + " " + hex(r.im);
    };
  };
  // Mixing the high and low words gives varied doubles, ints and longs from only twelve values.
  auto as_double = [](const q128 &a) { return bits<double>(a.hi ^ a.lo); };
  auto as_float = [](const q128 &a) { return bits<float>(uint32_t(a.hi >> 32)); };
  // The significand gets its explicit integer bit forced on, and the top 16 bits of hi give the
  // sign and exponent word.
  auto as_long_double = [](const q128 &a) { return f80(a.lo | 1ull << 63, uint16_t(a.hi >> 48)); };
  auto as_int = [](const q128 &a) { return int32_t(a.hi >> 40); };
  auto as_long = [](const q128 &a) { return int64_t(a.hi ^ a.lo); };
  auto as_int8 = [](const q128 &a) { return int8_t(a.hi >> 50); };
  auto as_int16 = [](const q128 &a) { return int16_t(a.hi >> 45); };
  // The routine named by a_qtoc and a_qtos is __qtoi, and the one named by a_ctoq and a_stoq is
  // __itoq on the sign-extended value. These are the 32-bit results seen above.
  const struct {
    const char *name;
    run_fn second, named;
  } names[] = {
      {"a_addq", q3(a_addq), q3(__addq)},
      {"a_subq", q3(a_subq), q3(__subq)},
      {"a_mulq", q3(a_mulq), q3(__mulq)},
      {"a_divq", q3(a_divq), q3(__divq)},
      {"a_negq", neg(a_negq), neg(__negq)},
      {"a_eqq", cmp(a_eqq), cmp(__eqq)},
      {"a_neq", cmp(a_neq), cmp(__neq)},
      {"a_ltq", cmp(a_ltq), cmp(__ltq)},
      {"a_leq", cmp(a_leq), cmp(__leq)},
      {"a_gtq", cmp(a_gtq), cmp(__gtq)},
      {"a_geq", cmp(a_geq), cmp(__geq)},
      {"compareq", cmp(compareq), cmp(__compareq)},
      {"a_qtod", to(a_qtod), to(__qtod)},
      {"a_qtof", to(a_qtof), to(__qtof)},
      {"a_qtol",
       [](const q128 &a, const q128 &, int) {
         alignas(16) q128 x = a;
         return hex80(a_qtol(&x));
       },
       [](const q128 &a, const q128 &, int) {
         alignas(16) q128 x = a;
         return hex80(__qtol(&x));
       }},
      {"a_qtoi", sel(a_qtoi), sel(__qtoi)},
      {"a_qtoj", sel(a_qtoj), sel(__qtoj)},
      {"a_qtoc", sel(a_qtoc), sel(__qtoi)},
      {"a_qtos", sel(a_qtos), sel(__qtoi)},
      {"a_dtoq", from(a_dtoq, as_double), from(__dtoq, as_double)},
      {"a_ftoq", from(a_ftoq, as_float), from(__ftoq, as_float)},
      {"a_ltoq", from(a_ltoq, as_long_double), from(__ltoq, as_long_double)},
      {"a_itoq", from(a_itoq, as_int), from(__itoq, as_int)},
      {"a_jtoq", from(a_jtoq, as_long), from(__jtoq, as_long)},
      {"a_ctoq", from(a_ctoq, as_int8), from(__itoq, [&](const q128 &a) { return int32_t(as_int8(a)); })},
      {"a_stoq", from(a_stoq, as_int16), from(__itoq, [&](const q128 &a) { return int32_t(as_int16(a)); })},
      {"a_caddq", cx(a_caddq), cx(__caddq)},
      {"a_csubq", cx(a_csubq), cx(__csubq)},
      {"a_cmulq", cx(a_cmulq), cx(__cmulq)},
      {"a_cdivq", cx(a_cdivq), cx(__cdivq)},
      {"a_cnegq", cneg(a_cnegq), cneg(__cnegq)},
  };
  for (const auto &n : names) {
    for (mode m : kModes) {
      for (size_t i = 0; i < values.size(); ++i) {
        // 7 and 12 share no factor, so each value is b exactly once. For example, i = 0 pairs with
        // values[3] and i = 1 with values[10].
        const q128 &a = values[i], &b = values[(i * 7 + 3) % values.size()];
        const int selector = int(i % 6) - 1;
        SCOPED_TRACE(testing::Message() << n.name << " of " << hex(a) << ", " << hex(b) << ", selector "
                                        << selector << ", " << mode_name(m));
        std::string got, want;
        // Both runs use the same mode, and the flags must match as well as the results.
        const uint32_t fg = flags_of(m, [&] { got = n.second(a, b, selector); });
        const uint32_t fw = flags_of(m, [&] { want = n.named(a, b, selector); });
        EXPECT_EQ(got, want);
        EXPECT_EQ(flag_names(fg), flag_names(fw));
      }
    }
  }
}

// ---- Register conventions ------------------------------------------------------

template <class F>
reg_state call_with(F *fn, std::initializer_list<std::pair<uint64_t reg_state::*, uint64_t>> regs,
                    const uint64_t *stack = nullptr, size_t n_stack = 0) {
  // Registers not listed keep the values from distinct_state().
  reg_state s = distinct_state();
  for (const auto &[r, v] : regs) s.*r = v;
  // The tests read the registers after the call from s.
  morvat_regcall(&s, reinterpret_cast<const void *>(fn), stack, n_stack);
  return s;
}

TEST(QuadConventions, IntegersOf128BitsInTwoRegisters) {
  alignas(16) q128 r{};
  // Argument low word in rsi, high word in rdx (after the result pointer).
  call_with(__ntoq, {{&reg_state::rdi, uint64_t(&r)}, {&reg_state::rsi, 1}, {&reg_state::rdx, 1ull << 49}});
  // 2^113 + 1 needs 114 bits; the +1 is exactly half an ulp, so the tie goes to the even 2^113.
  // Its exponent is 0x3fff + 113 = 0x4070.
  EXPECT_EQ(hex(r), hex(q(0x4070000000000000, 0)));  // 2^113 + 1, ties to even
  // All 128 bits set is −1 as a signed integer.
  call_with(__mtoq, {{&reg_state::rdi, uint64_t(&r)}, {&reg_state::rsi, ~0ull}, {&reg_state::rdx, ~0ull}});
  EXPECT_EQ(hex(r), hex(q(kOne | kNeg, 0)));
  // Result: low word in rax, high word in rdx.
  alignas(16) const q128 big = q(0x407e000000000000, 0x8000);  // 2^127 + 2^30
  reg_state s = call_with(__qton, {{&reg_state::rdi, uint64_t(&big)}});
  EXPECT_EQ(s.rax, 1ull << 30);
  EXPECT_EQ(s.rdx, 1ull << 63);
  alignas(16) const q128 minus = q(0xc000400000000000, 0);  // -2.5
  s = call_with(__qtom, {{&reg_state::rdi, uint64_t(&minus)}});
  // −2.5 truncates to −2; the high word is all ones by sign extension.
  EXPECT_EQ(s.rax, uint64_t(-2));
  EXPECT_EQ(s.rdx, ~0ull);
  // Integer arguments in rdi (low) and rsi (high), a double result in xmm0.
  s = call_with(__mtod, {{&reg_state::rdi, 0}, {&reg_state::rsi, 1ull << 63}});
  uint64_t d;
  std::memcpy(&d, s.xmm[0], 8);
  // −2^127 has the double exponent 1023 + 127 = 0x47e; with the sign bit set it reads 0xc7e.
  EXPECT_EQ(d, 0xc7e0000000000000);  // -2^127
}

TEST(QuadConventions, LongDoubleInA16ByteStackSlot) {
  // The significand in the first eight bytes of the slot, the exponent
  // word in the next; registers carry nothing.
  alignas(16) q128 r{};
  // 0xc000… holds the integer bit plus a half, i.e. 1.5. The exponent word 0x3fff sits in the low
  // 16 bits of the second word.
  const uint64_t slot[2] = {0xc000000000000000, 0xffffffffffff3fff};  // 1.5 with junk above the word
  call_with(__ltoq, {{&reg_state::rdi, uint64_t(&r)}}, slot, 2);
  EXPECT_EQ(hex(r), hex(q(0x3fff800000000000, 0)));
  call_with(a_ltoq, {{&reg_state::rdi, uint64_t(&r)}}, slot, 2);
  EXPECT_EQ(hex(r), hex(q(0x3fff800000000000, 0)));
  // The integer bit with exponent 0x407e is 2^127; __lton takes no result pointer and returns
  // through rax and rdx.
  const uint64_t big[2] = {0x8000000000000000, 0x407e};  // 2^127
  reg_state s = call_with(__lton, {}, big, 2);
  EXPECT_EQ(s.rax, 0u);
  EXPECT_EQ(s.rdx, 1ull << 63);
}

TEST(QuadConventions, NarrowIntegersAreSignExtendedByTheCallee) {
  alignas(16) q128 r{};
  // Junk above the low 8 or 16 bits of esi (and above esi) is ignored.
  call_with(a_ctoq, {{&reg_state::rdi, uint64_t(&r)}, {&reg_state::rsi, 0xdeadbeefcafe12ff}});
  EXPECT_EQ(hex(r), hex(q(kOne | kNeg, 0)));
  // The low 16 bits are 5 = 1.25·2^2, giving 0x40014.
  call_with(a_stoq, {{&reg_state::rdi, uint64_t(&r)}, {&reg_state::rsi, 0x12345678abcd0005}});
  EXPECT_EQ(hex(r), hex(q(0x4001400000000000, 0)));
  alignas(16) cq z{};
  // 0xfffb is −5 as int16; the bits above it are ignored.
  call_with(a_stocq, {{&reg_state::rdi, uint64_t(&z)}, {&reg_state::rsi, 0x7777fffb}});
  EXPECT_EQ(hex(z.re), hex(q(0xc001400000000000, 0)));
  // 0x80 is −128 as int8.
  call_with(a_chtocq, {{&reg_state::rdi, uint64_t(&z)}, {&reg_state::rsi, 0x7777ff80}});
  EXPECT_EQ(hex(z.re), hex(q(0xc006000000000000, 0)));
  EXPECT_EQ(hex(z.im), hex(q(0, 0)));
}

}  // namespace
}  // namespace morvat_test
