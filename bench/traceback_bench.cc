// The stack walk against the C library's backtrace() at several depths, and
// one PC's mapping (memory map, ELF tables, .trace walk) against dladdr.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>

#include "morvat.h"

namespace {

int count_frame(const void *, void *user, int) {
  ++*static_cast<int *>(user);
  return 0;
}

template <typename F>
__attribute__((noinline)) void at_depth(int depth, F &&f) {
  if (depth <= 0) {
    f();
  } else {
    at_depth(depth - 1, f);
  }
  benchmark::ClobberMemory();
}

void BM_tbk_trace_stack(benchmark::State &state) {
  at_depth(int(state.range(0)), [&] {
    for (auto _ : state) {
      int frames = 0;
      benchmark::DoNotOptimize(tbk_trace_stack(nullptr, &frames, count_frame, 1));
      benchmark::DoNotOptimize(frames);
    }
  });
}
BENCHMARK(BM_tbk_trace_stack)->Arg(8)->Arg(64)->Arg(256);

void BM_libc_backtrace(benchmark::State &state) {
  at_depth(int(state.range(0)), [&] {
    void *pcs[512];
    for (auto _ : state) benchmark::DoNotOptimize(backtrace(pcs, 512));
  });
}
BENCHMARK(BM_libc_backtrace)->Arg(8)->Arg(64)->Arg(256);

void BM_tbk_get_pc_info(benchmark::State &state) {
  static char info[8213];
  char image[256];
  const uint64_t pc = uint64_t(uintptr_t(&BM_tbk_get_pc_info)) + 4;
  for (auto _ : state) {
    uint64_t base;
    tbk_getModuleName(pc, image, 255, &base);
    benchmark::DoNotOptimize(tbk_get_pc_info_pie(info, pc, &base, image));
  }
}
BENCHMARK(BM_tbk_get_pc_info);

// The whole trace as a table, per frame: every frame's image, routine and
// line looked up.
void BM_tbk_string_stack(benchmark::State &state) {
  static char text[1 << 20];
  at_depth(int(state.range(0)), [&] {
    size_t frames = 0;
    for (auto _ : state) {
      size_t n = tbk_string_stack_signal(nullptr, text, sizeof text, 1, 1);
      benchmark::DoNotOptimize(n);
      frames = 0;
      for (size_t i = 0; i < n; ++i) frames += text[i] == '\n';
    }
    state.counters["frames"] = double(frames - 1);
    state.counters["per_frame"] =
        benchmark::Counter(double(state.iterations()) * double(frames - 1),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  });
}
BENCHMARK(BM_tbk_string_stack)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// The size query followed by the render, as a caller that sizes its buffer
// does.
void BM_tbk_string_stack_sized(benchmark::State &state) {
  static char text[1 << 20];
  at_depth(int(state.range(0)), [&] {
    for (auto _ : state) {
      size_t need = tbk_string_stack_signal(nullptr, nullptr, 0, 1, 1);
      benchmark::DoNotOptimize(tbk_string_stack_signal(nullptr, text, need, 1, 1));
    }
  });
}
BENCHMARK(BM_tbk_string_stack_sized)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_dladdr(benchmark::State &state) {
  Dl_info dl;
  const void *pc = reinterpret_cast<const char *>(&BM_dladdr) + 4;
  for (auto _ : state) benchmark::DoNotOptimize(dladdr(pc, &dl));
}
BENCHMARK(BM_dladdr);

}  // namespace

BENCHMARK_MAIN();
