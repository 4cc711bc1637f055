// The reference vendor's CPUID leaf 0 signature.
#pragma once

#include <cstdint>

#include "common/processor.h"

namespace morvat {

// "GenuineQalto" as leaf 0 spells it in EBX, EDX, ECX.
constexpr uint32_t kVendorEbx = 0x756e6547;  // "Genu"
constexpr uint32_t kVendorEdx = 0x51656e69;  // "ineQ"
constexpr uint32_t kVendorEcx = 0x6f746c61;  // "alto"

inline bool reference_vendor(const cpuid_regs &leaf0) {
  return leaf0.ebx == kVendorEbx && leaf0.edx == kVendorEdx && leaf0.ecx == kVendorEcx;
}

}  // namespace morvat
