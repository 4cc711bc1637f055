/* AVX move (overlap allowed): __qalto_avx_memmove.
 *
 * rdi destination, rsi source, rdx count; rax returns the destination.
 * rcx, r8-r10 and ymm0-ymm15 are scratch; every exit that used a 32-byte
 * register clears the upper halves (VZEROUPPER).
 *
 * Counts up to 512 take the copy's size classes (MOVE_UPTO_512): every
 * load before the first store, so overlap cannot matter.
 *
 * Longer moves save the block's two ends in registers first: forward, the
 * first 32 and the last 128 bytes; backward, the last 32 and the first
 * 128. The loop then runs from the other end's side with unaligned loads
 * and 32-byte aligned stores, 256 bytes a turn (each turn's loads before
 * its stores), and the saved ends are stored last. Forward when the
 * destination is below the source or the blocks do not overlap at all;
 * backward when the destination lies inside the source block. Forward
 * moves of disjoint blocks take the copy's bands: REP MOVSB from three
 * eighths of the level-1 data cache, and at or above
 * __libkvr_largest_cache_size_half streaming (non-temporal stores,
 * SFENCE). Overlapping moves always loop: they rewrite lines they have
 * just read, which streaming would push out to memory. */

#include "mem/mem_asm.inc"

ENTRY __qalto_avx_memmove
	movq	%rdi, %rax
	MOVE_UPTO_512 .Lbig

.Lbig:
	movq	%rdi, %rcx
	subq	%rsi, %rcx
	jz	.Lsame
	cmpq	%rdx, %rcx
	jb	.Lbwd

/* ---- forward ------------------------------------------------------------ */
	vmovdqu	(%rsi), %ymm8
	vmovdqu	-128(%rsi, %rdx), %ymm12
	vmovdqu	-96(%rsi, %rdx), %ymm13
	vmovdqu	-64(%rsi, %rdx), %ymm14
	vmovdqu	-32(%rsi, %rdx), %ymm15
	leaq	(%rdi, %rdx), %r9
	movl	%edi, %ecx
	negl	%ecx
	andl	$31, %ecx
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	subq	%rcx, %rdx
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jae	.Lfwd_large
	/* Disjoint blocks from T = H - H / 4 on (H half the level-1 data
	 * cache): REP MOVSB, as the copy. */
	movq	__libkvr_data_cache_size_half(%rip), %rcx
	movq	%rcx, %r8
	shrq	$2, %r8
	subq	%r8, %rcx
	cmpq	%rcx, %rdx
	jb	.Lfwd_loop
	movq	%rsi, %rcx
	subq	%rdi, %rcx
	cmpq	%rdx, %rcx
	jb	.Lfwd_loop
	vmovdqu	%ymm8, (%rax)
	movq	%rdx, %rcx
	cld
	rep movsb
	vzeroupper
	ret

.Lfwd_loop:
	cmpq	$256, %rdx
	jbe	.Lfwd_last
	.p2align 4
2:	BLOCK256 vmovdqu, vmovdqa
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	2b
.Lfwd_last:
	cmpq	$128, %rdx
	jbe	1f
	.irp i, 0, 1, 2, 3
	vmovdqu	(\i * 32)(%rsi), %ymm\i
	.endr
	.irp i, 0, 1, 2, 3
	vmovdqa	%ymm\i, (\i * 32)(%rdi)
	.endr
1:	vmovdqu	%ymm12, -128(%r9)
	vmovdqu	%ymm13, -96(%r9)
	vmovdqu	%ymm14, -64(%r9)
	vmovdqu	%ymm15, -32(%r9)
	vmovdqu	%ymm8, (%rax)
	vzeroupper
	ret

	/* Stream only when the source starts at or beyond the part of the
	 * destination still to be written. */
.Lfwd_large:
	movq	%rsi, %rcx
	subq	%rdi, %rcx
	cmpq	%rdx, %rcx
	jb	.Lfwd_loop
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
	jmp	.Lfwd_loop

/* ---- backward: the destination starts inside the source ----------------- */
.Lbwd:
	vmovdqu	-32(%rsi, %rdx), %ymm8
	vmovdqu	(%rsi), %ymm12
	vmovdqu	32(%rsi), %ymm13
	vmovdqu	64(%rsi), %ymm14
	vmovdqu	96(%rsi), %ymm15
	leaq	-32(%rdi, %rdx), %r9
	addq	%rdx, %rdi
	addq	%rdx, %rsi
	movl	%edi, %ecx
	andl	$31, %ecx
	subq	%rcx, %rdi
	subq	%rcx, %rsi
	subq	%rcx, %rdx

	cmpq	$256, %rdx
	jbe	.Lbwd_last
	.p2align 4
2:	subq	$256, %rsi
	subq	$256, %rdi
	BLOCK256 vmovdqu, vmovdqa, down
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	2b
.Lbwd_last:
	cmpq	$128, %rdx
	jbe	1f
	.irp i, 1, 2, 3, 4
	vmovdqu	-(\i * 32)(%rsi), %ymm\i
	.endr
	.irp i, 1, 2, 3, 4
	vmovdqa	%ymm\i, -(\i * 32)(%rdi)
	.endr
1:	vmovdqu	%ymm12, (%rax)
	vmovdqu	%ymm13, 32(%rax)
	vmovdqu	%ymm14, 64(%rax)
	vmovdqu	%ymm15, 96(%rax)
	vmovdqu	%ymm8, (%r9)
.Lsame:
	vzeroupper
	ret
END __qalto_avx_memmove
