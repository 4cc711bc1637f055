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

// The file with `trace` as a new, last `.trace` section in a new writable
// loaded segment at the end of the address space, together with the moved
// program header table. In a position-independent image each 8-byte field of
// `trace` at `address_fields` gets a relative relocation (the dynamic
// relocation table is copied into the new segment with them appended), so
// the loader relocates the record addresses like the compiler's own. Old
// `.trace*` sections are renamed ".replaced" + name, which the reader skips.
bool add_trace_section(const elf_image &image, const std::vector<uint8_t> &trace,
                       const std::vector<size_t> &address_fields, std::vector<uint8_t> *out,
                       std::string *error);

}  // namespace tracegen
