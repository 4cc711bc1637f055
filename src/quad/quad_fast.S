/* The common cases of addition, subtraction, multiplication and division
 * on 64-bit words, in straight-line code without a stack frame: the body
 * of __addq and __subq (addsubq.L), __mulq.L and __divq.L. What they leave
 * aside goes with the arguments untouched to the routines that handle
 * every operand (addq_abs.L, subq_abs.L, mulq_rest.L, divq_rest.L).
 * Results and flags are theirs: the same exact intermediate (significand
 * and a round word whose lower bits are non-zero when anything further was
 * discarded) and the same rounding decision.
 *
 * addsubq.L: rdi result, rsi a, rdx b, rcx 0 or the sign bit: r = a + b
 * with b's sign flipped by rcx. Its common case: normal operands whose
 * exponents differ by at most 63 and lie far enough below overflow; a
 * difference of magnitudes whose exponents differ by less than 2 (it may
 * cancel) only when it is not 0, loses fewer than 50 bits and stays
 * normal.
 *
 * __mulq.L: rdi result, rsi a, rdx b. Its common case: normal operands and
 * a product in the normal range that rounding cannot carry out of it.
 *
 * __divq.L: rdi result, rsi a, rdx b. Its common case: normal operands and
 * a quotient in the normal range that rounding cannot carry out of it; the
 * rest goes to divq_rest.L. */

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
 * exactly when the magnitude goes up, and 64 bytes on, the mask of the
 * lowest kept bit that is added to it (ties to even in nearest mode). The
 * pairs of entries: toward zero, up, down, nearest. */
.Lround_addends:
	.quad	0, 0, -1, 0, 0, -1, 0x7fffffffffffffff, 0x7fffffffffffffff
	.quad	0, 0, 0, 0, 0, 0, 1, 1

/* r10d and r11d: the biased exponents of the high words in r8 and r9; to
 * \rest unless both lie in 1..\max + 1. eax changes. */
.macro EXPONENTS_IN_RANGE max, rest
	leaq	(%r8,%r8), %r10
	shrq	$49, %r10			/* ea */
	leaq	(%r9,%r9), %r11
	shrq	$49, %r11			/* eb */
	leal	-1(%r10), %eax
	cmpl	$\max, %eax
	ja	\rest
	leal	-1(%r11), %eax
	cmpl	$\max, %eax
	ja	\rest
.endm

/* The probe into xmm0, its lowest fraction bits moved to the sign
 * positions; raises inexact. Where the result is known to be inexact
 * early, it goes there, ahead of the work the rounding waits for. */
.macro PROBE
	movapd	.Lprobe_one(%rip), %xmm0
	addpd	.Lprobe_part(%rip), %xmm0
	psllq	$63, %xmm0
.endm

/* Rounds the significand hi:lo up by one unit where the running rounding
 * mode and the round word rw say so (ties to even in nearest mode), and
 * raises inexact through the probe. sign: the result's sign in bit 63
 * (destroyed); tab and t are scratch; ecx and xmm0 change. */
.macro ROUND_BY_MODE sign, rw, lo, hi, tab, t
	PROBE
	ROUND_PROBED \sign, \rw, \lo, \hi, \tab, \t
.endm

/* ROUND_BY_MODE after PROBE. */
.macro ROUND_PROBED sign, rw, lo, hi, tab, t
	movmskpd %xmm0, %ecx
	shrq	$63, \sign
	leal	(\sign,%rcx,2), %ecx
	leaq	.Lround_addends(%rip), \tab
	movq	64(\tab,%rcx,8), \t
	andq	\lo, \t
	addq	(\tab,%rcx,8), \t
	addq	\t, \rw			/* the carry: one unit up */
	adcq	$0, \lo
	adcq	$0, \hi
.endm

/* ROUND_PROBED where the round word is known not to be exactly one half
 * (its top bit alone): no tie arises, the lowest kept bit plays no part,
 * and the carry comes from the round word and the addend alone. */
.macro ROUND_PROBED_NT sign, rw, lo, hi, tab
	movmskpd %xmm0, %ecx
	shrq	$63, \sign
	leal	(\sign,%rcx,2), %ecx
	leaq	.Lround_addends(%rip), \tab
	addq	(\tab,%rcx,8), \rw		/* the carry: one unit up */
	adcq	$0, \lo
	adcq	$0, \hi
.endm

/* The end of addsubq.L: the two's complement where the magnitudes are
 * subtracted, the sum, its normalisation, rounding and store. probed: 1
 * where PROBE has run (the round word is then never 0); sfx names the
 * labels. */
.macro ADD_TAIL probed, sfx
	/* A subtraction adds the 192-bit two's complement: the words
	 * inverted, and the 1 as the carry into the lowest, in the same
	 * chain that adds the larger operand (whose round word is 0). */
	xorq	%r11, %rax
	xorq	%r11, %rdx
	xorq	%r11, %r9
	btl	$0, %r11d			/* the carry: 1 for a subtraction */
	adcq	$0, %rax
	adcq	%rsi, %rdx
	adcq	%r8, %r9
	/* r9:rdx:rax with the leading bit at bit 48 of r9, or at 49 after a
	 * carry, or at 47 after a borrow from it. */
	movq	%r9, %rcx
	shrq	$48, %rcx
	cmpl	$1, %ecx
	jne	.Lshift\sfx
.Lpack\sfx:
	addq	%r10, %r9
	.if \probed
	ROUND_PROBED_NT %r10, %rax, %rdx, %r9, %rsi
	.else
	testq	%rax, %rax
	jnz	.Lround\sfx
	movq	%rdx, (%rdi)
	movq	%r9, 8(%rdi)
	ret

.Lround\sfx:
	movq	%r10, %rsi
	ROUND_BY_MODE %rsi, %rax, %rdx, %r9, %rsi, %r8
	.endif
	movq	%rdx, (%rdi)
	movq	%r9, 8(%rdi)
	ret

.Lshift\sfx:
	testl	%ecx, %ecx
	jz	.Lborrow\sfx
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
	jmp	.Lpack\sfx
.Lborrow\sfx:	/* A borrow: one bit left. */
	addq	%rax, %rax
	adcq	%rdx, %rdx
	adcq	%r9, %r9
	movabsq	$0x1000000000000, %rcx
	subq	%rcx, %r10
	.if \probed
	/* Only here can the round word become exactly one half. */
	leaq	(%rax,%rax), %rcx
	testq	%rcx, %rcx
	jz	.Ltie\sfx
	.endif
	jmp	.Lpack\sfx
	.if \probed
.Ltie\sfx:
	addq	%r10, %r9
	ROUND_PROBED %r10, %rax, %rdx, %r9, %rsi, %r8
	movq	%rdx, (%rdi)
	movq	%r9, 8(%rdi)
	ret
	.endif
.endm

ENTRY_HIDDEN addsubq.L
	movq	8(%rsi), %r8			/* a's high word */
	movq	8(%rdx), %r9			/* b's high word */
	xorq	%r9, %rcx
	xorq	%r8, %rcx			/* bit 63: the magnitudes are subtracted */
	EXPONENTS_IN_RANGE 0x7ffb, .Lrest
	movl	%r10d, %eax
	subl	%r11d, %eax			/* ea - eb */
	leal	63(%rax), %r11d
	cmpl	$126, %r11d
	ja	.Lrest				/* exponents more than 63 apart */
	leal	1(%rax), %r11d
	cmpl	$2, %r11d
	ja	1f
	testq	%rcx, %rcx
	js	.Lcancel			/* a difference that may cancel */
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
	 * difference d, r10d the larger exponent, r11's bit 63 the result's
	 * sign and rcx's whether the magnitudes are subtracted. r10 becomes
	 * the sign and the working exponent (at bit 48), r11 the mask of a
	 * subtraction (all ones), away from the exponent's path so that the
	 * additions below need not wait for it. */
	decl	%r10d
	shlq	$48, %r10
	shrq	$63, %r11
	shlq	$63, %r11
	orq	%r11, %r10
	movq	%rcx, %r11
	sarq	$63, %r11
	movl	%eax, %ecx
	movabsq	$0xffffffffffff, %rax
	andq	%rax, %r8
	andq	%rax, %r9
	btsq	$48, %r8			/* the implicit bits */
	btsq	$48, %r9
	/* The smaller operand shifted right by d into r9:rdx, the bits
	 * shifted out in the round word rax (x << 1 << (63 - d) is
	 * x << (64 - d), and 0 for d = 0). */
	movq	%rdx, %rax
	shrdq	%cl, %r9, %rdx
	shrq	%cl, %r9
	xorl	$63, %ecx
	addq	%rax, %rax
	shlq	%cl, %rax
	/* A round word with any bit set below its top one stays non-zero
	 * through the normalisation below: the sum is inexact, and the probe
	 * goes here. */
	leaq	(%rax,%rax), %rcx
	testq	%rcx, %rcx
	jz	.Lfew
	PROBE
	ADD_TAIL 1, p
.Lfew:
	ADD_TAIL 0, n

/* A difference of magnitudes whose exponents differ by at most 1 (eax:
 * ea - eb, r10d: ea). With one guard bit, the operand of the larger
 * exponent (both when they are equal) goes one place left; the difference
 * of the two is then exact in 114 bits, negated when b's magnitude is the
 * larger. Its leading bit moves left by s places: when s > 0 the guard bit
 * becomes part of the significand and the result is exact, when s = 0 it
 * is the round word's first bit. A difference of 0, one that loses 50 bits
 * or more, and a subnormal result go to subq_abs.L. */
.Lcancel:
	movq	%rsi, -8(%rsp)			/* the arguments, out of the way (red zone) */
	movq	%rdx, -16(%rsp)
	movq	(%rsi), %rsi			/* a's low word */
	movq	(%rdx), %rdx			/* b's low word */
	movq	%r8, %r11
	shrq	$63, %r11			/* a's sign */
	movabsq	$0xffffffffffff, %rcx
	andq	%rcx, %r8
	andq	%rcx, %r9
	incq	%rcx				/* the implicit bit */
	orq	%rcx, %r8
	orq	%rcx, %r9
	movl	%eax, %ecx
	sarl	$31, %ecx
	incl	%ecx				/* 1 unless ea < eb */
	subl	%ecx, %r10d			/* the working exponent for s = 0 */
	shldq	%cl, %rsi, %r8
	shlq	%cl, %rsi
	movl	%eax, %ecx
	negl	%ecx
	sarl	$31, %ecx
	incl	%ecx				/* 1 unless ea > eb */
	shldq	%cl, %rdx, %r9
	shlq	%cl, %rdx
	subq	%rdx, %rsi
	sbbq	%r9, %r8
	sbbq	%rcx, %rcx			/* -1 when b's magnitude is the larger */
	xorq	%rcx, %rsi
	xorq	%rcx, %r8
	subq	%rcx, %rsi
	sbbq	%rcx, %r8
	andl	$1, %ecx
	xorl	%ecx, %r11d
	shlq	$63, %r11			/* the result's sign */
	bsrq	%r8, %rcx
	jz	.Lcancel_rest
	movl	$49, %eax
	subl	%ecx, %eax			/* s */
	jz	.Lcancel_none
	subl	%eax, %r10d
	js	.Lcancel_rest
	leal	-1(%rax), %ecx
	shldq	%cl, %rsi, %r8
	shlq	%cl, %rsi
	xorl	%eax, %eax
	jmp	.Lcancel_pack
.Lcancel_none:
	movq	%rsi, %rax
	shlq	$63, %rax
	shrdq	$1, %r8, %rsi
	shrq	$1, %r8
.Lcancel_pack:
	movq	%r8, %r9
	movq	%rsi, %rdx
	shlq	$48, %r10
	orq	%r11, %r10
	jmp	.Lpackn
.Lcancel_rest:
	movq	-8(%rsp), %rsi
	movq	-16(%rsp), %rdx
	jmp	subq_abs.L@PLT

.Lrest:
	testq	%rcx, %rcx
	js	subq_abs.L@PLT
	jmp	addq_abs.L@PLT
END addsubq.L

/* The rest of __mulq.L after the low partial product (xl * yl's high word
 * in rdi): the other three, the normalisation, rounding and store.
 * probed: 1 where PROBE has run, w0 not being 0; 0 where w0 is 0; sfx
 * names the labels. */
.macro MUL_TAIL probed, sfx
	/* r10: the sign and the working exponent at bit 48. */
	movq	%r8, %r11
	xorq	%r9, %r11
	shrq	$63, %r11
	shlq	$63, %r11
	shlq	$48, %r10
	orq	%r11, %r10
	movabsq	$0xffffffffffff, %r11
	andq	%r11, %r8
	andq	%r11, %r9
	incq	%r11				/* the implicit bit */
	orq	%r11, %r8			/* xh */
	orq	%r11, %r9			/* yh */
	addq	%r10, %r11
	movq	%r11, -16(%rsp)		/* the exponent one higher, for a product at bit 225 */
	/* The 226-bit product w3:w2:w1:w0: the two middle partial products
	 * summed first, then the high one, and the low one's high word. */
	movq	%rsi, %rax
	mulq	%r9				/* xl * yh, below 2^113 */
	movq	%rax, %rsi
	movq	%rdx, %r11
	movq	%r8, %rax
	mulq	%rcx				/* xh * yl, below 2^113 */
	addq	%rax, %rsi
	adcq	%rdx, %r11			/* r11:rsi the middle sum, below 2^114 */
	movq	%r8, %rax
	mulq	%r9				/* xh * yh, below 2^98 */
	movq	%rax, %r8
	movq	%rdx, %r9
	movq	%rdi, %rdx
	addq	%rsi, %rdx			/* w1 */
	adcq	%r11, %r8			/* w2 */
	adcq	$0, %r9				/* w3 */
	/* The product lies in [2^224, 2^226): its leading bit goes to bit 48
	 * of the high word, a shift left by 16, or by 15 (and one more in
	 * the exponent) when bit 225 is set. Both are formed with fixed
	 * shifts, the exponent added to each high word, and the bit picks one
	 * by conditional moves: nothing waits for a shift count. */
	movq	%r8, %rsi
	shrq	$48, %rsi
	addq	%r10, %rsi
	movq	%r8, %rdi
	shrq	$49, %rdi
	addq	-16(%rsp), %rdi
	movq	%r9, %rcx
	shlq	$16, %rcx
	addq	%rcx, %rsi			/* high word, shift 16 */
	movq	%r9, %rcx
	shlq	$15, %rcx
	addq	%rcx, %rdi			/* high word, shift 15 */
	movq	%rdx, %rcx
	shrq	$48, %rcx
	movq	%r8, %r11
	shlq	$16, %r11
	orq	%rcx, %r11			/* low word, shift 16 */
	movq	%rdx, %rcx
	shrq	$49, %rcx
	shlq	$15, %r8
	orq	%rcx, %r8			/* low word, shift 15 */
	shlq	$15, %rdx			/* round word, shift 15 */
	.if \probed
	orq	$1, %rdx			/* w0's sticky bit */
	.endif
	leaq	(%rdx,%rdx), %rcx		/* round word, shift 16: the sticky bit doubled */
	btq	$33, %r9			/* bit 225: w3 < 2^34 */
	movq	%rsi, %r9
	cmovcq	%rdi, %r9
	cmovncq	%r11, %r8
	cmovncq	%rcx, %rdx
	movq	-8(%rsp), %r11
	.if \probed
	ROUND_PROBED_NT %r10, %rdx, %r8, %r9, %r10	/* the sticky bit is set */
	.else
	testq	%rdx, %rdx
	jnz	.Lmul_round\sfx
	movq	%r8, (%r11)
	movq	%r9, 8(%r11)
	ret
.Lmul_round\sfx:
	ROUND_BY_MODE %r10, %rdx, %r8, %r9, %r10, %rsi
	.endif
	movq	%r8, (%r11)
	movq	%r9, 8(%r11)
	ret
.endm

ENTRY __mulq.L
	movq	8(%rsi), %r8			/* a's high word */
	movq	8(%rdx), %r9			/* b's high word */
	EXPONENTS_IN_RANGE 0x7ffd, .Lmul_rest
	leal	-16384(%r10,%r11), %r10d	/* the working exponent before normalising */
	cmpl	$32763, %r10d
	ja	.Lmul_rest
	movq	%rdi, -8(%rsp)			/* the result pointer, out of the way (red zone) */
	movq	(%rsi), %rsi			/* xl */
	movq	(%rdx), %rcx			/* yl */
	/* The low partial product first: the lowest word w0 of the product
	 * is its low word, and where it is not 0 the product is inexact and
	 * the probe goes here. */
	movq	%rsi, %rax
	mulq	%rcx				/* xl * yl */
	movq	%rdx, %rdi			/* its high word */
	testq	%rax, %rax
	jz	.Lmul_few
	PROBE
	MUL_TAIL 1, p
.Lmul_few:
	MUL_TAIL 0, n

.Lmul_rest:
	jmp	mulq_rest.L@PLT
END __mulq.L

/* The quotient, low word \lo and high word rdi, to the result whose
 * address the entry left below the stack pointer; then return. */
.macro DIV_STORE lo
	movq	-8(%rsp), %r11
	movq	\lo, (%r11)
	movq	%rdi, 8(%r11)
	ret
.endm

/* The quotient digits q1 (rdi) and q0 (\lo) packed with the sign and
 * working exponent r10: with s = 15 when q1's top bit is set (x > y, and
 * one more in the exponent), else 14, the high word q1 >> s (rdi), the low
 * word q1 << (64 - s) | q0 >> s (\lo), and the round word q0 << (64 - s)
 * (rsi). rcx and r8 change. Plain shifts in place of a double shift,
 * which costs several of them. */
.macro DIV_PACK lo
	movq	%rdi, %rcx
	shrq	$63, %rcx
	movq	%rcx, %r8
	shlq	$48, %r8
	addq	%r8, %r10
	addl	$14, %ecx
	movq	\lo, %rsi
	shrq	%cl, \lo
	movq	%rdi, %r8
	shrq	%cl, %rdi
	negl	%ecx
	shlq	%cl, %r8
	shlq	%cl, %rsi
	orq	%r8, \lo
	addq	%r10, %rdi
.endm

/* The quotient of the significands, x / y in (1/2, 2), as 2^63 x / y in
 * two 64-bit digits, each from one hardware divide by the divisor's top
 * word d1. The dividend is x << 14, below 2^127, so the first divide can
 * never overflow and starts without waiting for a comparison of x and y:
 * the first digit's top bit tells afterwards whether x > y, and the
 * significand is taken from bit 63 or 62 of it. The first digit is made
 * exact: the divide's quotient exceeds it by at most 2 (the low word d0 is
 * left out), and its remainder r against d1 gives the remainder against
 * all of the divisor, r * 2^64 - q * d0, whose borrow tells that d goes
 * back once, and its missing carry that it goes back twice; no branch on
 * the first, which is about as likely as not.
 *
 * The second digit q0 = floor(R 2^64 / d), R = u1:u0 the first digit's
 * remainder (0 <= R < d = d1:d0), is bounded by multiplication with the
 * reciprocal V = 2^64 + v = floor((2^128 - 1) / d1), from a second divide
 * that depends on nothing but d1 and so runs while the first digit is
 * corrected, not after it:
 * - With W = 2^128 / d1, W - 2 < V < W; B = u1 2^64 / d1 <= R / d1 < B + 2
 *   (u0 < 2^64 <= 2 d1), and t = floor(u1 V / 2^64) = u1 + hi(u1 v) lies in
 *   (B - 3, B] (u1 < 2^64), below 2^64 as u1 <= d1. So floor(R / d1) - 4
 *   <= t <= floor(R / d1), and floor(R / d1) lies in [q0, q0 + 2] (d0 / d1
 *   < 2): q = t + 4 is in [q0, q0 + 6]. Where t + 4 carries out, q0 is
 *   within 6 of 2^64 - 1, which rounds as q0 does (below).
 * - Unless bits 3 to 12 of q are all zero, its low 13 bits are at least 8,
 *   so q and q0 agree from bit 13 up and neither has zero low 13 bits:
 *   they round and are sticky alike, whichever 14 or 15 low bits form the
 *   round word. Where q is in doubt (about one quotient in a thousand,
 *   exact quotients among them) the digit is made exact by its remainder;
 *   an exact quotient (equal significands among them) is stored
 *   unrounded. */
ENTRY __divq.L
	movq	8(%rsi), %r8			/* a's high word */
	movq	8(%rdx), %r9			/* b's high word */
	movq	%rdi, -8(%rsp)			/* the result pointer, out of the way (red zone) */
	EXPONENTS_IN_RANGE 0x7ffd, .Ldiv_rest
	/* The working exponent for x < y, one less than for x > y: both
	 * must lie in range. */
	subl	%r11d, %r10d			/* ea - eb */
	addl	$0x3ffd, %r10d
	cmpl	$32763, %r10d
	ja	.Ldiv_rest
	/* Nothing goes aside from here on: the arguments may change. */
	movq	%r8, %r11
	xorq	%r9, %r11
	shrq	$63, %r11
	shlq	$63, %r11			/* the sign */
	shlq	$48, %r10
	orq	%r11, %r10			/* r10: the sign and the working exponent at bit 48 */
	movq	(%rsi), %rax			/* xl */
	movq	(%rdx), %rcx			/* yl */
	/* Equal significands and a divisor whose significand is 1 give exact
	 * quotients without a divide; both are tested first on the low words,
	 * a test that all but fails for other operands. */
	cmpq	%rcx, %rax
	je	.Ldiv_same_low
6:	testq	%rcx, %rcx
	jz	.Ldiv_y_low_0
7:	/* The divisor d = y << 15 (d1:d0 in r9:rcx), its top bit set, and the
	 * dividend n = x << 14 (rdx:rax), whose top word is below 2^63. Each
	 * top word is put together from two plain shifts and an or, which
	 * costs fewer steps than one double shift; the implicit bit is set
	 * where the lowest exponent bit lands (d1) or over a cleared top
	 * (n1). */
	movq	%rcx, %r11
	shrq	$49, %r11
	shlq	$15, %r9
	orq	%r11, %r9
	btsq	$63, %r9
	shlq	$15, %rcx
	movq	%rax, %r11
	shrq	$50, %r11
	movq	%r8, %rdx
	shlq	$16, %rdx
	shrq	$2, %rdx
	orq	%r11, %rdx
	btsq	$62, %rdx
	shlq	$14, %rax
	divq	%r9
	/* The remainder against all of d, r * 2^64 - q * d0 (rsi:rax),
	 * negative on a borrow: then d is added back once, and once more
	 * when that does not carry out. */
	movq	%rax, %rdi			/* q */
	movq	%rdx, %rsi			/* r */
	mulq	%rcx
	negq	%rax
	sbbq	%rdx, %rsi
	sbbq	%r8, %r8
	movq	%rcx, %rdx
	andq	%r8, %rdx
	movq	%r9, %r11
	andq	%r8, %r11
	addq	%rdx, %rax
	adcq	%r11, %rsi
	sbbq	%rdx, %rdx
	addq	%r8, %rdi
	cmpq	%rdx, %r8
	jne	.Ldiv_twice
1:	/* The second digit's bound q from the remainder R = u1:u0 (rsi:rax)
	 * and the reciprocal v of d1, whose divide the processor starts as
	 * soon as the first has left the divider: it waits for nothing. */
	movq	%rax, %r8			/* u0, for a digit in doubt */
	movq	%r9, %rdx
	notq	%rdx
	movq	$-1, %rax
	divq	%r9				/* v = floor((2^128 - 1) / d1) - 2^64 */
	mulq	%rsi
	addq	%rsi, %rdx			/* t = floor(u1 (2^64 + v) / 2^64) */
	addq	$4, %rdx			/* q = t + 4 */
	jc	.Ldiv_top
	testl	$0x1ff8, %edx
	jz	.Ldiv_doubt			/* q may not round as the digit */
2:	DIV_PACK %rdx				/* the round word has bits 3 to 12 of q: not 0, not one half */
	PROBE
	ROUND_PROBED_NT %r10, %rsi, %rdx, %rdi, %r9
	DIV_STORE %rdx

.Ldiv_twice:
	addq	%rcx, %rax
	adcq	%r9, %rsi
	decq	%rdi
	jmp	1b

/* The digit is within 6 of 2^64 - 1 (q carried out, or R's top word equals
 * d1, where it is 2^64 - 2 or 2^64 - 1): it rounds and is sticky as all
 * ones does (an exact quotient has at most 113 bits, so none of these is
 * one). */
.Ldiv_top:
	movq	$-1, %rdx
	jmp	2b

/* A second digit in doubt: its bound from a hardware divide of R by d1,
 * never below the digit and at most 2 above it (R's top word is below d1
 * here: at d1, q is all ones or one less, never in doubt), then made exact
 * below. */
.Ldiv_doubt:
	movq	%r8, %rax			/* u0 */
	cmpq	%r9, %rsi
	jae	.Ldiv_top
	movq	%rsi, %rdx
	divq	%r9

/* The second digit made exact as the first (rdx: the divide's remainder
 * r), then its lowest bit made sticky: 1 when anything is left. */
.Ldiv_exact:
	movq	%rax, %r8
	movq	%rdx, %rsi
	mulq	%rcx
	negq	%rax
	sbbq	%rdx, %rsi
	jnc	4f
3:	decq	%r8
	addq	%rcx, %rax
	adcq	%r9, %rsi
	jnc	3b
4:	orq	%rsi, %rax
	cmpq	$1, %rax
	sbbq	%rax, %rax
	incq	%rax				/* 1 unless the remainder is 0 */
	orq	%r8, %rax
	DIV_PACK %rax
	testq	%rsi, %rsi
	jz	5f				/* exact: nothing to round, nothing raised */
	ROUND_BY_MODE %r10, %rsi, %rax, %rdi, %rdx, %r8
5:	DIV_STORE %rax

/* The low words are equal: with equal high fractions too, the quotient is
 * 2^(ea - eb), stored with the working exponent (for x > y) plus one, as
 * the implicit bit would add it; exact, nothing raised. */
.Ldiv_same_low:
	movq	%r8, %rdx
	xorq	%r9, %rdx
	shlq	$16, %rdx
	jnz	6b
	movabsq	$0x2000000000000, %rdx
	addq	%r10, %rdx
	movq	$0, (%rdi)
	movq	%rdx, 8(%rdi)
	ret

/* y's low word is 0: with a high fraction of 0 too, y is a power of two
 * and the quotient is x's significand under the exponent of
 * .Ldiv_same_low; exact, nothing raised. */
.Ldiv_y_low_0:
	movq	%r9, %rdx
	shlq	$16, %rdx
	jnz	7b
	movq	%r8, %rdx
	shlq	$16, %rdx
	shrq	$16, %rdx			/* x's high fraction */
	addq	%r10, %rdx
	movabsq	$0x2000000000000, %r11
	addq	%r11, %rdx
	movq	%rax, (%rdi)
	movq	%rdx, 8(%rdi)
	ret

.Ldiv_rest:
	jmp	divq_rest.L@PLT
END __divq.L
