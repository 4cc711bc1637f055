// Writes .trace records: from a table of routines, their start addresses,
// files and line rows it emits the byte code that trace_reader.cpp reads,
// choosing the shortest operation for each row.
//
// Used by the DWARF-to-.trace tool and by the tests; not part of the library
// (it allocates with the C++ run time).
#ifndef MORVAT_TRACEBACK_TRACE_WRITER_H
#define MORVAT_TRACEBACK_TRACE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "traceback/trace_format.h"

namespace trace_writer {

// A row's file when it keeps the routine's file.
constexpr uint32_t routine_file = UINT32_MAX;

// The code after the previous row's end, up to and including `end`, belongs
// to `line` (and to `file` when it is not routine_file).
struct row {
  uint64_t end;
  uint64_t line;
  uint32_t file = routine_file;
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
  uint16_t version = tbk_trace::record_version;
};

// One record: header, file table, line program. Empty when the table cannot
// be encoded: rows that go backwards or step 4 GiB or more at once, a name
// longer than 65535 bytes, a 32-bit routine start above 4 GiB, a record of
// 4 GiB or more. `address_fields`, when given, receives the offsets in the
// record of its 64-bit address fields (the record's start and the 64-bit
// routine starts), which a loader must relocate in a position-independent
// image.
std::vector<uint8_t> encode(const record &r, std::vector<size_t> *address_fields = nullptr);

// Records one after another, with `padding` zero bytes before each.
std::vector<uint8_t> section(const std::vector<record> &records, size_t padding = 0);

// Little-endian field writers, for hand-made byte code.
void put16(std::vector<uint8_t> &out, uint16_t v);
void put32(std::vector<uint8_t> &out, uint32_t v);
void put64(std::vector<uint8_t> &out, uint64_t v);

// The header of a record of `size` bytes, for hand-made records.
std::vector<uint8_t> header(uint32_t size, uint64_t start, uint32_t files, uint32_t length,
                            uint16_t version = tbk_trace::record_version);

}  // namespace trace_writer

#endif
