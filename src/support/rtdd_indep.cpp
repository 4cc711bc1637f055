// Run-time dependence test: are the given address ranges pairwise
// disjoint? The records are sorted by start in place and neighbours are
// checked for overlap.
//
// The final order is that of a partition quicksort taking the last record
// as pivot and sending equal starts to the upper side; callers see the
// reordered array, so that order is kept exactly. Plainly done, that sort
// is quadratic on sorted input and recurses once per record. Here:
// - the recursion goes into the smaller part and the loop continues on the
//   larger: the depth stays below log2(n), and since the two parts are
//   sorted independently the result is the same;
// - a part whose starts do not decrease is finished with the exchanges its
//   partitions would make, found without scanning (linear time);
// - a part whose starts strictly decrease is reversed: distinct starts
//   have only one sorted order;
// - when partitioning goes on too long, the part is heap-sorted in a copy,
//   which is kept if no two starts are equal, for the same reason. Where
//   equal starts make the order depend on the partitions, they go on.

#include "support/rtdd_indep.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "morvat.h"

namespace morvat {
namespace {

inline void swap_records(rtdd_range &a, rtdd_range &b) {
  const rtdd_range t = a;
  a = b;
  b = t;
}

int partition(rtdd_range *r, int low, int high) {
  const uint64_t pivot = r[high].start;
  int b = low;
  for (int i = low; i < high; ++i)
    if (r[i].start < pivot) swap_records(r[i], r[b++]);
  swap_records(r[high], r[b]);
  return b;
}

void sift_down(rtdd_range *r, size_t root, size_t n) {
  for (;;) {
    size_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && r[child].start < r[child + 1].start) ++child;
    if (!(r[root].start < r[child].start)) return;
    swap_records(r[root], r[child]);
    root = child;
  }
}

void heap_sort(rtdd_range *r, size_t n) {
  for (size_t i = n / 2; i-- > 0;) sift_down(r, i, n);
  for (size_t end = n; end-- > 1;) {
    swap_records(r[0], r[end]);
    sift_down(r, 0, end);
  }
}

// Sorts r[0..n-1] if all starts are distinct and returns true; otherwise
// (or without memory for the copy) leaves it as it was and returns false.
bool sort_if_distinct(rtdd_range *r, size_t n) {
  rtdd_range *copy = static_cast<rtdd_range *>(malloc(n * sizeof *r));
  if (!copy) return false;
  std::memcpy(copy, r, n * sizeof *r);
  heap_sort(copy, n);
  bool distinct = true;
  for (size_t i = 1; i < n && distinct; ++i) distinct = copy[i - 1].start != copy[i].start;
  if (distinct) std::memcpy(r, copy, n * sizeof *r);
  free(copy);
  return distinct;
}

// r[low..high] has non-decreasing starts: the partitions would only work
// on runs of equal starts, so do their exchanges directly. Each step of the
// sort takes the top run [t, high]: the records below it are below the
// pivot and stay, the pivot changes place with the run's first record, and
// the rest of the run (all starts equal) is sorted by exchanging each of
// its records in turn with its last.
void finish_nondecreasing(rtdd_range *r, int low, int high) {
  while (high > low) {
    int t = high;
    while (t > low && r[t - 1].start == r[high].start) --t;
    swap_records(r[high], r[t]);
    for (int u = t + 1; u < high; ++u) swap_records(r[u], r[high]);
    high = t - 1;
  }
}

// 1 if the starts of r[low..high] do not decrease, -1 if they strictly
// decrease, 0 otherwise (usually known within a few records).
int monotone(const rtdd_range *r, int low, int high) {
  int up = 1, down = 1;
  for (int i = low; i < high && (up || down); ++i) {
    up &= r[i].start <= r[i + 1].start;
    down &= r[i].start > r[i + 1].start;
  }
  return up ? 1 : down ? -1 : 0;
}

void reverse(rtdd_range *r, int low, int high) {
  while (low < high) swap_records(r[low++], r[high--]);
}

// budget: partitions left before the part is checked for distinct starts;
// negative once a check found equal starts in it (no further checks).
int quicksort(rtdd_range *r, int low, int high, int budget) {
  int depth = 1;
  while (low < high) {
    const int shape = monotone(r, low, high);
    if (shape > 0) {
      finish_nondecreasing(r, low, high);
      return depth;
    }
    if (shape < 0) {  // distinct starts: the reversal is the only sorted order
      reverse(r, low, high);
      return depth;
    }
    if (budget == 0) {
      if (sort_if_distinct(r + low, size_t(high - low) + 1)) return depth;
      budget = -1;
    }
    if (budget > 0) --budget;
    const int b = partition(r, low, high);
    int sub;
    if (b - low < high - b) {
      sub = quicksort(r, low, b - 1, budget);
      low = b + 1;
    } else {
      sub = quicksort(r, b + 1, high, budget);
      high = b - 1;
    }
    if (sub + 1 > depth) depth = sub + 1;
  }
  return depth;
}

}  // namespace

int rtdd_sort(rtdd_range *r, int n) {
  if (n < 2) return 1;
  const int log2n = 31 - __builtin_clz(unsigned(n));
  return quicksort(r, 0, n - 1, 2 * log2n + 2);
}

}  // namespace morvat

extern "C" MORVAT_API int __qalto_rtdd_indep(void *records, int n) {
  if (n < 2) return 0;
  morvat::rtdd_range *r = static_cast<morvat::rtdd_range *>(records);
  morvat::rtdd_sort(r, n);
  for (int i = 0; i + 1 < n; ++i)
    if (r[i].end >= r[i + 1].start) return 1;
  return 0;
}
