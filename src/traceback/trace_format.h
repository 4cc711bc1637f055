// The .trace line table: constants of its byte layout and the reader that
// maps one program counter to routine, source file and line.
//
// The layout is described in TRACE_FORMAT.md beside this file. The reader
// works on bytes it did not write: every read is bounded by the section and
// by the record it belongs to, and anything malformed gives "no answer".
#ifndef MORVAT_TRACEBACK_TRACE_FORMAT_H
#define MORVAT_TRACEBACK_TRACE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace tbk_trace {

// Item tags.
constexpr uint8_t tag_padding = 0x00;
constexpr uint8_t tag_record = 0x0A;
constexpr uint16_t record_version = 2;

// Record header: tag(1) version(2) zero(1) size(4) start(8) files(4)
// code length(4) reserved(2), then the file table and the line program.
constexpr size_t record_header_size = 26;
constexpr size_t off_version = 1;
constexpr size_t off_zero = 3;
constexpr size_t off_size = 4;
constexpr size_t off_start = 8;
constexpr size_t off_file_count = 16;
constexpr size_t off_code_length = 20;

// Line program operations.
enum op : uint8_t {
  op_nop = 0x00,
  op_end = 0x01,
  op_routine32 = 0x02,  // reserved(1) name length(2) start(4) name
  op_file = 0x03,       // file index(4)
  op_line8 = 0x04,      // signed line delta(1)
  op_line16 = 0x05,     // signed line delta(2)
  op_line32 = 0x06,     // signed line delta(4)
  op_addr8 = 0x07,      // address step - 1 (1); row
  op_addr16 = 0x08,     // address step - 1 (2); row
  op_addr32 = 0x09,     // address step - 1 (4), modulo 2^32; row
  op_routine64 = 0x0C,  // reserved(1) name length(2) start(8) name
  op_row = 0x0D,        // row at the current address; 8 bytes not read
  op_short_row = 0x80,  // 0x80 | (step - 1): line + 1, address + step; row
  op_line_row = 0xC0,   // 0xC0 | (step - 1), signed line delta(1); row
};

constexpr size_t routine32_size = 8;   // before the name
constexpr size_t routine64_size = 12;  // before the name
constexpr unsigned max_step = 64;      // of the one- and two-byte rows

// A name inside the .trace bytes (not terminated).
struct name_ref {
  const uint8_t *text = nullptr;
  size_t length = 0;
};

// What a lookup found. `found` is false when no row of any record covers the
// PC or the bytes are malformed; then nothing else is meaningful.
struct answer {
  bool found = false;
  uint64_t line = 0;
  bool has_routine = false;  // a routine operation with a name was met
  name_ref routine;
  bool has_file = false;  // false: the current file index is outside the table
  name_ref file;
};

// Walks the `size` bytes of .trace items at `data` for `pc`. A record whose
// start address is below a non-zero `base` describes code that was not
// relocated: its addresses are moved by `base`.
answer lookup(const uint8_t *data, size_t size, uint64_t pc, uint64_t base);

}  // namespace tbk_trace

#endif
