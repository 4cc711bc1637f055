// Hidden parts of the block routines and the streaming store service that
// the tests reach.
#pragma once

#include <cstddef>

#include "morvat.h"

extern "C" {

// Whether the timing probe finds the destination block (`block` bytes from
// `dst`) cached: a load from the stack against one at a quarter into the
// block and, if that is slow, one at three quarters.
bool __libkvr_vec_dest_cached(const void *dst, size_t block);

// The streaming store entry's cached implementation (null until its first
// call) and its resolver.
using libkvr_nt_fn = void (*)(__libkvr_nt_record *, uint64_t, int);
extern libkvr_nt_fn __libkvr_nontemporal_store_impl_func __asm__("__libkvr_nontemporal_store._impl_func");
void *__libkvr_get_nontemporal_store_func();

}  // extern "C"
