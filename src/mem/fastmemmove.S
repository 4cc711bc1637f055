/* _qalto_fast_memmove: AVX2 level -> AVX move; SSE4.2 and SSSE3 levels ->
 * the SSSE3 moves; below SSSE3 the C library's (the baseline move is for
 * direct calls only). */

#include "mem/fastmem.inc"
#include "mem/ssse3_standins.inc"

	FAST_ENTRY _qalto_fast_memmove, __real_memmove_impl, __real_memmove_impl_setup, \
		__qalto_get_fast_memmove_impl
	MORVAT_RESOLVER __qalto_get_fast_memmove_impl, local, A, V, P, M
	IMPL_VARIANT __qalto_get_fast_memmove_impl.V, __qalto_avx_memmove
	IMPL_VARIANT __qalto_get_fast_memmove_impl.P, SSSE3_REP_MEMMOVE
	IMPL_VARIANT __qalto_get_fast_memmove_impl.M, SSSE3_MEMMOVE
	IMPL_VARIANT __qalto_get_fast_memmove_impl.A, memmove
