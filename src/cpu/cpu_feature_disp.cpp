// Feature table, indicator pairs and the two detectors' bodies.
//
// Detection reads CPUID and, where the operating system has enabled the
// state, XCR0; every feature is set by exactly one row of the condition
// tables below, gated by group. The result is stored word 1 first and word 0
// last, because a resolver that sees word 0 non-zero takes the pair as
// complete.

#include "cpu/cpu_feature_disp.h"

#include "common/processor.h"
#include "cpu/cpuid_leaves.h"
#include "cpu/vendor.h"
#include "morvat.h"

extern "C" {

alignas(16) MORVAT_API uint64_t __qalto_cpu_feature_indicator[2] = {0, 0};
alignas(16) MORVAT_API uint64_t __qalto_cpu_feature_indicator_x[2] = {0, 0};

// Writable so that a damaged table can be simulated; the library never
// changes it.
isa_feature_row proc_info_features[kFeatureRows] = {
    /*  0 */ {nullptr, -1, nullptr},
    /*  1 */ {"GENERIC_VX32", 0, nullptr},
    /*  2 */ {"X87", 1, nullptr},
    /*  3 */ {"CMOV", 2, nullptr},
    /*  4 */ {"MMX", 3, "mmx"},
    /*  5 */ {"FXSAVE", 4, nullptr},
    /*  6 */ {"SSE", 5, "sse"},
    /*  7 */ {"SSE2", 6, "sse2"},
    /*  8 */ {"SSE3", 7, "sse3"},
    /*  9 */ {"SSSE3", 8, "ssse3"},
    /* 10 */ {"SSE4_1", 9, "sse4.1"},
    /* 11 */ {"SSE4_2", 10, "sse4"},
    /* 12 */ {"MOVBE", 11, "movbe"},
    /* 13 */ {"POPCNT", 12, "popcnt"},
    /* 14 */ {"PCLMULQDQ", 13, "pclmul"},
    /* 15 */ {"AES", 14, "aes"},
    /* 16 */ {"AVX", 16, "avx"},
    /* 17 */ {"F16C", 15, "f16c"},
    /* 18 */ {"RDRND", 17, "rdrnd"},
    /* 19 */ {"FMA", 18, "fma"},
    /* 20 */ {"BMI", 19, "bmi"},
    /* 21 */ {"LZCNT", 20, "lzcnt"},
    /* 22 */ {"HLE", 21, "hle"},
    /* 23 */ {"RTM", 22, "rtm"},
    /* 24 */ {"AVX2", 23, "avx2"},
    /* 25 */ {"AVX512F", 27, "avx512f"},
    /* 26 */ {"AVX512DQ", 24, "avx512dq"},
    /* 27 */ {"PTWRITE", 25, "ptwrite"},
    /* 28 */ {"QBXNI", 26, nullptr},
    /* 29 */ {"ADX", 28, "adx"},
    /* 30 */ {"RDSEED", 29, "rdseed"},
    /* 31 */ {"AVX512IFMA52", 30, "avx512ifma"},
    /* 32 */ {nullptr, -1, nullptr},
    /* 33 */ {"AVX512ER", 32, "avx512er"},
    /* 34 */ {"AVX512PF", 33, "avx512pf"},
    /* 35 */ {"AVX512CD", 34, "avx512cd"},
    /* 36 */ {"SHA", 35, "sha"},
    /* 37 */ {"MPX", 36, "mpx"},
    /* 38 */ {"AVX512BW", 37, "avx512bw"},
    /* 39 */ {"AVX512VL", 38, "avx512vl"},
    /* 40 */ {"AVX512VBMI", 39, "avx512vbmi"},
    /* 41 */ {"AVX512_4FMAPS", 40, "avx5124fmaps"},
    /* 42 */ {"AVX512_4VNNIW", 41, "avx5124vnniw"},
    /* 43 */ {"AVX512_VPOPCNTDQ", 42, "avx512vpopcntdq"},
    /* 44 */ {"AVX512_BITALG", 43, "avx512bitalg"},
    /* 45 */ {"AVX512_VBMI2", 44, "avx512vbmi2"},
    /* 46 */ {"GFNI", 45, "gfni"},
    /* 47 */ {"VAES", 46, "vaes"},
    /* 48 */ {"VPCLMULQDQ", 47, "vpclmulqdq"},
    /* 49 */ {"AVX512_VNNI", 48, "avx512vnni"},
    /* 50 */ {"CLWB", 49, "clwb"},
    /* 51 */ {"RDPID", 50, "rdpid"},
    /* 52 */ {"IBT", 51, "ibt"},
    /* 53 */ {"SHSTK", 52, "shstk"},
    /* 54 */ {"SGX", 53, "sgx"},
    /* 55 */ {"WBNOINVD", 54, "wbnoinvd"},
    /* 56 */ {"PCONFIG", 55, "pconfig"},
    /* 57 */ {"AVX512_VP2INTERSECT", 56, "avx512vp2intersect"},
    /* 58 */ {"AVX512_FP16", 60, "avx512fp16"},
    /* 59 */ {"CLDEMOTE", 64, "cldemote"},
    /* 60 */ {"MOVDIRI", 65, "movdiri"},
    /* 61 */ {"MOVDIR64B", 66, "movdir64b"},
    /* 62 */ {"WAITPKG", 67, "waitpkg"},
    /* 63 */ {"AVX512_BF16", 68, "avx512bf16"},
    /* 64 */ {"ENQCMD", 69, "enqcmd"},
    /* 65 */ {"AVX_VNNI", 70, "avxvnni"},
    /* 66 */ {"AMX-TILE", 71, "amx-tile"},
    /* 67 */ {"AMX-INT8", 72, "amx-int8"},
    /* 68 */ {"AMX-BF16", 73, "amx-bf16"},
    /* 69 */ {"KL", 74, "kl"},
    /* 70 */ {"WIDE-KL", 75, "wide-kl"},
    /* 71 */ {"HRESET", 76, "hreset"},
    /* 72 */ {"UINTR", 77, "uintr"},
    /* 73 */ {"PREFETCHI", 78, "prefetchi"},
    /* 74 */ {"AVX_VNNI_INT8", 79, "avxvnniint8"},
    /* 75 */ {"CMPCCXADD", 80, "cmpccxadd"},
    /* 76 */ {"AVX_IFMA", 81, "avxifma"},
    /* 77 */ {"AVX_NE_CONVERT", 82, "avxneconvert"},
    /* 78 */ {"RAO_INT", 83, "raoint"},
    /* 79 */ {"AMX-FP16", 84, "amx-fp16"},
    /* 80 */ {"AMX-COMPLEX", 85, "amx-complex"},
    /* 81 */ {"SHA512", 86, "sha512"},
    /* 82 */ {"SM3", 87, "sm3"},
    /* 83 */ {"SM4", 88, "sm4"},
    /* 84 */ {"AVX_VNNI_INT16", 89, "avxvnniint16"},
    /* 85 */ {"USER_MSR", 90, "usermsr"},
    /* 86 */ {"AVX_10_1", 91, "avx10.1-256"},
    /* 87 */ {"AVX_10_1_512", 92, "avx10.1-512"},
    /* 88 */ {"APXF", 93, "apxf"},
    /* 89 */ {"MSRLIST", 94, "msrlist"},
    /* 90 */ {"WRMSRNS", 95, "wrmsrns"},
    /* 91 */ {"PBNDKB", 96, "pbndkb"},
};

unsigned char __libkvr_isa_info_initialized;

}  // extern "C"

namespace {

// The table is constant data from the start; "filling" it only records that
// it is ready, which threads may do at the same time.
void mark_initialized() { __atomic_store_n(&__libkvr_isa_info_initialized, 1, __ATOMIC_RELAXED); }

}  // namespace

extern "C" {

void __libkvr_isa_init_once() {
  if (!__atomic_load_n(&__libkvr_isa_info_initialized, __ATOMIC_RELAXED)) mark_initialized();
}

const char *__libkvr_get_feature_name(unsigned row) {
  __libkvr_isa_init_once();
  return row < kFeatureRows ? proc_info_features[row].name : nullptr;
}

int32_t __libkvr_get_feature_bitpos(unsigned row) {
  __libkvr_isa_init_once();
  if (row >= kFeatureRows) return -3;
  int32_t pos = proc_info_features[row].bitpos;
  return pos >= -1 && pos <= 127 ? pos : -3;
}

int __libkvr_get_cpu_feature(const uint64_t *words, unsigned row) {
  int32_t pos = __libkvr_get_feature_bitpos(row);
  if (pos < 0) return pos;
  return int((words[pos >> 6] >> (pos & 63)) & 1);
}

int __libkvr_set_cpu_feature(uint64_t *words, unsigned row) {
  int32_t pos = __libkvr_get_feature_bitpos(row);
  if (pos < 0) return pos;
  words[pos >> 6] |= uint64_t(1) << (pos & 63);
  return 0;
}

}  // extern "C"

namespace {

// Registers the conditions read, named after their leaf (and sub-leaf).
enum reg : uint8_t {
  EDX1,
  ECX1,  // leaf 1
  EBX7,
  ECX7,
  EDX7,  // leaf 7 sub-leaf 0
  EAX71,
  EBX71,
  EDX71,  // leaf 7 sub-leaf 1
  ECX81,  // leaf 80000001H
  EBX88,  // leaf 80000008H
  EBX14,  // leaf 14H sub-leaf 0
  EBX19,  // leaf 19H
  EBX24,  // leaf 24H sub-leaf 0
  XCR0,   // low word of XCR0
  kRegs
};

constexpr uint32_t bit(unsigned n) { return uint32_t(1) << n; }

// A feature row and up to two requirements: every bit of `mask` set in `r`.
struct condition {
  uint8_t row;
  reg r1;
  uint32_t mask1;
  reg r2 = kRegs;
  uint32_t mask2 = 0;
};

constexpr condition kGroupA[] = {
    {row_x87, EDX1, bit(0)},
    {row_cmov, EDX1, bit(15)},
    {row_mmx, EDX1, bit(23)},
};

// Needs FXSR (EDX1 bit 24), which also sets FXSAVE.
constexpr condition kGroupB[] = {
    {row_sse, EDX1, bit(25)},    {row_sse2, EDX1, bit(26)},   {row_sse3, ECX1, bit(0)},
    {row_ssse3, ECX1, bit(9)},   {row_movbe, ECX1, bit(22)},  {row_sse4_1, ECX1, bit(19)},
    {row_sse4_2, ECX1, bit(20)}, {row_popcnt, ECX1, bit(23)}, {row_pclmulqdq, ECX1, bit(1)},
    {row_aes, ECX1, bit(25)},    {row_sha, EBX7, bit(29)},
};

constexpr condition kRdrnd = {row_rdrnd, ECX1, bit(30)};

constexpr condition kGroupC[] = {
    {row_bmi, EBX7, bit(3) | bit(8)},
    {row_sgx, EBX7, bit(2)},
    {row_hle, EBX7, bit(4)},
    {row_rtm, EBX7, bit(11)},
    {row_adx, EBX7, bit(19)},
    {row_rdseed, EBX7, bit(18)},
    {row_clwb, EBX7, bit(24)},
    {row_lzcnt, ECX81, bit(5)},
    {row_wbnoinvd, EBX88, bit(9)},
    {row_waitpkg, ECX7, bit(5)},
    {row_shstk, ECX7, bit(7)},
    {row_gfni, ECX7, bit(8)},
    {row_rdpid, ECX7, bit(22)},
    {row_cldemote, ECX7, bit(25)},
    {row_movdiri, ECX7, bit(27)},
    {row_movdir64b, ECX7, bit(28)},
    {row_enqcmd, ECX7, bit(29)},
    {row_ibt, EDX7, bit(20)},
    {row_pconfig, EDX7, bit(18)},
    {row_ptwrite, EBX14, bit(4)},
    {row_kl, ECX7, bit(23), EBX19, bit(0)},
    {row_wide_kl, ECX7, bit(23), EBX19, bit(2)},
};

constexpr condition kGroupD[] = {
    {row_hreset, EAX71, bit(22)},
    {row_uintr, EDX7, bit(5)},
    {row_prefetchi, EDX71, bit(14)},
    {row_cmpccxadd, EAX71, bit(7)},
    {row_rao_int, EAX71, bit(3)},
    {row_user_msr, EDX71, bit(15)},
    {row_apxf, EDX71, bit(21)},
    {row_msrlist, EAX71, bit(27)},
    {row_wrmsrns, EAX71, bit(19)},
    {row_pbndkb, EBX71, bit(1)},
    {row_avx_10_1, EDX71, bit(19), EBX24, bit(17)},
    {row_avx_10_1_512, EDX71, bit(19), EBX24, bit(18)},
};

// Needs tile state in XCR0 and EDX7 bit 24, which also sets AMX-TILE.
constexpr condition kAmxTile = {row_amx_tile, XCR0, bit(17) | bit(18), EDX7, bit(24)};
constexpr condition kGroupE[] = {
    {row_amx_fp16, EAX71, bit(21)},
    {row_amx_complex, EDX71, bit(8)},
    {row_amx_int8, EDX7, bit(25)},
    {row_amx_bf16, EDX7, bit(22)},
};

// Needs SSE and AVX state in XCR0.
constexpr condition kGroupF[] = {
    {row_avx, ECX1, bit(28)},
    {row_vaes, ECX1, bit(28), ECX7, bit(9)},
    {row_vpclmulqdq, ECX1, bit(28), ECX7, bit(10)},
    {row_sm3, ECX1, bit(28), EAX71, bit(1)},
    {row_f16c, ECX1, bit(29)},
    {row_avx2, EBX7, bit(5)},
    {row_avx_vnni_int8, EBX7, bit(5), EDX71, bit(4)},
    {row_avx_ifma, EBX7, bit(5), EAX71, bit(23)},
    {row_avx_ne_convert, EBX7, bit(5), EDX71, bit(5)},
    {row_sha512, EBX7, bit(5), EAX71, bit(0)},
    {row_sm4, EBX7, bit(5), EAX71, bit(2)},
    {row_avx_vnni_int16, EBX7, bit(5), EDX71, bit(10)},
    {row_fma, ECX1, bit(12)},
    {row_mpx, XCR0, bit(3) | bit(4), EBX7, bit(14)},
    {row_avx_vnni, EAX71, bit(4)},
};

// Needs, beyond group F's state, the opmask and both ZMM states in XCR0.
constexpr condition kGroupG[] = {
    {row_avx512f, EBX7, bit(16)},       {row_avx512cd, EBX7, bit(28)},
    {row_avx512er, EBX7, bit(27)},      {row_avx512pf, EBX7, bit(26)},
    {row_avx512dq, EBX7, bit(17)},      {row_avx512bw, EBX7, bit(30)},
    {row_avx512vl, EBX7, bit(31)},      {row_avx512ifma52, EBX7, bit(21)},
    {row_avx512vbmi, ECX7, bit(1)},     {row_avx512_vpopcntdq, ECX7, bit(14)},
    {row_avx512_4vnniw, EDX7, bit(2)},  {row_avx512_4fmaps, EDX7, bit(3)},
    {row_avx512_bitalg, ECX7, bit(12)}, {row_avx512_vbmi2, ECX7, bit(6)},
    {row_avx512_vnni, ECX7, bit(11)},   {row_avx512_bf16, EAX71, bit(5)},
    {row_avx512_fp16, EDX7, bit(23)},   {row_avx512_vp2intersect, EDX7, bit(8)},
};

constexpr size_t kDisableTextSize = 512;

struct detection {
  uint32_t regs[kRegs] = {};
  uint64_t working[2] = {};
  int status = 0;
  morvat::leaf_reader leaves;

  bool met(const condition &c) const {
    return (regs[c.r1] & c.mask1) == c.mask1 && (c.r2 == kRegs || (regs[c.r2] & c.mask2) == c.mask2);
  }
  // Sets the row; remembers the first damaged row's status.
  void set(unsigned row) {
    int s = __libkvr_set_cpu_feature(working, row);
    if (s < 0 && status == 0) status = s;
  }
  void apply(const condition &c) {
    if (met(c)) set(c.row);
  }
  template <size_t N>
  void apply(const condition (&group)[N]) {
    for (const condition &c : group) apply(c);
  }
  void read_leaf7() {
    morvat::cpuid_regs r = leaves.read(7, 0);
    regs[EBX7] = r.ebx;
    regs[ECX7] = r.ecx;
    regs[EDX7] = r.edx;
  }
};

// Whether the piece [p, p + n) of the disable text is exactly `name`.
bool piece_is(const char *p, size_t n, const char *name) {
  return __libkvr_libc_strlen(name) == n && __libkvr_libc_strncmp(name, p, n) == 0;
}

// Reads QALTO_ISA_DISABLE and returns the features it names in `disabled`.
void read_disable_pair(uint64_t disabled[2]) {
  char text[kDisableTextSize];
  __libkvr_libc_memset(text, 0, sizeof text);
  __libkvr_libc_getenv_from_proc("QALTO_ISA_DISABLE", text, sizeof text);
  for (const char *p = text; *p;) {
    const char *end = p;
    while (*end && *end != ',') ++end;
    if (end != p) {
      for (unsigned row = 2; row < kFeatureRows; ++row) {
        const char *lower = proc_info_features[row].lower;
        if (lower && piece_is(p, size_t(end - p), lower)) {
          __libkvr_set_cpu_feature(disabled, row);
          break;
        }
      }
    }
    p = *end ? end + 1 : end;
  }
}

void store_pair(uint64_t *dst, const uint64_t w[2]) {
  __atomic_store_n(&dst[1], w[1], __ATOMIC_RELAXED);
  // Release: word 1 must be visible to whoever sees word 0 non-zero (a plain
  // store on x86-64; the ordering is for the compiler).
  __atomic_store_n(&dst[0], w[0], __ATOMIC_RELEASE);
}

// What the processor and the operating system report. Returns false for the
// early end (no usable CPUID or, in mode 1, another vendor), when only
// GENERIC_VX32 is reported and the disable variable is not read.
bool detect(int mode, detection &d) {
  d.set(row_generic_vx32);

  morvat::cpuid_regs r0 = morvat::cpuid(0, 0);
  if (r0.eax == 0) return false;
  if (mode == 1 && !morvat::reference_vendor(r0)) return false;
  d.leaves = morvat::leaf_reader::of(r0);

  morvat::cpuid_regs r1 = d.leaves.read(1, 0);
  d.regs[EDX1] = r1.edx;
  d.regs[ECX1] = r1.ecx;
  d.apply(kGroupA);

  bool fxsr = (r1.edx & bit(24)) != 0;
  if (fxsr) {
    d.set(row_fxsave);
    d.read_leaf7();
    d.apply(kGroupB);
  }
  d.apply(kRdrnd);
  if (!fxsr) d.read_leaf7();

  d.regs[ECX81] = d.leaves.read(0x80000001u, 0).ecx;
  d.regs[EBX88] = d.leaves.read(0x80000008u, 0).ebx;
  d.regs[EBX14] = d.leaves.read(0x14, 0).ebx;
  if (d.regs[ECX7] & bit(23)) d.regs[EBX19] = d.leaves.read(0x19, 0).ebx;
  d.apply(kGroupC);

  morvat::cpuid_regs r71 = d.leaves.read(7, 1);
  d.regs[EAX71] = r71.eax;
  d.regs[EBX71] = r71.ebx;
  d.regs[EDX71] = r71.edx;
  if (d.regs[EDX71] & bit(19)) d.regs[EBX24] = d.leaves.read(0x24, 0).ebx;
  d.apply(kGroupD);

  if (d.regs[ECX1] & bit(27)) {  // OSXSAVE: XCR0 can be read
    d.regs[XCR0] = uint32_t(morvat::xgetbv(0));
    if (d.met(kAmxTile)) {
      d.set(row_amx_tile);
      d.apply(kGroupE);
    }
    const uint32_t avx_state = bit(1) | bit(2);
    const uint32_t avx512_state = bit(5) | bit(6) | bit(7);
    if ((d.regs[XCR0] & avx_state) == avx_state) {
      d.apply(kGroupF);
      if ((d.regs[XCR0] & avx512_state) == avx512_state) d.apply(kGroupG);
    }
  }

  return true;
}

}  // namespace

extern "C" {

void __libkvr_cpu_features_compute(int mode, feature_detection *out) {
  detection d;
  out->early_end = !detect(mode, d);
  out->detected[0] = out->working[0] = d.working[0];
  out->detected[1] = out->working[1] = d.working[1];
  out->disabled[0] = out->disabled[1] = 0;
  out->status = d.status;
  if (out->early_end) return;
  __libkvr_isa_init_once();
  read_disable_pair(out->disabled);
  out->working[0] &= ~out->disabled[0];
  out->working[1] &= ~out->disabled[1];
}

int __libkvr_cpu_features_detect(int mode) {
  feature_detection f;
  __libkvr_cpu_features_compute(mode, &f);
  if (f.status != 0) return f.status;
  // Mode 1 fills the _x pair too, except on its early end: then the first
  // resolver's mode-0 run must still find the _x pair zero and detect.
  if (mode == 1) store_pair(__qalto_cpu_feature_indicator, f.working);
  if (mode != 1 || !f.early_end) store_pair(__qalto_cpu_feature_indicator_x, f.working);
  return 0;
}

}  // extern "C"
