/* Entry stubs of the two feature detectors.
 *
 * Resolvers and compiled programs call a detector in the middle of
 * forwarding a call, with arguments still live in rdi, rsi, rdx, rcx, r8,
 * r9, xmm0-xmm7, r10, r11 and on the stack. So the detectors preserve every
 * general register but rax (the 32-bit status) and all 128 bits of xmm0 to
 * xmm15; the stub saves them around the C++ body, which may clobber what
 * the ABI lets it. The body only runs baseline SSE code, so the upper
 * halves of the vector registers are not touched either. */

#include "common/asm.inc"

	.macro DETECTOR_ENTRY name, mode
	ENTRY \name
	pushq	%rbp
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbp, 0
	movq	%rsp, %rbp
	.cfi_def_cfa_register %rbp
	pushq	%rbx
	.cfi_rel_offset %rbx, -8
	pushq	%rcx
	pushq	%rdx
	pushq	%rsi
	pushq	%rdi
	pushq	%r8
	pushq	%r9
	pushq	%r10
	pushq	%r11
	pushq	%r12
	.cfi_rel_offset %r12, -80
	pushq	%r13
	.cfi_rel_offset %r13, -88
	pushq	%r14
	.cfi_rel_offset %r14, -96
	pushq	%r15
	.cfi_rel_offset %r15, -104
	andq	$-16, %rsp
	subq	$256, %rsp
	movdqa	%xmm0, 0(%rsp)
	movdqa	%xmm1, 16(%rsp)
	movdqa	%xmm2, 32(%rsp)
	movdqa	%xmm3, 48(%rsp)
	movdqa	%xmm4, 64(%rsp)
	movdqa	%xmm5, 80(%rsp)
	movdqa	%xmm6, 96(%rsp)
	movdqa	%xmm7, 112(%rsp)
	movdqa	%xmm8, 128(%rsp)
	movdqa	%xmm9, 144(%rsp)
	movdqa	%xmm10, 160(%rsp)
	movdqa	%xmm11, 176(%rsp)
	movdqa	%xmm12, 192(%rsp)
	movdqa	%xmm13, 208(%rsp)
	movdqa	%xmm14, 224(%rsp)
	movdqa	%xmm15, 240(%rsp)
	movl	$\mode, %edi
	call	__libkvr_cpu_features_detect
	movdqa	0(%rsp), %xmm0
	movdqa	16(%rsp), %xmm1
	movdqa	32(%rsp), %xmm2
	movdqa	48(%rsp), %xmm3
	movdqa	64(%rsp), %xmm4
	movdqa	80(%rsp), %xmm5
	movdqa	96(%rsp), %xmm6
	movdqa	112(%rsp), %xmm7
	movdqa	128(%rsp), %xmm8
	movdqa	144(%rsp), %xmm9
	movdqa	160(%rsp), %xmm10
	movdqa	176(%rsp), %xmm11
	movdqa	192(%rsp), %xmm12
	movdqa	208(%rsp), %xmm13
	movdqa	224(%rsp), %xmm14
	movdqa	240(%rsp), %xmm15
	leaq	-104(%rbp), %rsp
	popq	%r15
	popq	%r14
	popq	%r13
	popq	%r12
	popq	%r11
	popq	%r10
	popq	%r9
	popq	%r8
	popq	%rdi
	popq	%rsi
	popq	%rdx
	popq	%rcx
	popq	%rbx
	popq	%rbp
	.cfi_def_cfa %rsp, 8
	ret
	END \name
	.endm

	DETECTOR_ENTRY __qalto_cpu_features_init, 1
	DETECTOR_ENTRY __qalto_cpu_features_init_x, 0
