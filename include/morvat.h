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
 * from rax, which completes the C function's result. A set of more than
 * 32 - (set address mod 16) characters is handed to the C library's
 * function of the same name; strtok then leaves its position to the C
 * library's strtok until it is given a new string. strtok's position is one
 * process-wide static, as the C function's. strdup copies into memory from
 * malloc.
 *
 * SSSE3 copies, complete C functions with n in r8:
 *   __qalto_ssse3_strcpy, __qalto_ssse3_stpcpy    rdi dst, rsi src
 *   __qalto_ssse3_strncpy, __qalto_ssse3_stpncpy  rdi dst, rsi src, r8 n
 *   out: rax the C function's result (zero fill included); may change rax
 *   rcx rdx rsi r9 xmm0-xmm7, and r8 in the bounded forms.
 * __qalto_ssse3_strrchr is __qalto_sse2_strrchr under a second name. */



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
