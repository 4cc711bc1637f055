/*
 * Encodes records of routines and rows into the .trace bytes that tbk_trace::lookup walks. encode
 * writes the record header with a zero size, then the file table, then for each routine a routine
 * operation followed by its rows, and patches the size last. The current file and line carry over
 * from one routine to the next, so each row's line delta is taken against the previous row,
 * whichever routine it belonged to. section joins the encoded records, putting `padding` padding
 * bytes before each. A field too wide for its slot makes encode return an empty vector.
 */
#include "traceback/trace_writer.h"

namespace trace_writer {

using namespace tbk_trace;

// Low byte first: put32(out, 0x01020304) appends 04 03 02 01.
void put16(std::vector<uint8_t> &out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t> &out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> header(uint32_t size, uint64_t start, uint32_t files, uint32_t length,
                            uint16_t version) {
  // Twenty-six bytes, as record_header_size expects; the size field is written as given, and
  // encode passes zero and patches it later.
  std::vector<uint8_t> h{tag_record};
  put16(h, version);
  h.push_back(0);
  put32(h, size);
  put64(h, start);
  put32(h, files);
  put32(h, length);
  put16(h, 0);
  return h;
}

namespace {

bool fits8(int64_t d) { return d >= INT8_MIN && d <= INT8_MAX; }

void line_delta(std::vector<uint8_t> &out, int64_t d) {
  if (d == 0) return;
  if (fits8(d)) {
    out.push_back(op_line8);
    out.push_back(uint8_t(int8_t(d)));
  } else if (d >= INT16_MIN && d <= INT16_MAX) {
    out.push_back(op_line16);
    put16(out, uint16_t(int16_t(d)));
  } else {
    // Lines are kept modulo 2^64 by the reader: a wider jump goes in steps.
    while (d > INT32_MAX || d < INT32_MIN) {
      int32_t part = d > 0 ? INT32_MAX : INT32_MIN;
      out.push_back(op_line32);
      put32(out, uint32_t(part));
      d -= part;
    }
    out.push_back(op_line32);
    put32(out, uint32_t(int32_t(d)));
  }
}

// One row `step` bytes after the previous one, `d` lines from it. Rows of up
// to 64 bytes take one byte when the line grows by one, two when the change
// fits a byte; otherwise a line operation comes first.
bool emit_row(std::vector<uint8_t> &out, uint64_t step, int64_t d) {
  // For example, step 3 with d == 1 gives the single byte 0x82, and d == -2 gives 0xC2 0xFE. A
  // delta of 1 is left to the short row because it costs one byte there. With d == 200,
  // line_delta(199) needs op_line16 before the short row.
  if (step >= 1 && step <= max_step) {
    if (fits8(d) && d != 1) {
      out.push_back(uint8_t(op_line_row | (step - 1)));
      out.push_back(uint8_t(int8_t(d)));
    } else {
      line_delta(out, d - 1);
      out.push_back(uint8_t(op_short_row | (step - 1)));
    }
    return true;
  }
  line_delta(out, d);
  // A zero step has no step-minus-one form, so op_row is used; the reader skips its eight bytes.
  if (step == 0) {
    out.push_back(op_row);
    put64(out, 0);
  } else if (step - 1 <= 0xFF) {
    out.push_back(op_addr8);
    out.push_back(uint8_t(step - 1));
  } else if (step - 1 <= 0xFFFF) {
    out.push_back(op_addr16);
    put16(out, uint16_t(step - 1));
  } else {
    // The reader adds at most 2^32 in one operation, so a wider step cannot be encoded.
    if (step - 1 > 0xFFFFFFFF) return false;
    out.push_back(op_addr32);
    put32(out, uint32_t(step - 1));
  }
  return true;
}

void set_file(std::vector<uint8_t> &out, uint32_t *current, uint32_t file) {
  if (file == *current) return;
  out.push_back(op_file);
  put32(out, file);
  *current = file;
}

}  // namespace

std::vector<uint8_t> encode(const record &r, std::vector<size_t> *address_fields) {
  std::vector<uint8_t> out = header(0, r.start, uint32_t(r.files.size()), r.length, r.version);
  // Offsets of every 8-byte address field in the output, the header's start first.
  std::vector<size_t> fields{off_start};
  if (r.files.size() > UINT32_MAX) return {};
  for (const std::string &f : r.files) {
    if (f.size() > UINT16_MAX) return {};
    put16(out, uint16_t(f.size()));
    out.insert(out.end(), f.begin(), f.end());
  }
  uint32_t file = 0;
  uint64_t line = 0;
  for (const routine &rt : r.routines) {
    if (rt.name.size() > UINT16_MAX || (rt.address32 && rt.start > UINT32_MAX)) return {};
    set_file(out, &file, rt.file);
    out.push_back(rt.address32 ? op_routine32 : op_routine64);
    out.push_back(0);
    put16(out, uint16_t(rt.name.size()));
    if (rt.address32) {
      put32(out, uint32_t(rt.start));
    } else {
      fields.push_back(out.size());
      put64(out, rt.start);
    }
    out.insert(out.end(), rt.name.begin(), rt.name.end());
    uint64_t address = rt.start;
    for (const row &w : rt.rows) {
      // The step is unsigned, so rows must not go back in address.
      if (w.end < address) return {};
      set_file(out, &file, w.file == routine_file ? rt.file : w.file);
      if (!emit_row(out, w.end - address, int64_t(w.line - line))) return {};
      address = w.end;
      line = w.line;
    }
  }
  if (out.size() > UINT32_MAX) return {};
  const uint32_t size = uint32_t(out.size());
  // Patched only now, when the whole record is written and known to fit in 32 bits.
  for (int i = 0; i < 4; ++i) out[off_size + i] = uint8_t(size >> (8 * i));
  if (address_fields) *address_fields = std::move(fields);
  return out;
}

std::vector<uint8_t> section(const std::vector<record> &records, size_t padding) {
  std::vector<uint8_t> out;
  for (const record &r : records) {
    out.insert(out.end(), padding, tag_padding);
    std::vector<uint8_t> e = encode(r);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

}  // namespace trace_writer
