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
// compares against its SSE2 versions, a plain run against its defaults, and
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX,-AVX2,-AVX512F,-AVX512VL,-AVX512BW,-BMI2
// against its SSE4.2-level versions. "sse4_..." cases are the SSE4.2
// family, "atoll/..." the parsers against atoll and strtoll.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../tests/string/string_routines.h"

namespace {

using namespace morvat_test;

constexpr size_t kLengths[] = {1, 7, 16, 64, 256, 4096, 65536};

// A string of `len` letters at a small misalignment, a destination, and a
// set whose characters the string does not contain (or, for strspn, does);
// strings made of the 3- and 40-character accept sets.
struct workload {
  std::vector<char> src_store, src2_store, dst_store, members_store;
  char *src, *src2, *dst, *members3, *members40;
  size_t len;
  explicit workload(size_t n)
      : src_store(n + 64), src2_store(n + 64), dst_store(n + 256), members_store(2 * n + 128), len(n) {
    src = align(src_store.data()) + 3;
    src2 = align(src2_store.data()) + 9;
    dst = align(dst_store.data()) + 5;
    members3 = align(members_store.data()) + 3;
    members40 = members3 + n + 64;
    for (size_t i = 0; i < n; ++i) {
      src[i] = src2[i] = char('a' + i % 26);
      members3[i] = "abc"[i % 3];
      members40[i] = "abcdefghijklmnopqrstuvwxyz0123456789;,.!"[(i * 7) % 40];
    }
    src[n] = src2[n] = members3[n] = members40[n] = 0;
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
const char kReject3[] = ";,.";
const char kReject40[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ;,.!";
const char kAccept3[] = "abc";
const char kAccept40[] = "abcdefghijklmnopqrstuvwxyz0123456789;,.!";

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
  // The cases of one family: f names its thunks, pre prefixes the names.
#define MORVAT_FAMILY_CASES(f, pre, need)                                                                \
  {pre "strlen", [](workload &w) { DoNotOptimize(t_##f##_strlen(w.src)); },                              \
   [=](workload &w) { DoNotOptimize(strlen_c(w.src)); }, need},                                          \
  {pre "strend", [](workload &w) { DoNotOptimize(t_##f##_strend(w.src)); },                              \
   [=](workload &w) { DoNotOptimize(rawmemchr_c(w.src, 0)); }, need},                                    \
  {pre "strnlen", [](workload &w) { DoNotOptimize(t_##f##_strnlen(w.src, w.len + 8)); },                 \
   [=](workload &w) { DoNotOptimize(strnlen_c(w.src, w.len + 8)); }, need},                              \
  {pre "strchr", [](workload &w) { DoNotOptimize(t_##f##_strchr(w.src, '#')); },                         \
   [=](workload &w) { DoNotOptimize(strchr_c(w.src, '#')); }, need},                                     \
  {pre "strrchr", [](workload &w) { DoNotOptimize(t_##f##_strrchr(w.src, 'a')); },                       \
   [=](workload &w) { DoNotOptimize(strrchr_c(w.src, 'a')); }, need},                                    \
  {pre "strcpy", [](workload &w) { DoNotOptimize(t_##f##_strcpy(w.dst, w.src, 0)); },                    \
   [=](workload &w) { DoNotOptimize(strcpy_c(w.dst, w.src)); }, need},                                   \
  {pre "stpcpy", [](workload &w) { DoNotOptimize(t_##f##_stpcpy(w.dst, w.src, 0)); },                    \
   [=](workload &w) { DoNotOptimize(stpcpy_c(w.dst, w.src)); }, need},                                   \
  {pre "strncpy", [](workload &w) { DoNotOptimize(t_##f##_strncpy(w.dst, w.src, w.len + 16)); },         \
   [=](workload &w) { DoNotOptimize(strncpy_c(w.dst, w.src, w.len + 16)); }, need},                      \
  {pre "stpncpy", [](workload &w) { DoNotOptimize(t_##f##_stpncpy(w.dst, w.src, w.len + 16)); },         \
   [=](workload &w) { DoNotOptimize(stpncpy_c(w.dst, w.src, w.len + 16)); }, need},                      \
  {pre "strcat", [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_##f##_strcat(w.dst, w.src, 0)); },      \
   [=](workload &w) { w.dst[0] = 0, DoNotOptimize(strcat_c(w.dst, w.src)); }, need},                     \
  {pre "strncat", [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_##f##_strncat(w.dst, w.src, w.len)); }, \
   [=](workload &w) { w.dst[0] = 0, DoNotOptimize(strncat_c(w.dst, w.src, w.len)); }, need},             \
  {pre "strncmp", [](workload &w) { DoNotOptimize(t_##f##_strncmp(w.src, w.src2, w.len + 1)); },         \
   [=](workload &w) { DoNotOptimize(strncmp_c(w.src, w.src2, w.len + 1)); }, need},                      \
  {pre "strcspn", [](workload &w) { DoNotOptimize(t_##f##_strcspn(w.src, kReject)); },                   \
   [=](workload &w) { DoNotOptimize(strcspn_c(w.src, kReject)); }, need},                                \
  {pre "strspn", [](workload &w) { DoNotOptimize(t_##f##_strspn(w.src, kAccept)); },                     \
   [=](workload &w) { DoNotOptimize(strspn_c(w.src, kAccept)); }, need},                                 \
  {pre "strpbrk", [](workload &w) { DoNotOptimize(t_##f##_strpbrk(w.src, kReject)); },                   \
   [=](workload &w) { DoNotOptimize(strpbrk_c(w.src, kReject)); }, need},                                \
  {pre "strdup", [](workload &w) { free(t_##f##_strdup(w.src)); },                                       \
   [=](workload &w) { free(strdup_c(w.src)); }, need}

  // Sets of 3 and 40 characters: strcspn and strpbrk scan a string of
  // letters for characters it lacks, strspn a string of the set's own.
#define MORVAT_SET_CASES(n)                                                                              \
  {"sse4_strcspn_set" #n, [](workload &w) { DoNotOptimize(t_sse4_strcspn(w.src, kReject##n)); },        \
   [=](workload &w) { DoNotOptimize(strcspn_c(w.src, kReject##n)); }, isa::sse42},                       \
  {"sse4_strpbrk_set" #n, [](workload &w) { DoNotOptimize(t_sse4_strpbrk(w.src, kReject##n)); },        \
   [=](workload &w) { DoNotOptimize(strpbrk_c(w.src, kReject##n)); }, isa::sse42},                       \
  {"sse4_strspn_set" #n, [](workload &w) { DoNotOptimize(t_sse4_strspn(w.members##n, kAccept##n)); },   \
   [=](workload &w) { DoNotOptimize(strspn_c(w.members##n, kAccept##n)); }, isa::sse42}

  std::vector<pair_case> v = {
      MORVAT_FAMILY_CASES(sse2, "", isa::sse2),
      {"ssse3_strcpy", [](workload &w) { DoNotOptimize(t_ssse3_strcpy(w.dst, w.src, 0)); },
       [=](workload &w) { DoNotOptimize(strcpy_c(w.dst, w.src)); }, isa::ssse3},
      {"ssse3_stpcpy", [](workload &w) { DoNotOptimize(t_ssse3_stpcpy(w.dst, w.src, 0)); },
       [=](workload &w) { DoNotOptimize(stpcpy_c(w.dst, w.src)); }, isa::ssse3},
      {"ssse3_strncpy", [](workload &w) { DoNotOptimize(t_ssse3_strncpy(w.dst, w.src, w.len + 16)); },
       [=](workload &w) { DoNotOptimize(strncpy_c(w.dst, w.src, w.len + 16)); }, isa::ssse3},
      {"ssse3_stpncpy", [](workload &w) { DoNotOptimize(t_ssse3_stpncpy(w.dst, w.src, w.len + 16)); },
       [=](workload &w) { DoNotOptimize(stpncpy_c(w.dst, w.src, w.len + 16)); }, isa::ssse3},
      MORVAT_FAMILY_CASES(sse4, "sse4_", isa::sse42),
      MORVAT_SET_CASES(3),
      MORVAT_SET_CASES(40),
  };
#undef MORVAT_FAMILY_CASES
#undef MORVAT_SET_CASES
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
  // The parsers against atoll and strtoll, on numbers of 1 to 19 digits
  // after a space (the name's number is the digit count).
  auto atoll_c = opaque(&atoll);
  auto strtoll_c = opaque(&strtoll);
  const std::pair<const char *, std::function<long long(const char *)>> parsers[] = {
      {"ours", [](const char *s) { return t_sse4_atoll(s); }},
      {"libc", [=](const char *s) { return atoll_c(s); }},
      {"strtoll", [=](const char *s) { return strtoll_c(s, nullptr, 10); }},
  };
  if (isa_available(isa::sse42))
    for (size_t digits : {1, 4, 8, 12, 16, 19})
      for (const auto &p : parsers) {
        std::string text = " " + std::string("9182736450918273645").substr(0, digits);
        benchmark::RegisterBenchmark(("atoll/" + std::string(p.first) + "/" + std::to_string(digits)).c_str(),
                                     [text, fn = p.second](benchmark::State &s) {
                                       for (auto _ : s) benchmark::DoNotOptimize(fn(text.c_str()));
                                     });
      }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
