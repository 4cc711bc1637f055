// A program loaded at its link address, linked with the shared library: it
// maps a return address inside the hand-written routine (whose .trace record
// holds absolute addresses) and prints its own trace in both forms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "morvat.h"

extern "C" void tbk_asm_routine(void (*fn)(void));
extern "C" const int tbk_asm_call_line;

static void print_trace(int form) {
  size_t need = tbk_string_stack_signal(nullptr, nullptr, 0, form, 1);
  char *buf = static_cast<char *>(std::malloc(need));
  size_t used = tbk_string_stack_signal(nullptr, buf, need, form, 1);
  std::printf("need=%zu used=%zu\n%s\n", need, used, buf);
  std::free(buf);
}

static void inside() {
  uint64_t pc = uint64_t(uintptr_t(__builtin_return_address(0)));
  char image[256];
  uint64_t base = 1;
  tbk_getModuleName(pc, image, 255, &base);
  static char info[8213];
  tbk_get_pc_info_pie(info, pc, &base, image);
  std::printf("pc=%llx\nimage=%s base=%llu\n", (unsigned long long)pc, image, (unsigned long long)base);
  std::printf("info=%s|%s|%s\nwant=%d\n", info, info + 4096, info + 8192, tbk_asm_call_line);
  print_trace(1);
  print_trace(0);
}

int main() {
  tbk_asm_routine(inside);
  return 0;
}
