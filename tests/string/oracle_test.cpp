// Every routine of string_routines.h against the C library's function, with
// strings placed flush against guard pages, so that a read of a page the
// string does not reach faults.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "string_test_util.h"

namespace morvat_test {

namespace {

constexpr size_t kMaxLen = 300;
constexpr size_t kMaxGap = 16;

// Runs fn(s, len, gap) for every length 0..300 with the terminator 0..16
// bytes before the upper guard page; for short strings starting 0..15
// bytes after the lower guard page (gap = SIZE_MAX there); and for strings
// that start 1..15 bytes before a page boundary and go on into the next
// page (gap = SIZE_MAX - 1), where the copies take their byte and word path.
template <class Fn>
void for_guarded_strings(Fn fn) {
  guarded_string g;
  for (size_t len = 0; len <= kMaxLen; ++len)
    for (size_t gap = 0; gap <= kMaxGap; ++gap) {
      char *s = g.place(len, gap, len * 131 + gap, (len & 1) ? char(0x80) : char(0xff));
      if (!fn(s, len, gap)) return;
    }
  for (size_t off = 0; off < 16; ++off)
    for (size_t len = 0; len <= 40; ++len)
      if (!fn(g.place_low(len, off, off * 41 + len), len, SIZE_MAX)) return;
  for (size_t before = 1; before < 16; ++before)
    for (size_t len = 0; len <= 80; ++len) {
      char *s = g.place_across(len, before, before * 97 + len);
      for (size_t i = 0; i < len; ++i)  // top bytes of 0x80: false positives of the word test
        if ((reinterpret_cast<uintptr_t>(s + i) & 3) == 3) s[i] = char(0x80);
      if (!fn(s, len, SIZE_MAX - 1)) return;
    }
}

#define EXPECT_OR_STOP(cond)                                    \
  if (!(cond)) {                                                \
    ADD_FAILURE() << #cond << " len=" << len << " gap=" << gap; \
    return false;                                               \
  }

TEST(StringOracle, LengthAndEnd) {
  for_rows(kStrlen, [](const auto &r) {
    for_guarded_strings([&](char *s, size_t len, size_t gap) {
      EXPECT_OR_STOP(r.fn(s) == strlen(s));
      return true;
    });
  });
  for_rows(kStrend, [](const auto &r) {
    for_guarded_strings([&](char *s, size_t len, size_t gap) {
      EXPECT_OR_STOP(r.fn(s) == s + strlen(s));
      return true;
    });
  });
}

TEST(StringOracle, Strnlen) {
  for_rows(kStrnlen, [](const auto &r) {
    for_guarded_strings([&](char *s, size_t len, size_t gap) {
      const size_t limits[] = {0, 1, len / 2, len ? len - 1 : 0, len, len + 1, len + 17, SIZE_MAX};
      for (size_t maxlen : limits) EXPECT_OR_STOP(r.fn(s, maxlen) == strnlen(s, maxlen));
      return true;
    });
    // No terminator before the guard page: a block that starts at the
    // limit is not read.
    guarded_string g;
    for (size_t k = 1; k <= 64; ++k) {
      char *s = g.end() - k;
      memset(s, 0x80, k);
      EXPECT_EQ(r.fn(s, k), k) << k;
      EXPECT_EQ(r.fn(s, k - 1), k - 1) << k;
    }
  });
}

TEST(StringOracle, StrchrAndStrrchr) {
  auto chars = [](const char *s, size_t len) {
    return std::vector<int>{0,
                            0x80,
                            0xff,
                            'A',
                            (unsigned char)s[0],
                            (unsigned char)s[len / 2],
                            (unsigned char)s[len ? len - 1 : 0]};
  };
  for_rows(kStrchr, [&](const auto &r) {
    for_guarded_strings([&](char *s, size_t len, size_t gap) {
      for (int c : chars(s, len)) EXPECT_OR_STOP(r.fn(s, c) == strchr(s, c));
      return true;
    });
  });
  for_rows(kStrrchr, [&](const auto &r) {
    for_guarded_strings([&](char *s, size_t len, size_t gap) {
      for (int c : chars(s, len)) EXPECT_OR_STOP(r.fn(s, c) == strrchr(s, c));
      return true;
    });
  });
}

// Long strings from every start in a 128-byte window, so that the
// terminator (and strnlen's limit) falls at every place of a scan's
// two-chunk turn, in either chunk, and in the lone chunk before the turns.
TEST(StringOracle, LongScansEndAnywhereInAChunkPair) {
  guarded_string g;
  for (size_t off = 0; off < 128; off += 3)
    for (size_t len = 180; len <= 520; ++len) {
      char *s = g.place_at(g.begin() + off, len, off * 1009 + len);
      memset(s + len + 1, 'x', 130);  // past the terminator: neither found nor counted
      const size_t end = len;
      const int chars[] = {0, 'x', (unsigned char)s[len - 1], (unsigned char)s[len / 2]};
      for_rows(kStrlen, [&](const auto &r) { EXPECT_EQ(r.fn(s), end) << off << " " << len; });
      for_rows(kStrend, [&](const auto &r) { EXPECT_EQ(r.fn(s), s + end) << off << " " << len; });
      for_rows(kStrnlen, [&](const auto &r) {
        for (size_t m = len - 140; m <= len + 140; m += 7)
          EXPECT_EQ(r.fn(s, m), strnlen(s, m)) << off << " " << m;
      });
      for_rows(kStrchr, [&](const auto &r) {
        for (int c : chars) EXPECT_EQ(r.fn(s, c), strchr(s, c)) << off << " " << len << " " << c;
      });
      for_rows(kStrrchr, [&](const auto &r) {
        for (int c : chars) EXPECT_EQ(r.fn(s, c), strrchr(s, c)) << off << " " << len << " " << c;
      });
      if (HasFailure()) return;
    }
  // No terminator up to the guard page: limits at and before it, with the
  // last chunks' reads stopping at the page end.
  for_rows(kStrnlen, [&](const auto &r) {
    for (size_t k = 65; k <= 600; ++k) {
      char *s = g.end() - k;
      memset(s, 'y', k);
      for (size_t m : {k, k - 1, k - 64, k - 65}) EXPECT_EQ(r.fn(s, m), m) << k;
    }
  });
}

// The C function a copy row stands for.
char *oracle_copy(copy_kind k, char *d, const char *s, size_t n) {
  switch (k) {
    case copy_kind::strcpy: return strcpy(d, s);
    case copy_kind::stpcpy: return stpcpy(d, s);
    case copy_kind::strncpy: return strncpy(d, s, n);
    case copy_kind::stpncpy: return stpncpy(d, s, n);
    case copy_kind::strcat: return strcat(d, s);
    case copy_kind::strncat: return strncat(d, s, n);
  }
  return nullptr;
}

// One copy into a destination at misalignment `dalign` inside a buffer
// whose every other byte must keep its value; for the appending kinds the
// destination holds a string of `prefix` bytes first.
struct copy_bench {
  alignas(64) char got[1024];
  alignas(64) char want[1024];

  bool run(const copy_routine &r, const char *src, size_t n, size_t dalign, size_t prefix) {
    memset(got, 0xa5, sizeof got);
    memset(want, 0xa5, sizeof want);
    char *dg = got + 64 + dalign, *dw = want + 64 + dalign;
    if (appends(r.kind)) {
      for (size_t i = 0; i < prefix; ++i) dg[i] = dw[i] = char('a' + i % 26);
      dg[prefix] = dw[prefix] = 0;
    }
    char *rg = r.fn(dg, src, n);
    char *rw = oracle_copy(r.kind, dw, src, n);
    return rg - dg == rw - dw && memcmp(got, want, sizeof got) == 0;
  }
};

TEST(StringOracle, Copies) {
  static copy_bench b;
  for (const copy_routine &r : kCopies) {
    if (!isa_available(r.need)) continue;
    SCOPED_TRACE(r.name);
    for_guarded_strings([&](char *s, size_t len, size_t gap) {
      // Every destination misalignment with the terminator at the guard;
      // two misalignments at the other distances.
      for (size_t dalign = 0; dalign < 16; ++dalign) {
        if (gap != 0 && dalign != 0 && dalign != 7) continue;
        const size_t prefix = (len * 7) % 201;  // destinations of up to 200 bytes for the appends
        if (!bounded(r.kind)) {
          EXPECT_OR_STOP(b.run(r, s, 0, dalign, prefix));
          continue;
        }
        // strncat also with no effective bound: a count near the top of
        // the address space must not wrap in the chunk loop's bookkeeping.
        std::vector<size_t> counts = {0, len / 2, len, len + 1, len + 100};
        if (r.kind == copy_kind::strncat) counts.insert(counts.end(), {SIZE_MAX, SIZE_MAX - 63});
        for (size_t n : counts)
          if (!b.run(r, s, n, dalign, prefix)) {
            ADD_FAILURE() << "len=" << len << " gap=" << gap << " dalign=" << dalign << " n=" << n;
            return false;
          }
      }
      return true;
    });
  }
}

TEST(StringOracle, Strdup) {
  for_rows(kStrdup, [](const auto &r) {
    for_guarded_strings([&](char *s, size_t len, size_t gap) {
      char *copy = r.fn(s);
      const bool same = copy != nullptr && copy != s && strcmp(copy, s) == 0;
      free(copy);
      EXPECT_OR_STOP(same);
      return true;
    });
  });
}

// s2 flush against the guard page (its terminator 0..16 bytes before it),
// s1 at every alignment, and s1 flush against a guard page too.
TEST(StringOracle, StrncmpEqualStrings) {
  alignas(16) static char s1buf[kMaxLen + 64];
  guarded_string g1;
  for_rows(kStrncmp, [&](const auto &r) {
    for_guarded_strings([&](char *s2, size_t len, size_t gap) {
      for (size_t a = 0; a <= 16; ++a) {
        if (gap != 0 && a != len % 16 && a != 16) continue;
        char *s1 = a < 16 ? s1buf + a : g1.end() - 1 - len - (gap % 17);
        memcpy(s1, s2, len + 1);
        for (size_t n : {size_t(0), size_t(1), len / 2, len, len + 1, SIZE_MAX})
          EXPECT_OR_STOP(r.fn(s1, s2, n) == 0);
      }
      return true;
    });
  });
}

// A difference at every index within and across blocks, of both signs and
// of unsigned byte order, or one string ending early; n just before, at and
// past it.
TEST(StringOracle, StrncmpDifferences) {
  alignas(16) static char s1buf[256];
  guarded_string g;
  constexpr size_t kLen = 80;
  enum variant { s1_bigger, s1_smaller, s1_ends, s2_ends };
  for_rows(kStrncmp, [&](const auto &r) {
    for (size_t k = 0; k <= kLen; ++k)
      for (variant v : {s1_bigger, s1_smaller, s1_ends, s2_ends})
        for (size_t gap : {0, 1, 7, 15}) {
          char *s2 = g.place(kLen, gap, k);
          for (size_t a = 0; a < 16; ++a) {
            char *s1 = s1buf + a;
            memcpy(s1, s2, kLen + 1);
            if (k < kLen) {
              switch (v) {
                case s1_bigger: s1[k] = char(0xff), s2[k] = char(0x7f); break;
                case s1_smaller: s1[k] = char(0x01), s2[k] = char(0x80); break;
                case s1_ends: s1[k] = 0; break;
                case s2_ends: s1[k] = 'x', s2[k] = 0; break;
              }
            } else if (v == s1_ends) {
              continue;
            } else {
              s1[k] = 'y', s1[k + 1] = 0;  // s1 is longer than s2
            }
            for (size_t n : {k, k + 1, SIZE_MAX}) {
              const int got = sign(r.fn(s1, s2, n)), want = sign(strncmp(s1, s2, n));
              if (got != want) {
                ADD_FAILURE() << "k=" << k << " variant=" << v << " gap=" << gap << " a=" << a << " n=" << n
                              << " got " << got << " want " << want;
                return;
              }
            }
            s2 = g.place(kLen, gap, k);
          }
        }
  });
}

// Long strings whose s2 crosses from one page into the next at every
// distance from its start up to 200 bytes (so that the crossing falls in
// the first 64 bytes, in a 64-byte chunk at each of its positions, or
// between chunks), with s1 at every alignment, equal or differing before,
// at or after the crossing.
TEST(StringOracle, StrncmpAcrossPages) {
  alignas(64) static char s1buf[512];
  guarded_string g;
  constexpr size_t kLen = 300;
  for_rows(kStrncmp, [&](const auto &r) {
    for (size_t before = 1; before <= 200; ++before)
      for (size_t a = 0; a < 16; a += (before % 5) + 1) {
        char *s2 = g.place_across(kLen, before, before);
        char *s1 = s1buf + a;
        for (size_t k : {before - 1, before, before + 1, before + 64, kLen}) {
          memcpy(s1, s2, kLen + 1);
          if (k < kLen) s1[k] = char(s2[k] ^ 0x40);
          for (size_t n : {k, k + 1, SIZE_MAX}) {
            const int got = sign(r.fn(s1, s2, n)), want = sign(strncmp(s1, s2, n));
            if (got != want) {
              ADD_FAILURE() << "before=" << before << " a=" << a << " k=" << k << " n=" << n << " got " << got
                            << " want " << want;
              return;
            }
          }
        }
      }
  });
}

// Sets of every length class around the two-vector boundary (32 - m
// characters for a set at misalignment m) at every m, of 3 to 6 characters
// (where the block compare gives way to the table), and sets of three to
// seven blocks, placed in the middle
// of a page, across the boundary between two pages, and flush against the
// guard page; strings of members and non-members flush against the guard.
TEST(StringOracle, SetRoutines) {
  guarded_string sets, strs;
  const size_t page = page_size();
  for (size_t m = 0; m < 16; ++m) {
    const size_t lens[] = {0,      1,      2,      3,      4,  5,  6,  15 - m, 16 - m,
                           17 - m, 31 - m, 32 - m, 33 - m, 40, 49, 64, 100};
    for (size_t setlen : lens)
      for (int where = 0; where < 3; ++where) {
        char *set = where == 0 ? sets.begin() + 64 + m : where == 1 ? sets.begin() + page - 16 + m : nullptr;
        rng r(m * 1000 + setlen * 3 + where);
        if (set) {
          for (size_t i = 0; i < setlen; ++i) set[i] = r.nonzero();
          set[setlen] = 0;
        } else {
          set = sets.place(setlen, 0, m * 1000 + setlen);
        }
        for (size_t len = 0; len <= 70; len += 1 + len / 8)
          for (size_t gap : {0, 5}) {
            char *s = strs.place(len, gap, len + setlen * 7 + m);
            const unsigned member_odds = (len & 1) ? 8 : 2;  // 7 in 8, or 1 in 2
            for (size_t i = 0; i < len && setlen; ++i)
              if (r.next() % member_odds) s[i] = set[r.next() % setlen];
            const auto where_msg = [&] {
              return ::testing::Message() << "m=" << m << " setlen=" << setlen << " where=" << where
                                          << " len=" << len << " gap=" << gap;
            };
            for_rows(kStrcspn,
                     [&](const auto &row) { EXPECT_EQ(row.fn(s, set), strcspn(s, set)) << where_msg(); });
            for_rows(kStrspn,
                     [&](const auto &row) { EXPECT_EQ(row.fn(s, set), strspn(s, set)) << where_msg(); });
            for_rows(kStrpbrk,
                     [&](const auto &row) { EXPECT_EQ(row.fn(s, set), strpbrk(s, set)) << where_msg(); });
            if (HasFailure()) return;
          }
      }
  }
}

// Token sequences against strtok_r with one position: strings and null
// continuations, delimiter runs, and sets that go to the C library and back.
TEST(StringOracle, StrtokSequences) {
  const char *short_set = ",;";
  const char *long_set = ",;0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";  // > 32 characters
  for_rows(kStrtok, [&](const auto &r) {
    for (int round = 0; round < 200; ++round) {
      rng g(round);
      char text[2][96];
      const size_t len = g.next() % 90;
      for (size_t i = 0; i < len; ++i) {
        const unsigned pick = g.next() % 6;
        text[0][i] = pick < 2    ? ",;"[pick]
                     : pick == 2 ? char(0x80 + g.next() % 128)
                                 : char('a' + g.next() % 26);
      }
      text[0][len] = 0;
      memcpy(text[1], text[0], sizeof text[0]);
      char *save = nullptr;
      for (int call = 0; call < 40; ++call) {
        const char *set =
            (round % 3 == 1 && call % 4 == 1) || (round % 3 == 2 && call < 3) ? long_set : short_set;
        char *s0 = call == 0 ? text[0] : nullptr, *s1 = call == 0 ? text[1] : nullptr;
        char *got = r.fn(s0, set), *want = strtok_r(s1, set, &save);
        ASSERT_EQ(got ? got - text[0] : -1, want ? want - text[1] : -1)
            << "round " << round << " call " << call;
        ASSERT_EQ(memcmp(text[0], text[1], len + 1), 0) << "round " << round << " call " << call;
      }
    }
  });
}

}  // namespace
}  // namespace morvat_test
