/* A C program linked with the shared library and nothing that brings an
 * unwinder: the library loads and the walk answers with its message. */
#include <dlfcn.h>
#include <stdio.h>

#include "morvat.h"

static int count_frames(const void *record, void *user, int hidden) {
  (void)record, (void)hidden;
  ++*(int *)user;
  return 0;
}

int main(void) {
  if (dlsym(RTLD_DEFAULT, "_Unwind_Backtrace") || dlsym(RTLD_DEFAULT, "_Unwind_ForcedUnwind")) {
    printf("unwinder present\n");
    return 0;
  }
  int frames = 0;
  int status = tbk_trace_stack(NULL, &frames, count_frames, 1);
  printf("status=%d frames=%d error=%s\n", status, frames, tbk_geterrorstring());
  char buf[200];
  size_t n = tbk_string_stack_signal(NULL, buf, sizeof buf, 0, 1);
  printf("text=%zu[%s]\n", n, buf);
  printf("need=%zu\n", tbk_string_stack_signal(NULL, NULL, 0, 0, 1));
  return 0;
}
