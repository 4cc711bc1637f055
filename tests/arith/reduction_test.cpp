// Reduction arrays: identities and folds over every (operator, type) pair,
// the documented cases, strides, and abort() for every pair outside the
// tables. The binary128 folds are checked through the internal entry with
// routines built on the compiler's __float128, and through the exported
// entry against the same oracle once the library's binary128 routines are
// linked in.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "morvat.h"
#include "support/reduction.h"

// The binary128 folds need every routine they call: the arithmetic, the
// comparisons and the complex product.
extern "C" void morvat_test_addq(void *, const void *, const void *) __asm__("__addq") __attribute__((weak));
extern "C" int morvat_test_leq(const void *, const void *) __asm__("__leq") __attribute__((weak));
extern "C" void morvat_test_cmulq(void *, const void *, const void *, const void *,
                                  const void *) __asm__("__cmulq") __attribute__((weak));

static bool quad_routines_linked() { return morvat_test_addq && morvat_test_leq && morvat_test_cmulq; }

namespace morvat_test {
namespace {

using morvat::quad_value;

// Operator codes run from 1 to kOps. As ref_integer reads them: 1 adds, 2 multiplies, 3 subtracts,
// 4 keeps the larger and 5 the smaller. 6 and 7 are logical and/or, 8 and 9 bitwise and/or, 10 and
// 11 exclusive or, 12 equality and 13 inequality.
constexpr int kOps = 13;
// allowed() returns false for every code not named here, such as 0, 11, 12, 22 or 24.
enum { U8 = 1, S8, U16, S16, U32, S32, U64, S64, F32, F64, F128 = 13, C32 = 20, C64 = 21, C128 = 23 };

// Restates the operator tables apart from the library. Integers take every operator. The four
// float and complex types take 1 to 7 plus 12 and 13, binary128 takes 1 to 5, and complex
// binary128 takes 1 to 3. For example, allowed(8, F64) is false because 8 is neither at most 7 nor
// at least 12.
bool allowed(int op, int type) {
  if (op < 1 || op > kOps) return false;
  if (type >= U8 && type <= S64) return true;
  if (type == F32 || type == F64 || type == C32 || type == C64) return op <= 7 || op >= 12;
  if (type == F128) return op <= 5;
  if (type == C128) return op <= 3;
  return false;
}

// Ends with SIGABRT, checked in a forked child.
template <class Fn>
void expect_abort(Fn fn, const char *what, int op, int type) {
  // Forking keeps an abort from ending the test process. The child works on its own copy of the
  // buffers the lambda captured.
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    fn();
    // Reached only if fn returned. _exit gives a normal exit status, which fails the check below,
    // and skips the exit handlers the child inherited.
    _exit(0);
  }
  int status = 0;
  // A normal exit, or death by a different signal, fails the expectation.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
      << what << " op " << op << " type " << type << " did not abort";
}

// Every defined code, the gaps between them, and -1, 0, 24, 25 and 100. Agreement is checked on
// both sides of each table boundary.
const int kTypeCodes[] = {-1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 100};

TEST(Reduction, SupportedPairsAreExactlyTheTables) {
  // Operators -1 to 15 go two past the valid 1 to 13 on each side.
  for (int type : kTypeCodes)
    for (int op = -1; op <= kOps + 2; ++op)
      EXPECT_EQ(morvat::reduction_supported(op, type), allowed(op, type)) << "op " << op << " type " << type;
}

// Both routines abort for pairs outside the tables: a code that is no
// type, an operator that is none, and an operator outside each family's
// list.
TEST(Reduction, UnsupportedPairsAbort) {
  // Zeroed, 16-byte aligned and large enough for one element of any type, the widest being a
  // 32-byte complex binary128.
  alignas(16) unsigned char a[64] = {}, b[64] = {};
  // Type 0 and the gaps 11, 22 and 24, then operators 0 and 14. After those come operators just
  // past the float list (8, 11), past binary128's (6) and past complex binary128's (4, 12).
  const int pairs[][2] = {{1, 0},   {1, 11},   {1, 22},   {1, 24},   {0, S32},  {14, U8},
                          {8, F64}, {11, C32}, {6, F128}, {4, C128}, {12, C128}};
  for (const auto &p : pairs) {
    const int op = p[0], type = p[1];
    expect_abort([&] { __qalto_reduction_init_array(a, 1, op, type); }, "init", op, type);
    // Arguments are dest, src, count, stride, strided flag, operator and type. Count 1 keeps the
    // call away from the empty-input return tested next.
    expect_abort([&] { __qalto_simd_reduction_final_array(a, b, 1, 1, 0, op, type); }, "final", op, type);
  }
  // The checks come first in initialisation, even for no elements.
  expect_abort([&] { __qalto_reduction_init_array(a, 0, 8, F64); }, "init count 0", 8, F64);
}

TEST(Reduction, FinalisingNothingReturnsAtOnce) {
  // With count 0 the call must return without touching the null pointers or rejecting operator 99
  // and type 99.
  __qalto_simd_reduction_final_array(nullptr, nullptr, 0, 1, 0, 99, 99);
}

// The largest finite binary128 value, (2 - 2^-112) * 2^16383, by arithmetic.
__float128 quad_max() {
  static const __float128 m = [] {
    // (1ull << 56) squared is 2^112 exactly, so v starts as 2 - 2^-112.
    __float128 v = 2 - 1 / (__float128(1ull << 56) * __float128(1ull << 56));
    // Each doubling is exact, so 16383 of them scale the value without rounding. The static
    // initialiser runs this once.
    for (int i = 0; i < 16383; ++i) v *= 2;
    return v;
  }();
  return m;
}

// Expected identities, written out per type family.
std::vector<unsigned char> expected_identity(int op, int type) {
  // Copies the object representation, so identities are compared byte for byte and -0.0 differs
  // from 0.0.
  auto bytes = [](auto v) {
    std::vector<unsigned char> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
  };
  // A complex identity is the real part's bytes followed by the imaginary part's.
  auto pair = [&](auto re, auto im) {
    std::vector<unsigned char> out = bytes(re), i = bytes(im);
    out.insert(out.end(), i.begin(), i.end());
    return out;
  };
  // Multiplication, logical and, and equality start from one. In the complex types only the real
  // part gets the one.
  const bool one = op == 2 || op == 6 || op == 12;
  auto integer = [&](auto zero) {
    using T = decltype(zero);
    // Bitwise and starts from all ones, op 4 from the type's minimum and op 5 from its maximum.
    // Every other operator starts from zero. For uint16_t op 4 gives 0 and for int16_t it gives
    // -32768, the values DocumentedIdentities checks.
    T v = one       ? T(1)
          : op == 8 ? T(~T(0))
          : op == 4 ? std::numeric_limits<T>::min()
          : op == 5 ? std::numeric_limits<T>::max()
                    : T(0);
    return bytes(v);
  };
  auto real = [&](auto zero) {
    using F = decltype(zero);
    // Max and min start from the negated and plain largest finite value, not from infinities.
    return one       ? F(1)
           : op == 4 ? -std::numeric_limits<F>::max()
           : op == 5 ? std::numeric_limits<F>::max()
                     : F(0);
  };
  auto imag = [&](auto zero) {
    using F = decltype(zero);
    // Only max and min give the imaginary part a non-zero start, so the product's identity is 1 +
    // 0i.
    return op == 4 ? -std::numeric_limits<F>::max() : op == 5 ? std::numeric_limits<F>::max() : F(0);
  };
  switch (type) {
    case U8: return integer(uint8_t());
    case S8: return integer(int8_t());
    case U16: return integer(uint16_t());
    case S16: return integer(int16_t());
    case U32: return integer(uint32_t());
    case S32: return integer(int32_t());
    case U64: return integer(uint64_t());
    case S64: return integer(int64_t());
    case F32: return bytes(real(0.0f));
    case F64: return bytes(real(0.0));
    case C32: return pair(real(0.0f), imag(0.0f));
    case C64: return pair(real(0.0), imag(0.0));
    case F128:
    case C128: {
      // Only operators 1 to 5 reach here for binary128. Complex binary128 keeps a zero imaginary
      // part.
      __float128 q = op == 2 ? __float128(1) : op == 4 ? -quad_max() : op == 5 ? quad_max() : __float128(0);
      return type == F128 ? bytes(q) : pair(q, __float128(0));
    }
  }
  return {};
}

TEST(Reduction, IdentitiesOfEverySupportedPair) {
  for (int type : kTypeCodes)
    for (int op = 1; op <= kOps; ++op) {
      if (!allowed(op, type)) continue;
      const std::vector<unsigned char> id = expected_identity(op, type);
      const size_t size = id.size(), count = 5;
      // Five 32-byte elements take 160 bytes, leaving room for the byte after them that the last
      // check reads.
      alignas(16) unsigned char buf[32 * 7];
      // The filler keeps a routine that writes nothing from matching a zero identity by chance. It
      // also marks the first byte past the elements.
      std::memset(buf, 0xa5, sizeof buf);
      __qalto_reduction_init_array(buf, int(count), op, type);
      for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(std::memcmp(buf + i * size, id.data(), size), 0)
            << "op " << op << " type " << type << " element " << i;
      EXPECT_EQ(buf[count * size], 0xa5) << "op " << op << " type " << type << ": wrote past the end";
    }
}

TEST(Reduction, DocumentedIdentities) {
  int16_t s16[5];
  __qalto_reduction_init_array(s16, 5, 4, S16);
  for (int16_t v : s16) EXPECT_EQ(v, -32768);
  uint16_t u16[5];
  __qalto_reduction_init_array(u16, 5, 4, U16);
  for (uint16_t v : u16) EXPECT_EQ(v, 0);
  // Two quad_values because one complex binary128 element fills both. The real checks use only
  // q[0].
  quad_value q[2];
  __qalto_reduction_init_array(q, 1, 4, F128);
  EXPECT_EQ(q[0].hi, 0xfffeffffffffffffull);
  EXPECT_EQ(q[0].lo, ~0ull);
  __qalto_reduction_init_array(q, 1, 5, F128);
  EXPECT_EQ(q[0].hi, 0x7ffeffffffffffffull);
  __qalto_reduction_init_array(q, 1, 2, C128);
  EXPECT_EQ(q[0].hi, 0x3fff000000000000ull);
  // The real part's low half and the whole imaginary part must be zero for 1 + 0i.
  EXPECT_EQ(q[0].lo | q[1].hi | q[1].lo, 0u);
}

// Reference folds, written independently of the library's: integers in
// 128-bit arithmetic cut to the element's width.
template <class T>
T ref_integer(int op, T a, T b) {
  // Widening makes sums, products and differences of even 64-bit operands exact, with no signed
  // overflow. The cast back keeps the low bits, so int8_t 127 + 1 becomes -128.
  const __int128 x = a, y = b;
  switch (op) {
    case 1: return T(x + y);
    case 2: return T(x * y);
    case 3: return T(x - y);
    // Comparing widened values orders signed and unsigned types alike. Ties return b.
    case 4: return x > y ? a : b;
    case 5: return x < y ? a : b;
    case 6: return T(x && y);
    case 7: return T(x || y);
    case 8: return T(a & b);
    case 9: return T(a | b);
    case 10:
    // Operators 10 and 11 fold the same way.
    case 11: return T(a ^ b);
    case 12: return T(x == y);
    default: return T(x != y);
  }
}

template <class T>
void check_integer_type(int type, std::mt19937_64 &rng) {
  // Zero, one, all ones, both limits and two. For unsigned types min() repeats zero.
  const T edge[] = {0, 1, T(-1), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), 2};
  for (int op = 1; op <= kOps; ++op)
    for (int stride : {1, 3}) {
      const int count = 9;
      std::vector<T> dest(count), src(count * stride);
      for (int i = 0; i < count; ++i) dest[i] = i < 6 ? edge[i] : T(rng());
      // Skipped slots between strided elements are filled as well, so reading one would change the
      // result.
      for (T &v : src) v = (rng() & 1) ? edge[rng() % 6] : T(rng());
      std::vector<T> want = dest;
      // Expected values are computed before the call, because the library folds into dest in
      // place. Element i reads src[i * stride].
      for (int i = 0; i < count; ++i) want[i] = ref_integer<T>(op, dest[i], src[i * stride]);
      // The flag is set only for stride 3, so stride 1 runs with the flag off.
      __qalto_simd_reduction_final_array(dest.data(), src.data(), count, stride, stride != 1, op, type);
      EXPECT_EQ(dest, want) << "op " << op << " type " << type << " stride " << stride;
    }
}

TEST(Reduction, IntegerFoldsOfEveryOperator) {
  // A fixed seed gives reproducible inputs. The generator carries on across types, so each width
  // sees different draws.
  std::mt19937_64 rng(6);
  check_integer_type<uint8_t>(U8, rng);
  check_integer_type<int8_t>(S8, rng);
  check_integer_type<uint16_t>(U16, rng);
  check_integer_type<int16_t>(S16, rng);
  check_integer_type<uint32_t>(U32, rng);
  check_integer_type<int32_t>(S32, rng);
  check_integer_type<uint64_t>(U64, rng);
  check_integer_type<int64_t>(S64, rng);
}

template <class F>
F ref_real(int op, F a, F b) {
  switch (op) {
    case 1: return a + b;
    case 2: return a * b;
    case 3: return a - b;
    // Dest wins only if strictly larger and neither side is NaN. Otherwise src is returned, so a
    // NaN or a tie gives src; (0, -0) gives -0.
    case 4: return (std::isnan(a) || std::isnan(b) || !(a > b)) ? b : a;
    case 5: return (std::isnan(a) || std::isnan(b) || !(a < b)) ? b : a;
    // NaN compares unequal to zero, so it counts as true. Results are 1 or 0.
    case 6: return (a != 0 && b != 0) ? 1 : 0;
    case 7: return (a != 0 || b != 0) ? 1 : 0;
    // NaN == NaN is false, so two NaNs give 0 for equality and 1 for inequality.
    case 12: return a == b ? 1 : 0;
    default: return a != b ? 1 : 0;
  }
}

template <class F>
bool same(F a, F b) {
  // Bitwise equality tells +0 from -0. Any two NaNs match whatever their payload.
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Real and complex (component-wise and product) folds, with NaN, signed
// zeros and infinities among the operands; complex sources stepped by
// whole elements.
template <class F>
void check_floating(int real_type, int complex_type) {
  const F nan = std::numeric_limits<F>::quiet_NaN(), inf = std::numeric_limits<F>::infinity();
  const F vals[] = {0, F(-0.0), 1, -2.5, nan, inf, -inf, F(3.25), std::numeric_limits<F>::max(), F(1e-3)};
  const int n = 10;
  // Exactly the operators allowed() accepts for the float and complex families.
  for (int op : {1, 2, 3, 4, 5, 6, 7, 12, 13})
    for (int stride : {1, 2}) {
      // Real: every pair of special values.
      std::vector<F> dest, src;
      for (F a : vals)
        for (F b : vals) {
          dest.push_back(a);
          // With stride 2 each element is followed by a 7 that must be skipped.
          for (int k = 0; k < stride; ++k) src.push_back(k ? F(7) : b);
        }
      std::vector<F> want(dest.size());
      for (size_t i = 0; i < dest.size(); ++i) want[i] = ref_real(op, dest[i], src[i * stride]);
      // strided is always 1 here, so stride 1 also takes the strided path.
      __qalto_simd_reduction_final_array(dest.data(), src.data(), int(dest.size()), stride, 1, op, real_type);
      for (size_t i = 0; i < dest.size(); ++i)
        ASSERT_TRUE(same(dest[i], want[i])) << "op " << op << " real type " << real_type << " pair " << i;

      // Complex: n elements; the source has `stride` complex elements per step.
      std::vector<F> cd(2 * n), cs(2 * n * stride, F(99));
      // Offsets 0, 3, 5 and 7 into vals give each part different special values. Source padding
      // stays 99.
      for (int i = 0; i < n; ++i) {
        cd[2 * i] = vals[i];
        cd[2 * i + 1] = vals[(i + 3) % n];
        cs[2 * i * stride] = vals[(i + 5) % n];
        cs[2 * i * stride + 1] = vals[(i + 7) % n];
      }
      std::vector<F> cw(2 * n);
      for (int i = 0; i < n; ++i) {
        // Source element i starts at index 2 * i * stride because stride counts whole complex
        // elements.
        const F dr = cd[2 * i], di = cd[2 * i + 1], sr = cs[2 * i * stride], si = cs[2 * i * stride + 1];
        if (op == 2) {
          // The textbook product with no special handling of infinities or NaN. The library must
          // match it operation by operation.
          cw[2 * i] = dr * sr - di * si;
          cw[2 * i + 1] = dr * si + di * sr;
        } else {
          cw[2 * i] = ref_real(op, dr, sr);
          cw[2 * i + 1] = ref_real(op, di, si);
        }
      }
      __qalto_simd_reduction_final_array(cd.data(), cs.data(), n, stride, 1, op, complex_type);
      for (int i = 0; i < 2 * n; ++i)
        ASSERT_TRUE(same(cd[i], cw[i])) << "op " << op << " complex type " << complex_type << " part " << i;
    }
}

TEST(Reduction, FloatingFoldsOfEveryOperator) {
  check_floating<float>(F32, C32);
  check_floating<double>(F64, C64);
}

TEST(Reduction, DocumentedFolds) {
  int64_t s = -1, one = 1;
  __qalto_simd_reduction_final_array(&s, &one, 1, 1, 0, 4, S64);
  EXPECT_EQ(s, 1);
  uint64_t u = ~0ull, uone = 1;
  // The same bit pattern compared unsigned: ~0 exceeds 1, so dest stays all ones.
  __qalto_simd_reduction_final_array(&u, &uone, 1, 1, 0, 4, U64);
  EXPECT_EQ(u, ~0ull);

  float f = NAN, two = 2.0f;
  // NaN is non-zero, so NaN && 2 is true and gives 1.0.
  __qalto_simd_reduction_final_array(&f, &two, 1, 1, 0, 6, F32);
  EXPECT_EQ(f, 1.0f);
  float g = NAN, h = NAN;
  __qalto_simd_reduction_final_array(&g, &h, 1, 1, 0, 12, F32);
  EXPECT_EQ(g, 0.0f);

  double c[2] = {1, 2}, d[2] = {3, 4};
  // (1 + 2i)(3 + 4i): the real part is 3 - 8 = -5 and the imaginary part is 4 + 6 = 10.
  __qalto_simd_reduction_final_array(c, d, 1, 1, 0, 2, C64);
  EXPECT_EQ(c[0], -5.0);
  EXPECT_EQ(c[1], 10.0);

  // strided = 0: the stride argument is ignored.
  int32_t dest[3] = {1, 1, 1}, src[3] = {10, 20, 30};
  // Stride 1000 would read far past src if it were used. The sums 11, 21 and 31 show consecutive
  // elements were read.
  __qalto_simd_reduction_final_array(dest, src, 3, 1000, 0, 1, S32);
  EXPECT_EQ(dest[0], 11);
  EXPECT_EQ(dest[1], 21);
  EXPECT_EQ(dest[2], 31);
}

// Quiet NaNs told apart by their payload.
template <class F>
F nan_with(uint64_t payload) {
  using U = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
  // The payload is ORed into the low mantissa bits of the quiet NaN pattern for the type's width.
  const U bits = sizeof(F) == 4 ? U(0x7fc00000u | payload) : U(0x7ff8000000000000ull | payload);
  F f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

template <class F>
void expect_payload(F got, F want, const char *what) {
  // A bit comparison, unlike same(), so a NaN with the wrong payload fails.
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << what;
}

// When both operands of an operation are NaN, the result is the first
// operand's, in the order the documented formulas are written: dest op src,
// and (dr sr - di si, dr si + di sr) for the complex product.
template <class F>
void check_nan_order(int real_type, int complex_type) {
  const F p = nan_with<F>(0x11), q = nan_with<F>(0x22);
  for (int op : {1, 2, 3}) {
    F d = p, s = q;
    __qalto_simd_reduction_final_array(&d, &s, 1, 1, 0, op, real_type);
    expect_payload(d, p, "real");
    // Component-wise folds meet p then q in the real part and q then p in the imaginary part. The
    // first operand's rule therefore gives p and q.
    F cd[2] = {p, q}, cs[2] = {q, p};
    __qalto_simd_reduction_final_array(cd, cs, 1, 1, 0, op, complex_type);
    // The product with four NaN operands is checked below.
    if (op != 2) {
      expect_payload(cd[0], p, "complex real part");
      expect_payload(cd[1], q, "complex imaginary part");
    }
  }
  // di and sr NaN: dr sr - di si carries sr's payload, dr si + di sr di's.
  F cd[2] = {F(2), p}, cs[2] = {q, F(3)};
  // Real part: 2 * q gives q and p * 3 gives p, so q - p keeps q. Imaginary part: 2 * 3 gives 6
  // and p * q gives p, so 6 + p gives p.
  __qalto_simd_reduction_final_array(cd, cs, 1, 1, 0, 2, complex_type);
  expect_payload(cd[0], q, "product real part");
  expect_payload(cd[1], p, "product imaginary part");
  // All four NaN: dr's payload in both parts.
  F ad[2] = {p, q}, as[2] = {q, q};
  // p q - q q gives p - q, which is p. p q + q q gives p + q, also p.
  __qalto_simd_reduction_final_array(ad, as, 1, 1, 0, 2, complex_type);
  expect_payload(ad[0], p, "product real part, all NaN");
  expect_payload(ad[1], p, "product imaginary part, all NaN");
}

TEST(Reduction, TwoNaNsGiveTheFirstOperandsPayload) {
  check_nan_order<float>(F32, C32);
  check_nan_order<double>(F64, C64);
}

// binary128 routines on the compiler's __float128, with the library's
// calling convention.
__float128 ld(const quad_value *p) {
  __float128 v;
  std::memcpy(&v, p, 16);
  return v;
}
void st(quad_value *p, __float128 v) { std::memcpy(p, &v, 16); }
void oracle_add(quad_value *r, const quad_value *a, const quad_value *b) { st(r, ld(a) + ld(b)); }
void oracle_sub(quad_value *r, const quad_value *a, const quad_value *b) { st(r, ld(a) - ld(b)); }
void oracle_mul(quad_value *r, const quad_value *a, const quad_value *b) { st(r, ld(a) * ld(b)); }
int oracle_le(const quad_value *a, const quad_value *b) { return ld(a) <= ld(b); }
int oracle_ge(const quad_value *a, const quad_value *b) { return ld(a) >= ld(b); }
// r addresses two quad_values: the real part in r[0] and the imaginary part in r[1].
void oracle_cmul(quad_value *r, const quad_value *ar, const quad_value *ai, const quad_value *br,
                 const quad_value *bi) {
  const __float128 re = ld(ar) * ld(br) - ld(ai) * ld(bi), im = ld(ar) * ld(bi) + ld(ai) * ld(br);
  st(&r[0], re);
  st(&r[1], im);
}
// Lets the internal entry be tested whether or not the library's binary128 symbols are linked.
const morvat::quad_ops kOracleOps = {oracle_add, oracle_sub, oracle_mul, oracle_le, oracle_ge, oracle_cmul};

__float128 ref_quad(int op, __float128 a, __float128 b) {
  switch (op) {
    case 1: return a + b;
    case 2: return a * b;
    case 3: return a - b;
    // Any false comparison, including one with NaN, keeps a. Binary128 max and min therefore
    // return dest when either side is NaN, where ref_real returns src. Ties return src.
    case 4: return a <= b ? b : a;
    default: return a >= b ? b : a;
  }
}

// (dest, src) pairs for every binary128 operator and complex binary128
// operator, through `final` (the internal or the exported entry).
template <class Final>
void check_quad(Final final) {
  const quad_value nan_bits = {0, 0x7fff800000000000ull};  // the default quiet NaN
  const __float128 nan = ld(&nan_bits), vals[] = {0, -0.0Q, 1, -2.5Q, 1e300Q, 3.0Q, nan, 7.0Q / 3};
  const int n = 8;
  for (int op = 1; op <= 5; ++op)
    for (int stride : {1, 3}) {
      // Sized for stride 3. Only every stride-th slot is written and read.
      alignas(16) quad_value d[n], s[n * 3];
      for (int i = 0; i < n; ++i) {
        st(&d[i], vals[i]);
        // Dest i meets vals[(i + 3) % 8], so the NaN at index 6 is dest for i = 6 and src for i =
        // 3.
        st(&s[i * stride], vals[(i + 3) % n]);
      }
      // Order here is dest, src, count, stride, operator, type. Each test's lambda reorders these
      // for its entry.
      final(d, s, n, stride, op, F128);
      for (int i = 0; i < n; ++i) {
        const __float128 want = ref_quad(op, vals[i], vals[(i + 3) % n]), got = ld(&d[i]);
        // Any NaN matches any NaN. Otherwise the bits must agree, signed zeros included.
        ASSERT_TRUE(std::memcmp(&got, &want, 16) == 0 || (__builtin_isnan(got) && __builtin_isnan(want)))
            << "op " << op << " element " << i;
      }
    }
  for (int op = 1; op <= 3; ++op)
    for (int stride : {1, 2}) {
      alignas(16) quad_value d[2 * n], s[2 * n * 2];
      for (int i = 0; i < n; ++i) {
        st(&d[2 * i], vals[i]);
        st(&d[2 * i + 1], vals[(i + 1) % n]);
        st(&s[2 * i * stride], vals[(i + 2) % n]);
        st(&s[2 * i * stride + 1], vals[(i + 5) % n]);
      }
      final(d, s, n, stride, op, C128);
      for (int i = 0; i < n; ++i) {
        const __float128 dr = vals[i], di = vals[(i + 1) % n], sr = vals[(i + 2) % n], si = vals[(i + 5) % n];
        // Only operator 2 uses the product. Operators 1 and 3 apply ref_quad to each part.
        const __float128 want[2] = {op == 2 ? dr * sr - di * si : ref_quad(op, dr, sr),
                                    op == 2 ? dr * si + di * sr : ref_quad(op, di, si)};
        for (int c = 0; c < 2; ++c) {
          const __float128 got = ld(&d[2 * i + c]);
          ASSERT_TRUE(std::memcmp(&got, &want[c], 16) == 0 ||
                      (__builtin_isnan(got) && __builtin_isnan(want[c])))
              << "complex op " << op << " element " << i << " part " << c;
        }
      }
    }
}

TEST(Reduction, Binary128FoldsThroughTheQuadRoutines) {
  check_quad([](quad_value *d, const quad_value *s, int n, int stride, int op, int type) {
    // The internal entry takes the routine table first, then operator, type, stride and count,
    // with no strided flag.
    morvat::reduction_final_quad(kOracleOps, d, s, op, type, stride, n);
  });
}

TEST(Reduction, Binary128FoldsOfTheExportedEntry) {
  // Unresolved weak symbols have null addresses, so this skips rather than letting the entry
  // abort.
  if (!quad_routines_linked()) GTEST_SKIP() << "the binary128 routines are not part of this build";
  check_quad([](quad_value *d, const quad_value *s, int n, int stride, int op, int type) {
    __qalto_simd_reduction_final_array(d, s, n, stride, 1, op, type);
  });
}

TEST(Reduction, Binary128FoldWithoutItsRoutineAborts) {
  alignas(16) quad_value d[2] = {}, s[2] = {};
  // Checked only when __addq is absent, since otherwise the add succeeds.
  if (!morvat_test_addq)  // without its routine, the exported entry aborts too
    expect_abort([&] { __qalto_simd_reduction_final_array(d, s, 1, 1, 0, 1, F128); }, "final", 1, F128);
  // A value-initialised table with every routine null. Each binary128 operator and the complex
  // product must then abort.
  const morvat::quad_ops none = {};
  for (int op = 1; op <= 5; ++op)
    expect_abort([&] { morvat::reduction_final_quad(none, d, s, op, F128, 1, 1); }, "quad", op, F128);
  expect_abort([&] { morvat::reduction_final_quad(none, d, s, 2, C128, 1, 1); }, "quad", 2, C128);
}

}  // namespace
}  // namespace morvat_test
