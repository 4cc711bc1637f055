/* __qalto_sse4_strspn: strspn for compiled callers, sets of any length.
 *
 *   in:  rcx  the string, rdx  the accept set
 *   out: rax  the length of the string's first part of set members
 *   changes rax rcx rdx r8-r11 xmm0-xmm4 and the flags.
 *
 * SSE4_SET_SCAN of string.inc with control 0x72 (valid non-members). */

#include "string/string.inc"

ENTRY __qalto_sse4_strspn
	movq	%rcx, %r8
	movq	%rcx, %r9
	SSE4_SET_LOAD
	SSE4_SET_SCAN 0x72
	movq	%r9, %rax
	subq	%r8, %rax
	ret
END __qalto_sse4_strspn
