/* morvat: run-time support library of the compiler (libmorvat.so.5).
 *
 * The exported C interface, grouped by subsystem. Routines that take their
 * operands in fixed registers are described in comments, not declared as
 * callable C functions. */
#ifndef MORVAT_H
#define MORVAT_H

#include <stdint.h>

#if defined(__GNUC__)
#define MORVAT_API __attribute__((visibility("default")))
#else
#define MORVAT_API
#endif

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
 * (declarations of this subsystem follow here) */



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
MORVAT_API __attribute__((noreturn)) void __qalto_cpu_dispatch_fail(void);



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



/* ---- String routines -------------------------------------------------------
 *
 * (declarations of this subsystem follow here) */



/* ---- Floating-point control words ------------------------------------------
 *
 * (declarations of this subsystem follow here) */



/* ---- binary128 arithmetic --------------------------------------------------
 *
 * (declarations of this subsystem follow here) */



/* ---- Fortran MATMUL --------------------------------------------------------
 *
 * (declarations of this subsystem follow here) */



/* ---- Traceback -------------------------------------------------------------
 *
 * (declarations of this subsystem follow here) */



/* ---- Run-time checks -------------------------------------------------------
 *
 * (declarations of this subsystem follow here) */



/* ---- Allocation and locks --------------------------------------------------
 *
 * (declarations of this subsystem follow here) */



/* ---- Arithmetic and loop support -------------------------------------------
 *
 * (declarations of this subsystem follow here) */



#ifdef __cplusplus
}
#endif

#endif /* MORVAT_H */
