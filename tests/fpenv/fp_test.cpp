// Portable control and status words against the registers themselves:
// every row of the bit tables in both directions, the two-bit-field rule,
// and the flags that real SSE and x87 operations leave behind.
//
// Exceptions are unmasked only between two register reads; nothing that
// could raise a flag runs while any is unmasked.

#include <gtest/gtest.h>

#include <cstdint>

#include "morvat.h"
#include "simcpu.h"

namespace {

uint32_t mxcsr() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
void set_mxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
uint16_t x87cw() {
  uint16_t v;
  __asm__ volatile("fnstcw %0" : "=m"(v));
  return v;
}
void set_x87cw(uint16_t v) { __asm__ volatile("fldcw %0" : : "m"(v)); }
uint16_t x87sw() {
  uint16_t v;
  __asm__ volatile("fnstsw %0" : "=m"(v));
  return v;
}

using control_fn = uint32_t (*)(uint32_t, uint32_t);

class FpEnv : public testing::Test {
 protected:
  void SetUp() override {
    saved_mxcsr_ = mxcsr();
    saved_x87_ = x87cw();
    set_mxcsr(saved_mxcsr_ & ~0x3fu);
    __asm__ volatile("fnclex");
  }
  void TearDown() override {
    set_mxcsr(saved_mxcsr_);
    __asm__ volatile("fnclex");
    set_x87cw(saved_x87_);
  }

  // Calls f(value, mask) from the default state and captures the registers
  // before anything else runs.
  struct after {
    uint32_t result, mxcsr;
    uint16_t x87;
  };
  after call(control_fn f, uint32_t value, uint32_t mask, uint32_t start_mxcsr = 0x1f80,
             uint16_t start_x87 = 0x37f) {
    set_mxcsr(start_mxcsr);
    set_x87cw(start_x87);
    after a;
    a.result = f(value, mask);
    a.mxcsr = mxcsr();
    a.x87 = x87cw();
    set_mxcsr(0x1f80);
    set_x87cw(0x37f);
    return a;
  }

  uint32_t saved_mxcsr_ = 0;
  uint16_t saved_x87_ = 0;
};

struct exception_row {
  int line;
  uint32_t portable, mxcsr_bit;
  uint16_t x87_bit;
};
const exception_row kExceptionRows[] = {
    {__LINE__, 0x1, 0x1000, 0x20}, {__LINE__, 0x2, 0x800, 0x10}, {__LINE__, 0x4, 0x400, 0x8},
    {__LINE__, 0x8, 0x200, 0x4},   {__LINE__, 0x10, 0x80, 0x1},  {__LINE__, 0x80000, 0x100, 0x2},
};

TEST_F(FpEnv, ExceptionMasksBothWays) {
  for (const auto &r : kExceptionRows) {
    SCOPED_TRACE(testing::Message() << "table line " << r.line);
    const bool denormal = r.portable == 0x80000;
    // Unmask from the all-masked default.
    after fp = call(_controlfp, 0, r.portable);
    after x = call(_control87, 0, r.portable);
    // _controlfp leaves the denormal-operand masks alone.
    EXPECT_EQ(fp.mxcsr, denormal ? 0x1f80u : 0x1f80u & ~r.mxcsr_bit);
    EXPECT_EQ(fp.x87, denormal ? 0x37f : 0x37f & ~r.x87_bit);
    EXPECT_EQ(x.mxcsr, 0x1f80u & ~r.mxcsr_bit);
    EXPECT_EQ(x.x87, 0x37f & ~r.x87_bit);
    EXPECT_EQ(fp.result & r.portable, denormal ? r.portable : 0u);
    EXPECT_EQ(x.result & r.portable, 0u);
    // Mask again from all unmasked.
    fp = call(_controlfp, r.portable, r.portable, 0x0000, 0x340);
    x = call(_control87, r.portable, r.portable, 0x0000, 0x340);
    EXPECT_EQ(fp.mxcsr, denormal ? 0u : r.mxcsr_bit);
    EXPECT_EQ(x.mxcsr, r.mxcsr_bit);
    EXPECT_EQ(x.x87, 0x340 | r.x87_bit);
    // Reading: only this unit's bit set shows in the result of its routine.
    fp = call(_controlfp, 0, 0, r.mxcsr_bit, 0x37f);
    x = call(_control87, 0, 0, 0x1f80, uint16_t(0x340 | r.x87_bit));
    EXPECT_EQ(fp.result & 0x8001f, r.portable);
    EXPECT_EQ(x.result & 0x8001f, r.portable);
  }
}

TEST_F(FpEnv, RoundingFieldBothWays) {
  const struct {
    int line;
    uint32_t portable, mxcsr_rc;
    uint16_t x87_rc;
  } rows[] = {{__LINE__, 0, 0, 0},
              {__LINE__, 0x100, 0x2000, 0x400},
              {__LINE__, 0x200, 0x4000, 0x800},
              {__LINE__, 0x300, 0x6000, 0xc00}};
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "table line " << r.line);
    for (control_fn f : {_controlfp, _control87}) {
      // Set from the opposite field value.
      const uint32_t other = r.portable ^ 0x300;
      after a =
          call(f, r.portable, 0x300, 0x1f80 | ((other >> 8) << 13), uint16_t(0x37f | ((other >> 8) << 10)));
      EXPECT_EQ(a.mxcsr & 0x6000, r.mxcsr_rc);
      EXPECT_EQ(a.x87 & 0xc00, r.x87_rc);
      EXPECT_EQ(a.result & 0x300, r.portable);
    }
    // Each routine reads its own unit.
    EXPECT_EQ(call(_controlfp, 0, 0, 0x1f80 | r.mxcsr_rc, 0x37f).result & 0x300, r.portable);
    EXPECT_EQ(call(_control87, 0, 0, 0x1f80, uint16_t(0x37f | r.x87_rc)).result & 0x300, r.portable);
  }
}

TEST_F(FpEnv, PrecisionFieldBothWays) {
  const struct {
    int line;
    uint32_t portable;
    uint16_t pc;
  } rows[] = {{__LINE__, 0x20000, 0x000}, {__LINE__, 0x10000, 0x200}, {__LINE__, 0, 0x300}};
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "table line " << r.line);
    for (uint16_t start : {uint16_t(0x07f), uint16_t(0x27f), uint16_t(0x37f)}) {
      after a = call(_controlfp, r.portable, 0x30000, 0x1f80, start);
      EXPECT_EQ(a.x87 & 0x300, r.pc);
      EXPECT_EQ(a.result & 0x30000, r.portable);
      EXPECT_EQ(a.mxcsr, 0x1f80u);
    }
    EXPECT_EQ(call(_control87, 0, 0, 0x1f80, uint16_t(0x07f | r.pc)).result & 0x30000, r.portable);
  }
  // 0x30000 names no precision; the reserved x87 value reads as 64 bits.
  EXPECT_EQ(call(_controlfp, 0x30000, 0x30000, 0x1f80, 0x27f).x87, 0x27f);
  EXPECT_EQ(call(_controlfp, 0, 0, 0x1f80, 0x17f).result & 0x30000, 0u);
}

TEST_F(FpEnv, DenormalFieldBothWays) {
  const struct {
    int line;
    uint32_t portable, mxcsr_bits;
  } rows[] = {{__LINE__, 0, 0},
              {__LINE__, 0x1000000, 0x8040},
              {__LINE__, 0x2000000, 0x0040},
              {__LINE__, 0x3000000, 0x8000}};
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "table line " << r.line);
    for (uint32_t start : {0x1f80u, 0x9fc0u}) {
      after a = call(_controlfp, r.portable, 0x3000000, start);
      EXPECT_EQ(a.mxcsr, 0x1f80 | r.mxcsr_bits);
      EXPECT_EQ(a.result & 0x3000000, r.portable);
      EXPECT_EQ(a.x87, 0x37f);
    }
    EXPECT_EQ(call(_control87, 0, 0, 0x1f80 | r.mxcsr_bits).result & 0x3000000, r.portable);
  }
}

// A field changes only when the mask covers both of its bits.
TEST_F(FpEnv, HalfAFieldChangesNothing) {
  const uint32_t masks[] = {0x100, 0x200, 0x10000, 0x20000, 0x1000000, 0x2000000};
  for (uint32_t m : masks) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << m);
    for (control_fn f : {_controlfp, _control87}) {
      after a = call(f, 0xffffffffu & ~0x8001fu, m);
      EXPECT_EQ(a.mxcsr, 0x1f80u);
      EXPECT_EQ(a.x87, 0x37f);
    }
  }
  // Nothing in the mask: the current word, unchanged registers.
  after a = call(_controlfp, 0xffffffff, 0, 0x3f80 | 0x8040, 0x77f);
  EXPECT_EQ(a.mxcsr, 0x3f80u | 0x8040);
  EXPECT_EQ(a.x87, 0x77f);
  EXPECT_EQ(a.result, 0x1f | 0x80000u | 0x100 | 0x1000000 | 0);
}

TEST_F(FpEnv, CallsWithKnownOutcomes) {
  after a = call(_controlfp, 0x300, 0x300);
  EXPECT_EQ(a.mxcsr & 0x6000, 0x6000u);
  EXPECT_EQ(a.x87 & 0xc00, 0xc00);
  a = call(_controlfp, 0x80000, 0x80000, 0x1e80, 0x37d);
  EXPECT_EQ(a.mxcsr, 0x1e80u);
  EXPECT_EQ(a.x87, 0x37d);
  a = call(_control87, 0, 0x80000);
  EXPECT_EQ(a.mxcsr, 0x1e80u);
  EXPECT_EQ(a.x87, 0x37d);
  EXPECT_EQ(a.result & 0x80000, 0u);
  a = call(_controlfp, 0x1000000, 0x3000000);
  EXPECT_EQ(a.mxcsr & 0x8040, 0x8040u);
  EXPECT_EQ(a.result & 0x3000000, 0x1000000u);
  a = call(_controlfp, 0x3000000, 0x3000000);
  EXPECT_EQ(a.mxcsr & 0x8040, 0x8000u);
  EXPECT_EQ(a.result & 0x3000000, 0x3000000u);
  // Everything at once: all masked, up, 53 bits, flush only.
  a = call(_control87, 0x8001f | 0x200 | 0x10000 | 0x3000000, 0xffffffff, 0x0000, 0x040);
  EXPECT_EQ(a.mxcsr, 0x1f80u | 0x4000 | 0x8000);
  EXPECT_EQ(a.x87, 0x040 | 0x3f | 0x800 | 0x200);
  EXPECT_EQ(a.result, 0x8001fu | 0x200 | 0x10000 | 0x3000000);
}

// A processor without denormals-are-zero faults on an MXCSR with DAZ set;
// the request then leaves the field clear. Its MXCSR_MASK field reads 0xffbf
// or 0 (which stands for 0xffbf).
TEST_F(FpEnv, NoDenormalsAreZeroOnOldProcessors) {
  for (uint32_t field : {0xffbfu, 0u}) {
    morvat_test::sim_processor p;
    p.sim.mxcsr_mask = field;
    morvat_test::sim_scope scope(p);
    EXPECT_EQ(call(_controlfp, 0x1000000, 0x3000000).mxcsr & 0x8040, 0x8000u);
    EXPECT_EQ(call(_controlfp, 0x2000000, 0x3000000).mxcsr & 0x8040, 0u);
  }
}

// One SSE operation per flag, each kept from being folded.
uint32_t sse_flags_of(double x, double y, char op) {
  set_mxcsr(mxcsr() & ~0x3fu);
  switch (op) {
    case '+': __asm__ volatile("addsd %1, %0" : "+x"(x) : "x"(y)); break;
    case '*': __asm__ volatile("mulsd %1, %0" : "+x"(x) : "x"(y)); break;
    default: __asm__ volatile("divsd %1, %0" : "+x"(x) : "x"(y)); break;
  }
  return _statusfp();
}

TEST_F(FpEnv, StatusAfterRealSseExceptions) {
  const double tiny = 0x1p-1022, huge = 0x1.fffffffffffffp1023;
  const struct {
    int line;
    double x, y;
    char op;
    uint32_t status;
  } rows[] = {
      {__LINE__, 1.0, tiny, '+', 0x1},  {__LINE__, tiny, tiny, '*', 0x3},
      {__LINE__, huge, huge, '*', 0x5}, {__LINE__, 1.0, 0.0, '/', 0x8},
      {__LINE__, 0.0, 0.0, '/', 0x10},  {__LINE__, 0x1p-1074, 1.0, '*', 0x80000},
      {__LINE__, 3.0, 2.0, '+', 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "table line " << r.line);
    EXPECT_EQ(sse_flags_of(r.x, r.y, r.op), r.status);
    EXPECT_EQ(_status87(), 0u);
  }
  sse_flags_of(1.0, 0.0, '/');
  EXPECT_EQ(_clearfp(), 0x8u);
  EXPECT_EQ(_clearfp(), 0u);
  EXPECT_EQ(mxcsr() & 0x3f, 0u);
}

TEST_F(FpEnv, StatusAfterRealX87Exceptions) {
  double one = 1.0, zero = 0.0;
  __asm__ volatile("fldl %1\n\tfdivl %2\n\tfstpl %0" : "=m"(one) : "m"(one), "m"(zero));
  EXPECT_EQ(_status87(), 0x8u);
  EXPECT_EQ(_statusfp(), 0u);
  EXPECT_EQ(x87sw() & 0x3f, 0x4);
  // _clear87 reads the x87 flags and clears both units.
  sse_flags_of(1.0, 0x1p-1022, '+');
  EXPECT_EQ(_clear87(), 0x8u);
  EXPECT_EQ(x87sw() & 0x3f, 0);
  EXPECT_EQ(mxcsr() & 0x3f, 0u);
  // x87 invalid: square root of -1.
  double m1 = -1.0;
  __asm__ volatile("fldl %1\n\tfsqrt\n\tfstpl %0" : "=m"(m1) : "m"(m1));
  EXPECT_EQ(_clear87(), 0x10u);
}

TEST_F(FpEnv, RawX87Words) {
  uint16_t cw = 0x27f, got = 0;
  set_fp_controlword(&cw);
  get_fp_controlword(&got);
  EXPECT_EQ(got, 0x27f);

  double one = 1.0, zero = 0.0;
  __asm__ volatile("fldl %1\n\tfdivl %2\n\tfstpl %0" : "=m"(one) : "m"(one), "m"(zero));
  uint16_t sw = 0;
  get_fp_statusword(&sw);
  EXPECT_EQ(sw & 0x3f, 0x4);

  // FNSAVE reinitialises the unit; FRSTOR brings back the control word and
  // the pending flag.
  alignas(16) unsigned char area[108] = {};
  save_fp_state(area);
  EXPECT_EQ(x87cw(), 0x37f);
  EXPECT_EQ(x87sw() & 0x3f, 0);
  uint16_t saved_cw;
  __builtin_memcpy(&saved_cw, area, 2);
  EXPECT_EQ(saved_cw, 0x27f);
  restore_fp_state(area);
  EXPECT_EQ(x87cw(), 0x27f);
  EXPECT_EQ(x87sw() & 0x3f, 0x4);
  __asm__ volatile("fnclex");
}

}  // namespace
