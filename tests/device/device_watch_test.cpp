// Devices coming and going, from the simulated mouse through the device link to a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/usb_driver.h"
#include "platform/utf.h"
#include "platform/window_message.h"
#include "sim_fixture.h"

namespace velmar::test {
namespace {

using platform::MessageRecorder;
using platform::PostedMessage;

constexpr uint32_t kWaitMs = 10000;
constexpr char16_t kSimPath[] =
    u"/sys/devices/virtual/misc/velmar-sim/0003:258A:1007.0001/hidraw/hidraw0";

TEST(DevicePath, OursWhenItHoldsTheVendorAndProductInAnyCase) {
    const struct {
        const char16_t* path;
        bool ours;
    } cases[] = {
        {kSimPath, true},
        {u"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:258A:1007.000B/hidraw/"
         u"hidraw3",
         true},
        {u"/sys/devices/x/0003:258a:1007.000c/hidraw/hidraw4", true},
        {u"/sys/devices/x/0003:046D:C077.0002/hidraw/hidraw1", false},
        {u"/sys/devices/x/0003:258A:1008.0003/hidraw/hidraw2", false},
        {u"/sys/devices/x/0003:158A:1007.0003/hidraw/hidraw2", false},
        {u"\\\\?\\USB#VID_258A&PID_1007#5&1a2b3c&0&2#{a5dcbf10}", false},  // not a Linux name
        {u"258A:100", false},
        {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOurDevicePath(c.path), c.ours) << platform::ToUtf8(c.path);
}

TEST(DevicePath, MailboxGivesEachPathOnceAndKeepsOnlyTheLatest) {
    DevicePathMailbox box;
    platform::LPARAM first = box.Put(u"a");
    platform::LPARAM second = box.Put(u"b");
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(box.Take(second), u"b");  // in any order
    EXPECT_EQ(box.Take(second), u"");
    EXPECT_EQ(box.Take(first), u"a");
    EXPECT_EQ(box.Take(0), u"");

    // A receiver that never takes them: the oldest paths make room for new ones.
    std::vector<platform::LPARAM> numbers;
    for (size_t i = 0; i < DevicePathMailbox::kCapacity + 10; ++i)
        numbers.push_back(box.Put(platform::ToUtf16(std::to_string(i))));
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(box.Take(numbers[i]), u"") << i;
    for (size_t i = 10; i < numbers.size(); ++i)
        EXPECT_EQ(box.Take(numbers[i]), platform::ToUtf16(std::to_string(i))) << i;
}

class DeviceWatchTest : public SimTest {
  protected:
    // The next message after the ones seen already: a device change with its path.
    struct Change {
        uint32_t message = 0;
        platform::WPARAM event = 0;
        std::u16string path;
    };
    Change Next(const MessageRecorder& window, CUSBDriver& driver, size_t seen) {
        std::vector<PostedMessage> got = window.WaitFor(seen + 1, kWaitMs);
        if (got.size() <= seen) return {};
        const PostedMessage& m = got[seen];
        return {m.message, m.wParam, driver.TakeDevicePath(m.lParam)};
    }
};

TEST_F(DeviceWatchTest, UnplugAndPlugByVelmarSimReachTheWindow) {
    MessageRecorder window;
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    EXPECT_FALSE(driver.RegisterDeviceNotification(0));
    ASSERT_TRUE(driver.RegisterDeviceNotification(window.handle()));
    ASSERT_TRUE(driver.FindDev());

    // Changes that are not a plug or an unplug tell nothing: the first message is the removal.
    ASSERT_EQ(RunVelmarSim({"set", "product", "Other"}).exitCode, 0);
    ASSERT_EQ(RunVelmarSim({"unplug"}).exitCode, 0);
    std::vector<PostedMessage> got = window.WaitFor(1, kWaitMs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_DEVICECHANGE);
    EXPECT_EQ(got[0].wParam, DBT_DEVICEREMOVECOMPLETE);
    std::u16string path = driver.TakeDevicePath(got[0].lParam);
    EXPECT_EQ(path, kSimPath);
    EXPECT_TRUE(IsOurDevicePath(path));
    EXPECT_EQ(driver.TakeDevicePath(got[0].lParam), u"");  // taken once
    EXPECT_FALSE(driver.FindDev());

    ASSERT_EQ(RunVelmarSim({"unplug"}).exitCode, 0);  // no change: no event
    ASSERT_EQ(RunVelmarSim({"plug"}).exitCode, 0);
    Change arrival = Next(window, driver, 1);
    EXPECT_EQ(arrival.message, WM_DEVICECHANGE);
    EXPECT_EQ(arrival.event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(arrival.path, kSimPath);
    EXPECT_TRUE(driver.FindDev());
    EXPECT_EQ(window.messages().size(), 2u);
}

TEST_F(DeviceWatchTest, AnUnplugAndPlugFasterThanTheWatchStillGiveBothEvents) {
    MessageRecorder window;
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    ASSERT_TRUE(driver.RegisterDeviceNotification(window.handle()));
    // However the watch sees each pair (change by change or both at once), the window hears of
    // a removal and then an arrival; a reset to a fresh mouse plugs it in.
    for (auto plugIn : {+[] { return SimSetPlugged(1); }, +[] { return SimReset(); }}) {
        size_t seen = window.messages().size();
        ASSERT_EQ(SimSetPlugged(0), 1);
        ASSERT_EQ(plugIn(), 1);
        Change removal = Next(window, driver, seen);
        Change arrival = Next(window, driver, seen + 1);
        EXPECT_EQ(removal.event, DBT_DEVICEREMOVECOMPLETE);
        EXPECT_EQ(removal.path, kSimPath);
        EXPECT_EQ(arrival.event, DBT_DEVICEARRIVAL);
        EXPECT_EQ(arrival.path, kSimPath);
    }
}

TEST_F(DeviceWatchTest, UnregisteringOrDestroyingEndsTheWatchThread) {
    MessageRecorder first, second;
    const int threads = ThreadCount();
    {
        CUSBDriver driver;
        // Registered before the library is loaded, as the main window does: the watch starts
        // with the library.
        ASSERT_TRUE(driver.RegisterDeviceNotification(first.handle()));
        EXPECT_EQ(ThreadCount(), threads);
        ASSERT_TRUE(driver.LoadDeviceLibrary(0));
        EXPECT_EQ(ThreadCount(), threads + 1);
        driver.UnregisterDeviceNotification();
        EXPECT_EQ(ThreadCountAfterJoins(threads), threads);

        ASSERT_TRUE(driver.RegisterDeviceNotification(second.handle()));
        EXPECT_EQ(ThreadCount(), threads + 1);
        ASSERT_EQ(SimSetPlugged(0), 1);
        EXPECT_EQ(Next(second, driver, 0).event, DBT_DEVICEREMOVECOMPLETE);
    }
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);  // the destructor waited for it
    EXPECT_TRUE(first.messages().empty());
    EXPECT_EQ(second.messages().size(), 1u);
}

TEST_F(DeviceWatchTest, ADriverTakenOverLeavesTheWatchToTheOther) {
    MessageRecorder window;
    CUSBDriver other;
    ASSERT_TRUE(other.LoadDeviceLibrary(0));
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    {
        MessageRecorder earlier;
        ASSERT_TRUE(other.RegisterDeviceNotification(earlier.handle()));
        ASSERT_TRUE(driver.RegisterDeviceNotification(window.handle()));
        other.UnregisterDeviceNotification();  // no longer its watch: must not end it
        EXPECT_TRUE(earlier.messages().empty());
    }
    ASSERT_EQ(SimSetPlugged(0), 1);
    EXPECT_EQ(Next(window, driver, 0).event, DBT_DEVICEREMOVECOMPLETE);
}

}  // namespace
}  // namespace velmar::test
