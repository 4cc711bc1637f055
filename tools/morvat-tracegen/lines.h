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

// Every range of code known in the file (every unit's sequences and every
// routine the symbol tables know), in any order, arranged for the question
// whether a gap between two sequences holds other code.
class code_map {
 public:
  explicit code_map(std::vector<code_range> ranges);
  // Whether code other than that of the run starting at `run_start` lies
  // in [start, end): a range that begins there, or one that began before
  // the run and reaches into it.
  bool other_code(uint64_t run_start, uint64_t start, uint64_t end) const;

 private:
  std::vector<uint64_t> starts_;    // sorted
  std::vector<uint64_t> end_upto_;  // greatest end of the ranges up to each start
};

// Records for one unit: one per contiguous run of its code, covering the
// run and the address just past it (the return address of a call that ends
// the run). Sequences are joined when they touch, or when the gap between
// them is a little padding that holds no other code of `taken`; the
// padding belongs to the row and routine before it.
// Each routine starts with a routine operation named after the subprogram
// that holds it (unnamed where none does); `address32` selects 32-bit
// routine starts where they fit.
std::vector<trace_writer::record> unit_records(const unit &u, bool address32, const code_map &taken);

}  // namespace tracegen
