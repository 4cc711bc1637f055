// The stack walk and its text form: frame blocks and the return-address
// chain (with a scripted unwinder and with the real one, through both of its
// calls), the callback's stop codes, signals during the walk and the
// callback pass, allocation failure, and the text's sizes and truncation.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "morvat.h"
#include "tbk_test_util.h"
#include "traceback/tbk_internal.h"

namespace {

using namespace tbk_test;

// ---- A scripted unwinder --------------------------------------------------

std::vector<uint64_t> script;  // the PCs it reports, innermost first
size_t fault_at = SIZE_MAX;    // index before which it faults
int allocations, releases, allocation_limit;

void fault() {
  static void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int *>(page) = 1;
}

_Unwind_Reason_Code scripted_backtrace(_Unwind_Trace_Fn fn, void *arg) {
  for (size_t i = 0; i < script.size(); ++i) {
    if (i == fault_at) fault();
    fn(reinterpret_cast<_Unwind_Context *>(i + 1), arg);
  }
  return _URC_END_OF_STACK;
}
_Unwind_Ptr scripted_ip(_Unwind_Context *c) { return script[uintptr_t(c) - 1]; }
_Unwind_Ptr no_region(_Unwind_Context *) { return 0; }
void *counted_alloc(size_t n) {
  if (allocations >= allocation_limit) return nullptr;
  ++allocations;
  return malloc(n);
}
void counted_release(void *p) {
  ++releases;
  free(p);
}

const tbk_platform scripted = {
    scripted_backtrace, _Unwind_ForcedUnwind, scripted_ip, no_region, nullptr, dladdr,
    counted_alloc,      counted_release};
const tbk_platform nothing_linked = {};
// The real unwinder, with _Unwind_Backtrace taken away: the forced unwind.
const tbk_platform forced_only = {
    nullptr, _Unwind_ForcedUnwind, _Unwind_GetIP,  _Unwind_GetRegionStart, _Unwind_GetLanguageSpecificData,
    dladdr,  counted_alloc,        counted_release};
const tbk_platform real_counted = {_Unwind_Backtrace,
                                   _Unwind_ForcedUnwind,
                                   _Unwind_GetIP,
                                   _Unwind_GetRegionStart,
                                   _Unwind_GetLanguageSpecificData,
                                   dladdr,
                                   counted_alloc,
                                   counted_release};

class platform_scope {
 public:
  explicit platform_scope(const tbk_platform &p) {
    allocations = releases = 0;
    allocation_limit = 1 << 30;
    fault_at = SIZE_MAX;
    tbk__platform_hook = &p;
  }
  ~platform_scope() { tbk__platform_hook = nullptr; }
};

struct seen_frame {
  uint64_t pc, ret, fp;
  int hidden;
};
struct collector {
  std::vector<seen_frame> frames;
  size_t stop_at = SIZE_MAX;  // index at which to return `stop_code`
  int stop_code = 0;
  size_t fault_at = SIZE_MAX;
};
int collect(const void *record, void *user, int hidden) {
  auto *c = static_cast<collector *>(user);
  if (c->frames.size() == c->fault_at) fault();
  c->frames.push_back({tbk_getPC(record), tbk_getRetAddr(record), tbk_getFramePtr(record), hidden});
  return c->frames.size() - 1 == c->stop_at ? c->stop_code : 0;
}

// Signal actions of 0..64 as comparable text.
std::string dispositions() {
  std::string s;
  for (int sig = 1; sig <= 64; ++sig) {
    struct sigaction a;
    if (sigaction(sig, nullptr, &a) != 0) continue;
    char buf[64];
    // The kernel adds SA_RESTORER to any action once set.
    std::snprintf(buf, sizeof buf, "%d:%p:%x;", sig, reinterpret_cast<void *>(a.sa_sigaction),
                  unsigned(a.sa_flags) & ~0x04000000u);
    s += buf;
  }
  return s;
}

void script_frames(size_t n) {
  script.clear();
  for (size_t i = 0; i < n; ++i) script.push_back(0x100000 + 0x10 * i);
}

TEST(Walk, BlocksOfTwentyFourAndTheReturnAddressChain) {
  for (size_t n : {1, 23, 24, 25, 48, 49, 200}) {
    SCOPED_TRACE(n);
    platform_scope scope(scripted);
    script_frames(n);
    collector c;
    ASSERT_EQ(tbk_trace_stack(nullptr, &c, collect, 1), 0);
    ASSERT_EQ(c.frames.size(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(c.frames[i].pc, script[i]);
      EXPECT_EQ(c.frames[i].ret, i + 1 < n ? script[i + 1] : 0) << i;
      EXPECT_EQ(c.frames[i].fp, 0u);
      EXPECT_EQ(c.frames[i].hidden, i < 2 ? 1 : 0);
    }
    EXPECT_EQ(allocations, int((n + 23) / 24) - 1);
    EXPECT_EQ(releases, allocations);
  }
}

TEST(Walk, HiddenFramesByFlagAndOwnFrames) {
  platform_scope scope(scripted);
  script_frames(10);
  for (auto [flag, own, want] : {std::tuple{1, 2, 2}, {0, 2, 5}, {1, 7, 7}, {0, 0, 5}}) {
    collector c;
    ASSERT_EQ(tbk_trace_stack_impl(nullptr, &c, collect, flag, own), 0);
    for (size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_EQ(c.frames[i].hidden, int(i) < want ? 1 : 0) << flag << " " << own << " " << i;
  }
}

TEST(Walk, CallbackStops) {
  platform_scope scope(scripted);
  script_frames(30);
  collector c;
  c.stop_at = 2, c.stop_code = -1;
  EXPECT_EQ(tbk_trace_stack(nullptr, &c, collect, 1), 0);
  EXPECT_EQ(c.frames.size(), 3u);
  collector d;
  d.stop_at = 26, d.stop_code = -2;
  EXPECT_EQ(tbk_trace_stack(nullptr, &d, collect, 1), 7);
  EXPECT_EQ(d.frames.size(), 27u);
  EXPECT_EQ(releases, allocations);
  EXPECT_STREQ(tbk_geterrorstring(), "No error");
}

TEST(Walk, SignalDuringUnwindingKeepsFramesAndRestoresActions) {
  const std::string before = dispositions();
  platform_scope scope(scripted);
  script_frames(60);
  fault_at = 30;
  collector c;
  EXPECT_EQ(tbk_trace_stack(nullptr, &c, collect, 1), 1);
  ASSERT_EQ(c.frames.size(), 30u);  // the frames recorded before the fault
  EXPECT_EQ(c.frames[29].ret, 0u);
  EXPECT_STREQ(tbk_geterrorstring(), "Signal SIGSEGV is raised");
  EXPECT_EQ(releases, allocations);
  EXPECT_EQ(dispositions(), before);
  // A later walk starts clean.
  fault_at = SIZE_MAX;
  collector d;
  EXPECT_EQ(tbk_trace_stack(nullptr, &d, collect, 1), 0);
  EXPECT_STREQ(tbk_geterrorstring(), "No error");
}

TEST(Walk, SignalDuringCallbackPassReleasesBlocks) {
  const std::string before = dispositions();
  platform_scope scope(scripted);
  script_frames(60);
  collector c;
  c.fault_at = 40;
  EXPECT_EQ(tbk_trace_stack(nullptr, &c, collect, 1), 1);
  EXPECT_EQ(c.frames.size(), 40u);
  EXPECT_EQ(allocations, 2);
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(dispositions(), before);
}

TEST(Walk, BlockAllocationFailureReportsTheFramesSoFar) {
  platform_scope scope(scripted);
  script_frames(100);
  allocation_limit = 1;
  collector c;
  EXPECT_EQ(tbk_trace_stack(nullptr, &c, collect, 1), 0);
  ASSERT_EQ(c.frames.size(), 48u);
  EXPECT_EQ(c.frames[47].pc, script[47]);
  EXPECT_EQ(c.frames[47].ret, 0u);
  EXPECT_EQ(releases, 1);
}

TEST(Walk, WithoutUnwinder) {
  platform_scope scope(nothing_linked);
  const std::string before = dispositions();
  collector c;
  EXPECT_EQ(tbk_trace_stack(nullptr, &c, collect, 1), 1);
  EXPECT_TRUE(c.frames.empty());
  EXPECT_STREQ(tbk_geterrorstring(), "You must link with libunwind to use traceback functionality");
  EXPECT_EQ(dispositions(), before);
}

// ---- The real unwinder ----------------------------------------------------

uint64_t recursion_site;  // return address of the recursive call
collector *real_collector;
int real_status;

__attribute__((noinline)) void recurse(int n) {
  if (n == 0) {
    real_status = tbk_trace_stack(nullptr, real_collector, collect, 1);
  } else {
    recurse(n - 1);
  }
  if (n == 1) recursion_site = uint64_t(uintptr_t(__builtin_return_address(0)));
  __asm__ volatile("" ::: "memory");
}

TEST(Walk, RealStacksThroughBothUnwinderCalls) {
  collector once;
  real_collector = &once;
  recurse(1);  // records the site of the recursive call
  for (const tbk_platform *p : {&real_counted, &forced_only}) {
    for (int depth : {1, 24, 25, 49, 200}) {
      SCOPED_TRACE(std::to_string(depth) + (p == &forced_only ? " forced" : " backtrace"));
      platform_scope scope(*p);
      collector c;
      real_collector = &c;
      recurse(depth - 1);
      ASSERT_EQ(real_status, 0);
#ifdef __SANITIZE_THREAD__
      // Instrumented frames all have cleanups, where the forced unwind ends.
      if (p == &forced_only) continue;
#endif
      ASSERT_GT(c.frames.size(), size_t(depth + 2));
      EXPECT_EQ(c.frames[0].hidden + c.frames[1].hidden + c.frames[2].hidden, 2);
      // The innermost shown frame is the walking recursion level; then one
      // frame per recursive call, each the next one's caller.
      size_t recursive = 0;
      for (size_t i = 0; i + 1 < c.frames.size(); ++i) {
        EXPECT_EQ(c.frames[i].ret, c.frames[i + 1].pc) << i;
        if (c.frames[i].pc == recursion_site) ++recursive;
      }
      EXPECT_EQ(recursive, size_t(depth - 1));
      for (size_t i = 3; i < size_t(depth) + 2; ++i) EXPECT_EQ(c.frames[i].pc, recursion_site) << i;
      EXPECT_EQ(releases, allocations);
    }
  }
}

// ---- Signals that the walk did not cause ----------------------------------

// How a child that runs fn ends: "exit N" or "signal N". A child that
// hangs ends by SIGALRM.
std::string outcome(const std::function<void()> &fn) {
  auto r = morvat_test::run_in_child([&fn] {
    alarm(30);
    fn();
  });
  return (r.exited ? "exit " : "signal ") + std::to_string(r.status);
}

int raise_in_callback(const void *, void *user, int hidden) {
  if (!hidden) raise(*static_cast<int *>(user));
  return 0;
}

std::atomic<int> handled;
void count_signal(int) {
  const int saved = errno;
  handled.fetch_add(1);
  errno = saved;
}
void exit_on_signal(int sig) { _exit(100 + sig); }

TEST(WalkSignals, SentSignalsGoToTheProgramsActions) {
  // The default actions: SIGINT and SIGTERM end the program during a walk
  // as they would outside it; so does a SIGSEGV sent by kill, which is not a
  // fault of the walk.
  for (int sig : {SIGINT, SIGTERM, SIGSEGV, SIGFPE}) {
    SCOPED_TRACE(sig);
    const std::string plain = outcome([sig] {
      raise(sig);
      std::exit(0);
    });
    EXPECT_NE(plain, "exit 0");
    EXPECT_EQ(outcome([sig] {
                int s = sig;
                tbk_trace_stack(nullptr, &s, raise_in_callback, 1);
                std::exit(0);
              }),
              plain);
    // The program's own handler.
    EXPECT_EQ(outcome([sig] {
                signal(sig, exit_on_signal);
                int s = sig;
                tbk_trace_stack(nullptr, &s, raise_in_callback, 1);
                std::exit(0);
              }),
              "exit " + std::to_string(100 + sig));
  }
  // A handler that returns: every frame's signal arrives and the walk goes
  // on to the end.
  const std::string before = dispositions();
  struct sigaction counting {
  }, saved;
  counting.sa_handler = count_signal;
  sigaction(SIGINT, &counting, &saved);
  handled = 0;
  int s = SIGINT;
  collector c;
  EXPECT_EQ(tbk_trace_stack(nullptr, &c, collect, 1), 0);
  EXPECT_EQ(tbk_trace_stack(nullptr, &s, raise_in_callback, 1), 0);
  EXPECT_EQ(size_t(handled.load()), c.frames.size() - 2);
  sigaction(SIGINT, &saved, nullptr);
  EXPECT_EQ(dispositions(), before);
}

TEST(WalkSignals, ForkAndReapBesideAWalkingThread) {
  auto r = morvat_test::run_in_child([] {
    alarm(30);
    signal(SIGCHLD, count_signal);
    handled = 0;
    std::atomic<bool> stop{false};
    std::thread walker([&stop] {
      while (!stop.load()) {
        collector c;
        if (tbk_trace_stack(nullptr, &c, collect, 1) != 0) std::_Exit(4);
      }
    });
    for (int i = 0; i < 60; ++i) {
      pid_t p = fork();
      if (p == 0) _exit(0);
      while (p > 0 && waitpid(p, nullptr, 0) < 0 && errno == EINTR) {}
    }
    stop = true;
    walker.join();
    std::exit(handled.load() > 0 ? 0 : 5);  // the program's handler saw its signals
  });
  EXPECT_TRUE(r.exited && r.status == 0) << r.exited << " " << r.status << r.err;
}

std::atomic<int> inside_walk;
int wait_forever(const void *, void *, int) {
  inside_walk.fetch_add(1);
  for (;;) sched_yield();
}

TEST(WalkSignals, ThreadsWalkingAtOnce) {
  const std::string before = dispositions();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&failures] {
      for (int i = 0; i < 20; ++i) {
        collector c;
        if (tbk_trace_stack(nullptr, &c, collect, 1) != 0 || c.frames.size() < 3) ++failures;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(dispositions(), before);
  // A fault of a thread that is not walking, while eight others walk, ends
  // the program as it would without them; and so does one after they
  // have all ended.
  const std::string plain = outcome([] { fault(); });
  EXPECT_NE(plain, "exit 0");
  EXPECT_EQ(outcome([] {
              for (int t = 0; t < 8; ++t)
                std::thread([] { tbk_trace_stack(nullptr, nullptr, wait_forever, 1); }).detach();
              while (inside_walk.load() < 8) sched_yield();
              fault();
            }),
            plain);
  EXPECT_EQ(outcome([] {
              std::vector<std::thread> ts;
              for (int t = 0; t < 8; ++t)
                ts.emplace_back([] {
                  collector c;
                  tbk_trace_stack(nullptr, &c, collect, 1);
                });
              for (std::thread &t : ts) t.join();
              fault();
            }),
            plain);
}

// ---- Text ----------------------------------------------------------------

const char overflow_text[] = "\nStack trace buffer overflow; further frames not shown.\n";

std::string table_heading() {
  char h[100];
  std::snprintf(h, sizeof h, "%-19.19s%-18.18s%-19.19s%-12.12s%-19.19s\n", "Image", "PC", "Routine", "Line",
                "Source");
  return h;
}

std::string table_row(const char *image, uint64_t pc, const char *routine, const char *line,
                      const char *source) {
  char r[300];
  std::snprintf(r, sizeof r, "%-17.17s  %16.16lX  %-17.17s  %10.10s  %s\n", image,
                static_cast<unsigned long>(pc), routine, line, source);
  return r;
}

// Scripted PCs inside an anonymous mapping: every field reads "Unknown".
struct unknown_frames {
  unknown_frames(size_t n) {
    page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    script.clear();
    for (size_t i = 0; i < n; ++i) script.push_back(uint64_t(uintptr_t(page)) + 0x10 * (i + 1));
    script.push_back(0);  // the end of the stack, as the unwinder reports it
  }
  ~unknown_frames() { munmap(page, 4096); }
  std::string row(size_t i) const { return table_row("Unknown", script[i], "Unknown", "Unknown", "Unknown"); }
  void *page;
};

std::string text(size_t size, int form, char fill = '#') {
  std::vector<char> buf(size + 1, fill);
  size_t n = tbk_string_stack_signal(nullptr, size ? buf.data() : nullptr, size, form, 1);
  if (size == 0) return std::to_string(n);
  EXPECT_EQ(buf[size], fill);  // nothing past the size
  return std::to_string(n) + ":" + std::string(buf.data(), strnlen(buf.data(), size));
}

TEST(Text, TableMeasuredThenExactlyThatSize) {
  platform_scope scope(scripted);
  unknown_frames f(6);  // the first three are the walk's own
  std::string body = table_heading();
  for (size_t i = 3; i < 6; ++i) body += f.row(i);
  EXPECT_EQ(table_heading().size(), 88u);
  EXPECT_EQ(body.size(), 88u + 3 * 76);
  const size_t need = tbk_string_stack_signal(nullptr, nullptr, 0, 1, 1);
  EXPECT_EQ(need, body.size() + 59);
  EXPECT_EQ(text(need, 1), std::to_string(body.size()) + ":" + body);
  EXPECT_EQ(text(need + 100, 1), std::to_string(body.size()) + ":" + body);
}

TEST(Text, TruncatedInTheThirdFrame) {
  platform_scope scope(scripted);
  unknown_frames f(7);
  const std::string full = table_heading() + f.row(3) + f.row(4) + f.row(5) + f.row(6);
  const size_t capacity = 88 + 2 * 76 + 30;
  const size_t size = capacity + 58;
  EXPECT_EQ(text(size, 1), std::to_string(size - 1) + ":" + full.substr(0, capacity - 1) + overflow_text);
  // Cut inside the heading.
  EXPECT_EQ(text(58 + 40, 1), std::to_string(58 + 40 - 1) + ":" + full.substr(0, 39) + overflow_text);
  // Room for no frame text at all.
  EXPECT_EQ(text(58, 1), "57:" + std::string(overflow_text));
}

TEST(Text, BuffersOfTheReserveOrLess) {
  platform_scope scope(scripted);
  unknown_frames f(5);
  for (size_t size : {1, 2, 20, 56, 57}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(text(size, 0), "57:" + std::string(overflow_text).substr(0, size - 1));
  }
  std::vector<char> none(4, '#');
  EXPECT_EQ(tbk_string_stack_signal(nullptr, none.data(), 0, 0, 1), 57u);
  EXPECT_EQ(none[0], '#');
}

TEST(Text, FramedForm) {
  platform_scope scope(scripted);
  unknown_frames f(5);
  std::string want = "\n\nTraceback symbolic or hex stack dump follows:\n\n";
  EXPECT_EQ(want.size(), 49u);
  for (unsigned i = 0; i < 2; ++i) {
    char piece[400];
    int n = std::snprintf(piece, sizeof piece,
                          "--------- Frame # %u ---------------------------------------\n\n"
                          "Image:         %s\nPC:            0x%16.16lx\nRoutine name:  %s\n"
                          "Source file:   %s\nLine number:   %s\n\n",
                          i, "Unknown", static_cast<unsigned long>(script[3 + i]), "Unknown", "Unknown",
                          "Unknown");
    EXPECT_EQ(size_t(n), 159u + 4 * 7 + 1);
    want += piece;
  }
  EXPECT_EQ(text(4096, 0), std::to_string(want.size()) + ":" + want);
}

TEST(Text, LongNamesCutInTheTable) {
  site s[2];
  fixture_routine(s);
  trace_writer::record r = fixture_record(s);
  r.routines[0].name = "a_routine_name_longer_than_seventeen";
  r.files[0] = "some/dir/source_file.f90";
  install_trace(trace_writer::encode(r));
  platform_scope scope(scripted);
  script = {1, 2, 3, s[0].ret, 0};
  std::string out = text(4096, 1);
  install_trace({});
  const std::string row = "a_routine_name_lo  " + std::string(10 - std::to_string(s[0].line).size(), ' ') +
                          std::to_string(s[0].line) + "  source_file.f90\n";
  EXPECT_NE(out.find(row), std::string::npos) << out;
}

TEST(Text, StatusOneAppendsTheErrorText) {
  const std::string msg = "You must link with libunwind to use traceback functionality";
  {
    platform_scope scope(nothing_linked);
    EXPECT_EQ(text(0, 1), std::to_string(msg.size() + 1 + 59));
    EXPECT_EQ(text(200, 1), std::to_string(msg.size() + 1) + ":" + msg);
    // The reserve is smaller than this text: cut to the buffer, not past it.
    EXPECT_EQ(text(59, 1), "59:" + msg.substr(0, 58));
  }
  platform_scope scope(scripted);
  unknown_frames f(6);
  fault_at = 5;
  std::string out = text(4096, 1);
  EXPECT_EQ(out, std::to_string(88 + 2 * 76 + 25) + ":" + table_heading() + f.row(3) + f.row(4) +
                     "Signal SIGSEGV is raised");
}

// ---- From a real signal handler --------------------------------------------

char handler_text[8192];
uint64_t handler_rip;
sigjmp_buf back;

void on_segv(int, siginfo_t *, void *uc) {
  auto *u = static_cast<ucontext_t *>(uc);
  handler_rip = uint64_t(u->uc_mcontext.gregs[REG_RIP]);
  tbk_string_stack_signal(u->uc_mcontext.gregs, handler_text, sizeof handler_text, 1, 0);
  siglongjmp(back, 1);
}

__attribute__((noinline)) void faulting_routine() {
  fault();
  __asm__ volatile("" ::: "memory");
}

void trace_from_handler(const tbk_platform *p) {
  tbk__platform_hook = p;
  struct sigaction a {};
  a.sa_sigaction = on_segv;
  a.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &a, nullptr);
  if (sigsetjmp(back, 1) == 0) faulting_routine();
  // Hidden: the walk's three frames, the handler and the signal return;
  // the first row is the faulting instruction.
  const std::string all = handler_text;
  const std::string first = all.size() > 88 ? all.substr(88) : "";
  char pc[32];
  std::snprintf(pc, sizeof pc, "  %16.16lX  ", static_cast<unsigned long>(handler_rip));
  if (first.size() < 40 || first.substr(17, 20) != pc) {
    std::printf("want PC %s in the first row of\n%s", pc, handler_text);
    std::exit(3);
  }
  std::exit(0);
}

TEST(Walk, FromARealSignalHandlersContext) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the text form allocates, which the thread sanitizer reports in a handler";
#endif
  auto r = morvat_test::run_in_child([] { trace_from_handler(nullptr); });
  EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
  // Through the forced unwind: frames are skipped up to the signal's PC.
  r = morvat_test::run_in_child([] { trace_from_handler(&forced_only); });
  EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

// On an alternate signal stack of the size the system recommends, with a
// page below it that faults: the walk and its text must fit.
TEST(Walk, TextFromAHandlerOnARecommendedAlternateStack) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the text form allocates, which the thread sanitizer reports in a handler";
#endif
  auto r = morvat_test::run_in_child([] {
    size_t size = size_t(sysconf(_SC_SIGSTKSZ));
#if defined(__SANITIZE_ADDRESS__)
    size *= 4;  // instrumented frames are several times larger
#endif
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    auto *area = static_cast<char *>(
        mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED || mprotect(area, page, PROT_NONE) != 0) std::_Exit(2);
    // The stack starts at the top of the usable bytes: only size - what the
    // rounding added is its real size.
    stack_t ss{};
    ss.ss_sp = area + page;
    ss.ss_size = size;
    if (sigaltstack(&ss, nullptr) != 0) std::_Exit(2);
    struct sigaction a {};
    a.sa_sigaction = on_segv;
    a.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &a, nullptr);
    handler_text[0] = '\0';
    if (sigsetjmp(back, 1) == 0) faulting_routine();
    char pc[32];
    std::snprintf(pc, sizeof pc, "  %16.16lX  ", static_cast<unsigned long>(handler_rip));
    const std::string all = handler_text;
    if (all.size() < 88 + 40 || all.substr(88 + 17, 20) != pc) {
      std::printf("want PC %s in the first row of\n%s", pc, handler_text);
      std::_Exit(3);
    }
    std::_Exit(0);
  });
  EXPECT_TRUE(r.exited && r.status == 0) << r.exited << " " << r.status << r.out << r.err;
}

}  // namespace
