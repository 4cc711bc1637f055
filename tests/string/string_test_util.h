// Shared helpers of the string suites: rows, strings placed against guard
// pages, byte patterns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "guarded.h"
#include "string_routines.h"

namespace morvat_test {

// Runs fn(row) for every row of a table the processor can run, with the
// row's name in failure messages.
template <class Table, class Fn>
void for_rows(const Table &table, Fn fn) {
  for (const auto &row : table) {
    if (!isa_available(row.need)) continue;
    SCOPED_TRACE(row.name);
    fn(row);
  }
}

// A small deterministic generator.
struct rng {
  uint64_t s;
  explicit rng(uint64_t seed) : s(seed * 0x9e3779b97f4a7c15ull + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 11);
  }
  // A byte of a string: never zero, often 0x80 and above.
  char nonzero() { return char(1 + next() % 255); }
};

// Two usable pages between guards: a string is placed so that its
// terminator lies `gap` bytes before the upper guard, and the bytes after
// the terminator are set to `after` (bytes a routine must not act on).
class guarded_string {
 public:
  guarded_string() : buf_(2 * page_size()) {}
  char *place(size_t len, size_t gap, uint64_t seed, char after = char(0x80)) {
    char *s = reinterpret_cast<char *>(buf_.end()) - 1 - gap - len;
    rng r(seed);
    for (size_t i = 0; i < len; ++i) s[i] = r.nonzero();
    s[len] = 0;
    std::memset(s + len + 1, after, gap);
    return s;
  }
  // The string at offset `off` after the lower guard.
  char *place_low(size_t len, size_t off, uint64_t seed) { return place_at(begin() + off, len, seed); }
  // The string starting `before` bytes before the boundary of the two pages.
  char *place_across(size_t len, size_t before, uint64_t seed) {
    return place_at(begin() + page_size() - before, len, seed);
  }
  char *place_at(char *s, size_t len, uint64_t seed) {
    rng r(seed);
    for (size_t i = 0; i < len; ++i) s[i] = r.nonzero();
    s[len] = 0;
    return s;
  }
  char *end() const { return reinterpret_cast<char *>(buf_.end()); }
  char *begin() const { return reinterpret_cast<char *>(buf_.begin()); }

 private:
  guarded_buffer buf_;
};

inline int sign(long v) { return (v > 0) - (v < 0); }

}  // namespace morvat_test
