// Large-block copy, fill and clear for vectorised code: _VEC_memcpy,
// _VEC_memset, _VEC_memzero and their __qalto_VEC_ names.
//
// Up to 16 KiB the string instructions do everything. Above, the
// destination is first brought to a 16-byte boundary (string instructions,
// then the routine again on the rest), and a timing probe decides whether
// the destination is already cached: if it is, a 128-byte loop of aligned
// ordinary stores; if not, the same loop with non-temporal stores, so that
// a cold destination does not evict what the program is using. The last
// n mod 128 bytes go through the string instructions again. SSE2 only.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/processor.h"
#include "mem/vec_mem.h"
#include "morvat.h"

namespace {

constexpr size_t kStringOnly = 16384;  // largest count done by string instructions alone
constexpr size_t kBlock = 128;
constexpr uintptr_t kAlign = 16;

inline void barrier() { __asm__ volatile("" ::: "memory"); }

// REP MOVSQ for n / 8 quadwords, then REP MOVSB for the rest.
inline void string_copy(uint8_t *d, const uint8_t *s, size_t n) {
  size_t q = n / 8, b = n % 8;
  __asm__ volatile("rep movsq" : "+D"(d), "+S"(s), "+c"(q) : : "memory");
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(b) : : "memory");
}

inline void string_copy_bytes(uint8_t *d, const uint8_t *s, size_t n) {
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

inline void string_fill(uint8_t *d, uint8_t b, size_t n) {
  uint64_t pattern = b * 0x0101010101010101ull;
  size_t q = n / 8, r = n % 8;
  __asm__ volatile("rep stosq" : "+D"(d), "+c"(q) : "a"(pattern) : "memory");
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(r) : "a"(pattern) : "memory");
}

inline void string_fill_bytes(uint8_t *d, uint8_t b, size_t n) {
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(b) : "memory");
}

template <bool aligned_src, bool stream>
void copy_blocks(uint8_t *d, const uint8_t *s, size_t bytes) {
  for (; bytes; bytes -= kBlock, d += kBlock, s += kBlock) {
    __m128i v[8];
    for (int i = 0; i < 8; ++i) {
      auto p = reinterpret_cast<const __m128i *>(s) + i;
      v[i] = aligned_src ? _mm_load_si128(p) : _mm_loadu_si128(p);
    }
    for (int i = 0; i < 8; ++i) {
      auto p = reinterpret_cast<__m128i *>(d) + i;
      if (stream)
        _mm_stream_si128(p, v[i]);
      else
        _mm_store_si128(p, v[i]);
    }
  }
  if (stream) _mm_sfence();
}

template <bool stream>
void fill_blocks(uint8_t *d, __m128i v, size_t bytes) {
  for (; bytes; bytes -= kBlock, d += kBlock) {
    for (int i = 0; i < 8; ++i) {
      auto p = reinterpret_cast<__m128i *>(d) + i;
      if (stream)
        _mm_stream_si128(p, v);
      else
        _mm_store_si128(p, v);
    }
    barrier();  // keeps the loop a loop of vector stores
  }
  if (stream) _mm_sfence();
}

}  // namespace

extern "C" {

// The time of a load from the routine's own frame (surely cached) against
// the time of a load from the destination, at a quarter into the block and,
// if that one looked slow, at three quarters.
bool __libkvr_vec_dest_cached(const void *dst, size_t block) {
  volatile uint8_t local = 0;
  const auto *d = static_cast<const volatile uint8_t *>(dst);
  const size_t at_quarter[2] = {block / 4, block / 4 + block / 2};
  for (size_t at : at_quarter) {
    barrier();
    uint64_t t0 = morvat::rdtsc();
    barrier();
    (void)local;
    barrier();
    uint64_t t1 = morvat::rdtsc();
    barrier();
    (void)d[at];
    barrier();
    uint64_t t2 = morvat::rdtsc();
    // Signed 64-bit comparison of 3 (t1 - t0) with t2 - t1, the
    // differences and the product taken modulo 2^64 (no overflow).
    if (int64_t(3 * (t1 - t0)) >= int64_t(t2 - t1)) return true;
  }
  return false;
}

void *_VEC_memcpy(void *dst, const void *src, size_t n) {
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  if (n <= kStringOnly) {
    string_copy(d, s, n);
    return dst;
  }
  if (uintptr_t mis = reinterpret_cast<uintptr_t>(d) % kAlign) {
    size_t head = kAlign - mis;
    string_copy_bytes(d, s, head);
    _VEC_memcpy(d + head, s + head, n - head);
    return dst;
  }
  size_t blocks = n - n % kBlock;
  bool src_aligned = reinterpret_cast<uintptr_t>(s) % kAlign == 0;
  if (__libkvr_vec_dest_cached(d, blocks)) {
    if (src_aligned)
      copy_blocks<true, false>(d, s, blocks);
    else
      copy_blocks<false, false>(d, s, blocks);
  } else {
    if (src_aligned)
      copy_blocks<true, true>(d, s, blocks);
    else
      copy_blocks<false, true>(d, s, blocks);
  }
  string_copy(d + blocks, s + blocks, n - blocks);
  return dst;
}

}  // extern "C"

namespace {

template <bool zero>
void *vec_fill(void *dst, uint8_t b, size_t n) {
  auto *d = static_cast<uint8_t *>(dst);
  if (n <= kStringOnly) {
    string_fill(d, b, n);
    return dst;
  }
  if (uintptr_t mis = reinterpret_cast<uintptr_t>(d) % kAlign) {
    size_t head = kAlign - mis;
    string_fill_bytes(d, b, head);
    vec_fill<zero>(d + head, b, n - head);
    return dst;
  }
  size_t blocks = n - n % kBlock;
  __m128i v = _mm_set1_epi8(char(b));
  if (__libkvr_vec_dest_cached(d, blocks))
    fill_blocks<false>(d, v, blocks);
  else
    fill_blocks<true>(d, v, blocks);
  if (zero)
    string_fill_bytes(d + blocks, 0, n - blocks);
  else
    string_fill(d + blocks, b, n - blocks);
  return dst;
}

}  // namespace

extern "C" {

void *_VEC_memset(void *dst, int value, size_t n) { return vec_fill<false>(dst, uint8_t(value), n); }

void *_VEC_memzero(void *dst, int, size_t n) { return vec_fill<true>(dst, 0, n); }

void *__qalto_VEC_memcpy(void *, const void *, size_t) __attribute__((alias("_VEC_memcpy")));
void *__qalto_VEC_memset(void *, int, size_t) __attribute__((alias("_VEC_memset")));
void *__qalto_VEC_memzero(void *, int, size_t) __attribute__((alias("_VEC_memzero")));

}  // extern "C"
