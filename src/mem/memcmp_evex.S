/* __libkvr_memcmp_avx512 up to 512 bytes, in EVEX registers only
 * (zmm16-zmm24, k0-k1): no frame, no upper state to clear, so a short
 * compare costs little more than its loads. Longer blocks go on to the
 * loop in fastmemcmp.cpp (__libkvr_memcmp_avx512_long).
 *
 * Returns exactly -1, 0 or +1 by the first differing byte as unsigned
 * numbers; reads nothing for a count of 0 or equal pointers. Every piece
 * starts at the start or ends at the end of the blocks, so nothing outside
 * them is read (under 64 bytes a masked load reads only the count's bytes).
 *
 * Needs AVX512BW, AVX512VL and BMI2, as the level that chooses it has.
 *
 * rdi a, rsi b, rdx count; rax, rcx, rdx, rdi, rsi, k0, k1 and zmm16-zmm24
 * are scratch. */

#include "mem/mem_asm.inc"

	/* The four 64-byte pieces at 0, 64, 128 and 192 from rdi and rsi:
	 * their differences in zmm20-zmm23, ZF clear if any byte differs. */
	.macro CMP4
	.irp i, 16, 17, 18, 19
	vmovdqu64 ((\i - 16) * 64)(%rdi), %zmm\i
	.endr
	.irp i, 16, 17, 18, 19
	vpxorq	((\i - 16) * 64)(%rsi), %zmm\i, %zmm\i
	.endr
	vporq	%zmm16, %zmm17, %zmm24
	vpternlogq $0xfe, %zmm18, %zmm19, %zmm24
	vptestmb %zmm24, %zmm24, %k0
	kortestq %k0, %k0
	.endm

ENTRY_HIDDEN __libkvr_memcmp_avx512
	cmpq	$32, %rdx
	ja	.Lc_over32
	cmpq	%rsi, %rdi
	je	.Lc_zero
	/* Up to 32 bytes: 32-byte masked loads of the count's bytes (a count
	 * of 0 gives an empty mask, and masked-off bytes are not read). */
	movl	$-1, %eax
	bzhil	%edx, %eax, %eax
	kmovd	%eax, %k1
	vmovdqu8 (%rdi), %ymm16{%k1}{z}
	vmovdqu8 (%rsi), %ymm17{%k1}{z}
	vpcmpneqb %ymm17, %ymm16, %k0
	kmovd	%k0, %ecx
	testl	%ecx, %ecx
	jnz	.Lc_diff
.Lc_zero:
	xorl	%eax, %eax
	ret

.Lc_over32:
	cmpq	$64, %rdx
	ja	.Lc_over64
	cmpq	%rsi, %rdi
	je	.Lc_zero
	movq	$-1, %rax
	bzhiq	%rdx, %rax, %rax
	kmovq	%rax, %k1
	vmovdqu8 (%rdi), %zmm16{%k1}{z}
	vmovdqu8 (%rsi), %zmm17{%k1}{z}
	vpcmpneqb %zmm17, %zmm16, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff
	xorl	%eax, %eax
	ret

	/* The pieces at rdi and rsi differ; rcx is the mask of unequal bytes. */
.Lc_diff:
	bsfq	%rcx, %rcx
	movzbl	(%rdi, %rcx), %eax
	movzbl	(%rsi, %rcx), %edx
	subl	%edx, %eax
	sarl	$31, %eax
	orl	$1, %eax
	ret

.Lc_over64:
	cmpq	%rsi, %rdi
	je	.Lc_zero
	cmpq	$128, %rdx
	ja	.Lc_over128
	vmovdqu64 (%rdi), %zmm16
	vpcmpneqb (%rsi), %zmm16, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff
	vmovdqu64 -64(%rdi, %rdx), %zmm16
	vpcmpneqb -64(%rsi, %rdx), %zmm16, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff_end64
	xorl	%eax, %eax
	ret

.Lc_over128:
	cmpq	$256, %rdx
	ja	.Lc_over256
	/* 129-256: pieces at 0, 64, n - 128 and n - 64, one test for all. */
	vmovdqu64 (%rdi), %zmm16
	vmovdqu64 64(%rdi), %zmm17
	vmovdqu64 -128(%rdi, %rdx), %zmm18
	vmovdqu64 -64(%rdi, %rdx), %zmm19
	vpxorq	(%rsi), %zmm16, %zmm20
	vpxorq	64(%rsi), %zmm17, %zmm21
	vpxorq	-128(%rsi, %rdx), %zmm18, %zmm22
	vpxorq	-64(%rsi, %rdx), %zmm19, %zmm23
	vporq	%zmm20, %zmm21, %zmm24
	vpternlogq $0xfe, %zmm22, %zmm23, %zmm24
	vptestmb %zmm24, %zmm24, %k0
	kortestq %k0, %k0
	jnz	1f
	xorl	%eax, %eax
	ret
	/* The first unequal piece in address order. */
1:	vptestmb %zmm20, %zmm20, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff
	vptestmb %zmm21, %zmm21, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff_64
	vptestmb %zmm22, %zmm22, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jz	.Lc_last
	leaq	-128(%rdi, %rdx), %rdi
	leaq	-128(%rsi, %rdx), %rsi
	jmp	.Lc_diff
.Lc_last:
	vptestmb %zmm23, %zmm23, %k0
	kmovq	%k0, %rcx
.Lc_diff_end64:
	leaq	-64(%rdi, %rdx), %rdi
	leaq	-64(%rsi, %rdx), %rsi
	jmp	.Lc_diff
.Lc_diff_64:
	addq	$64, %rdi
	addq	$64, %rsi
	jmp	.Lc_diff

	/* 257-512: four pieces from the start, then four ending at the end. */
.Lc_over256:
	cmpq	$512, %rdx
	ja	__libkvr_memcmp_avx512_long
	CMP4
	jnz	.Lc_find4
	leaq	-256(%rdi, %rdx), %rdi
	leaq	-256(%rsi, %rdx), %rsi
	CMP4
	jnz	.Lc_find4
	xorl	%eax, %eax
	ret
	/* The first unequal one of the four pieces of CMP4. */
.Lc_find4:
	vptestmb %zmm16, %zmm16, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff
	vptestmb %zmm17, %zmm17, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff_64
	addq	$128, %rdi
	addq	$128, %rsi
	vptestmb %zmm18, %zmm18, %k0
	kmovq	%k0, %rcx
	testq	%rcx, %rcx
	jnz	.Lc_diff
	vptestmb %zmm19, %zmm19, %k0
	kmovq	%k0, %rcx
	jmp	.Lc_diff_64
END __libkvr_memcmp_avx512
