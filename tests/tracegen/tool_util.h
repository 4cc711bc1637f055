// Building the fixture programs with the C compiler, running the tool and
// addr2line, and reading what they print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child.h"

namespace tracegen_test {

// A directory of its own under the test's temporary directory.
std::string fresh_dir(const std::string &name);

// Runs a program with this process's PATH only.
morvat_test::child_result run(const std::vector<std::string> &argv);

// Compiles with the C compiler (and the sanitizer of this build, which the
// library needs); fails the test on errors.
bool compile(const std::vector<std::string> &args);

// The tool on `args`.
morvat_test::child_result tool(const std::vector<std::string> &args);

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);

// What addr2line says of an address: the file and line of the innermost
// location, the name of the outermost routine (not an inlined copy).
struct source_place {
  std::string routine, file, line;
};
std::vector<source_place> addr2line(const std::string &file, const std::vector<uint64_t> &addrs);

std::vector<std::string> split(const std::string &text, char by);

}  // namespace tracegen_test
