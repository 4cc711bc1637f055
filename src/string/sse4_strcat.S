/* __qalto_sse4_strcat: strcat for compiled callers.
 *
 *   in:  rax  destination, rdx  source
 *   out: rax  unchanged (the destination)
 *   changes rcx rdx r10 r11 xmm0 and the flags.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strcat
	FIND_END %rax, %r10, %r11, %r11d, sse4
	COPY_CORE COPY_STR, %r10, %rdx, none, %r11, %r11d, %r11w, %r11b, %rcx, %ecx, 9f, sse4
9:	ret
END __qalto_sse4_strcat
