// Internals of the start-up processor checks, shared with their tests.
#pragma once

#include <cstdint>

extern "C" {

// Mode flags of the start-up checks: what the program asks for.
enum : int {
  proc_flag_ftz = 1,    // flush-to-zero, MXCSR bit 15
  proc_flag_daz = 2,    // denormals-are-zero, MXCSR bit 6
  proc_flag_bit17 = 4,  // MXCSR bit 17
};

// Support hints: what the selected processor level is known to support.
enum : int {
  proc_hint_daz = 2,
  proc_hint_bit17 = 4,
};

// The MXCSR bits __qalto_proc_init_ftzdazule(hint, flags) sets.
uint32_t __libkvr_proc_init_modes(int hint, int flags);
void __qalto_proc_init_ftzdazule(int hint, int flags);

// Fatal reports; they end the process with status 1.
[[noreturn]] void __bad_processor_detected(int msg);
[[noreturn]] void __bad_processor_or_os(int msg);

// The list of message 56: the names of the features set in `missing`, in
// feature-table order, joined by ", " and the separator before the last
// one, at most 1023 characters. Returns false when a set bit's row has no
// name.
bool __libkvr_missing_feature_list(const uint64_t missing[2], const char *separator, char list[1024]);

}  // extern "C"
