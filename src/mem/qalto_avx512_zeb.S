/* AVX-512 copy and fill tuned for many-core processors (AVX512F only):
 * __qalto_zeb_avx512f_memcpy, __qalto_zeb_avx512f_memset and their rfo
 * forms, which never stream (the destination lines are read for ownership
 * and stay cached).
 *
 * rdi destination, rsi source or fill value, rdx count; rax returns the
 * destination. Only zmm16 and up and 16-byte VEX registers, so that
 * AVX512F suffices and no upper state needs clearing.
 *
 * Counts below 128: pieces by a table on the count. Above, the head up to
 * the next 64-byte boundary of the destination is one unaligned 64-byte
 * piece; then, while at least 512 bytes remain, 512-byte iterations:
 * non-temporal from __libkvr_largest_cache_size_half (copy) or
 * __libkvr_largest_cache_size_quoter (fill) on, aligned ordinary stores
 * below (and in the rfo forms). The copy loop prefetches into the level-2
 * cache 1536 to 1984 bytes ahead. The tail: whole 64-byte blocks up to the
 * last 64-byte boundary, by a table, then one 64-byte piece ending at the
 * end. */

#include "mem/avx512_mem.inc"

	/* Prefetch of the 24 lines 0..1472 bytes ahead of the source. */
	.macro BURST
	.set .Lo, 0
	.rept 24
	prefetcht1 .Lo(%rsi)
	.set .Lo, .Lo + 64
	.endr
	.endm

	/* One 512-byte iteration; each load is followed by the prefetch of
	 * the line 1536 + 64 i bytes ahead. */
	.macro COPY512 store
	.irp i, 16, 17, 18, 19, 20, 21, 22, 23
	vmovdqu64 ((\i - 16) * 64)(%rsi), %zmm\i
	prefetcht1 (1536 + (\i - 16) * 64)(%rsi)
	.endr
	.irp i, 16, 17, 18, 19, 20, 21, 22, 23
	\store	%zmm\i, ((\i - 16) * 64)(%rdi)
	.endr
	addq	$512, %rsi
	addq	$512, %rdi
	subq	$512, %rdx
	.endm

	/* A copy routine; `big` is the store of the loop from the
	 * non-temporal threshold on, `fence` what ends that loop. */
	.macro ZEB_MEMCPY name, big, fence, pfx
ENTRY \name
	movq	%rdi, %rax
	cmpq	$128, %rdx
	jae	1f
	JUMP_VIA \pfx\()_tab, %rdx
1:	movl	%edi, %ecx
	andl	$63, %ecx
	jz	2f
	vmovdqu64 (%rsi), %zmm16
	vmovdqu64 %zmm16, (%rdi)
	negq	%rcx
	addq	$64, %rcx
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	subq	%rcx, %rdx
2:	cmpq	$512, %rdx
	jb	\pfx\()_tail
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	jb	\pfx\()_cached
	BURST
	.p2align 4
\pfx\()_big:
	COPY512	\big
	cmpq	$512, %rdx
	jae	\pfx\()_big
	\fence
	jmp	\pfx\()_tail
	.p2align 4
\pfx\()_cached:
	COPY512	vmovdqa64
	cmpq	$512, %rdx
	jae	\pfx\()_cached

	/* r < 512, destination aligned: r / 64 blocks ending at the last
	 * 64-byte boundary (entered with both pointers at that boundary),
	 * then one piece ending at the end (the block started at least 128
	 * bytes before). */
\pfx\()_tail:
	movl	%edx, %r9d
	shrl	$6, %r9d
	movl	%edx, %ecx
	andl	$63, %ecx
	leaq	(%rdi, %rdx), %rdi
	leaq	(%rsi, %rdx), %rsi
	subq	%rcx, %rdi
	subq	%rcx, %rsi
	JUMP_VIA \pfx\()_tail_tab, %r9
	.irp j, 7, 6, 5, 4, 3, 2, 1
\pfx\()_t\j:
	vmovdqu64 -(\j * 64)(%rsi), %zmm16
	vmovdqa64 %zmm16, -(\j * 64)(%rdi)
	.endr
\pfx\()_t0:
	testl	%ecx, %ecx
	jz	3f
	vmovdqu64 -64(%rsi, %rcx), %zmm16
	vmovdqu64 %zmm16, -64(%rdi, %rcx)
3:	ret

	PAIR_COPIES \pfx\()_s,
END \name
	PAIR_TABLE \pfx\()_tab, \pfx\()_s, 127
	JTABLE \pfx\()_tail_tab, \pfx\()_t, 0, 7
	.endm

	.macro FILL512 store
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	\store	%zmm16, (\i * 64)(%rdi)
	.endr
	addq	$512, %rdi
	subq	$512, %rdx
	.endm

	.macro ZEB_MEMSET name, big, fence, pfx
ENTRY \name
	movq	%rdi, %rax
	movzbl	%sil, %ecx
	movabsq	$0x0101010101010101, %r8
	imulq	%r8, %rcx
	cmpq	$128, %rdx
	jae	1f
	PATTERN_XMM0
	vpbroadcastd %ecx, %zmm16
	JUMP_VIA \pfx\()_tab, %rdx
1:	vpbroadcastd %ecx, %zmm16
	movl	%edi, %r8d
	andl	$63, %r8d
	jz	2f
	vmovdqu64 %zmm16, (%rdi)
	negq	%r8
	addq	$64, %r8
	addq	%r8, %rdi
	subq	%r8, %rdx
2:	cmpq	$512, %rdx
	jb	\pfx\()_tail
	cmpq	__libkvr_largest_cache_size_quoter(%rip), %rdx
	jb	\pfx\()_cached
	.p2align 4
\pfx\()_big:
	FILL512	\big
	cmpq	$512, %rdx
	jae	\pfx\()_big
	\fence
	jmp	\pfx\()_tail
	.p2align 4
\pfx\()_cached:
	FILL512	vmovdqa64
	cmpq	$512, %rdx
	jae	\pfx\()_cached

\pfx\()_tail:
	movl	%edx, %r9d
	shrl	$6, %r9d
	movl	%edx, %ecx
	andl	$63, %ecx
	leaq	(%rdi, %rdx), %rdi
	subq	%rcx, %rdi
	JUMP_VIA \pfx\()_tail_tab, %r9
	.irp j, 7, 6, 5, 4, 3, 2, 1
\pfx\()_t\j:
	vmovdqa64 %zmm16, -(\j * 64)(%rdi)
	.endr
\pfx\()_t0:
	testl	%ecx, %ecx
	jz	3f
	vmovdqu64 %zmm16, -64(%rdi, %rcx)
3:	ret

	PAIR_FILLS \pfx\()_s,
END \name
	PAIR_TABLE \pfx\()_tab, \pfx\()_s, 127
	JTABLE \pfx\()_tail_tab, \pfx\()_t, 0, 7
	.endm

	ZEB_MEMCPY __qalto_zeb_avx512f_memcpy, vmovntdq, sfence, .Lzc
	ZEB_MEMCPY __qalto_zeb_avx512f_rfo_memcpy, vmovdqa64, , .Lzrc
	ZEB_MEMSET __qalto_zeb_avx512f_memset, vmovntdq, sfence, .Lzf
	ZEB_MEMSET __qalto_zeb_avx512f_rfo_memset, vmovdqa64, , .Lzrf
