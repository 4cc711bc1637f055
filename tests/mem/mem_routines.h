// The table of copy, move, fill and compare routines that every memory test
// sweeps, and the knobs the sweep turns: the hidden thresholds and the copy
// method. A new implementation joins every sweep by adding one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvat_test {

enum class mem_kind { copy, move, fill, compare };

using copy_fn = void *(*)(void *, const void *, size_t);
using fill_fn = void *(*)(void *, int, size_t);
using cmp_fn = int (*)(const void *, const void *, size_t);

struct mem_routine {
  const char *name;
  mem_kind kind;
  const void *fn;
  bool (*runnable)();        // whether this processor can execute it
  bool reads_method = true;  // whether the copy method changes its paths
  // The routine as a function of type F.
  template <class F>
  F as() const {
    return reinterpret_cast<F>(const_cast<void *>(fn));
  }
};

const std::vector<mem_routine> &mem_routines();

// What this processor can run (for mem_routine::runnable and skips).
bool always();
bool has_ssse3();
bool has_avx();
bool has_avx2();
bool has_avx512f();
bool has_avx512bw();
bool has_avx512vl();  // with AVX512BW: the EVEX forms' level

// Every routine of one kind (a move also serves as a copy).
std::vector<mem_routine> routines_for(mem_kind kind);

// The thresholds and method the routines read, set for a scope and restored
// after it.
// quoter .. set_loop, when zero, keep their current values; fill_limit is
// always set (0: the AVX fill takes REP STOSB from its threshold on).
struct mem_tuning {
  uint64_t largest, largest_half, data, data_half;
  int32_t method;
  uint64_t quoter = 0, copy_loop = 0, rep_move = 0, set_loop = 0;
  uint64_t fill_limit = 0;
};

class tuning_scope {
 public:
  explicit tuning_scope(const mem_tuning &t);
  ~tuning_scope();
  tuning_scope(const tuning_scope &) = delete;
  tuning_scope &operator=(const tuning_scope &) = delete;

 private:
  uint64_t saved_[9];
  int32_t saved_method_;
};

// Low thresholds that bring the non-temporal and string-instruction paths
// within a few KiB: REP MOVSB from 768 bytes, REP STOSB from 1440,
// non-temporal copies from 2048 and fills above 4096, the AVX fill's loop
// kept up to 2048 past its REP STOSB threshold; for the AVX-512
// routines, REP MOVSB above 1024 and streaming from 3072, REP STOSB above
// 1024, streaming fills from 768.
mem_tuning low_tuning(int32_t method);

// Counts that straddle the size tables, the loops and, under `t`, every
// threshold (after any alignment step of up to 31 bytes).
std::vector<size_t> edge_counts(const mem_tuning *t);

std::string describe(const char *routine, size_t n, size_t src_off, size_t dst_off, bool upper);

}  // namespace morvat_test
