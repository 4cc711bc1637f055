// Finding the .trace section of a loaded image: the memory map, the ELF
// header and section table of the image's file, and the auxiliary vector.
//
// Files, the memory map and the section table are data this library did not
// write: every size is checked against the file before anything is read or
// allocated, and the section is read from memory only when the memory map
// shows it readable.
#include "traceback/tbk_internal.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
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
int load_section(FILE *file, const char *label, uint64_t offset, uint64_t size, uint64_t file_size,
                 void **out) {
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
bool load_dot_trace_section(const unsigned char *headers, uint16_t entsize, uint16_t count, const char *names,
                            uint64_t names_size, elf_trace *out) {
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
  if (eh.e_shstrndx == SHN_UNDEF || eh.e_shstrndx >= eh.e_shnum || eh.e_shentsize < sizeof(Elf64_Shdr))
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
  uint64_t start, end, offset;
  bool readable;
  const char *path;  // empty when the mapping has none
};

// Reads hexadecimal (or decimal) digits at *p into *v; false when there
// are none or too many.
bool parse_number(const char **p, int base, uint64_t *v) {
  const char *s = *p;
  uint64_t x = 0;
  int digits = 0;
  for (;; ++s, ++digits) {
    unsigned d;
    if (*s >= '0' && *s <= '9')
      d = unsigned(*s - '0');
    else if (base == 16 && *s >= 'a' && *s <= 'f')
      d = unsigned(*s - 'a' + 10);
    else if (base == 16 && *s >= 'A' && *s <= 'F')
      d = unsigned(*s - 'A' + 10);
    else
      break;
    if (digits >= 20 || x > (~uint64_t(0) - d) / unsigned(base)) return false;
    x = x * unsigned(base) + d;
  }
  if (digits == 0) return false;
  *p = s;
  *v = x;
  return true;
}

bool skip(const char **p, char c) {
  if (**p != c) return false;
  ++*p;
  return true;
}

// "start-end perms offset major:minor inode   path", as the kernel writes
// it (read by hand: this runs once per line of the map for every walk).
bool parse_map_line(const char *line, map_line *out) {
  const char *p = line;
  uint64_t start, end, offset, major, minor, inode;
  if (!parse_number(&p, 16, &start) || !skip(&p, '-') || !parse_number(&p, 16, &end) || !skip(&p, ' '))
    return false;
  const char *perms = p;
  while (*p != '\0' && *p != ' ') ++p;
  if (p == perms || !skip(&p, ' ') || !parse_number(&p, 16, &offset) || !skip(&p, ' ') ||
      !parse_number(&p, 16, &major) || !skip(&p, ':') || !parse_number(&p, 16, &minor) || !skip(&p, ' ') ||
      !parse_number(&p, 10, &inode))
    return false;
  while (*p == ' ' || *p == '\t') ++p;
  out->start = start;
  out->end = end;
  out->offset = offset;
  out->readable = perms[0] == 'r';
  out->path = p;
  return true;
}

// Adds one line of the memory map to the cache. Consecutive mappings of one
// file share their path's text.
bool add_map_line(lookup_cache *c, const char *line) {
  map_line m;
  if (!parse_map_line(line, &m)) return true;
  if (c->maps_used == lookup_cache::maps_cap) return false;
  map_entry &e = c->maps[c->maps_used];
  e.start = m.start;
  e.end = m.end;
  e.offset = m.offset;
  e.readable = m.readable;
  e.path = 0;
  if (m.path[0] != '\0') {
    const size_t len = std::strlen(m.path);
    const map_entry *prev = c->maps_used > 0 ? &c->maps[c->maps_used - 1] : nullptr;
    if (prev && prev->path != 0 && std::strcmp(c->text + prev->path, m.path) == 0) {
      e.path = prev->path;
    } else {
      if (c->text_used == 0) c->text_used = 1;  // offset 0 means no path
      if (len + 1 > lookup_cache::text_cap - c->text_used) return false;
      std::memcpy(c->text + c->text_used, m.path, len + 1);
      e.path = uint32_t(c->text_used);
      c->text_used += len + 1;
    }
  }
  ++c->maps_used;
  return true;
}

// Reads the memory map into the cache once. A line longer than the read
// buffer is dropped whole rather than read as two.
bool load_maps(lookup_cache *c) {
  if (c->maps_state != 0) return c->maps_state > 0;
  c->maps_state = -1;
  char path[64];
  proc_path(path, sizeof path, "/maps");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char *buf = c->read_buf;
  const size_t cap = sizeof c->read_buf - 1;
  size_t have = 0;
  bool dropping = false, ok = true;
  for (;;) {
    ssize_t k = read(fd, buf + have, cap - have);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      ok = false;
      break;
    }
    if (k == 0) {
      buf[have] = '\0';
      if (have > 0 && !dropping) ok = add_map_line(c, buf);
      break;
    }
    have += size_t(k);
    size_t from = 0;
    for (size_t i = 0; i < have && ok; ++i) {
      if (buf[i] != '\n') continue;
      buf[i] = '\0';
      if (!dropping) ok = add_map_line(c, buf + from);
      dropping = false;
      from = i + 1;
    }
    if (!ok) break;
    std::memmove(buf, buf + from, have - from);
    have -= from;
    if (have == cap) {
      dropping = true;
      have = 0;
    }
  }
  close(fd);
  if (ok) c->maps_state = 1;
  return ok;
}

const char *map_path(const lookup_cache *c, const map_entry &m) { return m.path ? c->text + m.path : ""; }

}  // namespace

namespace {

lookup_cache *map_cache() {
  void *p = mmap(nullptr, sizeof(lookup_cache), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<lookup_cache *>(p);
}

// Each thread keeps its cache from walk to walk: fresh mappings cost a page
// fault for every page touched. It is released when the thread ends.
__thread lookup_cache *thread_cache __attribute__((tls_model("initial-exec")));
__thread bool thread_cache_busy __attribute__((tls_model("initial-exec")));
pthread_key_t cache_key;
pthread_once_t cache_key_once = PTHREAD_ONCE_INIT;

// At the thread's end; a lookup from a later destructor maps a new one.
void release_thread_cache(void *p) {
  if (p == thread_cache) thread_cache = nullptr;
  munmap(p, sizeof(lookup_cache));
}
void make_cache_key() {
  if (pthread_key_create(&cache_key, release_thread_cache) != 0) cache_key = pthread_key_t(-1);
}

}  // namespace

lookup_cache *cache_acquire() {
  if (thread_cache_busy) return map_cache();  // a lookup inside a lookup
  if (thread_cache == nullptr) {
    pthread_once(&cache_key_once, make_cache_key);
    if (cache_key == pthread_key_t(-1)) return map_cache();
    thread_cache = map_cache();
    if (thread_cache == nullptr) return nullptr;
    pthread_setspecific(cache_key, thread_cache);
  }
  lookup_cache *c = thread_cache;
  thread_cache_busy = true;
  // What the memory map and the files said last time may have changed.
  c->exe_state = c->exe_header_state = c->maps_state = 0;
  c->names_used = c->sections_used = 0;
  c->maps_used = c->text_used = 0;
  return c;
}

void cache_release(lookup_cache *c) {
  if (c == nullptr) return;
  if (c == thread_cache)
    thread_cache_busy = false;
  else
    munmap(c, sizeof *c);
}

// Finds the mapping of the image named `image` (a base name, or "Unknown"
// for the image whose mapping holds `pc`): of the mappings of files with
// that name, the one that holds `pc`, else the first. Its load base is the
// start of the nearest mapping of the same file at offset 0 below it (the
// same file may be loaded twice), else of the file's first mapping.
bool find_image_file(lookup_cache *c, uint64_t pc, const char *image, uint32_t *path, uint64_t *load_base) {
  if (!load_maps(c)) return false;
  const bool by_pc = std::strcmp(image, tbk__default_unknown) == 0;
  const map_entry *hit = nullptr;
  for (size_t i = 0; i < c->maps_used; ++i) {
    const map_entry &m = c->maps[i];
    if (map_path(c, m)[0] != '/') continue;
    const bool holds = m.start <= pc && pc < m.end;
    if (by_pc) {
      if (holds) {
        hit = &m;
        break;
      }
    } else if (std::strcmp(base_name(map_path(c, m)), image) == 0) {
      if (holds) {
        hit = &m;
        break;
      }
      if (hit == nullptr) hit = &m;
    }
  }
  if (hit == nullptr) return false;
  const char *file = map_path(c, *hit);
  const map_entry *first = nullptr, *at_zero = nullptr;
  for (size_t i = 0; i < c->maps_used; ++i) {
    const map_entry &m = c->maps[i];
    if (m.path != hit->path && std::strcmp(map_path(c, m), file) != 0) continue;
    if (first == nullptr) first = &m;
    if (m.offset == 0 && m.start <= hit->start) at_zero = &m;
  }
  *path = hit->path;
  *load_base = (at_zero ? at_zero : first)->start;
  return true;
}

bool range_readable(lookup_cache *c, uint64_t start, uint64_t size) {
  if (size == 0 || start + size < start) return false;
  if (!load_maps(c)) return false;
  const uint64_t end = start + size;
  uint64_t need = start;
  for (size_t i = 0; i < c->maps_used; ++i) {
    const map_entry &m = c->maps[i];
    if (m.readable && m.start <= need && need < m.end) need = m.end;
    if (need >= end) return true;
  }
  return false;
}

bool range_readable(uint64_t start, uint64_t size) {
  lookup_cache *c = cache_acquire();
  bool r = c != nullptr && range_readable(c, start, size);
  cache_release(c);
  return r;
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

namespace tbk {

int find_trace(lookup_cache *c, const unsigned char **data, size_t *size, uint64_t pc, uint64_t *base,
               const char *image) {
  *base = 0;
  *data = nullptr;
  *size = 0;
  uint32_t path = 0;
  uint64_t load_base = 0;
  if (image != nullptr && !find_image_file(c, pc, image, &path, &load_base)) return -1;
  for (unsigned i = 0; i < c->sections_used; ++i) {
    const cached_section &s = c->sections[i];
    if (s.path == path && s.load_base == load_base) {
      if (!s.found) return -1;
      *data = s.data;
      *size = s.size;
      *base = s.bias;
      return 0;
    }
  }
  cached_section s{path, load_base, false, nullptr, 0, 0};
  if (path != 0)
    copy_text(c->path, sizeof c->path, c->text + path, SIZE_MAX);
  else
    proc_path(c->path, sizeof c->path, "/exe");
  FILE *file = fopen64(c->path, "re");
  if (file != nullptr) {
    elf_trace et;
    int found = elf_find_trace(file, &et);
    std::fclose(file);
    if (found == 0) {
      if (et.type != ET_DYN) load_base = 0;
      uint64_t bias = 0;
      if (image == nullptr && et.type == ET_DYN) {
        uint64_t at_entry = tbk_get_auxv_value(AT_ENTRY);
        if (at_entry != ~uint64_t(0)) bias = at_entry - et.entry;
      }
      const uint64_t where = et.addr + load_base;
      // The section is read from memory: only where the memory map shows it.
      if (et.size <= SIZE_MAX && range_readable(c, where + bias, et.size)) {
        s.found = true;
        s.data = reinterpret_cast<const unsigned char *>(uintptr_t(where));
        s.size = size_t(et.size);
        s.bias = bias;
      }
    }
  }
  if (c->sections_used < sizeof c->sections / sizeof c->sections[0]) c->sections[c->sections_used++] = s;
  if (!s.found) return -1;
  *data = s.data;
  *size = s.size;
  *base = s.bias;
  return 0;
}

}  // namespace tbk

extern "C" int tbk_find_trace_section_data(const unsigned char **data, size_t *size, uint64_t pc,
                                           uint64_t *base, const char *image) {
  tbk::lookup_cache *c = tbk::cache_acquire();
  if (c == nullptr) {
    *base = 0;
    *data = nullptr;
    *size = 0;
    return -1;
  }
  int r = tbk::find_trace(c, data, size, pc, base, image);
  tbk::cache_release(c);
  return r;
}
