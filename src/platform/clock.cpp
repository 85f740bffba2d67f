/*
 * Routes every sleep, tick and local-time read through one atomically swapped Clock pointer, which
 * starts at a static system clock. The system clock uses the steady clock for ticks and sleeps and
 * the real-time clock for calendar time. FakeClock counts elapsed milliseconds under a mutex and
 * derives its calendar time from a start time plus that count.
 */
#include "platform/clock.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace velmar::platform {

namespace {
// True when the descriptor is readable now.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class SystemClock : public Clock {
  public:
    void Sleep(uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool SleepUnlessSignalled(uint32_t milliseconds, int eventFd) override {
        using namespace std::chrono;
        // The time left is rounded up, so poll never wakes before the deadline. It is recomputed
        // after each EINTR, so an interrupted wait does not restart the full delay.
        const auto deadline = steady_clock::now() + milliseconds * 1ms;
        for (;;) {
            const int64_t left =
                ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
            pollfd p{eventFd, POLLIN, 0};
            const int ready = poll(&p, 1, int(std::clamp<int64_t>(left, 0, INT32_MAX)));
            if (ready > 0 && (p.revents & POLLIN)) return true;
            if (ready < 0 && errno == EINTR) continue;
            // Reached when poll failed, or flagged the descriptor with an error, hang-up or
            // invalid state rather than as readable.
            if (ready != 0) {
                // A descriptor that cannot be watched must not turn the caller's loop busy.
                std::this_thread::sleep_until(deadline);
                return false;
            }
            if (steady_clock::now() >= deadline) return false;
        }
    }
    // Truncated to 32 bits, so it wraps every 2^32 ms, about 49.7 days. Differences taken in
    // uint32_t stay right across a wrap.
    uint32_t TickCount() override {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    LocalTimeValue LocalTime() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm parts{};
        localtime_r(&ts.tv_sec, &parts);
        return {parts.tm_year + 1900,
                parts.tm_mon + 1,
                parts.tm_mday,
                parts.tm_hour,
                parts.tm_min,
                parts.tm_sec,
                int(ts.tv_nsec / 1000000),
                parts.tm_wday};
    }
};

// Installed at start and again whenever SetClock gets nullptr. Only the pointer is swapped, so an
// installed clock must outlive both its installation and any reference CurrentClock handed out.
SystemClock g_system;
std::atomic<Clock*> g_clock{&g_system};

// Adds milliseconds to a calendar time through mktime, which normalises the fields.
LocalTimeValue AddMilliseconds(const LocalTimeValue& start, uint64_t ms) {
    uint64_t total = uint64_t(start.millisecond) + ms;
    tm parts{};
    parts.tm_year = start.year - 1900;
    parts.tm_mon = start.month - 1;
    parts.tm_mday = start.day;
    parts.tm_hour = start.hour;
    parts.tm_min = start.minute;
    // Whole seconds go into tm_sec, and timegm carries them into the date and fills tm_wday as
    // UTC, so no zone or daylight shift applies. For example, 23:59:59.900 plus 250 ms gives a
    // total of 1150 and tm_sec 60, which normalises to 00:00:00.150 the next day.
    parts.tm_sec = start.second + int(total / 1000);
    parts.tm_isdst = 0;
    timegm(&parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,     parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     int(total % 1000), parts.tm_wday};
}
}  // namespace

Clock& CurrentClock() {
    return *g_clock.load();
}

Clock* SetClock(Clock* clock) {
    return g_clock.exchange(clock ? clock : &g_system);
}

FakeClock::FakeClock(LocalTimeValue start) : start_(start) {}

void FakeClock::Sleep(uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    elapsed_ += milliseconds;
    sleptTotal_ += milliseconds;
    ++sleepCount_;
}

bool FakeClock::SleepUnlessSignalled(uint32_t milliseconds, int eventFd) {
    // An event already pending ends the sleep before any time is added or counted.
    if (Readable(eventFd)) return true;
    Sleep(milliseconds);
    return false;
}

uint32_t FakeClock::TickCount() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(elapsed_);
}

LocalTimeValue FakeClock::LocalTime() {
    std::lock_guard lock(mutex_);
    return AddMilliseconds(start_, elapsed_);
}

void FakeClock::Advance(uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    elapsed_ += milliseconds;
}

void FakeClock::SetLocalTime(const LocalTimeValue& time) {
    std::lock_guard lock(mutex_);
    start_ = time;
    // Elapsed time restarts from zero, so TickCount also falls back to 0.
    elapsed_ = 0;
}

uint64_t FakeClock::SleptTotal() {
    std::lock_guard lock(mutex_);
    return sleptTotal_;
}

uint64_t FakeClock::SleepCount() {
    std::lock_guard lock(mutex_);
    return sleepCount_;
}

}  // namespace velmar::platform
