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
 * (declarations of this subsystem follow here) */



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
#define MORVAT_MATMUL_DECLARE(t, T)                                                              \
  MORVAT_API void _MATMUL_##t##_n_n(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,      \
                                    uint64_t, uint64_t, uint64_t);                                \
  MORVAT_API void _MATMUL_##t##_n_t(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,      \
                                    uint64_t, uint64_t, uint64_t);                                \
  MORVAT_API void _MATMUL_##t##_t_n(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,      \
                                    uint64_t, uint64_t, uint64_t);                                \
  MORVAT_API void _MATMUL_##t##_t_t(const T *, const T *, T *, uint64_t, uint64_t, uint64_t,      \
                                    uint64_t, uint64_t, uint64_t);                                \
  /* Set the rows x cols block at c (leading dimension ld) to zero. */                          \
  MORVAT_API void _MATMUL_##t##_n_n_pst_init(T *c, uint64_t rows, uint64_t cols, uint64_t ld);    \
  /* General kernels: C += op(A) op(B); arguments A, B, C, M, N, K, lda, ldb, ldc. */           \
  MORVAT_API void _MATMUL_##t##_n_n_pst_General(const T *, const T *, T *, uint64_t, uint64_t,    \
                                                uint64_t, uint64_t, uint64_t, uint64_t);          \
  MORVAT_API void _MATMUL_##t##_n_t_pst_General(const T *, const T *, T *, uint64_t, uint64_t,    \
                                                uint64_t, uint64_t, uint64_t, uint64_t);          \
  MORVAT_API void _MATMUL_##t##_t_n_pst_General(const T *, const T *, T *, uint64_t, uint64_t,    \
                                                uint64_t, uint64_t, uint64_t, uint64_t);          \
  MORVAT_API void _MATMUL_##t##_t_t_pst_General(const T *, const T *, T *, uint64_t, uint64_t,    \
                                                uint64_t, uint64_t, uint64_t, uint64_t);
MORVAT_MATMUL_DECLARE(r4, float)
MORVAT_MATMUL_DECLARE(r8, double)
MORVAT_MATMUL_DECLARE(c4, float)
MORVAT_MATMUL_DECLARE(c8, double)
#undef MORVAT_MATMUL_DECLARE

/* Blocked double-precision kernels (A, B, C, M, N, K, lda, ldb, ldc): clear
 * and compute C through packed panels; small products go to the general
 * kernel. */
MORVAT_API void _MATMUL_r8_n_n_UX64(const double *, const double *, double *, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t, uint64_t);
MORVAT_API void _MATMUL_r8_n_t_UX64(const double *, const double *, double *, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t, uint64_t);
MORVAT_API void _MATMUL_r8_t_n_UX64(const double *, const double *, double *, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t, uint64_t);
MORVAT_API void _MATMUL_r8_t_t_UX64(const double *, const double *, double *, uint64_t, uint64_t,
                                    uint64_t, uint64_t, uint64_t, uint64_t);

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
                                          const double *apanel, const double *bpanel,
                                          const uint64_t *kblock, double *C, const uint64_t *ldc,
                                          double *work, const double *zero16);
MORVAT_API void __qalto_dinner_ux64(const uint64_t *m, const uint64_t *n, const uint64_t *depth,
                                    const double *apanel, const double *bpanel,
                                    const uint64_t *kblock, double *C, const uint64_t *ldc,
                                    double *work);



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
