// The fast memory entry points and each implementation beside the C
// library's memcpy, memmove, memset, memcmp and calloc, in one run.
//
// Case names: <operation>/<routine>/<layout>/<bytes>. Layouts: "aligned"
// (both blocks at the start of a page), "src+1" and "src+33" (source
// misaligned by that much), "pages" (destination and source at different
// offsets within their pages). Bytes processed per second are reported, so
// that the 256 MiB cases give the copy bandwidth; time ratios against the
// C library come from the "libc" case of the same operation, layout and
// size. The baseline routines run with the copy method this machine gets,
// and again as "<name>.sse2" with the method forced to USE_SSE2 (their
// 16-byte paths).

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mem/fast_mem_ops.h"
#include "morvat.h"

namespace {

using copy_fn = void *(*)(void *, const void *, size_t);
using fill_fn = void *(*)(void *, int, size_t);
using cmp_fn = int (*)(const void *, const void *, size_t);
using calloc_fn = void *(*)(size_t, size_t);

constexpr size_t kMaxBytes = size_t(256) << 20;
constexpr size_t kSlack = 16384;

uint8_t *arena(size_t which) {
  static uint8_t *blocks[2];
  if (!blocks[which]) {
    void *p = mmap(nullptr, kMaxBytes + kSlack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    blocks[which] = static_cast<uint8_t *>(p);
    std::memset(p, int(0x5A + which), kMaxBytes + kSlack);  // fault every page in now
  }
  return blocks[which];
}

struct layout {
  const char *name;
  size_t dst_off, src_off;
};
constexpr layout kLayouts[] = {{"aligned", 0, 0}, {"src+1", 0, 1}, {"src+33", 0, 33}, {"pages", 3008, 1000}};

std::vector<size_t> sizes() {
  std::vector<size_t> s;
  for (size_t n = 1; n <= 16; ++n) s.push_back(n);
  for (size_t n : {32, 64, 128, 256, 512}) s.push_back(n);
  for (size_t k : {1, 2, 4, 16, 64, 256}) s.push_back(k << 10);
  for (size_t m : {1, 4, 16, 64, 256}) s.push_back(m << 20);
  return s;
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }

// Sets the copy method for one case ("" keeps the machine's).
struct method_scope {
  explicit method_scope(const char *routine) : saved(__libkvr_mem_ops_method) {
    size_t len = std::strlen(routine);
    if (len > 5 && std::strcmp(routine + len - 5, ".sse2") == 0) __libkvr_mem_ops_method = USE_SSE2;
  }
  ~method_scope() { __libkvr_mem_ops_method = saved; }
  int32_t saved;
};

template <class F>
void run(benchmark::State &state, size_t n, F body) {
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void add(const std::string &name, std::function<void(benchmark::State &)> fn) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(fn));
}

std::string case_name(const char *op, const char *routine, const char *layout, size_t n) {
  return std::string(op) + "/" + routine + "/" + layout + "/" + std::to_string(n);
}

void register_all() {
  struct named_copy {
    const char *name;
    copy_fn fn;
  };
  std::vector<named_copy> copies = {{"libc", &memcpy},
                                    {"_qalto_fast_memcpy", &_qalto_fast_memcpy},
                                    {"__qalto_new_memcpy", &__qalto_new_memcpy},
                                    {"__qalto_new_memcpy.sse2", &__qalto_new_memcpy}};
  std::vector<named_copy> moves = {{"libc", &memmove},
                                   {"_qalto_fast_memmove", &_qalto_fast_memmove},
                                   {"__qalto_new_memmove", &__qalto_new_memmove},
                                   {"__qalto_new_memmove.sse2", &__qalto_new_memmove}};
  struct named_fill {
    const char *name;
    fill_fn fn;
  };
  std::vector<named_fill> fills = {{"libc", &memset},
                                   {"_qalto_fast_memset", &_qalto_fast_memset},
                                   {"__qalto_new_memset", &__qalto_new_memset},
                                   {"__qalto_new_memset.sse2", &__qalto_new_memset}};
  if (has_avx2()) {
    copies.push_back({"__qalto_avx_rep_memcpy", &__qalto_avx_rep_memcpy});
    moves.push_back({"__qalto_avx_memmove", &__qalto_avx_memmove});
    fills.push_back({"__qalto_avx_rep_memset", &__qalto_avx_rep_memset});
  }
  struct named_cmp {
    const char *name;
    cmp_fn fn;
  };
  const named_cmp compares[] = {{"libc", &memcmp},
                                {"_qalto_fast_memcmp", &_qalto_fast_memcmp},
                                {"__qalto_new_memcmp", &__qalto_new_memcmp}};
  struct named_calloc {
    const char *name;
    calloc_fn fn;
  };
  const named_calloc callocs[] = {{"libc", &calloc}, {"_qalto_fast_calloc", &_qalto_fast_calloc}};

  for (size_t n : sizes()) {
    for (const layout &l : kLayouts) {
      for (auto [op, list] : {std::pair{"memcpy", &copies}, std::pair{"memmove", &moves}}) {
        for (const named_copy &c : *list) {
          add(case_name(op, c.name, l.name, n), [n, l, f = c.fn, name = c.name](benchmark::State &s) {
            method_scope method(name);
            uint8_t *d = arena(0) + l.dst_off;
            const uint8_t *src = arena(1) + l.src_off;
            copy_fn volatile call = f;
            run(s, n, [&] { benchmark::DoNotOptimize(call(d, src, n)); });
          });
        }
      }
      if (l.src_off != 0 && l.dst_off == 0) continue;  // fills have no source
      for (const named_fill &c : fills) {
        add(case_name("memset", c.name, l.name, n), [n, l, f = c.fn, name = c.name](benchmark::State &s) {
          method_scope method(name);
          uint8_t *d = arena(0) + l.dst_off;
          fill_fn volatile call = f;
          run(s, n, [&] { benchmark::DoNotOptimize(call(d, 0x1FF, n)); });
        });
      }
    }
    for (const named_cmp &c : compares) {
      add(case_name("memcmp", c.name, "equal", n), [n, f = c.fn](benchmark::State &s) {
        uint8_t *a = arena(0), *b = arena(1);
        std::memset(a, 7, n);
        std::memset(b, 7, n);
        cmp_fn volatile call = f;
        run(s, n, [&] { benchmark::DoNotOptimize(call(a, b, n)); });
      });
    }
    for (const named_calloc &c : callocs) {
      add(case_name("calloc", c.name, "fresh", n), [n, f = c.fn](benchmark::State &s) {
        calloc_fn volatile call = f;
        run(s, n, [&] {
          void *volatile p = call(n, 1);
          std::free(p);
        });
      });
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
