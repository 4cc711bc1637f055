/* AVX-512 copy and fill tuned for server processors:
 * __qalto_tpw_avx512_memcpy and __qalto_tpw_avx512_memset (AVX512BW).
 *
 * rdi destination, rsi source or fill value, rdx count; rax returns the
 * destination. Short straight-line code with overlapping head and tail
 * pieces, a 256-byte loop, string instructions for the middle band, and
 * non-temporal stores for large copies. Every path that used a 32- or
 * 64-byte register clears the upper state (VZEROUPPER) before it returns
 * and before a string instruction.
 *
 * Copy, by count n:
 *   n < 128                                  pieces by a table on n
 *   128..511 (n not above the loop limit)    2 + 2 or 4 + 4 64-byte pieces
 *   above __libkvr_copy_loop_threshold       REP MOVSB below
 *                                            __libkvr_rep_move_threshold,
 *                                            else the streaming loop
 *   otherwise                                the 256-byte loop
 * Fill, by count n:
 *   n < 64: pieces by a table; up to 128: 64 + 64; above
 *   __libkvr_set_loop_threshold: REP STOSB; up to 256: 2 + 2; otherwise
 *   4 + 4 unaligned and aligned 256-byte spans between them. */

#include "mem/avx512_mem.inc"

	/* zmm0-3 from the four 64-byte pieces at off(base). */
	.macro LOAD4 base, off=0
	.irp i, 0, 1, 2, 3
	vmovdqu64 (\i * 64 + \off)(\base), %zmm\i
	.endr
	.endm

ENTRY __qalto_tpw_avx512_memcpy
	movq	%rdi, %rax
	cmpq	$128, %rdx
	jae	1f
	JUMP_VIA .Ltpw_copy_tab, %rdx
1:	cmpq	__libkvr_copy_loop_threshold(%rip), %rdx
	ja	.Lcopy_big
	cmpq	$256, %rdx
	jae	2f
	/* 128..255: two from the start and two ending at the end. */
	vmovdqu64 (%rsi), %zmm0
	vmovdqu64 64(%rsi), %zmm1
	vmovdqu64 -128(%rsi, %rdx), %zmm2
	vmovdqu64 -64(%rsi, %rdx), %zmm3
	vmovdqu64 %zmm0, (%rdi)
	vmovdqu64 %zmm1, 64(%rdi)
	vmovdqu64 %zmm2, -128(%rdi, %rdx)
	vmovdqu64 %zmm3, -64(%rdi, %rdx)
	vzeroupper
	ret
2:	cmpq	$512, %rdx
	ja	.Lcopy_loop_path
	/* 256..512: four and four. */
	LOAD4	%rsi
	.irp i, 4, 5, 6, 7
	vmovdqu64 (\i * 64 - 512)(%rsi, %rdx), %zmm\i
	.endr
	.irp i, 0, 1, 2, 3
	vmovdqu64 %zmm\i, (\i * 64)(%rdi)
	.endr
	.irp i, 4, 5, 6, 7
	vmovdqu64 %zmm\i, (\i * 64 - 512)(%rdi, %rdx)
	.endr
	vzeroupper
	ret

.Lcopy_big:
	cmpq	__libkvr_rep_move_threshold(%rip), %rdx
	jae	.Lcopy_loop_path
	movq	%rdx, %rcx
	vzeroupper
	rep movsb
	ret

	/* The first 64 bytes unaligned; then from the next 64-byte boundary
	 * strictly above the destination. r8/r9: the block's ends. */
.Lcopy_loop_path:
	leaq	(%rdi, %rdx), %r8
	leaq	(%rsi, %rdx), %r9
	vmovdqu64 (%rsi), %zmm0
	vmovdqu64 %zmm0, (%rdi)
	movl	%edi, %ecx
	andl	$63, %ecx
	negq	%rcx
	addq	$64, %rcx
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	subq	%rcx, %rdx
	cmpq	__libkvr_rep_move_threshold(%rip), %rdx
	ja	.Lcopy_nt

	.p2align 4
.Lcopy_cached:
	LOAD4	%rsi
	.irp i, 0, 1, 2, 3
	vmovdqa64 %zmm\i, (\i * 64)(%rdi)
	.endr
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	.Lcopy_cached
	jmp	.Lcopy_last

	.p2align 4
.Lcopy_nt:
	.irp d, 512, 576, 640, 704, 768, 832, 896, 960
	prefetcht0 \d(%rsi)
	.endr
	LOAD4	%rsi
	.irp i, 0, 1, 2, 3
	vmovntdq %zmm\i, (\i * 64)(%rdi)
	.endr
	addq	$256, %rsi
	addq	$256, %rdi
	subq	$256, %rdx
	cmpq	$256, %rdx
	ja	.Lcopy_nt
	sfence

	/* The last 256 bytes, ending at the end (they may repeat bytes). */
.Lcopy_last:
	LOAD4	%r9, -256
	.irp i, 0, 1, 2, 3
	vmovdqu64 %zmm\i, (\i * 64 - 256)(%r8)
	.endr
	vzeroupper
	ret

	PAIR_COPIES .Ltpc, vzeroupper
END __qalto_tpw_avx512_memcpy

	PAIR_TABLE .Ltpw_copy_tab, .Ltpc, 127

ENTRY __qalto_tpw_avx512_memset
	movq	%rdi, %rax
	cmpq	$64, %rdx
	jae	1f
	PATTERN_XMM0
	movzbl	%sil, %ecx
	movabsq	$0x0101010101010101, %r8
	imulq	%r8, %rcx
	JUMP_VIA .Ltpw_fill_tab, %rdx
1:	vpbroadcastb %esi, %zmm16
	cmpq	$128, %rdx
	ja	2f
	vmovdqu64 %zmm16, (%rdi)
	vmovdqu64 %zmm16, -64(%rdi, %rdx)
	vzeroupper
	ret
2:	cmpq	__libkvr_set_loop_threshold(%rip), %rdx
	jbe	3f
	movq	%rdx, %rcx
	movl	%esi, %r8d
	vzeroupper
	movl	%r8d, %eax
	movq	%rdi, %rdx
	cld
	rep stosb
	movq	%rdx, %rax
	ret
3:	cmpq	$256, %rdx
	ja	4f
	vmovdqu64 %zmm16, (%rdi)
	vmovdqu64 %zmm16, 64(%rdi)
	vmovdqu64 %zmm16, -128(%rdi, %rdx)
	vmovdqu64 %zmm16, -64(%rdi, %rdx)
	vzeroupper
	ret
4:	.irp i, 0, 1, 2, 3
	vmovdqu64 %zmm16, (\i * 64)(%rdi)
	.endr
	.irp i, 1, 2, 3, 4
	vmovdqu64 %zmm16, -(\i * 64)(%rdi, %rdx)
	.endr
	/* Aligned spans from the first 256-byte boundary strictly above the
	 * destination up to the last one at or below its end. */
	leaq	256(%rdi), %rcx
	andq	$-256, %rcx
	leaq	(%rdi, %rdx), %r8
	andq	$-256, %r8
	cmpq	%r8, %rcx
	jae	6f
	.p2align 4
5:	.irp i, 0, 1, 2, 3
	vmovdqa64 %zmm16, (\i * 64)(%rcx)
	.endr
	addq	$256, %rcx
	cmpq	%r8, %rcx
	jb	5b
6:	vzeroupper
	ret

	PAIR_FILLS .Ltpf, vzeroupper
END __qalto_tpw_avx512_memset

	PAIR_TABLE .Ltpw_fill_tab, .Ltpf, 63
