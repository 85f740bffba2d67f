#include "platform/clock.h"

#include <gtest/gtest.h>

namespace velmar::platform {
namespace {

TEST(FakeClock, SleepsAdvanceTimeAndAreCounted) {
    FakeClock fake({2026, 12, 31, 23, 59, 59, 900, 4});
    ScopedClock scoped(fake);
    Sleep(200);
    Sleep(200);
    EXPECT_EQ(TickCount(), 400u);
    EXPECT_EQ(fake.SleptTotal(), 400u);
    EXPECT_EQ(fake.SleepCount(), 2u);
    LocalTimeValue t = LocalTime();  // rolls over into the new year
    EXPECT_EQ(t.year, 2027);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.millisecond, 300);
}

TEST(FakeClock, ScopeRestoresTheSystemClock) {
    Clock* before = &CurrentClock();
    {
        FakeClock fake;
        ScopedClock scoped(fake);
        EXPECT_EQ(&CurrentClock(), &fake);
    }
    EXPECT_EQ(&CurrentClock(), before);
}

}  // namespace
}  // namespace velmar::platform
