/* __qalto_sse4_strlen: the rest of strlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it), rdx  the string's start
 *   out: rax  the length
 *   changes rax rcx xmm0 and the flags.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strlen
	FIND_TERM sse4
	subq	%rdx, %rax
	ret
END __qalto_sse4_strlen
