/*
 * Runs velmarctl config, and for unreadable files the profiles and apply commands too, against a
 * temporary --dir that holds a prepared cfg.ini or none at all. The tests check the built-in
 * defaults and the values read from the file. They also check that a PSD password is reported only
 * as set, unset or invalid, never as its value. Failures must give exact messages and exit code 1,
 * and usage errors exit code 2.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_run.h"
#include "support/odd_files.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;

// An empty --dir means there is no cfg.ini, so the built-in defaults are used and nothing is
// written to stderr.
TEST(ConfigCommand, WithoutCfgIniPrintsBuiltInDefaults) {
    TempDir dir;
    CliResult r = RunVelmarctl({"--dir", dir.path().string(), "config", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json doc = json::parse(r.out);
    EXPECT_TRUE(doc["ok"].get<bool>());
    EXPECT_EQ(doc["selected"], 0x3050);
    EXPECT_EQ(doc["options"]["PSD"], "unset");
    EXPECT_EQ(doc["options"]["MenuItems"], 14);
    ASSERT_EQ(doc["sensors"].size(), 8u);
    EXPECT_EQ(doc["sensors"][6]["SensorCode"], 0x3360);
    EXPECT_EQ(doc["sensors"][6]["DefaultDpi"], json({1000, 1600, 2000, 4000, 6000, 8000}));
    EXPECT_EQ(doc["sensors"][6]["DpiAlias"].size(), 25u);
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(ConfigCommand, ShippedFileAndHiddenPassword) {
    // Without --dir, the values read differ from the built-in defaults: 0x3360 is selected.
    CliResult shipped = RunVelmarctl({"config", "--json"});
    ASSERT_EQ(shipped.exitCode, 0) << shipped.err;
    json doc = json::parse(shipped.out);
    EXPECT_EQ(doc["selected"], 0x3360);
    EXPECT_EQ(doc["options"]["TrayIcon"], 3);
    EXPECT_EQ(doc["sensors"][6]["DefaultDpi"][0], 800);

    TempDir dir;
    dir.Write("cfg.ini", "[OPT]\nPSD=12,34,56,78,9a,bc\nTxt_clr=0,128,255\n");
    CliResult r = RunVelmarctl({"--dir", dir.path().string(), "config", "--json"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(json::parse(r.out)["options"]["PSD"], "set");
    // The three values are packed with the first in the lowest byte: 0 + 128×0x100 + 255×0x10000 =
    // 0xFF8000.
    EXPECT_EQ(json::parse(r.out)["options"]["Txt_clr"], 0xFF8000);
    // The checks cover the raw text and its decimal forms, since 0x12,0x34 is 18,52 and 0x9a,0xbc
    // is 154,188. So neither the hex text nor a JSON array of the bytes may appear.
    for (const char* secret : {"12,34", "9a,bc", "[18,52", "154,188"})
        EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    CliResult text = RunVelmarctl({"--dir", dir.path().string(), "config"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("PSD = set"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("9a,bc"), std::string::npos);
}

TEST(ConfigCommand, FailuresShowTheirMessagesAndExitOne) {
    TempDir dir;
    // An unknown sensor code and a two-value PSD together. stderr must hold both messages and then
    // velmarctl's own line, exactly in that order.
    dir.Write("cfg.ini", "[OPT]\nSensor=1\nPSD=1,2\n");
    CliResult r = RunVelmarctl({"--dir", dir.path().string(), "config", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: Psd value error\nWarning: pSensorCfg is null\nvelmarctl: PSD in " +
                         (dir.path() / "cfg.ini").string() +
                         " is not six hexadecimal numbers separated by commas; without it the "
                         "mouse's password would not be checked\n");
    json doc = json::parse(r.out);
    EXPECT_FALSE(doc["ok"].get<bool>());
    // With no sensor configuration found, nothing is selected.
    EXPECT_TRUE(doc["selected"].is_null());
}

// A PSD that is not six numbers would leave the mouse's password unchecked: the commands that
// rely on it fail instead of going on without the check.
TEST(ConfigCommand, AMalformedPasswordIsAFailure) {
    TempDir dir;
    // Too few values, a value that is not hexadecimal, and a space before a comma: each is
    // refused.
    for (const char* psd : {"1,2", "12,34,56,78,9a,zz", "12 ,34,56,78,9a,bc"}) {
        dir.Write("cfg.ini", std::string("[OPT]\nSensor=13152\nPSD=") + psd + "\n");
        CliResult r = RunVelmarctl({"--dir", dir.path().string(), "config", "--json"});
        EXPECT_EQ(r.exitCode, 1) << psd;
        EXPECT_NE(r.err.find("Error: Psd value error"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("velmarctl: PSD in " + (dir.path() / "cfg.ini").string()),
                  std::string::npos)
            << r.err;
        json doc = json::parse(r.out);
        EXPECT_EQ(doc["options"]["PSD"], "invalid") << psd;
        CliResult text = RunVelmarctl({"--dir", dir.path().string(), "config"});
        EXPECT_EQ(text.exitCode, 1) << psd;
    }
}

// A cfg.ini that is there but cannot be read ends every command that reads it with the reason:
// no crash, no hang, no run on built-in defaults.
TEST(ConfigCommand, AnUnreadableFileIsAFailure) {
    for (const OddFile& odd : OddFiles()) {
        TempDir dir;
        const std::filesystem::path at = dir.path() / "cfg.ini";
        odd.make(at);
        const std::string before = DescribePath(at);
        for (std::vector<std::string> command :
             {std::vector<std::string>{"config"}, {"config", "--json"}, {"profiles"}, {"apply"}}) {
            std::vector<std::string> args = {"--dir", dir.path().string(), "--data",
                                             dir.path().string()};
            args.insert(args.end(), command.begin(), command.end());
            const std::string what = std::string("cfg.ini is ") + odd.kind + ", " + command[0];
            // A 20-second limit, so that a file which blocks on reading fails the test instead of
            // stalling it.
            CliResult r = RunVelmarctl(args, {}, 20);
            ASSERT_FALSE(r.timedOut) << what;
            EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.err;
            EXPECT_NE(r.err.find(at.string()), std::string::npos) << what << ": " << r.err;
            EXPECT_NE(r.err.find(odd.reason), std::string::npos) << what << ": " << r.err;
        }
        EXPECT_EQ(DescribePath(at), before);
    }
}

TEST(ConfigCommand, UsageErrorsExitTwo) {
    // No command at all, an unknown command, an extra word, and --dir without its value are all
    // usage errors. --help alone succeeds.
    EXPECT_EQ(RunVelmarctl({}).exitCode, 2);
    EXPECT_EQ(RunVelmarctl({"nonsense"}).exitCode, 2);
    EXPECT_EQ(RunVelmarctl({"config", "extra"}).exitCode, 2);
    EXPECT_EQ(RunVelmarctl({"--dir"}).exitCode, 2);
    EXPECT_EQ(RunVelmarctl({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace velmar::test
