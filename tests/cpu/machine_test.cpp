// Detection on this machine, in child processes started with exactly the
// environment each case needs, against the processor's own report read here
// and, one way only, against the flags the kernel lists.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "common/dispatch_masks.h"
#include "cpu_test_util.h"

namespace morvat_test {
namespace {

// The four words the probe program prints: the indicator pair and the detector's pair.
struct probe_pairs {
  uint64_t ind[2], x[2];
};

// Runs the probe program with exactly the given environment and parses four hex words from its
// output. A failed run or parse is reported, but the zero-initialised or partly read pair is still
// returned.
probe_pairs probe(const char *what, const std::vector<std::string> &env) {
  child_result r = run_program({MORVAT_CPU_PROBE, what}, env);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  probe_pairs p{};
  std::istringstream in(r.out);
  in >> std::hex >> p.ind[0] >> p.ind[1] >> p.x[0] >> p.x[1];
  EXPECT_FALSE(in.fail()) << r.out;
  return p;
}

// CPUID and XGETBV executed here, not through the library's processor layer,
// so that the reference below shares nothing with the code under test.
struct regs {
  uint32_t eax, ebx, ecx, edx;
};

// CPUID takes the leaf in EAX and the subleaf in ECX.
regs raw_cpuid(uint32_t leaf, uint32_t subleaf) {
  regs r;
  __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
  return r;
}

uint64_t raw_xgetbv0() {
  uint32_t lo, hi;
  // XGETBV with ECX 0 reads XCR0 as EDX:EAX. Callers run it only when OSXSAVE is set.
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (uint64_t(hi) << 32) | lo;
}

std::string this_vendor() {
  regs r = raw_cpuid(0, 0);
  // The vendor string is EBX, EDX, ECX in that order. The zeroed 13th byte terminates it.
  char v[13] = {};
  std::memcpy(v, &r.ebx, 4);
  std::memcpy(v + 4, &r.edx, 4);
  std::memcpy(v + 8, &r.ecx, 4);
  return v;
}

// This processor as the feature table's conditions describe it: leaves above
// the maximum of their range read as zeros.
class host_processor {
 public:
  host_processor() {
    // The maxima must be set before leaf() is used on the next lines. An extended maximum outside
    // 0x80000000 to 0x8000ffff is taken as 0, which makes every extended leaf read as zeros.
    max_basic_ = raw_cpuid(0, 0).eax;
    const uint32_t ext = raw_cpuid(0x80000000u, 0).eax;
    max_extended_ = ext >= 0x80000000u && ext <= 0x8000ffffu ? ext : 0;
    const regs r1 = leaf(1, 0);
    // XCR0 is read only when leaf 1 ECX bit 27 (OSXSAVE) is set. Otherwise xcr0_ stays 0 and every
    // XCR0-based state check below fails.
    if (r1.ecx & (1u << 27)) xcr0_ = raw_xgetbv0();
  }

  regs leaf(uint32_t n, uint32_t subleaf) const {
    const bool ext = n >= 0x80000000u;
    // For example, on a processor whose basic maximum is 0xd, leaf 0x19 reads as zeros, so the KL
    // rows' second condition fails rather than reading stray data.
    if (n > (ext ? max_extended_ : max_basic_)) return {0, 0, 0, 0};
    return raw_cpuid(n, subleaf);
  }
  uint64_t xcr0() const { return xcr0_; }

 private:
  uint32_t max_basic_ = 0, max_extended_ = 0;
  uint64_t xcr0_ = 0;  // 0 without OSXSAVE
};

// The order indexes the register array built in holds(): A selects EAX, D selects EDX.
enum reg_name { A, B, C, D };
struct bits {
  uint32_t leaf, subleaf;
  reg_name reg;
  uint32_t mask;
};
// The operating-system state (and FXSR) a row needs besides its own bits.
enum state { kNone, kFxsr, kAvx, kMpx, kAvx512, kTile };
// A row counts as present when its state is present, every bit of first is set, and, if given,
// every bit of second is set.
struct row_rule {
  const char *row;
  state needs;
  bits first;
  std::optional<bits> second = std::nullopt;
};

constexpr uint32_t b(unsigned n) { return 1u << n; }

// GENERIC_VX32 is added unconditionally in host_rows. Any other table row without a rule here,
// such as QBXNI, must therefore not be detected on this machine for the exact comparison to pass.
const row_rule kRules[] = {
    {"X87", kNone, {1, 0, D, b(0)}},
    {"CMOV", kNone, {1, 0, D, b(15)}},
    {"MMX", kNone, {1, 0, D, b(23)}},
    {"FXSAVE", kNone, {1, 0, D, b(24)}},
    {"SSE", kFxsr, {1, 0, D, b(25)}},
    {"SSE2", kFxsr, {1, 0, D, b(26)}},
    {"SSE3", kFxsr, {1, 0, C, b(0)}},
    {"SSSE3", kFxsr, {1, 0, C, b(9)}},
    {"MOVBE", kFxsr, {1, 0, C, b(22)}},
    {"SSE4_1", kFxsr, {1, 0, C, b(19)}},
    {"SSE4_2", kFxsr, {1, 0, C, b(20)}},
    {"POPCNT", kFxsr, {1, 0, C, b(23)}},
    {"PCLMULQDQ", kFxsr, {1, 0, C, b(1)}},
    {"AES", kFxsr, {1, 0, C, b(25)}},
    {"SHA", kFxsr, {7, 0, B, b(29)}},
    {"RDRND", kNone, {1, 0, C, b(30)}},
    {"BMI", kNone, {7, 0, B, b(3) | b(8)}},
    {"SGX", kNone, {7, 0, B, b(2)}},
    {"HLE", kNone, {7, 0, B, b(4)}},
    {"RTM", kNone, {7, 0, B, b(11)}},
    {"ADX", kNone, {7, 0, B, b(19)}},
    {"RDSEED", kNone, {7, 0, B, b(18)}},
    {"CLWB", kNone, {7, 0, B, b(24)}},
    {"LZCNT", kNone, {0x80000001u, 0, C, b(5)}},
    {"WBNOINVD", kNone, {0x80000008u, 0, B, b(9)}},
    {"WAITPKG", kNone, {7, 0, C, b(5)}},
    {"SHSTK", kNone, {7, 0, C, b(7)}},
    {"GFNI", kNone, {7, 0, C, b(8)}},
    {"RDPID", kNone, {7, 0, C, b(22)}},
    {"CLDEMOTE", kNone, {7, 0, C, b(25)}},
    {"MOVDIRI", kNone, {7, 0, C, b(27)}},
    {"MOVDIR64B", kNone, {7, 0, C, b(28)}},
    {"ENQCMD", kNone, {7, 0, C, b(29)}},
    {"IBT", kNone, {7, 0, D, b(20)}},
    {"PCONFIG", kNone, {7, 0, D, b(18)}},
    {"PTWRITE", kNone, {0x14, 0, B, b(4)}},
    {"KL", kNone, {7, 0, C, b(23)}, bits{0x19, 0, B, b(0)}},
    {"WIDE-KL", kNone, {7, 0, C, b(23)}, bits{0x19, 0, B, b(2)}},
    {"HRESET", kNone, {7, 1, A, b(22)}},
    {"UINTR", kNone, {7, 0, D, b(5)}},
    {"PREFETCHI", kNone, {7, 1, D, b(14)}},
    {"CMPCCXADD", kNone, {7, 1, A, b(7)}},
    {"RAO_INT", kNone, {7, 1, A, b(3)}},
    {"USER_MSR", kNone, {7, 1, D, b(15)}},
    {"APXF", kNone, {7, 1, D, b(21)}},
    {"MSRLIST", kNone, {7, 1, A, b(27)}},
    {"WRMSRNS", kNone, {7, 1, A, b(19)}},
    {"PBNDKB", kNone, {7, 1, B, b(1)}},
    {"AVX_10_1", kNone, {7, 1, D, b(19)}, bits{0x24, 0, B, b(17)}},
    {"AVX_10_1_512", kNone, {7, 1, D, b(19)}, bits{0x24, 0, B, b(18)}},
    {"AMX-TILE", kTile, {7, 0, D, b(24)}},
    {"AMX-FP16", kTile, {7, 1, A, b(21)}},
    {"AMX-COMPLEX", kTile, {7, 1, D, b(8)}},
    {"AMX-INT8", kTile, {7, 0, D, b(25)}},
    {"AMX-BF16", kTile, {7, 0, D, b(22)}},
    {"AVX", kAvx, {1, 0, C, b(28)}},
    {"VAES", kAvx, {1, 0, C, b(28)}, bits{7, 0, C, b(9)}},
    {"VPCLMULQDQ", kAvx, {1, 0, C, b(28)}, bits{7, 0, C, b(10)}},
    {"SM3", kAvx, {1, 0, C, b(28)}, bits{7, 1, A, b(1)}},
    {"F16C", kAvx, {1, 0, C, b(29)}},
    {"AVX2", kAvx, {7, 0, B, b(5)}},
    {"AVX_VNNI_INT8", kAvx, {7, 0, B, b(5)}, bits{7, 1, D, b(4)}},
    {"AVX_IFMA", kAvx, {7, 0, B, b(5)}, bits{7, 1, A, b(23)}},
    {"AVX_NE_CONVERT", kAvx, {7, 0, B, b(5)}, bits{7, 1, D, b(5)}},
    {"SHA512", kAvx, {7, 0, B, b(5)}, bits{7, 1, A, b(0)}},
    {"SM4", kAvx, {7, 0, B, b(5)}, bits{7, 1, A, b(2)}},
    {"AVX_VNNI_INT16", kAvx, {7, 0, B, b(5)}, bits{7, 1, D, b(10)}},
    {"FMA", kAvx, {1, 0, C, b(12)}},
    {"MPX", kMpx, {7, 0, B, b(14)}},
    {"AVX_VNNI", kAvx, {7, 1, A, b(4)}},
    {"AVX512F", kAvx512, {7, 0, B, b(16)}},
    {"AVX512CD", kAvx512, {7, 0, B, b(28)}},
    {"AVX512ER", kAvx512, {7, 0, B, b(27)}},
    {"AVX512PF", kAvx512, {7, 0, B, b(26)}},
    {"AVX512DQ", kAvx512, {7, 0, B, b(17)}},
    {"AVX512BW", kAvx512, {7, 0, B, b(30)}},
    {"AVX512VL", kAvx512, {7, 0, B, b(31)}},
    {"AVX512IFMA52", kAvx512, {7, 0, B, b(21)}},
    {"AVX512VBMI", kAvx512, {7, 0, C, b(1)}},
    {"AVX512_VPOPCNTDQ", kAvx512, {7, 0, C, b(14)}},
    {"AVX512_4VNNIW", kAvx512, {7, 0, D, b(2)}},
    {"AVX512_4FMAPS", kAvx512, {7, 0, D, b(3)}},
    {"AVX512_BITALG", kAvx512, {7, 0, C, b(12)}},
    {"AVX512_VBMI2", kAvx512, {7, 0, C, b(6)}},
    {"AVX512_VNNI", kAvx512, {7, 0, C, b(11)}},
    {"AVX512_BF16", kAvx512, {7, 1, A, b(5)}},
    {"AVX512_FP16", kAvx512, {7, 0, D, b(23)}},
    {"AVX512_VP2INTERSECT", kAvx512, {7, 0, D, b(8)}},
};

bool holds(const host_processor &cpu, const bits &x) {
  const regs r = cpu.leaf(x.leaf, x.subleaf);
  const uint32_t w[] = {r.eax, r.ebx, r.ecx, r.edx};
  // Every mask bit must be set. For example, BMI needs both bit 3 and bit 8 of leaf 7 EBX.
  return (w[x.reg] & x.mask) == x.mask;
}

bool state_present(const host_processor &cpu, state s) {
  const uint64_t x = cpu.xcr0();  // 0 without OSXSAVE
  const auto all = [x](uint64_t m) { return (x & m) == m; };
  switch (s) {
    case kNone: return true;
    // FXSR state comes from the CPUID FXSR bit, not from XCR0. kAvx needs XCR0 bits 1 and 2, kMpx
    // adds bits 3 and 4, kAvx512 adds bits 5 to 7, and kTile needs bits 17 and 18.
    case kFxsr: return holds(cpu, {1, 0, D, b(24)});
    case kAvx: return all(0x6);
    case kMpx: return all(0x6 | 0x18);
    case kAvx512: return all(0x6 | 0xe0);
    case kTile: return all(0x60000);
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// The rows this processor and its operating system support.
std::set<std::string> host_rows() {
  host_processor cpu;
  // GENERIC_VX32 is present on any processor.
  std::set<std::string> rows = {"GENERIC_VX32"};
  for (const row_rule &r : kRules)
    if (state_present(cpu, r.needs) && holds(cpu, r.first) && (!r.second || holds(cpu, *r.second)))
      rows.insert(r.row);
  return rows;
}

// The flags line of the first processor in a /proc/cpuinfo text.
std::set<std::string> kernel_flags(const std::string &cpuinfo) {
  std::istringstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 tests for the prefix. The first matching line returns, so later
    // processors' flags are ignored, and a text with no flags line yields an empty set.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

// Rows whose kernel flags are all listed but which the detector did not set.
// One way only: a kernel may hide what the processor has (it lists no "abm"
// on some processors that report LZCNT), but what it lists the processor and
// the operating system do have.
std::vector<std::string> listed_but_not_detected(const std::set<std::string> &flags,
                                                 const std::set<std::string> &detected) {
  // Rows whose kernel flags follow the same CPUID bits and state.
  static const std::map<std::string, std::vector<std::string>> kKernelNames = {
      {"X87", {"fpu"}},
      {"CMOV", {"cmov"}},
      {"MMX", {"mmx"}},
      {"FXSAVE", {"fxsr"}},
      {"SSE", {"sse"}},
      {"SSE2", {"sse2"}},
      {"SSE3", {"pni"}},
      {"SSSE3", {"ssse3"}},
      {"SSE4_1", {"sse4_1"}},
      {"SSE4_2", {"sse4_2"}},
      {"MOVBE", {"movbe"}},
      {"POPCNT", {"popcnt"}},
      {"PCLMULQDQ", {"pclmulqdq"}},
      {"AES", {"aes"}},
      {"AVX", {"avx"}},
      {"F16C", {"f16c"}},
      {"RDRND", {"rdrand"}},
      {"FMA", {"fma"}},
      {"BMI", {"bmi1", "bmi2"}},
      {"LZCNT", {"abm"}},
      {"AVX2", {"avx2"}},
      {"AVX512F", {"avx512f"}},
      {"AVX512DQ", {"avx512dq"}},
      {"ADX", {"adx"}},
      {"RDSEED", {"rdseed"}},
      {"AVX512IFMA52", {"avx512ifma"}},
      {"AVX512CD", {"avx512cd"}},
      {"SHA", {"sha_ni"}},
      {"AVX512BW", {"avx512bw"}},
      {"AVX512VL", {"avx512vl"}},
      {"AVX512VBMI", {"avx512vbmi"}},
      {"AVX512_VPOPCNTDQ", {"avx512_vpopcntdq"}},
      {"AVX512_BITALG", {"avx512_bitalg"}},
      {"AVX512_VBMI2", {"avx512_vbmi2"}},
      {"GFNI", {"gfni"}},
      {"VAES", {"vaes"}},
      {"VPCLMULQDQ", {"vpclmulqdq"}},
      {"AVX512_VNNI", {"avx512_vnni"}},
      {"CLWB", {"clwb"}},
      {"RDPID", {"rdpid"}},
      {"AVX512_VP2INTERSECT", {"avx512_vp2intersect"}},
      {"AVX512_FP16", {"avx512_fp16"}},
      {"CLDEMOTE", {"cldemote"}},
      {"MOVDIRI", {"movdiri"}},
      {"MOVDIR64B", {"movdir64b"}},
      {"WAITPKG", {"waitpkg"}},
      {"AVX512_BF16", {"avx512_bf16"}},
      {"AVX_VNNI", {"avx_vnni"}},
      {"AMX-TILE", {"amx_tile"}},
      {"AMX-INT8", {"amx_int8"}},
      {"AMX-BF16", {"amx_bf16"}},
  };
  // std::map iterates rows in name order, so the returned vector is sorted and tests can compare
  // it to a literal list.
  std::vector<std::string> out;
  for (const auto &[row, names] : kKernelNames) {
    bool listed = true;
    // A row with several kernel names counts as listed only when all of them are present.
    for (const std::string &n : names) listed = listed && flags.count(n);
    if (listed && !detected.count(row)) out.push_back(row);
  }
  return out;
}

// A missing file yields empty text, which the caller treats as "no flags" and skips.
std::string read_file(const char *path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ThisMachine, DetectorAgreesWithTheProcessorsOwnReport) {
  probe_pairs p = probe("detect", {});
  // names_of turns the detector's pair into row names. Equality checks both directions: nothing
  // detected beyond host_rows and nothing missed.
  EXPECT_EQ(names_of(p.x), host_rows());
}

TEST(ThisMachine, KernelListsNothingTheDetectorMissed) {
  const std::set<std::string> flags = kernel_flags(read_file("/proc/cpuinfo"));
  if (flags.empty()) GTEST_SKIP() << "no flags in /proc/cpuinfo";
  probe_pairs p = probe("detect", {});
  EXPECT_EQ(listed_but_not_detected(flags, names_of(p.x)), std::vector<std::string>{});
}

// Kernels that hide a flag, or list one the detector lacks: only the second
// is a disagreement.
TEST(KernelFlags, OnlyAFlagListedButNotDetectedCounts) {
  // The first processor lists no abm and the second lists abm and avx512f. Only the first line
  // counts, so AVX512F, absent from the detected set, is not reported.
  const std::string hides_abm =
      "processor\t: 0\nvendor_id\t: AuthenticAMD\n"
      "flags\t\t: fpu cmov mmx fxsr sse sse2 pni ssse3 sse4_1 sse4_2 popcnt avx\n"
      "processor\t: 1\nflags\t\t: fpu abm avx512f\n";
  const std::set<std::string> flags = kernel_flags(hides_abm);
  EXPECT_FALSE(flags.count("abm")) << "only the first processor's line is read";
  const std::set<std::string> detected = {"GENERIC_VX32", "X87",    "CMOV", "MMX",   "FXSAVE",
                                          "SSE",          "SSE2",   "SSE3", "SSSE3", "SSE4_1",
                                          "SSE4_2",       "POPCNT", "AVX",  "LZCNT"};
  // LZCNT is detected while the kernel hides abm, which is not a disagreement.
  EXPECT_EQ(listed_but_not_detected(flags, detected), std::vector<std::string>{});

  std::set<std::string> without_avx = detected;
  without_avx.erase("AVX");
  // With AVX removed from the detected set, the listed avx becomes the one disagreement.
  EXPECT_EQ(listed_but_not_detected(flags, without_avx), std::vector<std::string>{"AVX"});
  // A row with two flags counts as listed only when both are.
  EXPECT_EQ(listed_but_not_detected({"bmi1"}, detected), std::vector<std::string>{});
  EXPECT_EQ(listed_but_not_detected({"bmi1", "bmi2"}, detected), std::vector<std::string>{"BMI"});
  // Empty text gives no flags, so nothing can be listed.
  EXPECT_EQ(listed_but_not_detected(kernel_flags(""), {}), std::vector<std::string>{});
}

TEST(ThisMachine, ModeOneFollowsTheVendor) {
  probe_pairs only1 = probe("mode1", {});
  probe_pairs both = probe("detect", {});
  // On a GenuineQalto processor, mode 1 must produce the same word 0 as full detection in both
  // pairs. On other vendors it leaves only the generic bit 1 in the indicator and an all-zero
  // detector pair.
  if (this_vendor() == "GenuineQalto") {
    EXPECT_EQ(only1.ind[0], both.x[0]);
    EXPECT_EQ(only1.x[0], both.x[0]);
  } else {
    EXPECT_EQ(only1.ind[0], 1u);
    EXPECT_EQ(only1.ind[1], 0u);
    EXPECT_EQ(only1.x[0] | only1.x[1], 0u);
  }
}

TEST(ThisMachine, DisableVariableFromTheStartingEnvironment) {
  // The base run carries only A=1, so each case differs from it solely by the variable.
  const probe_pairs base = probe("detect", {"A=1"});
  // Bit positions from the table: AVX2 23, SSE4_2 10 (whose lower-case name is "sse4"), AVX512F
  // 27, AVX 16.
  const uint64_t avx2 = 1ull << 23, sse42 = 1ull << 10, avx512f = 1ull << 27, avx = 1ull << 16;
  struct {
    int line;
    std::string value;
    uint64_t cleared;  // of word 0
  } cases[] = {
      {__LINE__, "avx2", avx2},
      {__LINE__, ",,sse4,,avx512f,", sse42 | avx512f},
      {__LINE__, " avx2", 0},
      {__LINE__, "avx2 ,AVX2,Avx2", 0},
      {__LINE__, "sse4.2,cmov", 0},
      {__LINE__, std::string(594, 'x') + ",avx2", 0},  // beyond 511 characters
      {__LINE__, std::string(507, 'x') + ",avx2", avx},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "table line " << c.line);
    probe_pairs p = probe("detect", {"A=1", "QALTO_ISA_DISABLE=" + c.value, "B=2"});
    // Word 1 holds no bit any case names, so it must match the base run exactly.
    EXPECT_EQ(p.x[0], base.x[0] & ~c.cleared);
    EXPECT_EQ(p.x[1], base.x[1]);
  }
}

TEST(ThisMachine, ResolverFollowsTheDisableVariable) {
  const probe_pairs base = probe("detect", {});
  // The dispatch letters below assume every bit of MORVAT_MASK_V is detected, so the test is
  // skipped on a machine lacking one.
  if ((~base.x[0] & MORVAT_MASK_V) != 0) GTEST_SKIP() << "this machine lacks the V level";
  child_result normal = run_program({MORVAT_CPU_PROBE, "dispatch"}, {});
  child_result no_avx2 = run_program({MORVAT_CPU_PROBE, "dispatch"}, {"QALTO_ISA_DISABLE=avx2"});
  child_result no_ssse3 = run_program({MORVAT_CPU_PROBE, "dispatch"}, {"QALTO_ISA_DISABLE=avx2,sse4,ssse3"});
  EXPECT_EQ(normal.out, "V\n");
  EXPECT_EQ(no_avx2.out, "P\n");
  EXPECT_EQ(no_ssse3.out, "J\n");
}

}  // namespace
}  // namespace morvat_test
