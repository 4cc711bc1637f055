/* __qalto_sse2_strend: the address of a string's terminator, continuing
 * after the first aligned block, which the compiled caller has examined.
 *
 *   in:  rax  that block (any address inside it)
 *   out: rax  the address of the terminator
 *   changes rax rcx xmm0 and the flags. With one vector register, the zero
 *   vector is rebuilt each turn and the block compared as a memory operand. */

#include "string/string.inc"

ENTRY __qalto_sse2_strend
	andq	$-16, %rax
1:	addq	$16, %rax
	pxor	%xmm0, %xmm0
	pcmpeqb	(%rax), %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jz	1b
	bsfl	%ecx, %ecx
	addq	%rcx, %rax
	ret
END __qalto_sse2_strend
