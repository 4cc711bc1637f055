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
 * finds the terminator. The first 64 bytes and the chunks as in strlen;
 * the chunk that holds a match or the terminator is taken apart block by
 * block, each block tested the chunk's way. */

#include "string/string.inc"

/* ZF clear when the 64 bytes at \p hold the character (xmm1) or a zero
 * byte: min(x ^ c, x) is zero exactly there. Uses xmm0, xmm2, ecx; xmm3
 * is zero (lent to the chunk loop). */
	.macro CHUNK_CHAR p
	movdqa	(\p), %xmm2
	pxor	%xmm1, %xmm2
	pminub	(\p), %xmm2
	.irp off, 16, 32, 48
	movdqa	\off(\p), %xmm0
	pxor	%xmm1, %xmm0
	pminub	\off(\p), %xmm0
	pminub	%xmm0, %xmm2
	.endr
	pcmpeqb	%xmm3, %xmm2
	pmovmskb %xmm2, %ecx
	testl	%ecx, %ecx
	.endm

/* ZF clear when the block at \off(%rax) holds the character or a zero
 * byte, with ecx the mask of those bytes. xmm2 is zero; uses xmm0. */
	.macro BLOCK_CHAR off
	movdqa	\off(%rax), %xmm0
	pxor	%xmm1, %xmm0
	pminub	\off(%rax), %xmm0
	pcmpeqb	%xmm2, %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	.endm

ENTRY __qalto_sse2_strchr
	andq	$-16, %rax
	NEXT_CHUNK_IN_PAGE %rax, %rcx, %ecx, 1f
	/* The 64 bytes after the examined block as four blocks whose tests
	 * do not wait for each other: a short string ends there. */
	pxor	%xmm2, %xmm2
	BLOCK_CHAR 0
	jnz	3f
	BLOCK_CHAR 16
	jnz	7f
	BLOCK_CHAR 32
	jnz	8f
	BLOCK_CHAR 48
	jnz	9f
	addq	$64, %rax
	andq	$-64, %rax
	jmp	5f
7:	addq	$16, %rax
	jmp	3f
8:	addq	$32, %rax
	jmp	3f
9:	addq	$48, %rax
	jmp	3f
1:	addq	$16, %rax
	testl	$63, %eax
	jz	5f
	/* A block: min(x ^ c, x) is zero at the first match or zero byte;
	 * the byte there is the character (also the zero character) or the
	 * terminator. */
2:	movdqa	(%rax), %xmm0
	pxor	%xmm1, %xmm0
	pminub	(%rax), %xmm0
	pxor	%xmm2, %xmm2
	pcmpeqb	%xmm2, %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jz	1b
3:	bsfl	%ecx, %ecx
	addq	%rcx, %rax
	movd	%xmm1, %ecx
	cmpb	%cl, (%rax)
	jne	6f
	ret
	/* The chunks, with a zero vector in xmm3, lent through the red zone. */
5:	movdqu	%xmm3, -16(%rsp)
	pxor	%xmm3, %xmm3
10:	CHUNK_CHAR %rax
	jnz	11f
	addq	$64, %rax
	jmp	10b
11:	movdqu	-16(%rsp), %xmm3
	jmp	2b
6:	xorl	%eax, %eax		/* the terminator comes first */
	ret
END __qalto_sse2_strchr
