// The micro-kernel with 512-bit vectors. Its A panel holds 8-row groups
// (pack_a8: for each k the eight values of the group's rows, rows past the
// packed count and depths past `depth` zero), so that one load gives eight
// rows; B is the 4-column panel of the other kernels, each value broadcast.
// A tile is three row groups (24 rows) by two column groups (8 columns):
// 24 independent accumulators cover the latency of the separate multiply
// and add, each A load feeds eight multiplies and each broadcast three, and
// 24 + 3 + 1 registers leave room for the products in the 32 of AVX-512.
// The per-element chain is the one of every micro-kernel: s = 0;
// s = s + a * b for each k in order; C = s or C = s + C.
#include <immintrin.h>

#include "matmul/matmul_internal.h"

namespace morvat::matmul {
namespace {

// G row groups of 8 by Q columns (Q = 4 or 8: one or two B column groups,
// the second 4 * kp further on).
// A's group g at depth k is at a + g * astride + k * ak: the packed panel
// (astride 8 * kp, ak 8) or A itself (astride 8, ak lda), where the last
// group's lanes outside `aload` are not read. kn depths are summed (kp, or
// the true depth when A is read in place: the packed zeros add nothing).
template <int G, int Q, bool InA, bool InB>
inline void tile(const double *a, u64 astride, u64 ak, __mmask8 aload, const double *b, u64 bgroup, u64 bk,
                 u64 bq, u64 kn, double *c, u64 ldc, __mmask8 last, bool accumulate) {
// The tile of C is written last: ask for its lines now.
#pragma GCC unroll 8
  for (int q = 0; q < Q; ++q) {
    _mm_prefetch(reinterpret_cast<const char *>(c + q * ldc), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(c + q * ldc + 8 * G - 1), _MM_HINT_T0);
  }
  __m512d s[G][Q];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g)
#pragma GCC unroll 8
    for (int q = 0; q < Q; ++q) s[g][q] = _mm512_setzero_pd();
  // Column q at depth k: b + (q / 4) * bgroup + k * bk + (q % 4) * bq; the
  // packed panel has bk 4 and bq 1.
  if (!InB) bk = 4, bq = 1;
  const double *b1 = b + bgroup;
#pragma GCC unroll 2
  for (u64 k = 0; k < kn; ++k) {
    __m512d av[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
      if (!InA)
        av[g] = _mm512_load_pd(a + g * astride + 8 * k);
      else if (g == G - 1)
        av[g] = _mm512_maskz_loadu_pd(aload, a + g * astride + ak * k);
      else
        av[g] = _mm512_loadu_pd(a + g * astride + ak * k);
#pragma GCC unroll 8
    for (int q = 0; q < Q; ++q) {
      const __m512d bv = _mm512_set1_pd(q < 4 ? b[bk * k + bq * q] : b1[bk * k + bq * (q - 4)]);
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) s[g][q] = _mm512_add_pd(s[g][q], _mm512_mul_pd(av[g], bv));
    }
  }
  // Masked moves only where the last group is a half one: the plain ones
  // issue faster.
  if (last == 0xff) {
#pragma GCC unroll 8
    for (int q = 0; q < Q; ++q)
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        double *cp = c + q * ldc + 8 * g;
        __m512d v = s[g][q];
        if (accumulate) v = _mm512_add_pd(v, _mm512_loadu_pd(cp));
        _mm512_storeu_pd(cp, v);
      }
    return;
  }
#pragma GCC unroll 8
  for (int q = 0; q < Q; ++q)
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      const __mmask8 mask = g == G - 1 ? last : __mmask8(0xff);
      double *cp = c + q * ldc + 8 * g;
      __m512d v = s[g][q];
      if (accumulate) v = _mm512_add_pd(v, _mm512_maskz_loadu_pd(mask, cp));
      _mm512_mask_storeu_pd(cp, mask, v);
    }
}

template <int Q, bool InA, bool InB>
inline void column_tiles(u64 groups, const double *ap8, u64 astride, u64 ak, __mmask8 aload, const double *b,
                         u64 bgroup, u64 bk, u64 bq, u64 kn, double *cc, u64 ldc, __mmask8 tail,
                         bool accumulate) {
  u64 g = 0;
  for (; g + 3 <= groups; g += 3) {
    const bool end = g + 3 == groups;
    tile<3, Q, InA, InB>(ap8 + g * astride, astride, ak, end ? aload : 0xff, b, bgroup, bk, bq, kn,
                         cc + 8 * g, ldc, end ? tail : 0xff, accumulate);
  }
  if (groups - g == 2)
    tile<2, Q, InA, InB>(ap8 + g * astride, astride, ak, aload, b, bgroup, bk, bq, kn, cc + 8 * g, ldc, tail,
                         accumulate);
  else if (groups - g == 1)
    tile<1, Q, InA, InB>(ap8 + g * astride, astride, ak, aload, b, bgroup, bk, bq, kn, cc + 8 * g, ldc, tail,
                         accumulate);
}

template <bool InA, bool InB>
void sweep(u64 m, u64 n, u64 kn, const double *a, u64 astride, u64 ak, __mmask8 aload, const double *b,
           u64 bgroup, u64 bk, u64 bq, double *c, u64 ldc, bool accumulate) {
  const u64 groups = (m + 7) / 8, cgs = n / 4;
  const __mmask8 tail = m % 8 ? __mmask8(0x0f) : __mmask8(0xff);
  u64 cg = 0;
  for (; cg + 2 <= cgs; cg += 2)
    column_tiles<8, InA, InB>(groups, a, astride, ak, aload, b + cg * bgroup, bgroup, bk, bq, kn,
                              c + 4 * cg * ldc, ldc, tail, accumulate);
  if (cg < cgs)
    column_tiles<4, InA, InB>(groups, a, astride, ak, aload, b + cg * bgroup, bgroup, bk, bq, kn,
                              c + 4 * cg * ldc, ldc, tail, accumulate);
  _mm256_zeroupper();
}

// Several K blocks of one tile in a row, the first `d0` deep and the others
// kBlockDepth deep, packed one after another (group strides astride and
// bgroup cover them all): each block's sum starts from zero and is then
// added into C, so the tile of C stays in the level-1 cache from one block
// to the next instead of being read and written once per block.
template <int G, int Q>
inline void tile_blocks(const double *a, u64 astride, const double *b, u64 bgroup, u64 d0, u64 blocks,
                        double *c, u64 ldc, __mmask8 last, bool accumulate) {
  u64 off = 0;
  for (u64 j = 0; j < blocks; ++j) {
    const u64 kn = j ? kBlockDepth : d0;
    tile<G, Q, false, false>(a + 8 * off, astride, 8, 0xff, b + 4 * off, bgroup, 4, 1, kn, c, ldc, last,
                             accumulate || j);
    off += kn;
  }
}

template <int Q>
inline void column_tiles_blocks(u64 groups, const double *ap8, u64 astride, const double *b, u64 bgroup,
                                u64 d0, u64 blocks, double *cc, u64 ldc, __mmask8 tail, bool accumulate) {
  u64 g = 0;
  for (; g + 3 <= groups; g += 3)
    tile_blocks<3, Q>(ap8 + g * astride, astride, b, bgroup, d0, blocks, cc + 8 * g, ldc,
                      g + 3 == groups ? tail : 0xff, accumulate);
  if (groups - g == 2)
    tile_blocks<2, Q>(ap8 + g * astride, astride, b, bgroup, d0, blocks, cc + 8 * g, ldc, tail, accumulate);
  else if (groups - g == 1)
    tile_blocks<1, Q>(ap8 + g * astride, astride, b, bgroup, d0, blocks, cc + 8 * g, ldc, tail, accumulate);
}

// The 8 x 8 block at s (rows ld apart) transposed into d (rows of 8).
inline void transpose8(const double *s, u64 ld, double *d) {
  __m512d r[8], t[8];
#pragma GCC unroll 8
  for (int x = 0; x < 8; ++x) r[x] = _mm512_loadu_pd(s + x * ld);
  // Pairs, then quadruples, then halves swap places; only moves.
  const __m512i lo2 = _mm512_set_epi64(14, 6, 12, 4, 10, 2, 8, 0),
                hi2 = _mm512_set_epi64(15, 7, 13, 5, 11, 3, 9, 1);
#pragma GCC unroll 4
  for (int x = 0; x < 8; x += 2) {
    t[x] = _mm512_permutex2var_pd(r[x], lo2, r[x + 1]);
    t[x + 1] = _mm512_permutex2var_pd(r[x], hi2, r[x + 1]);
  }
  const __m512i lo4 = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0),
                hi4 = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
#pragma GCC unroll 2
  for (int x = 0; x < 8; x += 4) {
    r[x] = _mm512_permutex2var_pd(t[x], lo4, t[x + 2]);
    r[x + 1] = _mm512_permutex2var_pd(t[x + 1], lo4, t[x + 3]);
    r[x + 2] = _mm512_permutex2var_pd(t[x], hi4, t[x + 2]);
    r[x + 3] = _mm512_permutex2var_pd(t[x + 1], hi4, t[x + 3]);
  }
  const __m512i lo8 = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0),
                hi8 = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
#pragma GCC unroll 4
  for (int x = 0; x < 4; ++x) {
    _mm512_store_pd(d + 8 * x, _mm512_permutex2var_pd(r[x], lo8, r[x + 4]));
    _mm512_store_pd(d + 8 * (x + 4), _mm512_permutex2var_pd(r[x], hi8, r[x + 4]));
  }
}

}  // namespace

void pack_a8(bool transposed, u64 rows, u64 depth, const double *src, u64 ld, double *dst) {
  const u64 kp = (depth + 3) & ~u64(3), groups = ((rows & ~u64(3)) + 7) / 8;
  pack_a8_strided(transposed, rows, depth, src, ld, dst, 8 * kp);
  for (u64 g = 0; g < groups; ++g)
    for (u64 k = depth; k < kp; ++k) _mm512_store_pd(dst + g * 8 * kp + 8 * k, _mm512_setzero_pd());
}

void pack_a8_strided(bool transposed, u64 rows, u64 depth, const double *src, u64 ld, double *dst,
                     u64 gstride) {
  const u64 r4 = rows & ~u64(3), groups = (r4 + 7) / 8;
  const u64 si = transposed ? ld : 1, sk = transposed ? 1 : ld;
  for (u64 g = 0; g < groups; ++g) {
    double *d = dst + g * gstride;
    const u64 valid = r4 - 8 * g < 8 ? r4 - 8 * g : 8;
    const double *s = src + 8 * g * si;
    u64 k = 0;
    if (valid == 8 && !transposed) {
      for (; k < depth; ++k) _mm512_store_pd(d + 8 * k, _mm512_loadu_pd(s + k * sk));
    } else if (valid == 8) {
      // Row i of op(A) is a stored column: 8 x 8 blocks turned over.
      for (; k + 8 <= depth; k += 8) transpose8(s + k, ld, d + 8 * k);
    }
    for (; k < depth; ++k)
      for (u64 q = 0; q < 8; ++q) d[8 * k + q] = q < valid ? s[q * si + k * sk] : 0.0;
  }
}

void dinner_avx512(u64 m, u64 n, u64 kp, const double *ap8, const double *bp, double *c, u64 ldc,
                   bool accumulate) {
  sweep<false, false>(m, n, kp, ap8, 8 * kp, 8, 0xff, bp, 4 * kp, 4, 1, c, ldc, accumulate);
}

void dinner_avx512_blocks(u64 m, u64 n, u64 d0, u64 blocks, const double *ap8, const double *bp, double *c,
                          u64 ldc, bool accumulate) {
  const u64 depth = d0 + (blocks - 1) * kBlockDepth, groups = (m + 7) / 8, cgs = n / 4;
  const u64 astride = 8 * depth, bgroup = 4 * depth;
  const __mmask8 tail = m % 8 ? __mmask8(0x0f) : __mmask8(0xff);
  u64 cg = 0;
  for (; cg + 2 <= cgs; cg += 2)
    column_tiles_blocks<8>(groups, ap8, astride, bp + cg * bgroup, bgroup, d0, blocks, c + 4 * cg * ldc, ldc,
                           tail, accumulate);
  if (cg < cgs)
    column_tiles_blocks<4>(groups, ap8, astride, bp + cg * bgroup, bgroup, d0, blocks, c + 4 * cg * ldc, ldc,
                           tail, accumulate);
  _mm256_zeroupper();
}

void dinner_avx512_direct(u64 m, u64 n, u64 depth, const double *a, u64 astride, u64 ak, bool a_in_place,
                          const double *b, u64 bgroup, u64 bk, u64 bq, bool b_in_place, double *c, u64 ldc,
                          bool accumulate) {
  // m is a multiple of 4: a last half group of A in place reads only its
  // four rows. The packed zeros past `depth` add nothing, so only the true
  // depths are summed.
  const __mmask8 aload = a_in_place && m % 8 ? 0x0f : 0xff;
  if (a_in_place && b_in_place)
    sweep<true, true>(m, n, depth, a, astride, ak, aload, b, bgroup, bk, bq, c, ldc, accumulate);
  else if (a_in_place)
    sweep<true, false>(m, n, depth, a, astride, ak, aload, b, bgroup, bk, bq, c, ldc, accumulate);
  else if (b_in_place)
    sweep<false, true>(m, n, depth, a, astride, ak, aload, b, bgroup, bk, bq, c, ldc, accumulate);
  else
    sweep<false, false>(m, n, depth, a, astride, ak, aload, b, bgroup, bk, bq, c, ldc, accumulate);
}

void pack_b4(bool transposed, u64 depth, u64 cols, const double *src, u64 ld, double *dst) {
  const u64 kp = (depth + 3) & ~u64(3);
  pack_b4_strided(transposed, depth, cols, src, ld, dst, 4 * kp);
  for (u64 g = 0; g < cols / 4; ++g)
    for (u64 k = depth; k < kp; ++k) _mm256_storeu_pd(dst + g * 4 * kp + 4 * k, _mm256_setzero_pd());
  _mm256_zeroupper();
}

void pack_b4_strided(bool transposed, u64 depth, u64 cols, const double *src, u64 ld, double *dst,
                     u64 gstride) {
  const u64 groups = cols / 4;
  for (u64 g = 0; g < groups; ++g) {
    double *d = dst + g * gstride;
    u64 k = 0;
    if (transposed) {
      // The four columns at one depth are contiguous.
      const double *s = src + 4 * g;
      for (; k < depth; ++k) _mm256_storeu_pd(d + 4 * k, _mm256_loadu_pd(s + k * ld));
    } else {
      // Four stored columns, 4 x 4 blocks turned over (only moves).
      const double *s = src + 4 * g * ld;
      for (; k + 4 <= depth; k += 4) {
        const __m256d r0 = _mm256_loadu_pd(s + k), r1 = _mm256_loadu_pd(s + ld + k),
                      r2 = _mm256_loadu_pd(s + 2 * ld + k), r3 = _mm256_loadu_pd(s + 3 * ld + k);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1),
                      t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        _mm256_storeu_pd(d + 4 * k, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_storeu_pd(d + 4 * k + 4, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_storeu_pd(d + 4 * k + 8, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_storeu_pd(d + 4 * k + 12, _mm256_permute2f128_pd(t1, t3, 0x31));
      }
      for (; k < depth; ++k)
        for (u64 q = 0; q < 4; ++q) d[4 * k + q] = s[q * ld + k];
    }
  }
  _mm256_zeroupper();
}

}  // namespace morvat::matmul
