/* __libkvr_strdup_copy(dst, src, n): the copy of the strdup routines, with
 * memcpy's C convention and result. It is the one place that names the
 * copy routine they use. */

#include "common/asm.inc"

ENTRY_HIDDEN __libkvr_strdup_copy
	jmp	*memcpy@GOTPCREL(%rip)
END __libkvr_strdup_copy
