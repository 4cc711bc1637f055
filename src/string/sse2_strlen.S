/* __qalto_sse2_strlen: the rest of strlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it), rdx  the string's start
 *   out: rax  the length
 *   changes rax rcx xmm0 xmm1 and the flags; everything else is kept.
 *
 * The terminator found as by strend (FIND_TERM of string.inc): the 64
 * bytes after the examined block as four independent block tests when
 * they stay in the page, then 64-byte chunks at 64-byte boundaries, two a
 * turn, which never straddle a page. */

#include "string/string.inc"

ENTRY __qalto_sse2_strlen
	FIND_TERM sse2
	subq	%rdx, %rax
	ret
END __qalto_sse2_strlen
