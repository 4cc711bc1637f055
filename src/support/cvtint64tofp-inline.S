/* 64-bit integer to binary64 or binary32 with SSE2 instructions only, for
 * compiled vector code that keeps 64-bit integers in xmm registers.
 *
 *   operand: the low 64 bits of xmm0
 *   result:  binary64 in the low lane of xmm0 (upper lane undefined), or
 *            binary32 in the low 32 bits of xmm0 with the rest cleared
 *   changes: xmm0, xmm1, rax, rcx and the flags; every other register,
 *            the stack below the return address and MXCSR are kept
 *
 * The two 32-bit halves are converted as signed integers (exact), then
 * corrected by 2^32 where a half is really unsigned, the high lane scaled
 * by 2^32 (exact) and the lanes added: the sum is the one rounding of the
 * binary64 result, in the rounding mode of MXCSR. The binary32 forms round
 * that binary64 sum once more.
 *
 * The correction index is bit 31 of the low half plus twice bit 31 of the
 * high half: each half is copied into both dwords of a 64-bit lane, so the
 * lanes' sign bits are the halves' sign bits. */

#include "common/asm.inc"

	.section .rodata
	.p2align 4
	/* Signed: only the low half is unsigned; indexed by the sign bits. */
cvt_shift:
	.double 0.0, 4294967296.0, 0.0, 4294967296.0
	/* Unsigned: (low-lane, high-lane) corrections for both halves. */
cvt_shift_xmm:
	.double 0.0, 0.0
	.double 4294967296.0, 0.0
	.double 0.0, 4294967296.0
	.double 4294967296.0, 4294967296.0
cvt_scale:
	.double 1.0, 4294967296.0

	.text

	/* xmm1 = the two halves converted as signed; eax = correction index */
	.macro SPLIT
	cvtdq2pd	%xmm0, %xmm1
	pshufd	$0x50, %xmm0, %xmm0
	movmskpd	%xmm0, %eax
	.endm

	/* Scale the high lane of xmm1 and leave the sum of the lanes in the
	 * low lane of \sum; \other is clobbered. */
	.macro SCALE_ADD sum, other
	mulpd	cvt_scale(%rip), %xmm1
	movapd	%xmm1, \other
	unpckhpd	\other, \other
	addsd	\other, \sum
	.endm

	.macro SIGNED_SUM
	SPLIT
	leaq	cvt_shift(%rip), %rcx
	movsd	(%rcx,%rax,8), %xmm0
	addsd	%xmm0, %xmm1
	.endm

	.macro UNSIGNED_SUM
	SPLIT
	leaq	cvt_shift_xmm(%rip), %rcx
	shll	$4, %eax
	addpd	(%rcx,%rax), %xmm1
	.endm

ENTRY __cvti64todp_sse2
	SIGNED_SUM
	SCALE_ADD %xmm1, %xmm0
	movapd	%xmm1, %xmm0
	ret
END __cvti64todp_sse2

ENTRY __cvtu64todp_sse2
	UNSIGNED_SUM
	SCALE_ADD %xmm1, %xmm0
	movapd	%xmm1, %xmm0
	ret
END __cvtu64todp_sse2

ENTRY __cvti64tosp_sse2
	SIGNED_SUM
	SCALE_ADD %xmm1, %xmm0
	xorps	%xmm0, %xmm0
	cvtsd2ss	%xmm1, %xmm0
	ret
END __cvti64tosp_sse2

ENTRY __cvtu64tosp_sse2
	UNSIGNED_SUM
	SCALE_ADD %xmm1, %xmm0
	xorps	%xmm0, %xmm0
	cvtsd2ss	%xmm1, %xmm0
	ret
END __cvtu64tosp_sse2
