// Behaviour of the SSE2 family (and, where they share it, the SSE4.2
// family) beyond the C functions' results: the
// register outputs of the copies without zero fill, strncat's n = 0, the
// set-vector boundary, and strtok's own position.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "child.h"
#include "regcall.h"
#include "string_test_util.h"

namespace morvat_test {
namespace {

struct ncpy_out {
  char *rax;
  uint64_t r8;
};

ncpy_out call_ncpy(void (*routine)(), char *d, const char *s, size_t n) {
  reg_state r = distinct_state();
  r.rax = reinterpret_cast<uint64_t>(d);
  r.rdx = reinterpret_cast<uint64_t>(s);
  r.r8 = n;
  morvat_regcall(&r, reinterpret_cast<const void *>(routine), nullptr, 0);
  return {reinterpret_cast<char *>(r.rax), r.r8};
}

// strncpy and stpncpy write a prefix of the string and leave the zero fill
// to the caller: rax is where the fill starts and r8 its length. strncpy's
// rax follows the bytes written, with or without the terminator; stpncpy's
// is the C function's result, and it may have stored the terminator there.
TEST(FamilyCopies, NoZeroFillAndRegisterOutputs) {
  guarded_string g;
  alignas(16) static char dst[128];
  const struct {
    const char *name;
    void (*routine)();
    bool stp;
    isa need;
  } rows[] = {{"sse2 strncpy", __qalto_sse2_strncpy, false, isa::sse2},
              {"sse2 stpncpy", __qalto_sse2_stpncpy, true, isa::sse2},
              {"sse4 strncpy", __qalto_sse4_strncpy, false, isa::sse42},
              {"sse4 stpncpy", __qalto_sse4_stpncpy, true, isa::sse42}};
  for (const auto &row : rows) {
    if (!isa_available(row.need)) continue;
    const bool stp = row.stp;
    for (size_t len = 0; len <= 40; ++len)
      for (size_t gap = 0; gap < 16; ++gap) {
        const char *s = g.place(len, gap, len * 17 + gap);
        for (size_t n = 0; n <= len + 5; ++n) {
          memset(dst, 0xa5, sizeof dst);
          char *d = dst + 8;
          const ncpy_out o = call_ncpy(row.routine, d, s, n);
          const size_t written = size_t(o.rax - d), lo = std::min(len, n), hi = std::min(len + 1, n);
          SCOPED_TRACE(::testing::Message() << row.name << " len=" << len << " gap=" << gap << " n=" << n);
          ASSERT_EQ(written + o.r8, n);
          if (stp)
            ASSERT_EQ(written, lo);
          else
            ASSERT_TRUE(written >= lo && written <= hi) << written;
          ASSERT_EQ(memcmp(d, s, written), 0);
          size_t untouched = written;
          if (stp && written < n && d[written] == 0) ++untouched;  // the terminator, stored
          for (size_t i = untouched; i < sizeof dst - 8; ++i) ASSERT_EQ(uint8_t(d[i]), 0xa5) << i;
          for (size_t i = 0; i < 8; ++i) ASSERT_EQ(uint8_t(dst[i]), 0xa5);
        }
      }
  }
}

TEST(FamilyCopies, StrncatWithZeroNReadsNothing) {
  guarded_buffer guard(page_size());
  char *unreadable = reinterpret_cast<char *>(guard.end());  // the guard page
  EXPECT_EQ(t_sse2_strncat(unreadable, "abc", 0), unreadable);
  if (isa_available(isa::sse42)) EXPECT_EQ(t_sse4_strncat(unreadable, "abc", 0), unreadable);
}

// A set of 32 - m characters at misalignment m still fits the two set
// vectors; one character more goes to the C library. strtok shows which
// way it went: the C library's path leaves the family's position null.
TEST(Sse2Sets, TwoVectorBoundaryAtEveryMisalignment) {
  alignas(16) static char set[64];
  for (size_t m = 0; m < 16; ++m)
    for (size_t extra : {0, 1}) {
      const size_t n = 32 - m + extra;
      for (size_t i = 0; i < n; ++i) set[m + i] = char(0x80 + i);
      set[m + n] = 0;
      char text[] = "\x81token\x82rest";
      EXPECT_STREQ(t_sse2_strtok(text, set + m), "token") << m << " " << extra;
      EXPECT_EQ(__libkvr_sse2_last_token == nullptr, extra == 1) << m << " " << extra;
      if (extra == 0) EXPECT_EQ(__libkvr_sse2_last_token, text + 7);
    }
}

TEST(Sse2Strtok, Sequences) {
  char a[] = "a,,b";
  EXPECT_STREQ(t_sse2_strtok(a, ","), "a");
  EXPECT_STREQ(t_sse2_strtok(nullptr, ","), "b");
  EXPECT_EQ(t_sse2_strtok(nullptr, ","), nullptr);
  EXPECT_EQ(t_sse2_strtok(nullptr, ","), nullptr);

  char commas[] = ",,,";
  EXPECT_EQ(t_sse2_strtok(commas, ","), nullptr);
  EXPECT_EQ(__libkvr_sse2_last_token, commas + 3);

  char empty[] = "";
  EXPECT_EQ(t_sse2_strtok(empty, ","), nullptr);
  EXPECT_EQ(__libkvr_sse2_last_token, empty);

  // A delimiter set spanning three aligned blocks goes to the C library,
  // which then keeps the position; a new string comes back to the family.
  const char *long_set = ".......,..........,........,......,...";
  char b[] = ",x,y";
  EXPECT_STREQ(t_sse2_strtok(b, long_set), "x");
  EXPECT_EQ(__libkvr_sse2_last_token, nullptr);
  EXPECT_STREQ(t_sse2_strtok(nullptr, ","), "y");
  EXPECT_EQ(t_sse2_strtok(nullptr, ","), nullptr);
  char c[] = "p;q";
  EXPECT_STREQ(t_sse2_strtok(c, ";"), "p");
  EXPECT_EQ(__libkvr_sse2_last_token, c + 2);
}

// Without any position (nothing saved, nothing handed to the C library), a
// null string gives null and reads nothing; in a child, with the state as
// at load time.
TEST(Sse2Strtok, NullStringWithoutPosition) {
  const child_result r = run_in_child([] {
    __libkvr_sse2_last_token = nullptr;
    __libkvr_sse2_libc_has_position = 0;
    if (t_sse2_strtok(nullptr, ",") != nullptr) _exit(2);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 0);
}

// malloc failing gives null. In a child whose address space is capped
// just above what it uses, so that a copy of a 64 MiB string cannot be had. (Not under AddressSanitizer, which needs its own
// address-space reservations.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(FamilyStrdup, MallocFailureGivesNull) {
  const child_result r = run_in_child([] {
    const size_t big = size_t(64) << 20;
    char *s = static_cast<char *>(malloc(big + 1));
    if (!s) _exit(3);
    memset(s, 'x', big);
    s[big] = 0;
    long pages = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
      if (fscanf(f, "%ld", &pages) != 1) pages = 0;
      fclose(f);
    }
    rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = rlim_t(pages) * page_size() + big / 2;  // room for less than a copy
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(4);
    if (t_sse2_strdup(s) != nullptr) _exit(2);
    if (isa_available(isa::sse42) && t_sse4_strdup(s) != nullptr) _exit(5);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 0);
}
#endif

}  // namespace
}  // namespace morvat_test
