// The string routines against the C library's functions, at string lengths
// from 1 byte to 64 KiB.
//
// Our routines are called through the thunks of tests/string/thunks.S, the
// sequence a compiled call site runs (first-block check, operands into the
// routine's registers, zero fill for the bounded copies); the C library's
// functions through a pointer the compiler cannot see through. Each case is
// "<function>/<ours|libc>/<length>"; the C library picks its own variant
// per processor, so a run under
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX,-AVX2,-AVX512F,-AVX512VL,-AVX512BW,-BMI2,-SSE4_1,-SSE4_2,-SSSE3
// compares against its SSE2 versions, a plain run against its defaults.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../tests/string/string_routines.h"

namespace {

using namespace morvat_test;

constexpr size_t kLengths[] = {1, 7, 16, 64, 256, 4096, 65536};

// A string of `len` letters at a small misalignment, a destination, and a
// set whose characters the string does not contain (or, for strspn, does).
struct workload {
  std::vector<char> src_store, src2_store, dst_store;
  char *src, *src2, *dst;
  size_t len;
  explicit workload(size_t n) : src_store(n + 64), src2_store(n + 64), dst_store(n + 256), len(n) {
    src = align(src_store.data()) + 3;
    src2 = align(src2_store.data()) + 9;
    dst = align(dst_store.data()) + 5;
    for (size_t i = 0; i < n; ++i) src[i] = src2[i] = char('a' + i % 26);
    src[n] = src2[n] = 0;
  }
  static char *align(char *p) { return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63)); }
};

using body = std::function<void(workload &)>;

struct pair_case {
  const char *name;
  body ours, libc;
  isa need = isa::sse2;
};

// Pointers the compiler cannot see through, for both sides alike.
template <class T>
T opaque(T f) {
  T volatile v = f;
  return v;
}

// 16-byte aligned, so that both sets fit the SSE2 family's two set vectors.
alignas(16) const char kReject[] = "0123456789;,.";
alignas(16) const char kAccept[] = "abcdefghijklmnopqrstuvwxyz";

std::vector<pair_case> cases() {
  auto strlen_c = opaque(&strlen);
  auto strnlen_c = opaque(&strnlen);
  auto strchr_c = opaque(static_cast<char *(*)(char *, int)>(&strchr));
  auto strrchr_c = opaque(static_cast<char *(*)(char *, int)>(&strrchr));
  auto strcpy_c = opaque(&strcpy);
  auto stpcpy_c = opaque(&stpcpy);
  auto strncpy_c = opaque(&strncpy);
  auto stpncpy_c = opaque(&stpncpy);
  auto strcat_c = opaque(&strcat);
  auto strncat_c = opaque(&strncat);
  auto strncmp_c = opaque(&strncmp);
  auto strcspn_c = opaque(&strcspn);
  auto strspn_c = opaque(&strspn);
  auto strpbrk_c = opaque(static_cast<char *(*)(char *, const char *)>(&strpbrk));
  auto strdup_c = opaque(&strdup);
  auto rawmemchr_c = opaque(static_cast<void *(*)(void *, int)>(&rawmemchr));
  using benchmark::DoNotOptimize;
  std::vector<pair_case> v = {
      {"strlen", [](workload &w) { DoNotOptimize(t_sse2_strlen(w.src)); },
       [=](workload &w) { DoNotOptimize(strlen_c(w.src)); }},
      {"strend", [](workload &w) { DoNotOptimize(t_sse2_strend(w.src)); },
       [=](workload &w) { DoNotOptimize(rawmemchr_c(w.src, 0)); }},
      {"strnlen", [](workload &w) { DoNotOptimize(t_sse2_strnlen(w.src, w.len + 8)); },
       [=](workload &w) { DoNotOptimize(strnlen_c(w.src, w.len + 8)); }},
      {"strchr", [](workload &w) { DoNotOptimize(t_sse2_strchr(w.src, '#')); },
       [=](workload &w) { DoNotOptimize(strchr_c(w.src, '#')); }},
      {"strrchr", [](workload &w) { DoNotOptimize(t_sse2_strrchr(w.src, 'a')); },
       [=](workload &w) { DoNotOptimize(strrchr_c(w.src, 'a')); }},
      {"strcpy", [](workload &w) { DoNotOptimize(t_sse2_strcpy(w.dst, w.src, 0)); },
       [=](workload &w) { DoNotOptimize(strcpy_c(w.dst, w.src)); }},
      {"stpcpy", [](workload &w) { DoNotOptimize(t_sse2_stpcpy(w.dst, w.src, 0)); },
       [=](workload &w) { DoNotOptimize(stpcpy_c(w.dst, w.src)); }},
      {"strncpy", [](workload &w) { DoNotOptimize(t_sse2_strncpy(w.dst, w.src, w.len + 16)); },
       [=](workload &w) { DoNotOptimize(strncpy_c(w.dst, w.src, w.len + 16)); }},
      {"stpncpy", [](workload &w) { DoNotOptimize(t_sse2_stpncpy(w.dst, w.src, w.len + 16)); },
       [=](workload &w) { DoNotOptimize(stpncpy_c(w.dst, w.src, w.len + 16)); }},
      {"strcat", [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_sse2_strcat(w.dst, w.src, 0)); },
       [=](workload &w) { w.dst[0] = 0, DoNotOptimize(strcat_c(w.dst, w.src)); }},
      {"strncat", [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_sse2_strncat(w.dst, w.src, w.len)); },
       [=](workload &w) { w.dst[0] = 0, DoNotOptimize(strncat_c(w.dst, w.src, w.len)); }},
      {"strncmp", [](workload &w) { DoNotOptimize(t_sse2_strncmp(w.src, w.src2, w.len + 1)); },
       [=](workload &w) { DoNotOptimize(strncmp_c(w.src, w.src2, w.len + 1)); }},
      {"strcspn", [](workload &w) { DoNotOptimize(t_sse2_strcspn(w.src, kReject)); },
       [=](workload &w) { DoNotOptimize(strcspn_c(w.src, kReject)); }},
      {"strspn", [](workload &w) { DoNotOptimize(t_sse2_strspn(w.src, kAccept)); },
       [=](workload &w) { DoNotOptimize(strspn_c(w.src, kAccept)); }},
      {"strpbrk", [](workload &w) { DoNotOptimize(t_sse2_strpbrk(w.src, kReject)); },
       [=](workload &w) { DoNotOptimize(strpbrk_c(w.src, kReject)); }},
      {"strdup", [](workload &w) { free(t_sse2_strdup(w.src)); },
       [=](workload &w) { free(strdup_c(w.src)); }},
      {"ssse3_strcpy", [](workload &w) { DoNotOptimize(t_ssse3_strcpy(w.dst, w.src, 0)); },
       [=](workload &w) { DoNotOptimize(strcpy_c(w.dst, w.src)); }, isa::ssse3},
      {"ssse3_stpcpy", [](workload &w) { DoNotOptimize(t_ssse3_stpcpy(w.dst, w.src, 0)); },
       [=](workload &w) { DoNotOptimize(stpcpy_c(w.dst, w.src)); }, isa::ssse3},
      {"ssse3_strncpy", [](workload &w) { DoNotOptimize(t_ssse3_strncpy(w.dst, w.src, w.len + 16)); },
       [=](workload &w) { DoNotOptimize(strncpy_c(w.dst, w.src, w.len + 16)); }, isa::ssse3},
      {"ssse3_stpncpy", [](workload &w) { DoNotOptimize(t_ssse3_stpncpy(w.dst, w.src, w.len + 16)); },
       [=](workload &w) { DoNotOptimize(stpncpy_c(w.dst, w.src, w.len + 16)); }, isa::ssse3},
  };
  return v;
}

void run(benchmark::State &state, const body &b, size_t len) {
  workload w(len);
  for (auto _ : state) {
    b(w);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
}

const bool registered = [] {
  for (const pair_case &c : cases()) {
    if (!isa_available(c.need)) continue;
    for (size_t len : kLengths) {
      const std::string suffix = "/" + std::to_string(len);
      benchmark::RegisterBenchmark((std::string(c.name) + "/ours" + suffix).c_str(),
                                   [b = c.ours, len](benchmark::State &s) { run(s, b, len); });
      benchmark::RegisterBenchmark((std::string(c.name) + "/libc" + suffix).c_str(),
                                   [b = c.libc, len](benchmark::State &s) { run(s, b, len); });
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
