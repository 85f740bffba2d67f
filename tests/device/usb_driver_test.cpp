#include "device/usb_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/sensors.h"
#include "device/device_blocks.h"
#include "device/event_thread.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "sim_fixture.h"

namespace velmar::test {
namespace {

int OpenFdCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

bool IsOpen(intptr_t handle) {
    return handle > 0 && fcntl(int(handle), F_GETFD) != -1;
}

// Either password of the table below, in the spellings a log line could use.
bool ShowsPassword(std::string entry) {
    for (char& c : entry)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* secret : {"a1 b2", "a1b2", "a1,b2", "161,178", "01 02 03", "1 2 3 4 5 6"})
        if (entry.find(secret) != std::string::npos) return true;
    return false;
}

using DriverTest = SimFakeClockTest;

TEST_F(DriverTest, MissingLibraryOrFunctionsFailTheLoad) {
    for (const char* lib : {"/nonexistent/libLowerdev.so", "libm.so.6"}) {
        setenv("VELMAR_DEVICE_LIB", lib, 1);
        CUSBDriver driver;
        EXPECT_FALSE(driver.LoadDeviceLibrary(0)) << lib;
        EXPECT_TRUE(log_.Contains("load dll failed.")) << lib;
        EXPECT_FALSE(driver.FindDev());
        EXPECT_EQ(driver.CountDevices(), 0);
        EXPECT_EQ(driver.m_hDevice, LOWERDEV_NO_HANDLE);
    }
}

TEST_F(DriverTest, LibraryChoice) {
    EXPECT_EQ(DeviceLibraryPath(), (BinDir() / "libLowerdevSim.so").string());
    unsetenv("VELMAR_DEVICE_LIB");
    platform::SetExeFolder(platform::ToUtf16(BinDir().string()));
    EXPECT_EQ(DeviceLibraryPath(), (BinDir() / "libLowerdev.so").string());
    platform::SetExeFolder(core_.dir().folder());  // nothing beside it: the loader searches
    EXPECT_EQ(DeviceLibraryPath(), "libLowerdev.so");
}

struct FindCase {
    const char* name;
    std::function<void()> arrange;  // the mouse and the options
    bool found;
    std::vector<std::string> boxes;
    const char* logged;  // a fragment the log must hold, or null
};

TEST_F(DriverTest, FindDevAcceptsAndRefuses) {
    const uint8_t kPassword[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    const FindCase cases[] = {
        {"plain mouse", [] {}, true, {}, "m_hDevice=0x"},
        {"unplugged",
         [] { SimSetPlugged(0); },
         false,
         {},
         "m_hDevice=0x0, m_hGeneral=0x0, g_hNotify=0x0"},
        {"no mouse attached", [] { SimSetCount(0); }, false, {}, "m_hGeneral=0x0"},
        {"product string in other case",
         [] {
             SimSetProduct("GAMING mouse");
             AppOptions.MatchStr = 1;
         },
         true,
         {},
         "Usb String=GAMING mouse, Our Str=Gaming Mouse"},
        {"configured product string",
         [] {
             SimSetProduct("Velmar M1");
             AppOptions.MatchStr = 1;
             AppOptions.USBString = u"velmar m1";
         },
         true,
         {},
         "Usb String=Velmar M1, Our Str=velmar m1"},
        {"other product string",
         [] {
             SimSetProduct("Other Mouse");
             AppOptions.MatchStr = 1;
         },
         false,
         {},
         "Usb String=Other Mouse, Our Str=Gaming Mouse"},
        {"product string not checked without MatchStr",
         [] { SimSetProduct("Other Mouse"); },
         true,
         {},
         nullptr},
        {"general block unreadable",
         [] { SimFailNext(3, SIM_FAIL_GET, 0); },
         false,
         {},
         "FindDev: Get general data error, err=0x5"},
        {"general block read on the third try",
         [] { SimFailNext(2, SIM_FAIL_GET, 0); },
         true,
         {},
         nullptr},
        {"password differs",
         [&] {
             SimSetPassword(kPassword);
             std::memcpy(AppOptions.PSD, "\x01\x02\x03\x04\x05\x06", 6);
         },
         false,
         {"     Psd unmatch!    "},
         "password does not match"},
        {"password matches",
         [&] {
             SimSetPassword(kPassword);
             std::memcpy(AppOptions.PSD, kPassword, 6);
         },
         true,
         {},
         nullptr},
        {"no password configured", [&] { SimSetPassword(kPassword); }, true, {}, nullptr},
        {"sensor type unknown",
         [] { SimSetSensorType(0); },
         true,
         {"     Senr error    "},
         nullptr},
        {"sensor type beyond the table",
         [] { SimSetSensorType(12); },
         true,
         {"     Senr error    "},
         nullptr},
        {"other sensor", [] { AppOptions.Sensor = 0x3050; }, false, {}, nullptr},
        {"other sensor followed with AutoSw",
         [] {
             AppOptions.Sensor = 0x3050;
             AppOptions.AutoSw = 1;
         },
         true,
         {},
         nullptr},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SimReset(), 1);
        AppOptions = OptionsRecord{};
        AppOptions.Sensor = 0x3360;
        MessageBoxRecorder boxes;
        LogRecorder log;
        c.arrange();
        CUSBDriver driver;
        ASSERT_TRUE(driver.LoadDeviceLibrary(0));
        EXPECT_EQ(driver.FindDev(), c.found);
        EXPECT_EQ(IsOpen(driver.m_hDevice) && IsOpen(driver.m_hGeneral), c.found);
        if (!c.found) {
            EXPECT_EQ(driver.m_hDevice | driver.m_hGeneral, 0);
        }
        EXPECT_EQ(boxes.texts(), c.boxes);
        for (const RecordedBox& b : boxes.boxes())
            EXPECT_EQ(b.title, "Warning");
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
        }
        for (const std::string& entry : log.entries())
            EXPECT_FALSE(ShowsPassword(entry)) << entry;
    }
}

TEST_F(DriverTest, AutoSwSelectsTheMouseSensor) {
    ResetSensorTable();
    SensorTable[6].SensorCode = 0x3360;
    AppOptions.Sensor = 0x3050;
    AppOptions.AutoSw = 1;
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    EXPECT_TRUE(driver.FindDev());
    EXPECT_EQ(AppOptions.Sensor, 0x3360);
    EXPECT_EQ(pSensorCfg, &SensorTable[6]);
}

TEST_F(DriverTest, TransfersRetryThreeTimesTwoHundredMillisecondsApart) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    ASSERT_TRUE(driver.FindDev());
    uint8_t block[kGeneralBlockSize];
    ASSERT_TRUE(driver.GetCommand(block, kGeneralBlockSize, driver.m_hGeneral));
    block[7] = 0x21;

    uint64_t slept = clock_.SleptTotal();
    SimFailNext(2, SIM_FAIL_SET, 0);
    EXPECT_TRUE(driver.SendCommand(4, block, kGeneralBlockSize, driver.m_hGeneral));
    EXPECT_EQ(clock_.SleptTotal() - slept, 400u);
    EXPECT_EQ(Mouse().general[7], 0x21);
    EXPECT_EQ(Mouse().writes[4], 1u);

    slept = clock_.SleptTotal();
    SimFailNext(3, SIM_FAIL_SET, 0);
    EXPECT_FALSE(driver.SendCommand(4, block, kGeneralBlockSize, driver.m_hGeneral));
    EXPECT_EQ(clock_.SleptTotal() - slept, 600u);
    EXPECT_TRUE(log_.Contains("SendCommand err=5"));

    slept = clock_.SleptTotal();
    SimFailNext(3, SIM_FAIL_GET, 1);  // one read succeeds, then three fail
    EXPECT_TRUE(driver.GetCommand(block, kGeneralBlockSize, driver.m_hGeneral));
    EXPECT_FALSE(driver.GetCommand(block, kGeneralBlockSize, driver.m_hGeneral));
    EXPECT_EQ(clock_.SleptTotal() - slept, 600u);
    EXPECT_TRUE(log_.Contains("GetCommand err=5"));
    EXPECT_EQ(Mouse().reads[4], 3u);  // FindDev's, the first of this test and one more
}

TEST_F(DriverTest, KeyBlockGoesToTheKeyCollection) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    ASSERT_TRUE(driver.FindDev());
    std::vector<uint8_t> key(kKeyBlockSize, 0);
    key[1024] = 2;
    key[1025] = 0x11;
    EXPECT_TRUE(driver.SendCommand(6, key.data(), kKeyBlockSize, driver.m_hDevice));
    SimMouseState st = Mouse();
    EXPECT_TRUE(st.hasKey);
    EXPECT_EQ(st.key[1024], 2);
    EXPECT_EQ(st.key[1025], 0x11);
    EXPECT_EQ(st.writes[6], 1u);

    // The device refuses reports of the wrong length or on the wrong collection, as a real one.
    EXPECT_FALSE(driver.SendCommand(6, key.data(), kKeyBlockSize, driver.m_hGeneral));
    EXPECT_FALSE(driver.SendCommand(4, key.data(), kGeneralBlockSize, driver.m_hDevice));
    EXPECT_FALSE(driver.GetCommand(key.data(), 152, driver.m_hGeneral));
    EXPECT_TRUE(log_.Contains("GetCommand err=22"));
    EXPECT_EQ(Mouse().writes[6], 1u);
}

TEST_F(DriverTest, TransferArgumentsOutOfRangeFailAtOnce) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    ASSERT_TRUE(driver.FindDev());
    std::vector<uint8_t> big(4096, 0);
    uint64_t sleeps = clock_.SleepCount();
    EXPECT_FALSE(driver.SendCommand(4, nullptr, 10, driver.m_hGeneral));
    EXPECT_FALSE(driver.GetCommand(nullptr, 10, driver.m_hGeneral));
    EXPECT_FALSE(driver.SendCommand(4, big.data(), 2048, driver.m_hGeneral));
    EXPECT_FALSE(driver.GetCommand(big.data(), 4000, driver.m_hGeneral));
    EXPECT_EQ(clock_.SleepCount(), sleeps);

    // Without a mouse every transfer still takes its three tries.
    driver.ClearHandle();
    EXPECT_FALSE(driver.GetCommand(big.data(), kGeneralBlockSize, driver.m_hGeneral));
    EXPECT_EQ(clock_.SleepCount(), sleeps + 3);
}

TEST_F(DriverTest, CountDevicesSeesEveryMouseAndKeepsNoHandle) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    EXPECT_EQ(driver.CountDevices(), 1);
    SimSetCount(2);
    int fds = OpenFdCount();
    EXPECT_EQ(driver.CountDevices(), 2);
    EXPECT_EQ(OpenFdCount(), fds);
    SimSetPlugged(0);
    EXPECT_EQ(driver.CountDevices(), 0);
}

TEST_F(DriverTest, ClearHandleClosesWhatFindDevOpened) {
    int fds = OpenFdCount();
    {
        CUSBDriver driver;
        ASSERT_TRUE(driver.LoadDeviceLibrary(0));
        ASSERT_TRUE(driver.FindDev());
        ASSERT_TRUE(driver.FindDev());  // a second search closes the first handles
        intptr_t device = driver.m_hDevice, general = driver.m_hGeneral;
        EXPECT_TRUE(IsOpen(device) && IsOpen(general));
        driver.ClearHandle();
        EXPECT_EQ(driver.m_hDevice, LOWERDEV_NO_HANDLE);
        EXPECT_EQ(driver.m_hGeneral, LOWERDEV_NO_HANDLE);
        EXPECT_EQ(g_hNotify.load(), LOWERDEV_NO_HANDLE);
        EXPECT_TRUE(log_.Contains("ClearHandle"));
        ASSERT_TRUE(driver.FindDev());
    }
    EXPECT_EQ(OpenFdCount(), fds);  // the destructor closed the rest
}

// A library that gets in the way of the mouse: the driver must not take its word for a good read
// or lose why a mouse that is there could not be opened.
class FaultyLibraryTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        setenv("VELMAR_DEVICE_LIB", (BinDir() / "libLowerdevFake.so").c_str(), 1);
        AppOptions.AutoSw = 1;  // whatever sensor the fake's block names is taken
    }
    void TearDown() override {
        unsetenv("VELMAR_FAKE_GET_ID");
        unsetenv("VELMAR_FAKE_OPEN_ERRNO");
        DriverTest::TearDown();
    }
};

TEST_F(FaultyLibraryTest, AnAnswerUnderAnotherReportNumberIsAFailedRead) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    setenv("VELMAR_FAKE_GET_ID", "5", 1);
    EXPECT_FALSE(driver.FindDev());
    EXPECT_TRUE(log_.Contains("GetCommand err=71"));  // EPROTO, after three tries
    EXPECT_TRUE(log_.Contains("FindDev: Get general data error"));

    uint8_t block[kGeneralBlockSize];
    std::memset(block, 0xEE, sizeof block);
    EXPECT_FALSE(driver.GetCommand(block, kGeneralBlockSize, driver.m_hGeneral));
    for (uint8_t b : block)
        ASSERT_EQ(b, 0xEE);  // nothing of the answer is taken

    setenv("VELMAR_FAKE_GET_ID", "4", 1);
    EXPECT_TRUE(driver.GetCommand(block, kGeneralBlockSize, driver.m_hGeneral));
    EXPECT_EQ(block[0], 0x5A);
}

TEST_F(FaultyLibraryTest, AMouseThatCannotBeOpenedIsToldApartFromNoMouse) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    setenv("VELMAR_FAKE_OPEN_ERRNO", "13", 1);
    EXPECT_FALSE(driver.FindDev());
    EXPECT_EQ(driver.LastOpenFailure().error, EACCES);
    EXPECT_EQ(driver.LastOpenFailure().node, "/dev/hidraw7");

    unsetenv("VELMAR_FAKE_OPEN_ERRNO");
    EXPECT_TRUE(driver.FindDev());  // each search tells its own story
    EXPECT_EQ(driver.LastOpenFailure().error, 0);
    EXPECT_EQ(driver.LastOpenFailure().node, "");

    // Counting the mice (as Apply does) is no search: what it could not open is not kept.
    setenv("VELMAR_FAKE_OPEN_ERRNO", "13", 1);
    EXPECT_EQ(driver.CountDevices(), 1);
    EXPECT_EQ(driver.LastOpenFailure().error, 0);
}

TEST_F(DriverTest, ALibraryThatCannotTellWhyGivesNoReason) {
    CUSBDriver driver;
    ASSERT_TRUE(driver.LoadDeviceLibrary(0));
    SimSetPlugged(0);
    EXPECT_FALSE(driver.FindDev());
    EXPECT_EQ(driver.LastOpenFailure().error, 0);
    std::string description;
    EXPECT_FALSE(driver.DescribeDevices(&description));
}

}  // namespace
}  // namespace velmar::test
