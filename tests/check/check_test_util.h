// Shared by the run-time check tests: a report is checked in a child, which
// must end by abort() after writing exactly the expected text.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "child.h"

namespace morvat_test {

inline void expect_abort_report(const std::function<void()> &fn, const std::string &out,
                                const std::string &err) {
  child_result r = run_in_child(fn);
  EXPECT_FALSE(r.exited) << "ended by exit(" << r.status << ")";
  EXPECT_EQ(r.status, SIGABRT);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

}  // namespace morvat_test
