// Behaviour of the SSE4.2 family beyond the C functions' results: its own
// strtok position, sets of any length without the C library, and the
// string's first block read as a whole.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "child.h"
#include "string_test_util.h"

namespace morvat_test {
namespace {

class Sse4 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isa_available(isa::sse42)) GTEST_SKIP() << "no SSE4.2";
  }
};

// A delimiter set of three aligned blocks stays in the family (its
// position moves on); the SSE2 family's position and the C library's are
// left alone.
TEST_F(Sse4, StrtokSequencesAndOwnPosition) {
  alignas(16) static char set[64];
  memcpy(set + 9, ".......,..........;........,......,...", 39);  // blocks 0..2
  char sse2_text[] = "u v";
  char libc_text[] = "m n";
  ASSERT_STREQ(t_sse2_strtok(sse2_text, " "), "u");
  ASSERT_STREQ(strtok(libc_text, " "), "m");

  char a[] = ",x;;y.,";
  EXPECT_STREQ(t_sse4_strtok(a, set + 9), "x");
  EXPECT_EQ(__libkvr_sse4_last_token, a + 3);
  EXPECT_STREQ(t_sse4_strtok(nullptr, set + 9), "y");
  EXPECT_EQ(t_sse4_strtok(nullptr, set + 9), nullptr);
  EXPECT_EQ(__libkvr_sse4_last_token, a + 7);
  EXPECT_EQ(t_sse4_strtok(nullptr, set + 9), nullptr);

  char empty[] = "";
  EXPECT_EQ(t_sse4_strtok(empty, ","), nullptr);
  EXPECT_EQ(__libkvr_sse4_last_token, empty);

  EXPECT_STREQ(t_sse2_strtok(nullptr, " "), "v");
  EXPECT_STREQ(strtok(nullptr, " "), "n");
}

// With no position saved, a null string gives null and reads nothing; in
// a child, with the state as at load time.
TEST_F(Sse4, StrtokNullStringWithoutPosition) {
  const child_result r = run_in_child([] {
    __libkvr_sse4_last_token = nullptr;
    if (t_sse4_strtok(nullptr, ",") != nullptr) _exit(2);
  });
  EXPECT_TRUE(r.exited) << "signal " << r.status;
  EXPECT_EQ(r.status, 0);
}

// Sets of 17..200 characters (bytes of every value) against long strings:
// the first stop at every distance up to 300 bytes, so that the scan goes
// on past the blocks scanned set block by set block and into the bit
// table; the stop byte is the set's first or last character or any other.
TEST_F(Sse4, LongSetsLongStrings) {
  alignas(16) static char set[256], str[400];
  for (size_t setlen : {17, 40, 49, 120, 200})
    for (size_t m : {0, 5, 15}) {
      rng r(setlen * 16 + m);
      for (size_t i = 0; i < setlen; ++i) set[m + i] = r.nonzero();
      set[m + setlen] = 0;
      const char *cset = set + m;
      for (size_t stop = 0; stop <= 300; stop += 1 + stop / 16)
        for (size_t s : {0, 7}) {
          char *p = str + s;
          // Members up to the stop for strspn, bytes outside the set for
          // the others; at the stop the other kind.
          for (bool members : {false, true}) {
            for (size_t i = 0; i < 340; ++i) {
              char c;
              if (members) {
                c = cset[r.next() % setlen];
              } else {
                do c = r.nonzero();
                while (strchr(cset, c));
              }
              p[i] = c;
            }
            p[stop] = members ? char(0)
                              : cset[(stop % 3 == 0)   ? 0
                                     : (stop % 3 == 1) ? setlen - 1
                                                       : r.next() % setlen];
            if (members && stop % 2) {  // a non-member instead of the end
              char c;
              do c = r.nonzero();
              while (strchr(cset, c));
              p[stop] = c;
            }
            p[340] = 0;
            SCOPED_TRACE(::testing::Message() << "setlen=" << setlen << " m=" << m << " stop=" << stop
                                              << " s=" << s << " members=" << members);
            ASSERT_EQ(t_sse4_strcspn(p, cset), strcspn(p, cset));
            ASSERT_EQ(t_sse4_strspn(p, cset), strspn(p, cset));
            ASSERT_EQ(t_sse4_strpbrk(p, cset), strpbrk(p, cset));
          }
        }
    }
}

// strtok with a long delimiter set over long tokens and delimiter runs.
TEST_F(Sse4, StrtokLongSetLongTokens) {
  const char *set = ";,.:!?-=+*/#@$%^&~0123456789ABCDEFGHIJKLMNOPQRSTUV";  // 50 characters
  char got[600], want[600];
  rng r(3);
  for (size_t i = 0; i < sizeof got - 1; ++i) {
    const bool delim = (i / 70) % 2;  // runs of 70 bytes
    got[i] = delim ? set[r.next() % 50] : char('a' + r.next() % 26);
  }
  got[sizeof got - 1] = 0;
  memcpy(want, got, sizeof got);
  char *save = nullptr;
  char *g = t_sse4_strtok(got, set), *w = strtok_r(want, set, &save);
  for (int call = 0; call < 10; ++call) {
    ASSERT_EQ(g ? g - got : -1, w ? w - want : -1) << call;
    g = t_sse4_strtok(nullptr, set), w = strtok_r(nullptr, set, &save);
  }
  EXPECT_EQ(memcmp(got, want, sizeof got), 0);
}

// A first string block holding only set members and the terminator: the
// answer is the string's length (the zero bytes shifted in after it are
// not taken for members or for more string).
TEST_F(Sse4, StrspnFirstBlockOfMembers) {
  alignas(16) char buf[32];
  for (size_t s = 0; s < 16; ++s)
    for (size_t len = 0; s + len < 16; ++len) {
      memset(buf, 'z', sizeof buf);
      memset(buf + s, 'a', len);
      buf[s + len] = 0;
      EXPECT_EQ(t_sse4_strspn(buf + s, "ab"), len) << s << " " << len;
      EXPECT_EQ(t_sse4_strcspn(buf + s, "z"), len) << s << " " << len;
      EXPECT_EQ(t_sse4_strpbrk(buf + s, "z"), nullptr) << s << " " << len;
    }
}

}  // namespace
}  // namespace morvat_test
