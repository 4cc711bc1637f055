// The .trace record walk and the line program interpreter.
//
// Every multi-byte field is read with memcpy (the format has no alignment)
// after checking that it lies inside the current record, and the record
// inside the section, so malformed bytes end the lookup with no answer.
#include "traceback/trace_format.h"

#include <cstring>

namespace tbk_trace {
namespace {

template <typename T>
T load(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One record's bytes: [0, size) is readable.
struct record {
  const uint8_t *bytes;
  size_t size;
};

// Entry `index` of the file table at `table` (`count` entries); false when
// the index is outside the table.
bool file_entry(const record &r, size_t table, uint32_t count, uint32_t index, name_ref *out) {
  if (index >= count) return false;
  size_t p = table;
  for (uint32_t i = 0;; ++i) {
    uint16_t len = load<uint16_t>(r.bytes + p);  // table bounds checked before
    if (i == index) {
      out->text = r.bytes + p + 2;
      out->length = len;
      return true;
    }
    p += 2 + size_t(len);
  }
}

// Runs the line program of a record that covers `pc`.
answer run(const record &r, uint64_t pc, uint64_t adjust) {
  answer none;
  const uint32_t files = load<uint32_t>(r.bytes + off_file_count);
  // The file table must lie inside the record; each entry takes at least two
  // bytes, so a huge count ends with the record.
  size_t p = record_header_size;
  for (uint32_t i = 0; i < files; ++i) {
    if (r.size - p < 2) return none;
    size_t len = load<uint16_t>(r.bytes + p);
    if (r.size - p - 2 < len) return none;
    p += 2 + len;
  }
  const size_t table = record_header_size;

  uint64_t address = adjust;
  uint64_t line = 0;
  name_ref routine;
  bool named = false;
  uint32_t file = 0;

  auto result = [&]() {
    answer a;
    a.found = true;
    a.line = line;
    a.has_routine = named;
    a.routine = routine;
    a.has_file = file_entry(r, table, files, file, &a.file);
    return a;
  };

  while (p < r.size) {
    const uint8_t *op = r.bytes + p;
    const size_t left = r.size - p;
    uint8_t code = op[0];
    bool row = false;
    size_t step;

    if (code >= op_line_row) {
      if (left < 2) return none;
      line += uint64_t(int64_t(int8_t(op[1])));
      address += (code & 0x3F) + 1u;
      row = true;
      step = 2;
    } else if (code >= op_short_row) {
      line += 1;
      address += (code & 0x3F) + 1u;
      row = true;
      step = 1;
    } else {
      switch (code) {
        case op_nop: step = 1; break;
        case op_routine32:
        case op_routine64: {
          const size_t fixed = code == op_routine32 ? routine32_size : routine64_size;
          if (left < fixed) return none;
          const size_t len = load<uint16_t>(op + 2);
          if (left - fixed < len) return none;
          uint64_t start = code == op_routine32 ? load<uint32_t>(op + 4) : load<uint64_t>(op + 4);
          // Compared after the adjustment: the PC is a run-time address.
          if (pc < start + adjust) return none;
          address = start + adjust;
          routine.length = len;
          if (len > 0) {
            routine.text = op + fixed;
            named = true;
          }
          step = fixed + len;
          break;
        }
        case op_file:
          if (left < 5) return none;
          file = load<uint32_t>(op + 1);
          step = 5;
          break;
        case op_line8:
          if (left < 2) return none;
          line += uint64_t(int64_t(int8_t(op[1])));
          step = 2;
          break;
        case op_line16:
          if (left < 3) return none;
          line += uint64_t(int64_t(load<int16_t>(op + 1)));
          step = 3;
          break;
        case op_line32:
          if (left < 5) return none;
          line += uint64_t(int64_t(load<int32_t>(op + 1)));
          step = 5;
          break;
        case op_addr8:
          if (left < 2) return none;
          address += uint64_t(op[1]) + 1;
          row = true;
          step = 2;
          break;
        case op_addr16:
          if (left < 3) return none;
          address += uint64_t(load<uint16_t>(op + 1)) + 1;
          row = true;
          step = 3;
          break;
        case op_addr32:
          if (left < 5) return none;
          address += uint32_t(load<uint32_t>(op + 1) + 1u);
          row = true;
          step = 5;
          break;
        case op_row:
          if (left < 9) return none;
          row = true;
          step = 9;
          break;
        default:  // op_end, 0x0A, 0x0B and the undefined codes
          return none;
      }
    }
    if (row && address >= pc) return result();
    p += step;
  }
  return none;
}

}  // namespace

answer lookup(const uint8_t *data, size_t size, uint64_t pc, uint64_t base) {
  answer none;
  if (data == nullptr) return none;
  size_t pos = 0;
  while (pos < size) {
    const uint8_t tag = data[pos];
    if (tag == tag_padding) {
      ++pos;
      continue;
    }
    if (tag != tag_record || size - pos < record_header_size) return none;
    const uint8_t *rec = data + pos;
    if (load<uint16_t>(rec + off_version) != record_version || rec[off_zero] != 0) return none;
    const uint32_t rsize = load<uint32_t>(rec + off_size);
    // A size below the header would never advance, one past the section
    // would read beyond it.
    if (rsize < record_header_size || rsize > size - pos) return none;
    const uint64_t start = load<uint64_t>(rec + off_start);
    const uint64_t adjust = base != 0 && start < base ? base : 0;
    const uint64_t low = start + adjust;
    if (pc >= low && pc - low < load<uint32_t>(rec + off_code_length))
      return run(record{rec, rsize}, pc, adjust);
    pos += rsize;
  }
  return none;
}

}  // namespace tbk_trace
