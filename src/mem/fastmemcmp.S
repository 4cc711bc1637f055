/* _qalto_fast_memcmp: AVX-512 (with byte compares) -> 64-byte body; AVX2
 * level -> 32-byte body; otherwise the 16-byte body. Chosen on the first
 * call, like the copy entry points; the bodies are in fastmemcmp.cpp. */

#include "mem/fastmem.inc"

	FAST_ENTRY _qalto_fast_memcmp, __real_memcmp_impl, __real_memcmp_impl_setup, \
		__qalto_get_fast_memcmp_impl
	MORVAT_RESOLVER __qalto_get_fast_memcmp_impl, local, A, a, V
	IMPL_VARIANT __qalto_get_fast_memcmp_impl.a, __libkvr_memcmp_avx512
	IMPL_VARIANT __qalto_get_fast_memcmp_impl.V, __libkvr_memcmp_avx2
	IMPL_VARIANT __qalto_get_fast_memcmp_impl.A, __libkvr_memcmp_sse2
