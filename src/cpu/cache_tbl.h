// Cache hierarchy table: the data and unified caches of levels 1 to 3, built
// once per process from CPUID leaf 4, or from the leaf-2 descriptors when
// leaf 4 gives no level-1 data cache. Filled only on a "GenuineQalto"
// processor; on any other every level stays zero and the memory routines
// take their own defaults.
//
// The memory subsystem's load-time initialiser calls
// __libkvr_init_cache_tbl() while `initialized` is 0 and then reads the
// records directly.
#pragma once

#include <array>
#include <cstdint>

struct libkvr_cache_level {
  uint32_t size_kb;     // 0: the processor reported no cache at this level
  uint32_t line_size;   // bytes
  uint32_t partitions;  // partitions (leaf 4) or lines per sector (leaf 2)
  uint32_t ways;
};

struct libkvr_cache_table {
  uint32_t qalto;               // 1 if the vendor string is "GenuineQalto"
  uint32_t max_leaf;            // maximum basic CPUID leaf, 0 on another vendor
  uint32_t reserved;            // always 0
  uint32_t initialized;         // 1 once the table has been built
  libkvr_cache_level level[3];  // levels 1, 2, 3
};
static_assert(sizeof(libkvr_cache_table) == 64);

// Where a level's record came from (for morvat-info and the tests).
enum libkvr_cache_source : uint8_t {
  cache_source_none = 0,
  cache_source_leaf2 = 2,
  cache_source_leaf4 = 4,
};

extern "C" {

extern libkvr_cache_table __libkvr_cache_tbl;
extern libkvr_cache_source __libkvr_cache_tbl_source[3];  // per level 1..3

// Builds the table (again, if it was built before: the result replaces the
// old one). Sets `initialized` even when nothing could be found.
void __libkvr_init_cache_tbl();

// One entry per leaf-2 descriptor byte. `packed`: bits 0-2 level (0: not a
// data or unified cache), 3-14 line size, 15-21 lines per sector, 22-31 ways.
struct cpuid2_cache_entry {
  uint32_t packed;
  uint32_t size_kb;
};
extern const std::array<cpuid2_cache_entry, 256> cpuid2_cache_tbl;

}  // extern "C"

// Record of cache level n (1..3).
inline const libkvr_cache_level &libkvr_cache(unsigned n) { return __libkvr_cache_tbl.level[n - 1]; }
