// The stack cookie: a non-zero value before start-up, a fresh unpredictable
// non-zero one after __qalto_security_init_cookie (from getrandom, or from
// the auxiliary vector when getrandom is refused), and the overrun report.

#include <cstdio>
#include <string>

#include "check_test_util.h"
#include "morvat.h"

namespace morvat_test {
namespace {

struct cookies {
  bool supported = true;
  uintptr_t before = 0, after = 0;
};

// The cookie before and after init_cookie in a freshly started program:
// the auxiliary vector's random bytes are drawn per exec, not per fork.
cookies cookies_of_a_program(bool without_getrandom) {
  child_result r = run_program({MORVAT_COOKIE_PROBE, without_getrandom ? "no-getrandom" : "-"}, {});
  cookies c;
  if (r.out == "unsupported\n") {
    c.supported = false;
    return c;
  }
  EXPECT_EQ(std::sscanf(r.out.c_str(), "%lx %lx", &c.before, &c.after), 2) << r.out << r.err;
  return c;
}

TEST(Cookie, FreshNonZeroValueAfterInit) {
  for (bool without_getrandom : {false, true}) {
    SCOPED_TRACE(without_getrandom ? "from the auxiliary vector" : "from getrandom");
    const cookies a = cookies_of_a_program(without_getrandom);
    if (!a.supported) {
      std::printf("getrandom cannot be refused here: fallback not tried\n");
      continue;
    }
    const cookies b = cookies_of_a_program(without_getrandom);
    EXPECT_NE(a.before, 0u);
    EXPECT_EQ(a.before, b.before) << "the value before start-up is fixed";
    EXPECT_NE(a.after, 0u);
    EXPECT_NE(a.after, a.before);
    EXPECT_NE(a.after, b.after) << "each process draws its own";
  }
}

TEST(Cookie, CheckPassesTheCurrentValue) {
  __qalto_security_check_cookie(__qalto_security_cookie);
  child_result r = run_in_child([] {
    __qalto_security_init_cookie();
    __qalto_security_check_cookie(__qalto_security_cookie);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.err, "");
}

TEST(Cookie, OtherValuesReportOneLineAndAbort) {
  for (uintptr_t delta : {uintptr_t(1), uintptr_t(1) << 63, ~uintptr_t(0)})
    expect_abort_report([&] { __qalto_security_check_cookie(__qalto_security_cookie ^ delta); }, "",
                        "Error:  Buffer overrun occurred, forced exit\n");
}

}  // namespace
}  // namespace morvat_test
