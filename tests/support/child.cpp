/*
 * Runs a function in a forked child, or a program through posix_spawn, with the child's standard
 * output and error sent to two temporary files. collect then waits for the child, records whether
 * it exited or was killed by a signal, and reads both files back from the start.
 */
#include "child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace morvat_test {
namespace {

// Output goes to anonymous temporary files, so a child that writes a lot
// cannot block on a pipe nobody reads yet.
int temp_file() {
  FILE *f = std::tmpfile();
  if (!f) std::abort();
  // The duplicate keeps the unnamed file open after fclose closes the stream's own descriptor.
  int fd = dup(fileno(f));
  std::fclose(f);
  return fd;
}

std::string slurp(int fd) {
  std::string s;
  // The child's descriptors share this file offset, so it sits at the end of what was written and
  // must be rewound before reading.
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

child_result collect(pid_t pid, int out, int err) {
  child_result r;
  int st = 0;
  // Retrying means a signal that interrupts the wait does not lose the child's status.
  while (waitpid(pid, &st, 0) < 0) {}
  r.exited = WIFEXITED(st);
  r.status = r.exited ? WEXITSTATUS(st) : WTERMSIG(st);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace

child_result run_in_child(const std::function<void()> &fn) {
  int out = temp_file(), err = temp_file();
  // Flushing before fork stops output the parent has buffered from being copied into the child and
  // written a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    fn();
    // _exit does not flush stdio, so fn's buffered output would be lost without this flush.
    std::fflush(nullptr);
    _exit(0);
  }
  return collect(pid, out, err);
}

child_result run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
  int out = temp_file(), err = temp_file();
  std::vector<char *> a, e;
  for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string &s : env) e.push_back(const_cast<char *>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  pid_t pid;
  int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  // A program that cannot start gives exited false and status -1, with the reason in err.
  if (rc != 0) {
    close(out);
    close(err);
    child_result r;
    r.err = "cannot start " + argv[0];
    return r;
  }
  return collect(pid, out, err);
}

}  // namespace morvat_test
