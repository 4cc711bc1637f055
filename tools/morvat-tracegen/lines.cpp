#include "lines.h"

#include <algorithm>
#include <map>

namespace tracegen {
namespace {

// [start, end) of code with one file and line.
struct piece {
  uint64_t start, end;
  uint32_t file;
  uint64_t line;
};

struct run {
  uint64_t start, end;
  std::vector<piece> pieces;
  std::vector<code_range> padding;  // gaps joined over
};

// The longest gap between two sequences of a unit that is taken for padding.
constexpr uint64_t max_padding = 256;

// The unit's code as runs of contiguous pieces, in address order. Rows that
// go backwards and sequences that overlap code already taken are dropped.
std::vector<run> runs_of(const unit &u, const code_map &taken) {
  std::vector<const sequence *> seqs;
  for (const sequence &s : u.sequences)
    if (!s.rows.empty() && s.rows.front().address < s.end) seqs.push_back(&s);
  std::sort(seqs.begin(), seqs.end(), [](const sequence *a, const sequence *b) {
    return a->rows.front().address < b->rows.front().address;
  });
  std::vector<run> runs;
  for (const sequence *s : seqs) {
    const uint64_t start = s->rows.front().address;
    if (!runs.empty() && start < runs.back().end) continue;
    if (!runs.empty() && start - runs.back().end <= max_padding &&
        !taken.other_code(runs.back().start, runs.back().end, start)) {
      run &r = runs.back();
      if (start > r.end) r.padding.push_back({r.end, start});
      r.pieces.back().end = r.end = start;
    } else {
      runs.push_back({start, start, {}, {}});
    }
    run &r = runs.back();
    for (size_t i = 0; i < s->rows.size(); ++i) {
      const line_row &w = s->rows[i];
      const uint64_t next = i + 1 < s->rows.size() ? s->rows[i + 1].address : s->end;
      if (w.address < r.end || next <= w.address || next > s->end) continue;
      // A gap left by a dropped row belongs to the row before it.
      if (w.address > r.end && !r.pieces.empty()) r.pieces.back().end = w.address;
      r.pieces.push_back({w.address, next, w.file, w.line});
      r.end = next;
    }
    if (r.pieces.empty()) {
      runs.pop_back();
      continue;
    }
    r.pieces.back().end = r.end = s->end;
  }
  return runs;
}

// The subprogram that holds `address`: of those that do, the one that
// starts last (a nested routine rather than its host).
const subprogram *holder(const std::vector<const subprogram *> &subs, uint64_t address) {
  auto it = std::upper_bound(subs.begin(), subs.end(), address,
                             [](uint64_t a, const subprogram *s) { return a < s->low; });
  for (int tries = 0; it != subs.begin() && tries < 64; ++tries) {
    --it;
    if (address < (*it)->high) return *it;
  }
  return nullptr;
}

std::string cut(const std::string &s) { return s.size() > UINT16_MAX ? s.substr(0, UINT16_MAX) : s; }

}  // namespace

code_map::code_map(std::vector<code_range> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const code_range &a, const code_range &b) { return a.start < b.start; });
  uint64_t reach = 0;
  for (const code_range &c : ranges) {
    if (c.start >= c.end) continue;
    reach = std::max(reach, c.end);
    starts_.push_back(c.start);
    end_upto_.push_back(reach);
  }
}

bool code_map::other_code(uint64_t run_start, uint64_t start, uint64_t end) const {
  if (start >= end) return false;
  auto at = std::lower_bound(starts_.begin(), starts_.end(), start);
  if (at != starts_.end() && *at < end) return true;
  auto before = std::lower_bound(starts_.begin(), starts_.end(), run_start);
  return before != starts_.begin() && end_upto_[size_t(before - starts_.begin()) - 1] > start;
}

std::vector<code_range> sequence_ranges(const std::vector<unit> &units) {
  std::vector<code_range> out;
  for (const unit &u : units)
    for (const sequence &s : u.sequences)
      if (!s.rows.empty() && s.rows.front().address < s.end) out.push_back({s.rows.front().address, s.end});
  return out;
}

std::vector<code_range> merged(std::vector<code_range> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const code_range &a, const code_range &b) { return a.start < b.start; });
  std::vector<code_range> out;
  for (const code_range &c : ranges) {
    if (c.start >= c.end) continue;
    if (!out.empty() && c.start <= out.back().end)
      out.back().end = std::max(out.back().end, c.end);
    else
      out.push_back(c);
  }
  return out;
}

std::vector<trace_writer::record> unit_records(const unit &u, bool address32, const code_map &taken) {
  std::vector<const subprogram *> subs;
  for (const subprogram &s : u.subprograms)
    if (s.low < s.high) subs.push_back(&s);
  std::sort(subs.begin(), subs.end(),
            [](const subprogram *a, const subprogram *b) { return a->low < b->low; });
  // Where routines begin and end: a run is cut at those inside it (each
  // belongs to a routine that meets the run).
  std::vector<uint64_t> bounds;
  for (const subprogram *s : subs) {
    bounds.push_back(s->low);
    bounds.push_back(s->high);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  std::vector<trace_writer::record> out;
  for (const run &r : runs_of(u, taken)) {
    if (r.end - r.start >= UINT32_MAX) continue;  // beyond the record's 32-bit length
    trace_writer::record rec{r.start, uint32_t(r.end - r.start + 1), {}, {}};
    std::map<uint32_t, uint32_t> file_index;  // unit's index to the record's
    auto file_of = [&](uint32_t f) {
      auto [it, added] = file_index.emplace(f, uint32_t(rec.files.size()));
      if (added) rec.files.push_back(cut(f < u.files.size() ? u.files[f] : std::string("??")));
      return it->second;
    };

    // Where a routine begins or ends inside a piece, the piece is split.
    const auto cuts_from = std::upper_bound(bounds.begin(), bounds.end(), r.start);
    const auto cuts_to = std::lower_bound(cuts_from, bounds.end(), r.end);
    const std::vector<uint64_t> cuts(cuts_from, cuts_to);
    size_t next_cut = 0;

    const subprogram *current = nullptr;
    for (const piece &p : r.pieces) {
      uint64_t x = p.start;
      while (x < p.end) {
        while (next_cut < cuts.size() && cuts[next_cut] <= x) ++next_cut;
        const uint64_t y = next_cut < cuts.size() && cuts[next_cut] < p.end ? cuts[next_cut] : p.end;
        const subprogram *s = holder(subs, x);
        // Padding stays with the routine before it.
        if (!s) {
          auto g = std::upper_bound(r.padding.begin(), r.padding.end(), x,
                                    [](uint64_t a, const code_range &c) { return a < c.start; });
          if (g != r.padding.begin() && x < (g - 1)->end) s = current;
        }
        if (rec.routines.empty() || s != current || (s && x == s->low)) {
          trace_writer::routine rt;
          rt.name = s ? cut(s->name) : std::string();
          rt.start = x;
          rt.file = rec.routines.empty() ? file_of(p.file) : rec.routines.back().rows.back().file;
          rt.address32 = address32 && x <= UINT32_MAX;
          rec.routines.push_back(std::move(rt));
          current = s;
        }
        std::vector<trace_writer::row> &rows = rec.routines.back().rows;
        const uint32_t f = file_of(p.file);
        if (!rows.empty() && rows.back().line == p.line && rows.back().file == f)
          rows.back().end = y;
        else
          rows.push_back({y, p.line, f});
        x = y;
      }
    }
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace tracegen
