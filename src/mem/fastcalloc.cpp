// _qalto_fast_calloc: malloc, then clear unless the block is known fresh.
//
// The C library's allocator hands out large blocks straight from page
// mapping, already zero, and marks them in the size word just below the
// block (bit 1). That word is the C library's own business: it means
// nothing when the program or a preloaded library has replaced malloc, so
// the shortcut is taken only when malloc resolves to the C library's own
// allocator; otherwise every block is cleared.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "morvat.h"

extern "C" void *__libc_malloc(size_t) __attribute__((weak));

namespace {

constexpr uintptr_t kChunkMapped = 2;

enum : int { unknown = 0, own_allocator = 1, replaced = 2 };
std::atomic<int> allocator_kind{unknown};

bool malloc_is_libc_own() {
  int kind = allocator_kind.load(std::memory_order_relaxed);
  if (kind == unknown) {
    // Both addresses come through the symbol table: malloc's is whatever
    // the process binds it to, __libc_malloc's the C library's entry.
    void *(*volatile bound)(size_t) = &malloc;
    void *(*volatile own)(size_t) = &__libc_malloc;
    kind = (own != nullptr && bound == own) ? own_allocator : replaced;
    allocator_kind.store(kind, std::memory_order_relaxed);
  }
  return kind == own_allocator;
}

}  // namespace

extern "C" void *_qalto_fast_calloc(size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  void *p = std::malloc(bytes);
  if (!p) return nullptr;
  if (malloc_is_libc_own()) {
    // The size word lies outside the block the allocator returned; hide
    // the pointer's origin so that the read is not taken for an overrun.
    const unsigned char *block = static_cast<const unsigned char *>(p);
    __asm__("" : "+r"(block));
    uintptr_t header;
    __builtin_memcpy(&header, block - sizeof header, sizeof header);
    if (header & kChunkMapped) return p;
  }
  return _qalto_fast_memset(p, 0, bytes);
}
