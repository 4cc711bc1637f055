/*
 * Reads each compile or partial unit of a file's DWARF with libdw and keeps, for each unit, its
 * file names, the line sequences that lie inside the given code ranges, and the address ranges of
 * its subprograms. read_units walks the units in order. A unit is skipped when it has no usable
 * line rows or none of its sequences lies inside code, and only kept units have their subprograms
 * collected. The Dwarf handle opened from fd is ended on both the success and the malformed-DWARF
 * return.
 */
#include "dwarf_units.h"

#include <dwarf.h>
#include <elfutils/libdw.h>

namespace tracegen {
namespace {

// True only when [start, end) fits within one range; a span crossing two adjacent ranges counts as
// outside.
bool inside(const std::vector<code_range> &code, uint64_t start, uint64_t end) {
  for (const code_range &c : code)
    if (start >= c.start && end <= c.end) return true;
  return false;
}

// The name of a subprogram, also when it is given by the abstract origin or
// the declaration the DIE refers to.
std::string name_of(Dwarf_Die *die) {
  Dwarf_Attribute attr;
  const char *name = nullptr;
  // dwarf_attr_integrate follows abstract-origin and specification links, so an out-of-line copy
  // or a definition whose name sits on its declaration still gets a name.
  if (dwarf_attr_integrate(die, DW_AT_name, &attr) != nullptr) name = dwarf_formstring(&attr);
  return name ? name : "";
}

// Subprograms with code, at any depth (namespaces, classes, nested
// routines); not the inlined copies, whose code belongs to their host.
void collect_subprograms(Dwarf_Die *parent, std::vector<subprogram> *out, int depth) {
  Dwarf_Die child;
  // The depth cap of 64 bounds the recursion through nested DIEs.
  if (depth > 64 || dwarf_child(parent, &child) != 0) return;
  do {
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_subprogram) {
      Dwarf_Addr base, low, high;
      std::string name = name_of(&child);
      // A subprogram may have several ranges; empty ones, where low equals high, are skipped, and
      // one with no code adds nothing.
      for (ptrdiff_t off = 0; (off = dwarf_ranges(&child, off, &base, &low, &high)) > 0;)
        if (low < high) out->push_back({low, high, name});
    }
    // Inlined subroutines are not descended into, so nothing nested inside them is collected.
    if (tag != DW_TAG_inlined_subroutine && dwarf_haschildren(&child) > 0)
      collect_subprograms(&child, out, depth + 1);
  } while (dwarf_siblingof(&child, &child) == 0);
}

}  // namespace

bool read_units(int fd, const std::vector<code_range> &code, std::vector<unit> *units, std::string *error) {
  Dwarf *dw = dwarf_begin(fd, DWARF_C_READ);
  if (dw == nullptr) {
    *error = std::string("no DWARF debugging information (") + dwarf_errmsg(-1) + ")";
    return false;
  }
  Dwarf_CU *cu = nullptr;
  Dwarf_Die cudie;
  Dwarf_Half version;
  uint8_t unit_type;
  int status;
  while ((status = dwarf_get_units(dw, cu, &cu, &version, &unit_type, &cudie, nullptr)) == 0) {
    if (dwarf_tag(&cudie) != DW_TAG_compile_unit && dwarf_tag(&cudie) != DW_TAG_partial_unit) continue;
    Dwarf_Lines *lines;
    size_t count;
    // Units whose line table is missing, unreadable or empty are skipped without an error.
    if (dwarf_getsrclines(&cudie, &lines, &count) != 0 || count == 0) continue;
    Dwarf_Files *files;
    size_t nfiles;
    if (dwarf_getsrcfiles(&cudie, &files, &nfiles) != 0) continue;
    unit u;
    for (size_t i = 0; i < nfiles; ++i) {
      const char *name = dwarf_filesrc(files, i, nullptr, nullptr);
      // A nameless entry still takes its slot, so row file indexes keep pointing at the right
      // names.
      u.files.push_back(name ? name : "??");
    }
    sequence seq;
    for (size_t i = 0; i < count; ++i) {
      Dwarf_Line *l = dwarf_onesrcline(lines, i);
      Dwarf_Addr addr;
      int line = 0;
      bool end = false;
      if (l == nullptr || dwarf_lineaddr(l, &addr) != 0) continue;
      dwarf_lineno(l, &line);
      dwarf_lineendsequence(l, &end);
      // The end-of-sequence row supplies the end address and is not stored; the sequence is kept
      // only when it has rows and lies inside code, and is then reset for the next one.
      if (end) {
        seq.end = addr;
        if (!seq.rows.empty() && inside(code, seq.rows.front().address, addr))
          u.sequences.push_back(std::move(seq));
        seq = sequence();
        continue;
      }
      Dwarf_Files *line_files;
      size_t index = 0;
      uint32_t file = 0;
      // A row whose file comes from another table, or whose index is out of range, falls back to
      // file 0.
      if (dwarf_line_file(l, &line_files, &index) == 0 && line_files == files && index < nfiles)
        file = uint32_t(index);
      // Negative line numbers are stored as 0.
      seq.rows.push_back({addr, file, uint64_t(line < 0 ? 0 : line)});
    }
    if (u.sequences.empty()) continue;
    collect_subprograms(&cudie, &u.subprograms, 0);
    units->push_back(std::move(u));
  }
  // dwarf_get_units returns 1 after the last unit and a negative value on error; only an error
  // fails the read, and units already appended stay in units.
  if (status < 0) {
    *error = std::string("malformed DWARF (") + dwarf_errmsg(-1) + ")";
    dwarf_end(dw);
    return false;
  }
  dwarf_end(dw);
  return true;
}

}  // namespace tracegen
