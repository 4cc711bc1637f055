/* __qalto_sse2_strnlen: the rest of strnlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it)
 *        rcx  string start + maxlen, rdx  maxlen
 *   out: rax  min(length, maxlen)
 *   changes rax rcx r10 r11 xmm0 and the flags.
 *
 * A block that starts at or past the limit is not read. The result never
 * exceeds maxlen, also when the terminator lies in the last block but past
 * the limit. A limit that wraps around the address space (maxlen near
 * SIZE_MAX, as in an "unbounded" strnlen) means no limit. */

#include "string/string.inc"

ENTRY __qalto_sse2_strnlen
	movq	%rcx, %r10
	subq	%rdx, %r10		/* string start */
	cmpq	%rcx, %r10
	jbe	1f
	movq	$-1, %rcx		/* start + maxlen wrapped */
1:	andq	$-16, %rax
2:	addq	$16, %rax
	cmpq	%rcx, %rax
	jae	3f
	pxor	%xmm0, %xmm0
	pcmpeqb	(%rax), %xmm0
	pmovmskb %xmm0, %r11d
	testl	%r11d, %r11d
	jz	2b
	bsfl	%r11d, %r11d
	addq	%r11, %rax
	cmpq	%rcx, %rax
	jae	3f
	subq	%r10, %rax
	ret
3:	movq	%rdx, %rax
	ret
END __qalto_sse2_strnlen
