/* __qalto_sse4_strcpy: strcpy for compiled callers.
 *
 *   in:  rdx  destination, rcx  source
 *   out: none (rax is not touched)
 *   changes rcx rdx r10 r11 xmm0 and the flags.
 *
 * The source is read as by the SSE2 copies (string.inc, COPY_CORE); the
 * block tests compare with a zero constant so that xmm1 is kept.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strcpy
	movq	%rcx, %r11
	COPY_CORE COPY_STR, %rdx, %r11, none, %r10, %r10d, %r10w, %r10b, %rcx, %ecx, 9f, sse4
9:	ret
END __qalto_sse4_strcpy
