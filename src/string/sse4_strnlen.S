/* __qalto_sse4_strnlen: the rest of strnlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it)
 *        rcx  string start + maxlen, rdx  maxlen
 *   out: rax  min(length, maxlen)
 *   changes rax rcx r10 r11 xmm0 and the flags.
 *
 * STRNLEN_ROUTINE of string.inc (blocks and chunks tested with PCMPISTRI):
 * nothing at or past the limit is read as a new block, and the result
 * never exceeds maxlen.
 */

#include "string/string.inc"

	STRNLEN_ROUTINE sse4
