// morvat-info's memory sections: the thresholds, and the choice of each
// entry point following QALTO_ISA_DISABLE.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "child.h"
#include "mem/fast_mem_ops.h"

namespace morvat_test {
namespace {

nlohmann::json info(const std::string &disable) {
  child_result r = run_program({MORVAT_INFO, "--json"}, {"QALTO_ISA_DISABLE=" + disable});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  return nlohmann::json::parse(r.out);
}

TEST(MorvatInfoMemory, ThresholdsAndChoices) {
  nlohmann::json j = info("");
  // The tool and this test load the same library on the same processor.
  EXPECT_EQ(j["memory"]["largest_cache_size_half"], std::to_string(__libkvr_largest_cache_size_half));
  EXPECT_EQ(j["memory"]["data_cache_size"], std::to_string(__libkvr_data_cache_size));
  EXPECT_FALSE(j["memory"]["copy_method"].get<std::string>().empty());

  nlohmann::json low = info("avx512f,avx2,sse4,ssse3,sse3");  // SSE2 level at most
  EXPECT_EQ(low["fast_entry_points"]["memcpy"], "__qalto_new_memcpy");
  EXPECT_EQ(low["fast_entry_points"]["memmove"], "memmove (C library)");
  EXPECT_EQ(low["fast_entry_points"]["memset"], "__qalto_new_memset");
  nlohmann::json none = info("sse2");
  EXPECT_EQ(none["fast_entry_points"]["memcpy"], "memcpy (C library)");
  EXPECT_EQ(none["fast_entry_points"]["memset"], "memset (C library)");
}

}  // namespace
}  // namespace morvat_test
