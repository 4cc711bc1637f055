// Register harness: call a routine with every general register and xmm0 to
// xmm15 loaded from a record, and store them all back after it returns, so a
// test can check a register contract exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvat_test {

struct alignas(16) reg_state {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rsp;  // set by the harness: rsp at the call instruction
  uint8_t xmm[16][16];
};
static_assert(offsetof(reg_state, rax) == 0);
static_assert(offsetof(reg_state, r15) == 112);
static_assert(offsetof(reg_state, rsp) == 120);
static_assert(offsetof(reg_state, xmm) == 128);
static_assert(sizeof(reg_state) == 384);

// What the recorder routine saw on entry.
struct recorded_call {
  reg_state regs;     // registers on entry (rsp: the recorder's rsp)
  uint64_t stack[8];  // the first eight stack arguments
  uint64_t tag;       // set by the variant stub that jumped to the recorder
  uint64_t calls;     // how often the recorder ran
};

// A state with a distinct, recognisable value in every register.
reg_state distinct_state(uint64_t seed = 0x5eed);

inline bool xmm_equal(const reg_state &a, const reg_state &b, int i) {
  return std::memcmp(a.xmm[i], b.xmm[i], 16) == 0;
}

}  // namespace morvat_test

extern "C" {
// Loads the registers from *state, pushes n_stack stack arguments (stack[0]
// nearest the return address), calls fn, and stores the registers back.
void morvat_regcall(morvat_test::reg_state *state, const void *fn, const uint64_t *stack, size_t n_stack);

// Stores every register and the first eight stack arguments in
// morvat_recorded, counts the call, and returns with rax = the tag.
void morvat_recorder();
extern morvat_test::recorded_call morvat_recorded;
}
