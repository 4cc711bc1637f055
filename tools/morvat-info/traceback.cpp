// The traceback as this program sees it: which unwinder call the walk would
// use (the program's own, resolved weakly) and whether the program carries
// .trace data.
#include <cstdint>

#include "report.h"
#include "traceback/tbk_internal.h"

namespace {

void show_traceback(morvat_info::report &out) {
  const tbk_platform &calls = tbk_platform_calls();
  const char *unwinder = "none (the walk answers with message 41)";
  if (calls.forced_unwind && calls.get_ip && calls.get_region_start)
    unwinder = calls.backtrace ? "_Unwind_Backtrace" : "_Unwind_ForcedUnwind";
  const unsigned char *data;
  size_t size;
  uint64_t base;
  const bool trace =
      tbk_find_trace_section_data(&data, &size, uint64_t(uintptr_t(&show_traceback)), &base, nullptr) == 0;
  out.section("traceback", "Traceback");
  out.text("unwinder", "unwinder", unwinder);
  out.text("dladdr", "dladdr", calls.dladdr ? "linked" : "not linked");
  out.text("trace_section", ".trace of this program", trace ? "present" : "none");
  out.end_section();
}

}  // namespace

MORVAT_INFO_SECTION(700, show_traceback);
