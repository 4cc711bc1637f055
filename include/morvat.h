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
 * (declarations of this subsystem follow here) */



/* ---- Cache table and core type ---------------------------------------------
 *
 * (declarations of this subsystem follow here) */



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
MORVAT_API void __divmodei5(uint32_t *quotient, uint32_t *remainder, uint32_t *dividend,
                            uint32_t *divisor, uint32_t w);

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
MORVAT_API void __qalto_simd_reduction_final_array(void *dest, const void *src, int count,
                                                   int stride, int strided, int op, int type);

/* Run-time dependence test over n records of two unsigned 64-bit words
 * (start, end; end is the last byte touched). Sorts the records by start
 * in place and returns 1 if two ranges overlap, 0 if all are disjoint
 * (n < 2: 0). */
MORVAT_API int __qalto_rtdd_indep(void *records, int n);



#ifdef __cplusplus
}
#endif

#endif /* MORVAT_H */
