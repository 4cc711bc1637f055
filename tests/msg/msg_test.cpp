// The message printer: exact bytes on the exact stream, the catalogue found
// through NLSPATH and LANG (with the retry without the code set), per-message
// fallback, and catalogue texts that must not be used as formats.
//
// The catalogue is opened once per process, so every case that looks a
// message up runs in a child process of its own.

#include <gtest/gtest.h>
#include <nl_types.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "child.h"
#include "msg/kvr_msg.h"
#include "msg/kvr_msg_internal.h"

namespace fs = std::filesystem;
using morvat_test::child_result;
using morvat_test::run_in_child;

namespace {

// A directory of catalogues made by gencat, and the environment that finds
// them: NLSPATH=<dir>/%L/%N.
class catalogue_dir {
 public:
  catalogue_dir() {
    char tmpl[] = "/tmp/morvat-msg-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~catalogue_dir() { fs::remove_all(root_); }

  // Compiles `source` (gencat syntax, set 1) into <dir>/<locale>/kvr_msg.cat.
  void add(const std::string &locale, const std::string &source) {
    fs::create_directories(root_ / locale);
    fs::path src = root_ / (locale + ".msg");
    std::ofstream(src) << "$quote \"\n$set 1\n" << source;
    std::string cmd = "gencat " + (root_ / locale / "kvr_msg.cat").string() + " " + src.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  fs::path file(const std::string &locale) const { return root_ / locale / "kvr_msg.cat"; }
  fs::path root() const { return root_; }

  // In the child: look for catalogues here only, with LANG as given;
  // `search` holds templates under the folder, separated by ':'.
  void use(const char *lang, const std::string &search = "/%L/%N") const {
    std::string path;
    for (size_t at = 0; at <= search.size();) {
      size_t end = search.find(':', at);
      if (end == std::string::npos) end = search.size();
      path += (path.empty() ? "" : ":") + root_.string() + search.substr(at, end - at);
      at = end + 1;
    }
    setenv("NLSPATH", path.c_str(), 1);
    if (lang)
      setenv("LANG", lang, 1);
    else
      unsetenv("LANG");
  }

 private:
  fs::path root_;
};

TEST(Messages, PrintWritesExactBytesOnTheChosenStream) {
  struct row {
    const char *what;
    std::function<void()> call;
    const char *out, *err;
  };
  const std::string long_name(600, 'a');
  const std::string cut = "routine_name = '" + std::string(511 - 16, 'a') + "\n";
  const row rows[] = {
      {"blank line on stderr", [] { __libkvr_print(1, 0, 0); }, "", "\n"},
      {"blank line on stdout", [] { __libkvr_print(0, 0, 0); }, "\n", ""},
      {"any other stream is stdout", [] { __libkvr_print(7, 40, 0); }, "No error\n", ""},
      {"text without arguments", [] { __libkvr_print(1, 23, 0); }, "",
       "Fatal Error: This program was not built to run on the processor in your system.\n"},
      {"formatted", [] { __libkvr_print(1, 24, 1, "X"); }, "", "The allowed processors are: X.\n"},
      {"two arguments", [] { __libkvr_print(0, 60, 2, "v", "f"); },
       "Run-Time Check Failure: The variable 'v' is being used in f without being initialized\n", ""},
      {"cut at 511 characters", [&] { __libkvr_print(1, 19, 1, long_name.c_str()); }, "", cut.c_str()},
      {"without arguments a format is printed as it stands", [] { __libkvr_print(1, 24, 0); }, "",
       "The allowed processors are: %s.\n"},
  };
  catalogue_dir none;
  for (const row &r : rows) {
    child_result c = run_in_child([&] {
      none.use(nullptr);
      r.call();
      fflush(nullptr);
    });
    EXPECT_TRUE(c.exited && c.status == 0) << r.what;
    EXPECT_EQ(c.out, r.out) << r.what;
    EXPECT_EQ(c.err, r.err) << r.what;
  }
}

TEST(Messages, GetMsgFormatsIntoItsBufferOrReturnsTheText) {
  child_result c = run_in_child([] {
    catalogue_dir().use(nullptr);
    if (std::strcmp(__libkvr_get_msg(0, 0), "") != 0) _exit(10);
    if (std::strcmp(__libkvr_get_msg(41, 0), "You must link with libunwind to use traceback functionality") !=
        0)
      _exit(11);
    const char *f = __libkvr_get_msg(5, 2, 0x1fUL, 0xabUL);
    if (std::strcmp(f, "\tI32 1f != ab") != 0) _exit(12);
    if (__libkvr_get_msg(33, 1, "SIGFPE") != f) _exit(13);  // the same buffer
    if (std::strcmp(kvr_ptr_msg(0), "") != 0 || std::strcmp(kvr_ptr_msg(57), " and ") != 0) _exit(14);
    // Numbers outside the table give the empty text rather than reading
    // past it.
    if (std::strcmp(kvr_ptr_msg(62), "") != 0 || std::strcmp(kvr_ptr_msg(-1), "") != 0) _exit(15);
  });
  EXPECT_TRUE(c.exited && c.status == 0) << c.status;
}

// The catalogue of the tests: message 40 translated, 41 absent (falls back),
// 24 with the same conversion, 19 with %n, 20 with an extra conversion, 5
// with other conversions and 53 positional; none may be used as a format.
const char kTranslated[] =
    "40 \"Kein Fehler\"\n"
    "24 \"Erlaubt: %s!\"\n"
    "19 \"%n%s\"\n"
    "20 \"%s %s\"\n"
    "5 \"%s %s\"\n"
    "53 \"%1$s\"\n";

TEST(Messages, CatalogueIsFoundWithoutTheCodeSetAndLangIsRestored) {
  catalogue_dir dir;
  dir.add("xx_YY", kTranslated);
  const std::string long_lang = "xx_YY.UTF-8" + std::string(200, '@');
  for (const std::string lang : {std::string("xx_YY.UTF-8"), long_lang}) {
    child_result c = run_in_child([&] {
      dir.use(lang.c_str());
      __libkvr_print(1, 40, 0);
      __libkvr_print(1, 41, 0);
      __libkvr_print(1, 24, 1, "Q");
      fprintf(stderr, "LANG=%s\n", getenv("LANG"));
    });
    EXPECT_EQ(c.err,
              "Kein Fehler\n"
              "You must link with libunwind to use traceback functionality\n"
              "Erlaubt: Q!\n"
              "LANG=" +
                  lang + "\n");
  }
}

TEST(Messages, CatalogueTextWithOtherConversionsIsNotUsedAsAFormat) {
  catalogue_dir dir;
  dir.add("xx_YY", kTranslated);
  child_result c = run_in_child([&] {
    dir.use("xx_YY");
    __libkvr_print(1, 19, 1, "r");
    __libkvr_print(1, 20, 1, "f");
    __libkvr_print(1, 5, 2, 1UL, 2UL);
    __libkvr_print(1, 53, 1, "v");
    std::fputs(__libkvr_get_msg(19, 1, "g"), stderr);
    __libkvr_print(1, 19, 0);  // printed as text
  });
  EXPECT_TRUE(c.exited && c.status == 0);
  EXPECT_EQ(c.err,
            "routine_name = 'r'\n"
            "file_name    = 'f'\n"
            "\tI32 1 != 2\n"
            "Boundary Run-Time Check Failure for variable 'v'\n"
            "routine_name = 'g'"
            "%n%s\n");
}

TEST(Messages, CatalogueOpeningIsTriedOnceAndNotByMessageZero) {
  catalogue_dir dir;
  dir.add("xx_YY", kTranslated);
  // Message 0 does not use up the one attempt.
  child_result c = run_in_child([&] {
    dir.use(nullptr);
    __libkvr_print(1, 0, 0);
    dir.use("xx_YY");
    __libkvr_print(1, 40, 0);
  });
  EXPECT_EQ(c.err, "\nKein Fehler\n");
  // A failed attempt is final, whatever the environment says later.
  c = run_in_child([&] {
    dir.use("zz_ZZ.UTF-8");
    __libkvr_print(1, 40, 0);
    dir.use("xx_YY");
    __libkvr_print(1, 40, 0);
    fprintf(stderr, "%s\n", getenv("LANG"));
  });
  EXPECT_EQ(c.err, "No error\nNo error\nxx_YY\n");
}

std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path &p, const std::string &bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
void put32(std::string &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Damaged catalogues are passed over (the built-in texts are used, or a
// sound catalogue further along the search path); a FIFO or a folder where
// the catalogue should be neither blocks nor counts.
TEST(Messages, DamagedCataloguesAndSpecialFilesAreNotOpened) {
  catalogue_dir dir;
  dir.add("xx_YY", kTranslated);
  const std::string good = read_file(dir.file("xx_YY"));
  ASSERT_GT(good.size(), 24u);
  uint32_t plane_size;
  std::memcpy(&plane_size, &good[4], 4);
  const size_t texts = 12 + 2 * 12 * size_t(plane_size);  // depth 1
  ASSERT_LT(texts, good.size());
  struct damage {
    const char *what;
    std::function<void(std::string &)> apply;
  } damages[] = {
      {"plane depth 0x1001", [](std::string &b) { put32(b, 8, 0x1001); }},
      {"plane size 0xffffffff", [](std::string &b) { put32(b, 4, 0xffffffffu); }},
      {"tables longer than the file", [&](std::string &b) { b.resize(texts - 4); }},
      {"texts cut short", [&](std::string &b) { b.resize(texts + 8); }},
      {"a text past the end",
       [&](std::string &b) {
         for (size_t e = 12; e < 12 + 12 * size_t(plane_size); e += 12)
           if (b[e] != 0) put32(b, e + 8, 0x7fffffff);
       }},
      {"no zero byte at the end", [](std::string &b) { b.back() = 'x'; }},
      {"bad magic number", [](std::string &b) { b[0] ^= 1; }},
      {"empty", [](std::string &b) { b.clear(); }},
  };
  fs::create_directories(dir.root() / "bad");
  for (const damage &d : damages) {
    std::string bytes = good;
    d.apply(bytes);
    write_file(dir.root() / "bad" / "kvr_msg.cat", bytes);
    // Alone on the search path, then before the sound one.
    for (const char *search : {"/bad/%N", "/bad/%N:/%L/%N"}) {
      child_result c = run_in_child([&] {
        alarm(20);
        dir.use("xx_YY", search);
        __libkvr_print(1, 40, 0);
      });
      EXPECT_TRUE(c.exited && c.status == 0) << d.what << " " << search;
      EXPECT_EQ(c.err, std::strchr(search, ':') ? "Kein Fehler\n" : "No error\n") << d.what << " " << search;
    }
  }
  fs::remove(dir.root() / "bad" / "kvr_msg.cat");
  ASSERT_EQ(mkfifo((dir.root() / "bad" / "kvr_msg.cat").c_str(), 0600), 0);
  fs::create_directories(dir.root() / "folder" / "kvr_msg.cat");
  for (const char *search : {"/bad/%N", "/folder/%N", "/bad/%N:/folder/%N:/%L/%N"}) {
    child_result c = run_in_child([&] {
      alarm(20);
      dir.use("xx_YY", search);
      __libkvr_print(1, 40, 0);
    });
    EXPECT_TRUE(c.exited && c.status == 0) << search;
    EXPECT_EQ(c.err, std::strstr(search, "%L") ? "Kein Fehler\n" : "No error\n") << search;
  }
}

TEST(Messages, CatalogueTextsWithHugeWidthsFallBack) {
  catalogue_dir dir;
  dir.add("xx_YY",
          "19 \"%2147483647s\"\n"
          "20 \"%.99999999s\"\n"
          "21 \"%4096s\"\n"
          "24 \"%4095s!\"\n");
  child_result c = run_in_child([&] {
    alarm(20);
    dir.use("xx_YY");
    __libkvr_print(1, 19, 1, "r");
    __libkvr_print(1, 20, 1, "f");
    __libkvr_print(1, 21, 1, "p");
    std::fputs(__libkvr_get_msg(24, 1, "Q"), stderr);
  });
  EXPECT_TRUE(c.exited && c.status == 0);
  // The last one is used, cut to the message buffer.
  EXPECT_EQ(c.err,
            "routine_name = 'r'\n"
            "file_name    = 'f'\n"
            "prof_dir     = 'p'\n" +
                std::string(511, ' '));
}

TEST(Messages, ShippedCatalogueHoldsTheBuiltInTexts) {
  nl_catd cat = catopen(MORVAT_MSG_CATALOGUE, 0);
  ASSERT_NE(cat, reinterpret_cast<nl_catd>(-1)) << MORVAT_MSG_CATALOGUE;
  for (int n = 0; n < kvr_msg_count; ++n) {
    EXPECT_EQ(kvr_msgtab[n].number, unsigned(n));
    EXPECT_TRUE(kvr_msgtab[n].msg_class == 1 || kvr_msgtab[n].msg_class == 4) << n;
    if (n == 0) continue;  // "\n", never looked up
    EXPECT_STREQ(catgets(cat, 1, n, "(missing)"), kvr_msgtab[n].text) << n;
  }
  catclose(cat);
}

TEST(Messages, SameConversions) {
  struct row {
    const char *candidate, *reference;
    bool same;
  } rows[] = {
      {"abc", "def", true},
      {"%s und %s", "%s and %s", true},
      {"%-10s %5.2f", "%s %f", true},  // flags, widths, precisions may differ
      {"100%% %s", "%s", true},
      {"%s", "%s %s", false},
      {"%s %s", "%s", false},
      {"%d", "%s", false},
      {"%lx", "%x", false},
      {"%n", "%n", false},
      {"%1$s", "%s", false},
      {"%*d", "%d", false},
      {"%s%", "%s", false},
      {"%p", "%p", true},
      // Widths and precisions are bounded.
      {"%4095s %.4095f %4095.4095e", "%s %f %e", true},
      {"%4096s", "%s", false},
      {"%.4096f", "%f", false},
      {"%2147483647s", "%s", false},
      {"%.2147483647f", "%f", false},
      {"%99999999999999999999d", "%d", false},
  };
  for (const row &r : rows)
    EXPECT_EQ(kvr_same_conversions(r.candidate, r.reference), r.same) << r.candidate << " / " << r.reference;
}

}  // namespace
