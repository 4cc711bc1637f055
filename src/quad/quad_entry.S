/* Entry points and resolvers of the binary128 arithmetic.
 *
 * __addq and __subq hand the body addsubq the arguments untouched (rdi
 * result, rsi a, rdx b) and in rcx the bit that flips b's sign for the
 * operation: 0 for a + b, the sign bit for a - b. b itself is never
 * negated, so a NaN taken from it keeps its own sign. addsubq's .L build
 * settles the common case itself, in straight-line code, and leaves the
 * rest to the magnitude routines addq_abs.L and subq_abs.L; its .A build
 * picks addq_abs.A or subq_abs.A by the signs. The build is chosen by
 * letter L (SSE3 and below) on every call. */

#include "common/dispatch.inc"

	MORVAT_RESOLVER addsubq, local, A, L
	MORVAT_RESOLVER __mulq, weak, A, L
	MORVAT_RESOLVER __divq, weak, A, L

/* a + b */
ENTRY __addq
	xorl	%ecx, %ecx
	jmp	addsubq
END __addq

/* a - b */
ENTRY __subq
	movabsq	$0x8000000000000000, %rcx
	jmp	addsubq
END __subq

/* The sign bit inverted, everything else copied: no classification and no
 * flags, so a NaN's sign flips too. */
ENTRY __negq
	movq	(%rsi), %rax
	movq	8(%rsi), %rcx
	btcq	$63, %rcx
	movq	%rax, (%rdi)
	movq	%rcx, 8(%rdi)
	ret
END __negq
