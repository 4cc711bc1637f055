/* A program that replaces malloc with its own allocator, whose blocks are
 * dirty and carry a size word below them with the bit that the C library's
 * allocator uses to mark page-mapped (already zero) blocks. The library's
 * calloc must not trust that word: it must clear every block. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "morvat.h"

static unsigned char arena[1 << 22] __attribute__((aligned(16)));
static size_t used;

void *malloc(size_t n) {
  n = (n + 15) & ~(size_t)15;
  if (used + n + 16 > sizeof arena) return NULL;
  unsigned char *p = arena + used + 16;
  uint64_t header = (uint64_t)(n + 16) | 2; /* looks page-mapped */
  memcpy(p - 8, &header, 8);
  memset(p, 0xEE, n); /* dirty */
  used += n + 16;
  return p;
}
void free(void *p) { (void)p; }
void *calloc(size_t c, size_t s) {
  void *p = malloc(c * s);
  if (p) memset(p, 0, c * s);
  return p;
}
void *realloc(void *old, size_t n) {
  void *p = malloc(n);
  if (p && old) {
    uint64_t header;
    memcpy(&header, (unsigned char *)old - 8, 8);
    size_t had = (size_t)(header & ~(uint64_t)15) - 16;
    memcpy(p, old, had < n ? had : n);
  }
  return p;
}

int main(void) {
  for (size_t bytes = 1; bytes <= 200000; bytes = bytes * 3 + 1) {
    unsigned char *p = _qalto_fast_calloc(bytes, 1);
    if (!p) return 2;
    for (size_t i = 0; i < bytes; ++i)
      if (p[i]) return 1;
  }
  return 0;
}
