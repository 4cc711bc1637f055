// Which build the binary128 routines take on this processor.

#include "common/dispatch_masks.h"
#include "morvat.h"
#include "report.h"

namespace morvat_info {
namespace {

void show_quad(report &out) {
  __qalto_cpu_features_init_x();
  const bool l = (__qalto_cpu_feature_indicator_x[0] & MORVAT_MASK_L) == MORVAT_MASK_L;
  out.section("quad", "binary128 arithmetic");
  // addq_abs, subq_abs, __mulq and __divq all choose by letter L.
  out.text("build", "build", l ? ".L (64-bit limbs)" : ".A (32-bit limbs)");
  out.end_section();
}

}  // namespace
MORVAT_INFO_SECTION(500, show_quad);
}  // namespace morvat_info
