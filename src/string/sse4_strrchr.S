/* __qalto_sse4_strrchr: the rest of strrchr after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rdx  that block (any address inside it)
 *        xmm1 the character in all 16 bytes
 *        rax  the last match in that block, or null
 *   out: rax  the last match, or null
 *   changes rax rcx rdx xmm0 and the flags.
 *
 * Control 0x42 (equal any, highest index): only bytes before the
 * terminator are valid. The zero character continues as strend.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strrchr
	movd	%xmm1, %ecx
	testb	%cl, %cl
	jz	3f
	andq	$-16, %rdx
1:	addq	$16, %rdx
	pcmpistri $0x42, (%rdx), %xmm1
	jnc	2f
	leaq	(%rdx, %rcx), %rax
2:	jnz	1b			/* ZF: the string ends in this block */
	ret
3:	movq	%rdx, %rax
	jmp	__libkvr_sse4_strend
END __qalto_sse4_strrchr
