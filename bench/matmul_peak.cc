// The speed limit of a MATMUL kernel that keeps multiplies and adds apart:
// how many separate multiplies and adds per second one core completes, in
// GFLOP/s, with the widest vectors the processor has (512 or 256 bits).
// Independent chains of each kind keep every pipe busy; the multiplier is
// hidden from the compiler so that nothing is folded or fused.
#include "matmul_peak.h"

#include <time.h>

namespace {

volatile double one = 1.0;  // a multiplier the compiler cannot see

template <int Lanes>
struct vec_t {
  typedef double type __attribute__((vector_size(8 * Lanes)));
};

// 12 multiply chains and 12 add chains per round: 24 * Lanes operations.
template <int Lanes>
__attribute__((always_inline)) inline double rounds(long n) {
  using V = typename vec_t<Lanes>::type;
  V m[12], s[12], c;
  for (int x = 0; x < 12; ++x) {
    for (int l = 0; l < Lanes; ++l) {
      m[x][l] = 1e-3 * (x + 1);
      s[x][l] = 0;
      c[l] = one;
    }
  }
  for (long r = 0; r < n; ++r) {
#pragma GCC unroll 12
    for (int x = 0; x < 12; ++x) {
      m[x] = m[x] * c;
      s[x] = s[x] + m[x];
    }
  }
  double sum = 0;
  for (int x = 0; x < 12; ++x)
    for (int l = 0; l < Lanes; ++l) sum += s[x][l];
  return sum;
}

__attribute__((target("avx512f"))) double rounds512(long n) { return rounds<8>(n); }
__attribute__((target("avx2"))) double rounds256(long n) { return rounds<4>(n); }

volatile double sink;

}  // namespace

double nofma_peak_gflops() {
  __builtin_cpu_init();
  const bool wide = __builtin_cpu_supports("avx512f");
  const int lanes = wide ? 8 : __builtin_cpu_supports("avx2") ? 4 : 0;
  if (!lanes) return 0;
  const long n = 20'000'000;
  double best = 1e30;
  // Processor time of this thread: time the core gave to other work on a
  // busy machine does not count.
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
  };
  for (int rep = 0; rep < 5; ++rep) {
    const double t0 = now();
    sink = wide ? rounds512(n) : rounds256(n);
    const double t = now() - t0;
    if (t < best) best = t;
  }
  return 24.0 * lanes * double(n) / best * 1e-9;
}
