/* __qalto_sse4_strtok: strtok for compiled callers, sets of any length.
 *
 *   in:  rcx  the string, or null to go on from the saved position
 *        rdx  the delimiter set
 *   out: rax  the next token, or null
 *   changes rax rcx rdx rsi rdi r8-r11 xmm0-xmm4 and the flags.
 *
 * g_last_token is this family's own continuation (the C library's strtok
 * and the SSE2 family keep theirs); like the C function's, it is one
 * unguarded static. A null string before any position exists returns
 * null without reading anything. The delimiter skip is SSE4_SET_SCAN with
 * control 0x72, the token end with 0x62. */

#include "string/string.inc"

	.bss
	.p2align 3
g_last_token:
	.quad	0
	/* Library-wide name, for white-box tests. */
	.globl __libkvr_sse4_last_token
	.hidden __libkvr_sse4_last_token
	.set __libkvr_sse4_last_token, g_last_token

ENTRY __qalto_sse4_strtok
	testq	%rcx, %rcx
	jnz	1f
	movq	g_last_token(%rip), %rcx
	testq	%rcx, %rcx
	jz	.Lnull
1:	movq	%rcx, %r9
	cmpb	$0, (%rcx)
	je	.Lno_token
	SSE4_SET_LOAD
	SSE4_SET_SCAN 0x72	/* r9: the token's start, or the terminator */
	cmpb	$0, (%r9)
	je	.Lno_token
	movq	%r9, %rsi
	SSE4_SET_SCAN 0x62		/* r9: the delimiter after it, or the terminator */
	cmpb	$0, (%r9)
	je	.Ltoken_end
	movb	$0, (%r9)
	incq	%r9
.Ltoken_end:
	movq	%r9, g_last_token(%rip)
	movq	%rsi, %rax
	ret
.Lno_token:
	movq	%r9, g_last_token(%rip)
.Lnull:
	xorl	%eax, %eax
	ret
END __qalto_sse4_strtok
