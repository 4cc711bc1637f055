// Calling the quad routines under a chosen rounding mode with the flags
// they raise, and GCC's __float128 (libgcc) as the oracle.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "morvat.h"
#include "quad/quad.h"

extern "C" {
// The magnitude routines' builds (internal to the library).
void addq_abs_L(morvat_binary128 *, const morvat_binary128 *, const morvat_binary128 *) asm("addq_abs.L");
void addq_abs_A(morvat_binary128 *, const morvat_binary128 *, const morvat_binary128 *) asm("addq_abs.A");
void subq_abs_L(morvat_binary128 *, const morvat_binary128 *, const morvat_binary128 *) asm("subq_abs.L");
void subq_abs_A(morvat_binary128 *, const morvat_binary128 *, const morvat_binary128 *) asm("subq_abs.A");
}

namespace morvat_test {

using q128 = morvat_binary128;
using quad_fn = void (*)(q128 *, const q128 *, const q128 *);

// MXCSR flag bits, as the tables write them.
enum : uint32_t { kI = 0x1, kZ = 0x4, kO = 0x8, kU = 0x10, kP = 0x20, kFlags = 0x3d };
// Rounding modes by their MXCSR field value.
enum mode : uint32_t { kNear = 0, kDown = 1, kUp = 2, kZero = 3 };
constexpr mode kModes[] = {kNear, kDown, kUp, kZero};
const char *mode_name(mode m);

inline q128 q(uint64_t hi, uint64_t lo) { return q128{lo, hi}; }
inline bool same(const q128 &a, const q128 &b) { return a.hi == b.hi && a.lo == b.lo; }
std::string hex(const q128 &x);
std::string flag_names(uint32_t flags);

uint32_t read_mxcsr();
void write_mxcsr(uint32_t v);

// The result and the MXCSR flags of f(a, b), run with only the mode set
// and all flags clear; also checks that the control bits came back as
// they went in (*control_kept).
struct outcome {
  q128 r;
  uint32_t flags;
  bool control_kept;
};
outcome run(quad_fn f, const q128 &a, const q128 &b, mode m);

enum class op { add, sub, mul, div };
const char *op_name(op o);
quad_fn entry_of(op o);

// The entry point of an operation, or one of its builds ('L', 'A'); for
// addition and subtraction a build stands behind the entry point's sign test.
quad_fn build_of(op o, char letter);

// libgcc's result and flags in the rounding mode that set_oracle_mode set
// (it signals in MXCSR and the x87 status word; both are read).
void set_oracle_mode(mode m);
outcome oracle(op o, const q128 &a, const q128 &b);

// The NaN result the library promises when a or b is a NaN: the x87
// selection rule, quieted.
q128 nan_rule(const q128 &a, const q128 &b);

}  // namespace morvat_test
