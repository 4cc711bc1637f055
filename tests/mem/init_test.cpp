// The load-time initialiser under simulated processors: thresholds and copy
// method for the reference vendor, for "AuthenticAMD" and for any other
// vendor, and the report of a level-1 data cache of size zero.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "child.h"
#include "cpu/cache_tbl.h"
#include "mem/fast_mem_ops.h"
#include "simcpu.h"

namespace morvat_test {
namespace {

struct thresholds {
  uint64_t largest, half, data, data_half, quoter, copy_loop, rep_move, set_loop;
  int32_t method;
  bool operator==(const thresholds &) const = default;
};
std::ostream &operator<<(std::ostream &os, const thresholds &t) {
  return os << "{" << t.largest << ", " << t.half << ", " << t.data << ", " << t.data_half << ", " << t.quoter
            << ", " << t.copy_loop << ", " << t.rep_move << ", " << t.set_loop << ", method " << t.method
            << "}";
}

thresholds current() {
  return {__libkvr_largest_cache_size,   __libkvr_largest_cache_size_half,   __libkvr_data_cache_size,
          __libkvr_data_cache_size_half, __libkvr_largest_cache_size_quoter, __libkvr_copy_loop_threshold,
          __libkvr_rep_move_threshold,   __libkvr_set_loop_threshold,        __libkvr_mem_ops_method};
}

void set(const thresholds &t) {
  __libkvr_largest_cache_size = t.largest;
  __libkvr_largest_cache_size_half = t.half;
  __libkvr_data_cache_size = t.data;
  __libkvr_data_cache_size_half = t.data_half;
  __libkvr_largest_cache_size_quoter = t.quoter;
  __libkvr_copy_loop_threshold = t.copy_loop;
  __libkvr_rep_move_threshold = t.rep_move;
  __libkvr_set_loop_threshold = t.set_loop;
  __libkvr_mem_ops_method = t.method;
}

constexpr thresholds kStatic = {131072, 65536, 16384, 8192, 4096, 8192, 65536, 16384, USE_REG};

constexpr uint32_t kMmx = 1u << 23, kSse2 = 1u << 26;

leaf_regs leaf4(uint32_t sub, uint32_t type, uint32_t level, uint32_t ways, uint32_t line, uint32_t sets) {
  return {4, sub, type | level << 5, (line - 1) | (ways - 1) << 22, sets - 1, 0};
}

// A reference-vendor processor with level sizes 48, 1280 and 30720 KiB.
void qalto_48_1280_30720(sim_processor &p, uint32_t edx1) {
  p.set_leaf({0, 0, 0x16, 0, 0, 0});
  p.set_vendor("GenuineQalto");
  p.set_leaf({1, 0, 0x000906a0, 0, 0, edx1});
  p.set_leaf(leaf4(0, 1, 1, 12, 64, 64));     // 48 KiB data
  p.set_leaf(leaf4(1, 2, 1, 8, 64, 64));      // instruction: not recorded
  p.set_leaf(leaf4(2, 3, 2, 20, 64, 1024));   // 1280 KiB
  p.set_leaf(leaf4(3, 3, 3, 15, 64, 32768));  // 30720 KiB
}

// Leaf 80000006H: level 2 in ECX bits 31..16 (KiB), level 3 in EDX bits
// 31..18 (512 KiB units; the low bits carry line size and ways).
void other_vendor_with_l2(sim_processor &p, uint32_t max_ext, uint32_t l2_kb, uint32_t edx1,
                          uint32_t l3_units = 0) {
  p.set_leaf({0, 0, 0x10, 0, 0, 0});
  p.set_vendor("AuthenticAMD");
  p.set_leaf({1, 0, 0x00800f12, 0, 0, edx1});
  p.set_leaf({0x80000000, 0, max_ext, 0, 0, 0});
  p.set_leaf({0x80000006, 0, 0, 0, l2_kb << 16 | 0x40, l3_units << 18 | 0x9040});
}

// Loading ran the initialiser, which built the cache table (nothing else
// builds it unless asked), and the thresholds agree with that table.
TEST(LoadTime, InitialiserRan) {
  EXPECT_EQ(__libkvr_cache_tbl.initialized, 1u);
  if (!__libkvr_cache_tbl.qalto) return;
  if (uint32_t l1 = __libkvr_cache_tbl.level[0].size_kb) EXPECT_EQ(__libkvr_data_cache_size, l1 * 1024ull);
}

class LoadTimeInit : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = current();
    saved_table_ = __libkvr_cache_tbl;
    saved_fill_limit_ = __libkvr_fill_loop_limit;
    std::memcpy(saved_sources_, __libkvr_mem_threshold_source, sizeof saved_sources_);
    fresh();
  }
  void TearDown() override {
    set(saved_);
    __libkvr_cache_tbl = saved_table_;
    __libkvr_fill_loop_limit = saved_fill_limit_;
    std::memcpy(__libkvr_mem_threshold_source, saved_sources_, sizeof saved_sources_);
  }
  // As just loaded: static thresholds, empty cache table.
  static void fresh() {
    set(kStatic);
    std::memset(&__libkvr_cache_tbl, 0, sizeof __libkvr_cache_tbl);
  }
  static thresholds init_on(sim_processor &p) {
    fresh();
    sim_scope scope(p);
    __libkvr_fast_mem_ops_init();
    return current();
  }
  thresholds saved_;
  libkvr_cache_table saved_table_;
  uint64_t saved_fill_limit_;
  libkvr_threshold_source saved_sources_[9];
};

TEST_F(LoadTimeInit, ThresholdsByVendor) {
  struct {
    int line;
    void (*build)(sim_processor &);
    thresholds want;
  } cases[] = {
      {__LINE__,
       [](sim_processor &p) { qalto_48_1280_30720(p, kSse2 | kMmx); },
       {30720 * 1024, 30720 * 512, 48 * 1024, 48 * 512, 48 * 256, 8192, 6 * 48 * 1024, 2048, USE_SSE2}},
      {__LINE__,
       [](sim_processor &p) { qalto_48_1280_30720(p, kMmx); },
       {30720 * 1024, 30720 * 512, 48 * 1024, 48 * 512, 48 * 256, 8192, 6 * 48 * 1024, 2048, USE_MMX}},
      {__LINE__,
       [](sim_processor &p) { qalto_48_1280_30720(p, 0); },
       {30720 * 1024, 30720 * 512, 48 * 1024, 48 * 512, 48 * 256, 8192, 6 * 48 * 1024, 2048, USE_REG}},
      // Level 1 the largest (no other level reported).
      {__LINE__,
       [](sim_processor &p) {
         p.set_leaf({0, 0, 4, 0, 0, 0});
         p.set_vendor("GenuineQalto");
         p.set_leaf({1, 0, 0, 0, 0, kSse2});
         p.set_leaf(leaf4(0, 1, 1, 8, 64, 64));  // 32 KiB
       },
       {32768, 16384, 32768, 16384, 8192, 8192, 6 * 32768, 2048, USE_SSE2}},
      // L2 field 512: only the largest sizes and the quarter move, and never
      // the SSE2 method.
      {__LINE__,
       [](sim_processor &p) { other_vendor_with_l2(p, 0x80000008, 512, kMmx | kSse2); },
       {524288, 262144, 16384, 8192, 4096, 8192, 65536, 16384, USE_MMX}},
      {__LINE__,
       [](sim_processor &p) { other_vendor_with_l2(p, 0x80000006, 512, kSse2); },
       {524288, 262144, 16384, 8192, 4096, 8192, 65536, 16384, USE_REG}},
      // A level 3 larger than level 2 is the largest cache (32 MiB here).
      {__LINE__,
       [](sim_processor &p) { other_vendor_with_l2(p, 0x80000008, 1024, kMmx, 64); },
       {32u << 20, 16u << 20, 16384, 8192, 4096, 8192, 65536, 16384, USE_MMX}},
      // Field at its widest: 16383 units of 512 KiB, beyond 32 bits in bytes.
      {__LINE__,
       [](sim_processor &p) { other_vendor_with_l2(p, 0x80000008, 1024, kMmx, 16383); },
       {16383ull << 19, 16383ull << 18, 16384, 8192, 4096, 8192, 65536, 16384, USE_MMX}},
      // A smaller level 3 changes nothing.
      {__LINE__,
       [](sim_processor &p) { other_vendor_with_l2(p, 0x80000008, 1024, kMmx, 1); },
       {1u << 20, 1u << 19, 16384, 8192, 4096, 8192, 65536, 16384, USE_MMX}},
      // No leaf 0x80000006: the static sizes stay.
      {__LINE__,
       [](sim_processor &p) { other_vendor_with_l2(p, 0x80000005, 512, kMmx); },
       {131072, 65536, 16384, 8192, 4096, 8192, 65536, 16384, USE_MMX}},
      {__LINE__,
       [](sim_processor &p) {
         qalto_48_1280_30720(p, kSse2 | kMmx);
         p.set_vendor("AnotherVendr");
       },
       kStatic},
  };
  for (const auto &c : cases) {
    sim_processor p;
    c.build(p);
    EXPECT_EQ(init_on(p), c.want) << "case at line " << c.line;
  }
}

// What morvat-info reports as each threshold's origin, and the AVX fill's
// loop limit (the level-2 size).
TEST_F(LoadTimeInit, SourcesAndFillLoopLimit) {
  using S = libkvr_threshold_source;
  struct {
    int line;
    void (*build)(sim_processor &);
    uint64_t fill_limit;
    S largest, data, copy_loop;
  } cases[] = {
      {__LINE__, [](sim_processor &p) { qalto_48_1280_30720(p, kSse2); }, 1280 << 10,
       threshold_from_cache_table, threshold_from_cache_table, threshold_fixed},
      {__LINE__, [](sim_processor &p) { other_vendor_with_l2(p, 0x80000008, 1024, kMmx, 64); }, 1 << 20,
       threshold_from_amd_l3, threshold_static, threshold_static},
      {__LINE__, [](sim_processor &p) { other_vendor_with_l2(p, 0x80000008, 512, kMmx); }, 512 << 10,
       threshold_from_amd_l2, threshold_static, threshold_static},
      {__LINE__, [](sim_processor &p) { other_vendor_with_l2(p, 0x80000005, 512, kMmx); }, 0,
       threshold_static, threshold_static, threshold_static},
  };
  for (const auto &c : cases) {
    sim_processor p;
    c.build(p);
    init_on(p);
    SCOPED_TRACE("case at line " + std::to_string(c.line));
    EXPECT_EQ(__libkvr_fill_loop_limit, c.fill_limit);
    EXPECT_EQ(__libkvr_mem_threshold_source[0], c.largest);
    EXPECT_EQ(__libkvr_mem_threshold_source[1], c.largest);
    EXPECT_EQ(__libkvr_mem_threshold_source[2], c.data);
    EXPECT_EQ(__libkvr_mem_threshold_source[5], c.copy_loop);
  }
}

// The reference vendor with level sizes but no level-1 data cache.
void qalto_without_l1(sim_processor &p) {
  p.set_leaf({0, 0, 0x16, 0, 0, 0});
  p.set_vendor("GenuineQalto");
  p.set_leaf({1, 0, 0x000906a0, 0, 0, kSse2});
  p.set_leaf(leaf4(0, 3, 2, 20, 64, 1024));
}

TEST_F(LoadTimeInit, ZeroLevelOneKeepsStaticThresholdsUnlessDebugging) {
  for (const char *debug : {static_cast<const char *>(nullptr), ""}) {
    SCOPED_TRACE(debug ? "__QALTO_LIBKVR_DEBUG empty" : "__QALTO_LIBKVR_DEBUG unset");
    child_result r = run_in_child([debug] {
      if (debug)
        setenv("__QALTO_LIBKVR_DEBUG", debug, 1);
      else
        unsetenv("__QALTO_LIBKVR_DEBUG");
      sim_processor p;
      qalto_without_l1(p);
      thresholds want = kStatic;
      want.method = USE_SSE2;
      std::_Exit(init_on(p) == want ? 0 : 3);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(LoadTimeInit, ZeroLevelOneReportsAndExitsWhenDebugging) {
  child_result r = run_in_child([] {
    setenv("__QALTO_LIBKVR_DEBUG", "1", 1);
    unsetenv("LANG");
    sim_processor p;
    qalto_without_l1(p);
    init_on(p);
    std::_Exit(0);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "\nCache size is incorrectly reported as 0. Please engage your hardware and/or OS "
            "support to address the problem.\n\n");
  EXPECT_EQ(r.out, "");
}

// The table built at load is not built again.
TEST_F(LoadTimeInit, UsesAFilledTableAsItIs) {
  sim_processor p;
  qalto_48_1280_30720(p, kSse2);
  init_on(p);
  fresh();
  __libkvr_cache_tbl = {1, 0x16, 0, 1, {{64, 64, 1, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
  sim_scope scope(p);
  unsigned calls_before = p.cpuid_calls;
  __libkvr_fast_mem_ops_init();
  EXPECT_EQ(__libkvr_data_cache_size, 64u * 1024);
  EXPECT_EQ(__libkvr_largest_cache_size, 64u * 1024);
  EXPECT_EQ(p.cpuid_calls, calls_before + 1);  // leaf 1 for the method only
}

}  // namespace
}  // namespace morvat_test
