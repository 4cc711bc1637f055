// The shared object of the tests: the hand-written routine with its .trace
// record (fixture_trace.S), and a routine that no record covers, which only
// its dynamic symbol names.
#include <cstdint>

extern "C" __attribute__((visibility("default"), noinline)) uint64_t tbk_fixture_uncovered() {
  uint64_t ret = uint64_t(uintptr_t(__builtin_return_address(0)));
  __asm__ volatile("" ::: "memory");
  return ret;
}
