// Reports of run-time check failures. Each prints a blank line, its message
// and a blank line on standard error and ends the process with abort().

#include "check/rt_check.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "morvat.h"
#include "msg/kvr_msg.h"

// The assembler reads the compiler's descriptor through rt_check.h.
static_assert(offsetof(__qalto_rtc_frame_desc, short_count) == RTC_DESC_SHORT_COUNT);
static_assert(offsetof(__qalto_rtc_frame_desc, short_vars) == RTC_DESC_SHORT_VARS);
static_assert(offsetof(__qalto_rtc_frame_desc, long_count) == RTC_DESC_LONG_COUNT);
static_assert(offsetof(__qalto_rtc_frame_desc, long_vars) == RTC_DESC_LONG_VARS);
static_assert(sizeof(__qalto_rtc_frame_desc) == RTC_DESC_SIZE);
static_assert(offsetof(__qalto_rtc_short_var, offset) == RTC_SHORT_OFFSET);
static_assert(offsetof(__qalto_rtc_short_var, size) == RTC_SHORT_SIZE);
static_assert(offsetof(__qalto_rtc_short_var, name) == RTC_SHORT_NAME);
static_assert(sizeof(__qalto_rtc_short_var) == RTC_SHORT_ENTRY);
static_assert(offsetof(__qalto_rtc_long_var, offset) == RTC_LONG_OFFSET);
static_assert(offsetof(__qalto_rtc_long_var, size) == RTC_LONG_SIZE);
static_assert(offsetof(__qalto_rtc_long_var, name) == RTC_LONG_NAME);
static_assert(sizeof(__qalto_rtc_long_var) == RTC_LONG_ENTRY);

namespace {

enum : int {
  kMsgUninitialised = 25,
  kMsgBoundaryNamed = 53,
  kMsgBoundary = 54,
  kMsgConversion = 55,
  kMsgUninitialisedWhere = 60,
};

// A name the compiler did not give prints as empty text, not through a
// null pointer.
const char *text(const char *s) { return s != nullptr ? s : ""; }

[[noreturn]] void report(int n, int count, const char *a = nullptr, const char *b = nullptr) {
  __libkvr_print(1, 0, 0);
  __libkvr_print(1, n, count, a, b);
  __libkvr_print(1, 0, 0);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

extern "C" {

void __libkvr_rtc_conversion_failure(void) { report(kMsgConversion, 0); }

void __libkvr_rtc_stack_var_failure(const char *name) {
  if (name != nullptr && name[0] != '\0') report(kMsgBoundaryNamed, 1, name);
  report(kMsgBoundary, 0);
}

void __qalto_rtc_uninit_use(const char *name) { report(kMsgUninitialised, 1, text(name)); }

void __qalto_rtc_uninit_use_src(const char *name, const char *where) {
  report(kMsgUninitialisedWhere, 2, text(name), text(where));
}

}  // extern "C"
