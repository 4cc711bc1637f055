// The testing kit itself: a kit that fails silently makes every test that
// uses it pass for nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "child.h"
#include "guarded.h"
#include "regcall.h"

extern "C" void morvat_kit_clobber();  // sets rbx, r12 and xmm6 (below)

namespace morvat_test {
namespace {

TEST(Kit, ChildCapturesBothStreamsAndHowItEnded) {
  child_result r = run_in_child([] {
    std::printf("to out\n");
    std::fprintf(stderr, "\nto err\n\n");
    std::exit(1);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "to out\n");
  EXPECT_EQ(r.err, "\nto err\n\n");

  child_result a = run_in_child([] { std::abort(); });
  EXPECT_FALSE(a.exited);
  EXPECT_EQ(a.status, SIGABRT);

  child_result ok = run_in_child([] {});
  EXPECT_TRUE(ok.exited);
  EXPECT_EQ(ok.status, 0);
}

TEST(Kit, ProgramGetsExactlyTheGivenEnvironment) {
  child_result r = run_program({"/usr/bin/env"}, {"ONLY=this", "AND=that"});
  EXPECT_TRUE(r.exited && r.status == 0);
  EXPECT_EQ(r.out, "ONLY=this\nAND=that\n");
  child_result missing = run_program({"/nonexistent/program"}, {});
  EXPECT_FALSE(missing.exited && missing.status == 0);
}

TEST(Kit, GuardedBufferFaultsJustOutside) {
  guarded_buffer b(100);
  EXPECT_GE(b.usable(), 100u);
  uint8_t *p = b.flush_end(100);
  std::memset(p, 0xab, 100);  // every entitled byte is usable
  EXPECT_EQ(p + 100, b.end());
  // The default disposition, so that a sanitizer's handler does not turn
  // the fault into a report and an exit.
  child_result after = run_in_child([&] {
    std::signal(SIGSEGV, SIG_DFL);
    *reinterpret_cast<volatile uint8_t *>(b.end()) = 1;
  });
  EXPECT_FALSE(after.exited);
  EXPECT_EQ(after.status, SIGSEGV);
  child_result before = run_in_child([&] {
    std::signal(SIGSEGV, SIG_DFL);
    (void)*reinterpret_cast<volatile uint8_t *>(b.begin() - 1);
  });
  EXPECT_FALSE(before.exited);
  EXPECT_EQ(before.status, SIGSEGV);
}

TEST(Kit, HarnessSeesExactlyWhatChanged) {
  reg_state s = distinct_state(9), before = s;
  morvat_regcall(&s, reinterpret_cast<const void *>(morvat_kit_clobber), nullptr, 0);
  EXPECT_EQ(s.rbx, 0x1234u);
  EXPECT_EQ(s.r12, 0x5678u);
  EXPECT_EQ(s.xmm[6][0], 0x77);
  EXPECT_EQ(s.rax, before.rdi + 1);  // saw rdi as loaded
  const uint64_t *a = &s.rcx, *b = &before.rcx;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], b[i]) << i;  // rcx .. r11
  for (int i : {0, 5, 7, 15}) EXPECT_TRUE(xmm_equal(s, before, i)) << i;
}

}  // namespace
}  // namespace morvat_test
