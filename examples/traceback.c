/* A program that prints a traceback from its own fault handler: the
 * handler hands the signal context to the library, which renders the
 * trace into the handler's buffer (it prints nothing itself); the handler
 * writes it out and ends the program. Rendering reads the program's files
 * and the message catalogue, which is not async-signal-safe: do it only
 * on the way out, as here.
 *
 * The unwinder is the program's: a C program links the compiler's unwind
 * library itself (C++ and Fortran programs have it already). Routine names
 * come from the program's .trace section where the compiler wrote one, and
 * otherwise from the dynamic symbols, which -rdynamic exports here.
 *
 *   cc -g -rdynamic traceback.c $(pkg-config --cflags --libs morvat) \
 *      -Wl,--push-state,--no-as-needed -lgcc_s -Wl,--pop-state */
#define _GNU_SOURCE
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <morvat.h>

static char trace[16384];

static void on_fault(int sig, siginfo_t *info, void *context) {
  (void)sig;
  (void)info;
  ucontext_t *uc = context;
  /* Form 0: one framed block per frame; flag 0: the frames of the signal
   * delivery are left out, so the first block is the faulting routine. */
  size_t used = tbk_string_stack_signal(uc->uc_mcontext.gregs, trace, sizeof trace, 0, 0);
  if (used > 0) {
    (void)!write(STDERR_FILENO, trace, strlen(trace));
    (void)!write(STDERR_FILENO, "\n", 1);
  }
  _exit(EXIT_FAILURE);
}

/* The fault: a store into a page that may not be written. */
__attribute__((noinline)) void store_into(volatile int *p) { *p = 42; }

__attribute__((noinline)) void run(volatile int *p) {
  store_into(p);
  __asm__ volatile(""); /* keeps this frame: no tail call */
}

int main(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, NULL);

  long page = sysconf(_SC_PAGESIZE);
  int *readonly = mmap(NULL, (size_t)page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (readonly == MAP_FAILED) return 2;
  run(readonly);
  return 0;
}
