// Internals of the run-time dependence test, visible to white-box tests.
#pragma once

#include <cstdint>

namespace morvat {

// An address range, both ends inclusive.
struct rtdd_range {
  uint64_t start, end;
};

// Sorts r[0..n-1] by start into the order of the plain partition quicksort
// (last record as pivot, equal starts to the upper side); returns the
// deepest recursion it reached, counting the outermost call as 1.
__attribute__((visibility("hidden"))) int rtdd_sort(rtdd_range *r, int n);

}  // namespace morvat
