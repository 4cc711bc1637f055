/* addsubq.L, the body of __addq and __subq on 64-bit words:
 *
 *   rdi result, rsi a, rdx b, rcx 0 or the sign bit: r = a + b with b's
 *   sign flipped by rcx.
 *
 * It settles the common case in straight-line code without a stack frame:
 * normal operands whose exponents differ by at most 63 and lie far enough
 * below overflow, except a difference of magnitudes whose exponents differ
 * by less than 2 (it may cancel). Everything else goes with the arguments
 * untouched to the magnitude routines addq_abs.L and subq_abs.L, picked by
 * the signs. Results and flags are those of the magnitude routines: the
 * same 192-bit sum (significand and a round word whose bit 0 is sticky),
 * the same normalisation and the same rounding decision. */

#include "common/asm.inc"

	.section .rodata
	.p2align 4
/* The rounding probe: (1, -1) + (0.75, -0.75) units in the last place of
 * 1. The lowest fraction bits of the two lanes tell the mode (see
 * rounding_mode_raising_inexact in quad.h); the operation raises inexact. */
.Lprobe_one:
	.double	1.0, -1.0
.Lprobe_part:
	.quad	0x3ca8000000000000, 0xbca8000000000000
/* By probe bits * 2 + sign: the addend that makes the round word carry
 * exactly when the magnitude goes up, and the mask of the lowest kept bit
 * that is added to it (ties to even in nearest mode). */
.Lround_addends:
	.quad	0, 0, 0, 0			/* toward zero */
	.quad	-1, 0, 0, 0			/* up */
	.quad	0, 0, -1, 0			/* down */
	.quad	0x7fffffffffffffff, 1, 0x7fffffffffffffff, 1	/* nearest */

ENTRY_HIDDEN addsubq.L
	movq	8(%rsi), %r8			/* a's high word */
	movq	8(%rdx), %r9			/* b's high word */
	xorq	%r9, %rcx
	xorq	%r8, %rcx			/* bit 63: the magnitudes are subtracted */
	movq	%r8, %r10
	shrq	$48, %r10
	andl	$0x7fff, %r10d			/* ea */
	movq	%r9, %r11
	shrq	$48, %r11
	andl	$0x7fff, %r11d			/* eb */
	leal	-1(%r10), %eax
	cmpl	$0x7ffb, %eax
	ja	.Lrest
	leal	-1(%r11), %eax
	cmpl	$0x7ffb, %eax
	ja	.Lrest
	movl	%r10d, %eax
	subl	%r11d, %eax			/* ea - eb */
	leal	63(%rax), %r11d
	cmpl	$126, %r11d
	ja	.Lrest				/* exponents more than 63 apart */
	leal	1(%rax), %r11d
	cmpl	$2, %r11d
	ja	1f
	testq	%rcx, %rcx
	js	.Lrest				/* a difference that may cancel */
1:	movq	%r8, %r11			/* the result's sign: a's ... */
	movq	(%rsi), %rsi			/* a's low word */
	movq	(%rdx), %rdx			/* b's low word */
	testl	%eax, %eax
	jns	2f
	/* b has the larger exponent: the operands change places, and a
	 * difference takes the sign opposite to a's. */
	negl	%eax
	addl	%eax, %r10d			/* eb */
	xorq	%rcx, %r11
	xchgq	%rsi, %rdx
	xchgq	%r8, %r9
2:	/* r8:rsi the larger operand, r9:rdx the smaller, eax the exponent
	 * difference d, r10d the larger exponent. r10 becomes the sign, the
	 * working exponent (at bit 48) and, in bit 0 for now, whether the
	 * magnitudes are subtracted. */
	decl	%r10d
	shlq	$48, %r10
	shrq	$63, %r11
	shlq	$63, %r11
	orq	%r11, %r10
	shrq	$63, %rcx
	orq	%rcx, %r10
	movl	%eax, %ecx
	movabsq	$0xffffffffffff, %r11
	andq	%r11, %r8
	andq	%r11, %r9
	incq	%r11				/* the implicit bit */
	orq	%r11, %r8
	orq	%r11, %r9
	/* The smaller operand shifted right by d into r9:rdx, the bits
	 * shifted out in the round word rax (x << 1 << (63 - d) is
	 * x << (64 - d), and 0 for d = 0). */
	movq	%rdx, %rax
	movq	%r9, %r11
	shrq	%cl, %rdx
	shrq	%cl, %r9
	xorl	$63, %ecx
	addq	%rax, %rax
	shlq	%cl, %rax
	addq	%r11, %r11
	shlq	%cl, %r11
	orq	%r11, %rdx
	/* A subtraction adds the 192-bit two's complement. */
	movl	%r10d, %ecx			/* 1 for a subtraction */
	xorq	%rcx, %r10
	negq	%rcx
	xorq	%rcx, %rax
	xorq	%rcx, %rdx
	xorq	%rcx, %r9
	negq	%rcx
	addq	%rcx, %rax
	adcq	$0, %rdx
	adcq	$0, %r9
	addq	%rsi, %rdx
	adcq	%r8, %r9
	/* r9:rdx:rax with the leading bit at bit 48 of r9, or at 49 after a
	 * carry, or at 47 after a borrow from it. */
	movq	%r9, %rcx
	shrq	$48, %rcx
	cmpl	$1, %ecx
	jne	.Lshift
3:	addq	%r10, %r9
	testq	%rax, %rax
	jnz	.Lround
	movq	%rdx, (%rdi)
	movq	%r9, 8(%rdi)
	ret

.Lround:
	movapd	.Lprobe_one(%rip), %xmm0
	addpd	.Lprobe_part(%rip), %xmm0
	psllq	$63, %xmm0
	movmskpd %xmm0, %ecx
	movq	%r10, %rsi
	shrq	$63, %rsi
	leal	(%rsi,%rcx,2), %ecx
	shll	$4, %ecx
	leaq	.Lround_addends(%rip), %rsi
	movq	8(%rsi,%rcx), %r8
	andq	%rdx, %r8
	addq	(%rsi,%rcx), %r8
	addq	%r8, %rax			/* the carry: one unit up */
	adcq	$0, %rdx
	adcq	$0, %r9
	movq	%rdx, (%rdi)
	movq	%r9, 8(%rdi)
	ret

.Lshift:
	testl	%ecx, %ecx
	jz	4f
	/* A carry: one bit right; the bit shifted out of the round word
	 * stays as its sticky bit 0. */
	shrq	$1, %r9
	rcrq	$1, %rdx
	rcrq	$1, %rax
	sbbq	%rcx, %rcx
	andl	$1, %ecx
	orq	%rcx, %rax
	movabsq	$0x1000000000000, %rcx
	addq	%rcx, %r10
	jmp	3b
4:	/* A borrow: one bit left. */
	addq	%rax, %rax
	adcq	%rdx, %rdx
	adcq	%r9, %r9
	movabsq	$0x1000000000000, %rcx
	subq	%rcx, %r10
	jmp	3b

.Lrest:
	testq	%rcx, %rcx
	js	subq_abs.L@PLT
	jmp	addq_abs.L@PLT
END addsubq.L
