#include "platform/suspend_time.h"

#include <gtest/gtest.h>

using kelbo::platform::suspended_ms;

TEST(SuspendTime, IsReadAndNeverRunsBackwards) {
    auto first = suspended_ms();
    ASSERT_GE(first, 0);
    // no suspend happens within a test: the figure stays where it was (within a read's rounding)
    auto second = suspended_ms();
    EXPECT_GE(second + 1, first);
    EXPECT_LE(second, first + 1);
}
