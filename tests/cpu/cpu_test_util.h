// Shared helpers of the processor identification tests.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "cpu/cpu_feature_disp.h"
#include "morvat.h"
#include "simcpu.h"

namespace morvat_test {

struct pairs {
  uint64_t ind[2];  // __qalto_cpu_feature_indicator
  uint64_t x[2];    // __qalto_cpu_feature_indicator_x
  int status;
};

// Runs a detector (through its exported entry) on a freshly loaded library.
inline pairs run_detector(int mode) {
  reset_indicators();
  pairs p{};
  p.status = mode == 1 ? __qalto_cpu_features_init() : __qalto_cpu_features_init_x();
  p.ind[0] = __qalto_cpu_feature_indicator[0];
  p.ind[1] = __qalto_cpu_feature_indicator[1];
  p.x[0] = __qalto_cpu_feature_indicator_x[0];
  p.x[1] = __qalto_cpu_feature_indicator_x[1];
  return p;
}

inline std::set<std::string> names_of(const uint64_t pair[2]) {
  std::set<std::string> s;
  for (unsigned row = 1; row < kFeatureRows; ++row)
    if (__libkvr_get_cpu_feature(pair, row) == 1) s.insert(__libkvr_get_feature_name(row));
  return s;
}

inline unsigned row_named(const std::string &name) {
  for (unsigned row = 1; row < kFeatureRows; ++row) {
    const char *n = __libkvr_get_feature_name(row);
    if (n && name == n) return row;
  }
  return 0;
}

// A reference-vendor processor that reports every bit of every leaf the
// detector reads, with every state enabled in XCR0; and an empty environment,
// so that the suite's own QALTO_ISA_DISABLE does not reach the detector.
struct everything_processor {
  environ_file env{std::vector<std::string>{}};
  sim_processor cpu;

  everything_processor() {
    const uint32_t all = 0xffffffffu;
    for (leaf_regs r :
         {leaf_regs{1, 0, 0x000806f8, all, all, all}, leaf_regs{7, 0, 1, all, all, all},
          leaf_regs{7, 1, all, all, all, all}, leaf_regs{0x14, 0, all, all, all, all},
          leaf_regs{0x19, 0, all, all, all, all}, leaf_regs{0x24, 0, all, all, all, all},
          leaf_regs{0x80000000u, 0, 0x80000008u, 0, 0, 0}, leaf_regs{0x80000001u, 0, all, all, all, all},
          leaf_regs{0x80000008u, 0, all, all, all, all}})
      cpu.set_leaf(r);
    cpu.set_leaf({0, 0, 0x24, 0, 0, 0});
    cpu.set_vendor("GenuineQalto");
    cpu.set_xcr0(0xe7 | 0x18 | 0x60000);
    cpu.set_environ_path(env.path());
  }
};

}  // namespace morvat_test
