/* __qalto_sse2_strspn: strspn for compiled callers.
 *
 *   in:  rcx  the string, rdx  the accept set
 *   out: rax  the length of the leading part made of members of the set
 *   changes rax rcx rdx rsi rdi r8-r11 xmm0-xmm6 and the flags.
 *
 * The set is held in two vectors (at most 32 - m characters, m = set
 * address mod 16), and each string byte is broadcast and compared with
 * both. A longer set goes to the C library's strspn; xmm7-xmm15, which the
 * contract keeps and the C convention does not, are saved around it. */

#include "string/string.inc"

	SET_SCAN_ROUTINE strspn, %rcx, jz
.Lstopped:
.Lended:
	movq	%rsi, %rax
	subq	%rdi, %rax
	ret
	SET_SCAN_END strspn
