/* __qalto_sse2_strcpy: strcpy for compiled callers.
 *
 *   in:  rdx  destination, rcx  source
 *   out: none (rax is not touched)
 *   changes rcx rdx r10 r11 xmm0 xmm1 and the flags.
 *
 * The source is read in aligned bytes, words and blocks so that no read
 * crosses into a page the string does not reach; the destination gets
 * unaligned stores. */

#include "string/string.inc"

ENTRY __qalto_sse2_strcpy
	COPY_CORE COPY_STR, %rdx, %rcx, none, %r10, %r10d, %r10w, %r10b, %r11, %r11d, 9f
9:	ret
END __qalto_sse2_strcpy
