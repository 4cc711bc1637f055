/* __qalto_sse2_strlen: the rest of strlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it), rdx  the string's start
 *   out: rax  the length
 *   changes rax rcx xmm0 xmm1 and the flags; everything else is kept. */

#include "string/string.inc"

ENTRY __qalto_sse2_strlen
	andq	$-16, %rax
	pxor	%xmm0, %xmm0
1:	addq	$16, %rax
	movdqa	(%rax), %xmm1
	pcmpeqb	%xmm0, %xmm1
	pmovmskb %xmm1, %ecx
	testl	%ecx, %ecx
	jz	1b
	bsfl	%ecx, %ecx
	addq	%rcx, %rax
	subq	%rdx, %rax
	ret
END __qalto_sse2_strlen
