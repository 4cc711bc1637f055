// The trace as text in the caller's buffer: a heading and one piece per
// frame shown, framed blocks or a table. Nothing is printed and nothing is
// written past the caller's size; with a null buffer the text is measured.
#include <libgen.h>

#include <cstring>

#include "morvat.h"
#include "traceback/tbk_internal.h"

namespace {

const char abnormal_text[] = "\nStack trace terminated abnormally.\n";
const char overflow_text[] = "\nStack trace buffer overflow; further frames not shown.\n";
// Room kept back for the closing text.
constexpr size_t reserve =
    (sizeof abnormal_text > sizeof overflow_text ? sizeof abnormal_text : sizeof overflow_text);
static_assert(reserve == 57);

const char framed_heading[] = "\n\nTraceback symbolic or hex stack dump follows:\n\n";

struct text_state {
  tbk::lookup_cache *cache;  // or null: every field "Unknown"
  char *buffer;              // or null: measure only
  size_t capacity;           // bytes usable for the frames' text
  size_t used;
  int framed;  // 1: framed blocks, 0: table
  unsigned shown;
};

// Appends `text` to the string in `buffer`, cut to what `size` bytes hold.
void append(char *buffer, size_t size, const char *text) {
  size_t have = strnlen(buffer, size);
  if (have + 1 >= size) return;
  size_t room = size - have - 1;
  size_t n = std::strlen(text);
  if (n > room) n = room;
  std::memcpy(buffer + have, text, n);
  buffer[have + n] = '\0';
}

// Ends the text at the capacity after a piece that did not fit.
int fill_up(text_state *t) {
  t->used = t->capacity;
  if (t->capacity > 0) t->buffer[t->capacity - 1] = '\0';
  return -2;
}

int stackwalk_cb(const void *record, void *user, int hidden) {
  if (hidden) return 0;
  auto *t = static_cast<text_state *>(user);
  if (t->shown == 0) {
    char table_heading[96];
    const char *heading = framed_heading;
    if (!t->framed) {
      std::snprintf(table_heading, sizeof table_heading, "%-19.19s%-18.18s%-19.19s%-12.12s%-19.19s\n",
                    "Image", "PC", "Routine", "Line", "Source");
      heading = table_heading;
    }
    size_t len = std::strlen(heading);
    if (t->buffer) {
      if (t->capacity <= len) {
        if (t->capacity > 0) std::memcpy(t->buffer, heading, t->capacity);
        return fill_up(t);
      }
      std::memcpy(t->buffer, heading, len + 1);
    }
    t->used += len;
  }

  uint64_t pc = tbk_getPC(record);
  if (pc == 0) return -1;
  // The buffers live in the cache, not on the stack: the text may be made
  // on a small alternate signal stack.
  const char *image = tbk__default_unknown, *routine = image, *source = image, *line = image;
  const char *source_name = image;
  if (t->cache != nullptr) {
    char *info = t->cache->info;
    uint64_t base;
    tbk::module_name(t->cache, pc, t->cache->image, 255, &base);
    tbk::pc_info(t->cache, info, pc, &base, t->cache->image);
    image = t->cache->image;
    routine = info + tbk_info_routine;
    source = info + tbk_info_source;
    line = info + tbk_info_line;
    // Last: basename may cut the text it is given.
    if (!t->framed) source_name = basename(info + tbk_info_source);
  }

  char *to = t->buffer ? t->buffer + t->used : nullptr;
  size_t room = t->buffer ? t->capacity - t->used : 0;
  int n;
  if (t->framed)
    n = std::snprintf(to, room,
                      "--------- Frame # %u ---------------------------------------\n\n"
                      "Image:         %s\nPC:            0x%16.16lx\nRoutine name:  %s\n"
                      "Source file:   %s\nLine number:   %s\n\n",
                      t->shown, image, static_cast<unsigned long>(pc), routine, source, line);
  else
    n = std::snprintf(to, room, "%-17.17s  %16.16lX  %-17.17s  %10.10s  %s\n", image,
                      static_cast<unsigned long>(pc), routine, line, source_name);
  if (n < 0) n = 0;
  if (t->buffer && t->capacity <= t->used + size_t(n)) return fill_up(t);
  t->used += size_t(n);
  ++t->shown;
  return 0;
}

}  // namespace

extern "C" {

MORVAT_API __attribute__((noinline)) size_t tbk_string_stack_signal_impl(const void *context, char *buffer,
                                                                         size_t size, int form, int flag,
                                                                         int own_frames) {
  text_state t{};
  if (buffer) {
    if (size <= reserve) {
      // Too small for any frame: (a prefix of) the overflow text alone.
      if (size > 0) {
        buffer[0] = '\0';
        append(buffer, size, overflow_text);
      }
      return reserve;
    }
    buffer[0] = '\0';
    t.buffer = buffer;
    t.capacity = size - reserve - 1;
  }
  t.framed = form == 0 ? 1 : 0;
  t.cache = tbk::cache_acquire();
  int status = tbk_trace_stack_impl(context, &t, stackwalk_cb, flag, own_frames);
  tbk::cache_release(t.cache);
  if (status >= 1 && status <= 6) {
    const char *error = tbk_geterrorstring();
    if (error == nullptr) error = abnormal_text;
    if (buffer) append(buffer, size, error);
    t.used += std::strlen(error) + 1;
  } else if (status == 7) {
    if (buffer) append(buffer, size, overflow_text);
    t.used += reserve;
  }
  if (buffer) return t.used < size ? t.used : size;
  return t.used + reserve + 2;
}

MORVAT_API __attribute__((noinline)) size_t tbk_string_stack_signal(const void *context, char *buffer,
                                                                    size_t size, int form, int flag) {
  size_t n = tbk_string_stack_signal_impl(context, buffer, size, form, flag, 3);
  __asm__ volatile("" ::: "memory");  // keeps this frame on the stack: no tail call
  return n;
}

}  // extern "C"
