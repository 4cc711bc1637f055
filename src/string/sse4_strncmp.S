/* __qalto_sse4_strncmp: strncmp for compiled callers.
 *
 *   in:  rax  s1, rcx  s2, rdx  n
 *   out: eax  negative, zero or positive as s1 sorts before, with or after
 *             s2 in the first n bytes (bytes compared as unsigned)
 *   changes rax rcx rdx r8 r10 r11 xmm0 and the flags.
 *
 * STRNCMP_ROUTINE of string.inc, the SSE2 family's routine: the blocks
 * are compared with SSE2 instructions, and xmm1 and xmm2, which this
 * contract keeps, are borrowed through the red zone.
 */

#include "string/string.inc"

	STRNCMP_ROUTINE sse4, %r11, %r11d, %rcx, %ecx
