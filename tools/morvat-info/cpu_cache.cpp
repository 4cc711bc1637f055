// morvat-info: the legacy one-word indicator, the cache table and the core
// type of the processor the tool runs on.

#include <cstdio>
#include <string>

#include "cpu/cache_tbl.h"
#include "morvat.h"
#include "report.h"

namespace morvat_info {
namespace {

// Only the exact values listed are named; any other value, including one with several of these
// bits set, is shown as "unknown".
const char *legacy_level_name(uint32_t v) {
  switch (v) {
    case 0x1: return "generic";
    case 0x800: return "SSE3";
    case 0x1000: return "SSSE3";
    case 0x2000: return "SSE4.1";
    case 0x4000: return "MOVBE";
    case 0x8000: return "SSE4.2 and POPCNT";
    case 0x10000: return "AES and PCLMULQDQ";
    case 0x20000: return "AVX";
    case 0x40000: return "AVX and F16C";
    case 0x200000: return "AVX2 generation";
    case 0x800000: return "ADX and RDSEED";
    case 0x2000000: return "AVX-512 F, CD, ER, PF";
    case 0x4000000: return "AVX-512 F, DQ, BW, VL";
    case 0x10000000: return "AVX-512 with VBMI2, GFNI, VAES, VPCLMULQDQ, VNNI, BITALG";
    default: return "unknown";
  }
}

void show_legacy_indicator(report &out) {
  __qalto_cpu_indicator_init();
  char value[16];
  // Eight zero-padded hex digits, as in 0x00000800, which fits the 16-byte buffer with room to
  // spare.
  std::snprintf(value, sizeof value, "0x%08x", __qalto_cpu_indicator);
  out.section("legacy_indicator", "Legacy indicator (__qalto_cpu_indicator)");
  out.text("value", "value", value);
  out.text("level", "level", legacy_level_name(__qalto_cpu_indicator));
  out.end_section();
}
// Order 30 places this after the processor (0), indicator (10) and ISA-disable (20) sections.
MORVAT_INFO_SECTION(30, show_legacy_indicator);

const char *source_name(libkvr_cache_source s) {
  switch (s) {
    case cache_source_leaf4: return "CPUID leaf 4";
    case cache_source_leaf2: return "CPUID leaf 2 descriptors";
    // Any other source gives an empty name, which the text form shows as "-".
    default: return "";
  }
}

void show_cache_table(report &out) {
  __cacheSize(1);  // builds the table if the load-time initialiser has not
  const libkvr_cache_table &t = __libkvr_cache_tbl;
  out.section("cache", "Cache table (__cacheSize)");
  out.text("reference_vendor", "reference vendor", t.qalto ? "yes" : "no");
  // Levels 1 to 3; entry n - 1 of __libkvr_cache_tbl_source describes level n.
  for (unsigned n = 1; n <= 3; ++n) {
    const libkvr_cache_level &c = libkvr_cache(n);
    char key[16], label[16], value[96];
    std::snprintf(key, sizeof key, "l%u", n);
    std::snprintf(label, sizeof label, "level %u", n);
    value[0] = '\0';
    // A zero size leaves value empty, so the text form prints "(not reported)" instead of a row of
    // zeros.
    if (c.size_kb)
      std::snprintf(value, sizeof value, "%u KB, %u ways, %u-byte lines, %u partitions or lines per sector",
                    c.size_kb, c.ways, c.line_size, c.partitions);
    out.text(key, label, value, "(not reported)");
    std::snprintf(key, sizeof key, "l%u_source", n);
    out.text(key, "  from", source_name(__libkvr_cache_tbl_source[n - 1]), "-");
  }
  out.end_section();
}
MORVAT_INFO_SECTION(31, show_cache_table);

void show_core_type(report &out) {
  uint32_t type = __detect_cpu_core_type();
  bool hybrid = __cpu_core_type[1024] == 0xff;
  out.section("core_type", "Core type (__cpu_core_type)");
  out.text("hybrid", "hybrid processor", hybrid ? "yes" : "no");
  char value[48] = "";
  // On a non-hybrid processor value stays empty and the row shows "-"; on a hybrid one, 0x20 and
  // 0x40 get the labels chosen above, and any other type prints as bare hex such as "0x30".
  if (hybrid) {
    const char *kind = type == 0x20 ? " (efficiency core)" : type == 0x40 ? " (performance core)" : "";
    std::snprintf(value, sizeof value, "0x%02x%s", type, kind);
  }
  out.text("current", "this thread's core", value, "-");
  out.end_section();
}
MORVAT_INFO_SECTION(32, show_core_type);

}  // namespace
}  // namespace morvat_info
