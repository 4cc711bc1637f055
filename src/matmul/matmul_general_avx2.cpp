// The general kernels compiled for one instruction-set level (see the
// build flags of this unit in CMakeLists.txt).
#include <type_traits>
#include <utility>

#include "matmul/matmul_internal.h"

namespace morvat::matmul {
namespace {
#include "matmul/matmul_general_impl.inc"
}  // namespace
const general_set general_avx2 = kernels;
}  // namespace morvat::matmul
