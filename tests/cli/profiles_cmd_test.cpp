#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/cli_run.h"
#include "model/macro.h"
#include "model/profile.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;

// A configuration folder (cfg.ini for sensor 0x3360 with its built-in table) and a data folder.
class ProfilesCommandTest : public ::testing::Test {
  protected:
    ProfilesCommandTest() { config.Write("cfg.ini", "[OPT]\nSensor=13152\n"); }
    CliResult Run(std::vector<std::string> args) {
        std::vector<std::string> all = {"--dir", config.path().string(), "--data",
                                        data.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        return RunVelmarctl(all);
    }
    std::vector<ProfileData> StoredProfiles() const {
        std::string file = data.Read("pro.dct");
        std::vector<ProfileData> out(file.size() / sizeof(ProfileData));
        std::memcpy(out.data(), file.data(), out.size() * sizeof(ProfileData));
        return out;
    }
    void Store(const std::vector<ProfileData>& profiles) const {
        data.Write("pro.dct", std::string(reinterpret_cast<const char*>(profiles.data()),
                                          profiles.size() * sizeof(ProfileData)));
    }

    TempDir config;
    TempDir data;
};

TEST_F(ProfilesCommandTest, InitCreatesFiveDefaultProfilesOnce) {
    CliResult empty = Run({"profiles", "--json"});
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(json::parse(empty.out), (json{{"current", 0}, {"profiles", json::array()}}));

    CliResult init = Run({"profiles", "init"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string stored = data.Read("pro.dct");
    ASSERT_EQ(stored.size(), 74240u);

    CliResult r = Run({"profiles", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    json doc = json::parse(r.out);
    ASSERT_EQ(doc["profiles"].size(), 5u);
    std::set<uint32_t> ids;
    for (const json& p : doc["profiles"]) {
        ids.insert(p["Id"].get<uint32_t>());
        EXPECT_EQ(p["Magic"], kProfileMagic);
        EXPECT_EQ(p["Name"], "");
        EXPECT_EQ(p["KeyMode"], 0);
        EXPECT_EQ(p["Sensor"], 0x3360);
        EXPECT_EQ(p["ReportRate"], 0x500);
        EXPECT_EQ(p["XYSeparate"], 0);
        EXPECT_EQ(p["DPI"][0], (json{{"X", 1000}, {"Y", 0}, {"Color", 0xFF}, {"bDisable", 0}}));
        EXPECT_EQ(p["DPI"][5]["X"], 8000);
        EXPECT_EQ(p["WinMouse"], (json{{"WheelLines", 3},
                                       {"DoubleClickTime", 550},
                                       {"PointerSpeed", 10},
                                       {"EnhancePrecision", 1},
                                       {"Trails", 0}}));
        EXPECT_EQ(p["swRGB"], (json{{"Mode", 2}, {"Parameter1", 0}, {"Parameter2", 0}}));
        EXPECT_EQ(p["nrRGB"], (json{{"Mode", 2}, {"Fixed", 2}, {"Parameter", 1}}));
        ASSERT_EQ(p["Key"].size(), 3u);
        EXPECT_EQ(p["Key"][2][1], (json{{"dwFunID", 0x01000013},
                                        {"rcKey", {90, 159, 224, 189}},
                                        {"MatrixPos", 2},
                                        {"dwMacroID", 0},
                                        {"stCombo", {0, 0, 0, 0}},
                                        {"stFire", {0, 0, 0, 0}}}));
        const json matrix = {0xF011, 0xF112, 0xF213, 0xF414, 0xF315,
                             0x46,   0x137,  0x258,  0x159,  0x15A};
        EXPECT_EQ(p["Matrix"], json({matrix, matrix, matrix}));
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.count(0), 0u);

    CliResult again = Run({"profiles", "init"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(data.Read("pro.dct"), stored);

    CliResult text = Run({"profiles"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("profile 5: Id 0x"), std::string::npos) << text.out;
}

TEST_F(ProfilesCommandTest, ResetRestoresOneProfileAndKeepsItsName) {
    ASSERT_EQ(Run({"profiles", "init"}).exitCode, 0);
    std::vector<ProfileData> profiles = StoredProfiles();
    ASSERT_EQ(profiles.size(), 40u);
    const ProfileData untouched = profiles[0];
    SetFieldText(profiles[1].Name, u"Shooter");
    profiles[1].DPI[0].X = 500;
    profiles[1].KeyMode = 2;
    profiles[0].DPI[0].X = 600;
    Store(profiles);

    CliResult r = Run({"profiles", "reset", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<ProfileData> after = StoredProfiles();
    EXPECT_EQ(FieldText(after[1].Name), u"Shooter");
    EXPECT_EQ(after[1].Id, profiles[1].Id);
    EXPECT_EQ(after[1].DPI[0].X, 1000);
    EXPECT_EQ(after[1].KeyMode, 0);
    EXPECT_EQ(after[0].DPI[0].X, 600);  // the others stay
    EXPECT_EQ(after[0].Id, untouched.Id);

    EXPECT_EQ(Run({"profiles", "reset", "6"}).exitCode, 2);
    EXPECT_EQ(Run({"profiles", "reset", "x"}).exitCode, 2);
    EXPECT_EQ(Run({"profiles", "reset"}).exitCode, 2);
    EXPECT_EQ(Run({"profiles", "bogus"}).exitCode, 2);
    Store({profiles[0]});
    CliResult missing = Run({"profiles", "reset", "3"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no profile 3"), std::string::npos) << missing.err;
}

TEST_F(ProfilesCommandTest, MatricesUseTheStoredMacrosAndReportBadFunctions) {
    ASSERT_EQ(Run({"profiles", "init"}).exitCode, 0);
    std::vector<ProfileData> profiles = StoredProfiles();
    ProfileData& p = profiles[0];
    p.Key[0][2].dwFunID = 0x05000000;
    p.Key[0][2].dwMacroID = 0x000777;
    p.Key[1][3].dwFunID = 0x05000000;
    p.Key[1][3].dwMacroID = 0x000888;  // not stored
    p.Key[2][0].dwFunID = 0x080000A3;  // no device code
    p.KeyMode = 0x7FFFFFFF;            // damaged values are shown, never used as indexes
    p.Key[0][2].MatrixPos = -5;
    Store(profiles);
    MacroRecord m{};
    m.Magic = kMacroMagic;
    m.Id = 0x777;
    m.Mode = 1;
    m.LoopCount = 1;
    m.Events[0].Set(true, 2, 0x04);
    data.Write("mac.dct", std::string(reinterpret_cast<const char*>(&m), sizeof m));

    CliResult r = Run({"profiles", "--json"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Error: Invaild key code\nError: Invaild key code\n");
    json doc = json::parse(r.out);
    const json& first = doc["profiles"][0];
    EXPECT_EQ(first["KeyMode"], 0x7FFFFFFF);
    EXPECT_EQ(first["Matrix"][0][2], 0x293);
    EXPECT_EQ(first["Matrix"][1][3], 0x154);
    EXPECT_EQ(first["Matrix"][2][0], 0x151);
}

TEST_F(ProfilesCommandTest, MacrosShowTheirEventsAndDeviceBuffers) {
    MacroRecord m[2] = {};
    m[0].Magic = kMacroMagic;
    m[0].Id = 0xDB5E2C;
    m[0].bAutoDelay = 1;
    m[0].LoopCount = 1;
    for (char16_t& c : m[0].Name)
        c = u'n';  // no terminating zero
    m[0].Events[0].Set(true, 2, 0x04);
    m[0].Events[1].Set(false, 2, 0x04);
    m[1].Id = 5;
    m[1].LoopCount = 0x0102;
    data.Write("mac.dct", std::string(reinterpret_cast<const char*>(m), sizeof m));

    CliResult r = Run({"macros", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json doc = json::parse(r.out);
    ASSERT_EQ(doc["macros"].size(), 2u);
    const json& first = doc["macros"][0];
    EXPECT_EQ(first["Magic"], kMacroMagic);
    EXPECT_EQ(first["Id"], 0xDB5E2C);
    EXPECT_EQ(first["bAutoDelay"], 1);
    EXPECT_EQ(first["Mode"], 0);
    EXPECT_EQ(first["Name"], std::string(20, 'n'));
    EXPECT_EQ(first["BufferID"], 0);
    EXPECT_EQ(first["LoopCount"], 1);
    EXPECT_EQ(first["Events"], (json{{{"pressed", true}, {"delay", 2}, {"key", 4}},
                                     {{"pressed", false}, {"delay", 2}, {"key", 4}}}));
    EXPECT_EQ(first["Buffer"], "000102048204" + std::string(244, '0'));
    EXPECT_EQ(first["BufferLength"], 7);
    EXPECT_EQ(doc["macros"][1]["Events"], json::array());
    EXPECT_EQ(doc["macros"][1]["Buffer"].get<std::string>().substr(0, 6), "010200");

    CliResult text = Run({"macros"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("events: A\u2193 20ms A\u2191 20ms"), std::string::npos) << text.out;
    EXPECT_EQ(Run({"macros", "extra"}).exitCode, 2);
}

TEST(DataCommands, NeedADataFolder) {
    TempDir config;
    config.Write("cfg.ini", "[OPT]\nSensor=13152\n");
    // text.xml names no data folder here.
    config.Write("text.xml", "<texts><config><tc_title>Velmar</tc_title></config></texts>");
    for (const char* command : {"profiles", "macros"}) {
        CliResult r = RunVelmarctl({"--dir", config.path().string(), command},
                                   {"XDG_DATA_HOME=" + config.path().string()});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_NE(r.err.find("--data"), std::string::npos) << r.err;
    }
}

TEST(DataCommands, DefaultDataFolderComesFromTheShippedTexts) {
    TempDir home;
    std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path().string()};
    CliResult init = RunVelmarctl({"profiles", "init"}, env);
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Velmar" / "pro.dct"));
    CliResult list = RunVelmarctl({"profiles", "--json"}, env);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(json::parse(list.out)["profiles"].size(), 5u);
}

}  // namespace
}  // namespace velmar::test
