/* EVEX forms of the AVX move and fill: __libkvr_evex_memmove and
 * __libkvr_evex_memset, which the fast entry points take on processors
 * with AVX-512 (F, BW, VL) in place of __qalto_avx_memmove (for copies too:
 * a move is a copy that also allows overlap) and __qalto_avx_rep_memset.
 *
 * The same bands and thresholds as those; the differences are the
 * registers and the width. Vectors live in zmm16-zmm31, which only EVEX
 * encodings reach and which leave no upper state of ymm0-ymm15 behind, so
 * no exit needs VZEROUPPER (the cycles it costs are a large part of a small
 * copy's time); and above 64 bytes the pieces, runs and loop blocks are 64
 * bytes wide, twice the stores' width of the AVX forms.
 *
 * Size classes (one test each; pieces from the start and ending at the end,
 * all loaded before the first store): 64-128 bytes two 64-byte pieces, the
 * first class tested and reached without a taken branch; under 64 one
 * masked load and store of exactly the count's bytes (no branch on the
 * size, and masked-off bytes are never touched, so no page past the
 * blocks is; fills: a 32-byte masked store under 32, two 32-byte pieces
 * from 32); 129-256 four pieces, 257-384 six, 385-512 eight, 513-768
 * twelve, 769-1024 sixteen: from 257 bytes no class stores more than 1.5
 * times the count. Above: the
 * first 64 and the last 256 bytes saved, the destination aligned to 64,
 * 256-byte turns of four 64-byte blocks, the saved ends stored last.
 *
 * rdi destination, rsi source (move) or esi fill value, rdx count; rax
 * returns the destination. rcx, r8, r9, k1 and zmm16-zmm31 are scratch. */

#include "mem/mem_asm.inc"

	/* q 64-byte pieces from the start (zmm16..) and q ending at the end
	 * (zmm24..), all loaded before the first is stored. */
	.macro ERUNS q
	.irp i, 16, 17, 18, 19, 20, 21, 22, 23
	.if \i - 16 < \q
	vmovdqu64 ((\i - 16) * 64)(%rsi), %zmm\i
	.endif
	.endr
	.irp t, 24, 25, 26, 27, 28, 29, 30, 31
	.if \t - 24 < \q
	vmovdqu64 ((\t - 24 - \q) * 64)(%rsi, %rdx), %zmm\t
	.endif
	.endr
	.irp i, 16, 17, 18, 19, 20, 21, 22, 23
	.if \i - 16 < \q
	vmovdqu64 %zmm\i, ((\i - 16) * 64)(%rdi)
	.endif
	.endr
	.irp t, 24, 25, 26, 27, 28, 29, 30, 31
	.if \t - 24 < \q
	vmovdqu64 %zmm\t, ((\t - 24 - \q) * 64)(%rdi, %rdx)
	.endif
	.endr
	.endm

	/* One 256-byte block through zmm16-zmm19: loads, then stores. */
	.macro EBLOCK256 store, order=up
	.ifc \order, up
	.irp i, 16, 17, 18, 19
	vmovdqu64 ((\i - 16) * 64)(%rsi), %zmm\i
	.endr
	.irp i, 16, 17, 18, 19
	\store	%zmm\i, ((\i - 16) * 64)(%rdi)
	.endr
	.else
	.irp i, 19, 18, 17, 16
	vmovdqu64 ((\i - 16) * 64)(%rsi), %zmm\i
	.endr
	.irp i, 19, 18, 17, 16
	\store	%zmm\i, ((\i - 16) * 64)(%rdi)
	.endr
	.endif
	.endm

ENTRY_HIDDEN __libkvr_evex_memmove
	movq	%rdi, %rax
	cmpq	$64, %rdx
	jb	.Lm_under64
	cmpq	$128, %rdx
	ja	.Lm_over128
	ERUNS	1
	ret
	/* Under 64 bytes: one masked load and one masked store of the count's
	 * bytes; masked-off bytes are neither read nor written, so no page
	 * past the blocks is touched. */
.Lm_under64:
	movl	%edx, %ecx
	movq	$-1, %r8
	shlq	%cl, %r8
	notq	%r8
	kmovq	%r8, %k1
	vmovdqu8 (%rsi), %zmm16{%k1}{z}
	vmovdqu8 %zmm16, (%rdi){%k1}
	ret
.Lm_over128:
	cmpq	$256, %rdx
	ja	.Lm_over256
	ERUNS	2
	ret
.Lm_over256:
	cmpq	$384, %rdx
	ja	.Lm_over384
	ERUNS	3
	ret
.Lm_over384:
	cmpq	$512, %rdx
	ja	.Lm_over512
	ERUNS	4
	ret
.Lm_over512:
	cmpq	$768, %rdx
	ja	.Lm_over768
	ERUNS	6
	ret
.Lm_over768:
	cmpq	$1024, %rdx
	ja	.Lm_big
	ERUNS	8
	ret

	/* Above 1024 bytes, as the AVX move: ends saved first, forward unless
	 * the destination starts inside the source. */
.Lm_big:
	movq	%rdi, %rcx
	subq	%rsi, %rcx
	jz	.Lm_ret
	cmpq	%rdx, %rcx
	jb	.Lm_bwd

	vmovdqu64 (%rsi), %zmm24
	vmovdqu64 -256(%rsi, %rdx), %zmm28
	vmovdqu64 -192(%rsi, %rdx), %zmm29
	vmovdqu64 -128(%rsi, %rdx), %zmm30
	vmovdqu64 -64(%rsi, %rdx), %zmm31
	leaq	(%rdi, %rdx), %r9
	movl	%edi, %ecx
	negl	%ecx
	andl	$63, %ecx
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	subq	%rcx, %rdx
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jae	.Lm_fwd_large
	/* Disjoint blocks from three eighths of the level-1 data cache on:
	 * REP MOVSB. */
	movq	__libkvr_data_cache_size_half(%rip), %rcx
	movq	%rcx, %r8
	shrq	$2, %r8
	subq	%r8, %rcx
	cmpq	%rcx, %rdx
	jb	.Lm_fwd_loop
	movq	%rsi, %rcx
	subq	%rdi, %rcx
	cmpq	%rdx, %rcx
	jb	.Lm_fwd_loop
	vmovdqu64 %zmm24, (%rax)
	movq	%rdx, %rcx
	cld
	rep movsb
	ret

.Lm_fwd_loop:
	cmpq	$256, %rdx
	jbe	1f
	.p2align 4
2:	EBLOCK256 vmovdqa64
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	2b
1:	vmovdqu64 %zmm28, -256(%r9)
	vmovdqu64 %zmm29, -192(%r9)
	vmovdqu64 %zmm30, -128(%r9)
	vmovdqu64 %zmm31, -64(%r9)
	vmovdqu64 %zmm24, (%rax)
.Lm_ret:
	ret

	/* Stream only disjoint blocks. */
.Lm_fwd_large:
	movq	%rsi, %rcx
	subq	%rdi, %rcx
	cmpq	%rdx, %rcx
	jb	.Lm_fwd_loop
	.p2align 4
1:	PREFETCH_AHEAD
	EBLOCK256 vmovntdq
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$768, %rdx
	jae	1b
	sfence
	jmp	.Lm_fwd_loop

.Lm_bwd:
	vmovdqu64 -64(%rsi, %rdx), %zmm24
	vmovdqu64 (%rsi), %zmm28
	vmovdqu64 64(%rsi), %zmm29
	vmovdqu64 128(%rsi), %zmm30
	vmovdqu64 192(%rsi), %zmm31
	leaq	-64(%rdi, %rdx), %r9
	addq	%rdx, %rdi
	addq	%rdx, %rsi
	movl	%edi, %ecx
	andl	$63, %ecx
	subq	%rcx, %rdi
	subq	%rcx, %rsi
	subq	%rcx, %rdx
	cmpq	$256, %rdx
	jbe	1f
	.p2align 4
2:	subq	$256, %rsi
	subq	$256, %rdi
	EBLOCK256 vmovdqa64, down
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	2b
1:	vmovdqu64 %zmm28, (%rax)
	vmovdqu64 %zmm29, 64(%rax)
	vmovdqu64 %zmm30, 128(%rax)
	vmovdqu64 %zmm31, 192(%rax)
	vmovdqu64 %zmm24, (%r9)
	ret
END __libkvr_evex_memmove

	/* Stores of zmm16: q runs of 64 bytes from the start and q ending at
	 * the end (q up to 8). */
	.macro EFILL q
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \q
	vmovdqu64 %zmm16, (\i * 64)(%rdi)
	.endif
	.endr
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \q
	vmovdqu64 %zmm16, ((\i - \q) * 64)(%rdi, %rdx)
	.endif
	.endr
	.endm

ENTRY_HIDDEN __libkvr_evex_memset
	movq	%rdi, %rax
	vpbroadcastb %esi, %zmm16
	cmpq	$64, %rdx
	jb	.Ls_under64
	cmpq	$128, %rdx
	ja	.Ls_over128
	EFILL	1
	ret
	/* Under 32 bytes: one 32-byte masked store of the count's bytes (it
	 * splits a cache line less often than a 64-byte one); 32-63 two
	 * 32-byte pieces. */
.Ls_under64:
	cmpl	$32, %edx
	jae	1f
	movl	%edx, %ecx
	movl	$-1, %r8d
	shll	%cl, %r8d
	notl	%r8d
	kmovd	%r8d, %k1
	vmovdqu8 %ymm16, (%rdi){%k1}
	ret
1:	vmovdqu64 %ymm16, (%rdi)
	vmovdqu64 %ymm16, -32(%rdi, %rdx)
	ret
.Ls_over128:
	cmpq	$256, %rdx
	ja	.Ls_over256
	EFILL	2
	ret
.Ls_over256:
	cmpq	$384, %rdx
	ja	.Ls_over384
	EFILL	3
	ret
.Ls_over384:
	cmpq	$512, %rdx
	ja	.Ls_over512
	EFILL	4
	ret
.Ls_over512:
	cmpq	$768, %rdx
	ja	.Ls_over768
	EFILL	6
	ret
.Ls_over768:
	cmpq	$1024, %rdx
	ja	.Ls_big
	EFILL	8
	ret

	/* The first 64 and the last 256 bytes unaligned; then from the first
	 * 64-byte boundary 256-byte turns while more than 256 remain, or REP
	 * STOSB from F = D - D / 16 (D the level-1 data cache) once the fill
	 * is also past the fill loop limit. */
.Ls_big:
	vmovdqu64 %zmm16, (%rdi)
	vmovdqu64 %zmm16, -256(%rdi, %rdx)
	vmovdqu64 %zmm16, -192(%rdi, %rdx)
	vmovdqu64 %zmm16, -128(%rdi, %rdx)
	vmovdqu64 %zmm16, -64(%rdi, %rdx)
	leaq	(%rdi, %rdx), %r9
	addq	$64, %rdi
	andq	$-64, %rdi
	movq	%r9, %rdx
	subq	%rdi, %rdx
	movq	__libkvr_data_cache_size(%rip), %rcx
	movq	%rcx, %r8
	shrq	$4, %r8
	subq	%r8, %rcx
	cmpq	%rcx, %rdx
	jb	1f
	cmpq	__libkvr_fill_loop_limit(%rip), %rdx
	jae	.Ls_rep
1:	cmpq	$256, %rdx
	jbe	1f
	.p2align 4
2:	.irp i, 0, 1, 2, 3
	vmovdqa64 %zmm16, (\i * 64)(%rdi)
	.endr
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	2b
1:	ret

.Ls_rep:
	movq	%rax, %r9
	movl	%esi, %eax
	movq	%rdx, %rcx
	cld
	rep stosb
	movq	%r9, %rax
	ret
END __libkvr_evex_memset
