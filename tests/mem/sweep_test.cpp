// The correctness sweep shared by every copy, move, fill and compare routine
// of the table in mem_routines.cpp: each count 0..1100 and the counts around
// every table limit and threshold, source and destination offsets 0..63,
// data flush against guard pages, guard bytes around the destination,
// overlapping moves in both directions. Expected results come from plain
// byte loops. Each sweep runs at the thresholds this machine gets and again
// with low thresholds (with both copy methods), which bring the
// string-instruction and non-temporal paths within a few KiB.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "guarded.h"
#include "mem/fast_mem_ops.h"
#include "mem_routines.h"

namespace morvat_test {
namespace {

constexpr size_t kMaxAll = 1100;  // every count up to here
constexpr size_t kSpan = 8192;    // room for the largest edge count
constexpr size_t kPad = 64;       // guard bytes each side of a destination

// The checking loops run millions of times and touch only guarded buffers,
// whose guard pages already catch any stray access: the sanitizers would
// add nothing there but time.
#define SWEEP_LOOP __attribute__((no_sanitize("address", "undefined", "thread")))

SWEEP_LOOP uint8_t canary(const uint8_t *p) { return uint8_t(0xC3 ^ (reinterpret_cast<uintptr_t>(p) * 7)); }

struct arena {
  guarded_buffer src{kSpan + 4 * kPad}, dst{kSpan + 4 * kPad};
  std::vector<uint8_t> pristine;
  arena() {
    uint32_t x = 0x2545F491;
    pristine.resize(src.usable());
    for (uint8_t &b : pristine) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = uint8_t(x);
    }
    std::memcpy(src.begin(), pristine.data(), pristine.size());
  }
  uint8_t *src_at(size_t n, size_t off, bool upper) const {
    return upper ? src.end() - n - off : src.begin() + off;
  }
  uint8_t *dst_at(size_t n, size_t off, bool upper) const {
    return upper ? dst.end() - n - off : dst.begin() + kPad + off;
  }
  // The destination's surroundings that must keep their guard bytes.
  std::pair<uint8_t *, uint8_t *> window(uint8_t *d, size_t n) const {
    return {std::max(dst.begin(), d - kPad), std::min(dst.end(), d + n + kPad)};
  }
  SWEEP_LOOP void paint(uint8_t *d, size_t n) const {
    auto [lo, hi] = window(d, n);
    for (uint8_t *p = lo; p < hi; ++p) *p = canary(p);
  }
  SWEEP_LOOP bool guards_intact(uint8_t *d, size_t n) const {
    auto [lo, hi] = window(d, n);
    for (uint8_t *p = lo; p < d; ++p)
      if (*p != canary(p)) return false;
    for (uint8_t *p = d + n; p < hi; ++p)
      if (*p != canary(p)) return false;
    return true;
  }
  SWEEP_LOOP bool source_intact(const uint8_t *s, size_t n) const {
    const uint8_t *expect = pristine.data() + (s - src.begin());
    for (size_t i = 0; i < n; ++i)
      if (s[i] != expect[i]) return false;
    return true;
  }
};

// One call; returns what went wrong, or nothing.
SWEEP_LOOP const char *one_copy(const arena &a, const mem_routine &r, size_t n, size_t so, size_t dof,
                                bool upper) {
  uint8_t *s = a.src_at(n, so, upper), *d = a.dst_at(n, dof, upper);
  a.paint(d, n);
  void *ret = r.as<copy_fn>()(d, s, n);
  if (ret != d) return "wrong result pointer";
  for (size_t i = 0; i < n; ++i)
    if (d[i] != s[i]) return "destination differs from the source";
  if (!a.guards_intact(d, n)) return "bytes outside the destination changed";
  if (!a.source_intact(s, n)) return "source changed";
  return nullptr;
}

SWEEP_LOOP const char *one_fill(const arena &a, const mem_routine &r, size_t n, size_t so, size_t dof,
                                bool upper) {
  uint8_t *d = a.dst_at(n, dof, upper);
  int value = 0x100 | int((n * 7 + so) & 0xff);  // bits above the low byte must not matter
  a.paint(d, n);
  void *ret = r.as<fill_fn>()(d, value, n);
  if (ret != d) return "wrong result pointer";
  for (size_t i = 0; i < n; ++i)
    if (d[i] != uint8_t(value)) return "wrong fill byte";
  if (!a.guards_intact(d, n)) return "bytes outside the destination changed";
  return nullptr;
}

// Equal blocks, then a first difference at each chosen position in both
// directions, with a later difference the other way round; the first
// difference decides.
SWEEP_LOOP const char *one_compare(const arena &a, const mem_routine &r, size_t n, size_t so, size_t dof,
                                   bool upper) {
  const uint8_t *x = a.src_at(n, so, upper);
  uint8_t *y = a.dst_at(n, dof, upper);
  auto cmp = r.as<cmp_fn>();
  std::memcpy(y, x, n);
  if (!upper && n) y[n] = uint8_t(x[n] + 1);  // a difference just beyond n
  if (cmp(x, y, n) != 0) return "equal blocks compare unequal";
  // Every position (sampled for long blocks) at the first offset pair; the
  // other pairs check the ends and the middle.
  std::vector<size_t> positions;
  bool all = so == 0 && dof == 0;
  for (size_t p = 0; p < n; ++p)
    if (all ? (n <= 80 || p < 17 || p + 17 >= n || (p % 61) == 0) : (p == 0 || p == n / 2 || p + 1 == n))
      positions.push_back(p);
  for (size_t p : positions) {
    for (int dir : {-1, 1}) {
      uint8_t saved = y[p], saved_next = p + 1 < n ? y[p + 1] : 0;
      // 0x80 against 0x7F: the bytes compare as unsigned.
      y[p] = dir < 0 ? uint8_t(x[p] == 0x80 ? 0x81 : 0x80) : uint8_t(x[p] == 0x7F ? 0x7E : 0x7F);
      if (x[p] == y[p]) y[p] ^= 1;
      if (p + 1 < n) y[p + 1] = uint8_t(x[p + 1] + (y[p] > x[p] ? -1 : 1));
      int want = y[p] > x[p] ? -1 : 1, got = cmp(x, y, n);
      y[p] = saved;
      if (p + 1 < n) y[p + 1] = saved_next;
      if (got != want) return "wrong order or a result other than -1, 0, +1";
    }
  }
  return nullptr;
}

// Fills an overlapping region, computes the expected move with a byte loop
// and runs the routine.
SWEEP_LOOP void *overlap_case(copy_fn move, uint8_t *base, uint8_t *s, uint8_t *d, size_t n, size_t len,
                              uint8_t *before, uint8_t *expect) {
  for (size_t i = 0; i < len; ++i) base[i] = before[i] = expect[i] = uint8_t(i * 131 + len);
  for (size_t i = 0; i < n; ++i) expect[(d - base) + i] = before[(s - base) + i];
  return move(d, s, n);
}

SWEEP_LOOP bool same_bytes(const uint8_t *a, const uint8_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

using one_fn = const char *(*)(const arena &, const mem_routine &, size_t, size_t, size_t, bool);

// All counts up to kMaxAll with a few offset pairs, and the edge counts
// with 64 offset pairs that take every source offset and every destination
// alignment, each near both guards.
void sweep(const arena &a, const mem_routine &r, one_fn one, const mem_tuning *t) {
  auto run = [&](size_t n, size_t so, size_t dof) {
    for (bool upper : {false, true}) {
      if (const char *why = one(a, r, n, so, dof, upper)) {
        ADD_FAILURE() << describe(r.name, n, so, dof, upper) << ": " << why;
        return false;
      }
    }
    return true;
  };
  for (size_t n = 0; n <= kMaxAll; ++n)
    for (auto [so, dof] : {std::pair<size_t, size_t>{0, 0},
                           {n % 64, (n * 5 + 3) % 64},
                           {(n * 11) % 64, 0},
                           {0, (n * 17) % 64}})
      if (!run(n, so, dof)) return;
  // A comparison has no alignment step: every eighth source offset will do.
  size_t step = r.kind == mem_kind::compare ? 8 : 1;
  for (size_t n : edge_counts(t))
    for (size_t so = 0; so < 64; so += step)
      if (!run(n, so, (so * 23 + n) % 64)) return;
}

class MemSweep : public ::testing::TestWithParam<mem_routine> {
 protected:
  void SetUp() override {
    if (!GetParam().runnable()) GTEST_SKIP() << "this processor cannot run " << GetParam().name;
  }
  // Real thresholds, then low ones with each copy method (routines that
  // ignore the method run once). Comparisons run under the low ones too:
  // the AVX-512 one changes loops past half the level-2 size.
  template <class F>
  void each_tuning(F body) {
    body(static_cast<const mem_tuning *>(nullptr));
    for (int32_t method : {int32_t(USE_SSE2), int32_t(USE_REG)}) {
      if (method == USE_REG && (!GetParam().reads_method || GetParam().kind == mem_kind::compare)) break;
      SCOPED_TRACE(method == USE_SSE2 ? "low thresholds, USE_SSE2" : "low thresholds, USE_REG");
      mem_tuning t = low_tuning(method);
      tuning_scope scope(t);
      body(&t);
    }
  }
  arena a;
};

TEST_P(MemSweep, CountsOffsetsAndGuards) {
  const mem_routine &r = GetParam();
  one_fn one = r.kind == mem_kind::fill ? one_fill : r.kind == mem_kind::compare ? one_compare : one_copy;
  each_tuning([&](const mem_tuning *t) { sweep(a, r, one, t); });
}

// Overlapping moves: destination above and below the source by every
// distance 1..n-1 (for long blocks: the distances below 34, the half, the
// last 33, and every 97th up to 1100 bytes).
TEST_P(MemSweep, OverlappingMoves) {
  const mem_routine &r = GetParam();
  if (r.kind != mem_kind::move) GTEST_SKIP() << "not a move";
  guarded_buffer buf(2 * kSpan);
  std::vector<uint8_t> before(2 * kSpan), expect(2 * kSpan);
  auto move = r.as<copy_fn>();
  each_tuning([&](const mem_tuning *t) {
    std::vector<size_t> counts;
    for (size_t n = 2; n <= 80; ++n) counts.push_back(n);
    for (size_t n : edge_counts(t))
      if (n > 80) counts.push_back(n);
    for (size_t n : counts) {
      std::vector<size_t> deltas;
      for (size_t d = 1; d < n; ++d)
        if (n <= 80 || d <= 33 || d + 33 >= n || (n <= 1100 && d % 97 == 0) || d == n / 2)
          deltas.push_back(d);
      for (size_t delta : deltas) {
        for (bool up : {true, false}) {
          size_t off = (n + delta) % 64, len = n + delta;
          uint8_t *base = up ? buf.end() - len - off : buf.begin() + off;
          uint8_t *s = up ? base : base + delta, *d = up ? base + delta : base;
          void *ret = overlap_case(move, base, s, d, n, len, before.data(), expect.data());
          if (ret != d || !same_bytes(base, expect.data(), len)) {
            ADD_FAILURE() << r.name << " n=" << n << " destination " << (up ? "above" : "below")
                          << " the source by " << delta << ": wrong result";
            return;
          }
        }
      }
    }
  });
}

// Equal pointers: the move returns at once and the compare is 0.
TEST_P(MemSweep, SamePointer) {
  const mem_routine &r = GetParam();
  uint8_t *p = a.src.begin();
  for (size_t n : {size_t(0), size_t(1), size_t(33), size_t(1000), size_t(5000)}) {
    if (r.kind == mem_kind::move || r.kind == mem_kind::copy) {
      if (r.kind == mem_kind::copy) continue;  // overlap is outside a copy's contract
      EXPECT_EQ(r.as<copy_fn>()(p, p, n), p);
      EXPECT_TRUE(a.source_intact(p, n)) << r.name << " n=" << n;
    } else if (r.kind == mem_kind::compare) {
      EXPECT_EQ(r.as<cmp_fn>()(p, p, n), 0) << r.name << " n=" << n;
    }
  }
}

std::string routine_name(const ::testing::TestParamInfo<mem_routine> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Routines, MemSweep, ::testing::ValuesIn(mem_routines()), routine_name);

}  // namespace
}  // namespace morvat_test
