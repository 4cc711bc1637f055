// Thresholds of the fast memory routines and their load-time initialiser.

#include "mem/fast_mem_ops.h"

#include <cstdlib>
#include <initializer_list>

#include "common/processor.h"
#include "cpu/cache_tbl.h"
#include "cpu/vendor.h"
#include "msg/kvr_msg.h"

namespace d = morvat::mem_defaults;

extern "C" {
uint64_t __libkvr_largest_cache_size = d::largest_cache_size;
uint64_t __libkvr_largest_cache_size_half = d::largest_cache_size_half;
uint64_t __libkvr_data_cache_size = d::data_cache_size;
uint64_t __libkvr_data_cache_size_half = d::data_cache_size_half;
uint64_t __libkvr_largest_cache_size_quoter = d::largest_cache_size_quoter;
uint64_t __libkvr_copy_loop_threshold = d::copy_loop_threshold;
uint64_t __libkvr_rep_move_threshold = d::rep_move_threshold;
uint64_t __libkvr_set_loop_threshold = d::set_loop_threshold;
int32_t __libkvr_mem_ops_method = USE_REG;
uint64_t __libkvr_fill_loop_limit = 0;
libkvr_threshold_source __libkvr_mem_threshold_source[9];
}

namespace {

constexpr uint32_t kEdxMmx = 1u << 23;
constexpr uint32_t kEdxSse2 = 1u << 26;

// "AuthenticAMD" as leaf 0 spells it in EBX, EDX, ECX.
bool other_vendor_with_l2_leaf(const morvat::cpuid_regs &r) {
  return r.ebx == 0x68747541 && r.edx == 0x69746e65 && r.ecx == 0x444d4163;
}

[[noreturn]] void report_zero_cache() {
  __libkvr_print(1, 0, 0);
  __libkvr_print(1, 61, 0);
  __libkvr_print(1, 0, 0);
  std::exit(1);
}

void set_sources(libkvr_threshold_source from, std::initializer_list<int> which) {
  for (int i : which) __libkvr_mem_threshold_source[i] = from;
}

int32_t reference_vendor_thresholds() {
  const libkvr_cache_table &t = __libkvr_cache_tbl;
  int32_t method = USE_REG;
  if (t.max_leaf != 0) {
    uint32_t edx = morvat::cpuid(1).edx;
    method = (edx & kEdxSse2) ? USE_SSE2 : (edx & kEdxMmx) ? USE_MMX : USE_REG;
  }
  uint32_t l1 = t.level[0].size_kb;
  if (l1 == 0) {
    // A processor that reports no level-1 data cache is misreporting; the
    // static thresholds are safe, so only a debugging run is stopped.
    const char *debug = std::getenv("__QALTO_LIBKVR_DEBUG");
    if (debug && *debug) report_zero_cache();
    return method;
  }
  uint32_t largest = l1;
  for (const libkvr_cache_level &level : t.level)
    if (level.size_kb > largest) largest = level.size_kb;
  uint32_t data = l1 * 1024;  // 32-bit, as the level-1 size is kept
  __libkvr_largest_cache_size = uint64_t(largest) << 10;
  __libkvr_largest_cache_size_half = uint64_t(largest) << 9;
  __libkvr_data_cache_size = data;
  __libkvr_data_cache_size_half = data / 2;
  __libkvr_largest_cache_size_quoter = data / 4;
  __libkvr_copy_loop_threshold = 8192;
  __libkvr_rep_move_threshold = 6 * uint64_t(data);
  __libkvr_set_loop_threshold = 2048;
  __libkvr_fill_loop_limit = uint64_t(t.level[1].size_kb) << 10;
  set_sources(threshold_from_cache_table, {0, 1, 2, 3, 4, 6, 8});
  set_sources(threshold_fixed, {5, 7});
  return method;
}

// Leaf 80000006H gives the level-2 size in ECX bits 31..16 (KiB) and the
// level-3 size in EDX bits 31..18 (512 KiB units). Data that fits in a
// large level 3 is still best copied through the caches, so the greater of
// the two is the largest cache, as on the reference vendor.
int32_t other_vendor_thresholds() {
  if (!other_vendor_with_l2_leaf(morvat::cpuid(0))) return USE_REG;
  int32_t method = (morvat::cpuid(1).edx & kEdxMmx) ? USE_MMX : USE_REG;
  if (morvat::cpuid(0x80000000).eax >= 0x80000006) {
    morvat::cpuid_regs r = morvat::cpuid(0x80000006);
    uint64_t l2 = uint64_t(r.ecx >> 16) * 1024;
    uint64_t l3 = uint64_t(r.edx >> 18) * 512 * 1024;
    uint64_t largest = l3 > l2 ? l3 : l2;
    __libkvr_largest_cache_size = largest;
    __libkvr_largest_cache_size_half = largest / 2;
    __libkvr_largest_cache_size_quoter = __libkvr_data_cache_size / 4;
    __libkvr_fill_loop_limit = l2;
    set_sources(l3 > l2 ? threshold_from_amd_l3 : threshold_from_amd_l2, {0, 1});
    __libkvr_mem_threshold_source[8] = threshold_from_amd_l2;
  }
  return method;
}

}  // namespace

extern "C" void __libkvr_fast_mem_ops_init() {
  __libkvr_fill_loop_limit = 0;
  for (libkvr_threshold_source &from : __libkvr_mem_threshold_source) from = threshold_static;
  if (!__libkvr_cache_tbl.initialized) __libkvr_init_cache_tbl();
  __libkvr_mem_ops_method =
      __libkvr_cache_tbl.qalto ? reference_vendor_thresholds() : other_vendor_thresholds();
}

// The library's only load-time work.
__attribute__((section(".init_array"),
               used)) static void (*const fast_mem_ops_init_entry)() = __libkvr_fast_mem_ops_init;
