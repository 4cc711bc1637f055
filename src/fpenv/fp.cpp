// Portable floating-point control and status words over the two units of
// the processor: the SSE unit's MXCSR and the x87 control and status words.
//
// The portable words name each exception once; the tables below say where
// each bit lives in either unit. Nothing is kept between calls: every
// routine reads the calling thread's registers and writes them back.

#include <cstdint>

#include "common/processor.h"
#include "morvat.h"

namespace {

// MXCSR fields.
constexpr uint32_t kMxcsrFlags = 0x3f;
constexpr uint32_t kMxcsrDaz = 0x40;
constexpr uint32_t kMxcsrFtz = 0x8000;
constexpr uint32_t kMxcsrRound = 0x6000;
constexpr int kMxcsrRoundShift = 13;
// x87 control word fields.
constexpr uint16_t kX87Round = 0xc00;
constexpr int kX87RoundShift = 10;
constexpr uint16_t kX87Precision = 0x300;

// Portable control word fields.
constexpr uint32_t kRound = 0x300;
constexpr int kRoundShift = 8;
constexpr uint32_t kPrecision = 0x30000;
constexpr uint32_t kDenormal = 0x3000000;
constexpr uint32_t kDenormalMask = 0x80000;

// One row per exception: its portable bit (mask in the control word, flag
// in the status word), its MXCSR mask bit, and its bit in the x87 control
// word, which is also its flag bit in both MXCSR and the x87 status word.
struct exception_row {
  uint32_t portable;
  uint32_t mxcsr_mask;
  uint16_t x87;
};
constexpr exception_row kExceptions[] = {
    {0x1, 0x1000, 0x20},          // inexact
    {0x2, 0x800, 0x10},           // underflow
    {0x4, 0x400, 0x8},            // overflow
    {0x8, 0x200, 0x4},            // division by zero
    {0x10, 0x80, 0x1},            // invalid operation
    {kDenormalMask, 0x100, 0x2},  // denormal operand
};

// Denormal handling: portable field value -> MXCSR bits, indexed by the
// field's value >> 24.
constexpr uint32_t kDenormalToMxcsr[4] = {0, kMxcsrFtz | kMxcsrDaz, kMxcsrDaz, kMxcsrFtz};

inline uint32_t read_mxcsr() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
inline void write_mxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
inline uint16_t read_x87_control() {
  uint16_t v;
  __asm__ volatile("fnstcw %0" : "=m"(v));
  return v;
}
inline void write_x87_control(uint16_t v) { __asm__ volatile("fldcw %0" : : "m"(v)); }
inline uint16_t read_x87_status() {
  uint16_t v;
  __asm__ volatile("fnstsw %0" : "=m"(v));
  return v;
}

// The MXCSR bits this processor accepts: setting any other bit faults.
// Processors without denormals-are-zero leave the field 0, which stands
// for the default 0xffbf.
uint32_t mxcsr_writable() {
  uint32_t mask = morvat::fxsave_mxcsr_mask();
  return mask ? mask : 0xffbf;
}

uint32_t status_from_flags(uint32_t flags) {
  uint32_t out = 0;
  for (const exception_row &e : kExceptions)
    if (flags & e.x87) out |= e.portable;
  return out;
}

enum class unit { sse, x87 };

// Both _controlfp and _control87: `which` chooses where the exception masks
// and the rounding field of the result come from, and whether the
// denormal-operand mask may be changed.
uint32_t control(uint32_t value, uint32_t mask, unit which) {
  auto covers = [mask](uint32_t field) { return (mask & field) == field; };
  const uint32_t changeable = which == unit::x87 ? mask : mask & ~kDenormalMask;

  uint32_t mxcsr = read_mxcsr();
  if (covers(kDenormal)) {
    uint32_t bits = kDenormalToMxcsr[(value & kDenormal) >> 24];
    // Denormals-are-zero where the processor has it; a request for it
    // elsewhere keeps the field clear instead of faulting.
    if ((bits & kMxcsrDaz) && !(mxcsr_writable() & kMxcsrDaz)) bits &= ~kMxcsrDaz;
    mxcsr = (mxcsr & ~(kMxcsrFtz | kMxcsrDaz)) | bits;
  }
  uint16_t x87 = read_x87_control();
  for (const exception_row &e : kExceptions) {
    if (!(changeable & e.portable)) continue;
    const bool masked = value & e.portable;
    mxcsr = masked ? mxcsr | e.mxcsr_mask : mxcsr & ~e.mxcsr_mask;
    x87 = masked ? x87 | e.x87 : x87 & ~e.x87;
  }
  if (covers(kRound)) {
    const uint32_t rc = (value & kRound) >> kRoundShift;
    mxcsr = (mxcsr & ~kMxcsrRound) | rc << kMxcsrRoundShift;
    x87 = uint16_t((x87 & ~kX87Round) | rc << kX87RoundShift);
  }
  write_mxcsr(mxcsr);
  if (covers(kPrecision)) {
    switch (value & kPrecision) {
      case 0x20000: x87 = uint16_t(x87 & ~kX87Precision); break;            // 24 bits
      case 0x10000: x87 = uint16_t((x87 & ~kX87Precision) | 0x200); break;  // 53 bits
      case 0: x87 |= kX87Precision; break;                                  // 64 bits
      default: break;  // 0x30000 names no precision: unchanged
    }
  }
  write_x87_control(x87);

  // The result describes the registers as written.
  mxcsr = read_mxcsr();
  x87 = read_x87_control();
  uint32_t out = 0;
  switch (mxcsr & (kMxcsrFtz | kMxcsrDaz)) {
    case kMxcsrFtz | kMxcsrDaz: out |= 0x1000000; break;
    case kMxcsrDaz: out |= 0x2000000; break;
    case kMxcsrFtz: out |= 0x3000000; break;
    default: break;
  }
  switch (x87 & kX87Precision) {
    case 0: out |= 0x20000; break;
    case 0x200: out |= 0x10000; break;
    default: break;  // 64 bits, and the reserved value 0x100
  }
  for (const exception_row &e : kExceptions)
    if (which == unit::sse ? (mxcsr & e.mxcsr_mask) : (x87 & e.x87)) out |= e.portable;
  const uint32_t rc =
      which == unit::sse ? (mxcsr & kMxcsrRound) >> kMxcsrRoundShift : (x87 & kX87Round) >> kX87RoundShift;
  return out | rc << kRoundShift;
}

void clear_both() {
  write_mxcsr(read_mxcsr() & ~kMxcsrFlags);
  __asm__ volatile("fnclex");
}

}  // namespace

extern "C" {

MORVAT_API uint32_t _controlfp(uint32_t value, uint32_t mask) { return control(value, mask, unit::sse); }
MORVAT_API uint32_t _control87(uint32_t value, uint32_t mask) { return control(value, mask, unit::x87); }

MORVAT_API uint32_t _statusfp(void) { return status_from_flags(read_mxcsr() & kMxcsrFlags); }
MORVAT_API uint32_t _status87(void) { return status_from_flags(read_x87_status() & kMxcsrFlags); }

MORVAT_API uint32_t _clearfp(void) {
  const uint32_t status = _statusfp();
  clear_both();
  return status;
}
MORVAT_API uint32_t _clear87(void) {
  const uint32_t status = _status87();
  clear_both();
  return status;
}

MORVAT_API void save_fp_state(void *area) {
  __asm__ volatile("fnsave %0" : "=m"(*static_cast<char(*)[108]>(area)));
}
MORVAT_API void restore_fp_state(const void *area) {
  __asm__ volatile("frstor %0" : : "m"(*static_cast<const char(*)[108]>(area)));
}
MORVAT_API void get_fp_statusword(uint16_t *p) { __asm__ volatile("fnstsw %0" : "=m"(*p)); }
MORVAT_API void get_fp_controlword(uint16_t *p) { __asm__ volatile("fnstcw %0" : "=m"(*p)); }
MORVAT_API void set_fp_controlword(const uint16_t *p) { __asm__ volatile("fldcw %0" : : "m"(*p)); }

}  // extern "C"
