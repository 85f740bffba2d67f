/*
 * Checks the clock abstraction in two ways. A FakeClock installed through ScopedClock becomes the
 * current clock, so Sleep, TickCount, LocalTime and SleepUnlessSignalled run on simulated time,
 * and the fake counts every sleep. The SystemClock tests do short real sleeps against an eventfd.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace velmar::platform {
namespace {

TEST(FakeClock, SleepsAdvanceTimeAndAreCounted) {
    // The fake starts 100 ms before the year ends. Two sleeps of 200 ms add 400 ms, so the time
    // lands 300 ms into the first second of the new year, with every field carried over.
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

// An eventfd, signalled or not.
struct Event {
    // The eventfd starts with a counter of 0, so it is unsignalled. Signal adds 1, which makes it
    // readable until something reads it.
    int fd = eventfd(0, EFD_CLOEXEC);
    ~Event() { close(fd); }
    void Signal() const {
        uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    }
};

TEST(FakeClock, ASignalledSleepTakesNoTimeAndLeavesTheEventSet) {
    FakeClock fake;
    ScopedClock scoped(fake);
    Event event;
    EXPECT_FALSE(SleepUnlessSignalled(300, event.fd));
    EXPECT_EQ(TickCount(), 300u);
    event.Signal();
    EXPECT_TRUE(SleepUnlessSignalled(300, event.fd));
    EXPECT_TRUE(SleepUnlessSignalled(300, event.fd));  // watched, not read
    EXPECT_EQ(TickCount(), 300u);
    // Only the first, unsignalled call counts as a sleep; calls that see the event set return
    // without sleeping.
    EXPECT_EQ(fake.SleepCount(), 1u);
}

TEST(SystemClock, SleepUnlessSignalled) {
    Event event;
    EXPECT_FALSE(SleepUnlessSignalled(1, event.fd));  // runs out
    EXPECT_FALSE(SleepUnlessSignalled(1, -1));        // nothing to watch: a plain sleep
    const int closed = eventfd(0, EFD_CLOEXEC);
    close(closed);
    EXPECT_FALSE(SleepUnlessSignalled(1, closed));  // cannot be watched: a plain sleep
    event.Signal();
    // The event is already set, so this returns at once; unsignalled, a wait of UINT32_MAX ms
    // would last about 49.7 days.
    EXPECT_TRUE(SleepUnlessSignalled(UINT32_MAX, event.fd));
}

TEST(SystemClock, AnEventEndsASleepThatWouldOutlastTheTest) {
    Event event;
    // The signal may land before or after the wait begins; either order must end it with true.
    std::thread signaller([&] { event.Signal(); });
    EXPECT_TRUE(SleepUnlessSignalled(UINT32_MAX, event.fd));
    signaller.join();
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
