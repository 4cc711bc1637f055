// morvat-info's memory sections: the thresholds, and the choice of each
// entry point following QALTO_ISA_DISABLE.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "child.h"
#include "mem/fast_mem_ops.h"

namespace morvat_test {
namespace {

// Runs morvat-info with QALTO_ISA_DISABLE set to the given list and parses its stdout as JSON. A
// non-zero status is only an EXPECT failure that prints stderr, so the parse still runs on
// whatever the tool wrote.
nlohmann::json info(const std::string &disable) {
  child_result r = run_program({MORVAT_INFO, "--json"}, {"QALTO_ISA_DISABLE=" + disable});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  return nlohmann::json::parse(r.out);
}

TEST(MorvatInfoMemory, ThresholdsAndChoices) {
  // An empty disable list leaves the processor's own level in place.
  nlohmann::json j = info("");
  // The tool and this test load the same library on the same processor.
  EXPECT_EQ(j["memory"]["largest_cache_size_half"], std::to_string(__libkvr_largest_cache_size_half));
  // The tool writes thresholds as decimal strings, so the test compares against std::to_string of
  // the library's globals.
  EXPECT_EQ(j["memory"]["data_cache_size"], std::to_string(__libkvr_data_cache_size));
  EXPECT_FALSE(j["memory"]["copy_method"].get<std::string>().empty());
  // Whatever this processor gets, the tool names it.
  for (const char *entry : {"memcpy", "memmove", "memset", "memcmp"})
    EXPECT_NE(j["fast_entry_points"][entry], "unknown") << entry;

  // With everything from SSE3 up disabled, only the SSE2 level is met. Copy and fill go to the
  // baseline routines, move goes to the C library, and streaming stores use the fallback.
  nlohmann::json low = info("avx512f,avx2,sse4,ssse3,sse3");  // SSE2 level at most
  EXPECT_EQ(low["fast_entry_points"]["memcpy"], "__qalto_new_memcpy");
  EXPECT_EQ(low["fast_entry_points"]["memmove"], "memmove (C library)");
  EXPECT_EQ(low["fast_entry_points"]["memset"], "__qalto_new_memset");
  EXPECT_EQ(low["streaming_store"]["implementation"], "__libkvr_nontemporal_store_fallback");
  // Disabling AVX-512 and AVX2 leaves the SSE4.2 level, which takes the SSSE3 rep forms.
  nlohmann::json sse42 = info("avx512f,avx2");
  EXPECT_EQ(sse42["fast_entry_points"]["memcpy"], "__qalto_ssse3_rep_memcpy");
  EXPECT_EQ(sse42["fast_entry_points"]["memmove"], "__qalto_ssse3_rep_memmove");
  EXPECT_EQ(sse42["streaming_store"]["implementation"], "__libkvr_nontemporal_store_fallback");
  // Disabling SSE4 as well drops to the plain SSSE3 forms.
  nlohmann::json ssse3 = info("avx512f,avx2,sse4");
  EXPECT_EQ(ssse3["fast_entry_points"]["memcpy"], "__qalto_ssse3_memcpy");
  EXPECT_EQ(ssse3["fast_entry_points"]["memmove"], "__qalto_ssse3_memmove");
  // The 512- and 256-bit store names are checked only on processors with AVX-512 BW and VL.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    EXPECT_EQ(j["streaming_store"]["implementation"], "__libkvr_nontemporal_store_512");
    nlohmann::json avx2 = info("avx512f");
    EXPECT_EQ(avx2["streaming_store"]["implementation"], "__libkvr_nontemporal_store_256");
  }
  // With SSE2 disabled too, no level is met and the entry points fall back to the C library.
  nlohmann::json none = info("sse2");
  EXPECT_EQ(none["fast_entry_points"]["memcpy"], "memcpy (C library)");
  EXPECT_EQ(none["fast_entry_points"]["memset"], "memset (C library)");
}

}  // namespace
}  // namespace morvat_test
