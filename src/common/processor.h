// Processor access layer.
//
// Every use of CPUID, XGETBV, the RFLAGS ID bit, RDTSC, RDPID and FXSAVE in
// the library goes through these functions, and so does the detector's path
// to the process environment. A test can install a simulated processor in
// g_processor_sim and so drive detection, cache tables and start-up checks
// as they would run on processors we do not have. The pointer is hidden and
// null in the shipped library; nothing outside the library's own objects can
// reach it.
#pragma once

#include <cstdint>

namespace morvat {

struct cpuid_regs {
  uint32_t eax, ebx, ecx, edx;
};

struct processor_sim {
  // Answer to CPUID with EAX = leaf, ECX = subleaf.
  cpuid_regs (*cpuid)(const processor_sim *self, uint32_t leaf, uint32_t subleaf);
  // Answer to XGETBV with ECX = xcr.
  uint64_t (*xgetbv)(const processor_sim *self, uint32_t xcr);
  // Answer to RDTSC; null reads as an ever-increasing counter.
  uint64_t (*rdtsc)(const processor_sim *self);
  bool has_cpuid;            // the RFLAGS ID bit can be toggled
  uint32_t rdpid;            // what RDPID returns
  uint32_t mxcsr_mask;       // MXCSR_MASK field of the FXSAVE image
  const char *environ_path;  // read instead of /proc/self/environ if set
  void *context;             // owned by the test
};

extern processor_sim *g_processor_sim;

inline bool simulated() { return __builtin_expect(g_processor_sim != nullptr, 0); }

inline cpuid_regs cpuid(uint32_t leaf, uint32_t subleaf = 0) {
  if (simulated()) return g_processor_sim->cpuid(g_processor_sim, leaf, subleaf);
  cpuid_regs r;
  __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
  return r;
}

// Only valid when CPUID leaf 1 reports OSXSAVE.
inline uint64_t xgetbv(uint32_t xcr) {
  if (simulated()) return g_processor_sim->xgetbv(g_processor_sim, xcr);
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
  return (uint64_t(hi) << 32) | lo;
}

// Whether the ID bit (21) of RFLAGS can be changed, i.e. CPUID exists.
// The pushes step over the red zone, where the compiler may keep locals.
inline bool cpuid_available() {
  if (simulated()) return g_processor_sim->has_cpuid;
  uint64_t before, after;
  __asm__ volatile(
      "addq $-128, %%rsp\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq $0x200000, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq\n\t"
      "subq $-128, %%rsp"
      : "=&r"(before), "=&r"(after)
      :
      : "cc");
  return ((before ^ after) & 0x200000) != 0;
}

uint64_t simulated_rdtsc();

inline uint64_t rdtsc() {
  if (simulated()) return simulated_rdtsc();
  uint32_t lo, hi;
  __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
  return (uint64_t(hi) << 32) | lo;
}

// Only valid when CPUID reports RDPID.
inline uint32_t rdpid() {
  if (simulated()) return g_processor_sim->rdpid;
  uint64_t v;
  __asm__ volatile("rdpid %0" : "=r"(v));
  return uint32_t(v);
}

// The MXCSR_MASK field of an FXSAVE image (0 on processors that leave it
// unset; the caller decides what that means).
inline uint32_t fxsave_mxcsr_mask() {
  if (simulated()) return g_processor_sim->mxcsr_mask;
  alignas(16) unsigned char image[512] = {};
  __asm__ volatile("fxsave %0" : "=m"(image));
  uint32_t mask;
  __builtin_memcpy(&mask, image + 28, sizeof mask);
  return mask;
}

// The file that holds the process environment as the kernel keeps it.
inline const char *environ_path() {
  if (simulated() && g_processor_sim->environ_path) return g_processor_sim->environ_path;
  return "/proc/self/environ";
}

}  // namespace morvat
