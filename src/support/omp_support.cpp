// Reduction arrays of vectorised loops: each lane's private copy is filled
// with the identity of the reduction operator, and the copies are folded
// into the shared array at the end. Unsupported operator or type codes end
// the process with abort(): the codes come from the compiler, so a bad one
// is a fault in the program, not an input to report.
//
// A strided complex source steps by whole complex elements, for the
// component-wise operators and the product alike.

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "morvat.h"
#include "support/reduction.h"

namespace morvat {
namespace {

enum op_code {
  op_sum = 1,
  op_product,
  op_difference,
  op_max,
  op_min,
  op_land,
  op_lor,
  op_iand,
  op_ior,
  op_ixor,
  op_ixor2,
  op_eqv,
  op_neqv,
};

enum type_code {
  t_u8 = 1,
  t_s8,
  t_u16,
  t_s16,
  t_u32,
  t_s32,
  t_u64,
  t_s64,
  t_f32,
  t_f64,
  t_f128 = 13,
  t_c32 = 20,
  t_c64 = 21,
  t_c128 = 23,
};

// Operator sets of the type families: bit `op` set for each allowed operator.
constexpr uint32_t ops_mask(int first, int last) {
  return ((uint32_t(1) << (last + 1)) - 1) & ~((uint32_t(1) << first) - 1);
}
constexpr uint32_t kIntegerOps = ops_mask(1, 13);
constexpr uint32_t kRealOps = ops_mask(1, 7) | ops_mask(12, 13);
constexpr uint32_t kQuadOps = ops_mask(1, 5);
constexpr uint32_t kComplexQuadOps = ops_mask(1, 3);

// Element size in bytes and allowed operators of a type code; size 0 for
// a code that is no type.
struct type_row {
  unsigned size;
  uint32_t ops;
};

type_row type_info(int type) {
  switch (type) {
    case t_u8:
    case t_s8: return {1, kIntegerOps};
    case t_u16:
    case t_s16: return {2, kIntegerOps};
    case t_u32:
    case t_s32: return {4, kIntegerOps};
    case t_u64:
    case t_s64: return {8, kIntegerOps};
    case t_f32: return {4, kRealOps};
    case t_f64: return {8, kRealOps};
    case t_f128: return {16, kQuadOps};
    case t_c32: return {8, kRealOps};
    case t_c64: return {16, kRealOps};
    case t_c128: return {32, kComplexQuadOps};
    default: return {0, 0};
  }
}

// The type's size; abort() unless the pair is supported.
unsigned checked_size(int op, int type) {
  if (!reduction_supported(op, type)) abort();
  return type_info(type).size;
}

template <class T>
T integer_identity(int op) {
  switch (op) {
    case op_product:
    case op_land:
    case op_eqv: return T(1);
    case op_iand: return T(~T(0));
    case op_max: return std::numeric_limits<T>::lowest();
    case op_min: return std::numeric_limits<T>::max();
    default: return T(0);
  }
}

template <class F>
F real_identity(int op) {
  switch (op) {
    case op_product:
    case op_land:
    case op_eqv: return F(1);
    case op_max: return -std::numeric_limits<F>::max();
    case op_min: return std::numeric_limits<F>::max();
    default: return F(0);
  }
}

// Imaginary part of a complex identity.
template <class F>
F imag_identity(int op) {
  return op == op_max || op == op_min ? real_identity<F>(op) : F(0);
}

quad_value quad_identity(int op) {
  switch (op) {
    case op_product: return {0, 0x3fff000000000000ull};
    case op_max: return {~0ull, 0xfffeffffffffffffull};
    case op_min: return {~0ull, 0x7ffeffffffffffffull};
    default: return {0, 0};
  }
}

// The identity element of (op, type) as bytes.
void identity_bytes(int op, int type, unsigned char *out) {
  auto put = [&out](auto v, unsigned at = 0) { std::memcpy(out + at, &v, sizeof v); };
  switch (type) {
    case t_u8: put(integer_identity<uint8_t>(op)); break;
    case t_s8: put(integer_identity<int8_t>(op)); break;
    case t_u16: put(integer_identity<uint16_t>(op)); break;
    case t_s16: put(integer_identity<int16_t>(op)); break;
    case t_u32: put(integer_identity<uint32_t>(op)); break;
    case t_s32: put(integer_identity<int32_t>(op)); break;
    case t_u64: put(integer_identity<uint64_t>(op)); break;
    case t_s64: put(integer_identity<int64_t>(op)); break;
    case t_f32: put(real_identity<float>(op)); break;
    case t_f64: put(real_identity<double>(op)); break;
    case t_f128: put(quad_identity(op)); break;
    case t_c32:
      put(real_identity<float>(op));
      put(imag_identity<float>(op), 4);
      break;
    case t_c64:
      put(real_identity<double>(op));
      put(imag_identity<double>(op), 8);
      break;
    case t_c128:
      put(quad_identity(op));
      put(quad_value{0, 0}, 16);
      break;
  }
}

// dest[k i + c] = f(dest[k i + c], src[k i s + c]) for c < k: k components
// per element, the source stepping by whole elements.
template <int K, class T, class Fn>
void fold(T *dest, const T *src, int64_t s, int count, Fn f) {
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < K; ++c) dest[K * i + c] = f(dest[K * i + c], src[K * i * s + c]);
}

template <class T>
void fold_integer(void *dest_v, const void *src_v, int op, int64_t s, int count) {
  // Wrapping arithmetic in an unsigned type at least as wide as unsigned
  // int, so that narrow operands are not promoted to signed int.
  using W = std::conditional_t<(sizeof(T) <= 4), uint32_t, uint64_t>;
  T *d = static_cast<T *>(dest_v);
  const T *src = static_cast<const T *>(src_v);
  switch (op) {
    case op_sum: return fold<1>(d, src, s, count, [](T a, T b) { return T(W(a) + W(b)); });
    case op_product: return fold<1>(d, src, s, count, [](T a, T b) { return T(W(a) * W(b)); });
    case op_difference: return fold<1>(d, src, s, count, [](T a, T b) { return T(W(a) - W(b)); });
    case op_max: return fold<1>(d, src, s, count, [](T a, T b) { return a < b ? b : a; });
    case op_min: return fold<1>(d, src, s, count, [](T a, T b) { return b < a ? b : a; });
    case op_land: return fold<1>(d, src, s, count, [](T a, T b) { return T(a != 0 && b != 0); });
    case op_lor: return fold<1>(d, src, s, count, [](T a, T b) { return T(a != 0 || b != 0); });
    case op_iand: return fold<1>(d, src, s, count, [](T a, T b) { return T(a & b); });
    case op_ior: return fold<1>(d, src, s, count, [](T a, T b) { return T(a | b); });
    case op_ixor:
    case op_ixor2: return fold<1>(d, src, s, count, [](T a, T b) { return T(a ^ b); });
    case op_eqv: return fold<1>(d, src, s, count, [](T a, T b) { return T(a == b); });
    case op_neqv: return fold<1>(d, src, s, count, [](T a, T b) { return T(a != b); });
  }
}

// Scalar SSE arithmetic with the operands in the written order. When both
// operands are NaN the instruction returns its first operand's, so the
// order decides the payload of the result; the compiler would otherwise be
// free to swap the operands of a product or a sum.
template <class F>
F ordered_add(F a, F b) {
  if constexpr (sizeof(F) == 4)
    __asm__("addss %1, %0" : "+x"(a) : "x"(b));
  else
    __asm__("addsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}

template <class F>
F ordered_sub(F a, F b) {
  if constexpr (sizeof(F) == 4)
    __asm__("subss %1, %0" : "+x"(a) : "x"(b));
  else
    __asm__("subsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}

template <class F>
F ordered_mul(F a, F b) {
  if constexpr (sizeof(F) == 4)
    __asm__("mulss %1, %0" : "+x"(a) : "x"(b));
  else
    __asm__("mulsd %1, %0" : "+x"(a) : "x"(b));
  return a;
}

// Real operators on K components per element. Maximum and minimum follow
// the scalar SSE instructions: the source wins when the pair is unordered
// or equal. A NaN counts as non-zero and as unequal to everything.
template <int K, class F>
void fold_real(F *d, const F *src, int op, int64_t s, int count) {
  switch (op) {
    case op_sum: return fold<K>(d, src, s, count, [](F a, F b) { return ordered_add(a, b); });
    case op_product: return fold<K>(d, src, s, count, [](F a, F b) { return ordered_mul(a, b); });
    case op_difference: return fold<K>(d, src, s, count, [](F a, F b) { return ordered_sub(a, b); });
    case op_max: return fold<K>(d, src, s, count, [](F a, F b) { return a > b ? a : b; });
    case op_min: return fold<K>(d, src, s, count, [](F a, F b) { return a < b ? a : b; });
    case op_land: return fold<K>(d, src, s, count, [](F a, F b) { return F(a != 0 && b != 0); });
    case op_lor: return fold<K>(d, src, s, count, [](F a, F b) { return F(a != 0 || b != 0); });
    case op_eqv: return fold<K>(d, src, s, count, [](F a, F b) { return F(a == b); });
    case op_neqv: return fold<K>(d, src, s, count, [](F a, F b) { return F(a != b); });
  }
}

template <class F>
void fold_complex(void *dest_v, const void *src_v, int op, int64_t s, int count) {
  F *d = static_cast<F *>(dest_v);
  const F *src = static_cast<const F *>(src_v);
  if (op != op_product) return fold_real<2>(d, src, op, s, count);
  for (int i = 0; i < count; ++i) {
    const F dr = d[2 * i], di = d[2 * i + 1];
    const F sr = src[2 * i * s], si = src[2 * i * s + 1];
    d[2 * i] = ordered_sub(ordered_mul(dr, sr), ordered_mul(di, si));
    d[2 * i + 1] = ordered_add(ordered_mul(dr, si), ordered_mul(di, sr));
  }
}

// The library's binary128 routines, under the signatures the folds use.
extern "C" {
void support_addq(quad_value *, const quad_value *, const quad_value *) __asm__("__addq");
void support_subq(quad_value *, const quad_value *, const quad_value *) __asm__("__subq");
void support_mulq(quad_value *, const quad_value *, const quad_value *) __asm__("__mulq");
int support_leq(const quad_value *, const quad_value *) __asm__("__leq");
int support_geq(const quad_value *, const quad_value *) __asm__("__geq");
void support_cmulq(quad_value *, const quad_value *, const quad_value *, const quad_value *,
                   const quad_value *) __asm__("__cmulq");
}

void reduction_final_strided(void *dest, const void *src, int op, int type, int64_t s, int count) {
  if (count <= 0) return;
  checked_size(op, type);
  switch (type) {
    case t_u8: return fold_integer<uint8_t>(dest, src, op, s, count);
    case t_s8: return fold_integer<int8_t>(dest, src, op, s, count);
    case t_u16: return fold_integer<uint16_t>(dest, src, op, s, count);
    case t_s16: return fold_integer<int16_t>(dest, src, op, s, count);
    case t_u32: return fold_integer<uint32_t>(dest, src, op, s, count);
    case t_s32: return fold_integer<int32_t>(dest, src, op, s, count);
    case t_u64: return fold_integer<uint64_t>(dest, src, op, s, count);
    case t_s64: return fold_integer<int64_t>(dest, src, op, s, count);
    case t_f32:
      return fold_real<1>(static_cast<float *>(dest), static_cast<const float *>(src), op, s, count);
    case t_f64:
      return fold_real<1>(static_cast<double *>(dest), static_cast<const double *>(src), op, s, count);
    case t_c32: return fold_complex<float>(dest, src, op, s, count);
    case t_c64: return fold_complex<double>(dest, src, op, s, count);
    case t_f128:
    case t_c128: {
      const quad_ops ops = {support_addq, support_subq, support_mulq,
                            support_leq,  support_geq,  support_cmulq};
      return reduction_final_quad(ops, dest, src, op, type, s, count);
    }
  }
}

}  // namespace

bool reduction_supported(int op, int type) {
  const type_row row = type_info(type);
  return row.size != 0 && op >= 1 && op <= 31 && (row.ops >> op & 1);
}

void reduction_final_quad(const quad_ops &ops, void *dest, const void *src, int op, int type, int64_t s,
                          int count) {
  if (count <= 0) return;
  checked_size(op, type);
  quad_value *d = static_cast<quad_value *>(dest);
  const quad_value *q = static_cast<const quad_value *>(src);
  const int k = type == t_c128 ? 2 : 1;  // components per element
  auto need = [](const void *fn) {
    if (!fn) abort();
  };
  if (type == t_c128 && op == op_product) {
    need(reinterpret_cast<const void *>(ops.cmul));
    for (int i = 0; i < count; ++i)
      ops.cmul(&d[2 * i], &d[2 * i], &d[2 * i + 1], &q[2 * i * s], &q[2 * i * s + 1]);
    return;
  }
  // Sum, difference and product of binary128, and the two components of a
  // complex sum or difference.
  if (op == op_sum || op == op_difference || op == op_product) {
    auto fn = op == op_sum ? ops.add : op == op_difference ? ops.sub : ops.mul;
    need(reinterpret_cast<const void *>(fn));
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < k; ++c) fn(&d[k * i + c], &d[k * i + c], &q[k * i * s + c]);
    return;
  }
  // Maximum and minimum of binary128: the source replaces the destination
  // when dest <= src (maximum) or dest >= src (minimum), so equal values
  // and unordered pairs follow the comparison routines.
  auto cmp = op == op_max ? ops.le : ops.ge;
  need(reinterpret_cast<const void *>(cmp));
  for (int i = 0; i < count; ++i)
    if (cmp(&d[i], &q[i * s])) d[i] = q[i * s];
}

}  // namespace morvat

using namespace morvat;

extern "C" MORVAT_API void __qalto_reduction_init_array(void *buffer, int count, int op, int type) {
  const unsigned size = checked_size(op, type);
  if (count <= 0) return;
  unsigned char id[32];
  identity_bytes(op, type, id);
  unsigned char *p = static_cast<unsigned char *>(buffer);
  if (size == 1) {
    std::memset(p, id[0], size_t(count));
    return;
  }
  for (int i = 0; i < count; ++i) std::memcpy(p + size_t(i) * size, id, size);
}

extern "C" MORVAT_API void __qalto_simd_reduction_final_array(void *dest, const void *src, int count,
                                                              int stride, int strided, int op, int type) {
  reduction_final_strided(dest, src, op, type, strided ? stride : 1, count);
}
