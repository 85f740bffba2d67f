#include <gtest/gtest.h>

#include <cstring>

#include "config/sensors.h"
#include "model/profile.h"
#include "model_fixture.h"
#include "platform/log.h"

namespace velmar::test {
namespace {

using ProfileTest = ModelTest;

TEST_F(ProfileTest, NewProfileForSensor3360HasTheBuiltInDefaults) {
    ProfileData p;
    std::memset(&p, 0xCD, sizeof p);
    ASSERT_TRUE(NewProfile(&p));
    EXPECT_EQ(p.Magic, kProfileMagic);
    EXPECT_EQ(p.Id, 0xDB5E2Cu);  // drawn at 13:45:30.300
    EXPECT_EQ(FieldText(p.Name), u"");
    EXPECT_EQ(p.KeyMode, 0);
    EXPECT_EQ(p.ReportRate, 0x500);
    EXPECT_EQ(p.Sensor, 0x3360);
    EXPECT_EQ(p.XYSeparate, 0);
    const int dpi[] = {1000, 1600, 2000, 4000, 6000, 8000};
    const uint32_t colours[] = {0x0000FF, 0xFF0000, 0x00FF00, 0xFF0080, 0x03C6FA, 0x6A03FA};
    for (int i = 0; i < kDpiStages; ++i) {
        EXPECT_EQ(p.DPI[i].X, dpi[i]) << i;
        EXPECT_EQ(p.DPI[i].Y, 0) << i;
        EXPECT_EQ(p.DPI[i].Color, colours[i]) << i;
        EXPECT_EQ(p.DPI[i].bDisable, 0) << i;
    }
    for (const auto& mode : p.Key)
        EXPECT_EQ(std::memcmp(mode, DefaultKeyTable, sizeof DefaultKeyTable), 0);
    EXPECT_EQ(p.swRGB.Mode, 2);
    EXPECT_EQ(p.swRGB.Parameter1, 0);
    EXPECT_EQ(p.swRGB.Parameter2, 0);
    EXPECT_EQ(p.nrRGB.Mode, 2);
    EXPECT_EQ(p.nrRGB.Fixed, 2);
    EXPECT_EQ(p.nrRGB.Parameter, 1);
    EXPECT_EQ(p.WinMouse.WheelLines, 3);
    EXPECT_EQ(p.WinMouse.DoubleClickTime, 550);
    EXPECT_EQ(p.WinMouse.PointerSpeed, 10);
    EXPECT_EQ(p.WinMouse.EnhancePrecision, 1);
    EXPECT_EQ(p.WinMouse.Trails, 0);
    // Every reserved byte is zero.
    for (uint8_t b : p.reserved1)
        ASSERT_EQ(b, 0);
    for (uint8_t b : p.reserved2)
        ASSERT_EQ(b, 0);
    for (uint8_t b : p.reserved3)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(p.swRGB.reserved, 0);
    EXPECT_FALSE(NewProfile(nullptr));
}

TEST_F(ProfileTest, DefaultKeyTableFollowsTheSensorDescriptors) {
    const int32_t tops[] = {116, 159, 202, 245};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(DefaultKeyTable[k].rcKey[1], tops[k]);
        EXPECT_EQ(DefaultKeyTable[k].rcKey[3], tops[k] + 30);
        EXPECT_EQ(DefaultKeyTable[k].rcKey[0], 90);
        EXPECT_EQ(DefaultKeyTable[k].rcKey[2], 224);
    }
    EXPECT_EQ(DefaultKeyTable[0].dwFunID, 0x01000011u);
    EXPECT_EQ(DefaultKeyTable[0].MatrixPos, 1);
    EXPECT_EQ(DefaultKeyTable[5].dwFunID, 0x080000AAu);
    EXPECT_EQ(DefaultKeyTable[9].MatrixPos, 10);

    MessageBoxRecorder boxes;  // one descriptor of eight is reported as too few
    UseSensor(0x3360, "[SENSOR_3360]\nKEYH=20\nK1=8,a9,7\n");
    EXPECT_EQ(DefaultKeyTable[1].rcKey[1], 116 + 50);
    EXPECT_EQ(DefaultKeyTable[0].dwFunID, 0x080000A9u);
    EXPECT_EQ(DefaultKeyTable[0].MatrixPos, 7);
    EXPECT_EQ(DefaultKeyTable[0].dwMacroID, 0u);
}

TEST_F(ProfileTest, NewTimeIdWaitsThenFormsTheTimeStamp) {
    EXPECT_EQ(NewTimeId(), 0xDB5E2Cu);
    EXPECT_EQ(clock.SleptTotal(), 10u);
    clock.SetLocalTime({2026, 3, 2, 17, 45, 30, 290, 1});
    EXPECT_EQ(NewTimeId(), 0x1B5E2Cu);  // the hour counts modulo 16
    EXPECT_NE(NewTimeId(), NewTimeId());
}

TEST_F(ProfileTest, NewIdentitiesNeverRepeatOneOfTheList) {
    // A stored profile made at the same time of another day holds the identity the clock gives.
    auto stored = std::make_unique<ProfileData>();
    stored->Id = 0xDB5E2C;
    ProfileList.push_back(std::move(stored));
    ProfileData p;
    ASSERT_TRUE(NewProfile(&p));
    EXPECT_NE(p.Id, 0xDB5E2Cu);
    EXPECT_EQ(p.Id, 0xDB5E36u);  // drawn again 10 ms later

    // Midnight gives identity 0, which marks an empty slot.
    clock.SetLocalTime({2026, 3, 2, 23, 59, 59, 990, 1});
    ASSERT_TRUE(NewProfile(&p));
    EXPECT_NE(p.Id, 0u);
}

TEST_F(ProfileTest, ResetKeepsIdentityAndNameAndRestoresTheRest) {
    ProfileData p;
    ASSERT_TRUE(NewProfile(&p));
    ProfileData fresh = p;
    SetFieldText(p.Name, u"Sniper");
    p.KeyMode = 2;
    p.reserved1[10] = 7;
    p.reserved2[3] = 9;
    p.Key[1][4].dwFunID = 0x020000A0;
    p.Key[1][4].stCombo[1] = 0x41;
    p.ReportRate = 0x125;
    p.XYSeparate = 1;
    p.DPI[2].Y = 3200;
    p.DPI[5].bDisable = 1;
    p.swRGB.Mode = 8;
    p.WinMouse.Trails = 7;
    p.reserved3[0] = 1;
    const uint32_t id = p.Id;
    ResetProfile(p);
    EXPECT_EQ(p.Id, id);
    EXPECT_EQ(FieldText(p.Name), u"Sniper");
    SetFieldText(p.Name, u"");
    EXPECT_EQ(std::memcmp(&p, &fresh, sizeof p), 0);
}

TEST_F(ProfileTest, RebaseMovesProfilesToAnotherSensorKeepingTheirOwnSettings) {
    auto p = std::make_unique<ProfileData>();
    ASSERT_TRUE(NewProfile(p.get()));
    SetFieldText(p->Name, u"Work");
    p->KeyMode = 1;
    p->Key[2][0].dwFunID = 0x080000A2;
    p->swRGB.Mode = 4;
    p->WinMouse.PointerSpeed = 15;
    p->XYSeparate = 1;
    p->DPI[0].Y = 1234;
    const uint32_t id = p->Id;
    ProfileListType kept;
    kept.push_back(std::move(p));
    UseSensor(0x3610, "[SENSOR_3610]\nDR=1000\n");  // empties the list
    ProfileList = std::move(kept);
    RebaseProfiles(0x3610);
    const ProfileData& r = *ProfileList[0];
    EXPECT_EQ(r.Id, id);
    EXPECT_EQ(FieldText(r.Name), u"Work");
    EXPECT_EQ(r.KeyMode, 0);
    EXPECT_EQ(r.Key[2][0].dwFunID, 0x01000011u);
    EXPECT_EQ(r.Sensor, 0x3610);
    EXPECT_EQ(r.ReportRate, 1000);
    EXPECT_EQ(r.DPI[0].X, 1000);
    EXPECT_EQ(r.DPI[5].X, 4000);
    EXPECT_EQ(r.DPI[0].Y, 1234);  // Y is not touched
    EXPECT_EQ(r.XYSeparate, 0);
    EXPECT_EQ(r.swRGB.Mode, 4);
    EXPECT_EQ(r.WinMouse.PointerSpeed, 15);
}

TEST_F(ProfileTest, ApplySensorDefaultsForAnUnknownSensorKeepsTheStages) {
    ProfileData p;
    ASSERT_TRUE(NewProfile(&p));
    p.XYSeparate = 1;
    ApplySensorDefaults(p, 0x1234);
    EXPECT_EQ(p.DPI[0].X, 1000);
    EXPECT_EQ(p.XYSeparate, 0);
    EXPECT_EQ(p.Sensor, 0x1234);
}

TEST_F(ProfileTest, DumpConfigWritesTheDebugLinesOnlyWithALogLevel) {
    ProfileData p;
    ASSERT_TRUE(NewProfile(&p));
    LogRecorder log;
    DumpConfig(p);
    EXPECT_TRUE(log.entries().empty());
    LogInit(1);
    p.swRGB.Mode = 9;
    DumpConfig(p);
    const std::vector<std::string> expected = {
        "-------------Cfg---------------",
        "ReportRate = 0x500",
        "DPI[0]: X=1000, Y=0, Color=0x0000ff, bDisable=0",
        "DPI[1]: X=1600, Y=0, Color=0xff0000, bDisable=0",
        "DPI[2]: X=2000, Y=0, Color=0x00ff00, bDisable=0",
        "DPI[3]: X=4000, Y=0, Color=0xff0080, bDisable=0",
        "DPI[4]: X=6000, Y=0, Color=0x03c6fa, bDisable=0",
        "DPI[5]: X=8000, Y=0, Color=0x6a03fa, bDisable=0",
        "nrRGB.Mode= 2 (Breathe), nrRGB.Parameter= 1",
        "swRGB.Mode= 9 (), swRGB.Parameter1= 0, swRGB.Parameter2= 0",
    };
    EXPECT_EQ(log.entries(), expected);
}

TEST(ProfileFields, NamesAreCutAtTheirField) {
    char16_t field[kNameChars];
    for (char16_t& c : field)
        c = u'x';  // no terminating zero, as a damaged file may hold
    EXPECT_EQ(FieldText(field), std::u16string(20, u'x'));
    SetFieldText(field, u"a name longer than nineteen characters");
    EXPECT_EQ(FieldText(field), u"a name longer than ");
    EXPECT_EQ(field[19], u'\0');
    SetFieldText(field, u"ab");
    EXPECT_EQ(field[5], u'\0');
}

}  // namespace
}  // namespace velmar::test
