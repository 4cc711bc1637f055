// Reads the compile units of an ELF file's DWARF: line sequences, file
// names and subprogram ranges.
#pragma once

#include <string>
#include <vector>

#include "lines.h"

namespace tracegen {

// Every compile unit with line rows. Sequences outside `code` (the line
// rows of code the linker dropped keep address 0) are left out. false with
// `error` set when the file has no DWARF or it cannot be read.
bool read_units(int fd, const std::vector<code_range> &code, std::vector<unit> *units, std::string *error);

}  // namespace tracegen
