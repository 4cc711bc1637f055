// Numbered messages: lookup in the catalogue or the built-in table, and
// printing. See kvr_msg.h.

#include "msg/kvr_msg.h"

#include <fcntl.h>
#include <nl_types.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "msg/kvr_msg_internal.h"

extern "C" {

// The built-in texts, indexed by number. The class is kept with each entry
// for catalogue tools; no routine consults it.
const kvr_msg_entry kvr_msgtab[kvr_msg_count] = {
    {0, 1, "\n"},
    {1, 4, "Constant propagation error (%s substitution):"},
    {2, 1, "FORMAL"},
    {3, 1, "RETURN"},
    {4, 1, "GLOBAL"},
    {5, 1, "\tI32 %lx != %lx"},
    {6, 1, "\tSI32 %ld != %ld"},
    {7, 1, "\tF32 %f != %f"},
    {8, 1, "\tI64 %lx:%lx != %lx:%lx"},
    {9, 1, "\tSI64 %ld:%ld != %ld:%ld"},
    {10, 1, "\tF64 %f != %f"},
    {11, 4, "Bad second argument"},
    {12, 4, "Fatal Error: Can not initiate the Heap"},
    {13, 4, "Usage: %s input_file output_file"},
    {14, 4, "Usage: %s segment_size input_file [-trace]"},
    {15, 4, "Conversion from text file %s to binary %s completed"},
    {16, 4, "segment_size = 0x%x = %d"},
    {17, 4, "Cannot allocate memory to hold segment (size = 0x%x)"},
    {18, 4, "Input file: %s corrupted"},
    {19, 4, "routine_name = '%s'"},
    {20, 4, "file_name    = '%s'"},
    {21, 4, "prof_dir     = '%s'"},
    {22, 4, "Dynamic profile created from file %s completed"},
    {23, 4, "Fatal Error: This program was not built to run on the processor in your system."},
    {24, 4, "The allowed processors are: %s."},
    {25, 4, "Run-Time Check Failure: The variable '%s' is being used without being initialized"},
    {26, 4, "Error:  Buffer overrun occurred, forced exit"},
    {27, 4, "Initialization of symbol handler failed. Error code %d"},
    {28, 4, "NTDLL module not found"},
    {29, 4, "RtlCaptureContext function not found in ntdll.dll"},
    {30, 4, " Windows XP 64-bit Edition Version 2003 or newer should be used."},
    {31, 4, "StackWalk is terminated abnormally. Error code %d"},
    {32, 4, "Exception is raised during stack walking"},
    {33, 4, "Signal %s is raised"},
    {34, 4, "Signal %s is raised at 0x%p"},
    {35, 1, "SIGSEGV"},
    {36, 1, "SIGILL"},
    {37, 1, "SIGBUS"},
    {38, 1, "SIGFPE"},
    {39, 1, "unknown"},
    {40, 1, "No error"},
    {41, 1, "You must link with libunwind to use traceback functionality"},
    {42, 4,
     "Qalto(R) Mirra(TM) Duo processors and compatible Qalto processors with supplemental Streaming SIMD "
     "Extensions 3 (SSSE3) instruction support"},
    {43, 4,
     "Qalto(R) Vardex(R) 4 and compatible Qalto processors with Qalto(R) Streaming SIMD Extensions 3 "
     "(Qalto(R) SSE3) instruction support"},
    {44, 4, "Qalto(R) Vardex(R) M and compatible Qalto processors"},
    {45, 4,
     "Qalto(R) Vardex(R) 4 and compatible Qalto processors. Enables new optimizations in addition to Qalto "
     "processor-specific optimizations"},
    {46, 4, "Qalto(R) processors with Tambo New Instructions support"},
    {47, 4, "Qalto(R) processors with SSE4.2 and POPCNT instructions support"},
    {48, 4, "Qalto(R) processors with MOVBE instructions support"},
    {49, 4, "Fatal Error: This program was not built to run in your system."},
    {50, 4, "Please verify that both the operating system and the processor support Qalto(R) AVX."},
    {51, 4,
     "Please verify that both the operating system and the processor support Qalto(R) AVX, F16C and RDRAND "
     "instructions."},
    {52, 4,
     "Please verify that both the operating system and the processor support Qalto(R) AVX2, BMI, LZCNT, HLE, "
     "RTM and FMA instructions."},
    {53, 4, "Boundary Run-Time Check Failure for variable '%s'"},
    {54, 4, "Boundary Run-Time Check Failure"},
    {55, 4, "Conversion Run-Time Check Failure"},
    {56, 4,
     "Please verify that both the operating system and the processor support Qalto(R) %s instructions."},
    {57, 4, " and "},
    {58, 4, "Please verify that your application was built with compatible Qalto(R) libkvr library"},
    {59, 4, "Use of incompatible or internally inconsistent Qalto(R) libkvr library"},
    {60, 4, "Run-Time Check Failure: The variable '%s' is being used in %s without being initialized"},
    {61, 4,
     "Cache size is incorrectly reported as 0. Please engage your hardware and/or OS support to address the "
     "problem."},
};

}  // extern "C"

namespace {

// Process-wide catalogue state: decided once, at the first lookup of a
// non-zero number.
bool first_msg = false;  // set once the catalogue opening has been tried
bool use_internal_msg = false;
nl_catd message_catalog = reinterpret_cast<nl_catd>(-1);
pthread_mutex_t open_lock = PTHREAD_MUTEX_INITIALIZER;

char get_msg_buf[512];
char print_buf[512];

constexpr const char kCatalogueName[] = "kvr_msg.cat";
constexpr int kMessageSet = 1;

// ---- Finding the catalogue ------------------------------------------------
//
// The C library's catopen maps the file it finds and trusts the sizes in
// it: a damaged catalogue crashes the process at its first message, and a
// FIFO or device on the search path blocks it. So the search is done here,
// the same way (NLSPATH, then the C library's default places, with LANG),
// and catopen is given the path of a file that has been checked: a regular
// file whose header and tables fit its length and whose texts all lie
// inside it. A file that fails is passed over.

constexpr size_t kPathMax = 4096;

// The default places of the C library's search.
constexpr const char kDefaultSearch[] =
    "/usr/share/locale/%L/%N:/usr/share/locale/%L/LC_MESSAGES/%N:"
    "/usr/share/locale/%l/%N:/usr/share/locale/%l/LC_MESSAGES/%N";

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Checks the catalogue in `data` (`size` bytes): a magic number in either
// byte order, two tables of plane_size x plane_depth entries of three words
// (the writer's byte order, then the other), and texts after them whose
// every start lies inside the file, which ends with a zero byte.
}  // namespace

extern "C" bool kvr_catalogue_consistent(const unsigned char *data, size_t size) {
  constexpr uint32_t kMagic = 0x960408deu;
  if (size < 12 || data[size - 1] != 0) return false;
  uint32_t head[3];
  memcpy(head, data, sizeof head);
  bool swapped = false;
  if (head[0] != kMagic) {
    if (swap32(head[0]) != kMagic) return false;
    swapped = true;
    for (uint32_t &w : head) w = swap32(w);
  }
  uint64_t entries = uint64_t(head[1]) * head[2];
  if (head[1] == 0 || head[2] == 0 || entries > (size - 12) / 24) return false;
  const size_t table = size_t(entries) * 12;
  const size_t texts = 12 + 2 * table;
  const size_t text_size = size - texts;
  for (int t = 0; t < 2; ++t) {
    const bool other = (t == 1) != swapped;
    const unsigned char *p = data + 12 + size_t(t) * table;
    for (uint64_t i = 0; i < entries; ++i) {
      uint32_t e[3];
      memcpy(e, p + i * 12, sizeof e);
      uint32_t offset = other ? swap32(e[2]) : e[2];
      uint32_t set = other ? swap32(e[0]) : e[0];
      if (set != 0 && offset >= text_size) return false;
    }
  }
  return true;
}

namespace {

// Whether the file at `path` is a catalogue that is safe to give to
// catopen. Opened without blocking, and read only when it is a regular file.
bool catalogue_file_ok(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  // A catalogue of this library's messages is a few kilobytes in any
  // language; 16 MiB bounds what is read.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 12 &&
            uint64_t(st.st_size) <= (uint64_t(16) << 20);
  unsigned char *data = nullptr;
  if (ok) {
    size_t size = size_t(st.st_size);
    data = static_cast<unsigned char *>(malloc(size));
    size_t got = 0;
    while (data != nullptr && got < size) {
      ssize_t k = read(fd, data + got, size - got);
      if (k <= 0) break;
      got += size_t(k);
    }
    ok = data != nullptr && got == size && kvr_catalogue_consistent(data, size);
  }
  free(data);
  close(fd);
  return ok;
}

// Appends `text` at out[*k], cut to the buffer. false when it did not fit.
bool put_text(char *out, size_t *k, const char *text, size_t len) {
  if (len >= kPathMax - *k) return false;
  memcpy(out + *k, text, len);
  *k += len;
  out[*k] = '\0';
  return true;
}

// Expands one template of the search path (%N the name; %L the locale;
// %l, %t, %c its language, territory and code set; %% a percent sign).
// A relative result is given a leading "./", so that catopen takes it as a
// path. false when the result does not fit.
bool expand(const char *tmpl, size_t len, const char *locale, char *out) {
  const char *under = strchr(locale, '_');
  const char *point = strchr(locale, '.');
  const char *at = strchr(locale, '@');
  const char *end = locale + strlen(locale);
  const char *lang_end = under ? under : point ? point : at ? at : end;
  size_t k = 0;
  out[0] = '\0';
  if (tmpl[0] != '/') put_text(out, &k, "./", 2);
  for (size_t i = 0; i < len; ++i) {
    bool fits = true;
    if (tmpl[i] != '%' || i + 1 == len) {
      fits = put_text(out, &k, tmpl + i, 1);
      if (!fits) return false;
      continue;
    }
    const char c = tmpl[++i];
    if (c == 'N') {
      fits = put_text(out, &k, kCatalogueName, strlen(kCatalogueName));
    } else if (c == 'L') {
      fits = put_text(out, &k, locale, strlen(locale));
    } else if (c == 'l') {
      fits = put_text(out, &k, locale, size_t(lang_end - locale));
    } else if (c == 't') {
      if (under) {
        const char *t_end = point ? point : at ? at : end;
        if (t_end > under) fits = put_text(out, &k, under + 1, size_t(t_end - under - 1));
      }
    } else if (c == 'c') {
      if (point) {
        const char *c_end = at && at > point ? at : end;
        fits = put_text(out, &k, point + 1, size_t(c_end - point - 1));
      }
    } else if (c == '%') {
      fits = put_text(out, &k, "%", 1);
    } else {
      fits = put_text(out, &k, tmpl + i - 1, 2);
    }
    if (!fits) return false;
  }
  return true;
}

// The first catalogue on `search` (templates separated by ':') that is
// safe to open, into `out`.
bool search_catalogue(const char *search, const char *locale, char *out) {
  for (const char *p = search; *p != '\0';) {
    const char *colon = strchr(p, ':');
    size_t len = colon ? size_t(colon - p) : strlen(p);
    if (len > 0 && expand(p, len, locale, out) && catalogue_file_ok(out)) return true;
    if (colon == nullptr) break;
    p = colon + 1;
  }
  return false;
}

bool try_catopen() {
  const char *locale = getenv("LANG");
  if (locale == nullptr || locale[0] == '\0') locale = "C";
  char *path = static_cast<char *>(malloc(kPathMax));
  if (path == nullptr) return false;
  const char *search = getenv("NLSPATH");
  bool found = (search != nullptr && search_catalogue(search, locale, path)) ||
               search_catalogue(kDefaultSearch, locale, path);
  nl_catd cat = found ? catopen(path, 0) : reinterpret_cast<nl_catd>(-1);
  free(path);
  if (cat == reinterpret_cast<nl_catd>(-1)) return false;
  message_catalog = cat;
  use_internal_msg = true;
  return true;
}

// The catalogue is looked for by LANG; a locale such as "ll_TT.codeset"
// whose catalogue is kept under "ll_TT" is found by a second attempt with
// the code set taken away. LANG is restored exactly afterwards.
void open_catalogue() {
  if (try_catopen()) return;
  const char *lang = getenv("LANG");
  if (lang == nullptr) return;
  const char *point = strchr(lang, '.');
  if (point == nullptr) return;
  char *saved = strdup(lang);
  if (saved == nullptr) return;
  size_t cut_len = size_t(point - lang);
  char *cut = strndup(saved, cut_len);
  if (cut != nullptr) {
    setenv("LANG", cut, 1);
    try_catopen();
    setenv("LANG", saved, 1);
    free(cut);
  }
  free(saved);
}

const char *default_text(int n) { return kvr_msgtab[n].text; }

bool valid_number(int n) { return n >= 0 && n < kvr_msg_count; }

// The text to format message n with: the catalogue's only when it asks for
// exactly the arguments the built-in text asks for, since the arguments
// passed are those of the built-in text.
const char *format_of(int n) {
  const char *text = kvr_ptr_msg(n);
  if (!valid_number(n) || text == default_text(n)) return text;
  return kvr_same_conversions(text, default_text(n)) ? text : default_text(n);
}

// Parses the printf conversion that starts after a '%' at *p:
// flags, width, precision, length and conversion. Fills `out` with what
// decides the arguments it consumes ('*' for each starred field, the length
// modifier and the conversion) and advances *p past it. Returns false for a
// conversion that is malformed, positional or writes through a pointer.
// A written width or precision above kMaxField is refused too: it would
// cost seconds and memory per text for nothing a message needs.
constexpr unsigned kMaxField = 4095;

// Skips the digits at *s; false when their number exceeds kMaxField.
bool skip_field(const char **s) {
  unsigned value = 0;
  for (; **s >= '0' && **s <= '9'; ++*s) {
    value = value * 10 + unsigned(**s - '0');
    if (value > kMaxField) return false;
  }
  return true;
}

bool next_spec(const char **p, char out[16]) {
  const char *s = *p;
  size_t k = 0;
  while (*s && strchr("-+ #0'", *s)) ++s;
  if (*s == '*') {
    out[k++] = '*';
    ++s;
  } else if (!skip_field(&s)) {
    return false;
  }
  if (*s == '$') return false;
  if (*s == '.') {
    ++s;
    if (*s == '*') {
      out[k++] = '.';
      out[k++] = '*';
      ++s;
    } else if (!skip_field(&s)) {
      return false;
    }
  }
  while (*s && strchr("hlLqjzZt", *s) && k < 12) out[k++] = *s++;
  if (*s == '\0' || !strchr("diouxXeEfFgGaAcspCS", *s)) return false;
  out[k++] = *s++;
  out[k] = '\0';
  *p = s;
  return true;
}

}  // namespace

extern "C" {

bool kvr_same_conversions(const char *candidate, const char *reference) {
  const char *a = candidate, *b = reference;
  for (;;) {
    while (*a && !(a[0] == '%' && a[1] != '%')) a += (a[0] == '%') ? 2 : 1;
    while (*b && !(b[0] == '%' && b[1] != '%')) b += (b[0] == '%') ? 2 : 1;
    if (*a == '\0' || *b == '\0') return *a == *b;
    ++a;
    ++b;
    char sa[16], sb[16];
    if (!next_spec(&a, sa) || !next_spec(&b, sb) || strcmp(sa, sb) != 0) return false;
  }
}

const char *kvr_ptr_msg(int n) {
  if (n == 0 || !valid_number(n)) return "";
  if (!__atomic_load_n(&first_msg, __ATOMIC_ACQUIRE)) {
    pthread_mutex_lock(&open_lock);
    if (!first_msg) {
      open_catalogue();
      __atomic_store_n(&first_msg, true, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&open_lock);
  }
  if (!use_internal_msg) return default_text(n);
  return catgets(message_catalog, kMessageSet, n, default_text(n));
}

const char *__libkvr_get_msg(int n, int count, ...) {
  if (count <= 0) return kvr_ptr_msg(n);
  va_list ap;
  va_start(ap, count);
  vsnprintf(get_msg_buf, sizeof get_msg_buf, format_of(n), ap);
  va_end(ap);
  return get_msg_buf;
}

int __libkvr_print(int stream, int n, int count, ...) {
  FILE *to = stream == 1 ? stderr : stdout;
  if (n == 0) return fprintf(to, "%s", "\n");
  const char *text;
  if (count > 0) {
    va_list ap;
    va_start(ap, count);
    vsnprintf(print_buf, sizeof print_buf, format_of(n), ap);
    va_end(ap);
    text = print_buf;
  } else {
    text = kvr_ptr_msg(n);
  }
  return fprintf(to, "%s\n", text);
}

}  // extern "C"
