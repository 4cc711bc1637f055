// The string routines against the C library's functions, at string lengths
// from 1 byte to 64 KiB.
//
// Our routines are called through the thunks of tests/string/thunks.S, the
// sequence a compiled call site runs (first-block check, operands into the
// routine's registers, zero fill for the bounded copies); the C library's
// functions through a pointer the compiler cannot see through. Each case is
// "<function>/<ours|libc|call>/<length>": "call" is the same thunk calling a
// routine that returns at once, the cost of the call sequence on its own.
// "sse4_..." cases are the SSE4.2 family, "..._set3"/"..._set40" the set
// routines with sets of 3 and 40 characters, "atoll/..." the parsers
// against atoll and strtoll.
//
// The C library picks its own variant per processor. --libc_level=sse2 or
// --libc_level=sse42 runs the benchmark as a child process with
// GLIBC_TUNABLES set so that the C library uses only that level's routines
// (the fair peers of our SSE2 and SSE4.2 families); the rest of the command
// line goes to the child. At the end a table gives, per function and length,
// the median times of ours, the C library's and our call sequence's, the
// ratio ours / C library's, the cost of calling a C library function that
// returns at once ("libc call", the same per length), and the net ratio
// (ours - call + libc call) / C library's: the routines compared with the
// same cost of reaching them. Use --benchmark_repetitions for medians.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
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
  static char *align(char *p) {
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
  }
};

using body = std::function<void(workload &)>;

struct pair_case {
  const char *name;
  body ours, libc;
  isa need = isa::sse2;
  body call = {};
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
#define MORVAT_FAMILY_CASES(f, pre, need)                                                                  \
  {pre "strlen", [](workload &w) { DoNotOptimize(t_##f##_strlen(w.src)); },                                \
   [=](workload &w) { DoNotOptimize(strlen_c(w.src)); }, need,                                             \
   [](workload &w) { DoNotOptimize(t_null_strlen(w.src)); }},                                              \
      {pre "strend", [](workload &w) { DoNotOptimize(t_##f##_strend(w.src)); },                            \
       [=](workload &w) { DoNotOptimize(rawmemchr_c(w.src, 0)); }, need,                                   \
       [](workload &w) { DoNotOptimize(t_null_strend(w.src)); }},                                          \
      {pre "strnlen", [](workload &w) { DoNotOptimize(t_##f##_strnlen(w.src, w.len + 8)); },               \
       [=](workload &w) { DoNotOptimize(strnlen_c(w.src, w.len + 8)); }, need,                             \
       [](workload &w) { DoNotOptimize(t_null_strnlen(w.src, w.len + 8)); }},                              \
      {pre "strchr", [](workload &w) { DoNotOptimize(t_##f##_strchr(w.src, '#')); },                       \
       [=](workload &w) { DoNotOptimize(strchr_c(w.src, '#')); }, need,                                    \
       [](workload &w) { DoNotOptimize(t_null_strchr(w.src, '#')); }},                                     \
      {pre "strrchr", [](workload &w) { DoNotOptimize(t_##f##_strrchr(w.src, 'a')); },                     \
       [=](workload &w) { DoNotOptimize(strrchr_c(w.src, 'a')); }, need,                                   \
       [](workload &w) { DoNotOptimize(t_null_strrchr(w.src, 'a')); }},                                    \
      {pre "strcpy", [](workload &w) { DoNotOptimize(t_##f##_strcpy(w.dst, w.src, 0)); },                  \
       [=](workload &w) { DoNotOptimize(strcpy_c(w.dst, w.src)); }, need,                                  \
       [](workload &w) { DoNotOptimize(t_null_strcpy(w.dst, w.src, 0)); }},                                \
      {pre "stpcpy", [](workload &w) { DoNotOptimize(t_##f##_stpcpy(w.dst, w.src, 0)); },                  \
       [=](workload &w) { DoNotOptimize(stpcpy_c(w.dst, w.src)); }, need,                                  \
       [](workload &w) { DoNotOptimize(t_null_stpcpy(w.dst, w.src, 0)); }},                                \
      {pre "strncpy", [](workload &w) { DoNotOptimize(t_##f##_strncpy(w.dst, w.src, w.len + 16)); },       \
       [=](workload &w) { DoNotOptimize(strncpy_c(w.dst, w.src, w.len + 16)); }, need,                     \
       [](workload &w) { DoNotOptimize(t_null_strncpy(w.dst, w.src, w.len + 16)); }},                      \
      {pre "stpncpy", [](workload &w) { DoNotOptimize(t_##f##_stpncpy(w.dst, w.src, w.len + 16)); },       \
       [=](workload &w) { DoNotOptimize(stpncpy_c(w.dst, w.src, w.len + 16)); }, need,                     \
       [](workload &w) { DoNotOptimize(t_null_stpncpy(w.dst, w.src, w.len + 16)); }},                      \
      {pre "strcat", [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_##f##_strcat(w.dst, w.src, 0)); },    \
       [=](workload &w) { w.dst[0] = 0, DoNotOptimize(strcat_c(w.dst, w.src)); }, need,                    \
       [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_null_strcat(w.dst, w.src, 0)); }},                  \
      {pre "strncat",                                                                                      \
       [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_##f##_strncat(w.dst, w.src, w.len)); },             \
       [=](workload &w) { w.dst[0] = 0, DoNotOptimize(strncat_c(w.dst, w.src, w.len)); }, need,            \
       [](workload &w) { w.dst[0] = 0, DoNotOptimize(t_null_strncat(w.dst, w.src, w.len)); }},             \
      {pre "strncmp", [](workload &w) { DoNotOptimize(t_##f##_strncmp(w.src, w.src2, w.len + 1)); },       \
       [=](workload &w) { DoNotOptimize(strncmp_c(w.src, w.src2, w.len + 1)); }, need,                     \
       [](workload &w) { DoNotOptimize(t_null_strncmp(w.src, w.src2, w.len + 1)); }},                      \
      {pre "strcspn", [](workload &w) { DoNotOptimize(t_##f##_strcspn(w.src, kReject)); },                 \
       [=](workload &w) { DoNotOptimize(strcspn_c(w.src, kReject)); }, need,                               \
       [](workload &w) { DoNotOptimize(t_null_strcspn(w.src, kReject)); }},                                \
      {pre "strspn", [](workload &w) { DoNotOptimize(t_##f##_strspn(w.src, kAccept)); },                   \
       [=](workload &w) { DoNotOptimize(strspn_c(w.src, kAccept)); }, need,                                \
       [](workload &w) { DoNotOptimize(t_null_strspn(w.src, kAccept)); }},                                 \
      {pre "strpbrk", [](workload &w) { DoNotOptimize(t_##f##_strpbrk(w.src, kReject)); },                 \
       [=](workload &w) { DoNotOptimize(strpbrk_c(w.src, kReject)); }, need,                               \
       [](workload &w) { DoNotOptimize(t_null_strpbrk(w.src, kReject)); }},                                \
  {                                                                                                        \
    pre "strdup", [](workload &w) { free(t_##f##_strdup(w.src)); },                                        \
        [=](workload &w) { free(strdup_c(w.src)); }, need, [](workload &w) { free(t_null_strdup(w.src)); } \
  }

  // Sets of 3 and 40 characters: strcspn and strpbrk scan a string of
  // letters for characters it lacks, strspn a string of the set's own.
#define MORVAT_SET_CASES(f, pre, n, need)                                                              \
  {pre "strcspn_set" #n, [](workload &w) { DoNotOptimize(t_##f##_strcspn(w.src, kReject##n)); },       \
   [=](workload &w) { DoNotOptimize(strcspn_c(w.src, kReject##n)); }, need,                            \
   [](workload &w) { DoNotOptimize(t_null_strcspn(w.src, kReject##n)); }},                             \
      {pre "strpbrk_set" #n, [](workload &w) { DoNotOptimize(t_##f##_strpbrk(w.src, kReject##n)); },   \
       [=](workload &w) { DoNotOptimize(strpbrk_c(w.src, kReject##n)); }, need,                        \
       [](workload &w) { DoNotOptimize(t_null_strpbrk(w.src, kReject##n)); }},                         \
  {                                                                                                    \
    pre "strspn_set" #n, [](workload &w) { DoNotOptimize(t_##f##_strspn(w.members##n, kAccept##n)); }, \
        [=](workload &w) { DoNotOptimize(strspn_c(w.members##n, kAccept##n)); }, need,                 \
        [](workload &w) { DoNotOptimize(t_null_strspn(w.members##n, kAccept##n)); }                    \
  }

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
      MORVAT_SET_CASES(sse2, "", 3, isa::sse2),
      MORVAT_SET_CASES(sse2, "", 40, isa::sse2),
      MORVAT_FAMILY_CASES(sse4, "sse4_", isa::sse42),
      MORVAT_SET_CASES(sse4, "sse4_", 3, isa::sse42),
      MORVAT_SET_CASES(sse4, "sse4_", 40, isa::sse42),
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
      if (c.call)
        benchmark::RegisterBenchmark((std::string(c.name) + "/call" + suffix).c_str(),
                                     [b = c.call, len](benchmark::State &s) { run(s, b, len); });
    }
  }
  // The C library's side of the call: a function that returns at once,
  // called through an opaque pointer like the C library's functions.
  auto null_c = opaque(reinterpret_cast<void *(*)(void *, const void *, size_t)>(&__qalto_null_strcpy));
  for (size_t len : kLengths)
    benchmark::RegisterBenchmark(("libc_call/call/" + std::to_string(len)).c_str(), [=](benchmark::State &s) {
      run(
          s, [=](workload &w) { benchmark::DoNotOptimize(null_c(w.dst, w.src, w.len)); }, len);
    });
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

// The C library's string routines restricted to one level through its
// tunables, which it reads at start-up: hence a child process.
const std::pair<const char *, const char *> kLevels[] = {
    {"sse2", "glibc.cpu.hwcaps=-AVX,-AVX2,-AVX512F,-AVX512VL,-AVX512BW,-BMI2,-SSE4_1,-SSE4_2,-SSSE3"},
    {"sse42", "glibc.cpu.hwcaps=-AVX,-AVX2,-AVX512F,-AVX512VL,-AVX512BW,-BMI2"},
    {"native", nullptr},
};

int run_child(const char *tunables, std::vector<char *> args) {
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return perror("fork"), 2;
  if (pid == 0) {
    if (tunables)
      setenv("GLIBC_TUNABLES", tunables, 1);
    else
      unsetenv("GLIBC_TUNABLES");
    execv("/proc/self/exe", args.data());
    perror("execv");
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return perror("waitpid"), 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// The console output, then one table row per function and length.
class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string &name = r.run_name.function_name;
      const size_t a = name.find('/'), b = name.rfind('/');
      if (a == std::string::npos || a == b) continue;
      std::vector<double> &t =
          times_[{name.substr(0, a), std::stoul(name.substr(b + 1))}][name.substr(a + 1, b - a - 1)];
      // One repetition: its time; several: the median row replaces them.
      if (r.run_type == Run::RT_Aggregate) t.clear();
      t.push_back(r.GetAdjustedRealTime());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char *tun = getenv("GLIBC_TUNABLES");
    std::printf("\nGLIBC_TUNABLES=%s\n%-22s %6s %10s %10s %7s %10s %10s %7s\n", tun ? tun : "", "function",
                "length", "ours ns", "libc ns", "ratio", "call ns", "libc call", "net");
    for (auto &[key, sides] : times_) {
      const double ours = pick(sides, "ours"), libc = pick(sides, "libc"), call = pick(sides, "call");
      if (ours < 0 || libc <= 0) continue;
      std::printf("%-22s %6zu %10.2f %10.2f %7.2f", key.first.c_str(), key.second, ours, libc, ours / libc);
      auto peer = times_.find({"libc_call", key.second});
      const double libc_call = peer == times_.end() ? -1 : pick(peer->second, "call");
      if (call >= 0 && libc_call >= 0)
        std::printf(" %10.2f %10.2f %7.2f\n", call, libc_call, (ours - call + libc_call) / libc);
      else
        std::printf(" %10s %10s %7s\n", "-", "-", "-");
    }
  }

 private:
  static double pick(std::map<std::string, std::vector<double>> &sides, const char *side) {
    auto it = sides.find(side);
    if (it == sides.end() || it->second.empty()) return -1;
    std::vector<double> &v = it->second;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
  std::map<std::pair<std::string, size_t>, std::map<std::string, std::vector<double>>> times_;
};

}  // namespace

int main(int argc, char **argv) {
  const char *level = nullptr;
  std::vector<char *> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--libc_level=", 13) == 0)
      level = argv[i] + 13;
    else
      rest.push_back(argv[i]);
  }
  if (level) {
    for (const auto &[name, tunables] : kLevels)
      if (std::strcmp(level, name) == 0) return run_child(tunables, rest);
    std::fprintf(stderr, "--libc_level: sse2, sse42 or native\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
