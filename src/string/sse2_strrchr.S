/* __qalto_sse2_strrchr (also __qalto_ssse3_strrchr): the rest of strrchr
 * after the compiled caller has examined the string's first aligned block
 * and found no terminator in it.
 *
 *   in:  rdx  that block (any address inside it)
 *        xmm1 the character in all 16 bytes
 *        rax  the last match in that block, or null
 *   out: rax  the last match, or null
 *   changes rax rcx rdx r10 r11 xmm0 xmm2 xmm3 and the flags.
 *
 * In the block with the first zero byte at z, only match bits 0..z count:
 * zero ^ (zero - 1) keeps exactly those; so a match after the terminator is
 * ignored and the zero character finds the terminator. The 64 bytes after
 * the examined block as four single blocks if they stay in the page (else
 * single blocks up to a 64-byte boundary), then chunks of four blocks. */

#include "string/string.inc"

	.text
	.globl __qalto_ssse3_strrchr
	.type __qalto_ssse3_strrchr, @function
ENTRY __qalto_sse2_strrchr
__qalto_ssse3_strrchr:
	andq	$-16, %rdx
	pxor	%xmm3, %xmm3
	NEXT_CHUNK_IN_PAGE %rdx, %rcx, %ecx, 1f
	/* The 64 bytes after the examined block as four blocks whose tests
	 * do not wait for each other: a short string ends there. */
	.irp off, 0, 16, 32, 48
	movdqa	\off(%rdx), %xmm0
	movdqa	%xmm0, %xmm2
	pcmpeqb	%xmm3, %xmm2
	pcmpeqb	%xmm1, %xmm0
	pmovmskb %xmm2, %r10d
	pmovmskb %xmm0, %ecx
	testl	%r10d, %r10d
	.if \off == 0
	jnz	3f
	.else
	jnz	.Lhead_end\off
	.endif
	testl	%ecx, %ecx
	jz	.Lhead_next\off
	bsrl	%ecx, %ecx
	leaq	\off(%rdx, %rcx), %rax
.Lhead_next\off:
	.endr
	addq	$64, %rdx
	andq	$-64, %rdx
	jmp	4f
	.irp off, 16, 32, 48
.Lhead_end\off:
	addq	$\off, %rdx
	jmp	3f
	.endr
1:	addq	$16, %rdx
	testl	$63, %edx
	jz	4f
2:	movdqa	(%rdx), %xmm0
	movdqa	%xmm0, %xmm2
	pcmpeqb	%xmm3, %xmm2
	pcmpeqb	%xmm1, %xmm0
	pmovmskb %xmm2, %r10d
	pmovmskb %xmm0, %ecx
	testl	%r10d, %r10d
	jnz	3f
	testl	%ecx, %ecx
	jz	1b
	bsrl	%ecx, %ecx
	leaq	(%rdx, %rcx), %rax
	jmp	1b
3:	leal	-1(%r10), %r11d
	xorl	%r10d, %r11d
	andl	%r11d, %ecx
	jz	5f
	bsrl	%ecx, %ecx
	leaq	(%rdx, %rcx), %rax
5:	ret
	/* A 64-byte chunk without the terminator: its last match, if any, is
	 * found from the last block backwards. A chunk with the terminator
	 * goes through the single blocks. */
4:	movdqa	(%rdx), %xmm0
	pminub	16(%rdx), %xmm0
	pminub	32(%rdx), %xmm0
	pminub	48(%rdx), %xmm0
	pcmpeqb	%xmm3, %xmm0
	pmovmskb %xmm0, %ecx
	testl	%ecx, %ecx
	jnz	2b
	.irp off, 48, 32, 16, 0
	movdqa	\off(%rdx), %xmm2
	pcmpeqb	%xmm1, %xmm2
	pmovmskb %xmm2, %ecx
	testl	%ecx, %ecx
	jz	.Lnone\off
	bsrl	%ecx, %ecx
	leaq	\off(%rdx, %rcx), %rax
	jmp	6f
.Lnone\off:
	.endr
6:	addq	$64, %rdx
	jmp	4b
END __qalto_sse2_strrchr
	.size __qalto_ssse3_strrchr, . - __qalto_ssse3_strrchr
