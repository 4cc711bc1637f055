// The six narrowing checks at both ends of their ranges and one past, with
// the whole return register checked, and the conversion report.

#include <cstdint>

#include "check_test_util.h"
#include "morvat.h"

namespace morvat_test {
namespace {

// Seen as taking and returning whole registers: the upper argument bits
// are the caller's rubbish for the narrower arguments, and the result's
// extension is part of each check's contract.
using whole = uint64_t (*)(uint64_t);
template <class F>
whole as_whole(F *f) {
  return reinterpret_cast<whole>(f);
}

struct row {
  const char *name;
  whole check;
  uint64_t arg;
  bool passes;
  uint64_t rax;  // when it passes
};

const uint64_t kJunk = 0x5A5A0000'00000000u;  // ignored by the 16- and 32-bit checks
const uint64_t kJunk32 = 0xDEAD0000'00000000u;

const row kRows[] = {
    {"2_to_1", as_whole(_RTC_Check_2_to_1), 255, true, 255},
    {"2_to_1", as_whole(_RTC_Check_2_to_1), 0xFF80, true, uint64_t(-128)},
    {"2_to_1", as_whole(_RTC_Check_2_to_1), kJunk | 0xFFFF, true, uint64_t(-1)},
    {"2_to_1", as_whole(_RTC_Check_2_to_1), 256, false, 0},
    {"2_to_1", as_whole(_RTC_Check_2_to_1), 0xFF7F, false, 0},  // -129
    {"4_to_1", as_whole(_RTC_Check_4_to_1), kJunk32 | 255, true, 255},
    {"4_to_1", as_whole(_RTC_Check_4_to_1), 0xFFFFFF80, true, 0xFFFFFF80},
    {"4_to_1", as_whole(_RTC_Check_4_to_1), 256, false, 0},
    {"4_to_1", as_whole(_RTC_Check_4_to_1), 0xFFFFFF7F, false, 0},
    {"8_to_1", as_whole(_RTC_Check_8_to_1), 255, true, 0xFF},
    {"8_to_1", as_whole(_RTC_Check_8_to_1), uint64_t(-128), true, 0x80},
    {"8_to_1", as_whole(_RTC_Check_8_to_1), 256, false, 0},
    {"8_to_1", as_whole(_RTC_Check_8_to_1), uint64_t(-129), false, 0},
    {"8_to_1", as_whole(_RTC_Check_8_to_1), uint64_t(1) << 32, false, 0},
    {"4_to_2", as_whole(_RTC_Check_4_to_2), kJunk32 | 65535, true, 65535},
    {"4_to_2", as_whole(_RTC_Check_4_to_2), 0xFFFF8000, true, 0xFFFF8000},
    {"4_to_2", as_whole(_RTC_Check_4_to_2), 65536, false, 0},
    {"4_to_2", as_whole(_RTC_Check_4_to_2), 0xFFFF7FFF, false, 0},
    {"8_to_2", as_whole(_RTC_Check_8_to_2), 65535, true, 0xFFFF},
    {"8_to_2", as_whole(_RTC_Check_8_to_2), uint64_t(-32768), true, 0x8000},
    {"8_to_2", as_whole(_RTC_Check_8_to_2), 65536, false, 0},
    {"8_to_2", as_whole(_RTC_Check_8_to_2), uint64_t(-32769), false, 0},
    {"8_to_2", as_whole(_RTC_Check_8_to_2), uint64_t(1) << 32 | 5, false, 0},
    {"8_to_4", as_whole(_RTC_Check_8_to_4), 4294967295u, true, 0xFFFFFFFF},
    {"8_to_4", as_whole(_RTC_Check_8_to_4), uint64_t(-1), true, 0xFFFFFFFF},
    {"8_to_4", as_whole(_RTC_Check_8_to_4), uint64_t(INT32_MIN), true, 0x80000000},
    {"8_to_4", as_whole(_RTC_Check_8_to_4), 4294967296u, false, 0},
    {"8_to_4", as_whole(_RTC_Check_8_to_4), uint64_t(int64_t(INT32_MIN) - 1), false, 0},
};

TEST(Narrowing, PassingValuesComeBackNarrowed) {
  for (const row &r : kRows)
    if (r.passes) EXPECT_EQ(r.check(r.arg), r.rax) << r.name << " of 0x" << std::hex << r.arg;
}

TEST(Narrowing, FailingValuesReportAndAbort) {
  for (const row &r : kRows)
    if (!r.passes) {
      SCOPED_TRACE(testing::Message() << r.name << " of 0x" << std::hex << r.arg);
      expect_abort_report([&] { r.check(r.arg); }, "", "\nConversion Run-Time Check Failure\n\n");
    }
}

// Through the declared prototypes, as a C program calls them.
TEST(Narrowing, DeclaredTypes) {
  EXPECT_EQ(_RTC_Check_2_to_1(-128), char(-128));
  EXPECT_EQ(_RTC_Check_4_to_1(200), char(200));
  EXPECT_EQ(_RTC_Check_8_to_1(-1), char(-1));
  EXPECT_EQ(_RTC_Check_4_to_2(40000), short(40000));
  EXPECT_EQ(_RTC_Check_8_to_2(-300), short(-300));
  EXPECT_EQ(_RTC_Check_8_to_4(3000000000), int(3000000000u));
}

}  // namespace
}  // namespace morvat_test
