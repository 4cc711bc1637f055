// The SSE2 64-bit integer converters under the register harness, in all
// four rounding modes, against the hardware conversions: the signed 64-bit
// conversion instruction, x87 for unsigned values (exact load, one
// rounding to binary64), and the binary64 to binary32 instruction for the
// second rounding of the binary32 forms.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "morvat.h"
#include "regcall.h"

// These take no C arguments because the operand is placed in xmm0 and they are reached only
// through morvat_regcall, which loads a whole register state before the call.
extern "C" void __cvti64todp_sse2();
extern "C" void __cvtu64todp_sse2();
extern "C" void __cvti64tosp_sse2();
extern "C" void __cvtu64tosp_sse2();

namespace morvat_test {
namespace {

// is_signed picks the oracle (hw_signed or hw_unsigned); single means the result is the low 4
// bytes of xmm0 and the other 12 must come back zero.
struct converter {
  const char *name;
  void (*fn)();
  bool is_signed, single;
};
const converter kConverters[] = {
    {"__cvti64todp_sse2", __cvti64todp_sse2, true, false},
    {"__cvtu64todp_sse2", __cvtu64todp_sse2, false, false},
    {"__cvti64tosp_sse2", __cvti64tosp_sse2, true, true},
    {"__cvtu64tosp_sse2", __cvtu64tosp_sse2, false, true},
};

// Each mode is set before both the converter and the oracles run, so both sides round under the
// same mode.
const int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

// Volatile inline asm keeps the compiler from folding the conversion at build time, where the
// current rounding mode would be ignored.
double hw_signed(uint64_t v) {
  double d;
  __asm__ volatile("cvtsi2sdq %1, %0" : "=x"(d) : "r"(int64_t(v)));
  return d;
}

// Values with the top bit clear go through the signed instruction unchanged. Larger ones load
// exactly into the 64-bit x87 significand, leaving one rounding to binary64; e.g. 2^64 - 1 becomes
// 2^64 to nearest and 2^64 - 2048 toward zero.
double hw_unsigned(uint64_t v) {
  if (int64_t(v) >= 0) return hw_signed(v);
  // Volatile forces the exact long double to be stored and reloaded, so the compiler cannot merge
  // the two casts into one conversion with a different rounding.
  volatile long double exact = static_cast<long double>(v);  // 64-bit significand
  return static_cast<double>(exact);                         // rounded per the x87 mode
}

// The second rounding of the binary32 forms: a binary64 already rounded once is narrowed under the
// current mode, reproducing the double rounding that DocumentedCases expects.
float hw_narrow(double d) {
  float f;
  __asm__ volatile("cvtsd2ss %1, %0" : "=x"(f) : "x"(d));
  return f;
}

// Calls the converter through the harness and checks its register
// contract; returns xmm0.
void call(const converter &c, uint64_t v, uint8_t xmm0_out[16]) {
  // before keeps a copy so any register the converter alters shows up as a difference; only the
  // low 8 bytes of xmm0 carry the input.
  reg_state s = distinct_state(0x77), before = s;
  std::memcpy(s.xmm[0], &v, 8);
  morvat_regcall(&s, reinterpret_cast<const void *>(c.fn), nullptr, 0);
  std::memcpy(xmm0_out, s.xmm[0], 16);
  // The general registers are walked as consecutive words from rax; indices 0 and 2 (rax, rcx) may
  // be used by the converter, every other one must be unchanged.
  const uint64_t *got = &s.rax, *want = &before.rax;
  for (int i = 0; i < 15; ++i)
    if (i != 0 && i != 2)  // rax, rcx
      ASSERT_EQ(got[i], want[i]) << c.name << ": general register " << i << " changed";
  // xmm0 carries the result and xmm1 is left unchecked; xmm2 to xmm15 must survive.
  for (int i = 2; i < 16; ++i) ASSERT_TRUE(xmm_equal(s, before, i)) << c.name << ": xmm" << i;
  if (c.single) {
    static const uint8_t zero[12] = {};
    ASSERT_EQ(std::memcmp(xmm0_out + 4, zero, 12), 0) << c.name << ": upper xmm0 not cleared";
  }
}

uint64_t result_bits(const converter &c, const uint8_t xmm0[16]) {
  uint64_t bits = 0;
  std::memcpy(&bits, xmm0, c.single ? 4 : 8);
  return bits;
}

uint64_t expected_bits(const converter &c, uint64_t v) {
  const double d = c.is_signed ? hw_signed(v) : hw_unsigned(v);
  uint64_t bits = 0;
  if (c.single) {
    const float f = hw_narrow(d);
    std::memcpy(&bits, &f, 4);
  } else {
    std::memcpy(&bits, &d, 8);
  }
  return bits;
}

struct mode_scope {
  explicit mode_scope(int mode) { fesetround(mode); }
  ~mode_scope() { fesetround(FE_TONEAREST); }
};

std::vector<uint64_t> interesting_values() {
  std::vector<uint64_t> v = {0,
                             1,
                             ~0ull,
                             ~0ull - 1,
                             0x80000000,
                             0xffffffff,
                             0x100000000,
                             0x7fffffff,
                             0x8000000000000000,
                             0x7fffffffffffffff,
                             0x8000000080000000,
                             0xffffffff80000000,
                             (1ull << 53) + 1,
                             (1ull << 53) + 3,
                             (1ull << 54) + 2,
                             (1ull << 60) + (1ull << 36) + 1,
                             -((1ull << 53) + 1)};
  std::mt19937_64 rng(5);
  // Shifting right by a random 0 to 63 bits spreads values over every bit length; the fixed seed
  // makes failures repeatable.
  for (int i = 0; i < 400; ++i) v.push_back(rng() >> (rng() % 64));
  // Negated values put the top bit on, exercising the unsigned path above 2^63 and large negative
  // signed inputs.
  for (int i = 0; i < 100; ++i) v.push_back(-(rng() >> (rng() % 64)));
  return v;
}

TEST(Int64ToFloat, AgainstHardwareInEveryRoundingModeUnderTheRegisterContract) {
  const std::vector<uint64_t> values = interesting_values();
  for (int mode : kModes) {
    mode_scope scope(mode);
    for (const converter &c : kConverters)
      for (uint64_t v : values) {
        uint8_t xmm0[16];
        ASSERT_NO_FATAL_FAILURE(call(c, v, xmm0));
        ASSERT_EQ(result_bits(c, xmm0), expected_bits(c, v))
            << c.name << " of 0x" << std::hex << v << " in mode 0x" << mode;
      }
  }
}

// The documented cases, written out: a wrong oracle must not hide them.
struct edge_row {
  // converter indexes kConverters: 0 and 1 give binary64, 2 and 3 give binary32.
  int converter, mode;
  uint64_t value;
  double want;
};

TEST(Int64ToFloat, DocumentedCases) {
  // Example: 2^53 + 1 lies halfway between 2^53 and 2^53 + 2, so nearest gives the even 2^53 and
  // upward gives 2^53 + 2.
  const double two53 = 9007199254740992.0, two60 = 1152921504606846976.0;
  const edge_row rows[] = {
      {0, FE_TONEAREST, 0, 0.0},
      {1, FE_TONEAREST, 0, 0.0},
      {2, FE_TONEAREST, 0, 0.0},
      {3, FE_TONEAREST, 0, 0.0},
      {0, FE_TONEAREST, ~0ull, -1.0},
      {2, FE_TONEAREST, ~0ull, -1.0},
      {1, FE_TONEAREST, ~0ull, 18446744073709551616.0},
      {3, FE_TONEAREST, ~0ull, 18446744073709551616.0},
      {1, FE_TOWARDZERO, ~0ull, 18446744073709549568.0},
      {0, FE_TONEAREST, (1ull << 53) + 1, two53},
      {0, FE_UPWARD, (1ull << 53) + 1, two53 + 2},
      {1, FE_UPWARD, (1ull << 53) + 1, two53 + 2},
      {0, FE_DOWNWARD, -((1ull << 53) + 1), -two53 - 2},
      {0, FE_TONEAREST, 0x8000000000000000, -9223372036854775808.0},
      {2, FE_TONEAREST, 0x8000000000000000, -9223372036854775808.0},
      {1, FE_TONEAREST, 0x8000000000000000, 9223372036854775808.0},
      {0, FE_TONEAREST, 0x80000000, 2147483648.0},
      {1, FE_TONEAREST, 0x80000000, 2147483648.0},
      {2, FE_TONEAREST, 0x80000000, 2147483648.0},
      {3, FE_TONEAREST, 0x80000000, 2147483648.0},
      // binary64 rounding lands halfway between two binary32 values, and the
      // tie goes to even from there (one rounding would go up).
      {2, FE_TONEAREST, (1ull << 60) + (1ull << 36) + 1, two60},
      {3, FE_TONEAREST, (1ull << 60) + (1ull << 36) + 1, two60},
  };
  for (const edge_row &row : rows) {
    const converter &c = kConverters[row.converter];
    mode_scope scope(row.mode);
    uint8_t xmm0[16];
    ASSERT_NO_FATAL_FAILURE(call(c, row.value, xmm0));
    double got;
    if (c.single) {
      float f;
      std::memcpy(&f, xmm0, 4);
      got = f;
    } else {
      std::memcpy(&got, xmm0, 8);
    }
    EXPECT_EQ(got, row.want) << c.name << " of 0x" << std::hex << row.value << " mode 0x" << row.mode;
    // -0.0 compares equal to 0.0, so the sign bit is checked separately.
    EXPECT_FALSE(std::signbit(got) && row.want == 0) << c.name << ": zero is +0.0";
  }
}

}  // namespace
}  // namespace morvat_test
