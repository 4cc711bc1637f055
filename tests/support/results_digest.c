/* Prints digests of results that must not depend on the compiler that built
 * the library: binary128 arithmetic in every rounding mode (results and
 * exception flags), MATMUL of every type and transposition (general and
 * blocked kernels) and the complex reductions. Two builds of the library
 * agree bit for bit when their outputs are equal at the same dispatch level.
 * Inputs come from a fixed generator, so the output depends only on the
 * library. */
#include <fenv.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "morvat.h"

static uint64_t rng_state = 0x9e3779b97f4a7c15ull;

static uint64_t next(void) { /* xorshift64* */
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return rng_state * 0x2545f4914f6cdd1dull;
}

typedef struct {
  uint64_t h;
} digest;

static void add_bytes(digest *d, const void *p, size_t n) { /* FNV-1a */
  const unsigned char *b = (const unsigned char *)p;
  for (size_t i = 0; i < n; ++i) d->h = (d->h ^ b[i]) * 0x100000001b3ull;
}

static void print(const char *name, const digest *d) { printf("%-12s %016" PRIx64 "\n", name, d->h); }

/* binary128 operands: random bit patterns, and values near 1 and the
 * special ones (zeros, infinities, NaNs, subnormals, extremes). */
static void quad_operand(morvat_binary128 *q, unsigned i) {
  static const uint64_t special_hi[] = {0,
                                        0x8000000000000000ull,
                                        0x7fff000000000000ull,
                                        0xffff000000000000ull,
                                        0x7fff800000000000ull,
                                        0x0000800000000000ull,
                                        0x7ffeffffffffffffull,
                                        0x3fff000000000000ull,
                                        0x0001000000000000ull};
  uint64_t w[2];
  w[0] = next();
  switch (i % 4) {
    case 0: w[1] = next(); break;
    case 1: w[1] = 0x3ff0000000000000ull + (next() >> 4) % 0x30000000000000ull; break;
    case 2: w[1] = special_hi[next() % (sizeof special_hi / sizeof special_hi[0])]; break;
    default: w[1] = (next() & 0x8000ffffffffffffull) | ((next() % 0x7fff) << 48); break;
  }
  memcpy(q, w, 16);
}

static void quad_digest(void) {
  static const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  digest d = {0xcbf29ce484222325ull};
  for (unsigned m = 0; m < 4; ++m) {
    fesetround(modes[m]);
    for (unsigned i = 0; i < 4000; ++i) {
      morvat_binary128 a, b, c, e, r;
      morvat_complex128 z;
      quad_operand(&a, i);
      quad_operand(&b, i + 1);
      quad_operand(&c, i + 2);
      quad_operand(&e, i + 3);
      feclearexcept(FE_ALL_EXCEPT);
      __addq(&r, &a, &b);
      add_bytes(&d, &r, 16);
      __subq(&r, &a, &b);
      add_bytes(&d, &r, 16);
      __mulq(&r, &a, &b);
      add_bytes(&d, &r, 16);
      __divq(&r, &a, &b);
      add_bytes(&d, &r, 16);
      __cmulq(&z, &a, &b, &c, &e);
      add_bytes(&d, &z, sizeof z);
      __cdivq(&z, &a, &b, &c, &e);
      add_bytes(&d, &z, sizeof z);
      double x = __qtod(&a);
      float f = __qtof(&b);
      add_bytes(&d, &x, sizeof x);
      add_bytes(&d, &f, sizeof f);
      int flags = fetestexcept(FE_ALL_EXCEPT);
      add_bytes(&d, &flags, sizeof flags);
    }
  }
  fesetround(FE_TONEAREST);
  print("binary128", &d);
}

/* Fills n elements with values of mixed magnitude and sign, so that the
 * order of the additions shows in the rounded results. */
static void fill_float(float *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    p[i] = (float)((int64_t)(next() % 2000001) - 1000000) / (float)(1 + next() % 997);
}
static void fill_double(double *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    p[i] = (double)((int64_t)(next() % 2000001) - 1000000) / (double)(1 + next() % 997);
}

typedef void (*matmul_f)(const float *, const float *, float *, uint64_t, uint64_t, uint64_t, uint64_t,
                         uint64_t, uint64_t);
typedef void (*matmul_d)(const double *, const double *, double *, uint64_t, uint64_t, uint64_t, uint64_t,
                         uint64_t, uint64_t);

static const uint64_t kShapes[][3] = {{1, 1, 1},   {3, 5, 7},     {8, 8, 8},    {17, 33, 9},
                                      {64, 3, 65}, {31, 100, 29}, {96, 96, 96}, {130, 70, 121}};

/* C (M x N) = op(A) op(B) with K inner; c = components per element (2 for
 * complex). Leading dimensions exceed the extents. */
static void matmul_float(const char *name, matmul_f fn[4], int c) {
  digest d = {0xcbf29ce484222325ull};
  for (size_t s = 0; s < sizeof kShapes / sizeof kShapes[0]; ++s)
    for (int t = 0; t < 4; ++t) {
      const uint64_t M = kShapes[s][0], K = kShapes[s][1], N = kShapes[s][2];
      const uint64_t lda = (t & 2 ? K : M) + 3, ldb = (t & 1 ? N : K) + 2, ldc = M + 1;
      const uint64_t acols = t & 2 ? M : K, bcols = t & 1 ? K : N;
      float *A = malloc(sizeof(float) * c * lda * acols), *B = malloc(sizeof(float) * c * ldb * bcols),
            *C = malloc(sizeof(float) * c * ldc * N);
      fill_float(A, c * lda * acols);
      fill_float(B, c * ldb * bcols);
      memset(C, 0x5a, sizeof(float) * c * ldc * N);
      fn[t](A, B, C, M, K, N, lda, ldb, ldc);
      add_bytes(&d, C, sizeof(float) * c * ldc * N);
      free(A);
      free(B);
      free(C);
    }
  print(name, &d);
}

static void matmul_double(const char *name, matmul_d fn[4], int c) {
  digest d = {0xcbf29ce484222325ull};
  for (size_t s = 0; s < sizeof kShapes / sizeof kShapes[0]; ++s)
    for (int t = 0; t < 4; ++t) {
      const uint64_t M = kShapes[s][0], K = kShapes[s][1], N = kShapes[s][2];
      const uint64_t lda = (t & 2 ? K : M) + 3, ldb = (t & 1 ? N : K) + 2, ldc = M + 1;
      const uint64_t acols = t & 2 ? M : K, bcols = t & 1 ? K : N;
      double *A = malloc(sizeof(double) * c * lda * acols), *B = malloc(sizeof(double) * c * ldb * bcols),
             *C = malloc(sizeof(double) * c * ldc * N);
      fill_double(A, c * lda * acols);
      fill_double(B, c * ldb * bcols);
      memset(C, 0x5a, sizeof(double) * c * ldc * N);
      fn[t](A, B, C, M, K, N, lda, ldb, ldc);
      add_bytes(&d, C, sizeof(double) * c * ldc * N);
      free(A);
      free(B);
      free(C);
    }
  print(name, &d);
}

/* Complex reductions: products and sums of random and special values. */
static void reduction_digest(void) {
  digest d = {0xcbf29ce484222325ull};
  float f[64], g[64];
  double x[64], y[64];
  for (int op = 1; op <= 3; ++op)
    for (int round = 0; round < 50; ++round) {
      fill_float(f, 64);
      fill_float(g, 64);
      fill_double(x, 64);
      fill_double(y, 64);
      __qalto_simd_reduction_final_array(f, g, 32, 1, 0, op, 20);
      __qalto_simd_reduction_final_array(x, y, 32, 1, 0, op, 21);
      add_bytes(&d, f, sizeof f);
      add_bytes(&d, x, sizeof x);
    }
  print("reductions", &d);
}

int main(void) {
  quad_digest();
  matmul_f r4[4] = {_MATMUL_r4_n_n, _MATMUL_r4_n_t, _MATMUL_r4_t_n, _MATMUL_r4_t_t};
  matmul_d r8[4] = {_MATMUL_r8_n_n, _MATMUL_r8_n_t, _MATMUL_r8_t_n, _MATMUL_r8_t_t};
  matmul_f c4[4] = {_MATMUL_c4_n_n, _MATMUL_c4_n_t, _MATMUL_c4_t_n, _MATMUL_c4_t_t};
  matmul_d c8[4] = {_MATMUL_c8_n_n, _MATMUL_c8_n_t, _MATMUL_c8_t_n, _MATMUL_c8_t_t};
  matmul_float("matmul_r4", r4, 1);
  matmul_double("matmul_r8", r8, 1);
  matmul_float("matmul_c4", c4, 2);
  matmul_double("matmul_c8", c8, 2);
  reduction_digest();
  return 0;
}
