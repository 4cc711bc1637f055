// CPUID within the maxima the processor reports.
#pragma once

#include <cstdint>

#include "common/processor.h"

namespace morvat {

// A leaf above the maximum of its range is not reliably empty: a
// reference-vendor processor answers it with the data of its highest basic
// leaf, which would pass for feature bits. Such a leaf reads as all zeros
// here.
struct leaf_reader {
  uint32_t max_basic = 0;
  uint32_t max_extended = 0;  // 0 when the extended range is absent

  // The maxima: leaf 0's answer, and the extended range's first leaf. A
  // processor without the extended range answers that leaf with something
  // that is not a leaf number of the range.
  static leaf_reader of(const cpuid_regs &leaf0) {
    leaf_reader r;
    r.max_basic = leaf0.eax;
    const uint32_t max_extended = cpuid(0x80000000u, 0).eax;
    if (max_extended - 0x80000000u < 0x10000u) r.max_extended = max_extended;
    return r;
  }

  cpuid_regs read(uint32_t leaf, uint32_t subleaf) const {
    const bool extended = leaf >= 0x80000000u;
    if (leaf > (extended ? max_extended : max_basic)) return {0, 0, 0, 0};
    return cpuid(leaf, subleaf);
  }
};

}  // namespace morvat
