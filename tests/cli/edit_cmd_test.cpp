// The editing commands on a data folder, family by family: every function, option and value by
// name, every refusal (which leaves pro.dct, mac.dct and curid.dct as they were), and the names
// that `profiles` and `macros` print back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/cli_run.h"
#include "cli/json_schema.h"
#include "model/macro.h"
#include "model/profile.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;

// Joins the words with single spaces, for trace and failure messages and for the function name
// velmarctl is expected to print; an empty vector gives "".
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// Sensor 0x3360 (six stages, eight buttons, three key modes, the split) with the key mode switch
// offered, five stored profiles and two macros, one of them without events.
class EditCommands : public ::testing::Test {
  protected:
    // 13152 is 0x3360 and MDSW=1 offers the key mode switch in the button menu. The snapshot is
    // taken last, so initial holds the stored profiles and both macros, and every case is restored
    // to exactly that state.
    void SetUp() override {
        config.Write("cfg.ini", "[OPT]\nSensor=13152\nMDSW=1\n");
        ASSERT_EQ(Run({"profiles", "init"}).exitCode, 0);
        ASSERT_EQ(Run({"macro", "new", "Dash", "a down, 20ms, a up, 20ms"}).exitCode, 0);
        ASSERT_EQ(Run({"macro", "new", "Empty"}).exitCode, 0);
        initial = Snapshot();
    }

    // Every run gets --dir (this fixture's config folder, or cfg when one is given) and --data
    // first, so all commands of a test share one data folder.
    CliResult Run(std::vector<std::string> args, const TempDir* cfg = nullptr) {
        std::vector<std::string> all = {"--dir", (cfg ? *cfg : config).path().string(), "--data",
                                        data.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        return RunVelmarctl(all);
    }

    // The defaulted equality compares the three file contents byte for byte; "(none)" stands for a
    // missing file.
    struct Files {
        std::string pro, mac, curid;
        bool operator==(const Files&) const = default;
    };
    // A missing file reads as "(none)" instead of throwing, which Restore turns back into the
    // file's absence.
    Files Snapshot() const {
        auto read = [this](const char* name) {
            return std::filesystem::exists(data.path() / name) ? data.Read(name) : "(none)";
        };
        return {read("pro.dct"), read("mac.dct"), read("curid.dct")};
    }
    void Restore(const Files& f) const {
        data.Write("pro.dct", f.pro);
        data.Write("mac.dct", f.mac);
        // curid.dct is removed first, so restoring a state without it leaves none, rather than
        // keeping the file a case wrote.
        std::filesystem::remove(data.path() / "curid.dct");
        if (f.curid != "(none)") data.Write("curid.dct", f.curid);
    }
    std::vector<ProfileData> Profiles() const {
        const std::string file = data.Read("pro.dct");
        // The record count is the file size divided by the record size, so trailing partial bytes
        // are ignored; trailing records with Id 0 are dropped, so the vector ends at the last
        // stored profile.
        std::vector<ProfileData> out(file.size() / sizeof(ProfileData));
        std::memcpy(out.data(), file.data(), out.size() * sizeof(ProfileData));
        while (!out.empty() && out.back().Id == 0)
            out.pop_back();
        return out;
    }
    std::vector<MacroRecord> Macros() const {
        const std::string file = data.Read("mac.dct");
        // Read the same way as the profiles: whole records only, trailing empty records with Id 0
        // dropped.
        std::vector<MacroRecord> out(file.size() / sizeof(MacroRecord));
        std::memcpy(out.data(), file.data(), out.size() * sizeof(MacroRecord));
        while (!out.empty() && out.back().Id == 0)
            out.pop_back();
        return out;
    }

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // Printed: on stdout for a change, on stderr for a refusal.
        std::string says;
        // The first profile (or the one --profile names) after a change.
        std::function<void(const ProfileData&)> check = nullptr;
    };
    // Each case from the initial files. A refusal changes no file.
    void RunCases(const std::vector<Case>& cases, const TempDir* cfg = nullptr) {
        // Each case starts from initial, so no case sees another's change; after the loop the
        // files are whatever the last case left.
        for (const Case& c : cases) {
            SCOPED_TRACE(Joined(c.args));
            Restore(initial);
            const CliResult r = Run(c.args, cfg);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
            // A nonzero exit must leave all three files as initial and give the expected text on
            // stderr; no check runs.
            if (c.exitCode != 0) {
                EXPECT_TRUE(Snapshot() == initial) << "a refusal changed a file";
                EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
                continue;
            }
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            // --profile is 1-based: {"--profile", "2", ...} gives index 1, and without it index 0.
            // The loop stops one short so args[i + 1] always exists.
            int profile = 0;
            for (size_t i = 0; i + 1 < c.args.size(); ++i)
                if (c.args[i] == "--profile") profile = std::stoi(c.args[i + 1]) - 1;
            // at() throws rather than reading past the end when the named profile is not stored.
            if (c.check) c.check(Profiles().at(size_t(profile)));
        }
    }

    TempDir config;
    TempDir data;
    Files initial;
};

TEST_F(EditCommands, DpiStages) {
    // DPI stages are indexed from 0, so stage 2 is DPI[1]. Colours are stored with their bytes
    // reversed: ff8000 is kept as 0x0080FF, and #00Ff01 as 0x01FF00.
    RunCases({
        {{"set", "dpi", "2", "1600"},
         0,
         "profile 1: DPI stage 2 is 1600",
         [](const ProfileData& p) {
             EXPECT_EQ(p.DPI[1].X, 1600);
             EXPECT_EQ(p.XYSeparate, 0);
         }},
        // Values snap to the sensor's list (the lower of two as near), and say so.
        {{"set", "dpi", "2", "1700"},
         0,
         "1700 DPI is not one of the sensor's; 1600 is set",
         [](const ProfileData& p) { EXPECT_EQ(p.DPI[1].X, 1600); }},
        {{"set", "dpi", "6", "900000"},
         0,
         "24000 is set",
         [](const ProfileData& p) { EXPECT_EQ(p.DPI[5].X, 24000); }},
        // X:Y splits the axes, as the window's check does: every other stage's Y is its X.
        {{"--profile", "2", "set", "dpi", "3", "900:1300"},
         0,
         "profile 2: DPI stage 3 is 800:1200",
         [](const ProfileData& p) {
             EXPECT_EQ(p.XYSeparate, 1);
             EXPECT_EQ(p.DPI[2].X, 800);
             EXPECT_EQ(p.DPI[2].Y, 1200);
             // Asking 900:1300 sets 800:1200 on stage 3, while stage 1, untouched, gets its Y from
             // its X of 1000.
             EXPECT_EQ(p.DPI[0].Y, 1000);
         }},
        {{"set", "xy-split", "on"},
         0,
         "separate X and Y resolutions on",
         [](const ProfileData& p) {
             EXPECT_EQ(p.XYSeparate, 1);
             EXPECT_EQ(p.DPI[5].Y, 8000);
         }},
        {{"set", "xy-split", "off"},
         0,
         "off",
         [](const ProfileData& p) { EXPECT_EQ(p.XYSeparate, 0); }},
        {{"set", "stages", "3"},
         0,
         "DPI stages 1 to 3 are on",
         [](const ProfileData& p) {
             // Every stage from 1 to 3 has bDisable 0 and every later stage 1.
             for (int i = 0; i < kDpiStages; ++i)
                 EXPECT_EQ(p.DPI[i].bDisable, i < 3 ? 0 : 1) << i;
         }},
        {{"set", "stage", "4", "off"},
         0,
         "DPI stage 4 is off",
         [](const ProfileData& p) { EXPECT_EQ(p.DPI[3].bDisable, 1); }},
        {{"set", "colour", "1", "ff8000"},
         0,
         "DPI stage 1 is #ff8000",
         [](const ProfileData& p) { EXPECT_EQ(p.DPI[0].Color, 0x0080FFu); }},
        {{"set", "color", "6", "#00Ff01"},
         0,
         "#00ff01",
         [](const ProfileData& p) { EXPECT_EQ(p.DPI[5].Color, 0x01FF00u); }},
        // Refusals and usage errors.
        {{"set", "dpi", "7", "1000"}, 1, "the mouse has 6 DPI stages"},
        {{"set", "dpi", "x", "1000"}, 2, "stage number"},
        {{"set", "dpi", "1", "fast"}, 2, "X, or X:Y"},
        {{"set", "dpi", "1"}, 2, "usage"},
        {{"set", "stages", "0"}, 2, "number of stages"},
        {{"set", "stages", "7"}, 1, "the mouse has 6 DPI stages"},
        {{"set", "stage", "1", "maybe"}, 2, "on or off"},
        {{"set", "colour", "1", "ff80"}, 2, "RRGGBB"},
        {{"set", "--profile", "6", "dpi", "1", "1000"}, 1, "there is no profile 6"},
    });
    // The last stage on stays on (the window's own text).
    ASSERT_EQ(Run({"set", "stages", "1"}).exitCode, 0);
    // After leaving one stage on, the files are kept to prove that the refused change below leaves
    // them unchanged.
    const Files one = Snapshot();
    const CliResult last = Run({"set", "stage", "1", "off"});
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_EQ(last.err, "velmarctl: At least one DPI stage must stay on.\n");
    EXPECT_TRUE(Snapshot() == one);
    // Stage 2 keeps its DPI and colour while off, and `profiles` prints them followed by off.
    EXPECT_NE(Run({"profiles"}).out.find("  dpi 2: 1600, colour #0000ff, off\n"),
              std::string::npos);

    // A sensor without the split refuses X:Y and the split itself.
    TempDir other;
    // 12368 is 0x3050, the sensor named in the expected refusal, which has no separate X and Y.
    other.Write("cfg.ini", "[OPT]\nSensor=12368\n");
    TempDir otherData;
    CliResult init = RunVelmarctl(
        {"--dir", other.path().string(), "--data", otherData.path().string(), "profiles", "init"});
    ASSERT_EQ(init.exitCode, 0);
    for (const auto& args : std::vector<std::vector<std::string>>{{"set", "dpi", "1", "1000:750"},
                                                                  {"set", "xy-split", "on"}}) {
        // Run cannot be used here, since it always passes this fixture's config folder.
        std::vector<std::string> all = {"--dir", other.path().string(), "--data",
                                        otherData.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        const CliResult r = RunVelmarctl(all);
        EXPECT_EQ(r.exitCode, 1) << Joined(args);
        EXPECT_NE(r.err.find("sensor 0x3050 has no separate X and Y"), std::string::npos) << r.err;
    }
}

TEST_F(EditCommands, ButtonsTakeEveryFunctionOfTheMenuByName) {
    // Dash is the first stored macro; its Id is what a button set to macro Dash must hold in
    // dwMacroID.
    const MacroRecord dash = Macros().at(0);
    struct Function {
        std::vector<std::string> words;
        uint32_t dwFunID;
        std::vector<uint8_t> combo;  // modifiers, key 1, key 2
        std::vector<uint8_t> fire;   // count, speed, key
        std::string printed;         // as `profiles` names it (empty: the words)
    };
    // Words are matched without regard to case or to - and _ (Middle Click, L_Ctrl+R-Ctrl), and a
    // 0x code may stand for a key or a function. In this table a key with modifiers expects
    // 0x020000A1 and one without expects 0x020000A0; stCombo holds modifiers then two keys, stFire
    // holds count, speed and key.
    const Function functions[] = {
        {{"left-click"}, 0x01000011, {}, {}, ""},
        {{"right-click"}, 0x01000013, {}, {}, ""},
        {{"Middle", "Click"}, 0x01000012, {}, {}, "middle-click"},
        {{"forward"}, 0x01000014, {}, {}, ""},
        {{"back"}, 0x01000015, {}, {}, ""},
        {{"dpi-up"}, 0x080000A8, {}, {}, ""},
        {{"dpi-down"}, 0x080000A9, {}, {}, ""},
        {{"dpi-cycle"}, 0x080000AA, {}, {}, ""},
        {{"triple-click"}, 0x01000017, {}, {}, ""},
        {{"lighting-switch"}, 0x080000A7, {}, {}, ""},
        {{"off"}, 0x080000A2, {}, {}, ""},
        {{"button-off"}, 0x080000A2, {}, {}, "off"},
        {{"media", "media-player"}, 0x04000021, {}, {}, ""},
        {{"media", "play/pause"}, 0x04000022, {}, {}, "media play-pause"},
        {{"media", "next-track"}, 0x04000025, {}, {}, ""},
        {{"media", "previous-track"}, 0x04000024, {}, {}, ""},
        {{"media", "stop"}, 0x04000023, {}, {}, ""},
        {{"media", "mute"}, 0x04000028, {}, {}, ""},
        {{"media", "volume-up"}, 0x04000026, {}, {}, ""},
        {{"media", "volume-down"}, 0x04000027, {}, {}, ""},
        {{"media", "e-mail"}, 0x03000030, {}, {}, ""},
        {{"media", "calculator"}, 0x03000031, {}, {}, ""},
        {{"media", "my-computer"}, 0x03000032, {}, {}, ""},
        {{"media", "home-page"}, 0x03000034, {}, {}, ""},
        {{"key", "ctrl+shift+k"}, 0x020000A1, {0x03, 0x4B, 0}, {}, ""},
        {{"key", "right-alt+f4"}, 0x020000A1, {0x40, 0x73, 0}, {}, ""},
        {{"key", "L_Ctrl+R-Ctrl+PageUp"},
         0x020000A1,
         {0x11, 0x21, 0},
         {},
         "key ctrl+right-ctrl+page-up"},
        {{"key", "win", "+", "num-0"}, 0x020000A1, {0x08, 0x60, 0}, {}, "key win+num-0"},
        {{"key", "a"}, 0x020000A0, {0, 0x41, 0}, {}, ""},
        {{"key", "a+minus"}, 0x020000A0, {0, 0x41, 0xBD}, {}, ""},
        {{"key", "0x1b"}, 0x020000A0, {0, 0x1B, 0}, {}, "key esc"},
        {{"fire", "a", "5", "1"}, 0x080000A4, {}, {1, 5, 0x41}, ""},
        {{"fire", "left-click", "20", "3"}, 0x080000A4, {}, {3, 20, 0xF0}, ""},
        {{"fire", "right-ctrl", "255", "255"}, 0x080000A4, {}, {255, 255, 0xA3}, ""},
        {{"fire", "wheel-down", "9", "2"}, 0x080000A4, {}, {2, 9, 0xF6}, ""},
        {{"0x080000a6"}, 0x080000A6, {}, {}, ""},
    };
    // Each function goes to button 4 in key mode 1 from the initial files; the `profiles` check
    // after it reads the files that case left, since RunCases does not restore after its last
    // case.
    for (const Function& f : functions) {
        std::vector<std::string> args = {"set", "button", "4"};
        args.insert(args.end(), f.words.begin(), f.words.end());
        const std::string printed = f.printed.empty() ? Joined(f.words) : f.printed;
        // The check captures f by reference, which holds because RunCases finishes before the loop
        // moves on.
        RunCases({{args, 0, "key mode 1, button 4: " + printed, [&](const ProfileData& p) {
                       const KeyAssignment& a = p.Key[0][3];
                       EXPECT_EQ(a.dwFunID, f.dwFunID);
                       // MatrixPos holds the button number itself, 4, while the array index is 3.
                       EXPECT_EQ(a.MatrixPos, 4);
                       for (size_t i = 0; i < f.combo.size(); ++i)
                           EXPECT_EQ(a.stCombo[i], f.combo[i]) << i;
                       for (size_t i = 0; i < f.fire.size(); ++i)
                           EXPECT_EQ(a.stFire[i], f.fire[i]) << i;
                   }}});
        // `profiles` names the function as `set button` takes it.
        EXPECT_NE(Run({"profiles"}).out.find("    button  4: " + printed + " "), std::string::npos)
            << printed;
    }

    RunCases({
        {{"set", "button", "5", "macro", "DASH"},
         0,
         "button 5: macro Dash",
         [&](const ProfileData& p) {
             // A macro button carries 0x05000000 as its function and the macro's Id beside it.
             EXPECT_EQ(p.Key[0][4].dwFunID, 0x05000000u);
             EXPECT_EQ(p.Key[0][4].dwMacroID, dash.Id);
         }},
        {{"set", "button", "2", "--mode", "3", "left-click"},
         0,
         "key mode 3, button 2: left-click",
         [](const ProfileData& p) {
             EXPECT_EQ(p.Key[2][1].dwFunID, 0x01000011u);
             // Setting key mode 3 leaves key mode 1's button 2 on its right-click code.
             EXPECT_EQ(p.Key[0][1].dwFunID, 0x01000013u);
         }},
        // The key mode switch is the same key in every key mode.
        {{"set", "button", "6", "key-mode-switch"},
         0,
         "button 6: key-mode-switch",
         [](const ProfileData& p) {
             // Every key mode, not only the one the command names, gets the switch code on button
             // 6.
             for (int m = 0; m < kKeyModes; ++m)
                 EXPECT_EQ(p.Key[m][5].dwFunID, 0x080000ABu) << m;
         }},
        // Refusals.
        {{"set", "button", "1", "right-click"}, 1, "At least one button must keep the left click."},
        {{"set", "button", "9", "left-click"}, 1, "the mouse has 8 buttons"},
        {{"set", "button", "0", "left-click"}, 2, "button number"},
        {{"set", "button", "3"}, 2, "usage"},
        {{"set", "button", "3", "--mode", "4", "back"}, 2, "key mode from 1 to 3"},
        {{"set", "button", "3", "jump"}, 1, "'jump' is no function of the menu"},
        {{"set", "button", "3", "left-click", "twice"}, 1, "takes nothing more"},
        {{"set", "button", "3", "media", "rewind"}, 1, "'rewind' is no multimedia key"},
        {{"set", "button", "3", "key", "ctrl+ctrl"}, 1, "'ctrl' is given twice"},
        {{"set", "button", "3", "key", "a+b+c"}, 1, "at most two keys"},
        {{"set", "button", "3", "key", "ctrl+"}, 1, "has an empty key"},
        {{"set", "button", "3", "key", "hyper"}, 1, "'hyper' is no key"},
        {{"set", "button", "3", "key", "0x07"}, 1, "no code the mouse can send"},
        {{"set", "button", "3", "fire", "a", "4", "1"}, 1, "The value of speed is invalid"},
        {{"set", "button", "3", "fire", "a", "5", "0"}, 1, "The value of count is invalid"},
        {{"set", "button", "3", "fire", "hyper", "5", "1"}, 1, "The value of key is invalid"},
        {{"set", "button", "3", "fire", "a", "5"}, 1, "fire takes a key, a speed and a count"},
        {{"set", "button", "3", "macro", "Nothing"}, 1, "there is no macro named Nothing"},
        {{"set", "button", "3", "macro", "empty"}, 1, "the macro empty has no events yet"},
        {{"set", "button", "3", "0x01000016"}, 1, "no function the mouse has a code for"},
        {{"set", "button", "3", "0x020000a1"}, 1, "give it as key, fire or macro"},
    });

    // Replacing the key mode switch gives the key its default back in the other key modes.
    ASSERT_EQ(Run({"set", "button", "6", "key-mode-switch"}).exitCode, 0);
    // Replacing the switch in mode 2 gives modes 1 and 3 back 0x080000AA, the dpi-cycle code in
    // the table above.
    ASSERT_EQ(Run({"set", "button", "6", "--mode", "2", "middle-click"}).exitCode, 0);
    const ProfileData p = Profiles()[0];
    EXPECT_EQ(p.Key[0][5].dwFunID, 0x080000AAu);
    EXPECT_EQ(p.Key[1][5].dwFunID, 0x01000012u);
    EXPECT_EQ(p.Key[2][5].dwFunID, 0x080000AAu);
    // Left click may go to any button; then the first one is free.
    ASSERT_EQ(Run({"set", "button", "3", "left-click"}).exitCode, 0);
    // With button 3 on the left click, button 1 may give it up without the refusal seen above.
    EXPECT_EQ(Run({"set", "button", "1", "back"}).exitCode, 0);
    EXPECT_EQ(Run({"set", "key-mode", "2"}).exitCode, 0);
    EXPECT_EQ(Profiles()[0].KeyMode, 1);

    // Without the option MDSW the menu has no key mode switch.
    TempDir plain;
    // Same sensor, with the option off.
    plain.Write("cfg.ini", "[OPT]\nSensor=13152\nMDSW=0\n");
    RunCases({{{"set", "button", "3", "key-mode-switch"}, 1, "the key mode switch is not offered"}},
             &plain);
}

TEST_F(EditCommands, RateLightingAndPointer) {
    // Builds a check of the five lighting fields; every mode is expected to leave nrRGB.Fixed at
    // 2.
    auto lighting = [](int sw, int p1, int p2, int nr, int param) {
        return [=](const ProfileData& p) {
            EXPECT_EQ(p.swRGB.Mode, sw);
            EXPECT_EQ(p.swRGB.Parameter1, p1);
            EXPECT_EQ(p.swRGB.Parameter2, p2);
            EXPECT_EQ(p.nrRGB.Mode, nr);
            EXPECT_EQ(p.nrRGB.Parameter, param);
            EXPECT_EQ(p.nrRGB.Fixed, 2);
        };
    };
    // Rates keep the decimal digits as hex digits: 1000 Hz is stored as 0x1000 and 125 Hz as
    // 0x125. Brightness 85% is stored as 9, 25% as 3 and 100% as 10, and snapped values say what
    // was set.
    RunCases({
        {{"set", "rate", "1000"},
         0,
         "report rate 1000 Hz",
         [](const ProfileData& p) { EXPECT_EQ(p.ReportRate, 0x1000); }},
        {{"set", "rate", "125Hz"},
         0,
         "125 Hz",
         [](const ProfileData& p) { EXPECT_EQ(p.ReportRate, 0x125); }},
        {{"set", "rate", "300"}, 1, "offers report rates of 125, 250, 500 and 1000 Hz"},
        {{"set", "rate", "fast"}, 2, "report rate in Hz"},
        // Each mode of the lighting panel with its options; a mode alone takes its defaults.
        {{"set", "lighting", "steady"},
         0,
         "lighting steady brightness=85%",
         lighting(2, 0, 0, 8, 9)},
        {{"set", "lighting", "steady", "brightness=25"},
         0,
         "brightness=25%",
         lighting(2, 0, 0, 8, 3)},
        {{"set", "lighting", "pulse", "cycle-time=6s"},
         0,
         "lighting pulse cycle-time=6s",
         lighting(2, 0, 0, 2, 3)},
        {{"set", "lighting", "neon"},
         0,
         "lighting neon speed=1hz level=3 effect=pulse cycle-time=4s",
         lighting(4, 1, 3, 2, 1)},
        {{"set", "lighting", "neon", "cycle-time=1.5s", "effect=neon", "speed=2Hz", "level=10"},
         0,
         "lighting neon speed=2hz level=10 effect=neon cycle-time=1.5s",
         lighting(4, 2, 10, 4, 3)},
        {{"set", "lighting", "neon", "effect=steady"},
         0,
         "effect=steady brightness=85%",
         lighting(4, 1, 3, 8, 9)},
        {{"set", "lighting", "fixed", "duration=2.5s", "effect=steady", "brightness=100%"},
         0,
         "lighting fixed duration=2.5s effect=steady brightness=100%",
         lighting(8, 5, 0, 8, 10)},
        {{"set", "lighting", "4"},
         0,
         "lighting fixed duration=1.0s effect=pulse cycle-time=4s",
         lighting(8, 2, 0, 2, 1)},
        {{"set", "lighting", "disco"}, 1, "'disco' is no lighting mode"},
        {{"set", "lighting", "pulse", "brightness=85%"},
         1,
         "the lighting mode pulse has no option 'brightness'; it has cycle-time"},
        {{"set", "lighting", "neon", "effect=pulse", "brightness=85%"},
         1,
         "has no option 'brightness'"},
        {{"set", "lighting", "steady", "brightness=90%"}, 1, "'90%' is no value of brightness"},
        {{"set", "lighting", "steady", "brightness=5%", "brightness=15%"}, 1, "given twice"},
        {{"set", "lighting", "steady", "brightness"}, 2, "OPTION=VALUE"},
        // The pointer panel's values, snapped to its stops and said so.
        {{"set", "pointer-speed", "20"},
         0,
         "pointer speed 20",
         [](const ProfileData& p) { EXPECT_EQ(p.WinMouse.PointerSpeed, 20); }},
        {{"set", "pointer-speed", "7"},
         0,
         "pointer speed 7 is not offered; 6 is set",
         [](const ProfileData& p) { EXPECT_EQ(p.WinMouse.PointerSpeed, 6); }},
        {{"set", "scroll-lines", "7"},
         0,
         "scroll 7 lines",
         [](const ProfileData& p) { EXPECT_EQ(p.WinMouse.WheelLines, 7); }},
        {{"set", "scroll-lines", "Screen"},
         0,
         "one screen",
         [](const ProfileData& p) { EXPECT_EQ(p.WinMouse.WheelLines, -1); }},
        {{"set", "scroll-lines", "11"}, 1, "scroll lines go from 1 to 10"},
        {{"set", "double-click", "480ms"},
         0,
         "double-click time 480 ms",
         [](const ProfileData& p) { EXPECT_EQ(p.WinMouse.DoubleClickTime, 480); }},
        {{"set", "double-click", "100"},
         0,
         "100 ms is not offered; 200 ms is set",
         [](const ProfileData& p) { EXPECT_EQ(p.WinMouse.DoubleClickTime, 200); }},
        {{"set", "precision", "off"},
         0,
         "precision off",
         [](const ProfileData& p) { EXPECT_EQ(p.WinMouse.EnhancePrecision, 0); }},
        {{"set", "double-click", "-5"}, 2, "velmarctl: "},
    });
    // `profiles` prints the words back.
    ASSERT_EQ(Run({"set", "lighting", "fixed", "duration=5.0s", "effect=neon", "cycle-time=7.5s"})
                  .exitCode,
              0);
    ASSERT_EQ(Run({"set", "scroll-lines", "screen"}).exitCode, 0);
    // `profiles` prints the lighting in the same words `set lighting` takes, followed by the raw
    // sw mode in parentheses.
    const std::string shown = Run({"profiles"}).out;
    EXPECT_NE(shown.find("  lighting fixed duration=5.0s effect=neon cycle-time=7.5s (sw mode 8"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("scroll-lines screen"), std::string::npos) << shown;
}

TEST_F(EditCommands, Profiles) {
    // The Ids are taken before any change, to show that use, copy and reset keep them.
    const std::vector<ProfileData> before = Profiles();
    // This change is undone by the first Restore in RunCases, since initial was taken in SetUp
    // before it.
    ASSERT_EQ(Run({"set", "--profile", "2", "dpi", "1", "500"}).exitCode, 0);
    RunCases({
        {{"use", "3"}, 0, "profile 3 is the current profile", nullptr},
        {{"copy", "1", "3"}, 0, "profile 1 copied onto profile 3", nullptr},
        {{"reset", "2"}, 0, "profile 2 reset", nullptr},
        {{"use", "6"}, 2, "profile number from 1 to 5"},
        {{"use", "x"}, 2, "profile number from 1 to 5"},
        {{"copy", "2", "2"}, 2, "two different profiles"},
        {{"copy", "1"}, 2, "usage"},
        {{"reset", "0"}, 2, "profile number from 1 to 5"},
        {{"use", "2", "--profile", "3"}, 2, "use takes no --profile"},
    });
    // Each case began from the same files; these from the last one's.
    Restore(initial);
    ASSERT_EQ(Run({"use", "3"}).exitCode, 0);
    uint32_t current = 0;
    // The first four bytes of curid.dct hold the current profile's Id in host byte order; profile
    // 3 is before[2].
    std::memcpy(&current, data.Read("curid.dct").data(), 4);
    EXPECT_EQ(current, before[2].Id);
    // Commands without --profile work on the current profile.
    ASSERT_EQ(Run({"set", "dpi", "1", "500"}).exitCode, 0);
    EXPECT_EQ(Profiles()[2].DPI[0].X, 500);
    // Profile 1, not the current one, keeps its stage 1 at 1000.
    EXPECT_EQ(Profiles()[0].DPI[0].X, 1000);
    // copy keeps the target's identity; reset keeps the name.
    ASSERT_EQ(Run({"copy", "3", "5"}).exitCode, 0);
    // Copying profile 3 onto 5 brings its 500 across but keeps profile 5's own Id; reset then
    // gives 1000 back and the same Id.
    EXPECT_EQ(Profiles()[4].Id, before[4].Id);
    EXPECT_EQ(Profiles()[4].DPI[0].X, 500);
    ASSERT_EQ(Run({"reset", "5"}).exitCode, 0);
    EXPECT_EQ(Profiles()[4].DPI[0].X, 1000);
    EXPECT_EQ(Profiles()[4].Id, before[4].Id);
    // A profile that is not stored.
    const std::string three = data.Read("pro.dct").substr(0, 3 * sizeof(ProfileData));
    data.Write("pro.dct", three);
    const Files cut = Snapshot();
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"use", "4"}, {"copy", "1", "5"}}) {
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << Joined(args);
        EXPECT_NE(r.err.find("there is no profile"), std::string::npos) << r.err;
        EXPECT_TRUE(Snapshot() == cut);
    }
}

TEST_F(EditCommands, Macros) {
    // Finds the macro's quoted name in the `macros` output, then the next "  events: " (ten
    // characters, hence + 10) up to its newline; an unknown name gives "(no macro)".
    auto eventsOf = [this](const std::string& name) {
        const std::string out = Run({"macros"}).out;
        const size_t at = out.find("\"" + name + "\"");
        if (at == std::string::npos) return std::string("(no macro)");
        const size_t from = out.find("  events: ", at) + 10;
        return out.substr(from, out.find('\n', from) - from);
    };
    // The events' text round-trips: what `macros` prints defines the same events again.
    const std::string texts[] = {
        "a down, 50ms, a up, 10ms",
        "ctrl down, 20ms, c down, 10ms, c up, 10ms, ctrl up, 300ms",
        "left-click down, 1270ms, left-click up, 1280ms, middle-click down, 10ms, middle-click up, "
        "10ms",
        "right-alt down, 25590ms, f4 down, 0ms, f4 up, 10ms, right-alt up, 10ms",
        "page-up down, 10ms, num-0 down, 10ms, minus down, 10ms, 0x64 down, 10ms, 0x58 up, 10ms",
        "down down, 10ms, up up, 10ms, back-button down, 10ms",
    };
    // Each text is set, read back, set again from the printed form and read again; both reads must
    // equal the text.
    for (const std::string& text : texts) {
        ASSERT_EQ(Run({"macro", "events", "dash", text}).exitCode, 0) << text;
        const std::string shown = eventsOf("Dash");
        EXPECT_EQ(shown, text);
        ASSERT_EQ(Run({"macro", "events", "dash", shown}).exitCode, 0);
        EXPECT_EQ(eventsOf("Dash"), text);
    }
    // Written without pauses, events keep 10 ms each; pauses side by side are one.
    ASSERT_EQ(Run({"macro", "events", "Dash", "A", "down,", "A", "up,", "30ms,", "20ms"}).exitCode,
              0);
    // "A down, A up" without pauses gets 10 ms after each event, and 30ms then 20ms side by side
    // become one 50ms pause.
    EXPECT_EQ(eventsOf("Dash"), "a down, 10ms, a up, 50ms");

    RunCases({
        {{"macro", "new", "Burst", "b down, b up"},
         0,
         "macro \"Burst\" made with 2 events",
         nullptr},
        {{"macro", "rename", "dash", "Sprint"}, 0, "macro \"Dash\" is macro \"Sprint\"", nullptr},
        {{"macro", "rename", "dash", "DASH"}, 0, "is macro \"DASH\"", nullptr},
        {{"macro", "loop", "dash", "until-pressed"}, 0, "repeats until pressed again", nullptr},
        {{"macro", "loop", "dash", "while-held"}, 0, "repeats while held down", nullptr},
        {{"macro", "loop", "dash", "65535"}, 0, "repeats 65535 times", nullptr},
        {{"macro", "new", "dash"}, 1, "there is a macro named Dash already"},
        {{"macro", "new", "Twenty characters!!"}, 0, "made with 0 events", nullptr},
        {{"macro", "new", "Twenty characters!!!"}, 1, "at most 19 characters"},
        {{"macro", "new", ""}, 1, "a macro needs a name"},
        {{"macro", "new", "Tab\there"}, 1, "no control characters"},
        {{"macro", "rename", "dash", "empty"}, 1, "there is a macro named Empty already"},
        {{"macro", "rename", "nothing", "x"}, 1, "there is no macro named nothing"},
        {{"macro", "loop", "dash", "0"}, 1, "from 1 to 65535 times"},
        {{"macro", "loop", "dash", "forever"}, 2, "until-pressed, while-held or a count"},
        {{"macro", "events", "dash", ""}, 1, "one event at least"},
        {{"macro", "events", "dash", "a down, 55ms"}, 1, "not a whole number of 10 ms"},
        {{"macro", "events", "dash", "a down, 25600ms"}, 1, "longer than the 25590 ms"},
        {{"macro", "events", "dash", "a down, 25000ms, 600ms"}, 1, "longer than the 25590 ms"},
        {{"macro", "events", "dash", "50ms, a down"}, 1, "comes before any event"},
        {{"macro", "events", "dash", "a press"}, 1, "neither a key going down or up"},
        {{"macro", "events", "dash", "hyper down"}, 1, "'hyper' is no key"},
        {{"macro", "events", "dash", "wheel-up down"}, 1, "'wheel-up' is no key"},
        {{"macro", "events", "dash", "0x00 down"}, 1, "'0x00' is no key"},
        {{"macro", "events", "dash", "a down,, a up"}, 1, "an event is empty"},
        {{"macro", "delete", "nothing"}, 1, "there is no macro named nothing"},
    });
    std::string sixtyOne;
    // 61 events alternating a down and a up, one more than a macro may hold.
    for (int i = 0; i < 61; ++i)
        sixtyOne += std::string(i ? ", " : "") + (i % 2 ? "a up" : "a down");
    RunCases({{{"macro", "events", "dash", sixtyOne}, 1, "at most 60 events"}});

    // A macro made without events is kept until it has them.
    Restore(initial);
    // Restore brings back the two macros made in SetUp, with Empty second.
    ASSERT_EQ(Macros().size(), 2u);
    EXPECT_EQ(FieldText(Macros()[1].Name), u"Empty");
    ASSERT_EQ(Run({"macro", "events", "empty", "e down, e up"}).exitCode, 0);
    EXPECT_EQ(Macros()[1].Events[0].Key, 0x08);

    // Fifty macros are the most mac.dct holds.
    std::string full;
    // Fifty records with Ids 1 to 50, each with one event and LoopCount 1. Names are M plus the
    // letters for i % 26 and i / 26: i = 1 gives MBa, i = 26 gives MAb, i = 27 gives MBb, so no
    // two match.
    for (uint32_t i = 1; i <= 50; ++i) {
        MacroRecord m{};
        m.Magic = kMacroMagic;
        m.Id = i;
        m.LoopCount = 1;
        SetFieldText(m.Name, u"M" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                 std::u16string(1, char16_t(u'a' + i / 26)));
        m.Events[0].Set(true, 1, 0x04);
        full.append(reinterpret_cast<const char*>(&m), sizeof m);
    }
    data.Write("mac.dct", full);
    // initial is taken again so the refusal is checked against the full file.
    initial = Snapshot();
    RunCases({{{"macro", "new", "Fifty-one"}, 1, "The number of macro is up to the maximum"}});
}

// Deleting a macro gives every button that ran it its default function, in every stored profile
// and key mode, and pro.dct is saved before mac.dct loses the macro.
TEST_F(EditCommands, DeletingAMacroFreesItsButtons) {
    // Dash goes on button 5 of profile 1 in key mode 1 and on button 2 of profile 3 in key mode 2.
    ASSERT_EQ(Run({"set", "button", "5", "macro", "dash"}).exitCode, 0);
    ASSERT_EQ(
        Run({"--profile", "3", "set", "button", "2", "--mode", "2", "macro", "Dash"}).exitCode, 0);
    const CliResult r = Run({"macro", "delete", "DASH"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("macro \"Dash\" deleted\nprofile 1: buttons without their macro"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("profile 3: buttons"), std::string::npos) << r.out;
    const std::vector<ProfileData> p = Profiles();
    // 0x01000015 and 0x01000013 are the back and right-click codes from the function table, given
    // back to those buttons.
    EXPECT_EQ(p[0].Key[0][4].dwFunID, 0x01000015u);
    EXPECT_EQ(p[2].Key[1][1].dwFunID, 0x01000013u);
    ASSERT_EQ(Macros().size(), 1u);
    EXPECT_EQ(FieldText(Macros()[0].Name), u"Empty");
    // Empty is on no button, so only mac.dct is saved, and the JSON output lists one change and
    // that one file.
    const CliResult json = Run({"macro", "delete", "empty", "--json"});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_EQ(json::parse(json.out),
              (json::parse(R"({"changes": ["macro \"Empty\" deleted"], "saved": ["mac.dct"]})")));
}

// Every profile these commands make goes through its JSON form and back unchanged: the profile
// file exported after the JSON import is the one exported before, and the data files stay as
// they were. The exported documents hold to the schema in the repository.
TEST_F(EditCommands, ProfilesRoundTripThroughJson) {
    // The edits cover each kind of button function, lighting, a split DPI, a stage off, a colour,
    // scroll by screen, the key mode and a macro loop, spread over profiles 1 to 4.
    const std::vector<std::vector<std::string>> edits = {
        {"set", "button", "4", "key", "ctrl+shift+k"},
        {"set", "button", "5", "macro", "dash"},
        {"set", "button", "3", "--mode", "2", "fire", "left-click", "20", "3"},
        {"set", "button", "6", "key-mode-switch"},
        {"set", "button", "7", "media", "mute"},
        {"set", "lighting", "neon", "effect=neon", "cycle-time=7.5s"},
        {"set", "dpi", "2", "3200:1600"},
        {"set", "stage", "6", "off"},
        {"set", "colour", "3", "123456"},
        {"set", "scroll-lines", "screen"},
        {"set", "key-mode", "3"},
        {"--profile", "2", "set", "lighting", "fixed", "duration=4.5s", "effect=steady"},
        {"--profile", "2", "set", "button", "2", "macro", "Dash"},
        {"--profile", "3", "set", "rate", "125"},
        {"--profile", "4", "set", "button", "8", "0x080000a6"},
        {"macro", "loop", "dash", "until-pressed"},
    };
    for (const auto& args : edits)
        ASSERT_EQ(Run(args).exitCode, 0) << Joined(args);
    // The schema is read from the build directory beside the binaries.
    std::ifstream in(BinDir() / "profile.schema.json");
    const json schema = json::parse(in);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE("profile " + std::to_string(n));
        const std::string number = std::to_string(n);
        const std::string before = (data.path() / "before.cjg").string();
        const std::string after = (data.path() / "after.cjg").string();
        ASSERT_EQ(Run({"export", "--profile", number, before}).exitCode, 0);
        // "-" sends the JSON document to stdout, where it is checked against the schema and saved
        // for import.
        const CliResult doc = Run({"--json", "export", "--profile", number, "-"});
        ASSERT_EQ(doc.exitCode, 0) << doc.err;
        EXPECT_EQ(SchemaViolations(schema, json::parse(doc.out)), std::vector<std::string>{});
        data.Write("profile.json", doc.out);
        // Taken after profile.json is written, but covering only pro.dct, mac.dct and curid.dct.
        const Files files = Snapshot();
        const CliResult in =
            Run({"import", "--profile", number, (data.path() / "profile.json").string()});
        ASSERT_EQ(in.exitCode, 0) << in.err;
        // The file's macro already exists in this folder, so the import adds none.
        EXPECT_NE(in.out.find("0 macros added"), std::string::npos) << in.out;
        ASSERT_EQ(Run({"export", "--profile", number, after}).exitCode, 0);
        EXPECT_EQ(data.Read("after.cjg"), data.Read("before.cjg"));
        EXPECT_TRUE(Snapshot() == files);
    }
    // The document says what the profile is in words.
    const json first = json::parse(Run({"export", "--json", "--profile", "1", "-"}).out);
    EXPECT_EQ(first["profile"]["keyModes"][0]["buttons"][3]["function"], "key ctrl+shift+k");
    EXPECT_EQ(first["profile"]["keyModes"][0]["buttons"][4]["function"], "macro Dash");
    EXPECT_EQ(first["macros"][0]["loop"], "until-pressed");

    // A document that is not a profile changes nothing.
    const Files files = Snapshot();
    // This has format and version but an empty profile and no macros, and the error names the
    // missing 'macros' field.
    data.Write("bad.json", "{\"format\": \"velmar-profile\", \"version\": 1, \"profile\": {}}");
    CliResult bad = Run({"import", (data.path() / "bad.json").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.json: the document: needs the field 'macros'"), std::string::npos)
        << bad.err;
    // Truncated JSON is refused before any field is looked at, and neither import changes the
    // files.
    data.Write("bad.json", "{\"format\": ");
    bad = Run({"import", "--json", (data.path() / "bad.json").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("is not JSON"), std::string::npos) << bad.err;
    EXPECT_TRUE(Snapshot() == files);

    // In another data folder the file's macro comes in under a fresh identity, named by its
    // button; a name without an extension becomes a .json file.
    ASSERT_EQ(Run({"export", "--json", (data.path() / "moved").string()}).exitCode, 0);
    TempDir other;
    // Runs with the same config folder but the other data folder, which has profiles and no
    // macros.
    auto there = [&](std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"--dir", config.path().string(), "--data", other.path().string()});
        return RunVelmarctl(args);
    };
    ASSERT_EQ(there({"profiles", "init"}).exitCode, 0);
    const CliResult moved = there({"import", (data.path() / "moved.json").string()});
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    // Dash is added there as the one macro, and button 5 of the current profile still shows it by
    // name.
    EXPECT_NE(moved.out.find("1 macro added"), std::string::npos) << moved.out;
    EXPECT_NE(there({"profiles"}).out.find("    button  5: macro Dash "), std::string::npos);
}

}  // namespace
}  // namespace velmar::test
