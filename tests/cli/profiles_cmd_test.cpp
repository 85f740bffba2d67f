/*
 * Runs velmarctl's profiles and macros commands through RunVelmarctl and checks exit codes, output
 * and errors. The fixture gives each test a configuration folder and a data folder, passed as
 * --dir and --data, and reads or writes pro.dct directly as packed ProfileData records, so a test
 * can stage damaged data between runs and inspect what a command saved. Exit code 2 marks bad
 * usage and 1 a failure on the data or its folder. The last tests leave out --data and check how
 * the data folder is found from the texts and XDG_DATA_HOME.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/cli_run.h"
#include "model/macro.h"
#include "model/profile.h"
#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;

// A configuration folder (cfg.ini for sensor 0x3360 with its built-in table) and a data folder.
class ProfilesCommandTest : public ::testing::Test {
  protected:
    // 13152 is 0x3360, the sensor the listings later report.
    ProfilesCommandTest() { config.Write("cfg.ini", "[OPT]\nSensor=13152\n"); }
    // Prepends the fixture's folders, so every command reads and writes them.
    CliResult Run(std::vector<std::string> args) {
        std::vector<std::string> all = {"--dir", config.path().string(), "--data",
                                        data.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        return RunVelmarctl(all);
    }
    // Reads pro.dct as whole ProfileData records; the integer division drops any trailing part of
    // a record.
    std::vector<ProfileData> StoredProfiles() const {
        std::string file = data.Read("pro.dct");
        std::vector<ProfileData> out(file.size() / sizeof(ProfileData));
        std::memcpy(out.data(), file.data(), out.size() * sizeof(ProfileData));
        return out;
    }
    // Replaces pro.dct with exactly these records' bytes and nothing else.
    void Store(const std::vector<ProfileData>& profiles) const {
        data.Write("pro.dct", std::string(reinterpret_cast<const char*>(profiles.data()),
                                          profiles.size() * sizeof(ProfileData)));
    }

    TempDir config;
    TempDir data;
};

TEST_F(ProfilesCommandTest, InitCreatesFiveDefaultProfilesOnce) {
    // Before init the data folder is empty; the listing still succeeds, with current 0 and no
    // profiles.
    CliResult empty = Run({"profiles", "--json"});
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(json::parse(empty.out), (json{{"current", 0}, {"profiles", json::array()}}));

    CliResult init = Run({"profiles", "init"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string stored = data.Read("pro.dct");
    // 74240 bytes is the whole file init writes; StoredProfiles reads it as 40 records, of which
    // the listing shows five.
    ASSERT_EQ(stored.size(), 74240u);

    CliResult r = Run({"profiles", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    json doc = json::parse(r.out);
    ASSERT_EQ(doc["profiles"].size(), 5u);
    std::set<uint32_t> ids;
    for (const json& p : doc["profiles"]) {
        // The ids are collected to check below that the five are distinct and none is zero.
        ids.insert(p["Id"].get<uint32_t>());
        EXPECT_EQ(p["Magic"], kProfileMagic);
        EXPECT_EQ(p["Name"], "");
        EXPECT_EQ(p["KeyMode"], 0);
        EXPECT_EQ(p["Sensor"], 0x3360);
        // The rate is stored with its digits in hex: 0x500 is the rate 500 that the JSON form of a
        // new profile shows.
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
        // Each of the three key modes holds the same ten entries.
        const json matrix = {0xF011, 0xF112, 0xF213, 0xF414, 0xF315,
                             0x46,   0x137,  0x258,  0x159,  0x15A};
        EXPECT_EQ(p["Matrix"], json({matrix, matrix, matrix}));
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.count(0), 0u);

    CliResult again = Run({"profiles", "init"});
    EXPECT_EQ(again.exitCode, 0);
    // A second init succeeds and leaves the file byte for byte as it was.
    EXPECT_EQ(data.Read("pro.dct"), stored);

    CliResult text = Run({"profiles"});
    EXPECT_EQ(text.exitCode, 0);
    // The text listing counts profiles from 1 and writes ids in hex.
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

    // Profile 2 of the command is record index 1: its name and Id must survive the reset while its
    // DPI and key mode return to the defaults, and the change to record 0 must stay.
    CliResult r = Run({"profiles", "reset", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<ProfileData> after = StoredProfiles();
    EXPECT_EQ(FieldText(after[1].Name), u"Shooter");
    EXPECT_EQ(after[1].Id, profiles[1].Id);
    EXPECT_EQ(after[1].DPI[0].X, 1000);
    EXPECT_EQ(after[1].KeyMode, 0);
    EXPECT_EQ(after[0].DPI[0].X, 600);  // the others stay
    EXPECT_EQ(after[0].Id, untouched.Id);

    // Usage errors exit with 2: a number past 5, a word, no number, an unknown subcommand.
    EXPECT_EQ(Run({"profiles", "reset", "6"}).exitCode, 2);
    EXPECT_EQ(Run({"profiles", "reset", "x"}).exitCode, 2);
    EXPECT_EQ(Run({"profiles", "reset"}).exitCode, 2);
    EXPECT_EQ(Run({"profiles", "bogus"}).exitCode, 2);
    // A file of one record leaves profile 3 absent, which is a failure on the data, exit 1, not a
    // usage error.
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
    // mac.dct holds a single record, macro 0x777, which Key[0][2]'s 0x000777 matches as a number.
    data.Write("mac.dct", std::string(reinterpret_cast<const char*>(&m), sizeof m));

    // The command prints two key code errors yet exits 0 and still gives a matrix value for each
    // changed key.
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
    // With no terminating zero, the listing reads all 20 units of the name.
    for (char16_t& c : m[0].Name)
        c = u'n';  // no terminating zero
    m[0].Events[0].Set(true, 2, 0x04);
    m[0].Events[1].Set(false, 2, 0x04);
    // m[1] has no magic and is still listed.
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
    // Both buffers begin with the loop count as two bytes, high byte first: 1 gives 0001 here and
    // 0x0102 gives 0102 for m[1]; the rest of the buffer is written in hex to its full length.
    EXPECT_EQ(first["Buffer"], "000102048204" + std::string(244, '0'));
    EXPECT_EQ(first["BufferLength"], 7);
    // m[1] has no events, so its list is empty and the text form says "none".
    EXPECT_EQ(doc["macros"][1]["Events"], json::array());
    EXPECT_EQ(doc["macros"][1]["Buffer"].get<std::string>().substr(0, 6), "010200");

    CliResult text = Run({"macros"});
    EXPECT_EQ(text.exitCode, 0);
    // The events in the words `macro events` takes.
    EXPECT_NE(text.out.find("name \"nnnnnnnnnnnnnnnnnnnn\", loop 1, auto delay 1\n"
                            "  events: a down, 20ms, a up, 20ms\n"
                            "  device buffer (7): 000102048204\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  events: none\n"), std::string::npos) << text.out;
    // Any argument after macros is a usage error.
    EXPECT_EQ(Run({"macros", "extra"}).exitCode, 2);
}

namespace fs = std::filesystem;

// Collects names containing ".dct.", the mark of a save's temporary file such as
// .pro.dct.velmar-tmp-Ab12Cd.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.find(".dct.") != std::string::npos) names.push_back(n);
    }
    return names;
}

// A data file that is there but cannot be read is an error that names the file and the reason,
// never "nothing stored"; no command saves over it, and none hangs.
TEST_F(ProfilesCommandTest, UnreadableDataFilesAreErrorsAndStayAsTheyAre) {
    // The other files hold profiles, so that each command gets as far as the odd file.
    ASSERT_EQ(Run({"profiles", "init"}).exitCode, 0);
    // Read once and copied, so no folder below needs an init of its own.
    const std::string profiles = data.Read("pro.dct");
    const struct {
        const char* file;
        std::vector<std::vector<std::string>> commands;
    } uses[] = {
        {"pro.dct",
         {{"profiles"},
          {"profiles", "--json"},
          {"profiles", "init"},
          {"profiles", "reset", "1"},
          {"apply"}}},
        {"mac.dct", {{"macros"}, {"macros", "--json"}, {"profiles"}, {"apply"}}},
        {"curid.dct", {{"profiles"}, {"apply"}}},
    };
    // Each kind of odd file is tried at each data file, in a fresh folder, and every command that
    // reads that file runs against it.
    for (const OddFile& odd : OddFiles()) {
        for (const auto& use : uses) {
            TempDir folder;
            if (std::string(use.file) != "pro.dct") folder.Write("pro.dct", profiles);
            const fs::path at = folder.path() / use.file;
            odd.make(at);
            // Taken before any command runs, to show afterwards that none replaced or changed the
            // file.
            const std::string before = DescribePath(at);
            for (const auto& command : use.commands) {
                std::vector<std::string> args = {"--dir", config.path().string(), "--data",
                                                 folder.path().string()};
                args.insert(args.end(), command.begin(), command.end());
                const std::string what = std::string(use.file) + " is " + odd.kind + ", " +
                                         command[0] + (command.size() > 1 ? " " + command[1] : "");
                // The timeout makes a command that blocks on the odd file fail the test instead of
                // hanging it.
                CliResult r = RunVelmarctl(args, {}, 20);
                ASSERT_FALSE(r.timedOut) << what;
                EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.out << r.err;
                // The error must name both the file's path and the odd kind's reason.
                EXPECT_NE(r.err.find(at.string()), std::string::npos) << what << ": " << r.err;
                EXPECT_NE(r.err.find(odd.reason), std::string::npos) << what << ": " << r.err;
                EXPECT_EQ(r.out.find("no profiles stored"), std::string::npos) << what;
                EXPECT_EQ(DescribePath(at), before) << what;
                EXPECT_TRUE(TemporaryFiles(folder.path()).empty()) << what;
            }
        }
    }
}

// A file whose size is not a whole number of records is listed, with a warning.
TEST_F(ProfilesCommandTest, CutFilesAreListedWithAWarning) {
    ASSERT_EQ(Run({"profiles", "init"}).exitCode, 0);
    const std::string full = data.Read("pro.dct");
    // A cut at 1000 bytes still lists one profile, and the warning gives the path and the byte
    // count.
    data.Write("pro.dct", full.substr(0, 1000));
    CliResult r = Run({"profiles", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["profiles"].size(), 1u);
    const std::string path = (data.path() / "pro.dct").string();
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1000 bytes"), std::string::npos) << r.err;

    // 300 bytes of 0x01 is a cut mac.dct; macros still succeeds and warns with its size.
    data.Write("mac.dct", std::string(300, '\1'));
    CliResult macros = Run({"macros"});
    ASSERT_EQ(macros.exitCode, 0) << macros.err;
    EXPECT_NE(macros.err.find("300 bytes"), std::string::npos) << macros.err;

    // Whole files say nothing.
    data.Write("pro.dct", full);
    // An empty file holds zero whole records, so it gives no warning either.
    data.Write("mac.dct", "");
    CliResult whole = Run({"profiles"});
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.err, "");
}

// The temporary file of a save that was killed is never read as data, and the next save of the
// file removes it.
TEST_F(ProfilesCommandTest, LeftoversOfAKilledSaveAreNeitherReadNorKept) {
    // The leftover holds a profile with the right magic, so listing zero profiles shows it was not
    // read at all, not merely refused as damaged.
    ProfileData p{};
    p.Magic = kProfileMagic;
    p.Id = 0x123456;
    data.Write(".pro.dct.velmar-tmp-Ab12Cd",
               std::string(reinterpret_cast<const char*>(&p), sizeof p));
    // A leftover of mac.dct, which saving pro.dct must leave alone.
    data.Write(".mac.dct.velmar-tmp-x9Y8z7", "stale");
    CliResult list = Run({"profiles", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(json::parse(list.out)["profiles"].size(), 0u);

    // init saves pro.dct, and that save clears pro.dct's leftovers.
    ASSERT_EQ(Run({"profiles", "init"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(data.path() / ".pro.dct.velmar-tmp-Ab12Cd"));
    // Only the saved file's own leftovers go.
    EXPECT_TRUE(fs::exists(data.path() / ".mac.dct.velmar-tmp-x9Y8z7"));
}

TEST(DataCommands, NeedADataFolder) {
    TempDir config;
    config.Write("cfg.ini", "[OPT]\nSensor=13152\n");
    // text.xml names no data folder here.
    config.Write("text.xml", "<texts><config><tc_title>Velmar</tc_title></config></texts>");
    // text.xml has a title but no tc_appdata, so without --data no folder can be found even with
    // XDG_DATA_HOME set.
    for (const char* command : {"profiles", "macros"}) {
        CliResult r = RunVelmarctl({"--dir", config.path().string(), command},
                                   {"XDG_DATA_HOME=" + config.path().string()});
        EXPECT_EQ(r.exitCode, 1) << command;
        // The error points the user to --data.
        EXPECT_NE(r.err.find("--data"), std::string::npos) << r.err;
    }
}

// The data folder's name from the texts is one folder name inside the data root: a name with a
// path separator or ".." is refused as an empty one is, and nothing is made outside.
TEST(DataCommands, TheDataFolderNameIsOneFolder) {
    TempDir config;
    config.Write("cfg.ini", "[OPT]\nSensor=13152\n");
    TempDir home;
    // Deep enough that "../../x" still lands inside the temporary home.
    const fs::path root = home.path() / "user" / "share";
    fs::create_directories(root);
    // Each name is empty, climbs, names the current folder, holds a separator of either kind or is
    // absolute; each must be refused.
    for (const char* name : {"", "../../x", "..", ".", "a/b", "/abs", "a\\b", "x/.."}) {
        config.Write("text.xml", std::string("<texts><config><tc_appdata>") + name +
                                     "</tc_appdata></config></texts>");
        CliResult r = RunVelmarctl({"--dir", config.path().string(), "profiles", "init"},
                                   {"XDG_DATA_HOME=" + root.string()});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_NE(r.err.find("no data folder is known"), std::string::npos) << name << r.err;
        // Nothing was made below the temporary home but the data root.
        std::set<std::string> made;
        for (const auto& e : fs::recursive_directory_iterator(home.path()))
            made.insert(e.path().string());
        // The only entries under home are user and user/share, both made above.
        EXPECT_EQ(made, (std::set<std::string>{root.parent_path().string(), root.string()}))
            << name;
    }
}

TEST(DataCommands, DefaultDataFolderComesFromTheShippedTexts) {
    TempDir home;
    std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path().string()};
    // With no --dir, the shipped texts name the data folder, Velmar, under XDG_DATA_HOME.
    CliResult init = RunVelmarctl({"profiles", "init"}, env);
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Velmar" / "pro.dct"));
    CliResult list = RunVelmarctl({"profiles", "--json"}, env);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The second run finds the five profiles init made in that folder.
    EXPECT_EQ(json::parse(list.out)["profiles"].size(), 5u);
}

}  // namespace
}  // namespace velmar::test
