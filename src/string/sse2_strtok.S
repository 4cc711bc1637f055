/* __qalto_sse2_strtok: strtok for compiled callers.
 *
 *   in:  rcx  the string, or null to go on from the saved position
 *        rdx  the delimiter set
 *   out: rax  the next token, or null
 *   changes rax rcx rdx rsi rdi r8-r11 xmm0-xmm5 and the flags.
 *
 * g_last_token is this family's own continuation (the C library's strtok
 * and the other families keep theirs). A delimiter set too long for the
 * two set vectors hands the call to the C library's strtok and clears
 * g_last_token; later calls with a null string then go to the C library
 * too, which holds the position. A null string before any position
 * exists returns null without reading anything. Like the C function's,
 * the state is one unguarded static. */

#include "string/string.inc"

	.bss
	.p2align 3
g_last_token:
	.quad	0
g_libc_has_position:			/* set once a call went to the C library */
	.byte	0
	/* Library-wide names of the two, for white-box tests. */
	.globl __libkvr_sse2_last_token
	.hidden __libkvr_sse2_last_token
	.set __libkvr_sse2_last_token, g_last_token
	.globl __libkvr_sse2_libc_has_position
	.hidden __libkvr_sse2_libc_has_position
	.set __libkvr_sse2_libc_has_position, g_libc_has_position

ENTRY __qalto_sse2_strtok
	testq	%rcx, %rcx
	jnz	1f
	movq	g_last_token(%rip), %rcx
	testq	%rcx, %rcx
	jnz	1f
	cmpb	$0, g_libc_has_position(%rip)
	jne	.Llibc_continue
	xorl	%eax, %eax
	ret
1:	cmpb	$0, (%rcx)
	jne	2f
	movq	%rcx, g_last_token(%rip)
	xorl	%eax, %eax
	ret
2:	movq	%rcx, %rdi
	SET_LOAD .Lstrtok, .Ltoolong
.Lloaded:
	/* Skip delimiters. */
3:	movzbl	(%rdi), %eax
	testl	%eax, %eax
	jz	.Lno_token
	SET_MEMBER
	jz	4f
	incq	%rdi
	jmp	3b
.Lno_token:
	movq	%rdi, g_last_token(%rip)
	xorl	%eax, %eax
	ret
	/* The token runs to the next delimiter or the terminator. */
4:	movq	%rdi, %rsi
5:	incq	%rdi
	movzbl	(%rdi), %eax
	testl	%eax, %eax
	jz	6f
	SET_MEMBER
	jz	5b
	movb	$0, (%rdi)
	incq	%rdi
6:	movq	%rdi, g_last_token(%rip)
	movq	%rsi, %rax
	ret
.Ltoolong:
	movq	$0, g_last_token(%rip)
	movb	$1, g_libc_has_position(%rip)
	jmp	7f
.Llibc_continue:
	xorl	%edi, %edi
7:	movq	%rdx, %rsi
	CALL_LIBC strtok, 6
	SET_TABLES .Lstrtok, .Lloaded
END __qalto_sse2_strtok
