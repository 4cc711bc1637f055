// The frame variable check: guard words below and above each variable, in
// short and long entries, the name in the report, the first failure only,
// and the register contract of an epilogue routine.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check/rt_check.h"
#include "check_test_util.h"
#include "guarded.h"
#include "morvat.h"
#include "regcall.h"

namespace morvat_test {
namespace {

// A frame with its base in the middle, so that offsets may be negative, and
// the guard words laid around each variable as the compiler lays them.
class frame {
 public:
  char *base() { return bytes_ + 512; }
  // A variable at base + offset of `size` bytes with intact guards.
  void place(int64_t offset, int64_t size) {
    std::memset(base() + offset, 0x11, size);
    put_guard(offset - 4);
    put_guard(offset + size);
  }
  void put_guard(int64_t at) {
    const uint32_t g = RTC_GUARD;
    std::memcpy(base() + at, &g, 4);
  }
  void break_byte(int64_t at) { base()[at] ^= 0x01; }

 private:
  alignas(16) char bytes_[1024];
};

struct vars {
  std::vector<__qalto_rtc_short_var> shorts;
  std::vector<__qalto_rtc_long_var> longs;
  __qalto_rtc_frame_desc desc() const {
    return {int32_t(shorts.size()), 0, shorts.data(), int32_t(longs.size()), 0, longs.data()};
  }
};

void check(const __qalto_rtc_frame_desc &d, void *base) {
  __qalto_rtc_CheckStackVars(nullptr, nullptr, &d, base);
}

std::string boundary_report(const char *name) {
  return name ? "\nBoundary Run-Time Check Failure for variable '" + std::string(name) + "'\n\n"
              : "\nBoundary Run-Time Check Failure\n\n";
}

// Three short and two long variables, unaligned ones among them.
struct sample {
  frame f;
  vars v;
  sample() {
    v.shorts = {{-200, 16, "buf"}, {-150, 3, "odd"}, {40, 1, nullptr}};
    v.longs = {{-100, 64, "big"}, {100, 7, ""}};
    for (const auto &s : v.shorts) f.place(s.offset, s.size);
    for (const auto &l : v.longs) f.place(l.offset, l.size);
  }
};

TEST(StackVars, IntactGuardsPass) {
  sample s;
  check(s.v.desc(), s.f.base());
}

TEST(StackVars, NoEntriesReadNothing) {
  for (int32_t count : {0, -1, INT32_MIN}) {
    const __qalto_rtc_frame_desc d{count, 0, nullptr, count, 0, nullptr};
    check(d, nullptr);
  }
}

// Each variable's guard broken below and above in turn; the report names
// it, or gives the unnamed message for a null or empty name.
TEST(StackVars, BrokenGuardIsReported) {
  struct target {
    int64_t offset, size;
    const char *name, *reported;
  };
  const target targets[] = {{-200, 16, "buf", "buf"},
                            {-150, 3, "odd", "odd"},
                            {40, 1, nullptr, nullptr},
                            {-100, 64, "big", "big"},
                            {100, 7, "", nullptr}};
  for (const target &t : targets)
    for (int64_t at : {t.offset - 4, t.offset - 1, t.offset + t.size, t.offset + t.size + 3}) {
      SCOPED_TRACE(testing::Message() << "variable at " << t.offset << ", byte " << at);
      sample s;
      s.f.break_byte(at);
      expect_abort_report([&] { check(s.v.desc(), s.f.base()); }, "", boundary_report(t.reported));
    }
}

TEST(StackVars, OnlyTheFirstFailureIsReported) {
  sample s;
  s.f.break_byte(-100 + 64);  // long "big"
  s.f.break_byte(-150 - 4);   // short "odd", checked first
  s.f.break_byte(-200 + 16);  // short "buf", before it
  expect_abort_report([&] { check(s.v.desc(), s.f.base()); }, "", boundary_report("buf"));
}

// Long entries carry 64-bit offsets: a frame base more than 4 GiB away
// from the variable must still find it.
TEST(StackVars, LongOffsetsAreSixtyFourBits) {
  frame f;
  f.place(0, 8);
  const int64_t far = int64_t(1) << 33;
  vars v;
  v.longs = {{far, 8, "far"}};
  const uintptr_t base = reinterpret_cast<uintptr_t>(f.base()) - uint64_t(far);
  check(v.desc(), reinterpret_cast<void *>(base));
  f.break_byte(8);
  expect_abort_report([&] { check(v.desc(), reinterpret_cast<void *>(base)); }, "", boundary_report("far"));
}

// The guard words are read, and nothing around them: a variable whose
// guards lie flush against inaccessible pages.
TEST(StackVars, ReadsOnlyTheGuardWords) {
  guarded_buffer g(64);
  char *lower = reinterpret_cast<char *>(g.begin());
  const int32_t size = int32_t(g.usable()) - 8;
  const uint32_t guard = RTC_GUARD;
  std::memcpy(lower, &guard, 4);
  std::memcpy(lower + 4 + size, &guard, 4);
  vars v;
  v.shorts = {{4, size, "flush"}};
  check(v.desc(), lower);
}

// Called in epilogues after the result is computed: everything but rcx,
// rdx, r10 and r11 survives, and no vector register changes, on the
// passing path with entries of both kinds and with none.
TEST(StackVars, RegisterContract) {
  sample s;
  const __qalto_rtc_frame_desc full = s.v.desc(), empty{};
  for (const __qalto_rtc_frame_desc *d : {&full, &empty}) {
    reg_state r = distinct_state(0x77);
    r.rdx = reinterpret_cast<uint64_t>(d);
    r.rcx = reinterpret_cast<uint64_t>(s.f.base());
    const reg_state before = r;
    morvat_regcall(&r, reinterpret_cast<const void *>(__qalto_rtc_CheckStackVars), nullptr, 0);
    const struct {
      const char *name;
      uint64_t reg_state::*reg;
    } kept[] = {{"rax", &reg_state::rax}, {"rbx", &reg_state::rbx}, {"rsi", &reg_state::rsi},
                {"rdi", &reg_state::rdi}, {"rbp", &reg_state::rbp}, {"r8", &reg_state::r8},
                {"r9", &reg_state::r9},   {"r12", &reg_state::r12}, {"r13", &reg_state::r13},
                {"r14", &reg_state::r14}, {"r15", &reg_state::r15}};
    for (const auto &k : kept) EXPECT_EQ(r.*k.reg, before.*k.reg) << k.name;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(xmm_equal(r, before, i)) << "xmm" << i;
  }
}

// The failure path from an epilogue whose registers are all in use still
// gets its report out (the call it makes must find an aligned stack).
TEST(StackVars, ReportFromTheRegisterHarness) {
  sample s;
  s.f.break_byte(100 + 7);
  const __qalto_rtc_frame_desc d = s.v.desc();
  expect_abort_report(
      [&] {
        reg_state r = distinct_state(0x99);
        r.rdx = reinterpret_cast<uint64_t>(&d);
        r.rcx = reinterpret_cast<uint64_t>(s.f.base());
        morvat_regcall(&r, reinterpret_cast<const void *>(__qalto_rtc_CheckStackVars), nullptr, 0);
      },
      "", boundary_report(nullptr));
}

}  // namespace
}  // namespace morvat_test
