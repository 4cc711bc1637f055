// The detectors' register contract: every general register but rax and all
// of xmm0 to xmm15 survive, on this machine and on simulated processors
// (which take the longest path, through the environment reader).

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cpu_test_util.h"
#include "regcall.h"

namespace morvat_test {
namespace {

void expect_only_rax_changed(void (*detector)()) {
  reg_state s = distinct_state(0x42), before = s;
  morvat_regcall(&s, reinterpret_cast<const void *>(detector), nullptr, 0);
  EXPECT_EQ(uint32_t(s.rax), 0u) << "status";
  const uint64_t *got = &s.rbx, *want = &before.rbx;
  for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], want[i]) << "general register " << i + 1;
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(xmm_equal(s, before, i)) << "xmm" << i;
}

using detector_fn = void (*)();
const detector_fn kDetectors[] = {reinterpret_cast<detector_fn>(__qalto_cpu_features_init),
                                  reinterpret_cast<detector_fn>(__qalto_cpu_features_init_x)};

TEST(DetectorContract, ThisMachine) {
  for (detector_fn d : kDetectors) expect_only_rax_changed(d);
  reset_indicators();
}

TEST(DetectorContract, SimulatedProcessorsWithDisableVariable) {
  everything_processor p;
  environ_file env(std::vector<std::string>{"QALTO_ISA_DISABLE=avx2,,sse4"});
  p.cpu.set_environ_path(env.path());
  sim_scope scope(p.cpu);
  for (detector_fn d : kDetectors) expect_only_rax_changed(d);
  p.cpu.set_vendor("CentaurHauls");  // mode 1's early end
  for (detector_fn d : kDetectors) expect_only_rax_changed(d);
  reset_indicators();
}

// Threads that all find word 0 zero all detect, and all store the same pair.
TEST(DetectorContract, ConcurrentFirstCallsAgree) {
  everything_processor p;
  sim_scope scope(p.cpu);
  const pairs expected = run_detector(1);
  for (int round = 0; round < 20; ++round) {
    reset_indicators();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        if (t & 1)
          __qalto_cpu_features_init();
        else
          __qalto_cpu_features_init_x();
      });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(__atomic_load_n(&__qalto_cpu_feature_indicator_x[0], __ATOMIC_ACQUIRE), expected.x[0]);
    EXPECT_EQ(__atomic_load_n(&__qalto_cpu_feature_indicator_x[1], __ATOMIC_RELAXED), expected.x[1]);
  }
  reset_indicators();
}

}  // namespace
}  // namespace morvat_test
