/*
 * Tests loading cfg.ini into the global AppOptions record and the sensor pointer pSensorCfg, and
 * the number-list parser the loader relies on. Each fixture writes cfg.ini into the
 * CoreStateGuard's temporary folder, points the executable folder there with SetExeFolder and only
 * then calls LoadOptions, because the loader finds cfg.ini through that folder. Message boxes the
 * loader raises are captured by MessageBoxRecorder rather than shown. UserOptionsTest adds a
 * per-user cfg.ini under XDG_CONFIG_HOME that is merged over the shipped file, and one test runs
 * velmarctl as a child process to check the merged result it prints.
 */
#include "config/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/sensors.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "support/test_support.h"

namespace velmar {
namespace {

class OptionsTest : public ::testing::Test {
  protected:
    // Writes the text as the shipped cfg.ini and returns what LoadOptions returns; the folder is
    // set on every call so each load reads this test's file.
    bool Load(const std::string& cfg) {
        guard.dir().Write("cfg.ini", cfg);
        platform::SetExeFolder(guard.dir().folder());
        return LoadOptions();
    }
    // Provides the temporary folder that every test writes cfg.ini into.
    test::CoreStateGuard guard;
    // Records each message box raised during the test, so a test can check the exact title and
    // text, or that none appeared.
    test::MessageBoxRecorder boxes;
};

// Each case gives the text, the number base, the most numbers to store and the expected values;
// for example "1,2,3,4" with a limit of 2 stores {1, 2}, and "1,x,3" stops at x.
TEST(ParseNumberList, Forms) {
    struct Case {
        const char16_t* text;
        int base;
        int max;
        std::vector<int> expected;
    } cases[] = {
        {u"400,800,1600", 10, 6, {400, 800, 1600}},
        {u"400, 800", 10, 6, {400, 800}},  // a blank before a number is accepted
        {u"400 ,800", 10, 6, {}},          // a blank after one is not
        {u"1,,2,", 10, 6, {1, 2}},
        {u",,,", 10, 6, {}},
        {u"1,2,3,4", 10, 2, {1, 2}},
        {u"1,x,3", 10, 6, {1}},
        {u"ff,0x10,1FF", 16, 6, {0xFF, 0x10, 0xFF}},  // the byte form keeps the low byte
        {u"-1", 10, 6, {0xFF}},
        {u"+7", 10, 6, {7}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[32] = {};
        // The return value is the count stored: empty fields between commas are skipped, while a
        // field that is no number ends the list.
        int n = ParseNumberList(c.text, c.base, c.max, bytes);
        ASSERT_EQ(n, int(c.expected.size())) << platform::ToUtf8(c.text);
        // The expected values are masked because the byte form keeps only the low byte, so 0x1FF
        // and -1 both compare as 0xFF.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(bytes[i], c.expected[i] & 0xFF);
    }
    int32_t ints[4] = {};
    // The field "0x10" is not decimal, so the list ends after 24000 and the trailing 3 is never
    // reached.
    EXPECT_EQ(ParseNumberList(u"24000,0x10,3", 4, ints), 1);  // the 32-bit form is decimal only
    EXPECT_EQ(ints[0], 24000);
    // The working copy holds 511 characters: a number straddling the cut is cut too.
    std::u16string longText(508, u',');
    // The text is 508 commas plus "12345", 513 characters in all; the 511-character copy keeps
    // only "123", so that is the single number stored.
    longText += u"12345";
    EXPECT_EQ(ParseNumberList(longText, 4, ints), 1);
    EXPECT_EQ(ints[0], 123);
}

// Numbers convert as 32-bit unsigned values: a magnitude beyond 4294967295 saturates to
// 0xFFFFFFFF (whatever its sign) instead of wrapping, and a minus sign negates within 32 bits.
TEST(ParseNumberList, ThirtyTwoBitConversion) {
    // Each case is one number and the 32-bit value expected for it; "-4294967295" negates within
    // 32 bits to 1.
    struct Case {
        const char16_t* text;
        uint32_t expected;
    } cases[] = {
        {u"4294967295", 0xFFFFFFFFu},
        {u"4294967296", 0xFFFFFFFFu},
        {u"99999999999999999999999", 0xFFFFFFFFu},
        {u"-1", 0xFFFFFFFFu},
        {u"-4294967295", 1u},
        {u"-4294967296", 0xFFFFFFFFu},
        {u"-18446744073709551615", 0xFFFFFFFFu},
        {u"  -0", 0u},
        {u"2147483648", 0x80000000u},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        // The limit of 1 means exactly one value must be stored for every case, including the
        // saturating ones.
        ASSERT_EQ(ParseNumberList(c.text, 1, &value), 1) << platform::ToUtf8(c.text);
        EXPECT_EQ(uint32_t(value), c.expected) << platform::ToUtf8(c.text);
    }
    // The byte form keeps the low byte of the same 32-bit value.
    uint8_t bytes[3] = {};
    // All three hexadecimal magnitudes exceed 32 bits, so each saturates to 0xFFFFFFFF and stores
    // the low byte 0xFF.
    ASSERT_EQ(ParseNumberList(u"100000000,1FFFFFFFF,-100000001", 16, 3, bytes), 3);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xFF);
}

// No cfg.ini is written, yet LoadOptions succeeds with built-in values, raises no box and selects
// the 0x3050 record, the default sensor.
TEST_F(OptionsTest, MissingFileGivesBuiltInDefaults) {
    platform::SetExeFolder(guard.dir().folder());
    ASSERT_TRUE(LoadOptions());
    const OptionsRecord& o = AppOptions;
    EXPECT_EQ(o.Macro_Opt_X, 640);
    EXPECT_EQ(o.MDSW, 1);
    EXPECT_EQ(o.MenuItems, 14);
    EXPECT_EQ(o.Sensor, 0x3050);
    EXPECT_EQ(o.TrayIcon, 2);
    EXPECT_EQ(o.Txt_clr, 0u);
    EXPECT_FALSE(o.HasPassword());
    ASSERT_NE(pSensorCfg, nullptr);
    EXPECT_EQ(pSensorCfg->SensorCode, 0x3050);
    EXPECT_TRUE(boxes.boxes().empty());
}

// Decimal keys such as VID=9610 and Sensor=13152 are read as 0x258A and 0x3360; PSD is read in
// hexadecimal, so a becomes 0xA and 1FF keeps 0xFF.
TEST_F(OptionsTest, ReadsEveryKey) {
    ASSERT_TRUE(
        Load("[OPT]\nDebug=0\nSuwnd=1\nMatchStr=1\nMacro_Opt_X=700\nBtnTips=1\nMDSW=0\n"
             "VID=9610\nPID=4103\nUSBString=" +
             std::string(40, 'M') +
             "\nSensor=13152\n"
             "Pop=1\nTrayIcon=3\nAutoSw=1\nGoWithNoDev=1\nPSD=1,2,3,a,b,1FF\n"
             "Txt_clr=0,128,255\nLstBox_item_clr=1,2\n"));
    const OptionsRecord& o = AppOptions;
    EXPECT_EQ(o.Suwnd, 1);
    EXPECT_EQ(o.MatchStr, 1);
    EXPECT_EQ(o.Macro_Opt_X, 700);
    EXPECT_EQ(o.MenuItems, 13);  // MDSW 0 lowers the default by one
    EXPECT_EQ(o.VID, 0x258A);
    EXPECT_EQ(o.PID, 0x1007);
    // The 40 characters of USBString are cut to 29.
    EXPECT_EQ(o.USBString, std::u16string(29, u'M'));
    EXPECT_EQ(o.Sensor, 0x3360);
    EXPECT_EQ(o.TrayIcon, 3);
    EXPECT_EQ(o.GoWithNoDev, 1);
    const uint8_t psd[6] = {1, 2, 3, 0xA, 0xB, 0xFF};
    EXPECT_EQ(std::memcmp(o.PSD, psd, 6), 0);
    // Colour numbers are packed first-number-lowest: 0,128,255 gives 0xFF8000.
    EXPECT_EQ(o.Txt_clr, 0xFF8000u);
    EXPECT_EQ(o.LstBox_item_clr, 0x0201u);  // two numbers: the third byte stays zero
    EXPECT_EQ(pSensorCfg->SensorCode, 0x3360);
    EXPECT_TRUE(boxes.boxes().empty());
}

// PSD must hold six valid numbers; fewer, or a bad one, raises "Psd value error" and leaves no
// password, while six zeros load silently but still count as no password.
TEST_F(OptionsTest, PasswordCounts) {
    struct Case {
        const char* psd;
        bool set;
        bool message;
    } cases[] = {
        {"1,2,3,4,5", false, true},      // five numbers: error, no check
        {"1,2,3,4,5,6,7", true, false},  // seven: the parser stops after six
        {"1,2,3,4,5,zz", false, true},
        {"0,0,0,0,0,0", false, false},  // all zero is no password
        {"", false, false},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, so every case counts only its own boxes.
        test::MessageBoxRecorder rec;
        ASSERT_TRUE(Load(std::string("[OPT]\nPSD=") + c.psd + "\n"));
        EXPECT_EQ(AppOptions.HasPassword(), c.set) << c.psd;
        EXPECT_EQ(rec.boxes().size(), c.message ? 1u : 0u) << c.psd;
        if (c.message) {
            EXPECT_EQ(rec.boxes()[0], (test::RecordedBox{"Psd value error", "Error"}));
        }
    }
}

TEST_F(OptionsTest, PasswordNeverReachesTheLog) {
    test::LogRecorder log;
    // Debug=1 turns logging on, so the test searches every log entry for the first and last
    // password bytes.
    ASSERT_TRUE(Load("[OPT]\nDebug=1\nPSD=a1,b2,c3,d4,e5,f6\n"));
    for (const std::string& e : log.entries()) {
        EXPECT_EQ(e.find("a1"), std::string::npos) << e;
        EXPECT_EQ(e.find("f6"), std::string::npos) << e;
    }
}

TEST_F(OptionsTest, TheLogOpensAsSoonAsTheLevelIsKnown) {
    test::LogRecorder log;
    // The sensor warning is logged nowhere, but a level-1 log is open before the sensor table.
    ASSERT_FALSE(Load("[OPT]\nDebug=1\nSensor=1\n"));
    EXPECT_EQ(LogLevel(), 1);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"pSensorCfg is null"});
}

// The user's own cfg.ini under $XDG_CONFIG_HOME/velmar is laid over the shipped one key by key;
// whatever it cannot be (unreadable, no settings file) is told once and left out entirely.
class UserOptionsTest : public OptionsTest {
  protected:
    // Points XDG_CONFIG_HOME into the temporary folder and creates config/velmar, so WriteUser can
    // create the user's cfg.ini there.
    void SetUp() override {
        config_ = guard.dir().path() / "config";
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        user_ = config_ / "velmar" / "cfg.ini";
        std::filesystem::create_directories(user_.parent_path());
    }
    // Points XDG_CONFIG_HOME at a folder that does not exist, so later tests find no user file
    // from this fixture.
    void TearDown() override { setenv("XDG_CONFIG_HOME", "/nonexistent", 1); }
    void WriteUser(const std::string& text) { std::ofstream(user_, std::ios::binary) << text; }

    std::filesystem::path config_, user_;
    // Shipped values that differ from the built-in ones, so a test can tell which file each value
    // came from.
    const std::string shipped_ =
        "[OPT]\nTrayIcon=3\nPop=1\nSensor=13152\n[SENSOR_3360]\nRATE1=293\n";
};

TEST_F(UserOptionsTest, TheUsersKeysStandAboveTheShippedOnes) {
    // The user's section and key are lower case and still replace [OPT] TrayIcon, so names match
    // regardless of case; the sensor section is merged as well.
    WriteUser("[opt]\ntrayicon=1\n[SENSOR_3360]\nRATE1=1280\n");
    ASSERT_TRUE(Load(shipped_));
    EXPECT_EQ(AppOptions.TrayIcon, 1);
    EXPECT_EQ(AppOptions.Pop, 1);  // not in the user's file: the shipped value
    EXPECT_EQ(AppOptions.Sensor, 0x3360);
    EXPECT_EQ(pSensorCfg->Rates[0], 0x500);  // 1280: 500 Hz
    // Reports both file paths, whether the user's file was used, and each key taken from it,
    // spelled as the user wrote it.
    const OptionsFiles& files = LoadedOptionsFiles();
    EXPECT_EQ(files.shipped, guard.dir().folder() + u"cfg.ini");
    EXPECT_EQ(files.user, platform::ToUtf16(user_.string()));
    EXPECT_TRUE(files.userUsed);
    ASSERT_EQ(files.fromUser.size(), 2u);
    EXPECT_EQ(files.fromUser[0].key, u"trayicon");
    EXPECT_EQ(files.fromUser[1].section, u"SENSOR_3360");
    EXPECT_TRUE(boxes.boxes().empty());

    // Another user, without a file of their own, gets the shipped values.
    setenv("XDG_CONFIG_HOME", (guard.dir().path() / "other").c_str(), 1);
    // The same shipped file is loaded again, but this time no user file exists, so the shipped
    // values apply and no problem is recorded.
    ASSERT_TRUE(LoadOptions());
    EXPECT_EQ(AppOptions.TrayIcon, 3);
    EXPECT_FALSE(LoadedOptionsFiles().userUsed);
    EXPECT_TRUE(LoadedOptionsFiles().userProblem.empty());
    EXPECT_TRUE(boxes.boxes().empty());
}

// Each case makes a user file that cannot be used; the whole file is then ignored, even the valid
// TrayIcon=1 that comes before the bad part, and a single Warning box names the path and the
// reason.
TEST_F(UserOptionsTest, AUserFileThatCannotBeUsedIsToldAndTheShippedValuesStand) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"a stray line", [&] { WriteUser("[OPT]\nTrayIcon=1\nTrayIcon 0\n"); },
         "line 3 is no setting (\"TrayIcon 0\")"},
        {"binary",
         [&] {
             WriteUser(
                 "[OPT]\nTrayIcon=1\n\x7f"
                 "ELF\x01\x1b[2J\n");
         },
         "line 3 is no setting (\"?ELF??[2J\")"},
        {"too large",
         [&] { WriteUser("[OPT]\nTrayIcon=1\n;" + std::string(kUserOptionsMaxBytes, 'x')); },
         "bytes long, far more than settings take"},
        {"a folder",
         [&] {
             // Replaces the file with a folder of the same name.
             std::filesystem::remove(user_);
             std::filesystem::create_directory(user_);
         },
         "it cannot be read (it is a directory)"},
    };
    for (const Case& c : cases) {
        // remove_all, because the previous case may have left a folder at this path.
        std::filesystem::remove_all(user_);
        c.make();
        test::MessageBoxRecorder rec;
        ASSERT_TRUE(Load(shipped_)) << c.what;
        EXPECT_EQ(AppOptions.TrayIcon, 3) << c.what;
        EXPECT_FALSE(LoadedOptionsFiles().userUsed) << c.what;
        ASSERT_EQ(rec.boxes().size(), 1u) << c.what;
        const test::RecordedBox box = rec.boxes()[0];
        EXPECT_EQ(box.title, "Warning") << c.what;
        EXPECT_EQ(box.text.find("Your settings in " + user_.string() + " are not used: "), 0u)
            << box.text;
        EXPECT_NE(box.text.find(c.why), std::string::npos) << box.text;
        // userProblem keeps the same text the warning box showed.
        EXPECT_EQ(platform::ToUtf8(LoadedOptionsFiles().userProblem), box.text) << c.what;
    }
}

// velmarctl reads the user's file as the window does, shows the merged options and names the keys
// the user's file gave.
TEST_F(UserOptionsTest, VelmarctlConfigShowsTheMergedOptionsAndWhereTheyCameFrom) {
    guard.dir().Write("cfg.ini", shipped_);
    WriteUser("[opt]\ntrayicon=1\n");
    // XDG_CONFIG_HOME reaches the child only through the environment list given here.
    const test::ProgramResult run = test::RunProgram(
        (test::BinDir() / "velmarctl").string(), {"--dir", guard.dir().path().string(), "config"},
        {"XDG_CONFIG_HOME=" + config_.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("user's cfg.ini: " + user_.string() +
                           "\n  keys taken from it: "
                           "opt/trayicon\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  TrayIcon = 1  (user's cfg.ini)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Pop = 1\n"), std::string::npos) << run.out;
}

// Loads the real cfg.ini found next to the built programs; the colour checks pass only if that
// file sets each of these colours to a non-zero value.
TEST_F(OptionsTest, ShippedConfigurationLoadsCleanly) {
    std::filesystem::path shipped = test::BinDir() / "cfg.ini";
    ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped;
    platform::SetExeFolder(platform::ToUtf16(test::BinDir().string()));
    ASSERT_TRUE(LoadOptions());
    EXPECT_EQ(pSensorCfg->SensorCode, 0x3360);
    EXPECT_EQ(AppOptions.Pop, 1);
    EXPECT_EQ(AppOptions.TrayIcon, 3);
    for (COLORREF c : {AppOptions.Txt_clr, AppOptions.Btn_txt_clr_nr, AppOptions.Menu_txt_clr_ov,
                       AppOptions.LstBox_bkg_clr, AppOptions.LstBox_item_clr})
        EXPECT_NE(c, 0u);
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
}  // namespace velmar
