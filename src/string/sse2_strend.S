/* __qalto_sse2_strend: the address of a string's terminator, continuing
 * after the first aligned block, which the compiled caller has examined.
 *
 *   in:  rax  that block (any address inside it)
 *   out: rax  the address of the terminator
 *   changes rax rcx xmm0 and the flags.
 *
 * As strlen, with one vector register: the zero vector is rebuilt for each
 * single block, and the chunks compare with a zero constant in memory. */

#include "string/string.inc"

ENTRY __qalto_sse2_strend
	andq	$-16, %rax
1:	addq	$16, %rax
	testl	$63, %eax
	jz	3f
2:	pxor	%xmm0, %xmm0
	pcmpeqb	(%rax), %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jz	1b
	bsfl	%ecx, %ecx
	addq	%rcx, %rax
	ret
3:	movdqa	(%rax), %xmm0
	pminub	16(%rax), %xmm0
	pminub	32(%rax), %xmm0
	pminub	48(%rax), %xmm0
	pcmpeqb	.Lzero16(%rip), %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jnz	2b
	addq	$64, %rax
	jmp	3b
END __qalto_sse2_strend

	ZERO16
