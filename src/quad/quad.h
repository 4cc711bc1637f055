// binary128 internals shared by every quad routine: the layout, the
// constant tables, the rounding mode, the exception flags and the NaN rule.
// The rounding unit that turns an exact intermediate into a stored result
// is in round.h.
#pragma once

#include <cstdint>

#include "morvat.h"

namespace morvat::quad {

// A binary128 value as two 64-bit words (little-endian: low word first).
using binary128 = ::morvat_binary128;

constexpr uint64_t kSign = 1ull << 63;
constexpr int kExpShift = 48;
constexpr uint32_t kExpMax = 0x7fff;  // infinities and NaNs
constexpr int kBias = 16383;
constexpr uint64_t kFracHi = (1ull << 48) - 1;  // fraction bits 111..64
constexpr uint64_t kImplicit = 1ull << 48;      // the implicit bit in the high word
constexpr uint64_t kQuiet = 1ull << 47;

inline uint32_t exponent(uint64_t hi) { return uint32_t(hi >> kExpShift) & kExpMax; }
inline bool is_nan(const binary128 &x) {
  return (x.hi & ~kSign) > (uint64_t(kExpMax) << kExpShift) ||
         ((x.hi & ~kSign) == (uint64_t(kExpMax) << kExpShift) && x.lo != 0);
}
inline bool is_signaling(const binary128 &x) { return is_nan(x) && !(x.hi & kQuiet); }

// Read-only constants, indexed by the sign of the result (0 positive).
extern "C" const binary128 _zerosq[2];
extern "C" const binary128 _infsq[2];
extern "C" const binary128 _maxnumq[2];
extern "C" const binary128 QNaNIndefiniteq;

// An operand read word by word into general registers, where all the
// work on it happens.
inline binary128 load(const binary128 *p) {
  binary128 v;
  v.lo = p->lo;
  v.hi = p->hi;
  return v;
}

inline void store(binary128 *r, uint64_t hi, uint64_t lo) {
  r->lo = lo;
  r->hi = hi;
}
inline void store(binary128 *r, const binary128 &v) { store(r, v.hi, v.lo); }
inline unsigned sign_index(uint64_t sign) { return unsigned(sign >> 63); }

// The rounding-control field of MXCSR. Nothing else there is consulted:
// flush-to-zero and denormals-are-zero do not apply to quad arithmetic.
// `away` (from zero) is no MXCSR mode: only integer conversions with an
// unknown rounding selector use it.
enum class rounding : uint32_t { nearest = 0, down = 1, up = 2, zero = 3, away = 4 };
inline rounding rounding_mode() {
  uint32_t csr;
  __asm__ volatile("stmxcsr %0" : "=m"(csr));
  return rounding((csr >> 13) & 3);
}

// The rounding mode as one SSE operation shows it, in place of a read of
// MXCSR (stmxcsr is slow on many processors). The two lanes of
// (1, -1) + (0.75, -0.75) units in the last place of 1 round to a
// magnitude of 1 + 2^-52 in nearest mode and when the mode rounds toward
// the lane's sign, to 1 otherwise: lane 0 tells nearest-or-up, lane 1
// nearest-or-down. Their lowest fraction bits, moved to the sign
// positions, read 3 - RC. Operands and results are normal numbers, so
// flush-to-zero and denormals-are-zero change nothing.
//
// The operation is inexact: it raises inexact, and traps there when the
// caller unmasked it, as the separate signalling operation would. Only a
// routine that raises inexact at that point may use it.
// probe_raising_inexact returns the two bits: 3 nearest, 2 down, 1 up, 0
// toward zero.
inline unsigned probe_raising_inexact() {
  using v2d = double __attribute__((vector_size(16)));
  alignas(16) static constexpr v2d kOne = {1.0, -1.0}, kPart = {0x3p-54, -0x3p-54};
  v2d v = kOne;
  __asm__ volatile("addpd %1, %0" : "+x"(v) : "m"(kPart));
  int mask;
  __asm__("psllq $63, %1\n\tmovmskpd %1, %0" : "=r"(mask), "+x"(v));
  return unsigned(mask);
}
inline rounding rounding_mode_raising_inexact() { return rounding(probe_raising_inexact() ^ 3); }

// Whether the mode is down, from an exact operation that raises nothing:
// 1 - 1 is -0 only when rounding toward -infinity.
inline bool rounding_down_silent() {
  double v = 1.0;
  __asm__ volatile("subsd %1, %0" : "+x"(v) : "x"(1.0));
  int mask;
  __asm__("movmskpd %1, %0" : "=r"(mask) : "x"(v));
  return mask & 1;
}

// Each IEEE exception is signalled by one SSE double operation that the
// processor carries out for real: it sets the sticky flag in MXCSR and
// traps where the caller unmasked the exception. The asm keeps the
// compiler from folding or dropping it.
namespace detail {
inline void sse_add(double x, double y) { __asm__ volatile("addsd %1, %0" : "+x"(x) : "x"(y)); }
inline void sse_mul(double x, double y) { __asm__ volatile("mulsd %1, %0" : "+x"(x) : "x"(y)); }
inline void sse_div(double x, double y) { __asm__ volatile("divsd %1, %0" : "+x"(x) : "x"(y)); }
constexpr double kTiny = 0x1p-1022;               // smallest normal double
constexpr double kHuge = 0x1.fffffffffffffp1023;  // largest finite double
}  // namespace detail
// 1 + 0.75 units in its last place: both operands near 1, since an
// addition of operands far apart in magnitude (1 + 2^-1022) is much slower
// on some processors.
inline void raise_inexact() { detail::sse_add(1.0, 0x3p-54); }
inline void raise_overflow() { detail::sse_mul(detail::kHuge, detail::kHuge); }   // with inexact
inline void raise_underflow() { detail::sse_mul(detail::kTiny, detail::kTiny); }  // with inexact
inline void raise_invalid() { detail::sse_div(0.0, 0.0); }
inline void raise_divbyzero() { detail::sse_div(1.0, 0.0); }

// The NaN result of an operation with at least one NaN operand: the only
// NaN, or of two the quiet one, else the larger magnitude (a on a tie if a
// is negative). Stored quieted; invalid unless every NaN was quiet.
void propagate_nan(binary128 *r, const binary128 &a, const binary128 &b);
// The default NaN of an invalid operation without NaN operands; raises invalid.
void store_default_nan(binary128 *r);
// The result of an overflow with this sign: the largest finite value where
// the mode rounds toward zero for that sign, infinity otherwise. Raises
// overflow and inexact.
void store_overflow(binary128 *r, uint64_t sign, rounding mode);

// A subnormal significand (high fraction word, low word; not zero) shifted
// left until its leading bit sits at the implicit position. Returns the
// shift; the operand's exponent becomes 1 - shift.
inline int normalize_subnormal(uint64_t &hi, uint64_t &lo) {
  const int shift = hi ? __builtin_clzll(hi) - 15 : __builtin_clzll(lo) + 49;
  if (shift >= 64) {
    hi = lo << (shift - 64);
    lo = 0;
  } else {
    hi = (hi << shift) | (lo >> 1 >> (63 - shift));
    lo <<= shift;
  }
  return shift;
}

}  // namespace morvat::quad
