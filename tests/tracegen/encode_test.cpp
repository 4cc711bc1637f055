// The .trace writer and the DWARF-to-records conversion, checked through
// the library's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lines.h"
#include "traceback/trace_format.h"
#include "traceback/trace_writer.h"

namespace {

using bytes = std::vector<uint8_t>;

// "routine|file|line" of the reader's answer, "-" for none.
std::string look(const bytes &b, uint64_t pc) {
  tbk_trace::answer a = tbk_trace::lookup(b.data(), b.size(), pc, 0);
  if (!a.found) return "-";
  auto text = [](const tbk_trace::name_ref &n) {
    return std::string(reinterpret_cast<const char *>(n.text), n.length);
  };
  return (a.has_routine ? text(a.routine) : "?") + "|" + (a.has_file ? text(a.file) : "?") + "|" +
         std::to_string(a.line);
}

// Each row in the shortest form: the byte code's size for a row `step`
// bytes on and `delta` lines from the previous one.
TEST(TraceWriter, ShortestRows) {
  struct row_case {
    uint64_t step;
    int64_t delta;
    size_t size;
  } cases[] = {
      {1, 1, 1},          {64, 1, 1},     // 0x80 | step - 1
      {1, 0, 2},          {64, -100, 2},  // 0xC0 | step - 1, delta
      {5, 127, 2},        {5, 128, 3},    // line8 (127) + 0x80 row
      {5, 30000, 4},      {5, 40000, 6},  // line16 / line32 + 0x80 row
      {65, 1, 4},         {65, 0, 2},     // line8 + addr8; addr8 alone
      {256, 0, 2},        {257, 0, 3},    // addr8 up to 256, then addr16
      {65536, 0, 3},      {65537, 0, 5},  // addr16 up to 65536, then addr32
      {0xFFFFFF00, 0, 5}, {0, 0, 9},      // addr32; a row in place
      {0, -3, 11},
  };
  for (const row_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.delta));
    trace_writer::record r{0x1000, uint32_t(std::min<uint64_t>(c.step + 2, UINT32_MAX)), {}, {}};
    r.routines.push_back({"", 0x1000, 0, {{0x1001, 100}, {0x1001 + c.step, uint64_t(100 + c.delta)}}});
    const size_t base = 26 + 12 + 2;  // header, unnamed routine, "line 100" row
    bytes b = trace_writer::encode(r);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.size() - base, c.size);
    // (A row in place is never reached: the row before it answers first.)
    if (c.step > 0) {
      EXPECT_EQ(look(b, 0x1001 + c.step), "?|?|" + std::to_string(100 + c.delta));
    }
  }
  // Tables the format cannot hold: nothing is written.
  trace_writer::record bad{0x1000, 16, {}, {{"", 0x1000, 0, {{0x1008, 1}, {0x1004, 2}}}}};
  EXPECT_TRUE(trace_writer::encode(bad).empty());
  bad.routines[0].rows = {{0x1000 + (1ull << 32) + 1, 1}};
  EXPECT_TRUE(trace_writer::encode(bad).empty());
  bad.routines[0] = {std::string(65536, 'n'), 0x1000, 0, {}};
  EXPECT_TRUE(trace_writer::encode(bad).empty());
  bad.routines[0] = {"f", 1ull << 32, 0, {}, true};
  EXPECT_TRUE(trace_writer::encode(bad).empty());
}

// Random tables: steps of every size class (and rows in place), line jumps
// of every width (up to 2^40, beyond one 32-bit operation), file switches
// inside and between routines, 32- and 64-bit routines; the reader gives
// each row's line to the addresses after the previous row up to its end.
TEST(TraceWriter, RandomTablesRoundTrip) {
  std::mt19937_64 rng(15);
  auto pick = [&](uint64_t n) { return rng() % n; };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const uint64_t start = 0x400000 + pick(1 << 20);
    trace_writer::record r{start, 0, {"a.c", "b.h", "dir/c.cpp"}, {}};
    struct expect {
      uint64_t from, to;  // (from, to]
      std::string text;
    };
    std::vector<expect> want;
    uint64_t at = start, line = pick(1000);
    bool named = false;  // an unnamed routine after a named one empties the name
    const int routines = 1 + int(pick(4));
    for (int k = 0; k < routines; ++k) {
      trace_writer::routine rt{
          pick(4) ? "r" + std::to_string(k) : "", at, uint32_t(pick(3)), {}, pick(2) == 0};
      uint32_t file = rt.file;
      const std::string shown = !rt.name.empty() ? rt.name : named ? "" : "?";
      named = named || !rt.name.empty();
      const int rows = 1 + int(pick(12));
      for (int i = 0; i < rows; ++i) {
        static const uint64_t steps[] = {0, 1, 64, 65, 256, 257, 65536, 65537, 1u << 20};
        uint64_t step = pick(3) ? 1 + pick(64) : steps[pick(std::size(steps))] + pick(2);
        if (i == 0 && step == 0) step = 1;
        static const int64_t jumps[] = {1, 0, -1, 127, -128, 128, 40000, -40000, 1ll << 31, 1ll << 40};
        int64_t jump = pick(2) ? 1 : jumps[pick(std::size(jumps))];
        if (int64_t(line) + jump < 0) jump = -jump;
        line += uint64_t(jump);
        trace_writer::row w{at + step, line};
        if (pick(4) == 0)
          w.file = file = uint32_t(pick(3));
        else
          w.file = trace_writer::routine_file, file = rt.file;
        if (step > 0) {
          want.push_back({at, at + step, shown + "|" + r.files[file] + "|" + std::to_string(line)});
        }
        at += step;
        rt.rows.push_back(w);
      }
      r.routines.push_back(rt);
    }
    r.length = uint32_t(at - start + 1);
    bytes b = trace_writer::encode(r);
    ASSERT_FALSE(b.empty());
    for (const expect &e : want) {
      for (uint64_t pc : {e.from + 1, e.to, e.from + 1 + (e.to - e.from - 1) / 2})
        EXPECT_EQ(look(b, pc), e.text) << pc - start;
    }
    EXPECT_EQ(look(b, start - 1), "-");
    EXPECT_EQ(look(b, at + 1), "-");
  }
}

// Random units (sequences touching, apart, shuffled; gaps of padding and
// gaps with another unit's code; rows at one address; file switches;
// routines nested, spanning sequences, leaving gaps, in two parts): for
// every address p the records answer what DWARF says of p - 1, and nothing
// for another unit's code.
TEST(UnitRecords, AnswerTheLineBeforeEveryAddress) {
  std::mt19937_64 rng(150);
  auto pick = [&](uint64_t n) { return rng() % n; };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    tracegen::unit u;
    u.files = {"main.c", "inc/head.h", "other.c"};
    uint64_t at = 0x401000 + pick(64);
    const int sequences = 1 + int(pick(4));
    std::vector<tracegen::code_range> foreign;
    for (int k = 0; k < sequences; ++k) {
      if (k > 0 && pick(2)) {  // else touching the one before
        const uint64_t gap = 1 + pick(pick(4) ? 40 : 400);
        if (pick(3) == 0) {
          const uint64_t from = at + pick(gap);
          foreign.push_back({from, from + 1 + pick(at + gap - from)});
        }
        at += gap;
      }
      tracegen::sequence seq;
      const int rows = 1 + int(pick(10));
      for (int i = 0; i < rows; ++i) {
        seq.rows.push_back({at, uint32_t(pick(3)), 1 + pick(300)});
        at += pick(5) == 0 ? 0 : 1 + pick(pick(4) == 0 ? 200 : 20);
      }
      seq.end = at = std::max(at, seq.rows.back().address + 1);
      u.sequences.push_back(seq);
    }
    const uint64_t low = u.sequences.front().rows.front().address, high = at;
    std::shuffle(u.sequences.begin(), u.sequences.end(), rng);
    const int routines = int(pick(6));
    std::vector<uint64_t> lows;
    for (int k = 0; k < routines; ++k) {
      uint64_t from = low - 4 + pick(high - low + 8);
      if (std::find(lows.begin(), lows.end(), from) != lows.end()) continue;
      lows.push_back(from);
      u.subprograms.push_back({from, from + 1 + pick(300), "f" + std::to_string(k)});
      if (pick(4) == 0) u.subprograms.push_back({from + 1000, from + 1010, "f" + std::to_string(k)});
    }

    std::vector<tracegen::code_range> taken = tracegen::sequence_ranges({u});
    taken.insert(taken.end(), foreign.begin(), foreign.end());
    taken = tracegen::merged(taken);
    auto in = [](const std::vector<tracegen::code_range> &v, uint64_t q) {
      for (const tracegen::code_range &c : v)
        if (q >= c.start && q < c.end) return true;
      return false;
    };
    // A gap that may be joined over: short, without another unit's code.
    auto padding = [&](uint64_t q) {
      uint64_t before = 0, after = UINT64_MAX;
      for (const tracegen::code_range &c : taken) {
        if (c.end <= q) before = std::max(before, c.end);
        if (c.start > q) after = std::min(after, c.start);
      }
      return before != 0 && after != UINT64_MAX && after - before <= 256 && !in(foreign, q);
    };

    bytes b;
    for (bool address32 : {false, true}) {
      b.clear();
      std::vector<tracegen::code_range> code = tracegen::sequence_ranges({u});
      code.insert(code.end(), foreign.begin(), foreign.end());
      for (const trace_writer::record &r : tracegen::unit_records(u, address32, tracegen::code_map(code))) {
        bytes e = trace_writer::encode(r);
        ASSERT_FALSE(e.empty());
        b.insert(b.end(), e.begin(), e.end());
      }
      auto in_code = [&](uint64_t q) {
        for (const tracegen::sequence &s : u.sequences)
          if (q >= s.rows.front().address && q < s.end) return &s;
        return static_cast<const tracegen::sequence *>(nullptr);
      };
      for (uint64_t p = low - 2; p <= high + 2; ++p) {
        const tracegen::sequence *s = in_code(p - 1);
        std::string got = look(b, p);
        if (s == nullptr) {
          if (in_code(p) == nullptr && !padding(p - 1)) {
            EXPECT_EQ(got, "-") << p - low;
          }
          continue;
        }
        const tracegen::line_row *row = nullptr;
        for (const tracegen::line_row &w : s->rows)
          if (w.address <= p - 1) row = &w;
        const tracegen::subprogram *holder = nullptr;
        for (const tracegen::subprogram &f : u.subprograms)
          if (f.low <= p - 1 && p - 1 < f.high && (!holder || f.low > holder->low)) holder = &f;
        const std::string place = "|" + u.files[row->file] + "|" + std::to_string(row->line);
        if (holder)
          EXPECT_EQ(got, holder->name + place) << p - low;
        else
          EXPECT_TRUE(got == "?" + place || got == place) << p - low << " " << got;
      }
    }
  }
}

}  // namespace

namespace {

// Routines each in a sequence of their own (as separate sections give
// them), touching or a little padding apart: one record, however the
// ranges of the routines and sequences are ordered; code that begins in a
// gap, or that reaches over it from before, keeps them apart.
TEST(UnitRecords, SequencesJoinedOverGapsWithoutOtherCode) {
  tracegen::unit u;
  u.files = {"a.c"};
  std::vector<tracegen::code_range> code;
  const uint64_t starts[] = {0x1000, 0x1010, 0x1020, 0x1030, 0x1048};  // 8 bytes of padding last
  for (size_t i = 0; i < 5; ++i) {
    const uint64_t end = i < 3 ? starts[i + 1] : starts[i] + 0x10;
    u.sequences.push_back({{{starts[i], 0, 10 * (i + 1)}, {starts[i] + 4, 0, 10 * (i + 1) + 1}}, end});
    u.subprograms.push_back({starts[i], end, "f" + std::to_string(i)});
    code.push_back({starts[i], end});  // the routine, as the symbol table gives it
  }
  for (const tracegen::code_range &c : tracegen::sequence_ranges({u})) code.push_back(c);
  std::reverse(code.begin(), code.end());
  auto records = [&](const std::vector<tracegen::code_range> &c) {
    return tracegen::unit_records(u, false, tracegen::code_map(c));
  };
  std::vector<trace_writer::record> one = records(code);
  ASSERT_EQ(one.size(), 1u);
  bytes b = trace_writer::encode(one[0]);
  EXPECT_EQ(look(b, 0x1000 + 5), "f0|a.c|11");
  EXPECT_EQ(look(b, 0x1040 + 2), "f3|a.c|41");  // the padding is f3's
  EXPECT_EQ(look(b, 0x1048 + 1), "f4|a.c|50");
  // A routine without lines in the padding; one from before reaching into it.
  std::vector<tracegen::code_range> with = code;
  with.push_back({0x1044, 0x1046});
  EXPECT_EQ(records(with).size(), 2u);
  with = code;
  with.push_back({0x0800, 0x1042});
  EXPECT_EQ(records(with).size(), 2u);
  // Nothing is known of the address space (no symbol table): no joining.
  with = code;
  with.push_back({0, UINT64_MAX});
  EXPECT_EQ(records(with).size(), 2u);
}

}  // namespace
