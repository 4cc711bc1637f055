// What a resolver costs over calling its variant directly.
//
// Each case calls through a function pointer the compiler cannot see
// through, so both sides pay the same indirect call; the difference is the
// resolver's load, test and tail jump. "ref_cycles" counts time-stamp
// counter ticks per call.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/dispatch_masks.h"
#include "common/processor.h"
#include "morvat.h"

extern "C" {
void morvat_bench_short();
void morvat_bench_short_V() __asm__("morvat_bench_short.V");
void morvat_bench_short_A() __asm__("morvat_bench_short.A");
void morvat_bench_long();
}

namespace {

using fn = void (*)();

void run_calls(benchmark::State &state, fn f) {
  fn volatile target = f;
  uint64_t start = morvat::rdtsc();
  for (auto _ : state) {
    (*target)();
    (*target)();
    (*target)();
    (*target)();
  }
  uint64_t ticks = morvat::rdtsc() - start;
  state.SetItemsProcessed(int64_t(state.iterations()) * 4);
  state.counters["ref_cycles"] = double(ticks) / double(state.iterations() * 4);
}

fn short_variant() {
  __qalto_cpu_features_init_x();
  return (~__qalto_cpu_feature_indicator_x[0] & MORVAT_MASK_V) == 0 ? morvat_bench_short_V
                                                                    : morvat_bench_short_A;
}

void BM_DirectCall(benchmark::State &state) { run_calls(state, short_variant()); }
void BM_ResolverFirstMaskMet(benchmark::State &state) { run_calls(state, morvat_bench_short); }
void BM_ResolverThirteenMasks(benchmark::State &state) { run_calls(state, morvat_bench_long); }

BENCHMARK(BM_DirectCall);
BENCHMARK(BM_ResolverFirstMaskMet);
BENCHMARK(BM_ResolverThirteenMasks);

}  // namespace

BENCHMARK_MAIN();
