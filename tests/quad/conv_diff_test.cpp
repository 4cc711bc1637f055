// Conversions and comparisons against GCC's __float128 and __int128 (libgcc)
// on random values drawn per class and shaped around the rounding position
// of each target, in all four rounding modes, result bits and flags.
//
// Where this library's rules differ from libgcc's on purpose, the expected
// outcome comes from a model built on libgcc's exact operations instead:
// out-of-range integer results (only the sign bit set), rounding selectors,
// NaNs into binary128 (kept signaling, no flag), quiet equality on
// signaling NaNs, the silent rounding of integers into floating types, and
// -2^127 to a signed 128-bit integer (invalid).
//
// MORVAT_QUAD_CONV_VALUES=N sets the values per conversion and mode.

#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <functional>

#include "conv_util.h"

extern "C" {
// libgcc's conversions, named so that the oracle is plain to see.
__float128 __extendsftf2(float);
__float128 __extenddftf2(double);
__float128 __extendxftf2(long double);
}

namespace morvat_test {
namespace {

size_t values_per_mode() {
  const char *s = std::getenv("MORVAT_QUAD_CONV_VALUES");
  return s && *s ? std::strtoull(s, nullptr, 10) : 6000;
}

struct rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint64_t below(uint64_t n) { return next() % n; }
};

// The low k bits of v (k in 1..128) replaced by a pattern that is hard to
// round: zero, a tie, just below or above a tie, all ones, or random.
u128 shape_low(rng &g, u128 v, int k) {
  const u128 mask = k >= 128 ? ~u128(0) : (u128(1) << k) - 1;
  const u128 half = u128(1) << (k - 1);
  u128 low;
  switch (g.below(6)) {
    case 0: low = 0; break;
    case 1: low = half; break;
    case 2: low = half - 1; break;
    case 3: low = half + 1; break;
    case 4: low = mask; break;
    default: low = v & mask; break;
  }
  return (v & ~mask) | low;
}

// A binary128 value: special classes now and then, otherwise an exponent
// near one of `centers` (or anywhere), with the fraction shaped below the
// bit that the target keeps last (`kept` = significant bits of the target,
// or 0 for integer targets, whose last kept bit is the units bit).
q128 draw_q(rng &g, const std::vector<int> &centers, int kept) {
  const uint64_t sign = g.next() & (1ull << 63);
  u128 frac = u(g.next(), g.next()) & ((u128(1) << 112) - 1);
  switch (g.below(24)) {
    case 0: return q(sign, 0);
    case 1: return q(sign | 0x7fff000000000000, 0);
    case 2: return q(sign | 0x7fff800000000000 | uint64_t(frac >> 64) >> 1, uint64_t(frac));
    case 3: return q(sign | 0x7fff000000000000 | (uint64_t(frac >> 64) & 0x7fffffffffff), uint64_t(frac) | 1);
    case 4:
      frac = shape_low(g, frac, 1 + int(g.below(112)));
      return q(sign | uint64_t(frac >> 64), uint64_t(frac) | 1);
    default: break;
  }
  int e = g.below(8) == 0 ? 1 + int(g.below(32766)) : centers[g.below(centers.size())] + int(g.below(9)) - 4;
  if (e < 1) e = 1;
  if (e > 32766) e = 32766;
  // The fraction bits below the last kept bit.
  int cut = kept ? 113 - kept : 112 - (e - 16383);
  if (cut < 0) cut = 0;
  if (kept && e < centers[0]) cut += centers[0] - e;  // below the target's normal range
  if (g.below(2)) {
    int k = cut + int(g.below(5)) - 2;
    if (k >= 1 && k <= 112) frac = shape_low(g, frac, k);
  } else {
    frac = shape_low(g, frac, 1 + int(g.below(112)));
  }
  if (g.below(8) == 0)
    frac |=
        ((u128(1) << 112) - 1) & ~((u128(1) << (cut < 112 ? cut : 112)) - 1);  // carries into the next binade
  return q(sign | uint64_t(e) << 48 | uint64_t(frac >> 64), uint64_t(frac));
}

// Collects mismatches and reports the first few with their inputs.
struct checker {
  int failures = 0;
  template <class T>
  void expect(const char *what, const std::string &input, mode m, const T &got, const T &want) {
    if (got == want || ++failures > 8) return;
    ADD_FAILURE() << what << " of " << input << " in " << mode_name(m) << ": got "
                  << testing::PrintToString(got) << ", want " << testing::PrintToString(want);
  }
};

std::string flags_str(uint32_t f) { return flag_names(f); }

// ---- binary128 to float, double, long double -----------------------------------

TEST(QuadConvDiff, ToFloatingTypes) {
  rng g{0x1234567};
  checker ck;
  const size_t n = values_per_mode();
  for (mode m : kModes) {
    set_oracle_mode(m);
    for (size_t i = 0; i < n; ++i) {
      {
        alignas(16) const q128 a = draw_q(g, {15360, 15307, 17406, 16383}, 53);
        double ours = 0, theirs = 0;
        const uint32_t fo = flags_of(m, [&] { ours = __qtod(&a); });
        const uint32_t ft = oracle_flags([&] { theirs = double(f128(a)); });
        ck.expect("__qtod", hex(a), m, bits<uint64_t>(ours), bits<uint64_t>(theirs));
        ck.expect("__qtod flags", hex(a), m, flags_str(fo), flags_str(ft));
      }
      {
        alignas(16) const q128 a = draw_q(g, {16256, 16232, 16510, 16383}, 24);
        float ours = 0, theirs = 0;
        const uint32_t fo = flags_of(m, [&] { ours = __qtof(&a); });
        const uint32_t ft = oracle_flags([&] { theirs = float(f128(a)); });
        ck.expect("__qtof", hex(a), m, bits<uint32_t>(ours), bits<uint32_t>(theirs));
        ck.expect("__qtof flags", hex(a), m, flags_str(fo), flags_str(ft));
      }
      {
        alignas(16) const q128 a = draw_q(g, {1, 2, 32766, 16383}, 64);
        long double ours = 0, theirs = 0;
        const uint32_t fo = flags_of(m, [&] { ours = __qtol(&a); });
        uint32_t ft = oracle_flags([&] { theirs = (long double)f128(a); });
        // The x87 result is tiny only while its rounded exponent is 0; the
        // oracle judges tininess at full precision.
        uint16_t se;
        std::memcpy(&se, reinterpret_cast<const char *>(&theirs) + 8, 2);
        if ((se & 0x7fff) != 0) ft &= ~uint32_t(kU);
        ck.expect("__qtol", hex(a), m, hex80(ours), hex80(theirs));
        ck.expect("__qtol flags", hex(a), m, flags_str(fo), flags_str(ft));
      }
    }
  }
  set_oracle_mode(kNear);
}

// ---- binary128 to 32-, 64- and 128-bit integers ---------------------------------

// The expected integer conversion, modelled with libgcc's exact operations:
// the integer part by truncation, the fraction as the exact difference,
// rounded by the selector, then checked against [lo, hi]. `other` says
// what a selector outside 0..3 does (true: away from zero).
struct int_expect {
  u128 r;
  uint32_t flags;
};
int_expect model_integer(const q128 &a, int selector, bool other_away, i128 lo, u128 hi, u128 top) {
  const __float128 x = f128(a);
  const bool neg = a.hi >> 63;
  if (x != x || (neg ? -x : x) >= __float128(0x1p127) * 2) return {top, kI};
  const __float128 ax = neg ? -x : x;
  const u128 t = u128(ax);  // exact truncation of the magnitude
  const __float128 fr = ax - __float128(t);
  u128 mag = t;
  bool away = false;
  switch (selector) {
    case 0: break;
    case 1: away = fr > __float128(0.5) || (fr == __float128(0.5) && (t & 1)); break;
    case 2: away = neg && fr != 0; break;
    case 3: away = !neg && fr != 0; break;
    default: away = other_away && fr != 0; break;
  }
  bool wrapped = false;
  if (away) wrapped = ++mag == 0;
  const bool fits = !wrapped && (neg ? mag <= u128(-(lo + 1)) + 1 : mag <= hi);
  if (!fits) return {top, kI};
  return {neg ? u128(0) - mag : mag, fr != 0 ? kP : 0u};
}

TEST(QuadConvDiff, ToIntegers) {
  rng g{0x7654321};
  checker ck;
  const size_t n = values_per_mode();
  constexpr i128 kMin32 = INT32_MIN, kMin64 = INT64_MIN;
  const i128 kMin128 = -i128((u128(1) << 127) - 1);  // -2^127 itself is out of range
  for (mode m : kModes) {
    for (size_t i = 0; i < n; ++i) {
      const int selector = int(g.below(5)) == 4 ? int(g.next() % 100) - 50 : int(g.below(4));
      {
        alignas(16) const q128 a = draw_q(g, {16383, 16398, 16413, 16414}, 0);
        int32_t r = 0;
        const uint32_t fo = flags_of(m, [&] { r = __qtoi(&a, selector); });
        const int_expect w = model_integer(a, selector, true, kMin32, INT32_MAX, 0x80000000);
        const std::string in = hex(a) + " selector " + std::to_string(selector);
        ck.expect("__qtoi", in, m, uint32_t(r), uint32_t(w.r));
        ck.expect("__qtoi flags", in, m, flags_str(fo), flags_str(w.flags));
        if (selector == 0 && w.flags != kI) ck.expect("__qtoi = libgcc", in, m, r, int32_t(f128(a)));
      }
      {
        alignas(16) const q128 a = draw_q(g, {16383, 16420, 16445, 16446}, 0);
        int64_t r = 0;
        const uint32_t fo = flags_of(m, [&] { r = __qtoj(&a, selector); });
        const int_expect w = model_integer(a, selector, false, kMin64, INT64_MAX, 1ull << 63);
        const std::string in = hex(a) + " selector " + std::to_string(selector);
        ck.expect("__qtoj", in, m, uint64_t(r), uint64_t(w.r));
        ck.expect("__qtoj flags", in, m, flags_str(fo), flags_str(w.flags));
        if (selector == 0 && w.flags != kI) ck.expect("__qtoj = libgcc", in, m, r, int64_t(f128(a)));
      }
      {
        alignas(16) const q128 a = draw_q(g, {16383, 16400, 16414, 16415}, 0);
        uint32_t r = 0;
        const uint32_t fo = flags_of(m, [&] { r = __qtou(&a); });
        const int_expect w = model_integer(a, 0, false, 0, UINT32_MAX, 0x80000000);
        ck.expect("__qtou", hex(a), m, r, uint32_t(w.r));
        ck.expect("__qtou flags", hex(a), m, flags_str(fo), flags_str(w.flags));
      }
      {
        alignas(16) const q128 a = draw_q(g, {16383, 16430, 16446, 16447}, 0);
        uint64_t r = 0;
        const uint32_t fo = flags_of(m, [&] { r = __qtok(&a); });
        const int_expect w = model_integer(a, 0, false, 0, UINT64_MAX, 1ull << 63);
        ck.expect("__qtok", hex(a), m, r, uint64_t(w.r));
        ck.expect("__qtok flags", hex(a), m, flags_str(fo), flags_str(w.flags));
        if (w.flags != kI) ck.expect("__qtok = libgcc", hex(a), m, r, uint64_t(f128(a)));
      }
      {
        alignas(16) const q128 a = draw_q(g, {16383, 16480, 16509, 16510, 16511}, 0);
        const bool is_signed = g.next() & 1;
        u128 r = 0;
        const uint32_t fo = flags_of(m, [&] { r = is_signed ? u128(__qtom(&a)) : __qton(&a); });
        const int_expect w = is_signed
                                 ? model_integer(a, 0, false, kMin128, (u128(1) << 127) - 1, u128(1) << 127)
                                 : model_integer(a, 0, false, 0, ~u128(0), u128(1) << 127);
        const char *name = is_signed ? "__qtom" : "__qton";
        ck.expect(name, hex(a), m, hex128(r), hex128(w.r));
        ck.expect(name, hex(a), m, flags_str(fo), flags_str(w.flags));
        if (w.flags != kI)
          ck.expect(name, hex(a), m, hex128(r), hex128(is_signed ? u128(i128(f128(a))) : u128(f128(a))));
      }
    }
  }
}

// float, double and long double to 128-bit integers: the value widened to
// binary128 exactly, then the model above.
TEST(QuadConvDiff, FloatingTo128BitIntegers) {
  rng g{0xabcdef};
  checker ck;
  const size_t n = values_per_mode();
  const i128 kMin128 = -i128((u128(1) << 127) - 1);
  for (mode m : kModes) {
    for (size_t i = 0; i < n; ++i) {
      const bool is_signed = g.next() & 1;
      const int which = int(g.below(3));
      // Exponents around 1 and 2^127..2^128, fractions anywhere.
      const int e = g.below(4) ? int(g.below(140)) - 6 : int(g.below(400)) - 200;
      u128 r = 0;
      uint32_t fo = 0;
      __float128 wide = 0;
      std::string in;
      const uint64_t sign = g.next() & 1;
      if (which == 0) {
        uint32_t b = uint32_t(sign << 31) | uint32_t((e + 127) & 0xff) << 23 | uint32_t(g.next() & 0x7fffff);
        if (g.below(16) == 0) b = uint32_t(g.next());
        const float x = f32(b);
        fo = flags_of(m, [&] { r = is_signed ? u128(__ftom(x)) : __fton(x); });
        wide = __extendsftf2(x), in = "float " + hex(q(0, b));
      } else if (which == 1) {
        uint64_t b = sign << 63 | uint64_t((e + 1023) & 0x7ff) << 52 | (g.next() & ((1ull << 52) - 1));
        if (g.below(16) == 0) b = g.next();
        const double x = f64(b);
        fo = flags_of(m, [&] { r = is_signed ? u128(__dtom(x)) : __dton(x); });
        wide = __extenddftf2(x), in = "double " + hex(q(0, b));
      } else {
        const uint16_t se = uint16_t(sign << 15 | ((e + 16383) & 0x7fff));
        const uint64_t sig = g.next() | ((se & 0x7fff) ? 1ull << 63 : 0);
        const long double x = f80(sig, se);
        fo = flags_of(m, [&] { r = is_signed ? u128(__ltom(x)) : __lton(x); });
        wide = __extendxftf2(x), in = "long double " + hex80(x);
      }
      const q128 a = q_of(wide);
      const bool nan = wide != wide;
      const int_expect w = nan ? int_expect{u128(1) << 127, kI}
                           : is_signed
                               ? model_integer(a, 0, false, kMin128, (u128(1) << 127) - 1, u128(1) << 127)
                               : model_integer(a, 0, false, 0, ~u128(0), u128(1) << 127);
      ck.expect(is_signed ? "to signed" : "to unsigned", in, m, hex128(r), hex128(w.r));
      ck.expect(is_signed ? "to signed, flags" : "to unsigned, flags", in, m, flags_str(fo),
                flags_str(w.flags));
    }
  }
}

// ---- Into binary128 --------------------------------------------------------------

// A NaN widened: the payload moved to the top of the fraction, quiet or
// signaling state and sign kept (libgcc quiets it).
q128 widened_nan(uint64_t sign, u128 payload_at_top) {
  return q(sign | 0x7fff000000000000 | uint64_t(payload_at_top >> 64), uint64_t(payload_at_top));
}

TEST(QuadConvDiff, IntoBinary128) {
  rng g{0x31415926};
  checker ck;
  const size_t n = values_per_mode();
  for (mode m : kModes) {
    set_oracle_mode(m);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t r64 = g.next();
      const int shift = int(g.below(64));
      const uint64_t narrow_bits = r64 >> shift;  // small magnitudes and subnormals too
      alignas(16) q128 ours{};
      uint32_t fo;
      // float
      {
        const uint32_t b = uint32_t(g.below(2) ? r64 : narrow_bits) ^ uint32_t(g.next() & 0x80000000);
        const float x = f32(b);
        fo = flags_of(m, [&] { __ftoq(&ours, x); });
        const q128 want =
            x != x ? widened_nan(uint64_t(b >> 31) << 63, u128(b & 0x7fffff) << 89) : q_of(__extendsftf2(x));
        ck.expect("__ftoq", hex(q(0, b)), m, hex(ours), hex(want));
        ck.expect("__ftoq flags", hex(q(0, b)), m, flags_str(fo), flags_str(0));
      }
      // double
      {
        const uint64_t b = (g.below(2) ? r64 : narrow_bits) ^ (g.next() & (1ull << 63));
        const double x = f64(b);
        fo = flags_of(m, [&] { __dtoq(&ours, x); });
        const q128 want = x != x ? widened_nan(b & (1ull << 63), u128(b & ((1ull << 52) - 1)) << 60)
                                 : q_of(__extenddftf2(x));
        ck.expect("__dtoq", hex(q(0, b)), m, hex(ours), hex(want));
        ck.expect("__dtoq flags", hex(q(0, b)), m, flags_str(fo), flags_str(0));
      }
      // long double, canonical encodings (integer bit set unless the exponent is 0)
      {
        uint16_t se = uint16_t(g.below(4) ? g.next() : (g.next() & 0x8000) | (g.below(2) ? 0 : 0x7fff));
        const uint64_t sig = (g.below(2) ? r64 : narrow_bits) & ~(1ull << 63);
        const long double x = f80(sig | ((se & 0x7fff) ? 1ull << 63 : 0), se);
        fo = flags_of(m, [&] { __ltoq(&ours, x); });
        const q128 want =
            x != x ? widened_nan(uint64_t(se >> 15) << 63, u128(sig) << 49) : q_of(__extendxftf2(x));
        ck.expect("__ltoq", hex80(x), m, hex(ours), hex(want));
        ck.expect("__ltoq flags", hex80(x), m, flags_str(fo), flags_str(0));
      }
      // integers
      {
        const uint64_t v = g.below(2) ? r64 : narrow_bits;
        const std::string in = hex(q(0, v));
        fo = flags_of(m, [&] { __itoq(&ours, int32_t(v)); });
        ck.expect("__itoq", in, m, hex(ours), hex(q_of(__float128(int32_t(v)))));
        fo |= flags_of(m, [&] { __utoq(&ours, uint32_t(v)); });
        ck.expect("__utoq", in, m, hex(ours), hex(q_of(__float128(uint32_t(v)))));
        fo |= flags_of(m, [&] { __jtoq(&ours, int64_t(v)); });
        ck.expect("__jtoq", in, m, hex(ours), hex(q_of(__float128(int64_t(v)))));
        fo |= flags_of(m, [&] { __ktoq(&ours, v); });
        ck.expect("__ktoq", in, m, hex(ours), hex(q_of(__float128(v))));
        ck.expect("integers into binary128, flags", in, m, flags_str(fo), flags_str(0));
      }
    }
  }
  set_oracle_mode(kNear);
}

// 128-bit integers to every floating type: libgcc's value, and never a flag.
TEST(QuadConvDiff, From128BitIntegers) {
  rng g{0x27182818};
  checker ck;
  const size_t n = values_per_mode();
  for (mode m : kModes) {
    set_oracle_mode(m);
    for (size_t i = 0; i < n; ++i) {
      const int z = int(g.below(128));
      u128 x = u(g.next(), g.next()) >> z;
      // Shape the bits below the last bit each target keeps.
      static const int kKept[] = {24, 53, 64, 113};
      const int p = kKept[g.below(4)];
      const int k = 128 - z - p + int(g.below(5)) - 2;
      if (k >= 1 && k <= 127) x = shape_low(g, x, k);
      const std::string in = hex128(x);
      uint32_t fo = 0;
      {
        float a = 0, b = 0;
        fo |= flags_of(m, [&] { a = __ntof(x), b = __mtof(i128(x)); });
        ck.expect("__ntof", in, m, bits<uint32_t>(a), bits<uint32_t>(float(x)));
        ck.expect("__mtof", in, m, bits<uint32_t>(b), bits<uint32_t>(float(i128(x))));
      }
      {
        double a = 0, b = 0;
        fo |= flags_of(m, [&] { a = __ntod(x), b = __mtod(i128(x)); });
        ck.expect("__ntod", in, m, bits<uint64_t>(a), bits<uint64_t>(double(x)));
        ck.expect("__mtod", in, m, bits<uint64_t>(b), bits<uint64_t>(double(i128(x))));
      }
      {
        long double a = 0, b = 0;
        fo |= flags_of(m, [&] { a = __ntol(x), b = __mtol(i128(x)); });
        ck.expect("__ntol", in, m, hex80(a), hex80((long double)x));
        ck.expect("__mtol", in, m, hex80(b), hex80((long double)i128(x)));
      }
      {
        alignas(16) q128 a{}, b{};
        fo |= flags_of(m, [&] { __ntoq(&a, x), __mtoq(&b, i128(x)); });
        ck.expect("__ntoq", in, m, hex(a), hex(q_of(__float128(x))));
        ck.expect("__mtoq", in, m, hex(b), hex(q_of(__float128(i128(x)))));
      }
      ck.expect("128-bit integer conversions, flags", in, m, flags_str(fo), flags_str(0));
    }
  }
  set_oracle_mode(kNear);
}

// ---- Comparisons -----------------------------------------------------------------

TEST(QuadConvDiff, Comparisons) {
  rng g{0x5555aaaa};
  checker ck;
  const size_t n = values_per_mode();
  for (size_t i = 0; i < 4 * n; ++i) {
    alignas(16) q128 a = draw_q(g, {1, 16383, 32766}, 113), b = draw_q(g, {1, 16383, 32766}, 113);
    // Close pairs: equal, sign flipped, neighbours in either word.
    switch (g.below(6)) {
      case 0: b = a; break;
      case 1: b = a, b.hi ^= 1ull << 63; break;
      case 2: b = a, b.lo += g.below(3) - 1; break;
      case 3: b = a, b.hi += g.below(3) - 1; break;
      default: break;
    }
    const __float128 x = f128(a), y = f128(b);
    const bool unordered = x != x || y != y;
    const std::string in = hex(a) + ", " + hex(b);
    int32_t r[7];
    const uint32_t fq = flags_of(kNear, [&] { r[0] = __eqq(&a, &b), r[1] = __neq(&a, &b); });
    ck.expect("__eqq", in, kNear, r[0], int32_t(x == y));
    ck.expect("__neq", in, kNear, r[1], int32_t(x != y));
    ck.expect("quiet comparison flags", in, kNear, flags_str(fq), flags_str(0));
    using cmp_fn = int32_t (*)(const q128 *, const q128 *);
    const cmp_fn fns[] = {__ltq, __leq, __gtq, __geq, __compareq};
    const int32_t want[] = {x<y, x <= y, x> y, x >= y, x < y ? -1 : x > y ? 1 : 0};
    for (int k = 0; k < 5; ++k) {
      const uint32_t fs = flags_of(kNear, [&] { r[2 + k] = fns[k](&a, &b); });
      ck.expect("ordering", in + " #" + std::to_string(k), kNear, r[2 + k], want[k]);
      ck.expect("ordering flags", in + " #" + std::to_string(k), kNear, flags_str(fs),
                flags_str(unordered ? kI : 0));
    }
  }
}

}  // namespace
}  // namespace morvat_test
