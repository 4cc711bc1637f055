// Conversions and comparisons on tables of chosen cases: operands and
// expected results as bit patterns, the rounding mode (or every mode), and
// the flags in hex. Every call also checks that MXCSR's control bits come
// back unchanged.

#include <gtest/gtest.h>

#include <vector>

#include "conv_util.h"

namespace morvat_test {
namespace {

// Runs the quad conversion and comparison routines over hand-written tables, one test per
// direction. Each row is run under every entry of kModes, or only under the mode it names. The
// call runs inside flags_of, which returns the flags that were raised and sets kept. The result is
// compared with the row's expected bit pattern as a hex string. kAllModes is the row value for
// "every mode", applies filters rows by that value, and ROW_TRACE makes each failure name the
// table row and the mode.
constexpr int kAllModes = -1;
// kNeg is the sign bit of a 64-bit word, so it is the sign of a quad's high word or of a double.
// kAll is all ones, for example a full low word or the largest uint64_t.
constexpr uint64_t kNeg = 1ull << 63, kAll = ~0ull;

// A row mode of kAllModes (-1) matches every mode. Any other value must equal the mode's integer
// value, so a row tagged kUp runs once, under kUp only.
bool applies(int row_mode, mode m) { return row_mode == kAllModes || row_mode == int(m); }

// Each row stores its own __LINE__, so a failure points at the table entry and at the rounding
// mode that was in force.
#define ROW_TRACE(line, m) SCOPED_TRACE(testing::Message() << "table line " << (line) << ", " << mode_name(m))

// ---- Into binary128: exact, no flags ----------------------------------------

TEST(QuadConvCases, IntoBinary128) {
  // These tags select the source type in the switch below: f float, d double, l x87 long double, i
  // int32, u uint32, j int64, k uint64.
  enum from { f, d, l, i, u, j, k };
  struct row {
    int line;
    from src;
    uint64_t x, x_se;  // the source's bits (x87: significand, exponent word)
    // These are the expected quad high and low words. With bias 16383, the float 1.0 becomes
    // 0x3fff000000000000, and 2^-149 is normalised to exponent 16383-149 = 16234 = 0x3f6a.
    uint64_t rhi, rlo;
  };
  // Every row is exact because binary128 has more range and more significand bits than every
  // source. The NaN payload only shifts: for float 0x7f800001, fraction bit 0 moves up 89 places
  // to bit 25 of the high word, which gives 0x7fff000002000000.
  const std::vector<row> rows = {
      {__LINE__, f, 0x00000000, 0, 0, 0},
      {__LINE__, f, 0x80000000, 0, kNeg, 0},
      {__LINE__, f, 0x3f800000, 0, 0x3fff000000000000, 0},
      {__LINE__, f, 0x00000001, 0, 0x3f6a000000000000, 0},  // 2^-149, normalised
      {__LINE__, f, 0x7f7fffff, 0, 0x407efffffe000000, 0},
      {__LINE__, f, 0x7f800000, 0, 0x7fff000000000000, 0},
      {__LINE__, f, 0x7f800001, 0, 0x7fff000002000000, 0},  // signaling stays signaling
      {__LINE__, f, 0xffc00000, 0, 0xffff800000000000, 0},
      {__LINE__, d, 0x8000000000000000, 0, kNeg, 0},
      {__LINE__, d, 0x3ff8000000000000, 0, 0x3fff800000000000, 0},
      {__LINE__, d, 0x0000000000000001, 0, 0x3bcd000000000000, 0},                   // 2^-1074
      {__LINE__, d, 0x000fffffffffffff, 0, 0x3c00ffffffffffff, 0xe000000000000000},  // largest subnormal
      {__LINE__, d, 0xffefffffffffffff, 0, 0xc3feffffffffffff, 0xf000000000000000},
      {__LINE__, d, 0x7ff0000000000001, 0, 0x7fff000000000000, 0x1000000000000000},
      {__LINE__, d, 0xfff8000000000000, 0, 0xffff800000000000, 0},
      {__LINE__, l, 0x8000000000000000, 0x3fff, 0x3fff000000000000, 0},
      {__LINE__, l, 0x8000000000000001, 0x3fff, 0x3fff000000000000, 0x0002000000000000},
      {__LINE__, l, 0x0000000000000001, 0x0000, 0, 0x0002000000000000},  // denormal
      {__LINE__, l, 0x8000000000000001, 0x7fff, 0x7fff000000000000, 0x0002000000000000},
      {__LINE__, l, 0x8000000000000000, 0xffff, 0xffff000000000000, 0},
      {__LINE__, l, 0, 0x8000, kNeg, 0},
      {__LINE__, i, 0, 0, 0, 0},
      {__LINE__, i, uint32_t(-1), 0, 0xbfff000000000000, 0},
      {__LINE__, i, 0x80000000, 0, 0xc01e000000000000, 0},
      {__LINE__, u, 0xffffffff, 0, 0x401efffffffe0000, 0},
      {__LINE__, j, 0x8000000000000000, 0, 0xc03e000000000000, 0},
      {__LINE__, j, 0x7fffffffffffffff, 0, 0x403dffffffffffff, 0xfffc000000000000},
      {__LINE__, k, kAll, 0, 0x403effffffffffff, 0xfffe000000000000},
      {__LINE__, k, 0, 0, 0, 0},
  };
  // Each row is checked in every mode, because an exact conversion must not depend on the rounding
  // mode.
  for (const row &c : rows) {
    for (mode m : kModes) {
      ROW_TRACE(c.line, m);
      // r is zero-initialised, so the comparison below always reads defined bits.
      q128 r{};
      bool kept;
      const uint32_t flags = flags_of(
          m,
          [&] {
            switch (c.src) {
              case f: __ftoq(&r, f32(uint32_t(c.x))); break;
              case d: __dtoq(&r, f64(c.x)); break;
              // x is the 64-bit significand with its explicit leading bit, and x_se is cut to 16
              // bits. Bit 15 of that word carries the sign, so significand 0 with 0x8000 is -0.
              case l: __ltoq(&r, f80(c.x, uint16_t(c.x_se))); break;
              // The int32_t cast narrows the table value, so uint32_t(-1) arrives as -1: the sign
              // is set and the exponent is 0x3fff, which gives 0xbfff000000000000.
              case i: __itoq(&r, int32_t(c.x)); break;
              case u: __utoq(&r, uint32_t(c.x)); break;
              case j: __jtoq(&r, int64_t(c.x)); break;
              case k: __ktoq(&r, c.x); break;
            }
          },
          &kept);
      // Both sides go through hex, so a failure prints the two bit patterns, and signed zeros and
      // NaNs compare by their bits.
      EXPECT_EQ(hex(r), hex(q(c.rhi, c.rlo)));
      // No row here may raise any flag, in any mode.
      EXPECT_EQ(flag_names(flags), "none");
      EXPECT_TRUE(kept);
    }
  }
}

// ---- Out of binary128 to the floating types ---------------------------------

TEST(QuadConvCases, ToFloatingTypes) {
  // These tags select the destination type: f float, d double, l x87 long double.
  enum to { f, d, l };
  struct row {
    int line;
    to dst;
    // m is either one rounding mode or kAllModes, and applies uses it to skip the other modes.
    int m;
    uint64_t ahi, alo;
    // For f and d, r holds the float or double bits and r_se is 0. For l, r is the 64-bit
    // significand and r_se is the sign/exponent word.
    uint64_t r, r_se;  // result bits (x87: significand, exponent word)
    // This is the expected flag mask, built from kI, kO, kU and kP, and compared by name.
    uint32_t flags;
  };
  // The quad high word carries 48 fraction bits, so bit 63 of the low word is 2^-49 and bit 59 is
  // 2^-53. Added to 1.0, that bit lies exactly halfway between two adjacent doubles.
  const uint64_t kTie53 = 0x0800000000000000;  // 2^-53 below the leading 1
  // NaN rows expect the quiet bit set and the payload cut to the top bits. For example, 0x7fff4...
  // becomes 0x7ffc000000000000 as a double, and kI is raised only when the source was signaling.
  // Underflow is judged after rounding: 2^-1022 - 2^-1076 raises only kP in nearest, where it
  // becomes the smallest normal, but raises kU|kP when truncated.
  const std::vector<row> rows = {
      // Zeros keep their sign; no flags.
      {__LINE__, d, kAllModes, kNeg, 0, 0x8000000000000000, 0, 0},
      {__LINE__, f, kAllModes, kNeg, 0, 0x80000000, 0, 0},
      {__LINE__, l, kAllModes, kNeg, 0, 0, 0x8000, 0},
      // A signaling NaN gives a quiet one with the top of its payload.
      {__LINE__, d, kAllModes, 0x7fff400000000000, 0, 0x7ffc000000000000, 0, kI},
      {__LINE__, d, kAllModes, 0xffff000000000000, 1, 0xfff8000000000000, 0, kI},
      {__LINE__, d, kAllModes, 0x7fff800000000000, 0, 0x7ff8000000000000, 0, 0},
      {__LINE__, f, kAllModes, 0x7fff400000000000, 0, 0x7fe00000, 0, kI},
      {__LINE__, l, kAllModes, 0x7fff400000000000, 0, 0xe000000000000000, 0x7fff, kI},
      {__LINE__, l, kAllModes, 0xffff800000000000, 5, 0xc000000000000000, 0xffff, 0},
      {__LINE__, d, kAllModes, 0xffff000000000000, 0, 0xfff0000000000000, 0, 0},
      {__LINE__, l, kAllModes, 0x7fff000000000000, 0, 0x8000000000000000, 0x7fff, 0},
      // 1 + 2^-53: a tie, even in nearest.
      {__LINE__, d, kNear, 0x3fff000000000000, kTie53, 0x3ff0000000000000, 0, kP},
      {__LINE__, d, kUp, 0x3fff000000000000, kTie53, 0x3ff0000000000001, 0, kP},
      {__LINE__, d, kDown, 0x3fff000000000000, kTie53, 0x3ff0000000000000, 0, kP},
      {__LINE__, d, kDown, 0xbfff000000000000, kTie53, 0xbff0000000000001, 0, kP},
      // (1 + 2^-52) + 2^-53: a tie to the odd side goes up in nearest.
      {__LINE__, d, kNear, 0x3fff000000000000, 0x1800000000000000, 0x3ff0000000000002, 0, kP},
      // 2^1024: beyond the largest double.
      {__LINE__, d, kNear, 0x43ff000000000000, 0, 0x7ff0000000000000, 0, kO | kP},
      {__LINE__, d, kUp, 0x43ff000000000000, 0, 0x7ff0000000000000, 0, kO | kP},
      {__LINE__, d, kZero, 0x43ff000000000000, 0, 0x7fefffffffffffff, 0, kO | kP},
      {__LINE__, d, kDown, 0x43ff000000000000, 0, 0x7fefffffffffffff, 0, kO | kP},
      {__LINE__, d, kUp, 0xc3ff000000000000, 0, 0xffefffffffffffff, 0, kO | kP},
      // The largest double plus half an ulp rounds to even, i.e. overflows.
      {__LINE__, d, kNear, 0x43feffffffffffff, 0xf800000000000000, 0x7ff0000000000000, 0, kO | kP},
      {__LINE__, d, kZero, 0x43feffffffffffff, 0xf800000000000000, 0x7fefffffffffffff, 0, kP},
      // 2^-1075: half the smallest subnormal.
      {__LINE__, d, kNear, 0x3bcc000000000000, 0, 0, 0, kU | kP},
      {__LINE__, d, kUp, 0x3bcc000000000000, 0, 1, 0, kU | kP},
      {__LINE__, d, kDown, 0x3bcc000000000000, 0, 0, 0, kU | kP},
      {__LINE__, d, kDown, 0xbbcc000000000000, 0, 0x8000000000000001, 0, kU | kP},
      // A quad subnormal is far below every double.
      {__LINE__, d, kUp, 0x0000000000000000, 1, 1, 0, kU | kP},
      {__LINE__, d, kNear, 0x8000000000000000, 1, 0x8000000000000000, 0, kU | kP},
      // 2^-1022 - 2^-1076 rounds to the smallest normal double: not tiny
      // after rounding, so only inexact; truncated it is tiny.
      {__LINE__, d, kNear, 0x3c00ffffffffffff, 0xf800000000000000, 0x0010000000000000, 0, kP},
      {__LINE__, d, kUp, 0x3c00ffffffffffff, 0xf800000000000000, 0x0010000000000000, 0, kP},
      {__LINE__, d, kZero, 0x3c00ffffffffffff, 0xf800000000000000, 0x000fffffffffffff, 0, kU | kP},
      // An exact subnormal double raises nothing.
      {__LINE__, d, kAllModes, 0x3c00800000000000, 0, 0x000c000000000000, 0, 0},
      // float: 1 + 2^-24, 2^128, 2^-150.
      {__LINE__, f, kNear, 0x3fff000001000000, 0, 0x3f800000, 0, kP},
      {__LINE__, f, kUp, 0x3fff000001000000, 0, 0x3f800001, 0, kP},
      {__LINE__, f, kNear, 0x407f000000000000, 0, 0x7f800000, 0, kO | kP},
      {__LINE__, f, kZero, 0x407f000000000000, 0, 0x7f7fffff, 0, kO | kP},
      {__LINE__, f, kUp, 0x3f69000000000000, 0, 0x00000001, 0, kU | kP},
      {__LINE__, f, kNear, 0x3f69000000000000, 0, 0, 0, kU | kP},
      // long double: 1 + 2^-64 is a tie at 64 bits.
      {__LINE__, l, kNear, 0x3fff000000000000, 0x0001000000000000, 0x8000000000000000, 0x3fff, kP},
      {__LINE__, l, kUp, 0x3fff000000000000, 0x0001000000000000, 0x8000000000000001, 0x3fff, kP},
      {__LINE__, l, kAllModes, 0x3fff000000000000, 0x0002000000000000, 0x8000000000000001, 0x3fff, 0},
      // The largest quad: rounds up to infinity, or truncates.
      {__LINE__, l, kNear, 0x7ffeffffffffffff, kAll, 0x8000000000000000, 0x7fff, kO | kP},
      {__LINE__, l, kZero, 0x7ffeffffffffffff, kAll, kAll, 0x7ffe, kP},
      {__LINE__, l, kDown, 0xfffeffffffffffff, kAll, 0x8000000000000000, 0xffff, kO | kP},
      // Quad subnormals are x87 denormals: exact where the bits fit.
      {__LINE__, l, kAllModes, 0x0000000000000001, 0, 0x8000, 0, 0},
      {__LINE__, l, kUp, 0x0000000000000000, 1, 1, 0, kU | kP},
      {__LINE__, l, kNear, 0x0000000000000000, 1, 0, 0, kU | kP},
      // The largest quad subnormal rounds up to the smallest normal: not tiny.
      {__LINE__, l, kNear, 0x0000ffffffffffff, kAll, 0x8000000000000000, 0x0001, kP},
      {__LINE__, l, kZero, 0x0000ffffffffffff, kAll, 0x7fffffffffffffff, 0, kU | kP},
      // 64 significant bits that round up to the smallest normal only at
      // the denormal's 63: the x87 result counts as tiny only while its
      // rounded exponent is 0, so this is not tiny.
      {__LINE__, l, kNear, 0x0000ffffffffffff, 0xffff000000000000, 0x8000000000000000, 0x0001, kP},
      {__LINE__, l, kZero, 0x0000ffffffffffff, 0xffff000000000000, 0x7fffffffffffffff, 0, kU | kP},
  };
  // The outer loop runs over rows and the inner loop over modes, so ROW_TRACE can name both.
  for (const row &c : rows) {
    for (mode m : kModes) {
      // A row tagged with one mode runs once. A kAllModes row runs under every mode and must give
      // the same bits and flags in each.
      if (!applies(c.m, m)) continue;
      ROW_TRACE(c.line, m);
      // The quad operand is passed by pointer and kept 16-byte aligned.
      alignas(16) const q128 a = q(c.ahi, c.alo);
      bool kept;
      std::string got, want;
      uint32_t flags = 0;
      switch (c.dst) {
        case f: {
          float r = 0;
          flags = flags_of(
              m, [&] { r = __qtof(&a); }, &kept);
          // The float bits are placed in the low word of a zero-high q128 on both sides, so the
          // quad hex formatter serves the narrow types too.
          got = hex(q(0, bits<uint32_t>(r))), want = hex(q(0, c.r));
          break;
        }
        case d: {
          double r = 0;
          flags = flags_of(
              m, [&] { r = __qtod(&a); }, &kept);
          // The double bits are compared the same way, through the low word, so -0 and NaN
          // payloads are told apart.
          got = hex(q(0, bits<uint64_t>(r))), want = hex(q(0, c.r));
          break;
        }
        case l: {
          long double r = 0;
          flags = flags_of(
              m, [&] { r = __qtol(&a); }, &kept);
          // Both sides go through hex80, so 80-bit values compare by bit pattern rather than by
          // ==. The == operator would treat -0 as equal to +0 and would fail on any NaN.
          got = hex80(r), want = hex80(f80(c.r, uint16_t(c.r_se)));
          break;
        }
      }
      EXPECT_EQ(got, want);
      EXPECT_EQ(flag_names(flags), flag_names(c.flags));
      EXPECT_TRUE(kept);
    }
  }
}

// ---- Out of binary128 to 32- and 64-bit integers ----------------------------

TEST(QuadConvCases, ToIntegers) {
  // These tags select the target: i int32, j int64, u uint32, k uint64. Only i and j take a
  // selector.
  enum to { i, j, u, k };
  struct row {
    int line;
    to dst;
    // The table shows what each selector does. 0 truncates, 1 rounds to nearest-even, 2 rounds
    // toward -inf and 3 toward +inf. 7 rounds half away from zero for int32 (2.5→3, -2.5→-3) but
    // truncates for int64 (2.5→2, -2.5→-2).
    int selector;
    uint64_t ahi, alo;
    // r is 64 bits wide, and 32-bit results are zero-extended into it. That is why negative int32
    // expectations are written as uint32_t(-2).
    uint64_t r;
    uint32_t flags;
  };
  // 2.5 is 1.25×2^1: the exponent field is 0x4000 and the fraction's top bits are 01, which gives
  // 0x4000400000000000. The negative form only adds the sign bit.
  constexpr uint64_t k2p5 = 0x4000400000000000, kM2p5 = 0xc000400000000000;
  // Besides being the lowest values, these patterns are what every out-of-range or NaN row expects
  // together with kI. The unsigned targets expect them too: 0x80000000 for uint32 and 2^63 for
  // uint64.
  constexpr uint64_t kMin32 = 0x80000000, kMin64 = 0x8000000000000000;
  // The selector decides whether a value just outside the range is invalid. -2^31 minus a tiny
  // amount fits when truncated (kP) but is kI when rounded downward.
  const std::vector<row> rows = {
      // 2.5 and -2.5 by each selector; another value rounds away (int32)
      // or truncates (int64).
      {__LINE__, i, 1, k2p5, 0, 2, kP},
      {__LINE__, i, 0, k2p5, 0, 2, kP},
      {__LINE__, i, 2, k2p5, 0, 2, kP},
      {__LINE__, i, 3, k2p5, 0, 3, kP},
      {__LINE__, i, 7, k2p5, 0, 3, kP},
      {__LINE__, i, -1, k2p5, 0, 3, kP},
      {__LINE__, i, 1, kM2p5, 0, uint32_t(-2), kP},
      {__LINE__, i, 0, kM2p5, 0, uint32_t(-2), kP},
      {__LINE__, i, 2, kM2p5, 0, uint32_t(-3), kP},
      {__LINE__, i, 3, kM2p5, 0, uint32_t(-2), kP},
      {__LINE__, i, 7, kM2p5, 0, uint32_t(-3), kP},
      {__LINE__, j, 1, k2p5, 0, 2, kP},
      {__LINE__, j, 3, k2p5, 0, 3, kP},
      {__LINE__, j, 2, kM2p5, 0, uint64_t(-3), kP},
      {__LINE__, j, 7, k2p5, 0, 2, kP},
      {__LINE__, j, 7, kM2p5, 0, uint64_t(-2), kP},
      // 3.5 rounds to even upward; -0.7 toward +inf is 0.
      {__LINE__, i, 1, 0x4000c00000000000, 0, 4, kP},
      {__LINE__, i, 3, 0xbffe666666666666, 0x6666666666666666, 0, kP},
      {__LINE__, j, 1, 0xbffe000000000000, 0, 0, kP},  // -0.5: even is 0
      // Zeros and exact values raise nothing.
      {__LINE__, i, 3, kNeg, 0, 0, 0},
      {__LINE__, k, 0, kNeg, 0, 0, 0},
      // The int32 range: -2^31 fits, 2^31 does not; 2^31 - 0.5 rounds out.
      {__LINE__, i, 0, 0xc01e000000000000, 0, kMin32, 0},
      {__LINE__, i, 0, 0x401e000000000000, 0, kMin32, kI},
      {__LINE__, i, 1, 0x401dfffffffe0000, 0, kMin32, kI},
      {__LINE__, i, 0, 0x401dfffffffe0000, 0, 0x7fffffff, kP},
      {__LINE__, i, 2, 0xc01e000000000000, 1, kMin32, kI},  // -2^31 - tiny, downward
      {__LINE__, i, 0, 0xc01e000000000000, 1, kMin32, kP},  // truncated it fits
      {__LINE__, i, 1, 0x7fff800000000000, 0, kMin32, kI},
      {__LINE__, i, 1, 0xffff000000000000, 0, kMin32, kI},
      // The int64 range.
      {__LINE__, j, 0, 0xc03e000000000000, 0, kMin64, 0},
      {__LINE__, j, 0, 0xc03e000000000000, 0x0002000000000000, kMin64, kI},  // -2^63 - 1
      {__LINE__, j, 0, 0x403e000000000000, 0, kMin64, kI},
      {__LINE__, j, 1, 0x403dffffffffffff, 0xfffe000000000000, kMin64, kI},  // 2^63 - 0.5
      {__LINE__, j, 0, 0x403dffffffffffff, 0xfffe000000000000, 0x7fffffffffffffff, kP},
      {__LINE__, j, 3, 0x7fff000000000000, 1, kMin64, kI},
      // Unsigned: below 1 is 0, from -1 on invalid; the top of the range.
      {__LINE__, u, 0, 0xbffe000000000000, 0, 0, kP},
      {__LINE__, u, 0, 0xbfff000000000000, 0, kMin32, kI},
      {__LINE__, u, 0, 0x401f000000000000, 0, kMin32, kI},
      {__LINE__, u, 0, 0x401efffffffe0000, 0, 0xffffffff, 0},
      {__LINE__, u, 0, 0x401efffffffe0000, 1, 0xffffffff, kP},
      {__LINE__, k, 0, 0x403effffffffffff, 0xfffe000000000000, kAll, 0},
      {__LINE__, k, 0, 0x403f000000000000, 0, kMin64, kI},
      {__LINE__, k, 0, 0xbffe000000000000, 0, 0, kP},
      {__LINE__, k, 0, 0x7fff000000000000, 0, kMin64, kI},
      {__LINE__, k, 0, 0x0000000000000000, 1, 0, kP},  // subnormal
  };
  for (const row &c : rows) {
    // The rounding mode of MXCSR plays no part.
    for (mode m : kModes) {
      ROW_TRACE(c.line, m);
      // The operand is rebuilt for each mode, so nothing from one call can carry into the next.
      alignas(16) const q128 a = q(c.ahi, c.alo);
      uint64_t r = 0;
      bool kept;
      const uint32_t flags = flags_of(
          m,
          [&] {
            switch (c.dst) {
              // The uint32_t cast zero-extends the int32 result, so it matches the table's 32-bit
              // pattern instead of sign-extending to 64 bits.
              case i: r = uint32_t(__qtoi(&a, c.selector)); break;
              case j: r = uint64_t(__qtoj(&a, c.selector)); break;
              // The unsigned routines take no selector. The table shows them truncating: -0.5
              // gives 0 with kP.
              case u: r = __qtou(&a); break;
              case k: r = __qtok(&a); break;
            }
          },
          &kept);
      // The selector is printed because the same row value can appear under several selectors.
      EXPECT_EQ(r, c.r) << "selector " << c.selector;
      EXPECT_EQ(flag_names(flags), flag_names(c.flags));
      EXPECT_TRUE(kept);
    }
  }
}

// ---- Comparisons ------------------------------------------------------------

TEST(QuadConvCases, Comparisons) {
  struct row {
    int line;
    uint64_t ahi, alo, bhi, blo;
    // These are the expected return values: eq through ge return 0 or 1, and cmp returns -1, 0 or
    // 1. In unordered rows every column is 0 except ne, which is 1.
    int eq, ne, lt, le, gt, ge, cmp;
    bool unordered;  // a NaN operand: the orderings raise invalid
  };
  // These are the high words of 1.0 and 2.0, with exponent fields 0x3fff and 0x4000 and a zero
  // fraction.
  constexpr uint64_t kOne = 0x3fff000000000000, kTwo = 0x4000000000000000;
  // kQNan sets the top fraction bit. kSNan on its own is the bit pattern of infinity, so the
  // signaling rows add a nonzero low word, such as 1 or 0x8000000000000000, to make it a NaN.
  constexpr uint64_t kQNan = 0x7fff800000000000, kSNan = 0x7fff000000000000;
  // Ordering is by value, not by raw bits. -0 equals +0, so cmp is 0, and kNeg with low word 1,
  // the smallest negative subnormal, is below +0. Infinity (0x7fff..., low 0) is above the largest
  // finite quad.
  const std::vector<row> rows = {
      {__LINE__, 0, 0, kNeg, 0, 1, 0, 0, 1, 0, 1, 0, false},
      {__LINE__, kNeg, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, false},
      {__LINE__, kOne, 0, kTwo, 0, 0, 1, 1, 1, 0, 0, -1, false},
      {__LINE__, kOne | kNeg, 0, kTwo | kNeg, 0, 0, 1, 0, 0, 1, 1, 1, false},
      {__LINE__, kOne | kNeg, 0, kOne, 0, 0, 1, 1, 1, 0, 0, -1, false},
      {__LINE__, kOne, 1, kOne, 0, 0, 1, 0, 0, 1, 1, 1, false},  // differ in the low word
      {__LINE__, kOne | kNeg, 1, kOne | kNeg, 0, 0, 1, 1, 1, 0, 0, -1, false},
      {__LINE__, kOne, 5, kOne, 5, 1, 0, 0, 1, 0, 1, 0, false},
      {__LINE__, kNeg, 0, 0, 1, 0, 1, 1, 1, 0, 0, -1, false},  // -0 against a subnormal
      {__LINE__, kNeg, 1, 0, 0, 0, 1, 1, 1, 0, 0, -1, false},
      {__LINE__, 0x7fff000000000000, 0, 0x7ffeffffffffffff, kAll, 0, 1, 0, 0, 1, 1, 1, false},
      {__LINE__, 0xffff000000000000, 0, 0xffff000000000000, 0, 1, 0, 0, 1, 0, 1, 0, false},
      // NaNs: unequal to everything, themselves included.
      {__LINE__, kQNan, 0, kOne, 0, 0, 1, 0, 0, 0, 0, 0, true},
      {__LINE__, kOne, 0, kQNan | kNeg, 0, 0, 1, 0, 0, 0, 0, 0, true},
      {__LINE__, kSNan, 1, kOne, 0, 0, 1, 0, 0, 0, 0, 0, true},
      {__LINE__, kSNan, 1, kSNan, 1, 0, 1, 0, 0, 0, 0, 0, true},
      {__LINE__, kSNan, 0x8000000000000000, 0, 0, 0, 1, 0, 0, 0, 0, 0, true},  // payload only in the low word
  };
  using cmp_fn = int32_t (*)(const q128 *, const q128 *);
  // Each entry pairs a routine with the row column it must match through a pointer-to-member.
  // signaling marks the routines that must raise kI on any NaN operand, quiet NaNs included. eq
  // and ne raise nothing, even for the signaling-NaN rows.
  const struct {
    const char *name;
    cmp_fn fn;
    int row::*want;
    bool signaling;
  } comparisons[] = {
      {"__eqq", __eqq, &row::eq, false},
      {"__neq", __neq, &row::ne, false},
      {"__ltq", __ltq, &row::lt, true},
      {"__leq", __leq, &row::le, true},
      {"__gtq", __gtq, &row::gt, true},
      {"__geq", __geq, &row::ge, true},
      {"__compareq", __compareq, &row::cmp, true},
  };
  for (const row &c : rows) {
    // The two operands are built once per row and shared by all seven routines.
    alignas(16) const q128 a = q(c.ahi, c.alo), b = q(c.bhi, c.blo);
    for (const auto &cmp : comparisons) {
      SCOPED_TRACE(testing::Message() << "table line " << c.line << ", " << cmp.name);
      int32_t r = 0;
      bool kept;
      // Comparisons are run only in nearest mode. The result is expected not to depend on
      // rounding.
      const uint32_t flags = flags_of(
          kNear, [&] { r = cmp.fn(&a, &b); }, &kept);
      // c.*cmp.want reads the column named by the current table entry, for example row::lt for
      // __ltq.
      EXPECT_EQ(r, c.*cmp.want);
      // kI is expected only when a NaN meets a signaling-kind routine. Every other case must raise
      // nothing.
      EXPECT_EQ(flag_names(flags), flag_names(c.unordered && cmp.signaling ? kI : 0));
      EXPECT_TRUE(kept);
    }
  }
}

// ---- 128-bit integers -------------------------------------------------------

TEST(QuadConvCases, To128BitIntegers) {
  // These tags select the source type: f float, d double, l x87 long double, q_ quad. q_ keeps its
  // trailing underscore because q is the quad builder used below.
  enum from { f, d, l, q_ };
  struct row {
    int line;
    from src;
    // This flag picks the signed routine, whose i128 result is widened to u128 for comparison, or
    // the unsigned one.
    bool is_signed;
    uint64_t x_hi, x_lo;  // float/double bits in x_lo; x87: exponent word, significand; quad
    // These are the expected 128-bit high and low words. kTop,0 is the 2^127 pattern, which every
    // out-of-range or NaN row expects together with kI, whether the routine is signed or unsigned.
    uint64_t r_hi, r_lo;
    uint32_t flags;
  };
  constexpr uint64_t kTop = 1ull << 63;
  // Fractions truncate in every mode, because the rows carry no mode and run under all of kModes.
  // For example, 1.5 gives 1 and -2.75 gives -2 (kAll, uint64_t(-2)), each with kP. For unsigned
  // targets, -0.5 gives 0 with kP, but -1 is kI.
  const std::vector<row> rows = {
      {__LINE__, f, false, 0, 0x7f61b1e6, 0xe1b1e60000000000, 0, 0},  // 3.0e38f exactly
      {__LINE__, f, false, 0, 0xbf000000, 0, 0, kP},                  // -0.5
      {__LINE__, f, false, 0, 0xbf800000, kTop, 0, kI},               // -1
      {__LINE__, f, false, 0, 0x7fc00000, kTop, 0, kI},
      {__LINE__, f, true, 0, 0xff800000, kTop, 0, kI},
      {__LINE__, f, true, 0, 0xc0300000, kAll, uint64_t(-2), kP},  // -2.75
      {__LINE__, f, true, 0, 0x7effffff, 0x7fffff8000000000, 0, 0},
      {__LINE__, f, true, 0, 0x7f000000, kTop, 0, kI},           // 2^127
      {__LINE__, d, true, 0, 0xc7e0000000000000, kTop, 0, kI},   // -2^127 is reported invalid
      {__LINE__, d, false, 0, 0x47f0000000000000, kTop, 0, kI},  // 2^128
      {__LINE__, d, false, 0, 0x47efffffffffffff, 0xfffffffffffff800, 0, 0},
      {__LINE__, d, false, 0, 0x3ff8000000000000, 0, 1, kP},
      {__LINE__, d, true, 0, 0x0000000000000001, 0, 0, kP},
      {__LINE__, d, true, 0, 0x8000000000000000, 0, 0, 0},
      {__LINE__, l, false, 0x407e, 0x8000000000000000, kTop, 0, 0},  // 2^127
      {__LINE__, l, true, 0x407e, 0x8000000000000000, kTop, 0, kI},
      {__LINE__, l, true, 0xc07d, 0xffffffffffffffff, 0x8000000000000000, 0x8000000000000000, 0},
      {__LINE__, l, false, 0x407f, 0x8000000000000000, kTop, 0, kI},
      {__LINE__, l, false, 0x3fff, 0xc000000000000000, 0, 1, kP},           // 1.5
      {__LINE__, q_, true, 0xc000600000000000, 0, kAll, uint64_t(-2), kP},  // -2.75
      {__LINE__, q_, false, 0x407effffffffffff, kAll, kAll, 0xffffffffffff8000, 0},
      {__LINE__, q_, false, 0x407f000000000000, 0, kTop, 0, kI},
      {__LINE__, q_, true, 0x407dffffffffffff, kAll, 0x7fffffffffffffff, 0xffffffffffffc000, 0},
      {__LINE__, q_, true, 0xc07e000000000000, 0, kTop, 0, kI},
      {__LINE__, q_, false, 0xbfff000000000000, 0, kTop, 0, kI},
      {__LINE__, q_, false, 0xbffe000000000000, 0, 0, 0, kP},
      {__LINE__, q_, true, 0x7fff800000000000, 0, kTop, 0, kI},
  };
  for (const row &c : rows) {
    for (mode m : kModes) {
      ROW_TRACE(c.line, m);
      // r starts at 0 so each check reads a defined value even if the switch writes nothing.
      u128 r = 0;
      bool kept;
      // a is built for every row but read only in the q_ case, where x_hi and x_lo are the quad's
      // words.
      alignas(16) const q128 a = q(c.x_hi, c.x_lo);
      const uint32_t flags = flags_of(
          m,
          [&] {
            switch (c.src) {
              case f:
                // The float bits sit in x_lo and are cut to 32 bits before they are turned into a
                // float.
                r = c.is_signed ? u128(__ftom(f32(uint32_t(c.x_lo)))) : __fton(f32(uint32_t(c.x_lo)));
                break;
              case d: r = c.is_signed ? u128(__dtom(f64(c.x_lo))) : __dton(f64(c.x_lo)); break;
              case l: {
                // The order here is the reverse of the other tables: x_lo is the significand and
                // x_hi the exponent word. For example, 0x3fff with 0xc000000000000000 is 1.5.
                const long double v = f80(c.x_lo, uint16_t(c.x_hi));
                r = c.is_signed ? u128(__ltom(v)) : __lton(v);
                break;
              }
              case q_: r = c.is_signed ? u128(__qtom(&a)) : __qton(&a); break;
            }
          },
          &kept);
      // Both sides are formatted by hex128, so a mismatch shows the full 128-bit patterns.
      EXPECT_EQ(hex128(r), hex128(u(c.r_hi, c.r_lo)));
      EXPECT_EQ(flag_names(flags), flag_names(c.flags));
      EXPECT_TRUE(kept);
    }
  }
}

// Rounds 128-bit integers into each floating type in the listed modes and expects no flag from any
// of these routines.
TEST(QuadConvCases, From128BitIntegers) {
  enum to { f, d, l, q_ };
  struct row {
    int line;
    to dst;
    bool is_signed;
    // m is either one rounding mode or kAllModes, as in the float table.
    int m;
    // This is the 128-bit input. The signed routines read it as two's complement through i128(x),
    // so kAll,kAll is -1 and 1ull<<63,0 is -2^127.
    uint64_t x_hi, x_lo;
    uint64_t r_hi, r_lo;  // float/double bits in r_lo; x87: exponent word, significand; quad
  };
  // 2^53+1 lies halfway between 2^53 and 2^53+2, so nearest-even gives 0x4340000000000000 and kUp
  // the next double. 1ull<<49 in the high word is bit 113, so 2^113+1 plays the same tie at quad
  // precision. An all-ones unsigned input goes to infinity or to the largest finite value,
  // depending on the mode.
  const std::vector<row> rows = {
      {__LINE__, d, false, kAllModes, 0, 0, 0, 0},
      {__LINE__, d, true, kDown, 0, 0, 0, 0},  // zero is +0 in every mode
      {__LINE__, d, false, kNear, 0, (1ull << 53) + 1, 0, 0x4340000000000000},
      {__LINE__, d, false, kUp, 0, (1ull << 53) + 1, 0, 0x4340000000000001},
      {__LINE__, d, true, kDown, kAll, uint64_t(-(1ll << 53) - 1), 0, 0xc340000000000001},
      {__LINE__, d, true, kUp, kAll, uint64_t(-(1ll << 53) - 1), 0, 0xc340000000000000},
      {__LINE__, d, true, kAllModes, 1ull << 63, 0, 0, 0xc7e0000000000000},  // -2^127
      {__LINE__, f, false, kNear, kAll, kAll, 0, 0x7f800000},                // rounds up to infinity
      {__LINE__, f, false, kUp, kAll, kAll, 0, 0x7f800000},
      {__LINE__, f, false, kZero, kAll, kAll, 0, 0x7f7fffff},
      {__LINE__, f, false, kDown, kAll, kAll, 0, 0x7f7fffff},
      {__LINE__, f, true, kNear, 0, 0x1000001, 0, 0x4b800000},  // 2^24 + 1: tie to even
      {__LINE__, f, true, kNear, 0, 0x1000003, 0, 0x4b800002},
      {__LINE__, f, true, kAllModes, kAll, kAll, 0, 0xbf800000},                  // -1
      {__LINE__, l, true, kAllModes, 1ull << 63, 0, 0xc07e, 0x8000000000000000},  // -2^127
      {__LINE__, l, false, kNear, kAll, kAll, 0x407f, 0x8000000000000000},        // 2^128
      {__LINE__, l, false, kZero, kAll, kAll, 0x407e, kAll},
      {__LINE__, l, false, kAllModes, 0, kAll, 0x403e, kAll},
      {__LINE__, q_, false, kNear, 1ull << 49, 1, 0x4070000000000000, 0},  // 2^113 + 1
      {__LINE__, q_, false, kUp, 1ull << 49, 1, 0x4070000000000000, 1},
      {__LINE__, q_, false, kNear, 1ull << 49, 3, 0x4070000000000000, 2},
      {__LINE__, q_, true, kDown, kAll, uint64_t(-1), 0xbfff000000000000, 0},
      {__LINE__, q_, true, kAllModes, 1ull << 63, 0, 0xc07e000000000000, 0},
      {__LINE__, q_, false, kNear, kAll, kAll, 0x407f000000000000, 0},
      {__LINE__, q_, false, kZero, kAll, kAll, 0x407effffffffffff, kAll},
  };
  for (const row &c : rows) {
    for (mode m : kModes) {
      if (!applies(c.m, m)) continue;
      ROW_TRACE(c.line, m);
      // The same bits serve both signednesses, and only the routine called decides how they are
      // read.
      const u128 x = u(c.x_hi, c.x_lo);
      std::string got, want;
      bool kept;
      uint32_t flags = 0;
      switch (c.dst) {
        case f: {
          float r = 0;
          flags = flags_of(
              m, [&] { r = c.is_signed ? __mtof(i128(x)) : __ntof(x); }, &kept);
          got = hex(q(0, bits<uint32_t>(r))), want = hex(q(0, c.r_lo));
          break;
        }
        case d: {
          double r = 0;
          flags = flags_of(
              m, [&] { r = c.is_signed ? __mtod(i128(x)) : __ntod(x); }, &kept);
          got = hex(q(0, bits<uint64_t>(r))), want = hex(q(0, c.r_lo));
          break;
        }
        case l: {
          long double r = 0;
          flags = flags_of(
              m, [&] { r = c.is_signed ? __mtol(i128(x)) : __ntol(x); }, &kept);
          // The expected long double is built from the exponent word in r_hi and the significand
          // in r_lo, then compared through hex80.
          got = hex80(r), want = hex80(f80(c.r_lo, uint16_t(c.r_hi)));
          break;
        }
        case q_: {
          q128 r{};
          flags = flags_of(
              m, [&] { c.is_signed ? __mtoq(&r, i128(x)) : __ntoq(&r, x); }, &kept);
          got = hex(r), want = hex(q(c.r_hi, c.r_lo));
          break;
        }
      }
      EXPECT_EQ(got, want);
      EXPECT_EQ(flag_names(flags), "none");  // never a flag, even when rounded or infinite
      EXPECT_TRUE(kept);
    }
  }
}

}  // namespace
}  // namespace morvat_test
