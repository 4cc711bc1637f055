/*
 * Builds .trace records byte by byte. encode writes a file table and then, for each routine, an
 * optional file switch, a routine operation and one row operation per line row, and puts in front
 * of that a header whose size counts the header and body together. section joins records with zero
 * padding ahead of each. The current file and line carry across routines within a record.
 */
#include "trace_writer.h"

#include <stdexcept>

namespace trace_writer {

// Little-endian: lowest byte first, so put16 of 0x1234 writes 34 12.
void put16(std::vector<uint8_t> &out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t> &out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// 26 bytes: tag, version, a zero byte, size, start, file count, length and two zero bytes.
std::vector<uint8_t> header(uint32_t size, uint64_t start, uint32_t files, uint32_t length,
                            uint16_t version) {
  std::vector<uint8_t> h{0x0A};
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

// A zero delta writes nothing; any other uses the narrowest of the 8-, 16- or 32-bit signed
// operations whose range holds d.
void line_delta(std::vector<uint8_t> &out, int64_t d) {
  if (d == 0) return;
  if (d >= -128 && d <= 127) {
    out.push_back(0x04);
    out.push_back(uint8_t(int8_t(d)));
  } else if (d >= -32768 && d <= 32767) {
    out.push_back(0x05);
    put16(out, uint16_t(int16_t(d)));
  } else {
    out.push_back(0x06);
    put32(out, uint32_t(int32_t(d)));
  }
}

// step is the bytes since the previous row's end, stored as step - 1. Step 65 with delta 1 fits
// neither one-byte form: line_delta writes 04 01, then 07 40, four bytes in all.
void emit_row(std::vector<uint8_t> &out, uint64_t step, int64_t d) {
  if (step >= 1 && step <= 64 && d == 1) {
    out.push_back(uint8_t(0x80 | (step - 1)));
  } else if (step >= 1 && step <= 64 && d >= -128 && d <= 127) {
    out.push_back(uint8_t(0xC0 | (step - 1)));
    out.push_back(uint8_t(int8_t(d)));
  } else {
    line_delta(out, d);
    // A row at the same address takes the 64-bit operation with operand 0.
    if (step == 0) {
      out.push_back(0x0D);
      put64(out, 0);
    } else if (step - 1 <= 0xFF) {
      out.push_back(0x07);
      out.push_back(uint8_t(step - 1));
    } else if (step - 1 <= 0xFFFF) {
      out.push_back(0x08);
      put16(out, uint16_t(step - 1));
    } else {
      if (step - 1 > 0xFFFFFFFF) throw std::invalid_argument("row step too large");
      out.push_back(0x09);
      put32(out, uint32_t(step - 1));
    }
  }
}

}  // namespace

std::vector<uint8_t> encode(const record &r) {
  std::vector<uint8_t> body;
  for (const std::string &f : r.files) {
    put16(body, uint16_t(f.size()));
    body.insert(body.end(), f.begin(), f.end());
  }
  // Starting at file 0 means a routine in file 0 needs no switch.
  uint32_t file = 0;
  // Not reset per routine, so each routine's first row is a delta from the previous routine's last
  // line.
  uint64_t line = 0;
  for (const routine &rt : r.routines) {
    if (rt.file != file) {
      body.push_back(0x03);
      put32(body, rt.file);
      file = rt.file;
    }
    body.push_back(rt.address32 ? 0x02 : 0x0C);
    body.push_back(0);
    put16(body, uint16_t(rt.name.size()));
    if (rt.address32)
      put32(body, uint32_t(rt.start));
    else
      put64(body, rt.start);
    body.insert(body.end(), rt.name.begin(), rt.name.end());
    uint64_t address = rt.start;
    for (const row &w : rt.rows) {
      if (w.end < address) throw std::invalid_argument("rows must ascend");
      emit_row(body, w.end - address, int64_t(w.line - line));
      address = w.end;
      line = w.line;
    }
  }
  std::vector<uint8_t> out = header(uint32_t(26 + body.size()), r.start, uint32_t(r.files.size()),
                                    r.length, r.version);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> section(const std::vector<record> &records, size_t padding) {
  std::vector<uint8_t> out;
  for (const record &r : records) {
    // Padding precedes every record, the first included.
    out.insert(out.end(), padding, 0);
    std::vector<uint8_t> e = encode(r);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

}  // namespace trace_writer
