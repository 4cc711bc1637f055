// The .trace record walk and line program on bytes made by the test writer:
// each byte code, the row semantics, relocation, and malformed input (every
// cut of a record read from memory that ends at a guard page).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarded.h"
#include "traceback/trace_writer.h"
#include "traceback/trace_format.h"

namespace {

using bytes = std::vector<uint8_t>;
using namespace trace_writer;

// Result of a lookup as text: "routine|file|line", "-" when nothing found.
std::string show(const tbk_trace::answer &a) {
  if (!a.found) return "-";
  std::string r =
      a.has_routine ? std::string(reinterpret_cast<const char *>(a.routine.text), a.routine.length) : "?";
  std::string f = a.has_file ? std::string(reinterpret_cast<const char *>(a.file.text), a.file.length) : "?";
  return r + "|" + f + "|" + std::to_string(a.line);
}

// Looks up `pc` in `b` placed flush against a guard page, so that any read
// past the section faults.
std::string look(const bytes &b, uint64_t pc, uint64_t base = 0) {
  morvat_test::guarded_buffer g(b.size() + 1);
  uint8_t *at = g.flush_end(b.size());
  std::copy(b.begin(), b.end(), at);
  return show(tbk_trace::lookup(at, b.size(), pc, base));
}

// A record at 0x1000 (length 0x100, file "a.c") whose line program follows
// the routine operation of "f" at 0x1000 with `program`.
bytes with_program(const bytes &program, uint32_t files = 1) {
  bytes body;
  const char *names[] = {"a.c", "b.c"};
  for (uint32_t i = 0; i < files && i < 2; ++i) {
    put16(body, 3);
    body.insert(body.end(), names[i], names[i] + 3);
  }
  body.push_back(0x0C);
  body.push_back(0);
  put16(body, 1);
  put64(body, 0x1000);
  body.push_back('f');
  body.insert(body.end(), program.begin(), program.end());
  bytes out = header(uint32_t(26 + body.size()), 0x1000, files, 0x100);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct program_case {
  int line;  // of this row, for the report
  bytes program;
  uint64_t pc;
  const char *want;
};

TEST(TraceReader, ByteCodes) {
  const program_case cases[] = {
      // 0x81 twice: rows end at 0x1002 (line 1) and 0x1004 (line 2).
      {__LINE__, {0x81, 0x81}, 0x1001, "f|a.c|1"},
      {__LINE__, {0x81, 0x81}, 0x1002, "f|a.c|1"},
      {__LINE__, {0x81, 0x81}, 0x1003, "f|a.c|2"},
      {__LINE__, {0x81, 0x81}, 0x1004, "f|a.c|2"},
      {__LINE__, {0x81, 0x81}, 0x1005, "-"},
      {__LINE__, {0xBF}, 0x1040, "f|a.c|1"},
      // 0xC2 0xFE: line - 2, address + 3.
      {__LINE__, {0x04, 10, 0xC2, 0xFE}, 0x1003, "f|a.c|8"},
      {__LINE__, {0x04, 10, 0xC2, 0xFE}, 0x1004, "-"},
      {__LINE__, {0x05, 0x34, 0x12, 0x07, 0xFE}, 0x10FF, "f|a.c|4660"},
      {__LINE__, {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0}, 0x1001, "f|a.c|18446744073709551615"},
      {__LINE__, {0x08, 0xFE, 0x00}, 0x10FF, "f|a.c|0"},
      {__LINE__, {0x08, 0xFE, 0x00}, 0x10FE, "f|a.c|0"},
      {__LINE__, {0x09, 0x10, 0, 0, 0}, 0x1011, "f|a.c|0"},
      // A 32-bit step of all ones wraps to no step at all: a row at 0x1000.
      {__LINE__, {0x09, 0xFF, 0xFF, 0xFF, 0xFF}, 0x1000, "f|a.c|0"},
      {__LINE__, {0x09, 0xFF, 0xFF, 0xFF, 0xFF}, 0x1001, "-"},
      {__LINE__, {0x04, 7, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0}, 0x1000, "f|a.c|7"},
      {__LINE__, {0x00, 0x00, 0x81}, 0x1001, "f|a.c|1"},
      {__LINE__, {0x03, 1, 0, 0, 0, 0x81}, 0x1001, "f|b.c|1"},
      // A file index outside the table: the file is not known, the rest is.
      {__LINE__, {0x03, 2, 0, 0, 0, 0x81}, 0x1001, "f|?|1"},
      {__LINE__, {0x01, 0x81}, 0x1001, "-"},
      {__LINE__, {0x0A, 0x81}, 0x1001, "-"},
      {__LINE__, {0x0B, 0x81}, 0x1001, "-"},
      {__LINE__, {0x0E, 0x81}, 0x1001, "-"},
      {__LINE__, {0x7F, 0x81}, 0x1001, "-"},
      // A routine operation with no name keeps the name slot but empties it.
      {__LINE__, {0x81, 0x0C, 0, 0, 0, 0x10, 0x10, 0, 0, 0, 0, 0, 0, 0x81}, 0x1011, "|a.c|2"},
      // 32-bit routine operation, named.
      {__LINE__, {0x02, 0, 1, 0, 0x20, 0x10, 0, 0, 'g', 0x80}, 0x1021, "g|a.c|1"},
      // The PC below a routine's start: no answer.
      {__LINE__, {0x02, 0, 1, 0, 0x20, 0x10, 0, 0, 'g', 0x80}, 0x101F, "-"},
  };
  for (const program_case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(look(with_program(c.program, 2), c.pc), c.want);
  }
}

TEST(TraceReader, RoutineWithoutNameThenRowsAndNoFiles) {
  record r{0x4000, 0x40, {}, {{"", 0x4000, 0, {{0x4004, 3}}}}};
  bytes b = encode(r);
  ASSERT_EQ(b.size(), 26u + 12 + 2);  // the unnamed routine takes 12 bytes
  EXPECT_EQ(look(b, 0x4002), "?|?|3");
  r.routines[0].address32 = true;
  EXPECT_EQ(look(encode(r), 0x4002), "?|?|3");
}

TEST(TraceReader, RecordsPaddingAndRelocation) {
  std::vector<record> recs = {
      {0x1000, 0x10, {"one.c"}, {{"one", 0x1000, 0, {{0x1008, 11}}}}},
      {0x2000, 0x10, {"two.c"}, {{"two", 0x2000, 0, {{0x2008, 22}}}}},
  };
  bytes s = section(recs, 3);
  EXPECT_EQ(look(s, 0x1004), "one|one.c|11");
  EXPECT_EQ(look(s, 0x2004), "two|two.c|22");
  EXPECT_EQ(look(s, 0x2010), "-");  // past the record's code
  EXPECT_EQ(look(s, 0x0FFF), "-");
  // Records below a non-zero base were not relocated: moved by the base.
  EXPECT_EQ(look(s, 0x555500002004, 0x555500000000), "two|two.c|22");
  EXPECT_EQ(look(s, 0x2004, 0x555500000000), "-");
  // A record at or above the base is taken as it is.
  EXPECT_EQ(look(s, 0x2004, 0x1800), "two|two.c|22");
  // A PC inside the record but below its first routine.
  record late{0x1000, 0x40, {"a.c"}, {{"f", 0x1010, 0, {{0x1020, 4}}}}};
  EXPECT_EQ(look(encode(late), 0x1008), "-");
  EXPECT_EQ(look(encode(late), 0x1018), "f|a.c|4");
  // An unknown tag ends the walk, even before a record that would match.
  bytes t = s;
  t[0] = 0x33;
  EXPECT_EQ(look(t, 0x2004), "-");
}

TEST(TraceReader, VersionBytesOtherThanTwoZero) {
  record r{0x1000, 0x10, {"a.c"}, {{"f", 0x1000, 0, {{0x1004, 1}}}}};
  EXPECT_EQ(look(encode(r), 0x1002), "f|a.c|1");
  for (auto [lo, hi, zero] : {std::tuple{1, 0, 0}, {3, 0, 0}, {2, 1, 0}, {2, 0, 1}}) {
    bytes b = encode(r);
    b[1] = uint8_t(lo), b[2] = uint8_t(hi), b[3] = uint8_t(zero);
    EXPECT_EQ(look(b, 0x1002), "-") << lo << " " << hi << " " << zero;
  }
}

// A record whose declared size cuts it anywhere, and a section that cuts it
// anywhere: reads stay inside (the guard page would fault) and the answer is
// only ever one the full record gives.
TEST(TraceReader, EveryCutOfARecord) {
  record r{0x1000, 0x4000, {"dir/file.c", "other.c"}, {}};
  r.routines.push_back({"first", 0x1000, 0, {{0x1001, 5}, {0x1030, 6}, {0x1400, 300}, {0x1400, 9}}});
  r.routines.push_back({"second", 0x2000, 1, {{0x2002, 70000}, {0x3000, 12}}, true});
  const bytes full = encode(r);
  const uint64_t pcs[] = {0x1000, 0x1020, 0x1300, 0x1400, 0x2001, 0x2500};
  std::vector<std::string> want;
  for (uint64_t pc : pcs) want.push_back(look(full, pc));
  EXPECT_EQ(want[2], "first|dir/file.c|300");
  EXPECT_EQ(want[5], "second|other.c|12");
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    bytes shorter(full.begin(), full.begin() + long(cut));
    bytes resized = shorter;
    if (cut >= 8) {
      resized[4] = uint8_t(cut), resized[5] = uint8_t(cut >> 8), resized[6] = 0, resized[7] = 0;
    }
    for (size_t i = 0; i < std::size(pcs); ++i) {
      EXPECT_EQ(look(shorter, pcs[i]), "-");  // the record's size is past the section
      std::string got = look(resized, pcs[i]);
      EXPECT_TRUE(got == "-" || got == want[i]) << got;
    }
  }
}

TEST(TraceReader, SizesThatDoNotFit) {
  record r{0x1000, 0x10, {"a.c"}, {{"f", 0x1000, 0, {{0x1004, 1}}}}};
  const bytes good = encode(r);
  auto patched = [&](size_t at, std::initializer_list<uint8_t> v) {
    bytes b = good;
    std::copy(v.begin(), v.end(), b.begin() + long(at));
    return b;
  };
  // Record sizes below the header (0 would never advance) and past the end.
  EXPECT_EQ(look(patched(4, {0, 0, 0, 0}), 0x2000), "-");
  EXPECT_EQ(look(patched(4, {25, 0, 0, 0}), 0x2000), "-");
  EXPECT_EQ(look(patched(4, {0xFF, 0xFF, 0xFF, 0xFF}), 0x1002), "-");
  // File table: a huge count, a name longer than the record.
  EXPECT_EQ(look(patched(16, {0xFF, 0xFF, 0xFF, 0xFF}), 0x1002), "-");
  EXPECT_EQ(look(patched(26, {0xFF, 0x7F}), 0x1002), "-");
  // Routine name length past the record.
  EXPECT_EQ(look(patched(26 + 5 + 2, {0xFF, 0xFF}), 0x1002), "-");
  // Code length of 4 GiB - 1 and a start near the top of the address space.
  bytes b = patched(8, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(look(b, 0x5), "-");
  // Only padding, nothing at all.
  EXPECT_EQ(look(bytes(40, 0), 0x1002), "-");
  EXPECT_EQ(show(tbk_trace::lookup(nullptr, 0, 1, 0)), "-");
}

}  // namespace
