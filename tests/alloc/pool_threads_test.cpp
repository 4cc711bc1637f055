// Threads allocating and freeing registered sizes at once, and the spin
// lock: every element is handed out to one thread only, none is lost, and
// blocks retire and restart while others are in use. Also run under
// ThreadSanitizer.

#include <algorithm>
#include <barrier>
#include <thread>
#include <vector>

#include "pool_fixture.h"

namespace morvat_test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;
constexpr int kPerRound = 12000;  // per thread: pools fill up, retire and restart

struct element {
  uint64_t *p;
  uint64_t size;
  uint64_t stamp;  // written into the element's first word
};

// Whether p is an element of a pool of `size` bytes, on an element boundary.
bool is_element(const void *p, uint64_t size) {
  const pool_header *h = pool_of(p);
  return h != nullptr && h->size == size && (static_cast<const char *>(p) - h->base) % int64_t(size) == 0;
}

TEST_F(PoolTest, ThreadsGetEveryElementOnce) {
  register_sizes({24, 40}, 0);
  register_sizes({32}, 1);
  std::vector<std::vector<element>> held(kThreads);
  std::vector<int> failures(kThreads);
  int duplicates = 0;
  auto check_distinct = [&]() noexcept {
    std::vector<uint64_t *> all;
    for (const auto &v : held)
      for (const element &e : v) all.push_back(e.p);
    std::sort(all.begin(), all.end());
    duplicates += int(std::adjacent_find(all.begin(), all.end()) != all.end());
  };
  std::barrier sync(kThreads, check_distinct);

  auto worker = [&](int t) {
    std::vector<element> &mine = held[t];
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kPerRound; ++i) {
        const uint64_t stamp = uint64_t(t) << 32 | uint64_t(round) << 24 | uint64_t(i);
        element e{};
        if (i % 3 != 2) {
          e = {static_cast<uint64_t *>(__i_pool_malloc(24)), 24, stamp};
        } else {  // zero-filled 32 bytes, as 4 x 8 or 1 x 32
          e = {static_cast<uint64_t *>(__i_pool_calloc(i % 2 ? 4 : 1, i % 2 ? 8 : 32)), 32, stamp};
          if (e.p != nullptr && (e.p[0] | e.p[1] | e.p[2] | e.p[3]) != 0) ++failures[t];
        }
        if (i % 1000 == 0) {  // a few from a 300000-element pool as well
          auto *q = static_cast<uint64_t *>(__i_pool_malloc(40));
          if (!is_element(q, 40))
            ++failures[t];
          else
            mine.push_back({q, 40, ~stamp}), q[0] = ~stamp;
        }
        if (!is_element(e.p, e.size)) {
          ++failures[t];
          continue;
        }
        e.p[0] = stamp;
        mine.push_back(e);
      }
      sync.arrive_and_wait();  // every element of the round is out: all differ
      for (const element &e : mine) {
        if (e.p[0] != e.stamp) ++failures[t];  // someone else was given it too
        __i_pool_free(e.p);
      }
      mine.clear();
      sync.arrive_and_wait();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread &th : threads) th.join();

  EXPECT_EQ(duplicates, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // Everything came back: each block is retired or has every element it
  // handed out since its (re)start back.
  int pools = 0;
  for (const pool_header *h = headerP; h != nullptr; h = h->next, ++pools)
    EXPECT_TRUE(h->base == nullptr || h->freed == h->next_index)
        << h->size << ": " << h->freed << " of " << h->next_index;
  EXPECT_EQ(pools, last_pool_num);
  EXPECT_GE(pools, 4) << "pools of 24 and 32 bytes filled up";
}

TEST(FastLock, WordShowsTheHolder) {
  volatile int32_t word = 0;
  __fast_lock(&word);
  EXPECT_EQ(word, 1);
  __fast_unlock(&word);
  EXPECT_EQ(word, 0);
}

// A plain counter guarded by the lock: a lost update, or a missing
// happens-before edge under ThreadSanitizer, shows a broken lock.
TEST(FastLock, ExcludesOtherThreads) {
  volatile int32_t word = 0;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        __fast_lock(&word);
        counter = counter + 1;
        __fast_unlock(&word);
      }
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(counter, long(kThreads) * 20000);
  EXPECT_EQ(word, 0);
}

}  // namespace
}  // namespace morvat_test
