/*
 * Keeps the catalogue of memory routines that the tests loop over, each with a name, a kind, an
 * address and a check of whether this processor can run it, and picks routines from it by kind.
 * tuning_scope installs a set of library thresholds for one scope and puts the old values back
 * when the scope ends. low_tuning gives small thresholds so that blocks of a few KiB reach every
 * band, and edge_counts lists byte counts around the fixed widths and around each threshold.
 * describe labels a failing case.
 */
#include "mem_routines.h"

#include <algorithm>
#include <cstdio>

#include "mem/fast_mem_ops.h"
#include "morvat.h"

namespace morvat_test {

// Used for routines that need nothing beyond the baseline.
bool always() { return true; }
bool has_ssse3() { return __builtin_cpu_supports("ssse3"); }
bool has_avx() { return __builtin_cpu_supports("avx"); }
bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_avx512f() { return __builtin_cpu_supports("avx512f"); }
bool has_avx512bw() { return __builtin_cpu_supports("avx512bw"); }
// Requires AVX-512 BW as well as VL, so every routine gated on it also has BW.
bool has_avx512vl() { return has_avx512bw() && __builtin_cpu_supports("avx512vl"); }

namespace {

// Turns any function pointer into an untyped address, so entries with different signatures share
// one field.
template <class F>
const void *fn(F *f) {
  return reinterpret_cast<const void *>(f);
}

}  // namespace

const std::vector<mem_routine> &mem_routines() {
  // Built once, on the first call. __libkvr_evex_memcpy is entered with the move kind, so code
  // that selects by kind runs it on overlapping blocks as well.
  static const std::vector<mem_routine> table = {
      {"_qalto_fast_memcpy", mem_kind::copy, reinterpret_cast<const void *>(&_qalto_fast_memcpy), always},
      {"_qalto_fast_memmove", mem_kind::move, reinterpret_cast<const void *>(&_qalto_fast_memmove), always},
      {"_qalto_fast_memset", mem_kind::fill, reinterpret_cast<const void *>(&_qalto_fast_memset), always},
      {"_qalto_fast_memcmp", mem_kind::compare, reinterpret_cast<const void *>(&_qalto_fast_memcmp), always},
      {"__qalto_new_memcpy", mem_kind::copy, reinterpret_cast<const void *>(&__qalto_new_memcpy), always},
      {"__qalto_new_memmove", mem_kind::move, reinterpret_cast<const void *>(&__qalto_new_memmove), always},
      {"__qalto_new_memset", mem_kind::fill, reinterpret_cast<const void *>(&__qalto_new_memset), always},
      {"__qalto_new_memcmp", mem_kind::compare, reinterpret_cast<const void *>(&__qalto_new_memcmp), always},
      {"__qalto_avx_rep_memcpy", mem_kind::copy, reinterpret_cast<const void *>(&__qalto_avx_rep_memcpy),
       has_avx2},
      {"__qalto_avx_memmove", mem_kind::move, reinterpret_cast<const void *>(&__qalto_avx_memmove), has_avx2},
      {"__qalto_avx_rep_memset", mem_kind::fill, reinterpret_cast<const void *>(&__qalto_avx_rep_memset),
       has_avx2},
      {"__qalto_ssse3_memcpy", mem_kind::copy, fn(__qalto_ssse3_memcpy), has_ssse3, false},
      {"__qalto_ssse3_rep_memcpy", mem_kind::copy, fn(__qalto_ssse3_rep_memcpy), has_ssse3, false},
      {"__qalto_ssse3_memmove", mem_kind::move, fn(__qalto_ssse3_memmove), has_ssse3, false},
      {"__qalto_ssse3_rep_memmove", mem_kind::move, fn(__qalto_ssse3_rep_memmove), has_ssse3, false},
      {"__qalto_tpw_avx512_memcpy", mem_kind::copy, fn(__qalto_tpw_avx512_memcpy), has_avx512bw, false},
      {"__qalto_tpw_avx512_memset", mem_kind::fill, fn(__qalto_tpw_avx512_memset), has_avx512bw, false},
      {"__qalto_zeb_avx512f_memcpy", mem_kind::copy, fn(__qalto_zeb_avx512f_memcpy), has_avx512f, false},
      {"__qalto_zeb_avx512f_memset", mem_kind::fill, fn(__qalto_zeb_avx512f_memset), has_avx512f, false},
      {"__qalto_zeb_avx512f_rfo_memcpy", mem_kind::copy, fn(__qalto_zeb_avx512f_rfo_memcpy), has_avx512f,
       false},
      {"__qalto_zeb_avx512f_rfo_memset", mem_kind::fill, fn(__qalto_zeb_avx512f_rfo_memset), has_avx512f,
       false},
      {"__libkvr_evex_memmove", mem_kind::move, fn(__libkvr_evex_memmove), has_avx512vl},
      {"__libkvr_evex_memcpy", mem_kind::move, fn(__libkvr_evex_memcpy), has_avx512vl},
      {"__libkvr_evex_memset", mem_kind::fill, fn(__libkvr_evex_memset), has_avx512vl},
      {"__libkvr_memcmp_sse2", mem_kind::compare, fn(__libkvr_memcmp_sse2), always, false},
      {"__libkvr_memcmp_avx2", mem_kind::compare, fn(__libkvr_memcmp_avx2), has_avx2, false},
      {"__libkvr_memcmp_avx512", mem_kind::compare, fn(__libkvr_memcmp_avx512), has_avx512vl, false},
      {"_VEC_memcpy", mem_kind::copy, fn(_VEC_memcpy), always, false},
      {"_VEC_memset", mem_kind::fill, fn(_VEC_memset), always, false},
  };
  return table;
}

// A request for copies also returns the move routines, because a move has to copy non-overlapping
// blocks correctly too. A request for moves returns only moves. The result is a fresh vector of
// copied entries.
std::vector<mem_routine> routines_for(mem_kind kind) {
  std::vector<mem_routine> out;
  for (const mem_routine &r : mem_routines())
    if (r.kind == kind || (kind == mem_kind::copy && r.kind == mem_kind::move)) out.push_back(r);
  return out;
}

// Saves all eight thresholds, the fill loop limit and the method before writing any of them, so
// the destructor can restore the exact prior state.
tuning_scope::tuning_scope(const mem_tuning &t) {
  uint64_t *g[8] = {&__libkvr_largest_cache_size,        &__libkvr_largest_cache_size_half,
                    &__libkvr_data_cache_size,           &__libkvr_data_cache_size_half,
                    &__libkvr_largest_cache_size_quoter, &__libkvr_copy_loop_threshold,
                    &__libkvr_rep_move_threshold,        &__libkvr_set_loop_threshold};
  for (int i = 0; i < 8; ++i) saved_[i] = *g[i];
  saved_[8] = __libkvr_fill_loop_limit;
  __libkvr_fill_loop_limit = t.fill_limit;
  saved_method_ = __libkvr_mem_ops_method;
  __libkvr_largest_cache_size = t.largest;
  __libkvr_largest_cache_size_half = t.largest_half;
  __libkvr_data_cache_size = t.data;
  __libkvr_data_cache_size_half = t.data_half;
  __libkvr_mem_ops_method = t.method;
  // A zero in any of these four fields keeps the library's current value, which is still restored
  // on exit.
  if (t.quoter) __libkvr_largest_cache_size_quoter = t.quoter;
  if (t.copy_loop) __libkvr_copy_loop_threshold = t.copy_loop;
  if (t.rep_move) __libkvr_rep_move_threshold = t.rep_move;
  if (t.set_loop) __libkvr_set_loop_threshold = t.set_loop;
}

// Restores every saved value, including the ones the constructor left alone.
tuning_scope::~tuning_scope() {
  uint64_t *g[8] = {&__libkvr_largest_cache_size,        &__libkvr_largest_cache_size_half,
                    &__libkvr_data_cache_size,           &__libkvr_data_cache_size_half,
                    &__libkvr_largest_cache_size_quoter, &__libkvr_copy_loop_threshold,
                    &__libkvr_rep_move_threshold,        &__libkvr_set_loop_threshold};
  for (int i = 0; i < 8; ++i) *g[i] = saved_[i];
  __libkvr_fill_loop_limit = saved_[8];
  __libkvr_mem_ops_method = saved_method_;
}

// The fill loop limit lies below half the largest cache, so that the EVEX
// copy's band between the two (REP MOVSB for blocks aligned to each other,
// the vector loop for misaligned ones) is reached too.
mem_tuning low_tuning(int32_t method) {
  // The four cache sizes are 4096, 2048, 1536 and 1024 bytes, with the caller's method.
  return {4096, 2048, 1536, 1024, method, 768, 1024, 3072, 1024, 1536};
}

// Starts with counts on either side of 8, 16, 32, 64 and other widths. With a tuning, it adds a
// band from base−2 to base+40 around each of the two rep start points, half the largest cache and
// the largest cache. For low_tuning the rep start points are 1024 − 256 = 768 and 1536 − 96 =
// 1440. It then adds base−1 plus a few small offsets around each remaining threshold, skipping
// bases that are zero.
std::vector<size_t> edge_counts(const mem_tuning *t) {
  std::vector<size_t> c = {1,   2,   3,   7,   8,   9,   15,  16,  17,   31,   32,  33,  63,
                           64,  65,  127, 128, 129, 79,  80,  81,  143,  144,  145, 168, 175,
                           176, 177, 183, 184, 192, 193, 255, 256, 257,  288,  289, 300, 383,
                           384, 385, 511, 512, 513, 767, 768, 800, 1023, 1024, 1100};
  if (t) {
    uint64_t rep_copy = t->data_half - t->data_half / 4;
    uint64_t rep_fill = t->data - t->data / 16;
    for (uint64_t base : {rep_copy, rep_fill, t->largest_half, t->largest})
      for (uint64_t n = base - 2; n <= base + 40; ++n) c.push_back(n);
    // The AVX-512 thresholds, the SSSE3 rep forms' middle band (forward
    // with a misaligned source, backward) and their streamed part's lower
    // limit: the count itself, or the remainder after a head step of up to
    // 64 bytes.
    for (uint64_t base : {t->quoter, t->copy_loop, t->rep_move, t->set_loop, t->data, 2 * t->data,
                          t->fill_limit, t->largest_half + 4096 + 16})
      for (uint64_t d : {0, 1, 2, 16, 17, 31, 63, 64, 65})
        if (base) c.push_back(base - 1 + d);
  }
  // The bands overlap each other and the fixed list (768 appears in both), so the counts are
  // sorted and duplicates removed.
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

// snprintf cuts the label to fit the 160-byte buffer. upper says whether the block ended flush
// against the upper guard or started near the lower one.
std::string describe(const char *routine, size_t n, size_t src_off, size_t dst_off, bool upper) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s n=%zu src_off=%zu dst_off=%zu %s", routine, n, src_off, dst_off,
                upper ? "(flush with the upper guard)" : "(near the lower guard)");
  return buf;
}

}  // namespace morvat_test
