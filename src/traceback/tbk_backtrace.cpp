// The stack walk: the unwinder records every frame's PC into blocks of 24
// records, then the caller's callback sees each frame in order. While any
// thread walks, the synchronous fault signals (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE) are caught: a fault that the walking thread itself takes (while
// walking a damaged stack, or in the callback) ends its walk with status 1
// instead of the process. Every other signal, and a fault in another thread
// or one sent by kill, goes to the disposition that was there before.
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "morvat.h"
#include "msg/kvr_msg.h"
#include "traceback/tbk_internal.h"

// Exported for the programs that were built against it; the walks jump back
// through a recovery point of their own thread.
MORVAT_API sigjmp_buf tbk__jmp_env;

namespace {

constexpr int msg_no_error = 40;
constexpr int msg_no_unwinder = 41;
constexpr int msg_signal_raised = 33;

// The text of this thread's last walk: threads may walk at once.
__thread char error_msg[100] __attribute__((tls_model("initial-exec")));

// ---- Fault signals during a walk ----------------------------------------
//
// The handlers are installed by the first thread that starts walking and
// the previous actions put back by the last one that ends; the count and the
// saved actions change under a spin lock taken with every signal blocked, so
// that no handler of this thread can run while it is held.

constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int fault_count = sizeof fault_signals / sizeof fault_signals[0];

int guard_lock;
int walkers;  // threads walking now
struct sigaction saved_actions[fault_count];

// The walking thread's recovery point, and the signal that used it.
__thread sigjmp_buf *walk_env __attribute__((tls_model("initial-exec")));
__thread int caught_signal __attribute__((tls_model("initial-exec")));

void tbk_signal_handler(int signal, siginfo_t *info, void *uc);

class guard_locked {
 public:
  guard_locked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
    while (__atomic_exchange_n(&guard_lock, 1, __ATOMIC_ACQUIRE) != 0) sched_yield();
  }
  ~guard_locked() {
    __atomic_store_n(&guard_lock, 0, __ATOMIC_RELEASE);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  guard_locked(const guard_locked &) = delete;
  guard_locked &operator=(const guard_locked &) = delete;

 private:
  sigset_t old_;
};

void catch_faults() {
  guard_locked lock;
  if (walkers++ > 0) return;
  struct sigaction catcher;
  std::memset(&catcher, 0, sizeof catcher);
  catcher.sa_sigaction = tbk_signal_handler;
  catcher.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&catcher.sa_mask);
  for (int i = 0; i < fault_count; ++i) sigaction(fault_signals[i], &catcher, &saved_actions[i]);
}

// Puts the previous actions back when the last walk ends, except where the
// program has installed an action of its own meanwhile.
void release_faults() {
  guard_locked lock;
  if (walkers <= 0 || --walkers > 0) return;
  for (int i = 0; i < fault_count; ++i) {
    struct sigaction now;
    if (sigaction(fault_signals[i], nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
        now.sa_sigaction == tbk_signal_handler)
      sigaction(fault_signals[i], &saved_actions[i], nullptr);
  }
}

// A signal this walk did not cause: what the previous action would have
// done. A fault that the kernel raised comes back when the handler returns,
// so for the default action it is enough to put that back; a sent one is
// sent again.
void pass_on(int signal, siginfo_t *info, void *uc) {
  int i = 0;
  while (i < fault_count && fault_signals[i] != signal) ++i;
  if (i == fault_count) return;
  const struct sigaction &prev = saved_actions[i];
  const bool from_kernel = info != nullptr && info->si_code > 0;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction != nullptr) prev.sa_sigaction(signal, info, uc);
    return;
  }
  if (prev.sa_handler == SIG_IGN && !from_kernel) return;
  if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(signal);
    return;
  }
  // The default action (a fault cannot be ignored): the process ends with
  // this signal, as it would have without the walk.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  if (!from_kernel) syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal);
}

void set_error(const char *text) { tbk::copy_text(error_msg, sizeof error_msg, text, SIZE_MAX); }

// Handed to the unwinder as its argument; for _Unwind_ForcedUnwind it is the
// exception object, whose header belongs to the unwinder.
struct walk_state {
  _Unwind_Exception exception;
  uint64_t signal_pc;  // still to be found, or 0
  tbk_block *current;
  uint32_t total;
  uint32_t used;  // records of the current block
  const tbk_platform *calls;
  bool stopped;  // no block could be allocated: recording ended
};
static_assert(sizeof(_Unwind_Exception) == 32);

void record(walk_state *s, uint64_t pc) {
  if (s->stopped) return;
  if (s->used == tbk_block_frames) {
    auto *b = static_cast<tbk_block *>(s->calls->alloc(sizeof(tbk_block)));
    if (b == nullptr) {
      // The frames so far are still reported; nothing is written through a
      // block that does not exist.
      s->stopped = true;
      return;
    }
    std::memset(b, 0, sizeof *b);
    b->prev = s->current;
    s->current->next = b;
    s->current = b;
    s->used = 0;
  }
  s->current->rec[s->used].pc = pc;
  if (s->total > 0) {
    tbk_frame *prev =
        s->used > 0 ? &s->current->rec[s->used - 1] : &s->current->prev->rec[tbk_block_frames - 1];
    prev->ret_addr = pc;
  }
  ++s->used;
  ++s->total;
}

_Unwind_Reason_Code backtrace_callback(_Unwind_Context *context, void *arg) {
  auto *s = static_cast<walk_state *>(arg);
  record(s, s->calls->get_ip(context));
  return _URC_NO_REASON;
}

// Going on past a frame with exception tables would let its personality
// routine run the frame's cleanups and resume there: the walk would unwind
// the program for real. The walk ends at such a frame instead (recorded
// when it is one of the trace's frames).
bool has_cleanups(walk_state *s, _Unwind_Context *context) {
  return s->calls->get_lsda && s->calls->get_lsda(context) != nullptr;
}

_Unwind_Reason_Code tbk_stop_unwind_callback(int, _Unwind_Action, _Unwind_Exception_Class,
                                             _Unwind_Exception *exception, _Unwind_Context *context, void *) {
  auto *s = reinterpret_cast<walk_state *>(exception);
  uint64_t ip = s->calls->get_ip(context);
  if (ip == 0) return _URC_FATAL_PHASE2_ERROR;  // ends the walk
  if (s->signal_pc != 0) {
    // Frames inside the signal's delivery (the handler's) come first; the
    // frame that holds the signal PC is the first one recorded.
    if (s->signal_pc < s->calls->get_region_start(context) || s->signal_pc > ip)
      return has_cleanups(s, context) ? _URC_FATAL_PHASE2_ERROR : _URC_NO_REASON;
    s->signal_pc = 0;
  }
  record(s, ip);
  return has_cleanups(s, context) ? _URC_FATAL_PHASE2_ERROR : _URC_NO_REASON;
}

void tbk_signal_handler(int signal, siginfo_t *info, void *uc) {
  sigjmp_buf *env = walk_env;
  if (env != nullptr && info != nullptr && info->si_code > 0) {
    caught_signal = signal;
    siglongjmp(*env, -1);
  }
  pass_on(signal, info, uc);
}

// The error text after a signal ended the walk: the signal's class, as the
// fatal reports name them.
void set_signal_error(int signal) {
  int name = 39;  // "unknown"
  switch (signal) {
    case SIGSEGV: name = 35; break;
    case SIGILL: name = 36; break;
    case SIGBUS: name = 37; break;
    case SIGFPE: name = 38; break;
  }
  set_error(__libkvr_get_msg(msg_signal_raised, 1, kvr_ptr_msg(name)));
}

void free_blocks(tbk_block *first, const tbk_platform &calls) {
  for (tbk_block *b = first->next; b != nullptr;) {
    tbk_block *next = b->next;
    calls.release(b);
    b = next;
  }
  first->next = nullptr;
}

// Hands each recorded frame to the callback. Returns 7 when it asked so.
__attribute__((noinline)) int callback_pass(const tbk_block *block, uint32_t total, int hidden,
                                            tbk_callback callback, void *user) {
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t slot = i % tbk_block_frames;
    if (i > 0 && slot == 0) block = block->next;
    int r = callback(&block->rec[slot], user, int(i) < hidden ? 1 : 0);
    if (r == -2) return 7;
    if (r == -1) break;
  }
  return 0;
}

}  // namespace

extern "C" {

MORVAT_API uint64_t tbk_getPC(const void *record) { return static_cast<const tbk_frame *>(record)->pc; }
MORVAT_API uint64_t tbk_getRetAddr(const void *record) {
  return static_cast<const tbk_frame *>(record)->ret_addr;
}
MORVAT_API uint64_t tbk_getFramePtr(const void *) { return 0; }
MORVAT_API const char *tbk_geterrorstring(void) { return error_msg; }

// Kept out of line and never entered by a jump, so that the own-frame
// counts of the callers hold: the unwinder's first frame is this one, which
// is also why the recovery points stay here rather than in a function of their own.
// Nothing that changes after sigsetjmp is read after a jump back but the
// volatile status and the walk state in memory.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wclobbered"
#endif
MORVAT_API __attribute__((noinline)) int tbk_trace_stack_impl(const void *context, void *user,
                                                              tbk_callback callback, int flag,
                                                              int own_frames) {
  const tbk_platform &calls = tbk_platform_calls();
  set_error(__libkvr_get_msg(msg_no_error, 0));
  if (!calls.forced_unwind || !calls.get_ip || !calls.get_region_start) {
    set_error(__libkvr_get_msg(msg_no_unwinder, 0));
    return 1;
  }

  tbk_block first;
  std::memset(&first, 0, sizeof first);
  walk_state state;
  std::memset(&state, 0, sizeof state);
  state.current = &first;
  state.calls = &calls;
  const bool by_backtrace = calls.backtrace != nullptr;
  // The rip member of the x86-64 general-register block.
  uint64_t signal_pc = 0;
  if (context) std::memcpy(&signal_pc, static_cast<const unsigned char *>(context) + 128, 8);
  // Frames at the start that are the walk's own (flag set) or also the
  // signal delivery's. The forced unwind with a signal PC has already passed
  // over every frame inside the fault: its first frame is the faulting one.
  int hidden;
  if (by_backtrace || signal_pc == 0)
    hidden = flag ? own_frames : 5;
  else
    hidden = 0;

  volatile int status = 0;
  caught_signal = 0;
  sigjmp_buf env;
  sigjmp_buf *const outer_env = walk_env;  // of a walk that this one runs inside
  walk_env = &env;
  catch_faults();

  if (sigsetjmp(env, 1) == 0) {
    state.signal_pc = signal_pc;
    if (by_backtrace) {
      calls.backtrace(backtrace_callback, &state);
    } else {
      state.exception.exception_class = 0;
      state.exception.exception_cleanup = nullptr;
      calls.forced_unwind(&state.exception, tbk_stop_unwind_callback, nullptr);
    }
  } else {
    status = 1;
    set_signal_error(caught_signal);
  }

  if (sigsetjmp(env, 1) == 0) {
    int r = callback_pass(&first, state.total, hidden, callback, user);
    if (r != 0) status = r;
  } else {
    status = 1;
    set_signal_error(caught_signal);
  }
  free_blocks(&first, calls);

  release_faults();
  walk_env = outer_env;
  return status;
}
#pragma GCC diagnostic pop

MORVAT_API __attribute__((noinline)) int tbk_trace_stack(const void *context, void *user,
                                                         tbk_callback callback, int flag) {
  int status = tbk_trace_stack_impl(context, user, callback, flag, 2);
  __asm__ volatile("" ::: "memory");  // keeps this frame on the stack: no tail call
  return status;
}

}  // extern "C"
