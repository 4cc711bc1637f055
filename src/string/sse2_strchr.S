/* __qalto_sse2_strchr: the rest of strchr after the compiled caller has
 * examined the string's first aligned block and found neither the
 * character nor the terminator.
 *
 *   in:  rax  that block (any address inside it)
 *        xmm1 the character in all 16 bytes
 *   out: rax  the first match, or null when the terminator comes first
 *   changes rax rcx r10 xmm0 xmm2 and the flags.
 *
 * A match at the terminator's own index counts, so the zero character
 * finds the terminator. */

#include "string/string.inc"

ENTRY __qalto_sse2_strchr
	andq	$-16, %rax
1:	addq	$16, %rax
	pxor	%xmm2, %xmm2
	pcmpeqb	(%rax), %xmm2
	movdqa	(%rax), %xmm0
	pcmpeqb	%xmm1, %xmm0
	pmovmskb %xmm2, %r10d
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jnz	2f
	testl	%r10d, %r10d
	jz	1b
	xorl	%eax, %eax		/* terminator, no match */
	ret
2:	bsfl	%ecx, %ecx		/* first match */
	testl	%r10d, %r10d
	jz	3f
	bsfl	%r10d, %r10d		/* first zero byte */
	cmpl	%ecx, %r10d
	jb	4f
3:	addq	%rcx, %rax
	ret
4:	xorl	%eax, %eax		/* the terminator comes first */
	ret
END __qalto_sse2_strchr
