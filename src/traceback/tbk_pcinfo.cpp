// Program counter to image, routine, source file and line.
#include <elf.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "morvat.h"
#include "traceback/tbk_internal.h"
#include "traceback/trace_format.h"

// The unwinder and dladdr are resolved weakly so that the library loads in a
// program that has neither; each use tests the address first.
#pragma weak _Unwind_Backtrace
#pragma weak _Unwind_ForcedUnwind
#pragma weak _Unwind_GetIP
#pragma weak _Unwind_GetRegionStart
#pragma weak _Unwind_GetLanguageSpecificData
#pragma weak dladdr

const tbk_platform *tbk__platform_hook = nullptr;

const tbk_platform &tbk_platform_calls() {
  static const tbk_platform linked = {
      _Unwind_Backtrace,
      _Unwind_ForcedUnwind,
      _Unwind_GetIP,
      _Unwind_GetRegionStart,
      _Unwind_GetLanguageSpecificData,
      dladdr,
      std::malloc,
      std::free,
  };
  const tbk_platform *hook = __atomic_load_n(&tbk__platform_hook, __ATOMIC_ACQUIRE);
  return hook ? *hook : linked;
}

namespace {

static_assert(sizeof(tbk::lookup_cache::info) == tbk_info_size);

// Reads the link `path` into `out`. Returns 0, or the errno of readlink.
int read_link(const char *path, char *out, size_t n) {
  ssize_t k = readlink(path, out, n - 1);
  if (k < 0) return errno;
  out[k] = '\0';
  return 0;
}

// The executable's path: the target of the "/exe" entry, or the entry
// itself when it is no link; read once per cache. false for any other
// failure; *err tells which.
bool exe_path(tbk::lookup_cache *c, int *err) {
  if (c->exe_state == 0) {
    char entry[64];
    tbk::proc_path(entry, sizeof entry, "/exe");
    c->exe_err = read_link(entry, c->exe, sizeof c->exe);
    if (c->exe_err == EINVAL) tbk::copy_text(c->exe, sizeof c->exe, entry, SIZE_MAX);
    c->exe_state = c->exe_err == 0 || c->exe_err == EINVAL ? 1 : -1;
  }
  *err = c->exe_err;
  return c->exe_state > 0;
}

// Whether the main program's file is an x86-64 ELF64 whose entry point is
// at most its file size below `pc`: the program counter of a program loaded
// at its link address. The header is read once per cache.
bool exe_holds(tbk::lookup_cache *c, uint64_t pc) {
  if (c->exe_header_state == 0) {
    c->exe_header_state = -1;
    FILE *f = fopen64(c->exe, "re");
    if (f == nullptr) return false;
    Elf64_Ehdr eh;
    struct stat st;
    if (std::fread(&eh, 1, sizeof eh, f) == sizeof eh && fstat(fileno(f), &st) == 0 &&
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
        eh.e_machine == EM_X86_64) {
      c->exe_header_state = 1;
      c->exe_entry = eh.e_entry;
      c->exe_size = uint64_t(st.st_size);
    }
    std::fclose(f);
  }
  return c->exe_header_state > 0 && pc >= c->exe_entry && pc - c->exe_entry <= c->exe_size;
}

void put(char *out, size_t n, const char *text) { tbk::copy_text(out, n, text, SIZE_MAX); }

// The base name of the file that `fname` (a loaded object's name) links to,
// kept per cache for names that fit.
const char *linked_name(tbk::lookup_cache *c, const char *fname) {
  for (unsigned i = 0; i < c->names_used; ++i)
    if (c->names[i].fname == fname) return c->names[i].name;
  const char *module = read_link(fname, c->target, sizeof c->target) == 0 ? c->target : fname;
  const char *name = tbk::base_name(module);
  if (std::strlen(name) < sizeof c->names[0].name && c->names_used < sizeof c->names / sizeof c->names[0]) {
    tbk::cached_name &n = c->names[c->names_used++];
    n.fname = fname;
    put(n.name, sizeof n.name, name);
    return n.name;
  }
  return name;  // too long to keep; valid until the next call
}

}  // namespace

namespace tbk {

void module_name(lookup_cache *c, uint64_t pc, char *image, size_t size, uint64_t *base) {
  if (base) *base = 0;
  if (image == nullptr) return;
  const tbk_platform &calls = tbk_platform_calls();
  int err;
  Dl_info info;
  if (calls.dladdr && calls.dladdr(reinterpret_cast<void *>(uintptr_t(pc)), &info) != 0 &&
      info.dli_sname != nullptr && info.dli_fname != nullptr) {
    const char *name = linked_name(c, info.dli_fname);
    put(image, size, name);
    if (!exe_path(c, &err)) {
      if (err != ENOENT) put(image, size, tbk__default_unknown);
      return;
    }
    if (base && std::strcmp(name, base_name(c->exe)) != 0) *base = uint64_t(uintptr_t(info.dli_fbase));
    return;
  }
  if (exe_path(c, &err) && exe_holds(c, pc))
    put(image, size, base_name(c->exe));
  else
    put(image, size, tbk__default_unknown);
}

void pc_info(lookup_cache *c, char *info, uint64_t pc, uint64_t *base, const char *image) {
  char *routine = info + tbk_info_routine;
  char *source = info + tbk_info_source;
  char *line = info + tbk_info_line;
  put(routine, tbk_info_field, tbk__default_unknown);
  put(source, tbk_info_field, tbk__default_unknown);
  put(line, tbk_info_size - tbk_info_line, tbk__default_unknown);

  uint64_t own_base = 0;
  if (base == nullptr) base = &own_base;
  const unsigned char *data;
  size_t size;
  if (find_trace(c, &data, &size, pc, base, image) != 0) {
    const tbk_platform &calls = tbk_platform_calls();
    Dl_info dl;
    if (calls.dladdr && calls.dladdr(reinterpret_cast<void *>(uintptr_t(pc)), &dl) != 0 &&
        dl.dli_sname != nullptr)
      put(routine, tbk_info_field, dl.dli_sname);
    return;
  }
  tbk_trace::answer a = tbk_trace::lookup(data + *base, size, pc, *base);
  if (!a.found) return;
  std::snprintf(line, tbk_info_size - tbk_info_line, "%lu", static_cast<unsigned long>(a.line));
  if (a.has_routine)
    copy_text(routine, tbk_info_field, reinterpret_cast<const char *>(a.routine.text), a.routine.length);
  if (a.has_file)
    copy_text(source, tbk_info_field, reinterpret_cast<const char *>(a.file.text), a.file.length);
}

}  // namespace tbk

extern "C" {

MORVAT_API void tbk_getModuleName(uint64_t pc, char *image, size_t size, uint64_t *base) {
  if (base) *base = 0;
  if (image == nullptr) return;
  tbk::lookup_cache *c = tbk::cache_acquire();
  if (c == nullptr) {
    put(image, size, tbk__default_unknown);
    return;
  }
  tbk::module_name(c, pc, image, size, base);
  tbk::cache_release(c);
}

MORVAT_API int tbk_get_pc_info_pie(char *info, uint64_t pc, uint64_t *base, const char *image) {
  if (info == nullptr) return 0;
  tbk::lookup_cache *c = tbk::cache_acquire();
  if (c == nullptr) {
    put(info + tbk_info_routine, tbk_info_field, tbk__default_unknown);
    put(info + tbk_info_source, tbk_info_field, tbk__default_unknown);
    put(info + tbk_info_line, tbk_info_size - tbk_info_line, tbk__default_unknown);
    return 0;
  }
  tbk::pc_info(c, info, pc, base, image);
  tbk::cache_release(c);
  return 0;
}

MORVAT_API int tbk_get_pc_info(char *info, uint64_t pc, uint64_t base, const char *image) {
  return tbk_get_pc_info_pie(info, pc, &base, image);
}

}  // extern "C"
