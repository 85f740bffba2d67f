/*
 * Tests the sensor records in SensorTable, which LoadOptions fills from built-in values and from
 * the [SENSOR_xxxx] sections of cfg.ini, and the lookups built on them: DPI lists and codes,
 * aliases, the type-to-code map and SelectSensor. SensorTest writes a cfg.ini whose [OPT] names
 * the sensor, appends the given section text, points the executable folder at the guard's folder
 * and loads, so every test reads freshly built records. Cfg then finds a record by its code, and
 * MessageBoxRecorder captures the boxes the loader raises.
 */
#include "config/sensors.h"

#include <gtest/gtest.h>

#include "config/options.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace velmar {
namespace {

class SensorTest : public ::testing::Test {
  protected:
    // The sensor is written in decimal, so 0x3360 becomes Sensor=13152, the form the [OPT] key is
    // read in.
    bool Load(const std::string& sensorSection, int sensor = 0x3360) {
        guard.dir().Write("cfg.ini",
                          "[OPT]\nSensor=" + std::to_string(sensor) + "\n" + sensorSection);
        platform::SetExeFolder(guard.dir().folder());
        return LoadOptions();
    }
    // Searches the table by code; when no record matches, it records a failure and returns the
    // first record, so the test continues without a dangling reference.
    const SensorCfg& Cfg(int code) {
        for (const SensorCfg& s : SensorTable)
            if (s.SensorCode == code) return s;
        ADD_FAILURE() << "no record " << code;
        return SensorTable[0];
    }
    test::CoreStateGuard guard;
    test::MessageBoxRecorder boxes;
};

// DpiToCode returns the 1-based position of a DPI in the sensor's list, or 0 when the DPI is not
// listed or the sensor is unknown: 400 is first for 0x3610, and 24000 is 21st for 0x3360.
// GetSenosr maps types 1 to 8 to codes; 0 and 9 give 0.
TEST(SensorLists, CodesAndLookups) {
    EXPECT_EQ(GetSensorDpiList(0x3360).size(), 21u);
    EXPECT_EQ(GetSensorDpiList(0x3610).size(), 14u);
    EXPECT_EQ(GetSensorDpiList(0x5050)[4], 1375);
    EXPECT_TRUE(GetSensorDpiList(0x1234).empty());
    EXPECT_EQ(DpiToCode(0x3610, 400), 1);
    EXPECT_EQ(DpiToCode(0x3610, 6400), 14);
    EXPECT_EQ(DpiToCode(0x3360, 24000), 21);
    EXPECT_EQ(DpiToCode(0x3360, 1100), 0);
    EXPECT_EQ(DpiToCode(0x1234, 800), 0);
    const int expected[] = {0, 0x5050, 0x3050, 0x9800, 0x3320, 0x3330, 0x3360, 0x3610, 0x3212, 0};
    for (int type = 0; type <= 9; ++type)
        EXPECT_EQ(GetSenosr(type), expected[type]) << type;
}

// Each call is logged with the resulting code in hex, including the unknown type 12, which gives
// 0x0.
TEST(SensorLists, GetSenosrLogsEveryCall) {
    test::CoreStateGuard guard;
    test::LogRecorder log;
    LogInit(1);
    GetSenosr(6);
    GetSenosr(12);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"GetSenosr: nSensor=0x3360, nValue=6",
                                                       "GetSenosr: nSensor=0x0, nValue=12"}));
}

// The table order differs from the type order of GetSenosr (0x3212 sits fourth here), and the
// default Sensor 0x3050 selects index 1.
TEST_F(SensorTest, NoFileGivesBuiltInRecordsInTableOrder) {
    platform::SetExeFolder(guard.dir().folder());
    ASSERT_TRUE(LoadOptions());
    const int order[] = {0x5050, 0x3050, 0x9800, 0x3212, 0x3320, 0x3330, 0x3360, 0x3610};
    for (int i = 0; i < kSensorCount; ++i) {
        const SensorCfg& s = SensorTable[i];
        EXPECT_EQ(s.SensorCode, order[i]);
        EXPECT_EQ(s.StageCount, 6);
        EXPECT_EQ(s.ModeCount, 3);
        EXPECT_EQ(s.KeyCount, 8);
        EXPECT_EQ(s.DpiRowPitch, 62);
        EXPECT_EQ(s.KeyRowGap, 13);
        EXPECT_EQ(s.DefaultRate, 0x500);
        EXPECT_EQ(s.Rates[3], 0x1000);
        EXPECT_EQ(s.DefaultColour[4], 0x03C6FA);
        EXPECT_EQ(s.KeyTable[0], 0x011101);
        EXPECT_EQ(s.KeyTable[5], 0x06AA08);
        EXPECT_EQ(s.KeyTable[9], 0x0AA208);
    }
    EXPECT_EQ(Cfg(0x9800).DefaultDpi[5], 8200);
    EXPECT_EQ(Cfg(0x3360).DefaultDpi[0], 1000);
    EXPECT_EQ(pSensorCfg, &SensorTable[1]);
}

// DM=4 takes four DPI values and twelve colour numbers, three per stage packed first-lowest, so
// 1,2,3 becomes 0x030201. The unlisted 1100 raises "Wrong dpi value", but it is still stored.
TEST_F(SensorTest, StagesAndColours) {
    ASSERT_TRUE(
        Load("[SENSOR_3360]\nDM=4\nDPI=800,1100,3200,24000\n"
             "DC=1,2,3,4,5,6,7,8,9,10,11,12\n"));
    const SensorCfg& s = Cfg(0x3360);
    EXPECT_EQ(boxes.boxes(), (std::vector<test::RecordedBox>{{"Wrong dpi value", "Warning"}}));
    const int32_t stages[6] = {800, 1100, 3200, 24000, 0, 0};  // stored even when not listed
    EXPECT_TRUE(std::equal(stages, stages + 6, s.DefaultDpi));
    EXPECT_EQ(s.DefaultColour[0], 0x030201);
    EXPECT_EQ(s.DefaultColour[3], 0x0C0B0A);
    EXPECT_EQ(s.DefaultColour[4], 0x03C6FA);  // beyond DM the built-in colours stay
    EXPECT_EQ(UsableStageCount(s), 4);
}

TEST_F(SensorTest, MismatchedCountsKeepBuiltIns) {
    struct Case {
        std::string section;
        int stage0;
        int colour0;
    } cases[] = {
        {"DM=6\nDPI=800,1600\n", 1000, 0x0000FF},
        {"DM=7\nDPI=800,1600,2000,3200,4000,5000,6000\nDC=1,1,1\n", 1000, 0x0000FF},
        {"DM=0\nDC=\n", 0, 0x0000FF},  // zero values match zero stages
        {"DM=-2\n", 1000, 0x0000FF},
        {"DM=1\nDPI=800\nDC=9,9,9\n", 800, 0x090909},
        {"DM=1431655763\nDC=1,2,3\n", 1000, 0x0000FF},  // three times it is no int
    };
    // Each case has a DPI or DC list whose length does not fit DM, so the built-in values are kept
    // without any box; the usable stage count stays within 0 to 6 either way.
    for (const Case& c : cases) {
        test::MessageBoxRecorder rec;
        ASSERT_TRUE(Load("[SENSOR_3360]\n" + c.section));
        const SensorCfg& s = Cfg(0x3360);
        EXPECT_EQ(s.DefaultDpi[0], c.stage0) << c.section;
        EXPECT_EQ(s.DefaultColour[0], c.colour0) << c.section;
        EXPECT_GE(UsableStageCount(s), 0);
        EXPECT_LE(UsableStageCount(s), 6);
        EXPECT_TRUE(rec.boxes().empty()) << c.section;
    }
}

// DPIALIAS needs 21 values, one for each position in the 0x3360 DPI list, and DpiAliasOf returns
// the alias at a DPI's position: 500 maps to 100 and 24000, the 21st, maps to 2100; an unlisted
// 777 gives 0.
TEST_F(SensorTest, Aliases) {
    std::string aliases21;
    for (int i = 1; i <= 21; ++i)
        aliases21 += std::to_string(i * 100) + (i < 21 ? "," : "");
    ASSERT_TRUE(Load("[SENSOR_3360]\nDPIALIAS=" + aliases21 + "\n"));
    EXPECT_EQ(DpiAliasOf(500), 100);
    EXPECT_EQ(DpiAliasOf(24000), 2100);
    EXPECT_EQ(DpiAliasOf(777), 0);

    // Three values raise "Wrong dpi alias num" and leave no aliases.
    ASSERT_TRUE(Load("[SENSOR_3360]\nDPIALIAS=1,2,3\n"));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Wrong dpi alias num"});
    EXPECT_EQ(DpiAliasOf(500), 0);

    // A zero alias ends the walk: later positions are never reached.
    std::string gap = "0";
    for (int i = 2; i <= 21; ++i)
        gap += "," + std::to_string(i);
    ASSERT_TRUE(Load("[SENSOR_3360]\nDPIALIAS=" + gap + "\n"));
    EXPECT_EQ(DpiAliasOf(800), 0);

    // Without a selected sensor, every lookup gives 0.
    pSensorCfg = nullptr;
    EXPECT_EQ(DpiAliasOf(500), 0);
}

// MDNUM must be a multiple of three, giving MDNUM/3 modes (9 gives 3), and KM an even number from
// 2 to 10, giving KM/2 keys. A load that breaks these rules fails without any box.
TEST_F(SensorTest, ModeAndKeyCountsDecideStartUp) {
    struct Case {
        std::string section;
        bool ok;
        int modes;
        int keys;
    } cases[] = {
        {"MDNUM=3\n", true, 1, 8},  {"MDNUM=6\n", true, 2, 8}, {"MDNUM=9\n", true, 3, 8},
        {"MDNUM=4\n", false, 0, 0}, {"KM=10\n", true, 3, 5},   {"KM=2\n", true, 3, 1},
        {"KM=18\n", false, 0, 0},   {"KM=7\n", false, 0, 0},   {"KM=0\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        test::MessageBoxRecorder rec;
        EXPECT_EQ(Load("[SENSOR_3360]\n" + c.section), c.ok) << c.section;
        if (c.ok) {
            EXPECT_EQ(Cfg(0x3360).ModeCount, c.modes);
            EXPECT_EQ(Cfg(0x3360).KeyCount, c.keys);
        }
        EXPECT_TRUE(rec.boxes().empty()) << c.section;
    }
    // A failure leaves the records after the broken one unread.
    ASSERT_FALSE(Load("[SENSOR_9800]\nMDNUM=1\n"));
    EXPECT_EQ(SensorTable[2].SensorCode, 0x9800);
    EXPECT_EQ(SensorTable[3].SensorCode, 0);
}

TEST_F(SensorTest, KeyDescriptors) {
    // Each K value is three hexadecimal numbers packed with the last in the high byte: 1,11,1
    // becomes 0x011101. Only two keys are given, which raises "Key num to small", and the built-in
    // entries stay for the rest.
    ASSERT_TRUE(Load("[SENSOR_3360]\nK1=1,11,1\nK2=1,13,2\n"));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Key num to small"});
    EXPECT_EQ(Cfg(0x3360).KeyTable[0], 0x011101);
    EXPECT_EQ(Cfg(0x3360).KeyTable[1], 0x021301);
    EXPECT_EQ(Cfg(0x3360).KeyTable[2], 0x031201);  // built-in 3 to 10 kept

    test::MessageBoxRecorder second;
    // A key with only two numbers raises "Key value error" and is stored as 0.
    ASSERT_TRUE(Load("[SENSOR_3360]\nK1=1,11\n"));
    EXPECT_EQ(second.texts(), (std::vector<std::string>{"Key value error", "Key num to small"}));
    EXPECT_EQ(Cfg(0x3360).KeyTable[0], 0);  // no function
    EXPECT_EQ(Cfg(0x3360).KeyTable[1], 0x021301);

    test::MessageBoxRecorder third;
    std::string all;
    for (int n = 1; n <= 10; ++n) {
        char line[32];
        // Ten keys, K1 to K10, raise no box; K10=2,4,a packs to 0x0A0402.
        std::snprintf(line, sizeof line, "K%d=2,4,%x\n", n, n);  // the values are hexadecimal
        all += line;
    }
    ASSERT_TRUE(Load("[SENSOR_3360]\n" + all));
    EXPECT_TRUE(third.boxes().empty());
    EXPECT_EQ(Cfg(0x3360).KeyTable[9], 0x0A0402);

    // K2 missing ends the reading even when K3 follows.
    test::MessageBoxRecorder fourth;
    ASSERT_TRUE(Load("[SENSOR_3360]\nKM=2\nK1=8,aa,6\nK3=1,11,1\n"));
    EXPECT_TRUE(fourth.boxes().empty());
    EXPECT_EQ(Cfg(0x3360).KeyTable[0], 0x06AA08);
    EXPECT_EQ(Cfg(0x3360).KeyTable[2], 0x031201);
}

// Sections for sensors other than the selected one are read as well; DR=293 is decimal, stored as
// 0x125.
TEST_F(SensorTest, SectionNamesAreLowerCaseHex) {
    ASSERT_TRUE(Load("[SENSOR_9800]\nDR=293\n[SENSOR_3050]\nDR=592\n", 0x3050));
    EXPECT_EQ(Cfg(0x9800).DefaultRate, 0x125);
    EXPECT_EQ(Cfg(0x3050).DefaultRate, 0x250);
}

// 0x1234 matches no record, so the load fails with a Warning and no sensor is selected.
TEST_F(SensorTest, UnknownSensorFails) {
    EXPECT_FALSE(Load("", 0x1234));
    EXPECT_EQ(pSensorCfg, nullptr);
    EXPECT_EQ(boxes.boxes(), (std::vector<test::RecordedBox>{{"pSensorCfg is null", "Warning"}}));
}

// SelectSensor sets both the option and the pointer; 0x3610 is the eighth record, and 0 clears
// both.
TEST_F(SensorTest, SelectSensorFollowsADevice) {
    ASSERT_TRUE(Load(""));
    SelectSensor(0x3610);
    EXPECT_EQ(AppOptions.Sensor, 0x3610);
    EXPECT_EQ(pSensorCfg, &SensorTable[7]);
    SelectSensor(0);
    EXPECT_EQ(pSensorCfg, nullptr);
    EXPECT_EQ(AppOptions.Sensor, 0);
}

}  // namespace
}  // namespace velmar
