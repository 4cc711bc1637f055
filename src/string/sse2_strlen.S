/* __qalto_sse2_strlen: the rest of strlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it), rdx  the string's start
 *   out: rax  the length
 *   changes rax rcx xmm0 xmm1 and the flags; everything else is kept.
 *
 * The 64 bytes right after the examined block, if they stay in the page,
 * as four single blocks tested independently (else single blocks up to a
 * 64-byte boundary); then 64-byte chunks at 64-byte boundaries, which
 * never straddle a page, tested at once through the byte-wise minimum of
 * their four blocks. The chunk with the terminator is taken apart by the
 * single-block loop. */

#include "string/string.inc"

ENTRY __qalto_sse2_strlen
	andq	$-16, %rax
	pxor	%xmm0, %xmm0
	NEXT_CHUNK_IN_PAGE %rax, %rcx, %ecx, 1f
	HEAD_BLOCKS %rax, %xmm1, %ecx, 4f
	addq	$64, %rax
	andq	$-64, %rax
	jmp	3f
1:	addq	$16, %rax
	testl	$63, %eax
	jz	3f
2:	movdqa	(%rax), %xmm1
	pcmpeqb	%xmm0, %xmm1
	pmovmskb %xmm1, %ecx
	testl	%ecx, %ecx
	jz	1b
4:	bsfl	%ecx, %ecx
	addq	%rcx, %rax
	subq	%rdx, %rax
	ret
3:	CHUNK_ZERO %rax, %xmm1, %xmm0, %ecx
	jnz	2b
	addq	$64, %rax
	jmp	3b
END __qalto_sse2_strlen
