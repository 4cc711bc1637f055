// binary128 arithmetic on tables of chosen cases: bit patterns in hex, the
// rounding mode, the expected result and flags; each case runs through the
// entry point and through both builds.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <vector>

#include "child.h"
#include "quad_util.h"

namespace morvat_test {
namespace {

// Operands by name.
constexpr uint64_t kOne = 0x3fff000000000000, kTwo = 0x4000000000000000;
constexpr uint64_t kThree = 0x4000800000000000;
constexpr uint64_t kMaxHi = 0x7ffeffffffffffff, kAll = ~0ull;
constexpr uint64_t kInf = 0x7fff000000000000, kNeg = 1ull << 63;
constexpr uint64_t kMinNormal = 0x0001000000000000;
constexpr uint64_t kQNan = 0x7fff800000000000, kSNan = 0x7fff000000000000;  // with a payload in lo
constexpr uint64_t kDefaultNan = 0xffff800000000000;
constexpr uint64_t kEps113 = 0x3f8e000000000000;  // 2^-113

constexpr int kAllModes = -1;

struct row {
  int line;
  op o;
  int m;  // a mode, or kAllModes
  uint64_t ahi, alo, bhi, blo;
  uint64_t rhi, rlo;
  uint32_t flags;
};

// Every build of an operation: the entry point, and the .L and .A builds.
const std::pair<const char *, char> kBuilds[] = {{"entry point", 0}, {".L", 'L'}, {".A", 'A'}};

void check_rows(const std::vector<row> &rows) {
  for (const row &c : rows) {
    for (mode m : kModes) {
      if (c.m != kAllModes && c.m != int(m)) continue;
      for (const auto &[name, letter] : kBuilds) {
        const quad_fn f = build_of(c.o, letter);
        SCOPED_TRACE(testing::Message() << "table line " << c.line << ", " << name << ", " << mode_name(m));
        const outcome got = run(f, q(c.ahi, c.alo), q(c.bhi, c.blo), m);
        EXPECT_EQ(hex(got.r), hex(q(c.rhi, c.rlo)));
        EXPECT_EQ(flag_names(got.flags), flag_names(c.flags));
        EXPECT_TRUE(got.control_kept);
      }
    }
  }
}

TEST(QuadCases, AddAndSubtract) {
  check_rows({
      // Signed zeros: +0 in every mode but down.
      {__LINE__, op::add, kNear, 0, 0, kNeg, 0, 0, 0, 0},
      {__LINE__, op::add, kUp, 0, 0, kNeg, 0, 0, 0, 0},
      {__LINE__, op::add, kZero, 0, 0, kNeg, 0, 0, 0, 0},
      {__LINE__, op::add, kDown, 0, 0, kNeg, 0, kNeg, 0, 0},
      {__LINE__, op::sub, kNear, 0, 0, 0, 0, 0, 0, 0},
      {__LINE__, op::sub, kDown, 0, 0, 0, 0, kNeg, 0, 0},
      {__LINE__, op::add, kAllModes, kNeg, 0, kNeg, 0, kNeg, 0, 0},
      {__LINE__, op::sub, kDown, kOne, 0, kOne, 0, kNeg, 0, 0},
      {__LINE__, op::sub, kUp, kOne, 0, kOne, 0, 0, 0, 0},
      // 1 + 2^-113 is a tie: even in nearest, the successor going up.
      {__LINE__, op::add, kNear, kOne, 0, kEps113, 0, kOne, 0, kP},
      {__LINE__, op::add, kUp, kOne, 0, kEps113, 0, kOne, 1, kP},
      {__LINE__, op::add, kDown, kOne, 0, kEps113, 0, kOne, 0, kP},
      {__LINE__, op::add, kZero, kOne, 0, kEps113, 0, kOne, 0, kP},
      // (1 + 2^-112) + 2^-113: a tie to the odd side rounds up in nearest.
      {__LINE__, op::add, kNear, kOne, 1, kEps113, 0, kOne, 2, kP},
      // Largest finite + largest finite.
      {__LINE__, op::add, kNear, kMaxHi, kAll, kMaxHi, kAll, kInf, 0, kO | kP},
      {__LINE__, op::add, kUp, kMaxHi, kAll, kMaxHi, kAll, kInf, 0, kO | kP},
      {__LINE__, op::add, kZero, kMaxHi, kAll, kMaxHi, kAll, kMaxHi, kAll, kO | kP},
      {__LINE__, op::add, kDown, kMaxHi, kAll, kMaxHi, kAll, kMaxHi, kAll, kO | kP},
      {__LINE__, op::sub, kUp, kNeg | kMaxHi, kAll, kMaxHi, kAll, kNeg | kMaxHi, kAll, kO | kP},
      {__LINE__, op::sub, kNear, kNeg | kMaxHi, kAll, kMaxHi, kAll, kNeg | kInf, 0, kO | kP},
      // Largest finite + half an ulp of it: a tie that overflows only when
      // rounding to nearest or up.
      {__LINE__, op::add, kNear, kMaxHi, kAll, 0x7f8d000000000000, 0, kInf, 0, kO | kP},
      {__LINE__, op::add, kZero, kMaxHi, kAll, 0x7f8d000000000000, 0, kMaxHi, kAll, kP},
      // Infinities.
      {__LINE__, op::sub, kAllModes, kInf, 0, kInf, 0, kDefaultNan, 0, kI},
      {__LINE__, op::add, kAllModes, kInf, 0, kNeg | kInf, 0, kDefaultNan, 0, kI},
      {__LINE__, op::add, kAllModes, kInf, 0, kInf, 0, kInf, 0, 0},
      {__LINE__, op::add, kAllModes, kOne, 0, kNeg | kInf, 0, kNeg | kInf, 0, 0},
      {__LINE__, op::sub, kAllModes, kOne, 0, kInf, 0, kNeg | kInf, 0, 0},
      {__LINE__, op::sub, kAllModes, kNeg | kInf, 0, kOne, 0, kNeg | kInf, 0, 0},
      // NaNs: quieted, invalid only for a signaling one.
      {__LINE__, op::add, kAllModes, kSNan, 5, kOne, 0, kQNan, 5, kI},
      {__LINE__, op::add, kAllModes, kQNan, 5, kOne, 0, kQNan, 5, 0},
      {__LINE__, op::add, kAllModes, kQNan, 5, kSNan, 7, kQNan, 5, kI},
      {__LINE__, op::sub, kAllModes, kOne, 0, kQNan, 9, kQNan, 9, 0},
      {__LINE__, op::add, kAllModes, kOne, 0, kNeg | kQNan, 9, kNeg | kQNan, 9, 0},
      {__LINE__, op::sub, kAllModes, kOne, 0, kNeg | kSNan, 9, kNeg | kQNan, 9, kI},
      {__LINE__, op::sub, kAllModes, kInf, 0, kSNan, 9, kQNan, 9, kI},
      // Two of a kind: the larger magnitude, then a when negative.
      {__LINE__, op::add, kAllModes, kQNan, 5, kNeg | kQNan, 7, kNeg | kQNan, 7, 0},
      {__LINE__, op::add, kAllModes, kSNan, 5, kNeg | kSNan, 4, kQNan, 5, kI},
      {__LINE__, op::sub, kAllModes, kNeg | kQNan, 5, kQNan, 5, kNeg | kQNan, 5, 0},
      {__LINE__, op::sub, kAllModes, kQNan, 5, kNeg | kQNan, 5, kNeg | kQNan, 5, 0},
      // Subnormals, exactly.
      {__LINE__, op::sub, kAllModes, kMinNormal, 0, 0x0000ffffffffffff, kAll, 0, 1, 0},
      {__LINE__, op::add, kAllModes, 0x0000800000000000, 0, 0x0000800000000000, 0, kMinNormal, 0, 0},
      {__LINE__, op::add, kAllModes, 0, 3, kNeg, 1, 0, 2, 0},
      {__LINE__, op::sub, kAllModes, 0, 1, 0, 3, kNeg, 2, 0},
      // Below one ulp of the larger operand, exactly.
      {__LINE__, op::sub, kAllModes, kOne, 0, 0x3ffeffffffffffff, kAll, kEps113, 0, 0},
      // 2 - 2^-113 needs a rounding after the borrow.
      {__LINE__, op::sub, kNear, kTwo, 0, kEps113, 0, kTwo, 0, kP},
      {__LINE__, op::sub, kDown, kTwo, 0, kEps113, 0, 0x3fffffffffffffff, kAll, kP},
      // A far smaller operand leaves only the sticky bit.
      {__LINE__, op::sub, kZero, kOne, 0, 0, 1, 0x3ffeffffffffffff, kAll, kP},
      {__LINE__, op::add, kUp, kOne, 0, 0, 1, kOne, 1, kP},
      {__LINE__, op::add, kNear, kOne, 0, 0, 1, kOne, 0, kP},
      // Close operands: cancellation is exact, whichever magnitude is the
      // larger; a difference that keeps its leading bit rounds its guard bit
      // (here a tie).
      {__LINE__, op::sub, kAllModes, kOne, 1, kOne, 0, 0x3f8f000000000000, 0, 0},
      {__LINE__, op::sub, kAllModes, kOne, 0, kOne, 1, kNeg | 0x3f8f000000000000, 0, 0},
      {__LINE__, op::add, kAllModes, kNeg | kOne, 0, 0x3ffeffffffffffff, kAll, kNeg | kEps113, 0, 0},
      {__LINE__, op::sub, kAllModes, 0x3fff800000000000, 0, 0x4000400000000000, 0, kNeg | kOne, 0, 0},
      {__LINE__, op::sub, kNear, 0x4000c00000000000, 0, kOne, 1, 0x4000400000000000, 0, kP},
      {__LINE__, op::sub, kUp, 0x4000c00000000000, 0, kOne, 1, 0x4000400000000000, 0, kP},
      {__LINE__, op::sub, kDown, 0x4000c00000000000, 0, kOne, 1, 0x40003fffffffffff, kAll, kP},
      {__LINE__, op::add, kZero, kNeg | 0x4000c00000000000, 0, kOne, 1, kNeg | 0x40003fffffffffff, kAll, kP},
  });
}

TEST(QuadCases, MultiplyAndDivide) {
  check_rows({
      // Invalid operations.
      {__LINE__, op::mul, kAllModes, 0, 0, kInf, 0, kDefaultNan, 0, kI},
      {__LINE__, op::mul, kAllModes, kNeg | kInf, 0, 0, 0, kDefaultNan, 0, kI},
      {__LINE__, op::div, kAllModes, 0, 0, kNeg, 0, kDefaultNan, 0, kI},
      {__LINE__, op::div, kAllModes, kInf, 0, kNeg | kInf, 0, kDefaultNan, 0, kI},
      // Division by zero, and the cases that are not.
      {__LINE__, op::div, kAllModes, kOne, 0, 0, 0, kInf, 0, kZ},
      {__LINE__, op::div, kAllModes, kNeg | kOne, 0, 0, 0, kNeg | kInf, 0, kZ},
      {__LINE__, op::div, kAllModes, 0, 1, kNeg, 0, kNeg | kInf, 0, kZ},
      {__LINE__, op::div, kAllModes, kInf, 0, 0, 0, kInf, 0, 0},
      {__LINE__, op::div, kAllModes, 0, 0, kInf, 0, 0, 0, 0},
      {__LINE__, op::div, kAllModes, kNeg | kOne, 0, kInf, 0, kNeg, 0, 0},
      {__LINE__, op::mul, kAllModes, kNeg | kInf, 0, 0, 1, kNeg | kInf, 0, 0},
      {__LINE__, op::mul, kAllModes, kNeg, 0, 0, 1, kNeg, 0, 0},
      // Two subnormals: far below the range.
      {__LINE__, op::mul, kNear, 0, 1, 0, 1, 0, 0, kU | kP},
      {__LINE__, op::mul, kZero, 0, 1, 0, 1, 0, 0, kU | kP},
      {__LINE__, op::mul, kDown, 0, 1, 0, 1, 0, 0, kU | kP},
      {__LINE__, op::mul, kUp, 0, 1, 0, 1, 0, 1, kU | kP},
      {__LINE__, op::mul, kDown, kNeg, 1, 0, 1, kNeg, 1, kU | kP},
      {__LINE__, op::mul, kUp, kNeg, 1, 0, 1, kNeg, 0, kU | kP},
      // Powers of two by the exact path.
      {__LINE__, op::div, kAllModes, kMinNormal, 0, 0x406f000000000000, 0, 0, 1, 0},
      {__LINE__, op::div, kNear, kMinNormal, 0, 0x4070000000000000, 0, 0, 0, kU | kP},
      {__LINE__, op::div, kUp, kMinNormal, 0, 0x4070000000000000, 0, 0, 1, kU | kP},
      {__LINE__, op::div, kAllModes, kMinNormal, 0, 0x402f000000000000, 0, 1, 0, 0},
      {__LINE__, op::div, kAllModes, kMinNormal, 0, 0x4030000000000000, 0, 0, 1ull << 63, 0},
      {__LINE__, op::div, kNear, kMaxHi, kAll, 0x3ffe000000000000, 0, kInf, 0, kO | kP},
      {__LINE__, op::div, kNear, 0x7ffe000000000000, 0, 0x3ffe000000000000, 0, kInf, 0, kO | kP},
      {__LINE__, op::div, kZero, 0x7ffe000000000000, 0, 0x3ffe000000000000, 0, kMaxHi, kAll, kO | kP},
      // Tininess after rounding.
      {__LINE__, op::mul, kNear, kOne, 1, 0x0000ffffffffffff, kAll, kMinNormal, 0, kP},
      {__LINE__, op::mul, kDown, kOne, 1, 0x0000ffffffffffff, kAll, 0x0000ffffffffffff, kAll, kU | kP},
      {__LINE__, op::mul, kNear, 0x3ffeffffffffffff, kAll, kMinNormal, 0, kMinNormal, 0, kU | kP},
      // An exact subnormal product raises nothing.
      {__LINE__, op::mul, kAllModes, 0x3ffe000000000000, 0, kMinNormal, 0, 0x0000800000000000, 0, 0},
      {__LINE__, op::mul, kAllModes, 0x3f8f000000000000, 0, 0x3ffe000000000000, 0, 0x3f8e000000000000, 0, 0},
      // Overflow.
      {__LINE__, op::mul, kNear, kMaxHi, kAll, kTwo, 0, kInf, 0, kO | kP},
      {__LINE__, op::mul, kZero, kMaxHi, kAll, kTwo, 0, kMaxHi, kAll, kO | kP},
      {__LINE__, op::mul, kDown, kMaxHi, kAll, kNeg | kTwo, 0, kNeg | kInf, 0, kO | kP},
      {__LINE__, op::mul, kUp, kMaxHi, kAll, kNeg | kTwo, 0, kNeg | kMaxHi, kAll, kO | kP},
      // 1/3.
      {__LINE__, op::div, kNear, kOne, 0, kThree, 0, 0x3ffd555555555555, 0x5555555555555555, kP},
      {__LINE__, op::div, kUp, kOne, 0, kThree, 0, 0x3ffd555555555555, 0x5555555555555556, kP},
      {__LINE__, op::div, kDown, kNeg | kOne, 0, kThree, 0, kNeg | 0x3ffd555555555555, 0x5555555555555556,
       kP},
      {__LINE__, op::div, kAllModes, kThree, 0, kThree, 0, kOne, 0, 0},
      {__LINE__, op::mul, kAllModes, kThree, 0, kThree, 0, 0x4002200000000000, 0, 0},
      // Exact quotients of different significands raise nothing, also at
      // the top of the range.
      {__LINE__, op::div, kAllModes, 0x3fffe00000000000, 0, 0x3fff400000000000, 0, 0x3fff800000000000, 0, 0},
      {__LINE__, op::div, kAllModes, kNeg | 0x3fff200000000000, 0, kThree, 0, kNeg | 0x3ffd800000000000, 0,
       0},
      {__LINE__, op::div, kAllModes, 0x7ffde00000000000, 0, 0x3fff400000000000, 0, 0x7ffd800000000000, 0, 0},
      {__LINE__, op::div, kAllModes, 0x7ffee00000000000, 0, 0x3fff400000000000, 0, 0x7ffe800000000000, 0, 0},
      // NaNs come before every other rule.
      {__LINE__, op::mul, kAllModes, kSNan, 3, 0, 0, kQNan, 3, kI},
      {__LINE__, op::div, kAllModes, 0, 0, kNeg | kSNan, 3, kNeg | kQNan, 3, kI},
      {__LINE__, op::div, kAllModes, kQNan, 1, kQNan, 2, kQNan, 2, 0},
      {__LINE__, op::mul, kAllModes, kNeg | kQNan, 2, kSNan, 9, kNeg | kQNan, 2, kI},
  });
}

TEST(QuadCases, NegateFlipsOnlyTheSign) {
  const q128 values[] = {q(kOne, 7), q(kSNan, 5), q(kNeg | kQNan, 1), q(0, 0), q(kInf, 0)};
  for (const q128 &v : values) {
    SCOPED_TRACE(hex(v));
    write_mxcsr(read_mxcsr() & ~0x3fu);
    alignas(16) q128 r, x = v;
    __negq(&r, &x);
    EXPECT_EQ(hex(r), hex(q(v.hi ^ kNeg, v.lo)));
    __negq(&x, &x);
    EXPECT_EQ(hex(x), hex(r));
    EXPECT_EQ(read_mxcsr() & 0x3f, 0u);
  }
}

// The result may be either operand: each is read completely first.
TEST(QuadCases, ResultMayBeAnOperand) {
  const q128 a = q(kThree, 0x123456789), b = q(0xc000123400000000, 77);
  for (op o : {op::add, op::sub, op::mul, op::div}) {
    SCOPED_TRACE(op_name(o));
    const outcome want = run(entry_of(o), a, b, kNear);
    alignas(16) q128 x = a, y = b;
    entry_of(o)(&x, &x, &y);
    EXPECT_EQ(hex(x), hex(want.r));
    x = a;
    entry_of(o)(&y, &x, &y);
    EXPECT_EQ(hex(y), hex(want.r));
    y = a;
    entry_of(o)(&y, &y, &y);
    EXPECT_EQ(hex(y), hex(run(entry_of(o), a, a, kNear).r));
  }
}

// Flags already set stay set; no routine clears one.
TEST(QuadCases, FlagsAreOnlyRaised) {
  const uint32_t saved = read_mxcsr();
  for (op o : {op::add, op::sub, op::mul, op::div}) {
    SCOPED_TRACE(op_name(o));
    write_mxcsr((saved & ~0x3fu) | 0x3f);
    alignas(16) q128 r, a = q(kOne, 0), b = q(kTwo, 0);
    entry_of(o)(&r, &a, &b);
    EXPECT_EQ(read_mxcsr() & 0x3f, 0x3fu);
  }
  write_mxcsr(saved);
}

// Runs f in a child with the exceptions of unmask unmasked and a SIGFPE
// handler of our own (so that a sanitizer's does not report the trap) that
// exits with status 42.
template <class F>
child_result run_trapping(uint32_t unmask, F f) {
  return run_in_child([&] {
    struct sigaction sa = {};
    sa.sa_handler = [](int) { _exit(42); };
    sigaction(SIGFPE, &sa, nullptr);
    write_mxcsr(read_mxcsr() & ~(0x3fu | unmask));
    f();
  });
}

// The flags are raised by the processor, so an unmasked exception traps,
// for the conversions that round as for the arithmetic.
TEST(QuadCases, UnmaskedExceptionsTrap) {
  using call = void (*)();
  alignas(16) static q128 z;
  alignas(16) static const q128 one = q(kOne, 0), three = q(kThree, 0), ulp_above_one = q(kOne, 1),
                                eps = q(kEps113, 0), max = q(kMaxHi, kAll), two = q(kTwo, 0), zero = q(0, 0),
                                inf = q(kInf, 0), min_normal = q(kMinNormal, 0);
  const struct {
    int line;
    call f;
    uint32_t unmask;
  } rows[] = {
      {__LINE__, [] { __divq(&z, &one, &three); }, 0x1000},  // inexact
      {__LINE__, [] { __addq(&z, &one, &eps); }, 0x1000},
      {__LINE__, [] { __subq(&z, &three, &eps); }, 0x1000},
      {__LINE__, [] { __mulq(&z, &ulp_above_one, &ulp_above_one); }, 0x1000},
      {__LINE__, [] { z.lo = uint64_t(__qtod(&ulp_above_one)); }, 0x1000},
      {__LINE__, [] { z.lo = uint64_t(__qtof(&ulp_above_one)); }, 0x1000},
      {__LINE__, [] { z.lo = uint64_t(__qtol(&ulp_above_one)); }, 0x1000},
      {__LINE__, [] { __mulq(&z, &max, &two); }, 0x400},           // overflow
      {__LINE__, [] { __divq(&z, &one, &zero); }, 0x200},          // division by zero
      {__LINE__, [] { __subq(&z, &inf, &inf); }, 0x80},            // invalid
      {__LINE__, [] { __divq(&z, &min_normal, &three); }, 0x800},  // underflow
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "table line " << r.line);
    child_result c = run_trapping(r.unmask, [&] { r.f(); });
    EXPECT_TRUE(c.exited);
    EXPECT_EQ(c.status, 42);
  }
}

// Exact results raise nothing, so they do not trap with inexact unmasked:
// sums, differences, products and quotients through each common-case
// path (products with a low word of 0, quotients whose second digit is
// settled by its remainder, among them equal significands and a divisor
// that is a power of two).
TEST(QuadCases, ExactResultsDoNotTrap) {
  using call = void (*)();
  alignas(16) static q128 z;
  alignas(16) static const q128 one = q(kOne, 0), two = q(kTwo, 0), three = q(kThree, 0),
                                half = q(0x3ffe000000000000, 0), three_halves = q(0x3fff800000000000, 0),
                                odd = q(0x3fff123456789abc, 0xdef0123456789ab1),
                                nine = q(0x4002200000000000, 0);
  const struct {
    int line;
    call f;
    q128 want;
  } rows[] = {
      {__LINE__, [] { __addq(&z, &one, &two); }, three},
      {__LINE__, [] { __subq(&z, &three, &half); }, q(0x4000400000000000, 0)},
      {__LINE__, [] { __subq(&z, &three, &one); }, two},
      {__LINE__, [] { __mulq(&z, &three, &three); }, nine},
      {__LINE__, [] { __divq(&z, &three, &three_halves); }, two},
      {__LINE__, [] { __divq(&z, &odd, &odd); }, one},
      {__LINE__, [] { __divq(&z, &odd, &half); }, q(0x4000123456789abc, 0xdef0123456789ab1)},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "table line " << r.line);
    child_result c = run_trapping(0x1000, [&] {
      r.f();
      _exit(same(z, r.want) ? 0 : 43);
    });
    EXPECT_TRUE(c.exited);
    EXPECT_EQ(c.status, 0);
  }
}

}  // namespace
}  // namespace morvat_test

namespace morvat_test {
namespace {

// The resolvers run the detector while word 0 of the indicator is zero,
// and choose on every call: with SSE3 taken away they reach the .A builds,
// which must give the same results.
TEST(QuadCases, ResolversDetectAndChooseOnEveryCall) {
  const uint64_t saved[2] = {__qalto_cpu_feature_indicator_x[0], __qalto_cpu_feature_indicator_x[1]};
  const q128 a = q(kThree, 0x9999), b = q(0xbffe123400000000, 0x77);
  for (op o : {op::add, op::sub, op::mul, op::div}) {
    SCOPED_TRACE(op_name(o));
    const outcome want = run(build_of(o, 'L'), a, b, kNear);
    __qalto_cpu_feature_indicator_x[0] = __qalto_cpu_feature_indicator_x[1] = 0;
    const outcome detected = run(entry_of(o), a, b, kNear);
    EXPECT_NE(__qalto_cpu_feature_indicator_x[0], 0u);
    __qalto_cpu_feature_indicator_x[0] = 1;  // GENERIC_VX32 alone: letter L is not met
    const outcome baseline = run(entry_of(o), a, b, kNear);
    __qalto_cpu_feature_indicator_x[0] = saved[0];
    __qalto_cpu_feature_indicator_x[1] = saved[1];
    EXPECT_EQ(hex(detected.r), hex(want.r));
    EXPECT_EQ(detected.flags, want.flags);
    EXPECT_EQ(hex(baseline.r), hex(want.r));
    EXPECT_EQ(baseline.flags, want.flags);
  }
}

}  // namespace
}  // namespace morvat_test
