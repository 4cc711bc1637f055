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
