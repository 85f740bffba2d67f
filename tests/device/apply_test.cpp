#include "device/apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/options.h"
#include "config/sensors.h"
#include "device/device_blocks.h"
#include "device/usb_driver.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "platform/pointer_settings.h"
#include "platform/window_message.h"
#include "sim_fixture.h"

namespace velmar::test {
namespace {

constexpr uint32_t kMacroFun = 0x05000000;
constexpr uint8_t kPassword[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};

uint32_t KeyEntry(const uint8_t* key, int mode, int entry) {
    const uint8_t* at = key + 1025 + (mode * 10 + entry) * 4;
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

std::vector<uint8_t> Bytes(const uint8_t* from, size_t n) {
    return std::vector<uint8_t>(from, from + n);
}

// The simulated mouse, found by the driver as the program finds it, a profile for the
// configured sensor, the pointer settings recorded, and the fake clock counting the waits.
class ApplyTest : public SimFakeClockTest {
  protected:
    void SetUp() override {
        SimFakeClockTest::SetUp();
        ASSERT_EQ(SimReset(), 1);
        ASSERT_EQ(SimSetPassword(kPassword), 1);
        previousPointer_ = platform::SetPointerSettings(&pointer_);
        UseSensor(0x3360);
    }
    void TearDown() override {
        platform::SetPointerSettings(previousPointer_);
        SimFakeClockTest::TearDown();
    }

    // Options naming the sensor (the log on), the mouse reporting it, and a fresh profile.
    void UseSensor(int code, const std::string& extra = "") {
        core_.dir().Write("cfg.ini",
                          "[OPT]\nDebug=1\nSensor=" + std::to_string(code) + "\n" + extra);
        platform::SetExeFolder(core_.dir().folder());
        ASSERT_TRUE(LoadOptions());
        BuildDefaultKeyTable();
        ResetMacroList();
        static const int kTypes[][2] = {{0x3360, 6}, {0x3610, 7}};
        for (auto [sensor, type] : kTypes)
            if (sensor == code) {
                ASSERT_EQ(SimSetSensorType(type), 1);
            }
        profile_ = ProfileData{};
        ASSERT_TRUE(NewProfile(&profile_));
        ASSERT_TRUE(driver_.LoadDeviceLibrary(0));
        ASSERT_TRUE(driver_.FindDev());
        before_ = Mouse();
    }

    MacroRecord& AddMacro(uint32_t id, int mode = 0) {
        MacroRecord m{};
        m.Magic = kMacroMagic;
        m.Id = id;
        m.Mode = mode;
        m.LoopCount = 1;
        m.Events[0].Set(true, 2, uint8_t(0x04 + id % 20));
        m.Events[1].Set(false, 2, uint8_t(0x04 + id % 20));
        AddMacroCopy(&m);
        return *MacroList.back();
    }
    void AssignMacro(int mode, int button, uint32_t macroId) {
        KeyAssignment& k = profile_.Key[mode][button];
        k.dwFunID = kMacroFun;
        k.dwMacroID = macroId;
    }

    // Runs the sequence; the waits it took land in slept_ and sleeps_.
    bool Apply(platform::WindowHandle window = 0) {
        const uint64_t total = clock_.SleptTotal();
        const uint64_t count = clock_.SleepCount();
        bool result = ApplySettings(&profile_, window, &driver_);
        slept_ = clock_.SleptTotal() - total;
        sleeps_ = clock_.SleepCount() - count;
        return result;
    }

    std::vector<std::string> LogWith(const std::string& fragment) const {
        std::vector<std::string> out;
        for (const std::string& e : log_.entries())
            if (e.find(fragment) != std::string::npos) out.push_back(e);
        return out;
    }

    platform::RecordingPointerSettings pointer_;
    platform::PointerSettings* previousPointer_ = nullptr;
    CUSBDriver driver_;
    ProfileData profile_{};
    SimMouseState before_{};
    uint64_t slept_ = 0;
    uint64_t sleeps_ = 0;
};

TEST_F(ApplyTest, DpiStagesForSensor3610) {
    struct Case {
        const char* name;
        int32_t dpi[6];
        int disabled;  // stage number 1..6, 0 for none
        int32_t xySeparate;
        std::vector<uint8_t> bytes70to88;
    } cases[] = {
        {"six enabled stages",
         {400, 800, 1600, 2000, 4000, 6400},
         0,
         0,
         {0x06, 0x70, 0x01, 0x01, 0x02, 0x05, 0x06, 0x0B, 0x0E, 0x81, 0x82, 0, 0, 0, 0, 0, 0, 0,
          0}},
        {"stage 6 disabled",
         {400, 800, 1600, 2000, 4000, 6400},
         6,
         0,
         {0x05, 0x70, 0x01, 0x01, 0x02, 0x05, 0x06, 0x0B, 0x8E, 0x81, 0x82, 0, 0, 0, 0, 0, 0, 0,
          0}},
        {"values outside the list, one disabled",
         {400, 1234, 800, 1600, 2000, 9999},
         6,
         0,
         {0x05, 0x70, 0x01, 0x01, 0x00, 0x02, 0x05, 0x06, 0x80, 0x81, 0x82, 0, 0, 0, 0, 0, 0, 0,
          0}},
        {"X and Y separate",
         {400, 800, 1600, 2000, 4000, 6400},
         2,
         1,
         {0x05, 0x71, 0x01, 0x01, 0x82, 0x05, 0x06, 0x0B, 0x0E, 0x81, 0x82, 0x0E, 0x8B, 0x06, 0x05,
          0x02, 0x01, 0x81, 0x82}},
    };
    UseSensor(0x3610);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 6; ++i) {
            profile_.DPI[i].X = c.dpi[i];
            profile_.DPI[i].Y = c.dpi[5 - i];
            profile_.DPI[i].bDisable = (i + 1 == c.disabled);
        }
        profile_.XYSeparate = c.xySeparate;
        ASSERT_TRUE(Apply());
        SimMouseState st = Mouse();
        // Byte 72 (the active stage) is the mouse's own and sits between count and codes.
        std::vector<uint8_t> expected = c.bytes70to88;
        expected[2] = before_.general[72];
        EXPECT_EQ(Bytes(st.general + 70, 19), expected);
        GeneralBlockInfo info = DecodeGeneralBlock(GeneralBlock(st.general), nullptr);
        EXPECT_EQ(info.SensorCode, 0x3610);
    }
}

TEST_F(ApplyTest, GeneralBlockKeepsTheMouseBytesItDoesNotOwn) {
    profile_.ReportRate = 0x250;
    profile_.swRGB = {4, 0x33, 0x44, 0};
    profile_.nrRGB = {0x18, 2, 0x27};  // only the low four bits of each go out
    profile_.DPI[0].Color = 0x00123456;
    profile_.DPI[5].Color = 0x00ABCDEF;
    ASSERT_TRUE(Apply());
    SimMouseState st = Mouse();

    EXPECT_EQ(st.general[7], 0x20 | (before_.general[7] & 0x0F));
    EXPECT_EQ(Bytes(st.general + 92, 4), (std::vector<uint8_t>{0x48, 0x33, 0x44, 0x72}));
    EXPECT_EQ(Bytes(st.general + 99, 3), (std::vector<uint8_t>{0x56, 0x34, 0x12}));
    EXPECT_EQ(Bytes(st.general + 114, 3), (std::vector<uint8_t>{0xEF, 0xCD, 0xAB}));
    EXPECT_EQ(st.general[70] >> 4, before_.general[70] >> 4);
    EXPECT_EQ(st.general[71] >> 4, 6);

    // Everything outside the owned bytes is the mouse's own, the password included.
    auto owned = [](size_t i) {
        return i == 7 || (i >= 70 && i <= 71) || (i >= 73 && i <= 88) || (i >= 92 && i <= 95) ||
               (i >= 99 && i <= 116);
    };
    for (size_t i = 0; i < kGeneralBlockSize; ++i)
        if (!owned(i)) {
            EXPECT_EQ(st.general[i], before_.general[i]) << "byte " << i;
        }
    EXPECT_EQ(Bytes(st.general + 147, 6), Bytes(kPassword, 6));

    // The key block carries the password copy at its end.
    ASSERT_TRUE(st.hasKey);
    EXPECT_EQ(Bytes(st.key + 1145, 6), Bytes(kPassword, 6));
    EXPECT_EQ(st.writes[kGeneralReportId], 1u);
    EXPECT_EQ(st.writes[kKeyReportId], 1u);
}

TEST_F(ApplyTest, ReportRates) {
    const std::pair<int32_t, int> rates[] = {{0x125, 1}, {0x250, 2}, {0x500, 3}, {0x1000, 4}};
    for (auto [rate, code] : rates) {
        profile_.ReportRate = rate;
        ASSERT_TRUE(Apply()) << std::hex << rate;
        EXPECT_EQ(Mouse().general[7] >> 4, code) << std::hex << rate;
    }
    // A rate the mouse lacks sends nothing and says nothing.
    SimMouseState sent = Mouse();
    for (int32_t rate : {0, 1000, 0x2000}) {
        profile_.ReportRate = rate;
        EXPECT_FALSE(Apply()) << rate;
    }
    SimMouseState st = Mouse();
    EXPECT_EQ(st.writes[kGeneralReportId], sent.writes[kGeneralReportId]);
    EXPECT_EQ(st.writes[kKeyReportId], sent.writes[kKeyReportId]);
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ApplyTest, KeyMatricesAndKeyMode) {
    // A left click on matrix position 1 and nothing else in key mode 1.
    for (KeyAssignment& k : profile_.Key[0])
        k.dwFunID = 0;
    profile_.Key[0][0] = DefaultKeyTable[0];
    profile_.KeyMode = 1;
    ASSERT_TRUE(Apply());
    SimMouseState st = Mouse();
    ASSERT_TRUE(st.hasKey);
    EXPECT_EQ(st.key[1024], 2);
    std::vector<uint32_t> mode1;
    for (int e = 0; e < 10; ++e)
        mode1.push_back(KeyEntry(st.key, 0, e));
    EXPECT_EQ(mode1, (std::vector<uint32_t>{0xF011, 0x152, 0x153, 0x154, 0x155, 0x156, 0x157, 0x158,
                                            0x159, 0x15A}));
    // Modes 2 and 3 hold the default buttons, as the model converts them.
    for (int m = 1; m < 3; ++m) {
        uint32_t expected[10];
        ConvertKeyMode(profile_.Key[m], expected);
        for (int e = 0; e < 10; ++e)
            EXPECT_EQ(KeyEntry(st.key, m, e), expected[e]) << m << "/" << e;
    }
    EXPECT_EQ(Bytes(st.key, 1024), std::vector<uint8_t>(1024, 0));  // no macros

    profile_.KeyMode = 2;
    ASSERT_TRUE(Apply());
    EXPECT_EQ(Mouse().key[1024], 3);
    EXPECT_EQ(DecodeKeyBlock(KeyBlock(Mouse().key), GeneralBlock(Mouse().general)).KeyMode, 3);
}

TEST_F(ApplyTest, OneMacroOnTwoButtonsFillsOneSlot) {
    MacroRecord& macro = AddMacro(0x4242);
    AssignMacro(0, 2, 0x4242);  // button 3 of key mode 1
    AssignMacro(1, 4, 0x4242);  // button 5 of key mode 2
    ASSERT_TRUE(Apply());
    SimMouseState st = Mouse();

    uint8_t encoded[kMacroBufferSize];
    EncodeMacroBuffer(macro, encoded);
    EXPECT_EQ(Bytes(st.key, 128), Bytes(encoded, 128));
    EXPECT_EQ(Bytes(st.key + 128, 1024 - 128), std::vector<uint8_t>(1024 - 128, 0));
    // Repeat mode 0, buffer 1, at positions 3 and 5.
    EXPECT_EQ(KeyEntry(st.key, 0, 2), 0x1193u);
    EXPECT_EQ(KeyEntry(st.key, 1, 4), 0x1195u);
    EXPECT_EQ(macro.BufferID, 0);
    EXPECT_EQ(LogWith("New Assign Buffer_ID= 1").size(), 1u);
    EXPECT_EQ(LogWith("Key[1][4] Set To Macro 0x00004242, Macro_Buffer_ID=1").size(), 1u);
}

// An apply on a thread of its own is given a copy of the macros: every byte it sends comes from
// the copy, also the repeat mode in the key matrix, whatever the program's list says meanwhile.
TEST_F(ApplyTest, AGivenMacroListIsTheOnlyOneRead) {
    AddMacro(0x4242, 2);
    AssignMacro(0, 2, 0x4242);
    MacroListType copy;
    copy.push_back(std::make_unique<MacroRecord>(*MacroList.back()));
    MacroList.back()->Mode = 0;  // the macro page changes the program's macro meanwhile
    ASSERT_TRUE(ApplySettings(&profile_, 0, &driver_, nullptr, &copy));
    const SimMouseState st = Mouse();
    EXPECT_EQ(KeyEntry(st.key, 0, 2) & 0xFFF, (MacroModeBit(2) << 8 | 0x90) + 3);
    uint8_t encoded[kMacroBufferSize];
    EncodeMacroBuffer(*copy.back(), encoded);
    EXPECT_EQ(Bytes(st.key, 128), Bytes(encoded, 128));
}

TEST_F(ApplyTest, MacroPlacement) {
    // Nine different macros on the first eight buttons of modes 1 and 2: eight buffers, in the
    // order they are met; the ninth button carries no buffer number.
    for (uint32_t i = 0; i < 9; ++i) {
        AddMacro(0x100 + i, int(i % 3));
        AssignMacro(int(i / 8), int(i % 8), 0x100 + i);
    }
    // A stale buffer number from a stored macro is not trusted.
    MacroList[3]->BufferID = 5;
    // Buttons 9 and 10 never carry macros; a macro missing from the list is skipped; a stored
    // position outside the matrix is refused with a warning.
    AssignMacro(2, 8, 0x100);
    AssignMacro(2, 0, 0xDEAD);
    AssignMacro(2, 1, 0x101);
    profile_.Key[2][1].MatrixPos = 11;
    ASSERT_TRUE(Apply());
    SimMouseState st = Mouse();

    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t encoded[kMacroBufferSize];
        EncodeMacroBuffer(*MacroList[i], encoded);
        EXPECT_EQ(Bytes(st.key + i * 128, 128), Bytes(encoded, 128)) << "slot " << i;
        const uint32_t entry = KeyEntry(st.key, int(i / 8), int(i % 8));
        EXPECT_EQ(entry >> 12 & 0xF, i + 1) << "macro " << i;
        EXPECT_EQ(entry & 0xFFF, (MacroModeBit(int(i % 3)) << 8 | 0x90) + i % 8 + 1);
    }
    EXPECT_EQ(KeyEntry(st.key, 1, 0) >> 12 & 0xF, 0u);  // the ninth macro
    EXPECT_EQ(KeyEntry(st.key, 2, 8) >> 12 & 0xF, 0u);  // button 9 is not looked at
    EXPECT_EQ(LogWith("Key[2][0] Set To Macro NULL").size(), 1u);
    // The missing macro has no device code either, which the key mode conversion reports.
    EXPECT_EQ(boxes_.boxes(), (std::vector<RecordedBox>{{"Invaild key code", "Error"},
                                                        {"Matrix inx warning", "Warning"}}));
    for (const auto& m : MacroList)
        EXPECT_EQ(m->BufferID, 0);
}

TEST_F(ApplyTest, ProgressAndWaits) {
    platform::MessageRecorder window;
    ASSERT_TRUE(Apply(window.handle()));
    using PM = platform::PostedMessage;
    EXPECT_EQ(window.messages(), (std::vector<PM>{{1067, 20, 0}, {1067, 70, 0}, {1067, 100, 0}}));
    EXPECT_EQ(slept_, 20u + 100u + 500u);
    EXPECT_EQ(sleeps_, 3u);
    EXPECT_TRUE(LogWith("hWnd is invalidate").empty());

    // Without a window: no progress and no closing wait.
    ASSERT_TRUE(Apply(0xBAD));
    EXPECT_EQ(slept_, 20u + 100u);
    EXPECT_EQ(LogWith("hWnd is invalidate").size(), 1u);
    EXPECT_EQ(window.messages().size(), 3u);
}

TEST_F(ApplyTest, LogsTheSequenceWithoutThePassword) {
    AddMacro(0x77);
    AssignMacro(0, 3, 0x77);
    ASSERT_TRUE(Apply());
    for (const char* line :
         {"-------------Cfg---------------", "-------KeyMode1", "-------KeyMode3",
          "Matrix[2][9] = 0x", "-------After convert over--------", "LED: ", "DPI: ",
          "Key[0][3] Set To Macro 0x00000077, Macro_Buffer_ID=0", "Matrix[0][3] = 0x00001194"})
        EXPECT_FALSE(LogWith(line).empty()) << line;
    EXPECT_EQ(LogWith("-------KeyMode2").size(), 2u);
    // Both dumps of the general block show the password as "**".
    for (const char* prefix : {"General(Load): ", "General(Save): "}) {
        std::vector<std::string> lines = LogWith(prefix);
        ASSERT_EQ(lines.size(), 5u) << prefix;  // 153 bytes, 32 a line
        EXPECT_EQ(lines[0].rfind(std::string("\n") + prefix, 0), 0u);
        EXPECT_NE(lines[4].find("** ** ** ** ** ** "), std::string::npos) << lines[4];
    }
    for (const std::string& e : log_.entries()) {
        std::string lower = e;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(lower.find("a1 b2"), std::string::npos) << e;
        EXPECT_EQ(lower.find("e5 f6"), std::string::npos) << e;
    }
}

TEST_F(ApplyTest, SensorMismatch) {
    ASSERT_EQ(SimSetSensorType(7), 1);  // the mouse now says 0x3610
    ASSERT_FALSE(Apply());
    EXPECT_EQ(boxes_.boxes(),
              (std::vector<RecordedBox>{{"Sensor unmatch: dev=0x3610, cfg=0x3360", "Error"}}));
    SimMouseState st = Mouse();
    EXPECT_EQ(st.writes[kGeneralReportId], 0u);
    EXPECT_FALSE(st.hasKey);

    AppOptions.GoWithNoDev = 1;  // lenient: the sensor is not checked
    EXPECT_TRUE(Apply());
    EXPECT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_TRUE(Mouse().hasKey);
}

TEST_F(ApplyTest, RunsOnAWorkerThread) {
    // As the apply worker runs it: boxes and progress come from that thread.
    profile_.Key[0][0].dwFunID = 0x07000001;  // a function the mouse has no code for
    platform::MessageRecorder window;
    bool result = false;
    std::thread worker([&] { result = ApplySettings(&profile_, window.handle(), &driver_); });
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(window.messages().size(), 3u);
    EXPECT_EQ(boxes_.boxes(), (std::vector<RecordedBox>{{"Invaild key code", "Error"}}));
    EXPECT_EQ(KeyEntry(Mouse().key, 0, 0), 0x151u);
}

TEST_F(ApplyTest, RefusesWithoutDriverOrProfile) {
    EXPECT_FALSE(ApplySettings(nullptr, 0, &driver_));
    EXPECT_FALSE(ApplySettings(&profile_, 0, nullptr));
    profile_.Id = 0;
    EXPECT_FALSE(ApplySettings(&profile_, 0, &driver_));
    EXPECT_EQ(Mouse().reads[kGeneralReportId], before_.reads[kGeneralReportId]);
    EXPECT_TRUE(log_.entries().size() > 0);
    EXPECT_TRUE(LogWith("hWnd is invalidate").empty());
}

struct FaultCase {
    const char* name;
    int count, kinds, after;  // SimFailNext
    bool lenient;
    bool result;
    bool generalWritten, keyWritten;
    std::vector<std::string> logged;
    uint64_t slept;  // the sequence's waits and the retries' (no progress window)
};

TEST_F(ApplyTest, TransferFaults) {
    const std::string getErr = "Get general data error, err=0x";
    const std::string setGenErr = "Set general data error, err=0x";
    const std::string keyErr = "Set mode1 matrix error, err=0x";
    const FaultCase cases[] = {
        {"read fails",
         3,
         SIM_FAIL_GET,
         0,
         false,
         false,
         false,
         false,
         {"GetCommand err=", getErr},
         600},
        {"read fails twice", 2, SIM_FAIL_GET, 0, false, true, true, true, {}, 400 + 120},
        {"general write fails",
         3,
         SIM_FAIL_SET,
         0,
         false,
         false,
         false,
         false,
         {"SendCommand err=", setGenErr},
         20 + 600},
        {"key write fails",
         3,
         SIM_FAIL_SET,
         1,
         false,
         false,
         true,
         false,
         {"SendCommand err=", keyErr},
         120 + 600},
        {"key write fails twice", 2, SIM_FAIL_SET, 1, false, true, true, true, {}, 120 + 400},
        {"lenient, general write fails",
         3,
         SIM_FAIL_SET,
         0,
         true,
         true,
         false,
         true,
         {setGenErr},
         20 + 600 + 100},
        {"lenient, key write fails",
         3,
         SIM_FAIL_SET,
         1,
         true,
         true,
         true,
         false,
         {keyErr},
         120 + 600},
        // The mouse's bytes were never read: neither block is written, and the run still ends.
        {"lenient, read fails",
         3,
         SIM_FAIL_GET,
         0,
         true,
         true,
         false,
         false,
         {getErr, "the general data block is not written", "the key data block is not written"},
         600 + 100},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SimReset(), 1);
        ASSERT_EQ(SimSetPassword(kPassword), 1);
        AppOptions.GoWithNoDev = c.lenient;
        AddMacro(0x55);
        AssignMacro(0, 2, 0x55);
        ASSERT_EQ(SimFailNext(c.count, c.kinds, c.after), 1);
        const size_t logBefore = log_.entries().size();

        EXPECT_EQ(Apply(), c.result);
        SimMouseState st = Mouse();
        EXPECT_EQ(st.writes[kGeneralReportId], c.generalWritten ? 1u : 0u);
        EXPECT_EQ(st.writes[kKeyReportId], c.keyWritten ? 1u : 0u);
        EXPECT_EQ(st.hasKey != 0, c.keyWritten);
        if (c.keyWritten) {
            EXPECT_EQ(Bytes(st.key + 1145, 6), Bytes(kPassword, 6));
        }
        EXPECT_EQ(slept_, c.slept);
        std::vector<std::string> entries = log_.entries();
        entries.erase(entries.begin(), entries.begin() + long(logBefore));
        for (const std::string& fragment : c.logged)
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
                return e.find(fragment) != std::string::npos;
            })) << fragment;
        EXPECT_EQ(MacroList.back()->BufferID, 0);
        ResetMacroList();
        SimFailNext(0, SIM_FAIL_GET | SIM_FAIL_SET, 0);
    }
}

// A mouse that answers a read badly (part of the block, another report, nothing at all) must
// never get that answer back: the zeros of a short answer would land on its password.
TEST_F(ApplyTest, ABadAnswerIsAFailedReadAndNothingIsWrittenBack) {
    struct Case {
        const char* name;
        int kind, length, count;
        bool result;
    } cases[] = {
        {"short answer", SIM_READ_FAULT_SHORT, 100, SIM_FAULT_UNLIMITED, false},
        {"another report number", SIM_READ_FAULT_WRONG_ID, 0, SIM_FAULT_UNLIMITED, false},
        {"no answer", SIM_READ_FAULT_NO_ANSWER, 0, SIM_FAULT_UNLIMITED, false},
        {"two short answers, then a whole one", SIM_READ_FAULT_SHORT, 100, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SimReset(), 1);
        ASSERT_EQ(SimSetPassword(kPassword), 1);
        ASSERT_EQ(SimSetReadFault(c.kind, c.length, c.count), 1);
        const SimMouseState before = Mouse();
        EXPECT_EQ(Apply(), c.result);
        const SimMouseState after = Mouse();
        EXPECT_EQ(after.writes[kGeneralReportId], c.result ? 1u : 0u);
        EXPECT_EQ(after.writes[kKeyReportId], c.result ? 1u : 0u);
        EXPECT_EQ(Bytes(after.general + 147, 6), Bytes(kPassword, 6));
        if (c.result) {
            EXPECT_EQ(Bytes(after.key + 1145, 6), Bytes(kPassword, 6));
        } else {
            EXPECT_EQ(Bytes(after.general, kGeneralBlockSize),
                      Bytes(before.general, kGeneralBlockSize));
            EXPECT_TRUE(log_.Contains("Get general data error"));
        }
        ASSERT_EQ(SimSetReadFault(SIM_READ_FAULT_NONE, 0, SIM_FAULT_UNLIMITED), 1);
    }
}

TEST_F(ApplyTest, LenientWithoutAMouse) {
    UseSensor(0x3360, "GoWithNoDev=1\n");
    ASSERT_EQ(SimSetPlugged(0), 1);
    driver_.FindDev();  // as the program does on removal: the handles are closed
    platform::MessageRecorder window;
    EXPECT_TRUE(Apply(window.handle()));
    EXPECT_EQ(window.messages().size(), 3u);
    EXPECT_EQ(LogWith("GetCommand err=").size(), 1u);
    EXPECT_EQ(LogWith("Get general data error, err=0x").size(), 1u);
    // Without any mouse the writes are still attempted, and fail with their own entries and
    // retry waits.
    EXPECT_EQ(LogWith("Set general data error, err=0x").size(), 1u);
    EXPECT_EQ(LogWith("Set mode1 matrix error, err=0x").size(), 1u);
    EXPECT_EQ(slept_, 600u + 20u + 600u + 100u + 600u + 500u);
    ASSERT_EQ(SimSetPlugged(1), 1);
    EXPECT_EQ(Mouse().writes[kGeneralReportId], 0u);
    EXPECT_FALSE(Mouse().hasKey);
}

TEST_F(ApplyTest, PointerSettingsWrittenOnlyWhereTheyDiffer) {
    struct Case {
        const char* name;
        bool failReads;
        WinMouseSettings want;
        std::vector<std::string> writes;
    } cases[] = {
        {"all equal", false, {3, 550, 10, 1, 0}, {}},
        {"two differ", false, {5, 550, 12, 1, 0}, {"WheelLines=5", "PointerSpeed=12"}},
        {"acceleration off", false, {3, 550, 10, 0, 0}, {"Mouse=0,0,0"}},
        {"unreadable",
         true,
         {3, 550, 10, 1, 0},
         {"DoubleClickTime=550", "WheelLines=3", "Mouse=6,10,1", "PointerSpeed=10", "Trails=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RecordingPointerSettings rec;
        rec.doubleClickTime = 550;
        rec.wheelLines = 3;
        rec.mouse = platform::MouseAcceleration{6, 10, 1};
        rec.speed = 10;
        rec.trails = 0;
        rec.failReads = c.failReads;
        platform::SetPointerSettings(&rec);
        ApplyWinMouse(c.want);
        EXPECT_EQ(rec.writes, c.writes);
    }
    platform::SetPointerSettings(&pointer_);

    // Apply hands the profile's settings over after the general block.
    profile_.WinMouse.PointerSpeed = 15;
    ASSERT_TRUE(Apply());
    EXPECT_NE(std::find(pointer_.writes.begin(), pointer_.writes.end(), "PointerSpeed=15"),
              pointer_.writes.end());
}

}  // namespace
}  // namespace velmar::test
