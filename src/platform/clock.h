#pragma once
// The clock seam: sleeping, the millisecond tick and the local time. Tests install a FakeClock so
// that retries and waits of seconds run in no time and time stamps are known. A sleep can also
// be cut short by an event: a descriptor (an eventfd) that becomes readable.
#include <cstdint>
#include <mutex>

namespace velmar::platform {

struct LocalTimeValue {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Sleeps as Sleep does, but ends at once, giving true, when eventFd is or becomes readable.
    // The descriptor is only watched, never read.
    virtual bool SleepUnlessSignalled(uint32_t milliseconds, int eventFd) = 0;
    virtual uint32_t TickCount() = 0;  // milliseconds since an arbitrary start, wraps
    virtual LocalTimeValue LocalTime() = 0;
};

// The process-wide clock; the system clock unless a test installed another.
Clock& CurrentClock();
// Installs a clock (nullptr restores the system clock) and gives back the previous one.
Clock* SetClock(Clock* clock);

inline void Sleep(uint32_t milliseconds) {
    CurrentClock().Sleep(milliseconds);
}
inline bool SleepUnlessSignalled(uint32_t milliseconds, int eventFd) {
    return CurrentClock().SleepUnlessSignalled(milliseconds, eventFd);
}
inline uint32_t TickCount() {
    return CurrentClock().TickCount();
}
inline LocalTimeValue LocalTime() {
    return CurrentClock().LocalTime();
}

// A clock that only moves when slept on or advanced. Sleeps are recorded in order. Thread-safe.
// A sleep that an event cuts short takes no time and is not counted; the event is looked at
// when the sleep begins.
class FakeClock : public Clock {
  public:
    explicit FakeClock(LocalTimeValue start = {2026, 1, 1, 0, 0, 0, 0, 4});
    void Sleep(uint32_t milliseconds) override;
    bool SleepUnlessSignalled(uint32_t milliseconds, int eventFd) override;
    uint32_t TickCount() override;
    LocalTimeValue LocalTime() override;

    void Advance(uint32_t milliseconds);
    void SetLocalTime(const LocalTimeValue& time);
    uint64_t SleptTotal();
    uint64_t SleepCount();

  private:
    std::mutex mutex_;
    LocalTimeValue start_;
    uint64_t elapsed_ = 0;
    uint64_t sleptTotal_ = 0;
    uint64_t sleepCount_ = 0;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
  public:
    explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

}  // namespace velmar::platform
