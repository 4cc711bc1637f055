/*
 * Runs a quad routine or libgcc's __float128 arithmetic with one rounding mode set and reports the
 * result and the flags raised. run() and the oracle leave MXCSR as they found it, apart from the
 * oracle's rounding mode, which set_oracle_mode() owns. build_of() picks the entry point or the
 * 'L' or 'A' build, so all three can be compared against the oracle. The remaining functions name
 * modes, operations and flags for failure messages.
 */
#include "quad_util.h"

#include <cfenv>
#include <cstdio>

namespace morvat_test {

const char *mode_name(mode m) {
  static const char *const names[] = {"nearest", "down", "up", "toward zero"};
  // Indexed by the MXCSR field value, so m must be 0 to 3.
  return names[m];
}
const char *op_name(op o) {
  static const char *const names[] = {"add", "sub", "mul", "div"};
  return names[int(o)];
}

std::string hex(const q128 &x) {
  char buf[48];
  // 16 hex digits, a colon, 16 more and the terminator take 34 bytes.
  std::snprintf(buf, sizeof buf, "%016llx:%016llx", (unsigned long long)x.hi, (unsigned long long)x.lo);
  return buf;
}

std::string flag_names(uint32_t flags) {
  std::string s;
  const struct {
    uint32_t bit;
    const char *name;
  } names[] = {{kI, "invalid "}, {kZ, "divbyzero "}, {kO, "overflow "}, {kU, "underflow "}, {kP, "inexact "}};
  for (const auto &n : names)
    if (flags & n.bit) s += n.name;
  return s.empty() ? "none" : s;
}

uint32_t read_mxcsr() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
void write_mxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }

outcome run(quad_fn f, const q128 &a, const q128 &b, mode m) {
  const uint32_t saved = read_mxcsr();
  // Clears the six flag bits and the rounding field (bits 13 and 14) and puts m there, so kUp (2)
  // gives 0x4000 in that field.
  const uint32_t control = (saved & ~0x603fu) | (m << 13);
  write_mxcsr(control);
  outcome o;
  alignas(16) q128 x = a, y = b;
  f(&o.r, &x, &y);
  const uint32_t after = read_mxcsr();
  write_mxcsr(saved);
  o.flags = after & 0x3f;
  // Everything except the flags must match what went in, so a routine that changes the mode, masks
  // or FTZ/DAZ fails.
  o.control_kept = (after & ~0x3fu) == control;
  return o;
}

quad_fn entry_of(op o) {
  switch (o) {
    case op::add: return __addq;
    case op::sub: return __subq;
    case op::mul: return __mulq;
    default: return __divq;
  }
}

namespace {

// A build of addition or subtraction: the entry point's sign test in front
// of that build's magnitude routines (Same for equal signs).
template <quad_fn Same, quad_fn Different>
void behind_sign_test(q128 *r, const q128 *a, const q128 *b) {
  ((a->hi ^ b->hi) >> 63 ? Different : Same)(r, a, b);
}

}  // namespace

quad_fn build_of(op o, char letter) {
  const bool l = letter == 'L';
  // Any letter other than 'L' or 'A', 0 included, gives the entry point.
  if (letter != 'L' && letter != 'A') return entry_of(o);
  switch (o) {
    case op::add:
      return l ? behind_sign_test<addq_abs_L, subq_abs_L> : behind_sign_test<addq_abs_A, subq_abs_A>;
    case op::sub:
      return l ? behind_sign_test<subq_abs_L, addq_abs_L> : behind_sign_test<subq_abs_A, addq_abs_A>;
    case op::mul: return l ? morvat_mulq_L : morvat_mulq_A;
    default: return l ? morvat_divq_L : morvat_divq_A;
  }
}

void set_oracle_mode(mode m) {
  static const int rounding[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  fesetround(rounding[m]);
}

outcome oracle(op o, const q128 &a, const q128 &b) {
  // Clear the flags of both units without the cost of a whole environment.
  __asm__ volatile("fnclex");
  // Clears only the flag bits, so the rounding mode set by set_oracle_mode stays.
  write_mxcsr(read_mxcsr() & ~0x3fu);
  __float128 x, y;
  std::memcpy(&x, &a, 16);
  std::memcpy(&y, &b, 16);
  volatile __float128 r;
  switch (o) {
    case op::add: r = x + y; break;
    case op::sub: r = x - y; break;
    case op::mul: r = x * y; break;
    default: r = x / y; break;
  }
  uint16_t x87;
  __asm__ volatile("fnstsw %0" : "=m"(x87));
  outcome out;
  const __float128 v = r;
  std::memcpy(&out.r, &v, 16);
  // kFlags (0x3d) keeps the five flags and drops bit 0x2.
  out.flags = (x87 | read_mxcsr()) & kFlags;
  out.control_kept = true;
  // Leaves the x87 flags clear after each call.
  __asm__ volatile("fnclex");
  return out;
}

// A non-NaN operand never wins; a quiet NaN beats a signaling one; otherwise the larger
// significand wins, comparing hi without its sign and then lo; on a full tie a is picked if
// negative, else b.
q128 nan_rule(const q128 &a, const q128 &b) {
  using morvat::quad::is_nan;
  const uint64_t quiet = 1ull << 47, sign = 1ull << 63;
  q128 pick;
  if (!is_nan(b)) {
    pick = a;
  } else if (!is_nan(a)) {
    pick = b;
  } else if (((a.hi ^ b.hi) & quiet) != 0) {
    pick = (a.hi & quiet) ? a : b;
  } else {
    const uint64_t ma = a.hi & ~sign, mb = b.hi & ~sign;
    if (ma != mb)
      pick = ma > mb ? a : b;
    else if (a.lo != b.lo)
      pick = a.lo > b.lo ? a : b;
    else
      pick = (a.hi & sign) ? a : b;
  }
  // Setting bit 47 quiets a signaling NaN.
  pick.hi |= quiet;
  return pick;
}

}  // namespace morvat_test
