// A small program for the tests that need a process started with a given
// environment (the detector reads the environment the process was started
// with, which only exec sets).
//
//   cpu_probe detect     both detectors; prints both pairs
//   cpu_probe mode1      mode 1 only; prints both pairs
//   cpu_probe dispatch   prints the letter the memcpy-order test resolver picks

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "morvat.h"
#include "regcall.h"

extern "C" void morvat_test_local();

namespace {

void print_pairs() {
  std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n",
              __qalto_cpu_feature_indicator[0], __qalto_cpu_feature_indicator[1],
              __qalto_cpu_feature_indicator_x[0], __qalto_cpu_feature_indicator_x[1]);
}

}  // namespace

int main(int argc, char **argv) {
  const char *what = argc > 1 ? argv[1] : "";
  if (!std::strcmp(what, "detect")) {
    __qalto_cpu_features_init();
    __qalto_cpu_features_init_x();
    print_pairs();
  } else if (!std::strcmp(what, "mode1")) {
    __qalto_cpu_features_init();
    print_pairs();
  } else if (!std::strcmp(what, "dispatch")) {
    morvat_test::reg_state s = morvat_test::distinct_state();
    morvat_regcall(&s, reinterpret_cast<const void *>(morvat_test_local), nullptr, 0);
    std::printf("%c\n", char(morvat_recorded.tag));
  } else {
    std::fprintf(stderr, "usage: cpu_probe detect|mode1|dispatch\n");
    return 2;
  }
  return 0;
}
