/*
 * Builds C fixture programs, runs the tracegen tool and addr2line as child processes, and parses
 * what they print. Every child goes through run, which passes only PATH in its environment.
 * compile and tool put the compiler or tool path, taken from build-time macros, in front of the
 * caller's arguments. fresh_dir creates a unique directory with mkdtemp and records it in a static
 * list. A global gtest environment deletes every recorded directory in TearDown once all tests
 * have finished.
 */
#include "tool_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tracegen_test {

namespace {

// Removes the directories of the run when the tests end.
class scratch_dirs : public testing::Environment {
 public:
  // A function-local static, so the list exists before the first fresh_dir call whatever order
  // static initialisers run in.
  static std::vector<std::string> &dirs() {
    static std::vector<std::string> d;
    return d;
  }
  void TearDown() override {
    for (const std::string &d : dirs()) std::filesystem::remove_all(d);
  }
};
// Registered during static initialisation, so gtest calls TearDown once after every test has run;
// gtest takes ownership of the object.
[[maybe_unused]] testing::Environment *const scratch = testing::AddGlobalTestEnvironment(new scratch_dirs);

}  // namespace

std::string fresh_dir(const std::string &name) {
  std::string templ = testing::TempDir() + "tracegen-" + name + "-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so templ becomes the created path; on failure
  // the empty string is returned and nothing is recorded for removal.
  if (mkdtemp(templ.data()) == nullptr) return "";
  scratch_dirs::dirs().push_back(templ);
  return templ;
}

morvat_test::child_result run(const std::vector<std::string> &argv) {
  const char *path = getenv("PATH");
  // Children inherit no other variable of the test process; when PATH is unset they search
  // /usr/bin and /bin.
  return morvat_test::run_program(argv, {std::string("PATH=") + (path ? path : "/usr/bin:/bin")});
}

bool compile(const std::vector<std::string> &args) {
  std::vector<std::string> argv{TRACEGEN_CC, "-g", "-I" TRACEGEN_INCLUDE};
  // The macro holds space-separated flags; empty pieces from doubled or edge spaces are dropped,
  // so " -fsanitize=address" gives one flag.
  for (const std::string &flag : split(TRACEGEN_SANITIZE, ' '))
    if (!flag.empty()) argv.push_back(flag);
  argv.insert(argv.end(), args.begin(), args.end());
  morvat_test::child_result r = run(argv);
  // Records a non-fatal failure carrying the compiler's stderr, and still returns the outcome so
  // the caller can stop early.
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  return r.exited && r.status == 0;
}

morvat_test::child_result tool(const std::vector<std::string> &args) {
  std::vector<std::string> argv{TRACEGEN_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a missing or unreadable file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> split(const std::string &text, char by) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) out.push_back(part);
  return out;
}

std::vector<source_place> addr2line(const std::string &file, const std::vector<uint64_t> &addrs) {
  std::vector<std::string> argv{TRACEGEN_ADDR2LINE, "-a", "-f", "-i", "-e", file};
  for (uint64_t a : addrs) {
    char text[32];
    // The # flag adds the 0x prefix, which the parser below uses to find where each address's
    // answer starts.
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(a));
    argv.push_back(text);
  }
  morvat_test::child_result r = run(argv);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  // Per address: the address, then pairs of routine and "file:line", the
  // innermost first.
  std::vector<source_place> out;
  std::vector<std::string> lines = split(r.out, '\n');
  for (size_t i = 0; i < lines.size();) {
    // Lines before the first address line, or left over from an odd pair, are skipped until the
    // next line starting with 0x.
    if (lines[i].rfind("0x", 0) != 0) {
      ++i;
      continue;
    }
    source_place p;
    bool first = true;
    // Consumes routine and location pairs until the next address line; i + 1 < size keeps lines[i
    // + 1] in range, so a trailing unpaired line ends the loop.
    for (++i; i + 1 < lines.size() && lines[i].rfind("0x", 0) != 0; i += 2) {
      // Overwritten on every pair, so with -i the last one printed, the outermost routine, is what
      // remains.
      p.routine = lines[i];
      // Only the first pair, the innermost location, sets file and line.
      if (!first) continue;
      std::string where = lines[i + 1];
      // A trailing " (discriminator N)" note is cut so that only the line number follows the last
      // colon.
      size_t cut = where.find(" (discriminator");
      if (cut != std::string::npos) where.resize(cut);
      // Splitting at the last colon keeps colons in the path: "/a:b/x.c:12" gives file "/a:b/x.c"
      // and line "12"; with no colon, substr with npos keeps the whole text as the file and line
      // stays empty.
      size_t colon = where.rfind(':');
      p.file = where.substr(0, colon);
      p.line = colon == std::string::npos ? "" : where.substr(colon + 1);
      first = false;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace tracegen_test
