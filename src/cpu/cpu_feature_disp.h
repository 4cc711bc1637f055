// Feature table, indicator pairs and the detector's internal interface.
#pragma once

#include <cstddef>
#include <cstdint>

// One row of the feature table. Row numbers are the library's own way of
// naming a feature; bit positions are the contract with compiled programs.
struct isa_feature_row {
  const char *name;   // upper-case display name, null for rows 0 and 32
  int32_t bitpos;     // bit in the indicator pair, -1 for no bit
  const char *lower;  // name accepted by QALTO_ISA_DISABLE, null if none
};

constexpr unsigned kFeatureRows = 92;

enum feature_row : unsigned {
  row_generic_vx32 = 1,
  row_x87 = 2,
  row_cmov = 3,
  row_mmx = 4,
  row_fxsave = 5,
  row_sse = 6,
  row_sse2 = 7,
  row_sse3 = 8,
  row_ssse3 = 9,
  row_sse4_1 = 10,
  row_sse4_2 = 11,
  row_movbe = 12,
  row_popcnt = 13,
  row_pclmulqdq = 14,
  row_aes = 15,
  row_avx = 16,
  row_f16c = 17,
  row_rdrnd = 18,
  row_fma = 19,
  row_bmi = 20,
  row_lzcnt = 21,
  row_hle = 22,
  row_rtm = 23,
  row_avx2 = 24,
  row_avx512f = 25,
  row_avx512dq = 26,
  row_ptwrite = 27,
  row_qbxni = 28,
  row_adx = 29,
  row_rdseed = 30,
  row_avx512ifma52 = 31,
  row_avx512er = 33,
  row_avx512pf = 34,
  row_avx512cd = 35,
  row_sha = 36,
  row_mpx = 37,
  row_avx512bw = 38,
  row_avx512vl = 39,
  row_avx512vbmi = 40,
  row_avx512_4fmaps = 41,
  row_avx512_4vnniw = 42,
  row_avx512_vpopcntdq = 43,
  row_avx512_bitalg = 44,
  row_avx512_vbmi2 = 45,
  row_gfni = 46,
  row_vaes = 47,
  row_vpclmulqdq = 48,
  row_avx512_vnni = 49,
  row_clwb = 50,
  row_rdpid = 51,
  row_ibt = 52,
  row_shstk = 53,
  row_sgx = 54,
  row_wbnoinvd = 55,
  row_pconfig = 56,
  row_avx512_vp2intersect = 57,
  row_avx512_fp16 = 58,
  row_cldemote = 59,
  row_movdiri = 60,
  row_movdir64b = 61,
  row_waitpkg = 62,
  row_avx512_bf16 = 63,
  row_enqcmd = 64,
  row_avx_vnni = 65,
  row_amx_tile = 66,
  row_amx_int8 = 67,
  row_amx_bf16 = 68,
  row_kl = 69,
  row_wide_kl = 70,
  row_hreset = 71,
  row_uintr = 72,
  row_prefetchi = 73,
  row_avx_vnni_int8 = 74,
  row_cmpccxadd = 75,
  row_avx_ifma = 76,
  row_avx_ne_convert = 77,
  row_rao_int = 78,
  row_amx_fp16 = 79,
  row_amx_complex = 80,
  row_sha512 = 81,
  row_sm3 = 82,
  row_sm4 = 83,
  row_avx_vnni_int16 = 84,
  row_user_msr = 85,
  row_avx_10_1 = 86,
  row_avx_10_1_512 = 87,
  row_apxf = 88,
  row_msrlist = 89,
  row_wrmsrns = 90,
  row_pbndkb = 91,
};

extern "C" {

extern isa_feature_row proc_info_features[kFeatureRows];
extern unsigned char __libkvr_isa_info_initialized;

void __libkvr_isa_init_once();
const char *__libkvr_get_feature_name(unsigned row);
int32_t __libkvr_get_feature_bitpos(unsigned row);
int __libkvr_get_cpu_feature(const uint64_t *words, unsigned row);
int __libkvr_set_cpu_feature(uint64_t *words, unsigned row);

// The detector without its register-preserving entry stub: mode 1 reports
// features only for the reference vendor and stores both pairs, mode 0 any
// vendor and only the _x pair. Returns 0, or a negative status (nothing
// stored) when a row reached by detection has no valid bit position.
int __libkvr_cpu_features_detect(int mode);

// Detection up to and including the disable variable, without storing.
struct feature_detection {
  uint64_t working[2];   // the pair that would be stored
  uint64_t detected[2];  // the same before QALTO_ISA_DISABLE was applied
  uint64_t disabled[2];  // what QALTO_ISA_DISABLE names, detected or not
  bool early_end;        // no usable CPUID, or mode 1 on another vendor
  int status;            // as __libkvr_cpu_features_detect
};
void __libkvr_cpu_features_compute(int mode, feature_detection *out);

// The detector's own C-library routines (it avoids the C library but for
// the system-call entry).
size_t __libkvr_libc_strlen(const char *s);
int __libkvr_libc_strncmp(const char *a, const char *b, size_t n);
void *__libkvr_libc_memset(void *p, int c, size_t n);
int __libkvr_libc_open(const char *path, int flags);
long __libkvr_libc_read(int fd, void *buf, size_t n);
int __libkvr_libc_close(int fd);
void memcpy_forward(void *dst, const void *src, size_t n);
void __libkvr_libc_getenv_from_proc(const char *name, char *out, size_t size);

}  // extern "C"
