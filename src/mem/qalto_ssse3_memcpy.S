/* SSSE3 copies and moves: __qalto_ssse3_memcpy, __qalto_ssse3_memmove
 * (small counts up to 79) and their rep forms __qalto_ssse3_rep_memcpy,
 * __qalto_ssse3_rep_memmove (up to 143), which use wider loops and treat
 * large copies differently. No string instructions.
 *
 * rdi destination, rsi source, rdx count; rax returns the destination.
 * rcx, r8-r11 and xmm0-xmm15 are scratch.
 *
 * Small counts: straight-line code through a table on the count, every
 * load before the first store, so overlapping blocks are safe. Larger
 * counts run forward or backward: the copies compare the low bytes of the
 * two addresses as signed numbers (forward when the source's is greater),
 * the moves compare the addresses (forward when the destination is
 * below). Either way the first (forward) or last (backward) 16 source
 * bytes are kept in xmm15 and stored once the loops have read everything
 * they overlap; the destination is then 16-byte aligned, and the source's
 * misalignment k picks one of sixteen loops: aligned loads for k = 0, or
 * aligned loads merged with PALIGNR $k (whose shift is an immediate, hence
 * one loop per k). Every iteration loads all its source blocks before it
 * stores, so moves in the safe direction may overlap.
 *
 * Plain forms: non-temporal 128-byte loop when more than
 * __libkvr_largest_cache_size_half remains; 64-byte PALIGNR loops that
 * prefetch 448 bytes ahead when at least __libkvr_data_cache_size_half
 * remains; 128-byte aligned loops, prefetching at 448 and 640 likewise.
 *
 * Rep forms: 128-byte loops without prefetch in the middle band; above it
 * (misaligned source: from __libkvr_data_cache_size; aligned: from about
 * half of it; backward: counts above twice it) the block is split into a
 * streamed part and a cached part, the cached part being the last
 * __libkvr_largest_cache_size_half bytes unless the streamed part would be
 * at most 4096 bytes (nothing streamed) or more than eight times it
 * (everything streamed). */

#include "mem/mem_asm.inc"

/* ---- Small counts ------------------------------------------------------- */

/* Class of a small count: its label suffix. */
	.macro SMALL_CLASS n
	.if (\n) <= 4 || (\n) == 8
	.set .Lcls, (\n)
	.elseif (\n) < 8
	.set .Lcls, 5
	.elseif (\n) < 16
	.set .Lcls, 9
	.elseif ((\n) % 16) == 0
	.set .Lcls, (\n)
	.else
	.set .Lcls, (\n) - ((\n) % 16) + 1
	.endif
	.endm

	.macro SMALL_TABLE tab, prefix
	.pushsection .rodata
	.p2align 2
\tab:
	.set .Ln, 0
	.rept 144
	SMALL_CLASS .Ln
	TENT \prefix, .Lcls, \tab
	.set .Ln, .Ln + 1
	.endr
	.popsection
	.endm

	.macro PAIR load, store, reg1, reg2, st1, st2, p
	\load	(%rsi), \reg1
	\load	-(\p)(%rsi, %rdx), \reg2
	\store	\st1, (%rdi)
	\store	\st2, -(\p)(%rdi, %rdx)
	.endm

/* The small-count code; `order` fwd: 16-byte pieces from the start and
 * one ending at the end; end: pieces from the end and one at the start. */
	.macro SMALL_CODE prefix, order
	LBL \prefix, 0
	ret
	LBL \prefix, 1
	movzbl	(%rsi), %ecx
	movb	%cl, (%rdi)
	ret
	LBL \prefix, 2
	movzwl	(%rsi), %ecx
	movw	%cx, (%rdi)
	ret
	LBL \prefix, 3
	PAIR	movzwl, movw, %ecx, %r8d, %cx, %r8w, 2
	ret
	LBL \prefix, 4
	movl	(%rsi), %ecx
	movl	%ecx, (%rdi)
	ret
	LBL \prefix, 5
	PAIR	movl, movl, %ecx, %r8d, %ecx, %r8d, 4
	ret
	LBL \prefix, 8
	movq	(%rsi), %rcx
	movq	%rcx, (%rdi)
	ret
	LBL \prefix, 9
	PAIR	movq, movq, %rcx, %r8, %rcx, %r8, 8
	ret
	.irp q, 1, 2, 3, 4, 5, 6, 7, 8
	.irp t, 0, 1
	LBL \prefix, (\q * 16 + \t)
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \q
	.ifc \order, fwd
	movdqu	(\i * 16)(%rsi), %xmm\i
	.else
	movdqu	-(\i * 16 + 16)(%rsi, %rdx), %xmm\i
	.endif
	.endif
	.endr
	.if \t
	.ifc \order, fwd
	movdqu	-16(%rsi, %rdx), %xmm8
	.else
	movdqu	(%rsi), %xmm8
	.endif
	.endif
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \q
	.ifc \order, fwd
	movdqu	%xmm\i, (\i * 16)(%rdi)
	.else
	movdqu	%xmm\i, -(\i * 16 + 16)(%rdi, %rdx)
	.endif
	.endif
	.endr
	.if \t
	.ifc \order, fwd
	movdqu	%xmm8, -16(%rdi, %rdx)
	.else
	movdqu	%xmm8, (%rdi)
	.endif
	.endif
	ret
	.endr
	.endr
	.endm

/* ---- Loop pieces --------------------------------------------------------- */

/* `blocks` 16-byte blocks: all loads, then all stores; forward from
 * (%rsi)/(%rdi) and advance, or backward below them and retreat. */
	.macro BLOCKS blocks, load, store, dir
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \blocks
	.ifc \dir, fwd
	\load	(\i * 16)(%rsi), %xmm\i
	.else
	\load	-(\i * 16 + 16)(%rsi), %xmm\i
	.endif
	.endif
	.endr
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.if \i < \blocks
	.ifc \dir, fwd
	\store	%xmm\i, (\i * 16)(%rdi)
	.else
	\store	%xmm\i, -(\i * 16 + 16)(%rdi)
	.endif
	.endif
	.endr
	ADVANCE	(\blocks * 16), \dir
	.endm

	.macro ADVANCE bytes, dir
	.ifc \dir, fwd
	addq	$(\bytes), %rsi
	addq	$(\bytes), %rdi
	.else
	subq	$(\bytes), %rsi
	subq	$(\bytes), %rdi
	.endif
	subq	$(\bytes), %rdx
	.endm

/* One step of `blocks` blocks if at least that many bytes remain. */
	.macro STEP_IF blocks, load, store, dir
	cmpq	$(\blocks * 16), %rdx
	jb	77f
	BLOCKS	\blocks, \load, \store, \dir
77:
	.endm

/* One PALIGNR iteration of `blocks` (4 or 8) output blocks. rsi is the
 * aligned address of the block that holds the current source position
 * (forward: the next byte; backward: the byte just below the end), already
 * in xmm1. Forward: xmm2 and up take the next blocks up and output block j
 * is (block j : block j + 1) >> k; the last block loaded becomes the next
 * xmm1. Backward: xmm2 and up take the blocks below, output block j is
 * (block j + 1 : block j) >> k, stored below the destination end. */
	.macro PAL k, lo, hi
	palignr	$\k, %xmm\lo, %xmm\hi
	.endm

	.macro PALIGN_ITER k, blocks, dir
	.ifc \dir, fwd
	.irp j, 2, 3, 4, 5, 6, 7, 8, 9
	.if \j <= \blocks + 1
	movdqa	((\j - 1) * 16)(%rsi), %xmm\j
	.endif
	.endr
	.if \blocks == 4
	movdqa	%xmm5, %xmm0
	PAL \k, 4, 5
	PAL \k, 3, 4
	.else
	movdqa	%xmm9, %xmm0
	PAL \k, 8, 9
	PAL \k, 7, 8
	PAL \k, 6, 7
	PAL \k, 5, 6
	PAL \k, 4, 5
	PAL \k, 3, 4
	.endif
	PAL \k, 2, 3
	PAL \k, 1, 2
	.irp j, 2, 3, 4, 5, 6, 7, 8, 9
	.if \j <= \blocks + 1
	movdqa	%xmm\j, ((\j - 2) * 16)(%rdi)
	.endif
	.endr
	movdqa	%xmm0, %xmm1
	ADVANCE	(\blocks * 16), fwd
	.else
	.irp j, 2, 3, 4, 5, 6, 7, 8, 9
	.if \j <= \blocks + 1
	movdqa	-((\j - 1) * 16)(%rsi), %xmm\j
	.endif
	.endr
	PAL \k, 2, 1
	PAL \k, 3, 2
	PAL \k, 4, 3
	PAL \k, 5, 4
	.if \blocks == 8
	PAL \k, 6, 5
	PAL \k, 7, 6
	PAL \k, 8, 7
	PAL \k, 9, 8
	.endif
	.irp j, 1, 2, 3, 4, 5, 6, 7, 8
	.if \j <= \blocks
	movdqa	%xmm\j, -(\j * 16)(%rdi)
	.endif
	.endr
	.if \blocks == 4
	movdqa	%xmm5, %xmm1
	.else
	movdqa	%xmm9, %xmm1
	.endif
	ADVANCE	(\blocks * 16), bwd
	.endif
	.endm

/* The loop for source misalignment k: `blocks` output blocks per
 * iteration while at least that many bytes remain (at least one on
 * entry); with `pf`, PREFETCHNTA 448 bytes ahead when at least
 * __libkvr_data_cache_size_half remains on entry. Then on to `finish`. */
	.macro PALIGN_LOOP k, blocks, dir, pf, finish
	subq	$\k, %rsi
	movdqa	(%rsi), %xmm1
	.ifc \pf, pf
	cmpq	__libkvr_data_cache_size_half(%rip), %rdx
	jb	2f
1:
	.ifc \dir, fwd
	prefetchnta 448(%rsi)
	.else
	prefetchnta -448(%rsi)
	.endif
	PALIGN_ITER \k, \blocks, \dir
	cmpq	$(\blocks * 16), %rdx
	jae	1b
	jmp	3f
	.endif
2:	PALIGN_ITER \k, \blocks, \dir
	cmpq	$(\blocks * 16), %rdx
	jae	2b
3:	addq	$\k, %rsi
	jmp	\finish
	.endm

/* ---- Plain forms --------------------------------------------------------- */

/* Forward/backward bodies of the plain forms; `dir` fwd or bwd, labels
 * under `p`. */
	.macro PLAIN_BODY p, dir
\p:
	.ifc \dir, fwd
	movdqu	(%rsi), %xmm15
	/* The next 16-byte boundary strictly above the destination. */
	movl	%edi, %ecx
	andl	$15, %ecx
	negq	%rcx
	addq	$16, %rcx
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	subq	%rcx, %rdx
	.else
	leaq	(%rdi, %rdx), %r9
	leaq	(%rsi, %rdx), %rsi
	movq	%r9, %rdi
	movdqu	-16(%rsi), %xmm15
	/* The destination's end down to a 16-byte boundary. */
	movl	%edi, %ecx
	andl	$15, %ecx
	subq	%rcx, %rdi
	subq	%rcx, %rsi
	subq	%rcx, %rdx
	.endif
	cmpq	__libkvr_largest_cache_size_half(%rip), %rdx
	ja	\p\()_nt
	movl	%esi, %ecx
	andl	$15, %ecx
	JUMP_VIA \p\()_tab, %rcx

\p\()_nt:
	cmpq	$128, %rdx
	jb	2f
1:	BLOCKS	8, movdqu, movntdq, \dir
	cmpq	$128, %rdx
	jae	1b
2:	STEP_IF	4, movdqu, movntdq, \dir
	sfence
	jmp	\p\()_finish

	/* Source aligned too. */
\p\()_k0:
	BLOCKS	1, movdqa, movdqa, \dir
	cmpq	$128, %rdx
	jbe	3f
	cmpq	__libkvr_data_cache_size_half(%rip), %rdx
	jae	2f
1:	BLOCKS	8, movdqa, movdqa, \dir
	cmpq	$128, %rdx
	jae	1b
	STEP_IF	4, movdqa, movdqa, \dir
	jmp	\p\()_finish
2:
	.ifc \dir, fwd
	prefetcht0 448(%rsi)
	prefetcht0 640(%rsi)
	.else
	prefetcht0 -448(%rsi)
	prefetcht0 -640(%rsi)
	.endif
	BLOCKS	8, movdqa, movdqa, \dir
	cmpq	$128, %rdx
	jae	2b
	STEP_IF	4, movdqa, movdqa, \dir
	STEP_IF	2, movdqa, movdqa, \dir
	jmp	\p\()_finish
3:	STEP_IF	4, movdqa, movdqa, \dir
	jmp	\p\()_finish

	.irp k, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
\p\()_k\k:
	PALIGN_LOOP \k, 4, \dir, pf, \p\()_finish
	.endr

	/* The saved head (tail), then what is left (under 80 bytes). */
\p\()_finish:
	.ifc \dir, fwd
	movdqu	%xmm15, (%rax)
	.else
	movdqu	%xmm15, -16(%r9)
	subq	%rdx, %rdi
	subq	%rdx, %rsi
	.endif
	JUMP_VIA .Lsmall_end_tab, %rdx
	JTABLE	\p\()_tab, \p\()_k, 0, 15
	.endm

/* ---- Rep forms ----------------------------------------------------------- */

	.macro REP_BODY p, dir
\p:
	.ifc \dir, fwd
	movdqu	(%rsi), %xmm15
	movl	%edi, %ecx
	andl	$15, %ecx
	negq	%rcx
	addq	$16, %rcx
	addq	%rcx, %rdi
	addq	%rcx, %rsi
	subq	%rcx, %rdx
	/* Middle band: misaligned source below the level-1 data cache size;
	 * aligned source while r + r / 256 is below half of it. */
	movl	%esi, %ecx
	andl	$15, %ecx
	jz	1f
	cmpq	__libkvr_data_cache_size(%rip), %rdx
	jae	\p\()_large
	JUMP_VIA \p\()_tab, %rcx
1:	movq	%rdx, %r8
	shrq	$8, %r8
	addq	%rdx, %r8
	cmpq	__libkvr_data_cache_size_half(%rip), %r8
	jae	\p\()_large
	jmp	\p\()_k0
	.else
	/* Backward: the middle band is every count up to twice the level-1
	 * data cache size. */
	movq	%rdx, %r8
	leaq	(%rdi, %rdx), %r9
	leaq	(%rsi, %rdx), %rsi
	movq	%r9, %rdi
	movdqu	-16(%rsi), %xmm15
	movl	%edi, %ecx
	andl	$15, %ecx
	subq	%rcx, %rdi
	subq	%rcx, %rsi
	subq	%rcx, %rdx
	movq	__libkvr_data_cache_size(%rip), %rcx
	addq	%rcx, %rcx
	cmpq	%rcx, %r8
	ja	\p\()_large
	movl	%esi, %ecx
	andl	$15, %ecx
	JUMP_VIA \p\()_tab, %rcx
	.endif

\p\()_k0:
	BLOCKS	8, movdqa, movdqa, \dir
	cmpq	$128, %rdx
	jae	\p\()_k0
	jmp	\p\()_finish

	.irp k, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
\p\()_k\k:
	PALIGN_LOOP \k, 8, \dir, nopf, \p\()_finish
	.endr

\p\()_large:
	/* One more block, and the saved head (tail) can go. */
	BLOCKS	1, movdqu, movdqa, \dir
	.ifc \dir, fwd
	movdqu	%xmm15, (%rax)
	.else
	movdqu	%xmm15, -16(%r9)
	.endif
	/* Cached part c = min(r, half the largest cache), streamed part
	 * s = r - c; s <= 4096: nothing streamed; s > 8 c: all of it. */
	movq	__libkvr_largest_cache_size_half(%rip), %r8
	cmpq	%rdx, %r8
	cmova	%rdx, %r8
	movq	%rdx, %rcx
	subq	%r8, %rcx
	cmpq	$4096, %rcx
	ja	1f
	xorl	%ecx, %ecx
	jmp	2f
1:	shlq	$3, %r8
	cmpq	%r8, %rcx
	jbe	2f
	movq	%rdx, %rcx
2:	shrq	$7, %rcx
	jz	4f
	.p2align 4
3:
	.ifc \dir, fwd
	prefetcht0 512(%rsi)
	prefetcht0 768(%rsi)
	.else
	prefetcht0 -512(%rsi)
	prefetcht0 -768(%rsi)
	.endif
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.ifc \dir, fwd
	movdqu	(\i * 16)(%rsi), %xmm\i
	.else
	movdqu	-(\i * 16 + 16)(%rsi), %xmm\i
	.endif
	.endr
	lfence
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7
	.ifc \dir, fwd
	movntdq	%xmm\i, (\i * 16)(%rdi)
	.else
	movntdq	%xmm\i, -(\i * 16 + 16)(%rdi)
	.endif
	.endr
	ADVANCE	128, \dir
	decq	%rcx
	jnz	3b
	sfence
4:	cmpq	$128, %rdx
	jb	\p\()_rest
	.p2align 4
5:
	.ifc \dir, fwd
	prefetchnta 448(%rsi)
	prefetchnta 640(%rsi)
	prefetchnta 448(%rdi)
	prefetchnta 640(%rdi)
	.else
	prefetchnta -448(%rsi)
	prefetchnta -640(%rsi)
	prefetchnta -448(%rdi)
	prefetchnta -640(%rdi)
	.endif
	BLOCKS	8, movdqu, movdqa, \dir
	cmpq	$128, %rdx
	jae	5b
	jmp	\p\()_rest

\p\()_finish:
	.ifc \dir, fwd
	movdqu	%xmm15, (%rax)
	.else
	movdqu	%xmm15, -16(%r9)
	.endif
\p\()_rest:
	.ifc \dir, bwd
	subq	%rdx, %rdi
	subq	%rdx, %rsi
	.endif
	JUMP_VIA .Lsmall_end_tab, %rdx
	JTABLE	\p\()_tab, \p\()_k, 0, 15
	.endm

/* ---- Entry points -------------------------------------------------------- */

ENTRY __qalto_ssse3_memcpy
	movq	%rdi, %rax
	cmpq	$79, %rdx
	ja	1f
	JUMP_VIA .Lsmall_end_tab, %rdx
	/* Forward when the source's low byte, as a signed byte, is greater. */
1:	movsbl	%sil, %ecx
	movsbl	%dil, %r8d
	cmpl	%r8d, %ecx
	jg	.Lpf
	jmp	.Lpb

	PLAIN_BODY .Lpf, fwd
	PLAIN_BODY .Lpb, bwd
	SMALL_CODE .Lse, end
END __qalto_ssse3_memcpy

ENTRY __qalto_ssse3_memmove
	movq	%rdi, %rax
	cmpq	$79, %rdx
	ja	1f
	JUMP_VIA .Lsmall_end_tab, %rdx
1:	cmpq	%rsi, %rdi
	jb	.Lpf
	ja	.Lpb
	ret
END __qalto_ssse3_memmove

ENTRY __qalto_ssse3_rep_memcpy
	movq	%rdi, %rax
	cmpq	$143, %rdx
	ja	2f
	/* Small: pieces from the start unless the source's low byte is the
	 * greater (unsigned), pieces from the end then. */
	cmpb	%dil, %sil
	ja	1f
	JUMP_VIA .Lsmall_fwd_tab, %rdx
1:	JUMP_VIA .Lsmall_end_tab, %rdx
2:	movsbl	%sil, %ecx
	movsbl	%dil, %r8d
	cmpl	%r8d, %ecx
	jg	.Lrf
	jmp	.Lrb

	REP_BODY .Lrf, fwd
	REP_BODY .Lrb, bwd
	SMALL_CODE .Lsf, fwd
END __qalto_ssse3_rep_memcpy

ENTRY __qalto_ssse3_rep_memmove
	movq	%rdi, %rax
	cmpq	$143, %rdx
	ja	2f
	cmpq	%rsi, %rdi
	ja	1f
	JUMP_VIA .Lsmall_fwd_tab, %rdx
1:	JUMP_VIA .Lsmall_end_tab, %rdx
2:	cmpq	%rsi, %rdi
	jb	.Lrf
	ja	.Lrb
	ret
END __qalto_ssse3_rep_memmove

	SMALL_TABLE .Lsmall_end_tab, .Lse
	SMALL_TABLE .Lsmall_fwd_tab, .Lsf
