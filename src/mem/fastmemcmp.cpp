// _qalto_fast_memcmp: a plain comparison, exactly -1, 0 or +1.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvat.h"

extern "C" int _qalto_fast_memcmp(const void *a, const void *b, size_t n) {
  if (n == 0 || a == b) return 0;
  auto *pa = static_cast<const unsigned char *>(a);
  auto *pb = static_cast<const unsigned char *>(b);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, pa + i, 8);
    std::memcpy(&wb, pb + i, 8);
    if (wa != wb) return __builtin_bswap64(wa) < __builtin_bswap64(wb) ? -1 : 1;
  }
  for (; i < n; ++i)
    if (pa[i] != pb[i]) return pa[i] > pb[i] ? 1 : -1;
  return 0;
}
