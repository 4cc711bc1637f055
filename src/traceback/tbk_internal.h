// Internals of the traceback shared by its units and reached by the tests:
// the platform calls it resolves weakly, the image and section search, and
// the frame records of the walk.
#ifndef MORVAT_TRACEBACK_TBK_INTERNAL_H
#define MORVAT_TRACEBACK_TBK_INTERNAL_H

#include <dlfcn.h>
#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The platform calls the traceback makes that a program may lack: the
// unwinder and dladdr (weak references), and the allocator of frame blocks.
struct tbk_platform {
  _Unwind_Reason_Code (*backtrace)(_Unwind_Trace_Fn, void *);
  _Unwind_Reason_Code (*forced_unwind)(_Unwind_Exception *, _Unwind_Stop_Fn, void *);
  _Unwind_Ptr (*get_ip)(_Unwind_Context *);
  _Unwind_Ptr (*get_region_start)(_Unwind_Context *);
  void *(*get_lsda)(_Unwind_Context *);
  int (*dladdr)(const void *, Dl_info *);
  void *(*alloc)(size_t);
  void (*release)(void *);
};

// Null in the library: the weak references and malloc/free are used. A test
// points it at a table of its own to take the unwinder away, to fake one,
// or to make block allocation fail.
extern const tbk_platform *tbk__platform_hook;
const tbk_platform &tbk_platform_calls();

// Frame record and frame block of the walk.
struct tbk_frame {
  uint64_t pc;
  uint64_t ret_addr;
  uint64_t frame_ptr;  // always 0
};
static_assert(sizeof(tbk_frame) == 24);

constexpr int tbk_block_frames = 24;
struct tbk_block {
  tbk_frame rec[tbk_block_frames];
  tbk_block *next;
  tbk_block *prev;
};

// Sizes of the answer buffer of tbk_get_pc_info_pie.
constexpr size_t tbk_info_field = 4096;
constexpr size_t tbk_info_routine = 0;
constexpr size_t tbk_info_source = tbk_info_field;
constexpr size_t tbk_info_line = 2 * tbk_info_field;
constexpr size_t tbk_info_size = tbk_info_line + 21;

extern "C" {
extern const char tbk__default_unknown[];  // "Unknown"

// Finds the loaded .trace data of the image holding `pc` (image: a base
// name, "Unknown" to take the image from the memory map, or null for the
// main program). Returns 0 and sets *data, *size and *base (the bias to add
// to *data and to unrelocated record addresses), or -1.
int tbk_find_trace_section_data(const unsigned char **data, size_t *size, uint64_t pc, uint64_t *base,
                                const char *image);

// The value of an auxiliary vector entry of this process, or all ones.
uint64_t tbk_get_auxv_value(uint64_t type);
}

namespace tbk {

// The part of `path` after its last '/'.
const char *base_name(const char *path);

// "/proc/<pid>/<entry>" of this process.
void proc_path(char *out, size_t n, const char *entry);

// Copies `text` (at most `length` bytes, stopping at a terminator) into
// `out` of `n` bytes, cut to n - 1 characters and terminated.
void copy_text(char *out, size_t n, const char *text, size_t length);

// What the section reader found in an ELF file.
struct elf_trace {
  uint16_t type;   // e_type
  uint64_t entry;  // e_entry
  uint64_t addr;   // of the last loaded section named ".trace..."
  uint64_t size;
};

// Reads an x86-64 ELF64 header and section table from `file`. Returns 0 with
// a .trace section found, -1 otherwise (not such a file, a table that does
// not fit the file, no such section).
int elf_find_trace(FILE *file, elf_trace *out);

// Whether [start, start + size) is covered by readable mappings of this
// process.
bool range_readable(uint64_t start, uint64_t size);

// ---- What the lookups of one walk share -----------------------------------
//
// The memory map, the executable's path and header, the images' names and
// .trace sections: read once for all the frames of a walk rather than once
// per frame. It also holds the large buffers of the lookups, so that a walk
// rendered from a signal handler needs little of the (alternate) stack.
// Each thread has one, mapped with mmap at its first use and unmapped when
// it ends; a lookup that starts while the thread's cache is in use (from a
// signal handler, or a walk's callback) maps one of its own.

struct map_entry {
  uint64_t start, end, offset;
  uint32_t path;  // offset of its path in `text`, 0: none
  bool readable;
};

struct cached_name {
  const char *fname;  // dli_fname that gave it
  char name[256];     // base name of the file it links to
};

struct cached_section {
  uint32_t path;  // offset in `text`, 0 for the main program
  uint64_t load_base;
  bool found;
  const unsigned char *data;
  size_t size;
  uint64_t bias;
};

struct lookup_cache {
  // Buffers of the lookups.
  char exe[4096];
  char target[4096];
  char path[4096];
  char info[8213];  // tbk_info_size
  char image[256];
  char read_buf[16384];

  int exe_state;  // 0 not read, 1 read, -1 failed
  int exe_err;
  int exe_header_state;  // 0 not read, 1 an ELF64 x86-64 header, -1 not
  uint64_t exe_entry, exe_size;

  unsigned names_used;
  cached_name names[32];
  unsigned sections_used;
  cached_section sections[64];

  int maps_state;  // 0 not read, 1 read, -1 failed or too large
  size_t maps_used;
  size_t text_used;
  static constexpr size_t maps_cap = 65536;
  static constexpr size_t text_cap = 1 << 21;
  map_entry maps[maps_cap];
  char text[text_cap];
};

// A cache with nothing read yet, or null.
lookup_cache *cache_acquire();
void cache_release(lookup_cache *c);

// The lookups on a cache (see tbk_find_trace_section_data, range_readable).
int find_trace(lookup_cache *c, const unsigned char **data, size_t *size, uint64_t pc, uint64_t *base,
               const char *image);
bool range_readable(lookup_cache *c, uint64_t start, uint64_t size);

// tbk_getModuleName and tbk_get_pc_info_pie on a cache.
void module_name(lookup_cache *c, uint64_t pc, char *image, size_t size, uint64_t *base);
void pc_info(lookup_cache *c, char *info, uint64_t pc, uint64_t *base, const char *image);

}  // namespace tbk

#endif
