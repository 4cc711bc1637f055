// The pool allocator on one thread: blocks, their sizes and order, retiring
// and restarting, the fall-backs to the C library and the failure cases.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "pool_fixture.h"

// Requests that no allocator can meet must come back as null under the
// sanitizers too, not end the test. The sanitizer run time looks these up
// among the program's dynamic symbols, so they must not be hidden.
#define MORVAT_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char *
MORVAT_SANITIZER_HOOK __asan_default_options() { return "allocator_may_return_null=1"; }
MORVAT_SANITIZER_HOOK __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace morvat_test {
namespace {

char *as_bytes(void *p) { return static_cast<char *>(p); }

TEST_F(PoolTest, ElementsAreHandedOutInOrder) {
  register_sizes({24, 40, 48, 96}, 0);
  struct {
    uint64_t size;
    int32_t count;
  } const cases[] = {{40, 300000}, {48, 300000}, {96, 300000}, {24, 30000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    char *first = as_bytes(__i_pool_malloc(c.size));
    const pool_header *h = pool_of(first);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, headerP) << "newest pool first";
    EXPECT_EQ(h->base, first);
    EXPECT_EQ(h->count, c.count);
    EXPECT_EQ(h->last, first + c.size * (c.count - 1));
    EXPECT_EQ(h->kind, 0);
    EXPECT_EQ(as_bytes(__i_pool_malloc(c.size)), first + c.size);
    EXPECT_EQ(as_bytes(__i_pool_malloc(c.size)), first + 2 * c.size);
    EXPECT_EQ(h->next_index, 3);
  }
  EXPECT_EQ(last_pool_num, 4);
}

TEST_F(PoolTest, UnregisteredSizesGoToTheCLibrary) {
  register_sizes({64}, 0);
  register_sizes({32}, 1);
  for (uint64_t size : {0, 1, 63, 65, 32}) {
    void *p = __i_pool_malloc(size);
    EXPECT_EQ(pool_of(p), nullptr) << size;
    __i_pool_free(p);  // LeakSanitizer sees it if this is not the C library's free
  }
  void *q = __i_pool_calloc(1, 64);  // registered for the other kind only
  EXPECT_EQ(pool_of(q), nullptr);
  __i_pool_free(q);
  EXPECT_EQ(last_pool_num, 0);
}

TEST_F(PoolTest, FullBlockStartsAnotherPool) {
  register_sizes({64}, 0);
  char *first = as_bytes(__i_pool_malloc(64));
  for (int i = 1; i < 30000; ++i) ASSERT_EQ(as_bytes(__i_pool_malloc(64)), first + 64 * i);
  char *next = as_bytes(__i_pool_malloc(64));
  EXPECT_EQ(last_pool_num, 2);
  ASSERT_NE(pool_of(next), nullptr);
  EXPECT_NE(pool_of(next), pool_of(first));
  EXPECT_EQ(pool_of(next)->base, next);
  EXPECT_EQ(headerP->next, pool_of(first));
}

// Every element freed: the block retires and the next request restarts it
// at the same address, element 0 first.
TEST_F(PoolTest, RetiredBlockRestartsAtTheSameAddress) {
  register_sizes({64}, 0);
  std::vector<void *> all;
  for (int i = 0; i < 30000; ++i) all.push_back(__i_pool_malloc(64));
  pool_header *h = headerP;
  for (int i = 0; i < 29999; ++i) __i_pool_free(all[i]);
  EXPECT_EQ(h->base, all[0]) << "one element still out";
  __i_pool_free(all[29999]);
  EXPECT_EQ(h->base, nullptr);
  EXPECT_EQ(h->saved_base, all[0]);

  EXPECT_EQ(__i_pool_malloc(64), all[0]);
  EXPECT_EQ(__i_pool_malloc(64), all[1]);
  EXPECT_EQ(h->freed, 0);
  EXPECT_EQ(h->next_index, 2);
  EXPECT_EQ(last_pool_num, 1);
}

// Freed elements of a block that is still handing out do not make it
// retire early, and the block keeps handing out in order.
TEST_F(PoolTest, PartlyFreedBlockGoesOn) {
  register_sizes({64}, 0);
  char *a = as_bytes(__i_pool_malloc(64));
  __i_pool_free(a);
  EXPECT_EQ(headerP->freed, 1);
  EXPECT_EQ(as_bytes(__i_pool_malloc(64)), a + 64) << "elements are not reused one by one";
}

bool all_zero(const char *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST_F(PoolTest, ZeroFilledPoolsAreZeroWhenNewAndAfterRestart) {
  register_sizes({16}, 1);
  std::vector<char *> all;
  all.push_back(as_bytes(__i_pool_calloc(2, 8)));  // 2 x 8: the registered 16
  const pool_header *h = pool_of(all[0]);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, 1);
  EXPECT_EQ(h->count, 30000);
  EXPECT_TRUE(all_zero(all[0], 16 * 30000));
  EXPECT_FALSE(from_pool(__i_pool_malloc(16))) << "plain requests never use a zero-filled pool";

  for (int i = 1; i < 30000; ++i) all.push_back(as_bytes(__i_pool_calloc(1, 16)));
  for (char *p : all) std::memset(p, 0xA5, 16);
  for (char *p : all) __i_pool_free(p);
  ASSERT_EQ(h->base, nullptr);
  EXPECT_EQ(as_bytes(__i_pool_calloc(16, 1)), all[0]);
  EXPECT_TRUE(all_zero(all[0], 16 * 30000)) << "the whole block, not just element 0";
}

TEST_F(PoolTest, KindsKeepTheirOwnPools) {
  register_sizes({32}, 0);
  register_sizes({32}, 1);
  char *plain = as_bytes(__i_pool_malloc(32));
  char *zeroed = as_bytes(__i_pool_calloc(1, 32));
  ASSERT_NE(pool_of(plain), nullptr);
  ASSERT_NE(pool_of(zeroed), nullptr);
  EXPECT_NE(pool_of(plain), pool_of(zeroed));
  EXPECT_EQ(as_bytes(__i_pool_malloc(32)), plain + 32);
  EXPECT_EQ(as_bytes(__i_pool_calloc(32, 1)), zeroed + 32);
}

TEST_F(PoolTest, ForeignAddressesGoToTheCLibrary) {
  register_sizes({64}, 0);
  char *in_pool = as_bytes(__i_pool_malloc(64));
  for (size_t size : {size_t(1), size_t(64), size_t(100000)}) {
    void *p = std::malloc(size);
    __i_pool_free(p);  // the C library's free, or LeakSanitizer reports it
  }
  __i_pool_free(nullptr);
  EXPECT_EQ(headerP->freed, 0);
  __i_pool_free(in_pool + 64 * 29999);  // the last element, never handed out
  EXPECT_EQ(headerP->freed, 1) << "the last element belongs to the pool";
}

TEST_F(PoolTest, ReallocMovesInAndOutOfPools) {
  register_sizes({24, 64}, 0);
  void *fresh = __i_pool_realloc(nullptr, 24);
  EXPECT_EQ(pool_of(fresh), nullptr) << "null is the C library's";
  std::free(fresh);

  char *p = as_bytes(__i_pool_malloc(24));
  const pool_header *small = pool_of(p);
  std::memcpy(p, "twenty-three characters", 24);
  char *q = as_bytes(__i_pool_realloc(p, 64));  // into the 64-byte pool
  ASSERT_NE(pool_of(q), nullptr);
  EXPECT_EQ(pool_of(q)->size, 64u);
  EXPECT_STREQ(q, "twenty-three characters");
  EXPECT_EQ(small->freed, 1) << "the old element is counted as freed";

  const pool_header *mid = pool_of(q);
  std::memset(q + 24, 'x', 40);
  char *r = as_bytes(__i_pool_realloc(q, 1000));  // out of the pools
  EXPECT_EQ(pool_of(r), nullptr);
  EXPECT_EQ(std::memcmp(r, "twenty-three characters", 24), 0);
  EXPECT_TRUE(std::all_of(r + 24, r + 64, [](char c) { return c == 'x'; }));
  EXPECT_EQ(mid->freed, 1);

  char *s = as_bytes(__i_pool_realloc(r, 64));  // a C-library block stays there
  EXPECT_EQ(pool_of(s), nullptr);
  char *t = as_bytes(__i_pool_malloc(24));
  std::memcpy(t, "shrinks", 8);
  char *u = as_bytes(__i_pool_realloc(t, 8));  // copies 8 bytes, not 24
  EXPECT_EQ(pool_of(u), nullptr);
  EXPECT_STREQ(u, "shrinks");
  std::free(s);
  std::free(u);
}

TEST_F(PoolTest, ReallocThatCannotGetMemoryKeepsTheBlock) {
  const uint64_t huge = uint64_t(1) << 60;  // 30000 of them overflow
  register_sizes({24, huge}, 0);
  char *p = as_bytes(__i_pool_malloc(24));
  std::memcpy(p, "kept", 5);
  errno = 0;
  EXPECT_EQ(__i_pool_realloc(p, huge), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_STREQ(p, "kept");
  EXPECT_EQ(pool_of(p)->freed, 0);
}

// A block that cannot be had (its size overflows, or malloc refuses it)
// fails that request and takes no slot.
TEST_F(PoolTest, BlockThatCannotBeHadReturnsNull) {
  const uint64_t overflowing = UINT64_MAX / 1000;
  const uint64_t refused = uint64_t(1) << 46;  // 30000 of them exceed any address space
  register_sizes({overflowing, refused}, 0);
  register_sizes({refused}, 1);
  const struct {
    int32_t kind;
    uint64_t n, size;  // n for the zero-filled kind
  } requests[] = {{0, 1, overflowing}, {0, 1, refused}, {1, refused >> 23, uint64_t(1) << 23}};
  for (const auto &r : requests) {
    errno = 0;
    EXPECT_EQ(r.kind ? __i_pool_calloc(r.n, r.size) : __i_pool_malloc(r.size), nullptr) << r.size;
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_EQ(last_pool_num, 0);
  EXPECT_EQ(headerP, nullptr);
}

TEST_F(PoolTest, CallocProductThatOverflowsReturnsNull) {
  register_sizes({16}, 1);
  const struct {
    uint64_t n, size;
  } cases[] = {{uint64_t(1) << 32, uint64_t(1) << 32},  // wraps to 0
               {(uint64_t(1) << 60) + 1, 16},           // wraps to the registered 16
               {UINT64_MAX, 2}};
  for (const auto &c : cases) {
    errno = 0;
    EXPECT_EQ(__i_pool_calloc(c.n, c.size), nullptr) << c.n << " x " << c.size;
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_EQ(last_pool_num, 0);
}

// The 50 slots are shared by both kinds and never given back: once they
// are all taken, new sizes and exhausted sizes go to the C library.
TEST_F(PoolTest, FiftyPoolsAtMost) {
  std::vector<uint64_t> sizes;
  for (uint64_t s = 1; s <= 49; ++s) sizes.push_back(s);
  sizes.push_back(0);
  __i_pool_init(sizes.data(), 0);
  register_sizes({200}, 1);
  char *one = as_bytes(__i_pool_malloc(1));
  for (uint64_t s = 2; s <= 49; ++s) ASSERT_NE(pool_of(__i_pool_malloc(s)), nullptr) << s;
  ASSERT_NE(pool_of(__i_pool_calloc(1, 200)), nullptr);
  EXPECT_EQ(last_pool_num, 50);

  for (int i = 1; i < 30000; ++i) ASSERT_EQ(as_bytes(__i_pool_malloc(1)), one + i);
  void *exhausted = __i_pool_malloc(1);
  EXPECT_EQ(pool_of(exhausted), nullptr);
  __i_pool_free(exhausted);
  register_sizes({300}, 1);  // only the list changes; no slot is left for it
  char *fresh = as_bytes(__i_pool_calloc(3, 100));
  EXPECT_EQ(pool_of(fresh), nullptr);
  EXPECT_TRUE(all_zero(fresh, 300));
  __i_pool_free(fresh);
  EXPECT_EQ(last_pool_num, 50);
}

// A list holds at most 50 sizes, ends at the first zero, and replacing it
// leaves the pools of dropped sizes in place, serving nobody.
TEST_F(PoolTest, RegistrationLists) {
  std::vector<uint64_t> many;
  for (uint64_t s = 1; s <= 60; ++s) many.push_back(s * 8);  // no terminating zero needed
  __i_pool_init(many.data(), 0);
  EXPECT_EQ(Array_size[49], 400u);
  EXPECT_FALSE(from_pool(__i_pool_malloc(408))) << "the 51st size is not taken";
  ASSERT_NE(pool_of(__i_pool_malloc(8)), nullptr);

  register_sizes({16, 0, 24}, 0);
  EXPECT_EQ(Array_size[0], 16u);
  EXPECT_EQ(Array_size[1], 0u);
  EXPECT_FALSE(from_pool(__i_pool_malloc(24))) << "sizes after a zero are not registered";
  EXPECT_FALSE(from_pool(__i_pool_malloc(8))) << "8 was dropped";
  EXPECT_EQ(last_pool_num, 1);
  EXPECT_EQ(headerP->size, 8u) << "its pool stays in the list";

  __i_pool_init(nullptr, 0);  // no sizes at all
  EXPECT_EQ(Array_size[0], 0u);
}

}  // namespace
}  // namespace morvat_test
