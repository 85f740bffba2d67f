#include "model/profile_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/sensors.h"
#include "model/key_codes.h"
#include "model/profile.h"
#include "model_fixture.h"

namespace velmar::test {
namespace {

using ProfileCheckTest = ModelTest;

// A new profile of every sensor passes; so does one the lighting page set to each of its modes.
TEST_F(ProfileCheckTest, ProfilesTheProgramMakesPass) {
    for (int i = 0; i < kSensorCount; ++i) {
        const int sensor = BuiltInSensorCfg(i).SensorCode;
        SCOPED_TRACE(sensor);
        UseSensor(sensor);
        ProfileData p;
        ASSERT_TRUE(NewProfile(&p));
        EXPECT_EQ(ProfileProblems(p), std::vector<std::string>{});
    }
    struct Lighting {
        SwRgbSettings sw;
        NrRgbSettings nr;
    } pageModes[] = {
        {{2, 0, 0, 0}, {8, 2, 10}},  // fixed on, full brightness
        {{2, 0, 0, 0}, {2, 2, 5}},   // breathing, the longest period
        {{4, 10, 10, 0}, {4, 2, 15}},
        {{8, 1, 0, 0}, {8, 2, 1}},
    };
    for (const Lighting& l : pageModes) {
        ProfileData p;
        ASSERT_TRUE(NewProfile(&p));
        p.swRGB = l.sw;
        p.nrRGB = l.nr;
        EXPECT_EQ(ProfileProblems(p), std::vector<std::string>{}) << int(l.sw.Mode);
    }
}

TEST_F(ProfileCheckTest, EveryFieldTheMouseCannotTakeIsNamed) {
    struct Case {
        const char* what;
        std::function<void(ProfileData&)> change;
        std::vector<std::string> problems;
    } cases[] = {
        {"a sensor no sensor has",
         [](ProfileData& p) { p.Sensor = 0x1234; },
         {"sensor 0x1234 is none of the sensors"}},
        {"every stage disabled",
         [](ProfileData& p) {
             for (DpiStage& s : p.DPI)
                 s.bDisable = 1;
         },
         {"no DPI stage is enabled"}},
        {"lighting bytes 0xFF",
         [](ProfileData& p) {
             p.swRGB = {0xFF, 0xFF, 0xFF, 0xFF};
             p.nrRGB = {0xFF, 0xFF, 0xFF};
         },
         {"lighting mode 255 is none of 1, 2, 4 and 8",
          "second lighting mode 255 is none of 2, 4 and 8",
          "second lighting fixed byte is 255, not 2"}},
        {"parameters past their lists",
         [](ProfileData& p) {
             p.swRGB = {4, 11, 0, 0};
             p.nrRGB = {2, 2, 6};
         },
         {"lighting parameter 1 is 11; the lighting mode 4 takes 1 to 10",
          "lighting parameter 2 is 0; the lighting mode 4 takes 1 to 10",
          "second lighting parameter is 6; the second lighting mode 2 takes 1 to 5"}},
        {"a parameter the mode lacks",
         [](ProfileData& p) {
             p.swRGB = {8, 3, 3, 0};
         },
         {"lighting parameter 2 is 3; the lighting mode 8 has none (0)"}},
        {"functions the table lacks or the mouse has no code for",
         [](ProfileData& p) {
             p.Key[1][2].dwFunID = 0x0A000000;
             p.Key[0][0].dwFunID = 0x03000099;  // no multimedia code
             p.Key[2][4].dwFunID = 0x080000A3;  // shift: a function without a code
             p.Key[2][5].dwFunID = 0x05000001;
         },
         {"button 1 of key mode 1: key code 0x03000099 is no function",
          "button 3 of key mode 2: key code 0x0a000000 is no function",
          "button 5 of key mode 3: function 0x080000a3 has no code the mouse knows",
          "button 6 of key mode 3: key code 0x05000001 is no function"}},
        {"every kind of function the button page gives",
         [](ProfileData& p) {
             p.Key[0][1] = {0x020000A1, {}, 2, 0, {0x01, 0x41, 0x42, 0}, {}};
             p.Key[0][2] = {0x020000A0, {}, 3, 0, {0, 0x41, 0, 0}, {}};
             p.Key[0][3] = {0x03000026, {}, 4, 0, {}, {}};
             p.Key[0][4] = {0x04000030, {}, 5, 0, {}, {}};
             p.Key[0][5] = {0x05000000, {}, 6, 0x99, {}, {}};  // the macro is not looked at
             p.Key[0][6] = {0x080000A4, {}, 7, 0, {}, {3, 2, 0xF0, 0}};
             p.Key[0][7] = {0, {}, 8, 0, {}, {}};  // off
             p.Key[0][8] = {0x080000AB, {}, 9, 0, {}, {}};
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileData p;
        ASSERT_TRUE(NewProfile(&p));
        c.change(p);
        EXPECT_EQ(ProfileProblems(p), c.problems);
    }
}

}  // namespace
}  // namespace velmar::test
