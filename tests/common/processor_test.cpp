// The processor access layer: the real instructions on this machine, and
// the simulated processor taking their place.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "common/processor.h"
#include "simcpu.h"

namespace morvat_test {
namespace {

TEST(Processor, ThisMachine) {
  ASSERT_EQ(morvat::g_processor_sim, nullptr);
  EXPECT_TRUE(morvat::cpuid_available());
  EXPECT_GE(morvat::cpuid(0).eax, 1u);
  const uint64_t t0 = morvat::rdtsc(), t1 = morvat::rdtsc();
  EXPECT_GT(t1, t0);
  // Processors that leave MXCSR_MASK zero predate SSE2; every x86-64 one
  // allows at least the bits up to flush-to-zero.
  EXPECT_EQ(morvat::fxsave_mxcsr_mask() & 0xffbfu, 0xffbfu);
  if (morvat::cpuid(7, 0).ecx & (1u << 22)) {  // RDPID: the kernel keeps the CPU number there
    EXPECT_LT(morvat::rdpid() & 0xfff, unsigned(sysconf(_SC_NPROCESSORS_CONF)));
  }
  EXPECT_STREQ(morvat::environ_path(), "/proc/self/environ");
}

TEST(Processor, SimulatedProcessorAnswersInstead) {
  sim_processor cpu({{0, 0, 0xd, 1, 2, 3}, {4, 1, 5, 6, 7, 8}, {0x80000006u, 0, 9, 10, 11, 12}}, 0xe7);
  cpu.sim.has_cpuid = false;
  cpu.sim.mxcsr_mask = 0xffbf;
  cpu.sim.rdpid = 42;
  cpu.set_environ_path("/some/environ");
  sim_scope scope(cpu);
  EXPECT_FALSE(morvat::cpuid_available());
  EXPECT_EQ(morvat::cpuid(0).ebx, 1u);
  EXPECT_EQ(morvat::cpuid(4, 1).edx, 8u);
  EXPECT_EQ(morvat::cpuid(4, 2).eax, 0u);             // leaf 4 has sub-leaves
  EXPECT_EQ(morvat::cpuid(0x80000006u, 3).ecx, 11u);  // this one does not
  EXPECT_EQ(morvat::xgetbv(0), 0xe7u);
  EXPECT_EQ(morvat::fxsave_mxcsr_mask(), 0xffbfu);
  EXPECT_EQ(morvat::rdpid(), 42u);
  EXPECT_GT(morvat::rdtsc(), 0u);
  EXPECT_STREQ(morvat::environ_path(), "/some/environ");
  EXPECT_EQ(cpu.cpuid_calls, 4u);
}

}  // namespace
}  // namespace morvat_test
