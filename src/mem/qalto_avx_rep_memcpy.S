/* AVX copy of non-overlapping blocks: __qalto_avx_rep_memcpy.
 *
 * rdi destination, rsi source, rdx count; rax returns the destination.
 * rcx, r8, r9 and ymm0-ymm15 are scratch; every exit that used a 32-byte
 * register clears the upper halves (VZEROUPPER); copies under 32 bytes use
 * none.
 *
 * Counts up to 512: one test per size class and a pair of pieces or of
 * 32-byte runs, one from the start and one ending at the end (shared with
 * the move, MOVE_UPTO_512); no table, no loop.
 *
 * Larger counts load the first 32 and the last 128 bytes, align the
 * destination to 32 and then, by the remainder r:
 *   r < T (three eighths of the level-1 data cache)  256-byte loop
 *   T <= r < __libkvr_largest_cache_size_half          REP MOVSB
 *   above                                               non-temporal loop
 * and store the saved head and tail last; they overlap bytes the loop
 * copies anyway, with the same values. */

#include "mem/mem_asm.inc"

ENTRY __qalto_avx_rep_memcpy
	movq	%rdi, %rax
	MOVE_UPTO_512 .Lbig

.Lbig:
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
	/* T = H - H / 4. */
	movq	__libkvr_data_cache_size_half(%rip), %rcx
	movq	%rcx, %r8
	shrq	$2, %r8
	subq	%r8, %rcx
	cmpq	%rcx, %rdx
	jb	.Lloop
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jae	.Lnt
	vmovdqu	%ymm8, (%rax)
	movq	%rdx, %rcx
	cld
	rep movsb
	vzeroupper
	ret

	.p2align 4
.Lnt:
	PREFETCH_AHEAD
	BLOCK256 vmovdqu, vmovntdq
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$768, %rdx
	jae	.Lnt
	sfence

	/* 256 bytes a turn while more than 256 remain, then one 128-byte
	 * block if more than 128 remain: the saved tail covers the rest. */
.Lloop:
	cmpq	$256, %rdx
	jbe	.Llast
	.p2align 4
1:	BLOCK256 vmovdqu, vmovdqa
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	1b
.Llast:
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
END __qalto_avx_rep_memcpy
