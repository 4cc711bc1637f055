/* __qalto_sse2_strend: the address of a string's terminator, continuing
 * after the first aligned block, which the compiled caller has examined.
 *
 *   in:  rax  that block (any address inside it)
 *   out: rax  the address of the terminator
 *   changes rax rcx xmm0 and the flags.
 *
 * Chunks as in strlen, with one vector register: the zero vector is rebuilt for each
 * single block, and the chunks compare with a zero constant in memory. */

#include "string/string.inc"

ENTRY __qalto_sse2_strend
	FIND_TERM sse2
	ret
END __qalto_sse2_strend
