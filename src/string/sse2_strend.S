/* __qalto_sse2_strend: the address of a string's terminator, continuing
 * after the first aligned block, which the compiled caller has examined.
 *
 *   in:  rax  that block (any address inside it)
 *   out: rax  the address of the terminator
 *   changes rax rcx xmm0 and the flags.
 *
 * Chunks as in strlen, with one vector register: the zero vector is rebuilt for each
 * single block, and the chunks compare with a zero constant in memory. */

#include "string/string.inc"

ENTRY __qalto_sse2_strend
	andq	$-16, %rax
	NEXT_CHUNK_IN_PAGE %rax, %rcx, %ecx, 1f
	CHUNK_ZERO %rax, %xmm0, .Lzero16(%rip), %ecx
	jnz	2f
	addq	$64, %rax
	andq	$-64, %rax
	jmp	3f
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
3:	CHUNK_ZERO %rax, %xmm0, .Lzero16(%rip), %ecx
	jnz	2b
	addq	$64, %rax
	jmp	3b
END __qalto_sse2_strend

	ZERO16
