// Paths of the SSSE3 and AVX-512 routines that the shared sweep cannot
// reach or cannot see: the copies' direction rule (visible only when the
// blocks overlap), a rep copy that streams everything, a fill whose
// aligned-span loop has nothing to do, and the rfo forms against the
// streaming ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "guarded.h"
#include "mem/fast_mem_ops.h"
#include "mem_routines.h"
#include "morvat.h"

namespace morvat_test {
namespace {

using copy_fn = void *(*)(void *, const void *, size_t);

// Copies n bytes from base + s_at to base + d_at inside one buffer whose
// address is congruent to 0 modulo 256; true when the result is what a
// correct move gives.
bool overlapping_copy_is_a_move(copy_fn f, size_t s_at, size_t d_at, size_t n) {
  std::vector<uint8_t> raw(n + 1024), want;
  uint8_t *base =
      reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(raw.data()) + 255) & ~uintptr_t(255));
  for (size_t i = 0; i < n + 512; ++i) base[i] = uint8_t(i * 7 + i / 251);
  want.assign(base, base + n + 512);
  std::memmove(want.data() + d_at, want.data() + s_at, n);
  f(base + d_at, base + s_at, n);
  return std::memcmp(base, want.data(), n + 512) == 0;
}

// The copies run forward when the source's low address byte, read as a
// signed byte, is greater than the destination's, else backward. On
// overlapping blocks only the right direction gives the move's result.
TEST(Ssse3Copies, SignedLowByteRule) {
  if (!has_ssse3()) GTEST_SKIP() << "this processor lacks SSSE3";
  struct {
    size_t src_low, dst_low;
    bool backward;
  } cases[] = {
      {0x10, 0x20, true},   // 0x10 < 0x20: backward, right for dst above src
      {0x90, 0x110, true},  // low bytes 0x90 (negative) and 0x10: backward
      {0x20, 0x10, false},  // forward, right for dst below src
      {0x10, 0x90, false},  // 0x90 is negative: forward although dst is above
  };
  for (copy_fn f : {__qalto_ssse3_memcpy, __qalto_ssse3_rep_memcpy}) {
    for (const auto &c : cases) {
      bool dst_above = c.dst_low > c.src_low;
      // The right direction for the overlap is backward exactly when the
      // destination is above the source.
      bool right = c.backward == dst_above;
      EXPECT_EQ(overlapping_copy_is_a_move(f, c.src_low, c.dst_low, 5000), right)
          << "src low byte " << std::hex << c.src_low << " dst " << c.dst_low;
    }
  }
}

// With half the largest cache at 512 bytes, a rep copy's streamed part is
// more than eight times the cached part from 4608 bytes on: everything is
// streamed, both directions, every source misalignment.
TEST(Ssse3Copies, RepCopyStreamsEverything) {
  if (!has_ssse3()) GTEST_SKIP() << "this processor lacks SSSE3";
  mem_tuning t = {1024, 512, 1536, 1024, USE_SSE2};
  tuning_scope scope(t);
  guarded_buffer src(12288), dst(12288);
  for (size_t i = 0; i < src.usable(); ++i) src.begin()[i] = uint8_t(i * 13 + 5);
  for (copy_fn f : {__qalto_ssse3_rep_memcpy, __qalto_ssse3_rep_memmove, __qalto_ssse3_memcpy}) {
    for (size_t n : {size_t(4600), size_t(4700), size_t(9000 + 77)}) {
      for (size_t so = 0; so < 16; ++so) {
        for (bool upper : {false, true}) {
          const uint8_t *s = upper ? src.end() - n - so : src.begin() + so;
          uint8_t *d = upper ? dst.end() - n - (so * 5 % 16) : dst.begin() + (so * 5 % 16) + 1;
          std::memset(dst.begin(), 0, dst.usable());
          f(d, s, n);
          ASSERT_EQ(std::memcmp(d, s, n), 0) << "n=" << n << " so=" << so;
          for (uint8_t *p = dst.begin(); p < dst.end(); ++p)
            if (p < d || p >= d + n) ASSERT_EQ(*p, 0) << "n=" << n << " so=" << so;
        }
      }
    }
  }
}

// A 512-byte fill of a 256-byte aligned destination: the head and tail
// stores meet, no aligned span lies between them.
TEST(Avx512Fills, SpanLoopWithNothingBetween) {
  if (!has_avx512bw()) GTEST_SKIP() << "this processor lacks AVX512BW";
  alignas(256) static uint8_t buf[1024 + 512];
  for (size_t n : {size_t(512), size_t(257), size_t(768)}) {
    std::memset(buf, 0x11, sizeof buf);
    EXPECT_EQ(__qalto_tpw_avx512_memset(buf + 256, 0x1EE, n), buf + 256);
    for (size_t i = 0; i < sizeof buf; ++i)
      ASSERT_EQ(buf[i], i >= 256 && i < 256 + n ? 0xEE : 0x11) << "n=" << n << " at " << i;
  }
}

// The rfo forms store through the caches where the others stream: the bytes
// must be the same for every count, with thresholds low enough that the
// loops run.
TEST(Avx512Rfo, SameBytesAsTheStreamingForms) {
  if (!has_avx512f()) GTEST_SKIP() << "this processor lacks AVX-512";
  mem_tuning t = low_tuning(USE_SSE2);
  tuning_scope scope(t);
  constexpr size_t kMax = 2600;
  std::vector<uint8_t> src(kMax + 64), a(kMax + 128), b(kMax + 128);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + 1);
  for (size_t n = 0; n <= kMax; ++n) {
    size_t off = n % 61;
    std::memset(a.data(), 0, a.size());
    std::memset(b.data(), 0, b.size());
    __qalto_zeb_avx512f_memcpy(a.data() + off, src.data() + n % 7, n);
    __qalto_zeb_avx512f_rfo_memcpy(b.data() + off, src.data() + n % 7, n);
    ASSERT_EQ(a, b) << "copy n=" << n;
    __qalto_zeb_avx512f_memset(a.data() + off, int(n), n);
    __qalto_zeb_avx512f_rfo_memset(b.data() + off, int(n), n);
    ASSERT_EQ(a, b) << "fill n=" << n;
  }
}

}  // namespace
}  // namespace morvat_test
