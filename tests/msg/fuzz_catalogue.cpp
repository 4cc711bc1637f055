// Fuzzing the catalogue checks: a file that the check accepts is opened by
// the C library and every text of sets 1 and 2 read; and catalogue texts
// that the conversion check accepts for a message are formatted with that
// message's arguments. The input is the catalogue, then a zero byte, a
// message number byte and a candidate text.
#include <nl_types.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/kvr_msg.h"
#include "msg/kvr_msg_internal.h"

namespace {

void open_catalogue(const uint8_t *data, size_t size) {
  if (!kvr_catalogue_consistent(data, size)) return;
  int fd = memfd_create("catalogue", 0);
  if (fd < 0) return;
  if (write(fd, data, size) == ssize_t(size)) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    nl_catd cat = catopen(path, 0);
    if (cat != reinterpret_cast<nl_catd>(-1)) {
      volatile size_t total = 0;
      for (int set = 1; set <= 2; ++set)
        for (int n = 0; n < 128; ++n) total = total + std::strlen(catgets(cat, set, n, ""));
      catclose(cat);
    }
  }
  close(fd);
}

// Messages whose arguments are all strings: the candidate is formatted with
// as many of them.
void format_text(uint8_t number, const char *candidate) {
  const int n = number % kvr_msg_count;
  const char *reference = kvr_msgtab[n].text;
  int strings = 0;
  for (const char *p = reference; (p = std::strchr(p, '%')) != nullptr; p += 2) {
    if (p[1] != 's') return;
    ++strings;
  }
  if (strings > 2 || !kvr_same_conversions(candidate, reference)) return;
  char out[512];
  std::snprintf(out, sizeof out, candidate, "first", "second");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, size));
  size_t cat_size = zero ? size_t(zero - data) + 1 : size;
  open_catalogue(data, cat_size);
  if (zero && cat_size + 1 <= size) {
    std::string candidate(reinterpret_cast<const char *>(data + cat_size + 1), size - cat_size - 1);
    format_text(data[cat_size], candidate.c_str());
  }
  return 0;
}
