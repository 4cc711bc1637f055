// Restoring long division one bit at a time over arrays of 32-bit words:
// the form whose results the wide division routines must reproduce for
// every input, zero divisors included.
#pragma once

#include <cstdint>
#include <cstring>

namespace morvat_test {

inline void reference_udivmod(uint32_t *q, uint32_t *r, const uint32_t *a, const uint32_t *b, uint32_t w) {
  if (w == 0) return;
  std::memset(q, 0, w * 4);
  std::memset(r, 0, w * 4);
  for (int64_t i = int64_t(w) * 32 - 1; i >= 0; --i) {
    for (uint32_t k = w - 1; k > 0; --k) r[k] = (r[k] << 1) | (r[k - 1] >> 31);
    r[0] <<= 1;
    r[0] |= (a[i / 32] >> (i % 32)) & 1;
    int k = int(w) - 1;
    while (k > 0 && r[k] == b[k]) --k;
    if (r[k] >= b[k]) {
      uint64_t borrow = 0;
      for (uint32_t j = 0; j < w; ++j) {
        const uint64_t d = uint64_t(r[j]) - b[j] - borrow;
        r[j] = uint32_t(d);
        borrow = (d >> 32) & 1;
      }
      q[i / 32] |= 1u << (i % 32);
    }
  }
}

}  // namespace morvat_test
