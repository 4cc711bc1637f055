// The fast memory entry points and each implementation beside the C
// library's memcpy, memmove, memset and memcmp (and calloc), in one run.
//
// Case names: <operation>/<routine>/<layout>/<bytes>. Layouts:
//   "aligned"      both blocks at the start of a page;
//   "misaligned"   source one byte and destination three bytes past it;
//   "inplace-fwd"  (memmove) one arena, destination = source - 64;
//   "inplace-bwd"  (memmove) one arena, destination = source + 64;
//   "random"       a batch of calls whose sizes follow a realistic
//                  distribution (most under 256 bytes) and whose offsets
//                  vary; <bytes> is then "mix".
// memcmp compares equal blocks (the whole count is read). Bytes processed
// per second are reported. Time ratios against the C library come from the
// "libc" case of the same operation, layout and size: run with
// repetitions and random interleaving so that both see the same machine,
// and let bench/mem_ratio.py print the table. The baseline routines run
// with the copy method this machine gets, and again as "<name>.sse2" with
// the method forced to USE_SSE2 (their 16-byte paths).
//
// The streaming store service ("ntstore/<routine>/chunk<c>/<bytes>")
// writes a stream of <bytes> in calls of <c> bytes each; its peer "ntloop"
// is a plain loop of 64-byte non-temporal stores over the same stream.

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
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

constexpr size_t kMaxBytes = size_t(64) << 20;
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

// Where a case's blocks sit: destination and source offsets, in arena 0 and
// arena 1, or both in arena 0 for the in-place moves.
struct layout {
  const char *name;
  size_t dst_off, src_off;
  bool in_place;
};
constexpr layout kAligned{"aligned", 0, 0, false};
constexpr layout kMisaligned{"misaligned", 3, 1, false};
constexpr layout kCopyLayouts[] = {kAligned, kMisaligned};
constexpr layout kMoveLayouts[] = {
    kAligned, kMisaligned, {"inplace-fwd", 0, 64, true}, {"inplace-bwd", 64, 0, true}};

std::vector<size_t> sizes() {
  std::vector<size_t> s = {8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768};
  for (size_t k : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}) s.push_back(k << 10);
  for (size_t m : {1, 2, 4, 8, 16, 32, 64}) s.push_back(m << 20);
  return s;
}

// The "random" layout: a fixed batch of calls. Sizes: 55% 1-64 bytes, 30%
// 65-256, 10% 257-1024, 5% 1-8 KiB, uniform within each band; offsets 0-63
// for both blocks, so every alignment pair occurs.
struct random_call {
  uint32_t n, dst_off, src_off;
};
constexpr size_t kRandomCalls = 1024;

const std::vector<random_call> &random_calls() {
  static const std::vector<random_call> calls = [] {
    std::vector<random_call> v;
    uint64_t x = 0x9E3779B97F4A7C15u;
    auto next = [&x](uint32_t bound) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      return uint32_t((x >> 11) % bound);
    };
    for (size_t i = 0; i < kRandomCalls; ++i) {
      uint32_t band = next(100), n;
      if (band < 55)
        n = 1 + next(64);
      else if (band < 85)
        n = 65 + next(192);
      else if (band < 95)
        n = 257 + next(768);
      else
        n = 1025 + next(7168);
      v.push_back({n, next(64), next(64)});
    }
    return v;
  }();
  return calls;
}

size_t random_bytes() {
  size_t total = 0;
  for (const random_call &c : random_calls()) total += c.n;
  return total;
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_ssse3() { return __builtin_cpu_supports("ssse3"); }
bool has_avx512f() { return __builtin_cpu_supports("avx512f"); }
bool has_avx512bw() { return __builtin_cpu_supports("avx512bw"); }

// The streaming store's peer: a plain loop of 64-byte non-temporal stores
// over the whole (64-byte aligned) destination, reading a 4 KiB source
// over and over.
__attribute__((target("avx512f"))) void nt_loop(uint8_t *d, const uint8_t *src, size_t total) {
  for (size_t i = 0; i < total; i += 64)
    _mm512_stream_si512(reinterpret_cast<__m512i *>(d + i),
                        _mm512_loadu_si512(reinterpret_cast<const void *>(src + (i & 4095))));
  _mm_sfence();
}

using nt_fn = void (*)(__libkvr_nt_record *, uint64_t, int);
void fallback_nt(__libkvr_nt_record *r, uint64_t c, int) { __libkvr_nontemporal_store_fallback(r, c); }

// One stream through the service: every call but the last has the final
// flag clear. The chunk sits in the record already, as a compiled loop
// would have left it.
void nt_stream(nt_fn f, __libkvr_nt_record *r, uint8_t *d, size_t chunk_bytes, size_t total) {
  r->dest = d;
  r->align = 0;
  r->pending = 0;
  for (size_t done = 0; done < total; done += chunk_bytes) {
    size_t c = std::min(chunk_bytes, total - done);
    f(r, c, done + c == total);
  }
  _mm_sfence();
}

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

void register_ntstore(size_t n) {
  struct named_nt {
    const char *name;
    nt_fn fn;
    bool runnable;
  };
  const named_nt services[] = {
      {"__libkvr_nontemporal_store", &__libkvr_nontemporal_store, true},
      {"__libkvr_nontemporal_store_512", &__libkvr_nontemporal_store_512, has_avx512f()},
      {"__libkvr_nontemporal_store_256", &__libkvr_nontemporal_store_256, has_avx2()},
      {"__libkvr_nontemporal_store_fallback", &fallback_nt, true},
  };
  for (size_t chunk : {size_t(1000), size_t(4096)}) {
    std::string tag = "chunk" + std::to_string(chunk);
    add(case_name("ntstore", "ntloop", tag.c_str(), n), [n](benchmark::State &s) {
      uint8_t *d = arena(0);
      const uint8_t *src = arena(1);
      run(s, n, [&] { nt_loop(d, src, n); });
    });
    for (const named_nt &c : services) {
      if (!c.runnable) continue;
      add(case_name("ntstore", c.name, tag.c_str(), n), [n, chunk, f = c.fn](benchmark::State &s) {
        static std::vector<uint8_t> raw(sizeof(__libkvr_nt_record) + 8192 + 64);
        auto *r = reinterpret_cast<__libkvr_nt_record *>((reinterpret_cast<uintptr_t>(raw.data()) + 63) &
                                                         ~uintptr_t(63));
        std::memcpy(MORVAT_NT_RECORD_DATA(r), arena(1), chunk);
        uint8_t *d = arena(0);
        run(s, n, [&] { nt_stream(f, r, d, chunk, n); });
      });
    }
  }
}

struct named_copy {
  const char *name;
  copy_fn fn;
};
struct named_fill {
  const char *name;
  fill_fn fn;
};
struct named_cmp {
  const char *name;
  cmp_fn fn;
};

void register_copy(const char *op, const named_copy &c, const layout &l, size_t n) {
  add(case_name(op, c.name, l.name, n), [n, l, f = c.fn, name = c.name](benchmark::State &s) {
    method_scope method(name);
    uint8_t *d = arena(0) + l.dst_off;
    const uint8_t *src = arena(l.in_place ? 0 : 1) + l.src_off;
    copy_fn volatile call = f;
    run(s, n, [&] { benchmark::DoNotOptimize(call(d, src, n)); });
  });
}

void register_all() {
  std::vector<named_copy> copies = {{"libc", &memcpy},
                                    {"_qalto_fast_memcpy", &_qalto_fast_memcpy},
                                    {"__qalto_new_memcpy", &__qalto_new_memcpy},
                                    {"__qalto_new_memcpy.sse2", &__qalto_new_memcpy}};
  std::vector<named_copy> moves = {{"libc", &memmove},
                                   {"_qalto_fast_memmove", &_qalto_fast_memmove},
                                   {"__qalto_new_memmove", &__qalto_new_memmove},
                                   {"__qalto_new_memmove.sse2", &__qalto_new_memmove}};
  std::vector<named_fill> fills = {{"libc", &memset},
                                   {"_qalto_fast_memset", &_qalto_fast_memset},
                                   {"__qalto_new_memset", &__qalto_new_memset},
                                   {"__qalto_new_memset.sse2", &__qalto_new_memset}};
  std::vector<named_cmp> compares = {{"libc", &memcmp},
                                     {"_qalto_fast_memcmp", &_qalto_fast_memcmp},
                                     {"__qalto_new_memcmp", &__qalto_new_memcmp}};
  compares.push_back({"__libkvr_memcmp_sse2", &__libkvr_memcmp_sse2});
  if (has_avx2()) compares.push_back({"__libkvr_memcmp_avx2", &__libkvr_memcmp_avx2});
  if (has_avx512bw() && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2"))
    compares.push_back({"__libkvr_memcmp_avx512", &__libkvr_memcmp_avx512});
  if (has_avx2()) {
    copies.push_back({"__qalto_avx_rep_memcpy", &__qalto_avx_rep_memcpy});
    moves.push_back({"__qalto_avx_memmove", &__qalto_avx_memmove});
    fills.push_back({"__qalto_avx_rep_memset", &__qalto_avx_rep_memset});
  }
  if (has_ssse3()) {
    copies.push_back({"__qalto_ssse3_memcpy", &__qalto_ssse3_memcpy});
    copies.push_back({"__qalto_ssse3_rep_memcpy", &__qalto_ssse3_rep_memcpy});
    moves.push_back({"__qalto_ssse3_memmove", &__qalto_ssse3_memmove});
    moves.push_back({"__qalto_ssse3_rep_memmove", &__qalto_ssse3_rep_memmove});
  }
  if (has_avx512bw() && __builtin_cpu_supports("avx512vl")) {
    copies.push_back({"__libkvr_evex_memcpy", &__libkvr_evex_memcpy});
    moves.push_back({"__libkvr_evex_memmove", &__libkvr_evex_memmove});
    fills.push_back({"__libkvr_evex_memset", &__libkvr_evex_memset});
  }
  if (has_avx512bw()) {
    copies.push_back({"__qalto_tpw_avx512_memcpy", &__qalto_tpw_avx512_memcpy});
    fills.push_back({"__qalto_tpw_avx512_memset", &__qalto_tpw_avx512_memset});
  }
  if (has_avx512f()) {
    copies.push_back({"__qalto_zeb_avx512f_memcpy", &__qalto_zeb_avx512f_memcpy});
    copies.push_back({"__qalto_zeb_avx512f_rfo_memcpy", &__qalto_zeb_avx512f_rfo_memcpy});
    fills.push_back({"__qalto_zeb_avx512f_memset", &__qalto_zeb_avx512f_memset});
    fills.push_back({"__qalto_zeb_avx512f_rfo_memset", &__qalto_zeb_avx512f_rfo_memset});
  }
  copies.push_back({"_VEC_memcpy", &_VEC_memcpy});
  fills.push_back({"_VEC_memset", &_VEC_memset});
  fills.push_back({"_VEC_memzero", &_VEC_memzero});
  struct named_calloc {
    const char *name;
    calloc_fn fn;
  };
  const named_calloc callocs[] = {{"libc", &calloc}, {"_qalto_fast_calloc", &_qalto_fast_calloc}};

  for (size_t n : sizes()) {
    for (const layout &l : kCopyLayouts)
      for (const named_copy &c : copies) register_copy("memcpy", c, l, n);
    for (const layout &l : kMoveLayouts)
      for (const named_copy &c : moves) register_copy("memmove", c, l, n);
    for (const layout &l : kCopyLayouts) {
      for (const named_fill &c : fills) {
        add(case_name("memset", c.name, l.name, n), [n, l, f = c.fn, name = c.name](benchmark::State &s) {
          method_scope method(name);
          uint8_t *d = arena(0) + l.dst_off;
          fill_fn volatile call = f;
          run(s, n, [&] { benchmark::DoNotOptimize(call(d, 0x1FF, n)); });
        });
      }
      for (const named_cmp &c : compares) {
        add(case_name("memcmp", c.name, l.name, n), [n, l, f = c.fn](benchmark::State &s) {
          uint8_t *a = arena(0) + l.dst_off, *b = arena(1) + l.src_off;
          std::memset(a, 7, n);
          std::memset(b, 7, n);
          cmp_fn volatile call = f;
          run(s, n, [&] { benchmark::DoNotOptimize(call(a, b, n)); });
        });
      }
    }
    if (n >= 4096 && has_avx512f()) register_ntstore(n);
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

  // A batch of calls of realistic sizes and offsets per iteration.
  const size_t batch = random_bytes();
  auto random_name = [](const char *op, const char *routine) {
    return std::string(op) + "/" + routine + "/random/mix";
  };
  for (auto [op, list] : {std::pair{"memcpy", &copies}, std::pair{"memmove", &moves}}) {
    for (const named_copy &c : *list) {
      add(random_name(op, c.name), [batch, f = c.fn, name = c.name](benchmark::State &s) {
        method_scope method(name);
        uint8_t *d = arena(0);
        const uint8_t *src = arena(1);
        copy_fn volatile call = f;
        run(s, batch, [&] {
          for (const random_call &r : random_calls())
            benchmark::DoNotOptimize(call(d + r.dst_off, src + r.src_off, r.n));
        });
      });
    }
  }
  for (const named_fill &c : fills) {
    add(random_name("memset", c.name), [batch, f = c.fn, name = c.name](benchmark::State &s) {
      method_scope method(name);
      uint8_t *d = arena(0);
      fill_fn volatile call = f;
      run(s, batch, [&] {
        for (const random_call &r : random_calls()) benchmark::DoNotOptimize(call(d + r.dst_off, 0x1FF, r.n));
      });
    });
  }
  for (const named_cmp &c : compares) {
    add(random_name("memcmp", c.name), [batch, f = c.fn](benchmark::State &s) {
      uint8_t *a = arena(0), *b = arena(1);
      std::memset(a, 7, 16384);
      std::memset(b, 7, 16384);
      cmp_fn volatile call = f;
      run(s, batch, [&] {
        for (const random_call &r : random_calls())
          benchmark::DoNotOptimize(call(a + r.dst_off, b + r.src_off, r.n));
      });
    });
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
