/* Resolvers for the dispatch benchmark: variants that only return, so that
 * the cost measured is the resolver's. */

#include "common/dispatch.inc"

	.irp l, A, V
	ENTRY_HIDDEN morvat_bench_short.\l
	ret
	END morvat_bench_short.\l
	.endr

	/* The common case: the first mask is met. */
	MORVAT_RESOLVER morvat_bench_short, local, A, V

	.irp l, A, a, V, S, R, P, O, N, M, L, K, J, H
	ENTRY_HIDDEN morvat_bench_long.\l
	ret
	END morvat_bench_long.\l
	.endr

	/* Thirteen masks in the resolver: how far down the list the choice
	 * lies depends on this processor. */
	MORVAT_RESOLVER morvat_bench_long, local, A, a, V, S, R, P, O, N, M, L, K, J, H
