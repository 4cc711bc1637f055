/* __libkvr_nontemporal_store: the streaming store service, chosen on the
 * first call: AVX-512 -> 64-byte blocks, AVX2 -> 32-byte blocks, otherwise
 * a plain copy. */

#include "mem/fastmem.inc"

	FAST_ENTRY __libkvr_nontemporal_store, __libkvr_nontemporal_store._impl_func, \
		__libkvr_nontemporal_store._setup, __libkvr_get_nontemporal_store_func
	MORVAT_RESOLVER __libkvr_get_nontemporal_store_func, local, A, a, V
	IMPL_VARIANT __libkvr_get_nontemporal_store_func.a, __libkvr_nontemporal_store_512
	IMPL_VARIANT __libkvr_get_nontemporal_store_func.V, __libkvr_nontemporal_store_256
	IMPL_VARIANT __libkvr_get_nontemporal_store_func.A, __libkvr_nontemporal_store_fallback
