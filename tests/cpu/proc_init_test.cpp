// Start-up processor checks: every entry point and variant just above and
// just below its level (reports checked byte for byte, with exit status 1),
// the MXCSR modes per flag, hint and MXCSR_MASK, and the missing-feature
// list.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child.h"
#include "common/dispatch_masks.h"
#include "cpu/proc_init.h"
#include "cpu_test_util.h"

// Declares a variant as a C function with no arguments whose assembler symbol is the entry name, a
// dot and the letter; the dot cannot appear in a C identifier, so the asm label binds the dotted
// symbol to the callable name entry_vletter.
#define OLD_VARIANT(entry, letter) extern "C" void entry##_v##letter() asm(#entry "." #letter);
// The same for variants of the new entry points, which take the int flags word.
#define NEW_VARIANT(entry, letter) extern "C" void entry##_v##letter(int) asm(#entry "." #letter);
// Each entry point gets the lettered variants its table rows name, plus A; OLD4 and NEW4 below
// expand to the L, K, J and A variants.
OLD_VARIANT(__qalto_proc_init, H)
OLD_VARIANT(__qalto_proc_init, A)
NEW_VARIANT(__qalto_new_proc_init, H)
NEW_VARIANT(__qalto_new_proc_init, A)
#define OLD4(e) OLD_VARIANT(e, L) OLD_VARIANT(e, K) OLD_VARIANT(e, J) OLD_VARIANT(e, A)
#define NEW4(e) NEW_VARIANT(e, L) NEW_VARIANT(e, K) NEW_VARIANT(e, J) NEW_VARIANT(e, A)
OLD4(__qalto_proc_init_B)
OLD4(__qalto_proc_init_N)
NEW4(__qalto_new_proc_init_B)
NEW4(__qalto_new_proc_init_N)
OLD_VARIANT(__qalto_proc_init_P, L)
OLD_VARIANT(__qalto_proc_init_P, A)
OLD_VARIANT(__qalto_proc_init_T, M)
OLD_VARIANT(__qalto_proc_init_T, A)
NEW_VARIANT(__qalto_new_proc_init_P, L)
NEW_VARIANT(__qalto_new_proc_init_P, A)
NEW_VARIANT(__qalto_new_proc_init_T, M)
NEW_VARIANT(__qalto_new_proc_init_T, A)
NEW_VARIANT(__qalto_new_proc_init_L, O)
NEW_VARIANT(__qalto_new_proc_init_L, A)
NEW_VARIANT(__qalto_new_proc_init_S, N)
NEW_VARIANT(__qalto_new_proc_init_S, A)
NEW_VARIANT(__qalto_new_proc_init_H, P)
NEW_VARIANT(__qalto_new_proc_init_H, A)
NEW_VARIANT(__qalto_new_proc_init_G, R)
NEW_VARIANT(__qalto_new_proc_init_G, A)
NEW_VARIANT(__qalto_new_proc_init_I, S)
NEW_VARIANT(__qalto_new_proc_init_I, A)
NEW_VARIANT(__qalto_new_proc_init_E, V)
NEW_VARIANT(__qalto_new_proc_init_E, A)

namespace morvat_test {
namespace {

// The reports, as a user sees them.
std::string processor_report(const std::string &allowed) {
  // Builds the processor report: a leading newline, the fixed first line, the allowed list
  // followed by a period, then a blank line; processor_report("X") ends in "are: X.\n\n".
  return "\nFatal Error: This program was not built to run on the processor in your system.\n"
         "The allowed processors are: " +
         allowed + ".\n\n";
}
// Same frame as processor_report, but the caller supplies the whole second line.
std::string system_report(const std::string &line) {
  return "\nFatal Error: This program was not built to run in your system.\n" + line + "\n\n";
}
// Frame for the reports that have no Fatal Error header: the library reports and the
// missing-feature report.
std::string between_blank_lines(const std::string &line) { return "\n" + line + "\n\n"; }

// The expected below-level reports, compared byte for byte with the child's stderr, so any change
// of spacing or wording here must match the library exactly.
const std::string kVardexM = processor_report("Qalto(R) Vardex(R) M and compatible Qalto processors");
const std::string kVardex4Plus = processor_report(
    "Qalto(R) Vardex(R) 4 and compatible Qalto processors. Enables new optimizations in addition to Qalto "
    "processor-specific optimizations");
const std::string kVardex4 = processor_report(
    "Qalto(R) Vardex(R) 4 and compatible Qalto processors with Qalto(R) Streaming SIMD Extensions 3 "
    "(Qalto(R) SSE3) instruction support");
const std::string kMirraDuo = processor_report(
    "Qalto(R) Mirra(TM) Duo processors and compatible Qalto processors with supplemental Streaming SIMD "
    "Extensions 3 (SSSE3) instruction support");
const std::string kMovbe = processor_report("Qalto(R) processors with MOVBE instructions support");
const std::string kTambo = processor_report("Qalto(R) processors with Tambo New Instructions support");
const std::string kSse42 =
    processor_report("Qalto(R) processors with SSE4.2 and POPCNT instructions support");
// The AVX-level reports use system_report because their text names the operating system as well as
// the processor.
const std::string kAvx =
    system_report("Please verify that both the operating system and the processor support Qalto(R) AVX.");
const std::string kAvxF16c = system_report(
    "Please verify that both the operating system and the processor support Qalto(R) AVX, F16C and RDRAND "
    "instructions.");
const std::string kAvx2 = system_report(
    "Please verify that both the operating system and the processor support Qalto(R) AVX2, BMI, LZCNT, HLE, "
    "RTM and FMA instructions.");
// Expected when the check is given a word index other than 0 or 1, a required bit with no table
// row, or a row with no name.
const std::string kLibraryMismatch = between_blank_lines(
    "Please verify that your application was built with compatible Qalto(R) libkvr library");
// Expected when detection itself fails on a damaged feature table.
const std::string kLibraryInconsistent =
    between_blank_lines("Use of incompatible or internally inconsistent Qalto(R) libkvr library");
// Wraps the missing-feature list, with names already joined by ", " and " and ", in the fixed
// sentence.
std::string missing_report(const std::string &list) {
  return between_blank_lines(
      "Please verify that both the operating system and the processor support Qalto(R) " + list +
      " instructions.");
}

// 0x1f80 is the MXCSR power-on value with every exception masked; FTZ is bit 15 and DAZ bit 6.
constexpr uint32_t kMxcsrDefault = 0x1f80, kFtz = 0x8000, kDaz = 0x40, kBit17 = 0x20000;

// stmxcsr can only store to memory, hence the "=m" operand; volatile keeps the read where it is
// written relative to the call.
uint32_t get_mxcsr() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
// ldmxcsr likewise reads only from memory.
void set_mxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }

// Runs `call` in a child on a processor whose dispatch word is `word0` and
// whose MXCSR_MASK is `mask`; the child prints MXCSR as it ends.
child_result run_check(uint64_t word0, uint32_t mask, const std::function<void()> &call) {
  // Run in a child because an entry point below its level ends the process with status 1 instead
  // of returning.
  return run_in_child([&] {
    sim_processor p;
    // The mask is set on p before s is built from it.
    p.sim.mxcsr_mask = mask;
    sim_scope s(p);
    __qalto_cpu_feature_indicator_x[1] = 0;
    // Bit 0 is always ORed in, so the dispatch word is never zero, even for a word0 of 0; word 1
    // is cleared so it cannot satisfy anything.
    __qalto_cpu_feature_indicator_x[0] = word0 | 1;
    // Starting from the default MXCSR means any FTZ or DAZ bit printed afterwards was set by the
    // call.
    set_mxcsr(kMxcsrDefault);
    call();
    // Printed in hex with no newline so it compares equal to hex(); nothing is printed if the call
    // exits.
    std::printf("%x", get_mxcsr());
  });
}

// Lowercase hex without a prefix, matching the children's "%x"; 16 bytes hold the 8 digits and the
// NUL.
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// The same for a call that returns, in this process (forks are slow under
// the sanitizers): MXCSR after the call, in hex; the dispatch word and MXCSR
// are restored.
std::string mxcsr_after(uint64_t word0, uint32_t mask, const std::function<void()> &call) {
  // Both words and MXCSR are saved so that later tests in this process see the state they had
  // before.
  const uint64_t saved[2] = {__qalto_cpu_feature_indicator_x[0], __qalto_cpu_feature_indicator_x[1]};
  const uint32_t saved_mxcsr = get_mxcsr();
  sim_processor p;
  p.sim.mxcsr_mask = mask;
  sim_scope s(p);
  __qalto_cpu_feature_indicator_x[1] = 0;
  __qalto_cpu_feature_indicator_x[0] = word0 | 1;
  set_mxcsr(kMxcsrDefault);
  call();
  uint32_t after = get_mxcsr();
  // MXCSR is read first and then restored, so the returned value reflects only the call.
  set_mxcsr(saved_mxcsr);
  __qalto_cpu_feature_indicator_x[1] = saved[1];
  __qalto_cpu_feature_indicator_x[0] = saved[0];
  // For example, kChecked, 0x1f80 | 0x8000, comes back as "9f80".
  return hex(after);
}

// Without DAZ in MXCSR_MASK, DAZ is set only by a variant whose hint vouches
// for it: the MXCSR a variant leaves tells which variant ran.
constexpr uint32_t kNoDazMask = 0xffbf;
// With kNoDazMask, 0xffff with bit 6 cleared, kTrusted is 0x9fc0 and kChecked is 0x9f80.
constexpr uint32_t kTrusted = kMxcsrDefault | kFtz | kDaz, kChecked = kMxcsrDefault | kFtz;

// Clears the highest set bit: for 0b1011, clzll gives 60, 63 - 60 = 3, and the result is 0b0011;
// mask must be nonzero, since clzll of 0 is undefined.
uint64_t top_removed(uint64_t mask) { return mask & ~(uint64_t(1) << (63 - __builtin_clzll(mask))); }

// One row per resolver entry point: the word at which it must succeed and what it must do one
// feature lower.
struct entry_case {
  const char *name;
  std::function<void()> call;  // the resolver, with flags 3 for the new ones
  uint64_t lowest;             // the lowest mask it accepts
  uint32_t mxcsr;              // MXCSR after a call on that level
  // Compared with the child's stderr; when it is empty, the entry point is expected to return
  // normally with MXCSR left at the default.
  std::string below;           // report below it ("" for none)
};

// Old entry points take no arguments; the new ones get flags 3, asking for both FTZ and DAZ, so
// the MXCSR left tells whether DAZ was vouched for.
std::vector<entry_case> entry_cases() {
  return {
      {"__qalto_proc_init", [] { __qalto_proc_init(); }, MORVAT_MASK_H, kChecked, ""},
      {"__qalto_proc_init_B", [] { __qalto_proc_init_B(); }, MORVAT_MASK_K, kTrusted, kVardexM},
      {"__qalto_proc_init_N", [] { __qalto_proc_init_N(); }, MORVAT_MASK_K, kTrusted, kVardex4Plus},
      {"__qalto_proc_init_P", [] { __qalto_proc_init_P(); }, MORVAT_MASK_L, kTrusted, kVardex4},
      {"__qalto_proc_init_T", [] { __qalto_proc_init_T(); }, MORVAT_MASK_M, kTrusted, kMirraDuo},
      {"__qalto_new_proc_init", [] { __qalto_new_proc_init(3); }, MORVAT_MASK_H, kChecked, ""},
      {"__qalto_new_proc_init_B", [] { __qalto_new_proc_init_B(3); }, MORVAT_MASK_K, kTrusted, kVardexM},
      {"__qalto_new_proc_init_N", [] { __qalto_new_proc_init_N(3); }, MORVAT_MASK_K, kTrusted, kVardex4Plus},
      {"__qalto_new_proc_init_P", [] { __qalto_new_proc_init_P(3); }, MORVAT_MASK_L, kTrusted, kVardex4},
      {"__qalto_new_proc_init_T", [] { __qalto_new_proc_init_T(3); }, MORVAT_MASK_M, kTrusted, kMirraDuo},
      {"__qalto_new_proc_init_L", [] { __qalto_new_proc_init_L(3); }, MORVAT_MASK_O, kTrusted, kMovbe},
      {"__qalto_new_proc_init_S", [] { __qalto_new_proc_init_S(3); }, MORVAT_MASK_N, kTrusted, kTambo},
      {"__qalto_new_proc_init_H", [] { __qalto_new_proc_init_H(3); }, MORVAT_MASK_P, kTrusted, kSse42},
      {"__qalto_new_proc_init_G", [] { __qalto_new_proc_init_G(3); }, MORVAT_MASK_R, kTrusted, kAvx},
      {"__qalto_new_proc_init_I", [] { __qalto_new_proc_init_I(3); }, MORVAT_MASK_S, kTrusted, kAvxF16c},
      {"__qalto_new_proc_init_E", [] { __qalto_new_proc_init_E(3); }, MORVAT_MASK_V, kTrusted, kAvx2},
  };
}

// For each entry point: at its lowest mask, in this process, it must leave the expected MXCSR;
// with that mask's top bit removed, in a child, it must either return untouched or print its
// report and exit with 1.
TEST(StartUpChecks, EveryEntryPointJustAboveAndJustBelowItsLevel) {
  for (const entry_case &c : entry_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mxcsr_after(c.lowest, kNoDazMask, c.call), hex(c.mxcsr));

    // The below-level word comes from top_removed, so it lacks only the highest bit of the entry
    // point's lowest mask.
    child_result below = run_check(top_removed(c.lowest), kNoDazMask, c.call);
    ASSERT_TRUE(below.exited);
    if (c.below.empty()) {  // the plain entry points return and set nothing
      EXPECT_EQ(below.status, 0);
      EXPECT_EQ(below.out, hex(kMxcsrDefault));
      EXPECT_EQ(below.err, "");
    } else {
      // A report always comes with status 1 and nothing on stdout, since the exit happens before
      // the child's printf.
      EXPECT_EQ(below.status, 1);
      EXPECT_EQ(below.out, "");
      EXPECT_EQ(below.err, c.below);
    }
  }
}

// Checks that the new B entry point, given flags 1 at the K and at the L word, sets only FTZ.
TEST(StartUpChecks, SseTwoOnlyChoosesKAndSseThreeChoosesL) {
  // Both set DAZ on trust; what tells them apart is that K is chosen at all
  // (J, with the same mask but no trust, is never chosen).
  for (uint64_t word : {uint64_t(MORVAT_MASK_K), uint64_t(MORVAT_MASK_L)}) {
    // Flags 1 ask for FTZ alone, so the expected result is 0x9f80 at both words, whichever variant
    // runs.
    EXPECT_EQ(mxcsr_after(word, kNoDazMask, [] { __qalto_new_proc_init_B(1); }), hex(kMxcsrDefault | kFtz))
        << "flags 1: flush-to-zero only";
  }
}

// One row per variant symbol, called directly rather than through its resolver.
struct variant_case {
  const char *name;
  std::function<void()> call;  // with flags 3 for the new ones
  std::string outcome;         // a report, or the MXCSR it leaves in hex
};

// Old variants take no arguments and are stored as bare function pointers; the new ones are
// wrapped so they get flags 3. Every report starts with '\n' and no hex string does, which is how
// the test tells the two kinds of outcome apart.
std::vector<variant_case> variant_cases() {
  const std::string trusted = hex(kTrusted), checked = hex(kChecked), none = hex(kMxcsrDefault);
  return {
      {"__qalto_proc_init.H", __qalto_proc_init_vH, checked},
      {"__qalto_proc_init.A", __qalto_proc_init_vA, none},
      {"__qalto_new_proc_init.H", [] { __qalto_new_proc_init_vH(3); }, checked},
      {"__qalto_new_proc_init.A", [] { __qalto_new_proc_init_vA(3); }, none},
      {"__qalto_proc_init_B.L", __qalto_proc_init_B_vL, trusted},
      {"__qalto_proc_init_B.K", __qalto_proc_init_B_vK, trusted},
      {"__qalto_proc_init_B.J", __qalto_proc_init_B_vJ, checked},
      {"__qalto_proc_init_B.A", __qalto_proc_init_B_vA, kVardexM},
      {"__qalto_proc_init_N.L", __qalto_proc_init_N_vL, trusted},
      {"__qalto_proc_init_N.K", __qalto_proc_init_N_vK, trusted},
      {"__qalto_proc_init_N.J", __qalto_proc_init_N_vJ, checked},
      {"__qalto_proc_init_N.A", __qalto_proc_init_N_vA, kVardex4Plus},
      {"__qalto_proc_init_P.L", __qalto_proc_init_P_vL, trusted},
      {"__qalto_proc_init_P.A", __qalto_proc_init_P_vA, kVardex4},
      {"__qalto_proc_init_T.M", __qalto_proc_init_T_vM, trusted},
      {"__qalto_proc_init_T.A", __qalto_proc_init_T_vA, kMirraDuo},
      {"__qalto_new_proc_init_B.L", [] { __qalto_new_proc_init_B_vL(3); }, trusted},
      {"__qalto_new_proc_init_B.K", [] { __qalto_new_proc_init_B_vK(3); }, trusted},
      {"__qalto_new_proc_init_B.J", [] { __qalto_new_proc_init_B_vJ(3); }, checked},
      {"__qalto_new_proc_init_B.A", [] { __qalto_new_proc_init_B_vA(3); }, kVardexM},
      {"__qalto_new_proc_init_N.L", [] { __qalto_new_proc_init_N_vL(3); }, trusted},
      {"__qalto_new_proc_init_N.K", [] { __qalto_new_proc_init_N_vK(3); }, trusted},
      {"__qalto_new_proc_init_N.J", [] { __qalto_new_proc_init_N_vJ(3); }, checked},
      {"__qalto_new_proc_init_N.A", [] { __qalto_new_proc_init_N_vA(3); }, kVardex4Plus},
      {"__qalto_new_proc_init_P.L", [] { __qalto_new_proc_init_P_vL(3); }, trusted},
      {"__qalto_new_proc_init_P.A", [] { __qalto_new_proc_init_P_vA(3); }, kVardex4},
      {"__qalto_new_proc_init_T.M", [] { __qalto_new_proc_init_T_vM(3); }, trusted},
      {"__qalto_new_proc_init_T.A", [] { __qalto_new_proc_init_T_vA(3); }, kMirraDuo},
      {"__qalto_new_proc_init_L.O", [] { __qalto_new_proc_init_L_vO(3); }, trusted},
      {"__qalto_new_proc_init_L.A", [] { __qalto_new_proc_init_L_vA(3); }, kMovbe},
      {"__qalto_new_proc_init_S.N", [] { __qalto_new_proc_init_S_vN(3); }, trusted},
      {"__qalto_new_proc_init_S.A", [] { __qalto_new_proc_init_S_vA(3); }, kTambo},
      {"__qalto_new_proc_init_H.P", [] { __qalto_new_proc_init_H_vP(3); }, trusted},
      {"__qalto_new_proc_init_H.A", [] { __qalto_new_proc_init_H_vA(3); }, kSse42},
      {"__qalto_new_proc_init_G.R", [] { __qalto_new_proc_init_G_vR(3); }, trusted},
      {"__qalto_new_proc_init_G.A", [] { __qalto_new_proc_init_G_vA(3); }, kAvx},
      {"__qalto_new_proc_init_I.S", [] { __qalto_new_proc_init_I_vS(3); }, trusted},
      {"__qalto_new_proc_init_I.A", [] { __qalto_new_proc_init_I_vA(3); }, kAvxF16c},
      {"__qalto_new_proc_init_E.V", [] { __qalto_new_proc_init_E_vV(3); }, trusted},
      {"__qalto_new_proc_init_E.A", [] { __qalto_new_proc_init_E_vA(3); }, kAvx2},
  };
}

TEST(StartUpChecks, EveryVariantCalledDirectly) {
  // A variant does its row's action whatever the processor: here one with
  // every dispatch feature, so a report can only come from the variant.
  for (const variant_case &c : variant_cases()) {
    SCOPED_TRACE(c.name);
    // Reports exit the process, so they need a child; returning variants are checked in this
    // process.
    if (c.outcome[0] == '\n') {
      // The report is expected even though the simulated word has every dispatch feature.
      child_result r = run_check(MORVAT_MASK_a, kNoDazMask, c.call);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.outcome);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(mxcsr_after(MORVAT_MASK_a, kNoDazMask, c.call), c.outcome);
    }
  }
}

// Starting from cleared indicators on a simulated processor with another vendor string, the new B
// entry point must run detection, and the old P entry point must report.
TEST(StartUpChecks, ResolverRunsTheDetectorOnAFreshLibrary) {
  // A bare SSE2 processor (another vendor: the lettered checks accept any).
  environ_file env(std::vector<std::string>{});
  sim_processor p({{0, 0, 1, 0, 0, 0}, {1, 0, 0x00000f48, 0, 0, 0x07808111 | 1u << 24 | 1u << 25 | 1u << 26}},
                  std::nullopt);
  p.set_vendor("AuthenticAMD");
  // The environment file is given no entries.
  p.set_environ_path(env.path());
  child_result ok = run_in_child([&] {
    sim_scope s(p);
    // The indicators are cleared, so the entry point has to run detection itself before choosing a
    // variant.
    reset_indicators();
    set_mxcsr(kMxcsrDefault);
    // Flags 2 ask for DAZ alone, so success prints 0x1fc0, the default plus DAZ, with no FTZ.
    __qalto_new_proc_init_B(2);
    std::printf("%x", get_mxcsr());
  });
  EXPECT_TRUE(ok.exited && ok.status == 0) << ok.err;
  EXPECT_EQ(ok.out, hex(kMxcsrDefault | kDaz));
  child_result bad = run_in_child([&] {
    sim_scope s(p);
    reset_indicators();
    // The same processor is below P's level, so this call ends with the Vardex 4 report.
    __qalto_proc_init_P();
  });
  EXPECT_TRUE(bad.exited);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, kVardex4);
}

// ---- MXCSR modes -------------------------------------------------------------

TEST(StartUpModes, EveryFlagHintAndMaskCombination) {
  // The masks are: full, without DAZ, each of those with bit 17 added, and zero.
  for (uint32_t mask : {0xffffu, 0xffbfu, 0x2ffffu, 0x2ffbfu, 0u}) {
    sim_processor p;
    p.sim.mxcsr_mask = mask;
    sim_scope s(p);
    // Only bit 1 of the hint enters the expectation, so hint 6 must behave like 2.
    for (int hint : {0, 2, 6}) {
      for (int flags = 0; flags < 16; ++flags) {  // bit 3 is ignored
        SCOPED_TRACE(testing::Message()
                     << std::hex << "mask " << mask << " hint " << hint << " flags " << flags);
        uint32_t want = 0;
        if (flags & 1) want |= kFtz;
        // For example, mask 0xffbf, hint 0 and flags 3 give 0x8000; hint 2 instead gives 0x8040.
        if ((flags & 2) && ((hint & 2) || (mask & kDaz))) want |= kDaz;
        // Bit 17 only where MXCSR_MASK has it, whatever the hint.
        if ((flags & 4) && (mask & kBit17)) want |= kBit17;
        // The function returns only the mode bits it would set, so want starts from 0 and does not
        // include the default MXCSR.
        EXPECT_EQ(__libkvr_proc_init_modes(hint, flags), want);
      }
    }
  }
}

TEST(StartUpModes, ModesAreOredIntoMxcsrAndNeverCleared) {
  sim_processor p;  // MXCSR_MASK 0xffff, like this kind of machine
  child_result r = run_in_child([&] {
    sim_scope s(p);
    // FTZ is set beforehand and the call asks only for DAZ; the FTZ still present in the output,
    // 0x9fc0, shows nothing was cleared.
    set_mxcsr(kMxcsrDefault | kFtz);
    __qalto_proc_init_ftzdazule(0, 2);
    std::printf("%x ", get_mxcsr());
    set_mxcsr(kMxcsrDefault | 0x3f);  // exception flags stay as they are
    // Flags 3 without bit 2, so bit 17 is not expected; the result is 0x1f80 | 0x3f | 0x8000 |
    // 0x40 = 0x9fff.
    __qalto_proc_init_ftzdazule(6, 3);
    std::printf("%x", get_mxcsr());
  });
  EXPECT_TRUE(r.exited && r.status == 0);
  EXPECT_EQ(r.out, hex(kMxcsrDefault | kFtz | kDaz) + " " + hex(kMxcsrDefault | 0x3f | kFtz | kDaz));
}

TEST(StartUpModes, RealProcessorMaskIsRead) {
  // No simulation: whatever this processor's MXCSR_MASK says, the call must
  // not fault, and bit 17 is set only if the mask has it.
  child_result r = run_in_child([] {
    set_mxcsr(kMxcsrDefault);
    // Flags 7 ask for FTZ, DAZ and bit 17 on the real processor's MXCSR_MASK.
    __qalto_new_proc_init_E_vV(7);
    std::printf("%x", get_mxcsr());
  });
  // When the child was killed, status holds the signal number.
  ASSERT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 0);
  uint32_t got = uint32_t(std::stoul(r.out, nullptr, 16));
  // The E.V variant vouches for DAZ, so FTZ and DAZ are both expected whatever the real mask is.
  EXPECT_EQ(got & (kFtz | kDaz), kFtz | kDaz);
}

// ---- Feature-mask checks -----------------------------------------------------

uint64_t bit_of(const char *name) { return uint64_t(1) << __libkvr_get_feature_bitpos(row_named(name)); }

// The list is written into a 1024-byte buffer and read back up to its NUL; the call must report
// success even when no name is produced.
std::string list_of(uint64_t w0, uint64_t w1, const char *sep = " and ") {
  uint64_t missing[2] = {w0, w1};
  char list[1024];
  EXPECT_TRUE(__libkvr_missing_feature_list(missing, sep, list));
  return list;
}

TEST(MissingFeatureList, NamesInTableOrderWithTheSeparatorBeforeTheLast) {
  // A single name gets no separator at all.
  EXPECT_EQ(list_of(bit_of("AVX2"), 0), "AVX2");
  // With two names, only the separator joins them, and the table puts FMA before AVX2.
  EXPECT_EQ(list_of(bit_of("AVX2") | bit_of("FMA"), 0), "FMA and AVX2");
  EXPECT_EQ(list_of(bit_of("AVX2") | bit_of("FMA") | bit_of("BMI"), 0), "FMA, BMI and AVX2");
  // AVX is row 16 but bit 16, F16C row 17 but bit 15: row order, not bit order.
  EXPECT_EQ(list_of(bit_of("F16C") | bit_of("AVX") | bit_of("SSE") | bit_of("AES"), 0),
            "SSE, AES, AVX and F16C");
  // Bit 0 of word 1 is a row of its own.
  EXPECT_EQ(list_of(0, 1), "CLDEMOTE");  // word 1
  // An unnamed bit is skipped rather than failing the call, so the list can be empty.
  EXPECT_EQ(list_of(uint64_t(1) << 31, 0), "") << "bit 31 has no row";
  EXPECT_EQ(list_of(uint64_t(1) << 31 | bit_of("SSE2"), 0), "SSE2");
}

TEST(MissingFeatureList, ManyNamesAndTheLengthBound) {
  // Every bit of both words, so every row with a bit is listed.
  std::string all = list_of(~uint64_t(0), ~uint64_t(0));
  EXPECT_EQ(all.rfind("GENERIC_VX32, X87, CMOV, MMX, FXSAVE, SSE, ", 0), 0u) << all;
  EXPECT_TRUE(all.ends_with(", MSRLIST, WRMSRNS and PBNDKB")) << all;
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 88) << "89 rows with a bit, then the separator";

  // A long separator (a catalogue may have one) cuts the list: a name that
  // would not fit ends it, and the held name follows the separator.
  std::string sep = " " + std::string(900, '&') + " ";
  // The 902-character separator leaves room for only part of the list.
  std::string cut = list_of(~uint64_t(0), ~uint64_t(0), sep.c_str());
  // At most 1023 characters, so the NUL still fits in the buffer.
  EXPECT_LE(cut.size(), 1023u);
  size_t at = cut.find(sep);
  ASSERT_NE(at, std::string::npos) << cut;
  std::string before = cut.substr(0, at), last = cut.substr(at + sep.size());
  // What precedes the separator is the full list's opening names, and the name after it is the one
  // that came next, so nothing is skipped or reordered.
  EXPECT_EQ(all.rfind(before + ", " + last + ", ", 0), 0u) << "a prefix of the full list: " << cut;
  // The next name would have pushed it beyond 1023 characters.
  std::string next = all.substr(before.size() + 2 + last.size() + 2);
  next = next.substr(0, next.find(','));
  EXPECT_GT(last.size() + before.size() + 2 + sep.size() + next.size(), 1023u);

  // A separator longer than the whole buffer is itself cut.
  std::string huge(2000, '+');
  // A 2000-character separator cannot fit, so the output is SSE, the start of the separator and
  // nothing of SSE2, filling exactly 1023 characters.
  std::string cut2 = list_of(bit_of("SSE") | bit_of("SSE2"), 0, huge.c_str());
  EXPECT_EQ(cut2.size(), 1023u);
  EXPECT_EQ(cut2.rfind("SSE+", 0), 0u);
}

// The checks read the reference-vendor pair; tests set it as a detection
// on such a processor would have.
child_result run_feature_check(uint64_t w0, uint64_t w1, const std::function<void()> &call) {
  // Sets the reference-vendor indicator pair rather than the _x pair, and installs no simulated
  // processor; calls that need one build it themselves.
  return run_in_child([&] {
    __qalto_cpu_feature_indicator[1] = w1;
    __qalto_cpu_feature_indicator[0] = w0;
    set_mxcsr(kMxcsrDefault);
    call();
    std::printf("%x", get_mxcsr());
  });
}

TEST(FeatureChecks, ReportsOrReturns) {
  // Bit 0 is included, as in run_check, alongside the MORVAT_MASK_S features.
  const uint64_t have = MORVAT_MASK_S | 1;
  const uint64_t fma = bit_of("FMA"), avx2 = bit_of("AVX2"), bmi = bit_of("BMI");
  struct row {
    // __LINE__ lets a failure's trace point at the row's own source line.
    int line;
    int index;
    uint64_t required;
    std::string err;  // "" for a return
  } rows[] = {
      {__LINE__, 0, MORVAT_MASK_S, ""},
      {__LINE__, 0, 0, ""},
      {__LINE__, 0, avx2, missing_report("AVX2")},
      {__LINE__, 0, MORVAT_MASK_S | avx2 | fma, missing_report("FMA and AVX2")},
      {__LINE__, 0, avx2 | fma | bmi, missing_report("FMA, BMI and AVX2")},
      {__LINE__, 0, uint64_t(1) << 31, kLibraryMismatch},
      {__LINE__, 1, 1, missing_report("CLDEMOTE")},
      {__LINE__, 1, 0, ""},
      {__LINE__, 2, 0, kLibraryMismatch},
      {__LINE__, -1, 0, kLibraryMismatch},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "row at line " << r.line);
    child_result c =
        run_feature_check(have, 0, [&] { __qalto_new_feature_proc_init_n(r.index, r.required); });
    ASSERT_TRUE(c.exited);
    EXPECT_EQ(c.status, r.err.empty() ? 0 : 1);
    EXPECT_EQ(c.err, r.err);
    // Even a passing _n check must leave MXCSR at 0x1f80.
    EXPECT_EQ(c.out, r.err.empty() ? hex(kMxcsrDefault) : "") << "the _n check sets no mode";
  }
}

TEST(FeatureChecks, CombinedCheckSetsModesOnlyWithSse) {
  child_result with_sse = run_feature_check(MORVAT_MASK_H | 1, 0, [] {
    sim_processor p;
    p.sim.mxcsr_mask = kNoDazMask;
    sim_scope s(p);
    // Flags 3 on a processor whose mask lacks DAZ, through the combined check with hint 0, give
    // FTZ only: 0x9f80.
    __qalto_new_feature_proc_init(3, MORVAT_MASK_H);
  });
  EXPECT_TRUE(with_sse.exited && with_sse.status == 0);
  EXPECT_EQ(with_sse.out, hex(kChecked)) << "hint 0: DAZ only where MXCSR_MASK has it";

  // A word holding only bits 0 to 3 with nothing required passes, and MXCSR stays at its default.
  child_result without = run_feature_check(1 | 0xe, 0, [] { __qalto_new_feature_proc_init(3, 0); });
  EXPECT_TRUE(without.exited && without.status == 0);
  EXPECT_EQ(without.out, hex(kMxcsrDefault));

  // SSE2 is required but the word has only bit 0, so its name is reported.
  child_result missing = run_feature_check(1, 0, [] { __qalto_new_feature_proc_init(3, bit_of("SSE2")); });
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, missing_report("SSE2"));
}

TEST(FeatureChecks, DetectsFirstAndFindsAnotherVendorLacking) {
  everything_processor q;
  child_result ok = run_in_child([&] {
    sim_scope s(q.cpu);
    reset_indicators();
    // Rows whose bit position is above 63 live in word 1, so 64 is subtracted to get the bit
    // within that word.
    __qalto_new_feature_proc_init_n(1, uint64_t(1) << (__libkvr_get_feature_bitpos(row_pbndkb) - 64));
    // Prints 1 only if the check's detection filled word 0.
    std::printf("%d", __qalto_cpu_feature_indicator[0] != 0);
  });
  EXPECT_TRUE(ok.exited && ok.status == 0) << ok.err;
  EXPECT_EQ(ok.out, "1");

  // The same full-featured processor with another vendor string: here the check must find the
  // named features lacking.
  q.cpu.set_vendor("AuthenticAMD");
  child_result other = run_in_child([&] {
    sim_scope s(q.cpu);
    reset_indicators();
    __qalto_new_feature_proc_init_n(0, MORVAT_MASK_J);
  });
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, missing_report("X87, CMOV, MMX, SSE and SSE2"));

  // Index 2 is reported after detection has run.
  child_result index2 = run_in_child([&] {
    sim_scope s(q.cpu);
    reset_indicators();
    // The atexit handler runs after the report, during exit, and shows whether detection had
    // filled word 0 before index 2 was rejected.
    std::atexit([] { std::fprintf(stderr, "word 0 %s", __qalto_cpu_feature_indicator[0] ? "set" : "zero"); });
    __qalto_new_feature_proc_init_n(2, 1);
  });
  EXPECT_EQ(index2.status, 1);
  EXPECT_EQ(index2.err, kLibraryMismatch + "word 0 set");
}

TEST(FeatureChecks, InconsistentLibrary) {
  everything_processor q;
  child_result r = run_in_child([&] {
    sim_scope s(q.cpu);
    reset_indicators();
    // Bit position 200 lies outside the two 64-bit words.
    proc_info_features[row_avx2].bitpos = 200;  // a damaged table: detection fails
    __qalto_new_feature_proc_init_n(0, 1);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kLibraryInconsistent);

  // A missing bit whose row lost its name.
  child_result nameless = run_feature_check(1, 0, [] {
    proc_info_features[row_sse].name = "";
    // run_feature_check's word holds only bit 0, so bit 5 is missing.
    __qalto_new_feature_proc_init_n(0, uint64_t(1) << 5);
  });
  EXPECT_EQ(nameless.status, 1);
  EXPECT_EQ(nameless.err, kLibraryMismatch);
}

TEST(DispatchFail, EndsAtOnceSilently) {
  // The child is expected to die by SIGABRT without any output on either stream.
  child_result r = run_in_child([] { __qalto_cpu_dispatch_fail(); });
  // Killed by a signal rather than exiting, so status carries the signal number.
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, SIGABRT);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace morvat_test
