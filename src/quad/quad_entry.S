/* Entry points and resolvers of the binary128 arithmetic.
 *
 * __addq and __subq only pick the magnitude routine by the operands' sign
 * bits and tail-jump there with the arguments untouched (rdi result, rsi a,
 * rdx b); b is never negated, so a NaN taken from it keeps its own sign.
 * The magnitude routines and __mulq and __divq choose their build by
 * letter L (SSE3 and below) on every call. */

#include "common/dispatch.inc"

	MORVAT_RESOLVER addq_abs, local, A, L
	MORVAT_RESOLVER subq_abs, local, A, L
	MORVAT_RESOLVER __mulq, weak, A, L
	MORVAT_RESOLVER __divq, weak, A, L

/* a + b: equal signs add magnitudes, different signs subtract them. */
ENTRY __addq
	movq	8(%rsi), %rax
	xorq	8(%rdx), %rax
	js	subq_abs
	jmp	addq_abs
END __addq

/* a - b: the other way round. */
ENTRY __subq
	movq	8(%rsi), %rax
	xorq	8(%rdx), %rax
	js	addq_abs
	jmp	subq_abs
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
