// An ELF file read for the tool, and the copy of it with a new .trace
// section in a loaded segment of its own.
#pragma once

#include <elf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dwarf_units.h"

namespace tracegen {

struct elf_image {
  std::vector<uint8_t> bytes;
  Elf64_Ehdr header;
  std::vector<Elf64_Phdr> segments;
  std::vector<Elf64_Shdr> sections;
  std::vector<std::string> names;  // of the sections
};

// Checks and reads an x86-64 ELF64 executable or shared object: headers,
// program and section header tables, section names. false with `error` set
// for anything else or anything that does not fit the file.
bool parse_elf(std::vector<uint8_t> bytes, elf_image *image, std::string *error);

// The sections whose names start with ".trace" (the reader takes the last).
std::vector<size_t> trace_sections(const elf_image &image);

// Allocated, executable sections.
std::vector<code_range> code_ranges(const elf_image &image);

// The routines of the symbol tables (.symtab and .dynsym). Without a
// .symtab, where routines without line tables may be anywhere, all of
// the address space.
std::vector<code_range> routine_ranges(const elf_image &image);

// Where add_trace_section put the new content.
enum class placement {
  spare_entry,    // a new loaded segment in a program header entry the loader does not need
  grown_segment,  // the last loaded segment, grown over its zero-initialised part
  moved_table,    // a new loaded segment with the grown program header table
};

// The file with `trace` as a new, last `.trace` section in writable loaded
// memory after everything else (`where` tells how; only the moved table
// stops strip and objcopy from rewriting the result). In a
// position-independent image each 8-byte field of `trace` at
// `address_fields` gets a relative relocation (the dynamic relocation table
// is copied beside it with them appended), so the loader relocates the
// record addresses like the compiler's own. Old `.trace*` sections are
// renamed ".replaced" + name, which the reader skips.
bool add_trace_section(const elf_image &image, const std::vector<uint8_t> &trace,
                       const std::vector<size_t> &address_fields, std::vector<uint8_t> *out, placement *where,
                       std::string *error);

}  // namespace tracegen
