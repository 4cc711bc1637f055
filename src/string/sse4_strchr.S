/* __qalto_sse4_strchr: the rest of strchr after the compiled caller has
 * examined the string's first aligned block and found neither the
 * character nor the terminator in it.
 *
 *   in:  rax  that block (any address inside it)
 *        xmm1 the character in all 16 bytes
 *   out: rax  the first match, or null
 *   changes rax rcx r10 r11 xmm0 and the flags.
 *
 * The byte-wise minimum of a block and the block XOR the character is
 * zero where the string ends or matches, so its first zero byte is the
 * answer: a match, or the terminator (null). 64-byte chunks are tested
 * at once the same way (xmm2, which the contract keeps, is borrowed for
 * it and restored from the red zone); a block at a time in the 64 bytes
 * after the examined block (four tests that do not wait for each other,
 * else up to the first chunk) and in the chunk that stops the scan. PCMPISTRI (control 0x02)
 * would give the same answer per block with a longer latency. The zero
 * character continues as strend.
 */

#include "string/string.inc"

/* ZF clear when the 64 bytes at \p (aligned, in one page) hold the
 * character of xmm1 or a zero byte. Uses rcx, xmm0 and xmm2. */
	.macro CHUNK_STOP p
	movdqa	(\p), %xmm0
	pxor	%xmm1, %xmm0
	pminub	(\p), %xmm0
	.irp off, 16, 32, 48
	movdqa	\off(\p), %xmm2
	pxor	%xmm1, %xmm2
	pminub	\off(\p), %xmm2
	pminub	%xmm2, %xmm0
	.endr
	pxor	%xmm2, %xmm2
	pcmpeqb	%xmm2, %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	.endm

/* ZF clear when the block at \off(%rax) holds the character or a zero
 * byte, with ecx the mask of those bytes. Uses xmm0. */
	.macro BLOCK_STOP off
	movdqa	\off(%rax), %xmm0
	pxor	%xmm1, %xmm0
	pminub	\off(%rax), %xmm0
	pcmpeqb	__libkvr_zero16(%rip), %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	.endm

ENTRY __qalto_sse4_strchr
	movd	%xmm1, %ecx
	testb	%cl, %cl
	jz	__libkvr_sse4_strend
	movdqu	%xmm2, -16(%rsp)
	andq	$-16, %rax
	NEXT_CHUNK_IN_PAGE %rax, %rcx, %ecx, 1f
	/* The 64 bytes after the examined block as four blocks whose tests
	 * do not wait for each other: a short string ends there. */
	BLOCK_STOP 0
	jnz	4f
	BLOCK_STOP 16
	jnz	7f
	BLOCK_STOP 32
	jnz	8f
	BLOCK_STOP 48
	jnz	9f
	addq	$64, %rax
	andq	$-64, %rax
	jmp	3f
7:	addq	$16, %rax
	jmp	4f
8:	addq	$32, %rax
	jmp	4f
9:	addq	$48, %rax
	jmp	4f
1:	addq	$16, %rax
	testl	$63, %eax
	jz	3f
	/* A block: min(x ^ c, x) is zero at the first match or zero byte;
	 * the byte there tells which (the character is not zero here). */
2:	movdqa	(%rax), %xmm0
	pxor	%xmm1, %xmm0
	pminub	(%rax), %xmm0
	pcmpeqb	__libkvr_zero16(%rip), %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jz	1b
4:	bsfl	%ecx, %ecx
	addq	%rcx, %rax
	cmpb	$0, (%rax)
	jne	5f
	xorl	%eax, %eax		/* the terminator comes first */
	jmp	5f
3:	CHUNK_STOP %rax
	jnz	2b
	addq	$64, %rax
	jmp	3b
5:	movdqu	-16(%rsp), %xmm2
	ret
END __qalto_sse4_strchr
