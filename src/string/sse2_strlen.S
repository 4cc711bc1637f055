/* __qalto_sse2_strlen: the rest of strlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it), rdx  the string's start
 *   out: rax  the length
 *   changes rax rcx xmm0 xmm1 and the flags; everything else is kept.
 *
 * Single blocks up to a 64-byte boundary, then 64-byte chunks tested at
 * once through the byte-wise minimum of their four blocks (a chunk never
 * straddles a page); the chunk with the terminator is taken apart by the
 * single-block loop. */

#include "string/string.inc"

ENTRY __qalto_sse2_strlen
	andq	$-16, %rax
	pxor	%xmm0, %xmm0
1:	addq	$16, %rax
	testl	$63, %eax
	jz	3f
2:	movdqa	(%rax), %xmm1
	pcmpeqb	%xmm0, %xmm1
	pmovmskb %xmm1, %ecx
	testl	%ecx, %ecx
	jz	1b
	bsfl	%ecx, %ecx
	addq	%rcx, %rax
	subq	%rdx, %rax
	ret
3:	movdqa	(%rax), %xmm1
	pminub	16(%rax), %xmm1
	pminub	32(%rax), %xmm1
	pminub	48(%rax), %xmm1
	pcmpeqb	%xmm0, %xmm1
	pmovmskb %xmm1, %ecx
	testl	%ecx, %ecx
	jnz	2b
	addq	$64, %rax
	jmp	3b
END __qalto_sse2_strlen
