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
 * finds the terminator. The first 64 bytes and the chunks as in strlen
 * (two chunks a turn); the chunk that holds a match or the terminator is
 * taken apart as four independent block tests. */

#include "string/string.inc"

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

/* The 64 bytes at rax as four blocks whose tests do not wait for each
 * other: jumps to 3f with rax at the first block that holds the character
 * or a zero byte and ecx its mask (labels 3, 7, 8, 9 in direction \d);
 * falls through when none does. */
	.macro FOUR_BLOCKS d
	pxor	%xmm2, %xmm2
	BLOCK_CHAR 0
	jnz	3\d
	BLOCK_CHAR 16
	jnz	7\d
	BLOCK_CHAR 32
	jnz	8\d
	BLOCK_CHAR 48
	jnz	9\d
	.endm

ENTRY __qalto_sse2_strchr
	andq	$-16, %rax
	NEXT_CHUNK_IN_PAGE %rax, %rcx, %ecx, 1f
	/* A short string ends in the 64 bytes after the examined block. */
	FOUR_BLOCKS f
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
	/* The chunks, with a zero vector in xmm3 and a second minimum in
	 * xmm4, lent through the red zone: one chunk to a 128-byte boundary,
	 * then two a turn, tested at once. */
5:	movdqu	%xmm3, -16(%rsp)
	movdqu	%xmm4, -32(%rsp)
	pxor	%xmm3, %xmm3
	testl	$64, %eax
	jz	12f
	CHAR_CHUNK %rax, %xmm2
	pcmpeqb	%xmm3, %xmm2
	pmovmskb %xmm2, %ecx
	testl	%ecx, %ecx
	jnz	11f
	addq	$64, %rax
	jmp	12f
13:	subq	$-128, %rax
12:	CHAR_CHUNK %rax, %xmm2
	CHAR_CHUNK %rax, %xmm4, 64
	pminub	%xmm2, %xmm4
	pcmpeqb	%xmm3, %xmm4
	pmovmskb %xmm4, %ecx
	testl	%ecx, %ecx
	jz	13b
	pcmpeqb	%xmm3, %xmm2		/* the first chunk's minimum */
	pmovmskb %xmm2, %ecx
	testl	%ecx, %ecx
	jnz	11f
	addq	$64, %rax
11:	movdqu	-16(%rsp), %xmm3
	movdqu	-32(%rsp), %xmm4
	FOUR_BLOCKS b
	jmp	2b
6:	xorl	%eax, %eax		/* the terminator comes first */
	ret
END __qalto_sse2_strchr
