/* Register harness and recorder of the test kit. */

#include "common/asm.inc"

	.bss
	.p2align 4
regcall_state:	.quad 0
regcall_fn:	.quad 0
regcall_rsp:	.quad 0

	.globl morvat_recorded
	.type morvat_recorded, @object
	.p2align 4
morvat_recorded:
	.zero 384 + 64 + 16
	.size morvat_recorded, . - morvat_recorded

	.set REC_STACK, 384
	.set REC_TAG, 384 + 64
	.set REC_CALLS, 384 + 72

	.macro XMM_ALL op, base
	\op	%xmm0, 128(\base)
	\op	%xmm1, 144(\base)
	\op	%xmm2, 160(\base)
	\op	%xmm3, 176(\base)
	\op	%xmm4, 192(\base)
	\op	%xmm5, 208(\base)
	\op	%xmm6, 224(\base)
	\op	%xmm7, 240(\base)
	\op	%xmm8, 256(\base)
	\op	%xmm9, 272(\base)
	\op	%xmm10, 288(\base)
	\op	%xmm11, 304(\base)
	\op	%xmm12, 320(\base)
	\op	%xmm13, 336(\base)
	\op	%xmm14, 352(\base)
	\op	%xmm15, 368(\base)
	.endm

	.macro XMM_LOAD_ALL base
	movdqa	128(\base), %xmm0
	movdqa	144(\base), %xmm1
	movdqa	160(\base), %xmm2
	movdqa	176(\base), %xmm3
	movdqa	192(\base), %xmm4
	movdqa	208(\base), %xmm5
	movdqa	224(\base), %xmm6
	movdqa	240(\base), %xmm7
	movdqa	256(\base), %xmm8
	movdqa	272(\base), %xmm9
	movdqa	288(\base), %xmm10
	movdqa	304(\base), %xmm11
	movdqa	320(\base), %xmm12
	movdqa	336(\base), %xmm13
	movdqa	352(\base), %xmm14
	movdqa	368(\base), %xmm15
	.endm

	/* Stores rbx..r15 (everything but rax and rsp) at \base. */
	.macro GPR_STORE base
	movq	%rbx, 8(\base)
	movq	%rcx, 16(\base)
	movq	%rdx, 24(\base)
	movq	%rsi, 32(\base)
	movq	%rdi, 40(\base)
	movq	%rbp, 48(\base)
	movq	%r8, 56(\base)
	movq	%r9, 64(\base)
	movq	%r10, 72(\base)
	movq	%r11, 80(\base)
	movq	%r12, 88(\base)
	movq	%r13, 96(\base)
	movq	%r14, 104(\base)
	movq	%r15, 112(\base)
	.endm

/* void morvat_regcall(reg_state *state, const void *fn,
 *                     const uint64_t *stack, size_t n_stack)
 *
 * Every register is the test's during the call, the frame pointer too, so
 * the frame is found again through regcall_rsp; an unwinder cannot walk
 * through the harness while the routine runs. */
ENTRY morvat_regcall
	pushq	%rbp
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbp, 0
	movq	%rsp, %rbp
	.cfi_def_cfa_register %rbp
	pushq	%rbx
	pushq	%r12
	pushq	%r13
	pushq	%r14
	pushq	%r15
	.cfi_rel_offset %rbx, -8
	.cfi_rel_offset %r12, -16
	.cfi_rel_offset %r13, -24
	.cfi_rel_offset %r14, -32
	.cfi_rel_offset %r15, -40
	movq	%rsp, regcall_rsp(%rip)
	movq	%rdi, regcall_state(%rip)
	movq	%rsi, regcall_fn(%rip)
	/* Room for the stack arguments, 16-byte aligned at the call. */
	leaq	(,%rcx,8), %rax
	subq	%rax, %rsp
	andq	$-16, %rsp
	xorl	%eax, %eax
1:	cmpq	%rcx, %rax
	jae	2f
	movq	(%rdx,%rax,8), %r8
	movq	%r8, (%rsp,%rax,8)
	incq	%rax
	jmp	1b
2:	movq	%rsp, 120(%rdi)
	subq	$8, 120(%rdi)		/* rsp after the call pushes */
	XMM_LOAD_ALL %rdi
	movq	8(%rdi), %rbx
	movq	16(%rdi), %rcx
	movq	24(%rdi), %rdx
	movq	32(%rdi), %rsi
	movq	48(%rdi), %rbp
	movq	56(%rdi), %r8
	movq	64(%rdi), %r9
	movq	72(%rdi), %r10
	movq	80(%rdi), %r11
	movq	88(%rdi), %r12
	movq	96(%rdi), %r13
	movq	104(%rdi), %r14
	movq	112(%rdi), %r15
	movq	0(%rdi), %rax
	movq	40(%rdi), %rdi
	call	*regcall_fn(%rip)
	pushq	%rax
	movq	regcall_state(%rip), %rax
	GPR_STORE %rax
	XMM_ALL movdqa, %rax
	popq	0(%rax)
	movq	regcall_rsp(%rip), %rsp
	popq	%r15
	popq	%r14
	popq	%r13
	popq	%r12
	popq	%rbx
	popq	%rbp
	.cfi_def_cfa %rsp, 8
	ret
END morvat_regcall

/* void morvat_recorder(void): the registers and stack as a variant would
 * receive them. */
ENTRY morvat_recorder
	pushq	%rax
	.cfi_adjust_cfa_offset 8
	leaq	morvat_recorded(%rip), %rax
	GPR_STORE %rax
	XMM_ALL movdqa, %rax
	popq	0(%rax)
	.cfi_adjust_cfa_offset -8
	movq	%rsp, 120(%rax)
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	movq	8+8*\i(%rsp), %r11
	movq	%r11, REC_STACK+8*\i(%rax)
	.endr
	incq	REC_CALLS(%rax)
	movq	REC_TAG(%rax), %rax
	ret
END morvat_recorder
