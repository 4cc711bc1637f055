/* __qalto_sse4_strpbrk: strpbrk for compiled callers, sets of any length.
 *
 *   in:  rax  the string, rdx  the accept set
 *   out: rax  the first byte that is a set member, or null
 *   changes rax rcx rdx r9-r11 xmm0-xmm4 and the flags (not r8).
 *
 * SSE4_SET_SCAN of string.inc with control 0x62 (members). */

#include "string/string.inc"

ENTRY __qalto_sse4_strpbrk
	movq	%rax, %r9
	SSE4_SET_LOAD
	SSE4_SET_SCAN 0x62
	xorl	%eax, %eax
	cmpb	$0, (%r9)
	cmovneq	%r9, %rax
	ret
END __qalto_sse4_strpbrk
