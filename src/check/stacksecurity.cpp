// The stack cookie: compiled frames keep a copy of __qalto_security_cookie
// and compare it on return. It holds a fixed non-zero value until the
// program's start-up calls __qalto_security_init_cookie, which draws an
// unpredictable one from the kernel.

#include <sys/auxv.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvat.h"
#include "msg/kvr_msg.h"

namespace {

constexpr int kMsgBufferOverrun = 26;

// The kernel's random bytes: getrandom without waiting for the entropy
// pool (start-up must not block), else the 16 bytes the kernel hands every
// process in the auxiliary vector. Those also seed the C library's own
// guards, so both halves are folded together rather than one reused as is.
uintptr_t random_word() {
  uintptr_t v = 0;
  ssize_t n;
  do n = getrandom(&v, sizeof v, GRND_NONBLOCK);
  while (n < 0 && errno == EINTR);
  if (n == ssize_t(sizeof v)) return v;
  const auto *bytes = reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM));
  if (bytes == nullptr) return 0;
  uint64_t lo, hi;
  std::memcpy(&lo, bytes, 8);
  std::memcpy(&hi, bytes + 8, 8);
  return lo ^ (hi << 29 | hi >> 35);
}

}  // namespace

extern "C" {

uintptr_t __qalto_security_cookie = 0x00005C3E9A71D24Bu;

void __qalto_security_init_cookie(void) {
  const int saved_errno = errno;
  const uintptr_t v = random_word();
  if (v != 0) __qalto_security_cookie = v;  // zero would mean "no cookie"
  errno = saved_errno;
}

void __qalto_security_check_cookie(uintptr_t value) {
  if (value == __qalto_security_cookie) return;
  __libkvr_print(1, kMsgBufferOverrun, 0);
  std::fflush(stderr);
  std::abort();
}

}  // extern "C"
