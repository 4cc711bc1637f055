/* __qalto_sse2_strnlen: the rest of strnlen after the compiled caller has
 * examined the string's first aligned block and found no terminator.
 *
 *   in:  rax  that block (any address inside it)
 *        rcx  string start + maxlen, rdx  maxlen
 *   out: rax  min(length, maxlen)
 *   changes rax rcx r10 r11 xmm0 and the flags.
 *
 * A block or chunk that starts at or past the limit is not read. The
 * result never exceeds maxlen, also when the terminator lies past the
 * limit in the last block read. A limit that wraps around the address
 * space (maxlen near SIZE_MAX) means no limit. Chunks of 64 bytes as in
 * strlen, each starting below the limit (STRNLEN_ROUTINE of string.inc). */

#include "string/string.inc"

	STRNLEN_ROUTINE sse2
