/* __qalto_sse4_strdup: strdup for compiled callers.
 *
 *   in:  rcx  the string
 *   out: rax  a copy in memory from malloc, or null (nothing written)
 *   changes rax rcx rdx r8-r11 xmm0-xmm5 and the flags.
 *
 * STRDUP_ROUTINE of string.inc.
 */

#include "string/string.inc"

	STRDUP_ROUTINE sse4
