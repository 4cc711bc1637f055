// Cache hierarchy table (leaf 4, the leaf-2 descriptor fallback, vendor
// rule), __cacheSize, and the core type of hybrid processors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cpu/cache_tbl.h"
#include "cpu_test_util.h"

namespace morvat_test {
namespace {

// The table as the library has just been loaded.
void reset_cache_table() {
  std::memset(&__libkvr_cache_tbl, 0, sizeof __libkvr_cache_tbl);
  std::memset(__libkvr_cache_tbl_source, 0, sizeof __libkvr_cache_tbl_source);
}

// Leaf 4 sub-leaf describing one cache (type 1 data, 2 instruction, 3 unified).
leaf_regs leaf4(uint32_t sub, uint32_t type, uint32_t level, uint32_t ways, uint32_t partitions,
                uint32_t line, uint32_t sets) {
  return {4, sub, type | level << 5, (line - 1) | (partitions - 1) << 12 | (ways - 1) << 22, sets - 1, 0};
}

// A reference-vendor processor with the given maximum leaf and signature.
void qalto(sim_processor &p, uint32_t max_leaf, uint32_t signature = 0x000306a9) {
  p.set_leaf({0, 0, max_leaf, 0, 0, 0});
  p.set_vendor("GenuineQalto");
  p.set_leaf({1, 0, signature, 0, 0, 0});
}

struct level_rec {
  uint32_t kb, line, partitions, ways;
  libkvr_cache_source source;
  bool operator==(const level_rec &) const = default;
};
std::ostream &operator<<(std::ostream &os, const level_rec &r) {
  return os << "{" << r.kb << " KB, line " << r.line << ", " << r.partitions << " partitions, " << r.ways
            << " ways, leaf " << int(r.source) << "}";
}

level_rec level(unsigned n) {
  const libkvr_cache_level &c = libkvr_cache(n);
  return {c.size_kb, c.line_size, c.partitions, c.ways, __libkvr_cache_tbl_source[n - 1]};
}

bool executed(const sim_processor &p, uint32_t leaf) {
  return std::any_of(p.cpuid_log.begin(), p.cpuid_log.end(), [&](auto &e) { return e.first == leaf; });
}

class CacheTable : public testing::Test {
 protected:
  void SetUp() override { reset_cache_table(); }
  void TearDown() override { reset_cache_table(); }
};

TEST_F(CacheTable, CacheSizeOfAnInvalidLevelBuildsNothing) {
  sim_processor p;
  qalto(p, 4);
  sim_scope s(p);
  for (uint32_t bad : {0u, 4u, uint32_t(-1)}) EXPECT_EQ(__cacheSize(bad), 0u) << bad;
  EXPECT_EQ(__libkvr_cache_tbl.initialized, 0u);
  EXPECT_EQ(p.cpuid_calls, 0u);
}

TEST_F(CacheTable, Leaf4FillsLevelsAndIgnoresInstructionAndFourthLevel) {
  sim_processor p;
  qalto(p, 0x16);
  p.set_leaf(leaf4(0, 1, 1, 12, 1, 64, 64));     // 48 KB L1 data
  p.set_leaf(leaf4(1, 2, 1, 8, 1, 64, 64));      // 32 KB L1 instruction
  p.set_leaf(leaf4(2, 3, 2, 10, 1, 64, 2048));   // 1280 KB L2
  p.set_leaf(leaf4(3, 3, 3, 12, 1, 64, 24576));  // 18 MB L3
  p.set_leaf(leaf4(4, 3, 4, 16, 1, 64, 65536));  // L4, ignored
  p.set_leaf({2, 0, 0x00feff01, 0, 0, 0});       // would clear everything
  sim_scope s(p);
  EXPECT_EQ(__cacheSize(1), 48u);  // builds the table
  EXPECT_EQ(__libkvr_cache_tbl.initialized, 1u);
  EXPECT_EQ(__libkvr_cache_tbl.qalto, 1u);
  EXPECT_EQ(__libkvr_cache_tbl.max_leaf, 0x16u);
  EXPECT_EQ(__libkvr_cache_tbl.reserved, 0u);
  EXPECT_EQ(level(1), (level_rec{48, 64, 1, 12, cache_source_leaf4}));
  EXPECT_EQ(level(2), (level_rec{1280, 64, 1, 10, cache_source_leaf4}));
  EXPECT_EQ(level(3), (level_rec{18432, 64, 1, 12, cache_source_leaf4}));
  EXPECT_FALSE(executed(p, 2));

  unsigned calls = p.cpuid_calls;
  EXPECT_EQ(__cacheSize(3), 18432u);
  EXPECT_EQ(p.cpuid_calls, calls) << "built once";
}

TEST_F(CacheTable, Leaf4StopsAtTheFirstNullTypeAndAfterEightSubleaves) {
  sim_processor p;
  qalto(p, 4);
  p.set_leaf(leaf4(0, 1, 1, 8, 1, 64, 64));
  p.set_leaf(leaf4(2, 3, 2, 8, 1, 64, 512));  // after the null sub-leaf 1
  sim_scope s(p);
  __libkvr_init_cache_tbl();
  EXPECT_EQ(level(1).kb, 32u);
  EXPECT_EQ(level(2).kb, 0u);

  sim_processor q;
  qalto(q, 4);
  for (uint32_t sub = 0; sub < 9; ++sub) q.set_leaf(leaf4(sub, 3, sub == 8 ? 3 : 1, 8, 1, 64, 64 << sub));
  sim_scope t(q);
  __libkvr_init_cache_tbl();
  EXPECT_EQ(level(1).kb, 32u << 7) << "the last of eight sub-leaves wins";
  EXPECT_EQ(level(3).kb, 0u) << "a ninth sub-leaf is never read";
}

TEST_F(CacheTable, AnotherVendorLeavesTheTableZero) {
  sim_processor p({{0, 0, 0x16, 0x68747541, 0x444d4163, 0x69746e65}, leaf4(0, 1, 1, 8, 1, 64, 64)},
                  std::nullopt);
  sim_scope s(p);
  EXPECT_EQ(__cacheSize(1), 0u);
  const libkvr_cache_table &t = __libkvr_cache_tbl;
  EXPECT_EQ((std::array<uint32_t, 4>{t.qalto, t.max_leaf, t.reserved, t.initialized}),
            (std::array<uint32_t, 4>{0, 0, 0, 1}));
  for (unsigned n = 1; n <= 3; ++n) EXPECT_EQ(level(n), level_rec{}) << n;
  EXPECT_FALSE(executed(p, 4));
}

TEST_F(CacheTable, NoCpuidLeavesTheTableZeroButBuilt) {
  sim_processor p;
  qalto(p, 4);
  p.set_leaf(leaf4(0, 1, 1, 8, 1, 64, 64));
  p.sim.has_cpuid = false;
  sim_scope s(p);
  EXPECT_EQ(__cacheSize(1), 0u);
  EXPECT_EQ(__libkvr_cache_tbl.initialized, 1u);
  EXPECT_EQ(p.cpuid_calls, 0u);
}

// Leaf 2 decoding: each row is one processor's leaf-2 registers (and its
// signature) with the three levels expected.
struct leaf2_case {
  int line;
  uint32_t runs[2][4];  // EAX EBX ECX EDX of the first two executions
  uint32_t signature;
  level_rec l1, l2, l3;
};

constexpr level_rec kNone{};
constexpr auto L2 = cache_source_leaf2;

const leaf2_case kLeaf2Cases[] = {
    // 2CH alone: 32 KB, 8 ways, 64-byte lines.
    {__LINE__, {{0x00002c01, 0, 0, 0}}, 0x000006f6, {32, 64, 1, 8, L2}, kNone, kNone},
    // A typical list: 2CH L1, 7DH L2 (2 lines per sector), D0H... in EDX.
    {__LINE__,
     {{0x7d2c0001, 0, 0, 0x00d07d00}},
     0x000006f6,
     {32, 64, 1, 8, L2},
     {2048, 64, 2, 8, L2},
     {512, 64, 1, 4, L2}},
    // A register with bit 31 set carries no descriptors.
    {__LINE__, {{0x00002c01, 0x8000007d, 0, 0}}, 0x000006f6, {32, 64, 1, 8, L2}, kNone, kNone},
    // 0FFH clears what was decoded before it and stops.
    {__LINE__, {{0x00ff2c01, 0x0000007d, 0, 0}}, 0x000006f6, kNone, kNone, kNone},
    // A later descriptor of the same level overwrites an earlier one.
    {__LINE__, {{0x0d2c0001, 0, 0, 0}}, 0x000006f6, {16, 64, 1, 4, L2}, kNone, kNone},
    // 49H: third level on family 0FH model 06H, second level elsewhere.
    {__LINE__, {{0x00490001, 0, 0, 0}}, 0x00000f64, kNone, kNone, {4096, 64, 1, 16, L2}},
    {__LINE__, {{0x00490001, 0, 0, 0}}, 0x00000f41, kNone, {4096, 64, 1, 16, L2}, kNone},
    {__LINE__, {{0x00490001, 0, 0, 0}}, 0x000106e5, kNone, {4096, 64, 1, 16, L2}, kNone},
    // Two executions, the count byte says so; the second one's bytes count.
    {__LINE__,
     {{0x00002c02, 0, 0, 0}, {0x0000d002, 0, 0, 0x00000049}},
     0x000006f6,
     {32, 64, 1, 8, L2},
     {4096, 64, 1, 16, L2},
     {512, 64, 1, 4, L2}},
    // A count of zero: nothing to decode.
    {__LINE__, {{0x002c0000, 0, 0, 0}}, 0x000006f6, kNone, kNone, kNone},
};

TEST_F(CacheTable, Leaf2Descriptors) {
  for (const leaf2_case &c : kLeaf2Cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    reset_cache_table();
    sim_processor p;
    qalto(p, 2, c.signature);
    // The simulated leaf 2 answers each execution in turn.
    unsigned run = 0;
    static const leaf2_case *current;
    static unsigned *run_ptr;
    static morvat::cpuid_regs (*kit_cpuid)(const morvat::processor_sim *, uint32_t, uint32_t);
    current = &c;
    run_ptr = &run;
    kit_cpuid = p.sim.cpuid;
    p.sim.cpuid = [](const morvat::processor_sim *self, uint32_t leaf, uint32_t sub) {
      if (leaf != 2) return kit_cpuid(self, leaf, sub);
      const uint32_t *r = current->runs[std::min(*run_ptr, 1u)];
      ++*run_ptr;
      return morvat::cpuid_regs{r[0], r[1], r[2], r[3]};
    };
    sim_scope s(p);
    __libkvr_init_cache_tbl();
    EXPECT_EQ(level(1), c.l1);
    EXPECT_EQ(level(2), c.l2);
    EXPECT_EQ(level(3), c.l3);
    EXPECT_EQ(run, std::max(1u, c.runs[0][0] & 0xffu));
  }
}

TEST_F(CacheTable, Leaf2OnlyWithoutALevelOneDataCacheFromLeaf4) {
  // Leaf 4 gives L2 and L3 but no L1 data cache: leaf 2 fills level 1 and
  // may overwrite the others (here it clears them all with 0FFH).
  sim_processor p;
  qalto(p, 4);
  p.set_leaf(leaf4(0, 2, 1, 8, 1, 64, 64));
  p.set_leaf(leaf4(1, 3, 2, 8, 1, 64, 512));
  p.set_leaf({2, 0, 0x00002c01, 0, 0, 0});
  {
    sim_scope s(p);
    __libkvr_init_cache_tbl();
  }
  EXPECT_EQ(level(1), (level_rec{32, 64, 1, 8, L2}));
  EXPECT_EQ(level(2), (level_rec{256, 64, 1, 8, cache_source_leaf4}));

  p.set_leaf({2, 0, 0xff002c01, 0, 0, 0x000000ff});
  sim_scope s(p);
  __libkvr_init_cache_tbl();
  for (unsigned n = 1; n <= 3; ++n) EXPECT_EQ(level(n), kNone) << n;
}

TEST(CacheDescriptors, TableHolds76PackedEntries) {
  unsigned nonzero = 0;
  for (const cpuid2_cache_entry &e : cpuid2_cache_tbl) nonzero += e.packed != 0 || e.size_kb != 0;
  EXPECT_EQ(nonzero, 76u);
  // 7EH: level 2, 256 KB, 12 ways, 128-byte lines, 1 line per sector.
  EXPECT_EQ(cpuid2_cache_tbl[0x7e].packed, 2u | 128u << 3 | 1u << 15 | 12u << 22);
  EXPECT_EQ(cpuid2_cache_tbl[0x7e].size_kb, 256u);
  // ECH: level 3, 24 MB, 24 ways, 64-byte lines.
  EXPECT_EQ(cpuid2_cache_tbl[0xec].packed, 3u | 64u << 3 | 1u << 15 | 24u << 22);
  EXPECT_EQ(cpuid2_cache_tbl[0xec].size_kb, 24576u);
  EXPECT_EQ(cpuid2_cache_tbl[0xff].packed, 0u);
  EXPECT_EQ(sizeof(cpuid2_cache_entry), 8u);
}

// Every reference-vendor processor of the corpus against the decoder's
// sizes. The decoder takes leaf 2 for some processors that also report a
// level-1 data cache in leaf 4; the library keeps to leaf 4 there, which
// agrees in size.
TEST_F(CacheTable, CorpusProcessorsGiveTheExpectedSizes) {
  std::vector<corpus_entry> corpus = load_corpus();
  unsigned checked = 0, from_leaf2 = 0;
  for (const corpus_entry &c : corpus) {
    SCOPED_TRACE(c.file);
    reset_cache_table();
    sim_processor p;
    c.load_into(p);
    sim_scope s(p);
    if (c.vendor != "GenuineQalto") {
      EXPECT_EQ(__cacheSize(1) | __cacheSize(2) | __cacheSize(3), 0u);
      continue;
    }
    if (c.cache.empty()) continue;
    ++checked;
    const char *names[] = {"l1d", "l2", "l3"};
    for (unsigned n = 1; n <= 3; ++n) {
      auto it = c.cache.find(names[n - 1]);
      if (it == c.cache.end()) continue;
      const corpus_entry::cache_level &want = it->second;
      EXPECT_EQ(__cacheSize(n), want.kb) << names[n - 1];
      if (want.kb && want.ways) EXPECT_EQ(level(n).ways, want.ways) << names[n - 1];
      if (want.kb && want.line) EXPECT_EQ(level(n).line, want.line) << names[n - 1];
      from_leaf2 += level(n).source == cache_source_leaf2;
    }
  }
  EXPECT_GT(checked, 150u);
  EXPECT_GT(from_leaf2, 0u) << "the corpus should exercise the descriptor table";
}

// ---- Core type -------------------------------------------------------------

void reset_core_type() { std::memset(__cpu_core_type, 0, sizeof __cpu_core_type); }

// A reference-vendor processor; hybrid with RDPID when both flags are given.
void core_type_processor(sim_processor &p, bool rdpid, bool hybrid, uint32_t max_leaf = 0x20) {
  qalto(p, max_leaf);
  p.set_leaf({7, 0, 0, 0, rdpid ? 1u << 22 : 0, hybrid ? 1u << 15 : 0});
  p.set_leaf({0x1a, 0, 0x40000001, 0, 0, 0});  // core type 40H
}

class CoreType : public testing::Test {
 protected:
  void SetUp() override { reset_core_type(); }
  void TearDown() override { reset_core_type(); }
};

TEST_F(CoreType, HybridProcessorRecordsThePerProcessorType) {
  sim_processor p;
  core_type_processor(p, true, true);
  p.sim.rdpid = 0x1405;  // only the low ten bits index the record
  sim_scope s(p);
  __init_cpu_core_type();
  EXPECT_EQ(__cpu_core_type[1024], 0xff);
  EXPECT_EQ(__cpu_core_type[5], 0) << "init only decides the state";
  EXPECT_EQ(__detect_cpu_core_type(), 0x40u);
  EXPECT_EQ(__cpu_core_type[5], 0x40);

  p.set_leaf({0x1a, 0, 0x20000001, 0, 0, 0});
  p.sim.rdpid = 7;
  EXPECT_EQ(__detect_cpu_core_type_1n(), 0x20u);
  EXPECT_EQ(__cpu_core_type[7], 0x20);
  EXPECT_EQ(__cpu_core_type[5], 0x40);
}

TEST_F(CoreType, NotHybridOrNotReadable) {
  struct row {
    int line;
    bool rdpid, hybrid;
    uint32_t max_leaf;
    const char *vendor;
  } rows[] = {
      {__LINE__, true, false, 0x20, "GenuineQalto"},
      {__LINE__, false, true, 0x20, "GenuineQalto"},
      {__LINE__, true, true, 0x19, "GenuineQalto"},
      {__LINE__, true, true, 0x20, "AuthenticAMD"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "row at line " << r.line);
    reset_core_type();
    sim_processor p;
    core_type_processor(p, r.rdpid, r.hybrid, r.max_leaf);
    p.set_vendor(r.vendor);
    sim_scope s(p);
    EXPECT_EQ(__detect_cpu_core_type(), 0u);
    EXPECT_EQ(__cpu_core_type[1024], 0xfe);
    unsigned calls = p.cpuid_calls;
    EXPECT_EQ(__detect_cpu_core_type(), 0u);
    __init_cpu_core_type();
    EXPECT_EQ(p.cpuid_calls, calls) << "the state is decided once";
    EXPECT_FALSE(executed(p, 0x1a));
  }
}

// The thread moves to another processor between the two identifier readings
// `moves` times in a row.
struct migrating {
  static inline unsigned moves_left;
  static inline morvat::cpuid_regs (*kit_cpuid)(const morvat::processor_sim *, uint32_t, uint32_t);
  static morvat::cpuid_regs cpuid(const morvat::processor_sim *self, uint32_t leaf, uint32_t sub) {
    if (leaf == 0x1a && moves_left) {
      --moves_left;
      const_cast<morvat::processor_sim *>(self)->rdpid += 1;
    }
    return kit_cpuid(self, leaf, sub);
  }
};

TEST_F(CoreType, ProcessorChangeBetweenReadings) {
  sim_processor p;
  core_type_processor(p, true, true);
  migrating::kit_cpuid = p.sim.cpuid;
  p.sim.cpuid = migrating::cpuid;
  p.sim.rdpid = 3;
  sim_scope s(p);

  migrating::moves_left = 1;  // moved once: the second try counts
  EXPECT_EQ(__detect_cpu_core_type(), 0x40u);
  EXPECT_EQ(__cpu_core_type[4], 0x40);
  EXPECT_EQ(__cpu_core_type[3], 0);

  migrating::moves_left = 2;  // moved twice: nothing is stored
  EXPECT_EQ(__detect_cpu_core_type(), 0u);
  EXPECT_EQ(__cpu_core_type[5], 0);
  EXPECT_EQ(__cpu_core_type[6], 0);
}

// The library follows the processor's hybrid flag; one processor of the
// corpus sets it although the decoder does not call it hybrid.
TEST_F(CoreType, CorpusHybridFlagDecidesTheState) {
  unsigned hybrids = 0;
  for (const corpus_entry &c : load_corpus()) {
    if (c.vendor != "GenuineQalto") continue;
    SCOPED_TRACE(c.file);
    reset_core_type();
    sim_processor p;
    c.load_into(p);
    sim_scope s(p);
    morvat::cpuid_regs r7 = p.cpuid(7, 0);
    bool readable = p.cpuid(0, 0).eax >= 0x1a && (r7.ecx >> 22 & 1) && (r7.edx >> 15 & 1);
    uint32_t type = __detect_cpu_core_type();
    EXPECT_EQ(__cpu_core_type[1024], readable ? 0xff : 0xfe);
    EXPECT_EQ(type, readable ? p.cpuid(0x1a, 0).eax >> 24 : 0u);
    if (c.hybrid) EXPECT_TRUE(readable);
    hybrids += c.hybrid;
  }
  EXPECT_GT(hybrids, 5u);
}

}  // namespace
}  // namespace morvat_test
