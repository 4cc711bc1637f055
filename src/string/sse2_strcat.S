/* __qalto_sse2_strcat: strcat for compiled callers.
 *
 *   in:  rax  destination, rdx  source
 *   out: rax  unchanged (the destination)
 *   changes rcx rdx r10 r11 xmm0 xmm1 and the flags. */

#include "string/string.inc"

ENTRY __qalto_sse2_strcat
	FIND_END %rax, %r10, %r11, %r11d
	COPY_CORE COPY_STR, %r10, %rdx, none, %r11, %r11d, %r11w, %r11b, %rcx, %ecx, 9f
9:	ret
END __qalto_sse2_strcat
