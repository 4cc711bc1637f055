/* AVX fill: __qalto_avx_rep_memset.
 *
 * rdi destination, esi fill value (its low byte), rdx count; rax returns
 * the destination. rcx, r8, r9 and ymm0 are scratch. Fills under 16 bytes
 * touch no vector register; 16 to 128 bytes use a VEX 128-bit register
 * (no upper state); every exit that used a 32-byte register clears the
 * upper halves (VZEROUPPER).
 *
 * Counts up to 512: one test per size class and a pair of stores or of
 * 16-byte (up to 128) or 32-byte runs, one from the start and one ending at the end (they may
 * overlap). Longer fills store the first 32 and the last 128 bytes
 * unaligned, then fill from the first 32-byte boundary with aligned stores:
 * a loop of 256-byte turns, or REP STOSB from F = fifteen sixteenths of the
 * level-1 data cache on, but only once the fill also reaches
 * __libkvr_fill_loop_limit (the level-2 size where it is known): fills that
 * the level-2 cache holds run faster through vector stores than through
 * the string instruction. The fill never bypasses the caches. */

#include "mem/mem_asm.inc"

	/* Stores of the broadcast ymm0: q runs of 32 bytes from the start and
	 * q ending at the end. */
	.macro FILL_RUNS q
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \q
	vmovdqu	%ymm0, (\i * 32)(%rdi)
	vmovdqu	%ymm0, (-(\i + 1) * 32)(%rdi, %rdx)
	.endif
	.endr
	.endm

	.macro FILL_RUNS_X q
	.irp i, 0, 1, 2, 3
	.if \i < \q
	vmovdqu	%xmm0, (\i * 16)(%rdi)
	vmovdqu	%xmm0, (-(\i + 1) * 16)(%rdi, %rdx)
	.endif
	.endr
	.endm

ENTRY __qalto_avx_rep_memset
	movq	%rdi, %rax
	cmpq	$32, %rdx
	ja	.Lover32
	cmpl	$16, %edx
	jae	.L16_32
	movzbl	%sil, %ecx
	movabsq	$0x0101010101010101, %r8
	imulq	%rcx, %r8
	cmpl	$8, %edx
	jae	.L8_15
	cmpl	$4, %edx
	jae	.L4_7
	cmpl	$1, %edx
	ja	.L2_3
	jb	.L0
	movb	%r8b, (%rdi)
.L0:
	ret
.L2_3:
	movw	%r8w, (%rdi)
	movw	%r8w, -2(%rdi, %rdx)
	ret
.L4_7:
	movl	%r8d, (%rdi)
	movl	%r8d, -4(%rdi, %rdx)
	ret
.L8_15:
	movq	%r8, (%rdi)
	movq	%r8, -8(%rdi, %rdx)
	ret
.L16_32:
	vmovd	%esi, %xmm0
	vpbroadcastb %xmm0, %xmm0
	vmovdqu	%xmm0, (%rdi)
	vmovdqu	%xmm0, -16(%rdi, %rdx)
	ret

	/* Up to 128 bytes in 16-byte stores: a VEX 128-bit register leaves
	 * no upper state to clear. */
.Lover32:
	vmovd	%esi, %xmm0
	vpbroadcastb %xmm0, %xmm0
	cmpq	$64, %rdx
	ja	.Lover64
	FILL_RUNS_X 2
	ret
.Lover64:
	cmpq	$128, %rdx
	ja	.Lover128
	FILL_RUNS_X 4
	ret
.Lover128:
	vinserti128 $1, %xmm0, %ymm0, %ymm0
	cmpq	$256, %rdx
	ja	.Lover256
	FILL_RUNS 4
	vzeroupper
	ret
.Lover256:
	cmpq	$512, %rdx
	ja	.Lbig
	FILL_RUNS 8
	vzeroupper
	ret

.Lbig:
	vmovdqu	%ymm0, (%rdi)
	vmovdqu	%ymm0, -128(%rdi, %rdx)
	vmovdqu	%ymm0, -96(%rdi, %rdx)
	vmovdqu	%ymm0, -64(%rdi, %rdx)
	vmovdqu	%ymm0, -32(%rdi, %rdx)
	leaq	(%rdi, %rdx), %r9
	addq	$32, %rdi
	andq	$-32, %rdi
	movq	%r9, %rdx
	subq	%rdi, %rdx
	/* F = D - D / 16. */
	movq	__libkvr_data_cache_size(%rip), %rcx
	movq	%rcx, %r8
	shrq	$4, %r8
	subq	%r8, %rcx
	cmpq	%rcx, %rdx
	jb	1f
	cmpq	__libkvr_fill_loop_limit(%rip), %rdx
	jae	.Lrep
1:

	/* 256 bytes a turn while more than 256 remain, then one 128-byte
	 * block if more than 128 remain: the tail stores cover the rest. */
	cmpq	$256, %rdx
	jbe	.Llast
	.p2align 4
.Lloop:
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	vmovdqa	%ymm0, (\i * 32)(%rdi)
	.endr
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	.Lloop
.Llast:
	cmpq	$128, %rdx
	jbe	1f
	.irp i, 0, 1, 2, 3
	vmovdqa	%ymm0, (\i * 32)(%rdi)
	.endr
1:	vzeroupper
	ret

.Lrep:
	movq	%rax, %r9
	movl	%esi, %eax
	movq	%rdx, %rcx
	cld
	rep stosb
	movq	%r9, %rax
	vzeroupper
	ret
END __qalto_avx_rep_memset
