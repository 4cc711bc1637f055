// Detection on simulated processors: the conditions of every row, the
// operating-system gating, the vendor rule and the early ends.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cpu_test_util.h"

namespace morvat_test {
namespace {

// The rows the detector never sets: QBXNI, and the vacant row without a name.
std::set<std::string> all_detectable_rows() {
  std::set<std::string> s;
  // Row 0 is skipped, as in names_of and row_named, so this set and the ones the tests compare it
  // with cover the same rows; a row whose name is null is left out as well.
  for (unsigned row = 1; row < kFeatureRows; ++row)
    if (const char *n = __libkvr_get_feature_name(row))
      if (std::string(n) != "QBXNI") s.insert(n);
  return s;
}

// Mode 0 and mode 1 run on the same fully featured processor; each must report the same full set
// in the _x pair, and only mode 1 also writes the reference pair.
TEST(Detect, ProcessorReportingEverythingSetsEveryRowButQbxni) {
  everything_processor p;
  sim_scope scope(p.cpu);
  for (int mode : {0, 1}) {
    pairs r = run_detector(mode);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(names_of(r.x), all_detectable_rows());
    // Bits that no row names stay clear.
    EXPECT_EQ(r.x[0] & 0xe800000080000000ull, 0u);
    // Word 1 may use only bits 0 to 32; any bit at 33 or above survives the shift and fails the
    // check.
    EXPECT_EQ(r.x[1] >> 33, 0u);
    if (mode == 1) {
      EXPECT_EQ(r.ind[0], r.x[0]);
      EXPECT_EQ(r.ind[1], r.x[1]);
    } else {
      // run_detector resets the indicators first, so a zero reference pair here shows that mode 0
      // never writes it.
      EXPECT_EQ(r.ind[0] | r.ind[1], 0u);
    }
  }
}

// Each input bit and the rows that need it. Clearing the bit on the
// everything-processor must clear exactly these rows.
struct dependency {
  // Filled with __LINE__ so that SCOPED_TRACE names the table entry that failed.
  int line;
  uint32_t leaf, subleaf;  // leaf ~0u stands for XCR0
  cpuid_reg reg;
  unsigned bit;
  std::vector<std::string> rows;
};

// No table entry uses ~0u as a real CPUID leaf, so the test below can tell an XCR0 entry from a
// CPUID entry by this value alone.
constexpr uint32_t kXcr0 = ~0u;

// Cleared together by XCR0 bits 17 and 18 and by leaf 7 EDX bit 24, and, with kGroupFG, by leaf 1
// ECX bit 27.
const std::vector<std::string> kGroupE = {"AMX-TILE", "AMX-FP16", "AMX-COMPLEX", "AMX-INT8", "AMX-BF16"};
const std::vector<std::string> kGroupG = {
    "AVX512F",       "AVX512CD",      "AVX512ER",           "AVX512PF",     "AVX512DQ",
    "AVX512BW",      "AVX512VL",      "AVX512IFMA52",       "AVX512VBMI",   "AVX512_VPOPCNTDQ",
    "AVX512_4VNNIW", "AVX512_4FMAPS", "AVX512_BITALG",      "AVX512_VBMI2", "AVX512_VNNI",
    "AVX512_BF16",   "AVX512_FP16",   "AVX512_VP2INTERSECT"};
// The rows that leaf 7 EBX bit 5 gates; they also sit inside kGroupFG, so missing AVX state clears
// them too.
const std::vector<std::string> kAvx2Group = {"AVX2",   "AVX_VNNI_INT8", "AVX_IFMA",      "AVX_NE_CONVERT",
                                             "SHA512", "SM4",           "AVX_VNNI_INT16"};

// Concatenates the lists in order and keeps duplicates; the tests only erase these names from a
// set, where a repeated name does no harm.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> v;
  for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Every row that needs XCR0 bits 1 and 2; clearing either bit must clear all of them and nothing
// else.
const std::vector<std::string> kGroupFG =
    join({{"AVX", "VAES", "VPCLMULQDQ", "SM3", "F16C", "FMA", "MPX", "AVX_VNNI"}, kAvx2Group, kGroupG});

// One entry per input bit. A row can depend on several bits: BMI appears under leaf 7 EBX bits 3
// and 8, so clearing either one must clear BMI, and KL is cleared by leaf 7 ECX bit 23 or by leaf
// 19H EBX bit 0.
const std::vector<dependency> kDependencies = {
    {__LINE__, 1, 0, EDX, 0, {"X87"}},
    {__LINE__, 1, 0, EDX, 15, {"CMOV"}},
    {__LINE__, 1, 0, EDX, 23, {"MMX"}},
    {__LINE__,
     1,
     0,
     EDX,
     24,
     {"FXSAVE", "SSE", "SSE2", "SSE3", "SSSE3", "MOVBE", "SSE4_1", "SSE4_2", "POPCNT", "PCLMULQDQ", "AES",
      "SHA"}},
    {__LINE__, 1, 0, EDX, 25, {"SSE"}},
    {__LINE__, 1, 0, EDX, 26, {"SSE2"}},
    {__LINE__, 1, 0, ECX, 0, {"SSE3"}},
    {__LINE__, 1, 0, ECX, 1, {"PCLMULQDQ"}},
    {__LINE__, 1, 0, ECX, 9, {"SSSE3"}},
    {__LINE__, 1, 0, ECX, 12, {"FMA"}},
    {__LINE__, 1, 0, ECX, 19, {"SSE4_1"}},
    {__LINE__, 1, 0, ECX, 20, {"SSE4_2"}},
    {__LINE__, 1, 0, ECX, 22, {"MOVBE"}},
    {__LINE__, 1, 0, ECX, 23, {"POPCNT"}},
    {__LINE__, 1, 0, ECX, 25, {"AES"}},
    {__LINE__, 1, 0, ECX, 27, join({kGroupE, kGroupFG})},
    {__LINE__, 1, 0, ECX, 28, {"AVX", "VAES", "VPCLMULQDQ", "SM3"}},
    {__LINE__, 1, 0, ECX, 29, {"F16C"}},
    {__LINE__, 1, 0, ECX, 30, {"RDRND"}},
    {__LINE__, 7, 0, EBX, 2, {"SGX"}},
    {__LINE__, 7, 0, EBX, 3, {"BMI"}},
    {__LINE__, 7, 0, EBX, 4, {"HLE"}},
    {__LINE__, 7, 0, EBX, 5, kAvx2Group},
    {__LINE__, 7, 0, EBX, 8, {"BMI"}},
    {__LINE__, 7, 0, EBX, 11, {"RTM"}},
    {__LINE__, 7, 0, EBX, 14, {"MPX"}},
    {__LINE__, 7, 0, EBX, 16, {"AVX512F"}},
    {__LINE__, 7, 0, EBX, 17, {"AVX512DQ"}},
    {__LINE__, 7, 0, EBX, 18, {"RDSEED"}},
    {__LINE__, 7, 0, EBX, 19, {"ADX"}},
    {__LINE__, 7, 0, EBX, 21, {"AVX512IFMA52"}},
    {__LINE__, 7, 0, EBX, 24, {"CLWB"}},
    {__LINE__, 7, 0, EBX, 26, {"AVX512PF"}},
    {__LINE__, 7, 0, EBX, 27, {"AVX512ER"}},
    {__LINE__, 7, 0, EBX, 28, {"AVX512CD"}},
    {__LINE__, 7, 0, EBX, 29, {"SHA"}},
    {__LINE__, 7, 0, EBX, 30, {"AVX512BW"}},
    {__LINE__, 7, 0, EBX, 31, {"AVX512VL"}},
    {__LINE__, 7, 0, ECX, 1, {"AVX512VBMI"}},
    {__LINE__, 7, 0, ECX, 5, {"WAITPKG"}},
    {__LINE__, 7, 0, ECX, 6, {"AVX512_VBMI2"}},
    {__LINE__, 7, 0, ECX, 7, {"SHSTK"}},
    {__LINE__, 7, 0, ECX, 8, {"GFNI"}},
    {__LINE__, 7, 0, ECX, 9, {"VAES"}},
    {__LINE__, 7, 0, ECX, 10, {"VPCLMULQDQ"}},
    {__LINE__, 7, 0, ECX, 11, {"AVX512_VNNI"}},
    {__LINE__, 7, 0, ECX, 12, {"AVX512_BITALG"}},
    {__LINE__, 7, 0, ECX, 14, {"AVX512_VPOPCNTDQ"}},
    {__LINE__, 7, 0, ECX, 22, {"RDPID"}},
    {__LINE__, 7, 0, ECX, 23, {"KL", "WIDE-KL"}},
    {__LINE__, 7, 0, ECX, 25, {"CLDEMOTE"}},
    {__LINE__, 7, 0, ECX, 27, {"MOVDIRI"}},
    {__LINE__, 7, 0, ECX, 28, {"MOVDIR64B"}},
    {__LINE__, 7, 0, ECX, 29, {"ENQCMD"}},
    {__LINE__, 7, 0, EDX, 2, {"AVX512_4VNNIW"}},
    {__LINE__, 7, 0, EDX, 3, {"AVX512_4FMAPS"}},
    {__LINE__, 7, 0, EDX, 5, {"UINTR"}},
    {__LINE__, 7, 0, EDX, 8, {"AVX512_VP2INTERSECT"}},
    {__LINE__, 7, 0, EDX, 18, {"PCONFIG"}},
    {__LINE__, 7, 0, EDX, 20, {"IBT"}},
    {__LINE__, 7, 0, EDX, 22, {"AMX-BF16"}},
    {__LINE__, 7, 0, EDX, 23, {"AVX512_FP16"}},
    {__LINE__, 7, 0, EDX, 24, kGroupE},
    {__LINE__, 7, 0, EDX, 25, {"AMX-INT8"}},
    {__LINE__, 7, 1, EAX, 0, {"SHA512"}},
    {__LINE__, 7, 1, EAX, 1, {"SM3"}},
    {__LINE__, 7, 1, EAX, 2, {"SM4"}},
    {__LINE__, 7, 1, EAX, 3, {"RAO_INT"}},
    {__LINE__, 7, 1, EAX, 4, {"AVX_VNNI"}},
    {__LINE__, 7, 1, EAX, 5, {"AVX512_BF16"}},
    {__LINE__, 7, 1, EAX, 7, {"CMPCCXADD"}},
    {__LINE__, 7, 1, EAX, 19, {"WRMSRNS"}},
    {__LINE__, 7, 1, EAX, 21, {"AMX-FP16"}},
    {__LINE__, 7, 1, EAX, 22, {"HRESET"}},
    {__LINE__, 7, 1, EAX, 23, {"AVX_IFMA"}},
    {__LINE__, 7, 1, EAX, 27, {"MSRLIST"}},
    {__LINE__, 7, 1, EBX, 1, {"PBNDKB"}},
    {__LINE__, 7, 1, EDX, 4, {"AVX_VNNI_INT8"}},
    {__LINE__, 7, 1, EDX, 5, {"AVX_NE_CONVERT"}},
    {__LINE__, 7, 1, EDX, 8, {"AMX-COMPLEX"}},
    {__LINE__, 7, 1, EDX, 10, {"AVX_VNNI_INT16"}},
    {__LINE__, 7, 1, EDX, 14, {"PREFETCHI"}},
    {__LINE__, 7, 1, EDX, 15, {"USER_MSR"}},
    {__LINE__, 7, 1, EDX, 19, {"AVX_10_1", "AVX_10_1_512"}},
    {__LINE__, 7, 1, EDX, 21, {"APXF"}},
    {__LINE__, 0x14, 0, EBX, 4, {"PTWRITE"}},
    {__LINE__, 0x19, 0, EBX, 0, {"KL"}},
    {__LINE__, 0x19, 0, EBX, 2, {"WIDE-KL"}},
    {__LINE__, 0x24, 0, EBX, 17, {"AVX_10_1"}},
    {__LINE__, 0x24, 0, EBX, 18, {"AVX_10_1_512"}},
    {__LINE__, 0x80000001u, 0, ECX, 5, {"LZCNT"}},
    {__LINE__, 0x80000008u, 0, EBX, 9, {"WBNOINVD"}},
    {__LINE__, kXcr0, 0, EAX, 1, kGroupFG},
    {__LINE__, kXcr0, 0, EAX, 2, kGroupFG},
    {__LINE__, kXcr0, 0, EAX, 3, {"MPX"}},
    {__LINE__, kXcr0, 0, EAX, 4, {"MPX"}},
    {__LINE__, kXcr0, 0, EAX, 5, kGroupG},
    {__LINE__, kXcr0, 0, EAX, 6, kGroupG},
    {__LINE__, kXcr0, 0, EAX, 7, kGroupG},
    {__LINE__, kXcr0, 0, EAX, 17, kGroupE},
    {__LINE__, kXcr0, 0, EAX, 18, kGroupE},
};

// Each entry gets a fresh processor with exactly one bit cleared, so the rows that disappear can
// be traced to that one bit.
TEST(Detect, EachInputBitClearsExactlyTheRowsThatNeedIt) {
  const std::set<std::string> all = all_detectable_rows();
  for (const dependency &d : kDependencies) {
    SCOPED_TRACE(testing::Message() << "table line " << d.line);
    everything_processor p;
    if (d.leaf == kXcr0)
      p.cpu.set_xcr0(*p.cpu.xcr0() & ~(uint64_t(1) << d.bit));
    else
      p.cpu.set_bit(d.leaf, d.subleaf, d.reg, d.bit, false);
    sim_scope scope(p.cpu);
    pairs r = run_detector(0);
    std::set<std::string> expected = all;
    for (const std::string &row : d.rows) {
      // A misspelled name in the table would match no row; this stops the entry before the
      // expected set is built wrongly.
      ASSERT_NE(row_named(row), 0u) << row;
      expected.erase(row);
    }
    EXPECT_EQ(names_of(r.x), expected);
  }
}

// Rows of the table that are set without any state in XCR0, and the leaves
// that are read only when their gate bit is set.
TEST(Detect, OperatingSystemGatingAndConditionalLeaves) {
  {
    // No OSXSAVE: XGETBV is never executed, groups E to G stay clear, while
    // KL and AVX 10.1 need no operating-system state.
    everything_processor p;
    // Clearing OSXSAVE and removing XCR0 altogether means any XGETBV would have nothing to read;
    // the call count below shows none is made.
    p.cpu.set_bit(1, 0, ECX, 27, false);
    p.cpu.set_xcr0(std::nullopt);
    sim_scope scope(p.cpu);
    pairs r = run_detector(0);
    EXPECT_EQ(p.cpu.xgetbv_calls, 0u);
    std::set<std::string> got = names_of(r.x);
    for (const char *row : {"KL", "WIDE-KL", "AVX_10_1", "AVX_10_1_512", "SSE4_2", "RDRND"})
      EXPECT_TRUE(got.count(row)) << row;
    for (const char *row : {"AVX", "F16C", "FMA", "AVX2", "AMX-TILE", "AVX512F"})
      EXPECT_FALSE(got.count(row)) << row;
  }
  {
    // AMX needs tile state but not AVX state.
    everything_processor p;
    // 0x60003 holds bits 0, 1, 17 and 18: bit 2 is missing, which clears kGroupFG and so AVX,
    // while bits 17 and 18 keep AMX-TILE.
    p.cpu.set_xcr0(0x60003);
    sim_scope scope(p.cpu);
    std::set<std::string> got = names_of(run_detector(0).x);
    EXPECT_TRUE(got.count("AMX-TILE"));
    EXPECT_FALSE(got.count("AVX"));
  }
  {
    // Leaf 19H only when ECX7 bit 23, leaf 24H only when EDX71 bit 19.
    everything_processor p;
    // Clearing the two gate bits must keep leaves 19H and 24H out of the CPUID log entirely, not
    // just make their bits ignored.
    p.cpu.set_bit(7, 0, ECX, 23, false);
    p.cpu.set_bit(7, 1, EDX, 19, false);
    sim_scope scope(p.cpu);
    run_detector(0);
    for (auto [leaf, sub] : p.cpu.cpuid_log) {
      EXPECT_NE(leaf, 0x19u);
      EXPECT_NE(leaf, 0x24u);
    }
  }
}

TEST(Detect, EarlyEnds) {
  {
    // Maximum basic leaf 0: GENERIC_VX32 alone, nothing more read.
    environ_file env(std::vector<std::string>{"QALTO_ISA_DISABLE=avx"});
    // Only leaf 0 exists and there is no XCR0, so the detector must stop after reading the maximum
    // leaf; the avx entry in the variable then has nothing to remove.
    sim_processor cpu({{0, 0, 0, 0, 0, 0}}, std::nullopt);
    cpu.set_vendor("GenuineQalto");
    cpu.set_environ_path(env.path());
    sim_scope scope(cpu);
    pairs r0 = run_detector(0);
    EXPECT_EQ(r0.x[0], 1u);
    EXPECT_EQ(r0.x[1], 0u);
    EXPECT_EQ(r0.ind[0] | r0.ind[1], 0u);
    EXPECT_EQ(cpu.cpuid_calls, 1u);
    // In mode 1 the reference pair gets GENERIC_VX32 alone and the _x pair stays zero.
    pairs r1 = run_detector(1);
    EXPECT_EQ(r1.ind[0], 1u);
    EXPECT_EQ(r1.x[0], 0u);
  }
  {
    // Another vendor in mode 1: the reference pair says GENERIC_VX32 and the
    // _x pair is left for mode 0, which reports the features.
    everything_processor p;
    // Every feature bit is still reported; only the vendor string differs from the reference
    // vendor.
    p.cpu.set_vendor("AuthenticAMD");
    sim_scope scope(p.cpu);
    pairs r1 = run_detector(1);
    EXPECT_EQ(r1.status, 0);
    EXPECT_EQ(r1.ind[0], 1u);
    EXPECT_EQ(r1.ind[1], 0u);
    EXPECT_EQ(r1.x[0] | r1.x[1], 0u);
    // Mode 0 ignores the vendor and reports the full set on the same processor.
    EXPECT_EQ(names_of(run_detector(0).x), all_detectable_rows());
  }
}

// A reference-vendor processor answers a leaf above its maximum with its
// highest basic leaf. With maximum leaf 5 (monitor data, here every bit set)
// that would read as leaf 7, 14H, 19H, 24H and the extended leaves.
TEST(Detect, LeavesAboveTheMaximumReadAsZeros) {
  const uint32_t all = 0xffffffffu;
  // SSE3, SSSE3, FMA, OSXSAVE, AVX.
  const uint32_t kLeaf1Ecx = 1u << 0 | 1u << 9 | 1u << 12 | 1u << 27 | 1u << 28;
  struct {
    int line;
    std::optional<uint32_t> max_extended;  // nullopt: no leaf 80000000H
    std::set<std::string> extended_rows;
  } cases[] = {
      {__LINE__, 0x80000008u, {"LZCNT", "WBNOINVD"}},
      {__LINE__, 0x80000004u, {"LZCNT"}},
      {__LINE__, 0x80000000u, {}},
      {__LINE__, std::nullopt, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "table line " << c.line);
    environ_file env(std::vector<std::string>{});
    // Maximum basic leaf 5 and XCR0 0x7, so the leaf 1 ECX bits can yield AVX and FMA; leaf 5 is
    // all ones so that an out-of-range read would show up as extra rows.
    sim_processor cpu(
        {{0, 0, 5, 0, 0, 0}, {1, 0, 0x00000f43, 0, kLeaf1Ecx, 0xbfebfbff}, {5, 0, all, all, all, all}}, 0x7);
    // With nullopt there is no leaf 80000000H, and the extended leaves set below must not be read.
    if (c.max_extended) cpu.set_leaf({0x80000000u, 0, *c.max_extended, 0, 0, 0});
    cpu.set_leaf({0x80000001u, 0, 0, 0, 1u << 5, 0});
    cpu.set_leaf({0x80000008u, 0, 0, 1u << 9, 0, 0});
    cpu.set_vendor("GenuineQalto");
    cpu.set_environ_path(env.path());
    sim_scope scope(cpu);
    // The simulated processor answers as the real ones do.
    EXPECT_EQ(cpu.cpuid(7, 0).ebx, all);
    EXPECT_EQ(cpu.cpuid(0x80000009u, 0).ecx, all);

    for (int mode : {0, 1}) {
      pairs r = run_detector(mode);
      // Only rows fed by leaf 1 and the always-present GENERIC_VX32; any leaf 7 row in the result
      // would mean leaf 5 data was taken for leaf 7.
      std::set<std::string> expected = {"GENERIC_VX32", "X87",  "CMOV",  "MMX", "FXSAVE", "SSE",
                                        "SSE2",         "SSE3", "SSSE3", "AVX", "FMA"};
      expected.insert(c.extended_rows.begin(), c.extended_rows.end());
      EXPECT_EQ(names_of(r.x), expected);
    }
    for (auto [leaf, sub] : cpu.cpuid_log) {
      // With maximum extended leaf 80000004H, leaf 80000001H is read but 80000008H is not, which
      // is why only LZCNT is expected.
      EXPECT_TRUE(leaf <= 5 || leaf == 0x80000000u || (c.max_extended && leaf <= *c.max_extended))
          << std::hex << leaf;
    }
  }
}

TEST(Detect, DamagedTableStoresNothing) {
  everything_processor p;
  sim_scope scope(p.cpu);
  const int32_t saved = proc_info_features[row_avx2].bitpos;
  // 200 lies past the 128 bits that a pair holds, so the detector must reject the table and return
  // -3 without storing anything.
  proc_info_features[row_avx2].bitpos = 200;
  pairs r = run_detector(1);
  // Restored straight after the run, before any expectation, so later tests see the intact table.
  proc_info_features[row_avx2].bitpos = saved;
  EXPECT_EQ(r.status, -3);
  EXPECT_EQ(r.ind[0] | r.ind[1] | r.x[0] | r.x[1], 0u);
}

// QALTO_ISA_DISABLE as the detector reads it from the environment file.
struct disable_case {
  int line;
  std::string value;
  // Rows expected to disappear from the full set in both modes.
  std::vector<std::string> removed;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(Detect, DisableVariable) {
  // Matching is exact and case-sensitive, with no trimming: "sse4" removes SSE4_2 while "sse4.2",
  // "AVX2" and " avx2" remove nothing, and the names of rows that are always present are ignored.
  const std::vector<disable_case> cases = {
      {__LINE__, "avx2", {"AVX2"}},
      {__LINE__, ",,sse4,,avx512f,", {"SSE4_2", "AVX512F"}},
      {__LINE__, "avx", {"AVX"}},  // AVX2 and AVX-512 stay
      {__LINE__, "sse4.1,amx-tile,avx10.1-512,mmx", {"SSE4_1", "AMX-TILE", "AVX_10_1_512", "MMX"}},
      {__LINE__, "sse4.2", {}},
      {__LINE__, "AVX2", {}},
      {__LINE__, " avx2", {}},
      {__LINE__, "avx2 ", {}},
      {__LINE__, "cmov,x87,fxsave,qbxni,generic_vx32", {}},
      {__LINE__, "", {}},
      {__LINE__, ",,,", {}},
      // 511 characters are read: a name that ends there counts, ...
      {__LINE__, repeat('x', 506) + ",avx2", {"AVX2"}},
      // ... a name cut there is what is left of it ("avx2" -> "avx"), ...
      {__LINE__, repeat('x', 507) + ",avx2", {"AVX"}},
      // ... and what is beyond is not seen.
      {__LINE__, "avx2," + repeat('x', 500) + ",avx512f,sse2", {"AVX2"}},
  };
  for (const disable_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "table line " << c.line);
    everything_processor p;
    // The variable sits between two others, so the reader has to find it by name rather than by
    // position.
    environ_file env(std::vector<std::string>{"HOME=/", "QALTO_ISA_DISABLE=" + c.value, "X=1"});
    p.cpu.set_environ_path(env.path());
    sim_scope scope(p.cpu);
    for (int mode : {0, 1}) {
      pairs r = run_detector(mode);
      std::set<std::string> expected = all_detectable_rows();
      for (const std::string &row : c.removed) expected.erase(row);
      EXPECT_EQ(names_of(r.x), expected);
      // In mode 1 the reference pair must lose the same rows as the _x pair.
      if (mode == 1) EXPECT_EQ(names_of(r.ind), expected);
    }
  }
}

}  // namespace
}  // namespace morvat_test
