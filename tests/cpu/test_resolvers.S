/* Test-only resolvers made with the library's dispatch macro. Each variant
 * records its letter and hands over to the recorder, which stores the
 * registers and stack exactly as the variant received them. */

#include "common/dispatch.inc"

	.set REC_TAG, 384 + 64
	/* The tag of each letter is its character code. */
	.set tag_A, 65
	.set tag_H, 72
	.set tag_J, 74
	.set tag_K, 75
	.set tag_L, 76
	.set tag_M, 77
	.set tag_N, 78
	.set tag_O, 79
	.set tag_P, 80
	.set tag_R, 82
	.set tag_S, 83
	.set tag_V, 86
	.set tag_a, 97

	.macro VARIANT name, letter
	ENTRY_HIDDEN \name\().\letter
	movq	$tag_\letter, morvat_recorded+REC_TAG(%rip)
	jmp	morvat_recorder
	END \name\().\letter
	.endm

	/* Every letter, in an order where K shadows J (same mask). */
	MORVAT_RESOLVER morvat_test_all, weak, A, a, V, S, R, P, O, N, M, L, K, J, H
	.irp l, A, a, V, S, R, P, O, N, M, L, K, J, H
	VARIANT morvat_test_all, \l
	.endr

	/* The memcpy resolver's order, local. */
	MORVAT_RESOLVER morvat_test_local, local, A, V, P, M, J
	.irp l, A, V, P, M, J
	VARIANT morvat_test_local, \l
	.endr

	/* No test at all: still waits for the detector. */
	MORVAT_RESOLVER morvat_test_none, weak, A
	VARIANT morvat_test_none, A

	/* Returns when nothing is met, like the start-up check. */
	MORVAT_RESOLVER morvat_test_return, weak, return, H
	VARIANT morvat_test_return, H

	/* Weak, and replaced by a definition in the test program. */
	MORVAT_RESOLVER morvat_test_replaced, weak, A
	VARIANT morvat_test_replaced, A
