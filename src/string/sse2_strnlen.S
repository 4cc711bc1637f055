/* __qalto_sse2_strnlen: the rest of strnlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it)
 *        rcx  string start + maxlen, rdx  maxlen
 *   out: rax  min(length, maxlen)
 *   changes rax rcx r10 r11 xmm0 and the flags.
 *
 * A block or chunk that starts at or past the limit is not read. The
 * result never exceeds maxlen, also when the terminator lies past the
 * limit in the last block read. A limit that wraps around the address
 * space (maxlen near SIZE_MAX) means no limit. Chunks of 64 bytes as in
 * strlen, each starting below the limit. */

#include "string/string.inc"

ENTRY __qalto_sse2_strnlen
	movq	%rcx, %r10
	subq	%rdx, %r10		/* string start */
	cmpq	%rcx, %r10
	jbe	1f
	movq	$-1, %rcx		/* start + maxlen wrapped */
1:	andq	$-16, %rax
	leaq	16(%rax), %r11
	cmpq	%rcx, %r11
	jae	5f
	NEXT_CHUNK_IN_PAGE %rax, %r11, %r11d, 2f
	CHUNK_ZERO %rax, %xmm0, .Lzero16(%rip), %r11d
	jnz	3f
	addq	$64, %rax
	andq	$-64, %rax
	jmp	6f
2:	addq	$16, %rax
	cmpq	%rcx, %rax
	jae	5f
	testl	$63, %eax
	jz	4f
3:	pxor	%xmm0, %xmm0
	pcmpeqb	(%rax), %xmm0
	pmovmskb %xmm0, %r11d
	testl	%r11d, %r11d
	jz	2b
	bsfl	%r11d, %r11d
	addq	%r11, %rax
	cmpq	%rcx, %rax
	jae	5f
	subq	%r10, %rax
	ret
4:	CHUNK_ZERO %rax, %xmm0, .Lzero16(%rip), %r11d
	jnz	3b
	addq	$64, %rax
6:	cmpq	%rcx, %rax
	jb	4b
5:	movq	%rdx, %rax
	ret
END __qalto_sse2_strnlen

	ZERO16
