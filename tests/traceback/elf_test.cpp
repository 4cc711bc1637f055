// The section reader on hand-made ELF files: the .trace section found by
// name among loaded sections, and every header or table that does not fit
// the file refused without a fault.

#include <elf.h>
#include <sys/auxv.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "traceback/tbk_internal.h"

namespace {

// One extra section for make_elf; by default it is allocated and writable, at address 0 with size
// 0, and the reader refuses address 0.
struct section_desc {
  std::string name;
  uint64_t flags = SHF_ALLOC | SHF_WRITE;
  uint64_t addr = 0;
  uint64_t size = 0;
};

// An x86-64 ELF64 file: header, string table contents, section headers
// (section 0 empty, 1 the names, then `sections`).
struct elf_image {
  // The whole file. shoff is kept apart from the header's e_shoff, so section(i) still finds the
  // entries after a test corrupts e_shoff.
  std::vector<uint8_t> bytes;
  size_t shoff = 0;

  // Aliases the first bytes of the vector, so any resize of bytes leaves earlier references
  // dangling.
  Elf64_Ehdr &header() { return *reinterpret_cast<Elf64_Ehdr *>(bytes.data()); }
  // Steps by sizeof(Elf64_Shdr), not by e_shentsize, so it is wrong for images whose entry size
  // was changed.
  Elf64_Shdr &section(size_t i) {
    return *reinterpret_cast<Elf64_Shdr *>(bytes.data() + shoff + i * sizeof(Elf64_Shdr));
  }
};

// The names start with a NUL, so offset 0 is the empty name. For one section ".trace", names is
// "\0.shstrtab\0.trace\0" (18 bytes) and name_at is {1, 11]. The header takes 64 bytes and the
// names end at 82, which is padded to 88. So shoff is 88 and the file is 88 + 3*64 = 280 bytes.
elf_image make_elf(const std::vector<section_desc> &sections, uint16_t type = ET_DYN) {
  std::string names(1, '\0');
  std::vector<uint32_t> name_at;
  name_at.push_back(uint32_t(names.size()));
  names += std::string(".shstrtab") + '\0';
  for (const section_desc &s : sections) {
    name_at.push_back(uint32_t(names.size()));
    names += s.name + '\0';
  }
  elf_image e;
  e.bytes.resize(sizeof(Elf64_Ehdr));
  const size_t names_off = e.bytes.size();
  e.bytes.insert(e.bytes.end(), names.begin(), names.end());
  while (e.bytes.size() % 8) e.bytes.push_back(0);
  e.shoff = e.bytes.size();
  // Adds the null section 0 and the string table, section 1.
  const size_t count = 2 + sections.size();
  e.bytes.resize(e.shoff + count * sizeof(Elf64_Shdr));

  // Taken only after the last resize, so the reference stays valid.
  Elf64_Ehdr &h = e.header();
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS64;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = type;
  h.e_machine = EM_X86_64;
  h.e_entry = 0x1040;
  h.e_shoff = e.shoff;
  h.e_ehsize = sizeof(Elf64_Ehdr);
  h.e_shentsize = sizeof(Elf64_Shdr);
  h.e_shnum = uint16_t(count);
  h.e_shstrndx = 1;
  // Section 0 stays all zeros, as ELF requires for the null entry.
  Elf64_Shdr &str = e.section(1);
  str.sh_name = name_at[0];
  str.sh_type = SHT_STRTAB;
  str.sh_offset = names_off;
  // The size counts the leading NUL, so every name_at offset lies inside the table.
  str.sh_size = names.size();
  // The added sections get no file offset. The reader needs only their address, size, flags and
  // name.
  for (size_t i = 0; i < sections.size(); ++i) {
    Elf64_Shdr &s = e.section(2 + i);
    s.sh_name = name_at[1 + i];
    s.sh_type = SHT_PROGBITS;
    s.sh_flags = sections[i].flags;
    s.sh_addr = sections[i].addr;
    s.sh_size = sections[i].size;
  }
  return e;
}

// Runs the reader over the bytes as a file; returns "addr/size" or "-".
std::string find(const std::vector<uint8_t> &bytes) {
  // fmemopen takes a non-const buffer, so it gets a copy.
  std::vector<uint8_t> copy = bytes;
  FILE *f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "r");
  if (f == nullptr) return "-";  // fmemopen refuses an empty buffer
  tbk::elf_trace t;
  int r = tbk::elf_find_trace(f, &t);
  std::fclose(f);
  if (r != 0) return "-";
  char out[64];
  // Address in hex and size in decimal, e.g. "4000/64".
  std::snprintf(out, sizeof out, "%llx/%llu", (unsigned long long)t.addr, (unsigned long long)t.size);
  return out;
}

TEST(ElfReader, FindsTheLastLoadedSectionNamedTrace) {
  EXPECT_EQ(find(make_elf({{".text", SHF_ALLOC, 0x1000, 16}, {".trace", SHF_ALLOC, 0x4000, 64}}).bytes),
            "4000/64");
  // Of the two matching sections, the later one (.trace.b) is reported.
  EXPECT_EQ(find(make_elf({{".trace", SHF_ALLOC, 0x4000, 64}, {".trace.b", SHF_ALLOC, 0x5000, 8}}).bytes),
            "5000/8");
  // Not loaded (no memory to read), no address, or another name: not taken.
  EXPECT_EQ(find(make_elf({{".trace", 0, 0x4000, 64}}).bytes), "-");
  EXPECT_EQ(find(make_elf({{".trace", SHF_ALLOC, 0, 64}}).bytes), "-");
  EXPECT_EQ(find(make_elf({{".trac", SHF_ALLOC, 0x4000, 64}, {"trace", SHF_ALLOC, 0x4000, 64}}).bytes), "-");
  // The reader also hands back the header's type and entry point, 0x1040 from make_elf.
  elf_image e = make_elf({{".trace", SHF_ALLOC, 0x4000, 64}}, ET_EXEC);
  std::vector<uint8_t> b = e.bytes;
  FILE *f = fmemopen(b.data(), b.size(), "r");
  tbk::elf_trace t;
  ASSERT_EQ(tbk::elf_find_trace(f, &t), 0);
  std::fclose(f);
  EXPECT_EQ(t.type, ET_EXEC);
  EXPECT_EQ(t.entry, 0x1040u);
}

TEST(ElfReader, HeadersThatDoNotFitAreRefused) {
  const elf_image good = make_elf({{".trace", SHF_ALLOC, 0x4000, 64}});
  ASSERT_EQ(find(good.bytes), "4000/64");
  // Each case records its source line, so SCOPED_TRACE names the mutation that failed.
  struct mutation {
    int line;
    void (*apply)(elf_image &);
  };
  // Each case breaks one field of the good image. An offset near 2^64 must not wrap when added to
  // the table size. e_shoff at size-8 and 0xFFFF entries both push the table past the file. Entry
  // size 8 is smaller than a header. String-table index 3 is past the three entries (0..2).
  const mutation cases[] = {
      {__LINE__, [](elf_image &e) { e.header().e_ident[EI_MAG1] = 'X'; }},
      {__LINE__, [](elf_image &e) { e.header().e_ident[EI_CLASS] = ELFCLASS32; }},
      {__LINE__, [](elf_image &e) { e.header().e_machine = EM_386; }},
      {__LINE__, [](elf_image &e) { e.header().e_shoff = ~0ull - 8; }},
      {__LINE__, [](elf_image &e) { e.header().e_shoff = e.bytes.size() - 8; }},
      {__LINE__, [](elf_image &e) { e.header().e_shnum = 0xFFFF; }},
      {__LINE__, [](elf_image &e) { e.header().e_shnum = 0; }},
      {__LINE__, [](elf_image &e) { e.header().e_shentsize = 8; }},
      {__LINE__, [](elf_image &e) { e.header().e_shstrndx = 0; }},
      {__LINE__, [](elf_image &e) { e.header().e_shstrndx = 3; }},
      {__LINE__, [](elf_image &e) { e.header().e_shstrndx = SHN_XINDEX; }},
      {__LINE__, [](elf_image &e) { e.section(1).sh_offset = ~0ull - 4; }},
      {__LINE__, [](elf_image &e) { e.section(1).sh_size = 1ull << 40; }},
      {__LINE__, [](elf_image &e) { e.section(1).sh_size = 0; }},
      {__LINE__, [](elf_image &e) { e.section(1).sh_type = SHT_NOBITS; }},
      {__LINE__, [](elf_image &e) { e.section(2).sh_name = 0xFFFFFFF0; }},
      // The name runs off the end of the string table.
      {__LINE__, [](elf_image &e) { e.section(2).sh_name = uint32_t(e.section(1).sh_size - 3); }},
  };
  for (const mutation &m : cases) {
    SCOPED_TRACE(m.line);
    // Each case starts from a fresh copy, so mutations never pile up.
    elf_image e = good;
    m.apply(e);
    EXPECT_EQ(find(e.bytes), "-");
  }
  // Entries longer than a section header are stepped over by their size.
  elf_image wide = make_elf({{".trace", SHF_ALLOC, 0x4000, 64}});
  std::vector<uint8_t> &b = wide.bytes;
  // Saves the three 64-byte entries before the table is rebuilt.
  std::vector<uint8_t> table(b.begin() + long(wide.shoff), b.end());
  b.resize(wide.shoff);
  // Each entry is rewritten followed by 16 filler bytes, so the entries start at shoff, +80 and
  // +160.
  for (size_t i = 0; i < 3; ++i) {
    b.insert(b.end(), table.begin() + long(i * 64), table.begin() + long(i * 64 + 64));
    b.insert(b.end(), 16, 0xEE);
  }
  // Read after the resizes, since an earlier header reference would dangle. e_shoff is unchanged
  // and still correct.
  wide.header().e_shentsize = 80;
  EXPECT_EQ(find(b), "4000/64");
}

// The section table is the last thing in the file, so every cut removes part of it. Cut 0 gives an
// empty buffer, which fmemopen refuses.
TEST(ElfReader, EveryTruncationIsRefused) {
  const elf_image good = make_elf({{".text", SHF_ALLOC, 0x1000, 16}, {".trace", SHF_ALLOC, 0x4000, 64}});
  for (size_t cut = 0; cut < good.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(find(std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + long(cut))), "-");
  }
}

TEST(ElfReader, AuxiliaryVectorAndReadableRanges) {
  EXPECT_EQ(tbk_get_auxv_value(AT_PAGESZ), uint64_t(getauxval(AT_PAGESZ)));
  EXPECT_EQ(tbk_get_auxv_value(AT_ENTRY), uint64_t(getauxval(AT_ENTRY)));
  // An auxiliary vector type that is not present yields all ones.
  EXPECT_EQ(tbk_get_auxv_value(0x7777), ~0ull);
  static const char here[64] = "x";
  EXPECT_TRUE(tbk::range_readable(uint64_t(uintptr_t(here)), sizeof here));
  // Address 0, a zero length, and a range that wraps past 2^64 (~0 - 4 plus 16) are all refused.
  EXPECT_FALSE(tbk::range_readable(0, 16));
  EXPECT_FALSE(tbk::range_readable(uint64_t(uintptr_t(here)), 0));
  EXPECT_FALSE(tbk::range_readable(~0ull - 4, 16));
}

}  // namespace
