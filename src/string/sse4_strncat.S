/* __qalto_sse4_strncat: strncat for compiled callers.
 *
 *   in:  rax  destination, rdx  source, r8  n
 *   out: rax  unchanged (the destination)
 *   changes rcx rdx r8 r10 r11 xmm0 and the flags.
 *
 * n = 0 returns at once, without reading the destination. At most n source
 * bytes are appended, and always a terminator.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strncat
	testq	%r8, %r8
	jz	9f
	FIND_END %rax, %r10, %r11, %r11d, sse4
	COPY_CORE COPY_NCAT, %r10, %rdx, %r8, %r11, %r11d, %r11w, %r11b, %rcx, %ecx, 9f, sse4
9:	ret
END __qalto_sse4_strncat
