#include "elf_file.h"

#include <algorithm>
#include <cstring>

namespace tracegen {
namespace {

// [offset, offset + size) lies inside a buffer of `total` bytes.
bool fits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

template <typename T>
void put(std::vector<uint8_t> &out, uint64_t at, const T &v) {
  std::memcpy(out.data() + at, &v, sizeof v);
}

bool fail(std::string *error, const char *text) {
  *error = text;
  return false;
}

// Up to this size the last segment's zero-initialised part is written out
// as zeros so that the segment can grow.
constexpr uint64_t max_gap = 4u << 20;

}  // namespace

bool parse_elf(std::vector<uint8_t> bytes, elf_image *image, std::string *error) {
  const uint64_t size = bytes.size();
  if (size < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    return fail(error, "not an ELF file");
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_X86_64)
    return fail(error, "not an x86-64 ELF64 file");
  if (eh.e_type != ET_EXEC && eh.e_type != ET_DYN) return fail(error, "not an executable or shared object");
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum >= PN_XNUM ||
      !fits(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr), size))
    return fail(error, "malformed program header table");
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum >= SHN_LORESERVE ||
      !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr), size))
    return fail(error, "malformed or missing section header table");
  if (eh.e_shstrndx == SHN_UNDEF || eh.e_shstrndx >= eh.e_shnum) return fail(error, "no section name table");

  image->segments.resize(eh.e_phnum);
  std::memcpy(image->segments.data(), bytes.data() + eh.e_phoff, eh.e_phnum * sizeof(Elf64_Phdr));
  bool loaded = false;
  for (const Elf64_Phdr &p : image->segments) {
    if (p.p_type != PT_LOAD) continue;
    loaded = true;
    if (!fits(p.p_offset, p.p_filesz, size) || p.p_filesz > p.p_memsz || p.p_vaddr + p.p_memsz < p.p_vaddr ||
        (p.p_align & (p.p_align - 1)) != 0)
      return fail(error, "malformed loaded segment");
  }
  if (!loaded) return fail(error, "no loaded segment");

  image->sections.resize(eh.e_shnum);
  std::memcpy(image->sections.data(), bytes.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
  const Elf64_Shdr &strtab = image->sections[eh.e_shstrndx];
  if (strtab.sh_type == SHT_NOBITS || strtab.sh_size == 0 || !fits(strtab.sh_offset, strtab.sh_size, size))
    return fail(error, "malformed section name table");
  const char *names = reinterpret_cast<const char *>(bytes.data() + strtab.sh_offset);
  image->names.clear();
  for (const Elf64_Shdr &s : image->sections) {
    if (s.sh_name >= strtab.sh_size) return fail(error, "section name outside the name table");
    const void *nul = std::memchr(names + s.sh_name, 0, strtab.sh_size - s.sh_name);
    if (nul == nullptr) return fail(error, "section name not terminated");
    image->names.emplace_back(names + s.sh_name);
    if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL && !fits(s.sh_offset, s.sh_size, size))
      return fail(error, "section outside the file");
    // A zero-initialised section that starts in a loaded segment ends in it
    // (a segment that grows would be given bytes past its end).
    if (s.sh_type == SHT_NOBITS && (s.sh_flags & SHF_ALLOC) && !(s.sh_flags & SHF_TLS)) {
      for (const Elf64_Phdr &p : image->segments) {
        if (p.p_type != PT_LOAD || s.sh_addr < p.p_vaddr || s.sh_addr - p.p_vaddr >= p.p_memsz) continue;
        if (s.sh_size > p.p_memsz - (s.sh_addr - p.p_vaddr))
          return fail(error, "zero-initialised section larger than its segment");
      }
    }
  }
  image->header = eh;
  image->bytes = std::move(bytes);
  return true;
}

std::vector<size_t> trace_sections(const elf_image &image) {
  std::vector<size_t> out;
  for (size_t i = 0; i < image.names.size(); ++i)
    if (image.names[i].compare(0, 6, ".trace") == 0) out.push_back(i);
  return out;
}

std::vector<code_range> code_ranges(const elf_image &image) {
  std::vector<code_range> out;
  for (const Elf64_Shdr &s : image.sections)
    if ((s.sh_flags & SHF_ALLOC) && (s.sh_flags & SHF_EXECINSTR) && s.sh_size > 0 &&
        s.sh_addr + s.sh_size > s.sh_addr)
      out.push_back({s.sh_addr, s.sh_addr + s.sh_size});
  return out;
}

std::vector<code_range> routine_ranges(const elf_image &image) {
  std::vector<code_range> out;
  bool symtab = false;
  for (const Elf64_Shdr &s : image.sections) {
    if (s.sh_type != SHT_SYMTAB && s.sh_type != SHT_DYNSYM) continue;
    if (s.sh_entsize != sizeof(Elf64_Sym)) continue;
    symtab = symtab || s.sh_type == SHT_SYMTAB;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= s.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.bytes.data() + s.sh_offset + at, sizeof sym);
      const int type = ELF64_ST_TYPE(sym.st_info);
      const uint64_t end = sym.st_value + std::max<uint64_t>(sym.st_size, 1);
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || end < sym.st_value)
        continue;
      out.push_back({sym.st_value, end});
    }
  }
  if (!symtab) out.push_back({0, UINT64_MAX});
  return out;
}

bool add_trace_section(const elf_image &image, const std::vector<uint8_t> &trace,
                       const std::vector<size_t> &address_fields, std::vector<uint8_t> *out, placement *where,
                       std::string *error) {
  const Elf64_Ehdr &eh = image.header;
  const std::vector<uint8_t> &in = image.bytes;
  const bool pic = eh.e_type == ET_DYN;

  // Where the loaded segments end (and which ends last), their page size.
  uint64_t page = 0x1000, end = 0;
  size_t last_load = 0, top_load = 0;
  for (size_t i = 0; i < image.segments.size(); ++i) {
    const Elf64_Phdr &p = image.segments[i];
    if (p.p_type != PT_LOAD) continue;
    page = std::max<uint64_t>(page, p.p_align);
    if (p.p_vaddr + p.p_memsz > end) end = p.p_vaddr + p.p_memsz, top_load = i;
    last_load = i;
  }
  if (page > (1u << 30)) return fail(error, "segment alignment too large");
  if (eh.e_shnum + 1u >= SHN_LORESERVE) return fail(error, "no room for another section");

  // The dynamic relocation table, copied and extended in a PIC image.
  std::vector<uint8_t> relocs;
  uint64_t dyn_offset = 0, dyn_size = 0, old_rela = 0;
  if (pic && !address_fields.empty()) {
    const Elf64_Phdr *dyn = nullptr;
    for (const Elf64_Phdr &p : image.segments)
      if (p.p_type == PT_DYNAMIC) dyn = &p;
    if (dyn == nullptr || !fits(dyn->p_offset, dyn->p_filesz, in.size()))
      return fail(error, "position-independent file without a dynamic section");
    dyn_offset = dyn->p_offset;
    dyn_size = dyn->p_filesz / sizeof(Elf64_Dyn);
    uint64_t rela_size = 0;
    bool has_rela = false, has_size = false;
    for (uint64_t i = 0; i < dyn_size; ++i) {
      Elf64_Dyn d;
      std::memcpy(&d, in.data() + dyn_offset + i * sizeof d, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_RELA) old_rela = d.d_un.d_ptr, has_rela = true;
      if (d.d_tag == DT_RELASZ) rela_size = d.d_un.d_val, has_size = true;
      if (d.d_tag == DT_RELAENT && d.d_un.d_val != sizeof(Elf64_Rela))
        return fail(error, "unexpected relocation entry size");
    }
    if (!has_rela || !has_size)
      return fail(error, "position-independent file without a relocation table (DT_RELA)");
    // The table's bytes in the file.
    bool found = false;
    for (const Elf64_Phdr &p : image.segments) {
      if (p.p_type != PT_LOAD || old_rela < p.p_vaddr || old_rela - p.p_vaddr > p.p_filesz ||
          rela_size > p.p_filesz - (old_rela - p.p_vaddr))
        continue;
      const uint8_t *from = in.data() + p.p_offset + (old_rela - p.p_vaddr);
      relocs.assign(from, from + rela_size);
      found = true;
      break;
    }
    if (!found) return fail(error, "relocation table outside the loaded segments");
  }

  // Where the new content goes, best first:
  // - a program header entry the loader does not need (an empty one, or a
  //   note segment that repeats the property segment, whose entry the
  //   loader reads) becomes a new loaded segment at the end;
  // - else the last loaded segment grows over its zero-initialised part
  //   (written out as zeros) to hold it, when that part is small;
  // - else the table grows by one entry and moves into the new segment
  //   (where the kernel finds it for a program since Linux 5.18, which
  //   looks for the loaded segment that holds it).
  // The first two keep the table where the linker put it, which tools that
  // rewrite the file later (strip, objcopy) require.
  int spare = -1;
  for (size_t i = 0; i < image.segments.size() && spare < 0; ++i) {
    const Elf64_Phdr &p = image.segments[i];
    if (p.p_type == PT_NULL) spare = int(i);
    if (p.p_type != PT_NOTE) continue;
    for (const Elf64_Phdr &q : image.segments)
      if (q.p_type == PT_GNU_PROPERTY && q.p_offset == p.p_offset && q.p_filesz == p.p_filesz) spare = int(i);
  }
  const Elf64_Phdr &top = image.segments[top_load];
  const uint64_t top_file_end = top.p_offset + top.p_filesz;
  bool extend = false;
  if (spare < 0 && (top.p_flags & PF_W) && top.p_memsz - top.p_filesz <= max_gap) {
    // Only section contents that no segment holds may follow its bytes.
    extend = true;
    for (const Elf64_Phdr &p : image.segments)
      if (p.p_filesz > 0 && p.p_offset + p.p_filesz > top_file_end) extend = false;
  }
  const bool move_table = spare < 0 && !extend;
  if (move_table && eh.e_phnum + 1u >= PN_XNUM) return fail(error, "no room for another segment");

  // Layout of the new content: program headers if they move, .trace,
  // relocations. `insert_at` is where `shift` bytes go into the file.
  const uint64_t phnum = uint64_t(eh.e_phnum) + (move_table ? 1 : 0);
  const uint64_t trace_at = move_table ? align_up(phnum * sizeof(Elf64_Phdr), 8) : 0;
  const uint64_t rela_at = align_up(trace_at + trace.size(), 8);
  const uint64_t seg_size = rela_at + relocs.size() + (pic ? address_fields.size() * sizeof(Elf64_Rela) : 0);
  uint64_t offset = align_up(in.size(), page), vaddr = align_up(end, page);
  uint64_t insert_at = in.size(), shift;
  if (extend) {
    vaddr = align_up(top.p_vaddr + top.p_memsz, 8);
    offset = top.p_offset + (vaddr - top.p_vaddr);
    insert_at = top_file_end;
    // Later sections keep their alignment.
    shift = align_up(offset + seg_size - insert_at, 64);
  } else {
    shift = offset + seg_size - in.size();
  }
  const uint64_t names_at = in.size() + shift;
  // The new segment goes after every loaded one, at an address the reader
  // takes for a loaded section (not 0), without wrapping around.
  if (vaddr == 0 || vaddr < end || vaddr + seg_size < vaddr || (extend && vaddr < top.p_vaddr))
    return fail(error, "no address for a new segment after the loaded ones");
  // Alignment padding may add up to a page of the largest common sizes;
  // beyond that the output is refused rather than made.
  const uint64_t limit = 2 * (uint64_t(in.size()) + seg_size) + (8u << 20);
  if (shift > limit || names_at > limit)
    return fail(error, "the output would be far larger than the input (segment alignment)");

  // Section names: the old table, ".trace", and renamed old .trace sections.
  const Elf64_Shdr &old_strtab = image.sections[eh.e_shstrndx];
  std::vector<uint8_t> names(in.begin() + long(old_strtab.sh_offset),
                             in.begin() + long(old_strtab.sh_offset + old_strtab.sh_size));
  if (names.back() != 0) names.push_back(0);
  auto add_name = [&names](const std::string &n) {
    uint32_t at = uint32_t(names.size());
    names.insert(names.end(), n.begin(), n.end());
    names.push_back(0);
    return at;
  };
  std::vector<Elf64_Shdr> sections = image.sections;
  for (Elf64_Shdr &sh : sections) {
    // The zero-initialised sections of a grown segment now have their bytes.
    if (extend && sh.sh_type == SHT_NOBITS && (sh.sh_flags & SHF_ALLOC) && !(sh.sh_flags & SHF_TLS) &&
        sh.sh_addr >= top.p_vaddr + top.p_filesz && sh.sh_addr < top.p_vaddr + top.p_memsz) {
      sh.sh_type = SHT_PROGBITS;
      sh.sh_offset = top.p_offset + (sh.sh_addr - top.p_vaddr);
    } else if (sh.sh_type != SHT_NOBITS && sh.sh_type != SHT_NULL && sh.sh_offset >= insert_at) {
      sh.sh_offset += shift;
    }
  }
  for (size_t i : trace_sections(image)) sections[i].sh_name = add_name(".replaced" + image.names[i]);
  Elf64_Shdr trace_sh{};
  trace_sh.sh_name = add_name(".trace");
  trace_sh.sh_type = SHT_PROGBITS;
  // Writable only where the loader writes the relocated addresses.
  trace_sh.sh_flags = SHF_ALLOC | (pic || extend ? SHF_WRITE : 0);
  trace_sh.sh_addr = vaddr + trace_at;
  trace_sh.sh_offset = offset + trace_at;
  trace_sh.sh_size = trace.size();
  trace_sh.sh_addralign = 1;
  sections.push_back(trace_sh);
  Elf64_Shdr &strtab = sections[eh.e_shstrndx];
  strtab.sh_offset = names_at;
  strtab.sh_size = names.size();
  const uint64_t shoff = align_up(names_at + names.size(), 8);

  // Relative relocations of the record addresses.
  if (pic) {
    for (size_t f : address_fields) {
      if (!fits(f, 8, trace.size())) return fail(error, "address field outside .trace");
      Elf64_Rela r;
      r.r_offset = vaddr + trace_at + f;
      r.r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
      uint64_t link;
      std::memcpy(&link, trace.data() + f, 8);
      r.r_addend = int64_t(link);
      const uint8_t *b = reinterpret_cast<const uint8_t *>(&r);
      relocs.insert(relocs.end(), b, b + sizeof r);
    }
    for (Elf64_Shdr &s : sections)
      if (!address_fields.empty() && s.sh_type == SHT_RELA && (s.sh_flags & SHF_ALLOC) &&
          s.sh_addr == old_rela) {
        s.sh_addr = vaddr + rela_at;
        s.sh_offset = offset + rela_at;
        s.sh_size = relocs.size();
      }
  }

  // Program headers: the new segment follows the last loaded one (they stay
  // in address order); the table's own entry moves with the table.
  Elf64_Phdr load{};
  load.p_type = PT_LOAD;
  load.p_flags = pic ? PF_R | PF_W : PF_R;
  load.p_offset = offset;
  load.p_vaddr = load.p_paddr = vaddr;
  load.p_filesz = load.p_memsz = seg_size;
  load.p_align = page;
  std::vector<Elf64_Phdr> segments;
  for (size_t i = 0; i < image.segments.size(); ++i) {
    Elf64_Phdr p = image.segments[i];
    if (p.p_type == PT_PHDR && move_table) {
      p.p_offset = offset;
      p.p_vaddr = p.p_paddr = vaddr;
      p.p_filesz = p.p_memsz = phnum * sizeof(Elf64_Phdr);
    }
    if (extend && i == top_load) p.p_filesz = p.p_memsz = vaddr - p.p_vaddr + seg_size;
    if (int(i) != spare) segments.push_back(p);
    if (i == last_load && !extend) segments.push_back(load);
  }
  const uint64_t phoff = move_table ? offset : eh.e_phoff;

  std::vector<uint8_t> &o = *out;
  o.clear();
  o.reserve(std::max(shoff + sections.size() * sizeof(Elf64_Shdr), in.size() + shift));
  o.assign(in.begin(), in.begin() + long(insert_at));
  o.resize(insert_at + shift, 0);
  o.insert(o.end(), in.begin() + long(insert_at), in.end());
  o.resize(shoff + sections.size() * sizeof(Elf64_Shdr), 0);
  std::memcpy(o.data() + phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr));
  if (!trace.empty()) std::memcpy(o.data() + offset + trace_at, trace.data(), trace.size());
  if (pic && !relocs.empty()) {
    std::memcpy(o.data() + offset + rela_at, relocs.data(), relocs.size());
    for (uint64_t i = 0; i < dyn_size; ++i) {
      const uint64_t at = dyn_offset + i * sizeof(Elf64_Dyn);
      Elf64_Dyn d;
      std::memcpy(&d, o.data() + at, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_RELA) d.d_un.d_ptr = vaddr + rela_at;
      if (d.d_tag == DT_RELASZ) d.d_un.d_val = relocs.size();
      put(o, at, d);
    }
  }
  std::memcpy(o.data() + names_at, names.data(), names.size());
  std::memcpy(o.data() + shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr));
  Elf64_Ehdr h = eh;
  h.e_phoff = phoff;
  h.e_phnum = uint16_t(phnum);
  h.e_shoff = shoff;
  h.e_shnum = uint16_t(sections.size());
  put(o, 0, h);
  *where = extend ? placement::grown_segment : move_table ? placement::moved_table : placement::spare_entry;
  return true;
}

}  // namespace tracegen
