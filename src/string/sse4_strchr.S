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
 * at once the same way, two a turn (xmm2 and xmm3, which the contract
 * keeps, are borrowed for it and restored from the red zone); a block at
 * a time in the 64 bytes after the examined block (four tests that do not
 * wait for each other, else up to the first chunk) and in the chunk that
 * stops the scan. PCMPISTRI (control 0x02) would give the same answer per
 * block with a longer latency. The zero character continues as strend.
 */

#include "string/string.inc"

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

/* The 64 bytes at rax as four blocks whose tests do not wait for each
 * other: jumps to 4 (direction \d) with rax at the first block that holds
 * the character or a zero byte and ecx its mask; falls through when none
 * does. */
	.macro FOUR_STOPS d
	BLOCK_STOP 0
	jnz	4\d
	BLOCK_STOP 16
	jnz	7\d
	BLOCK_STOP 32
	jnz	8\d
	BLOCK_STOP 48
	jnz	9\d
	.endm

ENTRY __qalto_sse4_strchr
	movd	%xmm1, %ecx
	testb	%cl, %cl
	jz	__libkvr_sse4_strend
	movdqu	%xmm2, -16(%rsp)
	andq	$-16, %rax
	NEXT_CHUNK_IN_PAGE %rax, %rcx, %ecx, 1f
	/* A short string ends in the 64 bytes after the examined block. */
	FOUR_STOPS f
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
	/* The chunks, with a second minimum in xmm3, also lent through the
	 * red zone: one chunk to a 128-byte boundary, then two a turn,
	 * tested at once. */
3:	movdqu	%xmm3, -32(%rsp)
	testl	$64, %eax
	jz	12f
	CHAR_CHUNK %rax, %xmm2
	pcmpeqb	__libkvr_zero16(%rip), %xmm2
	pmovmskb %xmm2, %ecx
	testl	%ecx, %ecx
	jnz	11f
	addq	$64, %rax
	jmp	12f
13:	subq	$-128, %rax
12:	CHAR_CHUNK %rax, %xmm2
	CHAR_CHUNK %rax, %xmm3, 64
	pminub	%xmm2, %xmm3
	pcmpeqb	__libkvr_zero16(%rip), %xmm3
	pmovmskb %xmm3, %ecx
	testl	%ecx, %ecx
	jz	13b
	pcmpeqb	__libkvr_zero16(%rip), %xmm2	/* the first chunk's minimum */
	pmovmskb %xmm2, %ecx
	testl	%ecx, %ecx
	jnz	11f
	addq	$64, %rax
11:	movdqu	-32(%rsp), %xmm3
	FOUR_STOPS b
	jmp	2b
5:	movdqu	-16(%rsp), %xmm2
	ret
END __qalto_sse4_strchr
