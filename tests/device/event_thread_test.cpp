#include "device/event_thread.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/usb_driver.h"
#include "platform/window_message.h"
#include "sim_fixture.h"

namespace velmar::test {
namespace {

using platform::MessageRecorder;
using platform::PostedMessage;

constexpr uint8_t kDpiEvent[5] = {0x07, 0x80, 0x31, 0x05, 0x05};
constexpr uint32_t kWaitMs = 5000;

// Injects an input report; retries while no reader has the input collection open yet.
bool Inject(const uint8_t* report) {
    for (int i = 0; i < 200; ++i) {
        if (SimInjectInput(report, 5)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The real clock: the thread's 300-millisecond passes are real.
class EventThreadTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        AppOptions.Pop = 1;
    }
    void TearDown() override {
        StopEventThread();
        SimTest::TearDown();
    }
};

TEST_F(EventThreadTest, InputReportReachesTheReceiverAsMessage2027) {
    MessageRecorder window;
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(window.handle()));
    EXPECT_TRUE(EventThreadRunning());
    ASSERT_TRUE(driver.FindDev());
    EXPECT_NE(g_hNotify.load(), 0);
    ASSERT_TRUE(Inject(kDpiEvent));
    std::vector<PostedMessage> got = window.WaitFor(1, kWaitMs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (PostedMessage{2027, 0x05053180, 0}));
    EXPECT_TRUE(log_.Contains("Buffer= 80 31 5 5, NumberOfBytesRead=5"));

    // Stopping while it waits for the next report ends it, with its log lines. The pause puts
    // the thread past its stop-flag check, into the next pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(driver.StopEventThread());
    EXPECT_FALSE(EventThreadRunning());
    std::vector<std::string> entries = log_.entries();
    auto at = [&](const std::string& text) {
        return std::find(entries.begin(), entries.end(), text) - entries.begin();
    };
    EXPECT_LT(at("Thread Start..."), at("hObject[1] is signal"));
    EXPECT_LT(at("hObject[1] is signal"), at("Thread exit!\n"));
    EXPECT_LT(at("Thread exit!\n"), long(entries.size()));
}

TEST_F(EventThreadTest, NewHandleAfterClearHandleIsRead) {
    MessageRecorder window;
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(window.handle()));
    ASSERT_TRUE(driver.FindDev());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the thread is waiting
    driver.ClearHandle();
    EXPECT_EQ(g_hNotify.load(), 0);
    EXPECT_FALSE(SimInjectInput(kDpiEvent, 5));  // nobody holds the input collection now
    ASSERT_TRUE(driver.FindDev());
    const uint8_t second[5] = {0x07, 0x80, 0x62, 0x0A, 0x0B};
    ASSERT_TRUE(Inject(second));
    std::vector<PostedMessage> got = window.WaitFor(1, kWaitMs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 0x0B0A6280u);
}

TEST_F(EventThreadTest, GoneReceiverGetsNothingAndThreadKeepsRunning) {
    auto window = std::make_unique<MessageRecorder>();
    platform::WindowHandle gone = window->handle();
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(gone));
    ASSERT_TRUE(driver.FindDev());
    window.reset();
    ASSERT_TRUE(Inject(kDpiEvent));
    // The report is read and logged but posted nowhere; the next receiver gets the next one.
    for (int i = 0; i < 500 && !log_.Contains("Buffer= 80 31 5 5"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(log_.Contains("Buffer= 80 31 5 5"));
    MessageRecorder next;
    SetEventReceiver(next.handle());
    ASSERT_TRUE(Inject(kDpiEvent));
    EXPECT_EQ(next.WaitFor(1, kWaitMs).size(), 1u);
}

TEST_F(EventThreadTest, WithoutPopNoThreadAndNoInputHandle) {
    AppOptions.Pop = 0;
    MessageRecorder window;
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(window.handle()));
    EXPECT_FALSE(EventThreadRunning());
    ASSERT_TRUE(driver.FindDev());
    EXPECT_EQ(g_hNotify.load(), 0);
    EXPECT_FALSE(log_.Contains("Thread Start..."));
}

TEST_F(EventThreadTest, EndsWithItsDriver) {
    {
        CUSBDriver driver;
        ASSERT_TRUE(driver.LoadDeviceLibrary(0));
        ASSERT_TRUE(driver.FindDev());
        EXPECT_TRUE(EventThreadRunning());
    }
    EXPECT_FALSE(EventThreadRunning());
    EXPECT_TRUE(log_.Contains("Thread exit!\n"));
}

// A clock on which the sleeps of other threads last until an event cuts them short or the test
// releases them: a pause that a stop did not end would hold the event thread for good. The test's
// own thread sleeps in no time.
class ParkedClock : public platform::Clock {
  public:
    ParkedClock() : owner_(std::this_thread::get_id()), releaseFd_(eventfd(0, EFD_CLOEXEC)) {}
    ~ParkedClock() override { close(releaseFd_); }

    void Sleep(uint32_t milliseconds) override { SleepUnlessSignalled(milliseconds, -1); }
    bool SleepUnlessSignalled(uint32_t milliseconds, int eventFd) override {
        if (std::this_thread::get_id() == owner_) return false;
        {
            std::lock_guard lock(mutex_);
            ++sleepers_;
            lastSleep_ = milliseconds;
        }
        changed_.notify_all();
        pollfd waits[2] = {{releaseFd_, POLLIN, 0}, {eventFd, POLLIN, 0}};
        while (poll(waits, 2, -1) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(mutex_);
            --sleepers_;
        }
        return (waits[1].revents & POLLIN) != 0;
    }
    uint32_t TickCount() override { return 0; }
    platform::LocalTimeValue LocalTime() override { return {}; }

    // Waits until another thread sleeps on the clock; gives how long it asked to sleep (0: no
    // sleeper came within seconds).
    uint32_t WaitForSleeper() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_ > 0; });
        return sleepers_ > 0 ? lastSleep_ : 0;
    }
    void ReleaseAll() {
        uint64_t one = 1;
        EXPECT_EQ(write(releaseFd_, &one, sizeof one), ssize_t(sizeof one));
    }

  private:
    const std::thread::id owner_;
    const int releaseFd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int sleepers_ = 0;
    uint32_t lastSleep_ = 0;
};

TEST_F(EventThreadTest, StopEndsThePauseBetweenPassesAtOnce) {
    // Without a handle the thread only pauses; with one, the pass after the pause sees the stop
    // event as it would have after the whole pause.
    // They outlive the test: should a stop fail to end the pause, the thread keeps using one.
    static ParkedClock clocks[2];
    for (bool withHandle : {false, true}) {
        ParkedClock* clock = &clocks[withHandle];
        platform::ScopedClock scoped(*clock);
        test::LogRecorder log;
        MessageRecorder window;
        CUSBDriver driver;
        ASSERT_TRUE(driver.LoadDeviceLibrary(window.handle()));
        if (withHandle) {
            ASSERT_TRUE(driver.FindDev());
        }
        EXPECT_EQ(clock->WaitForSleeper(), 300u) << withHandle;
        EXPECT_TRUE(driver.StopEventThread());
        EXPECT_TRUE(log.Contains("Thread exit!\n")) << withHandle;
        EXPECT_EQ(log.Contains("hObject[1] is signal"), withHandle);
        if (!log.Contains("Thread exit!\n")) clock->ReleaseAll();  // let it go after all
    }
}

// A clock that counts the event thread's pauses and sleeps them for real.
class CountingClock : public platform::Clock {
  public:
    void Sleep(uint32_t milliseconds) override { SleepUnlessSignalled(milliseconds, -1); }
    bool SleepUnlessSignalled(uint32_t milliseconds, int eventFd) override {
        ++pauses;
        pollfd wait{eventFd, POLLIN, 0};
        return poll(&wait, eventFd >= 0 ? 1 : 0, int(milliseconds)) > 0;
    }
    uint32_t TickCount() override { return 0; }
    platform::LocalTimeValue LocalTime() override { return {}; }
    std::atomic<int> pauses{0};
};

TEST_F(EventThreadTest, WithoutAHandleTheThreadSleepsUntilTheMouseIsOpened) {
    CountingClock clock;
    platform::ScopedClock scoped(clock);
    MessageRecorder window;
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(window.handle()));
    // Three passes' time without a mouse: the first pause, then no pass at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(clock.pauses.load(), 1);
    ASSERT_TRUE(driver.FindDev());
    const uint8_t report[5] = {0x07, 0x80, 0x62, 0x0A, 0x0B};
    for (int i = 0; i < 500 && clock.pauses.load() < 2; ++i)  // the next pass, after its pause
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(clock.pauses.load(), 2);
    ASSERT_TRUE(Inject(report));
    EXPECT_EQ(window.WaitFor(1, kWaitMs).size(), 1u);
    EXPECT_TRUE(driver.StopEventThread());
}

TEST_F(EventThreadTest, StopsWithoutAHandle) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(driver.StopEventThread());
    EXPECT_TRUE(log_.Contains("Thread exit!\n"));
    EXPECT_TRUE(driver.StopEventThread());  // a second stop does nothing
}

}  // namespace
}  // namespace velmar::test
