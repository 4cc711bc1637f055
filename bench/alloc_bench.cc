// The pool allocator against the C library's malloc and free, and the fast
// spin lock against a pthread mutex.
//
// Allocation cases take a batch of blocks of one size (arguments: size,
// batch) and free them again, so both allocators run in their steady
// state: the pool hands out its block in order and restarts it once every
// element is back; malloc reuses its freed blocks. A small batch stays in
// malloc's per-thread caches; a large one, the many live blocks the pool
// is meant for, does not. Items are allocate-free pairs.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "alloc/imalloc.h"
#include "morvat.h"

namespace {

// Registered once, before any allocation of the program.
const bool registered = [] {
  static const uint64_t sizes[] = {40, 64, 0};
  __i_pool_init(sizes, 0);
  return true;
}();

template <void *(*Alloc)(uint64_t), void (*Free)(void *)>
void batch(benchmark::State &state) {
  const uint64_t size = uint64_t(state.range(0));
  std::vector<void *> held(size_t(state.range(1)));
  for (auto _ : state) {
    for (void *&p : held) p = Alloc(size);
    benchmark::ClobberMemory();  // the pointers are seen: no pair is elided
    for (void *p : held) Free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(1));
}

void *c_malloc(uint64_t n) { return std::malloc(n); }
void c_free(void *p) { std::free(p); }

// "pools": pools created so far; it stays small while blocks are restarted.
void BM_pool(benchmark::State &state) {
  batch<__i_pool_malloc, __i_pool_free>(state);
  state.counters["pools"] = __atomic_load_n(&last_pool_num, __ATOMIC_RELAXED);
}
void BM_malloc(benchmark::State &state) { batch<c_malloc, c_free>(state); }
BENCHMARK(BM_pool)->Args({40, 500})->Args({64, 500})->Args({64, 20000});
BENCHMARK(BM_malloc)->Args({40, 500})->Args({64, 500})->Args({64, 20000});
BENCHMARK(BM_pool)->Args({64, 500})->Threads(4)->UseRealTime();
BENCHMARK(BM_malloc)->Args({64, 500})->Threads(4)->UseRealTime();

// Lock and unlock; with threads, all on one shared lock.
volatile int32_t fast_word;
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

void BM_fast_lock(benchmark::State &state) {
  for (auto _ : state) {
    __fast_lock(&fast_word);
    benchmark::ClobberMemory();
    __fast_unlock(&fast_word);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_pthread_mutex(benchmark::State &state) {
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&mutex);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_fast_lock);
BENCHMARK(BM_pthread_mutex);
BENCHMARK(BM_fast_lock)->Threads(4)->UseRealTime();
BENCHMARK(BM_pthread_mutex)->Threads(4)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
