/*
 * Runs velmarctl's apply command, and the editing commands' --apply option, against a simulated
 * mouse, then reads the simulator's state back with velmar-sim show --json to see what reached the
 * device. Each test gets its own fixture, with fresh temporary directories for the simulator, the
 * configuration and the data. SetUp resets the simulator, gives it a password, writes cfg.ini and
 * lets `profiles init` create pro.dct, which it then reads as raw ProfileData records. Tests edit
 * those records and save them with StoreProfiles, or build .cjg files by hand, before running the
 * command. The checks cover JSON and text output, the simulator's per-block write counts, stored
 * files left unchanged, and refusals that never touch the mouse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/cli_run.h"
#include "lowerdev_sim.h"
#include "model/macro.h"
#include "model/profile.h"
#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;

// The password the simulator is given in SetUp and in every reset; one test checks that its bytes
// never show up in velmarctl's output.
constexpr uint8_t kPassword[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// velmarctl apply against a simulated mouse of the test's own, read back with velmar-sim.
class ApplyCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable is overwritten, not kept, so the Sim* calls below and the velmarctl and
        // velmar-sim runs all use this test's simulator directory.
        setenv("VELMAR_SIM_DIR", sim_.path().c_str(), 1);
        // An ASSERT in SetUp ends the test before its body runs, so no test starts against a
        // simulator that failed to reset.
        ASSERT_EQ(SimReset(), 1);
        ASSERT_EQ(SimSetPassword(kPassword), 1);
        // cfg.ini has no PSD line here; the test for a malformed password overwrites this file
        // with its own.
        config_.Write("cfg.ini", "[OPT]\nSensor=13152\n");
        ASSERT_EQ(Run({"profiles", "init"}).exitCode, 0);
        std::string file = data_.Read("pro.dct");
        // The integer division drops any trailing partial record, and the memcpy then copies only
        // whole records, so profiles_ never reads past the file's bytes.
        profiles_.resize(file.size() / sizeof(ProfileData));
        std::memcpy(profiles_.data(), file.data(), profiles_.size() * sizeof(ProfileData));
        // Tests index profiles_ up to [4] and rely on that slot holding a profile, hence both
        // asserts.
        ASSERT_GE(profiles_.size(), 5u);  // five used slots of the file
        ASSERT_NE(profiles_[4].Id, 0u);
    }
    // Unset so that a later test in the same process cannot pick up this test's simulator
    // directory, which is removed together with sim_.
    void TearDown() override { unsetenv("VELMAR_SIM_DIR"); }

    // --dir and --data come before the caller's words, so every run uses the fixture's
    // directories. The caller may still add global options after them, as some tests do with
    // --apply.
    CliResult Run(std::vector<std::string> args) {
        std::vector<std::string> all = {"--dir", config_.path().string(), "--data",
                                        data_.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        // No desktop: the pointer settings of the machine running the tests stay as they are.
        return RunVelmarctl(all, {"VELMAR_DEVICE_LIB=" + (BinDir() / "libLowerdevSim.so").string(),
                                  "XDG_CURRENT_DESKTOP="});
    }
    // A failed show is recorded without stopping the test, and its output is parsed anyway.
    json Shown() {
        ProgramResult shown = RunVelmarSim({"show", "--json"});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        return json::parse(shown.out);
    }
    // Builds a macro with one key pressed in event 0 and released in event 1, repeated twice by
    // LoopCount. The id must match the dwMacroID of the button that uses it.
    static MacroRecord Macro(uint32_t id, uint8_t key) {
        MacroRecord m{};
        m.Magic = kMacroMagic;
        m.Id = id;
        m.LoopCount = 2;
        m.Events[0].Set(true, 2, key);
        m.Events[1].Set(false, 2, key);
        return m;
    }
    // Makes a byte string of n raw bytes. It is used both to write structs to files and to compare
    // files with structs byte for byte.
    static std::string Raw(const void* p, size_t n) {
        return std::string(static_cast<const char*>(p), n);
    }
    // Writes every record back in the layout SetUp read, so that velmarctl sees the test's edits.
    void StoreProfiles() {
        data_.Write("pro.dct", Raw(profiles_.data(), profiles_.size() * sizeof(ProfileData)));
    }

    TempDir sim_;
    TempDir config_;
    // sim_, config_ and data_ are separate directories, so the simulator's files, cfg.ini and the
    // .dct files never mix.
    TempDir data_;
    // The records of pro.dct as SetUp read them. Tests edit them in memory and save them only
    // through StoreProfiles.
    std::vector<ProfileData> profiles_;
};

TEST_F(ApplyCommand, AppliesTheCurrentProfileWithTheStoredMacros) {
    ProfileData& p = profiles_[2];
    // Button 3 of the first key mode gets function 0x05000000 and macro 0x99, the id of the macro
    // written to mac.dct below.
    p.Key[0][2].dwFunID = 0x05000000;
    p.Key[0][2].dwMacroID = 0x99;
    p.DPI[5].bDisable = 1;
    StoreProfiles();
    MacroRecord macro = Macro(0x99, 0x04);
    data_.Write("mac.dct", Raw(&macro, sizeof macro));
    // curid.dct holds just the profile's 4-byte Id, which makes slot 3 the current profile.
    data_.Write("curid.dct", Raw(&p.Id, 4));

    // With no --profile or --file, apply takes the current profile, so "source" is "current".
    CliResult r = Run({"apply", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json out = json::parse(r.out);
    EXPECT_EQ(out["source"], "current");
    EXPECT_EQ(out["profile"]["Id"], p.Id);
    // The progress steps reported through the run; FailuresAndUsage shows that they stop at 70
    // when the key block fails.
    EXPECT_EQ(out["progress"], json({20, 70, 100}));
    EXPECT_EQ(out["result"], true);
    EXPECT_EQ(out["generalWritten"], true);
    EXPECT_EQ(out["keyWritten"], true);

    // What the mouse holds is what velmarctl says it sent.
    json shown = Shown();
    EXPECT_EQ(shown["general"], out["general"]);
    EXPECT_EQ(shown["key"], out["key"]);
    // One write each to the two blocks the simulator counts under "4" and "6".
    EXPECT_EQ(shown["writes"], json({{"4", 1}, {"6", 1}}));
    EXPECT_EQ(shown["general"]["StageCount"], 5);
    EXPECT_EQ(shown["general"]["DpiCodes"][5].get<int>() & 0x80, 0x80);
    // The mouse holds 0x1193 for the macro button, not the stored function code.
    EXPECT_EQ(shown["key"]["Matrix"][0][2], 0x1193);
    // The first 17 characters are the first six bytes of macro buffer 0 as spaced hex.
    EXPECT_EQ(shown["key"]["Macros"][0].get<std::string>().substr(0, 17), "00 02 02 04 82 04");
    EXPECT_EQ(shown["key"]["PasswordCopyMatches"], true);
    // The password's bytes, printed as hex, must not appear in the output.
    EXPECT_EQ(r.out.find("11 22 33"), std::string::npos);

    // Applying changes no stored file.
    EXPECT_EQ(data_.Read("mac.dct"), Raw(&macro, sizeof macro));
    // Applying leaves both the macro file and the profile file exactly as they were written.
    EXPECT_EQ(data_.Read("pro.dct"), Raw(profiles_.data(), profiles_.size() * sizeof(ProfileData)));

    // The text form names the result.
    r = Run({"apply", "--profile", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("result:   applied"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("matrix 1: 0000f011 0000f112 00001193"), std::string::npos) << r.out;
}

// velmarctl sets a key combination on button 4, DPI stage 2 and a macro on button 5, each applied
// in the same run: the simulated mouse holds them, as the stored profile does.
TEST_F(ApplyCommand, EditingCommandsApplyWhatTheySet) {
    CliResult r = Run({"set", "button", "4", "key", "ctrl+shift+k", "--apply"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("profile 1, key mode 1, button 4: key ctrl+shift+k\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("result:   applied"), std::string::npos) << r.out;
    // K (HID 0x0e) with left Ctrl and Shift (0x03) at matrix position 4.
    EXPECT_EQ(Shown()["key"]["Matrix"][0][3], 0x000E0364);

    r = Run({"set", "dpi", "2", "3200", "--apply"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Shown()["general"]["DpiCodes"][1], 10);  // 3200 is the sensor's tenth value

    ASSERT_EQ(Run({"macro", "new", "Dash", "a down, 20ms, a up, 20ms"}).exitCode, 0);
    // Global options may come after the subcommand's own words, and the lower-case "dash" still
    // finds the macro named "Dash".
    r = Run({"--apply", "--json", "set", "button", "5", "macro", "dash"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json out = json::parse(r.out);
    EXPECT_EQ(out["changes"], json({"profile 1, key mode 1, button 5: macro Dash"}));
    EXPECT_EQ(out["saved"], json({"pro.dct"}));
    EXPECT_EQ(out["apply"]["result"], true);
    const json shown = Shown();
    // Button 4's key combination survives the two later applies.
    EXPECT_EQ(shown["key"]["Matrix"][0][3], 0x000E0364);
    EXPECT_EQ(shown["key"]["Matrix"][0][4], 0x1195);  // the macro in buffer 1, position 5
    EXPECT_EQ(shown["key"]["Macros"][0].get<std::string>().substr(0, 17), "00 01 02 04 82 04");
    EXPECT_EQ(shown["general"]["DpiCodes"][1], 10);
    EXPECT_EQ(shown["writes"], json({{"4", 3}, {"6", 3}}));
    EXPECT_EQ(shown["key"], out["apply"]["key"]);

    // A refusal applies nothing; a change whose apply fails stays saved and says so.
    const std::string stored = data_.Read("pro.dct");
    r = Run({"set", "button", "1", "back", "--apply"});
    EXPECT_EQ(r.exitCode, 1);
    // The refused change sent nothing, so the write counts stay at 3.
    EXPECT_EQ(Shown()["writes"], json({{"4", 3}, {"6", 3}}));
    EXPECT_EQ(data_.Read("pro.dct"), stored);
    // With the mouse unplugged, the next change is saved but cannot be applied.
    ASSERT_EQ(SimSetPlugged(0), 1);
    r = Run({"set", "rate", "1000", "--apply"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("profile 1: report rate 1000 Hz"), std::string::npos) << r.out;
    // The failed apply does not undo the save, so pro.dct differs from the copy.
    EXPECT_NE(data_.Read("pro.dct"), stored);
}

TEST_F(ApplyCommand, AppliesAProfileFileWithItsOwnMacros) {
    // A copy, so the fixture's records and pro.dct stay as they were.
    ProfileData p = profiles_[0];
    p.KeyMode = 2;
    p.Key[1][4].dwFunID = 0x05000000;
    p.Key[1][4].dwMacroID = 0x1234;
    // A .cjg file here is 3808 bytes, with the profile at offset 0 and its macro at offset 1856.
    std::string file(3808, '\0');
    std::memcpy(file.data(), &p, sizeof p);
    MacroRecord macro = Macro(0x1234, 0x05);
    macro.BufferID = 7;  // a stale buffer number travels with the file; it is not trusted
    std::memcpy(file.data() + 1856, &macro, sizeof macro);
    std::filesystem::path path = data_.Write("mine.cjg", file);

    CliResult r = Run({"apply", "--file", path.string(), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json shown = Shown();
    // The file's KeyMode 2 appears on the mouse as 3.
    EXPECT_EQ(shown["key"]["KeyMode"], 3);
    EXPECT_EQ(shown["key"]["Matrix"][1][4], 0x1195);
    EXPECT_EQ(shown["key"]["Macros"][0].get<std::string>().substr(0, 17), "00 02 02 05 82 05");
    // The file's macro is sent to the mouse without being stored in mac.dct.
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "mac.dct"));

    // Files that are not profile files are refused before the mouse is touched.
    const std::string shortFile = data_.Write("short.cjg", file.substr(0, 3000)).string();
    std::string badMagic = file;
    badMagic[0] = 0;
    const std::string wrong = data_.Write("wrong.cjg", badMagic).string();
    for (const std::string& bad : {shortFile, wrong, (data_.path() / "none.cjg").string()}) {
        r = Run({"apply", "--file", bad});
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    }
    // Key mode 3 is outside the range a file may hold.
    p.KeyMode = 3;
    std::memcpy(file.data(), &p, sizeof p);
    r = Run({"apply", "--file", data_.Write("mode.cjg", file).string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("key mode 3 is not one of 0, 1 and 2"), std::string::npos) << r.err;
    // Still the single write per block from the first apply in this test, so none of the refused
    // files reached the mouse.
    EXPECT_EQ(Shown()["writes"], json({{"4", 1}, {"6", 1}}));
}

// A profile file is checked before the mouse is touched: every setting the mouse would get as a
// code it does not know is named in one message, not one box per button.
TEST_F(ApplyCommand, AProfileFileWithUnknownSettingsIsRefusedInOneMessage) {
    ProfileData p = profiles_[0];
    p.Sensor = 0x7777;
    for (DpiStage& s : p.DPI)
        s.bDisable = 1;
    p.swRGB = {0xFF, 0xFF, 0xFF, 0};
    p.nrRGB = {0xFF, 0xFF, 0xFF};
    // Keys are counted mode by mode, so exactly the first 22 get the bad code. The message
    // therefore runs from button 1 of key mode 1 to button 2 of key mode 3.
    for (int m = 0; m < kKeyModes; ++m)
        for (int k = 0; k < kKeysPerMode; ++k)
            if (m * kKeysPerMode + k < 22) p.Key[m][k].dwFunID = 0x0A000000;
    std::string file(3808, '\0');
    std::memcpy(file.data(), &p, sizeof p);
    const std::string path = data_.Write("bad.cjg", file).string();

    const CliResult r = Run({"apply", "--file", path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // No per-key message of that form may appear; the faults are reported only in the combined
    // line.
    EXPECT_EQ(r.err.find("Invaild key code"), std::string::npos) << r.err;
    const std::string head = "velmarctl: " + path +
                             ": This profile has settings the mouse does not know: sensor 0x7777 "
                             "is none of the sensors; no DPI stage is enabled; lighting mode 255 "
                             "is none of 1, 2, 4 and 8; second lighting mode 255 is none of 2, 4 "
                             "and 8; second lighting fixed byte is 255, not 2; button 1 of key "
                             "mode 1: key code 0x0a000000 is no function; ";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_NE(r.err.find("; button 2 of key mode 3: key code 0x0a000000 is no function\n"),
              std::string::npos)
        << r.err;
    // The whole report is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // An empty object: nothing was written to the simulator at all.
    EXPECT_EQ(Shown()["writes"], json::object());
}

// The profile's name from a file reaches the terminal with its control characters shown.
TEST_F(ApplyCommand, TheNameOfAProfileFileIsPrintedWithControlCharactersShown) {
    ProfileData p = profiles_[0];
    // An ESC sequence, a non-ASCII letter and the C1 control U+0085.
    SetFieldText(p.Name, u"\x1b[2J\u00c5se\u0085");
    std::string file(3808, '\0');
    std::memcpy(file.data(), &p, sizeof p);
    const std::string path = data_.Write("named.cjg", file).string();
    const CliResult r = Run({"apply", "--file", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Control characters are shown as \x escapes, while Å is printed as it is.
    EXPECT_NE(r.out.find("\"\\x1b[2J\u00c5se\\x85\""), std::string::npos) << r.out;
    // No raw ESC byte reaches the terminal.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// Usage errors exit with 2 and runtime failures with 1. The later parts check partial writes, the
// default current profile and a missing mouse.
TEST_F(ApplyCommand, FailuresAndUsage) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"apply", "--profile"}, 2, "usage"},
        {{"apply", "--profile", "x"}, 2, "profile number"},
        {{"apply", "--profile", "1", "--file", "f"}, 2, "not both"},
        {{"apply", "extra"}, 2, "usage"},
        {{"apply", "--profile", "6"}, 1, "there is no profile 6"},
    };
    for (const Case& c : cases) {
        CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }

    // The key block cannot be written: the general block went out, the result is a failure.
    ASSERT_EQ(SimFailNext(3, SIM_FAIL_SET, 1), 1);
    CliResult r = Run({"apply", "--profile", "1", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    json out = json::parse(r.out);
    EXPECT_EQ(out["result"], false);
    EXPECT_EQ(out["generalWritten"], true);
    EXPECT_EQ(out["keyWritten"], false);
    // Progress stops after the general block's step.
    EXPECT_EQ(out["progress"], json({20, 70}));
    // The simulator holds no key block, because the one write of it failed.
    EXPECT_TRUE(Shown()["key"].is_null());

    // Without curid.dct the profile in slot 1 is the current one.
    CliResult current = Run({"apply", "--json"});
    ASSERT_EQ(current.exitCode, 0) << current.err;
    CliResult first = Run({"apply", "--profile", "1", "--json"});
    EXPECT_EQ(json::parse(current.out)["profile"]["Id"], json::parse(first.out)["profile"]["Id"]);

    // No mouse: nothing is tried.
    ASSERT_EQ(SimSetPlugged(0), 1);
    r = Run({"apply", "--profile", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no mouse found"), std::string::npos) << r.err;
}

// When a block is not built or not written, the output says why.
TEST_F(ApplyCommand, SaysWhyABlockIsNotBuilt) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // The text form prints the block's line, then " (reason)" and a newline; JSON puts the
        // reason under "failure".
        const char* line;  // the block's line, up to the reason
        const char* reason;
    } cases[] = {
        {"no general block", [] { ASSERT_EQ(SimFailNext(3, SIM_FAIL_GET, 1), 1); },
         "general:  not built", "the general block could not be read from the mouse"},
        {"general block refused", [] { ASSERT_EQ(SimFailNext(3, SIM_FAIL_SET, 0), 1); },
         "general:  not written", "the general block could not be written to the mouse"},
        {"key block refused", [] { ASSERT_EQ(SimFailNext(3, SIM_FAIL_SET, 1), 1); },
         "key:      not written", "the key block could not be written to the mouse"},
        {"bad report rate",
         [this] {
             // This change is saved to pro.dct and stays for the JSON run, since prepare runs
             // again before it.
             profiles_[0].ReportRate = 0x123;
             StoreProfiles();
         },
         "general:  not built",
         "the profile's report rate 0x123 is none of 125, 250, 500 and 1000 Hz"},
    };
    for (const Case& c : cases) {
        // Every case runs in both output forms, each time on a freshly reset simulator with its
        // password restored.
        for (bool json : {false, true}) {
            ASSERT_EQ(SimReset(), 1);
            ASSERT_EQ(SimSetPassword(kPassword), 1);
            c.prepare();
            CliResult r = Run(json ? std::vector<std::string>{"apply", "--profile", "1", "--json"}
                                   : std::vector<std::string>{"apply", "--profile", "1"});
            EXPECT_EQ(r.exitCode, 1) << c.name;
            if (json) {
                ASSERT_FALSE(r.out.empty()) << c.name << ": " << r.err;
                EXPECT_EQ(nlohmann::json::parse(r.out)["failure"], c.reason) << c.name;
                // The JSON run skips the text checks that follow.
                continue;
            }
            EXPECT_NE(r.out.find(std::string(c.line) + " (" + c.reason + ")\n"), std::string::npos)
                << c.name << "\n"
                << r.out;
            EXPECT_NE(r.out.find("result:   failed"), std::string::npos) << r.out;
        }
    }
    // A run that went through names no reason.
    ASSERT_EQ(SimReset(), 1);
    ASSERT_EQ(SimSetPassword(kPassword), 1);
    // Profile 2, because the last case left profile 1 with an invalid report rate in pro.dct.
    CliResult ok = Run({"apply", "--profile", "2", "--json"});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_TRUE(nlohmann::json::parse(ok.out)["failure"].is_null());
}

// A PSD that cannot be read would leave the mouse's password unchecked: nothing is applied.
TEST_F(ApplyCommand, AMalformedPasswordStopsBeforeTheMouse) {
    // Only three values, so the password cannot be checked.
    config_.Write("cfg.ini", "[OPT]\nSensor=13152\nPSD=11,22,33\n");
    CliResult r = Run({"apply", "--profile", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Psd value error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("velmarctl: PSD in"), std::string::npos) << r.err;
    // Nothing was written to the simulator.
    EXPECT_EQ(Shown()["writes"], json::object());
}

// --file on something that is no profile file says what it is, and never hangs.
TEST_F(ApplyCommand, AFileThatCannotBeReadSaysWhy) {
    // Each odd kind of file is placed where --file points and given to velmarctl in turn.
    for (const OddFile& odd : OddFiles()) {
        TempDir dir;
        const std::filesystem::path at = dir.path() / "profile.bin";
        odd.make(at);
        // A 20-second limit, so that a file which blocks on reading fails the test instead of
        // stalling it.
        CliResult r =
            RunVelmarctl({"--dir", config_.path().string(), "--data", data_.path().string(),
                          "apply", "--file", at.string()},
                         {"VELMAR_DEVICE_LIB=" + (BinDir() / "libLowerdevSim.so").string()}, 20);
        // After a timeout the output is incomplete, so the remaining checks are skipped.
        ASSERT_FALSE(r.timedOut) << odd.kind;
        EXPECT_EQ(r.exitCode, 1) << odd.kind;
        EXPECT_NE(r.err.find(at.string()), std::string::npos) << odd.kind << ": " << r.err;
        EXPECT_NE(r.err.find(odd.reason), std::string::npos) << odd.kind << ": " << r.err;
        // The error must not describe the file as an empty read.
        EXPECT_EQ(r.err.find("holds 0 bytes"), std::string::npos) << odd.kind << ": " << r.err;
    }
}

}  // namespace
}  // namespace velmar::test
