// The SSE4.2 family's decimal parsers (three names of one routine) against
// a plain reference parser: whitespace, one sign, the leading run of
// digits, saturation with ERANGE beyond the 64-bit range and errno left
// alone otherwise. Numbers are placed at every offset of a block and flush
// against a guard page.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "string_test_util.h"

namespace morvat_test {
namespace {

struct parsed {
  int64_t value;
  bool erange;
};

// What the parsers promise, written the plain way.
parsed reference_parse(const char *s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  const uint64_t limit = neg ? uint64_t(1) << 63 : INT64_MAX;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    const unsigned d = unsigned(*s - '0');
    if (v > (limit - d) / 10) return {neg ? INT64_MIN : INT64_MAX, true};
    v = v * 10 + d;
  }
  return {neg ? int64_t(0 - v) : int64_t(v), false};
}

using parse_fn = long long (*)(const char *);
const routine<parse_fn> kParsers[] = {{"__qalto_sse4_atoi", t_sse4_atoi, isa::sse42},
                                      {"__qalto_sse4_atol", t_sse4_atol, isa::sse42},
                                      {"__qalto_sse4_atoll", t_sse4_atoll, isa::sse42}};

constexpr int kUntouched = 12345;

// The parser's value and whether it set errno (which starts at a value no
// call sets).
parsed call(parse_fn fn, const char *s) {
  errno = kUntouched;
  const int64_t v = fn(s);
  const int e = errno;
  EXPECT_TRUE(e == kUntouched || e == ERANGE) << "errno " << e;
  return {v, e == ERANGE};
}

::testing::AssertionResult same(parsed got, parsed want, const char *s) {
  if (got.value == want.value && got.erange == want.erange) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << s << "\": got " << got.value << (got.erange ? " ERANGE" : "") << ", want " << want.value
         << (want.erange ? " ERANGE" : "");
}

TEST(Sse4Parsers, Cases) {
  const struct {
    const char *text;
    int64_t value;
    bool erange;
  } cases[] = {
      {"  -42", -42, false},
      {"+7a", 7, false},
      {"- 5", 0, false},
      {"+-5", 0, false},
      {"--5", 0, false},
      {"\t\n\v\f\r 12", 12, false},
      {"", 0, false},
      {"    ", 0, false},
      {"-", 0, false},
      {"x12", 0, false},
      {"0x10", 0, false},
      {"12345678901234567", 12345678901234567, false},
      {"9223372036854775807", INT64_MAX, false},
      {"9223372036854775808", INT64_MAX, true},
      {"-9223372036854775808", INT64_MIN, false},
      {"-9223372036854775809", INT64_MIN, true},
      {"18446744073709551616", INT64_MAX, true},
      {"9999999999999999999", INT64_MAX, true},
      {"-9999999999999999999", INT64_MIN, true},
      {"123456789012345678901234", INT64_MAX, true},
      // Leading zeros carry no value, however many there are.
      {"00000000000000000000", 0, false},
      {"-000000000000000000000000000000000000000000000000000000000000042", -42, false},
      {"0000000000000000000009223372036854775807", INT64_MAX, false},
      // Only the leading run counts.
      {"12345678901234567 89", 12345678901234567, false},
      {"123456789012345678 9", 123456789012345678, false},
      {"1234567890123456789 99", 1234567890123456789, false},
      {"1234567890123456x99999", 1234567890123456, false},
  };
  for_rows(kParsers, [&](const auto &r) {
    for (const auto &c : cases) {
      EXPECT_TRUE(same(call(r.fn, c.text), {c.value, c.erange}, c.text));
      EXPECT_TRUE(same(reference_parse(c.text), {c.value, c.erange}, c.text)) << "reference";
    }
    // A 19-digit number 13 bytes into an aligned block, then a letter and
    // more digits.
    alignas(16) char buf[64] = {};
    strcpy(buf + 13, "9123456789012345678q12345");
    EXPECT_TRUE(same(call(r.fn, buf + 13), {INT64_C(9123456789012345678), false}, buf + 13));
  });
}

// Every byte before a number: whitespace is skipped, anything else ends
// the parse (a sign only if the digits follow it directly).
TEST(Sse4Parsers, EveryLeadingByte) {
  for_rows(kParsers, [&](const auto &r) {
    for (int b = 1; b < 256; ++b) {
      const char text[] = {char(b), '5', '7', 0};
      const parsed want = reference_parse(text);
      ASSERT_TRUE(same(call(r.fn, text), want, text)) << "byte " << b;
      const bool space = b == ' ' || (b >= 9 && b <= 13);
      if (space) ASSERT_EQ(want.value, 57);
    }
  });
}

// Signs, 1..25 digits (random, or with leading zeros), whitespace runs
// that end in the first or a later block, after the number the end, a
// letter or a space and more digits; each at every offset of a block and
// with its terminator flush against a guard page.
TEST(Sse4Parsers, SweepAgainstReference) {
  alignas(16) static char buf[128];
  guarded_buffer guard(page_size());
  char *const guard_end = reinterpret_cast<char *>(guard.end());
  const char *const tails[] = {"", "q", " 777", "99999999999999999999"};
  for_rows(kParsers, [&](const auto &r) {
    rng g(7);
    for (size_t digits = 1; digits <= 25; ++digits)
      for (int zeros : {0, 1, 3})
        for (const char *sign : {"", "-", "+"})
          for (size_t spaces : {0, 2, 21})
            for (size_t tail = 0; tail < 4; ++tail) {
              std::string text(spaces, ' ');
              if (spaces == 21) text[20] = '\t';
              text += sign;
              text.append(size_t(zeros), '0');
              for (size_t i = 0; i < digits; ++i) text += char('0' + g.next() % 10);
              if (tail < 3 || digits < 19) text += tails[tail];
              const parsed want = reference_parse(text.c_str());
              for (size_t off = 0; off < 16; ++off) {
                memcpy(buf + off, text.c_str(), text.size() + 1);
                ASSERT_TRUE(same(call(r.fn, buf + off), want, buf + off)) << "offset " << off;
              }
              char *flush = guard_end - text.size() - 1;
              memcpy(flush, text.c_str(), text.size() + 1);
              ASSERT_TRUE(same(call(r.fn, flush), want, flush)) << "flush";
            }
  });
}

}  // namespace
}  // namespace morvat_test
