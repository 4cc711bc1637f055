/* __qalto_sse2_strncmp: strncmp for compiled callers.
 *
 *   in:  rax  s1, rcx  s2, rdx  n
 *   out: eax  negative, zero or positive as s1 sorts before, with or after
 *             s2 in the first n bytes (bytes compared as unsigned)
 *   changes rax rcx rdx r8 r10 r11 xmm0 xmm1 xmm2 and the flags.
 *
 * The routine is STRNCMP_ROUTINE of string.inc. */

#include "string/string.inc"

	STRNCMP_ROUTINE sse2, %rcx, %ecx, %r11, %r11d
