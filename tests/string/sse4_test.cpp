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

// Sets of 49..200 characters with members at the far end of the set: the
// scan applies every set block, for strings at every misalignment.
TEST_F(Sse4, LongSetsFarMembers) {
  alignas(16) static char set[256], str[96];
  for (size_t setlen : {49, 120, 200})
    for (size_t m : {0, 5, 15}) {
      for (size_t i = 0; i < setlen; ++i) set[m + i] = char(0x80 + i % 100);
      set[m + setlen - 1] = '#';
      set[m + setlen] = 0;
      for (size_t s = 0; s < 16; ++s) {
        memset(str, 'a', sizeof str);
        str[s + 40] = '#';
        str[s + 70] = 0;
        const char *p = str + s;
        SCOPED_TRACE(::testing::Message() << "setlen=" << setlen << " m=" << m << " s=" << s);
        EXPECT_EQ(t_sse4_strcspn(p, set + m), 40u);
        EXPECT_EQ(t_sse4_strpbrk(p, set + m), p + 40);
        memset(str + s, '#', 40);
        EXPECT_EQ(t_sse4_strspn(p, set + m), 41u);
      }
    }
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
