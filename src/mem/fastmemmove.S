/* _qalto_fast_memmove: AVX-512 level -> the EVEX move, which follows the
 * entry; AVX2 level -> AVX move; SSE4.2 and SSSE3 levels -> the SSSE3
 * moves; below SSSE3 the C library's (the baseline move is for direct
 * calls only). */

#include "mem/evex_mem.inc"
#include "mem/fastmem.inc"

	FAST_ENTRY_INTO _qalto_fast_memmove, __real_memmove_impl, __real_memmove_impl_setup, \
		__qalto_get_fast_memmove_impl, __libkvr_evex_memmove
	EVEX_MOVE __libkvr_evex_memmove
	MORVAT_RESOLVER __qalto_get_fast_memmove_impl, local, A, a, V, P, M
	IMPL_VARIANT __qalto_get_fast_memmove_impl.a, __libkvr_evex_memmove
	IMPL_VARIANT __qalto_get_fast_memmove_impl.V, __qalto_avx_memmove
	IMPL_VARIANT __qalto_get_fast_memmove_impl.P, __qalto_ssse3_rep_memmove
	IMPL_VARIANT __qalto_get_fast_memmove_impl.M, __qalto_ssse3_memmove
	IMPL_VARIANT __qalto_get_fast_memmove_impl.A, memmove
