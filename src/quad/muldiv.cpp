// The special-operand rules of multiplication and division, shared by both
// builds of each.

#include "quad/muldiv.h"

namespace morvat::quad {
namespace {

// Each class is its own bit, so OR-ing two classes asks whether either operand is in a class, and
// AND-ing them asks whether both are.
enum : unsigned { kZero = 1, kSubnormal = 2, kNormal = 4, kInf = 8, kNan = 16 };

unsigned classify(const binary128 &x) {
  const uint32_t e = exponent(x.hi);
  const bool frac = (x.hi & kFracHi) | x.lo;
  if (e == 0) return frac ? kSubnormal : kZero;
  if (e == kExpMax) return frac ? kNan : kInf;
  return kNormal;
}

}  // namespace

// Rules apply in order: NaN, then infinity (inf*0 gives the default NaN), then zero. Two
// subnormals return tiny to the caller; one subnormal with one normal returns finite.
special mul_special(binary128 *r, const binary128 &a, const binary128 &b, uint64_t sign) {
  const unsigned ca = classify(a), cb = classify(b), both = ca | cb;
  if (both & kNan) {
    propagate_nan(r, a, b);
  } else if (both & kInf) {
    if (both & kZero)
      store_default_nan(r);
    else
      store(r, _infsq[sign_index(sign)]);
  } else if (both & kZero) {
    store(r, _zerosq[sign_index(sign)]);
  } else if (ca == kSubnormal && cb == kSubnormal) {
    return special::tiny;  // far below the smallest subnormal
  } else {
    return special::finite;
  }
  return special::done;
}

special div_special(binary128 *r, const binary128 &a, const binary128 &b, uint64_t sign) {
  const unsigned ca = classify(a), cb = classify(b);
  if ((ca | cb) & kNan) {
    propagate_nan(r, a, b);
  } else if ((ca & cb & (kZero | kInf)) != 0) {
    store_default_nan(r);  // 0/0, inf/inf
  } else if (ca == kInf) {
    // Tested before cb == kZero, so inf/0 gives infinity without raising divide-by-zero.
    store(r, _infsq[sign_index(sign)]);
  } else if (cb == kZero) {
    raise_divbyzero();
    store(r, _infsq[sign_index(sign)]);
  } else if (ca == kZero || cb == kInf) {
    store(r, _zerosq[sign_index(sign)]);
  } else {
    return special::finite;
  }
  return special::done;
}

}  // namespace morvat::quad
