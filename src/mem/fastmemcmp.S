/* _qalto_fast_memcmp: AVX-512 (with byte compares) -> 64-byte body, which
 * follows the entry; AVX2 level -> 32-byte body; otherwise the 16-byte
 * body. Chosen on the first call, like the copy entry points; the longer
 * counts of the 64-byte body and the other bodies are in fastmemcmp.cpp. */

#include "mem/fastmem.inc"
#include "mem/memcmp_evex.inc"

	FAST_ENTRY_INTO _qalto_fast_memcmp, __real_memcmp_impl, __real_memcmp_impl_setup, \
		__qalto_get_fast_memcmp_impl, __libkvr_memcmp_avx512
	EVEX_MEMCMP __libkvr_memcmp_avx512
	MORVAT_RESOLVER __qalto_get_fast_memcmp_impl, local, A, a, V
	IMPL_VARIANT __qalto_get_fast_memcmp_impl.a, __libkvr_memcmp_avx512
	IMPL_VARIANT __qalto_get_fast_memcmp_impl.V, __libkvr_memcmp_avx2
	IMPL_VARIANT __qalto_get_fast_memcmp_impl.A, __libkvr_memcmp_sse2
