// morvat-info: both forms, and what QALTO_ISA_DISABLE removed.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "child.h"

namespace morvat_test {
namespace {

// True when the JSON array holds a string equal to name.
bool has(const nlohmann::json &list, const std::string &name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(MorvatInfo, JsonShowsFeaturesAndWhatWasDisabled) {
  // An empty environment gives the baseline, with QALTO_ISA_DISABLE unset.
  child_result plain = run_program({MORVAT_INFO, "--json"}, {});
  ASSERT_TRUE(plain.exited && plain.status == 0) << plain.err;
  nlohmann::json base = nlohmann::json::parse(plain.out);
  EXPECT_FALSE(base["processor"]["vendor"].get<std::string>().empty());
  EXPECT_TRUE(has(base["indicator_x"]["features"], "GENERIC_VX32"));
  EXPECT_EQ(base["isa_disable"]["value"], "");
  EXPECT_TRUE(base["isa_disable"]["removed"].empty());
  // Recording the baseline lets the removal check below hold whether or not the host has SSE2.
  const bool had_sse2 = has(base["indicator_x"]["features"], "SSE2");

  // The embedded quotes check that the value is escaped in the JSON, and "odd" is a name that
  // matches no feature.
  child_result r = run_program({MORVAT_INFO, "--json"}, {"QALTO_ISA_DISABLE=sse2,\"odd\",pbndkb"});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);  // the value is quoted properly
  EXPECT_EQ(j["isa_disable"]["value"], "sse2,\"odd\",pbndkb");
  // SSE2 counts as removed only when it was detected in the baseline run.
  EXPECT_EQ(has(j["isa_disable"]["removed"], "SSE2"), had_sse2);
  EXPECT_FALSE(has(j["indicator_x"]["features"], "SSE2"));
  // PBNDKB can be reported as named but not detected only on a host that lacks it.
  if (!has(base["indicator_x"]["features"], "PBNDKB"))
    EXPECT_TRUE(has(j["isa_disable"]["named_not_detected"], "PBNDKB"));
}

TEST(MorvatInfo, LegacyIndicatorCacheTableAndCoreType) {
  child_result r = run_program({MORVAT_INFO, "--json"}, {});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  // rfind with position 0 tests that the value starts with "0x".
  EXPECT_EQ(j["legacy_indicator"]["value"].get<std::string>().rfind("0x", 0), 0u);
  EXPECT_NE(j["legacy_indicator"]["level"], "unknown");
  for (const char *level : {"l1", "l2", "l3"}) {
    EXPECT_TRUE(j["cache"].contains(level)) << level;
    EXPECT_TRUE(j["cache"].contains(std::string(level) + "_source")) << level;
  }
  // A non-empty level 1 entry is required only for GenuineQalto processors.
  if (j["processor"]["vendor"] == "GenuineQalto") EXPECT_NE(j["cache"]["l1"], "");
  EXPECT_TRUE(j["core_type"].contains("hybrid"));

  // The text form is run separately because the JSON form does not contain these headings.
  child_result text = run_program({MORVAT_INFO}, {});
  EXPECT_NE(text.out.find("Cache table (__cacheSize)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Legacy indicator"), std::string::npos);
  EXPECT_NE(text.out.find("Core type"), std::string::npos);
}

TEST(MorvatInfo, TextFormAndUsage) {
  child_result r = run_program({MORVAT_INFO}, {});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_NE(r.out.find("Features used for dispatch"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GENERIC_VX32"), std::string::npos);
  EXPECT_NE(r.out.find("(not set)"), std::string::npos);

  // An unknown option must exit with status 2 and print a usage message on standard error.
  child_result bad = run_program({MORVAT_INFO, "--bogus"}, {});
  EXPECT_TRUE(bad.exited);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace morvat_test
