// Lettered variants of the start-up entry points. The resolvers in
// proc_init.S choose among them by the dispatch letters; each is exported
// under "<entry point>.<letter>" and may be called directly.
//
// A variant a resolver chooses sets the modes with the hint of its level
// (flags 3 for the old entry points, which take no argument); the .A
// variant of a checking entry point prints its report and ends the process.

#include "cpu/proc_init.h"
#include "morvat.h"

namespace {

enum : int {
  kVardexM = 44,      // SSE2 level
  kVardex4Plus = 45,  // SSE3 level, new optimisations
  kVardex4 = 43,      // SSE3 level
  kMirraDuo = 42,     // SSSE3 level
  kMovbe = 48,
  kTambo = 46,  // SSE4.1 level
  kSse42Popcnt = 47,
  kAvx = 50,
  kAvxF16cRdrand = 51,
  kAvx2Generation = 52,
};

constexpr int kOldFlags = proc_flag_ftz | proc_flag_daz;
constexpr int kHint0 = 0, kHint2 = proc_hint_daz, kHint6 = proc_hint_daz | proc_hint_bit17;

}  // namespace

#define MORVAT_VARIANT_NAME(entry, letter) #entry "." #letter

// Old entry points: no argument.
#define OLD_OK(entry, letter, hint)                                                       \
  extern "C" MORVAT_API void entry##_v##letter() asm(MORVAT_VARIANT_NAME(entry, letter)); \
  void entry##_v##letter() { __qalto_proc_init_ftzdazule(hint, kOldFlags); }
#define OLD_BAD(entry, msg)                                                   \
  extern "C" MORVAT_API void entry##_vA() asm(MORVAT_VARIANT_NAME(entry, A)); \
  void entry##_vA() { __bad_processor_detected(msg); }

// New entry points: the program's mode flags.
#define NEW_OK(entry, letter, hint)                                                                \
  extern "C" MORVAT_API void entry##_v##letter(int flags) asm(MORVAT_VARIANT_NAME(entry, letter)); \
  void entry##_v##letter(int flags) { __qalto_proc_init_ftzdazule(hint, flags); }
#define NEW_BAD(entry, report, msg)                                              \
  extern "C" MORVAT_API void entry##_vA(int) asm(MORVAT_VARIANT_NAME(entry, A)); \
  void entry##_vA(int) { report(msg); }

// Without the level the plain entry points only skip setting the modes.
extern "C" MORVAT_API void proc_init_vA() asm("__qalto_proc_init.A");
void proc_init_vA() {}
extern "C" MORVAT_API void new_proc_init_vA(int) asm("__qalto_new_proc_init.A");
void new_proc_init_vA(int) {}

OLD_OK(__qalto_proc_init, H, kHint0)
NEW_OK(__qalto_new_proc_init, H, kHint0)

// .J shares K's mask and is never chosen; it is kept for programs that
// call it by name.
#define OLD_SSE2_SSE3(entry, msg) \
  OLD_OK(entry, L, kHint2)        \
  OLD_OK(entry, K, kHint2)        \
  OLD_OK(entry, J, kHint0)        \
  OLD_BAD(entry, msg)
#define NEW_SSE2_SSE3(entry, msg) \
  NEW_OK(entry, L, kHint2)        \
  NEW_OK(entry, K, kHint2)        \
  NEW_OK(entry, J, kHint0)        \
  NEW_BAD(entry, __bad_processor_detected, msg)

OLD_SSE2_SSE3(__qalto_proc_init_B, kVardexM)
OLD_SSE2_SSE3(__qalto_proc_init_N, kVardex4Plus)
NEW_SSE2_SSE3(__qalto_new_proc_init_B, kVardexM)
NEW_SSE2_SSE3(__qalto_new_proc_init_N, kVardex4Plus)

OLD_OK(__qalto_proc_init_P, L, kHint2)
OLD_BAD(__qalto_proc_init_P, kVardex4)
OLD_OK(__qalto_proc_init_T, M, kHint2)
OLD_BAD(__qalto_proc_init_T, kMirraDuo)

NEW_OK(__qalto_new_proc_init_P, L, kHint2)
NEW_BAD(__qalto_new_proc_init_P, __bad_processor_detected, kVardex4)
NEW_OK(__qalto_new_proc_init_T, M, kHint2)
NEW_BAD(__qalto_new_proc_init_T, __bad_processor_detected, kMirraDuo)
NEW_OK(__qalto_new_proc_init_L, O, kHint2)
NEW_BAD(__qalto_new_proc_init_L, __bad_processor_detected, kMovbe)
NEW_OK(__qalto_new_proc_init_S, N, kHint2)
NEW_BAD(__qalto_new_proc_init_S, __bad_processor_detected, kTambo)
NEW_OK(__qalto_new_proc_init_H, P, kHint6)
NEW_BAD(__qalto_new_proc_init_H, __bad_processor_detected, kSse42Popcnt)
NEW_OK(__qalto_new_proc_init_G, R, kHint6)
NEW_BAD(__qalto_new_proc_init_G, __bad_processor_or_os, kAvx)
NEW_OK(__qalto_new_proc_init_I, S, kHint6)
NEW_BAD(__qalto_new_proc_init_I, __bad_processor_or_os, kAvxF16cRdrand)
NEW_OK(__qalto_new_proc_init_E, V, kHint6)
NEW_BAD(__qalto_new_proc_init_E, __bad_processor_or_os, kAvx2Generation)
