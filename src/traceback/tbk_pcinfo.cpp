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

constexpr size_t path_max = 4096;

// Reads the link `path` into `out`. Returns 0, or the errno of readlink.
int read_link(const char *path, char *out, size_t n) {
  ssize_t k = readlink(path, out, n - 1);
  if (k < 0) return errno;
  out[k] = '\0';
  return 0;
}

// The executable's path: the target of the "/exe" entry, or the entry
// itself when it is no link. false for any other failure; *err tells which.
bool exe_path(char *out, size_t n, int *err) {
  char entry[64];
  tbk::proc_path(entry, sizeof entry, "/exe");
  *err = read_link(entry, out, n);
  if (*err == EINVAL) tbk::copy_text(out, n, entry, SIZE_MAX);
  return *err == 0 || *err == EINVAL;
}

// Whether the main program's file is an x86-64 ELF64 whose entry point is
// at most its file size below `pc`: the program counter of a program loaded
// at its link address.
bool exe_holds(const char *path, uint64_t pc) {
  FILE *f = fopen64(path, "r");
  if (f == nullptr) return false;
  Elf64_Ehdr eh;
  struct stat st;
  bool ok = std::fread(&eh, 1, sizeof eh, f) == sizeof eh && fstat(fileno(f), &st) == 0 &&
            std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
            eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_machine == EM_X86_64 &&
            pc >= eh.e_entry && pc - eh.e_entry <= uint64_t(st.st_size);
  std::fclose(f);
  return ok;
}

void put(char *out, size_t n, const char *text) { tbk::copy_text(out, n, text, SIZE_MAX); }

}  // namespace

extern "C" {

MORVAT_API void tbk_getModuleName(uint64_t pc, char *image, size_t size, uint64_t *base) {
  if (base) *base = 0;
  if (image == nullptr) return;
  const tbk_platform &calls = tbk_platform_calls();
  char exe[path_max];
  int err;
  Dl_info info;
  if (calls.dladdr && calls.dladdr(reinterpret_cast<void *>(uintptr_t(pc)), &info) != 0 &&
      info.dli_sname != nullptr && info.dli_fname != nullptr) {
    char target[path_max];
    const char *module = read_link(info.dli_fname, target, sizeof target) == 0 ? target
                                                                               : info.dli_fname;
    put(image, size, tbk::base_name(module));
    if (!exe_path(exe, sizeof exe, &err)) {
      if (err != ENOENT) put(image, size, tbk__default_unknown);
      return;
    }
    if (base && std::strcmp(tbk::base_name(module), tbk::base_name(exe)) != 0)
      *base = uint64_t(uintptr_t(info.dli_fbase));
    return;
  }
  if (exe_path(exe, sizeof exe, &err) && exe_holds(exe, pc))
    put(image, size, tbk::base_name(exe));
  else
    put(image, size, tbk__default_unknown);
}

MORVAT_API int tbk_get_pc_info_pie(char *info, uint64_t pc, uint64_t *base, const char *image) {
  if (info == nullptr) return 0;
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
  if (tbk_find_trace_section_data(&data, &size, pc, base, image) != 0) {
    const tbk_platform &calls = tbk_platform_calls();
    Dl_info dl;
    if (calls.dladdr && calls.dladdr(reinterpret_cast<void *>(uintptr_t(pc)), &dl) != 0 &&
        dl.dli_sname != nullptr)
      put(routine, tbk_info_field, dl.dli_sname);
    return 0;
  }
  tbk_trace::answer a = tbk_trace::lookup(data + *base, size, pc, *base);
  if (!a.found) return 0;
  std::snprintf(line, tbk_info_size - tbk_info_line, "%lu", static_cast<unsigned long>(a.line));
  if (a.has_routine)
    tbk::copy_text(routine, tbk_info_field, reinterpret_cast<const char *>(a.routine.text),
                   a.routine.length);
  if (a.has_file)
    tbk::copy_text(source, tbk_info_field, reinterpret_cast<const char *>(a.file.text),
                   a.file.length);
  return 0;
}

MORVAT_API int tbk_get_pc_info(char *info, uint64_t pc, uint64_t base, const char *image) {
  return tbk_get_pc_info_pie(info, pc, &base, image);
}

}  // extern "C"
