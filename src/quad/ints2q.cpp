// Conversions of 32- and 64-bit integers into binary128: always exact, no
// flags; zero gives +0, and the magnitude of the most negative value is
// taken without overflow.

#include "morvat.h"
#include "quad/convert.h"

namespace morvat::quad {
namespace {

// sign * mag for a magnitude of at most 64 bits: 113 bits hold it, so it
// is only shifted so that its leading bit becomes the implicit one, and
// the exponent field (bias + 63 - leading zeros) is added to the high word
// one less, since the leading bit itself adds the last one.
inline void store_word(binary128 *r, uint64_t sign, uint64_t mag) {
  if (__builtin_expect(mag == 0, 0)) {
    store(r, 0, 0);
    return;
  }
  const int z = __builtin_clzll(mag);
  const uint64_t m = mag << z;
  store(r, sign | ((uint64_t(kBias + 62 - z) << kExpShift) + (m >> 15)), m << 49);
}

// The sign and magnitude of a signed word, without a branch.
inline void store_signed(binary128 *r, int64_t x) {
  const uint64_t s = uint64_t(x >> 63);
  store_word(r, s << 63, (uint64_t(x) ^ s) - s);
}

}  // namespace
}  // namespace morvat::quad

using namespace morvat::quad;

extern "C" {
void __itoq(binary128 *r, int32_t x) { store_signed(r, x); }
void __utoq(binary128 *r, uint32_t x) { store_word(r, 0, x); }
void __jtoq(binary128 *r, int64_t x) { store_signed(r, x); }
void __ktoq(binary128 *r, uint64_t x) { store_word(r, 0, x); }
}
