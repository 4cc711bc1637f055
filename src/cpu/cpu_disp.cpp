// The one-word processor indicator of programs built before the feature
// indicator pair: a single bit naming the highest level of a fixed ladder.
// It reads CPUID and XCR0 itself and ignores QALTO_ISA_DISABLE, so old
// programs see what they always saw.

#include <initializer_list>

#include "common/processor.h"
#include "cpu/cpuid_leaves.h"
#include "cpu/vendor.h"
#include "morvat.h"

namespace {

enum : uint32_t {
  kGeneric = 0x1,
  kSse3 = 0x800,
  kSsse3 = 0x1000,
  kSse4_1 = 0x2000,
  kMovbe = 0x4000,
  kSse4_2 = 0x8000,
  kAes = 0x10000,
  kAvx = 0x20000,
  kF16c = 0x40000,
  kAvx2 = 0x200000,
  kAdx = 0x800000,
  kAvx512Mic = 0x2000000,
  kAvx512Core = 0x4000000,
  kAvx512Icl = 0x10000000,
};

constexpr uint32_t bits(std::initializer_list<unsigned> ns) {
  uint32_t m = 0;
  for (unsigned n : ns) m |= uint32_t(1) << n;
  return m;
}

constexpr bool all(uint32_t reg, uint32_t mask) { return (reg & mask) == mask; }

// The family-6 ladder. Each rung replaces the level when its features are
// present; the AVX rungs also need the operating system to save the state.
uint32_t family6_level(const morvat::leaf_reader &leaves, uint32_t ecx1) {
  uint32_t r = kGeneric;
  if (all(ecx1, bits({0}))) r = kSse3;
  if (all(ecx1, bits({9}))) r = kSsse3;
  if (all(ecx1, bits({22}))) r = kMovbe;
  if (all(ecx1, bits({19}))) r = kSse4_1;
  if (all(ecx1, bits({20, 23}))) r = kSse4_2;
  if (all(ecx1, bits({1, 25}))) r = kAes;

  if (!all(ecx1, bits({27}))) return r;  // no OSXSAVE: XCR0 cannot be read
  uint64_t xcr0 = morvat::xgetbv(0);
  if (!all(uint32_t(xcr0), bits({1, 2})) || !all(ecx1, bits({28}))) return r;

  uint32_t avx = all(ecx1, bits({29})) ? kF16c : kAvx;
  morvat::cpuid_regs r7 = leaves.read(7, 0);
  uint32_t ecx81 = leaves.read(0x80000001u, 0).ecx;
  if (all(r7.ebx, bits({3, 5, 8})) && all(ecx81, bits({5})) && all(ecx1, bits({12})) &&
      all(r7.ebx, bits({4, 11})))
    avx = kAvx2;
  // ADX and RDSEED rank above AVX2 whether or not the AVX2 rung was met.
  r = all(r7.ebx, bits({18, 19})) ? kAdx : avx;

  if (!all(uint32_t(xcr0), bits({5, 6, 7}))) return r;
  if (all(r7.ebx, bits({16, 26, 27, 28}))) r = kAvx512Mic;
  if (all(r7.ebx, bits({16, 17, 30, 31}))) r = kAvx512Core;
  if (all(r7.ecx, bits({6, 8, 9, 10, 11, 12}))) r = kAvx512Icl;
  return r;
}

uint32_t legacy_level() {
  if (!morvat::cpuid_available()) return kGeneric;
  morvat::cpuid_regs r0 = morvat::cpuid(0, 0);
  morvat::cpuid_regs r1 = morvat::cpuid(1, 0);
  if (!morvat::reference_vendor(r0) || r0.eax == 0) return kGeneric;
  switch ((r1.eax >> 8) & 0xf) {  // the extended family is not consulted
    case 15: return all(r1.ecx, bits({0})) ? kSse3 : kGeneric;
    case 6: return family6_level(morvat::leaf_reader::of(r0), r1.ecx);
    default: return kGeneric;
  }
}

}  // namespace

extern "C" {

MORVAT_API uint32_t __qalto_cpu_indicator;

MORVAT_API void __qalto_cpu_indicator_init() {
  __atomic_store_n(&__qalto_cpu_indicator, legacy_level(), __ATOMIC_RELAXED);
}

}  // extern "C"
