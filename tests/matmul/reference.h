// Plain loops in the documented order of operations of every MATMUL kernel,
// the oracle of the suite. Written for reading, not for speed: they follow
// the documented loops literally (row blocks, depth blocks, groups of four,
// the blocked kernel's first tail block).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "matmul/matmul_internal.h"

namespace morvat_test {

using morvat::matmul::c4;
using morvat::matmul::c8;
using morvat::matmul::cx;
using u64 = uint64_t;

enum class pr { nn, nt, tn, tt };
inline bool a_t(pr p) { return p == pr::tn || p == pr::tt; }
inline bool b_t(pr p) { return p == pr::nt || p == pr::tt; }

// Element operations: p = a * b; upd(c, a, b) = a * b + c (complex: the
// single-update form (c.re + ar*br) - ai*bi, (c.im + ai*br) + ar*bi).
inline float rmul(float a, float b) { return a * b; }
inline double rmul(double a, double b) { return a * b; }
template <class T>
cx<T> rmul(cx<T> a, cx<T> b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline float radd(float x, float y) { return x + y; }
inline double radd(double x, double y) { return x + y; }
template <class T>
cx<T> radd(cx<T> x, cx<T> y) {
  return {x.re + y.re, x.im + y.im};
}
inline float rupd(float c, float a, float b) { return a * b + c; }
inline double rupd(double c, double a, double b) { return a * b + c; }
template <class T>
cx<T> rupd(cx<T> c, cx<T> a, cx<T> b) {
  return {(c.re + a.re * b.re) - a.im * b.im, (c.im + a.im * b.re) + a.re * b.im};
}

// A matrix view: element (i, j) of op(X) for a stored matrix X.
template <class E>
struct opm {
  const E *x;
  u64 ld;
  bool t;
  E operator()(u64 i, u64 j) const { return t ? x[j + i * ld] : x[i + j * ld]; }
};

// General kernel: C += op(A) op(B).
template <class E>
void ref_general(pr p, const E *A, const E *B, E *C, u64 M, u64 N, u64 K, u64 lda, u64 ldb, u64 ldc) {
  const opm<E> a{A, lda, a_t(p)}, b{B, ldb, b_t(p)};
  auto c = [&](u64 i, u64 j) -> E & { return C[i + j * ldc]; };
  if (p == pr::tt) {
    if (!N || !K) return;
    for (u64 j = 0; j < N; ++j) {
      u64 i = 0;
      for (; i + 4 <= M; i += 4)
        for (u64 r = 0; r < 4; ++r) {
          E s{};
          for (u64 k = 0; k < K; ++k) s = rupd(s, a(i + r, k), b(k, j));
          c(i + r, j) = radd(c(i + r, j), s);
        }
      for (; i < M; ++i) {
        E s{};
        for (u64 k = 0; k < K; ++k) s = rupd(s, a(i, k), b(k, j));
        c(i, j) = radd(s, c(i, j));
      }
    }
    return;
  }
  if (!M || !K || !N) return;
  for (u64 i0 = 0; i0 < M; i0 += 128) {
    const u64 i1 = i0 + 128 < M ? i0 + 128 : M;
    for (u64 k0 = 0; k0 < K; k0 += 128) {
      const u64 k1 = k0 + 128 < K ? k0 + 128 : K;
      for (u64 j = 0; j < N; ++j) {
        if (p == pr::tn) {
          for (u64 i = i0; i < i1; ++i) {
            E s = c(i, j);
            for (u64 k = k0; k < k1; ++k) s = rupd(s, a(i, k), b(k, j));
            c(i, j) = s;
          }
          continue;
        }
        u64 k = k0;
        for (; k + 4 <= k1; k += 4)
          for (u64 i = i0; i < i1; ++i) {
            const E p0 = rmul(a(i, k), b(k, j)), p1 = rmul(a(i, k + 1), b(k + 1, j)),
                    p2 = rmul(a(i, k + 2), b(k + 2, j)), p3 = rmul(a(i, k + 3), b(k + 3, j));
            c(i, j) = radd(radd(radd(p1, p3), radd(p0, p2)), c(i, j));
          }
        for (; k < k1; ++k)
          for (u64 i = i0; i < i1; ++i) c(i, j) = rupd(c(i, j), a(i, k), b(k, j));
      }
    }
  }
}

template <class E>
void ref_clear(E *C, u64 M, u64 N, u64 ldc) {
  for (u64 j = 0; j < N; ++j)
    for (u64 i = 0; i < M; ++i) C[i + j * ldc] = E{};
}

// Matrix-vector kernel of a pair for column j of op(B): y = op(A) x from zero.
inline void ref_mv(pr p, const double *A, const double *B, double *y, u64 M, u64 K, u64 lda, u64 ldb, u64 j) {
  const opm<double> a{A, lda, a_t(p)}, b{B, ldb, b_t(p)};
  for (u64 i = 0; i < M; ++i) y[i] = 0;
  if (!a_t(p)) {
    for (u64 k = 0; k < K; ++k)
      for (u64 i = 0; i < M; ++i) y[i] = b(k, j) * a(i, k) + y[i];
  } else {
    for (u64 i = 0; i < M; ++i) {
      double s = y[i];
      for (u64 k = 0; k < K; ++k) s = s + b(k, j) * a(i, k);
      y[i] = s;
    }
  }
}

// The blocked double-precision kernel: C = op(A) op(B).
inline void ref_blocked(pr p, const double *A, const double *B, double *C, u64 M, u64 N, u64 K, u64 lda,
                        u64 ldb, u64 ldc) {
  ref_clear(C, M, N, ldc);
  if (M < 34 || K < 38 || N < 38) {
    ref_general(p, A, B, C, M, N, K, lda, ldb, ldc);
    return;
  }
  const opm<double> a{A, lda, a_t(p)}, b{B, ldb, b_t(p)};
  auto a_at = [&](u64 i, u64 k) { return a_t(p) ? A + k + i * lda : A + i + k * lda; };
  auto b_at = [&](u64 k, u64 j) { return b_t(p) ? B + j + k * ldb : B + k + j * ldb; };
  const u64 M4 = M / 4 * 4, N4 = N / 4 * 4, e = K % 112;
  // Blocks as (first k, depth): the tail block first, then the full ones.
  std::vector<std::pair<u64, u64>> blocks;
  blocks.push_back(e ? std::pair<u64, u64>{K - e, e} : std::pair<u64, u64>{K - 112, 112});
  for (u64 k0 = 0; k0 < blocks[0].first; k0 += 112) blocks.push_back({k0, 112});
  for (size_t bi = 0; bi < blocks.size(); ++bi) {
    const auto [k0, d] = blocks[bi];
    for (u64 j = 0; j < N4; ++j) {
      for (u64 i = 0; i < M4; ++i) {
        double s = 0;
        for (u64 k = k0; k < k0 + d; ++k) s = s + a(i, k) * b(k, j);
        C[i + j * ldc] = bi == 0 ? s : s + C[i + j * ldc];
      }
    }
    if (M4 < M) ref_general(p, a_at(M4, k0), b_at(k0, 0), C + M4, M - M4, N4, d, lda, ldb, ldc);
  }
  for (u64 j = N4; j < N; ++j) ref_mv(p, A, B, C + j * ldc, M, K, lda, ldb, j);
}

// Bit-identical, except that any NaN matches any NaN: the operand order of
// a commutative operation may pick a different payload.
template <class T>
bool same_real(T x, T y) {
  if (x != x && y != y) return true;
  return std::memcmp(&x, &y, sizeof x) == 0;
}
inline bool same(float x, float y) { return same_real(x, y); }
inline bool same(double x, double y) { return same_real(x, y); }
template <class T>
bool same(cx<T> x, cx<T> y) {
  return same_real(x.re, y.re) && same_real(x.im, y.im);
}

}  // namespace morvat_test
