// The dispatch macro: mask order, fallback, waiting for the detector, and the
// caller's registers and stack reaching the variant untouched.

#include <gtest/gtest.h>

#include <cstring>

#include "common/dispatch_masks.h"
#include "cpu_test_util.h"
#include "regcall.h"

extern "C" {
void morvat_test_all();
void morvat_test_local();
void morvat_test_none();
void morvat_test_return();
void morvat_test_replaced();

// Takes the place of the weak resolver of the same name.
int morvat_test_replaced_ran;
void morvat_test_replaced() { ++morvat_test_replaced_ran; }
}

namespace morvat_test {
namespace {

constexpr uint64_t kNoVariant = 0;

// Calls a resolver with word 0 set to `word0` and returns the variant's letter.
uint64_t dispatch(void (*resolver)(), uint64_t word0) {
  __qalto_cpu_feature_indicator_x[0] = word0;
  __qalto_cpu_feature_indicator_x[1] = 0;
  morvat_recorded.tag = kNoVariant;
  reg_state s = distinct_state();
  morvat_regcall(&s, reinterpret_cast<const void *>(resolver), nullptr, 0);
  return morvat_recorded.tag;
}

TEST(Dispatch, FirstMetMaskInOrderWins) {
  const uint64_t g = 1;  // GENERIC_VX32
  struct {
    int line;
    void (*resolver)();
    uint64_t word0;
    char letter;
  } cases[] = {
      {__LINE__, morvat_test_all, MORVAT_MASK_a | g, 'a'},
      {__LINE__, morvat_test_all, ~0ull, 'a'},
      {__LINE__, morvat_test_all, MORVAT_MASK_V | g, 'V'},
      // Mask a reaches above bit 31: one missing AVX512VL bit (38) is seen.
      {__LINE__, morvat_test_all, (MORVAT_MASK_a | g) & ~(1ull << 38), 'V'},
      {__LINE__, morvat_test_all, MORVAT_MASK_S | g, 'S'},
      {__LINE__, morvat_test_all, (MORVAT_MASK_V | g) & ~(1ull << 23), 'S'},  // no AVX2
      {__LINE__, morvat_test_all, MORVAT_MASK_R | g, 'R'},
      {__LINE__, morvat_test_all, MORVAT_MASK_P | g, 'P'},
      {__LINE__, morvat_test_all, MORVAT_MASK_O | g, 'O'},
      {__LINE__, morvat_test_all, MORVAT_MASK_O | MORVAT_MASK_N | g, 'O'},  // O before N
      {__LINE__, morvat_test_all, MORVAT_MASK_N | g, 'N'},
      {__LINE__, morvat_test_all, MORVAT_MASK_M | g, 'M'},
      {__LINE__, morvat_test_all, MORVAT_MASK_L | g, 'L'},
      {__LINE__, morvat_test_all, MORVAT_MASK_J | g, 'K'},  // K comes first, same mask
      {__LINE__, morvat_test_all, MORVAT_MASK_H | g, 'H'},
      {__LINE__, morvat_test_all, MORVAT_MASK_H, 'H'},
      {__LINE__, morvat_test_all, g, 'A'},
      {__LINE__, morvat_test_all, MORVAT_MASK_J & ~0x20ull, 'A'},  // SSE missing
      {__LINE__, morvat_test_local, ~0ull, 'V'},
      {__LINE__, morvat_test_local, MORVAT_MASK_S | g, 'P'},
      {__LINE__, morvat_test_local, MORVAT_MASK_N | g, 'M'},
      {__LINE__, morvat_test_local, MORVAT_MASK_L | g, 'J'},
      {__LINE__, morvat_test_local, MORVAT_MASK_H | g, 'A'},
      {__LINE__, morvat_test_none, ~0ull, 'A'},
      {__LINE__, morvat_test_return, MORVAT_MASK_H | g, 'H'},
      {__LINE__, morvat_test_return, g, kNoVariant},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "table line " << c.line);
    EXPECT_EQ(dispatch(c.resolver, c.word0), uint64_t(c.letter));
  }
  reset_indicators();
}

TEST(Dispatch, ChoiceIsMadeOnEveryCall) {
  EXPECT_EQ(dispatch(morvat_test_local, ~0ull), uint64_t('V'));
  EXPECT_EQ(dispatch(morvat_test_local, MORVAT_MASK_M | 1), uint64_t('M'));
  reset_indicators();
}

// Calls `resolver` with the registers of `sent` and the stack arguments, and
// checks that the variant received them all as the caller set them (rax
// aside, which the resolver may use).
void expect_arrived_untouched(void (*resolver)(), const reg_state &sent, const uint64_t (&stack)[8]) {
  reg_state s = sent;
  morvat_regcall(&s, reinterpret_cast<const void *>(resolver), stack, 8);
  const reg_state &got = morvat_recorded.regs;
  const uint64_t *want_gpr = &sent.rbx, *got_gpr = &got.rbx;
  const char *names[] = {"rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "r8",
                         "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(got_gpr[i], want_gpr[i]) << names[i];
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(xmm_equal(got, sent, i)) << "xmm" << i;
  // The resolver left the stack as the caller made it: same depth, same
  // arguments, as if the variant had been called directly.
  EXPECT_EQ(got.rsp, s.rsp);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(morvat_recorded.stack[i], stack[i]) << "stack " << i;
}

TEST(Dispatch, ArgumentsReachTheVariantUntouched) {
  const uint64_t stack[8] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8};
  for (void (*resolver)() : {morvat_test_all, morvat_test_local, morvat_test_none}) {
    for (uint64_t word0 : {~uint64_t(0), uint64_t(MORVAT_MASK_M | 1), uint64_t(1)}) {
      __qalto_cpu_feature_indicator_x[0] = word0;
      expect_arrived_untouched(resolver, distinct_state(word0 & 0xff), stack);
    }
  }
  reset_indicators();
}

// A resolver that finds word 0 zero runs the detector once, keeps the
// arguments alive through it, and then dispatches on what it found.
TEST(Dispatch, WaitsForTheDetectorOnce) {
  everything_processor p;
  p.cpu.set_bit(7, 0, EBX, 5, false);  // no AVX2: the memcpy order picks P
  sim_scope scope(p.cpu);
  reset_indicators();
  const uint64_t stack[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  morvat_recorded.tag = kNoVariant;
  expect_arrived_untouched(morvat_test_local, distinct_state(7), stack);
  EXPECT_EQ(morvat_recorded.tag, uint64_t('P'));
  const unsigned after_first = p.cpu.cpuid_calls;
  EXPECT_GT(after_first, 0u);
  EXPECT_NE(__qalto_cpu_feature_indicator_x[0], 0u);
  EXPECT_EQ(__qalto_cpu_feature_indicator[0], 0u);  // mode 0 only

  morvat_recorded.tag = kNoVariant;
  expect_arrived_untouched(morvat_test_local, distinct_state(8), stack);
  EXPECT_EQ(morvat_recorded.tag, uint64_t('P'));
  EXPECT_EQ(p.cpu.cpuid_calls, after_first);
  reset_indicators();
}

TEST(Dispatch, ReturnFallbackTouchesNothing) {
  __qalto_cpu_feature_indicator_x[0] = 1;  // detected, without SSE
  const uint64_t calls = morvat_recorded.calls;
  reg_state s = distinct_state(3), before = s;
  morvat_regcall(&s, reinterpret_cast<const void *>(morvat_test_return), nullptr, 0);
  EXPECT_EQ(morvat_recorded.calls, calls);
  EXPECT_EQ(std::memcmp(&s.rbx, &before.rbx, 14 * 8), 0);
  EXPECT_EQ(std::memcmp(s.xmm, before.xmm, sizeof s.xmm), 0);
  reset_indicators();
}

TEST(Dispatch, ProgramDefinitionReplacesWeakResolver) {
  morvat_test_replaced_ran = 0;
  morvat_test_replaced();
  EXPECT_EQ(morvat_test_replaced_ran, 1);
}

}  // namespace
}  // namespace morvat_test
