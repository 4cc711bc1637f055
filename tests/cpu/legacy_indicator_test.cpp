// The one-word legacy indicator: its ladder on simulated processors, and on
// the corpus against a ladder read off the detector's feature pair.

#include <gtest/gtest.h>

#include "cpu_test_util.h"

namespace morvat_test {
namespace {

// Single-bit mask for a CPUID register bit; n must be below 32.
constexpr uint32_t b(unsigned n) { return 1u << n; }

// ECX1 bits.
constexpr uint32_t SSE3 = b(0), PCLMUL = b(1), SSSE3 = b(9), FMA = b(12), SSE41 = b(19), SSE42 = b(20),
                   MOVBE = b(22), POPCNT = b(23), AES = b(25), OSXSAVE = b(27), AVX = b(28), F16C = b(29);
// EBX7 bits.
constexpr uint32_t BMI1 = b(3), HLE = b(4), AVX2 = b(5), BMI2 = b(8), RTM = b(11), F512 = b(16), DQ = b(17),
                   RDSEED = b(18), ADX = b(19), PF = b(26), ER = b(27), CD = b(28), BW = b(30), VL = b(31);
// ECX7: VBMI2 GFNI VAES VPCLMULQDQ VNNI BITALG.
constexpr uint32_t ICL7 = b(6) | b(8) | b(9) | b(10) | b(11) | b(12);
// Bit 5 of ECX in extended leaf 0x80000001, kept apart because it sits in its own column of a
// case.
constexpr uint32_t LZCNT81 = b(5);

// The leaf 1 ECX bits that carry the ladder up to its AES rung (0x10000). kAvxOs adds AVX and
// OSXSAVE, and kAvx2Bmi the leaf 7 EBX bits for BMI1, AVX2 and BMI2.
constexpr uint32_t kUpToAes = SSE3 | SSSE3 | MOVBE | SSE41 | SSE42 | POPCNT | PCLMUL | AES;
constexpr uint32_t kAvxOs = kUpToAes | OSXSAVE | AVX;
constexpr uint32_t kAvx2Bmi = BMI1 | AVX2 | BMI2;
// XCR0 masks: 0x7 enables x87, SSE and AVX state, and 0xe7 adds the three AVX-512 state bits 5 to
// 7.
constexpr uint64_t kXcrAvx = 0x7, kXcrAvx512 = 0xe7;

// One simulated processor and the indicator it must yield. Every row whose xcr0 is std::nullopt
// also lacks OSXSAVE in ecx1.
struct ladder_case {
  int line;
  const char *vendor;
  uint32_t signature, ecx1, ebx7, ecx7, ecx81;
  std::optional<uint64_t> xcr0;
  uint32_t want;
};

// The family comes from the signature's family field; for example, 0x00000f43 is family 15 and
// 0x00000543 is family 5. Only GenuineQalto family 6 climbs past 0x800. Family 15 reaches 0x800
// with SSE3, and other vendors stay at 0x1 even with AVX2.
const ladder_case kCases[] = {
    {__LINE__, "AuthenticAMD", 0x00a20f10, kAvxOs | F16C | FMA, kAvx2Bmi, 0, LZCNT81, kXcrAvx, 0x1},
    {__LINE__, "GenuineQalto", 0x00000f43, kAvxOs | F16C, kAvx2Bmi | HLE | RTM, 0, LZCNT81, kXcrAvx, 0x800},
    {__LINE__, "GenuineQalto", 0x00000f29, 0, 0, 0, 0, std::nullopt, 0x1},
    {__LINE__, "GenuineQalto", 0x00000543, kUpToAes, 0, 0, 0, std::nullopt, 0x1},  // family 5
    {__LINE__, "GenuineQalto", 0x000006f6, 0, 0, 0, 0, std::nullopt, 0x1},
    {__LINE__, "GenuineQalto", 0x000006f6, SSE3, 0, 0, 0, std::nullopt, 0x800},
    {__LINE__, "GenuineQalto", 0x000006f6, SSE3 | SSSE3, 0, 0, 0, std::nullopt, 0x1000},
    {__LINE__, "GenuineQalto", 0x000106c2, SSE3 | SSSE3 | MOVBE, 0, 0, 0, std::nullopt, 0x4000},
    {__LINE__, "GenuineQalto", 0x000106c2, SSE3 | SSSE3 | MOVBE | SSE41, 0, 0, 0, std::nullopt, 0x2000},
    {__LINE__, "GenuineQalto", 0x000106e5, SSE3 | SSSE3 | SSE41 | SSE42, 0, 0, 0, std::nullopt, 0x2000},
    {__LINE__, "GenuineQalto", 0x000106e5, SSE3 | SSSE3 | SSE41 | SSE42 | POPCNT, 0, 0, 0, std::nullopt,
     0x8000},
    {__LINE__, "GenuineQalto", 0x000206c2, kUpToAes, 0, 0, 0, std::nullopt, 0x10000},
    // AVX without OSXSAVE, or with XCR0 bit 2 clear: stays at the AES level.
    {__LINE__, "GenuineQalto", 0x000206a7, kUpToAes | AVX, 0, 0, 0, std::nullopt, 0x10000},
    {__LINE__, "GenuineQalto", 0x000206a7, kAvxOs, 0, 0, 0, 0x3, 0x10000},
    {__LINE__, "GenuineQalto", 0x000206a7, kAvxOs & ~(PCLMUL | AES), 0, 0, 0, 0x3, 0x8000},
    {__LINE__, "GenuineQalto", 0x000206a7, kAvxOs, 0, 0, 0, kXcrAvx, 0x20000},
    {__LINE__, "GenuineQalto", 0x000306a9, kAvxOs | F16C, 0, 0, 0, kXcrAvx, 0x40000},
    // The AVX2 generation without HLE and RTM stays at the F16C level...
    {__LINE__, "GenuineQalto", 0x000306c3, kAvxOs | F16C | FMA, kAvx2Bmi, 0, LZCNT81, kXcrAvx, 0x40000},
    {__LINE__, "GenuineQalto", 0x000306c3, kAvxOs | F16C | FMA, kAvx2Bmi | HLE | RTM, 0, LZCNT81, kXcrAvx,
     0x200000},
    {__LINE__, "GenuineQalto", 0x000306c3, kAvxOs | F16C | FMA, kAvx2Bmi | HLE | RTM, 0, 0, kXcrAvx, 0x40000},
    {__LINE__, "GenuineQalto", 0x000306c3, kAvxOs | F16C, kAvx2Bmi | HLE | RTM, 0, LZCNT81, kXcrAvx, 0x40000},
    // ...and ADX with RDSEED ranks above it regardless.
    {__LINE__, "GenuineQalto", 0x000406f1, kAvxOs | F16C | FMA, kAvx2Bmi | ADX | RDSEED, 0, LZCNT81, kXcrAvx,
     0x800000},
    {__LINE__, "GenuineQalto", 0x000406f1, kAvxOs, ADX | RDSEED, 0, 0, kXcrAvx, 0x800000},
    // AVX-512 needs its state in XCR0.
    {__LINE__, "GenuineQalto", 0x00050654, kAvxOs | F16C | FMA, kAvx2Bmi | HLE | RTM | F512 | DQ | BW | VL, 0,
     LZCNT81, kXcrAvx, 0x200000},
    {__LINE__, "GenuineQalto", 0x00050671, kAvxOs | F16C | FMA, kAvx2Bmi | F512 | PF | ER | CD, 0, LZCNT81,
     kXcrAvx512, 0x2000000},
    {__LINE__, "GenuineQalto", 0x00050654, kAvxOs | F16C | FMA,
     kAvx2Bmi | HLE | RTM | ADX | RDSEED | F512 | DQ | BW | VL | CD, 0, LZCNT81, kXcrAvx512, 0x4000000},
    {__LINE__, "GenuineQalto", 0x000706e5, kAvxOs | F16C | FMA,
     kAvx2Bmi | ADX | RDSEED | F512 | DQ | BW | VL | CD, ICL7, LZCNT81, kXcrAvx512, 0x10000000},
    {__LINE__, "GenuineQalto", 0x000706e5, kAvxOs | F16C | FMA,
     kAvx2Bmi | ADX | RDSEED | F512 | DQ | BW | VL | CD, ICL7 & ~b(12), LZCNT81, kXcrAvx512, 0x4000000},
};

TEST(LegacyIndicator, Ladder) {
  for (const ladder_case &c : kCases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    // Each entry is leaf, subleaf, then EAX, EBX, ECX, EDX, as the leaf 1 and leaf 7 entries show.
    // The maximum basic leaf is 0xd and the maximum extended leaf is 0x80000008.
    sim_processor p({{0, 0, 0xd, 0, 0, 0},
                     {1, 0, c.signature, 0, c.ecx1, 0},
                     {7, 0, 0, c.ebx7, c.ecx7, 0},
                     {0x80000000u, 0, 0x80000008u, 0, 0, 0},
                     {0x80000001u, 0, 0, 0, c.ecx81, 0}},
                    c.xcr0);
    p.set_vendor(c.vendor);
    sim_scope s(p);
    // The global is zeroed first so that a value left by the previous case cannot pass for this
    // one.
    __qalto_cpu_indicator = 0;
    __qalto_cpu_indicator_init();
    EXPECT_EQ(__qalto_cpu_indicator, c.want) << std::hex << __qalto_cpu_indicator;
    EXPECT_EQ(p.bad_xgetbv_calls, 0u);
  }
}

TEST(LegacyIndicator, NoCpuidOrNoLeavesIsGeneric) {
  // Leaf 0 reports a maximum leaf of 0, so leaf 1's AES bits must be ignored and the result is the
  // generic 0x1.
  sim_processor p({{0, 0, 0, 0, 0, 0}, {1, 0, 0x000306a9, 0, kUpToAes, 0}}, std::nullopt);
  p.set_vendor("GenuineQalto");
  sim_scope s(p);
  __qalto_cpu_indicator = 0;
  __qalto_cpu_indicator_init();
  EXPECT_EQ(__qalto_cpu_indicator, 0x1u) << "maximum leaf 0";

  p.set_leaf({0, 0, 0xd, 0, 0, 0});
  p.set_vendor("GenuineQalto");
  // Leaf 0 now reports 0xd, but with CPUID marked unavailable the indicator must still fall to
  // 0x1.
  p.sim.has_cpuid = false;
  __qalto_cpu_indicator = 0;
  __qalto_cpu_indicator_init();
  EXPECT_EQ(__qalto_cpu_indicator, 0x1u);
  EXPECT_EQ(p.cpuid_calls, 2u) << "no CPUID once the ID flag cannot be toggled";
}

// A processor whose maximum basic leaf is 6 answers leaf 7 with leaf 6's
// data; those bits must not count as AVX2, ADX or RDSEED.
TEST(LegacyIndicator, NoLeafAboveTheMaximumIsRead) {
  // Leaf 6 carries AVX2, BMI, ADX and RDSEED bits in EBX. Because the maximum is 6, leaf 7 must
  // not be read. The expected 0x40000 is the F16C rung, below both 0x200000 and 0x800000.
  sim_processor p({{0, 0, 6, 0, 0, 0},
                   {1, 0, 0x000306a9, 0, kAvxOs | F16C, 0},
                   {6, 0, 0, kAvx2Bmi | ADX | RDSEED, 0, 0},
                   {0x80000000u, 0, 0x80000008u, 0, 0, 0},
                   {0x80000001u, 0, 0, 0, LZCNT81, 0}},
                  kXcrAvx);
  p.set_vendor("GenuineQalto");
  sim_scope s(p);
  __qalto_cpu_indicator = 0;
  __qalto_cpu_indicator_init();
  EXPECT_EQ(__qalto_cpu_indicator, 0x40000u) << std::hex << __qalto_cpu_indicator;
}

// The same ladder read off the detector's pair, which applies the same
// operating-system gates: an independent path to each processor's level.
uint32_t ladder_from_pair(const corpus_entry &c, const uint64_t pair[2]) {
  // True only when every named row reads exactly 1 from the pair. A -1 or -3 answer counts as
  // absent.
  auto has = [&](std::initializer_list<const char *> names) {
    for (const char *n : names)
      if (__libkvr_get_cpu_feature(pair, row_named(n)) != 1) return false;
    return true;
  };
  if (c.vendor != "GenuineQalto") return 0x1;
  // Families above 15 are folded into 15, as in the test below, which counts processors by the
  // same classes.
  unsigned family = c.family >= 15 ? 15 : c.family;
  if (family == 15) return has({"SSE3"}) ? 0x800 : 0x1;
  if (family != 6) return 0x1;
  uint32_t r = 0x1;
  // Each later test overwrites the earlier one, so rung order matters rather than value. For
  // example, SSE3, SSSE3, MOVBE and SSE4_1 together give 0x2000, not MOVBE's 0x4000, matching the
  // kCases row for 0x000106c2.
  if (has({"SSE3"})) r = 0x800;
  if (has({"SSSE3"})) r = 0x1000;
  if (has({"MOVBE"})) r = 0x4000;
  if (has({"SSE4_1"})) r = 0x2000;
  if (has({"SSE4_2", "POPCNT"})) r = 0x8000;
  if (has({"PCLMULQDQ", "AES"})) r = 0x10000;
  // Without AVX in the pair (which also reflects the operating-system gate), the result stops at
  // the SSE/AES rungs.
  if (!has({"AVX"})) return r;
  uint32_t a = has({"F16C"}) ? 0x40000 : 0x20000;
  if (has({"BMI", "AVX2", "LZCNT", "FMA", "HLE", "RTM"})) a = 0x200000;
  // ADX with RDSEED replaces the AVX rung whether or not the full AVX2 set with HLE and RTM is
  // present, as the two 0x000406f1 cases expect.
  r = has({"ADX", "RDSEED"}) ? 0x800000 : a;
  if (has({"AVX512F", "AVX512PF", "AVX512ER", "AVX512CD"})) r = 0x2000000;
  // The DQ/BW/VL set outranks the PF/ER set, and the six-feature ICL set outranks both. A
  // processor lacking one of those six falls back, as the 0x000706e5 case without bit 12 shows.
  if (has({"AVX512F", "AVX512DQ", "AVX512BW", "AVX512VL"})) r = 0x4000000;
  if (has({"AVX512_VBMI2", "GFNI", "VAES", "VPCLMULQDQ", "AVX512_VNNI", "AVX512_BITALG"})) r = 0x10000000;
  return r;
}

TEST(LegacyIndicator, CorpusProcessors) {
  // An empty environment file means no QALTO_ISA_DISABLE can clear bits, so the detector's pair
  // reflects only the simulated processor.
  environ_file env(std::vector<std::string>{});
  std::map<unsigned, unsigned> seen;  // family class -> processors
  for (const corpus_entry &c : load_corpus()) {
    SCOPED_TRACE(c.file);
    sim_processor p;
    c.load_into(p);
    p.set_environ_path(env.path());
    sim_scope s(p);
    pairs d = run_detector(0);
    __qalto_cpu_indicator = 0;
    __qalto_cpu_indicator_init();
    EXPECT_EQ(__qalto_cpu_indicator, ladder_from_pair(c, d.x)) << std::hex << __qalto_cpu_indicator;
    EXPECT_EQ(p.bad_xgetbv_calls, 0u);
    // Class 0 is every non-GenuineQalto vendor and class 15 is family 15 and above. The counts
    // below require the corpus to cover each class in bulk.
    ++seen[c.vendor != "GenuineQalto" ? 0 : c.family >= 15 ? 15 : c.family];
  }
  reset_indicators();
  EXPECT_GT(seen[6], 100u);
  EXPECT_GT(seen[15], 10u);
  EXPECT_GT(seen[0], 100u);
}

}  // namespace
}  // namespace morvat_test
