// Conversions of 32- and 64-bit integers into binary128: always exact, no
// flags; zero gives +0, and the magnitude of the most negative value is
// taken without overflow.

#include "morvat.h"
#include "quad/convert.h"

using namespace morvat::quad;

extern "C" {
void __itoq(binary128 *r, int32_t x) { store_integer(r, sign_of(x), magnitude(x)); }
void __utoq(binary128 *r, uint32_t x) { store_integer(r, 0, x); }
void __jtoq(binary128 *r, int64_t x) { store_integer(r, sign_of(x), magnitude(x)); }
void __ktoq(binary128 *r, uint64_t x) { store_integer(r, 0, x); }
}
