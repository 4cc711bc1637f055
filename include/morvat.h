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
