/* Baseline comparison: __qalto_new_memcmp.
 *
 * rdi block a, rsi block b, rdx count (signed); eax returns exactly -1, 0
 * or +1. rcx, r8-r11 are scratch.
 *
 * Counts up to 64 enter, through a table on the count, a ladder that
 * compares the 8-byte words of both blocks upward for equality only, then
 * the 4/2/1-byte residue at the end; longer blocks are compared 64 bytes at
 * a time first. Only an unequal pair is looked at byte by byte: its lowest
 * differing byte (the lowest set bit of a XOR b) decides, as unsigned. */

#include "mem/mem_asm.inc"

	.set CMP_LIMIT, 64

	.macro CMP_WORD c, m
	movq	-(\c)(%rdi), %r8
	movq	-(\c)(%rsi), %r9
	cmpq	%r9, %r8
	jne	.Ldiff
	.endm
	.macro CMP_RESIDUE m
	.if (\m) & 4
	movl	-(\m)(%rdi), %r8d
	movl	-(\m)(%rsi), %r9d
	cmpq	%r9, %r8
	jne	.Ldiff
	.endif
	.if (\m) & 2
	movzwl	-((\m) & 3)(%rdi), %r8d
	movzwl	-((\m) & 3)(%rsi), %r9d
	cmpq	%r9, %r8
	jne	.Ldiff
	.endif
	.if (\m) & 1
	movzbl	-1(%rdi), %r8d
	movzbl	-1(%rsi), %r9d
	cmpq	%r9, %r8
	jne	.Ldiff
	.endif
	ret
	.endm

ENTRY __qalto_new_memcmp
	xorl	%eax, %eax
	cmpq	$CMP_LIMIT, %rdx
	jg	.Lloop
.Lladder:
	addq	%rdx, %rdi
	addq	%rdx, %rsi
	JUMP_VIA .Lcmp_tab, %rdx

	.p2align 4
.Lloop:
	.irp off, 0, 8, 16, 24, 32, 40, 48, 56
	movq	\off(%rdi), %r8
	movq	\off(%rsi), %r9
	cmpq	%r9, %r8
	jne	.Ldiff
	.endr
	addq	$64, %rdi
	addq	$64, %rsi
	subq	$64, %rdx
	cmpq	$64, %rdx
	jge	.Lloop
	jmp	.Lladder

	/* r8 and r9 differ; bytes at lower addresses are in lower bits. */
.Ldiff:
	movq	%r8, %r10
	xorq	%r9, %r10
	bsfq	%r10, %rcx
	andl	$56, %ecx
	shrq	%cl, %r8
	shrq	%cl, %r9
	cmpb	%r9b, %r8b
	sbbl	%eax, %eax
	orl	$1, %eax
	ret

	LADDERS .Lcmp, CMP_LIMIT, 8, CMP_WORD, CMP_RESIDUE
END __qalto_new_memcmp

	JTABLE .Lcmp_tab, .Lcmp, 0, CMP_LIMIT
