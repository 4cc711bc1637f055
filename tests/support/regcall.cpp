/*
 * Fills a register record so that each register, and each seed, holds a recognisable value.
 */
#include "regcall.h"

namespace morvat_test {

reg_state distinct_state(uint64_t seed) {
  reg_state s{};
  uint64_t *gpr = &s.rax;
  // Treats the 15 fields rax to r15 as one array, so their declared order matters.
  for (int i = 0; i < 15; ++i) gpr[i] = 0x1111000000000000ull * uint64_t(i + 1) + seed * 0x100 + uint64_t(i);
  for (int i = 0; i < 16; ++i)
    for (int b = 0; b < 16; ++b) s.xmm[i][b] = uint8_t(0x80 + i * 16 + b + seed);
  return s;
}

}  // namespace morvat_test
