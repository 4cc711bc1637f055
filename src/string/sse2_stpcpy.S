/* __qalto_sse2_stpcpy: stpcpy for compiled callers.
 *
 *   in:  rax  destination, rdx  source
 *   out: rax  the address of the terminator written
 *   changes rax rcx rdx r10 xmm0 xmm1 and the flags. */

#include "string/string.inc"

ENTRY __qalto_sse2_stpcpy
	COPY_CORE COPY_STR, %rax, %rdx, none, %r10, %r10d, %r10w, %r10b, %rcx, %ecx, 9f
9:	ret
END __qalto_sse2_stpcpy
