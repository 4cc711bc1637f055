// Aligned allocation: the block comes from the C library's malloc, and the
// eight bytes before the aligned address hold the block's own address, so
// that _mm_free can give it back.

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "morvat.h"

extern "C" {

void *_mm_malloc(uint64_t size, uint64_t align) {
  // An alignment that is not a power of two cannot be met by rounding down
  // with a mask; refuse it rather than hand out a misaligned block.
  if (align == 0 || (align & (align - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  uint64_t total;
  if (__builtin_add_overflow(size, 8 + align, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  const uintptr_t block = reinterpret_cast<uintptr_t>(std::malloc(total));
  if (block == 0) return nullptr;
  const uintptr_t a = align >= 9 ? align : 8;
  const uintptr_t p = (block + a + 7) & ~(a - 1);
  reinterpret_cast<uintptr_t *>(p)[-1] = block;
  return reinterpret_cast<void *>(p);
}

void _mm_free(void *p) {
  if (p != nullptr) std::free(reinterpret_cast<void **>(p)[-1]);
}

}  // extern "C"
