// Prints the stack cookie before and after __qalto_security_init_cookie, as
// a freshly started program sees it; with the argument "no-getrandom" the
// kernel refuses getrandom first, so that the cookie comes from the
// auxiliary vector. Prints "unsupported" when the refusal cannot be set up.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "morvat.h"

namespace {

bool refuse_getrandom() {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{sizeof code / sizeof code[0], code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) return false;
  char c;
  return getrandom(&c, 1, GRND_NONBLOCK) < 0 && errno == ENOSYS;
}

}  // namespace

int main(int argc, char **argv) {
  const uintptr_t before = __qalto_security_cookie;
  if (argc > 1 && std::strcmp(argv[1], "no-getrandom") == 0 && !refuse_getrandom()) {
    std::printf("unsupported\n");
    return 0;
  }
  __qalto_security_init_cookie();
  std::printf("%lx %lx\n", static_cast<unsigned long>(before),
              static_cast<unsigned long>(__qalto_security_cookie));
  return 0;
}
