/* __qalto_sse2_strncmp: strncmp for compiled callers.
 *
 *   in:  rax  s1, rcx  s2, rdx  n
 *   out: eax  negative, zero or positive as s1 sorts before, with or after
 *             s2 in the first n bytes (bytes compared as unsigned)
 *   changes rax rcx rdx r8 r10 r11 xmm0 xmm1 xmm2 and the flags.
 *
 * The first 16 bytes are compared with two unaligned loads when neither
 * crosses a page, else s1 is brought to a 16-byte boundary byte by byte.
 * Then a block of s1 (aligned load) is compared with 16 bytes of s2
 * (unaligned load). The s2 load must not cross s2's page end, so the 16
 * bytes before a page end of s2 are compared byte by byte, which keeps s1
 * aligned. A block stops at
 * the first byte where the strings differ or s2 ends; s1's terminator
 * then either differs from s2's byte or equals s2's terminator.
 *
 * The result is the difference of the first differing bytes. */

#include "string/string.inc"

	/* One byte step: compare, stop on a difference or a common end, count n. */
	.macro BYTE_STEP
	movzbl	(%rax), %r8d
	movzbl	(%rcx), %r10d
	subl	%r10d, %r8d
	jnz	.Ldiff
	testl	%r10d, %r10d
	jz	.Lzero
	incq	%rax
	incq	%rcx
	decq	%rdx
	jz	.Lzero
	.endm

	/* r8d = bytes where s1's block (xmm0) and s2's (xmm1) differ or s2
	 * ends; ZF set when there is none. */
	.macro STOP_MASK
	pxor	%xmm2, %xmm2
	pcmpeqb	%xmm1, %xmm2		/* s2's zero bytes */
	pcmpeqb	%xmm1, %xmm0		/* equal bytes */
	pmovmskb %xmm0, %r8d
	pmovmskb %xmm2, %r10d
	xorl	$0xffff, %r8d		/* differing bytes */
	orl	%r10d, %r8d
	.endm

ENTRY __qalto_sse2_strncmp
	testq	%rdx, %rdx
	jz	.Lzero
	/* The first 16 bytes of both with unaligned loads, when neither load
	 * crosses a page; then s1 goes on from its next aligned block. */
	movl	%eax, %r8d
	andl	$4095, %r8d
	cmpl	$4080, %r8d
	ja	.Lhead
	movl	%ecx, %r8d
	andl	$4095, %r8d
	cmpl	$4080, %r8d
	ja	.Lhead
	movdqu	(%rax), %xmm0
	movdqu	(%rcx), %xmm1
	STOP_MASK
	jnz	.Lstop
	cmpq	$16, %rdx
	jbe	.Lzero
	movl	%eax, %r8d
	andl	$15, %r8d
	negq	%r8
	addq	$16, %r8		/* 1..16 bytes to s1's next aligned block */
	addq	%r8, %rax
	addq	%r8, %rcx
	subq	%r8, %rdx
	jmp	.Lblocks
.Lhead:
	testb	$15, %al
	jz	.Lblocks
	BYTE_STEP
	jmp	.Lhead

.Lcross:
	movl	$16, %r11d
1:	BYTE_STEP
	decl	%r11d
	jnz	1b
.Lblocks:
	movl	%ecx, %r8d
	andl	$4095, %r8d
	cmpl	$4080, %r8d
	ja	.Lcross
	movdqu	(%rcx), %xmm1
	movdqa	(%rax), %xmm0
	STOP_MASK
	jnz	.Lstop
	cmpq	$16, %rdx
	jbe	.Lzero
	subq	$16, %rdx
	addq	$16, %rax
	addq	$16, %rcx
	jmp	.Lblocks
.Lstop:
	bsfl	%r8d, %r8d
	cmpq	%rdx, %r8
	jae	.Lzero
	movzbl	(%rax, %r8), %eax
	movzbl	(%rcx, %r8), %ecx
	subl	%ecx, %eax
	ret
.Ldiff:
	movl	%r8d, %eax
	ret
.Lzero:
	xorl	%eax, %eax
	ret
END __qalto_sse2_strncmp
