// morvat-info: the memory thresholds and copy method derived at load time,
// and the implementation each fast entry point takes on this machine.

#include <cstring>
#include <string>

#include "mem/fast_mem_ops.h"
#include "morvat.h"
#include "report.h"

namespace morvat_info {
namespace {

std::string bytes(uint64_t v) { return std::to_string(v); }

const char *method_name(int32_t m) {
  switch (m) {
    case USE_REG: return "USE_REG";
    case USE_MMX: return "USE_MMX";
    case USE_SSE2: return "USE_SSE2";
  }
  return "unknown";
}

void show_thresholds(report &out) {
  out.section("memory", "Memory thresholds (bytes)");
  out.text("copy_method", "copy method", method_name(__libkvr_mem_ops_method));
  out.text("largest_cache_size", "largest cache", bytes(__libkvr_largest_cache_size));
  out.text("largest_cache_size_half", "largest cache / 2", bytes(__libkvr_largest_cache_size_half));
  out.text("data_cache_size", "level-1 data cache", bytes(__libkvr_data_cache_size));
  out.text("data_cache_size_half", "level-1 data / 2", bytes(__libkvr_data_cache_size_half));
  out.text("largest_cache_size_quoter", "level-1 data / 4", bytes(__libkvr_largest_cache_size_quoter));
  out.text("copy_loop_threshold", "copy loop", bytes(__libkvr_copy_loop_threshold));
  out.text("rep_move_threshold", "REP MOVSB", bytes(__libkvr_rep_move_threshold));
  out.text("set_loop_threshold", "fill loop", bytes(__libkvr_set_loop_threshold));
  out.end_section();
}
MORVAT_INFO_SECTION(40, show_thresholds);

struct known {
  const void *fn;
  const char *name;
};

// `libc` is the C library's function of the same kind: its memcpy and
// memmove may well be one body.
std::string implementation_name(const void *fn, known libc) {
  if (fn == libc.fn) return std::string(libc.name) + " (C library)";
  const known table[] = {
      {reinterpret_cast<const void *>(&__qalto_avx_rep_memcpy), "__qalto_avx_rep_memcpy"},
      {reinterpret_cast<const void *>(&__qalto_avx_memmove), "__qalto_avx_memmove"},
      {reinterpret_cast<const void *>(&__qalto_avx_rep_memset), "__qalto_avx_rep_memset"},
      {reinterpret_cast<const void *>(&__qalto_new_memcpy), "__qalto_new_memcpy"},
      {reinterpret_cast<const void *>(&__qalto_new_memmove), "__qalto_new_memmove"},
      {reinterpret_cast<const void *>(&__qalto_new_memset), "__qalto_new_memset"},
  };
  for (const known &k : table)
    if (k.fn == fn) return k.name;
  return "unknown";
}

void show_entry_points(report &out) {
  // The resolvers run the detector if it has not run, and make the choice
  // the entry points make on their first call.
  out.section("fast_entry_points", "Fast memory entry points");
  out.text("memcpy", "_qalto_fast_memcpy", implementation_name(__qalto_get_fast_memcpy_impl(),
                                                                {reinterpret_cast<const void *>(&memcpy), "memcpy"}));
  out.text("memmove", "_qalto_fast_memmove", implementation_name(__qalto_get_fast_memmove_impl(),
                                                                 {reinterpret_cast<const void *>(&memmove), "memmove"}));
  out.text("memset", "_qalto_fast_memset", implementation_name(__qalto_get_fast_memset_impl(),
                                                                {reinterpret_cast<const void *>(&memset), "memset"}));
  out.end_section();
}
MORVAT_INFO_SECTION(41, show_entry_points);

}  // namespace
}  // namespace morvat_info
