// _qalto_fast_memcmp: a plain comparison, exactly -1, 0 or +1.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvat.h"

namespace {

uint64_t load64(const unsigned char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Byte-swapped, the byte at the lower address is the most significant: the
// words then order as their first differing bytes do.
int order(uint64_t a, uint64_t b) { return __builtin_bswap64(a) < __builtin_bswap64(b) ? -1 : 1; }

uint32_t load32(const unsigned char *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

int order32(uint32_t a, uint32_t b) { return __builtin_bswap32(a) < __builtin_bswap32(b) ? -1 : 1; }

}  // namespace

extern "C" int _qalto_fast_memcmp(const void *a, const void *b, size_t n) {
  if (n == 0 || a == b) return 0;
  auto *pa = static_cast<const unsigned char *>(a);
  auto *pb = static_cast<const unsigned char *>(b);
  if (n >= 8) {
    size_t i = 0;
    // Four words at a time while they are equal: one test per 32 bytes.
    for (; i + 32 <= n; i += 32) {
      uint64_t x = 0;
      for (size_t k = 0; k < 32; k += 8) x |= load64(pa + i + k) ^ load64(pb + i + k);
      if (x != 0) break;
    }
    for (; i + 8 <= n; i += 8) {
      uint64_t wa = load64(pa + i), wb = load64(pb + i);
      if (wa != wb) return order(wa, wb);
    }
    // The last n mod 8 bytes as one word ending at the end: the bytes it
    // shares with the word before are equal, so its order is theirs.
    if (i != n) {
      uint64_t wa = load64(pa + n - 8), wb = load64(pb + n - 8);
      if (wa != wb) return order(wa, wb);
    }
    return 0;
  }
  if (n >= 4) {  // 4 to 7 bytes: two 4-byte pieces, the second ending at the end
    uint32_t wa = load32(pa), wb = load32(pb);
    if (wa != wb) return order32(wa, wb);
    wa = load32(pa + n - 4), wb = load32(pb + n - 4);
    return wa == wb ? 0 : order32(wa, wb);
  }
  for (size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return pa[i] > pb[i] ? 1 : -1;
  return 0;
}
