/* __qalto_sse2_strdup: strdup for compiled callers.
 *
 *   in:  rcx  the string
 *   out: rax  a copy in memory from malloc, or null (nothing written)
 *   changes rax rcx rdx r8-r11 xmm0-xmm5 and the flags.
 *
 * The length is found page-safely; malloc and the copy follow the C
 * convention, so rsi, rdi and xmm6-xmm15, which the contract keeps, are
 * saved around them. */

#include "string/string.inc"

ENTRY __qalto_sse2_strdup
	movq	%rcx, %r9
	FIND_END %r9, %r8, %rdx, %edx
	subq	%r9, %r8
	incq	%r8			/* length + 1 */
	pushq	%rbp
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbp, 0
	movq	%rsp, %rbp
	.cfi_def_cfa_register %rbp
	pushq	%rsi
	pushq	%rdi
	pushq	%r9
	pushq	%r8
	andq	$-16, %rsp
	subq	$176, %rsp
	XMM_SAVE 6
	movq	%r8, %rdi
	call	*malloc@GOTPCREL(%rip)
	testq	%rax, %rax
	jz	1f
	movq	%rax, 160(%rsp)
	movq	%rax, %rdi
	movq	-24(%rbp), %rsi
	movq	-32(%rbp), %rdx
	call	_qalto_fast_memcpy
	movq	160(%rsp), %rax
1:	XMM_LOAD 6
	movq	-8(%rbp), %rsi
	movq	-16(%rbp), %rdi
	leave
	.cfi_def_cfa %rsp, 8
	.cfi_restore %rbp
	ret
END __qalto_sse2_strdup
