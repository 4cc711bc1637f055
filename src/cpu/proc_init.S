/* Resolvers of the start-up entry points. The old entry points take no
 * argument; the new ones take the program's mode flags in edi, which the
 * resolver leaves untouched for the variant. The plain entry points return
 * when the processor lacks even the SSE level: there is nothing to report. */

#include "common/dispatch.inc"

	MORVAT_RESOLVER __qalto_proc_init, weak, return, H
	MORVAT_RESOLVER __qalto_proc_init_B, weak, A, L, K
	MORVAT_RESOLVER __qalto_proc_init_N, weak, A, L, K
	MORVAT_RESOLVER __qalto_proc_init_P, weak, A, L
	MORVAT_RESOLVER __qalto_proc_init_T, weak, A, M

	MORVAT_RESOLVER __qalto_new_proc_init, weak, return, H
	MORVAT_RESOLVER __qalto_new_proc_init_B, weak, A, L, K
	MORVAT_RESOLVER __qalto_new_proc_init_N, weak, A, L, K
	MORVAT_RESOLVER __qalto_new_proc_init_P, weak, A, L
	MORVAT_RESOLVER __qalto_new_proc_init_T, weak, A, M
	MORVAT_RESOLVER __qalto_new_proc_init_L, weak, A, O
	MORVAT_RESOLVER __qalto_new_proc_init_S, weak, A, N
	MORVAT_RESOLVER __qalto_new_proc_init_H, weak, A, P
	MORVAT_RESOLVER __qalto_new_proc_init_G, weak, A, R
	MORVAT_RESOLVER __qalto_new_proc_init_I, weak, A, S
	MORVAT_RESOLVER __qalto_new_proc_init_E, weak, A, V
