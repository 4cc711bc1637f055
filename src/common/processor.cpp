/*
 * Defines the simulated-processor pointer and its RDTSC answer: the hook's, else a counter
 * stepping 1000.
 */
#include "common/processor.h"

namespace morvat {

processor_sim *g_processor_sim = nullptr;

uint64_t simulated_rdtsc() {
  if (g_processor_sim->rdtsc) return g_processor_sim->rdtsc(g_processor_sim);
  static uint64_t ticks;
  return ticks += 1000;
}

}  // namespace morvat
