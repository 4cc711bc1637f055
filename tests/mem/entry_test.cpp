// The fast entry points: each resolver's choice per dispatch level, the
// first-call setup, the cached pointer and the register contract of the
// entry; _qalto_fast_memcmp and _qalto_fast_calloc; and a few copies, moves
// and fills of tens of MiB at this machine's real thresholds.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/dispatch_masks.h"
#include "guarded.h"
#include "mem/fast_mem_ops.h"
#include "mem_routines.h"
#include "morvat.h"
#include "regcall.h"
#include "simcpu.h"

namespace morvat_test {
namespace {

const void *addr(void *(*f)(void *, const void *, size_t)) { return reinterpret_cast<const void *>(f); }
const void *addr(void *(*f)(void *, int, size_t)) { return reinterpret_cast<const void *>(f); }

struct choice {
  const void *copy, *move, *fill;
};

// What each level must get.
choice expected_for(uint64_t word0) {
  auto met = [&](uint64_t mask) { return (word0 & mask) == mask; };
  if (met(MORVAT_MASK_a))
    return {addr(__libkvr_evex_memcpy), addr(__libkvr_evex_memmove), addr(__libkvr_evex_memset)};
  if (met(MORVAT_MASK_V))
    return {addr(__qalto_avx_rep_memcpy), addr(__qalto_avx_memmove), addr(__qalto_avx_rep_memset)};
  if (met(MORVAT_MASK_P))
    return {addr(__qalto_ssse3_rep_memcpy), addr(__qalto_ssse3_rep_memmove), addr(__qalto_new_memset)};
  if (met(MORVAT_MASK_M))
    return {addr(__qalto_ssse3_memcpy), addr(__qalto_ssse3_memmove), addr(__qalto_new_memset)};
  if (met(MORVAT_MASK_J)) return {addr(__qalto_new_memcpy), addr(memmove), addr(__qalto_new_memset)};
  return {addr(memcpy), addr(memmove), addr(memset)};
}

class SavedIndicator : public testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_, __qalto_cpu_feature_indicator_x, sizeof saved_);
    saved_ptrs_[0] = reinterpret_cast<void *>(__real_memcpy_impl);
    saved_ptrs_[1] = reinterpret_cast<void *>(__real_memmove_impl);
    saved_ptrs_[2] = reinterpret_cast<void *>(__real_memset_impl);
  }
  void TearDown() override {
    std::memcpy(__qalto_cpu_feature_indicator_x, saved_, sizeof saved_);
    __real_memcpy_impl = reinterpret_cast<libkvr_mem_fn>(saved_ptrs_[0]);
    __real_memmove_impl = reinterpret_cast<libkvr_mem_fn>(saved_ptrs_[1]);
    __real_memset_impl = reinterpret_cast<libkvr_set_fn>(saved_ptrs_[2]);
  }
  uint64_t saved_[2];
  void *saved_ptrs_[3];
};

using Resolvers = SavedIndicator;

TEST_F(Resolvers, ChoicePerLevel) {
  const uint64_t g = 1;  // GENERIC_VX32
  const uint64_t no_avx2 = ~(uint64_t(1) << 23);
  const uint64_t words[] = {
      ~uint64_t(0),
      MORVAT_MASK_a | g,
      MORVAT_MASK_V | g,
      (MORVAT_MASK_V | g) & no_avx2,  // SSE4.2 and POPCNT, no AVX2
      MORVAT_MASK_P | g,
      MORVAT_MASK_M | g,
      (MORVAT_MASK_P | g) & ~uint64_t(1 << 8),  // no SSSE3: only the SSE2 level is met
      MORVAT_MASK_J | g,
      MORVAT_MASK_H | g,
      g,
  };
  for (uint64_t w : words) {
    __qalto_cpu_feature_indicator_x[0] = w;
    choice want = expected_for(w);
    EXPECT_EQ(__qalto_get_fast_memcpy_impl(), want.copy) << std::hex << w;
    EXPECT_EQ(__qalto_get_fast_memmove_impl(), want.move) << std::hex << w;
    EXPECT_EQ(__qalto_get_fast_memset_impl(), want.fill) << std::hex << w;
  }
}

// At the level this run of the suite has (QALTO_ISA_DISABLE set by CTest),
// the first call resolves, caches the choice and still does its work.
TEST_F(SavedIndicator, FirstCallCachesTheLevelsChoice) {
  reset_indicators();
  __real_memcpy_impl = nullptr;
  __real_memmove_impl = nullptr;
  __real_memset_impl = nullptr;
  char a[40] = "the first call copies", b[40] = {};
  EXPECT_EQ(_qalto_fast_memcpy(b, a, sizeof a), b);
  EXPECT_STREQ(b, a);
  EXPECT_EQ(_qalto_fast_memmove(b + 1, b, 20), b + 1);
  EXPECT_EQ(std::memcmp(b + 1, a, 20), 0);
  EXPECT_EQ(_qalto_fast_memset(b, 0x17F, 7), b);
  EXPECT_EQ(std::memcmp(b, "\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 7), 0);

  choice want = expected_for(__qalto_cpu_feature_indicator_x[0]);
  EXPECT_EQ(reinterpret_cast<const void *>(__real_memcpy_impl), want.copy);
  EXPECT_EQ(reinterpret_cast<const void *>(__real_memmove_impl), want.move);
  EXPECT_EQ(reinterpret_cast<const void *>(__real_memset_impl), want.fill);
  // The choice stays, whatever the features say later.
  __qalto_cpu_feature_indicator_x[0] = 1;
  _qalto_fast_memcpy(b, a, 3);
  EXPECT_EQ(reinterpret_cast<const void *>(__real_memcpy_impl), want.copy);
}

// Threads racing on the first call each resolve, store the same address,
// and do their own work.
TEST_F(SavedIndicator, RacingFirstCalls) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    __real_memcpy_impl = nullptr;
    __real_memmove_impl = nullptr;
    __real_memset_impl = nullptr;
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        uint8_t src[300], dst[300], fill[300];
        for (int i = 0; i < 300; ++i) src[i] = uint8_t(i * 7 + t);
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        _qalto_fast_memcpy(dst, src, sizeof dst);
        _qalto_fast_memmove(src + 1, src, 299);
        _qalto_fast_memset(fill, t, sizeof fill);
        for (int i = 0; i < 300; ++i)
          if (dst[i] != uint8_t(i * 7 + t) || fill[i] != t || (i && src[i] != uint8_t((i - 1) * 7 + t)))
            wrong.fetch_add(1);
      });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    choice want = expected_for(__qalto_cpu_feature_indicator_x[0]);
    EXPECT_EQ(reinterpret_cast<const void *>(__real_memcpy_impl), want.copy);
    EXPECT_EQ(reinterpret_cast<const void *>(__real_memmove_impl), want.move);
    EXPECT_EQ(reinterpret_cast<const void *>(__real_memset_impl), want.fill);
  }
}

// Once cached, the entry reaches the implementation with every register
// and the stack as the caller left them (rax aside).
TEST_F(SavedIndicator, CachedEntryForwardsEveryRegister) {
  const uint64_t stack[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  void *impl = reinterpret_cast<void *>(&morvat_recorder);
  __real_memcpy_impl = reinterpret_cast<libkvr_mem_fn>(impl);
  __real_memmove_impl = reinterpret_cast<libkvr_mem_fn>(impl);
  __real_memset_impl = reinterpret_cast<libkvr_set_fn>(impl);
  for (const void *fn : {reinterpret_cast<const void *>(&_qalto_fast_memcpy),
                         reinterpret_cast<const void *>(&_qalto_fast_memmove),
                         reinterpret_cast<const void *>(&_qalto_fast_memset)}) {
    reg_state sent = distinct_state(0x77), s = sent;
    uint64_t calls = morvat_recorded.calls;
    morvat_regcall(&s, fn, stack, 8);
    ASSERT_EQ(morvat_recorded.calls, calls + 1);
    const reg_state &got = morvat_recorded.regs;
    const uint64_t *want_gpr = &sent.rbx, *got_gpr = &got.rbx;
    for (int i = 0; i < 14; ++i) EXPECT_EQ(got_gpr[i], want_gpr[i]) << "register " << i;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(xmm_equal(got, sent, i)) << "xmm" << i;
    EXPECT_EQ(got.rsp, s.rsp);  // no frame: the implementation returns to the caller
    for (int i = 0; i < 8; ++i) EXPECT_EQ(morvat_recorded.stack[i], stack[i]);
  }
}

TEST(FastMemcmp, ZeroCountAndSamePointerReadNothing) {
  guarded_buffer g(1);
  const void *past = g.end();  // the guard page: any read faults
  EXPECT_EQ(_qalto_fast_memcmp(past, past, 100), 0);
  EXPECT_EQ(_qalto_fast_memcmp(past, g.begin(), 0), 0);
  EXPECT_EQ(__qalto_new_memcmp(past, g.begin(), 0), 0);
}

TEST(FastCalloc, OverflowAndFailure) {
  EXPECT_EQ(_qalto_fast_calloc(SIZE_MAX / 2 + 1, 2), nullptr);
  EXPECT_EQ(_qalto_fast_calloc(2, SIZE_MAX / 2 + 1), nullptr);
  EXPECT_EQ(_qalto_fast_calloc(SIZE_MAX, SIZE_MAX), nullptr);
}

TEST(FastCalloc, BlocksAreZero) {
  void *z = _qalto_fast_calloc(0, 16);
  std::free(z);  // whatever malloc(0) gives
  for (size_t bytes : {size_t(1), size_t(24), size_t(4000), size_t(1) << 20, size_t(3) << 20}) {
    // A block freed dirty is likely to come back from malloc.
    void *dirty = std::malloc(bytes);
    std::memset(dirty, 0xAB, bytes);
    std::free(dirty);
    auto *p = static_cast<unsigned char *>(_qalto_fast_calloc(bytes, 1));
    ASSERT_NE(p, nullptr);
    size_t nonzero = 0;
    for (size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u) << bytes << " bytes";
    std::free(p);
  }
}

// Tens of MiB at the real thresholds: above half the largest cache (the
// non-temporal paths) on any machine whose caches are reasonably sized.
size_t big_count(uint64_t threshold) {
  uint64_t n = threshold + 4099;
  return size_t(std::min<uint64_t>(std::max<uint64_t>(n, 24u << 20), 64u << 20));
}

// Large blocks are filled and checked a word at a time, outside the
// sanitizers' view (they would only add time).
#define LARGE_LOOP __attribute__((no_sanitize("address", "undefined", "thread")))

LARGE_LOOP void pattern(uint8_t *p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t w = (i + 1) * 0x9E3779B97F4A7C15ull;
    std::memcpy(p + i, &w, 8);
  }
}

LARGE_LOOP bool same(const uint8_t *a, const uint8_t *b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

LARGE_LOOP bool all_bytes(const uint8_t *p, size_t n, uint8_t v) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

TEST(RealThresholds, LargeCopiesMovesAndFills) {
  for (const mem_routine &r : mem_routines()) {
    // The entry points reach one of the routines run directly here.
    if (!r.runnable() || r.kind == mem_kind::compare || std::strncmp(r.name, "_qalto_fast_", 12) == 0)
      continue;
    // Only the baseline routines have a general-register path.
    bool baseline = std::strncmp(r.name, "__qalto_new_", 12) == 0;
    for (int32_t method : {int32_t(USE_SSE2), int32_t(USE_REG)}) {
      if (method == USE_REG && !baseline) continue;
      SCOPED_TRACE(std::string(r.name) + (method == USE_SSE2 ? " USE_SSE2" : " USE_REG"));
      mem_tuning real = {__libkvr_largest_cache_size, __libkvr_largest_cache_size_half,
                         __libkvr_data_cache_size, __libkvr_data_cache_size_half, method};
      real.fill_limit = __libkvr_fill_loop_limit;
      tuning_scope scope(real);
      size_t n = big_count(r.kind == mem_kind::fill ? real.largest : real.largest_half);
      guarded_buffer a(n + 64), b(n + 64);
      uint8_t *src = a.begin() + 3, *dst = b.begin() + 5;
      pattern(a.begin(), a.usable());
      if (r.kind == mem_kind::fill) {
        EXPECT_EQ(r.as<fill_fn>()(src, 0x1A5, n), src);
        EXPECT_TRUE(all_bytes(src, n, 0xA5));
        EXPECT_NE(src[n], 0xA5);  // the pattern byte after the block
      } else if (r.kind == mem_kind::copy) {
        EXPECT_EQ(r.as<copy_fn>()(dst, src, n), dst);
        EXPECT_TRUE(same(dst, src, n));
        EXPECT_EQ(dst[-1], 0);
        EXPECT_EQ(dst[n], 0);
      } else {
        // Overlapping by all but 33 bytes, backward and then forward.
        std::memcpy(dst, src, n);  // the expected bytes
        r.as<copy_fn>()(src + 33, src, n);
        EXPECT_TRUE(same(src + 33, dst, n));
        r.as<copy_fn>()(src, src + 33, n);
        EXPECT_TRUE(same(src, dst, n));
      }
    }
  }
}

}  // namespace
}  // namespace morvat_test
