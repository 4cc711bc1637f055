// morvat-tracegen: gives a program or shared object built by another
// compiler a .trace section made from its DWARF line table, so that
// tracebacks through this library show its routines, files and lines.
//
//   morvat-tracegen [--replace] [--output OUT] FILE
//
// Without --output the file itself is replaced (through a new file renamed
// over it; through a symbolic link, the file it names). Exit status: 0
// written, 1 refused (the reason on standard error), 2 usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dwarf_units.h"
#include "elf_file.h"
#include "lines.h"

namespace {

const char usage[] =
    "usage: morvat-tracegen [--replace] [--output OUT] FILE\n"
    "  Writes a .trace section made from FILE's DWARF line table into FILE\n"
    "  (or into OUT). --replace: FILE may already have a .trace section.\n";

int refuse(const std::string &file, const std::string &why) {
  std::fprintf(stderr, "morvat-tracegen: %s: %s\n", file.c_str(), why.c_str());
  return 1;
}

std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

bool read_all(int fd, std::vector<uint8_t> *out) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  out->resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out->size()) {
    ssize_t n = pread(fd, out->data() + done, out->size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // shorter than it was a moment ago
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Writes `bytes` to a new file beside `path` and renames it over `path`.
bool write_over(const std::string &path, const std::vector<uint8_t> &bytes, mode_t mode, std::string *error) {
  std::string temp = path + ".tracegen-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = errno_text("cannot create the output");
    return false;
  }
  bool ok = fchmod(fd, mode & 07777) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  if (!ok) *error = errno_text("cannot write the output");
  if (close(fd) != 0 && ok) ok = false, *error = errno_text("cannot write the output");
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *error = errno_text("cannot replace the output");
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  bool replace = false;
  std::string output, input;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--replace") {
      replace = true;
    } else if (a == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (input.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }

  int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> bytes;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !read_all(fd, &bytes)) {
    std::string why = errno_text("cannot read");
    if (fd >= 0) close(fd);
    return refuse(input, why);
  }
  tracegen::elf_image image;
  std::string error;
  if (!tracegen::parse_elf(std::move(bytes), &image, &error)) {
    close(fd);
    return refuse(input, error);
  }
  if (!tracegen::trace_sections(image).empty() && !replace) {
    close(fd);
    return refuse(input, "already has a .trace section (--replace writes a new one)");
  }
  std::vector<tracegen::unit> units;
  const bool ok = tracegen::read_units(fd, tracegen::code_ranges(image), &units, &error);
  close(fd);
  if (!ok) return refuse(input, error);
  if (units.empty()) return refuse(input, "no DWARF line table describes its code");

  // Absolute addresses of a program loaded at its link address fit the
  // 32-bit routine operation; a position-independent image's are relocated
  // by the loader, which writes 64 bits.
  const bool pic = image.header.e_type == ET_DYN;
  std::vector<uint8_t> trace;
  std::vector<size_t> fields;
  std::vector<tracegen::code_range> code = tracegen::routine_ranges(image);
  for (const tracegen::code_range &c : tracegen::sequence_ranges(units)) code.push_back(c);
  const tracegen::code_map taken(std::move(code));
  for (const tracegen::unit &u : units) {
    for (const trace_writer::record &r : tracegen::unit_records(u, !pic, taken)) {
      std::vector<size_t> at;
      std::vector<uint8_t> rec = trace_writer::encode(r, &at);
      if (rec.empty()) return refuse(input, "a line table that the .trace format cannot hold");
      for (size_t f : at) fields.push_back(trace.size() + f);
      trace.insert(trace.end(), rec.begin(), rec.end());
    }
  }
  if (trace.empty()) return refuse(input, "no DWARF line table describes its code");
  if (!pic) fields.clear();

  std::vector<uint8_t> out;
  tracegen::placement where;
  if (!tracegen::add_trace_section(image, trace, fields, &out, &where, &error)) return refuse(input, error);
  // Never a file that this tool (and so the traceback) would not read.
  {
    tracegen::elf_image check;
    std::string why;
    if (!tracegen::parse_elf(out, &check, &why) || tracegen::trace_sections(check).empty())
      return refuse(input, "the new file would be malformed (" + why + "); nothing written");
  }
  // In place: the file a symbolic link names is replaced, not the link.
  std::string target = output;
  if (target.empty()) {
    char *real = realpath(input.c_str(), nullptr);
    target = real ? real : input;
    std::free(real);
  }
  if (!write_over(target, out, st.st_mode, &error)) return refuse(target, error);
  if (where == tracegen::placement::moved_table)
    std::fprintf(stderr,
                 "morvat-tracegen: %s: note: the program header table moved to the end; strip "
                 "and objcopy cannot rewrite this file any more\n",
                 target.c_str());
  return 0;
}
