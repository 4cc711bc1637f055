/* __qalto_sse4_stpncpy: stpncpy for compiled callers, without the zero fill.
 *
 *   in:  rax  destination, rdx  source, r8  n
 *   out: rax  destination + min(length, n)
 *        r8   n - min(length, n), which the caller fills with zeros from rax
 *   changes rax rcx rdx r8 r9 r10 r11 xmm0 and the flags.
 *
 * The source is read as by the SSE2 copies (string.inc, COPY_CORE); the
 * block tests compare with a zero constant so that xmm1 is kept.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_stpncpy
	COPY_CORE COPY_PNCPY, %rax, %rdx, %r8, %r9, %r9d, %r9w, %r9b, %rcx, %ecx, 9f, sse4
9:	ret
END __qalto_sse4_stpncpy
