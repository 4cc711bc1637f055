/* __qalto_sse4_strcspn: strcspn for compiled callers, sets of any length.
 *
 *   in:  rcx  the string, rdx  the reject set
 *   out: rax  the length of the string's first part without set members
 *   changes rax rcx rdx r8-r11 xmm0-xmm4 and the flags.
 *
 * SSE4_SET_SCAN of string.inc with control 0x62 (members). */

#include "string/string.inc"

ENTRY __qalto_sse4_strcspn
	movq	%rcx, %r8
	movq	%rcx, %r9
	SSE4_SET_LOAD
	SSE4_SET_SCAN 0x62
	movq	%r9, %rax
	subq	%r8, %rax
	ret
END __qalto_sse4_strcspn
