/* __qalto_sse2_strspn: strspn for compiled callers.
 *
 *   in:  rcx  the string, rdx  the accept set
 *   out: rax  the length of the leading part made of members of the set
 *   changes rax rcx rdx rsi rdi r8-r11 xmm0-xmm6 and the flags.
 *
 * Sets of up to 4 characters (strspn: 5) are compared with whole string
 * blocks; longer ones go through a 256-byte table (SET2_ROUTINE of
 * string.inc). */

#include "string/string.inc"

	SET2_ROUTINE strspn, %rcx, stop_other
.Lstopped:
	movq	%rsi, %rax
	subq	%rdi, %rax
	ret
END __qalto_sse2_strspn
