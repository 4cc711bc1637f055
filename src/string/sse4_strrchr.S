/* __qalto_sse4_strrchr: the rest of strrchr after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rdx  that block (any address inside it)
 *        xmm1 the character in all 16 bytes
 *        rax  the last match in that block, or null
 *   out: rax  the last match, or null
 *   changes rax rcx rdx xmm0 and the flags.
 *
 * Control 0x42 (equal any, highest index): only bytes before the
 * terminator are valid. The 64 bytes after the examined block as four
 * blocks if they stay in the page (else single blocks up to a 64-byte
 * boundary), then 64-byte chunks: a chunk without a zero byte (byte-wise
 * minimum of its four blocks against zero) gives its last match from the
 * last block backwards; the chunk with the terminator goes through the
 * single blocks. The zero character continues as strend.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strrchr
	movd	%xmm1, %ecx
	testb	%cl, %cl
	jz	3f
	andq	$-16, %rdx
	NEXT_CHUNK_IN_PAGE %rdx, %rcx, %ecx, 1f
	/* The 64 bytes after the examined block as four blocks whose tests
	 * do not wait for each other: a short string ends there. Their
	 * zero and match masks come from SSE2 compares; only the block with
	 * the terminator goes through PCMPISTRI. */
	.irp off, 0, 16, 32, 48
	movdqa	\off(%rdx), %xmm0
	pcmpeqb	__libkvr_zero16(%rip), %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	.if \off == 0
	jnz	2f
	.else
	jnz	.Lhead_end\off
	.endif
	movdqa	\off(%rdx), %xmm0
	pcmpeqb	%xmm1, %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jz	.Lhead_none\off
	bsrl	%ecx, %ecx
	leaq	\off(%rdx, %rcx), %rax
.Lhead_none\off:
	.endr
	addq	$64, %rdx
	andq	$-64, %rdx
	jmp	4f
	.irp off, 16, 32, 48
.Lhead_end\off:
	addq	$\off, %rdx
	jmp	2f
	.endr
1:	addq	$16, %rdx
	testl	$63, %edx
	jz	4f
2:	pcmpistri $0x42, (%rdx), %xmm1
	jnc	5f
	leaq	(%rdx, %rcx), %rax
5:	jnz	1b			/* ZF: the string ends in this block */
	ret
3:	movq	%rdx, %rax
	jmp	__libkvr_sse4_strend
4:	CHUNK_ZERO %rdx, %xmm0, __libkvr_zero16(%rip), %ecx
	jnz	2b
	.irp off, 48, 32, 16, 0
	movdqa	\off(%rdx), %xmm0
	pcmpeqb	%xmm1, %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jz	.Lnone\off
	bsrl	%ecx, %ecx
	leaq	\off(%rdx, %rcx), %rax
	jmp	6f
.Lnone\off:
	.endr
6:	addq	$64, %rdx
	jmp	4b
END __qalto_sse4_strrchr
