/* __qalto_sse2_strpbrk: strpbrk for compiled callers.
 *
 *   in:  rax  the string, rdx  the accept set
 *   out: rax  the first member of the set in the string, or null
 *   changes rax rcx rdx rsi rdi r8-r11 xmm0-xmm6 and the flags.
 *
 * The set is held in two vectors (at most 32 - m characters, m = set
 * address mod 16), and each string byte is broadcast and compared with
 * both. A longer set goes to the C library's strpbrk; xmm7-xmm15, which the
 * contract keeps and the C convention does not, are saved around it. */

#include "string/string.inc"

	SET_SCAN_ROUTINE strpbrk, %rax, jnz
.Lstopped:
	movq	%rsi, %rax
	ret
.Lended:
	xorl	%eax, %eax
	ret
	SET_SCAN_END strpbrk
