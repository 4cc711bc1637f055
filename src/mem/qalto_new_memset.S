/* Baseline fill for processors at the SSE2 level.
 *
 *   __qalto_new_memset (= __qalto_memset)
 *
 * rdi destination, esi fill value (its low byte), rdx count (signed);
 * rax returns the destination. rcx, r8-r11 and xmm0 are scratch.
 *
 * Counts up to 64 are filled by a ladder of 8-byte stores from end - count
 * upward plus the residue at the end. Larger counts: with USE_SSE2, align
 * the destination to 16 and store aligned 16-byte blocks (non-temporally
 * above __libkvr_largest_cache_size); otherwise 8-byte stores, non-temporal
 * above the same threshold. */

#include "mem/mem_asm.inc"

	.set FILL_LIMIT, 64	/* largest count of the 8-byte ladder */
	.set SSE_LIMIT, 175	/* largest count of the 16-byte tail ladder */

/* 8-byte ladder: rdi at the end of the block, r8 the broadcast value. */
	.macro FILL_WORD c, m
	movq	%r8, -(\c)(%rdi)
	.endm
	.macro FILL_RESIDUE m
	.if (\m) & 4
	movl	%r8d, -(\m)(%rdi)
	.endif
	.if (\m) & 2
	movw	%r8w, -((\m) & 3)(%rdi)
	.endif
	.if (\m) & 1
	movb	%r8b, -1(%rdi)
	.endif
	ret
	.endm

/* 16-byte tail ladder: rdi 16-byte aligned at the start, rcx at the end;
 * aligned 16-byte stores from the start, then an 8/4/2/1-byte residue at
 * the end. */
	.macro SSE_BLOCK c, m
	movdqa	%xmm0, ((\c) - (\m) - 16)(%rdi)
	.endm
	.macro SSE_RESIDUE m
	.if (\m) & 8
	movq	%r8, -(\m)(%rcx)
	.endif
	.if (\m) & 4
	movl	%r8d, -((\m) & 7)(%rcx)
	.endif
	.if (\m) & 2
	movw	%r8w, -((\m) & 3)(%rcx)
	.endif
	.if (\m) & 1
	movb	%r8b, -1(%rcx)
	.endif
	ret
	.endm

/* Head of (16 - destination mod 16) bytes as 1/2/4/8-byte stores. */
	.macro HEAD16 k
	LBL .Lshead, \k
	.set .Lh, 16 - (\k)
	.if .Lh & 1
	movb	%r8b, (%rdi)
	.endif
	.if .Lh & 2
	movw	%r8w, (.Lh & 1)(%rdi)
	.endif
	.if .Lh & 4
	movl	%r8d, (.Lh & 3)(%rdi)
	.endif
	.if .Lh & 8
	movq	%r8, (.Lh & 7)(%rdi)
	.endif
	addq	$.Lh, %rdi
	subq	$.Lh, %rdx
	jmp	.Lsse_aligned
	.endm

ENTRY __qalto_new_memset
ALIAS __qalto_memset
	movq	%rdi, %rax
	movzbl	%sil, %ecx
	cmpq	$1, %rdx
	jne	1f
	movb	%cl, (%rdi)
	ret
1:	movabsq	$0x0101010101010101, %r8
	imulq	%rcx, %r8
	cmpq	$FILL_LIMIT, %rdx
	jg	.Lbig
.Lladder:
	addq	%rdx, %rdi
	JUMP_VIA .Lfill_tab, %rdx

.Lbig:
	cmpl	$USE_SSE2, __libkvr_mem_ops_method(%rip)
	jne	.Lgpr
	movq	%r8, %xmm0
	punpcklqdq %xmm0, %xmm0
	movl	%edi, %ecx
	andl	$15, %ecx
	jz	.Lsse_aligned
	JUMP_VIA .Lshead_tab, %rcx

.Lsse_aligned:
	cmpq	$SSE_LIMIT, %rdx
	jle	.Lsse_tail
	cmpq	__libkvr_largest_cache_size(%rip), %rdx
	jg	.Lsse_nt
	.p2align 4
1:	movdqa	%xmm0, (%rdi)
	movdqa	%xmm0, 16(%rdi)
	movdqa	%xmm0, 32(%rdi)
	movdqa	%xmm0, 48(%rdi)
	movdqa	%xmm0, 64(%rdi)
	movdqa	%xmm0, 80(%rdi)
	movdqa	%xmm0, 96(%rdi)
	movdqa	%xmm0, 112(%rdi)
	addq	$128, %rdi
	subq	$128, %rdx
	cmpq	$128, %rdx
	jge	1b
	jmp	.Lsse_tail

	.p2align 4
.Lsse_nt:
	movntdq	%xmm0, (%rdi)
	movntdq	%xmm0, 16(%rdi)
	movntdq	%xmm0, 32(%rdi)
	movntdq	%xmm0, 48(%rdi)
	movntdq	%xmm0, 64(%rdi)
	movntdq	%xmm0, 80(%rdi)
	movntdq	%xmm0, 96(%rdi)
	movntdq	%xmm0, 112(%rdi)
	addq	$128, %rdi
	subq	$128, %rdx
	cmpq	$128, %rdx
	jge	.Lsse_nt
	sfence
.Lsse_tail:
	leaq	(%rdi, %rdx), %rcx
	JUMP_VIA .Lsfill_tab, %rdx

.Lgpr:
	cmpq	__libkvr_largest_cache_size(%rip), %rdx
	jg	.Lgpr_nt
	.p2align 4
.Lgpr_loop:
	cmpq	$64, %rdx
	jle	.Lladder
	.irp off, 0, 8, 16, 24, 32, 40, 48, 56
	movq	%r8, \off(%rdi)
	.endr
	addq	$64, %rdi
	subq	$64, %rdx
	jmp	.Lgpr_loop

	.p2align 4
.Lgpr_nt:
	.irp off, 0, 8, 16, 24, 32, 40, 48, 56
	movnti	%r8, \off(%rdi)
	.endr
	addq	$64, %rdi
	subq	$64, %rdx
	cmpq	$64, %rdx
	jge	.Lgpr_nt
	sfence
	jmp	.Lladder

	.irp k, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	HEAD16 \k
	.endr
	LADDERS .Lfill, FILL_LIMIT, 8, FILL_WORD, FILL_RESIDUE
	LADDERS .Lsfill, SSE_LIMIT, 16, SSE_BLOCK, SSE_RESIDUE
END __qalto_new_memset
	.size __qalto_memset, . - __qalto_memset

	JTABLE .Lfill_tab, .Lfill, 0, FILL_LIMIT
	JTABLE .Lshead_tab, .Lshead, 1, 15
	JTABLE .Lsfill_tab, .Lsfill, 0, SSE_LIMIT
