// Core type of the logical processor the caller runs on, for processors
// with more than one kind of core.
//
// __cpu_core_type[0..1023] keeps the type last seen per logical processor
// (by the low ten bits of its RDPID identifier); byte 1024 is the state.

#include "common/processor.h"
#include "cpu/vendor.h"
#include "morvat.h"

namespace {

constexpr unsigned kStateByte = 1024;
constexpr uint8_t kUndecided = 0, kHybrid = 0xff, kNotHybrid = 0xfe;

uint8_t load_state() { return __atomic_load_n(&__cpu_core_type[kStateByte], __ATOMIC_RELAXED); }

// Core types can be read with RDPID and leaf 1AH only on a reference-vendor
// processor that reports both RDPID and the hybrid flag.
uint8_t decide_state() {
  morvat::cpuid_regs r0 = morvat::cpuid(0, 0);
  if (r0.eax < 0x1a || !morvat::reference_vendor(r0)) return kNotHybrid;
  morvat::cpuid_regs r7 = morvat::cpuid(7, 0);
  bool rdpid = (r7.ecx >> 22) & 1, hybrid = (r7.edx >> 15) & 1;
  return rdpid && hybrid ? kHybrid : kNotHybrid;
}

uint8_t state() {
  uint8_t s = load_state();
  if (s == kUndecided) {
    s = decide_state();
    __atomic_store_n(&__cpu_core_type[kStateByte], s, __ATOMIC_RELAXED);
  }
  return s;
}

}  // namespace

extern "C" {

alignas(16) MORVAT_API uint8_t __cpu_core_type[1025];

MORVAT_API void __init_cpu_core_type() { state(); }

// The identifier is read before and after leaf 1AH: if the thread moved to
// another processor in between, the type may belong to either, so the
// reading is tried once more and otherwise given up.
MORVAT_API uint32_t __detect_cpu_core_type() {
  if (state() != kHybrid) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint32_t id = morvat::rdpid();
    uint32_t type = morvat::cpuid(0x1a, 0).eax >> 24;
    if (morvat::rdpid() == id) {
      __atomic_store_n(&__cpu_core_type[id & 0x3ff], uint8_t(type), __ATOMIC_RELAXED);
      return type;
    }
  }
  return 0;
}

MORVAT_API uint32_t __detect_cpu_core_type_1n() { return __detect_cpu_core_type(); }

}  // extern "C"
