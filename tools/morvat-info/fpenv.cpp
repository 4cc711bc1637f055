// The floating-point environment of this process as the portable words
// show it.

#include <cstdio>

#include "morvat.h"
#include "report.h"

namespace morvat_info {
namespace {

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

void show_fpenv(report &out) {
  static const char *const rounding[] = {"to nearest", "down", "up", "toward zero"};
  const uint32_t sse = _controlfp(0, 0), x87 = _control87(0, 0);
  out.section("fpenv", "Floating-point environment");
  out.text("controlfp", "_controlfp", hex32(sse));
  out.text("control87", "_control87", hex32(x87));
  // Bits 8 and 9 of the _controlfp word select one of the four names, so every word indexes inside
  // the table; for example 0x00000300 gives "toward zero".
  out.text("rounding", "SSE rounding", rounding[(sse >> 8) & 3]);
  out.text("statusfp", "_statusfp", hex32(_statusfp()));
  out.text("status87", "_status87", hex32(_status87()));
  out.end_section();
}

}  // namespace
// Order 1000 is larger than every other section number shown, so this section prints last.
MORVAT_INFO_SECTION(1000, show_fpenv);
}  // namespace morvat_info
