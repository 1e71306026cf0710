#include <sched.h>

#include <gtest/gtest.h>

#include "util/cores.hpp"

namespace velto::util {
namespace {

// What `taskset -c A,B` does to the program: the thread may run on two of the
// machine's cores, which is what the count must say, not the machine's total.
TEST(Cores, FollowTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    if (CPU_COUNT(&original) < 3) GTEST_SKIP() << "needs three cores to narrow the mask to two";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &original)) CPU_SET(cpu, &two), ++taken;
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    const std::size_t cores = UsableCores();
    const std::size_t workers = WorkerCount();
    ::sched_setaffinity(0, sizeof original, &original);
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, 2u);
    EXPECT_EQ(workers, 2u);
}

}  // namespace
}  // namespace velto::util
