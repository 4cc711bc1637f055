/* __qalto_sse2_strpbrk: strpbrk for compiled callers.
 *
 *   in:  rax  the string, rdx  the accept set
 *   out: rax  the first member of the set in the string, or null
 *   changes rax rcx rdx rsi rdi r8-r11 xmm0-xmm6 and the flags.
 *
 * Sets of up to 4 characters (strspn: 5) are compared with whole string
 * blocks; longer ones go through a 256-byte table (SET2_ROUTINE of
 * string.inc). */

#include "string/string.inc"

	SET2_ROUTINE strpbrk, %rax, stop_member
.Lstopped:
	xorl	%eax, %eax
	cmpb	$0, (%rsi)
	cmovneq	%rsi, %rax		/* null at the terminator */
	ret
END __qalto_sse2_strpbrk
