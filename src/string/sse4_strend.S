/* __qalto_sse4_strend: the rest of finding a string's terminator after the compiled
 * caller has examined the string's first aligned block and found none.
 *
 *   in:  rax  that block (any address inside it)
 *   out: rax  the address of the terminator
 *   changes rax rcx xmm0 and the flags.
 *
 * Also the continuation of strchr and strrchr with the zero character,
 * through the library-wide name __libkvr_sse4_strend.
 */

#include "string/string.inc"

ENTRY __qalto_sse4_strend
	.globl __libkvr_sse4_strend
	.hidden __libkvr_sse4_strend
__libkvr_sse4_strend:
	FIND_TERM sse4
	ret
END __qalto_sse4_strend
