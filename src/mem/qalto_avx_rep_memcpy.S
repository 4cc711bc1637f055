/* AVX copy of non-overlapping blocks: __qalto_avx_rep_memcpy.
 *
 * rdi destination, rsi source, rdx count; rax returns the destination.
 * rcx, r8-r11 and ymm0-ymm8 are scratch; every exit that used a 32-byte
 * register clears the upper halves (VZEROUPPER); copies under 32 bytes use
 * none.
 *
 * Counts up to 256: straight-line code through a table on the count: one
 * piece for 1, 2, 4, 8, 16, 32; a pair of p-byte pieces (the first at the
 * start, the second ending at the end, possibly overlapping) for
 * p < count < 2p; 32-byte pieces from the start plus one ending at the end
 * above 32.
 *
 * Larger counts align the destination to 32 and then, by the remainder r:
 *   r < T (three eighths of the level-1 data cache)  256-byte loop
 *   T <= r < __libkvr_largest_cache_size_half          REP MOVSB
 *   above                                               non-temporal loop
 * and finish the last r mod 256 bytes through a table on r / 32. The head
 * and the last r mod 32 bytes are single 32-byte pieces that overlap bytes
 * copied anyway, with the same values. */

#include "mem/mem_asm.inc"

	.set SMALL_LIMIT, 256

/* Class of a small count: the label that copies it. */
	.macro SMALL_CLASS n
	.if (\n) <= 4 || (\n) == 8 || (\n) == 16 || ((\n) % 32) == 0
	.set .Lcls, (\n)
	.elseif (\n) < 8
	.set .Lcls, 5
	.elseif (\n) < 16
	.set .Lcls, 9
	.elseif (\n) < 32
	.set .Lcls, 17
	.else
	.set .Lcls, (\n) - ((\n) % 32) + 1
	.endif
	.endm

	.macro PAIR load, store, reg1, reg2, p
	\load	(%rsi), \reg1
	\load	-(\p)(%rsi, %rdx), \reg2
	\store	\reg1, (%rdi)
	\store	\reg2, -(\p)(%rdi, %rdx)
	.endm

	.macro SMALL_BLOCKS
.Lcs0:
	ret
.Lcs1:
	movzbl	(%rsi), %ecx
	movb	%cl, (%rdi)
	ret
.Lcs2:
	movzwl	(%rsi), %ecx
	movw	%cx, (%rdi)
	ret
.Lcs3:
	movzwl	(%rsi), %ecx
	movzbl	2(%rsi), %r8d
	movw	%cx, (%rdi)
	movb	%r8b, 2(%rdi)
	ret
.Lcs4:
	movl	(%rsi), %ecx
	movl	%ecx, (%rdi)
	ret
.Lcs5:
	PAIR	movl, movl, %ecx, %r8d, 4
	ret
.Lcs8:
	movq	(%rsi), %rcx
	movq	%rcx, (%rdi)
	ret
.Lcs9:
	PAIR	movq, movq, %rcx, %r8, 8
	ret
	/* A VEX 128-bit register leaves no upper state to clear. */
.Lcs16:
	vmovdqu	(%rsi), %xmm0
	vmovdqu	%xmm0, (%rdi)
	ret
.Lcs17:
	PAIR	vmovdqu, vmovdqu, %xmm0, %xmm1, 16
	ret
	/* q 32-byte pieces from the start, and with t one ending at the end. */
	.irp q, 1, 2, 3, 4, 5, 6, 7, 8
	.irp t, 0, 1
	.if (\q) < 8 || (\t) == 0
	LBL .Lcs, (\q*32+\t)
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \q
	vmovdqu	(\i * 32)(%rsi), %ymm\i
	.endif
	.endr
	.if \t
	vmovdqu	-32(%rsi, %rdx), %ymm8
	.endif
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \q
	vmovdqu	%ymm\i, (\i * 32)(%rdi)
	.endif
	.endr
	.if \t
	vmovdqu	%ymm8, -32(%rdi, %rdx)
	.endif
	vzeroupper
	ret
	.endif
	.endr
	.endr
	.endm

ENTRY __qalto_avx_rep_memcpy
	movq	%rdi, %rax
	cmpq	$SMALL_LIMIT, %rdx
	ja	.Lbig
	JUMP_VIA .Lsmall_tab, %rdx

.Lbig:
	/* Head: one unaligned 32-byte piece covers the bytes up to the first
	 * 32-byte boundary of the destination; the copy goes on from there. */
	vmovdqu	(%rsi), %ymm0
	vmovdqu	%ymm0, (%rdi)
	movl	%edi, %ecx
	negl	%ecx
	andl	$31, %ecx
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	subq	%rcx, %rdx
	cmpq	$256, %rdx
	jb	.Ltail
	/* T = H - H / 4. */
	movq	__libkvr_data_cache_size_half(%rip), %rcx
	movq	%rcx, %r8
	shrq	$2, %r8
	subq	%r8, %rcx
	cmpq	%rcx, %rdx
	jb	.Lloop
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jae	.Lnt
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

	.p2align 4
.Lloop:
	cmpq	$256, %rdx
	jb	.Ltail
	BLOCK256 vmovdqu, vmovdqa
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	jmp	.Lloop

	/* r < 256, destination aligned: r / 32 aligned stores up to the last
	 * 32-byte boundary (entered at the ladder's step for r / 32, with both
	 * pointers at that boundary), then one 32-byte piece ending at the end
	 * (the block is longer than 256 bytes, so it starts inside it). */
.Ltail:
	movl	%edx, %r9d
	shrl	$5, %r9d
	movl	%edx, %ecx
	andl	$31, %ecx
	leaq	(%rdi, %rdx), %rdi
	leaq	(%rsi, %rdx), %rsi
	subq	%rcx, %rdi
	subq	%rcx, %rsi
	JUMP_VIA .Ltail_tab, %r9
	.irp j, 7, 6, 5, 4, 3, 2, 1
.Lt\j:
	vmovdqu	-(\j * 32)(%rsi), %ymm0
	vmovdqa	%ymm0, -(\j * 32)(%rdi)
	.endr
.Lt0:
	testl	%ecx, %ecx
	jz	1f
	vmovdqu	-32(%rsi, %rcx), %ymm0
	vmovdqu	%ymm0, -32(%rdi, %rcx)
1:	vzeroupper
	ret

	SMALL_BLOCKS
END __qalto_avx_rep_memcpy

	AVX_SMALL_TABLES
