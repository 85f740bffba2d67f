/*
 * Tests velmarctl's export and import commands end to end by running the tool as a program against
 * two data folders, here and there, which share one configuration folder, plus a folder for
 * profile files. The fixture reads and writes pro.dct and mac.dct directly as arrays of
 * ProfileData and MacroRecord. Each test builds its starting state with Store, runs commands with
 * Run and compares the files byte for byte afterwards. Run can route a command through /bin/sh so
 * that process limits are set first. Checks cover the exit code, the exact stdout and stderr text,
 * and whether a failing command left the stored files as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "model/macro.h"
#include "model/profile.h"
#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

// The size every profile file has: the round trip finds the profile in its first
// sizeof(ProfileData) bytes and the macros right after, and the handmade import file is padded to
// this size.
constexpr size_t kFileSize = 3808;

// Bytes of a record as a string, so EXPECT_EQ compares every byte of two records, padding
// included, and prints them on failure.
std::string Raw(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// A small macro record with the given identity and name, looping once, with two events on key: the
// first set with true, the second with false.
MacroRecord Macro(uint32_t id, const char16_t* name, uint8_t key) {
    MacroRecord m{};
    m.Magic = kMacroMagic;
    m.Id = id;
    m.LoopCount = 1;
    SetFieldText(m.Name, name);
    m.Events[0].Set(true, 3, key);
    m.Events[1].Set(false, 3, key);
    return m;
}

// velmarctl export and import on two data folders (two computers) with one configuration.
class ProfileFilesCommand : public ::testing::Test {
  protected:
    // profiles init gives both folders their profiles (five, as the round trip checks) but no
    // mac.dct, which the failure tests rely on when they check that mac.dct still does not exist.
    void SetUp() override {
        config.Write("cfg.ini", "[OPT]\nSensor=13152\n");
        for (const TempDir* data : {&here, &there})
            ASSERT_EQ(Run(*data, {"profiles", "init"}).exitCode, 0);
    }
    CliResult Run(const TempDir& data, std::vector<std::string> args,
                  const std::string& shellPrefix = "") {
        std::vector<std::string> all = {"--dir", config.path().string(), "--data",
                                        data.path().string()};
        all.insert(all.end(), args.begin(), args.end());
        if (shellPrefix.empty()) return RunVelmarctl(all);
        // Through a shell that sets limits first; the arguments stay arguments.
        std::vector<std::string> shell = {"-c", shellPrefix + "; exec \"$0\" \"$@\"",
                                          (BinDir() / "velmarctl").string()};
        // The velmarctl path becomes $0 and the tool's own arguments become $1 onward, as the -c
        // script's exec "$0" "$@" expects; exec replaces the shell, so the limits and traps set by
        // the prefix stay in force.
        shell.insert(shell.end(), all.begin(), all.end());
        return RunProgram("/bin/sh", shell);
    }
    // Only whole records are read, so a trailing partial record is ignored. Trailing records with
    // Id 0 are dropped, so the size is the number of slots up to the last used one.
    static std::vector<ProfileData> Profiles(const TempDir& data) {
        const std::string file = data.Read("pro.dct");
        std::vector<ProfileData> out(file.size() / sizeof(ProfileData));
        std::memcpy(out.data(), file.data(), out.size() * sizeof(ProfileData));
        while (!out.empty() && out.back().Id == 0)
            out.pop_back();
        return out;
    }
    static std::vector<MacroRecord> Macros(const TempDir& data) {
        const std::string file = data.Read("mac.dct");
        std::vector<MacroRecord> out(file.size() / sizeof(MacroRecord));
        std::memcpy(out.data(), file.data(), out.size() * sizeof(MacroRecord));
        while (!out.empty() && out.back().Id == 0)
            out.pop_back();
        return out;
    }
    // Writes exactly the given records, with no padding, replacing whatever the files held.
    static void Store(const TempDir& data, const std::vector<ProfileData>& profiles,
                      const std::vector<MacroRecord>& macros) {
        data.Write("pro.dct", Raw(profiles.data(), profiles.size() * sizeof(ProfileData)));
        data.Write("mac.dct", Raw(macros.data(), macros.size() * sizeof(MacroRecord)));
    }
    std::string Path(const std::string& name) const { return (files.path() / name).string(); }

    TempDir config, here, there, files;
};

TEST_F(ProfileFilesCommand, RoundTripToAnotherComputerAndBack) {
    std::vector<ProfileData> mine = Profiles(here);
    ASSERT_EQ(mine.size(), 5u);
    ProfileData& second = mine[1];
    SetFieldText(second.Name, u"Travel");
    second.DPI[2].X = 2000;
    // Slot 6 of key modes 0 and 2 now names macros 0x31 and 0x32 through a function code whose top
    // byte is 5.
    second.Key[0][6] = {0x05000000, {}, 7, 0x31, {}, {}};
    second.Key[2][6] = {0x05000000, {}, 7, 0x32, {}, {}};
    const std::vector<MacroRecord> macros = {Macro(0x31, u"Jump", 0x2C),
                                             Macro(0x32, u"Reload", 0x15)};
    Store(here, mine, macros);

    // The name is given without an extension and .cjg is added, as the message shows; the import
    // below passes the bare name too and reads the same file.
    CliResult out = Run(here, {"export", "--profile", "2", Path("travel")});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out,
              "profile 2 \"Travel\" exported to " + Path("travel.cjg") + " with 2 macros\n");
    const std::string file = files.Read("travel.cjg");
    ASSERT_EQ(file.size(), kFileSize);
    EXPECT_EQ(file.substr(0, sizeof(ProfileData)), Raw(&second, sizeof second));
    EXPECT_EQ(file.substr(sizeof(ProfileData), 2 * sizeof(MacroRecord)),
              Raw(macros.data(), 2 * sizeof(MacroRecord)));

    // There, 0x31 names another macro: the file's comes in under a fresh identity, and the
    // current profile (the first: curid.dct names none) takes the file's settings.
    const MacroRecord theirs = Macro(0x31, u"Crouch", 0x06);
    // There, identity 0x31 already belongs to a different macro, so the file's 0x31 clashes with
    // it.
    std::vector<ProfileData> before = Profiles(there);
    Store(there, before, {theirs});
    CliResult in = Run(there, {"import", Path("travel")});
    ASSERT_EQ(in.exitCode, 0) << in.err;
    EXPECT_TRUE(in.err.empty()) << in.err;
    EXPECT_EQ(in.out, Path("travel.cjg") +
                          " imported into profile 1 \"Travel\": 2 macros added, "
                          "0 found\n");
    const std::vector<MacroRecord> stored = Macros(there);
    // Three macros: theirs untouched at index 0, and the file's two appended under fresh
    // identities.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(Raw(&stored[0], sizeof theirs), Raw(&theirs, sizeof theirs));
    const std::vector<ProfileData> after = Profiles(there);
    ASSERT_EQ(after.size(), 5u);
    // The import keeps the target slot's own Id and rewrites the two macro references to the fresh
    // identities; everything else, name and DPI included, comes from the file.
    ProfileData expected = second;
    expected.Id = before[0].Id;
    expected.Key[0][6].dwMacroID = stored[1].Id;
    expected.Key[2][6].dwMacroID = stored[2].Id;
    EXPECT_EQ(Raw(&after[0], sizeof expected), Raw(&expected, sizeof expected));
    // The other four profiles are untouched.
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(Raw(&after[i], sizeof after[i]), Raw(&before[i], sizeof before[i])) << i;
    // Each stored copy equals the file's macro except for its Id, which is never the clashing
    // 0x31.
    for (size_t i = 1; i < 3; ++i) {
        MacroRecord m = macros[i - 1];
        m.Id = stored[i].Id;
        EXPECT_EQ(Raw(&stored[i], sizeof m), Raw(&m, sizeof m));
        EXPECT_NE(stored[i].Id, 0x31u);
    }

    // Here again, into profile 4: every macro is found, mac.dct stays as it was.
    const std::string macFile = here.Read("mac.dct");
    // An explicit .cjg path is used as given. Here both identities already exist, so the import
    // reports them as found and adds nothing.
    CliResult again = Run(here, {"import", "--profile", "4", Path("travel.cjg")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, Path("travel.cjg") +
                             " imported into profile 4 \"Travel\": 0 macros added, 2 found\n");
    EXPECT_EQ(here.Read("mac.dct"), macFile);
    const std::vector<ProfileData> home = Profiles(here);
    // Profile 4 takes the file's content under its own Id, and its buttons still name 0x31 and
    // 0x32 because those macros were found rather than added.
    expected = second;
    expected.Id = mine[3].Id;
    EXPECT_EQ(Raw(&home[3], sizeof expected), Raw(&expected, sizeof expected));
}

TEST_F(ProfileFilesCommand, FailuresPrintTheMessageAndSaveNothing) {
    ProfileData wrong = Profiles(here)[0];
    // Only the signature differs from a stored profile, which is enough to be refused as not a
    // valid profile.
    wrong.Magic = 0x12345678;
    files.Write("wrong.cjg", Raw(&wrong, sizeof wrong));
    files.Write("empty.cjg", "");
    // An existing file that the failing export targets; its content must survive the failed write.
    files.Write("old.cjg", "an older profile file");
    const std::string proBefore = here.Read("pro.dct");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string shellPrefix;
        std::string err;
    } cases[] = {
        {"a missing file",
         {"import", Path("missing.cjg")},
         "",
         "Tips: Open macro file failed: No such file or directory\n"},
        {"an empty file",
         {"import", Path("empty.cjg")},
         "",
         "Tips: Open profile failed. (the file is empty)\n"},
        {"a wrong signature",
         {"import", Path("wrong.cjg")},
         "",
         "Tips: This is not a valid profile\n"},
        {"a missing folder",
         {"export", Path("absent/new.cjg")},
         "",
         "Tips: Create profile failed.\n"},
        // The write fails once the file passes 1024 bytes; SIGXFSZ is ignored, so write reports it.
        {"a write error",
         {"export", Path("old.cjg")},
         "trap '' XFSZ; ulimit -f 2",
         "Tips: Create profile failed.\n"},
    };
    // Every case exits with 1, prints its exact message on stderr and nothing on stdout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliResult r = Run(here, c.args, c.shellPrefix);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // After every failure, pro.dct is unchanged, mac.dct was never created and the files folder
    // holds only the three files written above, so no partial or temporary file was left.
    EXPECT_EQ(here.Read("pro.dct"), proBefore);
    EXPECT_FALSE(fs::exists(here.path() / "mac.dct"));
    EXPECT_EQ(files.Read("old.cjg"), "an older profile file");
    EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 3);
}

// Whatever stands where the file should be, the message says why it cannot be read, and nothing
// waits for a FIFO's writer or reads from a device.
TEST_F(ProfileFilesCommand, AFileThatCannotBeReadSaysWhy) {
    struct Case {
        std::string kind, path, reason;
    };
    std::vector<Case> cases = {
        {"a device", "/dev/zero", "it is a device, not a file"},
        {"a name too long", Path(std::string(300, 'x') + ".cjg"), "File name too long"},
    };
    // Each OddFile makes one kind of path that cannot be read, and carries the reason the message
    // must give; it is made under its kind's name so that Path finds it.
    for (const OddFile& odd : OddFiles()) {
        odd.make(files.path() / odd.kind);
        cases.push_back({odd.kind, Path(odd.kind), odd.reason});
    }
    const std::string proBefore = here.Read("pro.dct");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const CliResult r = Run(here, {"import", c.path});
        // A timeout would mean the command blocked, for example waiting on a FIFO for a writer.
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1);
        // Only the file whose reads fail gets the "Open profile failed" message; every other case
        // gets the open failure message.
        const std::string text = c.kind == "a file whose reads fail"
                                     ? "Tips: Open profile failed. ("
                                     : "Tips: Open macro file failed: ";
        // rfind at position 0 tests for a prefix, so the message may go on after the reason.
        EXPECT_EQ(r.err.rfind(text + c.reason, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(here.Read("pro.dct") == proBefore) << "pro.dct changed";
    EXPECT_FALSE(fs::exists(here.path() / "mac.dct"));
}

// A file cut inside its profile, or with settings the mouse does not know, is refused with one
// message; nothing is saved.
TEST_F(ProfileFilesCommand, ImportRefusesCutFilesAndUnknownSettings) {
    const ProfileData good = Profiles(here)[0];
    ProfileData bad = good;
    bad.Sensor = 0x1234;
    // Every slot of every mode gets the same unknown function, so the refusal lists each of them.
    for (auto& mode : bad.Key)
        for (KeyAssignment& a : mode)
            a.dwFunID = 0x0A000000;
    // Seven bytes, shorter than one profile.
    files.Write("cut.cjg", Raw(&good, 7));
    files.Write("bad.cjg", Raw(&bad, sizeof bad));
    const std::string proBefore = here.Read("pro.dct");

    CliResult r = Run(here, {"import", Path("cut.cjg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Tips: This is not a valid profile\n");

    r = Run(here, {"import", Path("bad.cjg")});
    EXPECT_EQ(r.exitCode, 1);
    std::string expected =
        "Tips: This profile has settings the mouse does not know: sensor 0x1234 is none of the "
        "sensors";
    // The sensor comes first, then every button, counted from 1, in mode order and key order
    // within a mode, all joined by "; ".
    for (int m = 1; m <= kKeyModes; ++m)
        for (int k = 1; k <= kKeysPerMode; ++k)
            expected += "; button " + std::to_string(k) + " of key mode " + std::to_string(m) +
                        ": key code 0x0a000000 is no function";
    EXPECT_EQ(r.err, expected + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(here.Read("pro.dct") == proBefore) << "pro.dct changed";
    EXPECT_FALSE(fs::exists(here.path() / "mac.dct"));
}

// A macro without events is never stored: the count says so, and the button that named it gets
// its default function.
TEST_F(ProfileFilesCommand, ImportCountsOnlyMacrosItKeeps) {
    std::vector<ProfileData> mine = Profiles(here);
    // The slot as profiles init stored it, which the import must restore when the slot's macro is
    // dropped.
    const KeyAssignment defaultKey = mine[0].Key[0][6];
    ProfileData p = mine[0];
    p.Key[0][6] = {0x05000000, {}, 7, 0x41, {}, {}};
    p.Key[1][6] = {0x05000000, {}, 7, 0x42, {}, {}};
    MacroRecord empty = Macro(0x41, u"Nothing", 0x04);
    // With both events cleared, this macro has no events and the import does not keep it.
    empty.Events[0] = {};
    empty.Events[1] = {};
    const MacroRecord dash = Macro(0x42, u"Dash", 0x05);
    std::string file = Raw(&p, sizeof p) + Raw(&empty, sizeof empty) + Raw(&dash, sizeof dash);
    // Padded with zero bytes to the size an exported file has.
    file.resize(kFileSize, '\0');
    files.Write("one.cjg", file);

    const CliResult r = Run(here, {"import", Path("one.cjg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Profile 1's name prints as "" because it has none, and only the macro with events is
    // counted.
    EXPECT_EQ(r.out, Path("one.cjg") + " imported into profile 1 \"\": 1 macro added, 0 found\n");
    const std::vector<MacroRecord> stored = Macros(here);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(FieldText(stored[0].Name), u"Dash");
    const ProfileData after = Profiles(here)[0];
    // The slot that named the dropped macro holds its default again, byte for byte.
    EXPECT_EQ(Raw(&after.Key[0][6], sizeof defaultKey), Raw(&defaultKey, sizeof defaultKey));
    EXPECT_EQ(after.Key[1][6].dwMacroID, stored[0].Id);
}

// Names from files reach the terminal with their control characters shown, never as escape
// sequences; letters beyond ASCII stay as they are.
TEST_F(ProfileFilesCommand, NamesArePrintedWithControlCharactersShown) {
    std::vector<ProfileData> mine = Profiles(here);
    // The name mixes an OSC escape, BEL, é, DEL and the C1 control U+009B. Controls are shown as
    // \x escapes of their code point, and é stays as it is.
    SetFieldText(mine[0].Name, u"\x1b]0;owned\x07\u00e9\x7f\u009b2J");
    mine[0].Key[0][6] = {0x05000000, {}, 7, 0x31, {}, {}};
    Store(here, mine, {Macro(0x31, u"\x1b[31mRed\u00fc", 0x2C)});
    const std::string name = "\\x1b]0;owned\\x07\u00e9\\x7f\\x9b2J";

    CliResult r = Run(here, {"export", Path("odd.cjg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "profile 1 \"" + name + "\" exported to " + Path("odd.cjg") + " with 1 macro\n");

    r = Run(there, {"import", Path("odd.cjg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Path("odd.cjg") + " imported into profile 1 \"" + name +
                         "\": 1 macro added, 0 found\n");

    r = Run(here, {"profiles"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("name \"" + name + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x1b[31mRed\u00fc"), std::string::npos) << r.out;  // the macro's label
    // Message boxes too: the export names the macros it found no room for.
    std::vector<MacroRecord> many;
    // Nine macros on nine buttons of profile 2, filling modes in order (i / kKeysPerMode picks the
    // mode). Only the ninth macro's name appears in the warning, with its escape shown.
    for (uint32_t i = 0; i < 9; ++i) {
        many.push_back(Macro(0x50 + i, u"M", uint8_t(0x04 + i)));
        mine[1].Key[i / kKeysPerMode][i % kKeysPerMode] = {0x05000000, {}, int32_t(i + 1),
                                                           0x50 + i,   {}, {}};
    }
    SetFieldText(many[8].Name, u"\x1b[8mhid");
    Store(here, mine, many);
    r = Run(here, {"export", "--profile", "2", Path("many.cjg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Tips: The profile file has no room for these macros: \\x1b[8mhid\n");

    Store(here, mine, {Macro(0x31, u"\x1b[31mRed\u00fc", 0x2C)});
    r = Run(here, {"macros"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("name \"\\x1b[31mRed\u00fc\""), std::string::npos) << r.out;
    // Neither listing contains a raw ESC, a DEL, or U+009B in its UTF-8 form C2 9B.
    for (const std::string& out : {r.out, Run(here, {"profiles"}).out}) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos);
        EXPECT_EQ(out.find('\x7f'), std::string::npos);
        EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
    }
}

TEST_F(ProfileFilesCommand, UsageErrorsAndMissingProfiles) {
    // Each malformed command line is a usage error: exit code 2, and a message led by "velmarctl:
    // ".
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"export"},
                                               {"import", "--profile"},
                                               {"import", "--profile", "0", "f.cjg"},
                                               {"export", "--profile", "x", "f.cjg"},
                                               {"export", "a.cjg", "b.cjg"},
                                               {"import", "--bogus", "f.cjg"}}) {
        CliResult r = Run(here, args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err.find("velmarctl: "), std::string::npos);
    }
    // Asking for profile 6 when five are stored is a failure (1), not a usage error, and names the
    // stored count.
    CliResult absent = Run(here, {"export", "--profile", "6", Path("six.cjg")});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, "velmarctl: there is no profile 6 (5 stored)\n");

    TempDir empty;
    // A data folder without profiles is refused before the file is opened.
    CliResult none = Run(empty, {"import", Path("six.cjg")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "velmarctl: no profiles are stored; create them with 'profiles init'\n");
    // The failed export to profile 6 created no file.
    EXPECT_FALSE(fs::exists(files.path() / "six.cjg"));
}

// An import whose macros do not fit into mac.dct (50 at most) saves nothing rather than lose them
// at the next start.
TEST_F(ProfileFilesCommand, ImportRefusesMacrosMacDctCannotKeep) {
    std::vector<ProfileData> theirs = Profiles(there);
    // There, slot 5 of mode 0 names macro 0x999, so the exported file carries one macro.
    theirs[0].Key[0][5] = {0x05000000, {}, 6, 0x999, {}, {}};
    Store(there, theirs, {Macro(0x999, u"Extra", 0x05)});
    std::vector<MacroRecord> full;
    // Here, mac.dct is filled with 50 macros, identities 1 to 50, so it has no room for one more.
    for (uint32_t i = 1; i <= 50; ++i)
        full.push_back(Macro(i, u"M", 0x04));
    Store(here, Profiles(here), full);
    ASSERT_EQ(Run(there, {"export", Path("extra.cjg")}).exitCode, 0);

    const std::string proBefore = here.Read("pro.dct"), macBefore = here.Read("mac.dct");
    // The refusal leaves both files byte for byte as they were.
    CliResult r = Run(here, {"import", Path("extra.cjg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "Tips: The macro list has no room for the macros of this profile; nothing was "
              "imported.\n");
    EXPECT_EQ(here.Read("pro.dct"), proBefore);
    EXPECT_EQ(here.Read("mac.dct"), macBefore);
}

}  // namespace
}  // namespace velmar::test
