/* AVX move (overlap allowed): __qalto_avx_memmove.
 *
 * rdi destination, rsi source, rdx count; rax returns the destination.
 * rcx, r8-r11 and ymm0-ymm13 are scratch; every exit clears the upper
 * halves (VZEROUPPER).
 *
 * Counts up to 32 are moved as exact pieces (32; or 16, 8, 4, 2, 1 for the
 * bits of the count, at ascending offsets), every load before the first
 * store, so overlap cannot matter. Longer moves go forward when the
 * destination is below the source and backward when above, and within
 * each step every load of a block is issued before its stores. Both
 * directions align the destination to 32, then:
 *   - at or above __libkvr_largest_cache_size_half: non-temporal 256-byte
 *     blocks, SFENCE, then ordinary 256-byte blocks;
 *   - otherwise, with k = source mod 32 (source end mod 32 backward): an
 *     aligned 256-byte loop for k = 0, or one of 31 shift-merge loops that
 *     read only aligned source blocks and rebuild each output block from
 *     two neighbours (VPERM2I128 + VPALIGNR), 128 bytes per iteration;
 * and finish with 32-byte blocks and exact pieces. */

#include "mem/mem_asm.inc"

/* Exact pieces of c bytes at displacement d from rsi/rdi: loads, then
 * stores. */
	.macro EXACT c, d
	.if (\c) == 32
	vmovdqu	(\d)(%rsi), %ymm0
	vmovdqu	%ymm0, (\d)(%rdi)
	.else
	.if (\c) & 16
	vmovdqu	(\d)(%rsi), %xmm0
	.endif
	.if (\c) & 8
	movq	((\d) + ((\c) & 16))(%rsi), %r8
	.endif
	.if (\c) & 4
	movl	((\d) + ((\c) & 24))(%rsi), %r9d
	.endif
	.if (\c) & 2
	movzwl	((\d) + ((\c) & 28))(%rsi), %r10d
	.endif
	.if (\c) & 1
	movzbl	((\d) + ((\c) & 30))(%rsi), %r11d
	.endif
	.if (\c) & 16
	vmovdqu	%xmm0, (\d)(%rdi)
	.endif
	.if (\c) & 8
	movq	%r8, ((\d) + ((\c) & 16))(%rdi)
	.endif
	.if (\c) & 4
	movl	%r9d, ((\d) + ((\c) & 24))(%rdi)
	.endif
	.if (\c) & 2
	movw	%r10w, ((\d) + ((\c) & 28))(%rdi)
	.endif
	.if (\c) & 1
	movb	%r11b, ((\d) + ((\c) & 30))(%rdi)
	.endif
	.endif
	.endm

/* out = bytes k..k+31 of the 64 bytes lo:hi (lo at the lower address). */
	.macro MERGE k, lo, hi, out, tmp
	vperm2i128 $0x21, \hi, \lo, \tmp
	.if (\k) < 16
	vpalignr $(\k), \lo, \tmp, \out
	.elseif (\k) == 16
	vmovdqa	\tmp, \out
	.else
	vpalignr $((\k) - 16), \tmp, \hi, \out
	.endif
	.endm

/* Forward shift-merge loop for k: rsi is the source rounded down to 32,
 * ymm1 the aligned block there; destination aligned; r >= 256. */
	.macro FWD_SHIFT k
	.p2align 4
	LBL .Lfsm, \k
	vmovdqa	32(%rsi), %ymm2
	vmovdqa	64(%rsi), %ymm3
	vmovdqa	96(%rsi), %ymm4
	vmovdqa	128(%rsi), %ymm5
	MERGE	\k, %ymm1, %ymm2, %ymm6, %ymm10
	MERGE	\k, %ymm2, %ymm3, %ymm7, %ymm11
	MERGE	\k, %ymm3, %ymm4, %ymm8, %ymm12
	MERGE	\k, %ymm4, %ymm5, %ymm9, %ymm13
	vmovdqa	%ymm6, (%rdi)
	vmovdqa	%ymm7, 32(%rdi)
	vmovdqa	%ymm8, 64(%rdi)
	vmovdqa	%ymm9, 96(%rdi)
	vmovdqa	%ymm5, %ymm1
	subq	$-128, %rsi
	subq	$-128, %rdi
	addq	$-128, %rdx
	cmpq	$256, %rdx
	jae	.Lfsm\k
	addq	$(\k), %rsi
	jmp	.Lfwd_tail
	.endm

/* Backward shift-merge loop for k: rsi is the source end rounded down to
 * 32, ymm1 the aligned block there; rdi the aligned destination end. */
	.macro BWD_SHIFT k
	.p2align 4
	LBL .Lbsm, \k
	vmovdqa	-32(%rsi), %ymm2
	vmovdqa	-64(%rsi), %ymm3
	vmovdqa	-96(%rsi), %ymm4
	vmovdqa	-128(%rsi), %ymm5
	MERGE	\k, %ymm2, %ymm1, %ymm6, %ymm10
	MERGE	\k, %ymm3, %ymm2, %ymm7, %ymm11
	MERGE	\k, %ymm4, %ymm3, %ymm8, %ymm12
	MERGE	\k, %ymm5, %ymm4, %ymm9, %ymm13
	vmovdqa	%ymm6, -32(%rdi)
	vmovdqa	%ymm7, -64(%rdi)
	vmovdqa	%ymm8, -96(%rdi)
	vmovdqa	%ymm9, -128(%rdi)
	vmovdqa	%ymm5, %ymm1
	addq	$-128, %rsi
	addq	$-128, %rdi
	addq	$-128, %rdx
	cmpq	$256, %rdx
	jae	.Lbsm\k
	addq	$(\k), %rsi
	jmp	.Lbwd_tail
	.endm

ENTRY __qalto_avx_memmove
	movq	%rdi, %rax
	cmpq	$32, %rdx
	ja	.Lbig
.Lexact:
	JUMP_VIA .Lexact_tab, %rdx

.Lbig:
	cmpq	%rsi, %rdi
	jb	.Lfwd
	ja	.Lbwd
	vzeroupper
	ret

/* ---- forward ------------------------------------------------------------ */
.Lfwd:
	movl	%edi, %ecx
	andl	$31, %ecx
	jz	.Lfwd_aligned
	JUMP_VIA .Lfhead_tab, %rcx
.Lfwd_aligned:
	cmpq	$256, %rdx
	jb	.Lfwd_tail
	vmovdqu	(%rsi), %ymm0
	vmovdqa	%ymm0, (%rdi)
	addq	$32, %rsi
	addq	$32, %rdi
	subq	$32, %rdx
	cmpq	$256, %rdx
	jb	.Lfwd_tail
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jae	.Lfwd_nt
	movl	%esi, %ecx
	andl	$31, %ecx
	jz	.Lfwd_al_loop
	andq	$-32, %rsi
	vmovdqa	(%rsi), %ymm1
	JUMP_VIA .Lfsm_tab, %rcx

	.p2align 4
.Lfwd_al_loop:
	BLOCK256 vmovdqa, vmovdqa
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	jae	.Lfwd_al_loop
	jmp	.Lfwd_tail

	.p2align 4
.Lfwd_nt:
	PREFETCH_AHEAD
	BLOCK256 vmovdqu, vmovntdq
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$768, %rdx
	jae	.Lfwd_nt
	sfence
1:	cmpq	$256, %rdx
	jb	.Lfwd_tail
	BLOCK256 vmovdqu, vmovdqa
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	jmp	1b

	/* r < 256, destination aligned: r / 32 blocks upward, entered at the
	 * ladder's step for r / 32 with both pointers just past the last whole
	 * block; then the r mod 32 bytes there as exact pieces. */
.Lfwd_tail:
	movl	%edx, %r9d
	shrl	$5, %r9d
	andl	$31, %edx
	shll	$5, %r9d
	addq	%r9, %rdi
	addq	%r9, %rsi
	shrl	$5, %r9d
	JUMP_VIA .Lft_tab, %r9
	.irp j, 7, 6, 5, 4, 3, 2, 1
.Lft\j:
	vmovdqu	-(\j * 32)(%rsi), %ymm0
	vmovdqa	%ymm0, -(\j * 32)(%rdi)
	.endr
.Lft0:
	testl	%edx, %edx
	jnz	.Lexact
	vzeroupper
	ret

/* ---- backward: rdi, rsi at the ends ------------------------------------- */
.Lbwd:
	addq	%rdx, %rdi
	addq	%rdx, %rsi
	movl	%edi, %ecx
	andl	$31, %ecx
	jz	.Lbwd_aligned
	JUMP_VIA .Lbhead_tab, %rcx
.Lbwd_aligned:
	cmpq	$256, %rdx
	jb	.Lbwd_tail
	vmovdqu	-32(%rsi), %ymm0
	vmovdqa	%ymm0, -32(%rdi)
	subq	$32, %rsi
	subq	$32, %rdi
	subq	$32, %rdx
	cmpq	$256, %rdx
	jb	.Lbwd_tail
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jae	.Lbwd_nt
	movl	%esi, %ecx
	andl	$31, %ecx
	jz	.Lbwd_al_loop
	andq	$-32, %rsi
	vmovdqa	(%rsi), %ymm1
	JUMP_VIA .Lbsm_tab, %rcx

	.p2align 4
.Lbwd_al_loop:
	subq	$256, %rsi
	subq	$256, %rdi
	BLOCK256 vmovdqa, vmovdqa, down
	subq	$256, %rdx
	cmpq	$256, %rdx
	jae	.Lbwd_al_loop
	jmp	.Lbwd_tail

	.p2align 4
.Lbwd_nt:
	subq	$256, %rsi
	subq	$256, %rdi
	PREFETCH_AHEAD -1
	BLOCK256 vmovdqu, vmovntdq, down
	subq	$256, %rdx
	cmpq	$768, %rdx
	jae	.Lbwd_nt
	sfence
1:	cmpq	$256, %rdx
	jb	.Lbwd_tail
	subq	$256, %rsi
	subq	$256, %rdi
	BLOCK256 vmovdqu, vmovdqa, down
	subq	$256, %rdx
	jmp	1b

	/* r < 256 below the ends: r / 32 blocks downward, with both pointers
	 * moved to the bottom of the lowest whole block (the block start plus
	 * r mod 32), then the bottom r mod 32 bytes as exact pieces. */
.Lbwd_tail:
	movl	%edx, %r9d
	shrl	$5, %r9d
	movl	%edx, %ecx
	andl	$31, %ecx
	subq	%rdx, %rdi
	subq	%rdx, %rsi
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	JUMP_VIA .Lbt_tab, %r9
	.irp j, 7, 6, 5, 4, 3, 2, 1
.Lbt\j:
	vmovdqu	((\j - 1) * 32)(%rsi), %ymm0
	vmovdqa	%ymm0, ((\j - 1) * 32)(%rdi)
	.endr
.Lbt0:
	testl	%ecx, %ecx
	jz	1f
	subq	%rcx, %rdi
	subq	%rcx, %rsi
	movq	%rcx, %rdx
	jmp	.Lexact
1:	vzeroupper
	ret

/* ---- straight-line pieces ----------------------------------------------- */
	.set .Lc, 0
	.rept 33
	LBL .Lex, .Lc
	EXACT .Lc, 0
	vzeroupper
	ret
	.set .Lc, .Lc + 1
	.endr

	/* Forward head: 32 - k bytes, k = destination mod 32. */
	.set .Lk, 1
	.rept 31
	LBL .Lfh, .Lk
	EXACT (32 - .Lk), 0
	addq	$(32 - .Lk), %rsi
	addq	$(32 - .Lk), %rdi
	subq	$(32 - .Lk), %rdx
	jmp	.Lfwd_aligned
	.set .Lk, .Lk + 1
	.endr

	/* Backward head: the k bytes just below the ends, k = end mod 32. */
	.set .Lk, 1
	.rept 31
	LBL .Lbh, .Lk
	EXACT .Lk, -.Lk
	subq	$.Lk, %rsi
	subq	$.Lk, %rdi
	subq	$.Lk, %rdx
	jmp	.Lbwd_aligned
	.set .Lk, .Lk + 1
	.endr

	.irp k, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
	FWD_SHIFT \k
	BWD_SHIFT \k
	.endr
END __qalto_avx_memmove

	JTABLE .Lexact_tab, .Lex, 0, 32
	JTABLE .Lfhead_tab, .Lfh, 1, 31
	JTABLE .Lbhead_tab, .Lbh, 1, 31
	JTABLE .Lft_tab, .Lft, 0, 7
	JTABLE .Lbt_tab, .Lbt, 0, 7
	JTABLE .Lfsm_tab, .Lfsm, 1, 31
	JTABLE .Lbsm_tab, .Lbsm, 1, 31
