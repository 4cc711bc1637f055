// Finding the .trace section of a loaded image: the memory map, the ELF
// header and section table of the image's file, and the auxiliary vector.
//
// Files, the memory map and the section table are data this library did not
// write: every size is checked against the file before anything is read or
// allocated, and the section is read from memory only when the memory map
// shows it readable.
#include "traceback/tbk_internal.h"

#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" const char tbk__default_unknown[] = "Unknown";

namespace tbk {

const char *base_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void proc_path(char *out, size_t n, const char *entry) {
  std::snprintf(out, n, "%s%d%s", "/proc/", int(getpid()), entry);
}

void copy_text(char *out, size_t n, const char *text, size_t length) {
  if (n == 0) return;
  size_t k = 0;
  while (k < length && k < n - 1 && text[k] != '\0') ++k;
  std::memcpy(out, text, k);
  out[k] = '\0';
}

namespace {

// Allocates and reads `size` bytes at `offset` of `file`, which must lie
// inside the file (`file_size`). 1 on success.
int load_section(FILE *file, const char *label, uint64_t offset, uint64_t size,
                 uint64_t file_size, void **out) {
  (void)label;  // names the table in a debugger
  *out = nullptr;
  if (size == 0 || offset > file_size || size > file_size - offset) return 0;
  void *buf = std::malloc(size);
  if (buf == nullptr) return 0;
  if (fseeko(file, off_t(offset), SEEK_SET) != 0 || std::fread(buf, 1, size, file) != size) {
    std::free(buf);
    return 0;
  }
  *out = buf;
  return 1;
}

// Picks the .trace section out of the section table. Names are read only
// inside the string table; sections that are not loaded have no memory to
// read and are passed over.
bool load_dot_trace_section(const unsigned char *headers, uint16_t entsize, uint16_t count,
                            const char *names, uint64_t names_size, elf_trace *out) {
  static const char prefix[] = ".trace";
  const size_t plen = sizeof prefix - 1;
  bool found = false;
  for (uint16_t i = 0; i < count; ++i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, headers + size_t(i) * entsize, sizeof sh);
    if (sh.sh_name >= names_size || names_size - sh.sh_name < plen) continue;
    if (std::memcmp(names + sh.sh_name, prefix, plen) != 0) continue;
    if (!(sh.sh_flags & SHF_ALLOC) || sh.sh_addr == 0 || sh.sh_type == SHT_NOBITS) continue;
    out->addr = sh.sh_addr;
    out->size = sh.sh_size;
    found = true;
  }
  return found;
}

bool read_header(FILE *file, Elf64_Ehdr *eh) {
  if (std::fread(eh, 1, sizeof *eh, file) != sizeof *eh) return false;
  return std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
         eh->e_machine == EM_X86_64;
}

}  // namespace

int elf_find_trace(FILE *file, elf_trace *out) {
  *out = elf_trace{};
  Elf64_Ehdr eh;
  if (fseeko(file, 0, SEEK_SET) != 0 || !read_header(file, &eh)) return -1;
  out->type = eh.e_type;
  out->entry = eh.e_entry;
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(file);
  if (end < 0) return -1;
  const uint64_t file_size = uint64_t(end);

  // A section index of 0 or past the table has no names to read; entries
  // shorter than a section header would be read past.
  if (eh.e_shstrndx == SHN_UNDEF || eh.e_shstrndx >= eh.e_shnum ||
      eh.e_shentsize < sizeof(Elf64_Shdr))
    return -1;
  void *headers = nullptr;
  void *names = nullptr;
  int result = -1;
  const uint64_t table = uint64_t(eh.e_shentsize) * eh.e_shnum;
  if (load_section(file, "section headers", eh.e_shoff, table, file_size, &headers)) {
    Elf64_Shdr str;
    std::memcpy(&str, static_cast<unsigned char *>(headers) + size_t(eh.e_shstrndx) * eh.e_shentsize,
                sizeof str);
    if (str.sh_type != SHT_NOBITS &&
        load_section(file, "section names", str.sh_offset, str.sh_size, file_size, &names) &&
        load_dot_trace_section(static_cast<unsigned char *>(headers), eh.e_shentsize, eh.e_shnum,
                               static_cast<const char *>(names), str.sh_size, out))
      result = 0;
  }
  std::free(headers);
  std::free(names);
  return result;
}

namespace {

// One line of the memory map.
struct map_line {
  uint64_t start, end;
  bool readable;
  const char *path;  // empty when the mapping has none
};

bool parse_map_line(const char *line, map_line *out) {
  unsigned long long start, end, offset;
  char perms[5];
  unsigned major, minor;
  unsigned long inode;
  int used = -1;
  if (std::sscanf(line, "%llx-%llx %4s %llx %x:%x %lu %n", &start, &end, perms, &offset, &major,
                  &minor, &inode, &used) < 7 ||
      used < 0)
    return false;
  out->start = start;
  out->end = end;
  out->readable = perms[0] == 'r';
  out->path = line + used;
  return true;
}

// Reads the memory map line by line; a line longer than the buffer is
// dropped whole rather than read as two.
class maps_reader {
 public:
  maps_reader() {
    char path[64];
    proc_path(path, sizeof path, "/maps");
    file_ = fopen64(path, "r");
    buf_ = static_cast<char *>(std::malloc(size));
  }
  ~maps_reader() {
    if (file_) std::fclose(file_);
    std::free(buf_);
  }
  bool ok() const { return file_ && buf_; }
  void rewind() { std::rewind(file_); }
  // Next well-formed line, or false at the end.
  bool next(map_line *out) {
    while (std::fgets(buf_, size, file_)) {
      size_t n = std::strlen(buf_);
      if (n > 0 && buf_[n - 1] == '\n') {
        buf_[n - 1] = '\0';
      } else if (!std::feof(file_)) {
        int c;
        while ((c = std::fgetc(file_)) != EOF && c != '\n') {
        }
        continue;
      }
      if (parse_map_line(buf_, out)) return true;
    }
    return false;
  }

 private:
  static constexpr int size = 8192;
  FILE *file_ = nullptr;
  char *buf_ = nullptr;
};

}  // namespace

// Finds the file of the image named `image` (a base name, or "Unknown" for
// the image whose mapping holds `pc`) and its load base: the start of the
// first mapping of that file.
bool find_image_file(uint64_t pc, const char *image, char *path, size_t n, uint64_t *load_base) {
  maps_reader maps;
  if (!maps.ok()) return false;
  const bool by_pc = std::strcmp(image, tbk__default_unknown) == 0;
  map_line m;
  bool found = false;
  while (maps.next(&m)) {
    if (m.path[0] != '/') continue;
    if (by_pc ? (m.start <= pc && pc < m.end) : std::strcmp(base_name(m.path), image) == 0) {
      copy_text(path, n, m.path, SIZE_MAX);
      found = true;
      break;
    }
  }
  if (!found) return false;
  maps.rewind();
  while (maps.next(&m)) {
    if (std::strcmp(m.path, path) == 0) {
      *load_base = m.start;
      return true;
    }
  }
  return false;
}

bool range_readable(uint64_t start, uint64_t size) {
  if (size == 0 || start + size < start) return false;
  const uint64_t end = start + size;
  maps_reader maps;
  if (!maps.ok()) return false;
  uint64_t need = start;
  map_line m;
  while (maps.next(&m)) {
    if (m.readable && m.start <= need && need < m.end) need = m.end;
    if (need >= end) return true;
  }
  return false;
}

}  // namespace tbk

extern "C" uint64_t tbk_get_auxv_value(uint64_t type) {
  char path[64];
  tbk::proc_path(path, sizeof path, "/auxv");
  uint64_t value = ~uint64_t(0);
  FILE *f = fopen64(path, "r");
  if (f == nullptr) return value;
  uint64_t pair[2];
  while (std::fread(pair, sizeof pair, 1, f) == 1) {
    if (pair[0] == type) {
      value = pair[1];
      break;
    }
    if (pair[0] == AT_NULL) break;
  }
  std::fclose(f);
  return value;
}

extern "C" int tbk_find_trace_section_data(const unsigned char **data, size_t *size, uint64_t pc,
                                           uint64_t *base, const char *image) {
  *base = 0;
  *data = nullptr;
  *size = 0;
  char path[4096];
  uint64_t load_base = 0;
  if (image != nullptr) {
    if (!tbk::find_image_file(pc, image, path, sizeof path, &load_base)) return -1;
  } else {
    tbk::proc_path(path, sizeof path, "/exe");
  }
  FILE *file = fopen64(path, "r");
  if (file == nullptr) return -1;
  tbk::elf_trace et;
  int found = tbk::elf_find_trace(file, &et);
  std::fclose(file);
  if (found != 0) return -1;
  if (et.type != ET_DYN) load_base = 0;

  uint64_t bias = 0;
  if (image == nullptr && et.type == ET_DYN) {
    uint64_t at_entry = tbk_get_auxv_value(AT_ENTRY);
    if (at_entry != ~uint64_t(0)) bias = at_entry - et.entry;
  }
  const uint64_t where = et.addr + load_base;
  // The section is read from memory: only where the memory map shows it.
  if (et.size > SIZE_MAX || !tbk::range_readable(where + bias, et.size)) return -1;
  *data = reinterpret_cast<const unsigned char *>(uintptr_t(where));
  *size = size_t(et.size);
  *base = bias;
  return 0;
}
