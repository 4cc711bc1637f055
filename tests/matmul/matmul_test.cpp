// The MATMUL entry points, their variants and dispatch against the plain
// reference loops, bit for bit, at every implementation level this machine
// reaches.
#include <gtest/gtest.h>

#include "common/dispatch_masks.h"
#include "matrix.h"
#include "morvat.h"

using namespace morvat_test;
namespace mm = morvat::matmul;

#define MORVAT_VARIANT(ty, a, b, L)                                                                 \
  extern "C" void ty##_##a##_##b##_##L(const void *, const void *, void *, u64, u64, u64, u64, u64, \
                                       u64) asm("_MATMUL_" #ty "_" #a "_" #b "." #L);
#define MORVAT_VARIANTS(ty)   \
  MORVAT_VARIANT(ty, n, n, A) \
  MORVAT_VARIANT(ty, n, t, A) \
  MORVAT_VARIANT(ty, t, n, A) \
  MORVAT_VARIANT(ty, t, t, A)
MORVAT_VARIANTS(r4)
MORVAT_VARIANTS(r8)
MORVAT_VARIANTS(c4)
MORVAT_VARIANTS(c8)
MORVAT_VARIANT(r8, n, n, J)
MORVAT_VARIANT(r8, n, t, J)
MORVAT_VARIANT(r8, t, n, J)
MORVAT_VARIANT(r8, t, t, J)

namespace {

// The entry points of one type, in the order nn, nt, tn, tt.
template <class E>
struct entries;
#define MORVAT_ENTRIES(E, ty)                                                                             \
  template <>                                                                                             \
  struct entries<E> {                                                                                     \
    static constexpr const char *name = #ty;                                                              \
    static inline const entry_fn plain[4] = {as_entry(_MATMUL_##ty##_n_n), as_entry(_MATMUL_##ty##_n_t),  \
                                             as_entry(_MATMUL_##ty##_t_n), as_entry(_MATMUL_##ty##_t_t)}; \
    static inline const entry_fn a[4] = {ty##_n_n_A, ty##_n_t_A, ty##_t_n_A, ty##_t_t_A};                 \
  };
MORVAT_ENTRIES(float, r4)
MORVAT_ENTRIES(double, r8)
MORVAT_ENTRIES(c4, c4)
MORVAT_ENTRIES(c8, c8)
#undef MORVAT_ENTRIES
const entry_fn r8_j[4] = {r8_n_n_J, r8_n_t_J, r8_t_n_J, r8_t_t_J};
const char *const pair_name[4] = {"n_n", "n_t", "t_n", "t_t"};

// The levels to run: every implementation this machine (and the suite's
// QALTO_ISA_DISABLE) allows, each forced in turn.
struct levels {
  int top;
  levels() {
    mm::isa_limit = mm::kAvx512;
    top = mm::isa();
  }
  ~levels() { mm::isa_limit = mm::kAvx512; }
};

struct shape {
  int line;
  u64 M, K, N;
};

enum class expect { general, blocked };

// Runs `fn` (an entry point's signature) on fresh matrices and compares C,
// padding included, with the reference of `how`.
template <class E>
::testing::AssertionResult run_case(entry_fn fn, pr p, expect how, const shape &s, u64 pad, fill f,
                                    uint64_t seed) {
  std::mt19937_64 rng(seed);
  const u64 ar = a_t(p) ? s.K : s.M, ac = a_t(p) ? s.M : s.K;
  const u64 br = b_t(p) ? s.N : s.K, bc = b_t(p) ? s.K : s.N;
  matrix<E> A(ar, ac, ar + pad, rng, f), B(br, bc, br + pad, rng, f), C(s.M, s.N, s.M + pad, rng);
  std::vector<E> want = C.snapshot();
  if (how == expect::blocked) {
    if constexpr (std::is_same_v<E, double>)
      ref_blocked(p, A.data(), B.data(), want.data(), s.M, s.N, s.K, A.ld(), B.ld(), C.ld());
  } else {
    ref_clear(want.data(), s.M, s.N, C.ld());
    ref_general(p, A.data(), B.data(), want.data(), s.M, s.N, s.K, A.ld(), B.ld(), C.ld());
  }
  fn(A.data(), B.data(), C.data(), s.M, s.K, s.N, A.ld(), B.ld(), C.ld());
  return all_same(C.snapshot(), want, C.ld(), s.M);
}

// Every entry point of type E over `shapes`, at every level.
template <class E>
void entry_points_over(const std::vector<shape> &shapes, u64 pad, fill f) {
  levels lv;
  for (int level = 0; level <= lv.top; ++level) {
    mm::isa_limit = level;
    for (int p = 0; p < 4; ++p)
      for (const shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << "_MATMUL_" << entries<E>::name << "_" << pair_name[p] << " level "
                                        << level << " table line " << s.line << " M " << s.M << " K " << s.K
                                        << " N " << s.N << " pad " << pad);
        const expect how = std::is_same_v<E, double> ? expect::blocked : expect::general;
        ASSERT_TRUE(run_case<E>(entries<E>::plain[p], pr(p), how, s, pad, f, s.line * 7919 + p));
      }
  }
}

// Small and medium shapes: the general kernels' 128-row and 128-deep blocks,
// groups of four with 0 to 3 depths left, full and partial vector tiles of
// rows (n_n, n_t, t_n) and of columns (t_t).
const std::vector<shape> general_shapes = {
    {__LINE__, 1, 1, 1},
    {__LINE__, 3, 5, 2},
    {__LINE__, 4, 4, 4},
    {__LINE__, 5, 3, 7},
    {__LINE__, 7, 6, 9},
    {__LINE__, 17, 33, 18},
    {__LINE__, 130, 131, 5},
    {__LINE__, 129, 257, 3},
    {__LINE__, 0, 5, 5},
    {__LINE__, 5, 0, 5},
    {__LINE__, 5, 5, 0},
    {__LINE__, 33, 40, 37},
    {__LINE__, 9, 300, 20},  // t_t: accumulators kept across 256-deep blocks
    // Packed strips of rows and a row rest; depth blocks cut into packed
    // parts with 1 depth left; column chunks with a partial tile.
    {__LINE__, 70, 257, 131},
    {__LINE__, 21, 9, 17},   // t_t: one column past the vectors, rows by eight and a rest
    {__LINE__, 40, 32, 45},  // t_t, few depths: rows and columns past the vectors
    // n_n with one to four rows: vectors of depths down the columns of B,
    // 512-deep copies of the rows with groups and depths left at the end,
    // columns past the last vector of them.
    {__LINE__, 1, 1031, 37},
    {__LINE__, 4, 70, 19},
    {__LINE__, 3, 40, 16},
    {__LINE__, 2, 9, 17},
    // t_n with one column or one row: vectors of elements past which some
    // are left, depths past the last vector of them.
    {__LINE__, 37, 45, 1},
    {__LINE__, 1, 45, 37},
    // t_n with two to four columns: blocks of A turned once for all of
    // them, with rows and depths past the last vector.
    {__LINE__, 37, 45, 2},
    {__LINE__, 40, 20, 4},
    // n_t with one to four rows: tiles of several vectors of columns, of
    // one vector, and columns past them.
    {__LINE__, 1, 130, 83},
    {__LINE__, 3, 11, 53},
    // Few depths, C swept a tile of columns at a time down all its rows:
    // rows past the tiles (a padded vector, or one to three rows), chunks
    // of rows, the deepest such product and the first one past it.
    {__LINE__, 70, 8, 23},
    {__LINE__, 67, 5, 7},
    {__LINE__, 602, 9, 7},
    {__LINE__, 43, 16, 13},
    {__LINE__, 40, 17, 13},
};

// The blocked kernel's thresholds (34 rows, 38 depths and columns), its
// depth blocks of 112 with the tail block first, row and column counts past
// the cache-sized chunks of common processors (small chunks are forced in
// kernels_test.cpp), and the widths of the vector tiles (row groups of 4
// and 8, tiles of 24 rows and of 4 or 8 columns).
std::vector<shape> blocked_shapes() {
  std::vector<shape> v;
  for (u64 M : {33, 34, 35})
    for (u64 K : {37, 38, 111, 112, 113, 224, 225})
      for (u64 N : {37, 38, 39}) v.push_back({__LINE__, M, K, N});
  for (shape s : std::initializer_list<shape>{
           {__LINE__, 36, 40, 40},    // 8-row groups: four and a half
           {__LINE__, 40, 40, 41},    // five 8-row groups: a tile of 3 and one of 2
           {__LINE__, 48, 116, 40},   // two full 24-row tiles
           {__LINE__, 263, 120, 39},  // 260 rows in tiles and 3 left over
           {__LINE__, 301, 50, 42},   // 300 rows in tiles and one row
           {__LINE__, 34, 38, 2001},  // 2000 columns in tiles and one column
           {__LINE__, 35, 39, 2004},  // 2004 columns in tiles
       })
    v.push_back(s);
  return v;
}

TEST(MatmulEntry, RealSingleGeneralOrder) { entry_points_over<float>(general_shapes, 3, fill::plain); }
TEST(MatmulEntry, ComplexSingleGeneralOrder) { entry_points_over<c4>(general_shapes, 3, fill::plain); }
TEST(MatmulEntry, ComplexDoubleGeneralOrder) { entry_points_over<c8>(general_shapes, 3, fill::plain); }
TEST(MatmulEntry, RealDoubleBlockedOrder) {
  auto shapes = blocked_shapes();
  shapes.insert(shapes.end(), general_shapes.begin(), general_shapes.end());
  entry_points_over<double>(shapes, 3, fill::plain);
}

// (A stored vector B, with ldb 1, is read in place by t_t with one column.)
TEST(MatmulEntry, LeadingDimensionsEqualToExtents) {
  const std::vector<shape> shapes = {{__LINE__, 34, 113, 39},
                                     {__LINE__, 9, 10, 11},
                                     {__LINE__, 1, 600, 40},
                                     {__LINE__, 37, 45, 1},
                                     {__LINE__, 70, 8, 23}};
  entry_points_over<double>(shapes, 0, fill::plain);
  entry_points_over<float>(shapes, 0, fill::plain);
  entry_points_over<c4>(shapes, 0, fill::plain);
  entry_points_over<c8>(shapes, 0, fill::plain);
}

// Stored B of 100 columns with a leading dimension of 128 (a power of two
// number of bytes for every type): n_t and t_t copy such B before reading
// it; with rows left past the tiles and depths past a 256-deep block.
TEST(MatmulEntry, PowerOfTwoLeadingDimensionOfB) {
  const std::vector<shape> shapes = {{__LINE__, 70, 257, 100}, {__LINE__, 35, 300, 100}};
  entry_points_over<float>(shapes, 28, fill::plain);
  entry_points_over<c4>(shapes, 28, fill::plain);
  entry_points_over<c8>(shapes, 28, fill::plain);
}

// r4, c4 and c8 products on packed blocks keep the general kernels' order
// bit for bit: taken at every size here, with blocks of depths, rows and
// columns small enough that the shapes cross several of each, tails of one
// to three depths, partial tiles of rows and columns, and t_t sums carried
// across depth blocks.
struct packed_forced {
  packed_forced(mm::packed_blocking b) {
    mm::packed_min_work = 1;
    mm::packed_override = b;
  }
  ~packed_forced() {
    mm::packed_min_work = 0;
    mm::packed_override = {0, 0, 0};
  }
};

TEST(MatmulEntry, PackedBlocksKeepTheGeneralOrder) {
  const std::vector<shape> shapes = {
      {__LINE__, 1, 1, 1},    {__LINE__, 3, 5, 2},    {__LINE__, 17, 7, 9},     {__LINE__, 33, 13, 26},
      {__LINE__, 70, 39, 61}, {__LINE__, 96, 48, 48}, {__LINE__, 41, 130, 100}, {__LINE__, 130, 9, 37},
  };
  const mm::packed_blocking blockings[] = {{8, 40, 20}, {12, 64, 30}, {0, 0, 0}};
  for (const mm::packed_blocking &b : blockings) {
    SCOPED_TRACE(testing::Message() << "blocks " << b.depth << " x " << b.rows << " x " << b.cols);
    packed_forced forced(b);
    entry_points_over<float>(shapes, 3, fill::plain);
    entry_points_over<c4>(shapes, 3, fill::plain);
    entry_points_over<c8>(shapes, 3, fill::plain);
  }
  packed_forced forced({8, 40, 20});
  entry_points_over<float>(shapes, 2, fill::special);
  entry_points_over<c4>(shapes, 2, fill::special);
  entry_points_over<c8>(shapes, 2, fill::special);
  // Leading dimensions a power of two.
  const std::vector<shape> wide = {{__LINE__, 70, 100, 90}};
  entry_points_over<float>(wide, 128 - 70, fill::plain);
}

TEST(MatmulEntry, InfinitiesNaNsAndSignedZeros) {
  const std::vector<shape> shapes = {{__LINE__, 35, 113, 39}, {__LINE__, 6, 9, 5}};
  entry_points_over<double>(shapes, 2, fill::special);
  entry_points_over<float>(shapes, 2, fill::special);
  entry_points_over<c4>(shapes, 2, fill::special);
  entry_points_over<c8>(shapes, 2, fill::special);
}

// With K = 0 the result is the zero matrix and neither operand is touched.
TEST(MatmulEntry, ZeroDepthClearsAndReadsNothing) {
  std::mt19937_64 rng(1);
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(pair_name[p]);
    matrix<double> C(40, 40, 41, rng);
    entries<double>::plain[p](nullptr, nullptr, C.data(), 40, 0, 40, 40, 40, C.ld());
    matrix<c4> Z(3, 2, 4, rng);
    entries<c4>::plain[p](nullptr, nullptr, Z.data(), 3, 0, 2, 3, 3, Z.ld());
    for (u64 j = 0; j < 40; ++j)
      for (u64 i = 0; i < 40; ++i) ASSERT_TRUE(same(C.at(i, j), 0.0)) << i << "," << j;
    for (u64 j = 0; j < 2; ++j)
      for (u64 i = 0; i < 3; ++i) ASSERT_TRUE(same(Z.at(i, j), c4{0, 0}));
  }
}

// The four products of a group are associated (p1 + p3) + (p0 + p2); the
// fifth depth follows alone. Values chosen so that any other order rounds
// differently.
TEST(MatmulEntry, FiveDepthsAssociation) {
  const double a[5] = {1.0, 0x1p-53, 1.0, 0x1p-53, 0x1p-60}, b[5] = {1.0, 1.0, -1.0, 1.0, 3.0};
  double c = 42;
  _MATMUL_r8_n_n(a, b, &c, 1, 5, 1, 1, 5, 1);
  const double p[5] = {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3], a[4] * b[4]};
  const double s = (p[1] + p[3]) + (p[0] + p[2]);
  EXPECT_EQ(c, p[4] + (s + 0.0));
  EXPECT_EQ(c, 0x1p-52 + 3 * 0x1p-60);
  EXPECT_NE(c, (((p[0] + p[1]) + p[2]) + p[3]) + p[4]);
}

TEST(MatmulEntry, ComplexTransposeIsNotConjugated) {
  const c8 i{0, 1};
  for (entry_fn f : entries<c8>::plain) {
    c8 c{7, 7};
    f(&i, &i, &c, 1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(same(c, c8{-1, 0}));
  }
  const c4 i4{0, 1};
  for (entry_fn f : entries<c4>::plain) {
    c4 c{7, 7};
    f(&i4, &i4, &c, 1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(same(c, c4{-1, 0}));
  }
}

// Each variant called directly: .A clears and runs the general kernel (also
// for r8, whose blocked order differs at this size), .J the blocked kernel.
TEST(MatmulEntry, VariantsDirectly) {
  const shape s{__LINE__, 35, 120, 39};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(pair_name[p]);
    EXPECT_TRUE(run_case<float>(entries<float>::a[p], pr(p), expect::general, s, 1, fill::plain, 1));
    EXPECT_TRUE(run_case<double>(entries<double>::a[p], pr(p), expect::general, s, 1, fill::plain, 2));
    EXPECT_TRUE(run_case<c4>(entries<c4>::a[p], pr(p), expect::general, s, 1, fill::plain, 3));
    EXPECT_TRUE(run_case<c8>(entries<c8>::a[p], pr(p), expect::general, s, 1, fill::plain, 4));
    EXPECT_TRUE(run_case<double>(r8_j[p], pr(p), expect::blocked, s, 1, fill::plain, 5));
    // The two orders really differ here, so the cases above tell them apart.
    EXPECT_FALSE(run_case<double>(r8_j[p], pr(p), expect::general, s, 1, fill::plain, 5));
  }
}

// The r8 resolvers take the blocked kernel only when SSE2 (mask J) is there;
// the others always continue in .A.
TEST(MatmulEntry, ResolversFollowTheIndicator) {
  const uint64_t saved[2] = {__qalto_cpu_feature_indicator_x[0], __qalto_cpu_feature_indicator_x[1]};
  levels lv;  // runs the detector first
  const shape s{__LINE__, 34, 38, 38};
  struct {
    int line;
    uint64_t word0;
    expect r8;
  } cases[] = {
      {__LINE__, 1 | MORVAT_MASK_J, expect::blocked},
      {__LINE__, 1 | MORVAT_MASK_H, expect::general},              // no SSE2
      {__LINE__, 1 | (MORVAT_MASK_J & ~0x2ull), expect::general},  // no X87
      {__LINE__, 1, expect::general},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "table line " << c.line);
    __qalto_cpu_feature_indicator_x[0] = c.word0;
    for (int p = 0; p < 4; ++p) {
      EXPECT_TRUE(run_case<double>(entries<double>::plain[p], pr(p), c.r8, s, 0, fill::plain, 9));
      EXPECT_TRUE(run_case<float>(entries<float>::plain[p], pr(p), expect::general, s, 0, fill::plain, 9));
    }
  }
  __qalto_cpu_feature_indicator_x[0] = saved[0];
  __qalto_cpu_feature_indicator_x[1] = saved[1];
}

}  // namespace
