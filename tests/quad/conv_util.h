// Running the conversions and comparisons under a chosen rounding mode with
// the flags they raise, the bit patterns of the other formats, and libgcc's
// flags (which it raises in MXCSR and in the x87 status word).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "quad_util.h"

namespace morvat_test {

using u128 = unsigned __int128;
using i128 = __int128;
using cq = morvat_complex128;

// Runs f with only mode m set and all flags clear; returns the MXCSR flags
// it raised and, through *control_kept, whether it left the control bits as
// they were.
template <class F>
uint32_t flags_of(mode m, F &&f, bool *control_kept = nullptr) {
  const uint32_t saved = read_mxcsr();
  const uint32_t control = (saved & ~0x603fu) | (m << 13);
  write_mxcsr(control);
  f();
  const uint32_t after = read_mxcsr();
  write_mxcsr(saved);
  if (control_kept) *control_kept = (after & ~0x3fu) == control;
  return after & 0x3f;
}

// libgcc's flags for f, in the rounding mode set_oracle_mode set.
template <class F>
uint32_t oracle_flags(F &&f) {
  __asm__ volatile("fnclex");
  write_mxcsr(read_mxcsr() & ~0x3fu);
  f();
  uint16_t x87;
  __asm__ volatile("fnstsw %0" : "=m"(x87));
  const uint32_t flags = (x87 | read_mxcsr()) & kFlags;
  __asm__ volatile("fnclex");
  write_mxcsr(read_mxcsr() & ~0x3fu);
  return flags;
}

template <class To, class From>
inline To bits(const From &v) {
  static_assert(sizeof(To) <= sizeof(From));
  To t;
  std::memcpy(&t, &v, sizeof t);
  return t;
}
inline float f32(uint32_t b) { return bits<float>(b); }
inline double f64(uint64_t b) { return bits<double>(b); }
inline long double f80(uint64_t sig, uint16_t se) {
  long double v = 0;
  std::memcpy(&v, &sig, 8);
  std::memcpy(reinterpret_cast<char *>(&v) + 8, &se, 2);
  return v;
}
// The 80 significant bits of a long double: exponent word, significand.
inline std::string hex80(long double v) {
  uint64_t sig;
  uint16_t se;
  std::memcpy(&sig, &v, 8);
  std::memcpy(&se, reinterpret_cast<const char *>(&v) + 8, 2);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04x:%016llx", se, (unsigned long long)sig);
  return buf;
}
inline std::string hex128(u128 v) { return hex(q(uint64_t(v >> 64), uint64_t(v))); }
inline u128 u(uint64_t hi, uint64_t lo) { return u128(hi) << 64 | lo; }

inline __float128 f128(const q128 &x) { return bits<__float128>(x); }
inline q128 q_of(__float128 v) { return bits<q128>(v); }

}  // namespace morvat_test
