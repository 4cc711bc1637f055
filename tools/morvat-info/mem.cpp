// morvat-info: the memory thresholds and copy method derived at load time,
// and the implementation each fast entry point takes on this machine.

#include <cstring>
#include <string>

#include "mem/fast_mem_ops.h"
#include "mem/vec_mem.h"
#include "morvat.h"
#include "report.h"

namespace morvat_info {
namespace {

// Plain decimal with no unit suffix; the section title gives the unit.
std::string bytes(uint64_t v) { return std::to_string(v); }

const char *method_name(int32_t m) {
  switch (m) {
    case USE_REG: return "USE_REG";
    case USE_MMX: return "USE_MMX";
    case USE_SSE2: return "USE_SSE2";
  }
  // Also reached for any value outside the three known methods.
  return "unknown";
}

const char *source_name(libkvr_threshold_source from) {
  switch (from) {
    case threshold_static: return "static";
    case threshold_from_cache_table: return "cache table";
    case threshold_fixed: return "fixed (cache table usable)";
    case threshold_from_amd_l2: return "AuthenticAMD leaf 80000006H level 2";
    case threshold_from_amd_l3: return "AuthenticAMD leaf 80000006H level 3";
  }
  return "unknown";
}

void show_thresholds(report &out) {
  struct row {
    const char *key, *label;
    uint64_t value;
  };
  // The second loop pairs rows[i] with __libkvr_mem_threshold_source[i], so the order and the
  // count of 9 here must match that array.
  const row rows[9] = {
      {"largest_cache_size", "largest cache", __libkvr_largest_cache_size},
      {"largest_cache_size_half", "largest cache / 2", __libkvr_largest_cache_size_half},
      {"data_cache_size", "level-1 data cache", __libkvr_data_cache_size},
      {"data_cache_size_half", "level-1 data / 2", __libkvr_data_cache_size_half},
      {"largest_cache_size_quoter", "level-1 data / 4", __libkvr_largest_cache_size_quoter},
      {"copy_loop_threshold", "copy loop", __libkvr_copy_loop_threshold},
      {"rep_move_threshold", "REP MOVSB", __libkvr_rep_move_threshold},
      {"set_loop_threshold", "fill loop", __libkvr_set_loop_threshold},
      {"fill_loop_limit", "AVX fill loop limit", __libkvr_fill_loop_limit},
  };
  out.section("memory", "Memory thresholds (bytes)");
  out.text("copy_method", "copy method", method_name(__libkvr_mem_ops_method));
  for (const row &r : rows) out.text(r.key, r.label, bytes(r.value));
  out.end_section();
  // Where each value came from: the load-time initialiser's record.
  out.section("memory_sources", "Memory thresholds: sources");
  // The same keys reappear under a different section key, so the two JSON objects do not collide.
  for (int i = 0; i < 9; ++i)
    out.text(rows[i].key, rows[i].label, source_name(__libkvr_mem_threshold_source[i]));
  out.end_section();
}
MORVAT_INFO_SECTION(40, show_thresholds);

// Pairs a function address with the name the report shows for it.
struct known {
  const void *fn;
  const char *name;
};

// `libc` is the C library's function of the same kind: its memcpy and
// memmove may well be one body.
std::string implementation_name(const void *fn, known libc) {
  // Checked before the table, so when a resolver returns the C library's own function it is
  // reported as that even if it also appears below.
  if (fn == libc.fn) return std::string(libc.name) + " (C library)";
  // Several entries share a display name, as the EVEX memmove and memcpy do, so the printed name
  // does not always say which address matched.
  const known table[] = {
      {reinterpret_cast<const void *>(&__libkvr_evex_memmove), "EVEX move (AVX-512)"},
      {reinterpret_cast<const void *>(&__libkvr_evex_memcpy), "EVEX move (AVX-512)"},
      {reinterpret_cast<const void *>(&__libkvr_evex_memset), "EVEX fill (AVX-512)"},
      {reinterpret_cast<const void *>(&__qalto_avx_rep_memcpy), "__qalto_avx_rep_memcpy"},
      {reinterpret_cast<const void *>(&__qalto_avx_memmove), "__qalto_avx_memmove"},
      {reinterpret_cast<const void *>(&__qalto_avx_rep_memset), "__qalto_avx_rep_memset"},
      {reinterpret_cast<const void *>(&__qalto_ssse3_rep_memcpy), "__qalto_ssse3_rep_memcpy"},
      {reinterpret_cast<const void *>(&__qalto_ssse3_memcpy), "__qalto_ssse3_memcpy"},
      {reinterpret_cast<const void *>(&__qalto_ssse3_rep_memmove), "__qalto_ssse3_rep_memmove"},
      {reinterpret_cast<const void *>(&__qalto_ssse3_memmove), "__qalto_ssse3_memmove"},
      {reinterpret_cast<const void *>(&__qalto_new_memcpy), "__qalto_new_memcpy"},
      {reinterpret_cast<const void *>(&__qalto_new_memmove), "__qalto_new_memmove"},
      {reinterpret_cast<const void *>(&__qalto_new_memset), "__qalto_new_memset"},
      {reinterpret_cast<const void *>(&__libkvr_memcmp_avx512), "64-byte vectors (AVX-512)"},
      {reinterpret_cast<const void *>(&__libkvr_memcmp_avx2), "32-byte vectors (AVX2)"},
      {reinterpret_cast<const void *>(&__libkvr_memcmp_sse2), "16-byte vectors (SSE2)"},
  };
  // The first matching address wins; an address in neither the C library slot nor the table prints
  // "unknown".
  for (const known &k : table)
    if (k.fn == fn) return k.name;
  return "unknown";
}

void show_entry_points(report &out) {
  // The resolvers run the detector if it has not run, and make the choice
  // the entry points make on their first call.
  out.section("fast_entry_points", "Fast memory entry points");
  // Each resolver returns the address its entry point would jump to, which is then named against
  // the C library function of the same kind.
  out.text("memcpy", "_qalto_fast_memcpy",
           implementation_name(__qalto_get_fast_memcpy_impl(),
                               {reinterpret_cast<const void *>(&memcpy), "memcpy"}));
  out.text("memmove", "_qalto_fast_memmove",
           implementation_name(__qalto_get_fast_memmove_impl(),
                               {reinterpret_cast<const void *>(&memmove), "memmove"}));
  out.text("memset", "_qalto_fast_memset",
           implementation_name(__qalto_get_fast_memset_impl(),
                               {reinterpret_cast<const void *>(&memset), "memset"}));
  out.text("memcmp", "_qalto_fast_memcmp",
           implementation_name(__qalto_get_fast_memcmp_impl(),
                               {reinterpret_cast<const void *>(&memcmp), "memcmp"}));
  out.end_section();
}
// Orders 40, 41 and 42 keep the memory sections together, directly after the cache sections.
MORVAT_INFO_SECTION(41, show_entry_points);

// The same lookup as implementation_name, without a C library fallback.
std::string streaming_store_name(const void *fn) {
  const known table[] = {
      {reinterpret_cast<const void *>(&__libkvr_nontemporal_store_512), "__libkvr_nontemporal_store_512"},
      {reinterpret_cast<const void *>(&__libkvr_nontemporal_store_256), "__libkvr_nontemporal_store_256"},
      {reinterpret_cast<const void *>(&__libkvr_nontemporal_store_fallback),
       "__libkvr_nontemporal_store_fallback"},
  };
  for (const known &k : table)
    if (k.fn == fn) return k.name;
  return "unknown";
}

void show_streaming_store(report &out) {
  out.section("streaming_store", "Streaming store service");
  // The returned pointer is only compared by address here and is never called.
  out.text("implementation", "implementation", streaming_store_name(__libkvr_get_nontemporal_store_func()));
  out.end_section();
}
MORVAT_INFO_SECTION(42, show_streaming_store);

}  // namespace
}  // namespace morvat_info
