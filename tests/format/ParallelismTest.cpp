#include <gtest/gtest.h>
#include <sched.h>

#include "format/Parallelism.h"

namespace moxel::format {
namespace {

// A process confined to fewer cores than the machine has (a container, `taskset`) must not
// plan threads for the whole machine: on two cores, eight threads only fight over them.
TEST(ParallelismTest, DefaultThreadsFollowTheCoresThisProcessMayUse) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const unsigned confined = usableCores();
    const Parallelism parallelism;
    ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);

    EXPECT_EQ(confined, 1u);
    EXPECT_EQ(parallelism.cores, 1u);
    EXPECT_EQ(parallelism.threadsFor(1'000'000), 1u);
    EXPECT_EQ(usableCores(), static_cast<unsigned>(CPU_COUNT(&original)));
}

}  // namespace
}  // namespace moxel::format
