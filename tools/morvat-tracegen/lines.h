// From DWARF line sequences and subprogram ranges to .trace records.
//
// DWARF gives each row's line to the addresses [row, next row); the .trace
// byte code gives a row's line to the addresses after the previous row's
// end, up to and including its own end, so that a return address finds the
// line of its call. A DWARF interval [a, b) becomes a .trace row ending at
// b: the .trace answer for an address p is the DWARF line of p - 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "traceback/trace_writer.h"

namespace tracegen {

// One line table row: `address` and all after it, up to the next row, hold
// `line` of `file` (an index into the unit's file names).
struct line_row {
  uint64_t address;
  uint32_t file;
  uint64_t line;
};

// A contiguous run of code: rows in ascending address order; `end` is the
// address of the end-of-sequence row.
struct sequence {
  std::vector<line_row> rows;
  uint64_t end;
};

struct subprogram {
  uint64_t low, high;  // [low, high)
  std::string name;
};

// An address range [start, end) of code.
struct code_range {
  uint64_t start, end;
};

// One compile unit as read from DWARF.
struct unit {
  std::vector<std::string> files;
  std::vector<sequence> sequences;
  std::vector<subprogram> subprograms;
};

// The ranges of every line sequence of `units`.
std::vector<code_range> sequence_ranges(const std::vector<unit> &units);

// The union of `ranges`: disjoint ranges in address order.
std::vector<code_range> merged(std::vector<code_range> ranges);

// Records for one unit: one per contiguous run of its code, covering the
// run and the address just past it (the return address of a call that ends
// the run). Sequences are joined when they touch, or when the gap between
// them is a little padding that no code of `taken` lies in (merged ranges
// of every unit's sequences and of every routine the symbol tables know);
// the padding belongs to the row and routine before it.
// Each routine starts with a routine operation named after the subprogram
// that holds it (unnamed where none does); `address32` selects 32-bit
// routine starts where they fit.
std::vector<trace_writer::record> unit_records(const unit &u, bool address32,
                                               const std::vector<code_range> &taken);

}  // namespace tracegen
