/* Baseline copy and move for processors at the SSE2 level.
 *
 *   __qalto_new_memcpy (= __qalto_memcpy)  copy of non-overlapping blocks
 *   __qalto_new_memmove                    copy that tolerates overlap
 *
 * rdi destination, rsi source, rdx count (signed 64-bit); rax returns the
 * destination. No stack frame, no calls; rcx, r8-r11 and xmm0-xmm7 are
 * scratch.
 *
 * Counts up to 176 are copied by straight-line ladders entered through a
 * table on the count, with both pointers at the end of the block: eight
 * fall-through ladders, one per count mod 8, move the 8-byte words upward
 * from end - count and finish with the 4/2/1-byte residue at the very end
 * (residue loads before residue stores). Larger counts align the
 * destination first, so that every loop store is aligned.
 *
 * Path by __libkvr_mem_ops_method: USE_SSE2 copies with 16-byte registers
 * (aligned loop, or one of fifteen shift-merge loops for a misaligned
 * source); anything else with 8-byte general registers. Above
 * __libkvr_largest_cache_size_half both bypass the caches with
 * non-temporal stores and close with SFENCE.
 *
 * The forward move is this copy: every step moves data upward with its
 * loads ahead of (or together with) the stores that could overwrite them,
 * which is safe for a destination below the source. */

#include "mem/mem_asm.inc"

	.set FWD_LIMIT, 176	/* largest count of the forward ladder */
	.set BWD_LIMIT, 144	/* largest count of the backward ladder */

/* ---- forward ladder: pointers at the end of the block ------------------- */

	.macro FWD_RESIDUE m
	.if (\m) & 4
	movl	-(\m)(%rsi), %ecx
	.endif
	.if (\m) & 2
	movzwl	-((\m) & 3)(%rsi), %r9d
	.endif
	.if (\m) & 1
	movzbl	-1(%rsi), %r10d
	.endif
	.if (\m) & 4
	movl	%ecx, -(\m)(%rdi)
	.endif
	.if (\m) & 2
	movw	%r9w, -((\m) & 3)(%rdi)
	.endif
	.if (\m) & 1
	movb	%r10b, -1(%rdi)
	.endif
	ret
	.endm

	.macro FWD_WORD c, m
	movq	-(\c)(%rsi), %r8
	movq	%r8, -(\c)(%rdi)
	.endm

/* ---- backward ladder: pointers at the start of the block ---------------- */

	.macro BWD_RESIDUE m
	.if (\m) & 4
	movl	((\m) - 4)(%rsi), %ecx
	.endif
	.if (\m) & 2
	movzwl	((\m) & 1)(%rsi), %r9d
	.endif
	.if (\m) & 1
	movzbl	(%rsi), %r10d
	.endif
	.if (\m) & 4
	movl	%ecx, ((\m) - 4)(%rdi)
	.endif
	.if (\m) & 2
	movw	%r9w, ((\m) & 1)(%rdi)
	.endif
	.if (\m) & 1
	movb	%r10b, (%rdi)
	.endif
	ret
	.endm

	.macro BWD_WORD c, m
	movq	((\c) - 8)(%rsi), %r8
	movq	%r8, ((\c) - 8)(%rdi)
	.endm

/* Backward end alignment: move `size` bytes just below both ends when
 * that bit of the destination end is set. */
	.macro BWD_ALIGN_STEP size, load, store, reg
	testl	$\size, %edi
	jz	1f
	\load	-\size(%rsi), %ecx
	\store	\reg, -\size(%rdi)
	subq	$\size, %rsi
	subq	$\size, %rdi
	subq	$\size, %rdx
1:
	.endm

/* Head of h = 8 - (destination mod 8) bytes, as 1/2/4-byte pieces. */
	.macro HEAD8 k
	LBL .Lhead, \k
	.set .Lh, 8 - (\k)
	.if .Lh & 1
	movzbl	(%rsi), %ecx
	.endif
	.if .Lh & 2
	movzwl	(.Lh & 1)(%rsi), %r9d
	.endif
	.if .Lh & 4
	movl	(.Lh & 3)(%rsi), %r10d
	.endif
	.if .Lh & 1
	movb	%cl, (%rdi)
	.endif
	.if .Lh & 2
	movw	%r9w, (.Lh & 1)(%rdi)
	.endif
	.if .Lh & 4
	movl	%r10d, (.Lh & 3)(%rdi)
	.endif
	addq	$.Lh, %rdi
	addq	$.Lh, %rsi
	subq	$.Lh, %rdx
	jmp	.Laligned8
	.endm

/* One of the fifteen SSE2 shift-merge loops: rsi is the source rounded down
 * to 16, xmm1 the aligned block at rsi; each output block is the previous
 * block shifted right by k bytes OR the next shifted left by 16 - k. */
	.macro SHIFT_LOOP k
	.p2align 4
	LBL .Lshift, \k
	movdqa	16(%rsi), %xmm2
	movdqa	32(%rsi), %xmm3
	movdqa	%xmm2, %xmm4
	movdqa	%xmm3, %xmm5
	psrldq	$(\k), %xmm1
	pslldq	$(16 - (\k)), %xmm4
	psrldq	$(\k), %xmm2
	pslldq	$(16 - (\k)), %xmm5
	por	%xmm4, %xmm1
	por	%xmm5, %xmm2
	movdqa	%xmm1, (%rdi)
	movdqa	%xmm2, 16(%rdi)
	movdqa	%xmm3, %xmm1
	addq	$32, %rsi
	addq	$32, %rdi
	subq	$32, %rdx
	cmpq	$32, %rdx
	jge	.Lshift\k
	jmp	.Lshift_done
	.endm

ENTRY __qalto_new_memcpy
ALIAS __qalto_memcpy
	movq	%rdi, %rax
	cmpq	$8, %rdx
	jle	.Lladder
	/* Shared with the forward move: count > 8. */
	.globl	__libkvr_new_memcpy_fwd
	.hidden	__libkvr_new_memcpy_fwd
__libkvr_new_memcpy_fwd:
	movl	%edi, %ecx
	andl	$7, %ecx
	jz	.Laligned8
	JUMP_VIA .Lhead_tab, %rcx

.Laligned8:
	cmpq	$FWD_LIMIT, %rdx
	jg	.Lbig
.Lladder:
	addq	%rdx, %rdi
	addq	%rdx, %rsi
	JUMP_VIA .Lfwd_tab, %rdx

.Lbig:
	cmpl	$USE_SSE2, __libkvr_mem_ops_method(%rip)
	jne	.Lgpr
	testl	$8, %edi
	jz	1f
	movq	(%rsi), %r8
	movq	%r8, (%rdi)
	addq	$8, %rsi
	addq	$8, %rdi
	subq	$8, %rdx
1:	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jg	.Lsse_nt
	testl	$15, %esi
	jnz	.Lsse_shift

	.p2align 4
.Lsse_aligned:
	movdqa	(%rsi), %xmm0
	movdqa	16(%rsi), %xmm1
	movdqa	32(%rsi), %xmm2
	movdqa	48(%rsi), %xmm3
	movdqa	64(%rsi), %xmm4
	movdqa	80(%rsi), %xmm5
	movdqa	96(%rsi), %xmm6
	movdqa	112(%rsi), %xmm7
	movdqa	%xmm0, (%rdi)
	movdqa	%xmm1, 16(%rdi)
	movdqa	%xmm2, 32(%rdi)
	movdqa	%xmm3, 48(%rdi)
	movdqa	%xmm4, 64(%rdi)
	movdqa	%xmm5, 80(%rdi)
	movdqa	%xmm6, 96(%rdi)
	movdqa	%xmm7, 112(%rdi)
	addq	$128, %rsi
	addq	$128, %rdi
	subq	$128, %rdx
	cmpq	$168, %rdx
	jge	.Lsse_aligned
	jmp	.Lladder

	.p2align 4
.Lsse_nt:
	prefetchnta 448(%rsi)
	movdqu	(%rsi), %xmm0
	movdqu	16(%rsi), %xmm1
	movdqu	32(%rsi), %xmm2
	movdqu	48(%rsi), %xmm3
	movntdq	%xmm0, (%rdi)
	movntdq	%xmm1, 16(%rdi)
	movntdq	%xmm2, 32(%rdi)
	movntdq	%xmm3, 48(%rdi)
	addq	$64, %rsi
	addq	$64, %rdi
	subq	$64, %rdx
	cmpq	$64, %rdx
	jge	.Lsse_nt
	sfence
1:	cmpq	$16, %rdx
	jl	.Lladder
	movdqu	(%rsi), %xmm0
	movdqa	%xmm0, (%rdi)
	addq	$16, %rsi
	addq	$16, %rdi
	subq	$16, %rdx
	jmp	1b

.Lsse_shift:
	movdqu	(%rsi), %xmm0
	movdqa	%xmm0, (%rdi)
	addq	$16, %rsi
	addq	$16, %rdi
	subq	$16, %rdx
	movl	%esi, %ecx
	andl	$15, %ecx
	andq	$-16, %rsi
	movdqa	(%rsi), %xmm1
	JUMP_VIA .Lshift_tab, %rcx
.Lshift_done:
	addq	%rcx, %rsi
	jmp	.Lladder

	.irp k, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	SHIFT_LOOP \k
	.endr

.Lgpr:
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jg	.Lgpr_nt
	.p2align 4
.Lgpr_loop:
	cmpq	$64, %rdx
	jle	.Lladder
	.irp off, 0, 8, 16, 24, 32, 40, 48, 56
	movq	\off(%rsi), %r8
	movq	%r8, \off(%rdi)
	.endr
	addq	$64, %rsi
	addq	$64, %rdi
	subq	$64, %rdx
	jmp	.Lgpr_loop

	.p2align 4
.Lgpr_nt:
	prefetchnta 384(%rsi)
	.irp off, 0, 8, 16, 24, 32, 40, 48, 56
	movq	\off(%rsi), %r8
	movnti	%r8, \off(%rdi)
	.endr
	addq	$64, %rsi
	addq	$64, %rdi
	subq	$64, %rdx
	cmpq	$64, %rdx
	jge	.Lgpr_nt
	sfence
	jmp	.Lladder

	.irp k, 1, 2, 3, 4, 5, 6, 7
	HEAD8 \k
	.endr

	LADDERS .Lfwd, FWD_LIMIT, 8, FWD_WORD, FWD_RESIDUE
END __qalto_new_memcpy
	.size __qalto_memcpy, . - __qalto_memcpy

	JTABLE .Lfwd_tab, .Lfwd, 0, FWD_LIMIT
	JTABLE .Lhead_tab, .Lhead, 1, 7
	JTABLE .Lshift_tab, .Lshift, 1, 15


ENTRY __qalto_new_memmove
	movq	%rdi, %rax
	cmpq	$8, %rdx
	jle	.Lladder	/* every load of these ladders precedes every store */
	/* Backward only when the destination starts inside the source. */
	cmpq	%rsi, %rdi
	jbe	__libkvr_new_memcpy_fwd
	leaq	(%rsi, %rdx), %rcx
	cmpq	%rcx, %rdi
	jae	__libkvr_new_memcpy_fwd

	addq	%rdx, %rdi
	addq	%rdx, %rsi
	BWD_ALIGN_STEP 1, movzbl, movb, %cl
	BWD_ALIGN_STEP 2, movzwl, movw, %cx
	BWD_ALIGN_STEP 4, movl, movl, %ecx
	cmpq	$BWD_LIMIT, %rdx
	jle	.Lbwd_ladder
	cmpl	$USE_SSE2, __libkvr_mem_ops_method(%rip)
	jne	.Lbwd_gpr
	testl	$8, %edi
	jz	.Lbwd_sse
	movq	-8(%rsi), %r8
	movq	%r8, -8(%rdi)
	subq	$8, %rsi
	subq	$8, %rdi
	subq	$8, %rdx

	.p2align 4
.Lbwd_sse:
	subq	$128, %rsi
	subq	$128, %rdi
	movdqu	112(%rsi), %xmm7
	movdqu	96(%rsi), %xmm6
	movdqu	80(%rsi), %xmm5
	movdqu	64(%rsi), %xmm4
	movdqu	48(%rsi), %xmm3
	movdqu	32(%rsi), %xmm2
	movdqu	16(%rsi), %xmm1
	movdqu	(%rsi), %xmm0
	movdqa	%xmm7, 112(%rdi)
	movdqa	%xmm6, 96(%rdi)
	movdqa	%xmm5, 80(%rdi)
	movdqa	%xmm4, 64(%rdi)
	movdqa	%xmm3, 48(%rdi)
	movdqa	%xmm2, 32(%rdi)
	movdqa	%xmm1, 16(%rdi)
	movdqa	%xmm0, (%rdi)
	subq	$128, %rdx
	cmpq	$128, %rdx
	jge	.Lbwd_sse
.Lbwd_ladder:
	subq	%rdx, %rdi
	subq	%rdx, %rsi
	JUMP_VIA .Lbwd_tab, %rdx

	.p2align 4
.Lbwd_gpr:
	subq	$64, %rsi
	subq	$64, %rdi
	.irp off, 56, 48, 40, 32, 24, 16, 8, 0
	movq	\off(%rsi), %r8
	movq	%r8, \off(%rdi)
	.endr
	subq	$64, %rdx
	cmpq	$64, %rdx
	jge	.Lbwd_gpr
	jmp	.Lbwd_ladder

	LADDERS .Lbwd, BWD_LIMIT, 8, BWD_WORD, BWD_RESIDUE
END __qalto_new_memmove

	JTABLE .Lbwd_tab, .Lbwd, 0, BWD_LIMIT
