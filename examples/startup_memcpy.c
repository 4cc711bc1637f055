/* A program built for the SSE2/SSE3 level, as the compiler would emit it:
 * the start-up check runs before the program's own code, then copies go
 * through the fast memory entry point.
 *
 *   cc startup_memcpy.c $(pkg-config --cflags --libs morvat) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include <morvat.h>

enum { kFlushToZero = 1 };

int main(void) {
  /* On a processor without the level this prints a fatal report on standard
   * error and ends the process with status 1; here it returns and sets the
   * flush-to-zero mode the program asks for. */
  __qalto_new_proc_init_B(kFlushToZero);
  if (!(_mm_getcsr() & 0x8000)) {
    fputs("the start-up check did not set flush-to-zero\n", stderr);
    return 1;
  }

  /* Sizes from the short straight-line paths to copies larger than the
   * caches, which take the non-temporal path. */
  static const size_t sizes[] = {0, 1, 7, 16, 33, 255, 4096, 100000, 64u << 20};
  size_t largest = sizes[sizeof sizes / sizeof sizes[0] - 1];
  unsigned char *src = malloc(largest + 64), *dst = malloc(largest + 64);
  if (!src || !dst) return 1;
  for (size_t i = 0; i < largest + 64; ++i) src[i] = (unsigned char)(i * 131 + 7);

  for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
    size_t n = sizes[k];
    memset(dst, 0, n + 64);
    /* An odd destination offset, as compiled code often has. */
    if (_qalto_fast_memcpy(dst + 3, src + 1, n) != dst + 3 || memcmp(dst + 3, src + 1, n) != 0 ||
        dst[3 + n] != 0) {
      fprintf(stderr, "_qalto_fast_memcpy of %zu bytes went wrong\n", n);
      return 1;
    }
  }
  free(src);
  free(dst);
  puts("start-up check passed; _qalto_fast_memcpy copied every size");
  return 0;
}
