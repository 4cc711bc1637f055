// The detector's own small C-library routines and its environment reader.
//
// The detector runs inside resolvers, possibly before the C library has
// finished starting and in the middle of forwarding a call, so it keeps to
// these few routines and the system-call entry. The environment is read
// from the kernel's copy in /proc/self/environ, not from `environ`: it is
// what the process was started with, whatever the program has changed.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/processor.h"
#include "cpu/cpu_feature_disp.h"

extern "C" {

size_t __libkvr_libc_strlen(const char *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int __libkvr_libc_strncmp(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x != y) return int(x) - int(y);
    if (x == 0) break;
  }
  return 0;
}

void *__libkvr_libc_memset(void *p, int c, size_t n) {
  unsigned char *d = static_cast<unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) d[i] = (unsigned char)c;
  return p;
}

// openat, not the legacy open: sandboxes that allow only what the C library
// itself calls forbid the latter.
int __libkvr_libc_open(const char *path, int flags) {
  return int(syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC));
}

long __libkvr_libc_read(int fd, void *buf, size_t n) { return syscall(SYS_read, fd, buf, n); }

int __libkvr_libc_close(int fd) { return int(syscall(SYS_close, fd)); }

void memcpy_forward(void *dst, const void *src, size_t n) {
  unsigned char *d = static_cast<unsigned char *>(dst);
  const unsigned char *s = static_cast<const unsigned char *>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

}  // extern "C"

namespace {

constexpr size_t kWindow = 1024;

// A window over the environment file: [start, end) holds bytes not yet
// looked at. The byte after the window is always zero.
struct env_window {
  int fd;
  size_t start = 0, end = 0;
  char buf[kWindow + 1];

  // Keeps the unread tail [keep, end), moves it to the front and reads
  // behind it. Returns false on a read error.
  bool refill(size_t keep) {
    size_t tail = end - keep;
    memcpy_forward(buf, buf + keep, tail);
    start = 0;
    end = tail;
    long got = __libkvr_libc_read(fd, buf + tail, kWindow - tail);
    if (got < 0) return false;
    end += size_t(got);
    return true;
  }
};

}  // namespace

extern "C" void __libkvr_libc_getenv_from_proc(const char *name, char *out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  env_window w;
  __libkvr_libc_memset(w.buf, 0, sizeof w.buf);
  const size_t len = __libkvr_libc_strlen(name);

  w.fd = __libkvr_libc_open(morvat::environ_path(), O_RDONLY | O_CLOEXEC);
  if (w.fd < 0) return;

  // The first refill, like every later one, ends the search when it leaves
  // too few bytes to hold "name=".
  bool ok = w.refill(0) && w.end > len + 1;
  while (ok) {
    // At the start of an entry.
    if (w.end - w.start <= len) {
      ok = w.refill(w.start) && w.end - w.start > len + 1;
      continue;
    }
    if (__libkvr_libc_strncmp(w.buf + w.start, name, len) == 0 && w.buf[w.start + len] == '=') {
      if (!w.refill(w.start + len + 1)) break;
      size_t n = w.end < size ? w.end : size;
      memcpy_forward(out, w.buf, n);
      // Also terminate a value that the file ended without its zero byte.
      out[n < size ? n : size - 1] = 0;
      out[size - 1] = 0;
      break;
    }
    // Skip to the byte after this entry's zero.
    for (;;) {
      while (w.start < w.end && w.buf[w.start] != 0) ++w.start;
      if (w.start < w.end) {
        ++w.start;
        break;
      }
      if (!w.refill(w.end) || w.end <= len + 1) {
        ok = false;
        break;
      }
    }
  }
  __libkvr_libc_close(w.fd);
}
