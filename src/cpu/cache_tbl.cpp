// Cache hierarchy table and __cacheSize.
//
// Leaf 4 describes each cache exactly; leaf 2 only names it by a descriptor
// byte, decoded through cpuid2_cache_tbl. Leaf 2 is consulted only when
// leaf 4 leaves level 1 empty (old processors, or a leaf 4 that is not
// implemented).

#include "cpu/cache_tbl.h"

#include "common/processor.h"
#include "cpu/vendor.h"
#include "morvat.h"

namespace {

// One leaf-2 descriptor; make_descriptor_table packs all but byte and kb into one word, so line
// must fit 12 bits, lines_per_sector 7 and ways 10.
struct descriptor {
  uint8_t byte;
  uint8_t level;
  uint32_t kb;
  uint16_t ways, line;
  uint8_t lines_per_sector;
};

// The published meaning of the leaf-2 descriptors that name a data or
// unified cache.
constexpr descriptor kDescriptors[] = {
    {0x0A, 1, 8, 2, 32, 1},      {0x0C, 1, 16, 4, 32, 1},     {0x0D, 1, 16, 4, 64, 1},
    {0x0E, 1, 24, 6, 64, 1},     {0x10, 1, 16, 4, 32, 1},     {0x1A, 2, 96, 6, 64, 1},
    {0x1D, 2, 128, 2, 64, 1},    {0x21, 2, 256, 8, 64, 1},    {0x22, 3, 512, 4, 64, 2},
    {0x23, 3, 1024, 8, 64, 2},   {0x24, 2, 1024, 16, 64, 1},  {0x25, 3, 2048, 8, 64, 2},
    {0x29, 3, 4096, 8, 64, 2},   {0x2C, 1, 32, 8, 64, 1},     {0x39, 2, 128, 4, 64, 1},
    {0x3A, 2, 192, 6, 64, 1},    {0x3B, 2, 128, 2, 64, 1},    {0x3C, 2, 256, 4, 64, 1},
    {0x3D, 2, 384, 6, 64, 1},    {0x3E, 2, 512, 4, 64, 1},    {0x3F, 2, 256, 4, 64, 1},
    {0x41, 2, 128, 4, 32, 1},    {0x42, 2, 256, 4, 32, 1},    {0x43, 2, 512, 4, 32, 1},
    {0x44, 2, 1024, 4, 32, 1},   {0x45, 2, 2048, 4, 32, 1},   {0x46, 3, 4096, 4, 64, 1},
    {0x47, 3, 8192, 8, 64, 1},   {0x48, 2, 3072, 12, 64, 1},  {0x49, 2, 4096, 16, 64, 1},
    {0x4A, 3, 6144, 12, 64, 1},  {0x4B, 3, 8192, 16, 64, 1},  {0x4C, 3, 12288, 12, 64, 1},
    {0x4D, 3, 16384, 16, 64, 1}, {0x4E, 2, 6144, 24, 64, 1},  {0x60, 1, 16, 8, 64, 1},
    {0x62, 1, 32, 8, 64, 1},     {0x66, 1, 8, 4, 64, 2},      {0x67, 1, 16, 4, 64, 2},
    {0x68, 1, 32, 4, 64, 2},     {0x69, 1, 64, 4, 64, 2},     {0x78, 2, 1024, 4, 64, 1},
    {0x79, 2, 128, 8, 64, 2},    {0x7A, 2, 256, 8, 64, 2},    {0x7B, 2, 512, 8, 64, 2},
    {0x7C, 2, 1024, 8, 64, 2},   {0x7D, 2, 2048, 8, 64, 2},   {0x7E, 2, 256, 12, 128, 1},
    {0x7F, 2, 512, 2, 64, 1},    {0x80, 2, 512, 8, 64, 1},    {0x81, 2, 128, 8, 32, 1},
    {0x82, 2, 256, 8, 32, 1},    {0x83, 2, 512, 8, 32, 1},    {0x84, 2, 1024, 8, 32, 1},
    {0x85, 2, 2048, 8, 32, 1},   {0x86, 2, 512, 4, 64, 1},    {0x87, 2, 1024, 8, 64, 1},
    {0x88, 3, 2048, 4, 64, 1},   {0x89, 3, 4096, 4, 64, 1},   {0x8A, 3, 8192, 4, 64, 1},
    {0x8D, 3, 3072, 12, 128, 1}, {0xD0, 3, 512, 4, 64, 1},    {0xD1, 3, 1024, 4, 64, 1},
    {0xD2, 3, 2048, 4, 64, 1},   {0xD6, 3, 1024, 8, 64, 1},   {0xD7, 3, 2048, 8, 64, 1},
    {0xD8, 3, 4096, 8, 64, 1},   {0xDC, 3, 2048, 12, 64, 1},  {0xDD, 3, 4096, 12, 64, 1},
    {0xDE, 3, 8192, 12, 64, 1},  {0xE2, 3, 2048, 16, 64, 1},  {0xE3, 3, 4096, 16, 64, 1},
    {0xE4, 3, 8192, 16, 64, 1},  {0xEA, 3, 12288, 24, 64, 1}, {0xEB, 3, 18432, 24, 64, 1},
    {0xEC, 3, 24576, 24, 64, 1},
};
// The count must change together with the list.
static_assert(sizeof kDescriptors / sizeof kDescriptors[0] == 76);

// Indexed by descriptor byte; unlisted bytes stay zero, so their level reads 0 and read_leaf2
// skips them. Example: level 2, 64-byte lines, 1 line per sector, 8 ways pack as 2 | 64<<3 | 1<<15
// | 8<<22 = 33587714.
constexpr std::array<cpuid2_cache_entry, 256> make_descriptor_table() {
  std::array<cpuid2_cache_entry, 256> t{};
  for (const descriptor &d : kDescriptors)
    t[d.byte] = {uint32_t(d.level) | uint32_t(d.line) << 3 | uint32_t(d.lines_per_sector) << 15 |
                     uint32_t(d.ways) << 22,
                 d.kb};
  return t;
}

constexpr unsigned entry_level(uint32_t p) { return p & 7; }
constexpr uint32_t entry_line(uint32_t p) { return (p >> 3) & 0xfff; }
constexpr uint32_t entry_lines_per_sector(uint32_t p) { return (p >> 15) & 0x7f; }
constexpr uint32_t entry_ways(uint32_t p) { return p >> 22; }

constexpr uint8_t kNoLeaf2Descriptors = 0xff;

// Leaf 4, sub-leaves in order until the first null cache type.
void read_leaf4(libkvr_cache_table &t, libkvr_cache_source src[3]) {
  for (uint32_t sub = 0; sub < 8; ++sub) {
    morvat::cpuid_regs r = morvat::cpuid(4, sub);
    uint32_t type = r.eax & 0x1f;
    if (type == 0) break;
    unsigned level = (r.eax >> 5) & 7;
    // Only data (1) and unified (3) caches of levels 1 to 3 are kept; instruction caches are
    // skipped without ending the walk, and a later sub-leaf for the same level overwrites an
    // earlier one.
    if ((type != 1 && type != 3) || level < 1 || level > 3) continue;
    libkvr_cache_level &c = t.level[level - 1];
    // Each field is reported minus one. Example: 8 ways, 1 partition, 64-byte lines and 64 sets
    // give 32768 bytes, shifted right by 10 to 32 KB.
    c.line_size = (r.ebx & 0xfff) + 1;
    c.partitions = ((r.ebx >> 12) & 0x3ff) + 1;
    c.ways = (r.ebx >> 22) + 1;
    uint32_t sets = r.ecx + 1;
    c.size_kb = (c.ways * c.partitions * c.line_size * sets) >> 10;
    src[level - 1] = cache_source_leaf4;
  }
}

// Descriptor 49H names the third level on family 0FH model 06H only.
unsigned level_of_49h() {
  uint32_t eax = morvat::cpuid(1, 0).eax;
  // Extended model is the high digit, model the low one; the mask needs family field 0FH and bits
  // 24-27 zero, so family 0FH model 06H gives 6 and level 3.
  unsigned model = ((eax >> 16) & 0xf) * 16 + ((eax >> 4) & 0xf);
  return (eax & 0x0f000f00) == 0x0f00 && model == 6 ? 3 : 2;
}

// Leaf 2: the low byte of the first EAX says how many executions make up
// the full list; each register's bytes are descriptors unless bit 31 is set.
void read_leaf2(libkvr_cache_table &t, libkvr_cache_source src[3]) {
  uint32_t regs[16];
  morvat::cpuid_regs r = morvat::cpuid(2, 0);
  unsigned runs = r.eax & 0xff;
  // Capped at four so the 16-word regs array always suffices.
  if (runs > 4) runs = 4;
  for (unsigned i = 0; i < runs; ++i) {
    if (i > 0) r = morvat::cpuid(2, 0);
    regs[4 * i + 0] = r.eax;
    regs[4 * i + 1] = r.ebx;
    regs[4 * i + 2] = r.ecx;
    regs[4 * i + 3] = r.edx;
  }
  for (unsigned i = 0; i < 4 * runs; ++i) {
    if (regs[i] & 0x80000000u) continue;
    for (unsigned b = 0; b < 4; ++b) {
      uint8_t byte = uint8_t(regs[i] >> (8 * b));
      // This byte empties all three levels, including any levels 2 and 3 leaf 4 filled, and ends
      // the walk.
      if (byte == kNoLeaf2Descriptors) {
        for (unsigned l = 0; l < 3; ++l) {
          t.level[l] = {};
          src[l] = cache_source_none;
        }
        return;
      }
      const cpuid2_cache_entry &e = cpuid2_cache_tbl[byte];
      unsigned level = entry_level(e.packed);
      if (level == 0) continue;
      // A later descriptor for the same level replaces the earlier one.
      if (byte == 0x49 && level == 2) level = level_of_49h();
      t.level[level - 1] = {e.size_kb, entry_line(e.packed), entry_lines_per_sector(e.packed),
                            entry_ways(e.packed)};
      src[level - 1] = cache_source_leaf2;
    }
  }
}

// Pairs with the release store ending __libkvr_init_cache_tbl: a reader seeing 1 sees the finished
// levels.
uint32_t table_initialized() { return __atomic_load_n(&__libkvr_cache_tbl.initialized, __ATOMIC_ACQUIRE); }

}  // namespace

extern "C" {

// Constant-initialised from make_descriptor_table, so it is filled before any start-up code runs.
const std::array<cpuid2_cache_entry, 256> cpuid2_cache_tbl = make_descriptor_table();

libkvr_cache_table __libkvr_cache_tbl;
libkvr_cache_source __libkvr_cache_tbl_source[3];

// Built in a local copy and published with the initialised flag last: a
// reader that sees the flag set sees the finished table.
void __libkvr_init_cache_tbl() {
  // Starts all zero: without CPUID, or when reference_vendor rejects leaf 0, max_leaf stays 0,
  // neither leaf is read and every level is published with size 0.
  libkvr_cache_table t{};
  libkvr_cache_source src[3] = {};
  if (morvat::cpuid_available()) {
    morvat::cpuid_regs r0 = morvat::cpuid(0, 0);
    if (morvat::reference_vendor(r0)) {
      t.qalto = 1;
      t.max_leaf = r0.eax;
    }
    if (t.max_leaf >= 4) read_leaf4(t, src);
    // Runs only when leaf 4 left level 1 without a size.
    if (t.level[0].size_kb == 0 && t.max_leaf >= 2) read_leaf2(t, src);
  }
  // The flag drops to 0 before any field is copied, so a reader never takes a half-copied table as
  // finished; a reader seeing 0 builds the table itself.
  __atomic_store_n(&__libkvr_cache_tbl.initialized, 0, __ATOMIC_RELAXED);
  __libkvr_cache_tbl.qalto = t.qalto;
  __libkvr_cache_tbl.max_leaf = t.max_leaf;
  __libkvr_cache_tbl.reserved = 0;
  for (unsigned l = 0; l < 3; ++l) {
    __libkvr_cache_tbl.level[l] = t.level[l];
    __libkvr_cache_tbl_source[l] = src[l];
  }
  __atomic_store_n(&__libkvr_cache_tbl.initialized, 1, __ATOMIC_RELEASE);
}

// Levels outside 1 to 3 give 0 without touching the table; otherwise the table is built on first
// use and the size_kb of libkvr_cache's entry for the level is returned.
MORVAT_API uint32_t __cacheSize(uint32_t level) {
  if (level < 1 || level > 3) return 0;
  if (!table_initialized()) __libkvr_init_cache_tbl();
  return libkvr_cache(level).size_kb;
}

}  // extern "C"
