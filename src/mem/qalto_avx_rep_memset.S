/* AVX fill: __qalto_avx_rep_memset.
 *
 * rdi destination, esi fill value (its low byte), rdx count; rax returns
 * the destination. rcx, r8-r11 and ymm0 are scratch. The value is
 * broadcast into a vector register only by the paths that store vectors,
 * and every exit that used a 32-byte register clears the upper halves
 * (VZEROUPPER); fills under 16 bytes touch no vector register at all.
 *
 * Counts up to 128: straight-line stores through a table on the count (one
 * store for 1, 2, 4, 8, 16, 32; pairs of p-byte stores, the second ending
 * at the end, for p < count < 2p; 64 and 128 as two and four 32-byte
 * stores; 65 to 127 as two from the start and two ending at the end).
 * Longer fills align the destination to 32, use REP STOSB from
 * F = fifteen sixteenths of the level-1 data cache on, and a loop of
 * aligned 256-byte stores below it; the fill never bypasses the caches. */

#include "mem/mem_asm.inc"

	.set SMALL_LIMIT, 128

	/* r8 (the byte in all eight lanes) into all 32 bytes of ymm0. */
	.macro BROADCAST32
	vmovq	%r8, %xmm0
	vpbroadcastq %xmm0, %ymm0
	.endm

	.macro SMALL_CLASS n
	.if (\n) <= 4 || (\n) == 8 || (\n) == 16 || (\n) == 32 || (\n) == 64 || (\n) == 128
	.set .Lcls, (\n)
	.elseif (\n) < 8
	.set .Lcls, 5
	.elseif (\n) < 16
	.set .Lcls, 9
	.elseif (\n) < 32
	.set .Lcls, 17
	.elseif (\n) < 64
	.set .Lcls, 33
	.else
	.set .Lcls, 65
	.endif
	.endm

ENTRY __qalto_avx_rep_memset
	movq	%rdi, %rax
	movzbl	%sil, %ecx
	movabsq	$0x0101010101010101, %r8
	imulq	%rcx, %r8
	cmpq	$SMALL_LIMIT, %rdx
	ja	.Lbig
	JUMP_VIA .Lsmall_tab, %rdx

.Lbig:
	BROADCAST32
	/* Head: one unaligned 32-byte store covers the bytes up to the first
	 * 32-byte boundary. */
	vmovdqu	%ymm0, (%rdi)
	movl	%edi, %ecx
	negl	%ecx
	andl	$31, %ecx
	addq	%rcx, %rdi
	subq	%rcx, %rdx
	cmpq	$256, %rdx
	jb	.Ltail
	/* F = D - D / 16. */
	movq	__libkvr_data_cache_size(%rip), %rcx
	movq	%rcx, %r9
	shrq	$4, %r9
	subq	%r9, %rcx
	cmpq	%rcx, %rdx
	jae	.Lrep

	.p2align 4
.Lloop:
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	vmovdqa	%ymm0, (\i * 32)(%rdi)
	.endr
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	jae	.Lloop

	/* r < 256, destination aligned: r / 32 aligned stores up to the last
	 * 32-byte boundary, then one 32-byte store ending at the end (the
	 * fill is longer than 128 bytes, so it starts inside the block). */
.Ltail:
	movl	%edx, %r9d
	shrl	$5, %r9d
	leaq	(%rdi, %rdx), %rcx
	andl	$31, %edx
	movq	%rcx, %rdi
	subq	%rdx, %rdi
	JUMP_VIA .Ltail_tab, %r9
	.irp j, 7, 6, 5, 4, 3, 2, 1
.Lt\j:
	vmovdqa	%ymm0, -(\j * 32)(%rdi)
	.endr
.Lt0:
	testl	%edx, %edx
	jz	1f
	vmovdqu	%ymm0, -32(%rcx)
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

.Lcs0:
	ret
.Lcs1:
	movb	%r8b, (%rdi)
	ret
.Lcs2:
	movw	%r8w, (%rdi)
	ret
.Lcs3:
	movw	%r8w, (%rdi)
	movb	%r8b, 2(%rdi)
	ret
.Lcs4:
	movl	%r8d, (%rdi)
	ret
.Lcs5:
	movl	%r8d, (%rdi)
	movl	%r8d, -4(%rdi, %rdx)
	ret
.Lcs8:
	movq	%r8, (%rdi)
	ret
.Lcs9:
	movq	%r8, (%rdi)
	movq	%r8, -8(%rdi, %rdx)
	ret
	/* 16 bytes: a VEX 128-bit register leaves no upper state to clear. */
.Lcs16:
	vmovq	%r8, %xmm0
	vpbroadcastq %xmm0, %xmm0
	vmovdqu	%xmm0, (%rdi)
	ret
.Lcs17:
	vmovq	%r8, %xmm0
	vpbroadcastq %xmm0, %xmm0
	vmovdqu	%xmm0, (%rdi)
	vmovdqu	%xmm0, -16(%rdi, %rdx)
	ret
.Lcs32:
	BROADCAST32
	vmovdqu	%ymm0, (%rdi)
	vzeroupper
	ret
.Lcs33:
	BROADCAST32
	vmovdqu	%ymm0, (%rdi)
	vmovdqu	%ymm0, -32(%rdi, %rdx)
	vzeroupper
	ret
.Lcs64:
	BROADCAST32
	vmovdqu	%ymm0, (%rdi)
	vmovdqu	%ymm0, 32(%rdi)
	vzeroupper
	ret
.Lcs65:
	BROADCAST32
	vmovdqu	%ymm0, (%rdi)
	vmovdqu	%ymm0, 32(%rdi)
	vmovdqu	%ymm0, -64(%rdi, %rdx)
	vmovdqu	%ymm0, -32(%rdi, %rdx)
	vzeroupper
	ret
.Lcs128:
	BROADCAST32
	vmovdqu	%ymm0, (%rdi)
	vmovdqu	%ymm0, 32(%rdi)
	vmovdqu	%ymm0, 64(%rdi)
	vmovdqu	%ymm0, 96(%rdi)
	vzeroupper
	ret
END __qalto_avx_rep_memset

	AVX_SMALL_TABLES
