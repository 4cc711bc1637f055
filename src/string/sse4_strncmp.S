/* __qalto_sse4_strncmp: strncmp for compiled callers.
 *
 *   in:  rax  s1, rcx  s2, rdx  n
 *   out: eax  negative, zero or positive as s1 sorts before, with or after
 *             s2 in the first n bytes (bytes compared as unsigned)
 *   changes rax rcx rdx r8 r10 r11 xmm0 and the flags.
 *
 * STRNCMP_ROUTINE of string.inc; blocks are compared with control 0x1A
 * (equal each, negative: the first byte where they differ or only one
 * string has ended).
 */

#include "string/string.inc"

	STRNCMP_ROUTINE sse4, %r11, %r11d, %rcx, %ecx
