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
 * The stack walk hands each frame of the calling thread to a callback, or
 * renders the trace as text into the caller's buffer; it never prints. Every
 * signal is caught while it walks (through tbk__jmp_env), so it is not
 * reentrant and must not run in two threads at once. The unwinder is the
 * program's own (_Unwind_Backtrace and friends, resolved weakly): without
 * one the walk returns 1 and tbk_geterrorstring() gives the reason.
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
MORVAT_API int tbk_trace_stack_impl(const void *context, void *user, tbk_callback callback,
                                    int flag, int own_frames);
/* The trace as text: form 0 framed blocks, otherwise a table. With a null
 * buffer returns the size a buffer needs; otherwise the bytes used (at most
 * size). A buffer of 57 bytes or fewer gets only the overflow notice. */
MORVAT_API size_t tbk_string_stack_signal(const void *context, char *buffer, size_t size,
                                          int form, int flag);
MORVAT_API size_t tbk_string_stack_signal_impl(const void *context, char *buffer, size_t size,
                                               int form, int flag, int own_frames);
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
