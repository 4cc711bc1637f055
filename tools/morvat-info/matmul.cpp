// morvat-info: which MATMUL implementations this processor gets. The
// results are the same bits whichever is chosen; only the speed differs.

#include "common/dispatch_masks.h"
#include "matmul/matmul_internal.h"
#include "morvat.h"
#include "report.h"

namespace morvat_info {
namespace {

void show_matmul(report &out) {
  namespace mm = morvat::matmul;
  const mm::isa_level level = mm::isa();  // runs the detector if needed
  static const char *const kernels[] = {
      "SSE2: 4x4 tiles, duplicated B",
      "AVX2: 8x4 tiles",
      "AVX-512: 24x4 tiles over 8-row A panels",
  };
  static const char *const general[] = {"SSE2", "AVX2", "AVX-512"};
  const uint64_t w = __qalto_cpu_feature_indicator_x[0];
  out.section("matmul", "MATMUL");
  out.text("r8_variant", "r8 entry points",
           (w & MORVAT_MASK_J) == MORVAT_MASK_J ? ".J (blocked kernel)" : ".A (general kernel)");
  out.text("blocked_kernel", "blocked r8 kernel", kernels[level]);
  out.text("general_kernels", "general kernels", general[level]);
  out.end_section();
}

}  // namespace
MORVAT_INFO_SECTION(60, show_matmul);
}  // namespace morvat_info
