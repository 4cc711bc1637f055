/* __qalto_sse4_atoi, __qalto_sse4_atol, __qalto_sse4_atoll: decimal
 * parsers for compiled callers (three names of one routine).
 *
 *   in:  rcx  the string
 *   out: rax  the value as a 64-bit integer (atoi's caller uses the low
 *             32 bits)
 *   changes rax rcx rdx r8-r11 xmm0-xmm5 and the flags.
 *
 * Leading whitespace (tab, line feed, vertical tab, form feed, carriage
 * return, space), then one optional sign, then the leading run of digits;
 * anything after the run is ignored, and text without digits gives 0.
 * Leading zeros carry no value and do not count toward the 19 digits a
 * 64-bit value can have. A value beyond the range sets errno to ERANGE
 * and gives INT64_MAX or INT64_MIN; -9223372036854775808 is in range.
 *
 * Up to sixteen digits are converted at once: the run is moved to the top
 * of a vector (PSHUFB), so that the zero bytes shifted in are leading
 * zeros, and multiply-adds build 2-, 4- and 8-digit numbers; the two
 * 8-digit halves give the value without a division. Digits 17 to 19 are
 * added one by one; a 20th is an overflow. Every vector load is aligned or
 * lies in a block the string is known to reach. */

#include "string/string.inc"

#define ERANGE 34

	.text
	.globl __qalto_sse4_atol
	.type __qalto_sse4_atol, @function
	.globl __qalto_sse4_atoll
	.type __qalto_sse4_atoll, @function
ENTRY __qalto_sse4_atoi
__qalto_sse4_atol:
__qalto_sse4_atoll:
	/* Whitespace: control 0x12 (the first byte that is not one of the
	 * set; an ended string counts as not whitespace), on the string's
	 * block moved down to its start, then on aligned blocks. */
	movq	%rcx, %r8
	movdqa	__libkvr_spaces_vec(%rip), %xmm1
	BLOCK_FROM %r8, %xmm2, %r10, %r11, %r11d
	pcmpistri $0x12, %xmm2, %xmm1
	cmpl	%r11d, %ecx
	jb	2f
	addq	%r11, %r8
1:	pcmpistri $0x12, (%r8), %xmm1
	jc	2f
	addq	$16, %r8
	jmp	1b
2:	addq	%rcx, %r8

	/* One sign. */
	xorl	%edx, %edx		/* 1: negative */
	movzbl	(%r8), %eax
	cmpl	$'-', %eax
	jne	3f
	movl	$1, %edx
	incq	%r8
	jmp	4f
3:	cmpl	$'+', %eax
	jne	4f
	incq	%r8
4:	cmpb	$'0', (%r8)
	jne	5f
	incq	%r8
	jmp	4b

	/* Sixteen bytes from the first significant digit: the block moved
	 * down when the string ends in it, else one unaligned load (the
	 * string then reaches the next block). */
5:	BLOCK_FROM %r8, %xmm2, %r10, %r11, %r11d
	pcmpistri $0x3a, %xmm2, %xmm2
	cmpl	%r11d, %ecx
	jb	6f
	movdqu	(%r8), %xmm2
6:	movdqa	__libkvr_dig_range_vec(%rip), %xmm1
	pcmpistrm $0x46, %xmm2, %xmm1	/* ranges: the digits */
	pmovmskb %xmm0, %eax
	notl	%eax
	bsfl	%eax, %r9d		/* k: the leading run's length, 0..16 */
	xorl	%eax, %eax
	testl	%r9d, %r9d
	jz	.Lsign
	psubb	__libkvr_zero_vec(%rip), %xmm2
	leaq	__libkvr_shift_table(%rip), %r10
	movdqu	(%r10, %r9), %xmm0
	pshufb	%xmm0, %xmm2		/* the run at the top, zeros before it */
	pmaddubsw __libkvr_byte_factor_64(%rip), %xmm2
	pmaddwd	__libkvr_word_factor_64(%rip), %xmm2
	packusdw %xmm2, %xmm2
	pmaddwd	__libkvr_quad_factor_64(%rip), %xmm2
	movq	%xmm2, %rcx
	movl	%ecx, %eax		/* the high eight digits */
	shrq	$32, %rcx		/* the low eight */
	imulq	$100000000, %rax, %rax
	addq	%rcx, %rax
	cmpl	$16, %r9d
	jne	.Lsign

	/* Digits 17 to 19 one by one; each byte read is in the string, as
	 * the one before it was a digit. */
	addq	$16, %r8
	movl	$3, %r9d
7:	movzbl	(%r8), %ecx
	subl	$'0', %ecx
	cmpl	$9, %ecx
	ja	.Lsign
	testl	%r9d, %r9d
	jz	.Loverflow
	leaq	(%rax, %rax, 4), %rax
	leaq	(%rcx, %rax, 2), %rax
	incq	%r8
	decl	%r9d
	jmp	7b

	/* rax: the magnitude, below 2^64. */
.Lsign:
	testl	%edx, %edx
	jnz	8f
	testq	%rax, %rax
	js	.Lover_pos
	ret
8:	negq	%rax
	testq	%rax, %rax
	jg	.Lover_neg		/* the magnitude exceeded 2^63 */
	ret
.Loverflow:
	testl	%edx, %edx
	jnz	.Lover_neg
.Lover_pos:
	movabsq	$0x7fffffffffffffff, %rax
	jmp	.Lerange
.Lover_neg:
	movabsq	$0x8000000000000000, %rax
	/* errno = ERANGE through the C library, which may change the
	 * registers of the C convention that the contract keeps. */
.Lerange:
	pushq	%rbp
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbp, 0
	movq	%rsp, %rbp
	.cfi_def_cfa_register %rbp
	pushq	%rsi
	pushq	%rdi
	pushq	%rax
	andq	$-16, %rsp
	subq	$160, %rsp
	XMM_SAVE 6
	call	*__errno_location@GOTPCREL(%rip)
	movl	$ERANGE, (%rax)
	XMM_LOAD 6
	movq	-24(%rbp), %rax
	movq	-16(%rbp), %rdi
	movq	-8(%rbp), %rsi
	leave
	.cfi_def_cfa %rsp, 8
	.cfi_restore %rbp
	ret
END __qalto_sse4_atoi
	.size __qalto_sse4_atol, . - __qalto_sse4_atol
	.size __qalto_sse4_atoll, . - __qalto_sse4_atoll
