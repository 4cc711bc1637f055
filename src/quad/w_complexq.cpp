// Complex binary128 arithmetic, equality and conversions, composed of the
// scalar routines in a fixed order of operations so that every special
// value and flag is the one the scalar operations give (no scaling, no
// recovery of infinities). Each operand comes as two pointers (real and
// imaginary part); every result is computed into locals before it is
// stored, so the result may be the same object as either operand.

#include <cstring>

#include "morvat.h"
#include "quad/quad.h"

using morvat::quad::binary128;
using cq = morvat_complex128;

namespace {

alignas(16) constexpr binary128 kOne = {0, 0x3fff000000000000};

inline void store_both(cq *r, const binary128 &re, const binary128 &im) {
  r->re = re;
  r->im = im;
}
// A scalar converted into the real part, with +0 as the imaginary part.
template <class T, void (*Convert)(binary128 *, T)>
inline void real_part(cq *r, T x) {
  binary128 re;
  Convert(&re, x);
  store_both(r, re, binary128{0, 0});
}
inline bool same_bits(const binary128 *a, const binary128 *b) {
  return ((a->lo ^ b->lo) | (a->hi ^ b->hi)) == 0;
}

}  // namespace

extern "C" {
void __caddq(cq *r, const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  binary128 re, im;
  __addq(&re, are, bre);
  __addq(&im, aim, bim);
  store_both(r, re, im);
}

void __csubq(cq *r, const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  binary128 re, im;
  __subq(&re, are, bre);
  __subq(&im, aim, bim);
  store_both(r, re, im);
}

void __cmulq(cq *r, const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  binary128 rr, ri, ii, ir, re, im;
  __mulq(&rr, are, bre);
  __mulq(&ri, are, bim);
  __mulq(&ii, aim, bim);
  __mulq(&ir, aim, bre);
  __subq(&re, &rr, &ii);
  __addq(&im, &ri, &ir);
  store_both(r, re, im);
}

void __cdivq(cq *r, const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  binary128 t1, t2, d, rec, p1, p2, p3, p4, nre, nim, re, im;
  __mulq(&t1, bre, bre);
  __mulq(&t2, bim, bim);
  __addq(&d, &t1, &t2);
  __divq(&rec, &kOne, &d);
  __mulq(&p1, are, bre);
  __mulq(&p2, aim, bim);
  __mulq(&p3, aim, bre);
  __mulq(&p4, are, bim);
  __addq(&nre, &p1, &p2);
  __subq(&nim, &p3, &p4);
  __mulq(&re, &nre, &rec);
  __mulq(&im, &nim, &rec);
  store_both(r, re, im);
}

// Both sign bits inverted; no classification, no flags.
void __cnegq(cq *r, const binary128 *are, const binary128 *aim) {
  binary128 re, im;
  __negq(&re, are);
  __negq(&im, aim);
  store_both(r, re, im);
}

// By value: the imaginary parts are compared only when the real parts
// decide nothing.
int32_t __ceqq(const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  return __eqq(are, bre) && __eqq(aim, bim);
}
int32_t __cneq(const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  return __neq(are, bre) || __neq(aim, bim);
}

// By bit pattern: +0 differs from -0, a NaN equals an identical NaN.
int32_t a_ceqq(const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  return same_bits(are, bre) && same_bits(aim, bim);
}
int32_t a_cneq(const binary128 *are, const binary128 *aim, const binary128 *bre, const binary128 *bim) {
  return !a_ceqq(are, aim, bre, bim);
}

// Out of complex binary128: the real part, or both parts.
void a_cqtoq(binary128 *r, const cq *x) { *r = x->re; }
double a_cqtod(const cq *x) { return __qtod(&x->re); }
float a_cqtof(const cq *x) { return __qtof(&x->re); }
int32_t a_cqtoi(const cq *x) { return __qtoi(&x->re, 0); }
int64_t a_cqtoj(const cq *x) { return __qtoj(&x->re, 0); }
// The caller keeps the low 16 or 8 bits of the 32-bit result.
int32_t a_cqtos(const cq *x) { return __qtoi(&x->re, 0); }
int32_t a_cqtoch(const cq *x) { return __qtoi(&x->re, 0); }
void a_cqtocd(double *r, const cq *x) {
  const double re = __qtod(&x->re), im = __qtod(&x->im);
  r[0] = re;
  r[1] = im;
}
void a_cqtoc(float *r, const cq *x) {
  const float re = __qtof(&x->re), im = __qtof(&x->im);
  r[0] = re;
  r[1] = im;
}

// Into complex binary128: the value as the real part, +0 as the imaginary.
void a_qtocq(cq *r, const binary128 *x) { store_both(r, *x, binary128{0, 0}); }
void a_dtocq(cq *r, double x) { real_part<double, __dtoq>(r, x); }
void a_ftocq(cq *r, float x) { real_part<float, __ftoq>(r, x); }
void a_itocq(cq *r, int32_t x) { real_part<int32_t, __itoq>(r, x); }
void a_jtocq(cq *r, int64_t x) { real_part<int64_t, __jtoq>(r, x); }
void a_cdtocq(cq *r, const double *x) {
  binary128 re, im;
  __dtoq(&re, x[0]);
  __dtoq(&im, x[1]);
  store_both(r, re, im);
}
void a_ctocq(cq *r, const float *x) {
  binary128 re, im;
  __ftoq(&re, x[0]);
  __ftoq(&im, x[1]);
  store_both(r, re, im);
}
}
