// The interface header and the compiler's <mm_malloc.h> (through
// <immintrin.h>) in either order: with the library's header first, its
// _mm_malloc and _mm_free are the ones called. The other order is
// header_order_other.cpp, which only has to compile.

#include "morvat.h"

#include <immintrin.h>

#include <gtest/gtest.h>

#include <cstdint>

void *compiler_first_mm_malloc(uint64_t size, uint64_t align);  // header_order_other.cpp
void compiler_first_mm_free(void *p);

namespace {

TEST(MmMallocHeader, LibraryHeaderFirstCallsTheLibrary) {
  void *p = _mm_malloc(100, 64);
  ASSERT_NE(p, nullptr);
  // Only the library keeps the C library's block address right below.
  const uintptr_t block = static_cast<uintptr_t *>(p)[-1];
  EXPECT_LE(reinterpret_cast<uintptr_t>(p) - block, 8u + 64u);
  _mm_free(p);
}

TEST(MmMallocHeader, CompilerHeaderFirstStillWorks) {
  void *p = compiler_first_mm_malloc(100, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  compiler_first_mm_free(p);
}

}  // namespace
