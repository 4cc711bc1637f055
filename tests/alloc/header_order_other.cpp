// The compiler's <mm_malloc.h> before the interface header: its inline
// _mm_malloc and _mm_free stand, and the header still compiles.

#include <immintrin.h>

#include "morvat.h"

void *compiler_first_mm_malloc(uint64_t size, uint64_t align) { return _mm_malloc(size, align); }
void compiler_first_mm_free(void *p) { _mm_free(p); }
