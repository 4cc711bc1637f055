/* morvat: run-time support library of the compiler (libmorvat.so.5).
 *
 * The exported C interface, grouped by subsystem. Routines that take their
 * operands in fixed registers are described in comments, not declared as
 * callable C functions. */
#ifndef MORVAT_H
#define MORVAT_H

#include <stdint.h>

/* Marks every exported routine and data object. A program may define it
 * before including this header (for example as empty). */
#ifndef MORVAT_API
#if defined(__GNUC__)
#define MORVAT_API __attribute__((visibility("default")))
#else
#define MORVAT_API
#endif
#endif

#if defined(__GNUC__)
#define MORVAT_NORETURN __attribute__((noreturn))
#else
#define MORVAT_NORETURN
#endif

/* 128-bit integers of the conversions between floating types and 128-bit
 * integers (passed and returned in two registers, low word first). */
__extension__ typedef __int128 morvat_int128;
__extension__ typedef unsigned __int128 morvat_uint128;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Processor identification and dispatch ------------------------------
 *
 * Feature indicator pairs: two 64-bit words, 16-byte aligned. The feature
 * at bit position p is bit p % 64 of word p / 64. Bit 0 of word 0
 * (GENERIC_VX32) is set in every detected value, so word 0 == 0 means that
 * detection has not run yet.
 *
 * __qalto_cpu_feature_indicator holds the features of a processor whose
 * vendor string is "GenuineQalto" (GENERIC_VX32 alone for any other);
 * __qalto_cpu_feature_indicator_x those of any vendor's processor, and is
 * what every dispatch in the library reads. */
MORVAT_API extern uint64_t __qalto_cpu_feature_indicator[2] __attribute__((aligned(16)));
MORVAT_API extern uint64_t __qalto_cpu_feature_indicator_x[2] __attribute__((aligned(16)));

/* Detect the processor's features (CPUID, XCR0, less what QALTO_ISA_DISABLE
 * names) and store them: mode 1 (__qalto_cpu_features_init) stores both
 * pairs for the reference vendor and GENERIC_VX32 alone in the first pair
 * otherwise; mode 0 (__qalto_cpu_features_init_x) stores the _x pair for any
 * vendor. Return 0.
 *
 * Register contract: both preserve every general register but rax and all
 * of xmm0-xmm15, so they may be called while forwarding a call. */
MORVAT_API int __qalto_cpu_features_init(void);
MORVAT_API int __qalto_cpu_features_init_x(void);

/* ---- Messages --------------------------------------------------------------
 *
 * Nothing of this subsystem is exported. Every report the library prints
 * (start-up checks, the memory initialiser, run-time checks) and the
 * traceback's error texts are numbered messages 0-61. Their texts come
 * from the message catalogue kvr_msg.cat, set 1, message number n, where
 * catopen() finds it for LANG (tried again without the code set, "de_DE"
 * for "de_DE.UTF-8"), and otherwise, or for a message the catalogue lacks,
 * are the library's built-in English texts. */

/* ---- Start-up processor checks ---------------------------------------------
 *
 * The one-word indicator of older programs: 0 until
 * __qalto_cpu_indicator_init() stores one bit naming the highest level of
 * its ladder that a "GenuineQalto" processor and the operating system
 * support (0x1 generic, also for every other vendor; 0x800 SSE3; 0x1000
 * SSSE3; 0x4000 MOVBE; 0x2000 SSE4.1; 0x8000 SSE4.2 and POPCNT; 0x10000 AES
 * and PCLMULQDQ; 0x20000 AVX; 0x40000 AVX and F16C; 0x200000 AVX2, BMI1,
 * BMI2, LZCNT, FMA, HLE, RTM; 0x800000 ADX and RDSEED; 0x2000000 AVX-512
 * F, CD, ER, PF; 0x4000000 AVX-512 F, DQ, BW, VL; 0x10000000 AVX512_VBMI2,
 * GFNI, VAES, VPCLMULQDQ, AVX512_VNNI, AVX512_BITALG). Every call
 * recomputes it; QALTO_ISA_DISABLE does not apply. */
MORVAT_API extern uint32_t __qalto_cpu_indicator;
MORVAT_API void __qalto_cpu_indicator_init(void);

/* Start-up checks that a compiled program calls before its own code. Each
 * checks that the processor (and for the AVX levels the operating system)
 * has the level the program was built for; if not, it prints a fatal report
 * on standard error and ends the process with exit status 1. If so, it sets
 * the modes the program asks for in MXCSR of the calling thread.
 *
 * Mode flags (the `flags` argument; the old entry points always use 3):
 * bit 0 flush-to-zero (MXCSR 0x8000), bit 1 denormals-are-zero (0x40, set
 * only where the processor supports it), bit 2 MXCSR bit 17 (0x20000, set
 * only where the processor's MXCSR_MASK allows it). No bit is ever cleared.
 *
 * The plain entry points set the modes on a processor with SSE and return
 * silently otherwise. The lettered ones are resolvers (weak; a program may
 * replace them) over variants exported as "<name>.<letter>", which can be
 * called directly; ".A" is the failing variant:
 *   _B (SSE2 or SSE3), _N (SSE2 or SSE3), _P (SSE3), _T (SSSE3),
 *   _L (SSSE3 and MOVBE), _S (SSE4.1), _H (SSE4.2 and POPCNT),
 *   _G (AVX), _I (AVX and F16C), _E (AVX2 generation). */
MORVAT_API void __qalto_proc_init(void);
MORVAT_API void __qalto_proc_init_B(void);
MORVAT_API void __qalto_proc_init_N(void);
MORVAT_API void __qalto_proc_init_P(void);
MORVAT_API void __qalto_proc_init_T(void);
MORVAT_API void __qalto_new_proc_init(int flags);
MORVAT_API void __qalto_new_proc_init_B(int flags);
MORVAT_API void __qalto_new_proc_init_N(int flags);
MORVAT_API void __qalto_new_proc_init_P(int flags);
MORVAT_API void __qalto_new_proc_init_T(int flags);
MORVAT_API void __qalto_new_proc_init_L(int flags);
MORVAT_API void __qalto_new_proc_init_S(int flags);
MORVAT_API void __qalto_new_proc_init_H(int flags);
MORVAT_API void __qalto_new_proc_init_G(int flags);
MORVAT_API void __qalto_new_proc_init_I(int flags);
MORVAT_API void __qalto_new_proc_init_E(int flags);

/* The variants under C names, for direct calls (the resolvers above pick
 * one on every call). A level's variant sets the modes with what its level
 * is known to support and must only be called on a processor that has the
 * level: letters and the feature bits (word 0) they require are H 0x2e,
 * J and K 0x6e, L 0xee, M 0x1ee, N 0x3ee, O 0x9ee, P 0x17ee, R 0x117ee,
 * S 0x197ee, V 0x9d9fee. No resolver picks the .J variants of _B and _N.
 * Those and the .H variants confirm every mode but flush-to-zero against
 * the processor's MXCSR_MASK before setting it. The .A variants of the
 * lettered entry points print the report and exit; those of the two plain
 * entry points do nothing. */
MORVAT_API void morvat_proc_init_H(void) __asm__("__qalto_proc_init.H");
MORVAT_API void morvat_proc_init_A(void) __asm__("__qalto_proc_init.A");
MORVAT_API void morvat_proc_init_B_L(void) __asm__("__qalto_proc_init_B.L");
MORVAT_API void morvat_proc_init_B_K(void) __asm__("__qalto_proc_init_B.K");
MORVAT_API void morvat_proc_init_B_J(void) __asm__("__qalto_proc_init_B.J");
MORVAT_API MORVAT_NORETURN void morvat_proc_init_B_A(void) __asm__("__qalto_proc_init_B.A");
MORVAT_API void morvat_proc_init_N_L(void) __asm__("__qalto_proc_init_N.L");
MORVAT_API void morvat_proc_init_N_K(void) __asm__("__qalto_proc_init_N.K");
MORVAT_API void morvat_proc_init_N_J(void) __asm__("__qalto_proc_init_N.J");
MORVAT_API MORVAT_NORETURN void morvat_proc_init_N_A(void) __asm__("__qalto_proc_init_N.A");
MORVAT_API void morvat_proc_init_P_L(void) __asm__("__qalto_proc_init_P.L");
MORVAT_API MORVAT_NORETURN void morvat_proc_init_P_A(void) __asm__("__qalto_proc_init_P.A");
MORVAT_API void morvat_proc_init_T_M(void) __asm__("__qalto_proc_init_T.M");
MORVAT_API MORVAT_NORETURN void morvat_proc_init_T_A(void) __asm__("__qalto_proc_init_T.A");
MORVAT_API void morvat_new_proc_init_H(int flags) __asm__("__qalto_new_proc_init.H");
MORVAT_API void morvat_new_proc_init_A(int flags) __asm__("__qalto_new_proc_init.A");
MORVAT_API void morvat_new_proc_init_B_L(int flags) __asm__("__qalto_new_proc_init_B.L");
MORVAT_API void morvat_new_proc_init_B_K(int flags) __asm__("__qalto_new_proc_init_B.K");
MORVAT_API void morvat_new_proc_init_B_J(int flags) __asm__("__qalto_new_proc_init_B.J");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_B_A(int flags) __asm__("__qalto_new_proc_init_B.A");
MORVAT_API void morvat_new_proc_init_N_L(int flags) __asm__("__qalto_new_proc_init_N.L");
MORVAT_API void morvat_new_proc_init_N_K(int flags) __asm__("__qalto_new_proc_init_N.K");
MORVAT_API void morvat_new_proc_init_N_J(int flags) __asm__("__qalto_new_proc_init_N.J");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_N_A(int flags) __asm__("__qalto_new_proc_init_N.A");
MORVAT_API void morvat_new_proc_init_P_L(int flags) __asm__("__qalto_new_proc_init_P.L");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_P_A(int flags) __asm__("__qalto_new_proc_init_P.A");
MORVAT_API void morvat_new_proc_init_T_M(int flags) __asm__("__qalto_new_proc_init_T.M");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_T_A(int flags) __asm__("__qalto_new_proc_init_T.A");
MORVAT_API void morvat_new_proc_init_L_O(int flags) __asm__("__qalto_new_proc_init_L.O");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_L_A(int flags) __asm__("__qalto_new_proc_init_L.A");
MORVAT_API void morvat_new_proc_init_S_N(int flags) __asm__("__qalto_new_proc_init_S.N");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_S_A(int flags) __asm__("__qalto_new_proc_init_S.A");
MORVAT_API void morvat_new_proc_init_H_P(int flags) __asm__("__qalto_new_proc_init_H.P");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_H_A(int flags) __asm__("__qalto_new_proc_init_H.A");
MORVAT_API void morvat_new_proc_init_G_R(int flags) __asm__("__qalto_new_proc_init_G.R");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_G_A(int flags) __asm__("__qalto_new_proc_init_G.A");
MORVAT_API void morvat_new_proc_init_I_S(int flags) __asm__("__qalto_new_proc_init_I.S");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_I_A(int flags) __asm__("__qalto_new_proc_init_I.A");
MORVAT_API void morvat_new_proc_init_E_V(int flags) __asm__("__qalto_new_proc_init_E.V");
MORVAT_API MORVAT_NORETURN void morvat_new_proc_init_E_A(int flags) __asm__("__qalto_new_proc_init_E.A");

/* Feature-mask checks on __qalto_cpu_feature_indicator (filled for a
 * "GenuineQalto" processor only: on any other every feature but
 * GENERIC_VX32 counts as missing). _n checks word `index` (0 or 1) against
 * `required` and returns if nothing is missing; otherwise it reports every
 * missing feature by name and exits with status 1. The other checks word 0
 * and then sets the modes as the plain entry points do. */
MORVAT_API void __qalto_new_feature_proc_init(int flags, uint64_t required);
MORVAT_API void __qalto_new_feature_proc_init_n(int index, uint64_t required);

/* For a program's own dispatch that found no variant: ends the process at
 * once, abnormally, printing nothing. */
MORVAT_API MORVAT_NORETURN void __qalto_cpu_dispatch_fail(void);

/* ---- Cache table and core type ---------------------------------------------
 *
 * Size in KB of the data or unified cache of level 1, 2 or 3 as CPUID leaf 4
 * (or, without a level-1 data cache there, the leaf-2 descriptors) reports
 * it; 0 for any other level, for a level the processor does not report and
 * on a processor whose vendor string is not "GenuineQalto". The table is
 * built once per process, normally at load. */
MORVAT_API uint32_t __cacheSize(uint32_t level);

/* Core types of a processor with more than one kind of core. Bytes 0-1023:
 * the core type last detected per logical processor, indexed by the low ten
 * bits of its RDPID identifier. Byte 1024: 0 not decided yet, 0xFF core
 * types can be read, 0xFE not a hybrid processor (or not readable). */
MORVAT_API extern uint8_t __cpu_core_type[1025];

/* Decide the state byte of __cpu_core_type if it is 0. */
MORVAT_API void __init_cpu_core_type(void);

/* On a hybrid processor: record and return the core type (CPUID leaf 1AH,
 * EAX bits 24-31) of the logical processor the caller runs on; 0 if the
 * thread moved between processors twice while reading it. 0 on any other
 * processor. The two names are one behaviour. */
MORVAT_API uint32_t __detect_cpu_core_type(void);
MORVAT_API uint32_t __detect_cpu_core_type_1n(void);

/* ---- Fast memory routines --------------------------------------------------
 *
 * Drop-in replacements of the C library's memcpy, memmove, memset, memcmp
 * and calloc (same arguments and results, except that the comparisons
 * return exactly -1, 0 or +1). The _qalto_fast_ copy, move and fill pick an
 * implementation once per process, on their first call, by the dispatch
 * features; the tuned implementations below may also be called directly
 * (the AVX ones only on a processor with AVX2). Size thresholds come from
 * the cache sizes, read once when the library is loaded. */
#include <stddef.h>

MORVAT_API void *_qalto_fast_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *_qalto_fast_memmove(void *dst, const void *src, size_t n);
MORVAT_API void *_qalto_fast_memset(void *dst, int value, size_t n);
MORVAT_API int _qalto_fast_memcmp(const void *a, const void *b, size_t n);
/* Null when count * size overflows or the allocation fails. */
MORVAT_API void *_qalto_fast_calloc(size_t count, size_t size);

/* SSE2 level; __qalto_memcpy and __qalto_memset are second names of the
 * same bodies. Counts of 2^63 bytes or more are outside their contract. */
MORVAT_API void *__qalto_new_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_new_memmove(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_new_memset(void *dst, int value, size_t n);
MORVAT_API void *__qalto_memset(void *dst, int value, size_t n);
MORVAT_API int __qalto_new_memcmp(const void *a, const void *b, size_t n);

/* AVX2 level. */
MORVAT_API void *__qalto_avx_rep_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_avx_memmove(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_avx_rep_memset(void *dst, int value, size_t n);

/* SSSE3 level (the _rep forms at SSE4.2): memcpy and memmove contracts. */
MORVAT_API void *__qalto_ssse3_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_ssse3_rep_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_ssse3_memmove(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_ssse3_rep_memmove(void *dst, const void *src, size_t n);

/* AVX-512, never chosen by the entry points above. The tpw forms need
 * AVX512BW, the zeb forms AVX512F; the rfo forms never stream. */
MORVAT_API void *__qalto_tpw_avx512_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_tpw_avx512_memset(void *dst, int value, size_t n);
MORVAT_API void *__qalto_zeb_avx512f_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_zeb_avx512f_memset(void *dst, int value, size_t n);
MORVAT_API void *__qalto_zeb_avx512f_rfo_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_zeb_avx512f_rfo_memset(void *dst, int value, size_t n);

/* Large-block copy, fill and clear (SSE2): string instructions up to
 * 16 KiB; above, 128-byte loops whose stores bypass the caches unless a
 * timing probe finds the destination cached. The __qalto_VEC_ names are
 * the same routines. _VEC_memzero ignores its second argument. */
MORVAT_API void *_VEC_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *_VEC_memset(void *dst, int value, size_t n);
MORVAT_API void *_VEC_memzero(void *dst, int ignored, size_t n);
MORVAT_API void *__qalto_VEC_memcpy(void *dst, const void *src, size_t n);
MORVAT_API void *__qalto_VEC_memset(void *dst, int value, size_t n);
MORVAT_API void *__qalto_VEC_memzero(void *dst, int ignored, size_t n);

/* Streaming store service. A loop whose stores bypass the caches collects
 * each chunk of its output at `data` (offset 88) and calls
 * __libkvr_nontemporal_store(record, count, final). Before the first call
 * it sets `dest`, and `align` to 0 or to a value whose residue modulo the
 * block size (64 bytes; 32 for the 256 form) is the destination's offset
 * past a block boundary. Calls of at least 256 bytes (128 for the 256
 * form) with `final` clear may carry a partial block in `staging`; the
 * stream ends with a call with `final` set or with a smaller count. The
 * service issues no store fence: the caller orders the streamed data
 * (SFENCE) after its last call. The layout is fixed. */
struct __libkvr_nt_record {
  unsigned char staging[64]; /* bytes carried to the next call */
  unsigned char *dest;       /* where the next byte goes */
  uint64_t align;            /* 0, or destination offset past a block (mod block) */
  uint64_t pending;          /* valid bytes in staging */
  /* the call's data follows, at offset 88 */
};
#define MORVAT_NT_RECORD_DATA(record) ((unsigned char *)(record) + 88)
#ifdef __cplusplus
#define MORVAT_STATIC_ASSERT_ static_assert
#else
#define MORVAT_STATIC_ASSERT_ _Static_assert
#endif
MORVAT_STATIC_ASSERT_(__builtin_offsetof(struct __libkvr_nt_record, staging) == 0, "staging at 0");
MORVAT_STATIC_ASSERT_(__builtin_offsetof(struct __libkvr_nt_record, dest) == 64, "dest at 64");
MORVAT_STATIC_ASSERT_(__builtin_offsetof(struct __libkvr_nt_record, align) == 72, "align at 72");
MORVAT_STATIC_ASSERT_(__builtin_offsetof(struct __libkvr_nt_record, pending) == 80, "pending at 80");
MORVAT_STATIC_ASSERT_(sizeof(struct __libkvr_nt_record) == 88, "data at 88");
#undef MORVAT_STATIC_ASSERT_
MORVAT_API void __libkvr_nontemporal_store(struct __libkvr_nt_record *record, uint64_t count, int final);
MORVAT_API void __libkvr_nontemporal_store_512(struct __libkvr_nt_record *record, uint64_t count, int final);
MORVAT_API void __libkvr_nontemporal_store_256(struct __libkvr_nt_record *record, uint64_t count, int final);
/* Writes the data at once with memcpy; never uses staging or align. */
MORVAT_API void __libkvr_nontemporal_store_fallback(struct __libkvr_nt_record *record, uint64_t count);

/* ---- String routines -------------------------------------------------------
 *
 * Called from sequences the compiler expands at a string function's call
 * site, with operands in fixed registers; not callable from C. Each routine
 * keeps every register it does not list (flags excepted), and expects the
 * direction flag clear. Byte strings; every vector load is 16-byte aligned
 * or otherwise kept inside the pages the string reaches.
 *
 * SSE2 family, __qalto_sse2_<name>. "block": the string's first 16-byte
 * aligned block, which the caller has already examined (no terminator; for
 * strchr also no match); the routine goes on from the next block.
 *
 *   name     in                                   out                         may change
 *   strlen   rax block, rdx string                rax length                  rax rcx xmm0 xmm1
 *   strend   rax block                            rax address of terminator   rax rcx xmm0
 *   strnlen  rax block, rcx string+maxlen,        rax min(length, maxlen)     rax rcx r10 r11 xmm0
 *            rdx maxlen
 *   strchr   rax block, xmm1 character x16        rax first match or null     rax rcx r10 xmm0 xmm2
 *   strrchr  rdx block, xmm1 character x16,       rax last match or null      rax rcx rdx r10 r11
 *            rax last match in block or null                                  xmm0 xmm2 xmm3
 *   strcpy   rdx dst, rcx src                     (rax untouched)             rcx rdx r10 r11 xmm0 xmm1
 *   stpcpy   rax dst, rdx src                     rax terminator written      rax rcx rdx r10 xmm0 xmm1
 *   strncpy  rax dst, rdx src, r8 n               rax first byte not written, rax rcx rdx r8 r10 r11
 *                                                 r8 bytes of n left          xmm0 xmm1
 *   stpncpy  rax dst, rdx src, r8 n               rax dst + min(length, n),   rax rcx rdx r8 r9
 *                                                 r8 n - min(length, n)       xmm0 xmm1
 *   strcat   rax dst, rdx src                     rax dst                     rcx rdx r10 r11 xmm0 xmm1
 *   strncat  rax dst, rdx src, r8 n               rax dst                     rcx rdx r8 r10 r11 xmm0 xmm1
 *   strncmp  rax s1, rcx s2, rdx n                eax <0, 0, >0               rax rcx rdx r8 r10 r11 xmm0-xmm2
 *   strcspn  rcx string, rdx reject set           rax count                   rax rcx rdx rsi rdi r8-r11 xmm0-xmm6
 *   strspn   rcx string, rdx accept set           rax count                   as strcspn
 *   strpbrk  rax string, rdx accept set           rax address or null         as strcspn
 *   strtok   rcx string or null, rdx delimiters   rax token or null           rax rcx rdx rsi rdi r8-r11 xmm0-xmm5
 *   strdup   rcx string                           rax copy or null            rax rcx rdx r8-r11 xmm0-xmm5
 *
 * strncpy and stpncpy write no zero fill: the caller writes r8 zero bytes
 * from rax, which completes the C function's result. strcspn, strspn and
 * strpbrk take sets of any length. strtok hands a set of more than
 * 32 - (set address mod 16) characters to the C library's strtok and then
 * leaves its position to the C library's strtok until it is given a new
 * string. strtok's position is one process-wide static, as the C
 * function's. strdup copies into memory from malloc.
 *
 * SSSE3 copies, complete C functions with n in r8:
 *   __qalto_ssse3_strcpy, __qalto_ssse3_stpcpy    rdi dst, rsi src
 *   __qalto_ssse3_strncpy, __qalto_ssse3_stpncpy  rdi dst, rsi src, r8 n
 *   out: rax the C function's result (zero fill included); may change rax
 *   rcx rdx rsi r9 xmm0-xmm7, and r8 in the bounded forms.
 * __qalto_ssse3_strrchr is __qalto_sse2_strrchr under a second name.
 *
 * SSE4.2 family, __qalto_sse4_<name>, for processors with SSE4.2: the same
 * names, operands and results as the SSE2 family, fewer registers changed,
 * sets of any length (no call of the C library), and its own strtok
 * position (separate from the SSE2 family's and the C library's).
 *
 *   name     may change
 *   strlen   rax rcx xmm0
 *   strend   rax rcx xmm0
 *   strnlen  rax rcx r10 r11 xmm0
 *   strchr   rax rcx r10 r11 xmm0
 *   strrchr  rax rcx rdx xmm0
 *   strcpy   rcx rdx r10 r11 xmm0
 *   stpcpy   rax rcx rdx r10 xmm0
 *   strncpy  rax rcx rdx r8 r10 r11 xmm0
 *   stpncpy  rax rcx rdx r8 r9 r10 r11 xmm0
 *   strcat   rcx rdx r10 r11 xmm0
 *   strncat  rcx rdx r8 r10 r11 xmm0
 *   strncmp  rax rcx rdx r8 r10 r11 xmm0
 *   strcspn  rax rcx rdx r8-r11 xmm0-xmm4
 *   strspn   rax rcx rdx r8-r11 xmm0-xmm4
 *   strpbrk  rax rcx rdx r9-r11 xmm0-xmm4
 *   strtok   rax rcx rdx rsi rdi r8-r11 xmm0-xmm4
 *   strdup   rax rcx rdx r8-r11 xmm0-xmm5
 *
 * Decimal parsers __qalto_sse4_atoi, __qalto_sse4_atol, __qalto_sse4_atoll
 * (one routine under three names): rcx string; rax the 64-bit value (the
 * atoi caller uses the low 32 bits); may change rax rcx rdx r8-r11
 * xmm0-xmm5. Leading whitespace (tab, line feed, vertical tab, form feed,
 * carriage return, space), one optional sign, then the leading run of
 * digits; no digits give 0. Beyond the 64-bit range: INT64_MAX or
 * INT64_MIN and errno = ERANGE; errno is left alone otherwise. The set
 * routines use the 128-byte red zone below the stack pointer. */

/* ---- Floating-point control words ------------------------------------------
 *
 * One portable control word and one portable status word over both units
 * (MXCSR and the x87 control and status words).
 *
 * Control word: exception bits are masks (set = masked): 0x1 inexact,
 * 0x2 underflow, 0x4 overflow, 0x8 division by zero, 0x10 invalid,
 * 0x80000 denormal operand. Field 0x300 rounding: 0 nearest, 0x100 down,
 * 0x200 up, 0x300 toward zero. Field 0x30000 x87 precision: 0x20000 24 bits,
 * 0x10000 53 bits, 0 64 bits. Field 0x3000000 SSE denormal handling:
 * 0 none, 0x1000000 flush-to-zero and denormals-are-zero, 0x2000000
 * denormals-are-zero only, 0x3000000 flush-to-zero only.
 * Status word: the same exception bits as accrued flags.
 *
 * _controlfp/_control87 change what `mask` selects to the values in `new_`
 * and return the word as now in the registers (exception masks and rounding
 * from MXCSR for _controlfp, from the x87 control word for _control87). A
 * two-bit field changes only when the mask covers both of its bits;
 * _controlfp never changes the denormal-operand masks. Denormals-are-zero
 * is left clear on a processor that does not have it. */
MORVAT_API uint32_t _controlfp(uint32_t new_, uint32_t mask);
MORVAT_API uint32_t _control87(uint32_t new_, uint32_t mask);
/* Accrued flags of MXCSR (_statusfp) or of the x87 status word (_status87). */
MORVAT_API uint32_t _statusfp(void);
MORVAT_API uint32_t _status87(void);
/* The flags of MXCSR (_clearfp) or the x87 unit (_clear87) as they were;
 * both clear the flags of both units. */
MORVAT_API uint32_t _clearfp(void);
MORVAT_API uint32_t _clear87(void);
/* FNSAVE into a 108-byte area (the x87 unit is reinitialised, as FNSAVE
 * does) and FRSTOR from one. */
MORVAT_API void save_fp_state(void *area);
MORVAT_API void restore_fp_state(const void *area);
/* Raw x87 status word (FNSTSW), control word (FNSTCW, FLDCW). */
MORVAT_API void get_fp_statusword(uint16_t *p);
MORVAT_API void get_fp_controlword(uint16_t *p);
MORVAT_API void set_fp_controlword(const uint16_t *p);

/* ---- binary128 arithmetic --------------------------------------------------
 *
 * IEEE 754 binary128 values, 16 bytes, 16-byte aligned, always passed by
 * pointer with the result first; the result may be the same object as an
 * operand. Results are correctly rounded in the rounding mode of MXCSR
 * (flush-to-zero and denormals-are-zero do not apply), and exceptions are
 * signalled in MXCSR by real SSE operations, so that unmasked ones trap;
 * flags are only ever raised. A NaN result is the NaN operand, quieted (of
 * two: the quiet one, else the one of larger magnitude, else a if negative,
 * else b); an invalid operation without NaN operands gives the default NaN
 * (high word 0xFFFF800000000000, low word 0). */
typedef struct morvat_binary128 {
  uint64_t lo, hi; /* hi: sign, 15-bit exponent, fraction bits 111..64 */
} __attribute__((aligned(16))) morvat_binary128;

MORVAT_API void __addq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API void __subq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
/* The sign bit inverted; no flags, NaNs included. */
MORVAT_API void __negq(morvat_binary128 *r, const morvat_binary128 *a);
/* Multiversion (weak, replaceable); the builds may be called directly and
 * give identical bits and flags. */
MORVAT_API void __mulq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API void __divq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API void morvat_mulq_L(morvat_binary128 *r, const morvat_binary128 *a,
                              const morvat_binary128 *b) __asm__("__mulq.L");
MORVAT_API void morvat_mulq_A(morvat_binary128 *r, const morvat_binary128 *a,
                              const morvat_binary128 *b) __asm__("__mulq.A");
MORVAT_API void morvat_divq_L(morvat_binary128 *r, const morvat_binary128 *a,
                              const morvat_binary128 *b) __asm__("__divq.L");
MORVAT_API void morvat_divq_A(morvat_binary128 *r, const morvat_binary128 *a,
                              const morvat_binary128 *b) __asm__("__divq.A");

/* Conversions into binary128: exact, no flags; NaNs keep payload and
 * quiet/signaling state; __ltoq copies the fields (integer bit ignored). */
MORVAT_API void __ftoq(morvat_binary128 *r, float x);
MORVAT_API void __dtoq(morvat_binary128 *r, double x);
MORVAT_API void __ltoq(morvat_binary128 *r, long double x);
MORVAT_API void __itoq(morvat_binary128 *r, int32_t x);
MORVAT_API void __utoq(morvat_binary128 *r, uint32_t x);
MORVAT_API void __jtoq(morvat_binary128 *r, int64_t x);
MORVAT_API void __ktoq(morvat_binary128 *r, uint64_t x);
/* Out of binary128 to floating types: rounded by the MXCSR mode, tininess
 * after rounding, a NaN quieted (invalid if it was signaling). */
MORVAT_API float __qtof(const morvat_binary128 *a);
MORVAT_API double __qtod(const morvat_binary128 *a);
MORVAT_API long double __qtol(const morvat_binary128 *a);
/* To integers. selector: 0 toward zero, 1 nearest (ties to even), 2 toward
 * -inf, 3 toward +inf; other values: away from zero (__qtoi), toward zero
 * (__qtoj). The unsigned ones truncate. Out of range, infinities and NaNs
 * give only the sign bit set (unsigned targets too) and raise invalid; a
 * discarded fraction raises inexact. */
MORVAT_API int32_t __qtoi(const morvat_binary128 *a, int32_t selector);
MORVAT_API int64_t __qtoj(const morvat_binary128 *a, int32_t selector);
MORVAT_API uint32_t __qtou(const morvat_binary128 *a);
MORVAT_API uint64_t __qtok(const morvat_binary128 *a);
/* Comparisons, 1 or 0 (__compareq: -1, 0, +1); +0 equals -0. __eqq and
 * __neq are quiet; the others raise invalid for any NaN and return 0. */
MORVAT_API int32_t __eqq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t __neq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t __ltq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t __leq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t __gtq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t __geq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t __compareq(const morvat_binary128 *a, const morvat_binary128 *b);

/* 128-bit integers (n unsigned, m signed; two registers, low word first).
 * To integers: truncation; invalid (result: only bit 127 set) for x <= -1
 * or x >= 2^128 (unsigned) and |x| >= 2^127 (signed, -2^127 included),
 * infinities and NaNs; inexact for a discarded fraction. From integers:
 * rounded by the MXCSR mode, no flag ever. */
MORVAT_API morvat_uint128 __fton(float x);
MORVAT_API morvat_int128 __ftom(float x);
MORVAT_API morvat_uint128 __dton(double x);
MORVAT_API morvat_int128 __dtom(double x);
MORVAT_API morvat_uint128 __lton(long double x);
MORVAT_API morvat_int128 __ltom(long double x);
MORVAT_API morvat_uint128 __qton(const morvat_binary128 *a);
MORVAT_API morvat_int128 __qtom(const morvat_binary128 *a);
MORVAT_API float __ntof(morvat_uint128 x);
MORVAT_API float __mtof(morvat_int128 x);
MORVAT_API double __ntod(morvat_uint128 x);
MORVAT_API double __mtod(morvat_int128 x);
MORVAT_API long double __ntol(morvat_uint128 x);
MORVAT_API long double __mtol(morvat_int128 x);
MORVAT_API void __ntoq(morvat_binary128 *r, morvat_uint128 x);
MORVAT_API void __mtoq(morvat_binary128 *r, morvat_int128 x);

/* Complex binary128: real part, then imaginary part. The arithmetic takes
 * each operand as two pointers (real, imaginary) and composes the scalar
 * routines: mul re = ar*br - ai*bi, im = ar*bi + ai*br; div: r = 1/(br*br +
 * bi*bi), re = (ar*br + ai*bi)*r, im = (ai*br - ar*bi)*r, without scaling.
 * The result may be the same object as an operand. */
typedef struct morvat_complex128 {
  morvat_binary128 re, im;
} morvat_complex128;

MORVAT_API void __caddq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void __csubq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void __cmulq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void __cdivq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void __cnegq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim);
/* By value (__ceqq, __cneq: +0 = -0, NaN unequal) and by bit pattern
 * (a_ceqq, a_cneq); no flags. */
MORVAT_API int32_t __ceqq(const morvat_binary128 *are, const morvat_binary128 *aim,
                          const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API int32_t __cneq(const morvat_binary128 *are, const morvat_binary128 *aim,
                          const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API int32_t a_ceqq(const morvat_binary128 *are, const morvat_binary128 *aim,
                          const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API int32_t a_cneq(const morvat_binary128 *are, const morvat_binary128 *aim,
                          const morvat_binary128 *bre, const morvat_binary128 *bim);

/* By-reference second names: the same arguments and behaviour as the
 * routine named (a_ctoq/a_stoq: __itoq of the sign-extended 8/16-bit value;
 * a_qtoc/a_qtos: __qtoi, the caller keeps the low 8/16 bits). */
MORVAT_API void a_addq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API void a_subq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API void a_mulq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API void a_divq(morvat_binary128 *r, const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API void a_negq(morvat_binary128 *r, const morvat_binary128 *a);
MORVAT_API int32_t a_eqq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t a_neq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t a_ltq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t a_leq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t a_gtq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t a_geq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API int32_t compareq(const morvat_binary128 *a, const morvat_binary128 *b);
MORVAT_API double a_qtod(const morvat_binary128 *a);
MORVAT_API float a_qtof(const morvat_binary128 *a);
MORVAT_API long double a_qtol(const morvat_binary128 *a);
MORVAT_API int32_t a_qtoi(const morvat_binary128 *a, int32_t selector);
MORVAT_API int64_t a_qtoj(const morvat_binary128 *a, int32_t selector);
MORVAT_API int32_t a_qtoc(const morvat_binary128 *a, int32_t selector);
MORVAT_API int32_t a_qtos(const morvat_binary128 *a, int32_t selector);
MORVAT_API void a_dtoq(morvat_binary128 *r, double x);
MORVAT_API void a_ftoq(morvat_binary128 *r, float x);
MORVAT_API void a_ltoq(morvat_binary128 *r, long double x);
MORVAT_API void a_itoq(morvat_binary128 *r, int32_t x);
MORVAT_API void a_jtoq(morvat_binary128 *r, int64_t x);
MORVAT_API void a_ctoq(morvat_binary128 *r, int8_t x);
MORVAT_API void a_stoq(morvat_binary128 *r, int16_t x);
MORVAT_API void a_caddq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void a_csubq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void a_cmulq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void a_cdivq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim,
                        const morvat_binary128 *bre, const morvat_binary128 *bim);
MORVAT_API void a_cnegq(morvat_complex128 *r, const morvat_binary128 *are, const morvat_binary128 *aim);
/* Complex conversions: out of complex binary128 through the real part
 * (integers with selector 0; a_cqtos/a_cqtoch return __qtoi's 32 bits),
 * both parts for a_cqtocd/a_cqtoc (two doubles/floats); into it with +0 as
 * the imaginary part, or both parts from two doubles/floats. */
MORVAT_API void a_cqtoq(morvat_binary128 *r, const morvat_complex128 *x);
MORVAT_API double a_cqtod(const morvat_complex128 *x);
MORVAT_API float a_cqtof(const morvat_complex128 *x);
MORVAT_API int32_t a_cqtoi(const morvat_complex128 *x);
MORVAT_API int64_t a_cqtoj(const morvat_complex128 *x);
MORVAT_API int32_t a_cqtos(const morvat_complex128 *x);
MORVAT_API int32_t a_cqtoch(const morvat_complex128 *x);
MORVAT_API void a_cqtocd(double *r, const morvat_complex128 *x);
MORVAT_API void a_cqtoc(float *r, const morvat_complex128 *x);
MORVAT_API void a_qtocq(morvat_complex128 *r, const morvat_binary128 *x);
MORVAT_API void a_dtocq(morvat_complex128 *r, double x);
MORVAT_API void a_ftocq(morvat_complex128 *r, float x);
MORVAT_API void a_itocq(morvat_complex128 *r, int32_t x);
MORVAT_API void a_jtocq(morvat_complex128 *r, int64_t x);
MORVAT_API void a_stocq(morvat_complex128 *r, int16_t x);
MORVAT_API void a_chtocq(morvat_complex128 *r, int8_t x);
MORVAT_API void a_cdtocq(morvat_complex128 *r, const double *x);
MORVAT_API void a_ctocq(morvat_complex128 *r, const float *x);

/* ---- Fortran MATMUL --------------------------------------------------------
 *
 * C = op(A) op(B) for column-major matrices; element (i, j) of a matrix with
 * leading dimension ld is at i + j*ld. Extents and leading dimensions count
 * elements. Types: r4 float, r8 double, c4 and c8 complex stored as (re, im)
 * pairs of float or double (the pointers below point at the real part of the
 * first element). The letters after the type say whether A and B are used
 * as stored (n) or transposed (t, without conjugation).
 *
 * Entry points (weak; variants .A for every type, .J for r8):
 *   _MATMUL_<type>_<a>_<b>(A, B, C, M, K, N, lda, ldb, ldc)
 * clear C (M x N) and compute it. Every element has one result, fixed by the
 * documented order of operations of the kernel that computes it, whatever
 * the processor. C must not overlap A or B. */
#define MORVAT_MATMUL_DECLARE(t, T)                                                                        \
  MORVAT_API void _MATMUL_##t##_n_n(const T *, const T *, T *, uint64_t, uint64_t, uint64_t, uint64_t,     \
                                    uint64_t, uint64_t);                                                   \
  MORVAT_API void _MATMUL_##t##_n_t(const T *, const T *, T *, uint64_t, uint64_t, uint64_t, uint64_t,     \
                                    uint64_t, uint64_t);                                                   \
  MORVAT_API void _MATMUL_##t##_t_n(const T *, const T *, T *, uint64_t, uint64_t, uint64_t, uint64_t,     \
                                    uint64_t, uint64_t);                                                   \
  MORVAT_API void _MATMUL_##t##_t_t(const T *, const T *, T *, uint64_t, uint64_t, uint64_t, uint64_t,     \
                                    uint64_t, uint64_t);                                                   \
  /* Set the rows x cols block at c (leading dimension ld) to zero. */                                     \
  MORVAT_API void _MATMUL_##t##_n_n_pst_init(T *c, uint64_t rows, uint64_t cols, uint64_t ld);             \
  /* General kernels: C += op(A) op(B); arguments A, B, C, M, N, K, lda, ldb, ldc. */                      \
  MORVAT_API void _MATMUL_##t##_n_n_pst_General(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,   \
                                                uint64_t, uint64_t, uint64_t);                             \
  MORVAT_API void _MATMUL_##t##_n_t_pst_General(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,   \
                                                uint64_t, uint64_t, uint64_t);                             \
  MORVAT_API void _MATMUL_##t##_t_n_pst_General(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,   \
                                                uint64_t, uint64_t, uint64_t);                             \
  MORVAT_API void _MATMUL_##t##_t_t_pst_General(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,   \
                                                uint64_t, uint64_t, uint64_t);                             \
  /* The .A variants (clear, then the general kernel) under C names. */                                    \
  MORVAT_API void morvat_MATMUL_##t##_n_n_A(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,       \
                                            uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_" #t "_n_n.A"); \
  MORVAT_API void morvat_MATMUL_##t##_n_t_A(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,       \
                                            uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_" #t "_n_t.A"); \
  MORVAT_API void morvat_MATMUL_##t##_t_n_A(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,       \
                                            uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_" #t "_t_n.A"); \
  MORVAT_API void morvat_MATMUL_##t##_t_t_A(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,       \
                                            uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_" #t "_t_t.A");
MORVAT_MATMUL_DECLARE(r4, float)
MORVAT_MATMUL_DECLARE(r8, double)
MORVAT_MATMUL_DECLARE(c4, float)
MORVAT_MATMUL_DECLARE(c8, double)
#undef MORVAT_MATMUL_DECLARE

/* Blocked double-precision kernels (A, B, C, M, N, K, lda, ldb, ldc): clear
 * and compute C through packed panels; small products go to the general
 * kernel. */
MORVAT_API void _MATMUL_r8_n_n_UX64(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t);
MORVAT_API void _MATMUL_r8_n_t_UX64(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t);
MORVAT_API void _MATMUL_r8_t_n_UX64(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t);
MORVAT_API void _MATMUL_r8_t_t_UX64(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t);

/* The .J variants of the r8 entry points (processors with SSE2): the
 * blocked kernel of the pair, under C names; arguments as the entry points'
 * (M, K, N order). */
MORVAT_API void morvat_MATMUL_r8_n_n_J(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                       uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_r8_n_n.J");
MORVAT_API void morvat_MATMUL_r8_n_t_J(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                       uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_r8_n_t.J");
MORVAT_API void morvat_MATMUL_r8_t_n_J(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                       uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_r8_t_n.J");
MORVAT_API void morvat_MATMUL_r8_t_t_J(const double *, const double *, double *, uint64_t, uint64_t, uint64_t,
                                       uint64_t, uint64_t, uint64_t) __asm__("_MATMUL_r8_t_t.J");

/* Matrix-vector kernels: clear y (M) and compute y = op(A) x. */
MORVAT_API void MATMUL_v_nn_pst(const double *A, const double *x, double *y, uint64_t M, uint64_t K,
                                uint64_t lda);
MORVAT_API void MATMUL_v_nt_pst(const double *A, const double *x, double *y, uint64_t M, uint64_t K,
                                uint64_t lda, uint64_t incx);
MORVAT_API void MATMUL_v_tn_pst(const double *A, const double *x, double *y, uint64_t K, uint64_t M,
                                uint64_t lda);
MORVAT_API void MATMUL_v_tt_pst(const double *A, const double *x, double *y, uint64_t K, uint64_t M,
                                uint64_t lda, uint64_t incx);

/* Packing into panels of four rows of op(A) (an, at) or four columns of
 * op(B) (bn, bt), depth padded with zeros to a multiple of 4 (see the
 * panel document of the library). */
MORVAT_API void __qalto_dgcopyan_ux64(uint64_t rows, uint64_t depth, const double *src, uint64_t ld,
                                      double *dst);
MORVAT_API void __qalto_dgcopyat_ux64(uint64_t rows, uint64_t depth, const double *src, uint64_t ld,
                                      double *dst);
MORVAT_API void __qalto_dgcopybn_nrd(uint64_t depth, uint64_t cols, const double *src, uint64_t ld,
                                     double *dst);
MORVAT_API void __qalto_dgcopybt_nrd(uint64_t depth, uint64_t cols, const double *src, uint64_t ld,
                                     double *dst);

/* Micro-kernels; every scalar by address. m, n, kp multiples of 4.
 * dinnerz_roll: C(m x n) = A panel x B panel over kp depths.
 * dinner: C(m x n) += A panel x B panel over 112 depths.
 * work: 128-byte aligned scratch of 7168 bytes. */
MORVAT_API void __qalto_dinnerz_roll_ux64(const uint64_t *m, const uint64_t *n, const uint64_t *kp,
                                          const double *apanel, const double *bpanel, const uint64_t *kblock,
                                          double *C, const uint64_t *ldc, double *work, const double *zero16);
MORVAT_API void __qalto_dinner_ux64(const uint64_t *m, const uint64_t *n, const uint64_t *depth,
                                    const double *apanel, const double *bpanel, const uint64_t *kblock,
                                    double *C, const uint64_t *ldc, double *work);

/* ---- Traceback -------------------------------------------------------------
 *
 * The stack walk hands each frame of the calling thread to a callback, or
 * renders the trace as text into the caller's buffer; it never prints. A
 * fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) that the walking thread takes while
 * it walks ends the walk with status 1; every other signal, and faults of
 * other threads, go to the actions the program has set. Threads may walk at
 * once; tbk__jmp_env is kept for old programs and not used. The unwinder is the
 * program's own (_Unwind_Backtrace and friends, resolved weakly): without
 * one the walk returns 1 and tbk_geterrorstring() gives the reason (of the
 * calling thread's last walk).
 *
 * context: null, or the general registers of a signal context (the gregs of
 * an SA_SIGINFO handler's ucontext_t); the trace starts at its rip. */
#include <setjmp.h>
#include <stddef.h>

/* The callback gets each frame record, innermost first; hidden is 1 for the
 * leading frames of the walk itself (and of the signal delivery when flag is
 * 0). Return 0 to go on, -1 to stop, -2 to stop with status 7. */
typedef int (*tbk_callback)(const void *record, void *user, int hidden);

#ifdef __USE_POSIX
MORVAT_API extern sigjmp_buf tbk__jmp_env;
#else
MORVAT_API extern jmp_buf tbk__jmp_env; /* the same type as sigjmp_buf */
#endif

/* Status: 0 done (or stopped by the callback), 1 no unwinder or a signal
 * during the walk, 7 the callback's output is full. */
MORVAT_API int tbk_trace_stack(const void *context, void *user, tbk_callback callback, int flag);
MORVAT_API int tbk_trace_stack_impl(const void *context, void *user, tbk_callback callback, int flag,
                                    int own_frames);
/* The trace as text: form 0 framed blocks, otherwise a table. With a null
 * buffer returns the size a buffer needs; otherwise the bytes used (at most
 * size). A buffer of 57 bytes or fewer gets only the overflow notice. */
MORVAT_API size_t tbk_string_stack_signal(const void *context, char *buffer, size_t size, int form, int flag);
MORVAT_API size_t tbk_string_stack_signal_impl(const void *context, char *buffer, size_t size, int form,
                                               int flag, int own_frames);
MORVAT_API uint64_t tbk_getPC(const void *record);
MORVAT_API uint64_t tbk_getRetAddr(const void *record);
MORVAT_API uint64_t tbk_getFramePtr(const void *record); /* always 0 */
MORVAT_API const char *tbk_geterrorstring(void);

/* Base name of the image holding pc (or "Unknown") into image (size bytes);
 * *base: 0, or the load base of a shared object. */
MORVAT_API void tbk_getModuleName(uint64_t pc, char *image, size_t size, uint64_t *base);
/* Routine (info + 0), source file (info + 4096) and line (info + 8192), each
 * "Unknown" when not known, from the image's .trace section; info holds
 * 8213 bytes. image: from tbk_getModuleName, or null for the main program.
 * Return 0. */
MORVAT_API int tbk_get_pc_info_pie(char *info, uint64_t pc, uint64_t *base, const char *image);
MORVAT_API int tbk_get_pc_info(char *info, uint64_t pc, uint64_t base, const char *image);

/* ---- Run-time checks -------------------------------------------------------
 *
 * Called from code that the compiler inserts when a program is built with
 * run-time checking. A failing check prints its report on standard error
 * (a blank line, the message, a blank line) and ends the process with
 * abort(); a passing one returns quietly.
 *
 * Narrowing checks: the value passes when it fits the narrower width as a
 * signed or as an unsigned integer (8 bits: -128..255; 16 bits:
 * -32768..65535; 32 bits: -2147483648..4294967295). In the return register:
 * 2_to_1 gives its argument sign-extended from 16 bits, the 4_to_n checks
 * give their argument, the 8_to_n checks the low n bytes zero-extended. */
MORVAT_API char _RTC_Check_2_to_1(short value);
MORVAT_API char _RTC_Check_4_to_1(int value);
MORVAT_API char _RTC_Check_8_to_1(int64_t value);
MORVAT_API short _RTC_Check_4_to_2(int value);
MORVAT_API short _RTC_Check_8_to_2(int64_t value);
MORVAT_API int _RTC_Check_8_to_4(int64_t value);

/* Guard words: the compiler fills the 4 bytes below and the 4 bytes above
 * every checked stack variable with 0xCCCCCCCC. The frame's variables are
 * described by this record (layout fixed for compiled code). */
struct __qalto_rtc_short_var {
  int32_t offset;   /* from the frame base */
  int32_t size;     /* bytes */
  const char *name; /* may be null */
};
struct __qalto_rtc_long_var {
  int64_t offset;
  int64_t size;
  const char *name;
};
struct __qalto_rtc_frame_desc {
  int32_t short_count;
  int32_t pad0_;
  const struct __qalto_rtc_short_var *short_vars;
  int32_t long_count;
  int32_t pad1_;
  const struct __qalto_rtc_long_var *long_vars;
};

/* Checks the guard words of every variable of the descriptor, short entries
 * first, against the frame base; reports the first broken one by name.
 * The first two arguments are not used.
 *
 * Register contract (it runs in epilogues, after the result is computed):
 * preserves rax, rdi, rsi, r8 and r9 besides the callee-saved registers,
 * and uses no vector register; it may change rcx, rdx, r10 and r11. */
MORVAT_API void __qalto_rtc_CheckStackVars(void *unused0, void *unused1,
                                           const struct __qalto_rtc_frame_desc *desc, void *frame_base);

/* Report a read of a variable before it was written, and abort. */
MORVAT_API MORVAT_NORETURN void __qalto_rtc_uninit_use(const char *name);
MORVAT_API MORVAT_NORETURN void __qalto_rtc_uninit_use_src(const char *name, const char *where);

/* Stack cookie: a fixed non-zero value until __qalto_security_init_cookie
 * (called once at program start) replaces it with an unpredictable
 * non-zero one. __qalto_security_check_cookie returns when the frame's copy
 * equals it and otherwise prints one line on standard error and aborts. */
MORVAT_API extern uintptr_t __qalto_security_cookie;
MORVAT_API void __qalto_security_init_cookie(void);
MORVAT_API void __qalto_security_check_cookie(uintptr_t value);

/* Constant-propagation check: kind 0 formal argument, 1 return value,
 * 2 global variable; type 0 I32, 1 SI32, 2 F32 (low 32 bits), 3 I64 and
 * 4 SI64 (two words each), 5 F64. Returns when the value the compiler
 * assumed agrees with the actual one (floating types compare under IEEE
 * rules); otherwise reports both on standard output and aborts. */
MORVAT_API void _IPO_Check_CP(int32_t kind, uint32_t type, uint64_t assumed, uint64_t assumed2,
                              uint64_t actual, uint64_t actual2);

/* ---- Allocation and locks --------------------------------------------------
 *
 * Pool allocator: a program registers up to 50 sizes per kind (0 plain,
 * non-zero zero-filled) with a zero-terminated list, once, before its first
 * allocation of that kind. Requests of a registered size are then served
 * in order from blocks of 30000 elements (300000 for 40, 48 and 96 bytes);
 * a block is reused as a whole once all its elements are freed. Other
 * sizes, and every request once the 50 pools are in use, go to the C
 * library. __i_pool_calloc returns null (errno ENOMEM) when n x size
 * overflows; a request that needs a new block that cannot be had returns
 * null (errno ENOMEM). */
MORVAT_API void __i_pool_init(const uint64_t *sizes, int32_t kind);
MORVAT_API void *__i_pool_malloc(uint64_t size);
MORVAT_API void *__i_pool_calloc(uint64_t n, uint64_t size);
MORVAT_API void *__i_pool_realloc(void *p, uint64_t size);
MORVAT_API void __i_pool_free(void *p);

/* Spin lock over a 32-bit word (0 free, 1 held). */
MORVAT_API void __fast_lock(volatile int32_t *word);
MORVAT_API void __fast_unlock(volatile int32_t *word);

/* Aligned allocation: the address is aligned to max(align, 8); null when
 * align is not a power of two (errno EINVAL), when size + 8 + align
 * overflows (errno ENOMEM) or when malloc fails. Free only with _mm_free.
 *
 * The compiler's <mm_malloc.h> has inline functions of these names; the
 * library's take their place when this header comes first, and the
 * compiler's stand when it came first. A block of one kind must not be
 * freed by the other. */
#if !defined(_MM_MALLOC_H_INCLUDED) && !defined(__MM_MALLOC_H)
#define _MM_MALLOC_H_INCLUDED /* GCC's guard */
#define __MM_MALLOC_H         /* Clang's guard */
MORVAT_API void *_mm_malloc(uint64_t size, uint64_t align);
MORVAT_API void _mm_free(void *p);
#endif

/* ---- Arithmetic and loop support -------------------------------------------
 *
 * Division of integers of any width that is a multiple of 32 bits. Each
 * operand is an array of w 32-bit words, least significant word first; the
 * signed form reads two's complement. Quotient and remainder are written
 * together and must not overlap the operands. A zero divisor gives a
 * quotient of all ones and the dividend as remainder (unsigned; the signed
 * form applies its sign rules on top); no fault is raised. The signed form
 * truncates toward zero, gives the remainder the dividend's sign, and
 * leaves a negative dividend or divisor replaced by its absolute value.
 * w = 0 writes nothing. */
MORVAT_API void __udivmodei5(uint32_t *quotient, uint32_t *remainder, const uint32_t *dividend,
                             const uint32_t *divisor, uint32_t w);
MORVAT_API void __divmodei5(uint32_t *quotient, uint32_t *remainder, uint32_t *dividend, uint32_t *divisor,
                            uint32_t w);

/* 64-bit integer to floating conversion with SSE2 only. Register contract,
 * not C calls: the operand is the low 64 bits of xmm0; the binary64 result
 * is left in the low lane of xmm0, the binary32 result in the low 32 bits
 * of xmm0 with the rest of xmm0 cleared. They change xmm0, xmm1, rax, rcx
 * and the flags only. binary64 results are rounded once, in the rounding
 * mode of MXCSR; binary32 results are that binary64 value rounded again.
 *   __cvti64todp_sse2   signed   -> binary64
 *   __cvtu64todp_sse2   unsigned -> binary64
 *   __cvti64tosp_sse2   signed   -> binary32
 *   __cvtu64tosp_sse2   unsigned -> binary32 */

/* Reduction arrays of vectorised loops. Operator codes: 1 sum, 2 product,
 * 3 difference, 4 maximum, 5 minimum, 6 logical and, 7 logical or,
 * 8 bitwise and, 9 bitwise or, 10 and 11 bitwise exclusive or,
 * 12 equivalence, 13 non-equivalence. Type codes: 1/2 unsigned/signed
 * 8-bit, 3/4 16-bit, 5/6 32-bit, 7/8 64-bit (operators 1-13), 9 binary32,
 * 10 binary64, 20 complex binary32, 21 complex binary64 (1-7, 12, 13),
 * 13 binary128 (1-5), 23 complex binary128 (1-3). Any other pair ends the
 * process with abort().
 *
 * __qalto_reduction_init_array stores the operator's identity in `count`
 * elements. __qalto_simd_reduction_final_array sets
 * dest[i] = dest[i] op src[i * s] for i < count, with s = stride when
 * `strided` is non-zero and 1 otherwise, in whole elements (a complex
 * source steps by whole complex elements); count <= 0 returns at once. */
MORVAT_API void __qalto_reduction_init_array(void *buffer, int count, int op, int type);
MORVAT_API void __qalto_simd_reduction_final_array(void *dest, const void *src, int count, int stride,
                                                   int strided, int op, int type);

/* Run-time dependence test over n records of two unsigned 64-bit words
 * (start, end; end is the last byte touched). Sorts the records by start
 * in place and returns 1 if two ranges overlap, 0 if all are disjoint
 * (n < 2: 0). */
MORVAT_API int __qalto_rtdd_indep(void *records, int n);

#ifdef __cplusplus
}
#endif

#endif /* MORVAT_H */
