// The rare paths of the rounding unit (overflow, results below the normal
// range), the NaN rule and the constant tables.

#include "quad/round.h"

namespace morvat::quad {

extern "C" {
alignas(16) const binary128 _zerosq[2] = {{0, 0}, {0, kSign}};
alignas(16) const binary128 _infsq[2] = {{0, 0x7fff000000000000}, {0, 0xffff000000000000}};
alignas(16) const binary128 _maxnumq[2] = {{~0ull, 0x7ffeffffffffffff}, {~0ull, 0xfffeffffffffffff}};
alignas(16) const binary128 QNaNIndefiniteq = {0, 0xffff800000000000};
}

void propagate_nan(binary128 *r, const binary128 &a, const binary128 &b) {
  const bool a_nan = is_nan(a), b_nan = is_nan(b);
  const binary128 *pick;
  if (!b_nan) {
    pick = &a;
  } else if (!a_nan) {
    pick = &b;
  } else if (bool(a.hi & kQuiet) != bool(b.hi & kQuiet)) {
    pick = (a.hi & kQuiet) ? &a : &b;
  } else {
    const uint64_t ma = a.hi & ~kSign, mb = b.hi & ~kSign;
    if (ma != mb)
      pick = ma > mb ? &a : &b;
    else if (a.lo != b.lo)
      pick = a.lo > b.lo ? &a : &b;
    else
      pick = (a.hi & kSign) ? &a : &b;
  }
  const bool signaling = is_signaling(a) || is_signaling(b);
  const binary128 v = *pick;
  store(r, v.hi | kQuiet, v.lo);
  if (signaling) raise_invalid();
}

void store_default_nan(binary128 *r) {
  store(r, QNaNIndefiniteq);
  raise_invalid();
}

void store_overflow(binary128 *r, uint64_t sign, rounding mode) {
  raise_overflow();
  const bool to_max =
      mode == rounding::zero || (mode == rounding::up && sign) || (mode == rounding::down && !sign);
  store(r, (to_max ? _maxnumq : _infsq)[sign_index(sign)]);
}

template <class Limb>
void round_pack_edge(binary128 *r, uint64_t sign, int32_t E, uint64_t hi, uint64_t lo, uint64_t round) {
  wide<Limb> x = wide<Limb>::make(hi, lo, round);
  const rounding mode = rounding_mode();
  // The decision on the significand as it stands, before any shift.
  const bool up = round_up(x, sign, mode);
  const bool all_ones = x.hi() == (kImplicit << 1) - 1 && x.lo() == ~0ull;
  if (E >= 32765) {
    if (E > 32765 || (all_ones && up)) {
      store_overflow(r, sign, mode);
      return;
    }
  } else {
    // Below the normal range. Tininess is judged after rounding: a value
    // that would round up to the smallest normal number at full precision
    // is not tiny.
    const bool not_tiny = E == -1 && all_ones && up;
    x = x.shr_sticky(unsigned(-int64_t(E)) > 255 ? 255 : unsigned(-E));
    E = 0;
    if (!x.round_zero()) {
      if (not_tiny)
        raise_inexact();
      else
        raise_underflow();
    }
  }
  if (x.round_zero()) {
    store(r, sign | (x.hi() + (uint64_t(uint32_t(E)) << kExpShift)), x.lo());
    return;
  }
  if (E >= 32765) raise_inexact();
  round_inexact(r, sign, E, x, mode);
}

template void round_pack_edge<uint64_t>(binary128 *, uint64_t, int32_t, uint64_t, uint64_t, uint64_t);
template void round_pack_edge<uint32_t>(binary128 *, uint64_t, int32_t, uint64_t, uint64_t, uint64_t);

}  // namespace morvat::quad
