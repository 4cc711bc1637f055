// Writes .trace sections for tests: from a small table of routines, their
// start addresses, files and line rows it emits records in the byte code the
// library reads, choosing the shortest operation for each row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace_writer {

// The code up to and including `end` (after the previous row's end) belongs
// to `line`.
struct row {
  uint64_t end;
  uint64_t line;
};

struct routine {
  std::string name;  // empty: a routine operation with no name
  uint64_t start;
  uint32_t file = 0;  // index into the record's file table
  std::vector<row> rows;
  bool address32 = false;  // the 32-bit routine operation
};

struct record {
  uint64_t start;
  uint32_t length;  // of the code the record covers
  std::vector<std::string> files;
  std::vector<routine> routines;
  uint16_t version = 2;
};

// One record: header, file table, line program.
std::vector<uint8_t> encode(const record &r);

// Records one after another, with `padding` zero bytes before each.
std::vector<uint8_t> section(const std::vector<record> &records, size_t padding = 0);

// Little-endian field writers, for hand-made byte code.
void put16(std::vector<uint8_t> &out, uint16_t v);
void put32(std::vector<uint8_t> &out, uint32_t v);
void put64(std::vector<uint8_t> &out, uint64_t v);

// The header of a record of `size` bytes, for hand-made records.
std::vector<uint8_t> header(uint32_t size, uint64_t start, uint32_t files, uint32_t length,
                            uint16_t version = 2);

}  // namespace trace_writer
