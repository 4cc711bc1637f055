// Flush-to-zero and denormals-are-zero setting, and the feature-mask checks
// of the start-up entry points.

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/processor.h"
#include "cpu/cpu_feature_disp.h"
#include "cpu/proc_init.h"
#include "morvat.h"
#include "msg/kvr_msg.h"

namespace {

constexpr uint32_t kMxcsrFtz = 0x8000, kMxcsrDaz = 0x40, kMxcsrBit17 = 0x20000;

uint32_t get_mxcsr() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}

void or_mxcsr(uint32_t bits) {
  uint32_t v = get_mxcsr() | bits;
  __asm__ volatile("ldmxcsr %0" : : "m"(v));
}

// Blank line, one message, blank line on standard error; then exit(1).
[[noreturn]] void fatal(int msg) {
  __libkvr_print(1, 0, 0);
  __libkvr_print(1, msg, 0);
  __libkvr_print(1, 0, 0);
  std::exit(1);
}

enum : int { kLibraryMismatch = 58, kLibraryInconsistent = 59, kMissingFeatures = 56, kSeparator = 57 };

// Appends `s` to the list, never beyond 1023 characters.
void append(char list[1024], const char *s) {
  size_t used = std::strlen(list);
  size_t n = std::strlen(s);
  if (n > 1023 - used) n = 1023 - used;
  std::memcpy(list + used, s, n);
  list[used + n] = '\0';
}

}  // namespace

extern "C" {

// A processor whose MXCSR_MASK lacks a bit faults on LDMXCSR with that bit
// set, so a mode the processor level does not vouch for is checked against
// the FXSAVE image first. Bit 17 is always checked: the processors that
// reserve it include ones at every level, and a program asking for it must
// not die at start-up.
uint32_t __libkvr_proc_init_modes(int hint, int flags) {
  bool daz = flags & proc_flag_daz, bit17 = flags & proc_flag_bit17;
  if ((daz && !(hint & proc_hint_daz)) || bit17) {
    uint32_t mask = morvat::fxsave_mxcsr_mask();
    if (!(hint & proc_hint_daz)) daz = daz && (mask & kMxcsrDaz);
    bit17 = bit17 && (mask & kMxcsrBit17);
  }
  return (flags & proc_flag_ftz ? kMxcsrFtz : 0) | (daz ? kMxcsrDaz : 0) | (bit17 ? kMxcsrBit17 : 0);
}

// Each mode is its own read, OR and write; no bit is ever cleared.
void __qalto_proc_init_ftzdazule(int hint, int flags) {
  uint32_t modes = __libkvr_proc_init_modes(hint, flags);
  for (uint32_t bit : {kMxcsrFtz, kMxcsrDaz, kMxcsrBit17})
    if (modes & bit) or_mxcsr(bit);
}

// Names are taken in row order; the last one is held back so that the
// separator, not a comma, goes before it. A name that would push the list
// beyond 1023 characters ends it, with the held name as the last.
bool __libkvr_missing_feature_list(const uint64_t missing[2], const char *separator, char list[1024]) {
  list[0] = '\0';
  const char *held = nullptr;
  for (unsigned row = 1; row < kFeatureRows; ++row) {
    if (__libkvr_get_cpu_feature(missing, row) != 1) continue;
    const char *name = __libkvr_get_feature_name(row);
    if (!name || !*name) return false;
    if (!list[0]) {
      append(list, name);
    } else if (!held) {
      held = name;
    } else if (std::strlen(held) + std::strlen(list) + 2 + std::strlen(separator) + std::strlen(name) >
               1023) {
      break;
    } else {
      append(list, ", ");
      append(list, held);
      held = name;
    }
  }
  if (held) {
    append(list, separator);
    append(list, held);
  }
  return true;
}

MORVAT_API void __qalto_new_feature_proc_init_n(int index, uint64_t required) {
  if (__atomic_load_n(&__qalto_cpu_feature_indicator[0], __ATOMIC_ACQUIRE) == 0) {
    if (__qalto_cpu_features_init() != 0 ||
        __atomic_load_n(&__qalto_cpu_feature_indicator[0], __ATOMIC_ACQUIRE) == 0)
      fatal(kLibraryInconsistent);
  }
  if (index != 0 && index != 1) fatal(kLibraryMismatch);
  uint64_t missing[2] = {0, 0};
  missing[index] = required & ~__qalto_cpu_feature_indicator[index];
  if (!missing[index]) return;

  const char *separator = kvr_ptr_msg(kSeparator);
  char list[1024];
  if (!__libkvr_missing_feature_list(missing, separator, list)) fatal(kLibraryMismatch);
  if (!list[0]) fatal(kLibraryMismatch);
  __libkvr_print(1, 0, 0);
  __libkvr_print(1, kMissingFeatures, 1, list);
  __libkvr_print(1, 0, 0);
  std::exit(1);
}

MORVAT_API void __qalto_new_feature_proc_init(int flags, uint64_t required) {
  __qalto_new_feature_proc_init_n(0, required);
  int sse = __libkvr_get_cpu_feature(__qalto_cpu_feature_indicator, row_sse);
  if (sse < 0) fatal(kLibraryMismatch);
  if (sse == 1) __qalto_proc_init_ftzdazule(0, flags);
}

}  // extern "C"
