// Fuzzing the ELF header and section table reader on files of any content.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "traceback/tbk_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  FILE *f = fmemopen(copy.data(), copy.size(), "r");
  if (f == nullptr) return 0;
  tbk::elf_trace t;
  tbk::elf_find_trace(f, &t);
  std::fclose(f);
  return 0;
}
