// Running code in a child process and capturing what it prints: for reports
// that end the process, and for behaviour that depends on the environment
// the process was started with (which only exec can set).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace morvat_test {

struct child_result {
  bool exited = false;   // ended by exit; otherwise by a signal
  int status = -1;       // exit status, or the signal number
  std::string out, err;  // everything written to standard output and error
};

// Forks; the child runs fn and exits with 0 if fn returns.
child_result run_in_child(const std::function<void()> &fn);

// Runs a program with exactly the given environment ("NAME=value" entries).
child_result run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env);

}  // namespace morvat_test
