// A fresh pool allocator for each test: the blocks of the previous test are
// given back and every list, slot and lock is cleared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "alloc/imalloc.h"
#include "morvat.h"

namespace morvat_test {

inline void reset_pools() {
  for (int i = 0; i < last_pool_num; ++i) {
    pool_header &h = work_pool[i];
    std::free(h.base != nullptr ? h.base : h.saved_base);
  }
  std::memset(work_pool, 0, sizeof work_pool);
  std::memset(Array_size, 0, sizeof Array_size);
  std::memset(Array_size_calloc, 0, sizeof Array_size_calloc);
  last_pool_num = 0;
  headerP = nullptr;
  _i_pool_cr_sec = 0;
}

inline void register_sizes(std::initializer_list<uint64_t> sizes, int32_t kind) {
  std::vector<uint64_t> list(sizes);
  list.push_back(0);
  __i_pool_init(list.data(), kind);
}

inline const pool_header *pool_of(const void *p) { return __libkvr_pool_of(p); }

// Whether a request was served by a pool; a C-library block is given back.
inline bool from_pool(void *p) {
  if (pool_of(p) != nullptr) return true;
  std::free(p);
  return false;
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_pools(); }
  void TearDown() override { reset_pools(); }
};

}  // namespace morvat_test
