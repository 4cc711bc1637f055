/* MATMUL entry points: one weak resolver per type and transposition pair,
 * and their variants.
 *
 * Arguments of the entry points: A, B, C, M, K, N, lda, ldb, ldc (the last
 * three on the stack). The kernels take A, B, C, M, N, K, lda, ldb, ldc, so
 * every variant swaps r8 and r9 and leaves the stack arguments where they
 * are for its tail call.
 *
 * .A (every type): clear C with the type's clearing routine, then the
 *    general kernel of the pair.
 * .J (r8, SSE2 present): the blocked kernel of the pair, which clears what
 *    it needs itself. */

#include "common/dispatch.inc"

	/* _MATMUL_<t>_<a>_<b>.A */
	.macro MATMUL_A t, a, b
	ENTRY _MATMUL_\t\()_\a\()_\b\().A
	pushq	%rdi
	.cfi_adjust_cfa_offset 8
	pushq	%rsi
	.cfi_adjust_cfa_offset 8
	pushq	%rdx
	.cfi_adjust_cfa_offset 8
	pushq	%rcx
	.cfi_adjust_cfa_offset 8
	pushq	%r8
	.cfi_adjust_cfa_offset 8
	pushq	%r9
	.cfi_adjust_cfa_offset 8
	subq	$8, %rsp		/* 16-byte aligned for the call */
	.cfi_adjust_cfa_offset 8
	movq	%rdx, %rdi		/* C */
	movq	%rcx, %rsi		/* rows M */
	movq	%r9, %rdx		/* columns N */
	movq	80(%rsp), %rcx		/* ldc: 7 saved words, return address, lda, ldb */
	call	_MATMUL_\t\()_n_n_pst_init@PLT
	addq	$8, %rsp
	.cfi_adjust_cfa_offset -8
	popq	%r9
	.cfi_adjust_cfa_offset -8
	popq	%r8
	.cfi_adjust_cfa_offset -8
	popq	%rcx
	.cfi_adjust_cfa_offset -8
	popq	%rdx
	.cfi_adjust_cfa_offset -8
	popq	%rsi
	.cfi_adjust_cfa_offset -8
	popq	%rdi
	.cfi_adjust_cfa_offset -8
	xchgq	%r8, %r9		/* K, N -> N, K */
	jmp	_MATMUL_\t\()_\a\()_\b\()_pst_General@PLT
	END _MATMUL_\t\()_\a\()_\b\().A
	.endm

	.macro MATMUL_J a, b
	ENTRY _MATMUL_r8_\a\()_\b\().J
	xchgq	%r8, %r9
	jmp	_MATMUL_r8_\a\()_\b\()_UX64@PLT
	END _MATMUL_r8_\a\()_\b\().J
	.endm

	.macro MATMUL_ENTRY t, a, b
	.ifc \t, r8
	MORVAT_RESOLVER _MATMUL_\t\()_\a\()_\b, weak, A, J
	MATMUL_J \a, \b
	.else
	MORVAT_RESOLVER _MATMUL_\t\()_\a\()_\b, weak, A
	.endif
	MATMUL_A \t, \a, \b
	.endm

	.irp t, r4, r8, c4, c8
	.irp a, n, t
	.irp b, n, t
	MATMUL_ENTRY \t, \a, \b
	.endr
	.endr
	.endr
