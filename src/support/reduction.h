// Internals of the reduction-array routines, visible to white-box tests.
#pragma once

#include <cstdint>

namespace morvat {

// binary128 value, interchange layout; always passed by pointer.
struct alignas(16) quad_value {
  uint64_t lo, hi;
};

// The binary128 routines the reductions of binary128 and complex binary128
// arrays are made of, each with the result first: add, subtract, multiply,
// a <= b, a >= b, and the complex product res = (ar + ai i)(br + bi i).
struct quad_ops {
  void (*add)(quad_value *, const quad_value *, const quad_value *);
  void (*sub)(quad_value *, const quad_value *, const quad_value *);
  void (*mul)(quad_value *, const quad_value *, const quad_value *);
  int (*le)(const quad_value *, const quad_value *);
  int (*ge)(const quad_value *, const quad_value *);
  void (*cmul)(quad_value *, const quad_value *, const quad_value *, const quad_value *, const quad_value *);
};

// Whether the pair (op, type) is in the tables; every other pair aborts.
__attribute__((visibility("hidden"))) bool reduction_supported(int op, int type);

// dest[i] = dest[i] op src[i * s] for binary128 (type 13) and complex
// binary128 (type 23) elements, through `ops`; abort() for any other type
// or operator, and when `ops` lacks a routine the operator needs.
__attribute__((visibility("hidden"))) void reduction_final_quad(const quad_ops &ops, void *dest,
                                                                const void *src, int op, int type, int64_t s,
                                                                int count);

}  // namespace morvat
