/* Internals of the run-time checks, shared by the C++ reports, the
 * assembler entry points and the tests.
 *
 * The frame variable descriptor is laid out by the compiler; the assembler
 * reads it through these offsets, and rt_check.cpp asserts that they match
 * the structures of morvat.h. */
#ifndef MORVAT_CHECK_RT_CHECK_H
#define MORVAT_CHECK_RT_CHECK_H

#define RTC_GUARD 0xCCCCCCCC /* the 4 bytes below and above each variable */

#define RTC_DESC_SHORT_COUNT 0  /* int32 */
#define RTC_DESC_SHORT_VARS  8  /* pointer */
#define RTC_DESC_LONG_COUNT  16 /* int32 */
#define RTC_DESC_LONG_VARS   24 /* pointer */
#define RTC_DESC_SIZE        32

#define RTC_SHORT_OFFSET 0 /* int32 */
#define RTC_SHORT_SIZE   4 /* int32 */
#define RTC_SHORT_NAME   8 /* pointer */
#define RTC_SHORT_ENTRY  16

#define RTC_LONG_OFFSET 0  /* int64 */
#define RTC_LONG_SIZE   8  /* int64 */
#define RTC_LONG_NAME   16 /* pointer */
#define RTC_LONG_ENTRY  24

#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif
/* The reports that end the process: a blank line, the message, a blank
 * line on standard error, then abort(). */
__attribute__((noreturn)) void __libkvr_rtc_conversion_failure(void);
__attribute__((noreturn)) void __libkvr_rtc_stack_var_failure(const char *name);
#ifdef __cplusplus
}
#endif
#endif

#endif
