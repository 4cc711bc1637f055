// Detection on this machine, in child processes started with exactly the
// environment each case needs.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "child.h"
#include "common/dispatch_masks.h"
#include "cpu_test_util.h"

namespace morvat_test {
namespace {

struct probe_pairs {
  uint64_t ind[2], x[2];
};

probe_pairs probe(const char *what, const std::vector<std::string> &env) {
  child_result r = run_program({MORVAT_CPU_PROBE, what}, env);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  probe_pairs p{};
  std::istringstream in(r.out);
  in >> std::hex >> p.ind[0] >> p.ind[1] >> p.x[0] >> p.x[1];
  EXPECT_FALSE(in.fail()) << r.out;
  return p;
}

std::string this_vendor() {
  morvat::cpuid_regs r = morvat::cpuid(0, 0);
  char v[13] = {};
  std::memcpy(v, &r.ebx, 4);
  std::memcpy(v + 4, &r.edx, 4);
  std::memcpy(v + 8, &r.ecx, 4);
  return v;
}

// The flags the kernel reports for the first processor.
std::set<std::string> kernel_flags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

TEST(ThisMachine, AgreesWithTheKernelsFlags) {
  const std::set<std::string> flags = kernel_flags();
  if (flags.empty()) GTEST_SKIP() << "no flags in /proc/cpuinfo";
  // Rows whose kernel flag follows the same CPUID bits and operating-system
  // state. Left out: rows the kernel may hide for reasons of its own
  // (SGX, IBT, SHSTK, MPX) and rows it has no flag for.
  const std::map<std::string, std::vector<std::string>> kernel_names = {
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
  probe_pairs p = probe("detect", {});
  std::set<std::string> ours = names_of(p.x);
  for (const auto &[row, names] : kernel_names) {
    bool kernel = true;
    for (const std::string &n : names) kernel = kernel && flags.count(n);
    EXPECT_EQ(ours.count(row) == 1, kernel) << row;
  }
}

TEST(ThisMachine, ModeOneFollowsTheVendor) {
  probe_pairs only1 = probe("mode1", {});
  probe_pairs both = probe("detect", {});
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
  const probe_pairs base = probe("detect", {"A=1"});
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
    EXPECT_EQ(p.x[0], base.x[0] & ~c.cleared);
    EXPECT_EQ(p.x[1], base.x[1]);
  }
}

TEST(ThisMachine, ResolverFollowsTheDisableVariable) {
  const probe_pairs base = probe("detect", {});
  if ((~base.x[0] & MORVAT_MASK_V) != 0) GTEST_SKIP() << "this machine lacks the V level";
  child_result normal = run_program({MORVAT_CPU_PROBE, "dispatch"}, {});
  child_result no_avx2 = run_program({MORVAT_CPU_PROBE, "dispatch"}, {"QALTO_ISA_DISABLE=avx2"});
  child_result no_ssse3 =
      run_program({MORVAT_CPU_PROBE, "dispatch"}, {"QALTO_ISA_DISABLE=avx2,sse4,ssse3"});
  EXPECT_EQ(normal.out, "V\n");
  EXPECT_EQ(no_avx2.out, "P\n");
  EXPECT_EQ(no_ssse3.out, "J\n");
}

}  // namespace
}  // namespace morvat_test
