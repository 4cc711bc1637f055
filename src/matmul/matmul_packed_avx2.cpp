// The packed general product with 256-bit vectors (see matmul_packed.inc).
#include <cstdlib>
#include <utility>

#include "matmul/matmul_internal.h"

namespace morvat::matmul {
namespace {
constexpr int VB = 32;
// Tiles that fill the 16 registers: accumulators, the group's values of
// op(A) and the products in flight (Groups: n_n and n_t; else t_n, t_t).
template <class E, bool Groups>
struct tile_shape;
template <>
struct tile_shape<float, true> {
  static constexpr int RV = 1, NR = 6;
};
template <>
struct tile_shape<float, false> {
  static constexpr int RV = 2, NR = 4;
};
template <>
struct tile_shape<c4, true> {
  static constexpr int RV = 1, NR = 3;
};
template <>
struct tile_shape<c4, false> {
  static constexpr int RV = 1, NR = 4;
};
template <>
struct tile_shape<c8, true> {
  static constexpr int RV = 1, NR = 3;
};
template <>
struct tile_shape<c8, false> {
  static constexpr int RV = 1, NR = 4;
};
#include "matmul/matmul_packed.inc"
}  // namespace

const packed_fn_table packed_avx2 = kPacked;

}  // namespace morvat::matmul
