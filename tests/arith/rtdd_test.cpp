// The run-time dependence test: documented cases, random sets against a
// quadratic overlap check, the exact record order of the plain partition
// quicksort where equal starts make it matter, and a million sorted and
// reverse-sorted ranges on a small stack.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "morvat.h"
#include "support/rtdd_indep.h"

namespace morvat {
bool operator==(const rtdd_range &a, const rtdd_range &b) { return a.start == b.start && a.end == b.end; }
}  // namespace morvat

namespace morvat_test {
namespace {

using morvat::rtdd_range;
using ranges = std::vector<rtdd_range>;

int indep(ranges &r) { return __qalto_rtdd_indep(r.data(), int(r.size())); }

// The plain sort whose final order callers see: last record as pivot,
// starts below it exchanged to the front in scan order.
void plain_quicksort(rtdd_range *r, int low, int high) {
  while (low < high) {
    const uint64_t pivot = r[high].start;
    int b = low;
    for (int i = low; i < high; ++i)
      if (r[i].start < pivot) std::swap(r[i], r[b++]);
    std::swap(r[high], r[b]);
    plain_quicksort(r, low, b - 1);
    low = b + 1;
  }
}

bool sorted_by_start(const ranges &r) {
  return std::is_sorted(r.begin(), r.end(), [](auto &a, auto &b) { return a.start < b.start; });
}

struct indep_row {
  ranges in;
  int want;
};

TEST(DependenceTest, DocumentedCases) {
  const indep_row rows[] = {
      {{}, 0},
      {{{10, 20}}, 0},
      {{{0, 9}, {9, 19}}, 1},  // first ends where the second starts
      {{{0, 8}, {9, 19}}, 0},
      {{{5, 7}, {5, 7}}, 1},                          // identical
      {{{40, 49}, {30, 39}, {20, 29}, {10, 19}}, 0},  // disjoint, descending
      {{{0, ~0ull}, {100, 200}}, 1},
      {{{~0ull, ~0ull}, {0, 0}}, 0},
  };
  for (const indep_row &row : rows) {
    ranges r = row.in;
    EXPECT_EQ(indep(r), row.want) << "first start " << (row.in.empty() ? 0 : row.in[0].start);
    EXPECT_TRUE(sorted_by_start(r));
  }
  ranges one = {{3, 1}};
  EXPECT_EQ(__qalto_rtdd_indep(one.data(), 0), 0);
  EXPECT_EQ(__qalto_rtdd_indep(nullptr, -5), 0);
}

TEST(DependenceTest, RandomSetsAgainstPairwiseCheck) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 400; ++round) {
    const int n = 2 + int(rng() % 40);
    const uint64_t span = 1 + rng() % 4000;
    ranges r(n);
    for (rtdd_range &x : r) {
      x.start = rng() % span;
      x.end = x.start + rng() % (round % 3 == 0 ? 3 : 60);
    }
    bool overlap = false;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) overlap |= r[i].start <= r[j].end && r[j].start <= r[i].end;
    ranges plain = r;
    plain_quicksort(plain.data(), 0, n - 1);
    EXPECT_EQ(indep(r), int(overlap)) << "round " << round;
    EXPECT_EQ(r, plain) << "round " << round;
  }
}

// Inputs where equal starts make the final order depend on each partition,
// in shapes that run out of the partition budget (sorted, reversed, few
// distinct starts), and shapes where only part of the input repeats.
TEST(DependenceTest, EqualStartsKeepThePlainSortOrder) {
  std::mt19937_64 rng(8);
  const int n = 3000;
  std::vector<ranges> inputs;
  for (int shape = 0; shape < 6; ++shape) {
    ranges r(n);
    for (int i = 0; i < n; ++i) {
      uint64_t start;
      switch (shape) {
        case 0: start = i / 7; break;                                     // ascending runs of equal starts
        case 1: start = (n - i) / 5; break;                               // descending runs
        case 2: start = rng() % 16; break;                                // few distinct starts
        case 3: start = i == n / 2 ? 0 : uint64_t(i); break;              // sorted, one repeat in the middle
        case 4: start = uint64_t(n - i) * 2; break;                       // reversed, distinct
        default: start = i < n / 2 ? uint64_t(n - i) : rng() % 8; break;  // distinct half, repeated half
      }
      r[i] = {start, start + (rng() % 3)};
    }
    inputs.push_back(r);
  }
  for (size_t k = 0; k < inputs.size(); ++k) {
    ranges ours = inputs[k], plain = inputs[k];
    plain_quicksort(plain.data(), 0, n - 1);
    morvat::rtdd_sort(ours.data(), n);
    EXPECT_TRUE(ours == plain) << "shape " << k;
  }
}

// Large inputs on a 256 KiB stack: the recursion stays logarithmic.
struct big_run {
  ranges r;
  int result = -1, depth = 0;
};

void *run_big(void *arg) {
  big_run *run = static_cast<big_run *>(arg);
  ranges copy = run->r;
  run->depth = morvat::rtdd_sort(copy.data(), int(copy.size()));
  run->result = __qalto_rtdd_indep(run->r.data(), int(run->r.size()));
  return nullptr;
}

void on_small_stack(big_run &run) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, run_big, &run), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// Distinct starts in orders that make every partition one-sided: each
// range's key k is placed by `order`, ranges are 16 bytes apart.
TEST(DependenceTest, OneSidedPartitionsOfDistinctStarts) {
  const int n = 100000;
  const struct {
    const char *name;
    uint64_t (*key)(int i, int n);
  } orders[] = {
      {"ascending, smallest last", [](int i, int n) { return i == n - 1 ? 0 : uint64_t(i) + 1; }},
      {"descending, largest last",
       [](int i, int n) { return i == n - 1 ? uint64_t(n) : uint64_t(n - 1 - i); }},
      {"organ pipe", [](int i, int n) { return uint64_t(i < n / 2 ? 2 * i : 2 * (n - i) - 1); }},
  };
  for (const auto &order : orders) {
    big_run run;
    run.r.resize(n);
    for (int i = 0; i < n; ++i) {
      const uint64_t k = order.key(i, n);
      run.r[i] = {k * 16, k * 16 + 15};
    }
    on_small_stack(run);
    EXPECT_EQ(run.result, 0) << order.name;
    EXPECT_LE(run.depth, 18) << order.name;
    EXPECT_TRUE(sorted_by_start(run.r)) << order.name;
  }
}

// Sorted input with repeated starts keeps the plain sort's order (each
// pair of equal starts ends exchanged) at a million records too.
TEST(DependenceTest, MillionSortedRangesWithRepeatedStarts) {
  const int n = 1000000;
  auto pairs = [](int count) {
    ranges r(count);
    for (int i = 0; i < count; ++i) r[i] = {uint64_t(i / 2) * 8, uint64_t(i / 2) * 8 + 4 + (i & 1)};
    return r;
  };
  ranges small = pairs(1000), plain = small;
  plain_quicksort(plain.data(), 0, int(plain.size()) - 1);
  morvat::rtdd_sort(small.data(), int(small.size()));
  EXPECT_TRUE(small == plain);
  for (int i = 0; i + 1 < 1000; i += 2) ASSERT_EQ(plain[i].end, plain[i + 1].end + 1);

  big_run run;
  run.r = pairs(n);
  on_small_stack(run);
  EXPECT_EQ(run.result, 1);
  for (int i = 0; i + 1 < n; i += 2) {
    ASSERT_EQ(run.r[i].start, uint64_t(i / 2) * 8);
    ASSERT_EQ(run.r[i].end, run.r[i + 1].end + 1) << "pair " << i / 2;
  }
}

TEST(DependenceTest, MillionSortedAndReversedRanges) {
  const int n = 1000000;
  for (bool reversed : {false, true}) {
    big_run run;
    run.r.resize(n);
    for (int i = 0; i < n; ++i) {
      const uint64_t k = reversed ? uint64_t(n - 1 - i) : uint64_t(i);
      run.r[i] = {k * 16, k * 16 + 15};
    }
    on_small_stack(run);
    EXPECT_EQ(run.result, 0) << "reversed " << reversed;
    EXPECT_LE(run.depth, 21) << "reversed " << reversed;
    EXPECT_TRUE(sorted_by_start(run.r));
    // One overlap at the far end is found too.
    run.r.assign(n, {});
    for (int i = 0; i < n; ++i) {
      const uint64_t k = reversed ? uint64_t(n - 1 - i) : uint64_t(i);
      run.r[i] = {k * 16, k * 16 + (k == n - 2 ? 16 : 15)};
    }
    on_small_stack(run);
    EXPECT_EQ(run.result, 1) << "reversed " << reversed;
  }
}

}  // namespace
}  // namespace morvat_test
