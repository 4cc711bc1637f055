// Constant-propagation check: compiled code passes the value the compiler
// assumed for a formal argument, a return value or a global variable and
// the value actually there; a difference is reported on standard output
// and ends the process.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvat.h"
#include "msg/kvr_msg.h"

// The substitution word of the last report, kept where a debugger finds it.
extern "C" char ipo_check_cp_buf[64] asm("_IPO_Check_CP.buf");
char ipo_check_cp_buf[64];

namespace {

enum : int {
  kMsgSubstitution = 1,    // "... (%s substitution):"
  kMsgFirstKindWord = 2,   // FORMAL, RETURN, GLOBAL
  kMsgFirstValueLine = 5,  // one per value type
  kMsgBadArgument = 11,
};

enum value_type : uint32_t { kI32, kSI32, kF32, kI64, kSI64, kF64, kTypes };

float f32(uint64_t w) {
  float f;
  const uint32_t low = uint32_t(w);
  std::memcpy(&f, &low, sizeof f);
  return f;
}

double f64(uint64_t w) {
  double d;
  std::memcpy(&d, &w, sizeof d);
  return d;
}

// Standard output is buffered when it is not a terminal: the report must
// reach it before abort() discards the buffer.
[[noreturn]] void end_report() {
  std::fflush(stdout);
  std::abort();
}

[[noreturn]] void bad_argument() {
  __libkvr_print(0, kMsgBadArgument, 0);
  end_report();
}

bool agree(uint32_t type, uint64_t a, uint64_t a2, uint64_t b, uint64_t b2) {
  switch (type) {
    case kF32: return f32(a) == f32(b);  // IEEE: +0 == -0, NaN != NaN
    case kF64: return f64(a) == f64(b);
    case kI64:
    case kSI64: return a == b && a2 == b2;
    default: return a == b;
  }
}

}  // namespace

extern "C" void _IPO_Check_CP(int32_t kind, uint32_t type, uint64_t assumed, uint64_t assumed2,
                              uint64_t actual, uint64_t actual2) {
  if (type >= kTypes) bad_argument();
  if (agree(type, assumed, assumed2, actual, actual2)) return;
  // The kind picks a message: anything but the three kinds would pick one
  // outside their words.
  if (kind < 0 || kind > 2) bad_argument();

  std::snprintf(ipo_check_cp_buf, sizeof ipo_check_cp_buf, "%s",
                __libkvr_get_msg(kMsgFirstKindWord + kind, 0));
  __libkvr_print(0, kMsgSubstitution, 1, ipo_check_cp_buf);
  const int line = kMsgFirstValueLine + int(type);
  switch (type) {
    case kF32: __libkvr_print(0, line, 2, double(f32(assumed)), double(f32(actual))); break;
    case kF64: __libkvr_print(0, line, 2, f64(assumed), f64(actual)); break;
    case kI64:
    case kSI64: __libkvr_print(0, line, 4, assumed, assumed2, actual, actual2); break;
    default: __libkvr_print(0, line, 2, assumed, actual);
  }
  end_report();
}
