/* _qalto_fast_memset: AVX-512 level -> the EVEX fill, which follows the
 * entry; AVX2 level -> AVX fill; SSE2 -> the baseline fill; else the C
 * library's. */

#include "mem/evex_mem.inc"
#include "mem/fastmem.inc"

	FAST_ENTRY_INTO _qalto_fast_memset, __real_memset_impl, __real_memset_impl_setup, \
		__qalto_get_fast_memset_impl, __libkvr_evex_memset
	EVEX_FILL __libkvr_evex_memset
	LOW_MASKS_TABLE
	MORVAT_RESOLVER __qalto_get_fast_memset_impl, local, A, a, V, J
	IMPL_VARIANT __qalto_get_fast_memset_impl.a, __libkvr_evex_memset
	IMPL_VARIANT __qalto_get_fast_memset_impl.V, __qalto_avx_rep_memset
	IMPL_VARIANT __qalto_get_fast_memset_impl.J, __qalto_new_memset
	IMPL_VARIANT __qalto_get_fast_memset_impl.A, memset
