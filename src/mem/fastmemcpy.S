/* _qalto_fast_memcpy: AVX-512 level -> the EVEX move (a move serves as a
 * copy; its own instance, which follows the entry); AVX2 level -> AVX
 * copy; SSE4.2 and SSSE3 levels -> the SSSE3 copies; SSE2 -> the baseline
 * copy; else the C library's. */

#include "mem/evex_mem.inc"
#include "mem/fastmem.inc"

	FAST_ENTRY_INTO _qalto_fast_memcpy, __real_memcpy_impl, __real_memcpy_impl_setup, \
		__qalto_get_fast_memcpy_impl, __libkvr_evex_memcpy
	EVEX_MOVE __libkvr_evex_memcpy, 1
	MORVAT_RESOLVER __qalto_get_fast_memcpy_impl, local, A, a, V, P, M, J
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.a, __libkvr_evex_memcpy
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.V, __qalto_avx_rep_memcpy
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.P, __qalto_ssse3_rep_memcpy
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.M, __qalto_ssse3_memcpy
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.J, __qalto_new_memcpy
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.A, memcpy
