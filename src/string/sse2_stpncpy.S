/* __qalto_sse2_stpncpy: stpncpy for compiled callers, without the zero fill.
 *
 *   in:  rax  destination, rdx  source, r8  n
 *   out: rax  destination + min(length, n), stpncpy's result
 *        r8   n - min(length, n), the zero bytes the caller writes from rax
 *   changes rax rcx rdx r8 r9 xmm0 xmm1 and the flags. */

#include "string/string.inc"

ENTRY __qalto_sse2_stpncpy
	COPY_CORE COPY_PNCPY, %rax, %rdx, %r8, %r9, %r9d, %r9w, %r9b, %rcx, %ecx, 9f
9:	ret
END __qalto_sse2_stpncpy
