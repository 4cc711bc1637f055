/* __qalto_sse4_strnlen: the rest of strnlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it)
 *        rcx  string start + maxlen, rdx  maxlen
 *   out: rax  min(length, maxlen)
 *   changes rax rcx r10 r11 xmm0 and the flags.
 *
 * A block or chunk that starts at or past the limit is not read; bytes of
 * the last chunk past the limit lie in its page. The result never exceeds
 * maxlen, also when the terminator lies past the limit in the last block
 * read. A limit that wraps around the address space (maxlen near
 * SIZE_MAX) means no limit.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strnlen
	movq	%rcx, %r11		/* the limit; rcx is PCMPISTRI's */
	movq	%rcx, %r10
	subq	%rdx, %r10		/* string start */
	cmpq	%r11, %r10
	jbe	1f
	movq	$-1, %r11		/* start + maxlen wrapped */
1:	andq	$-16, %rax
	leaq	16(%rax), %rcx
	cmpq	%r11, %rcx
	jae	5f
	NEXT_CHUNK_IN_PAGE %rax, %rcx, %ecx, 2f
	CHUNK_TERM %rax
	jc	3f
	addq	$64, %rax
	andq	$-64, %rax
	jmp	6f
2:	addq	$16, %rax
	cmpq	%r11, %rax
	jae	5f
	testl	$63, %eax
	jz	4f
3:	movdqa	(%rax), %xmm0
	pcmpistri $0x3a, %xmm0, %xmm0
	jnc	2b
	addq	%rcx, %rax
	cmpq	%r11, %rax
	jae	5f
	subq	%r10, %rax
	ret
4:	CHUNK_TERM %rax
	jc	3b
	addq	$64, %rax
6:	cmpq	%r11, %rax
	jb	4b
5:	movq	%rdx, %rax
	ret
END __qalto_sse4_strnlen
