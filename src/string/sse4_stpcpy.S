/* __qalto_sse4_stpcpy: stpcpy for compiled callers.
 *
 *   in:  rax  destination, rdx  source
 *   out: rax  the address of the terminator written
 *   changes rax rcx rdx r10 xmm0 and the flags.
 *
 * The source is read as by the SSE2 copies (string.inc, COPY_CORE); the
 * block tests compare with a zero constant so that xmm1 is kept.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_stpcpy
	COPY_CORE COPY_STR, %rax, %rdx, none, %r10, %r10d, %r10w, %r10b, %rcx, %ecx, 9f, sse4
9:	ret
END __qalto_sse4_stpcpy
