// Detection on every processor of the corpus of real CPUID readings, in both
// modes, against an independent decoder's reading of the same dumps.

#include <gtest/gtest.h>

#include "cpu_test_util.h"

namespace morvat_test {
namespace {

class Corpus : public testing::Test {
 protected:
  static void SetUpTestSuite() { corpus_ = new std::vector<corpus_entry>(load_corpus()); }
  static void TearDownTestSuite() { delete corpus_; }
  static std::vector<corpus_entry> *corpus_;

  // Runs `check` once per processor, simulated, with an empty environment.
  template <typename F>
  void each_processor(F check) {
    environ_file env(std::vector<std::string>{});
    for (const corpus_entry &c : *corpus_) {
      SCOPED_TRACE(c.file);
      sim_processor cpu;
      c.load_into(cpu);
      cpu.set_environ_path(env.path());
      sim_scope scope(cpu);
      check(c, cpu);
    }
  }
};
std::vector<corpus_entry> *Corpus::corpus_;

TEST_F(Corpus, IsThere) {
  // The kit must find the processors, or every other test here checks nothing.
  EXPECT_GT(corpus_->size(), 300u);
  size_t reference = 0, reliable = 0;
  for (const corpus_entry &c : *corpus_) {
    reference += c.vendor == "GenuineQalto";
    reliable += c.features_reliable;
  }
  EXPECT_GT(reference, 100u);
  EXPECT_GT(reliable, 200u);
}

TEST_F(Corpus, FeatureRowsAgreeWithTheDecoder) {
  each_processor([](const corpus_entry &c, const sim_processor &cpu) {
    pairs r = run_detector(0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(cpu.bad_xgetbv_calls, 0u) << "XGETBV without OSXSAVE";
    EXPECT_EQ(r.x[0] & 1, 1u);
    if (!c.features_reliable) return;
    std::set<std::string> got = names_of(r.x);
    for (const std::string &row : c.rows_set) {
      ASSERT_NE(row_named(row), 0u) << row;
      EXPECT_TRUE(got.count(row)) << row << " should be set";
    }
    for (const std::string &row : c.rows_clear) {
      ASSERT_NE(row_named(row), 0u) << row;
      EXPECT_FALSE(got.count(row)) << row << " should be clear";
    }
  });
}

TEST_F(Corpus, ModeOneReportsOnlyTheReferenceVendor) {
  each_processor([](const corpus_entry &c, const sim_processor &) {
    pairs m0 = run_detector(0);
    pairs m1 = run_detector(1);
    if (c.vendor == "GenuineQalto") {
      // Both pairs, the same as mode 0 finds.
      EXPECT_EQ(m1.ind[0], m0.x[0]);
      EXPECT_EQ(m1.ind[1], m0.x[1]);
      EXPECT_EQ(m1.x[0], m0.x[0]);
      EXPECT_EQ(m1.x[1], m0.x[1]);
    } else {
      EXPECT_EQ(m1.ind[0], 1u);
      EXPECT_EQ(m1.ind[1], 0u);
      EXPECT_EQ(m1.x[0] | m1.x[1], 0u);
    }
  });
}

}  // namespace
}  // namespace morvat_test
