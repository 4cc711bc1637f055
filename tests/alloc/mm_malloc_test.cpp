// Aligned allocation: every power-of-two alignment, the block address kept
// before the result, and the requests that must come back as null.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "morvat.h"

namespace {

TEST(MmMalloc, EveryPowerOfTwoAlignment) {
  for (uint64_t align = 1; align <= 4096; align *= 2) {
    const uint64_t want = align < 8 ? 8 : align;
    for (uint64_t size : {0, 1, 100, 4097}) {
      auto *p = static_cast<unsigned char *>(_mm_malloc(size, align));
      ASSERT_NE(p, nullptr) << size << " aligned to " << align;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % want, 0u) << size << " aligned to " << align;
      // The C library's block lies below, at most 8 + align bytes away.
      const uintptr_t block = reinterpret_cast<uintptr_t *>(p)[-1];
      EXPECT_LE(block + 8, reinterpret_cast<uintptr_t>(p));
      EXPECT_LE(reinterpret_cast<uintptr_t>(p) - block, 8 + want);
      std::memset(p, 0x5A, size);  // all of it usable (AddressSanitizer checks)
      _mm_free(p);
    }
  }
}

TEST(MmMalloc, RequestsThatCannotBeMet) {
  const struct {
    uint64_t size, align;
    int error;
  } cases[] = {
      {UINT64_MAX - 7, 8, ENOMEM},  // 2^64 - 8 + 8 + 8 wraps
      {UINT64_MAX - 4096 - 7, 4096, ENOMEM},
      {100, uint64_t(1) << 63, ENOMEM},  // fits in 64 bits, not in memory
      {100, 0, EINVAL},
      {100, 3, EINVAL},
      {100, 48, EINVAL},
      {100, UINT64_MAX, EINVAL},
  };
  for (const auto &c : cases) {
    errno = 0;
    EXPECT_EQ(_mm_malloc(c.size, c.align), nullptr) << c.size << " aligned to " << c.align;
    EXPECT_EQ(errno, c.error) << c.size << " aligned to " << c.align;
  }
  _mm_free(nullptr);
}

}  // namespace
