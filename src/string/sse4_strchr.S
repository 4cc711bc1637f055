/* __qalto_sse4_strchr: the rest of strchr after the compiled caller has
 * examined the string's first aligned block and found neither the
 * character nor the terminator in it.
 *
 *   in:  rax  that block (any address inside it)
 *        xmm1 the character in all 16 bytes
 *   out: rax  the first match, or null
 *   changes rax rcx r10 r11 xmm0 and the flags.
 *
 * Control 0x02 (equal any, lowest index) with the character vector as the
 * set: bytes after the terminator are not valid, so only bytes of the
 * string match. The zero character continues as strend.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strchr
	movd	%xmm1, %ecx
	testb	%cl, %cl
	jz	__libkvr_sse4_strend
	andq	$-16, %rax
1:	addq	$16, %rax
	pcmpistri $0x02, (%rax), %xmm1
	jc	2f
	jnz	1b			/* ZF: the string ends in this block */
	xorl	%eax, %eax
	ret
2:	addq	%rcx, %rax
	ret
END __qalto_sse4_strchr
