// The feature table and its four operations.

#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cpu_feature_disp.h"

namespace {

// One expected table row: the row index, its upper-case name, its lower-case name (null where the
// row has none) and its bit position (-1 for the one row with no bit, row 32).
struct golden_row {
  unsigned row;
  const char *name, *lower;
  int32_t bitpos;
};

// Bit positions are the contract with compiled programs; names are what the
// start-up reports print and what QALTO_ISA_DISABLE accepts.
const golden_row kGolden[] = {
    {1, "GENERIC_VX32", nullptr, 0},
    {2, "X87", nullptr, 1},
    {3, "CMOV", nullptr, 2},
    {4, "MMX", "mmx", 3},
    {5, "FXSAVE", nullptr, 4},
    {6, "SSE", "sse", 5},
    {7, "SSE2", "sse2", 6},
    {8, "SSE3", "sse3", 7},
    {9, "SSSE3", "ssse3", 8},
    {10, "SSE4_1", "sse4.1", 9},
    {11, "SSE4_2", "sse4", 10},
    {12, "MOVBE", "movbe", 11},
    {13, "POPCNT", "popcnt", 12},
    {14, "PCLMULQDQ", "pclmul", 13},
    {15, "AES", "aes", 14},
    {16, "AVX", "avx", 16},
    {17, "F16C", "f16c", 15},
    {18, "RDRND", "rdrnd", 17},
    {19, "FMA", "fma", 18},
    {20, "BMI", "bmi", 19},
    {21, "LZCNT", "lzcnt", 20},
    {22, "HLE", "hle", 21},
    {23, "RTM", "rtm", 22},
    {24, "AVX2", "avx2", 23},
    {25, "AVX512F", "avx512f", 27},
    {26, "AVX512DQ", "avx512dq", 24},
    {27, "PTWRITE", "ptwrite", 25},
    {28, "QBXNI", nullptr, 26},
    {29, "ADX", "adx", 28},
    {30, "RDSEED", "rdseed", 29},
    {31, "AVX512IFMA52", "avx512ifma", 30},
    {32, nullptr, nullptr, -1},
    {33, "AVX512ER", "avx512er", 32},
    {34, "AVX512PF", "avx512pf", 33},
    {35, "AVX512CD", "avx512cd", 34},
    {36, "SHA", "sha", 35},
    {37, "MPX", "mpx", 36},
    {38, "AVX512BW", "avx512bw", 37},
    {39, "AVX512VL", "avx512vl", 38},
    {40, "AVX512VBMI", "avx512vbmi", 39},
    {41, "AVX512_4FMAPS", "avx5124fmaps", 40},
    {42, "AVX512_4VNNIW", "avx5124vnniw", 41},
    {43, "AVX512_VPOPCNTDQ", "avx512vpopcntdq", 42},
    {44, "AVX512_BITALG", "avx512bitalg", 43},
    {45, "AVX512_VBMI2", "avx512vbmi2", 44},
    {46, "GFNI", "gfni", 45},
    {47, "VAES", "vaes", 46},
    {48, "VPCLMULQDQ", "vpclmulqdq", 47},
    {49, "AVX512_VNNI", "avx512vnni", 48},
    {50, "CLWB", "clwb", 49},
    {51, "RDPID", "rdpid", 50},
    {52, "IBT", "ibt", 51},
    {53, "SHSTK", "shstk", 52},
    {54, "SGX", "sgx", 53},
    {55, "WBNOINVD", "wbnoinvd", 54},
    {56, "PCONFIG", "pconfig", 55},
    {57, "AVX512_VP2INTERSECT", "avx512vp2intersect", 56},
    {58, "AVX512_FP16", "avx512fp16", 60},
    {59, "CLDEMOTE", "cldemote", 64},
    {60, "MOVDIRI", "movdiri", 65},
    {61, "MOVDIR64B", "movdir64b", 66},
    {62, "WAITPKG", "waitpkg", 67},
    {63, "AVX512_BF16", "avx512bf16", 68},
    {64, "ENQCMD", "enqcmd", 69},
    {65, "AVX_VNNI", "avxvnni", 70},
    {66, "AMX-TILE", "amx-tile", 71},
    {67, "AMX-INT8", "amx-int8", 72},
    {68, "AMX-BF16", "amx-bf16", 73},
    {69, "KL", "kl", 74},
    {70, "WIDE-KL", "wide-kl", 75},
    {71, "HRESET", "hreset", 76},
    {72, "UINTR", "uintr", 77},
    {73, "PREFETCHI", "prefetchi", 78},
    {74, "AVX_VNNI_INT8", "avxvnniint8", 79},
    {75, "CMPCCXADD", "cmpccxadd", 80},
    {76, "AVX_IFMA", "avxifma", 81},
    {77, "AVX_NE_CONVERT", "avxneconvert", 82},
    {78, "RAO_INT", "raoint", 83},
    {79, "AMX-FP16", "amx-fp16", 84},
    {80, "AMX-COMPLEX", "amx-complex", 85},
    {81, "SHA512", "sha512", 86},
    {82, "SM3", "sm3", 87},
    {83, "SM4", "sm4", 88},
    {84, "AVX_VNNI_INT16", "avxvnniint16", 89},
    {85, "USER_MSR", "usermsr", 90},
    {86, "AVX_10_1", "avx10.1-256", 91},
    {87, "AVX_10_1_512", "avx10.1-512", 92},
    {88, "APXF", "apxf", 93},
    {89, "MSRLIST", "msrlist", 94},
    {90, "WRMSRNS", "wrmsrns", 95},
    {91, "PBNDKB", "pbndkb", 96},
};

// Two nulls count as equal and a null never equals a non-null, so a row expected to have no name
// fails if the table gives it one.
bool same(const char *a, const char *b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

TEST(FeatureTable, EveryRowMatchesTheContract) {
  // kGolden lists rows 1 through 91, so kFeatureRows must be 92 (row 0 is not a feature). ASSERT
  // stops the test here, so the loop cannot index the table past its end.
  ASSERT_EQ(std::size(kGolden), kFeatureRows - 1);
  for (const golden_row &g : kGolden) {
    SCOPED_TRACE(g.row);
    EXPECT_TRUE(same(__libkvr_get_feature_name(g.row), g.name));
    // The lower-case name is read straight from the table, so a row whose name QALTO_ISA_DISABLE
    // accepts is checked the same way as one that accepts none.
    EXPECT_TRUE(same(proc_info_features[g.row].lower, g.lower));
    EXPECT_EQ(__libkvr_get_feature_bitpos(g.row), g.bitpos);
  }
  EXPECT_EQ(__libkvr_get_feature_name(0), nullptr);
}

TEST(FeatureTable, NoTwoRowsShareABitOrAName) {
  // Rows are compared pairwise from row 1. A row whose own position is negative is skipped as the
  // first of a pair but still compared as the second. Rows with no lower-case name are excused
  // from the name check.
  for (unsigned a = 1; a < kFeatureRows; ++a)
    for (unsigned b = a + 1; b < kFeatureRows; ++b) {
      const isa_feature_row &x = proc_info_features[a], &y = proc_info_features[b];
      if (x.bitpos >= 0) EXPECT_NE(x.bitpos, y.bitpos) << a << " " << b;
      if (x.lower && y.lower) EXPECT_STRNE(x.lower, y.lower) << a << " " << b;
    }
}

// The expected masks follow word = bitpos / 64 and bit = bitpos % 64. For example, PBNDKB at 96
// gives word 1, bit 32, which is 0x100000000, and AVX512_FP16 at 60 stays in word 0 as 1 << 60.
TEST(FeatureTable, GetAndSetAddressTheRightWordAndBit) {
  struct {
    unsigned row;
    uint64_t w0, w1;
  } cases[] = {
      {1, 0x1, 0},                     // GENERIC_VX32
      {16, 0x10000, 0},                // AVX, bit 16 although row 16
      {17, 0x8000, 0},                 // F16C, bit 15
      {25, 0x8000000, 0},              // AVX512F, bit 27
      {58, 0x1000000000000000ull, 0},  // AVX512_FP16, bit 60
      {59, 0, 0x1},                    // CLDEMOTE starts word 1
      {91, 0, 0x100000000ull},         // PBNDKB, bit 96
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row);
    uint64_t w[2] = {0, 0};
    // On zeroed words, get reports 0 and set returns 0 for success; the same get then reports 1.
    EXPECT_EQ(__libkvr_get_cpu_feature(w, c.row), 0);
    EXPECT_EQ(__libkvr_set_cpu_feature(w, c.row), 0);
    EXPECT_EQ(w[0], c.w0);
    EXPECT_EQ(w[1], c.w1);
    EXPECT_EQ(__libkvr_get_cpu_feature(w, c.row), 1);
    // Setting is an OR: other bits stay.
    uint64_t all[2] = {~0ull, ~0ull};
    // Starting from all ones shows that set only ORs its bit in and clears nothing else.
    EXPECT_EQ(__libkvr_set_cpu_feature(all, c.row), 0);
    EXPECT_EQ(all[0], ~0ull);
    EXPECT_EQ(all[1], ~0ull);
  }
}

TEST(FeatureTable, RowsWithoutABitReportAndChangeNothing) {
  uint64_t w[2] = {0x1234, 0x5678};
  // Row 32 is in range but has no bit, so each operation answers -1. The -3 answers below are kept
  // for rows past the table.
  EXPECT_EQ(__libkvr_get_feature_bitpos(32), -1);
  EXPECT_EQ(__libkvr_get_feature_name(32), nullptr);
  EXPECT_EQ(__libkvr_get_cpu_feature(w, 32), -1);
  EXPECT_EQ(__libkvr_set_cpu_feature(w, 32), -1);
  // Rows past the table are refused the same way, as damaged.
  EXPECT_EQ(__libkvr_get_feature_bitpos(92), -3);
  EXPECT_EQ(__libkvr_set_cpu_feature(w, 1000), -3);
  EXPECT_EQ(__libkvr_get_feature_name(92), nullptr);
  // The refused calls must leave both words as they were.
  EXPECT_EQ(w[0], 0x1234u);
  EXPECT_EQ(w[1], 0x5678u);
}

TEST(FeatureTable, DamagedPositionIsRefused) {
  // The test damages the shared table in place and restores it at the end. EXPECT failures do not
  // abort the test, so the restore still runs. The saved value is BMI's 19.
  const int32_t saved = proc_info_features[20].bitpos;
  // The values 128 (past the two 64-bit words), -2 (negative but not the -1 marker) and 1 << 20
  // are each refused with -3, by every operation.
  for (int32_t bad : {128, -2, 1 << 20}) {
    proc_info_features[20].bitpos = bad;
    uint64_t w[2] = {0, 0};
    EXPECT_EQ(__libkvr_get_feature_bitpos(20), -3);
    EXPECT_EQ(__libkvr_set_cpu_feature(w, 20), -3);
    EXPECT_EQ(__libkvr_get_cpu_feature(w, 20), -3);
    EXPECT_EQ(w[0] | w[1], 0u);
  }
  proc_info_features[20].bitpos = saved;
}

TEST(FeatureTable, AnyOperationMarksTheTableFilled) {
  // The flag is cleared before each call to show that a name lookup and a bit-position lookup each
  // set it on their own.
  __libkvr_isa_info_initialized = 0;
  EXPECT_STREQ(__libkvr_get_feature_name(1), "GENERIC_VX32");
  EXPECT_EQ(__libkvr_isa_info_initialized, 1);
  __libkvr_isa_info_initialized = 0;
  // Row 59 (CLDEMOTE) is the first row in word 1, at bit 64.
  EXPECT_EQ(__libkvr_get_feature_bitpos(59), 64);
  EXPECT_EQ(__libkvr_isa_info_initialized, 1);
}

}  // namespace
