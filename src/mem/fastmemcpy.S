/* _qalto_fast_memcpy: AVX2 level -> AVX copy; SSE4.2 and SSSE3 levels ->
 * the SSSE3 copies; SSE2 -> the baseline copy; else the C library's. */

#include "mem/fastmem.inc"
#include "mem/ssse3_standins.inc"

	FAST_ENTRY _qalto_fast_memcpy, __real_memcpy_impl, __real_memcpy_impl_setup, \
		__qalto_get_fast_memcpy_impl
	MORVAT_RESOLVER __qalto_get_fast_memcpy_impl, local, A, V, P, M, J
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.V, __qalto_avx_rep_memcpy
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.P, SSSE3_REP_MEMCPY
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.M, SSSE3_MEMCPY
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.J, __qalto_new_memcpy
	IMPL_VARIANT __qalto_get_fast_memcpy_impl.A, memcpy
