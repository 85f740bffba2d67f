/*
 * Runs velmarctl as a child process against a simulated mouse and checks its exit codes, its JSON
 * or text on stdout and its messages on stderr for the devices, info and watch commands. The
 * simulator keeps its state in a per-test directory named by VELMAR_SIM_DIR. Between runs the
 * tests change that state with SimSetCount, SimSetPlugged, SimSetPassword and SimInjectInput. The
 * fixture loads the simulator library into every run, while single tests pass the fake library or
 * a missing path to reach the cannot-open and cannot-load failures. Watch runs on a second thread
 * so that the test can inject events, or unplug and plug the mouse, while it waits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/cli_run.h"
#include "lowerdev_sim.h"
#include "support/test_support.h"

namespace velmar::test {
namespace {

using nlohmann::json;

// velmarctl against a simulated mouse of the test's own.
class DeviceCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory must be set before SimReset, which works inside it; a result of 1 means
        // the simulated mouse is back in its starting state, with one mouse plugged.
        setenv("VELMAR_SIM_DIR", sim_.path().c_str(), 1);
        ASSERT_EQ(SimReset(), 1);
    }
    // Unset so that no later test in the same process inherits this test's simulator directory.
    void TearDown() override { unsetenv("VELMAR_SIM_DIR"); }

    CliResult Run(const std::vector<std::string>& args) {
        // Each child loads the simulator library from the build directory; tests that need another
        // library or no library override call RunVelmarctl themselves.
        return RunVelmarctl(args,
                            {"VELMAR_DEVICE_LIB=" + (BinDir() / "libLowerdevSim.so").string()});
    }
    // Options of the shipped file, with a password.
    std::string WithPassword(const char* psd) {
        // 13152 is 0x3360, the SensorCode that info reports; PSD is written exactly as the caller
        // gives it.
        std::string cfg = "[OPT]\nSensor=13152\nPSD=" + std::string(psd) + "\n";
        cfg_.Write("cfg.ini", cfg);
        return cfg_.path().string();
    }

    TempDir sim_;
    TempDir cfg_;
};

// A mouse whose node this user may not open: every command that looks for it names the node,
// the reason and the remedy, and fails, instead of saying there is no mouse.
TEST_F(DeviceCommands, AMouseThatCannotBeOpenedIsNamedWithItsRemedy) {
    // 13 is EACCES, whose strerror text on Linux is the "Permission denied" that the messages must
    // contain.
    const std::vector<std::string> env = {
        "VELMAR_DEVICE_LIB=" + (BinDir() / "libLowerdevFake.so").string(),
        "VELMAR_FAKE_OPEN_ERRNO=13"};
    TempDir data;
    ASSERT_EQ(RunVelmarctl({"--data", data.path().string(), "profiles", "init"}).exitCode, 0);
    // Each command that searches for the mouse must fail the same way: exit 1, the node and the
    // reason, the udev rule as the remedy, and never the plain "no mouse found".
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"devices"}, {"info"}, {"apply"}, {"watch", "--count", "1"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> withData = {"--data", data.path().string()};
        withData.insert(withData.end(), args.begin(), args.end());
        CliResult r = RunVelmarctl(withData, env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("The mouse is at /dev/hidraw7, but this user may not open it "
                             "(Permission denied"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("udev rule 70-velmar.rules"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no mouse found"), std::string::npos) << r.err;
    }
    // With --json the same failure also appears on stdout as a cannotOpen object with node and
    // reason.
    CliResult r = RunVelmarctl({"devices", "--json"}, env);
    EXPECT_EQ(json::parse(r.out)["cannotOpen"],
              json({{"node", "/dev/hidraw7"}, {"reason", "Permission denied"}}));
}

TEST_F(DeviceCommands, DevicesCountsAndFinds) {
    CliResult r = Run({"devices", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), json({{"count", 1}, {"found", true}}));

    SimSetCount(2);
    EXPECT_EQ(json::parse(Run({"devices", "--json"}).out), json({{"count", 2}, {"found", true}}));

    // With no mouse plugged, devices still exits 0 and reports found false with a count of 0.
    SimSetPlugged(0);
    r = Run({"devices", "--json"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(json::parse(r.out), json({{"count", 0}, {"found", false}}));

    // Why a mouse was refused shows in the message boxes on stderr.
    SimSetPlugged(1);
    const uint8_t password[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    SimSetPassword(password);
    // PSD 1,2,3,4,5,6 differs from the simulated bytes A1 to F6, so the mouse is refused and
    // stderr holds only the message box text.
    r = Run({"--dir", WithPassword("1,2,3,4,5,6"), "devices", "--json"});
    EXPECT_EQ(json::parse(r.out)["found"], false);
    EXPECT_EQ(r.err, "Warning:      Psd unmatch!    \n");

    // A library that cannot be loaded makes the command exit 1 and name the path it tried.
    r = RunVelmarctl({"devices"}, {"VELMAR_DEVICE_LIB=/nonexistent/libLowerdev.so"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot load the device library /nonexistent/libLowerdev.so"),
              std::string::npos)
        << r.err;
}

TEST_F(DeviceCommands, InfoDecodesTheGeneralBlockLikeVelmarSim) {
    const uint8_t password[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    SimSetPassword(password);
    CliResult r = Run({"info", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["found"], true);
    const json& g = doc["general"];
    EXPECT_EQ(g["ReportRateCode"], 4);
    EXPECT_EQ(g["StageCount"], 6);
    EXPECT_EQ(g["SensorType"], 6);
    EXPECT_EQ(g["SensorCode"], 0x3360);
    EXPECT_EQ(g["XYSeparate"], false);
    EXPECT_EQ(g["DpiCodes"], json({2, 5, 10, 15, 20, 21}));
    EXPECT_EQ(g["Colours"][0], 0x0000FF);
    // No PSD is configured in this run, so the match is null rather than false.
    EXPECT_TRUE(g["PasswordMatches"].is_null());
    std::string hex = g["hex"];
    // The hex dump takes three characters per byte, so 147 * 3 starts at byte 147; the six bytes
    // from there are masked, and the first password byte a1 appears nowhere in the output.
    EXPECT_EQ(hex.substr(147 * 3), "** ** ** ** ** **");
    EXPECT_EQ(r.out.find("a1"), std::string::npos);

    // velmar-sim shows the same object (both read cfg.ini beside the programs).
    ProgramResult shown = RunVelmarSim({"show", "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(json::parse(shown.out)["general"], g);

    // Written in hex, this PSD equals the simulated password, so the match becomes true.
    r = Run({"--dir", WithPassword("a1,b2,c3,d4,e5,f6"), "info", "--json"});
    EXPECT_EQ(json::parse(r.out)["general"]["PasswordMatches"], true);
    SimSetPlugged(0);
    r = Run({"info", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    // Unplugged, info exits 1 but still prints a document, with general null.
    EXPECT_EQ(json::parse(r.out), json({{"found", false}, {"general", nullptr}}));
}

TEST_F(DeviceCommands, WatchPrintsEachEvent) {
    // Watch blocks until it has printed two events, so it runs on its own thread while this one
    // injects them.
    std::future<CliResult> watch = std::async(std::launch::async, [&] {
        return Run({"watch", "--count", "2", "--json"});
    });
    const uint8_t first[5] = {0x07, 0x80, 0x31, 0x05, 0x05};
    const uint8_t second[5] = {0x07, 0x80, 0x62, 0x0A, 0x0B};
    bool sent = false;
    // Retried every 10 ms for about five seconds; only the first event needs this, since once it
    // is accepted watch is already listening for the second.
    for (int i = 0; i < 500 && !sent; ++i) {  // until watch holds the input collection
        sent = SimInjectInput(first, 5) == 1;
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(sent);
    ASSERT_EQ(SimInjectInput(second, 5), 1);
    ASSERT_EQ(watch.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    CliResult r = watch.get();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each wParam is the event's four bytes after the first, read little-endian: 80 31 05 05 gives
    // 0x05053180 = 84226432, and 80 62 0A 0B gives 0x0B0A6280 = 185229952.
    EXPECT_EQ(r.out, "{\"wParam\":84226432}\n{\"wParam\":185229952}\n");

    // A count of 0 is a usage error, exit code 2.
    EXPECT_EQ(Run({"watch", "--count", "0"}).exitCode, 2);
    SimSetPlugged(0);
    r = Run({"watch", "--count", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "velmarctl: no mouse found\n");
}

// The mouse going and coming shows beside its own events, and counts for --count; a mouse that
// arrives is opened, so that its events follow.
TEST_F(DeviceCommands, WatchPrintsRemovalsAndArrivals) {
    const std::string path =
        "/sys/devices/virtual/misc/velmar-sim/0003:258A:1007.0001/hidraw/hidraw0";
    const struct {
        bool json;
        std::string out;
    } cases[] = {
        {true, "{\"kind\":\"removal\",\"path\":\"" + path +
                   "\"}\n{\"kind\":\"arrival\",\"path\":\"" + path +
                   "\"}\n{\"wParam\":84226432}\n"},
        {false, "removal " + path + "\narrival " + path + "\n2027 wParam=0x05053180 lParam=0\n"},
    };
    // Every search of the mouse reads its general block once: how far watch has come.
    auto waitForSearches = [](uint32_t searches) {
        SimMouseState st{};
        for (int i = 0; i < 1000; ++i) {
            // reads[4] counts reads of the general block; the poll gives up after 1000 tries 10 ms
            // apart.
            if (SimGetState(&st) && st.reads[4] >= searches) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const uint8_t event[5] = {0x07, 0x80, 0x31, 0x05, 0x05};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json ? "json" : "text");
        ASSERT_EQ(SimReset(), 1);
        // Three printed items are expected: the removal, the arrival and one input event.
        std::vector<std::string> args = {"watch", "--count", "3"};
        if (c.json) args.push_back("--json");
        std::future<CliResult> watch = std::async(std::launch::async, [&] { return Run(args); });
        ASSERT_TRUE(waitForSearches(1));  // found: it watches devices from before that
        // velmar-sim runs as its own process and changes the same simulator directory that watch
        // is using.
        ASSERT_EQ(RunVelmarSim({"unplug"}).exitCode, 0);
        ASSERT_EQ(RunVelmarSim({"plug"}).exitCode, 0);
        ASSERT_TRUE(waitForSearches(2));  // the mouse that arrived is open again
        bool sent = false;
        for (int i = 0; i < 500 && !sent; ++i) {
            sent = SimInjectInput(event, 5) == 1;
            if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(sent);
        ASSERT_EQ(watch.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        CliResult r = watch.get();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
}  // namespace velmar::test
