// Fuzzing the .trace record walk: the input is a PC (8 bytes), a flag byte
// (bit 0: a non-zero base) and the section's bytes. Any answer must point
// inside the section.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "traceback/trace_format.h"

static bool inside(const tbk_trace::name_ref &n, const uint8_t *data, size_t size) {
  return n.text >= data && n.length <= size && size_t(n.text - data) <= size - n.length;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 9) return 0;
  uint64_t pc;
  std::memcpy(&pc, data, 8);
  const uint64_t base = (data[8] & 1) ? 0x400000 : 0;
  const uint8_t *section = data + 9;
  const size_t n = size - 9;
  tbk_trace::answer a = tbk_trace::lookup(section, n, pc, base);
  if (a.found &&
      ((a.has_routine && !inside(a.routine, section, n)) || (a.has_file && !inside(a.file, section, n))))
    std::abort();
  return 0;
}
