// Fuzzing the whole of morvat-tracegen on an ELF file: parse, DWARF units,
// records, the new file. Whatever the input, the tool either refuses it or
// makes a file that it reads back itself, whose last .trace section the
// traceback's reader finds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dwarf_units.h"
#include "elf_file.h"
#include "lines.h"
#include "traceback/tbk_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tracegen::elf_image image;
  std::string error;
  if (!tracegen::parse_elf(std::vector<uint8_t>(data, data + size), &image, &error)) return 0;
  int fd = memfd_create("elf", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  std::vector<tracegen::unit> units;
  bool ok = tracegen::read_units(fd, tracegen::code_ranges(image), &units, &error);
  close(fd);
  if (!ok || units.empty()) return 0;
  const bool pic = image.header.e_type == ET_DYN;
  std::vector<tracegen::code_range> code = tracegen::routine_ranges(image);
  for (const tracegen::code_range &c : tracegen::sequence_ranges(units)) code.push_back(c);
  const tracegen::code_map taken(std::move(code));
  std::vector<uint8_t> trace;
  std::vector<size_t> fields;
  for (const tracegen::unit &u : units)
    for (const trace_writer::record &r : tracegen::unit_records(u, !pic, taken)) {
      std::vector<size_t> at;
      std::vector<uint8_t> rec = trace_writer::encode(r, &at);
      if (rec.empty()) return 0;
      for (size_t f : at) fields.push_back(trace.size() + f);
      trace.insert(trace.end(), rec.begin(), rec.end());
    }
  if (trace.empty()) return 0;
  if (!pic) fields.clear();
  std::vector<uint8_t> out;
  tracegen::placement where;
  if (!tracegen::add_trace_section(image, trace, fields, &out, &where, &error)) return 0;
  if (out.size() > 2 * (size + trace.size()) + (16u << 20)) std::abort();
  tracegen::elf_image back;
  if (!tracegen::parse_elf(out, &back, &error)) {
    std::fprintf(stderr, "unreadable result: %s\n", error.c_str());
    std::abort();
  }
  FILE *f = fmemopen(out.data(), out.size(), "r");
  if (f == nullptr) return 0;
  tbk::elf_trace t;
  if (tbk::elf_find_trace(f, &t) != 0 || t.size != trace.size()) std::abort();
  std::fclose(f);
  return 0;
}
