// Memory-tuning state shared by the fast memory routines: the eight size
// thresholds and the copy method, set once by the load-time initialiser from
// the cache table and read by every implementation; the entry points' cached
// implementation pointers and resolvers.
#pragma once

#include <cstddef>
#include <cstdint>

// Copy method: the baseline routines take their 16-byte paths only for
// USE_SSE2, their 8-byte general-register paths otherwise.
enum libkvr_mem_method : int32_t { USE_REG = 0, USE_MMX = 1, USE_SSE2 = 2 };

// Static values: what the routines use when the cache table gives nothing.
namespace morvat::mem_defaults {
constexpr uint64_t largest_cache_size = 131072;
constexpr uint64_t largest_cache_size_half = 65536;
constexpr uint64_t data_cache_size = 16384;
constexpr uint64_t data_cache_size_half = 8192;
constexpr uint64_t largest_cache_size_quoter = 4096;
constexpr uint64_t copy_loop_threshold = 8192;
constexpr uint64_t rep_move_threshold = 65536;
constexpr uint64_t set_loop_threshold = 16384;
}  // namespace morvat::mem_defaults

extern "C" {

extern uint64_t __libkvr_largest_cache_size;       // fill: non-temporal above
extern uint64_t __libkvr_largest_cache_size_half;  // copy, move: non-temporal above
extern uint64_t __libkvr_data_cache_size;          // level-1 data cache
extern uint64_t __libkvr_data_cache_size_half;
extern uint64_t __libkvr_largest_cache_size_quoter;  // a quarter of level 1, despite the name
extern uint64_t __libkvr_copy_loop_threshold;
extern uint64_t __libkvr_rep_move_threshold;
extern uint64_t __libkvr_set_loop_threshold;
extern int32_t __libkvr_mem_ops_method;
// Below this many bytes (the level-2 size where it is known, else 0) the AVX
// fill keeps its vector store loop past the REP STOSB threshold: stores that
// stay in the level-2 cache are faster than the string instruction there.
extern uint64_t __libkvr_fill_loop_limit;

// Where each threshold's value came from, in the order above (largest,
// largest half, data, data half, quarter, copy loop, REP MOVSB, fill loop,
// then the fill loop limit);
// set by the load-time initialiser, for morvat-info.
enum libkvr_threshold_source : uint8_t {
  threshold_static = 0,        // the static value: nothing better was known
  threshold_from_cache_table,  // the reference vendor's cache table
  threshold_fixed,             // a fixed value that a usable cache table selects
  threshold_from_amd_l2,       // "AuthenticAMD" leaf 80000006H, level 2 (ECX)
  threshold_from_amd_l3,       // "AuthenticAMD" leaf 80000006H, level 3 (EDX)
};
extern libkvr_threshold_source __libkvr_mem_threshold_source[9];

// The load-time initialiser (in the initialiser array); tests call it again
// under simulated processors.
void __libkvr_fast_mem_ops_init();

// Cached implementation of each dispatched entry point: null until its first
// call, then the resolver's choice for good.
using libkvr_mem_fn = void *(*)(void *, const void *, size_t);
using libkvr_set_fn = void *(*)(void *, int, size_t);
extern libkvr_mem_fn __real_memcpy_impl;
extern libkvr_mem_fn __real_memmove_impl;
extern libkvr_set_fn __real_memset_impl;
using libkvr_cmp_fn = int (*)(const void *, const void *, size_t);
extern libkvr_cmp_fn __real_memcmp_impl;

// Resolvers: return the implementation for the current feature word.
void *__qalto_get_fast_memcpy_impl();
void *__qalto_get_fast_memmove_impl();
void *__qalto_get_fast_memset_impl();
void *__qalto_get_fast_memcmp_impl();

// The EVEX forms of the AVX move and fill (vectors in zmm16-zmm31, so no
// VZEROUPPER): the AVX-512 level's choice for copy, move and fill. The
// copy is a second instance of the move, laid out after its entry point.
void *__libkvr_evex_memmove(void *dst, const void *src, size_t n);
void *__libkvr_evex_memcpy(void *dst, const void *src, size_t n);
void *__libkvr_evex_memset(void *dst, int c, size_t n);

// The comparison bodies of _qalto_fast_memcmp: 16-, 32- and 64-byte
// vectors (the last two need AVX2 and AVX-512 with byte compares).
int __libkvr_memcmp_sse2(const void *a, const void *b, size_t n);
int __libkvr_memcmp_avx2(const void *a, const void *b, size_t n);
int __libkvr_memcmp_avx512(const void *a, const void *b, size_t n);
int __libkvr_memcmp_avx512_long(const void *a, const void *b, size_t n);

}  // extern "C"
