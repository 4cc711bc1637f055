// The bodies behind _qalto_fast_memcmp: one per vector width, chosen once
// by the entry point (fastmemcmp.S). Every one returns exactly -1, 0 or +1,
// ordering the blocks by their first differing byte as unsigned numbers,
// and reads nothing for a count of 0 or equal pointers.
//
// Shape of each body: counts below one vector by word pairs; then
// overlapping vector pairs by size class (the pieces of a class start at
// the start or end at the end, so every byte is read and none outside the
// blocks); longer blocks by a loop of four vectors a turn and four vectors
// ending at the end. Bytes compared twice by overlapping pieces are equal
// by then, so the first unequal piece holds the first difference. Within a
// piece the difference is found with a byte mask and a bit scan.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mem/fast_mem_ops.h"

namespace {

using u8 = unsigned char;

template <class T>
T load(const u8 *p) {
  T w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline int order(uint64_t a, uint64_t b) { return a < b ? -1 : 1; }

// 1 to 15 bytes. Byte-swapped, the byte at the lower address is the most
// significant, so the words order as their first differing bytes do.
inline int compare_short(const u8 *a, const u8 *b, size_t n) {
  if (n >= 8) {
    uint64_t x = __builtin_bswap64(load<uint64_t>(a)), y = __builtin_bswap64(load<uint64_t>(b));
    if (x != y) return order(x, y);
    x = __builtin_bswap64(load<uint64_t>(a + n - 8)), y = __builtin_bswap64(load<uint64_t>(b + n - 8));
    return x == y ? 0 : order(x, y);
  }
  if (n >= 4) {
    uint64_t x =
        uint64_t(__builtin_bswap32(load<uint32_t>(a))) << 32 | __builtin_bswap32(load<uint32_t>(a + n - 4));
    uint64_t y =
        uint64_t(__builtin_bswap32(load<uint32_t>(b))) << 32 | __builtin_bswap32(load<uint32_t>(b + n - 4));
    return x == y ? 0 : order(x, y);
  }
  // 1 to 3: the first, middle and last byte cover every byte in order.
  uint32_t x = uint32_t(a[0]) << 16 | uint32_t(a[n >> 1]) << 8 | a[n - 1];
  uint32_t y = uint32_t(b[0]) << 16 | uint32_t(b[n >> 1]) << 8 | b[n - 1];
  return (x > y) - (x < y);
}

// The pieces differ at byte i.
inline int at(const u8 *a, const u8 *b, size_t i) { return a[i] < b[i] ? -1 : 1; }

// ---- 16-byte vectors ------------------------------------------------------

// Mask of the unequal bytes of the 16 at a and b.
inline uint32_t ne16(const u8 *a, const u8 *b) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
}

inline __m128i eq16(const u8 *a, const u8 *b) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
}

// Four pieces at offsets o[0..3], in address order.
inline int four16(const u8 *a, const u8 *b, const size_t (&o)[4]) {
  for (size_t off : o)
    if (uint32_t m = ne16(a + off, b + off)) return at(a + off, b + off, __builtin_ctz(m));
  return 0;
}

// ---- 32-byte vectors ------------------------------------------------------

__attribute__((target("avx2"))) inline uint32_t ne32(const u8 *a, const u8 *b) {
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
  __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
  return ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
}

__attribute__((target("avx2"))) inline __m256i eq32(const u8 *a, const u8 *b) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b)));
}

__attribute__((target("avx2"))) inline int four32(const u8 *a, const u8 *b, const size_t (&o)[4]) {
  for (size_t off : o)
    if (uint32_t m = ne32(a + off, b + off)) return at(a + off, b + off, __builtin_ctz(m));
  return 0;
}

// ---- 64-byte vectors ------------------------------------------------------

__attribute__((target("avx512f,avx512bw"))) inline uint64_t ne64(const u8 *a, const u8 *b) {
  return _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i xor64(const u8 *a, const u8 *b) {
  return _mm512_xor_si512(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
}

__attribute__((target("avx512f,avx512bw"))) inline int four64(const u8 *a, const u8 *b,
                                                              const size_t (&o)[4]) {
  for (size_t off : o)
    if (uint64_t m = ne64(a + off, b + off)) return at(a + off, b + off, __builtin_ctzll(m));
  return 0;
}

// Whether the four 16-, 32- or 64-byte pieces at offsets o are all equal:
// one test for the four.
inline bool same4x16(const u8 *a, const u8 *b, const size_t (&o)[4]) {
  __m128i e = _mm_and_si128(_mm_and_si128(eq16(a + o[0], b + o[0]), eq16(a + o[1], b + o[1])),
                            _mm_and_si128(eq16(a + o[2], b + o[2]), eq16(a + o[3], b + o[3])));
  return _mm_movemask_epi8(e) == 0xFFFF;
}

__attribute__((target("avx2"))) inline bool same4x32(const u8 *a, const u8 *b, const size_t (&o)[4]) {
  __m256i e = _mm256_and_si256(_mm256_and_si256(eq32(a + o[0], b + o[0]), eq32(a + o[1], b + o[1])),
                               _mm256_and_si256(eq32(a + o[2], b + o[2]), eq32(a + o[3], b + o[3])));
  return uint32_t(_mm256_movemask_epi8(e)) == 0xFFFFFFFFu;
}

__attribute__((target("avx512f,avx512bw"))) inline bool same4x64(const u8 *a, const u8 *b,
                                                                 const size_t (&o)[4]) {
  __m512i d = _mm512_or_si512(_mm512_or_si512(xor64(a + o[0], b + o[0]), xor64(a + o[1], b + o[1])),
                              _mm512_or_si512(xor64(a + o[2], b + o[2]), xor64(a + o[3], b + o[3])));
  return _mm512_test_epi64_mask(d, d) == 0;
}

// 16 to 32 bytes: two 16-byte pieces.
inline int compare_16_32(const u8 *a, const u8 *b, size_t n) {
  uint32_t m = ne16(a, b);
  if (m) return at(a, b, __builtin_ctz(m));
  m = ne16(a + n - 16, b + n - 16);
  return m ? at(a + n - 16, b + n - 16, __builtin_ctz(m)) : 0;
}

}  // namespace

extern "C" {

int __libkvr_memcmp_sse2(const void *pa, const void *pb, size_t n) {
  auto *a = static_cast<const u8 *>(pa), *b = static_cast<const u8 *>(pb);
  if (n == 0 || a == b) return 0;
  if (n < 16) return compare_short(a, b, n);
  if (n <= 32) return compare_16_32(a, b, n);
  if (n <= 64) return four16(a, b, {0, 16, n - 32, n - 16});
  size_t i = 0;
  for (; i + 64 <= n; i += 64)
    if (!same4x16(a + i, b + i, {0, 16, 32, 48})) return four16(a + i, b + i, {0, 16, 32, 48});
  if (i == n || same4x16(a, b, {n - 64, n - 48, n - 32, n - 16})) return 0;
  return four16(a, b, {n - 64, n - 48, n - 32, n - 16});
}

__attribute__((target("avx2"))) int __libkvr_memcmp_avx2(const void *pa, const void *pb, size_t n) {
  auto *a = static_cast<const u8 *>(pa), *b = static_cast<const u8 *>(pb);
  if (n == 0 || a == b) return 0;
  if (n < 16) return compare_short(a, b, n);
  if (n <= 32) return compare_16_32(a, b, n);
  if (n <= 64) {
    __m256i e = _mm256_and_si256(eq32(a, b), eq32(a + n - 32, b + n - 32));
    if (uint32_t(_mm256_movemask_epi8(e)) == 0xFFFFFFFFu) return 0;
    return four32(a, b, {0, 0, n - 32, n - 32});
  }
  if (n <= 128) {
    if (same4x32(a, b, {0, 32, n - 64, n - 32})) return 0;
    return four32(a, b, {0, 32, n - 64, n - 32});
  }
  // The first 32 bytes, then the loop from the first 32-byte boundary of a.
  if (uint32_t m = ne32(a, b)) return at(a, b, __builtin_ctz(m));
  size_t i = 32 - (reinterpret_cast<uintptr_t>(a) & 31);
  for (; i + 128 <= n; i += 128)
    if (!same4x32(a + i, b + i, {0, 32, 64, 96})) return four32(a + i, b + i, {0, 32, 64, 96});
  if (i == n || same4x32(a, b, {n - 128, n - 96, n - 64, n - 32})) return 0;
  return four32(a, b, {n - 128, n - 96, n - 64, n - 32});
}

// Above 512 bytes; the shorter counts are in memcmp_evex.inc.
__attribute__((target("avx512f,avx512bw"))) int __libkvr_memcmp_avx512_long(const void *pa, const void *pb,
                                                                            size_t n) {
  // Blocks misaligned to each other that together overflow the level-2
  // cache: every 64-byte load of one of them splits a line, and fed from
  // further out the 32-byte loop, which splits half as many, keeps up
  // better (8-16 MiB at source + 1, destination + 3: 1.07-1.1 of the C
  // library's time with the 64-byte loop, 0.98-1.02 with the 32-byte one).
  // In the caches, or with the blocks aligned alike, the 64-byte loop is
  // the faster.
  const uint64_t level2 = __libkvr_fill_loop_limit;
  if (level2 != 0 && n > level2 / 2 &&
      ((reinterpret_cast<uintptr_t>(pa) ^ reinterpret_cast<uintptr_t>(pb)) & 63))
    return __libkvr_memcmp_avx2(pa, pb, n);
  auto *a = static_cast<const u8 *>(pa), *b = static_cast<const u8 *>(pb);
  // The first 64 bytes, then the loop from the first 64-byte boundary of
  // a: at most one of each pair of loads then splits a cache line.
  if (uint64_t m = ne64(a, b)) return at(a, b, __builtin_ctzll(m));
  size_t i = 64 - (reinterpret_cast<uintptr_t>(a) & 63);
  for (; i + 256 <= n; i += 256)
    if (!same4x64(a + i, b + i, {0, 64, 128, 192})) return four64(a + i, b + i, {0, 64, 128, 192});
  if (i == n || same4x64(a, b, {n - 256, n - 192, n - 128, n - 64})) return 0;
  return four64(a, b, {n - 256, n - 192, n - 128, n - 64});
}

}  // extern "C"
