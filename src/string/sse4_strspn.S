/* __qalto_sse4_strspn: strspn for compiled callers, sets of any length.
 *
 *   in:  rcx  the string, rdx  the accept set
 *   out: rax  the length of the string's first part of set members
 *   changes rax rcx rdx r8-r11 xmm0-xmm4 and the flags.
 *
 * Sets of 1-3 characters: each aligned string block is compared with the
 * three characters broadcast (a set of 1 or 2 repeats one), whose latency
 * is a fraction of a PCMPISTRI's; the terminator is a non-member, so it
 * stops the scan by itself. Blocks are read aligned, the first from below
 * the string's start, so no load leaves the string's last page.
 * Other sets: SSE4_SET_SCAN of string.inc with control 0x72 (valid
 * non-members). */

#include "string/string.inc"

/* xmm\x = the set's byte at \m in every byte; uses edx. */
	.macro SPAN_BCAST m, x
	movzbl	\m, %edx
	imull	$0x01010101, %edx, %edx
	movd	%edx, %xmm\x
	pshufd	$0, %xmm\x, %xmm\x
	.endm

/* eax = the non-members of the aligned block at r9 (bit per byte). */
	.macro SPAN_BLOCK
	movdqa	%xmm2, %xmm0
	pcmpeqb	(%r9), %xmm0
	movdqa	%xmm3, %xmm1
	pcmpeqb	(%r9), %xmm1
	por	%xmm1, %xmm0
	movdqa	%xmm4, %xmm1
	pcmpeqb	(%r9), %xmm1
	por	%xmm1, %xmm0
	pmovmskb %xmm0, %eax
	xorl	$0xffff, %eax
	.endm

ENTRY __qalto_sse4_strspn
	movq	%rcx, %r8
	movq	%rcx, %r9
	SSE4_SET_LOAD
	testq	%rdx, %rdx
	jnz	.Lscan
	leal	-1(%rcx), %eax		/* the set's length - 1 */
	cmpl	$2, %eax
	ja	.Lscan			/* empty, or more than 3 characters */
	movq	SET_RZ_SET(%rsp), %r10
	xorl	%ecx, %ecx
	testl	%eax, %eax
	setnz	%cl			/* the middle character: 1, or 0 if alone */
	SPAN_BCAST (%r10), 2
	SPAN_BCAST "(%r10, %rcx)", 3
	SPAN_BCAST "(%r10, %rax)", 4
	movl	%r9d, %ecx
	andl	$15, %ecx
	andq	$-16, %r9
	SPAN_BLOCK
	shrl	%cl, %eax		/* the bytes before the string out */
	testl	%eax, %eax
	jz	.Lnext
	bsfl	%eax, %eax
	ret
.Lnext:
	addq	$16, %r9
	SPAN_BLOCK
	testl	%eax, %eax
	jz	.Lnext
	bsfl	%eax, %eax
	addq	%r9, %rax
	subq	%r8, %rax
	ret

.Lscan:
	SSE4_SET_SCAN 0x72
	movq	%r9, %rax
	subq	%r8, %rax
	ret
END __qalto_sse4_strspn
