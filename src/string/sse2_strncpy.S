/* __qalto_sse2_strncpy: strncpy for compiled callers, without the zero fill.
 *
 *   in:  rax  destination, rdx  source, r8  n
 *   out: rax  the first destination byte not written
 *        r8   the bytes of n left, which the caller fills with zeros from rax
 *   changes rax rcx rdx r8 r10 r11 xmm0 xmm1 and the flags.
 *
 * The terminator may or may not be among the bytes written (a terminator
 * in byte 0, 1 or 2 of a word is left to the caller's fill); either way the
 * fill completes strncpy's result. */

#include "string/string.inc"

ENTRY __qalto_sse2_strncpy
	COPY_CORE COPY_NCPY, %rax, %rdx, %r8, %r10, %r10d, %r10w, %r10b, %r11, %r11d, 9f
9:	ret
END __qalto_sse2_strncpy
